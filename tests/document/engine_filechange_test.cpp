// The file behind an open document: saving writes through symbolic links and
// keeps the file's mode; a file changed or cut on disk under an open document
// gives a clear error, never a silently empty page or a damaged copy.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"

#include "CorvanPDFLibrary1111.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

namespace {

// While set, the system gives no watch of file changes, as when a user's
// watches are all taken.
std::atomic<bool> refuseWatches{false};

}  // namespace

// Every watch of a file's changes the process asks for passes here.
extern "C" int inotify_add_watch(int fd, const char* path, uint32_t mask) noexcept {
  using WatchCall = int (*)(int, const char*, uint32_t);
  static const auto real = reinterpret_cast<WatchCall>(dlsym(RTLD_NEXT, "inotify_add_watch"));
  if (refuseWatches.load()) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, path, mask);
}

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

std::u16string Wide(const fs::path& p) { return Utf8ToUtf16(p.string()); }

using doctest::WordsPdf;

// The bytes this process has read from files so far (/proc/self/io).
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string line;
  while (std::getline(io, line))
    if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// Opens the file in the engine. A file of 64 KiB or more is read where it
// lies, page by page as its parts are needed: opening it reads a small part
// of it. A smaller one is read whole. Either way the user is given every
// page that qpdf counts.
void OpenReadingAsItsSizeAsks(TCorvanPDFLibrary1111& engine, const fs::path& file) {
  const int64_t size = static_cast<int64_t>(fs::file_size(file));
  const auto counted = testsupport::RunOracle({"qpdf", "--show-npages", file.string()}, {}, 60);
  // 3: qpdf counted the pages after repairing the file.
  ASSERT_TRUE(counted.exitCode == 0 || counted.exitCode == 3) << counted.err;
  const int64_t before = BytesRead();
  ASSERT_GE(before, 0) << "the bytes read cannot be counted (/proc/self/io)";
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  const int64_t read = BytesRead() - before;
  EXPECT_EQ(engine.GetPageTotal(), std::stoi(counted.out));
  if (size >= 64 * 1024)
    ASSERT_LT(read, size / 4) << "of " << size << " bytes";
  else
    ASSERT_GE(read, size);
}

// Writes the bytes of a document of "Original" pages to file and opens it as
// above, its first page selected and read.
void OpenOriginal(TCorvanPDFLibrary1111& engine, const fs::path& file, const std::string& bytes) {
  testsupport::WriteFileBytes(file, bytes);
  OpenReadingAsItsSizeAsks(engine, file);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(engine.SetCurrentPage(1), 1);
  EXPECT_EQ(Utf16ToUtf8(engine.ExtractPageText(8)).substr(0, 16), "Page 1 of Origin");
}

// Every action on the selected document reports that its file changed: a
// page change, its text, and a save to the path given, which writes nothing.
void ExpectEveryActionReportsTheChange(TCorvanPDFLibrary1111& engine, int32_t page, const fs::path& saved) {
  EXPECT_EQ(engine.SetCurrentPage(page), 0);
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_EQ(engine.ExtractPageText(8), u"");
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_EQ(engine.SaveDocumentFile(Wide(saved)), 0);
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_FALSE(fs::exists(saved));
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

// How a file changes under the document opened from it.
enum class Change { RewriteInPlace, CutToAQuarter, CutToNothing, DeleteAndReplace };

void ChangeFile(const fs::path& file, Change change, const std::string& other) {
  switch (change) {
    case Change::RewriteInPlace: {
      // As cp or a TeX run writes its output again: the same file, other bytes.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << other;
      break;
    }
    case Change::CutToAQuarter: ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(fs::file_size(file) / 4)), 0); break;
    case Change::CutToNothing: ASSERT_EQ(truncate(file.c_str(), 0), 0); break;
    case Change::DeleteAndReplace:
      fs::remove(file);
      testsupport::WriteFileBytes(file, other);
      break;
  }
}

// A saved copy is the document as it was opened: qpdf finds it clean, with
// the original's pages and text.
void ExpectTheOriginal(const fs::path& saved, int pages, const std::string& tag) {
  const Checked checked = QpdfCheck(saved);
  EXPECT_TRUE(checked.clean);
  EXPECT_EQ(checked.pages, pages);
  EXPECT_EQ(PdfToText(saved, pages / 2), "Page " + std::to_string(pages / 2) + " of " + tag +
                                             " with a second line of words");
}

constexpr int kPages = 300;

// A file rewritten, cut or replaced under the open document: every read of
// the document's file after that gives the changed-file error and no text,
// and a save fails with it. A file deleted and made anew, or a small file
// the document holds whole, is no exception: the document shown is no longer
// the file of its name, and every action says so alike.
TEST(EngineFileChanges, AChangedFileIsReportedAndNeverSavedDamaged) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  const std::string original = WordsPdf(kPages, "Original");
  const std::string other = WordsPdf(kPages / 2, "Other");
  ASSERT_GT(original.size(), 64u * 1024);
  struct Case {
    const char* name;
    Change change;
    bool small;
  } cases[] = {
      {"rewrite in place", Change::RewriteInPlace, false},
      {"cut to a quarter", Change::CutToAQuarter, false},
      {"cut to nothing", Change::CutToNothing, false},
      {"delete and replace", Change::DeleteAndReplace, false},
      // A small file is read whole.
      {"small file rewritten in place", Change::RewriteInPlace, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string bytes = c.small ? WordsPdf(20, "Original") : original;
    const int pages = c.small ? 20 : kPages;
    const fs::path file = dir / "open.pdf";
    TCorvanPDFLibrary1111 engine;
    OpenOriginal(engine, file, bytes);
    if (HasFatalFailure()) return;
    EXPECT_NE(engine.ReadFilePageText(Wide(file), u"", 2, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), 0);

    ChangeFile(file, c.change, other);

    // The page text straight from the file would be another file's.
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 2, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);

    ExpectEveryActionReportsTheChange(engine, pages / 2, dir / "saved.pdf");
    TMemoryStream picture;
    EXPECT_EQ(engine.ExportPageToStream(72, 3, 0, picture), 0);
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
    EXPECT_EQ(Others(dir.Path(), {"open.pdf"}), std::vector<std::string>{});
  }
}

// Two documents open, one of them changed: the other reads and saves as
// before; the changed one reports it, also through the page text of its
// file.
TEST(EngineFileChanges, OnlyTheDocumentWhoseFileChangedIsAffected) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  ScratchDir dir;
  const fs::path a = dir / "a.pdf", b = dir / "b.pdf";
  testsupport::WriteFileBytes(a, WordsPdf(kPages, "Alpha"));
  testsupport::WriteFileBytes(b, WordsPdf(kPages, "Beta"));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(a), u""), 1);
  const int32_t first = engine.HandleOfObject(engine.SelectedDocument());
  ASSERT_EQ(engine.OpenDocumentFile(Wide(b), u""), 1);
  const int32_t second = engine.HandleOfObject(engine.SelectedDocument());
  ASSERT_NE(first, second);

  ChangeFile(a, Change::CutToAQuarter, "");

  ASSERT_EQ(engine.SelectDocumentHandle(second), 1);
  ASSERT_EQ(engine.SetCurrentPage(7), 1);
  EXPECT_EQ(Utf16ToUtf8(engine.ExtractPageText(8)).substr(0, 14), "Page 7 of Beta");
  EXPECT_EQ(Utf16ToUtf8(engine.ReadFilePageText(Wide(b), u"", 8, 8)).substr(0, 14), "Page 8 of Beta");
  EXPECT_EQ(engine.ReadFilePageText(Wide(a), u"", 8, 8), u"");
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "b-saved.pdf")), 1);
  ExpectTheOriginal(dir / "b-saved.pdf", kPages, "Beta");

  ASSERT_EQ(engine.SelectDocumentHandle(first), 1);
  EXPECT_EQ(engine.ExtractPageText(8), u"");
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_EQ(engine.SaveDocumentFile(Wide(dir / "a-saved.pdf")), 0);
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_FALSE(fs::exists(dir / "a-saved.pdf"));
}

// A stream that holds the first write of a page until the file has been
// changed, so that the change falls inside the page's export.
class HeldStream : public TMemoryStream {
public:
  std::promise<void> writing;
  std::shared_future<void> changed;
  int64_t Write(const void* buffer, int64_t count) override {
    if (!held_) {
      held_ = true;
      writing.set_value();
      changed.wait();
    }
    return TMemoryStream::Write(buffer, count);
  }

private:
  bool held_ = false;
};

// The file is cut while a page is exported on another thread: the export
// reports the change instead of success, and the document is not saved.
TEST(EngineFileChanges, AChangeWhileAPageRendersOnAnotherThreadIsReported) {
  ScratchDir dir;
  const fs::path file = dir / "open.pdf";
  testsupport::WriteFileBytes(file, WordsPdf(kPages, "Original"));
  TCorvanPDFLibrary1111 engine;
  OpenReadingAsItsSizeAsks(engine, file);
  if (HasFatalFailure()) return;
  HeldStream picture;
  std::promise<void> changed;
  picture.changed = changed.get_future().share();
  std::future<void> writing = picture.writing.get_future();
  int32_t exported = -1, error = -1;
  std::thread render([&] {
    exported = engine.ExportPageToStream(72, kPages - 1, 0, picture);
    error = engine.TakeLastError();
  });
  writing.wait();
  ChangeFile(file, Change::CutToAQuarter, "");
  changed.set_value();
  render.join();
  EXPECT_EQ(exported, 0);
  EXPECT_EQ(error, kOrvelErrorFileChanged);
  EXPECT_EQ(engine.SaveDocumentFile(Wide(dir / "saved.pdf")), 0);
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_FALSE(fs::exists(dir / "saved.pdf"));
}

}  // namespace

namespace {

// Overwrites bytes of a file in place with zeros and puts its access and
// modification times back, as "dd conv=notrunc" followed by "touch -r" does:
// device, inode, size and modification time stay as they were. Unless
// waiting for the next file time, the change time may stay as well where
// the system's clock for file times moves in coarse ticks and the change
// falls within the tick in which the file was written. A system that gives
// a file whose times were looked at since its last change a finer time at
// the next one moves the change time every time.
void ZeroInPlaceKeepingTimes(const fs::path& file, off_t offset, size_t count, bool waitForTheNextFileTime) {
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  if (waitForTheNextFileTime) testsupport::WaitForTheNextFileTime(file);
  const int fd = open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string zeros(count, '\0');
  ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), offset), static_cast<ssize_t>(count));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A rewrite that keeps size and modification time, found by every read:
// the information asked for only now, a page not read before, the page text
// from the file and a save (which would copy pages read before the change
// together with zeros read after it). A small file, which the document
// holds whole, is watched alike: the document shown is no longer the file
// of its name. Its information asked for only now is read from the bytes
// held, with no look at the file's times: only the watch finds that change,
// whether the change time moved or not.
TEST(EngineFileChanges, ARewriteThatPutsTheTimeBackIsFoundByEveryRead) {
  const struct {
    const char* name;
    int pages;
    bool wait;
  } cases[] = {
      {"a file time later", kPages, true},
      {"at once", kPages, false},
      {"small file, a file time later", 20, true},
      {"small file, at once", 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir / "open.pdf";
    const std::string bytes = WordsPdf(c.pages, "Original", true);
    ASSERT_EQ(bytes.size() >= 64u * 1024, c.pages == kPages);
    TCorvanPDFLibrary1111 engine;
    OpenOriginal(engine, file, bytes);
    if (HasFatalFailure()) return;

    ZeroInPlaceKeepingTimes(file, static_cast<off_t>(bytes.size() / 2), std::min<size_t>(40000, bytes.size() / 4),
                            c.wait);

    EXPECT_EQ(engine.GetDocumentInfoItem(2), u"");
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
    ExpectEveryActionReportsTheChange(engine, c.pages / 2, dir / "saved.pdf");
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", c.pages / 2, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  }
}

// Pages exported one after another check the file around each page rather
// than at every object read: a rewrite between two pages that keeps size
// and times fails the next page, and every read after it (an object that
// was never read, the page text) still finds the change.
TEST(EngineFileChanges, ARewriteBetweenTwoExportedPagesFailsTheNextAndEveryReadAfter) {
  ScratchDir dir;
  const fs::path file = dir / "open.pdf";
  const std::string bytes = WordsPdf(kPages, "Original", true);
  TCorvanPDFLibrary1111 engine;
  OpenOriginal(engine, file, bytes);
  if (HasFatalFailure()) return;
  for (int32_t page : {1, 2}) {
    TMemoryStream picture;
    EXPECT_EQ(engine.ExportPageToStream(72, page, 0, picture), 1);
    EXPECT_GT(picture.Size(), 0);
    EXPECT_EQ(engine.TakeLastError(), 0);
  }

  ZeroInPlaceKeepingTimes(file, static_cast<off_t>(bytes.size() / 2), 40000, false);

  TMemoryStream picture;
  EXPECT_EQ(engine.ExportPageToStream(72, kPages / 2, 0, picture), 0);
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_EQ(engine.GetDocumentInfoItem(2), u"");
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_EQ(engine.SetCurrentPage(kPages / 2 + 1), 0);
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  EXPECT_EQ(engine.ExtractPageText(8), u"");
  EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
}

// The information of an unchanged file is read as ever.
TEST(EngineFileChanges, TheInformationOfAnUnchangedFileIsRead) {
  ScratchDir dir;
  const fs::path file = dir / "open.pdf";
  testsupport::WriteFileBytes(file, WordsPdf(kPages, "Original", true));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  EXPECT_EQ(engine.GetDocumentInfoItem(2), u"Original");
  EXPECT_EQ(engine.TakeLastError(), 0);
}

// The document saved over its own file: that file is the document's from
// then on, also when read straight from its name, and also when it has a
// second name that the save reaches in place; a change by anyone else
// after the save is still found.
TEST(EngineFileChanges, ASaveOverItsOwnFileBecomesTheDocumentsFile) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a second name" : "one name");
    ScratchDir dir;
    const fs::path file = dir / "open.pdf", second = dir / "second.pdf";
    testsupport::WriteFileBytes(file, WordsPdf(kPages, "Original"));
    if (linked) fs::create_hard_link(file, second);
    ASSERT_EQ(fs::hard_link_count(file), linked ? 2u : 1u);
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    ASSERT_EQ(engine.SetCurrentPage(2), 1);
    ASSERT_NE(engine.ExtractPageText(8), u"");

    for (int save = 1; save <= 2; ++save) {
      SCOPED_TRACE(save);
      ASSERT_EQ(engine.SaveDocumentFile(Wide(file)), 1);
      EXPECT_EQ(engine.TakeLastError(), 0);
      EXPECT_EQ(Utf16ToUtf8(engine.ReadFilePageText(Wide(file), u"", 7, 8)).substr(0, 17), "Page 7 of Origina");
      EXPECT_EQ(engine.TakeLastError(), 0);
      ASSERT_EQ(engine.SetCurrentPage(kPages - 1), 1);
      const std::string expected = "Page " + std::to_string(kPages - 1) + " of Original";
      EXPECT_EQ(Utf16ToUtf8(engine.ExtractPageText(8)).substr(0, expected.size()), expected);
      EXPECT_EQ(engine.TakeLastError(), 0);
    }
    ExpectTheOriginal(file, kPages, "Original");
    if (linked) {
      EXPECT_EQ(fs::hard_link_count(file), 2u);
      EXPECT_TRUE(fs::equivalent(file, second));
      ExpectTheOriginal(second, kPages, "Original");
    }
    EXPECT_EQ(Others(dir.Path(), {"open.pdf", "second.pdf"}), std::vector<std::string>{});

    ChangeFile(file, Change::CutToAQuarter, "");
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 7, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
    EXPECT_EQ(engine.SetCurrentPage(3), 0);
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  }
}

// Changes that leave every byte of the open file as it was.
enum class Keep { Chmod, Touch, HardLink, Rename, MoveToAnotherFolder, ReplaceByTheSameBytes, WriteAnewWithTheSameBytes,
                  RewriteInPlaceWithTheSameBytes };

// Makes the change to the file the document was opened from; gives the name
// the open file has afterwards (another one after a rename or a move).
fs::path KeepingTheBytes(const fs::path& file, Keep change, const std::string& bytes) {
  switch (change) {
    case Keep::Chmod: {
      // Another mode that its owner may still write.
      struct stat before {};
      EXPECT_EQ(stat(file.c_str(), &before), 0);
      EXPECT_EQ(chmod(file.c_str(), ((before.st_mode & 0777) ^ 0044) | 0600), 0);
      return file;
    }
    case Keep::Touch: {
      // New access and modification times, as touch gives: a later time
      // than the file had, whatever the clock's tick.
      struct stat before {};
      EXPECT_EQ(stat(file.c_str(), &before), 0);
      timespec times[2] = {before.st_atim, before.st_mtim};
      times[0].tv_sec += 100;
      times[1].tv_sec += 100;
      EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
      return file;
    }
    case Keep::HardLink: fs::create_hard_link(file, file.parent_path() / "second-name.pdf"); return file;
    case Keep::Rename: fs::rename(file, file.parent_path() / "renamed.pdf"); return file.parent_path() / "renamed.pdf";
    case Keep::MoveToAnotherFolder:
      fs::create_directories(file.parent_path() / "elsewhere");
      fs::rename(file, file.parent_path() / "elsewhere" / "moved.pdf");
      return file.parent_path() / "elsewhere" / "moved.pdf";
    case Keep::ReplaceByTheSameBytes:
      // As a checkout or a sync client puts a file in place: written beside
      // it, then renamed over it.
      testsupport::WriteFileBytes(file.parent_path() / "incoming.tmp", bytes);
      fs::rename(file.parent_path() / "incoming.tmp", file);
      return file;
    case Keep::WriteAnewWithTheSameBytes:
      fs::remove(file);
      testsupport::WriteFileBytes(file, bytes);
      return file;
    case Keep::RewriteInPlaceWithTheSameBytes: {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << bytes;
      return file;
    }
  }
  return file;
}

// The open document stays usable after a change that leaves the bytes of
// its file as they were: a new mode, new times, a second name, a rename or
// a move, or the file replaced by one of the same bytes. Every action works
// before and after, a large file read where it lies and a small one read
// whole alike, and the saved copy is the document. A change of the bytes
// made after that is still found.
TEST(EngineFileChanges, AChangeThatLeavesTheBytesLeavesTheDocumentUsable) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  const struct {
    const char* name;
    Keep change;
  } changes[] = {
      {"chmod", Keep::Chmod},
      {"touch", Keep::Touch},
      {"hard link", Keep::HardLink},
      {"rename", Keep::Rename},
      {"move to another folder", Keep::MoveToAnotherFolder},
      {"replaced by the same bytes", Keep::ReplaceByTheSameBytes},
      {"deleted and written anew with the same bytes", Keep::WriteAnewWithTheSameBytes},
  };
  for (const bool small : {false, true}) {
    const int pages = small ? 20 : kPages;
    const std::string bytes = WordsPdf(pages, "Original", true);
    ASSERT_EQ(bytes.size() >= 64u * 1024, !small);
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(c.name) + (small ? ", small file held whole" : ", large file read where it lies"));
      ScratchDir dir;
      const fs::path file = dir / "open.pdf";
      TCorvanPDFLibrary1111 engine;
      OpenOriginal(engine, file, bytes);
      if (HasFatalFailure()) return;
      ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "before.pdf")), 1);
      EXPECT_EQ(engine.TakeLastError(), 0);

      const fs::path now = KeepingTheBytes(file, c.change, bytes);
      if (HasFatalFailure()) return;

      const int page = pages / 2 + 1;
      EXPECT_EQ(engine.SetCurrentPage(page), 1);
      EXPECT_EQ(engine.TakeLastError(), 0);
      const std::string expected = "Page " + std::to_string(page) + " of Original";
      EXPECT_EQ(Utf16ToUtf8(engine.ExtractPageText(8)).substr(0, expected.size()), expected);
      EXPECT_EQ(engine.TakeLastError(), 0);
      EXPECT_EQ(engine.GetDocumentInfoItem(2), u"Original");
      EXPECT_EQ(engine.TakeLastError(), 0);
      if (fs::exists(file)) {
        EXPECT_EQ(Utf16ToUtf8(engine.ReadFilePageText(Wide(file), u"", 3, 8)).substr(0, 17), "Page 3 of Origina");
        EXPECT_EQ(engine.TakeLastError(), 0);
      }
      const fs::path saved = dir / "saved.pdf";
      EXPECT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
      EXPECT_EQ(engine.TakeLastError(), 0);
      if (fs::exists(saved)) ExpectTheOriginal(saved, pages, "Original");

      // The file really changed after that: the document says so.
      ChangeFile(now, Change::CutToAQuarter, "");
      ExpectEveryActionReportsTheChange(engine, page + 1, dir / "after.pdf");
    }
  }
}

// A small file, which the document holds whole, written again in place
// with the same bytes (as cp does) is still the document's file: the bytes
// held are compared with it. Written with other bytes of the same size, it
// is not.
TEST(EngineFileChanges, ASmallFileWrittenAgainIsJudgedByItsBytes) {
  const std::string bytes = WordsPdf(20, "Original", true);
  ASSERT_LT(bytes.size(), 64u * 1024);
  ScratchDir dir;
  const fs::path file = dir / "open.pdf";
  TCorvanPDFLibrary1111 engine;
  OpenOriginal(engine, file, bytes);
  if (HasFatalFailure()) return;

  KeepingTheBytes(file, Keep::RewriteInPlaceWithTheSameBytes, bytes);
  EXPECT_EQ(engine.SetCurrentPage(5), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);
  EXPECT_EQ(Utf16ToUtf8(engine.ExtractPageText(8)).substr(0, 16), "Page 5 of Origin");
  EXPECT_EQ(engine.TakeLastError(), 0);
  ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "saved.pdf")), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);

  std::string other = bytes;
  const size_t at = other.find("Page 7 of Original");
  ASSERT_NE(at, std::string::npos);
  other.replace(at, 4, "Pagf");
  KeepingTheBytes(file, Keep::RewriteInPlaceWithTheSameBytes, other);
  ExpectEveryActionReportsTheChange(engine, 7, dir / "other.pdf");
}

// The name given another file of other bytes after a harmless change: the
// document says its file changed, and says it again at every call.
TEST(EngineFileChanges, AnotherFileUnderTheNameAfterARenameIsReported) {
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "large");
    const int pages = small ? 20 : kPages;
    ScratchDir dir;
    const fs::path file = dir / "open.pdf";
    testsupport::WriteFileBytes(file, WordsPdf(pages, "Original"));
    TCorvanPDFLibrary1111 engine;
    OpenReadingAsItsSizeAsks(engine, file);
    if (HasFatalFailure()) return;
    fs::rename(file, dir / "renamed.pdf");
    ASSERT_EQ(engine.SetCurrentPage(2), 1);
    testsupport::WriteFileBytes(file, WordsPdf(pages, "Other"));
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(engine.SetCurrentPage(3), 0);
      EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
    }
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 2, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  }
}

// Where the system gives no watch, the file's identity is all there is to
// go by: a rewrite that puts the modification time back moves the change
// time, and that alone says the file may have changed; a change of mode
// moves it alike, and with no watch to vouch for the bytes, the document
// says its file may have changed rather than read bytes that may differ.
TEST(EngineFileChanges, WithoutAWatchTheChangeTimeFindsARewrite) {
  struct Refusing {
    Refusing() { refuseWatches = true; }
    ~Refusing() { refuseWatches = false; }
  } refusing;
  for (const bool rewrite : {true, false}) {
    SCOPED_TRACE(rewrite ? "rewritten with the time put back" : "chmod");
    ScratchDir dir;
    const fs::path file = dir / "open.pdf";
    const std::string bytes = WordsPdf(kPages, "Original", true);
    TCorvanPDFLibrary1111 engine;
    OpenOriginal(engine, file, bytes);
    if (HasFatalFailure()) return;
    ASSERT_EQ(engine.SetCurrentPage(2), 1);
    EXPECT_EQ(engine.TakeLastError(), 0);
    if (rewrite)
      ZeroInPlaceKeepingTimes(file, static_cast<off_t>(bytes.size() / 2), 40000, true);
    else {
      testsupport::WaitForTheNextFileTime(file);
      ASSERT_EQ(chmod(file.c_str(), 0400), 0);
    }
    EXPECT_EQ(engine.SetCurrentPage(kPages / 2), 0);
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
    EXPECT_EQ(engine.SaveDocumentFile(Wide(dir / "saved.pdf")), 0);
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  }
}

}  // namespace
