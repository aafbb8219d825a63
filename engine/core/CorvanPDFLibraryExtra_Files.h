// File, stream and system helpers: a file stream opened by a wide (UTF-16)
// name, file-name pieces, existence and deletion by wide name, the temporary
// folder, whether a COM class is installed, unique tags and insertion of text
// into a memory stream. "/" separates folders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Classes.h"
#include "WinTypes.h"

// Open modes: kWideFileCreate creates or truncates for reading and writing,
// shared with nobody. Any other value opens an existing file: the low two
// bits give the access (0 read, 1 write, 2 both; 3 is invalid), bits 4 to 7
// the sharing (0 and 1 exclusive, 2 others may read, 3 others may write,
// 4 others may do both; higher values are invalid).
constexpr uint16_t kWideFileCreate = 0xFFFF;

class TOrvelPDFWideFileStream : public TStream {
public:
  // Raises EFCreateError "Error" when the file cannot be opened or created,
  // also for an invalid mode.
  TOrvelPDFWideFileStream(const std::u16string& FileName, uint16_t Mode);
  ~TOrvelPDFWideFileStream() override;
  TOrvelPDFWideFileStream(const TOrvelPDFWideFileStream&) = delete;
  TOrvelPDFWideFileStream& operator=(const TOrvelPDFWideFileStream&) = delete;

  // The bytes read; fewer than count only at the end of the file. A failing
  // read raises EReadError, so that it cannot pass for the end of the file.
  int64_t Read(void* buffer, int64_t count) override;
  // The bytes written. A failing write (a full disk, say) raises EWriteError.
  int64_t Write(const void* buffer, int64_t count) override;
  // The new position, or -1 when the system refuses the move.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Ends the file at newSize, leaving the position there; raises EOSError
  // when the system refuses.
  void SetSize(int64_t newSize) override;

  HANDLE Handle;
};

std::unique_ptr<TOrvelPDFWideFileStream> OpenWideFileStream(const std::u16string& FileName, uint16_t Mode);
// The handle of an existing file opened as Mode says, or INVALID_HANDLE_VALUE.
HANDLE OpenWideFileHandle(const std::u16string& FileName, uint16_t Mode);
// The handle of a created or truncated file, or INVALID_HANDLE_VALUE.
HANDLE CreateWideFileHandle(const std::u16string& FileName);

// What identifies a file on disk: device, inode, size, modification time
// and change time. A file rewritten in place keeps device and inode and
// changes size or times: even a rewrite that puts the modification time
// back (as copies that keep times do) changes the change time, which no
// program can set. A file deleted and made anew under its name gets
// another inode. The change time moves with changes that leave every byte
// as it was too (mode, owner, links, a move), and the modification time
// with a touch: an identity that moved says that the file may have
// changed, not that it did.
struct TOrvelPDFFileIdentity {
  bool Known = false;
  uint32_t Volume = 0;
  uint64_t Index = 0;
  uint64_t Size = 0;
  int64_t WriteTime = 0;
  int64_t ChangeTime = 0;
  uint32_t Links = 0;  // the names the file has
  bool operator==(const TOrvelPDFFileIdentity&) const = default;
  // Whether both are known and the same file (device and inode), whatever
  // its size and times.
  bool SameFile(const TOrvelPDFFileIdentity& Other) const {
    return Known && Other.Known && Volume == Other.Volume && Index == Other.Index;
  }

  // The file behind an open file (or mapping) handle, as it is now.
  static TOrvelPDFFileIdentity OfHandle(HANDLE Handle);
  // The file a name gives, as it is now; not Known when it cannot be read.
  static TOrvelPDFFileIdentity OfName(const std::u16string& FileName);
};

// Whether the file behind a handle (file or mapping) that is watched for
// changes (WatchFileChanges) may have been written since it had the
// identity Was; Now gets its identity as it is now. It may have been when a
// write was reported, when its size moved, or when its identity moved and
// the watch cannot vouch for it: no watch, or none of the changes that
// leave the bytes alone (mode, owner, times, links, a move) reported.
bool FileMayHaveBeenWritten(HANDLE Handle, const TOrvelPDFFileIdentity& Was, TOrvelPDFFileIdentity& Now);

// The SHA-256 digest of the whole file behind a file handle as it is now;
// empty when it cannot be read (or when it changed while it was read).
std::string DigestOfFile(HANDLE File);

// The bytes of a whole file, read-only: a view of the file itself (mapped
// where the file can be mapped) or of bytes held in memory. Searching and
// cutting out work as on a byte string, with the same positions and the
// same out_of_range errors.
class TOrvelPDFFileBytes {
public:
  static constexpr size_t npos = std::string_view::npos;

  TOrvelPDFFileBytes() = default;
  TOrvelPDFFileBytes& operator=(std::string Bytes);

  const char* data() const { return view_.data(); }
  size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  char operator[](size_t Index) const { return view_[Index]; }
  std::string_view View() const { return view_; }
  operator std::string_view() const { return view_; }

  size_t find(std::string_view What, size_t From = 0) const { return view_.find(What, From); }
  size_t rfind(std::string_view What, size_t From = npos) const { return view_.rfind(What, From); }
  std::string substr(size_t From, size_t Count = npos) const { return std::string(view_.substr(From, Count)); }
  int compare(size_t From, size_t Count, std::string_view What) const { return view_.compare(From, Count, What); }

  void clear();
  // Drops the first Count bytes (all when Count is larger).
  void DropFront(size_t Count) { view_.remove_prefix(std::min(Count, view_.size())); }
  // Whether the bytes are a view of the file rather than a copy.
  bool Mapped() const { return mapped_; }
  // What holds the bytes: views of them stay valid while it is kept, even
  // after these bytes are cleared or replaced.
  const std::shared_ptr<const void>& Keeper() const { return keeper_; }
  // The file the bytes were read from (not Known for bytes of another
  // stream), as it was when they were read.
  const TOrvelPDFFileIdentity& Identity() const { return identity_; }
  // Whether the bytes are still those of the file read. A change that
  // leaves every byte as it was (mode, owner, times, links, a move or a new
  // name) is none: the identity the file has then becomes theirs. A view
  // is no longer once a read of it met a part cut off, or once its file may
  // have been written (FileMayHaveBeenWritten): what was read before is
  // gone. Bytes read whole are judged by the file's content: the same
  // bytes, written again, are still theirs. Bytes of another stream always
  // are. Once not, never again.
  bool Unchanged() const;

  // How many bytes were read, also those dropped in front.
  size_t WholeSize() const { return whole_.size(); }
  // The SHA-256 digest of the bytes read (also those dropped in front),
  // taken once when first asked: while they are unchanged, they are what
  // was read.
  const std::string& Digest() const;

  // The file the bytes were read from, as it is now, becomes their
  // identity: after the document's own save has replaced that file (which
  // changes nothing the bytes show).
  void Renew();
  // Turns a view of the file into bytes of its own, at the same addresses,
  // so that what was read stays as it was when the file is then written in
  // place; the bytes are no view of the file any more.
  void Detach();

  // A view of a large file gives back the memory of the pages read so far:
  // they stay in the system's file cache and are read again when needed.
  void ReleaseReadPages() const;

  // The whole stream from position 0: a read-only view of the file when the
  // stream is a file that can be mapped, else the bytes read into memory.
  static TOrvelPDFFileBytes ReadWhole(TStream& Stream);

private:
  std::shared_ptr<const void> keeper_;  // what holds the bytes
  std::string_view view_;
  std::string_view whole_;  // every byte read, also those dropped in front
  bool mapped_ = false;
  // The file as the bytes were last found to be its bytes.
  mutable TOrvelPDFFileIdentity identity_;
  mutable bool changed_ = false;
  mutable std::string digest_;
  // The mapping of the file read (a view's or a watch's), to ask about it.
  std::shared_ptr<void> mapping_;
  const void* viewBase_ = nullptr;
};

bool WideFileExists(const std::u16string& FileName);
bool DeleteWideFile(const std::u16string& FileName);

// The part after the last "/"; the whole text when there is none.
std::u16string ExtractWideFileName(const std::u16string& FileName);
// The part up to and including the last "/"; empty when there is none.
std::u16string ExtractWideFilePath(const std::u16string& FileName);
// The file-name part from its last "." on; empty when it has no ".".
std::u16string ExtractWideFileExt(const std::u16string& FileName);
// The temporary folder, always ending with "/".
std::u16string GetWideTempPath();

// Whether a COM class is installed under ProgID.
bool ProgIDRegistered(const std::u16string& ProgID);

// Eight lower-case hexadecimal digits from the MD5 of a new GUID and the
// current time; the document services name the fonts they create with it.
std::string NewUniqueTag();

// Inserts Text at Position (0 to the stream's size) and moves the stream's
// position with the bytes it stood on. Raises EStreamError for a position
// outside the stream.
void InsertTextIntoStream(TMemoryStream& Stream, const std::string& Text, int64_t Position);
