#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Rtl.h"

namespace {

// Every handle of this layer is a pointer to one of these; the live ones are
// kept in a set so that a stale or foreign handle is refused, not followed.
struct HandleObject {
  enum class Kind { File, Find, Mapping } kind;
  explicit HandleObject(Kind k) : kind(k) {}
  virtual ~HandleObject() = default;
  // The watch of the file's changes (WatchFileChanges), -1 for none; the
  // writes it reported, and the other changes (mode, owner, times, links,
  // a move). A watch the system ended is lost: it reports nothing more.
  int watch = -1;
  DWORD changes = 0;
  DWORD others = 0;
  bool lost = false;
};

struct FileObject : HandleObject {
  FileObject() : HandleObject(Kind::File) {}
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  DWORD access = 0;
  DWORD share = 0;
};

struct FindObject : HandleObject {
  FindObject() : HandleObject(Kind::Find) {}
  std::string folder;   // with a trailing "/", or empty for the current folder
  std::string pattern;  // the last part of the name
  DIR* dir = nullptr;
  ~FindObject() override {
    if (dir) closedir(dir);
  }
};

struct MappingObject : HandleObject {
  MappingObject() : HandleObject(Kind::Mapping) {}
  int fd = -1;
  size_t size = 0;
  ~MappingObject() override {
    if (fd >= 0) close(fd);
  }
};

struct HandleTable {
  std::mutex lock;
  std::unordered_set<HandleObject*> live;
  // Open views: base address, length and a descriptor of the file they
  // show (-1 where none could be had), for a copy of it.
  struct View {
    const void* base;
    size_t size;
    int fd;
  };
  std::vector<View> views;
  // Views given bytes of their own (DetachViewOfFile), and views being
  // given them.
  std::unordered_set<const void*> detached, detaching;
  // The system's watch of file changes, opened at the first file watched.
  int notify = -1;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_HANDLE_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
  }
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

std::string NameToUtf8(const char16_t* name) {
  if (!name) return std::string();
  return Utf16ToUtf8(std::u16string(name));
}

// A file handle of this layer, or null (with the last error set).
FileObject* LookUpFile(HANDLE h) {
  auto* object = static_cast<HandleObject*>(h);
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  if (!table.live.count(object) || object->kind != HandleObject::Kind::File) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<FileObject*>(object);
}

// Whether an open with the given access and share mode may coexist with the
// handles already open on the file. The caller holds the table's lock.
bool SharingAllows(const HandleTable& table, dev_t dev, ino_t ino, DWORD access, DWORD share) {
  for (HandleObject* object : table.live) {
    if (object->kind != HandleObject::Kind::File) continue;
    auto* f = static_cast<FileObject*>(object);
    if (f->dev != dev || f->ino != ino) continue;
    if ((access & GENERIC_READ) && !(f->share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(f->share & FILE_SHARE_WRITE)) return false;
    if ((f->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((f->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  }
  return true;
}

// A time of the system as a file time: 100 ns units since 1601.
int64_t ToFileTime(const timespec& t) {
  return (static_cast<int64_t>(t.tv_sec) + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
}

void FillFindData(const std::string& path, const std::string& name, const struct stat& st,
                  WIN32_FIND_DATAW* data) {
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (!S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) != 0 && errno == EACCES)
    data->dwFileAttributes = FILE_ATTRIBUTE_READONLY;
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  std::u16string wide = Utf8ToUtf16(name);
  size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
  std::memcpy(data->cFileName, wide.data(), n * sizeof(char16_t));
  data->cFileName[n] = 0;
}

// The next entry of a search that matches its pattern.
bool NextMatch(FindObject& find, WIN32_FIND_DATAW* data) {
  while (dirent* entry = readdir(find.dir)) {
    if (fnmatch(find.pattern.c_str(), entry->d_name, 0) != 0) continue;
    std::string path = find.folder + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) continue;
    FillFindData(path, entry->d_name, st, data);
    return true;
  }
  return false;
}

// Views a bus error may fall in: a file cut short under a view makes the
// pages past its new end fault. The handler puts zero pages there, so the
// reader sees a damaged file instead of the process dying, and counts the
// fault against the view, so that its owner learns the file changed. The
// slots are read in the signal handler, hence plain lock-free atomics and no
// lock; the handler does only async-signal-safe work.
constexpr size_t kGuardedViews = 256;
// A slot's start: 0 free, kClaimedSlot being filled in, else the view's base.
constexpr uintptr_t kClaimedSlot = 1;
std::atomic<uintptr_t> guardedStart[kGuardedViews];
std::atomic<uintptr_t> guardedEnd[kGuardedViews];
std::atomic<uint32_t> guardedFaults[kGuardedViews];
std::atomic<uintptr_t> pageSize{0};
// The bus error this thread is passing on, so that a handler put in place
// after ours that passes its own on to ours does not send it round in a
// circle: that handler calls ours again with the same signal information,
// deeper on the same stack. A handler that leaves by siglongjmp leaves the
// record behind; the next bus error comes from the system with information
// of its own, or at the same place on the stack, and starts afresh.
struct TPassingOn {
  const siginfo_t* info = nullptr;
  uintptr_t frame = 0;
  size_t depth = 0;
};
thread_local TPassingOn passingOn;

void BusErrorHandler(int signal, siginfo_t* info, void* context);

// Whether a handler replaced by ours takes a bus error itself.
bool Handles(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr && action.sa_sigaction != BusErrorHandler;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr;
}

// The handlers ours replaced, the latest last. A slot once filled is never
// written again, since a handler may be reading it.
constexpr size_t kReplacedBusActions = 256;
struct sigaction replacedBusAction[kReplacedBusActions];
std::atomic<size_t> replacedBusActions{0};

// Passes a bus error on as it would have gone without our handler: to the
// handler ours replaced last, and when that one passes it back, to the one
// before, and so on.
void ChainBusError(int signal, siginfo_t* info, void* context) {
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  TPassingOn& passing = passingOn;
  const bool again = passing.depth > 0 && passing.info == info && frame < passing.frame;
  if (!again) passing = TPassingOn{info, frame, 0};
  const size_t count = replacedBusActions.load(std::memory_order_acquire);
  while (passing.depth < count) {
    const struct sigaction& previous = replacedBusAction[count - 1 - passing.depth++];
    if (!Handles(previous)) continue;
    if (previous.sa_flags & SA_SIGINFO) previous.sa_sigaction(signal, info, context);
    else previous.sa_handler(signal);
    passing = TPassingOn{};
    return;
  }
  passing = TPassingOn{};
  // No handler of anyone else: the default action, which ends the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  raise(SIGBUS);
}

void BusErrorHandler(int signal, siginfo_t* info, void* context) {
  // Only faults the system raised carry an address; a bus error sent by a
  // program (kill, raise) is never ours.
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t page = pageSize.load(std::memory_order_relaxed);
    for (size_t i = 0; page != 0 && i < kGuardedViews; ++i) {
      const uintptr_t start = guardedStart[i].load(std::memory_order_acquire);
      if (start <= kClaimedSlot || address < start || address >= guardedEnd[i].load(std::memory_order_acquire)) continue;
      guardedFaults[i].fetch_add(1, std::memory_order_acq_rel);
      void* at = reinterpret_cast<void*>(address / page * page);
      if (mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) return;
      break;
    }
  }
  ChainBusError(signal, info, context);
}

// Puts our handler in place unless it is: at the first view, and again
// whenever another part of the program has put its own in place since (that
// one then gets the bus errors that are not ours).
bool InstallBusErrorHandler() {
  static std::mutex installing;
  std::lock_guard<std::mutex> guard(installing);
  if (pageSize.load(std::memory_order_relaxed) == 0)
    pageSize.store(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == BusErrorHandler) return true;
  if (replacedBusActions.load(std::memory_order_relaxed) == kReplacedBusActions) return false;
  // Ours goes in first, then learns what it replaced: a bus error in
  // between finds the handler before that one, which is as good.
  struct sigaction action {};
  action.sa_sigaction = BusErrorHandler;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  struct sigaction replaced {};
  if (sigaction(SIGBUS, &action, &replaced) != 0) return false;
  const size_t count = replacedBusActions.load(std::memory_order_relaxed);
  replacedBusAction[count] = replaced;
  replacedBusActions.store(count + 1, std::memory_order_release);
  return true;
}

// A slot for the view, or false when all are taken.
bool GuardView(const void* base, size_t size) {
  if (!InstallBusErrorHandler()) return false;
  const auto start = reinterpret_cast<uintptr_t>(base);
  for (size_t i = 0; i < kGuardedViews; ++i) {
    // The slot is claimed first, so that no other view's end can slip in
    // before its start is set.
    uintptr_t empty = 0;
    if (!guardedStart[i].compare_exchange_strong(empty, kClaimedSlot, std::memory_order_acq_rel)) continue;
    guardedEnd[i].store(start + size, std::memory_order_release);
    guardedFaults[i].store(0, std::memory_order_release);
    guardedStart[i].store(start, std::memory_order_release);
    return true;
  }
  return false;
}

void UnguardView(const void* base) {
  const auto start = reinterpret_cast<uintptr_t>(base);
  for (size_t i = 0; i < kGuardedViews; ++i) {
    uintptr_t expected = start;
    if (guardedStart[i].compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  }
}

}  // namespace

HANDLE CreateFileMappingW(HANDLE hFile, void* /*lpFileMappingAttributes*/, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, const char16_t* lpName) {
  if (flProtect != PAGE_READONLY || dwMaximumSizeHigh != 0 || dwMaximumSizeLow != 0 || lpName != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  FileObject* file = LookUpFile(hFile);
  if (file == nullptr) return nullptr;
  if (!(file->access & GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > SIZE_MAX / 2) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  auto mapping = std::make_unique<MappingObject>();
  mapping->fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  if (mapping->fd < 0) {
    SetLastError(ErrnoToError(errno));
    return nullptr;
  }
  mapping->size = static_cast<size_t>(st.st_size);
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  table.live.insert(mapping.get());
  SetLastError(ERROR_SUCCESS);
  return mapping.release();
}

void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                    size_t dwNumberOfBytesToMap) {
  if (dwDesiredAccess != FILE_MAP_READ || dwFileOffsetHigh != 0 || dwFileOffsetLow != 0 || dwNumberOfBytesToMap != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* object = static_cast<HandleObject*>(hFileMappingObject);
  if (!table.live.count(object) || object->kind != HandleObject::Kind::Mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* mapping = static_cast<MappingObject*>(object);
  void* view = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, mapping->fd, 0);
  if (view == MAP_FAILED) {
    SetLastError(ErrnoToError(errno));
    return nullptr;
  }
  // A view that no bus error guard covers is not handed out.
  if (!GuardView(view, mapping->size)) {
    munmap(view, mapping->size);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  table.views.push_back({view, mapping->size, fcntl(mapping->fd, F_DUPFD_CLOEXEC, 0)});
  SetLastError(ERROR_SUCCESS);
  return view;
}

BOOL VirtualUnlock(const void* lpAddress, size_t dwSize) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto start = reinterpret_cast<uintptr_t>(lpAddress);
  for (const auto& [view, size, fd] : table.views) {
    const auto base = reinterpret_cast<uintptr_t>(view);
    if (start < base || start - base > size || dwSize > size - (start - base)) continue;
    // Bytes of its own would be lost, not read again.
    if (table.detached.count(view)) break;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (start + page - 1) / page * page, end = (start + dwSize) / page * page;
    // The view is read-only: what leaves is only ever a copy of the file
    // (or of the zeros that stand in for a part cut off).
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace {

// An unnamed file for a copy of the file behind fd: in that file's folder,
// where the copy may share the file's blocks and costs no memory, else in
// the temporary folder; -1 when neither takes one.
int UnnamedFileFor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(4096, '\0');
  const ssize_t n = readlink(link, path.data(), path.size());
  std::vector<std::string> folders;
  if (n > 0 && static_cast<size_t>(n) < path.size()) {
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (path[0] == '/' && slash != std::string::npos) folders.push_back(slash == 0 ? "/" : path.substr(0, slash));
  }
  const char* temporary = std::getenv("TMPDIR");
  folders.push_back(temporary != nullptr && *temporary != 0 ? temporary : "/tmp");
  for (const std::string& folder : folders) {
    const int copy = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy >= 0) return copy;
  }
  return -1;
}

// Copies size bytes of the file behind from into to, in the system where it
// can; false with errno set on failure. A file shorter than size gives what
// it has.
bool CopyFileBytes(int from, int to, size_t size) {
  off_t in = 0, out = 0;
  bool kernel = true;
  std::vector<char> block;
  while (static_cast<size_t>(in) < size) {
    const size_t want = std::min<size_t>(size - static_cast<size_t>(in), size_t{1} << 30);
    if (kernel) {
      const ssize_t n = copy_file_range(from, &in, to, &out, want, 0);
      if (n > 0) continue;
      if (n == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) return false;
      kernel = false;
    }
    if (block.empty()) block.resize(size_t{1} << 20);
    const ssize_t got = pread(from, block.data(), std::min(want, block.size()), in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = pwrite(to, block.data() + put, static_cast<size_t>(got - put), out);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      put += n;
      out += n;
    }
    in += got;
  }
  return true;
}

// Puts bytes of its own under the view: a private mapping of a copy of the
// file, else memory holding a copy of what the view shows. Either way the
// view shows what it showed, and a part of the file cut off meanwhile reads
// as zeros, as in the view.
bool GiveViewItsOwnBytes(const void* view, size_t size, int fd) {
  if (fd >= 0) {
    const int copy = UnnamedFileFor(fd);
    if (copy >= 0) {
      const bool placed = CopyFileBytes(fd, copy, size) &&
                          mmap(const_cast<void*>(view), size, PROT_READ, MAP_PRIVATE | MAP_FIXED, copy, 0) != MAP_FAILED;
      close(copy);
      if (placed) return true;
    }
  }
  void* copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return false;
  std::memcpy(copy, view, size);
  if (mprotect(copy, size, PROT_READ) != 0 ||
      mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, const_cast<void*>(view)) == MAP_FAILED) {
    const int e = errno;
    munmap(copy, size);
    errno = e;
    return false;
  }
  return true;
}

}  // namespace

BOOL DetachViewOfFile(const void* lpBaseAddress) {
  HandleTable& table = Handles();
  size_t size = 0;
  int fd = -1;
  {
    // The view is claimed under the lock and copied without it: every other
    // file call goes on meanwhile.
    std::lock_guard<std::mutex> guard(table.lock);
    auto view = std::find_if(table.views.begin(), table.views.end(),
                             [lpBaseAddress](const HandleTable::View& v) { return v.base == lpBaseAddress; });
    if (view == table.views.end() || table.detached.count(lpBaseAddress) || table.detaching.count(lpBaseAddress))
      return Fail(ERROR_INVALID_PARAMETER);
    size = view->size;
    fd = view->fd >= 0 ? fcntl(view->fd, F_DUPFD_CLOEXEC, 0) : -1;
    table.detaching.insert(lpBaseAddress);
  }
  const bool given = GiveViewItsOwnBytes(lpBaseAddress, size, fd);
  const int e = errno;
  if (fd >= 0) close(fd);
  std::lock_guard<std::mutex> guard(table.lock);
  table.detaching.erase(lpBaseAddress);
  if (!given) return Fail(ErrnoToError(e));
  table.detached.insert(lpBaseAddress);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL UnmapViewOfFile(const void* lpBaseAddress) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  for (size_t i = 0; i < table.views.size(); ++i) {
    if (table.views[i].base != lpBaseAddress) continue;
    // A view being given bytes of its own is still in use.
    if (table.detaching.count(lpBaseAddress)) break;
    const size_t size = table.views[i].size;
    if (table.views[i].fd >= 0) close(table.views[i].fd);
    table.views.erase(table.views.begin() + static_cast<std::ptrdiff_t>(i));
    table.detached.erase(lpBaseAddress);
    UnguardView(lpBaseAddress);
    munmap(const_cast<void*>(lpBaseAddress), size);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

namespace {

// The file behind a file or mapping handle as it is now, looked at under the
// table's lock so that the handle cannot be closed meanwhile; false with the
// last error set for any other handle. Of a mapping, viewSize gets the size
// its views show.
bool StatOfHandle(HANDLE handle, struct stat& st, size_t* viewSize) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* object = static_cast<HandleObject*>(handle);
  int fd = -1;
  if (table.live.count(object) && object->kind == HandleObject::Kind::Mapping) {
    fd = static_cast<MappingObject*>(object)->fd;
    if (viewSize != nullptr) *viewSize = static_cast<MappingObject*>(object)->size;
  } else if (table.live.count(object) && object->kind == HandleObject::Kind::File) {
    fd = static_cast<FileObject*>(object)->fd;
  }
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  if (fstat(fd, &st) != 0) return Fail(ErrnoToError(errno));
  return true;
}

}  // namespace

BOOL GetFileInformationByHandle(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* lpFileInformation) {
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (!StatOfHandle(hFile, st, nullptr)) return FALSE;
  std::memset(lpFileInformation, 0, sizeof *lpFileInformation);
  lpFileInformation->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  lpFileInformation->ftCreationTime = ToFileTime(st.st_ctim);
  lpFileInformation->ftLastAccessTime = ToFileTime(st.st_atim);
  lpFileInformation->ftLastWriteTime = ToFileTime(st.st_mtim);
  lpFileInformation->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  const auto size = static_cast<uint64_t>(st.st_size);
  lpFileInformation->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  lpFileInformation->nFileSizeLow = static_cast<DWORD>(size);
  lpFileInformation->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  const auto index = static_cast<uint64_t>(st.st_ino);
  lpFileInformation->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  lpFileInformation->nFileIndexLow = static_cast<DWORD>(index);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetViewFaultCount(const void* lpBaseAddress) {
  const auto start = reinterpret_cast<uintptr_t>(lpBaseAddress);
  for (size_t i = 0; start > kClaimedSlot && i < kGuardedViews; ++i)
    if (guardedStart[i].load(std::memory_order_acquire) == start)
      return guardedFaults[i].load(std::memory_order_acquire);
  return 0;
}

BOOL GetFileSizeEx(HANDLE hFile, int64_t* lpFileSize) {
  if (lpFileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  size_t viewSize = SIZE_MAX;
  if (!StatOfHandle(hFile, st, &viewSize)) return FALSE;
  // Of a mapping, what its views show.
  *lpFileSize = viewSize != SIZE_MAX ? static_cast<int64_t>(viewSize) : static_cast<int64_t>(st.st_size);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HANDLE CreateFileW(const char16_t* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
  const std::string name = NameToUtf8(lpFileName);
  if (name.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = dwDesiredAccess & GENERIC_READ;
  const bool wantWrite = dwDesiredAccess & GENERIC_WRITE;
  int flags = O_CLOEXEC;
  flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
  bool truncate = false;
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; truncate = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: truncate = true; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (truncate && !wantWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool existed = true;
  if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) {
    struct stat st;
    existed = stat(name.c_str(), &st) == 0;
  }
  // Truncation waits until the sharing check has passed.
  int fd;
  do fd = open(name.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_unique<FileObject>();
  object->fd = fd;
  object->dev = st.st_dev;
  object->ino = st.st_ino;
  object->access = dwDesiredAccess & (GENERIC_READ | GENERIC_WRITE);
  object->share = dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!SharingAllows(table, st.st_dev, st.st_ino, object->access, object->share)) {
      close(fd);
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (truncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      int e = errno;
      close(fd);
      SetLastError(ErrnoToError(e));
      return INVALID_HANDLE_VALUE;
    }
    table.live.insert(object.get());
  }
  // Windows reports an existing file that CREATE_ALWAYS or OPEN_ALWAYS opened.
  SetLastError(existed ? (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS
                              ? ERROR_ALREADY_EXISTS
                              : ERROR_SUCCESS)
                       : ERROR_SUCCESS);
  return object.release();
}

BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* /*lpOverlapped*/) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  FileObject* f = LookUpFile(hFile);
  if (!f) return FALSE;
  if (!(f->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  auto* out = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t n = read(f->fd, out + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      return Fail(errno == EIO ? ERROR_READ_FAULT : ErrnoToError(errno));
    }
    if (n == 0) break;  // end of file
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, void* /*lpOverlapped*/) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  FileObject* f = LookUpFile(hFile);
  if (!f) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  auto* in = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = write(f->fd, in + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return Fail(errno == EIO ? ERROR_WRITE_FAULT : ErrnoToError(errno));
    }
    if (n == 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return Fail(ERROR_DISK_FULL);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, int64_t liDistanceToMove, int64_t* lpNewFilePointer,
                      DWORD dwMoveMethod) {
  FileObject* f = LookUpFile(hFile);
  if (!f) return FALSE;
  // The target is computed first, so that a move before the start fails and
  // leaves the pointer where it was.
  int64_t base = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    off_t here = lseek(f->fd, 0, SEEK_CUR);
    if (here < 0) return Fail(ErrnoToError(errno));
    base = here;
  } else if (dwMoveMethod == FILE_END) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return Fail(ErrnoToError(errno));
    base = st.st_size;
  } else if (dwMoveMethod != FILE_BEGIN) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  int64_t target;
  if (__builtin_add_overflow(base, liDistanceToMove, &target)) return Fail(ERROR_INVALID_PARAMETER);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  off_t result = lseek(f->fd, static_cast<off_t>(target), SEEK_SET);
  if (result < 0) return Fail(ErrnoToError(errno));
  if (lpNewFilePointer) *lpNewFilePointer = result;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  FileObject* f = LookUpFile(hFile);
  if (!f) return FALSE;
  if (!(f->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  off_t position = lseek(f->fd, 0, SEEK_CUR);
  if (position < 0) return Fail(ErrnoToError(errno));
  if (ftruncate(f->fd, position) != 0) return Fail(ErrnoToError(errno));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Counts the changes the system reported since the last look against the
// handles watching the files. A lost report (the queue overflowed) counts
// against every watched handle. The caller holds the table's lock.
void CollectFileChanges(HandleTable& table) {
  if (table.notify < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(table.notify, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      for (HandleObject* object : table.live) {
        if (object->watch < 0 || (event->wd != object->watch && !(event->mask & IN_Q_OVERFLOW))) continue;
        // A lost report may have been a write.
        if (event->mask & (IN_MODIFY | IN_Q_OVERFLOW)) ++object->changes;
        if (event->mask & (IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF)) ++object->others;
        // A watch the system ended may be given to another file later.
        if (event->mask & IN_IGNORED) {
          object->watch = -1;
          object->lost = true;
        }
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Ends the handle's watch unless another handle shares it (the system
// gives every file one watch). The caller holds the table's lock.
void EndWatch(HandleTable& table, HandleObject* object) {
  if (object->watch < 0) return;
  const int watch = object->watch;
  object->watch = -1;
  for (HandleObject* other : table.live)
    if (other->watch == watch) return;
  inotify_rm_watch(table.notify, watch);
}

// The file or mapping object of a handle, or null. The caller holds the
// table's lock.
HandleObject* LookUpWatchable(HandleTable& table, HANDLE handle) {
  auto* object = static_cast<HandleObject*>(handle);
  if (!table.live.count(object) || object->kind == HandleObject::Kind::Find) return nullptr;
  return object;
}

int DescriptorOf(const HandleObject* object) {
  return object->kind == HandleObject::Kind::Mapping ? static_cast<const MappingObject*>(object)->fd
                                                     : static_cast<const FileObject*>(object)->fd;
}

}  // namespace

BOOL WatchFileChanges(HANDLE hFile) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  HandleObject* object = LookUpWatchable(table, hFile);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (object->watch >= 0) return TRUE;
  if (table.notify < 0) table.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (table.notify < 0) return Fail(ErrnoToError(errno));
  // Reports of earlier changes belong to the handles that watched then.
  CollectFileChanges(table);
  // The descriptor's link names the open file itself, whatever its name is
  // now.
  const std::string path = "/proc/self/fd/" + std::to_string(DescriptorOf(object));
  const int watch =
      inotify_add_watch(table.notify, path.c_str(), IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
  if (watch < 0) return Fail(ErrnoToError(errno));
  object->watch = watch;
  object->changes = 0;
  object->others = 0;
  object->lost = false;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileChangeCount(HANDLE hFile, BOOL bReset) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  HandleObject* object = LookUpWatchable(table, hFile);
  if (object == nullptr) return 0;
  CollectFileChanges(table);
  const DWORD changes = object->changes;
  if (bReset) object->changes = 0;
  return changes;
}

BOOL GetFileChangeCounts(HANDLE hFile, FILE_CHANGE_COUNTS* lpCounts, BOOL bReset) {
  if (lpCounts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpCounts = FILE_CHANGE_COUNTS{};
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  HandleObject* object = LookUpWatchable(table, hFile);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  CollectFileChanges(table);
  lpCounts->Writes = object->changes;
  lpCounts->Others = object->others;
  lpCounts->Watched = object->watch >= 0 && !object->lost;
  if (bReset) object->changes = object->others = 0;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
  auto* object = static_cast<HandleObject*>(hObject);
  HandleTable& table = Handles();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    if (!table.live.count(object) || object->kind == HandleObject::Kind::Find) return Fail(ERROR_INVALID_HANDLE);
    CollectFileChanges(table);
    EndWatch(table, object);
    table.live.erase(object);
  }
  if (object->kind == HandleObject::Kind::Mapping) {
    delete object;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  auto* f = static_cast<FileObject*>(object);
  int rc = close(f->fd);
  int e = errno;
  delete f;
  // A failed close can be the first report of a failed delayed write.
  if (rc != 0 && e != EINTR) return Fail(ErrnoToError(e));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HANDLE FindFirstFileW(const char16_t* lpFileName, WIN32_FIND_DATAW* lpFindFileData) {
  const std::string name = NameToUtf8(lpFileName);
  if (name.empty() || !lpFindFileData) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_unique<FindObject>();
  size_t slash = name.rfind('/');
  find->folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  find->pattern = slash == std::string::npos ? name : name.substr(slash + 1);
  if (find->pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (find->pattern.find_first_of("*?") == std::string::npos) {
    // A plain name needs no folder listing (and works in folders that cannot
    // be listed).
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
      SetLastError(ErrnoToError(errno));
      return INVALID_HANDLE_VALUE;
    }
    FillFindData(name, find->pattern, st, lpFindFileData);
  } else {
    // Only "*" and "?" are wildcards; everything else matches itself.
    std::string pattern;
    for (char c : find->pattern) {
      if (c == '[' || c == ']' || c == '\\') pattern += '\\';
      pattern += c;
    }
    find->pattern = pattern;
    find->dir = opendir(find->folder.empty() ? "." : find->folder.c_str());
    if (!find->dir) {
      SetLastError(ErrnoToError(errno) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno));
      return INVALID_HANDLE_VALUE;
    }
    if (!NextMatch(*find, lpFindFileData)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  table.live.insert(find.get());
  SetLastError(ERROR_SUCCESS);
  return find.release();
}

BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW* lpFindFileData) {
  auto* object = static_cast<HandleObject*>(hFindFile);
  {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    if (!table.live.count(object) || object->kind != HandleObject::Kind::Find)
      return Fail(ERROR_INVALID_HANDLE);
  }
  auto* find = static_cast<FindObject*>(object);
  if (!find->dir || !lpFindFileData || !NextMatch(*find, lpFindFileData)) return Fail(ERROR_NO_MORE_FILES);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  auto* object = static_cast<HandleObject*>(hFindFile);
  HandleTable& table = Handles();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    if (!table.live.count(object) || object->kind != HandleObject::Kind::Find)
      return Fail(ERROR_INVALID_HANDLE);
    table.live.erase(object);
  }
  delete object;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteFileW(const char16_t* lpFileName) {
  const std::string name = NameToUtf8(lpFileName);
  if (name.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return Fail(ErrnoToError(errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  for (HandleObject* object : table.live) {
    if (object->kind != HandleObject::Kind::File) continue;
    auto* f = static_cast<FileObject*>(object);
    if (f->dev == st.st_dev && f->ino == st.st_ino && !(f->share & FILE_SHARE_DELETE))
      return Fail(ERROR_SHARING_VIOLATION);
  }
  if (unlink(name.c_str()) != 0) return Fail(ErrnoToError(errno));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetTempPathW(DWORD nBufferLength, char16_t* lpBuffer) {
  const char* dir = std::getenv("TMPDIR");
  std::u16string path = Utf8ToUtf16(dir && *dir ? dir : "/tmp");
  if (path.size() >= nBufferLength || !lpBuffer) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(lpBuffer, path.data(), path.size() * sizeof(char16_t));
  lpBuffer[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

const char* SystemErrorText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough storage is available to process this command.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_NEGATIVE_SEEK:
      return "An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    default: return "Unknown error.";
  }
}
