#include "Rtl.h"
#include "Sanitizers.h"

#include <cmath>

namespace {

// 2^63 as a double: every double in [-2^63, 2^63) converts to int64_t.
constexpr double kTwoPow63 = 9223372036854775808.0;

int64_t ToInt64(double integral) {
  if (std::isnan(integral) || std::isinf(integral)) throw EInvalidOp("Invalid floating point operation");
  if (integral < -kTwoPow63 || integral >= kTwoPow63) throw ERangeError("Range check error");
  return static_cast<int64_t>(integral);
}

int32_t ToInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw ERangeError("Range check error");
  return static_cast<int32_t>(value);
}

}  // namespace

int64_t Round(double value) {
  // nearbyint under the default rounding mode rounds halves to even.
  return ToInt64(std::nearbyint(value));
}

int64_t Trunc(double value) { return ToInt64(std::trunc(value)); }

int32_t Round32(double value) { return ToInt32(Round(value)); }

int32_t Trunc32(double value) { return ToInt32(Trunc(value)); }

void RaiseFloatFault(double x) {
  if (std::isnan(x)) throw EInvalidOp("Invalid floating point operation");
  throw EOverflow("Floating point overflow");
}

double FloatDiv(double a, double b) {
  if (b == 0.0) {
    if (a == 0.0 || std::isnan(a)) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
  }
  return CheckFloat(a / b);
}

double CheckedSqrt(double x) {
  if (std::isnan(x) || x < 0.0) throw EInvalidOp("Invalid floating point operation");
  return std::sqrt(x);
}

double CheckedLn(double x) {
  if (std::isnan(x) || x < 0.0) throw EInvalidOp("Invalid floating point operation");
  if (x == 0.0) throw EZeroDivide("Floating point division by zero");
  return std::log(x);
}

double CheckedPower(double base, double exponent) {
  if (base == 0.0 && exponent < 0.0) throw EZeroDivide("Floating point division by zero");
  double result = std::pow(base, exponent);
  if (std::isnan(result)) throw EInvalidOp("Invalid floating point operation");
  if (std::isinf(result)) throw EOverflow("Floating point overflow");
  return result;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  while (i < n) {
    uint8_t b = byte(i);
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      len = 4;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n && (byte(i + k) & 0xC0) == 0x80; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (k != len || overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      i += k;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

#if defined(CORVAN_ADDRESS_SANITIZER) && defined(__clang_major__) && __clang_major__ < 17
// Under the address sanitizer of these compilers the leak check at exit
// crashes now and then ("Tracer caught signal 11"): the sanitizer watches
// every block of thread-local storage a shared library allocates, and takes
// a block that the allocator happened to put 16 bytes past a page boundary
// for one of an old C library, reading its start and size from the 16 bytes
// before it - the allocator's own chunk header, so that the leak check then
// scans an address range made up of those bytes. The blocks the dynamic
// loader allocates are scanned for pointers all the same, as its
// allocations, so nothing reachable from them is reported as a leak.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
