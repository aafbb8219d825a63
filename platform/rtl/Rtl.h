// Language run-time: exceptions, rounding, checked arithmetic, text conversion.
//
// The run-time the engine was designed against raised exceptions by itself on
// division by zero, overflow, invalid float operations and range errors. C++
// does not, so every place that relies on it calls one of the checked helpers
// below, which throw the same exception classes instead of invoking undefined
// behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>

// ---------------------------------------------------------------------------
// Exceptions. One hierarchy rooted at Exception; thrown by value, caught by
// reference. Messages are English byte strings.

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

#define CORVAN_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                                   \
  public:                                                                      \
    using Base::Base;                                                          \
  };

CORVAN_DECLARE_EXCEPTION(EAbort, Exception)
CORVAN_DECLARE_EXCEPTION(EOutOfMemory, Exception)
CORVAN_DECLARE_EXCEPTION(EConvertError, Exception)
CORVAN_DECLARE_EXCEPTION(EInvalidCast, Exception)
CORVAN_DECLARE_EXCEPTION(EInvalidPointer, Exception)
CORVAN_DECLARE_EXCEPTION(EAccessViolation, Exception)
CORVAN_DECLARE_EXCEPTION(EStackOverflow, Exception)
CORVAN_DECLARE_EXCEPTION(EOSError, Exception)
CORVAN_DECLARE_EXCEPTION(EInOutError, Exception)
CORVAN_DECLARE_EXCEPTION(EInvalidOperation, Exception)
CORVAN_DECLARE_EXCEPTION(EListError, Exception)

// Integer errors.
CORVAN_DECLARE_EXCEPTION(EIntError, Exception)
CORVAN_DECLARE_EXCEPTION(EDivByZero, EIntError)
CORVAN_DECLARE_EXCEPTION(ERangeError, EIntError)
CORVAN_DECLARE_EXCEPTION(EIntOverflow, EIntError)

// Floating-point errors.
CORVAN_DECLARE_EXCEPTION(EMathError, Exception)
CORVAN_DECLARE_EXCEPTION(EInvalidOp, EMathError)
CORVAN_DECLARE_EXCEPTION(EZeroDivide, EMathError)
CORVAN_DECLARE_EXCEPTION(EOverflow, EMathError)
CORVAN_DECLARE_EXCEPTION(EUnderflow, EMathError)

// Streams and files.
CORVAN_DECLARE_EXCEPTION(EStreamError, Exception)
CORVAN_DECLARE_EXCEPTION(EReadError, EStreamError)
CORVAN_DECLARE_EXCEPTION(EWriteError, EStreamError)
CORVAN_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
CORVAN_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
CORVAN_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)

// Graphics.
CORVAN_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
CORVAN_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)

// ---------------------------------------------------------------------------
// Rounding. Round rounds to nearest with ties to even; Trunc rounds toward
// zero. Both raise EInvalidOp for NaN and infinities and ERangeError when the
// result does not fit a 64-bit integer.

int64_t Round(double value);
int64_t Trunc(double value);

// Round or Trunc into a 32-bit integer; ERangeError when it does not fit.
int32_t Round32(double value);
int32_t Trunc32(double value);

// ---------------------------------------------------------------------------
// Checked integer arithmetic. Overflow raises EIntOverflow, division by zero
// EDivByZero, a narrowing conversion that loses the value ERangeError.

template <typename T>
T CheckedAdd(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T result;
  if (__builtin_add_overflow(a, b, &result)) throw EIntOverflow("Arithmetic overflow");
  return result;
}

template <typename T>
T CheckedSub(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T result;
  if (__builtin_sub_overflow(a, b, &result)) throw EIntOverflow("Arithmetic overflow");
  return result;
}

template <typename T>
T CheckedMul(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T result;
  if (__builtin_mul_overflow(a, b, &result)) throw EIntOverflow("Arithmetic overflow");
  return result;
}

// Integer division truncating toward zero, as the div operator.
template <typename T>
T CheckedDiv(T a, T b) {
  static_assert(std::is_integral_v<T>);
  if (b == 0) throw EDivByZero("Division by zero");
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == -1) throw EIntOverflow("Arithmetic overflow");
  }
  return a / b;
}

// Remainder with the sign of the dividend, as the mod operator.
template <typename T>
T CheckedMod(T a, T b) {
  static_assert(std::is_integral_v<T>);
  if (b == 0) throw EDivByZero("Division by zero");
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return 0;
  }
  return a % b;
}

// Converts between integer types; ERangeError when the value does not fit.
template <typename To, typename From>
To CheckedCast(From value) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  To result = static_cast<To>(value);
  if (static_cast<From>(result) != value || ((result < To{}) != (value < From{})))
    throw ERangeError("Range check error");
  return result;
}

// Floating-point operations that raise where the original run-time did.
double FloatDiv(double a, double b);   // EZeroDivide for x/0, EInvalidOp for 0/0
double CheckedSqrt(double x);          // EInvalidOp for x < 0
double CheckedLn(double x);            // EInvalidOp for x < 0, EZeroDivide for 0
double CheckedPower(double base, double exponent);  // EInvalidOp for a non-real result
// Raises EOverflow for an infinite result and EInvalidOp for NaN; returns x.
[[noreturn]] void RaiseFloatFault(double x);
inline double CheckFloat(double x) {
  if (!std::isfinite(x)) RaiseFloatFault(x);
  return x;
}

// ---------------------------------------------------------------------------
// Text conversion between UTF-16 (wide strings) and UTF-8 (file names and the
// platform boundary). Ill-formed input becomes U+FFFD, never an error.

std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

// The classic-locale decimal text of an integer.
std::string IntToStr(int64_t value);
