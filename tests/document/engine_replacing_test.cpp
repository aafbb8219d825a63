// Files the engine writes replace the files of their names only when
// complete, expose nothing while they are written, keep hard links and
// work for every name the file system takes; the page text read straight
// from a file is the text of the file the reading handle reads, whatever
// the name gives a moment later.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using doctest::WordsPdf;
using testsupport::ScratchDir;

// What the test asks of the system's open calls of this process: the files
// created, and a rename to make right after a given file has been opened.
struct OpenWatch {
  std::mutex lock;
  std::vector<std::pair<int, mode_t>> created;  // flags and mode of each file created
  std::string renameAfter, renameFrom;           // rename renameFrom over renameAfter once
  // Done once at the first look that decides how a file is written (a stat
  // of it, or an open of it that reads no byte): before the look or right
  // after it.
  std::string lookAt;
  bool beforeTheLook = false;
  std::function<void()> atTheLook;
};

OpenWatch& Watch() {
  static OpenWatch* watch = new OpenWatch();
  return *watch;
}

}  // namespace

namespace {

// Takes the action due at a look at path, if any: once.
void LookedAt(const char* path, bool before) {
  std::function<void()> action;
  {
    OpenWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    if (watch.lookAt.empty() || watch.lookAt != path || watch.beforeTheLook != before) return;
    watch.lookAt.clear();
    action.swap(watch.atTheLook);
  }
  if (action) action();
}

}  // namespace

// Every stat of the process passes here on its way to the system's.
extern "C" int stat(const char* path, struct stat* buffer) noexcept {
  using StatCall = int (*)(const char*, struct stat*);
  static const auto real = reinterpret_cast<StatCall>(dlsym(RTLD_NEXT, "stat"));
  LookedAt(path, true);
  const int result = real(path, buffer);
  LookedAt(path, false);
  return result;
}

// Every open of the process passes here on its way to the system's.
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  using OpenCall = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"));
  const bool look = (flags & O_PATH) != 0;
  if (look) LookedAt(path, true);
  const int fd = real(path, flags, mode);
  if (look) LookedAt(path, false);
  if (fd >= 0) {
    OpenWatch& watch = Watch();
    std::lock_guard<std::mutex> guard(watch.lock);
    if ((flags & O_CREAT) != 0) watch.created.emplace_back(flags, mode);
    if (!watch.renameAfter.empty() && watch.renameAfter == path) {
      ::rename(watch.renameFrom.c_str(), path);
      watch.renameAfter.clear();
    }
  }
  return fd;
}

namespace {

std::u16string Wide(const fs::path& p) { return Utf8ToUtf16(p.string()); }

int QpdfPages(const fs::path& file) {
  const auto r = testsupport::RunOracle({"qpdf", "--show-npages", file.string()}, {}, 60);
  return r.exitCode == 0 ? std::stoi(r.out) : -1;
}

// The names in a folder.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr int kPages = 300;

// The file of the open document is swapped for another by a rename right
// after the reader opened it: the text read is that document's or none,
// never the other file's passed off as it.
TEST(EngineFileSwap, PageTextIsOfTheFileTheReaderOpened) {
  ScratchDir dir;
  const fs::path file = dir / "open.pdf", other = dir / "other.pdf";
  testsupport::WriteFileBytes(file, WordsPdf(kPages, "Alpha"));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    testsupport::WriteFileBytes(other, WordsPdf(kPages, "Omega"));
    {
      std::lock_guard<std::mutex> guard(Watch().lock);
      Watch().renameAfter = file.string();
      Watch().renameFrom = other.string();
    }
    const std::string text = Utf16ToUtf8(engine.ReadFilePageText(Wide(file), u"", 5, 8));
    const int32_t error = engine.TakeLastError();
    {
      std::lock_guard<std::mutex> guard(Watch().lock);
      Watch().renameAfter.clear();
    }
    EXPECT_EQ(text.find("Omega"), std::string::npos) << text;
    if (error == 0)
      EXPECT_EQ(text.substr(0, 15), "Page 5 of Alpha");
    else
      EXPECT_EQ(error, kOrvelErrorFileChanged);
    // From then on the name gives the other file.
    EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 5, 8), u"");
    EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFileChanged);
  }
}

// An engine with a document of the given pages opened from a file in a
// fresh folder.
class EngineReplacingWrites : public ::testing::Test {
protected:
  void Open(int pages, const std::string& tag) {
    testsupport::WriteFileBytes(dir / "doc.pdf", WordsPdf(pages, tag));
    ASSERT_EQ(engine.OpenDocumentFile(Wide(dir / "doc.pdf"), u""), 1);
  }
  ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
};

// While the document is written, its temporary file is its owner's alone
// (created anew, never over another file); the file it becomes takes the
// mode of the file it replaces.
TEST_F(EngineReplacingWrites, TheTemporaryFileIsPrivateFromTheStart) {
  REQUIRE_PROGRAM("qpdf");
  Open(3, "Private");
  for (const mode_t target : {0600, 0640, 0664}) {
    SCOPED_TRACE(target);
    const fs::path saved = dir / "saved.pdf";
    testsupport::WriteFileBytes(saved, "old");
    ASSERT_EQ(chmod(saved.c_str(), target), 0);
    {
      std::lock_guard<std::mutex> guard(Watch().lock);
      Watch().created.clear();
    }
    ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
    std::vector<std::pair<int, mode_t>> created;
    {
      std::lock_guard<std::mutex> guard(Watch().lock);
      created.swap(Watch().created);
    }
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].first & O_EXCL, O_EXCL);
    EXPECT_EQ(created[0].second & 0777, 0600u);
    EXPECT_EQ(fs::status(saved).permissions(), fs::perms(target));
    EXPECT_EQ(QpdfPages(saved), 3);
  }
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"doc.pdf", "saved.pdf"}));
}

// Names as long as the file system takes, of one-byte and of two-byte
// characters: the document and page pictures are saved under them.
TEST_F(EngineReplacingWrites, LongNamesAreSaved) {
  REQUIRE_PROGRAM("qpdf");
  Open(2, "Long");
  std::string twoByte;
  for (int i = 0; i < 125; ++i) twoByte += "\xC3\xA9";  // é
  for (const std::string& stem : {std::string(251, 'a'), twoByte}) {
    SCOPED_TRACE(stem.size());
    const fs::path saved = dir / (stem + ".pdf");
    ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
    EXPECT_EQ(engine.TakeLastError(), 0);
    EXPECT_EQ(QpdfPages(saved), 2);
    // Saved again, over the file now there.
    ASSERT_EQ(engine.SaveDocumentFile(Wide(saved)), 1);
    EXPECT_EQ(QpdfPages(saved), 2);
    fs::remove(saved);
  }
  // A page picture: the engine adds the page's number to the name.
  const fs::path picture = dir / (std::string(246, 'p') + ".png");
  ASSERT_EQ(engine.ExportPagesToFiles(72, 1, 1, 0, Wide(picture)), 1);
  EXPECT_TRUE(fs::exists(dir / (std::string(246, 'p') + "1.png")));
  EXPECT_EQ(Names(dir.Path()).size(), 2u);
}

// A file with a second name keeps it: both names give the saved document,
// with the file's mode.
TEST_F(EngineReplacingWrites, AFileWithOtherHardLinksKeepsThem) {
  REQUIRE_PROGRAM("qpdf");
  Open(3, "Linked");
  testsupport::WriteFileBytes(dir / "target.pdf", "old content");
  ASSERT_EQ(chmod((dir / "target.pdf").c_str(), 0640), 0);
  fs::create_hard_link(dir / "target.pdf", dir / "other-name.pdf");
  ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "target.pdf")), 1);
  EXPECT_TRUE(fs::equivalent(dir / "target.pdf", dir / "other-name.pdf"));
  EXPECT_EQ(fs::hard_link_count(dir / "target.pdf"), 2u);
  EXPECT_EQ(QpdfPages(dir / "other-name.pdf"), 3);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "target.pdf"), testsupport::ReadFileBytes(dir / "other-name.pdf"));
  EXPECT_EQ(fs::status(dir / "target.pdf").permissions(), fs::perms(0640));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"doc.pdf", "other-name.pdf", "target.pdf"}));
}

// Writes that fail part way (the disk full) leave the old files as they
// were and nothing else beside them, and say which file and why.
TEST_F(EngineReplacingWrites, AFailedWriteLeavesTheOldFileAndNothingElse) {
  Open(kPages, "Full");
  testsupport::WriteFileBytes(dir / "target.pdf", "old content");
  testsupport::WriteFileBytes(dir / "linked.pdf", "old linked content");
  fs::create_hard_link(dir / "linked.pdf", dir / "linked-too.pdf");
  testsupport::WriteFileBytes(dir / "page1.png", "old picture");
  std::string exported;
  {
    testsupport::FileSizeLimit limit(1024);
    for (const char* name : {"target.pdf", "linked.pdf", "new.pdf"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(engine.SaveDocumentFile(Wide(dir / name)), 0);
      EXPECT_EQ(engine.TakeLastError(), kOrvelErrorFile);
    }
    try {
      engine.ExportPagesToFiles(72, 1, 3, 0, Wide(dir / "page.png"));
    } catch (const std::exception& e) {
      exported = e.what();
    }
  }
  EXPECT_EQ(exported, "Cannot write file \"" + (dir / "page1.png").string() + "\". " + std::strerror(EFBIG));
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "target.pdf"), "old content");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "linked-too.pdf"), "old linked content");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "page1.png"), "old picture");
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"doc.pdf", "linked-too.pdf", "linked.pdf", "page1.png", "target.pdf"}));
}

// A process whose writes are cut by its file-size limit (ulimit -f) is not
// ended part way through a save by the signal that the limit sends by
// default: the engine takes it out of the way, the write fails with EFBIG,
// and the save fails cleanly, leaving every old file as it was and no
// temporary file, for a new file, a file replaced and a file with a second
// name alike. The saves run in a child process with the signal's default
// action, as a program starts.
TEST_F(EngineReplacingWrites, AWriteCutByTheFileSizeLimitFailsCleanly) {
  testsupport::WriteFileBytes(dir / "doc.pdf", WordsPdf(kPages, "Limited"));
  ASSERT_GT(fs::file_size(dir / "doc.pdf"), 64u * 1024);
  testsupport::WriteFileBytes(dir / "target.pdf", "old content");
  testsupport::WriteFileBytes(dir / "linked.pdf", "old linked content");
  fs::create_hard_link(dir / "linked.pdf", dir / "linked-too.pdf");
  const char* const names[] = {"new.pdf", "target.pdf", "linked.pdf"};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 16 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    TCorvanPDFLibrary1111 writer;
    if (writer.OpenDocumentFile(Wide(dir / "doc.pdf"), u"") != 1) _exit(3);
    int code = 0;
    for (int i = 0; i < 3; ++i) {
      const int32_t saved = writer.SaveDocumentFile(Wide(dir / names[i]));
      if (saved != 0 || writer.TakeLastError() != kOrvelErrorFile) code |= 8 << i;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status));
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves that did not fail with the file error: " << WEXITSTATUS(status) / 8;
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "target.pdf"), "old content");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "linked-too.pdf"), "old linked content");
  EXPECT_TRUE(fs::equivalent(dir / "linked.pdf", dir / "linked-too.pdf"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"doc.pdf", "linked-too.pdf", "linked.pdf", "target.pdf"}));
}

// Arms the action for the commit's look at a file.
void AtTheLook(const fs::path& file, bool before, std::function<void()> action) {
  std::lock_guard<std::mutex> guard(Watch().lock);
  Watch().lookAt = file.string();
  Watch().beforeTheLook = before;
  Watch().atTheLook = std::move(action);
}

void Disarm() {
  std::lock_guard<std::mutex> guard(Watch().lock);
  Watch().lookAt.clear();
  Watch().atTheLook = nullptr;
}

// The file a save replaces is swapped for another by a rename right after
// the save looked at it: the other file (and its other name) never receives
// the document written in place; the document goes where the name leads.
TEST_F(EngineReplacingWrites, AFileSwappedInAfterTheLookIsNeverWrittenInPlace) {
  REQUIRE_PROGRAM("qpdf");
  Open(3, "Swapped");
  testsupport::WriteFileBytes(dir / "target.pdf", "old content");
  fs::create_hard_link(dir / "target.pdf", dir / "other-name.pdf");
  testsupport::WriteFileBytes(dir / "victim.pdf", "victim content");
  fs::create_hard_link(dir / "victim.pdf", dir / "victim-too.pdf");
  AtTheLook(dir / "target.pdf", false, [this] { fs::rename(dir / "victim.pdf", dir / "target.pdf"); });
  const int32_t saved = engine.SaveDocumentFile(Wide(dir / "target.pdf"));
  const int32_t error = engine.TakeLastError();
  Disarm();
  EXPECT_FALSE(fs::exists(dir / "victim.pdf")) << "the swap was not made";
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "victim-too.pdf"), "victim content");
  if (saved == 1) {
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(QpdfPages(dir / "target.pdf") == 3 || QpdfPages(dir / "other-name.pdf") == 3);
  } else {
    EXPECT_EQ(error, kOrvelErrorFile);
  }
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"doc.pdf", "other-name.pdf", "target.pdf", "victim-too.pdf"}));
}

// A second name made for the document's own file just before the save
// looks at it: the save writes the file in place for both names, and the
// document, which reads that file where it lies, keeps reading what it
// read, not the bytes just written.
TEST_F(EngineReplacingWrites, ALinkMadeJustBeforeTheLookKeepsTheDocumentsBytes) {
  REQUIRE_PROGRAM("qpdf");
  Open(kPages, "Linked");
  ASSERT_GT(fs::file_size(dir / "doc.pdf"), 64u * 1024);
  ASSERT_EQ(engine.SetCurrentPage(1), 1);
  AtTheLook(dir / "doc.pdf", true, [this] { fs::create_hard_link(dir / "doc.pdf", dir / "second.pdf"); });
  ASSERT_EQ(engine.SaveDocumentFile(Wide(dir / "doc.pdf")), 1);
  EXPECT_EQ(engine.TakeLastError(), 0);
  Disarm();
  ASSERT_TRUE(fs::exists(dir / "second.pdf")) << "the link was not made";
  EXPECT_TRUE(fs::equivalent(dir / "doc.pdf", dir / "second.pdf"));
  EXPECT_EQ(QpdfPages(dir / "second.pdf"), kPages);
  for (const int page : {kPages - 1, kPages / 2, 7}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(engine.SetCurrentPage(page), 1);
    const std::string expected = "Page " + std::to_string(page) + " of Linked";
    EXPECT_EQ(Utf16ToUtf8(engine.ExtractPageText(8)).substr(0, expected.size()), expected);
    EXPECT_EQ(engine.TakeLastError(), 0);
  }
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"doc.pdf", "second.pdf"}));
}

}  // namespace
