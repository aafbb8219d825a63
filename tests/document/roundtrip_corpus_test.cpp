// Real files loaded and saved again: qpdf finds no kind of warning in the
// copy that the original lacked, and poppler sees the same pages and the
// same text on page 1. A sample of the corpus; tools/roundtrip checks all.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"

namespace {

// Loads each corpus sample with its password, saves it to a scratch file, and compares original
// and copy through outside programs. WarningKinds reduces qpdf --check output to a set of warning
// lines with the file name, page object references and every number blanked, so only a new kind of
// warning fails, not the same warning at another offset. PopplerOutput and Normalised gather
// pdfinfo and pdftotext output: the page count and page sizes are compared, and page 1's text
// after runs of whitespace become one blank.
struct Sample {
  const char* file;
  const char* password;
};

// Cross-reference streams, object streams, hybrid and incremental files,
// damaged tables and the encryption kinds.
const Sample kSamples[] = {
    {"qpdf/qpdf__qtest__qpdf__bad-xref.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__metadata-crypt-filter.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__bad-encryption-length.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", "attachment"},
    {"qpdf/qpdf__qtest__qpdf__object-stream.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__xref-with-short-size.pdf", ""},
    {"pdfium/testing__resources__pixel__bug_1484283.pdf", ""},
    {"pdfjs/saslprep-r6.pdf", "S\xC2\xAAS" "L\xC2\xADprep"},
    {"format-corpus/pdf-handbuilt-test-corpus__T03_010_wrong-generation-number.pdf", ""},
    {"py-pdf/005-libreoffice-writer-password__libreoffice-writer-password.pdf", "openpassword"},
    // Damage other readers repair: streams without "endstream", a name with
    // "#00", an object stream of a wrong type, a table whose entries are
    // misaligned.
    {"qpdf/qpdf__qtest__qpdf__bad39.pdf", ""},
    {"format-corpus/pdf-handbuilt-test-corpus__T02-05-01_014_endstream-keyword-missing.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__pound-in-name.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__bad35.pdf", ""},
    {"qpdf/qpdf__qtest__qpdf__xref-errors.pdf", ""},
};

std::set<std::string> WarningKinds(const std::string& path, const std::string& password) {
  std::vector<std::string> argv = {"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(path);
  const auto result = testsupport::RunOracle(argv, {}, 120);
  std::set<std::string> kinds;
  std::string text = result.out + "\n" + result.err;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.find("WARNING") == std::string::npos) continue;
    // The path is replaced before numbers are blanked, because original and copy have different
    // paths whose digits would otherwise turn into differing N runs.
    const size_t file = line.find(path);
    if (file != std::string::npos) line.replace(file, path.size(), "FILE");
    // Example: "page object 12 0 stream 40 0, stream 41 0" becomes "page object"; the next step
    // then turns any remaining number, such as an offset 1834, into N.
    line = std::regex_replace(line, std::regex(R"(page object \d+ \d+( stream \d+ \d+,?)*)"), "page object");
    line = std::regex_replace(line, std::regex(R"(\d+)"), "N");
    kinds.insert(line);
  }
  // Exit code 2 is recorded as a kind of its own, so a copy that qpdf rejects fails even if it
  // prints no WARNING line.
  if (result.exitCode == 2) kinds.insert("qpdf: errors");
  return kinds;
}

std::string PopplerOutput(const std::vector<std::string>& argv) {
  return testsupport::RunOracle(argv, {}, 120).out;
}

std::string Normalised(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

}  // namespace

TEST(DocumentRoundTrip, SavedCopiesAreAsSoundAsTheirOriginals) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  REQUIRE_PROGRAM("pdftotext");
  testsupport::ScratchDir dir;
  for (const Sample& sample : kSamples) {
    const std::filesystem::path path = corpus / sample.file;
    // A sample absent from the corpus is skipped rather than failed.
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(sample.file);
    const std::string password = sample.password;
    TPDFDocument doc;
    TMemoryStream input(testsupport::ReadFileBytes(path));
    // A result of 0 is success; LoadError carries the reason otherwise.
    ASSERT_EQ(doc.LoadFromStream(input, UTF8ToWide(password)), 0) << doc.LoadError;
    const std::string copy = (dir / "copy.pdf").string();
    ASSERT_TRUE(doc.SaveToFile(UTF8ToWide(copy)));

    // Every kind in the copy must already appear in the original's set; kinds the copy no longer
    // shows are allowed.
    const std::set<std::string> before = WarningKinds(path.string(), password);
    for (const std::string& kind : WarningKinds(copy, password))
      EXPECT_TRUE(before.count(kind)) << "new in the copy: " << kind;

    // pdfinfo -f 1 -l 1000 prints a size line for each of the first 1000 pages; pdftotext -l 1
    // extracts only page 1.
    std::vector<std::string> info = {"pdfinfo", "-f", "1", "-l", "1000"};
    std::vector<std::string> text = {"pdftotext", "-q", "-l", "1"};
    if (!password.empty()) {
      // Both argument lists get the user password the same way.
      for (auto* argv : {&info, &text}) {
        argv->push_back("-upw");
        argv->push_back(password);
      }
    }
    // argv is taken by value, so info and text stay unchanged for the copy's run; pdftotext gets
    // "-" to write to standard output.
    auto with = [](std::vector<std::string> argv, const std::string& file, bool toStdout) {
      argv.push_back(file);
      if (toStdout) argv.push_back("-");
      return argv;
    };
    const std::string infoBefore = PopplerOutput(with(info, path.string(), false));
    const std::string infoAfter = PopplerOutput(with(info, copy, false));
    // Only the page count and the page size lines are compared, each joined in order of
    // appearance; pdfinfo's other fields are not.
    for (const std::regex& field : {std::regex(R"(Pages:\s+\d+)"), std::regex(R"(Page\s+\d+ size:[^\n]*)")}) {
      std::string a, b;
      for (std::sregex_iterator it(infoBefore.begin(), infoBefore.end(), field), end; it != end; ++it) a += it->str();
      for (std::sregex_iterator it(infoAfter.begin(), infoAfter.end(), field), end; it != end; ++it) b += it->str();
      EXPECT_EQ(a, b);
    }
    // Folding whitespace keeps a moved line or page break alone from failing the comparison.
    EXPECT_EQ(Normalised(PopplerOutput(with(text, path.string(), true))),
              Normalised(PopplerOutput(with(text, copy, true))));
  }
}
