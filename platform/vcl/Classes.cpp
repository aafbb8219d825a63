#include "Classes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "LargeBlocks.h"
#include "SysTime.h"

namespace {

// The largest single read or write passed to the system at once.
constexpr int64_t kMaxChunk = 1 << 30;

}  // namespace

// ---------------------------------------------------------------------------
// TStream

int64_t TStream::Size() {
  int64_t position = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EReadError("Stream read error");
  const int64_t total = count;
  char buffer[65536];
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, sizeof buffer);
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    count -= n;
  }
  return total;
}

std::string TStream::ReadRest() {
  int64_t position = Position();
  int64_t size = Size();
  std::string result;
  if (size > position) {
    const auto count = static_cast<size_t>(size - position);
    // Its memory is mapped in before it is read into, not a page fault at
    // a time.
    SizeFreshBuffer(result, count);
    result.resize(static_cast<size_t>(Read(result.data(), static_cast<int64_t>(result.size()))));
  }
  return result;
}

// ---------------------------------------------------------------------------
// TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, Memory() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const int64_t end = CheckedAdd(position_, count);
  const char* bytes = static_cast<const char*>(buffer);
  if (block_) {
    // Within the handed-over block's room the bytes go where they belong;
    // a gap beyond the content is zeros.
    if (static_cast<uint64_t>(end) <= blockRoom_) {
      char* base = Memory();
      if (static_cast<size_t>(position_) > blockSize_) std::memset(base + blockSize_, 0, static_cast<size_t>(position_) - blockSize_);
      std::memcpy(base + position_, bytes, static_cast<size_t>(count));
      blockSize_ = std::max(blockSize_, static_cast<size_t>(end));
      position_ = end;
      return count;
    }
    MoveBlockToString();
  }
  // What lies within the content overwrites it; the rest is appended, so
  // that new bytes are copied once and never cleared first. A position
  // beyond the end leaves zeros in the gap.
  if (position_ > Size()) data_.resize(static_cast<size_t>(position_));
  const int64_t inside = Size() - position_;
  const int64_t overwritten = std::min(count, inside);
  if (overwritten > 0) std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(overwritten));
  if (overwritten < count) data_.append(bytes + overwritten, static_cast<size_t>(count - overwritten));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : Size();
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;  // position unchanged
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  if (block_ && static_cast<uint64_t>(newSize) <= blockRoom_) {
    if (static_cast<size_t>(newSize) > blockSize_)
      std::memset(Memory() + blockSize_, 0, static_cast<size_t>(newSize) - blockSize_);
    blockSize_ = static_cast<size_t>(newSize);
  } else {
    MoveBlockToString();
    data_.resize(static_cast<size_t>(newSize));
  }
  position_ = std::min(position_, newSize);
}

void TMemoryStream::Adopt(TPixelBlock block, size_t start, size_t size, size_t capacity) {
  data_ = std::string();
  const TPixelBlockDelete made = block.get_deleter();
  block_ = std::unique_ptr<uint8_t[], TPixelBlockRelease>(
      block.release(), TPixelBlockRelease{made, start + std::max(capacity, size)});
  blockStart_ = block_ ? start : 0;
  blockRoom_ = block_ ? std::max(capacity, size) : 0;
  blockSize_ = block_ ? size : 0;
  position_ = 0;
}

void TMemoryStream::MoveBlockToString() const {
  if (!block_) return;
  data_.assign(Memory(), blockSize_);
  block_.reset();
  blockStart_ = blockSize_ = blockRoom_ = 0;
}

const std::string& TMemoryStream::DataString() const {
  MoveBlockToString();
  return data_;
}

std::string& TMemoryStream::DataString() {
  MoveBlockToString();
  return data_;
}

int64_t TPointerStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TPointerStream::Write(const void*, int64_t) { return 0; }

int64_t TPointerStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;  // position unchanged
  position_ = target;
  return position_;
}

void TPointerStream::SetSize(int64_t) { throw EStreamError("Stream is read-only"); }

void TMemoryStream::Clear() {
  block_.reset();
  blockStart_ = blockSize_ = blockRoom_ = 0;
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  int64_t size = stream.Size();
  if (size < 0) throw EReadError("Stream read error");
  std::string data(static_cast<size_t>(size), '\0');
  stream.ReadBuffer(data.data(), size);
  block_.reset();
  blockStart_ = blockSize_ = blockRoom_ = 0;
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(Memory(), static_cast<int64_t>(ContentSize()));
}

void TMemoryStream::LoadFromFile(const std::u16string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::u16string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : fileName_(fileName) {
  const std::string path = Utf16ToUtf8(fileName);
  if ((mode & fmCreate) == fmCreate) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    return;
  }
  int flags;
  switch (mode & 0x3) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: throw EFOpenError("Cannot open file \"" + path + "\". Invalid mode");
  }
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + path + "\". Is a directory");
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t total = 0;
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t got = ::read(fd_, out + total, static_cast<size_t>(std::min(count, kMaxChunk)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += got;
    count -= got;
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t total = 0;
  auto* in = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t put = ::write(fd_, in + total, static_cast<size_t>(std::min(count, kMaxChunk)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    total += put;
    count -= put;
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) throw EStreamError("Stream size error");
  if (Position() > newSize) SetPosition(newSize);
}

// ---------------------------------------------------------------------------
// TReplacingFileStream

namespace {

// Links in a chain beyond this are taken for a loop, as the system does.
constexpr int kMaxLinkDepth = 40;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return path;
    link.resize(static_cast<size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
  }
  throw EFCreateError("Cannot create file \"" + path + "\". Too many levels of symbolic links");
}

// The longest name the folder takes for an entry.
size_t LongestName(const std::string& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : 255;
}

// The first bytes of a UTF-8 name that fit in length, cut between
// characters.
std::string CutName(const std::string& name, size_t length) {
  if (name.size() <= length) return name;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return name.substr(0, length);
}

// The permission bits the process gives a new file: what creating one
// with 0666 leaves after the file-creation mask. The mask is read, not set
// and put back, so that no other thread creates a file under a wrong one.
mode_t NewFileMode() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned int value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

// A new file beside the target, under an unguessable name that no file has,
// readable and writable by its owner alone.
int CreateTemporaryBeside(const std::string& target, std::string& temporary) {
  const size_t slash = target.rfind('/');
  const std::string folder = FolderOf(target);
  constexpr size_t kAdded = 1 + 1 + 16 + 4;  // ".", ".", the tag, ".tmp"
  const size_t longest = LongestName(folder);
  const std::string name =
      CutName(target.substr(slash == std::string::npos ? 0 : slash + 1), longest > kAdded ? longest - kAdded : 0);
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t tag = 0;
    RandomBytes(&tag, sizeof tag);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(tag));
    temporary = folder + "/." + name + suffix;
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) temporary.clear();
      return fd;
    }
  }
  temporary.clear();
  return -1;
}

// Writes all of count bytes at offset; false with errno set when the
// system refuses.
bool WriteAllAt(int fd, const char* data, size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, data, std::min<size_t>(count, kMaxChunk), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    count -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace

void IgnoreFileSizeSignal() {
  // Looked at every time: a child process may have put the default back.
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) != 0) return;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

TReplacingFileStream::TReplacingFileStream(const std::u16string& fileName)
    : TFileStream(-1, fileName), target_(FollowLinks(Utf16ToUtf8(fileName))) {
  IgnoreFileSizeSignal();
  fd_ = CreateTemporaryBeside(target_, temporary_);
  if (fd_ < 0) throw EFCreateError("Cannot create file \"" + target_ + "\". " + std::strerror(errno));
}

TReplacingFileStream::~TReplacingFileStream() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void TReplacingFileStream::Fail(const std::string& what, int error) const {
  throw EWriteError("Cannot write file \"" + target_ + "\". " + what + std::strerror(error));
}

int64_t TReplacingFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (fd_ < 0) Fail("", EBADF);
  auto* in = static_cast<const char*>(buffer);
  int64_t total = 0;
  while (total < count) {
    const ssize_t put = ::write(fd_, in + total, static_cast<size_t>(std::min(count - total, kMaxChunk)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("", put == 0 ? ENOSPC : errno);
    total += put;
  }
  return total;
}

void TReplacingFileStream::CopyIntoLinkedTarget(int target, const struct stat& old, int64_t size, bool& touched) {
  // Opened for writing through the handle already held, not by name: the
  // file written is the file looked at.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", target);
  const int fd = ::open(self, O_WRONLY | O_CLOEXEC);
  if (fd < 0) Fail("", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) Fail("", errno);
  if (opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) Fail("", ESTALE);
  // Room for the whole content first, so that a full disk stops the copy
  // before it overwrites anything.
  const int room = size > 0 ? ::posix_fallocate(fd, 0, static_cast<off_t>(size)) : 0;
  if (room != 0 && room != EOPNOTSUPP && room != EINVAL) Fail("", room);
  std::vector<char> block(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
  for (int64_t at = 0; at < size;) {
    const ssize_t got = ::pread(fd_, block.data(), block.size(), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("", got == 0 ? EIO : errno);
    touched = true;
    if (!WriteAllAt(fd, block.data(), static_cast<size_t>(got), static_cast<off_t>(at))) Fail("", errno);
    at += got;
  }
  touched = true;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) Fail("", errno);
}

void TReplacingFileStream::Commit() {
  if (fd_ < 0) Fail("Already written: ", EBADF);
  // The file the name gives is looked at once, through a handle that does
  // not follow a link put there since the name was resolved: whether it is
  // written in place or replaced, and the mode and owner it passes on, are
  // all of that one file, whatever the name gives a moment later.
  const int target = ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (target < 0 && errno != ENOENT) Fail("", errno);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{target};
  struct stat old {};
  const bool replaces = target >= 0;
  if (replaces && ::fstat(target, &old) != 0) Fail("", errno);
  if (replaces && S_ISLNK(old.st_mode)) Fail("Not a plain file: ", ELOOP);
  if (replaces && !S_ISREG(old.st_mode)) Fail("Not a plain file: ", EISDIR);
  replaced_ = replaces;
  replacedDevice_ = replaces ? old.st_dev : 0;
  replacedIndex_ = replaces ? old.st_ino : 0;
  if (replaces && old.st_nlink > 1) {
    // The other names of the file see the new content too. Until the copy
    // is on disk the temporary file holds the only whole copy of it, so a
    // failed copy leaves it where it is, and the message says where.
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    if (size < 0 || ::fsync(fd_) != 0) Fail("", errno);
    if (OnWriteInPlace) OnWriteInPlace(old.st_dev, old.st_ino);
    bool touched = false;
    try {
      CopyIntoLinkedTarget(target, old, size, touched);
    } catch (const EWriteError& e) {
      if (!touched) throw;
      const std::string kept = temporary_;
      temporary_.clear();
      throw EWriteError(std::string(e.what()) + ". The complete new content is in \"" + kept + "\"");
    }
    committedDevice_ = old.st_dev;
    committedIndex_ = old.st_ino;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return;
  }
  if (replaces) {
    // The owner first: changing it may clear the set-id bits.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Only the owner's group, or nothing, may be given away.
      (void)!::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  if (::fchmod(fd_, replaces ? old.st_mode & 07777 : NewFileMode()) != 0) Fail("Permissions: ", errno);
  // On disk before it takes the name: a crash leaves the old file or the
  // new one, never a part of it.
  if (::fsync(fd_) != 0) Fail("Flush: ", errno);
  struct stat written {};
  if (::fstat(fd_, &written) != 0) Fail("", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("Close: ", errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("Rename: ", errno);
  temporary_.clear();
  committedDevice_ = written.st_dev;
  committedIndex_ = written.st_ino;
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
}

void TReplacingFileStream::MoveOver(const std::u16string& source, const std::u16string& fileName) {
  {
    TFileStream from(source, fmOpenRead | fmShareDenyWrite);
    TReplacingFileStream to(fileName);
    to.CopyFrom(from, 0);
    to.Commit();
  }
  ::unlink(Utf16ToUtf8(source).c_str());
}
