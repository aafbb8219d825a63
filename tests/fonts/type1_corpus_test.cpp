// Outlines of real Type 1 and CFF fonts against fontTools, glyph by glyph
// and point by point, and the FontFile and FontFile3 programs of corpus PDFs.
#include <filesystem>
#include <map>

#include "Classes.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryType1.h"
#include "TestSupport.h"
#include "type1_support.h"

namespace {

const std::filesystem::path kType1Dir = "/usr/share/fonts/type1/urw-base35";
const std::filesystem::path kOpenTypeDir = "/usr/share/fonts/opentype/urw-base35";
const char* const kPython = "/usr/bin/python3";

// fontTools' outline of every glyph: name -> operations.
std::map<std::string, std::vector<std::string>> OracleOutlines(const std::filesystem::path& font) {
  testsupport::OracleResult r = testsupport::RunOracle(
      {kPython, std::string(CORVAN_SOURCE_DIR) + "/tests/fonts/type1_oracle.py", font.string()}, {}, 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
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

// The CFF table of an OpenType font, read from its table directory.
std::string CFFTable(const std::string& font) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(font[at])) << 8 | static_cast<uint8_t>(font[at + 1]); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  uint32_t tables = u16(4);
  for (uint32_t k = 0; k < tables; ++k) {
    size_t rec = 12 + 16 * k;
    if (font.compare(rec, 4, "CFF ") == 0) return font.substr(u32(rec + 8), u32(rec + 12));
  }
  return {};
}

std::vector<std::string> OurOutline(TPDFType1Decoder& decoder, const std::string& name, bool& ended) {
  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  TPDFMatrix identity{1, 0, 0, 1, 0, 0};
  ended = decoder.DrawGlyph(x, y, 0, name, identity, &canvas);
  return canvas.Ops;
}

void CompareAllGlyphs(TPDFType1Decoder& decoder, const std::filesystem::path& font) {
  auto oracle = OracleOutlines(font);
  ASSERT_GT(oracle.size(), 100u) << font;
  size_t contours = 0;
  for (const auto& [name, ops] : oracle) {
    contours += type1test::Contours(ops).size();
    bool ended = false;
    std::vector<std::string> ours = OurOutline(decoder, name, ended);
    EXPECT_TRUE(ended) << font << " " << name;
    std::string diff = type1test::CompareOutlines(ours, ops, 0.001);
    EXPECT_EQ(diff, "") << font.filename() << " glyph " << name;
  }
  EXPECT_GT(contours, oracle.size());
}

const char* const kFonts[] = {"NimbusSans-Regular", "NimbusRoman-Italic", "C059-Bold", "NimbusMonoPS-BoldItalic",
                              "StandardSymbolsPS", "D050000L", "Z003-MediumItalic", "URWBookman-Demi"};

TEST(Type1Fonts, EveryGlyphMatchesFontTools) {
  REQUIRE_PROGRAM(kPython);
  for (const char* name : kFonts) {
    std::filesystem::path path = kType1Dir / (std::string(name) + ".t1");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    SCOPED_TRACE(name);
    TPDFStructure store;
    TPDFType1Decoder decoder;
    ASSERT_TRUE(LoadType1File(path, decoder, store));
    EXPECT_NEAR(decoder.GetFontMatrixScale(), 1.0, 1e-9);
    ASSERT_NE(decoder.FontBBoxArray, nullptr);
    EXPECT_EQ(decoder.FontBBoxArray->Count(), 4);
    CompareAllGlyphs(decoder, path);
  }
}

TEST(CFFFonts, EveryGlyphMatchesFontTools) {
  REQUIRE_PROGRAM(kPython);
  for (const char* name : kFonts) {
    std::filesystem::path path = kOpenTypeDir / (std::string(name) + ".otf");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    SCOPED_TRACE(name);
    std::string cff = CFFTable(testsupport::ReadFileBytes(path));
    ASSERT_FALSE(cff.empty());
    TPDFType1Decoder decoder;
    TMemoryStream stream(cff);
    ASSERT_TRUE(decoder.LoadCFF(stream));
    EXPECT_EQ(decoder.CharStringFormat, 2);
    EXPECT_EQ(decoder.IsCIDKeyed, 0);
    CompareAllGlyphs(decoder, path);
  }
}

}  // namespace
