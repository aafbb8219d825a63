// A forward reader over a block of bytes with a 64-bit position, with
// look-ahead for the next delimiter or non-blank byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TStream;

using TOPLByteArray = std::vector<uint8_t>;

class TOPLBuffer {
public:
  TOPLBuffer();
  ~TOPLBuffer();
  TOPLBuffer(const TOPLBuffer&) = delete;
  TOPLBuffer& operator=(const TOPLBuffer&) = delete;

  // Drops the source (freeing an owned stream): an empty buffer.
  void Reset();
  // Reads from a copy of s, from position 0.
  void SetSourceString(const std::string& s);

  int64_t Position() const { return position_; }
  int64_t Length() const { return length_; }

  // Sets the position; a negative one or one beyond Length is ignored.
  void Seek(int64_t position);
  // The next min(count, Length - Position) bytes; the position moves past
  // them. Empty when that number is 0 or less.
  TOPLByteArray ReadBytes(int32_t count);
  std::string ReadString(int32_t count);

  // Offsets from the position of the next byte equal to value, in bytes, or
  // not in bytes; -1 when none lies within the next 1024 bytes. The
  // position does not move.
  int64_t FindByte(uint8_t value);
  int64_t FindByteIn(const TOPLByteArray& bytes);
  int64_t FindByteNotIn(const TOPLByteArray& bytes);

  // How far the look-ahead searches.
  static constexpr int32_t kLookAhead = 1024;

private:
  enum : uint8_t { kSourceString = 0, kSourceMemory = 1, kSourceByteArray = 2, kSourceStream = 3 };

  // Copies up to count bytes at the position into out; returns how many.
  int64_t CopyAt(uint8_t* out, int64_t count);
  template <typename Match>
  int64_t Scan(Match match);

  int64_t position_ = 0;
  int64_t length_ = 0;
  uint8_t sourceKind_ = kSourceByteArray;
  std::string stringSource_;
  TOPLByteArray byteArraySource_;
  TStream* streamSource_ = nullptr;
  const uint8_t* pointerSource_ = nullptr;
  int64_t pointerLimit_ = 0;
  bool ownsStream_ = false;
};
