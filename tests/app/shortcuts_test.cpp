// Short-cut codes and the Keys text they are stored in.
#include "Rtl.h"
#include "ShortCutCodes.h"
#include "TestSupport.h"

namespace {

// Checks the conversion between the thirteen hot-key codes and the Keys text, which stores them as
// decimal numbers separated by |, along with the helpers DigitsToInt and ShortCutToText.
// JoinKeyCodes writes all thirteen slots. ReadKeyCodes returns how many elements it read, stops
// after thirteen, reads an empty element or an out-of-range code as 0, and leaves unreached slots
// untouched. DigitsToInt keeps only the digits of its text and throws EConvertError past
// 2147483647.
TEST(KeysText, DefaultTextHoldsTheDefaultCodes) {
  EXPECT_EQ(JoinKeyCodes(kDefaultHotKeys), kDefaultKeysText);
  THotKeyCodes codes{};
  EXPECT_EQ(ReadKeyCodes(kDefaultKeysText, codes), 13);
  EXPECT_EQ(codes, kDefaultHotKeys);
}

TEST(KeysText, EmptyElementsReadAsNoShortCutAndReadingStopsAfterThirteen) {
  struct Case {
    std::u16string keys;
    int read;
    TShortCut first, second, last;
  };
  const TShortCut keep = 7;  // what an unread slot holds before
  const Case cases[] = {
      {u"16451||16457", 3, 16451, 0, keep},  // the elements after an empty one are read on
      {u"", 0, keep, keep, keep},
      {u"|16472", 2, 0, 16472, keep},
      {u" 16451 |x16472y|", 2, 16451, 16472, keep},  // only the digits count
      {u"1|2|3|4|5|6|7|8|9|10|11|12|13|14|15", 13, 1, 2, 13},
      {u"65536|65535|99999999999999999999", 3, 0, 65535, keep},  // codes beyond 16 bits give none
  };
  for (const Case& c : cases) {
    THotKeyCodes codes;
    // Filling every slot with 7 first tells slots left untouched apart from slots written as 0.
    codes.fill(keep);
    // A trailing | adds no element (" 16451 |x16472y|" reads 2), while a leading empty one counts
    // ("|16472" reads 2).
    EXPECT_EQ(ReadKeyCodes(c.keys, codes), c.read) << Utf16ToUtf8(c.keys);
    EXPECT_EQ(codes[0], c.first);
    EXPECT_EQ(codes[1], c.second);
    EXPECT_EQ(codes[12], c.last);
  }
}

TEST(KeysText, StoredTextAlwaysHasThirteenElements) {
  THotKeyCodes codes{};
  codes[5] = 49239;
  // Unused slots still appear as 0, so the text always has twelve separators.
  EXPECT_EQ(JoinKeyCodes(codes), u"0|0|0|0|0|49239|0|0|0|0|0|0|0");
}

TEST(DigitsToInt, KeepsOnlyDigits) {
  EXPECT_EQ(DigitsToInt(u"  12a3 "), 123);
  EXPECT_EQ(DigitsToInt(u"-5"), 5);
  EXPECT_EQ(DigitsToInt(u"abc"), 0);
  EXPECT_EQ(DigitsToInt(u""), 0);
  EXPECT_EQ(DigitsToInt(u"2147483647"), 2147483647);
  // One more than the largest int throws instead of wrapping.
  EXPECT_THROW(DigitsToInt(u"2147483648"), EConvertError);
}

TEST(ShortCutToText, NamesModifiersAndKeys) {
  // As the expected texts show, 0x4000 marks Ctrl and 0x2000 Shift; code 0 gives an empty text,
  // and so does key byte 0xFF even with Ctrl set.
  const std::pair<TShortCut, const char16_t*> cases[] = {
      {16451, u"Ctrl+C"}, {49239, u"Ctrl+Alt+W"}, {0x2000 | 0x4000 | 0x71, u"Shift+Ctrl+F2"},
      {0x2D, u"Ins"},     {0x2E, u"Del"},         {0x20, u"Space"},
      {0x08, u"BkSp"},    {0, u""},               {0x4000 | 0xFF, u""}};
  for (const auto& [code, text] : cases) EXPECT_EQ(ShortCutToText(code), text) << code;
}

}  // namespace
