// Text, number and date helpers shared by the whole engine.
//
// Byte strings are raw 8-bit data held in std::string. Positions in byte
// strings and wide strings are 1-based, with 0 for "not found". Nothing here
// depends on the machine's locale: collation is byte order, case folding is
// ASCII, and number texts use "." as the decimal separator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Byte strings.

// Position of the first occurrence of sub in s; 0 when absent or sub is empty.
int64_t FindSubstring(const std::string& sub, const std::string& s);
// Up to count bytes of s from the 1-based start (below 1 counts as 1).
std::string CopySubstring(const std::string& s, int64_t start, int64_t count);
// s without leading and trailing bytes of value 32 or less.
std::string TrimText(const std::string& s);
bool TextStartsWith(const std::string& s, const std::string& prefix);
bool TextEndsWith(const std::string& s, const std::string& suffix);
// a to z become A to Z; every other byte is kept.
std::string AsciiUpperCase(const std::string& s);
std::string CopyAnsiText(const std::string& s);

// Flags of ReplaceSubstring and ReplaceWideSubstring.
constexpr int32_t rfReplaceAll = 1;
constexpr int32_t rfIgnoreCase = 2;

// s with oldText replaced by newText: every occurrence with rfReplaceAll,
// else the first only; rfIgnoreCase matches with ASCII case folding. An
// empty oldText changes nothing.
std::string ReplaceSubstring(const std::string& s, const std::string& oldText, const std::string& newText,
                             int32_t flags);

// -1, 0 or 1 by byte order; the second form folds ASCII letters to upper case.
int32_t CompareTextCaseSensitive(const std::string& a, const std::string& b);
int32_t CompareTextIgnoreCase(const std::string& a, const std::string& b);

// s (trimmed) holds only "0123456789.-", at most one ".", and its first "-"
// (if any) at position 1. An empty text is decimal.
bool IsDecimalText(const std::string& s);

// ---------------------------------------------------------------------------
// Wide strings (UTF-16 code units; positions count code units).

// s without leading and trailing U+0020; other white space is kept.
std::u16string TrimWideSpaces(const std::u16string& s);
// First position of sub in s, 0 when none; an empty sub gives 1 for a
// non-empty s.
int64_t FindWideSubstring(const std::u16string& sub, const std::u16string& s);
// s becomes its first index - 1 characters, sub, then the rest (index is
// clamped to 1 .. length + 1).
void InsertWideSubstring(const std::u16string& sub, std::u16string& s, int64_t index);
// As ReplaceSubstring, on UTF-16 text (case folding is ASCII only).
std::u16string ReplaceWideSubstring(const std::u16string& s, const std::u16string& oldText,
                                    const std::u16string& newText, int32_t flags);

// ---------------------------------------------------------------------------
// Integers.

// Decimal text, "-" before negatives.
std::string IntegerToText(int64_t value);
// Upper-case hexadecimal with at least digits digits. A negative value that
// fits 32 bits is written as its 32-bit two's complement, other negatives as
// 64-bit two's complement.
std::string IntegerToHexText(int64_t value, int32_t digits);
// Decimal text left-padded with "0" to width; a negative value gives width
// zeros; a longer number is returned whole.
std::string IntegerToZeroPadded(int64_t value, int32_t width);

// Valid integer text: an optional "+" or "-" and decimal digits whose value
// fits the result, or "$" and hexadecimal digits that fit the result's width
// (read as its two's complement bit pattern). Nothing may precede or follow.
// TextToInteger raises EConvertError for anything else.
int32_t TextToInteger(const std::string& s);
int32_t TextToIntegerDef(const std::string& s, int32_t defaultValue);
int64_t TextToInt64Def(const std::string& s, int64_t defaultValue);

// ---------------------------------------------------------------------------
// Real numbers.

// The number reader of fonts, content and the object parser: blanks, a run of
// "-" signs, digits, optionally "." and digits; everything after is ignored.
// Digits of the fraction past the 308th are ignored. An integer part too
// large for a Double raises EOverflow.
void ParseDecimalText(const std::string& s, double& value);
double DecimalTextToFloat(const std::string& s);
// Mantissa "E" exponent; 0 when the text has no "E". Raises EOverflow when
// the result is too large for a Double.
double ExponentTextToFloat(const std::string& s);

// The number text written into PDF files: value rounded (halves to even) to
// decimals places, trailing zeros and a bare point removed, never an
// exponent. Every finite value is written in full; NaN and infinities raise
// EInvalidOp.
void FormatPDFNumber(const double& value, int32_t decimals, std::string& s);
void FormatPDFNumberValue(int32_t decimals, std::string& s, double value);
std::string FormatPDFNumber(double value, int32_t decimals);

// General float text: up to 15 significant digits, exponent form ("1.5E-7",
// "1E20") when the value is below 0.0001 or needs more than 15 integer digits.
std::string FloatToLocaleText(double value);
// Formats value by a digit picture: "0" is a digit that is always written,
// "#" a digit written only when significant, "." the decimal point; other
// characters before and after the digits are copied. Halves round away from
// zero.
std::string FormatFloatPattern(const std::string& pattern, double value);

// The remainder of the unsigned 128-bit number value (32-bit words, least
// significant first) divided by divisor (its magnitude for a negative one).
// Raises EDivByZero for 0.
int32_t UInt128Mod(const std::array<uint32_t, 4>& value, int32_t divisor);

// ---------------------------------------------------------------------------
// Dates and times.

// Formats a date-time value (days since 1899-12-30, time as the fraction):
// yyyy, yy, m, mm, d, dd, h, hh, n, nn, s, ss, z, zzz; "m" or "mm" right after
// an hour is minutes. Other characters are copied.
std::string FormatDateTimePattern(const std::string& pattern, double value);

// The current local time as a PDF date: "D:", yyyymmddhhmmss and the zone
// ("Z", or "+hh'mm'" / "-hh'mm'").
std::string CurrentPDFDateString();

struct SYSTEMTIME;
// Whole milliseconds from time to now; time is local unless isUTC.
int64_t MillisecondsSince(const SYSTEMTIME& time, bool isUTC);

// ---------------------------------------------------------------------------
// Page ranges.

using TOrvelPDFPageList = std::vector<int32_t>;

// Reads a page-range text such as "1-3,5,9-7" into pages. Any failure leaves
// pages empty.
void ParsePageRange(const std::string& text, int32_t minPage, int32_t maxPage, bool rejectOutOfRange,
                    bool rejectBadChars, bool rejectRepeats, bool keepRepeats, bool sortAscending,
                    TOrvelPDFPageList& pages);

// ---------------------------------------------------------------------------
// Nesting.

// Counts one level of nesting for the lifetime of the guard.
class TDepthGuard {
public:
  explicit TDepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~TDepthGuard() { --depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
  int32_t& depth_;
};
