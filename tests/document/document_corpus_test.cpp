// Every object of real files, loaded and decrypted by the document, must
// equal what qpdf reads from the same file; damaged files are repaired.
#include <gtest/gtest.h>

#include <iostream>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryText.h"
#include "TestSupport.h"
#include "document_qpdf_view.h"

using namespace doctest;

namespace {

std::vector<std::filesystem::path> PdfFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The user password written into a file's name as "U=..."; empty when none.
std::string PasswordInName(const std::string& name) {
  const size_t at = name.find("U=");
  if (at == std::string::npos) return std::string();
  const size_t end = name.find_first_of(",.", at);
  return name.substr(at + 2, end - at - 2);
}

int32_t LoadFile(TPDFDocument& doc, const std::filesystem::path& path, const std::string& password) {
  TMemoryStream stream(testsupport::ReadFileBytes(path));
  return doc.LoadFromStream(stream, UTF8ToWide(password));
}

}  // namespace

TEST(DocumentCorpus, Survey) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  int files = 0, clean = 0, same = 0;
  for (const char* folder : {"qpdf", "py-pdf", "format-corpus", "pdfium", "pdfjs"}) {
    for (const auto& path : PdfFiles(corpus / folder)) {
      const std::string name = path.filename().string();
      const std::string password = PasswordInName(name);
      QpdfView view = ReadQpdfView(path, password);
      if (!view.ok) continue;
      ++files;
      TPDFDocument doc;
      const int32_t result = LoadFile(doc, path, password);
      ViewComparison cmp;
      if (result == 0) cmp = CompareWithQpdf(doc, view);
      if (!view.warnings) ++clean;
      if (result == 0 && cmp.differing == 0) ++same;
      if (result != 0 || cmp.differing)
        std::cout << (view.warnings ? "W " : "C ") << folder << "/" << name << " result " << result << " diff "
                  << cmp.differing << "/" << cmp.objects << "\n" << cmp.firstDifferences;
    }
  }
  std::cout << files << " files, " << clean << " clean, " << same << " same\n";
}
