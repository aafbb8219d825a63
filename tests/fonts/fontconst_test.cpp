// Glyph names of the built-in encodings, /Differences, glyph name <-> Unicode,
// standard-font widths and the Dingbats font, checked against ghostscript's
// encoding vectors, fontTools' glyph list and the URW AFM files.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;

using testsupport::kPython;
// Directory of the URW base-35 AFM files that serve as the width oracle. The tests read them by
// their Nimbus, StandardSymbolsPS and D050000L file names.
const char* const AfmDir = "/usr/share/fonts/type1/urw-base35/";

// The 256 glyph names of an encoding vector as ghostscript has it.
std::vector<std::string> GhostscriptEncoding(const std::string& name) {
  // Ghostscript looks up the named encoding and prints each entry followed by a space. The output
  // therefore splits into one word per code, 0 to 255, and callers check that count before
  // indexing.
  auto r = RunOracle({"gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-c",
                      "/" + name + " findencoding { =only ( ) print } forall quit"},
                     {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return testsupport::Words(r.out);
}

// Fills a fresh table for one encoding number. The tests below expect ".notdef" in every slot for
// an unknown number and for codes outside the encoding's character set.
TGlyphNameTable Encoding(uint8_t number) {
  TGlyphNameTable names;
  BuildEncodingNames(number, names);
  return names;
}

TEST(FontConstEncodings, MatchGhostscriptVectorsWithinTheirCharacterSets) {
  REQUIRE_PROGRAM("gs");
  struct Case {
    uint8_t number;
    const char* vector;
    int encoded;  // glyphs of the character set the encoding places
  } cases[] = {
      {StandardEncodingNumber, "StandardEncoding", 149}, {MacRomanEncodingNumber, "MacRomanEncoding", 207},
      {WinAnsiEncodingNumber, "WinAnsiEncoding", 216},   {PDFDocEncodingNumber, "PDFDocEncoding", 229},
      {MacExpertEncodingNumber, "MacExpertEncoding", 93},
  };
  // Every code of each encoding is compared with ghostscript, and the distinct names that matched
  // are counted. A table that drops or repeats glyphs therefore changes the total given in the
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector);
    const std::vector<std::string> oracle = GhostscriptEncoding(c.vector);
    ASSERT_EQ(oracle.size(), 256u);
    const TGlyphNameTable ours = Encoding(c.number);
    std::set<std::string> encoded;
    for (int code = 0; code < 256; ++code) {
      const std::string& want = oracle[code];
      // The encoding's glyph where the character set has it; the fallbacks
      // elsewhere.
      const bool inSet = c.number == MacExpertEncodingNumber ? ours[code] != ".notdef" : LatinGlyphIndex(want) > 0;
      // MacExpert names are not Latin glyphs, so its membership is judged by our own table. For
      // the other encodings, a code counts only when ghostscript's name is one of the Latin
      // glyphs.
      if (inSet) {
        EXPECT_EQ(ours[code], want) << "code " << code;
        encoded.insert(want);
      } else if (c.number == WinAnsiEncodingNumber) {
        // Code 32 is space and so lies inside the set. This branch therefore fixes codes 0 to 31
        // to .notdef, and every other unplaced WinAnsi code, such as 127, to bullet.
        EXPECT_EQ(ours[code], code <= 32 ? ".notdef" : "bullet") << "code " << code;
      } else if (c.number == MacRomanEncodingNumber && code == 202) {
        // MacRoman 202 falls back to space instead of .notdef.
        EXPECT_EQ(ours[code], "space");
      } else {
        EXPECT_EQ(ours[code], ".notdef") << "code " << code << " is " << want << " there";
      }
    }
    // Counting a set instead of codes means a glyph placed at two codes counts once.
    EXPECT_EQ(static_cast<int>(encoded.size()), c.encoded);
  }
}

TEST(FontConstEncodings, SymbolEncodingHasEverySymbolGlyphAtItsCode) {
  REQUIRE_PROGRAM("gs");
  const std::vector<std::string> oracle = GhostscriptEncoding("SymbolEncoding");
  ASSERT_EQ(oracle.size(), 256u);
  const TGlyphNameTable ours = Encoding(SymbolEncodingNumber);
  TGlyphNameTable unicodeNames;
  BuildSymbolUnicodeNames(SymbolEncodingNumber, unicodeNames);
  int encoded = 0;
  for (int code = 0; code < 256; ++code) {
    // An empty name marks a code the Symbol table leaves open. Ghostscript has .notdef or apple
    // there, and such codes carry no Unicode name either.
    if (ours[code].empty()) {
      EXPECT_TRUE(oracle[code] == ".notdef" || oracle[code] == "apple") << code << " " << oracle[code];
      EXPECT_EQ(unicodeNames[code], "");
      continue;
    }
    ++encoded;
    EXPECT_EQ(ours[code], oracle[code]) << "code " << code;
    char expected[8];
    // The expected text is "U+" followed by at least four uppercase hex digits, e.g. alpha 0x03B1
    // gives "U+03B1". The 8-byte buffer holds up to five digits plus the terminator.
    std::snprintf(expected, sizeof expected, "U+%04X", GlyphNameToUnicode(ours[code]));
    EXPECT_EQ(unicodeNames[code], expected) << ours[code];
  }
  // Each filled slot is a distinct Symbol glyph, so the number of filled codes must equal
  // SymbolGlyphCount.
  EXPECT_EQ(encoded, SymbolGlyphCount);
  EXPECT_EQ(unicodeNames[0x61], "U+03B1");  // alpha

  // Only encoding 5 has Unicode names; unknown encodings are all .notdef.
  BuildSymbolUnicodeNames(StandardEncodingNumber, unicodeNames);
  for (const std::string& n : unicodeNames) EXPECT_EQ(n, "");
  for (const std::string& n : Encoding(6)) EXPECT_EQ(n, ".notdef");
}

// Single codes at the edges of each vector: where fallbacks start and stop, second codes of a
// glyph such as WinAnsi 160 and 173, and codes just outside a set.
TEST(FontConstEncodings, EdgeCodes) {
  struct Case {
    uint8_t encoding;
    int code;
    const char* name;
  } cases[] = {
      {WinAnsiEncodingNumber, 127, "bullet"},  {WinAnsiEncodingNumber, 160, "space"},
      {WinAnsiEncodingNumber, 173, "hyphen"},  {WinAnsiEncodingNumber, 32, "space"},
      {WinAnsiEncodingNumber, 31, ".notdef"},  {WinAnsiEncodingNumber, 128, "Euro"},
      {MacRomanEncodingNumber, 202, "space"},  {MacRomanEncodingNumber, 219, "currency"},
      {MacRomanEncodingNumber, 240, ".notdef"}, {MacExpertEncodingNumber, 190, "AEsmall"},
      {MacExpertEncodingNumber, 32, "space"},  {MacExpertEncodingNumber, 33, ".notdef"},
      {PDFDocEncodingNumber, 0x18, "breve"},   {PDFDocEncodingNumber, 0x8A, "minus"},
      {PDFDocEncodingNumber, 0xAD, ".notdef"}, {StandardEncodingNumber, 0x27, "quoteright"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoding(c.encoding)[c.code], c.name) << int(c.encoding) << "/" << c.code;
}

TEST(FontConstDifferences, RunningCodeNamesAndSkipsOutOfRange) {
  TPDFStructure store;
  TPDFArray* diffs = store.NewArray();
  auto add = [&](TPDFObject* o) { diffs->Add(o); };
  // [32 /a /b 40 /c (x) 254 /y /z /dropped -3 /neg /fine 1e30 /huge 65.4 /round]
  add(store.NewNumeric(32));
  add(store.NewName("a"));
  add(store.NewName("b"));
  add(store.NewNumeric(40));
  add(store.NewName("c"));
  add(store.NewString("x", false));  // skipped, does not advance
  add(store.NewName("d"));
  add(store.NewNumeric(254));
  add(store.NewName("y"));
  add(store.NewName("z"));
  add(store.NewName("dropped"));  // code 256
  add(store.NewNumeric(-3));
  add(store.NewName("neg1"));
  add(store.NewName("neg2"));
  add(store.NewName("neg3"));
  add(store.NewName("zero"));  // -3 advanced three times
  add(store.NewNumeric(1e30));  // not an integer: code 0
  add(store.NewName("huge"));
  add(store.NewNumeric(65.4));
  add(store.NewName("round"));

  // Starting from StandardEncoding lets the test check that every code the array does not name
  // keeps its old glyph.
  TGlyphNameTable names = Encoding(StandardEncodingNumber);
  const TGlyphNameTable before = names;
  ApplyDifferences(names, diffs);
  // Traced through the array: 32 gives a and b at 32 and 33, and 40 gives c. The string is
  // skipped, so d lands on 41. 254 gives y and z at 254 and 255, and dropped would be 256. -3 puts
  // the neg names below zero and zero at 0. Then 1e30 resets to 0, so huge replaces zero, and 65.4
  // puts round at 65.
  std::map<int, std::string> expected = {{32, "a"}, {33, "b"}, {40, "c"}, {41, "d"},
                                         {254, "y"}, {255, "z"}, {0, "huge"}, {65, "round"}};
  for (int code = 0; code < 256; ++code) {
    auto it = expected.find(code);
    EXPECT_EQ(names[code], it != expected.end() ? it->second : before[code]) << code;
  }
  ApplyDifferences(names, nullptr);  // no array: nothing changes
  EXPECT_EQ(names[32], "a");
}

TEST(FontConstGlyphList, EveryGlyphListNameGivesItsFirstValue) {
  REQUIRE_PROGRAM(kPython);
  // Each name of the legacy Adobe Glyph List is printed with the first of its code points, so
  // names with several values must map to that first one.
  auto r = RunOracle({kPython, "-c",
                      "from fontTools import agl\n"
                      "for n, v in sorted(agl.LEGACY_AGL2UV.items()): print(n, v[0])\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> words = testsupport::Words(r.out);
  // Two words per line, name and value, for the 4281 names the list is expected to hold.
  ASSERT_EQ(words.size(), 2u * 4281);
  for (size_t i = 0; i < words.size(); i += 2)
    ASSERT_EQ(GlyphNameToUnicode(words[i]), std::stoul(words[i + 1])) << words[i];
}

TEST(FontConstGlyphList, NamesOutsideTheListAndCodeNames) {
  struct Case {
    const char* name;
    uint16_t value;
  } cases[] = {
      {"fi", 0xFB01},   {"afii10017", 0x0410}, {"A", 0x41},     {"zukatakana", 0x30BA}, {"C65", 65},
      {"C0", 0},        {"C65535", 0xFFFF},    {"C65536", 0},   {"C99999999999999999999", 0},
      {"C", 0x43},      {"C6a", 0},            {"a1", 0},       {"uni0041", 0x41},      {"u1F600", 0},  {"u00E9", 0xE9}, {"uniD800", 0}, {"uni004", 0}, {"uni0041.sc", 0},
      {"uni00410042", 0},     {"u110000", 0}, {"uni00e9", 0},
      {"", 0},          {".notdef", 0},        {"_A", 0},       {"{", 0},               {"Aa", 0},
      {"afii", 0},      {"zzzzzzzzzzzzzzzzzzzz", 0},
  };
  // Names outside the list resolve by pattern. Cnn gives the decimal code while it fits 16 bits,
  // so C65536 and longer give 0, and "C" alone is the list's glyph C. uniXXXX needs exactly four
  // uppercase hex digits, outside the surrogates and with no suffix. uXXXX needs a value that fits
  // 16 bits. Anything else unknown gives 0.
  for (const Case& c : cases) EXPECT_EQ(GlyphNameToUnicode(c.name), c.value) << c.name;

  // The text of a name: several characters, planes beyond the first,
  // suffixes and ligature parts.
  const std::vector<std::pair<const char*, std::u16string>> texts = {
      {"uni00410042", u"AB"}, {"u1F600", u"\U0001F600"}, {"a.sc", u"a"},       {"one.oldstyle", u"1"},
      {"f_f_i", u"ffi"},      {"uni0041_B", u"AB"},       {"f_nosuch", u""},     {"nosuch.sc", u""},
      {".notdef", u""},       {"A", u"A"},                {"fi", u"\uFB01"},
  };
  // GlyphNameToText drops a suffix after the dot and splits ligatures at underscores, and it may
  // yield several units. When any part is unknown, the whole text is empty, as with f_nosuch.
  for (const auto& [name, text] : texts) EXPECT_EQ(GlyphNameToText(name), text) << name;

  // Code 1 is .notdef in WinAnsi, so renaming it C200 shows that GlyphNamesToUnicode applies the
  // C-code rule per slot. Code 0 stays 0, and 0xA0 maps to U+0020.
  TGlyphNameTable names = Encoding(WinAnsiEncodingNumber);
  names[1] = "C200";
  TGlyphUnicodeTable chars;
  GlyphNamesToUnicode(names, chars);
  EXPECT_EQ(chars[0], 0);
  EXPECT_EQ(chars[1], 200);
  EXPECT_EQ(chars[0x41], u'A');
  EXPECT_EQ(chars[0x80], u'\u20AC');
  EXPECT_EQ(chars[0xA0], u' ');
}

TEST(FontConstGlyphList, UnicodeToNameAndLatinIndex) {
  struct Case {
    uint16_t unicode;
    const char* name;
  } cases[] = {
      {0x41, "A"},      {0x2D, "hyphen"},  {0x20AC, "Euro"},     {0x03B1, "alpha"},
      {0x2666, "diamond"}, {0xFB02, "fl"}, {0x0410, "unchanged"}, {0, "unchanged"},
  };
  for (const Case& c : cases) {
    // The name is preset so the cases can show that a value with no name here, such as 0x0410 or
    // 0, leaves it untouched.
    std::string name = "unchanged";
    UnicodeToGlyphName(c.unicode, name);
    EXPECT_EQ(name, c.name) << c.unicode;
  }
  // Every Latin glyph (all of them have PDFDocEncoding codes) is the first
  // name of its glyph-list value.
  const TGlyphNameTable pdfDoc = Encoding(PDFDocEncodingNumber);
  int latin = 0;
  // Round trip from name to Unicode and back over PDFDocEncoding. A glyph that was not the first
  // name of its value would come back under another name.
  for (const std::string& n : pdfDoc) {
    if (n == ".notdef") continue;
    ++latin;
    std::string back;
    UnicodeToGlyphName(GlyphNameToUnicode(n), back);
    EXPECT_EQ(back, n);
  }
  EXPECT_EQ(latin, LatinGlyphCount);

  // LatinGlyphIndex is 1-based, with 0 for anything not Latin. Capitals come first, lowercase
  // follows right after Zcaron and zero is last. The lookup is case-sensitive, so ZERO gives 0.
  EXPECT_EQ(LatinGlyphIndex("A"), 1);
  EXPECT_EQ(LatinGlyphIndex("AE"), 2);
  EXPECT_EQ(LatinGlyphIndex("zero"), LatinGlyphCount);
  EXPECT_EQ(LatinGlyphIndex("a"), LatinGlyphIndex("Zcaron") + 1);
  EXPECT_EQ(LatinGlyphIndex("alpha"), 0);
  EXPECT_EQ(LatinGlyphIndex("ZERO"), 0);
  EXPECT_EQ(LatinGlyphIndex(""), 0);
  EXPECT_EQ(LatinGlyphIndex("zzz"), 0);
}

// Code -> width of every encoded glyph in an AFM file, through fontTools.
std::map<std::string, int> AfmWidths(const std::string& file, bool byCode) {
  // Prints one key and width pair per AFM character. The key is the character code when byCode is
  // set and the glyph name otherwise.
  auto r = RunOracle({kPython, "-c",
                      "import sys\nfrom fontTools import afmLib\n"
                      "f = afmLib.AFM(sys.argv[1])\n"
                      "for n, (c, w, b) in f._chars.items(): print(c if sys.argv[2] == '1' else n, w)\n",
                      file, byCode ? "1" : "0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, int> widths;
  const std::vector<std::string> words = testsupport::Words(r.out);
  // The i + 1 bound drops a trailing unpaired word instead of reading past the end.
  for (size_t i = 0; i + 1 < words.size(); i += 2) widths[words[i]] = std::stoi(words[i + 1]);
  return widths;
}

TEST(FontConstWidths, LatinFontsMatchTheirAfmFiles) {
  REQUIRE_PROGRAM(kPython);
  const char* const files[12] = {
      "NimbusMonoPS-Regular", "NimbusMonoPS-Bold",      "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
      "NimbusSans-Regular",   "NimbusSans-Bold",        "NimbusSans-BoldItalic",   "NimbusSans-Italic",
      "NimbusRoman-Regular",  "NimbusRoman-Bold",       "NimbusRoman-Italic",      "NimbusRoman-BoldItalic",
  };
  // Font numbers 1 to 12 follow the order of files, four styles per family. The NimbusRoman
  // entries list Italic before BoldItalic.
  for (int font = 1; font <= 12; ++font) {
    SCOPED_TRACE(files[font - 1]);
    const std::map<std::string, int> afm = AfmWidths(std::string(AfmDir) + files[font - 1] + ".afm", false);
    for (uint8_t encoding : {StandardEncodingNumber, MacRomanEncodingNumber, WinAnsiEncodingNumber,
                             PDFDocEncodingNumber}) {
      TGlyphNameTable names = Encoding(encoding);
      TGlyphWidthTable widths;
      // -1 marks slots never written, so a missing width fails the comparison instead of matching
      // by chance.
      widths.fill(-1);
      GetStandardFontWidths(font, names, widths);
      for (int code = 0; code < 256; ++code) {
        if (names[code] == ".notdef") {
          EXPECT_EQ(widths[code], MissingStandardWidth);
        } else {
          // ASSERT stops here because afm.at would throw for a name the AFM lacks.
          ASSERT_TRUE(afm.count(names[code])) << names[code];
          EXPECT_EQ(widths[code], afm.at(names[code])) << names[code];
        }
      }
    }
  }
}

TEST(FontConstWidths, PublishedValuesAndMissingNames) {
  struct Case {
    int font;
    const char* name;
    double width;
  } cases[] = {
      {1, "A", 600},  {2, "A", 600},   {4, "zero", 600}, {5, "A", 667},      {6, "A", 722},
      {9, "A", 722},  {5, "uni0041", 750}, {5, ".notdef", 750}, {5, "", 750}, {9, "alpha", 750},
      {13, "alpha", 631}, {13, "A", 750}, {5, "space", 278},
  };
  for (const Case& c : cases) {
    TGlyphNameTable names;
    // Only code 65 carries a name, and the other slots stay empty. The cases show 750 for any name
    // the font lacks, including uni0041, .notdef, empty and alpha in font 9, while font 13 has
    // alpha at 631 but not A.
    names[65] = c.name;
    TGlyphWidthTable widths{};
    GetStandardFontWidths(c.font, names, widths);
    EXPECT_EQ(widths[65], c.width) << c.font << " " << c.name;
  }
  // Unknown font numbers leave the widths alone.
  TGlyphNameTable names = Encoding(StandardEncodingNumber);
  // 0 and -1 are below the range and 15 is past font 14. Widths filled with 7 must come back
  // unchanged.
  for (int font : {0, 15, -1}) {
    TGlyphWidthTable widths;
    widths.fill(7);
    GetStandardFontWidths(font, names, widths);
    for (double w : widths) EXPECT_EQ(w, 7);
  }
}

TEST(FontConstWidths, SymbolAndDingbatsMatchTheirAfmFiles) {
  REQUIRE_PROGRAM(kPython);
  const std::map<std::string, int> symbol = AfmWidths(std::string(AfmDir) + "StandardSymbolsPS.afm", true);
  TGlyphNameTable names = Encoding(SymbolEncodingNumber);
  TGlyphWidthTable widths;
  // Symbol widths are looked up by code in the AFM, and codes the encoding leaves empty must get
  // MissingStandardWidth.
  GetStandardFontWidths(13, names, widths);
  for (int code = 0; code < 256; ++code) {
    if (names[code].empty())
      EXPECT_EQ(widths[code], MissingStandardWidth);
    else
      EXPECT_EQ(widths[code], symbol.at(std::to_string(code))) << names[code];
  }

  const std::map<std::string, int> dingbats = AfmWidths(std::string(AfmDir) + "D050000L.afm", true);
  widths.fill(5);
  // Dingbats widths follow the code alone. Codes below 32 and above 254 are not written, so they
  // keep the 5 filled in. Codes inside the range with no AFM glyph get MissingStandardWidth.
  GetStandardFontWidths(14, names, widths);  // the names do not matter
  for (int code = 0; code < 256; ++code) {
    const auto it = dingbats.find(std::to_string(code));
    if (code < 32 || code > 254)
      EXPECT_EQ(widths[code], 5) << code;
    else
      EXPECT_EQ(widths[code], it != dingbats.end() ? it->second : MissingStandardWidth) << code;
    // ZapfDingbatsWidth agrees with the table inside 32..254 and gives 0 outside it.
    EXPECT_EQ(ZapfDingbatsWidth(code), code < 32 || code > 254 ? 0 : widths[code]);
  }
  // Widths at codes 32 to 36.
  const double first[5] = {278, 974, 961, 974, 980};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(widths[32 + i], first[i]);
}

TEST(FontConstMetrics, StandardFontRecords) {
  const TStandardFontMetrics* helvetica = StandardFontMetrics(5);
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(helvetica->Ascent, 718);
  EXPECT_EQ(helvetica->Descent, -207);
  EXPECT_EQ(StandardFontMetrics(1)->Ascent, 629);
  EXPECT_EQ(StandardFontMetrics(12)->Descent, -217);
  EXPECT_EQ(StandardFontMetrics(11)->ItalicAngle, -15);
  // For font 13, the ascent is the top of the bounding box.
  EXPECT_EQ(StandardFontMetrics(13)->Ascent, StandardFontMetrics(13)->BBox[3]);
  // Numbers outside 1..14 give nullptr, so the loop below dereferences only numbers already known
  // to have a record.
  EXPECT_EQ(StandardFontMetrics(0), nullptr);
  EXPECT_EQ(StandardFontMetrics(15), nullptr);
  for (int font = 1; font <= 14; ++font) {
    const TStandardFontMetrics* m = StandardFontMetrics(font);
    EXPECT_LT(m->BBox[0], m->BBox[2]) << font;
    EXPECT_LT(m->BBox[1], m->BBox[3]) << font;
    EXPECT_GT(m->Ascent, m->Descent) << font;
  }
}

TEST(FontConstSubstituteCIDs, TableValues) {
  struct Case {
    int cid, unicode;
  } cases[] = {{0, -1},       {1, 0x20},    {7, 0x26},    {8, 0x2019}, {9, 0x28},  {64, 0x5F},   {66, 0x61},
               {95, 0x7E},    {99, -1},     {106, -1},    {172, 0xC2}, {229, -1},  {253, 0x20AC}, {330, 0xAD},
               {354, 0x20},   {355, -1},    {-1, -1},     {1000000, -1}};
  // SubstituteCIDUnicode gives -1 for CIDs without a character and for negative or very large
  // CIDs. For example, 354 still maps to a space and 355 gives -1.
  for (const Case& c : cases) EXPECT_EQ(SubstituteCIDUnicode(c.cid), c.unicode) << c.cid;
  int mapped = 0;
  for (int cid = 0; cid < SubstituteCIDCount; ++cid) mapped += SubstituteCIDUnicode(cid) >= 0;
  // 217 of the table's CIDs have a character.
  EXPECT_EQ(mapped, 217);
}

TEST(FontConstFamilies, InstalledFamiliesPerCharacterSetAreCachedAndSorted) {
  REQUIRE_PROGRAM("fc-list");
  TOrvelPDFStringList* latin = InstalledFontFamilies(0);
  ASSERT_NE(latin, nullptr);
  // The list for a character set is built once, and the same pointer comes back on later calls.
  EXPECT_EQ(InstalledFontFamilies(0), latin);
  EXPECT_TRUE(latin->Sorted());
  for (int32_t i = 0; i < latin->GetCount(); ++i) {
    EXPECT_NE(latin->GetString(i).substr(0, 1), "@");
    if (i > 0) {
      // Strictly increasing under the list's own comparison, so no family appears twice.
      EXPECT_LT(latin->CompareEntries(latin->GetString(i - 1), latin->GetString(i)), 0);
    }
  }
  // Every scalable family fontconfig lists for English text (and for the
  // default set, every scalable family), and the Windows names of the
  // stand-ins among them.
  const struct {
    int32_t charSet;
    const char* pattern;
  } sets[] = {{0, ":lang=en:scalable=true"}, {1, ":scalable=true"}};
  for (const auto& set : sets) {
    SCOPED_TRACE(set.pattern);
    const TOrvelPDFStringList* listed = InstalledFontFamilies(set.charSet);
    auto r = RunOracle({"fc-list", set.pattern, "family"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int families = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      ++families;
      // fc-list may print several comma-separated names for one family, and only the first must be
      // in our list.
      EXPECT_GE(listed->IndexOf(line.substr(0, line.find(','))), 0) << line;
    }
    EXPECT_GT(families, 0);
  }
  // The Latin list holds both an installed family and a Windows family name.
  EXPECT_GE(latin->IndexOf("Liberation Sans"), 0);
  EXPECT_GE(latin->IndexOf("Arial"), 0);
  // An unknown character set yields a list with no entries, not nullptr.
  EXPECT_EQ(InstalledFontFamilies(12345)->GetCount(), 0);
}

}  // namespace
