// qpdf's view of a file's pages (object numbers and content streams) and the
// fast reader's answer for the same pages, for the corpus tests of the fast
// reader's pages and passwords.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace smartpages {

struct QpdfPage {
  int32_t number = 0, generation = 0;
  std::vector<std::string> contents;  // "number,generation" of each content stream
};

inline const char* const kPagesScript = R"(
import json, sys
doc = json.load(sys.stdin)
for page in doc.get("pages", []):
    number, generation = page["object"].split()[:2]
    print(number, generation, *[",".join(c.split()[:2]) for c in page.get("contents", [])])
)";

// The pages as qpdf lists them; ok false when qpdf does not read the file.
inline bool ReadQpdfPages(const std::filesystem::path& file, const std::string& password,
                          std::vector<QpdfPage>& pages) {
  const auto json = testsupport::RunOracle(
      {"qpdf", "--password=" + password, "--json=2", "--json-key=pages", file.string()}, {}, 60);
  if (json.exitCode != 0 && json.exitCode != 3) return false;
  const auto lines = testsupport::RunOracle({testsupport::kPython, "-c", kPagesScript}, json.out, 60);
  if (lines.exitCode != 0) return false;
  std::istringstream in(lines.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    QpdfPage page;
    fields >> page.number >> page.generation;
    for (std::string n; fields >> n;) page.contents.push_back(n);
    pages.push_back(page);
  }
  return true;
}

// The content streams decoded by qpdf and joined, each preceded by a blank
// as the fast reader joins them; ok false when qpdf cannot decode one of
// them.
inline bool QpdfContent(const std::filesystem::path& file, const std::string& password, const QpdfPage& page,
                        std::string& content) {
  for (const std::string& n : page.contents) {
    const auto shown = testsupport::RunOracle({"qpdf", "--password=" + password, "--show-object=" + n,
                                               "--filtered-stream-data", file.string()},
                                              {}, 60);
    if (shown.exitCode != 0) return false;
    content += ' ';
    content += shown.out;
  }
  return true;
}

// Compares the first maxPages pages of file as the fast reader finds them
// (in order, so that the next-kid step is used) with qpdf's pages: object
// numbers and content. Returns the pages compared.
inline int ComparePages(const std::filesystem::path& file, const std::string& password, size_t maxPages) {
  std::vector<QpdfPage> expected;
  if (!ReadQpdfPages(file, password, expected)) return 0;
  const std::string bytes = testsupport::ReadFileBytes(file);
  TMemoryStream stream(bytes);
  TSmartPDFReader reader(&stream);
  EXPECT_EQ(reader.OpenError, 0);
  if (reader.OpenError != 0) return 0;
  TSmartPDFInfo info(&reader, true, Utf8ToUtf16(password));
  TSmartPDFDocument document(&reader);
  document.Info = &info;
  int compared = 0;
  for (size_t i = 0; i < expected.size() && i < maxPages; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    TPDFIndRef* page = document.PageByNumber(static_cast<int32_t>(i) + 1);
    EXPECT_NE(page, nullptr);
    if (!page) continue;
    EXPECT_EQ(page->RefObjectNumber(), expected[i].number);
    EXPECT_EQ(page->RefGeneration(), expected[i].generation);
    std::string content;
    if (!QpdfContent(file, password, expected[i], content)) continue;
    TPDFStructure store;
    EXPECT_EQ(document.PageContent(page, &store), content);
    ++compared;
  }
  // One past the last page is none.
  if (expected.size() < maxPages) {
    EXPECT_EQ(document.PageByNumber(static_cast<int32_t>(expected.size()) + 1), nullptr);
  }
  return compared;
}

}  // namespace smartpages
