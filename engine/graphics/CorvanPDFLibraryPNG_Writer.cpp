/*
 * Writes the bitmap as a PNG with a signature, then IHDR, pHYs, an optional tRNS, an optional
 * iCCP, a single IDAT and IEND. The setters only store state, so they must be called before
 * SaveToStream for their values to appear in the file. FillRow produces each row of samples for
 * both the file and PixelsPremultiplied. MaskColumns and MaskRow map image positions to mask
 * positions through MaskIndex whenever the mask's size differs from the image's.
 */
#include <cstring>
#include <vector>

#include <zlib.h>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryRaster.h"
#include "Graphics.h"
#include "LargeBlocks.h"
#include "Rtl.h"

namespace {

// The most significant byte comes first, as PNG requires.
void PutBigEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// The mask row or column for an image row or column when the mask's size
// differs: the mask's corners meet the image's corners.
int32_t MaskIndex(int32_t pos, int32_t imageSize, int32_t maskSize) {
  // A one-pixel image side maps to the mask's first index, so it never divides by zero. Otherwise
  // the index scales linearly and truncates: for image width 5 and mask width 3, x = 4 gives 4 * 2
  // / 4 = 2 and x = 1 gives 0.
  if (imageSize - 1 == 0) return maskSize - 1 == 0 ? pos : 0;
  return static_cast<int32_t>(int64_t{pos} * (maskSize - 1) / (imageSize - 1));
}

}  // namespace

TPNGWriter::TPNGWriter(const TBitmap& bitmap) {
  // Only the pointer is kept, so the caller's bitmap must outlive the writer.
  if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
    bitmap_ = &bitmap;
  } else {
    ownedBitmap_ = std::make_unique<TBitmap>(bitmap);
    ownedBitmap_->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap_ = ownedBitmap_.get();
  }
}

TPNGWriter::~TPNGWriter() = default;

void TPNGWriter::SetMask(const TBitmap* mask, bool invert) {
  // An empty or null mask leaves any earlier mask and hasMask_ as they were.
  if (mask == nullptr || mask->Width() == 0 || mask->Height() == 0) return;
  // A mask of another format is read from a 24-bit copy.
  std::unique_ptr<TBitmap> copy;
  if (mask->PixelFormat() != TPixelFormat::pf24bit) {
    copy = std::make_unique<TBitmap>(*mask);
    copy->SetPixelFormat(TPixelFormat::pf24bit);
    mask = copy.get();
  }
  mask_.assign(static_cast<size_t>(mask->Height()), {});
  for (int32_t y = 0; y < mask->Height(); ++y) {
    const uint8_t* row = mask->ScanLine(y);
    std::vector<uint8_t>& alpha = mask_[static_cast<size_t>(y)];
    alpha.resize(static_cast<size_t>(mask->Width()));
    for (int32_t x = 0; x < mask->Width(); ++x) {
      // A 24-bit scanline stores each pixel as B, G, R, so offset x * 3 is the blue byte.
      const uint8_t blue = row[static_cast<size_t>(x) * 3];
      alpha[static_cast<size_t>(x)] = invert ? static_cast<uint8_t>(255 - blue) : blue;
    }
  }
  hasMask_ = true;
}

void TPNGWriter::SetDPI(int32_t value) { resolution_ = value; }

void TPNGWriter::SetTransparentColor(int32_t color) {
  hasTransparentColor_ = true;
  transparentColor_ = color;
}

void TPNGWriter::SetICCProfile(const std::string& profile) { compressedProfile_ = EncodeFlateString(profile); }

void TPNGWriter::SaveToStream(TStream& stream) {
  const int32_t width = bitmap_->Width();
  const int32_t height = bitmap_->Height();
  stream.WriteBuffer("\x89PNG\r\n\x1A\n", 8);

  std::string ihdr;
  PutBigEndian32(ihdr, static_cast<uint32_t>(width));
  PutBigEndian32(ihdr, static_cast<uint32_t>(height));
  // Bit depth 8 and colour type 6 (RGBA) or 2 (RGB); the compression, filter and interlace bytes
  // are all 0.
  ihdr += '\x08';
  ihdr += hasMask_ ? '\x06' : '\x02';
  ihdr.append(3, '\0');
  WritePNGChunk(stream, "IHDR", ihdr);

  // The default is written back into resolution_, so later saves see 96 too.
  if (resolution_ == 0) resolution_ = 96;
  // Converts dots per inch to dots per metre. For 96 dpi, 960000 / 254 truncates to 3779, and
  // adding 1 gives 3780. The trailing unit byte 1 means metres.
  const uint32_t perMetre = static_cast<uint32_t>(int64_t{resolution_} * 10000 / 254 + 1);
  std::string phys;
  PutBigEndian32(phys, perMetre);
  PutBigEndian32(phys, perMetre);
  phys += '\x01';
  WritePNGChunk(stream, "pHYs", phys);

  // A colour key is not allowed beside an alpha channel: with a mask the
  // alpha already says what is transparent.
  if (hasTransparentColor_ && !hasMask_) {
    // An RGB tRNS holds three 16-bit big-endian samples; each high byte is 0 and each low byte
    // takes R, G and B from the packed colour.
    const std::string trns = {'\0', static_cast<char>(transparentColor_ & 0xFF), '\0',
                              static_cast<char>((transparentColor_ >> 8) & 0xFF), '\0',
                              static_cast<char>((transparentColor_ >> 16) & 0xFF)};
    WritePNGChunk(stream, "tRNS", trns);
  }

  if (!compressedProfile_.empty()) {
    // The keyword is followed by its null terminator and a compression-method byte of 0.
    std::string iccp = "OPLProfile";
    iccp.append(2, '\0');
    iccp += compressedProfile_;
    WritePNGChunk(stream, "iCCP", iccp);
  }

  const size_t channels = hasMask_ ? 4 : 3;
  const size_t rowBytes = 1 + static_cast<size_t>(width) * channels;
  // Row by row into the compressor: a large picture is never held a second
  // time as uncompressed rows.
  std::string idat;
  // A zero-sized image still gets an IDAT chunk, with empty data.
  if (width > 0 && height > 0) {
    std::vector<uint8_t> row(rowBytes, 0);  // filter byte 0: none
    const std::vector<int32_t> maskColumn = MaskColumns();
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw EWriteError("PNG image data could not be compressed");
    // The guard frees the deflate state on both the normal path and the throwing path.
    struct End {
      z_stream* z;
      ~End() { deflateEnd(z); }
    } end{&zs};
    unsigned char out[65536];
    // The extra pass at y == height feeds no input and calls Z_FINISH to flush the stream's end.
    for (int32_t y = 0; y <= height; ++y) {
      const bool last = y == height;
      if (!last) FillRow(y, maskColumn, false, row.data() + 1);
      zs.next_in = last ? nullptr : row.data();
      zs.avail_in = last ? 0 : static_cast<uInt>(rowBytes);
      int ret;
      // Output is drained while deflate fills the whole buffer; in the finishing pass it is
      // drained until Z_STREAM_END.
      do {
        zs.next_out = out;
        zs.avail_out = sizeof out;
        ret = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_STREAM_ERROR) throw EWriteError("PNG image data could not be compressed");
        idat.append(reinterpret_cast<const char*>(out), sizeof out - zs.avail_out);
      } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    }
  }
  WritePNGChunk(stream, "IDAT", idat);
  WritePNGChunk(stream, "IEND", {});
}

std::vector<int32_t> TPNGWriter::MaskColumns() const {
  std::vector<int32_t> maskColumn;
  // Without a mask the table is empty and FillRow never indexes it. With a mask, mask_[0] exists
  // because SetMask sets hasMask_ only for a non-empty mask.
  if (!hasMask_) return maskColumn;
  const int32_t width = bitmap_->Width();
  const int32_t maskWidth = static_cast<int32_t>(mask_[0].size());
  maskColumn.resize(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x)
    maskColumn[static_cast<size_t>(x)] = maskWidth == width ? x : MaskIndex(x, width, maskWidth);
  return maskColumn;
}

const uint8_t* TPNGWriter::MaskRow(int32_t y) const {
  const int32_t height = bitmap_->Height(), maskHeight = static_cast<int32_t>(mask_.size());
  return mask_[static_cast<size_t>(maskHeight == height ? y : MaskIndex(y, height, maskHeight))].data();
}

void TPNGWriter::FillRow(int32_t y, const std::vector<int32_t>& maskColumn, bool bgra, uint8_t* out) const {
  const int32_t width = bitmap_->Width();
  const uint8_t* in = bitmap_->ScanLine(y);
  // Without a mask, RGB output is 3 bytes per pixel, while bgra output adds an opaque 255 alpha.
  const uint8_t* alpha = hasMask_ ? MaskRow(y) : nullptr;
  for (int32_t x = 0; x < width; ++x, in += 3) {
    *out++ = bgra ? in[0] : in[2];
    *out++ = in[1];
    *out++ = bgra ? in[2] : in[0];
    if (alpha) *out++ = alpha[static_cast<size_t>(maskColumn[static_cast<size_t>(x)])];
    else if (bgra) *out++ = 0xFF;
  }
}

std::unique_ptr<uint8_t[]> TPNGWriter::PixelsPremultiplied() const {
  const int32_t width = bitmap_->Width(), height = bitmap_->Height();
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // Every byte is written below.
  auto pixels = BytesToFill(rowBytes * static_cast<size_t>(height));
  const std::vector<int32_t> maskColumn = MaskColumns();
  // An opaque pixel is already premultiplied, so FillRow's bgra rows serve as they are.
  if (!hasMask_) {
    for (int32_t y = 0; y < height; ++y)
      FillRow(y, maskColumn, true, pixels.get() + static_cast<size_t>(y) * rowBytes);
    return pixels;
  }
  // (A mask as wide as the picture is read column for column, without the
  // table.)
  const bool sameWidth = static_cast<int32_t>(mask_[0].size()) == width;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = pixels.get() + static_cast<size_t>(y) * rowBytes;
    const uint8_t* in = bitmap_->ScanLine(y);
    const uint8_t* alpha = MaskRow(y);
    for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
      // Each colour byte is scaled by this alpha, and the alpha itself is stored as the fourth
      // byte.
      const uint8_t a = alpha[sameWidth ? x : maskColumn[static_cast<size_t>(x)]];
      out[0] = raster::ScaleByCoverage(in[0], a);
      out[1] = raster::ScaleByCoverage(in[1], a);
      out[2] = raster::ScaleByCoverage(in[2], a);
      out[3] = a;
    }
  }
  return pixels;
}
