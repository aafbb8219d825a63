/*
 * Run-time style helpers for the PDF engine: finding, trimming, comparing and replacing in byte
 * and UTF-16 strings with 1-based positions, integer and real conversion from text, number
 * formatting for PDF content and for patterns, date-time decoding and formatting, and page-range
 * parsing. Letter case is folded for ASCII only. Bad input is reported by throwing the run-time
 * exception types EConvertError, EOverflow, EInvalidOp, ERangeError and EDivByZero. Date values
 * are days since 1899-12-30 with the time of day as the fraction; DecodeDateTime splits them into
 * fields for FormatDateTimePattern.
 */
#include "CorvanPDFLibraryExtra.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <unordered_set>

#include "Rtl.h"
#include "SysTime.h"

namespace {

// Only a to z change; every other byte, including those above 127, is kept as it is.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char16_t AsciiUpper16(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The search runs over case-folded copies, while the text is copied from the original; this works
// because folding keeps lengths. Matches never overlap, and inserted text is never searched again.
// For example, s "aAa", old "a", new "b" with rfIgnoreCase and rfReplaceAll gives "bbb".
template <typename Str, typename Upper>
Str ReplaceImpl(const Str& s, const Str& oldText, const Str& newText, int32_t flags, Upper upper) {
  // An empty search text would match everywhere, so s is returned unchanged.
  if (oldText.empty()) return s;
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  const bool all = (flags & rfReplaceAll) != 0;
  Str searchIn = s;
  Str searchFor = oldText;
  if (ignoreCase) {
    std::transform(searchIn.begin(), searchIn.end(), searchIn.begin(), upper);
    std::transform(searchFor.begin(), searchFor.end(), searchFor.begin(), upper);
  }
  Str result;
  size_t from = 0;
  while (true) {
    size_t at = searchIn.find(searchFor, from);
    if (at == Str::npos) break;
    result.append(s, from, at - from);
    result += newText;
    from = at + oldText.size();
    if (!all) break;
  }
  result.append(s, from, Str::npos);
  return result;
}

// Maps compare's result, which may be any negative or positive value, to -1, 0 or 1.
int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Reads integer text as the run-time's conversion does, into a result of
// the given width in bits (32 or 64).
bool ParseIntegerText(const std::string& s, int bits, int64_t& out) {
  if (s.empty()) return false;
  // widthMask covers the result's bit width. A leading '$' selects hexadecimal digits, with no
  // sign allowed.
  const uint64_t widthMask = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1);
  size_t i = 0;
  if (s[0] == '$') {
    i = 1;
    if (i == s.size()) return false;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else return false;
      // A digit that would push bits out of the width is rejected. At 32 bits, "$FFFFFFFF" is
      // accepted and reads as -1, while nine significant hex digits fail; leading zeros do not
      // count.
      if (value > (widthMask >> 4)) return false;
      value = (value << 4) | digit;
    }
    // The bit pattern of the result's width, read as two's complement.
    if (bits == 32) out = static_cast<int32_t>(static_cast<uint32_t>(value));
    else out = static_cast<int64_t>(value);
    return true;
  }
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    i = 1;
  }
  // An empty string or a lone sign is rejected. Spaces are never skipped, so any space fails the
  // parse.
  if (i == s.size()) return false;
  // limit is the largest magnitude allowed: 2^31 - 1 for a positive 32-bit number and 2^31 for a
  // negative one. So "-2147483648" parses and "2147483648" fails.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // This tests value * 10 + digit <= limit without overflowing, by comparing value with (limit -
    // digit) / 10.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // value <= 2^63; 0 - value wraps to the right negative number.
  out = negative ? static_cast<int64_t>(uint64_t{0} - value) : static_cast<int64_t>(value);
  return true;
}

// A finite integral long double as decimal digits, without sign.
std::string IntegralDigits(long double magnitude) {
  // Below 2^63 the value converts exactly to an unsigned integer.
  if (magnitude < 9223372036854775808.0L) return std::to_string(static_cast<uint64_t>(magnitude));
  // Beyond 64 bits: glibc prints the exact decimal value of the number.
  int length = std::snprintf(nullptr, 0, "%.0Lf", magnitude);
  if (length <= 0) throw EConvertError("Number conversion failed");
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.0Lf", magnitude);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The decimal digits of |value| to the given number of significant digits,
// with exponent: |value| = d.ddd x 10^exponent. Value must be finite and
// non-zero.
void SignificantDigits(double value, int count, std::string& digits, int& exponent) {
  char buffer[64];
  // %e with count - 1 decimals gives count significant digits, rounded by the C library. The point
  // is dropped and the exponent read after the 'e'; for example, 1234.5 with count 3 gives "123"
  // and 3.
  std::snprintf(buffer, sizeof buffer, "%.*e", count - 1, std::fabs(value));
  std::string text(buffer);
  size_t e = text.find('e');
  digits.clear();
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  exponent = std::stoi(text.substr(e + 1));
}

// Adds one unit in the last place of a string of decimal digits; returns
// true when the carry added a leading digit.
bool IncrementDigits(std::string& digits) {
  // For example, "199" becomes "200", and "99" becomes "100" and returns true.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

struct DateParts {
  int64_t year;
  int32_t month, day, hour, minute, second, millisecond;
};

DateParts DecodeDateTime(double value) {
  // The calendar covers years 1 to 9999, as the date-time type does.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0)
    throw EConvertError("Invalid argument to date decode");
  int64_t days = static_cast<int64_t>(std::trunc(value));
  // The fraction is taken as a magnitude, so for a negative value the time still counts forward
  // from midnight. Rounding to the millisecond can reach a whole day, which moves to the next day.
  int64_t ms = Round(std::fabs(value - std::trunc(value)) * 86400000.0);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += 1;
  }
  // Days since 1899-12-30 to days since 0000-03-01, then the civil date.
  const int64_t z = days + 693899;
  // era is a floored division by the 146097 days of a 400-year cycle, so a negative z falls in the
  // earlier era. For value 0, z is 693899, giving era 4, yoe 299, doy 304 and mp 9, which decodes
  // to 1899-12-30.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, so a leap day falls last in the counted year. mp values 10 and
  // 11 are January and February of the next calendar year, hence the year increment.
  const int64_t mp = (5 * doy + 2) / 153;
  DateParts p{};
  p.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  p.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  p.year = yoe + era * 400 + (p.month <= 2 ? 1 : 0);
  p.hour = static_cast<int32_t>(ms / 3600000);
  p.minute = static_cast<int32_t>(ms / 60000 % 60);
  p.second = static_cast<int32_t>(ms / 1000 % 60);
  p.millisecond = static_cast<int32_t>(ms % 1000);
  return p;
}

std::string Padded(int64_t value, int32_t width) { return IntegerToZeroPadded(value, width); }

}  // namespace

// ---------------------------------------------------------------------------
// Byte strings.

int64_t FindSubstring(const std::string& sub, const std::string& s) {
  // Returns a 1-based position, with 0 meaning not found; an empty sub also gives 0.
  if (sub.empty()) return 0;
  size_t at = s.find(sub);
  return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

std::string CopySubstring(const std::string& s, int64_t start, int64_t count) {
  if (start < 1) start = 1;
  // A start below 1 counts from the first byte, and substr clips count at the end. For example,
  // ("abcdef", 0, 3) gives "abc" and ("abc", 2, 9) gives "bc".
  if (count <= 0 || start > static_cast<int64_t>(s.size())) return {};
  return s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

std::string TrimText(const std::string& s) {
  size_t first = 0;
  // Every byte from 0 to 32 counts as blank. Bytes above 127 are kept, because the cast makes them
  // compare as unsigned.
  size_t last = s.size();
  while (first < last && static_cast<uint8_t>(s[first]) <= 32) ++first;
  while (last > first && static_cast<uint8_t>(s[last - 1]) <= 32) --last;
  return s.substr(first, last - first);
}

bool TextStartsWith(const std::string& s, const std::string& prefix) {
  return prefix.size() <= s.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool TextEndsWith(const std::string& s, const std::string& suffix) {
  return suffix.size() <= s.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string AsciiUpperCase(const std::string& s) {
  std::string result = s;
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

std::string CopyAnsiText(const std::string& s) { return std::string(s.data(), s.size()); }

std::string ReplaceSubstring(const std::string& s, const std::string& oldText, const std::string& newText,
                             int32_t flags) {
  return ReplaceImpl(s, oldText, newText, flags, AsciiUpper);
}

int32_t CompareTextCaseSensitive(const std::string& a, const std::string& b) { return Sign(a.compare(b)); }

// Bytes are compared unsigned after ASCII upper-casing, so '_' (95) sorts after every letter. When
// one text is a prefix of the other, the shorter one is less.
int32_t CompareTextIgnoreCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<uint8_t>(AsciiUpper(a[i]));
    const auto cb = static_cast<uint8_t>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Only characters are checked: the first '-' must lead, at most one '.' may appear, and everything
// else must be a digit.
bool IsDecimalText(const std::string& s) {
  const std::string t = TrimText(s);
  const size_t minus = t.find('-');
  if (minus != std::string::npos && minus != 0) return false;
  int points = 0;
  for (char c : t) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (!(c == '-' || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Wide strings.

std::u16string TrimWideSpaces(const std::u16string& s) {
  // Only U+0020 is trimmed; tabs and other blanks stay.
  size_t first = 0;
  size_t last = s.size();
  while (first < last && s[first] == u' ') ++first;
  while (last > first && s[last - 1] == u' ') --last;
  return s.substr(first, last - first);
}

int64_t FindWideSubstring(const std::u16string& sub, const std::u16string& s) {
  // Unlike FindSubstring, an empty s gives 0, and an empty sub in a non-empty s gives 1.
  if (s.empty()) return 0;
  size_t at = s.find(sub);
  return at == std::u16string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

void InsertWideSubstring(const std::u16string& sub, std::u16string& s, int64_t index) {
  // index is 1-based and clamped, so 0 or less inserts at the front and any index past the end
  // appends.
  const int64_t at = std::clamp<int64_t>(index, 1, static_cast<int64_t>(s.size()) + 1) - 1;
  s.insert(static_cast<size_t>(at), sub);
}

std::u16string ReplaceWideSubstring(const std::u16string& s, const std::u16string& oldText,
                                    const std::u16string& newText, int32_t flags) {
  return ReplaceImpl(s, oldText, newText, flags, AsciiUpper16);
}

// ---------------------------------------------------------------------------
// Integers.

std::string IntegerToText(int64_t value) { return std::to_string(value); }

std::string IntegerToHexText(int64_t value, int32_t digits) {
  uint64_t bits = static_cast<uint64_t>(value);
  // A negative value that fits in 32 bits prints as its 32-bit pattern, so -1 gives "FFFFFFFF";
  // more negative values print all 16 digits.
  if (value < 0 && value >= INT32_MIN) bits &= 0xFFFFFFFFu;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  do {
    text += kHex[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  // Digits are built lowest first, so padding zeros are appended before the reverse moves them to
  // the front. digits only pads and never truncates.
  if (digits > 0 && text.size() < static_cast<size_t>(digits)) text.append(static_cast<size_t>(digits) - text.size(), '0');
  std::reverse(text.begin(), text.end());
  return text;
}

std::string IntegerToZeroPadded(int64_t value, int32_t width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (value < 0) return std::string(w, '0');
  std::string text = std::to_string(value);
  if (text.size() < w) text.insert(0, w - text.size(), '0');
  return text;
}

int32_t TextToInteger(const std::string& s) {
  int64_t value;
  if (!ParseIntegerText(s, 32, value)) throw EConvertError("'" + s + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

int32_t TextToIntegerDef(const std::string& s, int32_t defaultValue) {
  int64_t value;
  return ParseIntegerText(s, 32, value) ? static_cast<int32_t>(value) : defaultValue;
}

// Follows the same rules as TextToIntegerDef, at 64 bits.
int64_t TextToInt64Def(const std::string& s, int64_t defaultValue) {
  int64_t value;
  return ParseIntegerText(s, 64, value) ? value : defaultValue;
}

// ---------------------------------------------------------------------------
// Real numbers.

void ParseDecimalText(const std::string& s, double& value) {
  // Beyond this many fraction digits 10^n would leave the Double range; such
  // digits cannot change the result.
  constexpr int kMaxFractionDigits = 308;
  value = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  while (i < n && s[i] == '-') {
    negative = true;
    ++i;
  }
  double v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Too many integer digits to fit a double raise EOverflow.
    if (std::isinf(v)) throw EOverflow("Floating point overflow");
  }
  if (i < n && s[i] == '.') {
    ++i;
    double fraction = 0;
    int digits = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (digits == kMaxFractionDigits) continue;
      // Fraction digits are gathered as one integer and divided once at the end. For example,
      // "2.05" gives fraction 5 with 2 digits, so the result is 2 + 5 / 100.
      fraction = fraction * 10 + (s[i] - '0');
      ++digits;
    }
    // Powers of ten up to 10^22 are exact doubles, as pow gives them.
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits > 0)
      v += fraction / (digits <= 22 ? kExactPowers[digits] : std::pow(10.0, digits));
  }
  value = negative ? -v : v;
}

double DecimalTextToFloat(const std::string& s) {
  double value;
  ParseDecimalText(s, value);
  return value;
}

double ExponentTextToFloat(const std::string& s) {
  // Only an upper-case 'E' is recognised, and without it the result is 0. The exponent text
  // follows TextToInt64Def, so an unreadable exponent counts as 0 and the mantissa is returned.
  const size_t e = s.find('E');
  if (e == std::string::npos) return 0;
  const double mantissa = DecimalTextToFloat(s.substr(0, e));
  // The exponent is the low 32 bits of its 64-bit reading.
  const auto exponent = static_cast<int32_t>(TextToInt64Def(s.substr(e + 1), 0));
  if (exponent == 0 || mantissa == 0) return mantissa;
  // The product is formed in long double so that a result out of range is caught before narrowing.
  // A product beyond DBL_MAX, or a NaN, raises EOverflow.
  const long double result = static_cast<long double>(mantissa) * std::pow(10.0L, static_cast<long double>(exponent));
  if (!(std::fabs(result) <= static_cast<long double>(DBL_MAX))) throw EOverflow("Floating point overflow");
  return static_cast<double>(result);
}

// Writes value with at most decimals fraction digits, rounded by nearbyint, with trailing zeros
// and a bare point removed. For example, (1.23456, 2) gives "1.23", (2.5, 3) gives "2.5", and
// (-0.004, 2) gives "0".
std::string FormatPDFNumber(double value, int32_t decimals) {
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  if (decimals < 0) decimals = 0;
  // A whole number of moderate size scales exactly and has no fraction to
  // round or trim: its digits are the answer (the commonest case, sizes,
  // counts and ranges).
  if (value == std::trunc(value) && std::fabs(value) < 1e9 && decimals <= 10) {
    if (value == 0) return "0";
    return std::to_string(static_cast<int64_t>(value));
  }
  // Scaled in extended precision so that a value a hair beyond a half (as
  // -0.00005 is in binary) still rounds away from it. Powers of ten up to
  // 10^27 are exact in extended precision.
  static constexpr long double kTens[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                          1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                          1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  long double scaled = static_cast<long double>(value);
  if (decimals > 0)
    scaled *= decimals < static_cast<int32_t>(std::size(kTens)) ? kTens[decimals]
                                                                 : std::pow(10.0L, static_cast<long double>(decimals));
  // A large value times 10^decimals can overflow even long double, which raises ERangeError.
  if (!std::isfinite(scaled)) throw ERangeError("Range check error");
  const long double n = std::nearbyint(scaled);
  if (n == 0) return "0";
  std::string digits = IntegralDigits(std::fabs(n));
  if (decimals > 0) {
    const auto d = static_cast<size_t>(decimals);
    // Left zeros ensure at least one integer digit; for example, n 5 with 3 decimals becomes
    // "0005" and then "0.005".
    if (digits.size() < d + 1) digits.insert(0, d + 1 - digits.size(), '0');
    digits.insert(digits.size() - d, 1, '.');
    size_t end = digits.find_last_not_of('0');
    // n is non-zero, so some digit is not '0'. When only zeros follow the point, the point is
    // dropped too: "10.00" becomes "10".
    if (digits[end] == '.') --end;
    digits.resize(end + 1);
  }
  return n < 0 ? "-" + digits : digits;
}

void FormatPDFNumber(const double& value, int32_t decimals, std::string& s) { s = FormatPDFNumber(value, decimals); }

void FormatPDFNumberValue(int32_t decimals, std::string& s, double value) { s = FormatPDFNumber(value, decimals); }

// Writes up to 15 significant digits with trailing zeros dropped. Exponents from -4 to 14 use
// plain notation, and others use one digit, a point and an E exponent. For example, 0.5 gives
// "0.5", 1e15 gives "1E15", and 0.00001 gives "1E-5".
std::string FloatToLocaleText(double value) {
  constexpr int kPrecision = 15;
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  std::string digits;
  int exponent;
  SignificantDigits(value, kPrecision, digits, exponent);
  digits.erase(digits.find_last_not_of('0') + 1);
  std::string text = value < 0 ? "-" : "";
  if (exponent >= kPrecision || exponent < -4) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += "E" + std::to_string(exponent);
  } else if (exponent >= 0) {
    const auto intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      // Too few digits for the integer part are padded with zeros; for example, 1200 has digits
      // "12" and exponent 3, giving "1200".
      text += digits + std::string(intDigits - digits.size(), '0');
    } else {
      text += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  } else {
    text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return text;
}

std::string FormatFloatPattern(const std::string& pattern, double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Only the span from the first to the last of '0', '#' and '.' forms the number, and any text
  // around it is copied as it is. Before the point, each '0' raises the least number of integer
  // digits. After the point, every place raises the most fraction digits, and the last '0' sets
  // the least. For example, "#,##0.0#" gives minInt 1, minFrac 1 and maxFrac 2, and its comma is
  // ignored.
  const size_t first = pattern.find_first_of("0#.");
  if (first == std::string::npos) return pattern;
  const size_t last = pattern.find_last_of("0#.");
  const std::string prefix = pattern.substr(0, first);
  const std::string suffix = pattern.substr(last + 1);
  int minInt = 0, minFrac = 0, maxFrac = 0;
  bool inFraction = false;
  for (size_t i = first; i <= last; ++i) {
    const char c = pattern[i];
    if (c == '.') {
      inFraction = true;
    } else if (c == '0' || c == '#') {
      if (inFraction) {
        ++maxFrac;
        if (c == '0') minFrac = maxFrac;
      } else if (c == '0') {
        ++minInt;
      }
    }
  }
  // Eighteen significant digits, then rounded half away from zero at the
  // last written decimal.
  std::string intPart, fracPart;
  bool nonZero = false;
  if (value != 0) {
    std::string digits;
    int exponent;
    SignificantDigits(value, 18, digits, exponent);
    // For example, 1234.567 with maxFrac 2 has digits starting "1234567", exponent 3 and keep 6.
    // The seventh digit, 7, rounds "123456" up to "123457", which splits at 4 into "1234" and
    // "57".
    const int64_t keep = static_cast<int64_t>(exponent) + 1 + maxFrac;  // digits before the cut
    int64_t pointAt = static_cast<int64_t>(exponent) + 1;               // digits before the point
    if (keep >= 0) {
      std::string kept;
      bool roundUp = false;
      if (keep < static_cast<int64_t>(digits.size())) {
        kept = digits.substr(0, static_cast<size_t>(keep));
        roundUp = digits[static_cast<size_t>(keep)] >= '5';
      } else {
        kept = digits + std::string(static_cast<size_t>(keep) - digits.size(), '0');
      }
      // With keep 0, an empty kept can round up to "1". For example, 0.6 under "0" has exponent
      // -1, so kept becomes "1" and pointAt 1, giving "1". A keep below 0 leaves both parts empty,
      // so the value writes as zero.
      if (roundUp && IncrementDigits(kept)) ++pointAt;
      // Place the point: pointAt digits of kept (padded on the left) are
      // the integer part.
      if (pointAt <= 0) {
        kept.insert(0, static_cast<size_t>(-pointAt), '0');
        pointAt = 0;
      }
      intPart = kept.substr(0, static_cast<size_t>(pointAt));
      fracPart = kept.substr(static_cast<size_t>(pointAt));
      nonZero = kept.find_first_not_of('0') != std::string::npos;
    }
  }
  // Leading zeros are removed and put back only up to minInt, so "#" writes nothing for a zero
  // integer part. Fraction digits are padded to maxFrac and then trimmed back towards minFrac.
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
  if (intPart.size() < static_cast<size_t>(minInt)) intPart.insert(0, static_cast<size_t>(minInt) - intPart.size(), '0');
  fracPart.resize(static_cast<size_t>(maxFrac), '0');
  while (fracPart.size() > static_cast<size_t>(minFrac) && fracPart.back() == '0') fracPart.pop_back();
  std::string text = prefix;
  // The sign goes after the prefix, and only when the rounded digits are not all zero; so -0.001
  // under "0.00" gives "0.00".
  if (nonZero && value < 0) text += '-';
  text += intPart;
  if (!fracPart.empty()) text += "." + fracPart;
  return text + suffix;
}

int32_t UInt128Mod(const std::array<uint32_t, 4>& value, int32_t divisor) {
  if (divisor == 0) throw EDivByZero("Division by zero");
  // The divisor is taken as its magnitude in 64 bits, so INT32_MIN does not overflow.
  const uint64_t d = divisor < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(divisor))
                                 : static_cast<uint64_t>(divisor);
  uint64_t r = 0;
  // Divides most significant word first (value[3]). r stays below d, which is at most 2^31, so r
  // << 32 fits in 64 bits. The result is the non-negative remainder modulo |divisor|.
  for (int i = 3; i >= 0; --i) r = ((r << 32) | value[static_cast<size_t>(i)]) % d;
  return static_cast<int32_t>(r);
}

// ---------------------------------------------------------------------------
// Dates and times.

std::string FormatDateTimePattern(const std::string& pattern, double value) {
  const DateParts p = DecodeDateTime(value);
  std::string text;
  bool afterHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = static_cast<char>(AsciiUpper(pattern[i]));
    size_t run = 1;
    while (i + run < pattern.size() && AsciiUpper(pattern[i + run]) == c) ++run;
    const int32_t width = run >= 2 ? 2 : 1;
    switch (c) {
      case 'Y':
        text += run <= 2 ? Padded(p.year % 100, 2) : Padded(p.year, 4);
        break;
      case 'M':
        text += Padded(afterHour ? p.minute : p.month, width);
        break;
      case 'D':
        text += Padded(p.day, width);
        break;
      case 'H':
        text += Padded(p.hour, width);
        break;
      case 'N':
        text += Padded(p.minute, width);
        break;
      case 'S':
        text += Padded(p.second, width);
        break;
      case 'Z':
        text += Padded(p.millisecond, run >= 3 ? 3 : 1);
        break;
      default:
        text.append(pattern, i, run);
        break;
    }
    // Only pattern letters update afterHour, so separators keep it. "hh:mm" writes minutes, while
    // mm at the start or after a day writes the month.
    if (c == 'Y' || c == 'M' || c == 'D' || c == 'H' || c == 'N' || c == 'S' || c == 'Z') afterHour = c == 'H';
    i += run;
  }
  return text;
}

// Returns "D:" with the local date and time as yyyymmddhhmmss, then Z or the offset as sign,
// hours, ', minutes, '. For example, a bias of 330 gives offset -330 and "-05'30'".
std::string CurrentPDFDateString() {
  constexpr int64_t ticksPerMinute = 600000000;
  // One reading of the clock serves the date, the time and the zone.
  const int64_t utc = GetSystemTimeAsFileTime();
  const int32_t bias = GetTimeZoneBias(utc);
  // The system clock reports whole milliseconds; finer ticks would round a
  // time such as 23:59:59.9999999 up into the next second.
  int64_t localTicks = utc - static_cast<int64_t>(bias) * ticksPerMinute;
  // Truncates to a whole millisecond (10000 ticks), downward even for a negative tick count, since
  // the double remainder step keeps the amount removed between 0 and 9999.
  localTicks -= ((localTicks % 10000) + 10000) % 10000;
  const double local = FileTimeToDateTime(localTicks);
  const int64_t offset = -static_cast<int64_t>(bias);
  std::string zone;
  if (offset == 0) {
    zone = "Z";
  } else {
    const int64_t magnitude = offset < 0 ? -offset : offset;
    zone = offset > 0 ? "+" : "-";
    zone += FormatFloatPattern("00", static_cast<double>(magnitude / 60)) + "'" +
            FormatFloatPattern("00", static_cast<double>(magnitude % 60)) + "'";
  }
  return "D:" + FormatDateTimePattern("yyyymmdd", local) + FormatDateTimePattern("hhmmss", local) + zone;
}

// Returns the age of time in milliseconds, rounded down; a time in the future gives a negative
// number.
int64_t MillisecondsSince(const SYSTEMTIME& time, bool isUTC) {
  const int64_t now = GetSystemTimeAsFileTime();
  int64_t then;
  // A time that is no calendar date has no age.
  if (!SystemTimeToFileTime(time, then)) return 0;
  if (!isUTC) then = LocalFileTimeToUtcFileTime(then);
  return static_cast<int64_t>(std::floor(static_cast<double>(now) / 10000.0 - static_cast<double>(then) / 10000.0));
}

// ---------------------------------------------------------------------------
// Page ranges.

void ParsePageRange(const std::string& text, int32_t minPage, int32_t maxPage, bool rejectOutOfRange,
                    bool rejectBadChars, bool rejectRepeats, bool keepRepeats, bool sortAscending,
                    TOrvelPDFPageList& pages) {
  // Characters other than digits, ',' and '-' are dropped, or fail the whole text when
  // rejectBadChars is set. Any failure leaves pages empty.
  pages.clear();
  bool ok = true;
  std::string kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == ',' || c == '-') {
      kept += c;
    } else if (rejectBadChars) {
      ok = false;
      break;
    }
  }
  if (kept.empty()) ok = false;

  std::unordered_set<int32_t> seen;
  size_t pos = 0;
  while (ok && pos < kept.size()) {
    size_t comma = kept.find(',', pos);
    if (comma == std::string::npos) comma = kept.size();
    const std::string item = kept.substr(pos, comma - pos);
    pos = comma + 1;
    int32_t firstPage, lastPage;
    const size_t dash = item.find('-');
    if (dash != std::string::npos) {
      // An item that does not parse is skipped. This includes "" from ",,", "1-2-3", "5-" (whose
      // empty end reads -1) and "-3".
      firstPage = TextToIntegerDef(item.substr(0, dash), -1);
      lastPage = TextToIntegerDef(item.substr(dash + 1), -1);
    } else {
      firstPage = lastPage = TextToIntegerDef(item, -1);
    }
    if (firstPage < 0 || lastPage < 0) continue;
    const int64_t low = std::min(firstPage, lastPage);
    const int64_t high = std::max(firstPage, lastPage);
    // Pages outside MinPage..MaxPage are skipped or fail the whole text, so
    // only the part of the item inside that range is walked.
    if (rejectOutOfRange && (low < minPage || high > maxPage)) {
      ok = false;
      break;
    }
    const int64_t from = std::max<int64_t>(low, minPage);
    const int64_t to = std::min<int64_t>(high, maxPage);
    if (from > to) continue;
    // A descending item such as "5-3" lists its pages downward (5, 4, 3), clipped to
    // minPage..maxPage.
    const bool descending = firstPage > lastPage;
    for (int64_t k = 0; k <= to - from && ok; ++k) {
      const auto page = static_cast<int32_t>(descending ? to - k : from + k);
      // seen covers the whole text, so a page repeated across items is dropped, kept when
      // keepRepeats is set, or fails everything under rejectRepeats.
      const bool present = !seen.insert(page).second;
      if (present && rejectRepeats) ok = false;
      else if (!present || keepRepeats) pages.push_back(page);
    }
  }
  if (!ok) {
    pages.clear();
    return;
  }
  // Sorting comes last, after repeats are handled, so kept copies of a page end up next to each
  // other.
  if (sortAscending) std::sort(pages.begin(), pages.end());
}
