#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "Registry.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

std::u16string Wide(const std::filesystem::path& p) { return Utf8ToUtf16(p.string()); }

HANDLE Open(const std::u16string& name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// The share modes keep a second open from truncating or writing a file that
// another handle reads, as they do on Windows.
TEST(Win32Files, ShareModesRefuseConflictingOpens) {
  testsupport::ScratchDir dir;
  const auto path = dir / "doc.pdf";
  testsupport::WriteFileBytes(path, "%PDF-1.4 original");
  const std::u16string name = Wide(path);

  HANDLE reader = Open(name, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  struct Case { DWORD access, share, disposition; bool allowed; };
  const Case cases[] = {
      {GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, false},  // a save over the open file
      {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, false},
      {GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING, false},
      {GENERIC_READ, 0, OPEN_EXISTING, false},                  // would deny the reader
      {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, true},
  };
  for (const Case& c : cases) {
    HANDLE h = Open(name, c.access, c.share, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.allowed) << c.access << " " << c.share << " " << c.disposition;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
  }
  EXPECT_FALSE(DeleteFileW(name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(testsupport::ReadFileBytes(path), "%PDF-1.4 original");

  EXPECT_TRUE(CloseHandle(reader));
  HANDLE writer = Open(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(testsupport::ReadFileBytes(path), "");
  // A reader that shares writing may join a writer that shares reading.
  HANDLE w2 = Open(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(w2, INVALID_HANDLE_VALUE);  // the first writer shares nothing
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_TRUE(DeleteFileW(name.c_str()));
  EXPECT_FALSE(DeleteFileW(name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A read-only view shows the whole file and outlives both handles; a file
// cut short under it reads zeros past its new end instead of faulting; an
// empty file cannot be mapped.
TEST(Win32Files, ViewsOfFilesReadTheFileAndSurviveItsTruncation) {
  testsupport::ScratchDir dir;
  const auto path = dir / "view.bin";
  const long page = sysconf(_SC_PAGESIZE);
  std::string bytes;
  for (int i = 0; i < 3 * page; ++i) bytes += static_cast<char>('a' + i % 26);
  testsupport::WriteFileBytes(path, bytes);
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  int64_t size = 0;
  ASSERT_TRUE(GetFileSizeEx(mapping, &size));
  EXPECT_EQ(size, 3 * page);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 0), nullptr);  // only whole files
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(std::string(view, bytes.size()), bytes);

  // Another program cuts the file to one page.
  ASSERT_EQ(truncate(path.c_str(), page), 0);
  EXPECT_EQ(view[0], 'a');
  EXPECT_EQ(view[page - 1], bytes[page - 1]);
  EXPECT_EQ(view[page], '\0');
  EXPECT_EQ(view[3 * page - 1], '\0');
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));

  const auto empty = dir / "empty.bin";
  testsupport::WriteFileBytes(empty, "");
  HANDLE emptyFile = Open(Wide(empty), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(emptyFile, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingW(emptyFile, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_TRUE(CloseHandle(emptyFile));
}

// Pages of a view taken out of the working set read the file again; memory
// that is no view is left alone. Both fail, as for memory that is not locked.
TEST(Win32Files, UnlockingAViewGivesItsPagesBackAndKeepsItsBytes) {
  testsupport::ScratchDir dir;
  const auto path = dir / "unlock.bin";
  const long page = sysconf(_SC_PAGESIZE);
  std::string bytes;
  for (int i = 0; i < 4 * page + 100; ++i) bytes += static_cast<char>('A' + i % 23);
  testsupport::WriteFileBytes(path, bytes);
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  ASSERT_EQ(std::string(view, bytes.size()), bytes);
  // A part of the view, then the whole of it.
  EXPECT_FALSE(VirtualUnlock(view + 10, 2 * page));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(std::string(view, bytes.size()), bytes);
  EXPECT_FALSE(VirtualUnlock(view, bytes.size()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(std::string(view, bytes.size()), bytes);
  // Beyond the view's end, or not a view at all: nothing changes.
  EXPECT_FALSE(VirtualUnlock(view, bytes.size() + 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::vector<char> heap(8 * page, 'h');
  EXPECT_FALSE(VirtualUnlock(heap.data(), heap.size()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(std::count(heap.begin(), heap.end(), 'h'), 8 * page);
  EXPECT_TRUE(UnmapViewOfFile(view));
}

TEST(Win32Files, HandlesAreChecked) {
  int notAHandle = 0;
  DWORD n = 99;
  char buffer[4];
  EXPECT_FALSE(ReadFile(&notAHandle, buffer, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, buffer, 4, &n, nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindClose(&notAHandle));

  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "f", "abc");
  HANDLE h = Open(Wide(dir / "f"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));  // opened for reading only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(h));
  int64_t pos = -1;
  EXPECT_FALSE(SetFilePointerEx(h, -1, &pos, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_FALSE(SetFilePointerEx(h, -4, &pos, FILE_END));
  EXPECT_TRUE(SetFilePointerEx(h, -1, &pos, FILE_END));
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(ReadFile(h, buffer, 4, &n, nullptr));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));  // already closed

  // Folders are not files; a missing folder is reported as such.
  EXPECT_EQ(Open(Wide(dir.Path()), GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(Wide(dir / "no" / "f"), GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(Wide(dir / "f"), GENERIC_READ, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Open(u"", GENERIC_READ, 0), INVALID_HANDLE_VALUE);
}

TEST(Win32Files, FindFirstFileMatchesWildcards) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "a.pdf", "12345");
  testsupport::WriteFileBytes(dir / "b.pdf", "");
  testsupport::WriteFileBytes(dir / "c.txt", "");
  testsupport::WriteFileBytes(dir / "report [1].pdf", "");
  testsupport::WriteFileBytes(dir / "report 1.pdf", "");
  std::filesystem::create_directory(dir / "sub.pdf");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Wide(dir / "*.pdf").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::set<std::string> names;
  do {
    names.insert(Utf16ToUtf8(data.cFileName) + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
  } while (FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.pdf", "report [1].pdf", "report 1.pdf", "sub.pdf/"}));
  // Brackets are not wildcards: only the one file matches.
  find = FindFirstFileW(Wide(dir / "report [1]*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"report [1].pdf");
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_TRUE(FindClose(find));

  find = FindFirstFileW(Wide(dir / "a.pdf").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_FALSE(FindNextFileW(find, &data));
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(FindFirstFileW(Wide(dir / "*.doc").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Files, TempPathReportsTheNeededSize) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp/x", 1);
  char16_t small[4];
  EXPECT_EQ(GetTempPathW(4, small), 11u);  // ten characters and the zero
  char16_t big[64];
  EXPECT_EQ(GetTempPathW(64, big), 10u);
  EXPECT_EQ(std::u16string(big), u"/var/tmp/x");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(ComRegistry, ProgIDsAndGuids) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Word.Application", &clsid), CO_E_CLASSSTRING);
  CLSID registered{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  RegisterProgID(u"Recorder.Application", registered);
  ASSERT_EQ(CLSIDFromProgID(u"recorder.APPLICATION", &clsid), S_OK);
  EXPECT_EQ(clsid.D1, 0x12345678u);
  EXPECT_EQ(clsid.D4[7], 8);
  UnregisterProgID(u"Recorder.Application");
  EXPECT_TRUE(FAILED(CLSIDFromProgID(u"Recorder.Application", &clsid)));
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);

  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g.D3 >> 12, 4);          // version 4
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);   // RFC 4122 variant
    seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 100u);
}

namespace {

// A handler of another part of the program, which counts the bus errors
// sent to it.
std::atomic<int> otherBusErrors{0};
void OtherBusHandler(int, siginfo_t* info, void*) {
  if (info->si_code > 0) {
    // A real fault it cannot mend: as the default would.
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
  }
  otherBusErrors.fetch_add(1);
}

void InstallOtherBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = OtherBusHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGBUS, &action, nullptr), 0);
}

// A view of a file of three pages; the file is cut to one page afterwards.
struct CutView {
  testsupport::ScratchDir dir;
  std::filesystem::path path = dir / "cut.bin";
  long page = sysconf(_SC_PAGESIZE);
  const char* view = nullptr;
  CutView() {
    testsupport::WriteFileBytes(path, std::string(static_cast<size_t>(3 * page), 'v'));
    HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);
    CloseHandle(file);
  }
  ~CutView() { UnmapViewOfFile(view); }
  // Cuts the file and reads a byte past its new end.
  char ReadPastCut() {
    EXPECT_EQ(truncate(path.c_str(), page), 0);
    return view[2 * page];
  }
};

}  // namespace

// The bus error guard of views passes every bus error that is not a view's
// on to the handler another part of the program installed, whether that one
// was installed before the guard or after it.
TEST(Win32Files, BusErrorsNotOfAViewGoToTheOtherHandler) {
  struct sigaction original {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &original), 0);
  otherBusErrors = 0;

  InstallOtherBusHandler();  // before the guard of the next view
  {
    CutView cut;
    ASSERT_NE(cut.view, nullptr);
    raise(SIGBUS);
    EXPECT_EQ(otherBusErrors.load(), 1);
    EXPECT_EQ(GetViewFaultCount(cut.view), 0u);
    EXPECT_EQ(cut.ReadPastCut(), '\0');  // the guard's own
    EXPECT_EQ(otherBusErrors.load(), 1);
    // The view keeps a record of the fault, for its owner to learn that the
    // file changed.
    EXPECT_GE(GetViewFaultCount(cut.view), 1u);
  }
  InstallOtherBusHandler();  // after it: the next view puts the guard back
  {
    CutView cut;
    ASSERT_NE(cut.view, nullptr);
    EXPECT_EQ(cut.ReadPastCut(), '\0');
    raise(SIGBUS);
    EXPECT_EQ(otherBusErrors.load(), 2);
  }
  ASSERT_EQ(sigaction(SIGBUS, &original, nullptr), 0);
}

namespace {

// A handler of another part of the program that leaves by siglongjmp, back
// to where its owner was waiting for the bus error.
sigjmp_buf leavingJump;
void LeavingBusHandler(int, siginfo_t*, void*) { siglongjmp(leavingJump, 1); }

// Raises a bus error that the handler leaving by siglongjmp takes: true when
// it came back that way.
bool RaiseIntoLeavingHandler() {
  if (sigsetjmp(leavingJump, 1) != 0) return true;
  raise(SIGBUS);
  return false;
}

}  // namespace

// A handler that leaves by siglongjmp after the guard passed it a bus error
// still gets the next one, and the one after, whether it was installed
// before the guard or after it.
TEST(Win32FilesDeathTest, BusErrorsKeepReachingAHandlerThatLeavesByLongJump) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_sigaction = LeavingBusHandler;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, nullptr) != 0) _exit(2);
        CutView before;
        if (before.view == nullptr) _exit(3);
        for (int i = 0; i < 3; ++i)
          if (!RaiseIntoLeavingHandler()) _exit(4);
        if (before.ReadPastCut() != '\0') _exit(5);
        if (!RaiseIntoLeavingHandler()) _exit(6);
        // Installed after the guard: the next view puts the guard back over
        // it, which passes it the bus errors that are not a view's.
        if (sigaction(SIGBUS, &action, nullptr) != 0) _exit(7);
        CutView after;
        if (after.view == nullptr) _exit(8);
        for (int i = 0; i < 3; ++i)
          if (!RaiseIntoLeavingHandler()) _exit(9);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// With no other handler, a bus error that is not a view's ends the process
// as it would without the guard.
TEST(Win32FilesDeathTest, BusErrorsNotOfAViewEndTheProcessWithoutAnotherHandler) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        signal(SIGBUS, SIG_DFL);
        CutView cut;
        if (cut.view == nullptr) _exit(2);
        if (cut.ReadPastCut() != '\0') _exit(3);
        raise(SIGBUS);
        _exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
}

// What identifies a file, through a file handle and through a mapping of it:
// a file rewritten in place keeps its index and changes its size; the
// mapping tells the file as it is now.
TEST(Win32Files, FileInformationTellsAFileRewrittenInPlace) {
  testsupport::ScratchDir dir;
  const auto path = dir / "id.bin";
  testsupport::WriteFileBytes(path, std::string(8192, 'x'));
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  BY_HANDLE_FILE_INFORMATION before{}, viaMapping{}, after{};
  ASSERT_TRUE(GetFileInformationByHandle(file, &before));
  ASSERT_TRUE(GetFileInformationByHandle(mapping, &viaMapping));
  EXPECT_EQ(before.nFileSizeLow, 8192u);
  EXPECT_EQ(viaMapping.nFileIndexLow, before.nFileIndexLow);
  EXPECT_EQ(viaMapping.ftLastWriteTime, before.ftLastWriteTime);
  testsupport::WriteFileBytes(path, "short");
  ASSERT_TRUE(GetFileInformationByHandle(mapping, &after));
  EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow);
  EXPECT_EQ(after.dwVolumeSerialNumber, before.dwVolumeSerialNumber);
  EXPECT_EQ(after.nFileSizeLow, 5u);
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(GetFileInformationByHandle(mapping, &after));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A watched file reports every change, also one that leaves size and times
// as they were (written, then its times put back); handles of one file share
// the reports, a reset starts the count anew, and a handle not watched has
// none.
TEST(Win32Files, WatchedFilesReportEveryChange) {
  testsupport::ScratchDir dir;
  const auto path = dir / "watched.bin";
  testsupport::WriteFileBytes(path, std::string(8192, 'x'));
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetFileChangeCount(file, FALSE), 0u);
  ASSERT_TRUE(WatchFileChanges(file));
  ASSERT_TRUE(WatchFileChanges(mapping));
  EXPECT_EQ(GetFileChangeCount(mapping, FALSE), 0u);

  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "y", 1, 100), 1);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);

  EXPECT_GT(GetFileChangeCount(file, FALSE), 0u);
  EXPECT_GT(GetFileChangeCount(mapping, TRUE), 0u);
  EXPECT_EQ(GetFileChangeCount(mapping, FALSE), 0u);
  EXPECT_GT(GetFileChangeCount(file, FALSE), 0u);
  EXPECT_TRUE(CloseHandle(mapping));
  // The other handle's watch goes on.
  testsupport::WriteFileBytes(path, "short");
  EXPECT_GT(GetFileChangeCount(file, TRUE), 0u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(GetFileChangeCount(file, FALSE), 0u);
  EXPECT_FALSE(WatchFileChanges(file));
}

namespace {

// The anonymous memory of the process (/proc/self/status), in bytes.
int64_t AnonymousMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  return -1;
}

}  // namespace

// A view given bytes of its own keeps showing what it showed when its file
// is then written in place, and the bytes it keeps cost the process no
// memory of its own: they are a copy of the file that the system keeps.
TEST(Win32Files, ADetachedViewKeepsItsBytesOutsideTheProcessMemory) {
  testsupport::ScratchDir dir;
  const auto path = dir / "large.bin";
  constexpr size_t kSize = size_t{64} << 20;
  std::string bytes(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  testsupport::WriteFileBytes(path, bytes);
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(std::memcmp(view, bytes.data(), kSize), 0);
  const int64_t before = AnonymousMemory();
  ASSERT_GT(before, 0);
  ASSERT_TRUE(DetachViewOfFile(view));
  const int64_t after = AnonymousMemory();
  EXPECT_LT(after - before, int64_t{8} << 20) << "of a view of " << kSize << " bytes";

  // Written in place with other bytes: the view shows the old ones.
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string other(kSize, 'Z');
  ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
  close(fd);
  EXPECT_EQ(std::memcmp(view, bytes.data(), kSize), 0);
  EXPECT_FALSE(DetachViewOfFile(view));
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}

// A watch tells the writes of a file from the changes that leave its bytes
// alone: a new mode, new times, a second name and a move are reported as
// such, never as writes; a write is a write. A watch the system ended (the
// file's last name gone and the file closed) no longer reports.
TEST(Win32Files, AWatchTellsWritesFromChangesThatLeaveTheBytes) {
  testsupport::ScratchDir dir;
  const auto path = dir / "watched.bin";
  testsupport::WriteFileBytes(path, std::string(8192, 'x'));
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WatchFileChanges(file));
  FILE_CHANGE_COUNTS counts{};
  ASSERT_TRUE(GetFileChangeCounts(file, &counts, FALSE));
  EXPECT_EQ(counts.Writes, 0u);
  EXPECT_EQ(counts.Others, 0u);
  EXPECT_TRUE(counts.Watched);

  const auto newTimes = [&] {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 100;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"chmod", [&] { ASSERT_EQ(chmod(path.c_str(), 0400), 0); }},
      {"new times", newTimes},
      {"hard link", [&] { std::filesystem::create_hard_link(path, dir / "second.bin"); }},
      {"rename", [&] { std::filesystem::rename(path, dir / "moved.bin"); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    ASSERT_TRUE(GetFileChangeCounts(file, &counts, TRUE));
    EXPECT_EQ(counts.Writes, 0u);
    EXPECT_GE(counts.Others, 1u);
    EXPECT_EQ(GetFileChangeCount(file, FALSE), 0u);
    ASSERT_TRUE(GetFileChangeCounts(file, &counts, FALSE));
    EXPECT_EQ(counts.Others, 0u);
  }
  ASSERT_EQ(chmod((dir / "moved.bin").c_str(), 0600), 0);
  const int fd = open((dir / "moved.bin").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "y", 1, 100), 1);
  close(fd);
  ASSERT_TRUE(GetFileChangeCounts(file, &counts, FALSE));
  EXPECT_GE(counts.Writes, 1u);
  EXPECT_TRUE(counts.Watched);
  EXPECT_EQ(GetFileChangeCount(file, FALSE), counts.Writes);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(GetFileChangeCounts(file, &counts, FALSE));
}

namespace {

// While set, a copy of file bytes by the system first asks about this
// handle, and records whether the answer came.
std::atomic<HANDLE> askDuringCopy{nullptr};
std::atomic<int> answersDuringCopy{0};

}  // namespace

// Every copy between files that the process asks the system for passes
// here.
extern "C" ssize_t copy_file_range(int in, __off64_t* inOffset, int out, __off64_t* outOffset, size_t length,
                                   unsigned int flags) {
  using CopyCall = ssize_t (*)(int, __off64_t*, int, __off64_t*, size_t, unsigned int);
  static const auto real = reinterpret_cast<CopyCall>(dlsym(RTLD_NEXT, "copy_file_range"));
  if (HANDLE handle = askDuringCopy.exchange(nullptr)) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) ++answersDuringCopy;
  }
  return real(in, inOffset, out, outOffset, length, flags);
}

// A view is given bytes of its own without holding up the other file calls
// of the process: a call made while the copy is made is answered (made on
// the copying thread itself, it would never be if the copy held the lock
// those calls take).
TEST(Win32Files, OtherFileCallsGoOnWhileAViewIsDetached) {
  testsupport::ScratchDir dir;
  const auto path = dir / "viewed.bin";
  testsupport::WriteFileBytes(path, std::string(size_t{1} << 20, 'v'));
  testsupport::WriteFileBytes(dir / "other.bin", "other");
  HANDLE file = Open(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE other = Open(Wide(dir / "other.bin"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  answersDuringCopy = 0;
  askDuringCopy = other;
  EXPECT_TRUE(DetachViewOfFile(view));
  askDuringCopy = nullptr;
  EXPECT_EQ(answersDuringCopy.load(), 1);
  EXPECT_EQ(std::string(view, 4), "vvvv");
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_TRUE(CloseHandle(file));
}
