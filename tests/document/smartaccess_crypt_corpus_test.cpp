// The fast reader on the encrypted files of the corpus: the user password
// (from the file name or the password list) opens each file and a wrong one
// does not, and the pages and their decrypted content agree with qpdf's;
// files with crypt filters of their own give the page text of the loaded
// document and of pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "smartaccess_pages_oracle.h"

namespace {

// The user password written in a name such as "enc-R3,V2,U=view,O=master".
std::string PasswordInName(const std::string& name) {
  const size_t u = name.find("U=");
  if (u == std::string::npos) return std::string();
  const size_t end = name.find_first_of(",.", u);
  return name.substr(u + 2, end == std::string::npos ? std::string::npos : end - u - 2);
}

// The text's words joined by single blanks.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string joined;
  for (std::string word; in >> word;) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

}  // namespace

TEST(SmartPDFCryptCorpus, PasswordsOpenFilesAndPagesAgreeWithQpdf) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus / "qpdf")) {
    const std::string name = entry.path().filename().string();
    if (name.find("__enc-") != std::string::npos || name.find("__encrypted") != std::string::npos ||
        name.find("__c-r") != std::string::npos)
      files.emplace_back(entry.path(), PasswordInName(name));
  }
  std::ifstream list(corpus / "passwords.tsv");
  std::string line;
  std::getline(list, line);
  while (std::getline(list, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) files.emplace_back(corpus / line.substr(0, tab), line.substr(tab + 1));
  }
  std::sort(files.begin(), files.end());

  int opened = 0, pages = 0, ownFilters = 0;
  for (const auto& [file, password] : files) {
    SCOPED_TRACE(file.filename().string());
    // Files that need a password other than the one named are left out.
    const auto needs = testsupport::RunOracle({"qpdf", "--password=" + password, "--check", file.string()}, {}, 60);
    if (needs.exitCode != 0 && needs.exitCode != 3) continue;
    const auto encrypted = testsupport::RunOracle({"qpdf", "--is-encrypted", file.string()}, {}, 60);
    if (encrypted.exitCode != 0) continue;

    const std::string bytes = testsupport::ReadFileBytes(file);
    TMemoryStream stream(bytes);
    TSmartPDFReader reader(&stream);
    if (reader.OpenError != 0) continue;  // refused without repair
    TSmartPDFInfo info(&reader, true, Utf8ToUtf16(password));
    EXPECT_EQ(info.Encrypted, 1);
    ASSERT_NE(info.EncryptDictionary, nullptr);
    // Files whose strings or streams have crypt filters of their own (clear
    // strings, encrypted attachments only) open as the others do.
    const auto filterName = [&](const char* key) {
      TPDFObject* value = info.EncryptDictionary->FindValue(key, false);
      return value && value->KindTag() == 'N' ? static_cast<TPDFName*>(value)->Value() : std::string();
    };
    if (info.EncryptDictionary->IntegerValue("V", 0) >= 4 &&
        (filterName("StrF") != "StdCF" || filterName("StmF") != "StdCF")) {
      ++ownFilters;
      // The page text read straight from the file is the loaded document's,
      // and has pdftotext's words.
      const auto oracle = testsupport::RunOracle({"pdftotext", "-upw", password, "-l", "1", file.string(), "-"}, {}, 60);
      TCorvanPDFLibrary1111 engine;
      ASSERT_EQ(engine.OpenDocumentFile(Utf8ToUtf16(file.string()), Utf8ToUtf16(password)), 1);
      const std::u16string loaded = engine.ExtractPageText(8);
      EXPECT_EQ(engine.ReadFilePageText(Utf8ToUtf16(file.string()), Utf8ToUtf16(password), 1, 8), loaded);
      EXPECT_EQ(engine.TakeLastError(), 0);
      if (oracle.exitCode == 0) {
        EXPECT_EQ(Words(Utf16ToUtf8(loaded)), Words(oracle.out));
      }
    }
    EXPECT_TRUE(info.CheckPassword(Utf8ToUtf16(password)));
    EXPECT_FALSE(info.CheckPassword(u"not the password"));
    EXPECT_NE(info.Catalog, nullptr);
    ++opened;
    pages += smartpages::ComparePages(file, password, 3);
  }
  std::cout << "encrypted files opened: " << opened << ", of them with crypt filters of their own: " << ownFilters
            << ", pages compared: " << pages << "\n";
  EXPECT_GE(opened, 15);
  EXPECT_GE(ownFilters, 1);
  EXPECT_GE(pages, 15);
}
