// JBIG2 decoding: the decoder interface, the segment stream, page
// information, bitmaps and how region results reach the page.
#include "CorvanPDFLibraryJBIG2.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryRaster_Kept.h"

// ---------------------------------------------------------------------------
// Page memory kept from one page to the next

namespace {

// The pixel memory of the last page read on this thread, kept for the next
// one: memory used again costs no fresh pages of the system, each cleared
// as it is first touched. Smaller pages come cheaply anyway; larger ones are
// not held between pages.
struct TSparePage {
  // Keepable accepts capacities from 64 KiB to 16 MiB (2^16 to 2^24 bytes).
  static constexpr size_t kMinBytes = size_t(1) << 16, kMaxBytes = size_t(1) << 24;
  TJBIG2PixelArray pixels;
  bool Keepable() const { return pixels.capacity() >= kMinBytes && pixels.capacity() <= kMaxBytes; }
  // Any byte may have been written, those past the size too (a page read
  // before this one was cleared away): the next page clears them all.
  void Empty() { pixels.resize(pixels.capacity()); }
};

}  // namespace

// Returns all-zero storage for a packed page. Below 64 KiB it is a fresh vector. Otherwise it is
// the spare page's array when that array's capacity suffices, or else a fresh vector, in which
// case the spare array is freed on return.
TJBIG2PixelArray JBIG2PagePixels(size_t bytes) {
  if (bytes < TSparePage::kMinBytes) return TJBIG2PixelArray(bytes);
  TJBIG2PixelArray pixels = raster::Kept<TSparePage>::Take().pixels;
  if (pixels.capacity() < bytes) return TJBIG2PixelArray(bytes);
  // Cleared whole, whatever the last page wrote where; every byte up to the
  // capacity is 0 then, and those a larger size adds are left as they are.
  std::fill(pixels.begin(), pixels.end(), uint8_t{0});
  // Here bytes is at most the capacity, so the resize reuses the existing allocation, and any
  // elements it adds are zero.
  pixels.resize(bytes);
  return pixels;
}

// ---------------------------------------------------------------------------
// TOPLJBIG2Decoder

TOPLJBIG2Decoder::~TOPLJBIG2Decoder() { raster::Kept<TSparePage>::GiveBack({std::move(Pixels)}); }

// Decodes data as a JBIG2 stream, reading globals first when they are given, and takes over page
// 1. It returns false for empty data, no pages, or a page with no area. Errors such as EJBIG2Error
// or an exhausted Budget propagate as exceptions.
bool TOPLJBIG2Decoder::DecodeWithGlobals(const TJBIG2ByteArray& data, const TJBIG2ByteArray& globals) {
  if (data.empty()) return false;
  TJBIG2StreamDecoder decoder;
  // The budget is attached before any segment is read, so every bitmap the stream creates is
  // charged to it.
  decoder.BitmapFactory->PageBudget = Budget;
  if (!globals.empty()) decoder.SetGlobalData(globals);
  decoder.DecodeJBIG2(data);
  // PageCount is 1 for an embedded stream; a file whose page count is unknown leaves it at -1 and
  // fails here.
  if (decoder.PageCount <= 0) return false;
  TJBIG2Bitmap* page = decoder.PageAsBitmap();
  Width = page->Width;
  Height = page->Height;
  // Cleared before the size check so that a failed decode leaves no pixels from an earlier page.
  Pixels.clear();
  RowBytes = page->RowBytes;
  SetTop = SetBottom = 0;
  Fill = 0;
  if (Width <= 0 || Height <= 0) return false;
  // The page's pixels are taken over, not copied: rows never drawn on stay
  // untouched zeros.
  Pixels = std::move(page->Pixels);
  // The moved-from vector is emptied explicitly, since it stays in the page bitmap owned by the
  // local decoder.
  page->Pixels.clear();
  // Together with Fill, these record which rows were never drawn on and stand for the page's
  // default pixel.
  SetTop = page->SetTop;
  SetBottom = page->SetBottom;
  Fill = page->Fill;
  return true;
}

bool TOPLJBIG2Decoder::Decode(const TJBIG2ByteArray& data) { return DecodeWithGlobals(data, {}); }

// Gives one byte, 0 or 1, per pixel. An out-of-range row, or pixel data too short for it, gives
// zeros and false. A row that BitRow rejects gives Fill in every byte and true.
bool TOPLJBIG2Decoder::GetScanline(int32_t row, TJBIG2ByteArray& line) const {
  if (row < 0 || row >= Height || (size_t(row) + 1) * size_t(RowBytes) > Pixels.size()) {
    line.assign(size_t(std::max(Width, 0)), 0);
    return false;
  }
  const uint8_t* bits = BitRow(row);
  if (!bits) {
    line.assign(size_t(Width), Fill);
    return true;
  }
  line.resize(size_t(Width));
  UnpackJBIG2Bits(bits, Width, false, line.data());
  return true;
}

const uint8_t* TOPLJBIG2Decoder::BitRow(int32_t row) const {
  // Rows past the end of Pixels are rejected too, so an empty Pixels after a failed decode yields
  // nullptr.
  if (!RowSet(row) || row >= Height || (size_t(row) + 1) * size_t(RowBytes) > Pixels.size()) return nullptr;
  return Pixels.data() + size_t(row) * size_t(RowBytes);
}

// ---------------------------------------------------------------------------
// Flags

int32_t TFlags::GetFlagValue(const std::string& name) const {
  // The first matching name wins; an unknown name reads as 0.
  for (const auto& f : Flags)
    if (f.first == name) return f.second;
  return 0;
}

// Reads bits lowBit to lowBit+bits-1 of FlagsAsInt. For 0x0C, lowBit 3 and 2 bits give 1.
void TFlags::Add(const char* name, int lowBit, int bits) {
  Flags.emplace_back(name, (FlagsAsInt >> lowBit) & ((1 << bits) - 1));
}

void TPageInformationFlags::SetValue(int32_t value) {
  // FlagsAsInt is set first because Add reads from it. The list is cleared so that a second
  // SetValue leaves no old entries for GetFlagValue to find first.
  FlagsAsInt = value;
  Flags.clear();
  Add("DEFAULT_PIXEL_VALUE", 2, 1);
  Add("DEFAULT_COMBINATION_OPERATOR", 3, 2);
}

void TRegionFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("EXTERNAL_COMBINATION_OPERATOR", 0, 3);
}

void TGenericRegionFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("MMR", 0, 1);
  Add("GB_TEMPLATE", 1, 2);
  Add("TPGDON", 3, 1);
}

void TRefinementRegionFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("GR_TEMPLATE", 0, 1);
  Add("TPGDON", 1, 1);
}

void TPatternDictionaryFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("HD_MMR", 0, 1);
  Add("HD_TEMPLATE", 1, 2);
}

void THalftoneRegionFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("H_MMR", 0, 1);
  Add("H_TEMPLATE", 1, 2);
  Add("H_ENABLE_SKIP", 3, 1);
  Add("H_COMB_OP", 4, 3);
  Add("H_DEF_PIXEL", 7, 1);
}

void TSymbolDictionaryFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("SD_HUFF", 0, 1);
  Add("SD_REF_AGG", 1, 1);
  Add("SD_HUFF_DH", 2, 2);
  Add("SD_HUFF_DW", 4, 2);
  Add("SD_HUFF_BM_SIZE", 6, 1);
  Add("SD_HUFF_AGG_INST", 7, 1);
  Add("BITMAP_CC_USED", 8, 1);
  Add("BITMAP_CC_RETAINED", 9, 1);
  Add("SD_TEMPLATE", 10, 2);
  Add("SD_R_TEMPLATE", 12, 1);
}

void TTextRegionFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("SB_HUFF", 0, 1);
  Add("SB_REFINE", 1, 1);
  Add("LOG_SB_STRIPES", 2, 2);
  Add("REF_CORNER", 4, 2);
  Add("TRANSPOSED", 6, 1);
  Add("SB_COMB_OP", 7, 2);
  Add("SB_DEF_PIXEL", 9, 1);
  // SB_DS_OFFSET is a 5-bit two's-complement value: 0x1E becomes 30 - 32 = -2.
  int32_t offset = (value >> 10) & 0x1F;
  if (offset & 0x10) offset -= 0x20;
  Flags.emplace_back("SB_DS_OFFSET", offset);
  Add("SB_R_TEMPLATE", 15, 1);
}

void TTextRegionHuffmanFlags::SetValue(int32_t value) {
  FlagsAsInt = value;
  Flags.clear();
  Add("SB_HUFF_FS", 0, 2);
  Add("SB_HUFF_DS", 2, 2);
  Add("SB_HUFF_DT", 4, 2);
  Add("SB_HUFF_RDW", 6, 2);
  Add("SB_HUFF_RDH", 8, 2);
  Add("SB_HUFF_RDX", 10, 2);
  Add("SB_HUFF_RDY", 12, 2);
  Add("SB_HUFF_RSIZE", 14, 1);
}

// ---------------------------------------------------------------------------
// Bitmaps

void UnpackJBIG2Bits(const uint8_t* bits, int32_t width, bool invert, uint8_t* out) {
  // Bits are taken most significant first; invert XORs each result with 1.
  const uint8_t flip = invert ? 1 : 0;
  int32_t x = 0;
  // Whole bytes go first, then the remaining width % 8 pixels one at a time. Width 10 takes byte 0
  // whole, then bits 7 and 6 of byte 1.
  for (; x + 8 <= width; x += 8) {
    const uint8_t b = bits[x >> 3];
    for (int k = 0; k < 8; ++k) out[x + k] = uint8_t(((b >> (7 - k)) & 1) ^ flip);
  }
  for (; x < width; ++x) out[x] = uint8_t(((bits[x >> 3] >> (7 - (x & 7))) & 1) ^ flip);
}

namespace {

// The bits of eight pixels of one byte each (0 or 1), the first most
// significant.
inline uint8_t PackEight(const uint8_t* p) {
  // Pixel k in byte k of v (least significant first, whatever the
  // machine's byte order).
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&v, p, 8);
  else
    for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  // Only the low bit of each pixel byte is kept, so no two products below share a bit and nothing
  // carries; pixels 1,0,0,0,0,0,0,1 give 0x81.
  v &= 0x0101010101010101ull;
  // Byte k of v lands on bit 7 - k of the top byte.
  return uint8_t((v * 0x8040201008040201ull) >> 56);
}

// Packs n pixels of one byte each into bits starting at bit offset off
// (0 to 7) of out, which holds (off + n + 7) / 8 bytes afterwards; the bits
// before off and after the last pixel are 0.
void PackPixels(const uint8_t* p, int64_t n, int off, uint8_t* out) {
  // Example: off 3 and 10 pixels span bits 3..12, so 2 bytes.
  const int64_t bytes = (off + n + 7) / 8;
  // Zeroed first because the loops below only OR bits in.
  std::memset(out, 0, size_t(bytes));
  int64_t i = 0;
  // Aligned: each group of eight pixels becomes one output byte.
  if (off == 0) {
    for (; i + 8 <= n; i += 8) out[i >> 3] = PackEight(p + i);
  } else {
    // Unaligned: each packed group straddles two bytes. Its top 8 - off bits end byte at, and its
    // low off bits start byte at + 1; with off 3 these are b >> 3 and b << 5.
    for (; i + 8 <= n; i += 8) {
      const uint8_t b = PackEight(p + i);
      const int64_t at = (off + i) >> 3;
      out[at] |= uint8_t(b >> off);
      out[at + 1] |= uint8_t(b << (8 - off));
    }
  }
  // The last n % 8 pixels go in one bit each, and only their low bit counts.
  for (; i < n; ++i)
    if (p[i] & 1) out[(off + i) >> 3] |= uint8_t(0x80u >> ((off + i) & 7));
}

// One byte of bits under a combination operator (as on pixels: 0 or, 1 and,
// 2 xor, 3 xnor, 4 replace).
inline uint8_t CombineBits(uint8_t t, uint8_t s, int op) {
  switch (op) {
    case 0: return uint8_t(t | s);
    case 1: return uint8_t(t & s);
    case 2: return uint8_t(t ^ s);
    case 3: return uint8_t(~(t ^ s));
    default: return s;
  }
}

}  // namespace

// Packed bitmaps hold one bit per pixel, with rows rounded up to whole bytes (width 10 gives
// RowBytes 2), and take their storage from JBIG2PagePixels. Unpacked ones hold one byte per pixel,
// so RowBytes equals the width. Negative sizes count as 0.
TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height, TJBIG2BitmapFactory* factory, TArithmeticDecoder* arith,
                           THuffmanDecoder* huffman, TMMRDecoder* mmr, bool packed)
    : Width(width),
      Height(height),
      Packed(packed),
      RowBytes(packed ? (int64_t(std::max(width, 0)) + 7) / 8 : int64_t(std::max(width, 0))),
      Pixels(packed ? JBIG2PagePixels(size_t(RowBytes) * size_t(std::max(height, 0)))
                    : TJBIG2PixelArray(size_t(RowBytes) * size_t(std::max(height, 0)))),
      Factory(factory),
      ArithmeticDecoder(arith),
      HuffmanDecoder(huffman),
      MMRDecoder(mmr) {}

void TJBIG2Bitmap::SetPixel(int64_t x, int64_t y, int value) {
  // Out-of-range coordinates are ignored; the set row range is not changed here.
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  if (!Packed) {
    Pixels[size_t(y * Width + x)] = uint8_t(value ? 1 : 0);
    return;
  }
  // Packed pixel x is bit 7 - (x & 7) of byte x >> 3, so x = 10 is mask 0x20 in byte 1 of the row.
  uint8_t& b = Pixels[size_t(y * RowBytes + (x >> 3))];
  const uint8_t bit = uint8_t(0x80u >> (x & 7));
  b = value ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

void TJBIG2Bitmap::Clear(int value) {
  // A packed 1 fills all eight bits of each byte; afterwards every row counts as set.
  std::fill(Pixels.begin(), Pixels.end(), uint8_t(!value ? 0 : Packed ? 0xFF : 1));
  SetTop = 0;
  SetBottom = Height;
}

// Widens the set row range to include top..bottom, clipped to the bitmap. The result is one
// contiguous range, so rows lying between the old range and the new one join as well.
void TJBIG2Bitmap::MarkSet(int64_t top, int64_t bottom) {
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, Height);
  if (top >= bottom) return;
  // An empty current range (SetTop >= SetBottom) means no row is set yet, and it is not merged.
  if (SetTop < SetBottom) {
    // Example with Fill 1: a set range of 10..20 and MarkSet(30, 35) give 10..35, and rows 20..34
    // are filled with ones before anything is drawn on them.
    top = std::min<int64_t>(top, SetTop);
    bottom = std::max<int64_t>(bottom, SetBottom);
  }
  // The rows that join the range take the value they stood for.
  if (Fill && Width > 0)
    for (int64_t row = top; row < bottom; ++row)
      if (row < SetTop || row >= SetBottom) std::fill_n(Row(int32_t(row)), RowBytes, Packed ? 0xFF : Fill);
  SetTop = int32_t(top);
  SetBottom = int32_t(bottom);
}

void TJBIG2Bitmap::DuplicateRow(int32_t row, int32_t sourceRow) {
  // A source row outside the bitmap clears the target row; copying a row onto itself is skipped.
  if (row < 0 || row >= Height || Width <= 0) return;
  if (sourceRow < 0 || sourceRow >= Height)
    std::fill_n(Row(row), RowBytes, 0);
  else if (sourceRow != row)
    std::memcpy(Row(row), Row(sourceRow), size_t(RowBytes));
}

// Copies a width x height window at (x, y) into a new bitmap from the same factory, which owns it.
// Pixels are written one byte each through Row(j).
TJBIG2Bitmap* TJBIG2Bitmap::Extract(int32_t x, int32_t y, int32_t width, int32_t height) {
  TJBIG2Bitmap* out = Factory->CreateBitmap(width, height, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
  // A cut of zero width has no pixels, however many rows it claims.
  for (int32_t j = 0; width > 0 && j < height; ++j) {
    const int64_t sy = int64_t(y) + j;
    // A row standing for Fill reads as Fill inside the bitmap.
    const bool filled = Fill && sy >= 0 && sy < Height && (sy < SetTop || sy >= SetBottom);
    for (int32_t i = 0; i < width; ++i) {
      const int64_t sx = int64_t(x) + i;
      // In a filled row, a column outside this bitmap gives 0 rather than Fill.
      out->Row(j)[i] = filled ? uint8_t(sx >= 0 && sx < Width ? Fill : 0) : GetPixel(sx, sy);
    }
  }
  return out;
}

void TJBIG2Bitmap::Expand(int32_t newHeight, int defaultPixel) {
  // Only growth is handled. The added Width x new-rows pixels are size-checked and charged to the
  // budget before the buffer changes.
  if (newHeight <= Height) return;
  Factory->CheckSize(Width, newHeight - int64_t(Height));
  Factory->Grow(int64_t(Width) * (newHeight - int64_t(Height)));
  const int32_t oldHeight = Height;
  const uint8_t value = uint8_t(defaultPixel ? 1 : 0);
  // When the default pixel equals Fill, the new zero rows stay outside the set range and so
  // already stand for that value.
  if (value == Fill) {
    Pixels.resize(size_t(RowBytes) * size_t(newHeight));  // new rows stand for Fill
    Height = newHeight;
  } else {
    // Otherwise the new bytes take the default directly (0xFF per packed byte, 1 per unpacked
    // pixel) and are marked set. MarkSet may also fill rows between the old range and oldHeight
    // with Fill.
    Pixels.resize(size_t(RowBytes) * size_t(newHeight), !value ? 0 : Packed ? 0xFF : 1);
    Height = newHeight;
    MarkSet(oldHeight, newHeight);
  }
}

void TJBIG2Bitmap::GetRow(int32_t row, TJBIG2ByteArray& line) const {
  // Rows outside the bitmap give zeros; unpacked rows are copied, and packed ones are expanded to
  // one byte per pixel.
  if (row < 0 || row >= Height) {
    line.assign(size_t(Width), 0);
  } else if (!Packed) {
    line.assign(Row(row), Row(row) + Width);
  } else {
    line.resize(size_t(Width));
    UnpackJBIG2Bits(Row(row), Width, false, line.data());
  }
}

// Draws source, read as one byte per pixel, onto this bitmap at (x, y) with operator op; an op
// outside 0..4 does nothing.
void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op) {
  if (op < 0 || op > 4) return;
  // i0..i1 and j0..j1 are the source columns and rows that land inside this bitmap. A source of
  // width 30 at x = -10 on a width-100 page gives i0 10 and i1 30, so 20 pixels are drawn at
  // columns 0..19.
  const int64_t i0 = std::max<int64_t>(0, -x), i1 = std::min<int64_t>(source.Width, int64_t(Width) - x);
  const int64_t j0 = std::max<int64_t>(0, -y), j1 = std::min<int64_t>(source.Height, int64_t(Height) - y);
  if (i0 >= i1 || j0 >= j1) return;
  // Rows are marked set before drawing, so a row standing for Fill holds that value in memory when
  // it is combined with.
  MarkSet(y + j0, y + j1);
  const int64_t n = i1 - i0;
  if (Packed) {
    // CombineRow marks its row again, which changes nothing because the range already covers it.
    for (int64_t j = j0; j < j1; ++j) CombineRow(source.Row(int32_t(j)) + i0, n, x + i0, y + j, op);
    return;
  }
  for (int64_t j = j0; j < j1; ++j) {
    const uint8_t* s = source.Row(int32_t(j)) + i0;
    uint8_t* t = Row(int32_t(y + j)) + (x + i0);
    switch (op) {
      case 0: for (int64_t i = 0; i < n; ++i) t[i] |= s[i]; break;
      case 1: for (int64_t i = 0; i < n; ++i) t[i] &= s[i]; break;
      case 2: for (int64_t i = 0; i < n; ++i) t[i] ^= s[i]; break;
      // On 0/1 pixels, xnor is equality.
      case 3: for (int64_t i = 0; i < n; ++i) t[i] = uint8_t(t[i] == s[i]); break;
      default: for (int64_t i = 0; i < n; ++i) t[i] = s[i]; break;
    }
  }
}

// Combines width one-byte pixels into row y starting at column x, clipped to the row. A row
// outside the bitmap, or an op outside 0..4, does nothing.
void TJBIG2Bitmap::CombineRow(const uint8_t* pixels, int64_t width, int64_t x, int64_t y, int op) {
  if (op < 0 || op > 4 || y < 0 || y >= Height) return;
  const int64_t i0 = std::max<int64_t>(0, -x), i1 = std::min<int64_t>(width, int64_t(Width) - x);
  if (i0 >= i1) return;
  MarkSet(y, y + 1);
  const int64_t n = i1 - i0, at = x + i0;
  uint8_t* t = Row(int32_t(y));
  if (!Packed) {
    // The & 1 keeps an unpacked pixel at 0 or 1; xnor alone would give 0xFE or 0xFF.
    for (int64_t i = 0; i < n; ++i) t[at + i] = CombineBits(t[at + i], pixels[i0 + i], op) & 1;
    return;
  }
  // The pixels as bits lined up with the row's bytes, then byte by byte,
  // the bits outside the pixels kept.
  const int off = int(at & 7);
  // PackedScratch is a member, so its allocation is reused from row to row.
  PackedScratch.resize(size_t((off + n + 7) / 8));
  PackPixels(pixels + i0, n, off, PackedScratch.data());
  // Example: at 5 and n 6 cover columns 5..10 with off 5. Byte 0 takes mask 0xFF >> 5 = 0x07
  // (columns 5..7), and byte 1 takes mask 0xFF << 5 = 0xE0 (columns 8..10). A single byte gets
  // both masks.
  const int64_t first = at >> 3, last = (at + n - 1) >> 3;
  for (int64_t k = first; k <= last; ++k) {
    uint8_t mask = 0xFF;
    if (k == first) mask &= uint8_t(0xFFu >> off);
    if (k == last) mask &= uint8_t(0xFFu << (7 - ((at + n - 1) & 7)));
    const uint8_t s = PackedScratch[size_t(k - first)];
    t[k] = uint8_t((t[k] & ~mask) | (CombineBits(t[k], s, op) & mask));
  }
}

// Rejects sizes outside 0..INT32_MAX and a single bitmap over kJBIG2MaxBitmapPixels, tested by
// division so width * height is never formed first. It also rejects a running total over
// PixelBudget. It only checks; Grow and CreateBitmap add to TotalPixels.
void TJBIG2BitmapFactory::CheckSize(int64_t width, int64_t height) const {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
    throw EJBIG2Error("JBIG2 bitmap size out of range");
  if (width != 0 && height > kJBIG2MaxBitmapPixels / width) throw EJBIG2Error("JBIG2 bitmap too large");
  if (TotalPixels + width * height > PixelBudget) throw EJBIG2Error("JBIG2 image needs too much memory");
}

void TJBIG2BitmapFactory::Grow(int64_t pixels) {
  // The budget is paid before the total grows, so a failed payment leaves TotalPixels unchanged.
  Pay(pixels);
  TotalPixels += pixels;
}

void TJBIG2BitmapFactory::Pay(int64_t units) const {
  // SpendDecodeBudget decides; a false result ends decoding with EDecodeBudgetSpent.
  if (!SpendDecodeBudget(PageBudget, units)) throw EDecodeBudgetSpent(TPDFDecodeBudget::kSpentMessage);
}

// Counts decoding work on top of the shared budget; the work may reach PixelBudget * kWorkFactor
// before EJBIG2Error is thrown.
void TJBIG2BitmapFactory::Spend(int64_t units) {
  Pay(units);
  Work += units;
  if (Work > PixelBudget * kWorkFactor) throw EJBIG2Error("JBIG2 data asks for too much work");
}

TJBIG2Bitmap* TJBIG2BitmapFactory::CreateBitmap(int64_t width, int64_t height, TArithmeticDecoder* arith,
                                                THuffmanDecoder* huffman, TMMRDecoder* mmr, bool packed) {
  // The size is checked and paid for before construction, and the total grows only once the bitmap
  // exists. The factory keeps ownership, so the returned pointer lives as long as the factory.
  CheckSize(width, height);
  Pay(width * height);
  Bitmaps.push_back(
      std::make_unique<TJBIG2Bitmap>(int32_t(width), int32_t(height), this, arith, huffman, mmr, packed));
  TotalPixels += width * height;
  return Bitmaps.back().get();
}

// ---------------------------------------------------------------------------
// Segments

TSegment::TSegment(TJBIG2StreamDecoder* streamDecoder)
    : SegmentHeader(std::make_unique<TSegmentHeader>()),
      HuffmanDecoder(streamDecoder->HuffmanDecoder.get()),
      ArithmeticDecoder(streamDecoder->ArithmeticDecoder.get()),
      MMRDecoder(streamDecoder->MMRDecoder.get()),
      StreamDecoder(streamDecoder) {}

// AT offsets are signed bytes: 0xFD reads as -3.
int16_t TSegment::ReadATValue() { return int16_t(int8_t(StreamDecoder->ReadByte())); }

void TPageInformationSegment::ReadSegment() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  PageWidth = s.ReadUInt32();
  PageHeight = s.ReadUInt32();
  XResolution = s.ReadUInt32();
  YResolution = s.ReadUInt32();
  PageInformationFlags.SetValue(s.ReadByte());
  PageStriping = s.ReadUInt16();
  // When HeightUnknown(), the starting height is the low 15 bits of the striping field, so 0x8040
  // gives 64. The page then grows through end-of-stripe segments and regions.
  const int64_t height = HeightUnknown() ? (PageStriping & 0x7FFF) : int64_t(PageHeight);
  PageBitmap =
      s.BitmapFactory->CreateBitmap(PageWidth, height, ArithmeticDecoder, HuffmanDecoder, MMRDecoder, true);
  // A new bitmap is all zeros already; rows of 1 are written when a region
  // is drawn on them.
  PageBitmap->Fill = uint8_t(PageInformationFlags.GetFlagValue("DEFAULT_PIXEL_VALUE") ? 1 : 0);
}

// The stripe's last row is given; a page of unknown height grows to include it.
void TEndOfStripeSegment::ReadSegment() {
  // Fewer than 4 bytes of data carry no row number and are ignored.
  if (SegmentHeader->DataLength < 4) return;
  const int64_t lastRow = StreamDecoder->ReadUInt32();
  TPageInformationSegment* page = StreamDecoder->FindPageInformation(SegmentHeader->PageAssociation);
  // Only a page of unknown height grows, and not after a read past the data.
  if (!page || !page->PageBitmap || !page->HeightUnknown() || StreamDecoder->Reader->Overrun) return;
  // Example: height 64 and last row 99 expand the page to 100 rows.
  if (lastRow + 1 > page->PageBitmap->Height) {
    // The full new height is checked first, which also rejects a row number past INT32_MAX before
    // the int32 cast.
    StreamDecoder->BitmapFactory->CheckSize(page->PageBitmap->Width, lastRow + 1);
    page->PageBitmap->Expand(int32_t(lastRow + 1), page->PageInformationFlags.GetFlagValue("DEFAULT_PIXEL_VALUE"));
  }
}

void TTableSegment::ReadSegment() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  TStreamReader& r = *s.Reader;
  // Flags: bit 0 is the OOB line, bits 1..3 the prefix length - 1, bits 4..6 the range length - 1.
  // 0x35 gives OOB, 3-bit prefixes and 4-bit ranges.
  const uint8_t flags = s.ReadByte();
  const bool oob = (flags & 1) != 0;
  const int prefixBits = ((flags >> 1) & 7) + 1, rangeBits = ((flags >> 4) & 7) + 1;
  // The bounds are signed 32-bit values held in 64 bits, so current + 2^range below cannot
  // overflow.
  const int64_t low = int32_t(s.ReadUInt32()), high = int32_t(s.ReadUInt32());
  if (r.Overrun) return;
  if (low >= high) throw EJBIG2Error("JBIG2 Huffman table has an empty range");
  // Every line takes at least two bits, so the data bounds the lines.
  THuffmanTableArray lines;
  // Each line covers 2^range values from current. With low 0, high 10 and ranges 2 and 3, lines
  // start at 0 (0..3) and 4 (4..11), then the loop stops.
  for (int64_t current = low; current < high;) {
    const int32_t prefix = int32_t(r.ReadBits(prefixBits)), range = int32_t(r.ReadBits(rangeBits));
    if (r.Overrun) throw EJBIG2Error("JBIG2 Huffman table is cut short");
    // Capping the range at 31 keeps 1 << range defined and each line's span within 32 bits.
    if (range > 31) throw EJBIG2Error("JBIG2 Huffman table range too long");
    lines.push_back({int32_t(current), prefix, range, 0});
    current += int64_t(1) << range;
  }
  // Next come the lower-range line at low - 1, the upper-range line at high and, with the OOB flag
  // set, the OOB line, each with its own prefix length.
  lines.push_back({int32_t(low - 1), int32_t(r.ReadBits(prefixBits)), kHuffmanLower, 0});
  lines.push_back({int32_t(high), int32_t(r.ReadBits(prefixBits)), 32, 0});
  if (oob) lines.push_back({0, int32_t(r.ReadBits(prefixBits)), kHuffmanOOB, 0});
  if (r.Overrun) throw EJBIG2Error("JBIG2 Huffman table is cut short");
  Table = THuffmanDecoder::BuildTable(lines, int32_t(lines.size()));
}

TCustomTables::TCustomTables(const TJBIG2StreamDecoder& decoder, const TSegmentHeader& header) {
  // Collects referred-to table segments (type 53) in referral order; missing numbers and other
  // types are skipped. The pointers refer into segments owned by the decoder.
  for (int32_t number : header.ReferredToSegments)
    if (const TSegment* seg = decoder.FindSegment(uint32_t(number)); seg && seg->SegmentHeader->SegmentType == 53)
      Tables.push_back(&static_cast<const TTableSegment*>(seg)->Table);
}

const THuffmanTableArray* TCustomTables::Next() {
  // Tables are handed out in order; asking for more than were referred to throws.
  if (Used >= Tables.size()) throw EJBIG2Error("JBIG2 custom Huffman table is missing");
  return Tables[Used++];
}

void TExtensionSegment::ReadSegment() {
  // Extension data is skipped; when the length is known, ReadSegments also moves to the declared
  // end.
  if (SegmentHeader->DataLength > 0) StreamDecoder->MovePointer(SegmentHeader->DataLength);
}

void TRegionSegment::ReadSegment() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  // Region information: width, height, x and y, each 4 bytes big-endian, then one flags byte.
  RegionWidth = s.ReadUInt32();
  RegionHeight = s.ReadUInt32();
  RegionX = s.ReadUInt32();
  RegionY = s.ReadUInt32();
  RegionFlags.SetValue(s.ReadByte());
}

void TRegionSegment::CheckRegionSize() const {
  StreamDecoder->BitmapFactory->CheckSize(RegionWidth, RegionHeight);
}

TPageInformationSegment& TRegionSegment::Page() const {
  TPageInformationSegment* page = StreamDecoder->FindPageInformation(SegmentHeader->PageAssociation);
  if (!page || !page->PageBitmap) throw EJBIG2Error("JBIG2 region without page information");
  return *page;
}

void TRegionSegment::GrowPage(TPageInformationSegment& page, int64_t bottom) const {
  // Only pages of unknown height grow, and only when the region reaches below the current bottom.
  if (!page.HeightUnknown() || bottom <= page.PageBitmap->Height) return;
  StreamDecoder->BitmapFactory->CheckSize(page.PageBitmap->Width, bottom);
  page.PageBitmap->Expand(int32_t(bottom), page.PageInformationFlags.GetFlagValue("DEFAULT_PIXEL_VALUE"));
}

void TRegionSegment::Deliver(TJBIG2Bitmap* bitmap) {
  // Immediate regions are drawn onto the page at once. The page grows first so the region is not
  // clipped at its current bottom.
  if (Immediate) {
    TPageInformationSegment& page = Page();
    GrowPage(page, int64_t(RegionY) + bitmap->Height);
    // The position is read as signed 32-bit, so 0xFFFFFFFF places the region one pixel to the left
    // or above.
    const int64_t x = int32_t(RegionX), y = int32_t(RegionY);
    // The field has 3 bits, so values 5..7 can reach Combine, which then draws nothing.
    const int op = RegionFlags.GetFlagValue("EXTERNAL_COMBINATION_OPERATOR");
    page.PageBitmap->Combine(*bitmap, x, y, op);
  } else {
    // Other regions are kept as intermediate bitmaps, found later by segment number through
    // FindIntermediateBitmap.
    bitmap->BitmapNumber = int32_t(SegmentHeader->SegmentNumber);
    StreamDecoder->AddIntermediateBitmap(bitmap);
  }
}

// ---------------------------------------------------------------------------
// TJBIG2StreamDecoder

TJBIG2StreamDecoder::TJBIG2StreamDecoder() : BitmapFactory(std::make_unique<TJBIG2BitmapFactory>()) {}

TJBIG2StreamDecoder::~TJBIG2StreamDecoder() {
  // Segments are destroyed first, while the retired decoders that global-data segments point to
  // still exist.
  Segments.clear();
  RetiredDecoders.clear();
}

uint32_t TJBIG2StreamDecoder::ReadUInt32() {
  uint32_t v = 0;
  // Big-endian: bytes 00 00 01 2C give 300.
  for (int i = 0; i < 4; ++i) v = (v << 8) | Reader->ReadByte();
  return v;
}

uint16_t TJBIG2StreamDecoder::ReadUInt16() {
  const uint16_t hi = Reader->ReadByte();
  return uint16_t((hi << 8) | Reader->ReadByte());
}

int32_t TJBIG2StreamDecoder::NumberOfPages() {
  // A page count already known is returned; otherwise four bytes are read from the stream.
  if (PageCount >= 1) return PageCount;
  return int32_t(ReadUInt32());
}

TSegment* TJBIG2StreamDecoder::FindSegment(uint32_t number) const {
  // Linear search; the first segment with the number wins.
  for (const auto& s : Segments)
    if (s->SegmentHeader->SegmentNumber == number) return s.get();
  return nullptr;
}

TSegment& TJBIG2StreamDecoder::ReferredSegment(uint32_t number) const {
  if (TSegment* s = FindSegment(number)) return *s;
  throw EJBIG2Error("JBIG2 referred segment is missing");
}

TPageInformationSegment* TJBIG2StreamDecoder::FindPageInformation(uint32_t page) const {
  // Type 48 is page information; the first one for the page is used.
  for (const auto& s : Segments)
    if (s->SegmentHeader->SegmentType == 48 && s->SegmentHeader->PageAssociation == page)
      return static_cast<TPageInformationSegment*>(s.get());
  return nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::FindIntermediateBitmap(int32_t number) const {
  for (TJBIG2Bitmap* b : IntermediateBitmaps)
    if (b->BitmapNumber == number) return b;
  return nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::PageAsBitmap() {
  // Only page 1 is returned; a stream without it throws.
  TPageInformationSegment* page = FindPageInformation(1);
  if (!page || !page->PageBitmap) throw EJBIG2Error("JBIG2 stream has no page 1");
  return page->PageBitmap;
}

// Decoders of the global data stay alive beside the current ones: segments
// and bitmaps made while reading it keep pointers to them.
void TJBIG2StreamDecoder::CreateDecoders() {
  // The first call has nothing to retire. Later calls keep the old decoders alive, and those still
  // hold the previous reader.
  if (ArithmeticDecoder) {
    RetiredDecoders.push_back(std::move(ArithmeticDecoder));
    RetiredHuffman.push_back(std::move(HuffmanDecoder));
    RetiredMMR.push_back(std::move(MMRDecoder));
  }
  // Each decoder reads from the current Reader, so every new reader needs a new set.
  ArithmeticDecoder = std::make_unique<TArithmeticDecoder>(Reader.get());
  HuffmanDecoder = std::make_unique<THuffmanDecoder>(Reader.get());
  MMRDecoder = std::make_unique<TMMRDecoder>(Reader.get());
}

void TJBIG2StreamDecoder::DecodeJBIG2(const TJBIG2ByteArray& data) {
  // All per-stream state is reset, so segments and bitmaps from an earlier call are dropped.
  Segments.clear();
  IntermediateBitmaps.clear();
  PageCount = -1;
  NumberOfPagesKnown = false;
  RandomAccess = false;
  Reader = std::make_unique<TStreamReader>(data);

  static constexpr uint8_t kFileHeaderID[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  // Prefilled with -1, which no ID byte equals.
  TJBIG2SmallintArray id(8, -1);
  Reader->ReadBytes(id);
  bool isFile = !Reader->Overrun;
  for (int i = 0; i < 8 && isFile; ++i) isFile = id[size_t(i)] == kFileHeaderID[i];

  if (isFile) {
    const uint8_t flags = Reader->ReadByte();
    // Bit 0 clear means random-access organisation; bit 1 clear means the page count follows.
    RandomAccess = (flags & 1) == 0;
    NumberOfPagesKnown = (flags & 2) == 0;
    if (NumberOfPagesKnown) PageCount = NumberOfPages();
    CreateDecoders();
    ReadSegments();
    return;
  }

  // An embedded stream has no file header: it is sequential with one page, and the global segments
  // are read first so that its own segments can refer to them.
  RandomAccess = false;
  PageCount = 1;
  if (!GlobalData.empty()) {
    Reader = std::make_unique<TStreamReader>(GlobalData);
    CreateDecoders();
    ReadSegments();
    // The global reader is retired rather than destroyed, because the retired decoders hold a
    // pointer to it.
    RetiredReaders.push_back(std::move(Reader));
  }
  Reader = std::make_unique<TStreamReader>(data);  // the embedded stream starts at byte 0
  CreateDecoders();
  ReadSegments();
}

bool TJBIG2StreamDecoder::ReadSegmentHeader(TSegmentHeader& h) {
  TStreamReader& r = *Reader;
  // Segment number, then a flags byte: the type in the low 6 bits, and bit 6 for a 4-byte page
  // association.
  h.SegmentNumber = ReadUInt32();
  const uint8_t flags = r.ReadByte();
  h.SegmentType = flags & 0x3F;
  h.LongPageAssociation = (flags & 0x40) != 0;
  if (r.Overrun) return false;

  const uint8_t first = r.ReadByte();
  // The top 3 bits give the referred-to count. Counts 0..4 use the short form, with retention bits
  // in the low 5 bits; 7 is the long form with a 29-bit count.
  int64_t count = first >> 5;
  h.RetentionFlags.clear();
  if (count <= 4) {
    h.RetentionFlags.push_back(int16_t(first & 0x1F));
  } else if (count == 7) {
    count = (int64_t(first & 0x1F) << 24) | (int64_t(r.ReadByte()) << 16) | (int64_t(r.ReadByte()) << 8) |
            r.ReadByte();
    // There is one retention bit for the segment and one per referred segment, rounded up to whole
    // bytes: count 10 needs 2 bytes.
    const int64_t retentionBytes = (count + 1 + 7) / 8;
    // Every referred-to number takes at least one byte: a count the data
    // cannot hold is truncated or damaged data.
    if (retentionBytes + count > r.Size() - r.Position()) {
      r.Overrun = true;
      return false;
    }
    h.RetentionFlags.assign(size_t(retentionBytes), 0);
    r.ReadBytes(h.RetentionFlags);
  }
  h.ReferredToSegmentCount = uint32_t(count);
  // Referred-to numbers take 1, 2 or 4 bytes, depending on this segment's number.
  const int refSize = h.SegmentNumber <= 256 ? 1 : h.SegmentNumber <= 65536 ? 2 : 4;
  // A count the remaining data cannot hold is treated as an overrun before anything is allocated.
  if (count * refSize > r.Size() - r.Position()) {
    r.Overrun = true;
    return false;
  }
  h.ReferredToSegments.assign(size_t(count), 0);
  for (int64_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    for (int k = 0; k < refSize; ++k) v = (v << 8) | r.ReadByte();
    h.ReferredToSegments[size_t(i)] = int32_t(v);
  }
  h.PageAssociation = h.LongPageAssociation ? ReadUInt32() : r.ReadByte();
  // Type 51 gets no length field here and a data length of 0.
  if (h.SegmentType != 51) {
    const uint32_t len = ReadUInt32();
    // 0xFFFFFFFF stands for an unknown length and becomes -1.
    h.DataLength = len == 0xFFFFFFFFu ? -1 : int64_t(len);
  } else {
    h.DataLength = 0;
  }
  return true;
}

void TJBIG2StreamDecoder::ReadSegments() {
  TStreamReader& r = *Reader;
  // Reads header after header until the data ends, a header cannot be read, or a stopping type is
  // met.
  while (!r.IsFinished()) {
    auto header = std::make_unique<TSegmentHeader>();
    if (!ReadSegmentHeader(*header)) break;
    std::unique_ptr<TSegment> segment;
    const int type = header->SegmentType;
    switch (type) {
      case 0: segment = std::make_unique<TSymbolDictionarySegment>(this); break;
      case 4: segment = std::make_unique<TTextRegionSegment>(this, false); break;
      case 6: case 7: segment = std::make_unique<TTextRegionSegment>(this, true); break;
      case 16: segment = std::make_unique<TPatternDictionarySegment>(this); break;
      case 20: segment = std::make_unique<THalftoneRegionSegment>(this, false); break;
      case 22: case 23: segment = std::make_unique<THalftoneRegionSegment>(this, true); break;
      case 36: segment = std::make_unique<TGenericRegionSegment>(this, false); break;
      case 38: case 39: segment = std::make_unique<TGenericRegionSegment>(this, true); break;
      case 40: segment = std::make_unique<TRefinementRegionSegment>(this, false); break;
      case 42: case 43: segment = std::make_unique<TRefinementRegionSegment>(this, true); break;
      case 48: segment = std::make_unique<TPageInformationSegment>(this); break;
      case 49: break;
      case 50: segment = std::make_unique<TEndOfStripeSegment>(this); break;
      // Type 51 stops reading even if data remains.
      case 51: return;
      case 52:
        // Types 52 and 53 need a known length; otherwise reading stops.
        if (header->DataLength < 0) return;
        if (!RandomAccess) r.MovePointer(header->DataLength);
        break;
      case 53:
        if (header->DataLength < 0) return;
        segment = std::make_unique<TTableSegment>(this);
        break;
      case 62: segment = std::make_unique<TExtensionSegment>(this); break;
      // An unknown type stops reading the stream.
      default: return;
    }
    // A header that ran past the data ends the loop.
    if (r.Overrun) break;
    // Types with no segment object (49, and 52 once its data is skipped) go on to the next header.
    if (!segment) continue;
    // Caps the stored segments, which FindSegment and FindPageInformation search linearly.
    if (int64_t(Segments.size()) >= kJBIG2MaxSegments) throw EJBIG2Error("JBIG2 stream has too many segments");
    const int64_t dataLength = header->DataLength;
    segment->SegmentHeader = std::move(header);
    if (!RandomAccess) {
      SegmentDataStart = r.Position();
      TSegment* current = segment.get();
      // The segment is stored before its data is read, so Segments owns it even if ReadSegment
      // throws.
      Segments.push_back(std::move(segment));
      current->ReadSegment();
      // The next header follows the declared data, wherever the decoders'
      // read-ahead left the reader.
      if (dataLength >= 0 && SegmentDataStart + dataLength <= r.Size()) {
        // Example: data starting at 100 with length 50 puts the next header at 150, and an overrun
        // from read-ahead within that data is cleared.
        r.SetPosition(SegmentDataStart + dataLength);
        r.Overrun = false;
      }
      // With an unknown or too-long length, the reader stays where decoding left it, and an
      // overrun ends the loop.
      if (r.Overrun) break;
    } else {
      // In random-access organisation only headers are read here, and ReadSegment is not called.
      Segments.push_back(std::move(segment));
    }
  }
}
