// Installed fonts standing in for fonts without a program: the general name
// substitution, the standard aliases and the CJK rules, over family lists
// given by the test.
#include <gtest/gtest.h>

#include <memory>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontRasterizer.h"

namespace {

// Builds the family list each test hands to the choosers. Every name is added first and the list
// is marked sorted only afterwards, so the order written in a call does not matter.
std::unique_ptr<TOrvelPDFStringList> Families(std::initializer_list<const char*> names) {
  auto list = std::make_unique<TOrvelPDFCaseSensitiveStringList>();
  for (const char* n : names) list->Add(n);
  list->SetSorted(true);
  return list;
}

// Style bits that combine with |: a bold italic face expects B | I, and 0 means a plain face.
constexpr uint8_t B = InstalledStyleBold, I = InstalledStyleItalic;

// ChooseInstalledFont takes the font name, the descriptor flags and the installed families, and
// fills the choice passed in. Where the name is not installed, the flags decide: 3 (1 | 2) gives
// Times New Roman, the same as 2 alone would, while 1 alone gives Courier New.
TEST(Substitution, ChooseInstalledFontFollowsTheNameRules) {
  const auto families = Families({"Arial", "Arial Black", "Courier New", "Foo", "Foo Bold", "Garamond",
                                  "Source Sans", "Symbol", "Times New Roman"});
  struct Case {
    const char* name;
    int32_t flags;
    const char* face;
    uint8_t style;
  } cases[] = {
      {"Helvetica-Bold", 0, "Arial", B},
      {"ABCDEF+TimesNewRomanPS-BoldItalicMT", 0, "Times New Roman", B | I},
      {"Arial-BoldMT", 0, "Arial", B},
      {"Courier", 0, "Courier New", 0},
      {"Times-Italic", 0, "Times New Roman", I},
      // Not installed: the descriptor flags decide, serif before fixed pitch.
      {"MyriadPro-Regular", 34, "Times New Roman", 0},
      {"MyriadPro-Regular", 1, "Courier New", 0},
      {"MyriadPro-Regular", 3, "Times New Roman", 0},
      {"MyriadPro-Regular", 64, "Arial", I},
      {"", 0, "Arial", 0},
      // Families compared without blanks and hyphens.
      {"ArialBlack", 0, "Arial Black", 0},
      {"Garamond-Italic", 0, "Garamond", I},
      {"Garamond-It", 0, "Garamond", I},
      {"FooItalic", 0, "Foo", I},
      {"Foo-Bold", 0, "Foo Bold", B},
      {"SourceSans-Regular", 0, "Source Sans", 0},
      // A lower-case "tag" is not a subset tag, so the name stays unknown.
      {"abcdef+Garamond", 0, "Arial", 0},
      {"XYZABC+Garamond-Bold", 0, "Garamond", B},
      {"garamond", 0, "Arial", 0},
  };
  // A fresh choice for each row, so a name or style left from the row before cannot pass for this
  // row's result.
  for (const Case& c : cases) {
    TInstalledFontChoice font;
    ChooseInstalledFont(c.name, c.flags, families.get(), font);
    EXPECT_EQ(font.Name, c.face) << c.name;
    EXPECT_EQ(font.Style, c.style) << c.name;
  }
}

// The same chooser is called with flags 0, so only the name and the family list decide. Helvetica
// becomes Helvetica under the urw list and Arial under the windows list.
TEST(Substitution, StandardFontsTakeTheFacesMadeToTheirMetricsWhereInstalled) {
  // Where the families list the standard names (the font layer offers them
  // when the URW faces are installed), the standard fonts and their
  // aliases take them with their style; other names, and a system
  // without them, keep the rules above.
  const auto urw = Families({"Arial", "Courier", "Courier New", "Garamond", "Helvetica", "Symbol", "Times",
                             "Times New Roman"});
  // This list holds none of the standard names, so the standard fonts fall back to the general
  // rules of the previous test.
  const auto windows = Families({"Arial", "Courier New", "Times New Roman"});
  struct Case {
    const char* name;
    const TOrvelPDFStringList* families;
    const char* face;
    uint8_t style;
  } cases[] = {
      {"Helvetica", urw.get(), "Helvetica", 0},
      {"Arial", urw.get(), "Helvetica", 0},
      {"Arial,Bold", urw.get(), "Helvetica", B},
      {"ABCDEF+Arial-BoldItalicMT", urw.get(), "Helvetica", B | I},
      {"Helvetica-Oblique", urw.get(), "Helvetica", I},
      {"Times-Roman", urw.get(), "Times", 0},
      {"TimesNewRomanPS-BoldItalicMT", urw.get(), "Times", B | I},
      {"CourierNew,Italic", urw.get(), "Courier", I},
      {"Courier-Bold", urw.get(), "Courier", B},
      {"Symbol", urw.get(), "Symbol", 0},
      {"Garamond-Italic", urw.get(), "Garamond", I},
      {"MyriadPro-Regular", urw.get(), "Arial", 0},
      {"Helvetica", windows.get(), "Arial", 0},
      {"Times-Bold", windows.get(), "Times New Roman", B},
  };
  for (const Case& c : cases) {
    TInstalledFontChoice font;
    ChooseInstalledFont(c.name, 0, c.families, font);
    EXPECT_EQ(font.Name, c.face) << c.name;
    EXPECT_EQ(font.Style, c.style) << c.name;
  }
}

// StandardFontNumberOf gives 0 for a name that is no standard alias, and StandardSubstituteName
// gives an empty name for 0. "Arial,BoldMT,Bold" still reads as number 5, the same as plain
// "Arial", not 6 as "Arial,Bold" does.
TEST(Substitution, StandardAliasesTakeTheLastMatchingList) {
  struct Case {
    const char* name;
    int32_t number;
    const char* substitute;
  } cases[] = {{"Courier", 1, "CourierNew"},        {"Arial", 5, "Arial"},
               {"Arial,Bold", 6, "Arial,Bold"},     {"Helvetica-Oblique", 8, "Arial,Italic"},
               {"Times-Roman", 9, "TimesNewRoman"}, {"TimesNewRomanPS-BoldItalic", 12, "TimesNewRoman,BoldItalic"},
               {"Symbol", 13, "Symbol"},            {"ZapfDingbats", 14, "ZapfDingbats"},
               {"Garamond", 0, ""},
               // Only whole entries match: parts of an alias are no alias.
               {"Roman", 0, ""},                    {"Bold", 0, ""},
               {"New", 0, ""},                      {"", 0, ""},
               {"Arial,BoldMT,Bold", 5, "Arial"}};
  // Each row checks both calls, so the number a name maps to and the substitute that number names
  // are tested as a pair.
  for (const Case& c : cases) {
    EXPECT_EQ(StandardFontNumberOf(c.name), c.number) << c.name;
    EXPECT_EQ(StandardSubstituteName(c.number), c.substitute) << c.name;
  }
  // Number 15 is one past the highest number in the table (14) and gives an empty name, just as 0
  // does.
  EXPECT_EQ(StandardSubstituteName(15), "");
}

// A cmap with its own encoding decides the collection without any ordering. The Identity cmaps
// take it from the ordering instead. Adobe-Identity, or a cmap that is not known, gives 0.
TEST(Substitution, CJKCollectionsFollowTheEncodingAndOrdering) {
  struct Case {
    const char* cmap;
    const char* ordering;
    int32_t charSet;
  } cases[] = {
      {"UniJIS-UCS2-H", "", 128}, {"90ms-RKSJ-H", "", 128}, {"H", "", 128},
      {"EUC-V", "", 128},         {"UniGB-UCS2-H", "", 134}, {"KSC-EUC-H", "", 129},
      {"UniKS-UCS2-H", "", 129},  {"ETen-B5-H", "", 136},    {"UniCNS-UCS2-H", "", 136},
      {"Identity-H", "Adobe-Korea1-2", 129}, {"Identity-V", "Adobe-Japan1-6", 128},
      {"Identity-H", "Adobe-GB1-5", 134},    {"Identity-H", "Adobe-CNS1-0", 136},
      {"Identity-H", "Adobe-Identity-0", 0}, {"Custom", "Adobe-Japan1-6", 0},
  };
  // 0 is the value for no collection, and CJKCodePageOf(0) below keeps it at 0.
  for (const Case& c : cases) EXPECT_EQ(CJKCharSetOf(c.cmap, c.ordering), c.charSet) << c.cmap;
  EXPECT_EQ(CJKCodePageOf(128), 932);
  EXPECT_EQ(CJKCodePageOf(134), 936);
  EXPECT_EQ(CJKCodePageOf(129), 949);
  EXPECT_EQ(CJKCodePageOf(136), 950);
  EXPECT_EQ(CJKCodePageOf(0), 0);
}

// PreferredCJKFace picks a face from the name, panose bytes, flags and whether the font is
// TrueType. The TrueType switch alone can change the answer: flags 1 | 2 give MS PMincho when
// false and MS Mincho when true.
TEST(Substitution, PreferredCJKFaceByNamePanoseAndFlags) {
  const std::string gothicPanose("\x02\x0B\x00\x09", 4), minchoPanose("\x02\x02\x00\x09", 4);
  struct Case {
    const char* name;
    std::string panose;
    int32_t flags;
    bool trueType;
    const char* face;
  } cases[] = {
      {"KozMinPr6N-Regular", "", 0, false, "MS PMincho"},
      {"HeiseiKakuGo-W5", "", 0, false, "MS Gothic"},
      {"HYGoThic-Medium", "", 0, false, "Dotum"},
      {"Unknown", "", 1 | 2, false, "MS PMincho"},
      {"Unknown", "", 1 | 4, false, "MS PGothic"},
      {"Unknown", "", 1, false, "MS Mincho"},
      {"Unknown", "", 4, false, "MS Gothic"},
      {"Unknown", "", 2, false, "MS Mincho"},
      {"Unknown", gothicPanose, 4, false, "MS PGothic"},
      {"HGPSoeiKakugothicUB", "", 2 | 4 | 8, true, "MS PMincho"},
      {"HGPSoeiKakugothicUB", "", 2, true, "MS PGothic"},
      {"SimSun,Bold", "", 0, true, "SimSun"},
      {"Meiryo", "", 0, true, "MS PGothic"},
      {"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "", 0, true, "MS PGothic"},
      {"\x95\x57\x9E\xB2\xE9\x93", "", 0, true, "DFKai-SB"},
      {"Unknown", minchoPanose, 0, true, "MS PMincho"},
      {"Unknown", "", 1 | 2, true, "MS Mincho"},
      {"Unknown", "", 4, true, "MS PGothic"},
      {"Unknown", "", 8, true, "MS PMincho"},
      {"Unknown", "", 0, true, "Unknown"},
      {"", "", 0, true, "MS Mincho"},
  };
  // charSet starts at 134 for every row and must come back unchanged, since the table's names do
  // not move the font into another collection.
  for (const Case& c : cases) {
    int32_t charSet = 134;
    EXPECT_EQ(PreferredCJKFace(c.name, c.panose, c.flags, c.trueType, charSet), c.face) << c.name;
    EXPECT_EQ(charSet, 134) << c.name;
  }
  // Here the name alone rewrites charSet from 134 to 128, the value that CJKCodePageOf maps to 932
  // above.
  int32_t charSet = 134;
  EXPECT_EQ(PreferredCJKFace("MS-Mincho", "", 0, true, charSet), "MS Mincho");
  EXPECT_EQ(charSet, 128);
}

// ChooseCJKFace first looks for the preferred face among the families, then for a local-name entry
// standing in for it. Failing both, it applies the general rules over the default list. It returns
// false when even those find nothing.
TEST(Substitution, CJKFaceFallsBackToLocalNamesThenTheGeneralRules) {
  const std::string localPMincho = "\x82\x6C\x82\x72\x82\x6F\x96\xBE\x92\xA9";
  const std::string localGothicBlank = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
  const auto defaults = Families({"Arial", "Times New Roman"});
  struct Case {
    std::unique_ptr<TOrvelPDFStringList> families;
    const char* fontName;
    const char* preferred;
    bool chosen;
    std::string face;
    uint8_t style;
  };
  // Each row owns its own family list, built in place. In the last row the family list is empty:
  // nothing is chosen, yet the ",Italic" suffix still sets the style to I.
  Case cases[] = {
      {Families({"MS PMincho", "MS Mincho"}), "KozMinPr6N-Regular", "MS PMincho", true, "MS PMincho", 0},
      {Families({localPMincho.c_str()}), "KozMinPr6N-Regular", "MS PMincho", true, localPMincho, 0},
      {Families({localGothicBlank.c_str()}), "X", "MS Gothic", true, localGothicBlank, 0},
      {Families({"Droid Sans Fallback"}), "Foo,Bold", "MS Mincho", true, "Arial", B},
      {Families({}), "Foo,Italic", "MS Mincho", false, "", I},
  };
  for (Case& c : cases) {
    TInstalledFontChoice font;
    // The default list is shared by every row, and only the families change. So "Foo,Bold" ends up
    // on Arial, taken from the defaults, with B read from the suffix.
    EXPECT_EQ(ChooseCJKFace(c.fontName, 0, c.preferred, c.families.get(), defaults.get(), font), c.chosen)
        << c.fontName;
    EXPECT_EQ(font.Name, c.face) << c.fontName;
    EXPECT_EQ(font.Style, c.style) << c.fontName;
  }
}

}  // namespace
