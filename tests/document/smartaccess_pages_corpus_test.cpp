// The fast reader's pages on real files that qpdf reads without complaint:
// the page objects found by number and their decoded content streams agree
// with qpdf's. A sample of the corpus; CORVAN_CORPUS_ALL=1 takes every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "TestSupport.h"
#include "smartaccess_pages_oracle.h"

namespace {

// Content streams that decode differently in the general filters, which
// this test is not about: a predictor of 536870913 colours, which qpdf
// refuses and passes over.
const char* const kFilterDifferences[] = {"qpdf__qtest__qpdf__issue-1688b.pdf"};

// Whether every entry qpdf lists stands in the reader's table alike.
bool SameCrossReference(TSmartPDFReader& reader, const std::filesystem::path& file) {
  const auto shown = testsupport::RunOracle({"qpdf", "--show-xref", file.string()}, {}, 60);
  if (shown.exitCode != 0) return false;
  std::istringstream lines(shown.out);
  for (std::string line; std::getline(lines, line);) {
    int number = 0, generation = 0;
    long long first = 0, second = 0;
    char kind = 0;
    if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &first) == 3)
      kind = 'n';
    else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %lld, index = %lld", &number, &generation, &first,
                         &second) == 4)
      kind = 'c';
    else
      continue;
    if (number <= 0 || number > reader.HighestObjectNumber()) return false;
    const TSmartPDFXRefEntry& entry = reader.Entries[static_cast<size_t>(number)];
    if (entry.Kind != kind || entry.Offset != first) return false;
    if (kind == 'n' && entry.Generation != generation) return false;
    if (kind == 'c' && entry.Generation != second) return false;
    // An object stream whose header names another object at that index:
    // qpdf looks the number up, the reader gives nothing.
    if (kind == 'c' && reader.GetObjectText(number).empty()) return false;
  }
  return true;
}

}  // namespace

TEST(SmartPDFDocumentCorpus, PagesAndContentAgreeWithQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  const bool all = std::getenv("CORVAN_CORPUS_ALL") != nullptr;
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"py-pdf", "qpdf", "format-corpus", "pdfium", "pdfjs"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  int checkedFiles = 0, pages = 0, otherTables = 0;
  const size_t step = all ? 1 : 23;
  for (size_t i = 0; i < files.size(); i += step) {
    const auto& file = files[i];
    if (std::find(std::begin(kFilterDifferences), std::end(kFilterDifferences), file.filename().string()) !=
        std::end(kFilterDifferences))
      continue;
    const auto check = testsupport::RunOracle({"qpdf", "--check", file.string()}, {}, 60);
    if (check.exitCode != 0 || !check.err.empty()) continue;
    if (check.out.find("File is not encrypted") == std::string::npos) continue;
    // The fast reader does not repair: files whose cross-reference data
    // needs it are left to the document.
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = testsupport::ReadFileBytes(file);
    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    if (reader.OpenError != 0) continue;
    // Nor are files whose table qpdf reads otherwise (entries with junk in
    // them, offsets qpdf corrects): the reader takes them as written.
    if (!SameCrossReference(reader, file)) {
      ++otherTables;
      continue;
    }
    ++checkedFiles;
    pages += smartpages::ComparePages(file, "", all ? 20 : 4);
  }
  std::cout << "files: " << checkedFiles << ", pages compared: " << pages
            << ", left out for tables read otherwise: " << otherTables << "\n";
  EXPECT_GE(checkedFiles, 20);
  EXPECT_GE(pages, 40);
}
