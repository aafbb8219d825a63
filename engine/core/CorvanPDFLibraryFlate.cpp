// Flate codec over zlib, and the PNG and TIFF predictors.
#include "CorvanPDFLibraryFlate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "CorvanPDFLibraryRaster_Kept.h"
#include "Files.h"
#include "LargeBlocks.h"
#include "Rtl.h"

namespace {

CORVAN_DECLARE_EXCEPTION(EFlateError, Exception)

size_t gDecodeLimit = kDefaultDecodeLimit;

// zlib counts in 32-bit units; longer buffers are fed in pieces.
constexpr size_t kMaxZChunk = UINT_MAX;

uInt ZChunk(size_t n) { return static_cast<uInt>(std::min(n, kMaxZChunk)); }

Bytef* ZBytes(const std::string& s, size_t pos) {
  return reinterpret_cast<Bytef*>(const_cast<char*>(s.data()) + pos);
}

// Level index 0 to 3: store, fastest, zlib's default, best.
std::string Compress(const std::string& s, int levelIndex) {
  static constexpr int kLevels[4] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                                     Z_BEST_COMPRESSION};
  z_stream zs{};
  if (deflateInit(&zs, kLevels[levelIndex]) != Z_OK) throw EFlateError("Flate compression could not start");
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&zs};

  std::string out;
  // Room for all of it (deflateBound), reserved but not cleared: the output
  // comes a block at a time, and data that compresses well touches little
  // of it.
  out.reserve(deflateBound(&zs, static_cast<uLong>(std::min<size_t>(s.size(), ULONG_MAX))));
  Bytef block[64 * 1024];
  size_t inPos = 0;
  for (;;) {
    const uInt inChunk = ZChunk(s.size() - inPos);
    zs.next_in = ZBytes(s, inPos);
    zs.avail_in = inChunk;
    zs.next_out = block;
    zs.avail_out = sizeof block;
    const int flush = inPos + inChunk == s.size() ? Z_FINISH : Z_NO_FLUSH;
    const int ret = deflate(&zs, flush);
    inPos += inChunk - zs.avail_in;
    out.append(reinterpret_cast<const char*>(block), sizeof block - zs.avail_out);
    if (ret == Z_STREAM_END) break;
    if (ret == Z_BUF_ERROR && zs.avail_out != 0) throw EFlateError("Flate compression made no progress");
    if (ret < 0 && ret != Z_BUF_ERROR) throw EFlateError("Flate compression failed");
  }
  return out;
}

// zlib's own memory for inflating, its state and its window, is the same
// few sizes for every stream. A few blocks of it are kept by the thread for
// the next stream: a document of many small streams would otherwise give
// the window back after each one, and the heap would shrink and grow again
// every time (each time clearing fresh pages).
constexpr size_t kKeptInflateBlocks = 4;
constexpr size_t kMostKeptInflateBlockBytes = size_t{64} << 10;
// Each block starts with its size, kept aligned as malloc aligns.
constexpr size_t kInflateBlockHeader = alignof(std::max_align_t);

struct TInflateBlocks {
  struct TBlock {
    uint8_t* Base = nullptr;
    size_t Bytes = 0;
  };
  std::array<TBlock, kKeptInflateBlocks> Kept{};
  size_t Count = 0;
  ~TInflateBlocks();
};

// Set once the thread's blocks are gone (as the thread ends): blocks are
// then taken from and given back to the heap.
thread_local bool tInflateBlocksGone = false;

TInflateBlocks::~TInflateBlocks() {
  for (size_t i = 0; i < Count; ++i) std::free(Kept[i].Base);
  Count = 0;
  tInflateBlocksGone = true;
}

TInflateBlocks* InflateBlocks() {
  if (tInflateBlocksGone) return nullptr;
  thread_local TInflateBlocks blocks;
  return &blocks;
}

voidpf TakeInflateBlock(voidpf, uInt items, uInt size) {
  // (Two 32-bit counts: their product fits.)
  const size_t bytes = size_t{items} * size_t{size};
  if (TInflateBlocks* blocks = InflateBlocks())
    for (size_t i = 0; i < blocks->Count; ++i)
      if (blocks->Kept[i].Bytes == bytes) {
        uint8_t* base = blocks->Kept[i].Base;
        blocks->Kept[i] = blocks->Kept[--blocks->Count];
        return base + kInflateBlockHeader;
      }
  auto* base = static_cast<uint8_t*>(std::malloc(bytes + kInflateBlockHeader));
  if (base == nullptr) return Z_NULL;
  std::memcpy(base, &bytes, sizeof bytes);
  return base + kInflateBlockHeader;
}

void GiveBackInflateBlock(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  uint8_t* base = static_cast<uint8_t*>(address) - kInflateBlockHeader;
  size_t bytes = 0;
  std::memcpy(&bytes, base, sizeof bytes);
  TInflateBlocks* blocks = InflateBlocks();
  if (blocks != nullptr && bytes <= kMostKeptInflateBlockBytes && blocks->Count < blocks->Kept.size()) {
    blocks->Kept[blocks->Count++] = {base, bytes};
    return;
  }
  std::free(base);
}

// Starts inflating s. After a valid zlib header that asks for no preset
// dictionary the data is read as raw deflate data with the largest window,
// so no running checksum is kept over the output (the checksum at the end
// is not read: damage shows in the deflate data itself). Any other start is
// left to zlib, which reports it as before. Gives where reading goes on.
size_t StartInflate(z_stream& zs, std::string_view s) {
  zs.zalloc = TakeInflateBlock;
  zs.zfree = GiveBackInflateBlock;
  zs.opaque = Z_NULL;
  if (s.size() >= 2) {
    const unsigned cmf = static_cast<uint8_t>(s[0]), flg = static_cast<uint8_t>(s[1]);
    if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0) {
      if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw EFlateError("Flate decompression could not start");
      return 2;
    }
  }
  if (inflateInit(&zs) != Z_OK) throw EFlateError("Flate decompression could not start");
  return 0;
}

// One call of inflate from inPos into out, as much as fits; what it did.
struct TInflateStep {
  size_t consumed = 0, produced = 0;
  int ret = Z_OK;
};

TInflateStep InflateStep(z_stream& zs, std::string_view s, size_t inPos, uint8_t* out, size_t room,
                         size_t inRoom = kMaxZChunk) {
  const uInt inChunk = ZChunk(std::min(s.size() - inPos, inRoom));
  const uInt outChunk = ZChunk(room);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()) + inPos);
  zs.avail_in = inChunk;
  zs.next_out = out;
  zs.avail_out = outChunk;
  TInflateStep step;
  step.ret = inflate(&zs, Z_NO_FLUSH);
  step.consumed = inChunk - zs.avail_in;
  step.produced = outChunk - zs.avail_out;
  if (step.ret < 0 && step.ret != Z_BUF_ERROR && step.ret != Z_NEED_DICT && step.ret != Z_DATA_ERROR)
    throw EFlateError("Flate decompression failed");
  return step;
}

// Whether inflating stops after a step: the end of the stream, a preset
// dictionary or damaged data (what came out is kept), no progress, or the
// input used up before the end. A step that filled its room goes on.
bool InflateStops(const TInflateStep& step, const z_stream& zs, size_t inPos, size_t n) {
  if (step.ret == Z_STREAM_END || step.ret == Z_NEED_DICT || step.ret == Z_DATA_ERROR) return true;
  if (step.consumed == 0 && step.produced == 0 && zs.avail_out != 0) return true;
  if (zs.avail_out == 0) return false;
  return inPos == n;
}

// Ends an inflate stream however the function that started it is left.
struct TInflateEnd {
  z_stream* z;
  ~TInflateEnd() { inflateEnd(z); }
};

// Output of unknown size is gathered in pieces: first in a buffer kept by
// the thread for the next stream, then in blocks that double, and copied
// once into a string of just its size. Growing one string instead would
// clear every new part of it, copy what came before at every doubling and
// leave up to half of it unused.
constexpr size_t kInflateScratchBytes = size_t{256} << 10;

// Output from this size on is neither gathered nor grown by doubling: the
// stream is inflated once only to count its bytes, then again into a buffer
// of just that size. Large outputs (page content of several MB) then never
// hold their pieces, or a half-filled buffer, beside the one they end in.
constexpr size_t kCountedInflateFrom = size_t{1} << 20;

struct TInflateScratch {
  std::unique_ptr<uint8_t[]> bytes;
  bool Keepable() const { return true; }
  void Empty() {}
  // kInflateScratchBytes bytes, not cleared.
  uint8_t* Bytes() {
    if (!bytes) bytes = std::make_unique_for_overwrite<uint8_t[]>(kInflateScratchBytes);
    return bytes.get();
  }
};

// All of s inflated into out (at most limit bytes), counted first (in
// scratch, of kInflateScratchBytes) so that out is allocated once at its size.
void InflateCounted(std::string_view s, size_t limit, std::string& out, uint8_t* scratch) {
  std::string().swap(out);
  size_t counted = 0;
  {
    z_stream zs{};
    const TInflateEnd end{&zs};
    size_t inPos = StartInflate(zs, s);
    for (;;) {
      const size_t space = std::min(kInflateScratchBytes, limit - counted);
      if (space == 0) break;  // the rest is cut off
      const TInflateStep step = InflateStep(zs, s, inPos, scratch, space);
      inPos += step.consumed;
      counted += step.produced;
      if (InflateStops(step, zs, inPos, s.size())) break;
    }
  }
  // The same stream inflates to the same bytes.
  SizeFreshBuffer(out, counted);
  z_stream zs{};
  const TInflateEnd end{&zs};
  size_t inPos = StartInflate(zs, s);
  size_t outPos = 0;
  while (outPos < out.size()) {
    const TInflateStep step =
        InflateStep(zs, s, inPos, reinterpret_cast<uint8_t*>(out.data()) + outPos, out.size() - outPos);
    inPos += step.consumed;
    outPos += step.produced;
    if (outPos < out.size() && InflateStops(step, zs, inPos, s.size())) break;
  }
  out.resize(outPos);
}

// The most that n bytes of a zlib stream can inflate to: deflate codes at
// most 258 bytes in one length/distance pair of at least 2 bits (1032 to 1),
// with a few bytes for the header, trailer and a short final block.
size_t MaxInflatedSize(size_t n) {
  constexpr size_t kMaxRatio = 1032;
  return n > (SIZE_MAX - 1024) / kMaxRatio ? SIZE_MAX : n * kMaxRatio + 1024;
}

// Input read once is fed in pieces of this size, and the pages of a mapped
// file that it has passed are given back after each.
constexpr size_t kReleasedInputStep = size_t{256} << 10;

// Inflates s into a buffer of the size the caller expects (one byte more,
// so that the end of a stream of just that size is seen without growing
// it), doubled while the stream holds more, counted past the counting size.
// With readOnce, the pages of a file's view that s has been read past leave
// memory as inflating goes on (the counted pass, which reads s twice, gives
// back none).
std::string InflateToSize(std::string_view s, size_t limit, size_t expected, bool readOnce) {
  // A size the caller expects is only a hint: never more than the data can
  // inflate to.
  expected = std::min(expected, MaxInflatedSize(s.size()));
  z_stream zs{};
  const TInflateEnd end{&zs};
  size_t inPos = StartInflate(zs, s);
  std::string out;
  SizeFreshBuffer(out, std::min(expected < SIZE_MAX ? expected + 1 : expected, limit));
  size_t outPos = 0;
  size_t released = 0;
  const size_t inRoom = readOnce ? kReleasedInputStep : kMaxZChunk;
  auto release = [&] {
    if (inPos > released) VirtualUnlock(s.data() + released, inPos - released);
    released = inPos;
  };
  for (;;) {
    if (readOnce && inPos - released >= kReleasedInputStep) release();
    if (outPos == out.size()) {
      if (out.size() >= limit) break;  // the rest is cut off
      if (out.size() >= kCountedInflateFrom) {
        raster::KeptLease<TInflateScratch> scratch;
        InflateCounted(s, limit, out, scratch.Get().Bytes());
        return out;
      }
      out.resize(out.size() > limit / 2 ? limit : out.size() * 2);
    }
    const TInflateStep step =
        InflateStep(zs, s, inPos, reinterpret_cast<uint8_t*>(out.data()) + outPos, out.size() - outPos, inRoom);
    inPos += step.consumed;
    outPos += step.produced;
    if (InflateStops(step, zs, inPos, s.size())) break;
  }
  if (readOnce) release();
  out.resize(outPos);
  return out;
}

std::string Inflate(std::string_view s, size_t limit, size_t expected, bool readOnce = false) {
  if (expected > 0) return InflateToSize(s, limit, expected, readOnce);
  z_stream zs{};
  const TInflateEnd end{&zs};
  size_t inPos = StartInflate(zs, s);
  raster::KeptLease<TInflateScratch> lease;
  uint8_t* const scratch = lease.Get().Bytes();
  const size_t n = s.size();
  // Blocks after the first, each twice the one before.
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<size_t> filled;
  uint8_t* block = scratch;
  size_t room = std::min(kInflateScratchBytes, limit);
  size_t used = 0, total = 0;
  size_t firstFilled = 0;
  for (;;) {
    if (used == room) {
      if (blocks.empty()) firstFilled = used;
      else filled.back() = used;
      if (total >= limit) break;  // the rest is cut off
      if (total >= kCountedInflateFrom) {
        blocks.clear();
        std::string out;
        InflateCounted(s, limit, out, scratch);
        return out;
      }
      const size_t next = std::min(std::max(kInflateScratchBytes, total), limit - total);
      blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(next));
      filled.push_back(0);
      block = blocks.back().get();
      room = next;
      used = 0;
    }
    const TInflateStep step = InflateStep(zs, s, inPos, block + used, room - used);
    inPos += step.consumed;
    used += step.produced;
    total += step.produced;
    if (InflateStops(step, zs, inPos, n)) break;
  }
  if (blocks.empty()) firstFilled = used;
  else filled.back() = used;
  std::string out;
  out.reserve(total);
  out.append(reinterpret_cast<const char*>(scratch), firstFilled);
  for (size_t i = 0; i < blocks.size(); ++i) out.append(reinterpret_cast<const char*>(blocks[i].get()), filled[i]);
  return out;
}

// Reads sample k of a row at a bit depth of 1 to 16, most significant bit first.
inline uint32_t GetSample(const uint8_t* row, size_t rowLen, uint64_t k, int bits) {
  const uint64_t bit = k * static_cast<uint64_t>(bits);
  const size_t byte = static_cast<size_t>(bit >> 3);
  uint32_t w = 0;
  for (size_t i = 0; i < 3; ++i) w = (w << 8) | (byte + i < rowLen ? row[byte + i] : 0);
  const int shift = 24 - static_cast<int>(bit & 7) - bits;
  return (w >> shift) & ((1u << bits) - 1);
}

// ORs a sample into a cleared row.
inline void PutSample(uint8_t* row, size_t rowLen, uint64_t k, int bits, uint32_t v) {
  const uint64_t bit = k * static_cast<uint64_t>(bits);
  const size_t byte = static_cast<size_t>(bit >> 3);
  const int shift = 24 - static_cast<int>(bit & 7) - bits;
  const uint32_t w = v << shift;
  for (size_t i = 0; i < 3; ++i)
    if (byte + i < rowLen) row[byte + i] |= static_cast<uint8_t>(w >> (16 - 8 * i));
}

// TIFF predictor 2 on one row: every sample is the sum, modulo 2^bits, of its
// raw value and the decoded sample of the same component one pixel before.
// Depths above 16 bits other than 8 and 16 are left unchanged.
void UndoTiffRow(uint8_t* row, size_t rowLen, std::string& raw, uint64_t colors, uint64_t columns,
                 int bits) {
  const uint64_t samples = colors * columns;
  if (bits == 8) {
    for (uint64_t k = colors; k < samples; ++k) row[k] = static_cast<uint8_t>(row[k] + row[k - colors]);
    return;
  }
  if (bits == 16) {
    for (uint64_t k = colors; k < samples; ++k) {
      const size_t p = static_cast<size_t>(2 * k), q = static_cast<size_t>(2 * (k - colors));
      const uint32_t v = ((row[p] << 8) | row[p + 1]) + ((row[q] << 8) | row[q + 1]);
      row[p] = static_cast<uint8_t>(v >> 8);
      row[p + 1] = static_cast<uint8_t>(v);
    }
    return;
  }
  if (bits > 16) return;
  raw.assign(reinterpret_cast<const char*>(row), rowLen);
  const auto* src = reinterpret_cast<const uint8_t*>(raw.data());
  std::memset(row, 0, rowLen);
  const uint32_t mask = (1u << bits) - 1;
  for (uint64_t k = 0; k < samples; ++k) {
    uint32_t v = GetSample(src, rowLen, k, bits);
    if (k >= colors) v = (v + GetSample(row, rowLen, k - colors, bits)) & mask;
    PutSample(row, rowLen, k, bits, v);
  }
}

// The row of a predictor: its length in bytes (0 when a PNG-filtered row
// holds nothing: no data) and the bytes of a pixel that the PNG filters
// look back by. Raises on parameters no row can be made of.
struct TPredictorRows {
  size_t rowLen = 0;
  size_t pixelBytes = 1;
};

// The longest row that is completed with zero bytes when the data ends
// before its end, however little data there is.
constexpr size_t kMaxUnfilledRow = size_t{1} << 20;

TPredictorRows PredictorRows(const TPDFFlateParms& Parms) {
  if (Parms.Colors < 0 || Parms.BitsPerComponent < 0 || Parms.Columns < 0)
    throw ERangeError("Invalid predictor parameters");
  // Sizes in 64 bits: each factor comes from the file.
  const int64_t pixelBits = int64_t{Parms.Colors} * Parms.BitsPerComponent;
  const int64_t rowBits = CheckedMul<int64_t>(pixelBits, Parms.Columns);
  const int64_t rowLen64 = rowBits / 8 + (rowBits % 8 != 0);
  TPredictorRows rows;
  if (rowLen64 == 0) {
    if (Parms.Predictor >= 10) return rows;
    throw EDivByZero("Division by zero");
  }
  if (static_cast<uint64_t>(rowLen64) > DecodeOutputLimit()) throw ERangeError("Predictor row too long");
  rows.rowLen = static_cast<size_t>(rowLen64);
  const uint64_t pixelBytes = std::max<uint64_t>(1, static_cast<uint64_t>(pixelBits / 8 + (pixelBits % 8 != 0)));
  rows.pixelBytes = pixelBytes > rows.rowLen ? rows.rowLen : static_cast<size_t>(pixelBytes);
  return rows;
}

// What Work gives, or nothing where the data is broken or there is not
// memory enough for it.
template <typename TWork>
std::string OrNothing(TWork Work) {
  try {
    return Work();
  } catch (const EFlateError&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

}  // namespace

// A lower limit of this thread's decodes, while a TDecodeOutputCap lives.
thread_local size_t tDecodeCap = SIZE_MAX;

size_t DecodeOutputLimit() { return std::min(gDecodeLimit, tDecodeCap); }

TDecodeOutputCap::TDecodeOutputCap(size_t limit) : previous_(tDecodeCap) { tDecodeCap = std::min(tDecodeCap, limit); }

TDecodeOutputCap::~TDecodeOutputCap() { tDecodeCap = previous_; }

size_t SetDecodeOutputLimit(size_t limit) {
  const size_t previous = gDecodeLimit;
  gDecodeLimit = limit == 0 ? kDefaultDecodeLimit : limit;
  return previous;
}

std::string EncodeFlateString(const std::string& S) {
  if (S.empty()) return {};
  return OrNothing([&] { return Compress(S, 2); });
}

std::string StoreFlateString(const std::string& S) {
  constexpr size_t kBlock = 0xFFFF;  // the most one stored block holds
  std::string out;
  out.reserve(S.size() + (S.size() / kBlock + 1) * 5 + 6);
  out += "\x78\x01";  // deflate, 32 KiB window, no dictionary, fastest
  size_t pos = 0;
  do {
    const size_t n = std::min(kBlock, S.size() - pos);
    const bool last = pos + n == S.size();
    out.push_back(last ? '\x01' : '\x00');
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(S, pos, n);
    pos += n;
  } while (pos < S.size());
  uLong sum = adler32(0, nullptr, 0);
  for (size_t at = 0; at < S.size(); at += kMaxZChunk) sum = adler32(sum, ZBytes(S, at), ZChunk(S.size() - at));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((sum >> shift) & 0xFF));
  return out;
}

std::string DecodeFlateString(std::string_view S, size_t Limit, size_t Expected) {
  if (S.empty()) return {};
  return OrNothing([&] { return Inflate(S, std::min(Limit, DecodeOutputLimit()), Expected); });
}

std::string DecodeFlateStringReadOnce(std::string_view S, size_t Limit, size_t Expected) {
  if (S.empty() || Expected == 0) return DecodeFlateString(S, Limit, Expected);
  return OrNothing([&] { return Inflate(S, std::min(Limit, DecodeOutputLimit()), Expected, true); });
}

uint8_t PaethPredictor(uint8_t Left, uint8_t Up, uint8_t UpperLeft) {
  const int a = Left, b = Up, c = UpperLeft;
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return Left;
  if (pb <= pc) return Up;
  return UpperLeft;
}

std::string DecodeFlateWithPredictor(std::string_view S, const TPDFFlateParms& Parms) {
  const bool png = Parms.Predictor >= 10;
  // Rows the caller expects, each with its filter byte under PNG filters.
  uint64_t expected = 0;
  // (Bounded factors, so that the product fits.)
  if (Parms.ExpectedRows > 0 && Parms.Colors > 0 && Parms.Colors <= 64 && Parms.BitsPerComponent > 0 &&
      Parms.BitsPerComponent <= 32 && Parms.Columns > 0) {
    const uint64_t bits = uint64_t{static_cast<uint32_t>(Parms.Colors)} * static_cast<uint32_t>(Parms.BitsPerComponent) *
                          static_cast<uint32_t>(Parms.Columns);
    const uint64_t row = (bits + 7) / 8 + (png ? 1 : 0);
    if (row <= DecodeOutputLimit() && static_cast<uint64_t>(Parms.ExpectedRows) <= DecodeOutputLimit() / row)
      expected = row * static_cast<uint64_t>(Parms.ExpectedRows);
  }
  return UndoPredictor(DecodeFlateString(S, DecodeOutputLimit(), static_cast<size_t>(expected)), Parms);
}

std::string UndoPredictor(const std::string& d, const TPDFFlateParms& Parms) {
  const bool png = Parms.Predictor >= 10;
  const TPredictorRows geometry = PredictorRows(Parms);
  if (geometry.rowLen == 0) return {};
  const size_t len = d.size();
  // A short last row is completed with zero bytes, unless the row is longer
  // than all the data and than kMaxUnfilledRow: such a row (a few bytes
  // declaring a row of gigabytes) is kept to the data it has, so that the
  // output is never much more than what was inflated.
  const size_t stride = png ? geometry.rowLen + 1 : geometry.rowLen;
  const bool unfilled = geometry.rowLen > kMaxUnfilledRow && len < stride;
  const size_t rowLen = unfilled ? (png ? std::max<size_t>(len, 1) - 1 : len) : geometry.rowLen;
  if (rowLen == 0) return {};
  const size_t rows = unfilled ? 1 : len / stride + (len % stride != 0);
  // The whole pixels of a row that is kept short (64 bits: both factors are
  // bounded, or the row would have been refused).
  const uint64_t pixelBits =
      uint64_t{static_cast<uint32_t>(Parms.Colors)} * static_cast<uint32_t>(Parms.BitsPerComponent);
  const uint64_t columns = unfilled
                               ? std::min<uint64_t>(static_cast<uint64_t>(Parms.Columns), uint64_t{rowLen} * 8 / pixelBits)
                               : static_cast<uint64_t>(Parms.Columns);

  std::string out(rows * rowLen, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  const auto* in = reinterpret_cast<const uint8_t*>(d.data());

  if (!png) {
    std::memcpy(o, in, std::min(len, out.size()));
    if (Parms.Predictor == 2) {
      std::string raw;
      for (size_t i = 0; i < rows; ++i)
        UndoTiffRow(o + i * rowLen, rowLen, raw, static_cast<uint64_t>(Parms.Colors), columns,
                    Parms.BitsPerComponent);
    }
    return out;
  }

  const size_t b = std::min(geometry.pixelBytes, rowLen);
  for (size_t i = 0; i < rows; ++i) {
    const size_t start = i * (rowLen + 1);
    uint8_t* row = o + i * rowLen;
    std::memcpy(row, in + start + 1, std::min(rowLen, len - start - 1));
    UnfilterPNGRow(in[start], row, i > 0 ? row - rowLen : nullptr, rowLen, b);
  }
  return out;
}

struct TFlateReader::TState {
  explicit TState(std::string_view s) : data(s) {}
  ~TState() {
    if (started) inflateEnd(&zs);
  }
  // The compressed bytes at hand: all of them, or the piece of input last
  // read into inBuf.
  std::string_view data;
  std::unique_ptr<TByteSource> input;
  std::unique_ptr<uint8_t[]> inBuf;
  bool inputDry = false;
  z_stream zs{};
  bool started = false;
  bool ended = false;
  // Ended before the end of the compressed stream, or with output that
  // does not match the stream's checksum.
  bool damaged = false;
  // Inflated without zlib's own header and checksum test (see
  // StartInflate): the checksum of what came out, to compare with the one
  // after the compressed data when it is there.
  bool raw = false;
  uLong adler = 1;
  size_t inPos = 0;
  size_t inflated = 0;  // bytes inflated so far, up to the decode limit
  size_t limit = 0;
  // Inflated bytes not yet taken (every byte is written before it is read).
  std::unique_ptr<uint8_t[]> chunk;
  size_t chunkSize = 0;
  size_t chunkPos = 0, chunkEnd = 0;
  // Under a predictor: the rows, the one given out and the one before it.
  bool rowsWanted = false;
  TPDFFlateParms parms;
  TPredictorRows geometry;
  // The bytes of each row worked out (all of it, or as much as is read),
  // and the columns they hold.
  size_t kept = 0;
  uint64_t keptColumns = 0;
  std::vector<uint8_t> filtered, row, previous;
  bool firstRow = true;
  size_t rowPos = 0, rowEnd = 0;
  std::string tiffScratch;

  // Up to count inflated bytes to out; fewer only at the end.
  size_t Inflated(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (chunkPos == chunkEnd && !Refill()) break;
      const size_t n = std::min(count - done, chunkEnd - chunkPos);
      std::memcpy(out + done, chunk.get() + chunkPos, n);
      chunkPos += n;
      done += n;
    }
    return done;
  }

  bool Refill() {
    chunkPos = chunkEnd = 0;
    if (ended || inflated >= limit) return false;
    const size_t room = std::min(chunkSize, limit - inflated);
    try {
      for (;;) {
        if (input && !inputDry && inPos == data.size()) Pull();
        const TInflateStep step = InflateStep(zs, data, inPos, chunk.get() + chunkEnd, room - chunkEnd);
        if (raw) adler = adler32(adler, chunk.get() + chunkEnd, static_cast<uInt>(step.produced));
        inPos += step.consumed;
        chunkEnd += step.produced;
        // Input still to come is not the end of the data.
        if (InflateStops(step, zs, inPos, input && !inputDry ? SIZE_MAX : data.size())) {
          ended = true;
          damaged = step.ret != Z_STREAM_END || !ChecksumFits();
          break;
        }
        if (chunkEnd == room) break;
      }
    } catch (const EFlateError&) {
      ended = true;
      damaged = true;
    }
    inflated += chunkEnd;
    return chunkEnd > 0;
  }

  // Whether the checksum after the compressed data, when the stream has
  // one, is that of the bytes inflated (a stream without it is taken as
  // it is).
  bool ChecksumFits() const {
    if (!raw || data.size() - inPos < 4) return true;
    const auto byte = [&](size_t i) { return uLong{static_cast<uint8_t>(data[inPos + i])}; };
    return (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) == adler;
  }

  // The next piece of input in place of the one used up; none left marks
  // the input dry.
  static constexpr size_t kInputPiece = size_t{1} << 16;
  void Pull() {
    data = std::string_view(reinterpret_cast<const char*>(inBuf.get()), input->Read(inBuf.get(), kInputPiece));
    inPos = 0;
    if (data.empty()) inputDry = true;
  }

  // The next predictor row into row; false after the last. A row cut short
  // by the end of the data is completed with zero bytes before its
  // predictor is undone, and is the last.
  // Passes over count inflated bytes; how many there were.
  size_t Skip(size_t count) {
    size_t done = 0;
    while (done < count) {
      if (chunkPos == chunkEnd && !Refill()) break;
      const size_t n = std::min(count - done, chunkEnd - chunkPos);
      chunkPos += n;
      done += n;
    }
    return done;
  }

  bool NextRow() {
    // Each byte of a row depends only on the bytes before it and the row
    // above: the part kept is worked out alone, the rest passed over.
    const size_t rowLen = geometry.rowLen;
    std::swap(row, previous);
    size_t got;
    if (parms.Predictor >= 10) {
      got = Inflated(filtered.data(), kept + 1);
      if (got == 0) return false;
      if (got == kept + 1) Skip(rowLen - kept);
      const size_t body = got - 1;
      std::memcpy(row.data(), filtered.data() + 1, body);
      std::memset(row.data() + body, 0, kept - body);
      UnfilterPNGRow(filtered[0], row.data(), firstRow ? nullptr : previous.data(), kept, geometry.pixelBytes);
    } else {
      got = Inflated(row.data(), kept);
      if (got == 0) return false;
      if (got == kept) Skip(rowLen - kept);
      std::memset(row.data() + got, 0, kept - got);
      if (parms.Predictor == 2)
        UndoTiffRow(row.data(), kept, tiffScratch, static_cast<uint64_t>(parms.Colors), keptColumns,
                    parms.BitsPerComponent);
    }
    firstRow = false;
    rowPos = 0;
    rowEnd = kept;
    return true;
  }
};

TFlateReader::TFlateReader(std::unique_ptr<TByteSource> Input, const TPDFFlateParms* Parms, size_t Wanted)
    : TFlateReader(std::string_view(), Parms, Wanted, std::move(Input)) {}

TFlateReader::TFlateReader(std::string_view S, const TPDFFlateParms* Parms, size_t Wanted)
    : TFlateReader(S, Parms, Wanted, nullptr) {}

TFlateReader::TFlateReader(std::string_view S, const TPDFFlateParms* Parms, size_t Wanted,
                           std::unique_ptr<TByteSource> Input)
    : state_(std::make_unique<TState>(S)) {
  TState& st = *state_;
  st.limit = DecodeOutputLimit();
  if (Input) {
    st.input = std::move(Input);
    st.inBuf = std::make_unique_for_overwrite<uint8_t[]>(TState::kInputPiece);
    st.Pull();
    S = st.data;
  }
  if (Parms) {
    // No row is worked out past what the data can inflate to.
    if (!st.input) Wanted = std::min(Wanted, MaxInflatedSize(S.size()));
    st.rowsWanted = true;
    st.parms = *Parms;
    st.geometry = PredictorRows(*Parms);
    // A PNG-filtered row of no bytes: nothing comes out.
    if (st.geometry.rowLen == 0) {
      st.ended = true;
      return;
    }
    // A row longer than all that is read is kept to the whole pixels that
    // cover what is read (bits of the pixel in 64 bits: both factors are
    // bounded, or the row would have been refused).
    const uint64_t pixelBits = uint64_t{static_cast<uint32_t>(Parms->Colors)} *
                               static_cast<uint32_t>(Parms->BitsPerComponent);
    st.kept = st.geometry.rowLen;
    st.keptColumns = static_cast<uint64_t>(Parms->Columns);
    if (Wanted < st.geometry.rowLen && pixelBits > 0) {
      const uint64_t pixels = (uint64_t{Wanted} * 8 + pixelBits - 1) / pixelBits;
      const uint64_t bytes = (pixels * pixelBits + 7) / 8;
      if (bytes < st.geometry.rowLen) {
        st.kept = static_cast<size_t>(std::max<uint64_t>(bytes, 1));
        st.keptColumns = std::min<uint64_t>(st.keptColumns, uint64_t{st.kept} * 8 / pixelBits);
      }
    }
    st.filtered.resize(st.kept + 1);
    st.row.resize(st.kept);
    st.previous.resize(st.kept);
  }
  if (S.empty()) {
    st.ended = true;
    return;
  }
  st.inPos = StartInflate(st.zs, S);
  st.raw = st.inPos == 2;
  st.started = true;
  st.chunkSize = size_t{1} << 16;
  st.chunk = std::make_unique_for_overwrite<uint8_t[]>(st.chunkSize);
}

TFlateReader::~TFlateReader() = default;

size_t TFlateReader::Consumed() const { return state_->inPos; }

bool TFlateReader::Damaged() const { return state_->damaged || (state_->input && state_->input->Damaged()); }

size_t TFlateReader::StoredConsumed() const {
  return state_->input ? state_->input->StoredConsumed() : state_->inPos;
}

size_t TFlateReader::Read(uint8_t* Out, size_t Count) {
  TState& st = *state_;
  if (!st.rowsWanted) return st.Inflated(Out, Count);
  size_t done = 0;
  while (done < Count) {
    if (st.rowPos == st.rowEnd && !st.NextRow()) break;
    const size_t n = std::min(Count - done, st.rowEnd - st.rowPos);
    std::memcpy(Out + done, st.row.data() + st.rowPos, n);
    st.rowPos += n;
    done += n;
  }
  return done;
}

void UnfilterPNGRow(uint8_t Filter, uint8_t* Row, const uint8_t* Up, size_t Length, size_t PixelBytes) {
  const size_t b = PixelBytes;
  switch (Filter) {
    case 1:  // Sub
      for (size_t j = b; j < Length; ++j) Row[j] = static_cast<uint8_t>(Row[j] + Row[j - b]);
      break;
    case 2:  // Up
      if (Up)
        for (size_t j = 0; j < Length; ++j) Row[j] = static_cast<uint8_t>(Row[j] + Up[j]);
      break;
    case 3:  // Average
      for (size_t j = 0; j < Length; ++j) {
        const unsigned left = j >= b ? Row[j - b] : 0;
        const unsigned above = Up ? Up[j] : 0;
        Row[j] = static_cast<uint8_t>(Row[j] + ((left + above) >> 1));
      }
      break;
    case 4:  // Paeth
      for (size_t j = 0; j < Length; ++j) {
        const uint8_t left = j >= b ? Row[j - b] : 0;
        const uint8_t above = Up ? Up[j] : 0;
        const uint8_t upperLeft = Up && j >= b ? Up[j - b] : 0;
        Row[j] = static_cast<uint8_t>(Row[j] + PaethPredictor(left, above, upperLeft));
      }
      break;
    default:  // None, or an unknown type: unchanged
      break;
  }
}

size_t TBytesSource::Read(uint8_t* Out, size_t Count) {
  const size_t n = std::min(Count, bytes_.size() - pos_);
  if (n > 0) std::memcpy(Out, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::string ReadToEnd(TByteSource& Source, size_t Expected) {
  std::string out(std::clamp<size_t>(Expected, 64, size_t{1} << 20), '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    const size_t n = Source.Read(reinterpret_cast<uint8_t*>(out.data()) + used, out.size() - used);
    if (n == 0) break;
    used += n;
  }
  out.resize(used);
  return out;
}
