// The file behind an open document: saving writes through symbolic links and
// keeps the file's mode; a file changed or cut on disk under an open document
// gives a clear error, never a silently empty page or a damaged copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

std::u16string Wide(const fs::path& p) { return Utf8ToUtf16(p.string()); }

// A document of text pages, each saying its number and the tag; with enough
// pages it is large enough to be mapped rather than read.
std::string WordsPdf(int pages, const std::string& tag) {
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back(doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"));
  objects.push_back(doctest::Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"));
  objects.push_back(doctest::Obj(
      3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  for (int i = 0; i < pages; ++i) {
    objects.push_back(doctest::Obj(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] "
                                              "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                                                  std::to_string(5 + 2 * i) + " 0 R >>"));
    objects.push_back(doctest::StreamObj(5 + 2 * i, "",
                                         "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(i + 1) + " of " + tag +
                                             ") Tj 0 -20 Td (with a second line of words) Tj ET"));
  }
  return doctest::MakePdf(objects, "/Info << /Title (" + tag + ") >>").bytes;
}

// What qpdf says of a file: whether its check is clean, and its page count.
struct Checked {
  bool clean = false;
  int pages = -1;
};
Checked QpdfCheck(const fs::path& file) {
  Checked checked;
  const auto check = testsupport::RunOracle({"qpdf", "--check", file.string()}, {}, 60);
  checked.clean = check.exitCode == 0;
  const auto pages = testsupport::RunOracle({"qpdf", "--show-npages", file.string()}, {}, 60);
  if (pages.exitCode == 0) checked.pages = std::stoi(pages.out);
  return checked;
}

std::string PdfToText(const fs::path& file, int page) {
  const auto r = testsupport::RunOracle(
      {"pdftotext", "-q", "-f", std::to_string(page), "-l", std::to_string(page), file.string(), "-"}, {}, 60);
  std::string words;
  for (const std::string& word : testsupport::Words(r.out)) words += (words.empty() ? "" : " ") + word;
  return words;
}

// Files of a folder whose names are not among the given ones.
std::vector<std::string> Others(const fs::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

// Saving to a name that is a symbolic link (or a chain of them) writes the
// file the chain ends at and keeps its mode; the links stay links, and no
// temporary file is left in either folder.
TEST(EngineSaving, WritesThroughSymbolicLinksAndKeepsTheMode) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  ScratchDir dir;
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "links");
  const std::string original = WordsPdf(3, "Linked");
  testsupport::WriteFileBytes(dir / "doc.pdf", original);
  testsupport::WriteFileBytes(dir / "real" / "target.pdf", "not yet a PDF");
  ASSERT_EQ(chmod((dir / "real" / "target.pdf").c_str(), 0640), 0);
  fs::create_symlink("../real/target.pdf", dir / "links" / "first.pdf");
  fs::create_symlink(dir / "links" / "first.pdf", dir / "second.pdf");

  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(dir / "doc.pdf"), u""), 1);
  ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "second.pdf")), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "second.pdf"));
  EXPECT_TRUE(fs::is_symlink(dir / "links" / "first.pdf"));
  EXPECT_EQ(fs::read_symlink(dir / "links" / "first.pdf"), fs::path("../real/target.pdf"));
  EXPECT_EQ(fs::status(dir / "real" / "target.pdf").permissions(), fs::perms(0640));
  const Checked checked = QpdfCheck(dir / "real" / "target.pdf");
  EXPECT_TRUE(checked.clean);
  EXPECT_EQ(checked.pages, 3);
  EXPECT_EQ(PdfToText(dir / "second.pdf", 2), "Page 2 of Linked with a second line of words");
  EXPECT_EQ(Others(dir / "real", {"target.pdf"}), std::vector<std::string>{});
  EXPECT_EQ(Others(dir / "links", {"first.pdf"}), std::vector<std::string>{});
  EXPECT_EQ(Others(dir.Path(), {"real", "links", "doc.pdf", "second.pdf"}), std::vector<std::string>{});

  // A link to a file that does not exist yet: the file is made where the
  // link points, with the mode a new file gets.
  fs::create_symlink("real/new.pdf", dir / "dangling.pdf");
  ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "dangling.pdf")), 1);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.pdf"));
  EXPECT_EQ(QpdfCheck(dir / "real" / "new.pdf").pages, 3);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir / "real" / "new.pdf").permissions(), fs::perms(0666 & ~mask));

  // A save that cannot end (the link names a folder; a chain that loops)
  // fails with the file error and leaves nothing behind.
  fs::create_directories(dir / "real" / "folder");
  fs::create_symlink("real/folder", dir / "folder.pdf");
  fs::create_symlink("loop-b.pdf", dir / "loop-a.pdf");
  fs::create_symlink("loop-a.pdf", dir / "loop-b.pdf");
  for (const char* name : {"folder.pdf", "loop-a.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(engine.SaveDocumentFile(Wide(dir / name)), 0);
    EXPECT_EQ(engine.TakeLastError(), 401);
  }
  EXPECT_EQ(Others(dir / "real", {"target.pdf", "new.pdf", "folder"}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(dir / "real" / "folder"));
  EXPECT_EQ(Others(dir.Path(), {"real", "links", "doc.pdf", "second.pdf", "dangling.pdf", "folder.pdf", "loop-a.pdf",
                                "loop-b.pdf"}),
            std::vector<std::string>{});
}

}  // namespace
