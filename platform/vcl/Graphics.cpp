#include "Graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "CpuFeatures.h"
#include "DeviceContext.h"
#include "LargeBlocks.h"
#include "PixelBlocks.h"

namespace {

constexpr uint32_t kBI_RGB = 0;
constexpr uint32_t kBI_RLE8 = 1;
constexpr uint32_t kBI_RLE4 = 2;
constexpr uint32_t kBI_BITFIELDS = 3;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

int64_t RowBytesFor(int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

// BITMAPFILEHEADER, BITMAPINFOHEADER and the colour table of a BMP file.
std::string BmpHeaders(int32_t width, int32_t height, int bits, int64_t imageBytes,
                       const std::vector<TRGBQuad>& palette) {
  const uint32_t paletteBytes = static_cast<uint32_t>(palette.size() * 4);
  const uint32_t offBits = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
  std::string out;
  out.reserve(offBits);
  out += "BM";
  Put32(out, static_cast<uint32_t>(offBits + imageBytes));
  Put32(out, 0);
  Put32(out, offBits);
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(bits));
  Put32(out, kBI_RGB);
  Put32(out, static_cast<uint32_t>(imageBytes));
  Put32(out, 0);  // horizontal pixels per metre (byte 38 of the file)
  Put32(out, 0);  // vertical pixels per metre
  Put32(out, static_cast<uint32_t>(palette.size()));
  Put32(out, 0);
  for (const TRGBQuad& c : palette) {
    out += static_cast<char>(c.rgbBlue);
    out += static_cast<char>(c.rgbGreen);
    out += static_cast<char>(c.rgbRed);
    out += '\0';
  }
  return out;
}

// A channel described by a bit mask, scaled to 0..255.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
  }
  uint8_t Extract(uint32_t pixel) const {
    if (!mask) return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

int IndexBits(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    default: return 0;
  }
}

// A 24-bit row and its 32-bit form (blue, green, red, 0xFF) share memory:
// the wide row starts at or after the narrow one. Widening goes from the
// last pixel back, packing from the first on, so that no pixel is
// overwritten before it is read. Rows are converted 16 pixels at a time with
// byte shuffles where the processor has them, the rest pixel by pixel.

#if defined(__x86_64__) || defined(__i386__)
// Widens pixels [0, count) of a row, count a multiple of 16, last block first.
__attribute__((target("ssse3"))) void WidenBlocks(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (size_t x = count; x > 0; x -= 16) {
    const uint8_t* in = src + 3 * (x - 16);
    uint8_t* out = dst + 4 * (x - 16);
    // All 48 bytes are read before any of the 64 is written.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i p0 = _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha);
    const __m128i p1 = _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), alpha);
    const __m128i p2 = _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), alpha);
    const __m128i p3 = _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), p3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), p2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), p1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p0);
  }
}

// Packs pixels [0, count) of a row, count a multiple of 16, first block first.
__attribute__((target("ssse3"))) void PackBlocks(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (size_t x = 0; x < count; x += 16) {
    const uint8_t* in = src + 4 * x;
    uint8_t* out = dst + 3 * x;
    // All 64 bytes are read before any of the 48 is written.
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), gather);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), gather);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), gather);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)), gather);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
}
// Packs pixels [0, count) of a row, count a multiple of 32, first block
// first, with 256-bit lanes. Each block's 96 bytes go out as four stores of
// 24 bytes and 8 more, which the next store (or what comes after the block)
// writes over: all 128 bytes of a block are read before any is written,
// and the 8 bytes past it lie before the next block's pixels.
__attribute__((target("avx2"))) void PackWideBlocks(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                          8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  for (size_t x = 0; x < count; x += 32) {
    const uint8_t* in = src + 4 * x;
    uint8_t* out = dst + 3 * x;
    // Eight pixels to 24 bytes: three of each four-byte group within each
    // half, then the halves' twelve bytes side by side.
    __m256i v[4];
    for (int i = 0; i < 4; ++i)
      v[i] = _mm256_permutevar8x32_epi32(
          _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i)), gather), join);
    const __m256i a = v[0], b = v[1], c = v[2], d = v[3];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 48), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 72), d);
  }
}
// Fills count 32-bit pixels with one value through the caches, where the
// page's drawing finds them next (a plain memset of a page's size may write
// past the caches).
__attribute__((target("avx2"))) void FillWideBlocks(uint8_t* dst, size_t count, uint32_t pixel) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(pixel));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), v);
  for (; i < count; ++i) std::memcpy(dst + 4 * i, &pixel, 4);
}
#else
void WidenBlocks(const uint8_t*, uint8_t*, size_t) {}
void PackBlocks(const uint8_t*, uint8_t*, size_t) {}
void PackWideBlocks(const uint8_t*, uint8_t*, size_t) {}
void FillWideBlocks(uint8_t*, size_t, uint32_t) {}
#endif

// Widens pixels [from, to) of a row, last first.
void WidenPixels(const uint8_t* src, uint8_t* dst, size_t from, size_t to) {
  size_t x = to;
  for (; (x - from) % 4; --x) {
    const size_t i = x - 1;
    const uint32_t v = 0xFF000000u | (uint32_t{src[3 * i + 2]} << 16) | (uint32_t{src[3 * i + 1]} << 8) | src[3 * i];
    std::memcpy(dst + 4 * i, &v, 4);
  }
  // Four pixels at a time: three 32-bit words in, four out.
  for (; x > from; x -= 4) {
    uint32_t q[3];
    std::memcpy(q, src + 3 * (x - 4), 12);
    const uint32_t out[4] = {0xFF000000u | q[0], 0xFF000000u | (q[0] >> 24) | (q[1] << 8),
                             0xFF000000u | (q[1] >> 16) | (q[2] << 16), 0xFF000000u | (q[2] >> 8)};
    std::memcpy(dst + 4 * (x - 4), out, 16);
  }
}

// Packs pixels [from, to) of a row, first first.
void PackPixels(const uint8_t* src, uint8_t* dst, size_t from, size_t to) {
  size_t x = from;
  // Four pixels at a time: four 32-bit words in, three out.
  for (; to - x >= 4; x += 4) {
    uint32_t q[4];
    std::memcpy(q, src + 4 * x, 16);
    const uint32_t out[3] = {(q[0] & 0xFFFFFF) | (q[1] << 24), ((q[1] >> 8) & 0xFFFF) | (q[2] << 16),
                             ((q[2] >> 16) & 0xFF) | (q[3] << 8)};
    std::memcpy(dst + 3 * x, out, 12);
  }
  for (; x < to; ++x) std::memmove(dst + 3 * x, src + 4 * x, 3);
}

void WidenRow(const uint8_t* src, uint8_t* dst, size_t width) {
  const size_t blocks = CpuHasSsse3() ? width / 16 * 16 : 0;
  WidenPixels(src, dst, blocks, width);
  WidenBlocks(src, dst, blocks);
}

void PackRow(const uint8_t* src, uint8_t* dst, size_t width) {
  // Past the last wide block lie at least 8 bytes of this row's own pixels
  // or of its wide form: a row of fewer than 64 pixels takes the narrower
  // blocks.
  const size_t wide = width >= 64 && CpuHasAvx2() ? (width - 8) / 32 * 32 : 0;
  PackWideBlocks(src, dst, wide);
  const size_t blocks = wide + (CpuHasSsse3() ? (width - wide) / 16 * 16 : 0);
  PackBlocks(src + 4 * wide, dst + 3 * wide, blocks - wide);
  PackPixels(src, dst, blocks, width);
}

// Fills count 32-bit pixels with one value: with 256-bit stores where the
// processor has them; else a block of them is built by doubling and then
// copied along, so that the stores go out in large runs.
void FillWidePixels(uint8_t* dst, size_t count, uint32_t pixel) {
  if (CpuHasAvx2()) {
    FillWideBlocks(dst, count, pixel);
    return;
  }
  // White and black (and any pixel of four equal bytes) are a plain fill.
  if ((pixel & 0xFF) * 0x01010101u == pixel) {
    std::memset(dst, static_cast<int>(pixel & 0xFF), 4 * count);
    return;
  }
  constexpr size_t kBlock = 1024;
  const size_t block = std::min(count, kBlock);
  if (block == 0) return;
  std::memcpy(dst, &pixel, 4);
  for (size_t done = 1; done < block;) {
    const size_t n = std::min(done, block - done);
    std::memcpy(dst + 4 * done, dst, 4 * n);
    done += n;
  }
  for (size_t done = block; done < count; done += kBlock)
    std::memcpy(dst + 4 * done, dst, 4 * std::min(kBlock, count - done));
}

}  // namespace

int TBitmap::BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    default: throw EBitmapError("Unsupported pixel format");
  }
}

std::vector<TRGBQuad> TBitmap::DefaultPalette(TPixelFormat format) {
  std::vector<TRGBQuad> palette;
  switch (format) {
    case TPixelFormat::pf1bit:
      palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      break;
    case TPixelFormat::pf4bit: {
      // The sixteen colours of the standard VGA palette.
      static const uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                         {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                         {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                         {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      for (const auto& c : vga) palette.push_back({c[2], c[1], c[0], 0});
      break;
    }
    case TPixelFormat::pf8bit:
      for (int i = 0; i < 256; ++i) {
        auto v = static_cast<uint8_t>(i);
        palette.push_back({v, v, v, 0});
      }
      break;
    default:
      break;
  }
  return palette;
}

TBitmap::PixelStore::PixelStore(size_t room) { data = TakePixelBlock(room, capacity); }

TBitmap::PixelStore::PixelStore(const PixelStore& other)
    : ready(other.ready) {
  if (other.capacity) data = NewPixelBlock(other.capacity, capacity);
  if (ready) std::memcpy(data.get(), other.data.get(), ready);
}

TBitmap::PixelStore::PixelStore(PixelStore&& other) noexcept
    : data(std::move(other.data)), capacity(other.capacity), ready(other.ready) {
  other.capacity = other.ready = 0;
}

TBitmap::PixelStore& TBitmap::PixelStore::operator=(const PixelStore& other) {
  if (this != &other) *this = PixelStore(other);
  return *this;
}

TBitmap::PixelStore& TBitmap::PixelStore::operator=(PixelStore&& other) noexcept {
  if (this != &other) {
    data = std::move(other.data);
    capacity = other.capacity, ready = other.ready;
    other.capacity = other.ready = 0;
  }
  return *this;
}

TBitmap::TBitmap(int32_t width, int32_t height, TPixelFormat format) { Allocate(width, height, format); }

void TBitmap::Allocate(int32_t width, int32_t height, TPixelFormat format) {
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  if (width < 0 || height < 0) throw EBitmapError("Invalid bitmap size");
  if (static_cast<int64_t>(width) * height > kMaxPixels) throw EOutOfMemory("Bitmap too large");
  const int bits = BitsPerPixel(format);
  const int64_t rowBytes = RowBytesFor(width, bits);
  const size_t narrow = static_cast<size_t>(rowBytes * height);
  // Room for widening the rows in place, so that a writer's rows never move
  // (only touched memory counts).
  const size_t room =
      format == TPixelFormat::pf24bit ? static_cast<size_t>(width) * 4 * static_cast<size_t>(height) : narrow;
  // The old pixels go before the new memory is taken (a bitmap that cannot
  // have it is left empty).
  pixels_ = PixelStore();
  width_ = height_ = 0;
  rowBytes_ = 0;
  wideRows_ = wideBottomUp_ = false;
  writtenSpans_.clear();
  PixelStore store(kFrontRoom + std::max(room, narrow));
  std::memset(store.data.get(), 0, kFrontRoom);
  store.ready = kFrontRoom;
  pixels_ = std::move(store);
  width_ = width;
  height_ = height;
  format_ = format;
  rowBytes_ = rowBytes;
  wideRows_ = wideBottomUp_ = false;
  palette_ = DefaultPalette(format);
}

void TBitmap::ClearRowsTo(int64_t y) const {
  if (wideRows_ || y < 0 || !pixels_.data) return;
  const size_t end = kFrontRoom + static_cast<size_t>(rowBytes_ * (y + 1));
  if (end <= pixels_.ready) return;
  std::memset(pixels_.data.get() + pixels_.ready, 0, end - pixels_.ready);
  pixels_.ready = end;
}

uint8_t* TBitmap::WideRow(size_t y) const {
  const size_t h = static_cast<size_t>(height_);
  return RowBase() + (wideBottomUp_ ? h - 1 - y : y) * 4 * static_cast<size_t>(width_);
}

void TBitmap::SetSize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return;
  TBitmap old = std::move(*this);
  Allocate(width, height, old.format_);
  palette_ = old.palette_;
  const int64_t copyBytes =
      std::min(rowBytes_, RowBytesFor(std::min(width_, old.width_), BitsPerPixel(format_)));
  if (copyBytes > 0)
    for (int32_t y = 0; y < std::min(height_, old.height_); ++y)
      std::memcpy(ScanLine(y), old.ScanLine(y), static_cast<size_t>(copyBytes));
  // Bits of a partly copied last byte that lie beyond the narrower width
  // are cleared so that new pixels are zero.
  const int bits = BitsPerPixel(format_);
  if (bits < 8 && width_ > old.width_) {
    for (int32_t y = 0; y < std::min(height_, old.height_); ++y)
      for (int32_t x = old.width_; x < width_ && (int64_t{x} * bits) / 8 < copyBytes; ++x) {
        uint8_t* byte = ScanLine(y) + (int64_t{x} * bits) / 8;
        int shift = 8 - bits - static_cast<int>((int64_t{x} * bits) % 8);
        *byte = static_cast<uint8_t>(*byte & ~(((1 << bits) - 1) << shift));
      }
  }
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette) {
  if (IndexBits(format_) == 0) throw EBitmapError("Bitmap has no palette");
  palette.resize(size_t{1} << IndexBits(format_));
  palette_ = std::move(palette);
}

void TBitmap::AttachWriter(TBitmapWriter* writer) {
  if (writer_.writer == writer) return;
  if (TBitmapWriter* other = writer_.Release()) other->FlushToBitmap(true);
  writer_.writer = writer;
}

uint8_t* TBitmap::WidenRows() {
  WriteAllRows();
  return WidenRowsPending();
}

uint8_t* TBitmap::WidenRowsPending() {
  if (format_ != TPixelFormat::pf24bit || Empty()) return nullptr;
  if (wideRows_) return WideRow(0);
  uint8_t* p = RowBase();
  const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
  const size_t narrow = static_cast<size_t>(rowBytes_);
  // Rows never handed out are zero: black, opaque when wide. They lie after
  // every row that holds pixels, and so do their wide forms.
  const size_t held = std::min(h, (pixels_.ready - kFrontRoom) / narrow);
  FillWidePixels(p + held * 4 * w, (h - held) * w, 0xFF000000u);
  // From the last row back: each wide row lies at or after its narrow one
  // and after every narrow row still to be read.
  for (size_t y = held; y-- > 0;) WidenRow(p + y * narrow, p + y * 4 * w, w);
  pixels_.ready = kFrontRoom + w * 4 * h;
  wideRows_ = true;
  wideBottomUp_ = false;
  return p;
}

uint8_t* TBitmap::ClearWideRows() {
  if (format_ != TPixelFormat::pf24bit || Empty()) return nullptr;
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  writtenSpans_.clear();
  const size_t wide = static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_);
  FillWidePixels(RowBase(), wide / 4, 0);
  pixels_.ready = kFrontRoom + wide;
  wideRows_ = wideBottomUp_ = true;
  return WideRow(0);
}

uint8_t* TBitmap::FillWideRows(uint8_t blue, uint8_t green, uint8_t red) {
  if (format_ != TPixelFormat::pf24bit || Empty()) return nullptr;
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  // Nothing is written: each pixel takes the colour when it is readied,
  // and pixels never readied are written out from one packed row.
  const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
  pixels_.ready = kFrontRoom + w * h * 4;
  wideRows_ = wideBottomUp_ = true;
  fillPixel_ = 0xFF000000u | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
  writtenSpans_.assign(h, WrittenSpan{});
  PoisonPendingRows();
  return WideRow(0);
}

void TBitmap::ReadyRows(int64_t top, int64_t bottom, int64_t left, int64_t right) {
  if (!RowsPending()) return;
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, height_);
  const auto from = static_cast<int32_t>(std::clamp<int64_t>(left, 0, width_));
  const auto to = static_cast<int32_t>(std::clamp<int64_t>(right, 0, width_));
  if (top >= bottom || from >= to) return;
  // Rows in their order in memory (bottom-up rows from the last), so that
  // the stores run forward; whole pending rows next to each other are
  // filled in one run.
  const size_t w = static_cast<size_t>(width_);
  const bool wholeRows = from == 0 && to == width_;
  // A span that grows to the right grows by a stretch more than asked:
  // text is painted along its lines, and the next glyphs of the line then
  // find their pixels ready (any pending pixel may be readied at any time).
  const auto ahead = static_cast<int32_t>(std::min<int64_t>(int64_t{to} + kReadyAhead, width_));
  uint8_t* run = nullptr;
  size_t runRows = 0;
  const auto flushRun = [&] {
    if (runRows) FillWidePixels(run, runRows * w, fillPixel_);
    runRows = 0;
  };
  for (int64_t i = 0; i < bottom - top; ++i) {
    const int64_t y = wideBottomUp_ ? bottom - 1 - i : top + i;
    WrittenSpan& span = writtenSpans_[static_cast<size_t>(y)];
    if (span.left <= from && to <= span.right) continue;
    uint8_t* row = WideRow(static_cast<size_t>(y));
    const auto fill = [&](int32_t x1, int32_t x2) {
      CheckPendingPixels(row, static_cast<size_t>(y), x1, x2);
      FillWidePixels(row + 4 * static_cast<size_t>(x1), static_cast<size_t>(x2 - x1), fillPixel_);
    };
    if (span.left == span.right) {
      if (wholeRows) {
        span = WrittenSpan{from, to};
        CheckPendingPixels(row, static_cast<size_t>(y), 0, width_);
        if (runRows && run + runRows * 4 * w != row) flushRun();
        if (!runRows) run = row;
        ++runRows;
      } else {
        span = WrittenSpan{from, ahead};
        fill(from, ahead);
      }
      continue;
    }
    // The span grows to hold both: what lies between them is filled too.
    if (from < span.left) fill(from, span.left), span.left = from;
    if (to > span.right) fill(span.right, ahead), span.right = ahead;
  }
  flushRun();
}

void TBitmap::WriteAllRows() {
  ReadyRows(0, height_, 0, width_);
  writtenSpans_.clear();
}

void TBitmap::PackRowOverFill(const uint8_t* wide, uint8_t* narrow, WrittenSpan span,
                              const std::vector<uint8_t>& fillRow) const {
  const auto left = static_cast<size_t>(span.left), right = static_cast<size_t>(span.right);
  // The written pixels first: the fill after them may lie over the wide
  // ones not yet read when the rows share their memory. Neither reaches
  // past the row's narrow end.
  if (left < right) PackRow(wide + 4 * left, narrow + 3 * left, right - left);
  std::memcpy(narrow, fillRow.data(), 3 * left);
  std::memcpy(narrow + 3 * right, fillRow.data() + 3 * right, fillRow.size() - 3 * right);
}

#ifndef NDEBUG
namespace {

// What a pending pixel holds where assertions are on: a colour a page is
// seldom filled with, opaque as painted pixels are.
constexpr uint32_t kPendingPoison = 0xFFC33CA5u;

}  // namespace
#endif

void TBitmap::PoisonPendingRows() const {
#ifndef NDEBUG
  if (RowsPending())
    FillWidePixels(RowBase(), static_cast<size_t>(width_) * static_cast<size_t>(height_), kPendingPoison);
#endif
}

void TBitmap::CheckPendingPixels(const uint8_t* row, size_t y, int32_t left, int32_t right) const {
#ifdef NDEBUG
  (void)row, (void)y, (void)left, (void)right;
#else
  for (auto x = static_cast<size_t>(std::max(left, 0)); x < static_cast<size_t>(std::min(right, width_)); ++x) {
    uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    if (p != kPendingPoison) {
      std::fprintf(stderr, "TBitmap: row %zu was painted without being readied (pixel %zu)\n", y, x);
      std::abort();
    }
  }
#endif
}

void TBitmap::CheckPendingRows() const {
#ifndef NDEBUG
  if (!RowsPending()) return;
  for (size_t y = 0; y < writtenSpans_.size(); ++y) {
    const WrittenSpan span = writtenSpans_[y];
    CheckPendingPixels(WideRow(y), y, 0, span.left == span.right ? width_ : span.left);
    if (span.left != span.right) CheckPendingPixels(WideRow(y), y, span.right, width_);
  }
#endif
}

uint8_t* TBitmap::WideRowsToFill() {
  if (format_ != TPixelFormat::pf24bit || Empty()) return nullptr;
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  writtenSpans_.clear();
  const size_t wide = static_cast<size_t>(width_) * 4 * static_cast<size_t>(height_);
  pixels_.ready = kFrontRoom + wide;
  wideRows_ = true;
  wideBottomUp_ = false;
  FaultInForWriting(RowBase(), wide);
  return WideRow(0);
}

void TBitmap::NarrowRows() { PackRows(); }

void TBitmap::PackRows() const {
  if (!wideRows_) return;
  const bool bottomUp = wideBottomUp_;
  PackInMemoryOrder();
  if (bottomUp) ReverseNarrowRows();
}

void TBitmap::PackInMemoryOrder() const {
  const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
  const size_t narrow = static_cast<size_t>(rowBytes_);
  uint8_t* p = RowBase();
  CheckPendingRows();
  std::vector<uint8_t> fillRow;
  // From the first row in memory on: each narrow row lies at or before its
  // wide one and before every wide row still to be read. Pending pixels
  // are not read.
  for (size_t y = 0; y < h; ++y) {
    const size_t row = wideBottomUp_ ? h - 1 - y : y;
    if (RowsPending()) {
      if (fillRow.empty()) fillRow = FillNarrowRow();
      PackRowOverFill(p + y * 4 * w, p + y * narrow, writtenSpans_[row], fillRow);
      continue;
    }
    PackRow(p + y * 4 * w, p + y * narrow, w);
    std::memset(p + y * narrow + 3 * w, 0, narrow - 3 * w);  // row padding
  }
  writtenSpans_.clear();
  pixels_.ready = kFrontRoom + narrow * h;
  wideRows_ = wideBottomUp_ = false;
}

std::vector<uint8_t> TBitmap::FillNarrowRow() const {
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes_), 0);
  for (size_t x = 0; x < static_cast<size_t>(width_); ++x) std::memcpy(row.data() + 3 * x, &fillPixel_, 3);
  return row;
}

void TBitmap::ReverseNarrowRows() const {
  const size_t h = static_cast<size_t>(height_);
  const size_t narrow = static_cast<size_t>(rowBytes_);
  if (h < 2 || narrow == 0) return;
  std::vector<uint8_t> spare(narrow);
  uint8_t* p = RowBase();
  for (size_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    std::memcpy(spare.data(), p + top * narrow, narrow);
    std::memcpy(p + top * narrow, p + bottom * narrow, narrow);
    std::memcpy(p + bottom * narrow, spare.data(), narrow);
  }
}

void TBitmap::SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette) const {
  format = CF_BITMAP;
  data = CreateBitmapCopy(*this);
  palette = nullptr;
  if (palette_.empty()) return;
  std::vector<PALETTEENTRY> entries;
  for (const TRGBQuad& q : palette_) entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  palette = CreatePalette(entries.data(), static_cast<UINT>(entries.size()));
}

void TBitmap::LoadFromClipboardFormat(uint16_t format, HANDLE data, HPALETTE palette) {
  const TBitmap* source = format == CF_BITMAP ? BitmapOfObject(static_cast<HGDIOBJ>(data)) : nullptr;
  if (!source) throw EInvalidGraphic("Unsupported clipboard format");
  TBitmap copy(*source);
  if (!copy.palette_.empty()) {
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
    entries.resize(std::min(entries.size(), copy.palette_.size()));
    const UINT n = GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size()), entries.data());
    for (UINT i = 0; i < n; ++i) copy.palette_[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  }
  *this = std::move(copy);
}

uint8_t* TBitmap::ScanLine(int32_t y) {
  if (y < 0 || y >= height_) throw EBitmapError("Scan line index out of range");
  // Whoever writes the row next may change what the writer holds.
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  PackRows();
  ClearRowsTo(y);
  return RowBase() + static_cast<size_t>(rowBytes_ * y);
}

uint8_t* TBitmap::ScanLineToFill(int32_t y) {
  if (y < 0 || y >= height_) throw EBitmapError("Scan line index out of range");
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  PackRows();
  const size_t start = kFrontRoom + static_cast<size_t>(rowBytes_ * y);
  uint8_t* row = RowBase() + static_cast<size_t>(rowBytes_ * y);
  if (pixels_.ready != start) {
    ClearRowsTo(y);
    return row;
  }
  // The next row in order: only its padding is cleared, the writer fills
  // the rest.
  const size_t used = static_cast<size_t>((int64_t{width_} * BitsPerPixel(format_) + 7) / 8);
  const size_t narrow = static_cast<size_t>(rowBytes_);
  // A bitmap filled from its first row on is written whole.
  if (y == 0) FaultInForWriting(row, narrow * static_cast<size_t>(height_));
  if (narrow > used) std::memset(row + used, 0, narrow - used);
  pixels_.ready = start + narrow;
  return row;
}

const uint8_t* TBitmap::ScanLine(int32_t y) const {
  if (y < 0 || y >= height_) throw EBitmapError("Scan line index out of range");
  if (writer_.writer) writer_.writer->FlushToBitmap(false);
  PackRows();
  ClearRowsTo(height_ - 1);
  return RowBase() + static_cast<size_t>(rowBytes_ * y);
}

uint8_t* TBitmap::Rows() {
  if (Empty()) return nullptr;
  uint8_t* first = ScanLine(0);
  ClearRowsTo(height_ - 1);
  return first;
}

TRGBQuad TBitmap::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || x >= width_) throw EBitmapError("Pixel index out of range");
  const uint8_t* row = ScanLine(y);
  const int bits = BitsPerPixel(format_);
  if (bits >= 24) {
    const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
    return {p[0], p[1], p[2], bits == 32 ? p[3] : uint8_t{0}};
  }
  const int64_t bit = int64_t{x} * bits;
  const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
  return palette_.at(static_cast<size_t>(index));
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  TBitmap old = std::move(*this);
  Allocate(old.width_, old.height_, format);
  const int bits = BitsPerPixel(format);
  // Conversion to an indexed format matches colours by nearest distance; a
  // small cache keeps that from being quadratic on photographs.
  std::vector<int16_t> cache;
  if (bits < 24) cache.assign(1 << 15, -1);
  auto nearest = [&](const TRGBQuad& c) {
    const int key = ((c.rgbRed >> 3) << 10) | ((c.rgbGreen >> 3) << 5) | (c.rgbBlue >> 3);
    if (cache[key] >= 0) return static_cast<int>(cache[key]);
    int best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < palette_.size(); ++i) {
      const int dr = c.rgbRed - palette_[i].rgbRed, dg = c.rgbGreen - palette_[i].rgbGreen,
                db = c.rgbBlue - palette_[i].rgbBlue;
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(i);
    }
    cache[key] = static_cast<int16_t>(best);
    return best;
  };
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = ScanLine(y);
    for (int32_t x = 0; x < width_; ++x) {
      const TRGBQuad c = old.Pixel(x, y);
      if (bits >= 24) {
        uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed;
        if (bits == 32) p[3] = c.rgbReserved;
      } else {
        const int64_t bit = int64_t{x} * bits;
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (nearest(c) << (8 - bits - bit % 8)));
      }
    }
  }
}

void TBitmap::SaveToStream(TStream& stream) const {
  const int bits = BitsPerPixel(format_);
  const int64_t imageBytes = rowBytes_ * height_;
  const std::string out = BmpHeaders(width_, height_, bits, imageBytes, palette_);
  // The whole file image is known: a stream in memory takes it in one block
  // rather than growing with every row.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    const int64_t end = memory->Position() + static_cast<int64_t>(out.size()) + imageBytes;
    if (end > 0 && static_cast<uint64_t>(end) > memory->DataString().capacity())
      memory->DataString().reserve(static_cast<size_t>(end));
  }
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  if (writer_.writer) writer_.writer->FlushToBitmap(false);
  if (wideRows_) {
    // Rows a writer painted wide are packed one at a time on their way
    // into the file and stay wide for the writer's next picture.
    // Pending pixels are not read.
    CheckPendingRows();
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes_), 0);
    const std::vector<uint8_t> fillRow = RowsPending() ? FillNarrowRow() : std::vector<uint8_t>();
    for (int32_t y = height_ - 1; y >= 0; --y) {
      if (RowsPending()) {
        const WrittenSpan span = writtenSpans_[static_cast<size_t>(y)];
        if (span.left == span.right) {
          stream.WriteBuffer(fillRow.data(), rowBytes_);
        } else {
          PackRowOverFill(WideRow(static_cast<size_t>(y)), row.data(), span, fillRow);
          stream.WriteBuffer(row.data(), rowBytes_);
        }
        continue;
      }
      PackRow(WideRow(static_cast<size_t>(y)), row.data(), static_cast<size_t>(width_));
      stream.WriteBuffer(row.data(), rowBytes_);
    }
    return;
  }
  for (int32_t y = height_ - 1; y >= 0; --y) stream.WriteBuffer(ScanLine(y), rowBytes_);
}

void TBitmap::MoveToStream(TMemoryStream& stream) {
  const std::string headers = format_ == TPixelFormat::pf24bit && !Empty()
                                  ? BmpHeaders(width_, height_, 24, rowBytes_ * height_, palette_)
                                  : std::string();
  // A stream of a kind derived from the memory stream may write otherwise:
  // it is written to.
  if (headers.empty() || headers.size() > kFrontRoom || typeid(stream) != typeid(TMemoryStream) ||
      stream.Size() != 0 || stream.Position() != 0) {
    SaveToStream(stream);
    return;
  }
  // The painting so far goes into the rows, and the writer lets go of them.
  if (TBitmapWriter* writer = writer_.Release()) writer->FlushToBitmap(true);
  // The rows become a BMP file's, bottom-up and packed: wide rows that lie
  // bottom-up are packed where they lie in one pass.
  if (wideRows_) {
    const bool bottomUp = wideBottomUp_;
    PackInMemoryOrder();
    if (!bottomUp) ReverseNarrowRows();
  } else {
    ClearRowsTo(height_ - 1);
    ReverseNarrowRows();
  }
  const int64_t imageBytes = rowBytes_ * height_;
  const size_t start = kFrontRoom - headers.size();
  std::memcpy(pixels_.data.get() + start, headers.data(), headers.size());
  const size_t capacity = pixels_.capacity;
  stream.Adopt(std::move(pixels_.data), start, headers.size() + static_cast<size_t>(imageBytes), capacity - start);
  pixels_ = PixelStore();
  width_ = height_ = 0;
  rowBytes_ = 0;
  wideRows_ = wideBottomUp_ = false;
}

void TBitmap::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t available = stream.Size() - start;
  uint8_t header[kFileHeaderSize + 124] = {};
  if (available < kFileHeaderSize + 12) throw EInvalidGraphic("Bitmap image is not valid");
  stream.ReadBuffer(header, kFileHeaderSize + 4);
  if (header[0] != 'B' || header[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  const uint32_t offBits = Get32(header + 10);
  const uint32_t infoSize = Get32(header + 14);
  if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) throw EInvalidGraphic("Bitmap image is not valid");
  if (available < kFileHeaderSize + infoSize) throw EInvalidGraphic("Bitmap image is not valid");
  stream.ReadBuffer(header + kFileHeaderSize + 4, infoSize - 4);
  const uint8_t* info = header + kFileHeaderSize;

  int64_t width, height;
  int bits;
  uint32_t compression = kBI_RGB, colorsUsed = 0;
  if (infoSize == 12) {
    width = Get16(info + 4);
    height = static_cast<int16_t>(Get16(info + 6));
    bits = Get16(info + 10);
  } else {
    width = static_cast<int32_t>(Get32(info + 4));
    height = static_cast<int32_t>(Get32(info + 8));
    bits = Get16(info + 14);
    compression = Get32(info + 16);
    colorsUsed = Get32(info + 32);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) throw EInvalidGraphic("Bitmap image is not valid");

  // Channel masks: explicit for bit fields, the defaults otherwise.
  uint32_t masks[4] = {0, 0, 0, 0};
  int64_t afterInfo = kFileHeaderSize + infoSize;
  if (compression == kBI_BITFIELDS) {
    if (bits != 16 && bits != 32) throw EInvalidGraphic("Bitmap image is not valid");
    if (infoSize >= 52) {
      for (int i = 0; i < 4; ++i) masks[i] = infoSize >= 44u + 4u * i ? Get32(info + 40 + 4 * i) : 0;
    } else {
      uint8_t extra[12];
      if (available < afterInfo + 12) throw EInvalidGraphic("Bitmap image is not valid");
      stream.ReadBuffer(extra, 12);
      afterInfo += 12;
      for (int i = 0; i < 3; ++i) masks[i] = Get32(extra + 4 * i);
    }
  } else if ((compression == kBI_RLE8 && bits != 8) || (compression == kBI_RLE4 && bits != 4) ||
             (compression != kBI_RGB && compression != kBI_RLE8 && compression != kBI_RLE4) ||
             (compression != kBI_RGB && topDown)) {
    throw EInvalidGraphic("Unsupported bitmap compression");
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }

  TPixelFormat format;
  switch (bits) {
    case 1: format = TPixelFormat::pf1bit; break;
    case 4: format = TPixelFormat::pf4bit; break;
    case 8: format = TPixelFormat::pf8bit; break;
    case 16: case 24: format = TPixelFormat::pf24bit; break;
    case 32: format = TPixelFormat::pf32bit; break;
    default: throw EInvalidGraphic("Unsupported bitmap format");
  }

  std::vector<TRGBQuad> palette;
  if (bits <= 8) {
    const uint32_t maxColors = 1u << bits;
    const uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
    const int entryBytes = infoSize == 12 ? 3 : 4;
    if (available < afterInfo + int64_t{count} * entryBytes) throw EInvalidGraphic("Bitmap image is not valid");
    std::vector<uint8_t> table(count * entryBytes);
    stream.ReadBuffer(table.data(), static_cast<int64_t>(table.size()));
    for (uint32_t i = 0; i < count; ++i)
      palette.push_back({table[i * entryBytes], table[i * entryBytes + 1], table[i * entryBytes + 2], 0});
  }

  const int64_t sourceRow = RowBytesFor(width, bits);
  const bool rle = compression == kBI_RLE8 || compression == kBI_RLE4;
  if (offBits < afterInfo || available < int64_t{offBits} + (rle ? 0 : sourceRow * height))
    throw EInvalidGraphic("Bitmap image is not valid");
  stream.SetPosition(start + offBits);

  TBitmap result(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
  if (!palette.empty()) result.SetPalette(std::move(palette));
  if (rle) {
    std::string data(static_cast<size_t>(available - offBits), '\0');
    stream.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    result.DecodeRle(reinterpret_cast<const uint8_t*>(data.data()), data.size(), bits);
    *this = std::move(result);
    return;
  }
  const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  std::vector<uint8_t> row(static_cast<size_t>(sourceRow));
  for (int64_t i = 0; i < height; ++i) {
    stream.ReadBuffer(row.data(), sourceRow);
    uint8_t* target = result.ScanLine(static_cast<int32_t>(topDown ? i : height - 1 - i));
    if (bits <= 8 || bits == 24) {
      std::memcpy(target, row.data(), static_cast<size_t>(std::min(sourceRow, result.rowBytes_)));
    } else {
      const int step = bits / 8;
      const int outStep = bits == 32 ? 4 : 3;
      for (int64_t x = 0; x < width; ++x) {
        const uint8_t* p = row.data() + x * step;
        const uint32_t pixel = bits == 16 ? Get16(p) : Get32(p);
        uint8_t* q = target + x * outStep;
        q[0] = blue.Extract(pixel), q[1] = green.Extract(pixel), q[2] = red.Extract(pixel);
        if (bits == 32) q[3] = masks[3] ? alpha.Extract(pixel) : p[3];
      }
    }
  }
  *this = std::move(result);
}

// Run-length encoded rows (8 or 4 bits per pixel), bottom-up. Pixels the
// data skips stay zero; data that runs past the bitmap is cut off.
void TBitmap::DecodeRle(const uint8_t* data, size_t size, int bits) {
  int64_t x = 0, y = height_ - 1;
  size_t i = 0;
  auto put = [&](int value) {
    if (x < width_ && y >= 0) {
      uint8_t* row = ScanLine(static_cast<int32_t>(y));
      if (bits == 8)
        row[x] = static_cast<uint8_t>(value);
      else
        row[x / 2] = static_cast<uint8_t>(row[x / 2] | ((value & 0x0F) << (x % 2 ? 0 : 4)));
    }
    ++x;
  };
  while (i + 1 < size && y >= 0) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count && x < width_; ++k) put(bits == 8 ? value : (k % 2 ? value & 0x0F : value >> 4));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0, --y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) break;
      x += data[i], y -= data[i + 1];
      i += 2;
    } else {  // absolute run of value pixels, padded to 16 bits
      const size_t bytes = bits == 8 ? value : (value + 1) / 2;
      if (i + bytes > size) break;
      for (int k = 0; k < value; ++k) put(bits == 8 ? data[i + k] : (k % 2 ? data[i + k / 2] & 0x0F : data[i + k / 2] >> 4));
      i += (bytes + 1) & ~size_t{1};
    }
  }
}

void TBitmap::SaveToFile(const std::u16string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

void TBitmap::LoadFromFile(const std::u16string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}
