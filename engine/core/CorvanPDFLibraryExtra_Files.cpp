#include "CorvanPDFLibraryExtra_Files.h"

#include <utility>

#include <vector>

#include "CorvanPDFLibraryDigest.h"
#include "CorvanPDFLibraryExtra.h"
#include "Files.h"
#include "Registry.h"
#include "SysTime.h"

namespace {

// Access and sharing of an open mode; false for an invalid mode.
bool DecodeOpenMode(uint16_t mode, DWORD& access, DWORD& share) {
  switch (mode & 3) {
    case 0: access = GENERIC_READ; break;
    case 1: access = GENERIC_WRITE; break;
    case 2: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return false;
  }
  switch ((mode >> 4) & 0xF) {
    case 0:
    case 1: share = 0; break;
    case 2: share = FILE_SHARE_READ; break;
    case 3: share = FILE_SHARE_WRITE; break;
    case 4: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return false;
  }
  return true;
}

[[noreturn]] void RaiseLastOSError() {
  DWORD code = GetLastError();
  throw EOSError("System Error.  Code: " + IntToStr(code) + ".\n" + SystemErrorText(code));
}

constexpr int64_t kMaxSystemCount = 1 << 30;  // per system call

size_t LastSeparator(const std::u16string& name) { return name.rfind(u'/'); }

}  // namespace

HANDLE OpenWideFileHandle(const std::u16string& FileName, uint16_t Mode) {
  DWORD access = 0, share = 0;
  if (!DecodeOpenMode(Mode, access, share)) return INVALID_HANDLE_VALUE;
  return CreateFileW(FileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateWideFileHandle(const std::u16string& FileName) {
  return CreateFileW(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TOrvelPDFWideFileStream::TOrvelPDFWideFileStream(const std::u16string& FileName, uint16_t Mode) {
  Handle = Mode == kWideFileCreate ? CreateWideFileHandle(FileName) : OpenWideFileHandle(FileName, Mode);
  if (Handle == INVALID_HANDLE_VALUE) throw EFCreateError("Error");
}

TOrvelPDFWideFileStream::~TOrvelPDFWideFileStream() {
  if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
}

int64_t TOrvelPDFWideFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    DWORD chunk = static_cast<DWORD>(std::min(count - done, kMaxSystemCount));
    DWORD got = 0;
    if (!ReadFile(Handle, out + done, chunk, &got, nullptr))
      throw EReadError(std::string("File read error: ") + SystemErrorText(GetLastError()));
    done += got;
    if (got < chunk) break;  // end of file
  }
  return done;
}

int64_t TOrvelPDFWideFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    DWORD chunk = static_cast<DWORD>(std::min(count - done, kMaxSystemCount));
    DWORD put = 0;
    if (!WriteFile(Handle, in + done, chunk, &put, nullptr))
      throw EWriteError(std::string("File write error: ") + SystemErrorText(GetLastError()));
    done += put;
  }
  return done;
}

int64_t TOrvelPDFWideFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                 : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                    : FILE_END;
  int64_t position = 0;
  if (!SetFilePointerEx(Handle, offset, &position, method)) return -1;
  return position;
}

void TOrvelPDFWideFileStream::SetSize(int64_t newSize) {
  int64_t position = 0;
  if (!SetFilePointerEx(Handle, newSize, &position, FILE_BEGIN) || !SetEndOfFile(Handle)) RaiseLastOSError();
}

std::unique_ptr<TOrvelPDFWideFileStream> OpenWideFileStream(const std::u16string& FileName, uint16_t Mode) {
  return std::make_unique<TOrvelPDFWideFileStream>(FileName, Mode);
}

bool WideFileExists(const std::u16string& FileName) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(FileName.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteWideFile(const std::u16string& FileName) { return DeleteFileW(FileName.c_str()) != FALSE; }

std::u16string ExtractWideFileName(const std::u16string& FileName) {
  size_t slash = LastSeparator(FileName);
  return slash == std::u16string::npos ? FileName : FileName.substr(slash + 1);
}

std::u16string ExtractWideFilePath(const std::u16string& FileName) {
  size_t slash = LastSeparator(FileName);
  return slash == std::u16string::npos ? std::u16string() : FileName.substr(0, slash + 1);
}

std::u16string ExtractWideFileExt(const std::u16string& FileName) {
  std::u16string name = ExtractWideFileName(FileName);
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string GetWideTempPath() {
  std::vector<char16_t> buffer(1025, 0);
  DWORD n = GetTempPathW(1024, buffer.data());
  std::u16string path = n > 0 && n < 1024 ? std::u16string(buffer.data(), n) : std::u16string();
  if (path.empty() || path.back() != u'/') path += u'/';
  return path;
}

bool ProgIDRegistered(const std::u16string& ProgID) {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(ProgID.c_str(), &clsid));
}

std::string NewUniqueTag() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) throw EOSError("No GUID could be created");
  // The GUID's bytes as they lie in memory: D1, D2 and D3 little-endian.
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(guid.D1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes += static_cast<char>(guid.D2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes += static_cast<char>(guid.D3 >> (8 * i));
  bytes.append(reinterpret_cast<const char*>(guid.D4), 8);
  bytes += FloatToLocaleText(Now());
  TMD5Digest digest;
  MD5OfString(bytes, digest);
  return MD5DigestToHex(digest).substr(0, 8);
}

void InsertTextIntoStream(TMemoryStream& Stream, const std::string& Text, int64_t Position) {
  if (Text.empty()) return;
  const int64_t size = Stream.Size();
  if (Position < 0 || Position > size) throw EStreamError("Insert position outside the stream");
  const int64_t p = Stream.Position();
  const int64_t length = static_cast<int64_t>(Text.size());
  int64_t tail = size - Position;
  // Lengthen the stream, then move the tail up block by block from its end.
  Stream.Seek(0, TSeekOrigin::soEnd);
  Stream.WriteString(Text);
  constexpr int64_t kBlock = 65536;
  std::vector<char> buffer(static_cast<size_t>(std::min(tail, kBlock)));
  int64_t end = size;
  while (tail > 0) {
    int64_t n = std::min(tail, kBlock);
    end -= n;
    Stream.SetPosition(end);
    Stream.ReadBuffer(buffer.data(), n);
    Stream.SetPosition(end + length);
    Stream.WriteBuffer(buffer.data(), n);
    tail -= n;
  }
  Stream.SetPosition(Position);
  Stream.WriteString(Text);
  Stream.SetPosition(p < Position ? p : p + length);
}

// ---------------------------------------------------------------------------
// Whole-file bytes

namespace {

// Smaller files are read: a mapping costs more than reading a few pages.
constexpr int64_t kSmallestMappedFile = 64 * 1024;

// Views from this size on give back the pages read (ReleaseReadPages):
// holding a smaller file costs less than reading its pages again.
constexpr size_t kSmallestReleasedView = size_t{8} << 20;

}  // namespace

TOrvelPDFFileBytes& TOrvelPDFFileBytes::operator=(std::string Bytes) {
  auto held = std::make_shared<const std::string>(std::move(Bytes));
  view_ = whole_ = *held;
  keeper_ = std::move(held);
  mapped_ = false;
  identity_ = TOrvelPDFFileIdentity();
  changed_ = false;
  digest_.clear();
  mapping_.reset();
  viewBase_ = nullptr;
  return *this;
}

void TOrvelPDFFileBytes::clear() {
  keeper_.reset();
  view_ = whole_ = std::string_view();
  mapped_ = false;
  identity_ = TOrvelPDFFileIdentity();
  changed_ = false;
  digest_.clear();
  mapping_.reset();
  viewBase_ = nullptr;
}

TOrvelPDFFileIdentity TOrvelPDFFileIdentity::OfHandle(HANDLE Handle) {
  TOrvelPDFFileIdentity identity;
  BY_HANDLE_FILE_INFORMATION information;
  if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(Handle, &information))
    return identity;
  identity.Known = true;
  identity.Volume = information.dwVolumeSerialNumber;
  identity.Index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  identity.Size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  identity.WriteTime = information.ftLastWriteTime;
  identity.ChangeTime = information.ftCreationTime;
  identity.Links = information.nNumberOfLinks;
  return identity;
}

TOrvelPDFFileIdentity TOrvelPDFFileIdentity::OfName(const std::u16string& FileName) {
  // Opened for nothing but asking: it shares everything with everyone.
  HANDLE handle = CreateFileW(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return TOrvelPDFFileIdentity();
  const TOrvelPDFFileIdentity identity = OfHandle(handle);
  CloseHandle(handle);
  return identity;
}

bool FileMayHaveBeenWritten(HANDLE Handle, const TOrvelPDFFileIdentity& Was, TOrvelPDFFileIdentity& Now) {
  // The identity first, the reports after: a change between the two is
  // then reported, not taken into an identity that no report explains.
  Now = TOrvelPDFFileIdentity::OfHandle(Handle);
  FILE_CHANGE_COUNTS counts{};
  const bool asked = GetFileChangeCounts(Handle, &counts, FALSE) != FALSE;
  if (asked && counts.Writes != 0) return true;
  if (!Now.Known) return true;
  if (Now == Was) return false;
  if (!Now.SameFile(Was) || Now.Size != Was.Size) return true;
  // Times or links moved: only a watch that saw them move, and saw no write,
  // tells that no byte did.
  return !(asked && counts.Watched && counts.Others != 0);
}

namespace {

// The digest of what a view of the mapping shows, or empty when the file
// was cut under the view while it was read.
std::string DigestOfMapping(HANDLE Mapping) {
  int64_t size = 0;
  if (!GetFileSizeEx(Mapping, &size) || size <= 0) return std::string();
  const void* view = MapViewOfFile(Mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return std::string();
  TSHA256Digest digest{};
  SHA256OfBytes(std::string_view(static_cast<const char*>(view), static_cast<size_t>(size)), digest);
  const bool whole = GetViewFaultCount(view) == 0;
  UnmapViewOfFile(view);
  return whole ? std::string(digest.begin(), digest.end()) : std::string();
}

}  // namespace

std::string DigestOfFile(HANDLE File) {
  const TOrvelPDFFileIdentity before = TOrvelPDFFileIdentity::OfHandle(File);
  if (!before.Known) return std::string();
  if (before.Size == 0) {
    TSHA256Digest digest{};
    SHA256OfBytes(std::string_view(), digest);
    return std::string(digest.begin(), digest.end());
  }
  HANDLE mapping = CreateFileMappingW(File, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return std::string();
  const std::string digest = DigestOfMapping(mapping);
  CloseHandle(mapping);
  // Written while it was read: the digest is of no file.
  if (TOrvelPDFFileIdentity::OfHandle(File) != before) return std::string();
  return digest;
}

const std::string& TOrvelPDFFileBytes::Digest() const {
  if (digest_.empty()) {
    TSHA256Digest digest{};
    SHA256OfBytes(whole_, digest);
    digest_.assign(digest.begin(), digest.end());
  }
  return digest_;
}

bool TOrvelPDFFileBytes::Unchanged() const {
  if (mapping_ == nullptr) return true;
  if (changed_) return false;
  if (mapped_ && GetViewFaultCount(viewBase_) != 0) {
    changed_ = true;
    return false;
  }
  TOrvelPDFFileIdentity now;
  if (!FileMayHaveBeenWritten(mapping_.get(), identity_, now)) {
    if (now != identity_) {
      // Moved by changes that leave the bytes alone: the reports that told
      // so are spent. A write reported meanwhile is judged again.
      FILE_CHANGE_COUNTS counts{};
      GetFileChangeCounts(mapping_.get(), &counts, TRUE);
      if (counts.Writes != 0) {
        changed_ = true;
        return false;
      }
      identity_ = now;
    }
    return true;
  }
  // A view's bytes come from the file: what it read before is gone. Bytes
  // held are what they are, and the file is judged by them: the reports
  // are spent first, so that a write during the comparison is reported.
  if (mapped_ || !now.Known || now.Size != whole_.size()) {
    changed_ = true;
    return false;
  }
  FILE_CHANGE_COUNTS counts{};
  GetFileChangeCounts(mapping_.get(), &counts, TRUE);
  now = TOrvelPDFFileIdentity::OfHandle(mapping_.get());
  if (!now.Known || now.Size != whole_.size() || DigestOfMapping(mapping_.get()) != Digest() ||
      TOrvelPDFFileIdentity::OfHandle(mapping_.get()) != now) {
    changed_ = true;
    return false;
  }
  identity_ = now;
  return true;
}

void TOrvelPDFFileBytes::Renew() {
  if (mapping_ == nullptr || changed_ || (mapped_ && GetViewFaultCount(viewBase_) != 0)) return;
  FILE_CHANGE_COUNTS counts{};
  GetFileChangeCounts(mapping_.get(), &counts, TRUE);
  identity_ = TOrvelPDFFileIdentity::OfHandle(mapping_.get());
}

void TOrvelPDFFileBytes::Detach() {
  if (!mapped_) return;
  if (!DetachViewOfFile(viewBase_))
    throw EOSError(std::string("The file's bytes cannot be kept: ") + SystemErrorText(GetLastError()));
  mapped_ = false;
  mapping_.reset();
}

void TOrvelPDFFileBytes::ReleaseReadPages() const {
  if (mapped_ && view_.size() >= kSmallestReleasedView) VirtualUnlock(view_.data(), view_.size());
}

TOrvelPDFFileBytes TOrvelPDFFileBytes::ReadWhole(TStream& Stream) {
  TOrvelPDFFileBytes bytes;
  auto* file = dynamic_cast<TOrvelPDFWideFileStream*>(&Stream);
  const TOrvelPDFFileIdentity identity =
      file != nullptr ? TOrvelPDFFileIdentity::OfHandle(file->Handle) : TOrvelPDFFileIdentity();
  if (identity.Known && identity.Size >= static_cast<uint64_t>(kSmallestMappedFile)) {
    HANDLE mapping = CreateFileMappingW(file->Handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The size the view shows, which the file had when it was mapped.
    int64_t size = 0;
    void* view = mapping != nullptr && GetFileSizeEx(mapping, &size) && size > 0
                     ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)
                     : nullptr;
    if (view != nullptr) {
      bytes.keeper_ = std::shared_ptr<const void>(view, [](const void* v) { UnmapViewOfFile(v); });
      bytes.mapping_ = std::shared_ptr<void>(mapping, [](void* m) { CloseHandle(m); });
      bytes.viewBase_ = view;
      bytes.view_ = bytes.whole_ = std::string_view(static_cast<const char*>(view), static_cast<size_t>(size));
      bytes.mapped_ = true;
      // Where no watch can be had, the identity alone tells of changes.
      WatchFileChanges(mapping);
      // The file as the view shows it; a file that changed between the look
      // and the mapping is seen as changed at the first check.
      bytes.identity_ = identity;
      return bytes;
    }
    if (mapping != nullptr) CloseHandle(mapping);
  }
  // Anything else is read from position 0. A file read into memory is
  // watched from before the read as a view is, so that a change of it that
  // leaves size and times as they were is seen alike.
  std::shared_ptr<void> watched;
  if (identity.Known) {
    if (HANDLE mapping = CreateFileMappingW(file->Handle, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
      watched = std::shared_ptr<void>(mapping, [](void* m) { CloseHandle(m); });
      WatchFileChanges(mapping);
    }
  }
  Stream.SetPosition(0);
  bytes = Stream.ReadRest();
  bytes.identity_ = identity;
  bytes.mapping_ = std::move(watched);
  // Read while another program wrote it: the bytes are not the file.
  if (identity.Known && (bytes.size() != identity.Size || !bytes.Unchanged() ||
                         (bytes.mapping_ == nullptr && TOrvelPDFFileIdentity::OfHandle(file->Handle) != identity)))
    throw EReadError("The file changed on disk while it was read");
  return bytes;
}
