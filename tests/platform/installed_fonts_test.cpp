// Installed faces found by family name, and the families listed, against
// what fontconfig's full configuration (with the system's rule files)
// answers for the same questions.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Fonts.h"
#include "Rtl.h"

namespace {

FcConfig* FullConfiguration() {
  EXPECT_EQ(FcInit(), FcTrue);
  return FcConfigGetCurrent();
}

// The scalable families the full configuration lists, for a language or
// for all.
std::vector<std::string> ListedFamilies(FcConfig* config, const char* language) {
  std::vector<std::string> families;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (language) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
      families.emplace_back(reinterpret_cast<const char*>(family));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

// The file and face index the full configuration matches, rules applied.
std::string FullMatch(FcConfig* config, const std::string& family, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  std::string found;
  FcChar8* file = nullptr;
  int index = 0;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    found = reinterpret_cast<const char*>(file) + ("#" + std::to_string(index));
  }
  if (match) FcPatternDestroy(match);
  return found;
}

// Every installed family in each style, written as fontconfig writes it and
// in other case and blanks, and families that are not installed (where the
// rules choose a stand-in).
TEST(InstalledFonts, FacesAreThoseTheFullConfigurationMatches) {
  FcConfig* full = FullConfiguration();
  std::vector<std::string> families = ListedFamilies(full, nullptr);
  ASSERT_FALSE(families.empty());
  std::vector<std::string> asked;
  for (const std::string& family : families) {
    // A Windows face name is asked for through its stand-in.
    if (InstalledFamilyFor(Utf8ToUtf16(family)) != family) continue;
    asked.push_back(family);
  }
  const auto spaced =
      std::find_if(asked.begin(), asked.end(), [](const std::string& f) { return f.find(' ') != f.npos; });
  ASSERT_NE(spaced, asked.end());
  std::string respelt;
  for (char c : *spaced)
    if (c != ' ') respelt += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  asked.push_back(respelt);
  asked.push_back("No Such Family");
  asked.push_back("sans-serif");
  for (const std::string& family : asked)
    for (int style = 0; style < 4; ++style) {
      const bool bold = style & 1, italic = style & 2;
      SCOPED_TRACE(family + (bold ? " bold" : "") + (italic ? " italic" : ""));
      TInstalledFace face;
      ASSERT_TRUE(FindInstalledFace(Utf8ToUtf16(family), bold, italic, face));
      EXPECT_EQ(face.FileName + "#" + std::to_string(face.Index), FullMatch(full, family, bold, italic));
    }
}

INT Collect(const LOGFONTA* font, const void*, DWORD, LPARAM list) {
  reinterpret_cast<std::vector<std::string>*>(list)->emplace_back(font->lfFaceName);
  return 1;
}

// The families listed for a character set, apart from the Windows names
// added for the stand-ins among them, are the full configuration's for its
// language.
TEST(InstalledFonts, FamiliesAreThoseTheFullConfigurationLists) {
  FcConfig* full = FullConfiguration();
  struct Case {
    BYTE charSet;
    const char* language;
  };
  for (const Case c : {Case{DEFAULT_CHARSET, nullptr}, Case{ANSI_CHARSET, "en"}, Case{SHIFTJIS_CHARSET, "ja"},
                       Case{RUSSIAN_CHARSET, "ru"}}) {
    SCOPED_TRACE(c.charSet);
    LOGFONTA logFont{};
    logFont.lfCharSet = c.charSet;
    std::vector<std::string> listed;
    EnumFontFamiliesExA(nullptr, &logFont, Collect, reinterpret_cast<LPARAM>(&listed), 0);
    std::vector<std::string> installed;
    for (const std::string& name : listed)
      if (InstalledFamilyFor(Utf8ToUtf16(name)) == name) installed.push_back(name);
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, ListedFamilies(full, c.language));
  }
}

}  // namespace
