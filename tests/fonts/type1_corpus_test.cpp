// Outlines of real Type 1 and CFF fonts against fontTools, glyph by glyph
// and point by point, and the FontFile and FontFile3 programs of corpus PDFs.
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "Classes.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryType1.h"
#include "ImageCorpus.h"
#include "TestSupport.h"
#include "type1_support.h"

namespace {

const std::filesystem::path kType1Dir = "/usr/share/fonts/type1/urw-base35";
const std::filesystem::path kOpenTypeDir = "/usr/share/fonts/opentype/urw-base35";
using testsupport::kPython;

const std::string kOracleScript = std::string(CORVAN_SOURCE_DIR) + "/tests/fonts/type1_oracle.py";

// fontTools' outline of every glyph: name -> operations. Empty when
// fontTools cannot read the font.
std::map<std::string, std::vector<std::string>> OracleOutlines(const std::filesystem::path& font) {
  testsupport::OracleResult r = testsupport::RunOracle({kPython, kOracleScript, font.string()}, {}, 120);
  if (r.exitCode != 0) return {};
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out[line.substr(0, tab)] = type1test::SplitOps(line.substr(tab + 1));
  }
  return out;
}

// The three portions of a .t1 file as a PDF embeds them: the clear text up
// to the line end after "eexec", the binary portion, and the trailer of
// zeros and "cleartomark".
struct TPortions {
  size_t Length1 = 0, Length2 = 0, Length3 = 0;
};

TPortions SplitProgram(const std::string& data) {
  TPortions p;
  size_t e = data.find("eexec");
  size_t pos = e + 5;
  while (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n')) ++pos;
  p.Length1 = pos;
  size_t trailer = data.rfind("cleartomark");
  while (trailer > 0 && (data[trailer - 1] == '0' || data[trailer - 1] == '\r' || data[trailer - 1] == '\n'))
    --trailer;
  p.Length2 = trailer - p.Length1;
  p.Length3 = data.size() - trailer;
  return p;
}

bool LoadType1File(const std::filesystem::path& path, TPDFType1Decoder& decoder, TPDFStructure& store) {
  std::string data = testsupport::ReadFileBytes(path);
  TPortions p = SplitProgram(data);
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Length1", store.NewNumeric(static_cast<double>(p.Length1)));
  dict->SetValue("Length2", store.NewNumeric(static_cast<double>(p.Length2)));
  dict->SetValue("Length3", store.NewNumeric(static_cast<double>(p.Length3)));
  TPDFStream* stream = store.NewStreamWithDictionary(data, dict);
  return decoder.LoadFontFileStream(stream) && decoder.ParseFontDictionary() && decoder.ParsePrivatePart();
}

std::vector<std::string> OurOutline(TPDFType1Decoder& decoder, const std::string& name, bool& ended) {
  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  TPDFMatrix identity{1, 0, 0, 1, 0, 0};
  ended = decoder.DrawGlyph(x, y, 0, name, identity, canvas);
  return canvas.Ops;
}

// The glyph's outline as the cache keeps it, packed, gives back the very
// points it was built with, and draws them through a matrix as the outline
// itself does.
void ExpectPackedOutlineSame(TPDFType1Decoder& decoder, const std::string& key, const std::string& what) {
  TType1GlyphOutline built;
  decoder.BuildOutline(key, built);
  const TType1PackedOutline packed(built);
  const TType1GlyphOutline unpacked = packed.Unpack();
  EXPECT_EQ(unpacked.Kinds, built.Kinds) << what << " glyph " << key;
  EXPECT_EQ(unpacked.Ended, built.Ended) << what << " glyph " << key;
  EXPECT_TRUE(type1test::SameBits(unpacked.Points, built.Points)) << what << " glyph " << key;
  const TPDFMatrix m{0.0123, 0.001, -0.0007, 0.0119, 312.25, 47.5};
  type1test::TExactCanvas fromBuilt, fromPacked;
  built.Draw(fromBuilt, m);
  packed.Draw(fromPacked, m);
  EXPECT_TRUE(fromPacked == fromBuilt) << what << " glyph " << key;
}

// Compares every glyph fontTools reads; returns the number compared.
size_t CompareAllGlyphs(TPDFType1Decoder& decoder, const std::filesystem::path& font, const std::string& what) {
  auto oracle = OracleOutlines(font);
  size_t contours = 0;
  for (const auto& [name, ops] : oracle) {
    contours += type1test::Contours(ops).size();
    bool ended = false;
    // A CID-keyed font names glyph 0 by its CID like every other glyph.
    std::string key = decoder.IsCIDKeyed && name == ".notdef" ? "CID:0" : name;
    std::vector<std::string> ours = OurOutline(decoder, key, ended);
    ExpectPackedOutlineSame(decoder, key, what);
    if (!ops.empty()) {
      EXPECT_TRUE(ended) << what << " glyph " << name;
    }
    std::string diff = type1test::CompareOutlines(ours, ops, 0.001);
    EXPECT_EQ(diff, "") << what << " glyph " << name;
  }
  EXPECT_GE(contours, oracle.size() / 2) << what;
  return oracle.size();
}

const char* const kFonts[] = {"NimbusSans-Regular", "NimbusRoman-Italic", "C059-Bold", "NimbusMonoPS-BoldItalic",
                              "StandardSymbolsPS", "D050000L", "Z003-MediumItalic", "URWBookman-Demi"};

TEST(Type1Fonts, EveryGlyphMatchesFontTools) {
  REQUIRE_PROGRAM(kPython);
  for (const char* name : kFonts) {
    std::filesystem::path path = kType1Dir / (std::string(name) + ".t1");
    if (!std::filesystem::exists(path)) SKIP_WITHOUT_ORACLE("fonts-urw-base35 (" + path.string() + ")");
    SCOPED_TRACE(name);
    TPDFStructure store;
    TPDFType1Decoder decoder;
    ASSERT_TRUE(LoadType1File(path, decoder, store));
    EXPECT_NEAR(decoder.GetFontMatrixScale(), 1.0, 1e-9);
    ASSERT_NE(decoder.FontBBoxArray, nullptr);
    EXPECT_EQ(decoder.FontBBoxArray->Count(), 4);
    EXPECT_GT(CompareAllGlyphs(decoder, path, path.filename().string()), 100u);
  }
}

TEST(CFFFonts, EveryGlyphMatchesFontTools) {
  REQUIRE_PROGRAM(kPython);
  for (const char* name : kFonts) {
    std::filesystem::path path = kOpenTypeDir / (std::string(name) + ".otf");
    if (!std::filesystem::exists(path)) SKIP_WITHOUT_ORACLE("fonts-urw-base35 (" + path.string() + ")");
    SCOPED_TRACE(name);
    // The OpenType font itself: the loader finds its CFF table.
    TPDFType1Decoder decoder;
    TMemoryStream stream(testsupport::ReadFileBytes(path));
    ASSERT_TRUE(decoder.LoadCFF(stream));
    EXPECT_EQ(decoder.CharStringFormat, 2);
    EXPECT_EQ(decoder.IsCIDKeyed, 0);
    EXPECT_GT(CompareAllGlyphs(decoder, path, path.filename().string()), 100u);
  }
}

// The standard encoding and the CFF standard strings the decoder carries
// agree with fontTools' tables.
TEST(Type1Tables, AgreeWithFontTools) {
  REQUIRE_PROGRAM(kPython);
  testsupport::OracleResult r = testsupport::RunOracle(
      {kPython, "-c",
       "from fontTools.encodings.StandardEncoding import StandardEncoding as S\n"
       "from fontTools.cffLib import cffStandardStrings as C\n"
       "print('|'.join(S)); print('|'.join(C))"},
      {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  std::string encodingLine, stringsLine;
  std::getline(in, encodingLine);
  std::getline(in, stringsLine);
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    std::istringstream parts(s);
    std::string part;
    while (std::getline(parts, part, '|')) out.push_back(part);
    return out;
  };
  std::vector<std::string> encoding = split(encodingLine), strings = split(stringsLine);
  ASSERT_EQ(encoding.size(), 256u);
  int named = 0;
  for (int code = 0; code < 256; ++code) {
    std::string expected = encoding[static_cast<size_t>(code)] == ".notdef" ? "" : encoding[static_cast<size_t>(code)];
    EXPECT_EQ(TPDFType1Decoder::StandardEncodingName(code), expected) << code;
    named += expected.empty() ? 0 : 1;
  }
  EXPECT_EQ(named, 149);
  ASSERT_EQ(strings.size(), 391u);
  for (int sid = 0; sid < 391; ++sid) EXPECT_EQ(TPDFType1Decoder::CFFStandardString(sid), strings[static_cast<size_t>(sid)]);
  EXPECT_EQ(TPDFType1Decoder::CFFStandardString(391), "");
  EXPECT_EQ(TPDFType1Decoder::StandardEncodingName(256), "");
}

// Whether a file's bytes show a Type 1 program (a FontFile entry) or a CFF
// one (FontFile3) of a kind still wanted, or object streams that may hold
// their descriptors: the others are passed over without asking qpdf.
bool MayEmbed(const std::string& bytes, bool wantType1, bool wantCFF) {
  if (bytes.find("/ObjStm") != std::string::npos) return true;
  for (size_t at = bytes.find("/FontFile"); at != std::string::npos; at = bytes.find("/FontFile", at + 1)) {
    const char next = at + 9 < bytes.size() ? bytes[at + 9] : ' ';
    if (next == '3' ? wantCFF : next != '2' && wantType1) return true;
  }
  return false;
}

// The Type 1 (FontFile) and CFF (FontFile3 Type1C, CIDFontType0C) programs
// embedded in corpus PDFs, loaded the way the font collection loads them.
TEST(EmbeddedFontPrograms, OutlinesMatchFontTools) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  constexpr size_t kMaxPerKind = 30;
  size_t programs = 0, glyphs = 0, type1 = 0, cff = 0;
  testsupport::ScratchDir scratch;
  for (const std::filesystem::path& pdf : testsupport::CorpusFilesContaining(corpus, "/FontFile")) {
    if (type1 >= kMaxPerKind && cff >= kMaxPerKind) break;
    if (!MayEmbed(testsupport::ReadFileBytes(pdf), type1 < kMaxPerKind, cff < kMaxPerKind)) continue;
    auto json = testsupport::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, 60);
    if (json.exitCode != 0 && json.exitCode != 3) continue;
    auto list = testsupport::RunOracle({kPython, kOracleScript, "list"}, json.out, 60);
    std::istringstream lines(list.out);
    std::string object, kind;
    int64_t length1 = 0, length2 = 0, length3 = 0;
    while (lines >> object >> kind >> length1 >> length2 >> length3) {
      bool isType1 = kind == "FontFile";
      bool isCFF = kind == "FontFile3/Type1C" || kind == "FontFile3/CIDFontType0C" || kind == "FontFile3/OpenType";
      if ((!isType1 && !isCFF) || (isType1 ? type1 : cff) >= kMaxPerKind) continue;
      auto data = testsupport::RunOracle(
          {"qpdf", "--show-object=" + object, "--filtered-stream-data", pdf.string()}, {}, 60);
      if (data.exitCode != 0 && data.exitCode != 3) continue;
      const bool isOpenType = data.out.compare(0, 4, "OTTO") == 0;
      std::filesystem::path file =
          scratch / ("font" + std::to_string(programs) + (isType1 ? ".t1" : isOpenType ? ".otf" : ".cff"));
      testsupport::WriteFileBytes(file, data.out);
      std::string what = pdf.filename().string() + " object " + object;
      TPDFType1Decoder decoder;
      TPDFStructure store;
      if (isType1) {
        TPDFDictionary* dict = store.NewDictionary();
        dict->SetValue("Length1", store.NewNumeric(static_cast<double>(length1)));
        dict->SetValue("Length2", store.NewNumeric(static_cast<double>(length2)));
        dict->SetValue("Length3", store.NewNumeric(static_cast<double>(length3)));
        decoder.LoadFontFileStream(store.NewStreamWithDictionary(data.out, dict));
        decoder.ParseFontDictionary();
        if (!decoder.ParsePrivatePart()) continue;
      } else {
        TMemoryStream stream(data.out);
        ASSERT_TRUE(decoder.LoadCFF(stream)) << what;
      }
      size_t compared = CompareAllGlyphs(decoder, file, what);
      if (compared == 0) continue;
      ++programs;
      glyphs += compared;
      (isType1 ? type1 : cff) += 1;
    }
  }
  std::cout << "compared " << glyphs << " glyphs of " << type1 << " Type 1 and " << cff << " CFF programs\n";
  EXPECT_GT(type1, 5u);
  EXPECT_GT(cff, 5u);
}

}  // namespace
