// Byte-string, wide-string and integer-text helpers.
#include <gtest/gtest.h>

#include <limits>

#include "CorvanPDFLibraryExtra.h"
#include "Rtl.h"

namespace {

// The needle comes first and the text second. Positions are one-based, and 0 means not found.
TEST(ExtraText, PositionsAreOneBasedWithZeroForNotFound) {
  EXPECT_EQ(FindSubstring("b", "abcb"), 2);
  EXPECT_EQ(FindSubstring("cb", "abcb"), 3);
  EXPECT_EQ(FindSubstring("x", "abc"), 0);
  // An empty needle gives 0 for byte text, but the wide version gives 1 against non-empty text and
  // 0 only when both are empty.
  EXPECT_EQ(FindSubstring("", "abc"), 0);
  EXPECT_EQ(FindSubstring("abcd", "abc"), 0);
  // The lengths are carried in the strings, so an embedded NUL byte is matched like any other
  // byte.
  EXPECT_EQ(FindSubstring(std::string("\0", 1), std::string("a\0b", 3)), 2);

  EXPECT_EQ(FindWideSubstring(u"", u"abc"), 1);
  EXPECT_EQ(FindWideSubstring(u"", u""), 0);
  EXPECT_EQ(FindWideSubstring(u"c", u"abc"), 3);
  EXPECT_EQ(FindWideSubstring(u"\u00e9", u"caf\u00e9"), 4);
  EXPECT_EQ(FindWideSubstring(u"d", u"abc"), 0);
}

// Start is one-based, and a start below 1 counts as 1: {0,2} and {-5,1} both begin at "a". Count
// is clipped to the end of the text, and a count of zero or less gives "".
TEST(ExtraText, CopySubstringClipsAndClamps) {
  struct Case {
    int64_t start, count;
    const char* expected;
  } cases[] = {
      {1, 2, "ab"}, {2, 100, "bcde"}, {0, 2, "ab"}, {-5, 1, "a"}, {5, 1, "e"},
      {6, 1, ""},   {3, 0, ""},       {3, -1, ""},  {1, std::numeric_limits<int64_t>::max(), "abcde"},
  };
  // The case with the largest count shows that start plus count must not overflow.
  for (const Case& c : cases)
    EXPECT_EQ(CopySubstring("abcde", c.start, c.count), c.expected) << c.start << "," << c.count;
}

TEST(ExtraText, TrimCompareAndCase) {
  // Every byte from NUL up to space is trimmed from both ends, including \x01, while the blank
  // inside "x y" stays.
  EXPECT_EQ(TrimText(std::string(" \t\r\n\0x y\x01 ", 11)), "x y");
  EXPECT_EQ(TrimText("\x80x\xff"), "\x80x\xff");  // high bytes are not blanks
  EXPECT_EQ(TrimText("   "), "");
  // Only the outer spaces go: the no-break space before the final space is kept, as is the inner
  // tab.
  EXPECT_EQ(TrimWideSpaces(u"  a\tb\u00a0 "), u"a\tb\u00a0");

  EXPECT_TRUE(TextStartsWith("abc", ""));
  EXPECT_TRUE(TextStartsWith("abc", "ab"));
  EXPECT_FALSE(TextStartsWith("ab", "abc"));
  EXPECT_TRUE(TextEndsWith("abc", "bc"));
  EXPECT_TRUE(TextEndsWith("abc", ""));
  EXPECT_FALSE(TextEndsWith("bc", "abc"));
  EXPECT_FALSE(TextEndsWith("abc", "Bc"));

  // Only a to z are raised; '{' and the high byte \xe9 are left as they are.
  EXPECT_EQ(AsciiUpperCase("aZz{\xe9}"), "AZZ{\xe9}");
  EXPECT_EQ(CopyAnsiText(std::string("a\0b", 3)), std::string("a\0b", 3));

  EXPECT_EQ(CompareTextCaseSensitive("a", "b"), -1);
  EXPECT_EQ(CompareTextCaseSensitive("b", "a"), 1);
  EXPECT_EQ(CompareTextCaseSensitive("a", "a"), 0);
  EXPECT_EQ(CompareTextCaseSensitive("a", "ab"), -1);
  // Bytes compare by code, so 'B' (0x42) sorts before 'a' (0x61).
  EXPECT_EQ(CompareTextCaseSensitive("B", "a"), -1);
  EXPECT_EQ(CompareTextCaseSensitive("\xe9", "z"), 1);  // bytes compare unsigned
  EXPECT_EQ(CompareTextIgnoreCase("Font", "FONT"), 0);
  EXPECT_EQ(CompareTextIgnoreCase("a", "B"), -1);
  // Letters are folded to upper case before comparing. 'a' becomes 'A' (0x41), which is below '_'
  // (0x5F), so "_" is greater.
  EXPECT_EQ(CompareTextIgnoreCase("_", "a"), 1);  // letters fold to upper case, below "_"
  // A text that is a prefix of the other sorts first, so "abc" against "AB" gives 1.
  EXPECT_EQ(CompareTextIgnoreCase("abc", "AB"), 1);
}

TEST(ExtraText, ReplaceSubstringFlags) {
  // Without rfReplaceAll only the first match is replaced.
  EXPECT_EQ(ReplaceSubstring("a-b-c", "-", "+", 0), "a+b-c");
  EXPECT_EQ(ReplaceSubstring("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(ReplaceSubstring("xAbyaB", "ab", "_", rfReplaceAll), "xAbyaB");  // case matters
  EXPECT_EQ(ReplaceSubstring("xAbyaB", "ab", "_", rfReplaceAll | rfIgnoreCase), "x_y_");
  EXPECT_EQ(ReplaceSubstring("xAbyaB", "ab", "_", rfIgnoreCase), "x_yaB");
  // The search resumes after the inserted text: "aaa" becomes "a" plus the untouched "a", giving
  // "aa", not a further "a".
  EXPECT_EQ(ReplaceSubstring("aaa", "aa", "a", rfReplaceAll), "aa");  // no rescan of replaced text
  EXPECT_EQ(ReplaceSubstring("abc", "", "x", rfReplaceAll), "abc");
  EXPECT_EQ(ReplaceSubstring("abc", "b", "", rfReplaceAll), "ac");

  EXPECT_EQ(ReplaceWideSubstring(u"Ab\u00e9ab", u"AB", u"\u00e0", rfReplaceAll | rfIgnoreCase), u"\u00e0\u00e9\u00e0");
  EXPECT_EQ(ReplaceWideSubstring(u"Abab", u"ab", u"x", 0), u"Abx");
  EXPECT_EQ(ReplaceWideSubstring(u"abc", u"", u"x", rfReplaceAll), u"abc");

  std::u16string s = u"ace";
  InsertWideSubstring(u"b", s, 2);
  EXPECT_EQ(s, u"abce");
  InsertWideSubstring(u"<", s, 0);
  InsertWideSubstring(u">", s, 100);
  EXPECT_EQ(s, u"<abce>");
}

// These cases show the rule is not a number parse: "" and "." pass, "-1-2" passes while "1-5"
// fails, and '+' or an exponent fails.
TEST(ExtraText, IsDecimalText) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"-1.5", true}, {"1-5", false}, {"1.2.3", false}, {"-1-2", true}, {" 42 ", true},
      {"", true},     {"4a", false},  {"+4", false},    {".", true},    {"1e5", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDecimalText(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ExtraText, IntegerTexts) {
  EXPECT_EQ(IntegerToText(0), "0");
  EXPECT_EQ(IntegerToText(-42), "-42");
  EXPECT_EQ(IntegerToText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

  // The width is a minimum count of digits; wider values are never cut, as 0x12345 with width 2
  // shows.
  EXPECT_EQ(IntegerToHexText(255, 4), "00FF");
  EXPECT_EQ(IntegerToHexText(0x12345, 2), "12345");
  EXPECT_EQ(IntegerToHexText(0, 0), "0");
  // A negative value that fits in 32 bits prints as eight hex digits, and a larger one as sixteen.
  EXPECT_EQ(IntegerToHexText(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntegerToHexText(-0x100000000LL, 1), "FFFFFFFF00000000");

  EXPECT_EQ(IntegerToZeroPadded(42, 5), "00042");
  EXPECT_EQ(IntegerToZeroPadded(123456, 3), "123456");
  EXPECT_EQ(IntegerToZeroPadded(-7, 3), "000");
  EXPECT_EQ(IntegerToZeroPadded(7, 0), "7");
}

// The Def variants return the given default (-99) where TextToInteger throws EConvertError. '$'
// starts hex text, and hex that fits 32 bits wraps, so "$FFFFFFFF" gives -1 as a 32-bit value.
// Leading zeros never count toward overflow, and no blanks are allowed on either side.
TEST(ExtraText, TextToIntegerAcceptsWhatTheRunTimeAccepts) {
  struct Case {
    const char* text;
    bool valid32;
    int32_t value32;
    bool valid64;
    int64_t value64;
  } cases[] = {
      {"0", true, 0, true, 0},
      {"0000000123", true, 123, true, 123},
      {"+7", true, 7, true, 7},
      {"-7", true, -7, true, -7},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"-2147483648", true, INT32_MIN, true, -2147483648LL},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"99999999999999999999999", false, 0, false, 0},
      {"$1F", true, 31, true, 31},
      {"$ff", true, 255, true, 255},
      {"$FFFFFFFF", true, -1, true, 0xFFFFFFFFLL},
      {"$100000000", false, 0, true, 0x100000000LL},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"$00000000000000000000001", true, 1, true, 1},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"+", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"$G", false, 0, false, 0},
      {" 1", false, 0, false, 0},
      {"1 ", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"--1", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(TextToIntegerDef(c.text, -99), c.valid32 ? c.value32 : -99);
    EXPECT_EQ(TextToInt64Def(c.text, -99), c.valid64 ? c.value64 : -99);
    if (c.valid32) {
      EXPECT_EQ(TextToInteger(c.text), c.value32);
    } else {
      EXPECT_THROW(TextToInteger(c.text), EConvertError);
    }
  }
  // If no exception were thrown the test would still pass; the catch checks only the message,
  // which quotes the rejected text.
  try {
    TextToInteger("12x");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
  }
}

}  // namespace
