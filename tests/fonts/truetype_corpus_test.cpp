// TrueType programs embedded in the corpus (FontFile2 streams, taken out
// with qpdf): the table reader against fontTools and the outlines against
// FreeType, on fonts written by many producers.
#include <gtest/gtest.h>

#include <sstream>

#include "ImageCorpus.h"
#include "JBIG2Corpus.h"
#include "TestSupport.h"
#include "truetype_freetype_helpers.h"
#include "truetype_oracle_helpers.h"

namespace {

using testsupport::kPython;

// The object numbers of the FontFile2 streams of a file.
const char* kFontFileScript = R"PY(
import json, sys
objs = json.load(sys.stdin)["qpdf"][1]
for k, v in objs.items():
    if not (k.startswith("obj:") and isinstance(v, dict)):
        continue
    d = v.get("value")
    if isinstance(d, dict) and isinstance(d.get("/FontFile2"), str):
        print(d["/FontFile2"].split()[0])
)PY";

std::vector<std::string> FontFileObjects(const std::filesystem::path& pdf) {
  const auto json = testsupport::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, 120);
  if (json.exitCode != 0 && json.exitCode != 3) return {};
  const auto list = testsupport::RunOracle({kPython, "-c", kFontFileScript}, json.out, 60);
  std::vector<std::string> out;
  std::istringstream in(list.out);
  for (std::string n; in >> n;) out.push_back(n);
  return out;
}

TEST(TrueTypeCorpusTest, EmbeddedFontsMatchFontToolsAndFreeType) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  const auto files = testsupport::CorpusFilesContaining(corpus, "/FontFile2");
  ASSERT_FALSE(files.empty());
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  testsupport::ScratchDir scratch;
  int fonts = 0, filesUsed = 0;
  // Every 12th file, for a spread of producers in a bounded time.
  for (size_t i = 0; i < files.size() && fonts < 24; i += 12) {
    const auto& pdf = files[i];
    const auto objects = FontFileObjects(pdf);
    ++filesUsed;
    for (size_t k = 0; k < objects.size() && k < 2; ++k) {
      const auto data =
          testsupport::RunOracle({"qpdf", "--show-object=" + objects[k], "--filtered-stream-data", pdf.string()}, {}, 60);
      if (data.exitCode != 0 || data.out.size() < 12) continue;
      const auto path = scratch / ("font" + std::to_string(fonts) + ".ttf");
      testsupport::WriteFileBytes(path, data.out);
      truetypetest::OracleFont probe;
      std::string error;
      // Fonts that fontTools cannot read are not compared.
      if (!truetypetest::DumpFont(path.string(), probe, error)) continue;
      SCOPED_TRACE(pdf.filename().string() + " object " + objects[k]);
      truetypetest::CompareFont(path.string());
      truetypetest::CompareOutlines(library, path.string());
      ++fonts;
    }
  }
  FT_Done_FreeType(library);
  EXPECT_GE(fonts, 8) << "from " << filesUsed << " files";
}

}  // namespace
