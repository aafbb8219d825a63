// The fast reader's pages on real files that qpdf reads without complaint:
// the page objects found by number and their decoded content streams agree
// with qpdf's. A sample of the corpus; CORVAN_CORPUS_ALL=1 takes every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "smartaccess_pages_oracle.h"

TEST(SmartPDFDocumentCorpus, PagesAndContentAgreeWithQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  const bool all = std::getenv("CORVAN_CORPUS_ALL") != nullptr;
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"py-pdf", "qpdf", "format-corpus", "pdfium", "pdfjs"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  int checkedFiles = 0, pages = 0;
  const size_t step = all ? 1 : 23;
  for (size_t i = 0; i < files.size(); i += step) {
    const auto& file = files[i];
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
    ++checkedFiles;
    pages += smartpages::ComparePages(file, "", all ? 20 : 4);
  }
  std::cout << "files: " << checkedFiles << ", pages compared: " << pages << "\n";
  EXPECT_GE(checkedFiles, 20);
  EXPECT_GE(pages, 40);
}
