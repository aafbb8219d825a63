/*
 * Reads from one source at a time (a string, a byte array, a memory block or a stream) through a
 * shared position_ and length_. CopyAt alone copies bytes, clamping the count to what is left.
 * ReadBytes moves the position by what was copied, while the Find methods look at most kLookAhead
 * bytes ahead without moving it. Reset frees an owned stream and returns to an empty byte-array
 * source.
 */
#include "CorvanPDFLibraryBuffer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Classes.h"

TOPLBuffer::TOPLBuffer() = default;

TOPLBuffer::~TOPLBuffer() { Reset(); }

void TOPLBuffer::Reset() {
  // Only an owned stream is deleted, but streamSource_ is cleared either way so no later read
  // reaches it.
  if (ownsStream_) delete streamSource_;
  sourceKind_ = kSourceByteArray;
  length_ = 0;
  position_ = 0;
  stringSource_.clear();
  byteArraySource_.clear();
  streamSource_ = nullptr;
  pointerSource_ = nullptr;
  pointerLimit_ = 0;
  ownsStream_ = false;
}

void TOPLBuffer::SetSourceString(const std::string& s) {
  Reset();
  stringSource_ = s;
  sourceKind_ = kSourceString;
  length_ = static_cast<int64_t>(stringSource_.size());
  position_ = 0;
}

void TOPLBuffer::Seek(int64_t position) {
  // Out-of-range positions are ignored. length_ itself is allowed and leaves nothing to read.
  if (position < 0 || position > length_) return;
  position_ = position;
}

int64_t TOPLBuffer::CopyAt(uint8_t* out, int64_t count) {
  count = std::min(count, length_ - position_);
  if (count <= 0) return 0;
  const auto at = static_cast<size_t>(position_);
  const auto n = static_cast<size_t>(count);
  switch (sourceKind_) {
    case kSourceString:
      std::memcpy(out, stringSource_.data() + at, n);
      return count;
    case kSourceByteArray:
      std::memcpy(out, byteArraySource_.data() + at, n);
      return count;
    case kSourceMemory:
      if (!pointerSource_ || position_ + count > pointerLimit_) return 0;
      std::memcpy(out, pointerSource_ + at, n);
      return count;
    case kSourceStream: {
      if (!streamSource_) return 0;
      // The stream is repositioned on every read, so position_ rather than the stream's own
      // position decides what is read. A failed read counts as 0 bytes.
      streamSource_->SetPosition(position_);
      const int64_t got = streamSource_->Read(out, count);
      return std::max<int64_t>(got, 0);
    }
    default:
      return 0;
  }
}

TOPLByteArray TOPLBuffer::ReadBytes(int32_t count) {
  TOPLByteArray bytes;
  const int64_t available = std::min<int64_t>(count, length_ - position_);
  if (available <= 0) return bytes;
  bytes.resize(static_cast<size_t>(available));
  const int64_t got = CopyAt(bytes.data(), available);
  bytes.resize(static_cast<size_t>(got));
  position_ += got;
  return bytes;
}

std::string TOPLBuffer::ReadString(int32_t count) {
  const TOPLByteArray bytes = ReadBytes(count < 0 ? 0 : count);
  return std::string(bytes.begin(), bytes.end());
}

template <typename Match>
int64_t TOPLBuffer::Scan(Match match) {
  // The window is read and the position put back, so that every source
  // kind is searched the same way.
  std::array<uint8_t, kLookAhead> window;
  // Gives the offset from position_ of the first matching byte. It gives -1 when none of the next
  // kLookAhead bytes match, even if a match lies further on.
  const int64_t got = CopyAt(window.data(), kLookAhead);
  for (int64_t i = 0; i < got; ++i)
    if (match(window[static_cast<size_t>(i)])) return i;
  return -1;
}

int64_t TOPLBuffer::FindByte(uint8_t value) {
  return Scan([value](uint8_t b) { return b == value; });
}

int64_t TOPLBuffer::FindByteIn(const TOPLByteArray& bytes) {
  std::array<bool, 256> in{};
  for (uint8_t b : bytes) in[b] = true;
  return Scan([&in](uint8_t b) { return in[b]; });
}

int64_t TOPLBuffer::FindByteNotIn(const TOPLByteArray& bytes) {
  std::array<bool, 256> in{};
  for (uint8_t b : bytes) in[b] = true;
  return Scan([&in](uint8_t b) { return !in[b]; });
}
