// Streams of the class library: the abstract TStream, memory and file streams.
// Positions and sizes are 64-bit. ReadBuffer and WriteBuffer raise on short
// counts; Read and Write report how much they moved.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PixelBlocks.h"
#include "Rtl.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to count bytes; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  virtual int64_t Size();

  // Raise EReadError / EWriteError when fewer than count bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies count bytes from source's position; count 0 copies the whole of
  // source from its start. Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Byte-string conveniences.
  void WriteString(const std::string& data) { WriteBuffer(data.data(), static_cast<int64_t>(data.size())); }
  // Reads everything from the position to the end.
  std::string ReadRest();
};

// A stream over a growing block of memory. Its content is a byte string, or
// a block of memory handed over whole (Adopt) that it uses where it lies
// until a write or a new size needs more room than the block has, or until
// the content is asked for as a string: then it moves into a string.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string initial) : data_(std::move(initial)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return static_cast<int64_t>(ContentSize()); }

  void Clear();
  char* Memory() { return block_ ? reinterpret_cast<char*>(block_.get()) + blockStart_ : data_.data(); }
  const char* Memory() const { return block_ ? reinterpret_cast<const char*>(block_.get()) + blockStart_ : data_.data(); }
  // The whole content as a byte string (a handed-over block moves into it).
  const std::string& DataString() const;
  std::string& DataString();

  // Takes over block as the whole content: size bytes from start on, with
  // room up to capacity bytes from start for writes beyond them. The
  // position goes to 0.
  void Adopt(TPixelBlock block, size_t start, size_t size, size_t capacity);

  // Replaces the content with the whole of stream (from its start).
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::u16string& fileName);
  void SaveToFile(const std::u16string& fileName) const;

private:
  size_t ContentSize() const { return block_ ? blockSize_ : data_.size(); }
  // Moves a handed-over block's content into the string.
  void MoveBlockToString() const;

  mutable std::string data_;
  // A handed-over block goes back to the kept pixel blocks when let go.
  mutable std::unique_ptr<uint8_t[], TPixelBlockRelease> block_;
  mutable size_t blockStart_ = 0;
  mutable size_t blockSize_ = 0;
  mutable size_t blockRoom_ = 0;
  int64_t position_ = 0;
};

// A read-only stream over a block of memory that the caller owns and keeps
// unchanged while the stream lives: nothing is copied. Writing moves no
// bytes; changing the size raises EStreamError.
class TPointerStream : public TStream {
public:
  TPointerStream(const void* data, int64_t size) : data_(static_cast<const char*>(data)), size_(std::max<int64_t>(0, size)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return size_; }

  const char* Memory() const { return data_; }

private:
  const char* data_;
  int64_t size_;
  int64_t position_ = 0;
};

// File open modes, as the class library numbers them.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over a file. File names are wide strings, UTF-8 on disk. Opening
// fails with EFOpenError, creating with EFCreateError. Share modes are
// accepted and not enforced.
class TFileStream : public TStream {
public:
  TFileStream(const std::u16string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::u16string& FileName() const { return fileName_; }

protected:
  // Over a file already open; the stream closes it.
  TFileStream(int fd, const std::u16string& fileName) : fileName_(fileName), fd_(fd) {}

  std::u16string fileName_;
  int fd_ = -1;
};

// Makes a write cut by the process's file-size limit fail with EFBIG
// instead of ending the process with SIGXFSZ, so that a writer can clean
// up after itself (a half-written temporary file is removed, the old file
// stays). Only the default action is replaced: a handler someone else
// installed is left in place. The engine interface calls it when it is created, and every
// replacing file stream before it writes.
void IgnoreFileSizeSignal();

struct stat;

// A new file that replaces the file a name gives only when it is complete.
// The bytes go to a temporary file beside the file the name stands for: a
// symbolic link is followed to the file it names (and stays a link), so the
// temporary file lies in that file's folder. The temporary file is created
// for its owner alone, whatever the file it replaces allows, and its name
// stays within the longest name the folder takes. Commit flushes it to
// disk, gives it the permission bits (and, where allowed, the owner) of the
// file it replaces and renames it over that file; a new file gets the bits
// that creating a file gives. A file that has other hard links keeps them:
// the complete bytes are copied into it in place (room for them is taken
// first), and the temporary file goes only once that copy is on disk. A
// stream freed without Commit removes its temporary file and leaves the old
// file as it was. Creating raises EFCreateError, writing and committing
// EWriteError; every message names the file and the system's reason.
class TReplacingFileStream : public TFileStream {
public:
  explicit TReplacingFileStream(const std::u16string& fileName);
  ~TReplacingFileStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  void Commit();

  // The file the name gives once committed: its device and inode.
  uint64_t CommittedDevice() const { return committedDevice_; }
  uint64_t CommittedIndex() const { return committedIndex_; }
  // Whether Commit found a file to replace (or write in place), and that
  // file's device and inode, as the one look at it gave them.
  bool Replaced() const { return replaced_; }
  uint64_t ReplacedDevice() const { return replacedDevice_; }
  uint64_t ReplacedIndex() const { return replacedIndex_; }
  // Told the device and inode of the file that Commit is about to write in
  // place (a file of several names), before any byte of it is written: a
  // reader of that file keeps what it read by taking it aside now. An
  // exception from it stops the commit, leaving the file as it was.
  std::function<void(uint64_t Device, uint64_t Index)> OnWriteInPlace;

  // Moves a file written elsewhere over the file a name gives, as a stream
  // of this kind would write it; the source file is removed.
  static void MoveOver(const std::u16string& source, const std::u16string& fileName);

private:
  [[noreturn]] void Fail(const std::string& what, int error) const;
  // Copies the finished temporary file into the target in place; touched
  // tells whether the target's bytes were reached.
  void CopyIntoLinkedTarget(int target, const struct stat& old, int64_t size, bool& touched);

  std::string target_, temporary_;
  uint64_t committedDevice_ = 0, committedIndex_ = 0;
  bool replaced_ = false;
  uint64_t replacedDevice_ = 0, replacedIndex_ = 0;
};
