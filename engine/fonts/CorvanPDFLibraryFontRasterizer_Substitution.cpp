// Installed fonts standing in for fonts whose program is not in the
// document: the aliases of the fourteen standard fonts, the general name
// substitution against the installed families, and the character
// collections and preferred faces of Chinese, Japanese and Korean fonts.
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryFontRasterizer.h"

namespace {

// Maps font names from a document to installed font families when the document carries no font
// program. Standard-font names and their aliases are found in star-delimited alias lists and
// replaced by a substitute name. ChooseInstalledFont then strips subset tags and maker and style
// suffixes, searches the installed families, and falls back by descriptor flags. For CJK fonts,
// CJKCharSetOf and CJKCodePageOf classify the encoding, PreferredCJKFace picks a face from name
// prefixes, panose bytes or flags, and ChooseCJKFace looks that face or its local-name forms up
// among the installed families. BuiltInCIDWidths unpacks a packed width block into a CID width
// list.
constexpr const char* kStandardAliases[StandardFontCount] = {
    "Courier*CourierNew*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*"
    "CourierNewPS-Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*CourierNewPS-BoldItalic*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-Italic*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
    "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-Bold*HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS,Bold*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*",
    "Symbol*",
    "ZapfDingbats*",
};

// Row i holds the substitute for alias row i, so StandardSubstituteName can index it with a
// 1-based standard font number minus one.
constexpr const char* kStandardSubstitutes[StandardFontCount] = {
    "CourierNew",   "CourierNew,Bold",      "CourierNew,BoldItalic",  "CourierNew,Italic",
    "Arial",        "Arial,Bold",           "Arial,BoldItalic",       "Arial,Italic",
    "TimesNewRoman", "TimesNewRoman,Bold",  "TimesNewRoman,Italic",   "TimesNewRoman,BoldItalic",
    "Symbol",       "ZapfDingbats",
};

// Local names of CJK faces as code page 932 bytes; the second is the form
// with a blank, where there is one (empty where not). The names lie in the
// rows, so that the table holds no pointers.
struct LocalName {
  // Each array is sized to the longest entry plus its terminating NUL, e.g. "MS PMincho" is 10
  // characters in 11 bytes.
  char Face[11];
  char Local[15];
  char LocalBlank[16];
};
constexpr LocalName kLocalNames[] = {
    {"MS Mincho", "\x82\x6C\x82\x72\x96\xBE\x92\xA9", "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9"},
    {"MS PMincho", "\x82\x6C\x82\x72\x82\x6F\x96\xBE\x92\xA9", "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9"},
    {"MS Gothic", "\x82\x6C\x82\x72\x83\x53\x83\x56\x83\x62\x83\x4E",
     "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"},
    {"MS PGothic", "\x82\x6C\x82\x72\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",
     "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E"},
    {"MingLiu", "\x8D\xD7\x96\xBE\xE9\x93", ""},
    {"PMingLiu", "\x90\x56\x8D\xD7\x96\xBE\xE9\x93", ""},
    {"DFKai-SB", "\x95\x57\x9E\xB2\xE9\x93", ""},
    {"SimSun", "\x91\x76\xE9\x93", ""},
    {"NSimSun", "\x90\x56\x91\x76\xE9\x93", ""},
};

// Linear search for an exact match on Face; returns nullptr for a face not in the table.
const LocalName* LocalNameOf(std::string_view face) {
  for (const LocalName& n : kLocalNames)
    if (face == n.Face) return &n;
  return nullptr;
}

// substr clamps to the string's length, so a shorter s simply compares unequal; an empty prefix
// matches every string.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // An empty pattern would be found at every position and never end the loop.
  if (from.empty()) return;
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // Searching resumes after the inserted text, so a replacement that itself contains the pattern
    // is not replaced again.
    at += to.size();
  }
}

// The name without blanks and hyphens.
std::string Squeezed(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '-') out += c;
  return out;
}

// Exact, case-sensitive comparison against every family; a null list or an empty name finds
// nothing.
bool HasFamily(const TOrvelPDFStringList* families, std::string_view name) {
  if (!families || name.empty()) return false;
  for (int32_t i = 0; i < families->GetCount(); ++i)
    if (families->GetString(i) == name) return true;
  return false;
}

// Panose byte at a 1-based position, 0 beyond the text.
uint8_t PanoseByte(const std::string& panose, size_t position) {
  return position >= 1 && position <= panose.size() ? static_cast<uint8_t>(panose[position - 1]) : 0;
}

// Only the first, second and fourth panose bytes are compared, in this order; a panose too short
// for a position reads 0 there and so falls through to "MS Mincho".
std::string FaceFromPanose(const std::string& panose) {
  const uint8_t a = PanoseByte(panose, 1), b = PanoseByte(panose, 2), d = PanoseByte(panose, 4);
  if (a == 2 && b == 11 && d == 9) return "MS PGothic";
  if (a == 2 && b == 11 && d == 0) return "MS Gothic";
  if (a == 2 && b == 2 && d == 9) return "MS PMincho";
  return "MS Mincho";
}

// A font name prefix and the face it stands for, in the row as above.
struct PrefixRule {
  char Prefix[21];
  char Face[11];
};

// Used for fonts that are not TrueType; rows are tried in order and the first matching prefix
// wins.
constexpr PrefixRule kType1Rules[] = {
    {"HeiseiKakuGo-W5", "MS Gothic"},      {"HYGoThic", "Dotum"},
    {"STSongStd-Light-Acro", "MS Mincho"}, {"AdobeSongStd-Light", "MS PMincho"},
    {"AdobeMingStd-Light", "MS Mincho"},   {"KozMinPr6N", "MS PMincho"},
    {"KozGoPr6N", "MS PGothic"},           {"GothicBBB", "MS PGothic"},
    {"Ryumin-Light", "MS Mincho"},         {"RodinPlus-DB", "MS PGothic"},
    {"MatissePlus-DB", "MS PMincho"},      {"MatissePlus-M", "MS PMincho"},
    {"MatissePlus-B", "MS Mincho"},
};

// The TrueType rules; an empty face marks the rules that need more than the
// prefix.
bool TrueTypePrefixFace(const std::string& name, int32_t flags, std::string& face, int32_t& charSet) {
  // Only the SoeiKakugothicUB rule below reads the flags.
  const bool allThree = (flags & FontFlagSerif) && (flags & FontFlagSymbolic) && (flags & FontFlagScript);
  // The comma expression assigns the face and then returns true.
  if (StartsWith(name, "HGPGothicE")) return face = "MS PGothic", true;
  if (StartsWith(name, "HGPSoeiKakugothicUB") || StartsWith(name, "HGSSoeiKakugothicUB"))
    return face = allThree ? "MS PMincho" : "MS PGothic", true;
  static constexpr PrefixRule first[] = {
      {"HGSSoeiKakupoptai", "MS PGothic"}, {"SimSun", "SimSun"},
      {"HYSMyeongJo", "SimSun"},           {"HGPSoeiKakupoptai", "MS PMincho"},
      {"YentiEGP-Medium-SJIS", "MS PGothic"}, {"HGPSoeiPresenceEB", "MS PMincho"},
  };
  for (const PrefixRule& r : first)
    if (StartsWith(name, r.Prefix)) return face = r.Face, true;
  // The only rule that sets charSet; every other rule leaves the caller's value as it is.
  if (StartsWith(name, "MS-Mincho")) {
    charSet = 128;
    return face = "MS Mincho", true;
  }
  static constexpr PrefixRule second[] = {
      {"MS-PGothic", "MS PGothic"}, {"MS-Gothic", "MS Gothic"}, {"Century", "MS Gothic"}};
  for (const PrefixRule& r : second)
    if (StartsWith(name, r.Prefix)) return face = r.Face, true;
  // LocalNameOf finds each of these faces in kLocalNames, and each of them has a non-empty blank
  // form, so both forms are tested.
  for (const char* f : {"MS PMincho", "MS Mincho", "MS PGothic", "MS Gothic"}) {
    const LocalName* local = LocalNameOf(f);
    if (StartsWith(name, local->Local) || StartsWith(name, local->LocalBlank)) return face = f, true;
  }
  if (StartsWith(name, "Meiryo")) return face = "MS PGothic", true;
  // Only the plain local form is tested here, because these rows have an empty blank form and an
  // empty prefix would match every name.
  for (const char* f : {"MingLiu", "PMingLiu", "DFKai-SB", "SimSun", "NSimSun"})
    if (StartsWith(name, LocalNameOf(f)->Local)) return face = f, true;
  static constexpr PrefixRule third[] = {
      {"RodinPlus-DB", "MS PGothic"},         {"MatissePlus-DB", "MS PGothic"},
      {"MatissePlus-M", "MS PGothic"},        {"MatissePlus-B", "MS PGothic"},
      {"HGMaruGothicMPRO", "MS PMincho"},     {"DFKaiShu-SB-Estd-BF", "DFKai-SB"},
      {"PMingLiU", "PMingLiU"},
  };
  for (const PrefixRule& r : third)
    if (StartsWith(name, r.Prefix)) return face = r.Face, true;
  return false;
}

// The width records of the HeiseiKakuGo-W5 font. No resource carries them
// yet, so such fonts keep the widths of their own /W.
const std::string& HeiseiKakuGoWidthBlock() {
  // The block is empty, so its size is 0 and BuiltInCIDWidths returns false before it touches the
  // list.
  static const std::string block;
  return block;
}

}  // namespace

// Returns the 1-based row of the alias list that holds Name as a whole entry, the last such row if
// several do, and 0 when none does; "Arial" is found in row 5 and gives 5.
int32_t StandardFontNumberOf(const std::string& Name) {
  // A whole entry of the list: a part of a name such as "Roman" or "Bold"
  // matches nothing.
  if (Name.empty()) return 0;
  // Wrapping the name in stars makes the search match whole entries only.
  const std::string key = "*" + Name + "*";
  int32_t found = 0;
  for (int32_t i = 0; i < StandardFontCount; ++i)
    if (Contains(std::string("*") + kStandardAliases[i], key)) found = i + 1;
  return found;
}

std::string StandardSubstituteName(int32_t FontNumber) {
  // Numbers outside 1..StandardFontCount, including 0 from a failed lookup, give an empty name.
  if (FontNumber < 1 || FontNumber > StandardFontCount) return std::string();
  return kStandardSubstitutes[FontNumber - 1];
}

// Example: "ABCDEF+Arial-BoldMT" loses "MT", then the tag, giving "Arial-Bold"; that is standard
// font 6, so the name becomes "Arial,Bold", the style bold and the name "Arial", and Helvetica is
// chosen if installed.
void ChooseInstalledFont(const std::string& FontName, int32_t Flags, const TOrvelPDFStringList* Families,
                         TInstalledFontChoice& Font) {
  std::string name = FontName;
  // A maker's suffix and infix.
  if (EndsWith(name, "MT")) name.resize(name.size() - 2);
  // Removes only the first "MT-" in the name.
  if (const size_t at = name.find("MT-"); at != std::string::npos) name.erase(at, 3);
  // A subset tag: six capital letters and "+".
  if (name.size() > 7 && name[6] == '+') {
    bool tag = true;
    for (size_t i = 0; i < 6; ++i)
      if (name[i] < 'A' || name[i] > 'Z') tag = false;
    if (tag) name.erase(0, 7);
  }
  const int32_t standard = StandardFontNumberOf(name);
  if (standard > 0) name = StandardSubstituteName(standard);
  // Any text from a remaining '+' on is cut.
  if (const size_t plus = name.find('+'); plus != std::string::npos) name.resize(plus);

  static constexpr std::pair<const char*, const char*> kSuffixes[] = {
      {"-Bold", ",Bold"},         {"-Medium", ",Bold"},           {"-Italic", ",Italic"},
      {"-It", ",Italic"},         {"-Oblique", ",Italic"},        {"-BoldItalic", ",BoldItalic"},
      {"-BoldOblique", ",BoldItalic"},
  };
  // ReplaceAll rewrites every occurrence in the name, not just the ending that matched.
  for (const auto& [from, to] : kSuffixes)
    if (EndsWith(name, from)) ReplaceAll(name, from, to);
  ReplaceAll(name, ",Bold,Bold", ",Bold");
  // Removing hyphens lets names such as "Foo-Bar" compare with squeezed family names.
  ReplaceAll(name, "-", "");

  // Style suffixes are peeled in this order, so "Foo,Italic" gives italic and the name "Foo".
  uint8_t style = 0;
  if (EndsWith(name, ",Bold")) {
    style |= InstalledStyleBold;
    name.resize(name.size() - 5);
  }
  if (EndsWith(name, ",Italic")) {
    style |= InstalledStyleItalic;
    name.resize(name.size() - 7);
  }
  if (EndsWith(name, ",BoldItalic")) {
    style |= InstalledStyleBold | InstalledStyleItalic;
    name.resize(name.size() - 11);
  }

  const int32_t count = Families ? Families->GetCount() : 0;
  // The standard fonts and their aliases are drawn with the faces made to
  // their metrics (the URW clones, which the font layer offers under the
  // standard names) where those are installed; the substitute's family
  // otherwise.
  if (standard >= 1 && standard <= 12 && Families != nullptr) {
    static constexpr const char* kStandardFaces[3] = {"Courier", "Helvetica", "Times"};
    // Standard numbers 1 to 4, 5 to 8 and 9 to 12 map to the three faces, following the row order
    // of the alias lists.
    const char* face = kStandardFaces[(standard - 1) / 4];
    if (Families->IndexOf(face) >= 0) {
      Font.Name = face;
      Font.Style = style;
      return;
    }
  }
  // First-character check as a quick filter; an empty name matches no family.
  auto sameStart = [&](const std::string& family) {
    return !name.empty() && !family.empty() && family[0] == name[0];
  };
  // A styled name first looks for a family that carries the style in its own name, e.g. family
  // "Foo Bold" squeezes to "FooBold" and matches "Foo" with bold.
  if (style != 0) {
    for (int32_t i = 0; i < count; ++i) {
      const std::string& family = Families->GetString(i);
      if (!sameStart(family)) continue;
      const std::string squeezed = Squeezed(family);
      if (((style & InstalledStyleBold) && squeezed == name + "Bold") ||
          ((style & InstalledStyleItalic) && squeezed == name + "Italic")) {
        Font.Name = family;
        Font.Style = style;
        return;
      }
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const std::string& family = Families->GetString(i);
    if (!sameStart(family)) continue;
    if (family == name || Squeezed(family) == name) {
      Font.Name = family;
      Font.Style = style;
      return;
    }
    // A name such as "FooItalic" picks family "Foo" and adds italic to the style.
    if (family + "Italic" == name) {
      Font.Name = family;
      Font.Style = style | InstalledStyleItalic;
      return;
    }
  }
  // "FooRegular" is retried as "Foo" against the same families.
  if (EndsWith(name, "Regular")) {
    name.resize(name.size() - 7);
    for (int32_t i = 0; i < count; ++i) {
      const std::string& family = Families->GetString(i);
      if (!sameStart(family)) continue;
      if (family == name || Squeezed(family) == name) {
        Font.Name = family;
        Font.Style = style;
        return;
      }
    }
  }
  // Serif wins over fixed pitch; the italic flag adds italic to any style parsed from the name.
  Font.Name = "Arial";
  if (Flags & FontFlagSerif)
    Font.Name = "Times New Roman";
  else if (Flags & FontFlagFixedPitch)
    Font.Name = "Courier New";
  if (Flags & FontFlagItalic) style |= InstalledStyleItalic;
  Font.Style = style;
}

// Name tests run in this order, so "UniJIS-UCS2-H" gives 128 before any later test; "UniGB-UCS2-H"
// gives 134 and an unknown name 0.
int32_t CJKCharSetOf(const std::string& EncodingCMapName, const std::string& Ordering) {
  const std::string& n = EncodingCMapName;
  static constexpr std::string_view kJapaneseNames =
      "*H*V*78-H*78-V*EUC-H*EUC-V*78-EUC-H*78-EUC-V*Ext-H*Ext-V*NWP-H*NWP-V*Add-H*Add-V*Hankaku*Hiragana*"
      "Katakana*Roman*WP-Symbol*";
  // The list is matched as whole star-bounded entries, so "H" or "V" alone counts but "Foo-H" does
  // not.
  if (Contains(n, "JIS") || Contains(n, "RKSJ") || Contains(kJapaneseNames, "*" + n + "*")) return 128;
  if (Contains(n, "GB")) return 134;
  if (Contains(n, "KSC") || Contains(n, "UniKS")) return 129;
  if (Contains(n, "B5") || Contains(n, "CNS")) return 136;
  // Identity encodings carry no language, so the Ordering prefix decides; an unknown ordering
  // gives 0.
  if (StartsWith(n, "Identity-")) {
    if (StartsWith(Ordering, "Adobe-Japan1-")) return 128;
    if (StartsWith(Ordering, "Adobe-GB1-")) return 134;
    if (StartsWith(Ordering, "Adobe-Korea1-")) return 129;
    if (StartsWith(Ordering, "Adobe-CNS1-")) return 136;
  }
  return 0;
}

// Pairs each charset value returned by CJKCharSetOf with its code page; any other value, including
// 0, gives 0.
int32_t CJKCodePageOf(int32_t CharSet) {
  switch (CharSet) {
    case 128: return 932;
    case 134: return 936;
    case 129: return 949;
    case 136: return 950;
    default: return 0;
  }
}

// Tries name prefixes first (TrueType or Type 1 rules), then panose bytes, then descriptor flags;
// CharSet is changed only by the MS-Mincho prefix rule.
std::string PreferredCJKFace(const std::string& FontName, const std::string& Panose, int32_t Flags,
                             bool TrueType, int32_t& CharSet) {
  std::string face;
  if (TrueType) {
    if (TrueTypePrefixFace(FontName, Flags, face, CharSet)) return face;
  } else {
    for (const PrefixRule& r : kType1Rules)
      if (StartsWith(FontName, r.Prefix)) return r.Face;
  }
  // A non-empty panose decides alone, so the flags below are read only without one.
  if (!Panose.empty()) return FaceFromPanose(Panose);
  const bool fixed = Flags & FontFlagFixedPitch, serif = Flags & FontFlagSerif, symbolic = Flags & FontFlagSymbolic,
             script = Flags & FontFlagScript;
  // For TrueType the tests run fixed pitch, serif, symbolic, script; with none set the font's own
  // name is returned, or "MS Mincho" when it is empty.
  if (TrueType) {
    if (fixed) return "MS Mincho";
    if (serif && symbolic && script) return "MS PMincho";
    if (serif) return "MS PMincho";
    if (symbolic) return "MS PGothic";
    if (script) return "MS PMincho";
    return FontName.empty() ? "MS Mincho" : FontName;
  }
  if (fixed) {
    if (serif) return "MS PMincho";
    if (symbolic) return "MS PGothic";
    if (script) return "MS PMincho";
    return "MS Mincho";
  }
  if (serif) return "MS Mincho";
  if (symbolic) return "MS Gothic";
  return "MS Mincho";
}

// Returns false only when the preferred face is not installed under any of its names and Families
// is null or empty; Font.Name is then unchanged.
bool ChooseCJKFace(const std::string& FontName, int32_t Flags, const std::string& PreferredFace,
                   const TOrvelPDFStringList* Families, const TOrvelPDFStringList* DefaultFamilies,
                   TInstalledFontChoice& Font) {
  // With none of these suffixes Font.Style keeps its incoming value.
  if (EndsWith(FontName, ",Bold"))
    Font.Style = InstalledStyleBold;
  else if (EndsWith(FontName, ",Italic"))
    Font.Style = InstalledStyleItalic;
  else if (EndsWith(FontName, ",BoldItalic"))
    Font.Style = InstalledStyleBold | InstalledStyleItalic;
  if (HasFamily(Families, PreferredFace)) {
    Font.Name = PreferredFace;
    return true;
  }
  // Only the first row whose Face begins PreferredFace is tried, for its local and then its blank
  // form; the loop stops after that row whether or not either is installed.
  for (const LocalName& n : kLocalNames) {
    if (!StartsWith(PreferredFace, n.Face)) continue;
    if (HasFamily(Families, n.Local)) {
      Font.Name = n.Local;
      return true;
    }
    if (n.LocalBlank[0] != '\0' && HasFamily(Families, n.LocalBlank)) {
      Font.Name = n.LocalBlank;
      return true;
    }
    break;
  }
  // The fallback searches DefaultFamilies, not Families, and still reports success.
  if (Families && Families->GetCount() > 0) {
    ChooseInstalledFont(FontName, Flags, DefaultFamilies, Font);
    return true;
  }
  return false;
}

// Returns false and leaves List untouched when the block holds no complete record.
bool TPDFFontCollection::BuiltInCIDWidths(int32_t DefaultWidth, TPDFCIDWidths& List) {
  // Width records of 513 bytes: a high byte h, then 256 big-endian widths
  // of the CIDs h * 256 + 0 .. 255, 0 for none.
  const std::string& block = HeiseiKakuGoWidthBlock();
  if (block.size() < 513) return false;
  List.Clear();
  List.SetDefault(DefaultWidth);
  // A trailing part shorter than 513 bytes is ignored.
  for (size_t at = 0; at + 513 <= block.size(); at += 513) {
    const int32_t high = static_cast<uint8_t>(block[at]);
    for (int32_t low = 0; low < 256; ++low) {
      // Example: in a record with high byte 1, the width of CID 261 (low 5) is read from the bytes
      // at offsets 11 and 12 of the record.
      const size_t w = at + 1 + static_cast<size_t>(low) * 2;
      const int32_t width = (static_cast<uint8_t>(block[w]) << 8) | static_cast<uint8_t>(block[w + 1]);
      // Zero widths add no range, so those CIDs keep the default width.
      if (width != 0) List.AddRange(high * 256 + low, high * 256 + low, width);
    }
  }
  return true;
}
