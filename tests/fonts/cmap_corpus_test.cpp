// CMaps against real files: the predefined CMaps and the ToUnicode CMaps of
// corpus PDFs, each read by a separate small Python reader
// (tests/fonts/cmap_reader.py); the CID-to-Unicode tables against the
// poppler-data tables made independently of ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

// Directories of the poppler-data package: the CMap files the reader opens by predefined name, and
// one CID-to-Unicode table per collection, read line by line.
const char* const kPopplerCMaps = "/usr/share/poppler/cMap";
const char* const kPopplerCIDToUnicode = "/usr/share/poppler/cidToUnicode";

using testsupport::kPython;

// Path of the reader script inside the source tree, built from CORVAN_SOURCE_DIR so the tests run
// from any build directory.
std::string ReaderScript() { return std::string(CORVAN_SOURCE_DIR) + "/tests/fonts/cmap_reader.py"; }

// Turns pairs of hex digits into bytes ("4142" gives "AB"); a lone last digit is ignored because
// of i + 1 < size, and a non-hex pair makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Result of one comparison: Compared counts the "map" lines checked, and Differences holds one
// message per mismatch or failed parse.
struct TCheck {
  int Compared = 0;
  std::vector<std::string> Differences;
};

// Compares the reader's "cmap" and "map" lines with our look-ups. text
// gives the CMap text for a key when the reader does not print it.
template <typename TextOf>
TCheck CompareWithReader(const std::string& readerOutput, TextOf textOf) {
  TCheck check;
  std::istringstream lines(readerOutput);
  std::string line;
  // Holds the CMap of the latest "cmap" line. It is reset before each parse so that "map" lines
  // after a parse that throws are skipped by the check below, not compared against the previous
  // CMap.
  std::unique_ptr<TCorvanPDFLibraryCMap> cmap;
  std::string key;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "cmap") {
      std::string hex;
      in >> key >> hex;
      cmap.reset();
      try {
        // A "-" in place of hex means the reader printed no text for this key, so the caller's
        // textOf supplies it.
        cmap = CMapFromText(key, hex == "-" ? textOf(key) : FromHex(hex));
      } catch (const Exception& e) {
        check.Differences.push_back(key + ": " + e.Message());
      }
      continue;
    }
    if (kind != "map" || !cmap) continue;
    uint32_t code;
    int32_t result;
    in >> code >> result;
    std::vector<uint16_t> expected;
    // The rest of the line is the expected UTF-16 units, as decimal integers.
    for (int v; in >> v;) expected.push_back(static_cast<uint16_t>(v));
    TCorvanPDFLibraryCMapUnits units;
    const int32_t got = cmap->MapCode(code, units);
    // A negative result means no units, so std::max keeps the range empty rather than running
    // backwards.
    std::vector<uint16_t> actual(units.begin(), units.begin() + std::max(got, 0));
    ++check.Compared;
    // Units and result are both compared, but the message only reports the two results.
    if (got != result || actual != expected) {
      std::ostringstream d;
      d << key << " code " << code << ": got " << got << ", reader " << result;
      check.Differences.push_back(d.str());
    }
  }
  return check;
}

void ExpectNoDifferences(const TCheck& check) {
  // gtest builds the streamed message only when the expectation fails, so front() is reached only
  // when Differences holds at least one entry.
  EXPECT_TRUE(check.Differences.empty()) << check.Differences.size() << " differences, first: "
                                         << check.Differences.front();
}

TEST(CMapCorpus, PredefinedCMapsAgreeWithTheReader) {
  REQUIRE_PROGRAM(kPython);
  // In "files" mode the reader gets the poppler CMap directory and then every predefined name, one
  // argument each.
  std::vector<std::string> argv = {kPython, ReaderScript(), "files", kPopplerCMaps};
  for (int32_t i = 0; i < PredefinedCMapCount(); ++i) argv.push_back(PredefinedCMapName(i));
  const auto run = testsupport::RunOracle(argv, {}, 300);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const TCheck check = CompareWithReader(
      run.out, [](const std::string& name) { return PredefinedCMapText(PredefinedCMapPosition(name)); });
  // A floor on the number of codes checked, so that an almost empty reader output cannot pass.
  EXPECT_GT(check.Compared, 100000);
  ExpectNoDifferences(check);
}

TEST(CMapCorpus, CIDToUnicodeTablesAgreeWithPopplerData) {
  struct TCase {
    int32_t CodePage;
    const char* Collection;
  };
  for (const TCase c : {TCase{932, "Adobe-Japan1"}, TCase{936, "Adobe-GB1"}, TCase{949, "Adobe-Korea1"},
                        TCase{950, "Adobe-CNS1"}}) {
    SCOPED_TRACE(c.Collection);
    std::ifstream in(std::string(kPopplerCIDToUnicode) + "/" + c.Collection);
    ASSERT_TRUE(in) << "poppler-data is not installed";
    TOPLWordPairList& table = GetCIDToUnicodeTable(c.CodePage);
    int compared = 0, agreed = 0;
    std::string line;
    // The line number is the CID. The loop stops at whichever ends first, the poppler file or our
    // table.
    for (int32_t cid = 0; std::getline(in, line) && cid < table.Count(); ++cid) {
      const long theirs = line.empty() ? 0 : std::stol(line, nullptr, 16);
      const uint16_t ours = table.Lookup(static_cast<uint16_t>(cid));
      // Skips CIDs 0 and 1, CIDs that either side leaves unmapped, and poppler values above
      // 0xFFFF, which a 16-bit entry of ours cannot hold.
      if (cid < 2 || theirs == 0 || theirs > 0xFFFF || ours == 0) continue;
      ++compared;
      if (ours == theirs) ++agreed;
    }
    // Where several characters share a glyph the two tables may pick
    // different ones (U+2329 or U+3008 for the same bracket).
    EXPECT_GT(compared, 15000);
    // Integer form of "at least 98 percent": with 15000 compared, agreed must reach 14700.
    EXPECT_GE(agreed * 100, compared * 98) << agreed << " of " << compared;
  }
}

TEST(CMapCorpus, ToUnicodeCMapsOfCorpusFilesAgreeWithTheReader) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(kPython);
  // Producers from TeX to Word, Google Docs, LibreOffice and broken files,
  // with bfrange arrays, multi-unit targets and one-byte codes among them.
  const std::vector<std::string> files = {
      "py-pdf/022-pdfkit__pdfkit.pdf",
      "pdfjs/bug2013793.pdf",
      "pdfjs/issue7426.pdf",
      "pdfjs/issue6612.pdf",
      "pdfjs/issue18099_reduced.pdf",
      "pdfjs/bug816075.pdf",
      "pdfjs/bug1175962.pdf",
      "pdfjs/bug1046314.pdf",
      "py-pdf/011-google-doc-document__google-doc-document.pdf",
      "pdfjs/issue17540.pdf",
      "py-pdf/014-outlines__mistitled_outlines_example.pdf",
      "py-pdf/010-pdflatex-forms__pdflatex-forms.pdf",
      "pdfjs/issue6961.pdf",
      "format-corpus/govdocs1-error-pdfs__error_set_2__064034.pdf",
      "pdfjs/issue15096.pdf",
      "pdfjs/issue7403.pdf",
      "format-corpus/govdocs1-error-pdfs__error_set_2__027613.pdf",
      "format-corpus/govdocs1-error-pdfs__error_set_2__379049.pdf",
      "py-pdf/012-libreoffice-form__libreoffice-form.pdf",
      "pdfjs/file_pdfjs_test.pdf",
  };
  int compared = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    // qpdf dumps each file as JSON with stream data inline and decoded as far as generalized
    // filters go, so the reader sees the plain text of the ToUnicode streams.
    const auto json = testsupport::RunOracle(
        {"qpdf", "--json=2", "--json-stream-data=inline", "--decode-level=generalized", (corpus / file).string()},
        {}, 60);
    // qpdf exits with 3 when it finishes with warnings; such output is still used.
    ASSERT_TRUE(json.exitCode == 0 || json.exitCode == 3) << json.err;
    const auto run = testsupport::RunOracle({kPython, ReaderScript(), "json"}, json.out, 120);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The lambda returns an empty string: a "-" key here would be parsed as empty text.
    const TCheck check = CompareWithReader(run.out, [](const std::string&) { return std::string(); });
    compared += check.Compared;
    ExpectNoDifferences(check);
  }
  // The floor applies to the total over all files, since some files hold only a few codes.
  EXPECT_GT(compared, 1000);
}

}  // namespace
