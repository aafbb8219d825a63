// TBitmap: a device-independent bitmap of 1, 4, 8, 24 or 32 bits per pixel,
// addressed through scan lines, with a palette for the indexed formats and
// BMP file reading and writing.
//
// Rows are stored top-down and padded to 4 bytes, as device-independent
// bitmaps pad them; the widened rows a writer paints (see WidenRows) may lie
// bottom-up. Room for the headers of a BMP file is kept in front of the
// rows, so that the picture can become a BMP file where it lies. 24-bit pixels are B, G, R; 32-bit pixels B, G, R and a
// fourth byte. Indexed pixels are packed from the most significant bit.
// A new bitmap's pixels are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "WinTypes.h"

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// A palette entry in the order of a BMP colour table.
struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

CORVAN_DECLARE_EXCEPTION(EBitmapError, EInvalidGraphic)

// A drawing surface that holds pixels of a bitmap elsewhere and writes them
// back only when they are needed (a 32-bit surface painting a 24-bit
// bitmap). The bitmap calls it before any of its rows is used.
class TBitmapWriter {
public:
  // Writes the held pixels back into the bitmap. With release, the bitmap
  // is about to change by other means (or to go): the writer has been let
  // go of and must read the bitmap again before it paints next.
  virtual void FlushToBitmap(bool release) = 0;
  // The bitmap is being destroyed: the writer has been let go of and must
  // no longer touch it.
  virtual void BitmapDestroyed() = 0;

protected:
  ~TBitmapWriter() = default;
};

class TBitmap {
public:
  // Largest pixel count a bitmap may hold (width x height).
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;

  TBitmap() = default;
  TBitmap(int32_t width, int32_t height, TPixelFormat format);
  ~TBitmap() {
    if (TBitmapWriter* writer = writer_.Release()) writer->BitmapDestroyed();
  }
  TBitmap(const TBitmap&) = default;
  TBitmap(TBitmap&&) = default;
  TBitmap& operator=(const TBitmap&) = default;
  TBitmap& operator=(TBitmap&&) = default;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Resizing keeps the pixels that stay inside; new pixels are zero.
  void SetWidth(int32_t width) { SetSize(width, height_); }
  void SetHeight(int32_t height) { SetSize(width_, height); }
  void SetSize(int32_t width, int32_t height);

  // Changing the format converts the pixels: to an indexed format each pixel
  // takes the nearest colour of the new format's default palette.
  void SetPixelFormat(TPixelFormat format);

  // The palette of an indexed format (2, 16 or 256 entries); empty otherwise.
  const std::vector<TRGBQuad>& Palette() const { return palette_; }
  void SetPalette(std::vector<TRGBQuad> palette);

  // Row y, 0 at the top. Raises EBitmapError for a row outside the bitmap.
  // A row handed out for writing is that row alone: rows further down are
  // reached through their own ScanLine (or through Rows). A row read is
  // followed by all the others, RowBytes apart.
  uint8_t* ScanLine(int32_t y);
  const uint8_t* ScanLine(int32_t y) const;
  // Row y for a writer that fills every byte of it before it reads any:
  // rows taken in order from the top are not cleared first.
  uint8_t* ScanLineToFill(int32_t y);
  // The first row, with every row after it RowBytes apart, for a caller
  // that paints or reads all of them from there (null for an empty bitmap).
  uint8_t* Rows();
  // Bytes in one row, including padding to 4 bytes.
  int64_t RowBytes() const { return rowBytes_; }

  // The colour of a pixel as B, G, R (palette resolved). Raises for a pixel
  // outside the bitmap.
  TRGBQuad Pixel(int32_t x, int32_t y) const;

  // BMP files: BITMAPFILEHEADER then BITMAPINFOHEADER (so that byte 38 of
  // the file is the horizontal pixels-per-metre field), bottom-up rows.
  void SaveToStream(TStream& stream) const;
  // Writes the picture into an empty memory stream as SaveToStream does,
  // except that a 24-bit bitmap's rows become the BMP file where they lie
  // and the stream takes over their memory: the bitmap is left empty
  // (0 x 0). Other formats, a stream with content or away from its start,
  // and streams of kinds derived from the memory stream are written as
  // SaveToStream writes them.
  void MoveToStream(TMemoryStream& stream);
  // Reads a BMP file from the stream's position: 1, 4, 8, 16, 24 or 32 bits,
  // uncompressed, run-length encoded or with bit fields, bottom-up or
  // top-down. Raises
  // EInvalidGraphic for anything else or for damaged data.
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::u16string& fileName) const;
  // The clipboard form: CF_BITMAP with a new bitmap object holding a copy of
  // the picture and, for an indexed format, a new palette object of its
  // palette (null otherwise). Whoever receives them frees both with
  // DeleteObject.
  void SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette) const;
  // Takes a copy of a CF_BITMAP bitmap object; an indexed picture takes the
  // palette object's entries when one is given. Anything else raises
  // EInvalidGraphic "Unsupported clipboard format" and leaves the bitmap as
  // it was.
  void LoadFromClipboardFormat(uint16_t format, HANDLE data, HPALETTE palette);
  void LoadFromFile(const std::u16string& fileName);

  static int BitsPerPixel(TPixelFormat format);

  // The writer that holds pixels of this bitmap (one at a time: attaching
  // another first lets go of the one before, flushing it). Every row access,
  // copy or change of the bitmap flushes the writer first; a change or a
  // write access lets go of it.
  void AttachWriter(TBitmapWriter* writer);
  void DetachWriter(TBitmapWriter* writer) {
    if (writer_.writer == writer) writer_.writer = nullptr;
  }
  // A writer that paints a 24-bit bitmap in place widens its rows while it
  // holds them: 4 bytes a pixel (B, G, R, then 255), rows without padding,
  // WideRowStride apart (negative when they lie bottom-up). WidenRows
  // returns the top row (null for other formats); NarrowRows packs the rows
  // back. Widened pixels lie top-down; rows widened to nothing or to one
  // colour (ClearWideRows, FillWideRows) lie bottom-up, as a BMP file has
  // them. Neither flushes the writer. Rows left wide without
  // a writer (a picture drawn from its wide rows again and again) are
  // packed back when next used.
  uint8_t* WidenRows();
  // Widens the rows as WidenRows does, for a writer that readies every
  // pixel before it paints it (ReadyRows): pixels filled with one colour
  // (FillWideRows) only stand for it until they are readied, so that
  // pixels never painted are neither written when filled nor read when
  // written out. After WidenRows (or any other way to the rows) every pixel
  // holds its value.
  uint8_t* WidenRowsPending();
  // Pixels [left, right) of rows [top, bottom) of the picture, counted from
  // the top, are about to be painted: those that only stand for the fill
  // colour are given it, and each row's span of written pixels grows to
  // hold them.
  void ReadyRows(int64_t top, int64_t bottom, int64_t left = 0, int64_t right = INT64_MAX);
  // Widens the rows to nothing instead: every byte 0 (transparent black,
  // premultiplied), for a writer that paints a group of the whole picture
  // and puts it onto a backdrop of its own when done. The pixels go, and so
  // does the writer (flushed first).
  uint8_t* ClearWideRows();
  // Widens the rows to one colour instead (the fourth byte 255), for a page
  // that is painted over from a plain background: nothing is read, packed
  // or written, each pixel taking the colour when it is readied. The rows
  // are returned as WidenRowsPending returns them: whoever paints them
  // readies what it paints. Null for other formats; the writer is let go
  // of as by ClearWideRows.
  uint8_t* FillWideRows(uint8_t blue, uint8_t green, uint8_t red);
  // Widens the rows to be written instead, top-down: for a writer that
  // fills every byte of every wide row itself (B, G, R, then 255), so that
  // nothing is read, packed or cleared first. Null for other formats; the
  // writer is let go of as by ClearWideRows.
  uint8_t* WideRowsToFill();
  void NarrowRows();
  bool RowsAreWide() const { return wideRows_; }
  // The distance from one wide row to the next one down.
  ptrdiff_t WideRowStride() const {
    const ptrdiff_t wide = static_cast<ptrdiff_t>(width_) * 4;
    return wideBottomUp_ ? -wide : wide;
  }
  bool HasWriter() const { return writer_.writer != nullptr; }
  static std::vector<TRGBQuad> DefaultPalette(TPixelFormat format);

private:
  void Allocate(int32_t width, int32_t height, TPixelFormat format);
  void DecodeRle(const uint8_t* data, size_t size, int bits);

  // Copies and moves flush the writer of their source, and let go of it
  // when the pixels move away; a bitmap's writer is never copied. Declared
  // before the pixels so that this happens before they are copied.
  struct WriterLink {
    TBitmapWriter* writer = nullptr;
    WriterLink() = default;
    WriterLink(const WriterLink& other) {
      if (other.writer) other.writer->FlushToBitmap(false);
    }
    WriterLink(WriterLink&& other) noexcept {
      if (TBitmapWriter* w = other.Release()) w->FlushToBitmap(true);
    }
    WriterLink& operator=(const WriterLink& other) {
      if (this != &other) {
        if (TBitmapWriter* w = Release()) w->FlushToBitmap(true);
        if (other.writer) other.writer->FlushToBitmap(false);
      }
      return *this;
    }
    WriterLink& operator=(WriterLink&& other) noexcept {
      if (this != &other) {
        if (TBitmapWriter* w = Release()) w->FlushToBitmap(true);
        if (TBitmapWriter* w = other.Release()) w->FlushToBitmap(true);
      }
      return *this;
    }
    ~WriterLink() = default;
    TBitmapWriter* Release() {
      TBitmapWriter* w = writer;
      writer = nullptr;
      return w;
    }
  };

  mutable WriterLink writer_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  int64_t rowBytes_ = 0;
  // (Packing wide rows back changes neither the picture nor what a reader
  // sees of it.)
  void PackRows() const;
  // Clears the rows from the first not yet handed out up to row y.
  void ClearRowsTo(int64_t y) const;
  // The first narrow row, and the wide row y.
  uint8_t* RowBase() const { return pixels_.data.get() + kFrontRoom; }
  uint8_t* WideRow(size_t y) const;
  // Packs wide rows in their own order in memory; the narrow rows then lie
  // as the wide ones did.
  void PackInMemoryOrder() const;
  // Turns the narrow rows upside down in memory.
  void ReverseNarrowRows() const;
  // A narrow row of the fill colour, padding included.
  std::vector<uint8_t> FillNarrowRow() const;
  // The pixels of a row that hold their values: [left, right), none when
  // left == right. The others stand for the fill colour without holding it.
  struct WrittenSpan {
    int32_t left = 0, right = 0;
  };
  // Whether some wide pixels stand for fillPixel_ without holding it (those
  // outside their row's span in writtenSpans_).
  bool RowsPending() const { return wideRows_ && !writtenSpans_.empty(); }
  // Gives every pending pixel the fill colour (ReadyRows over the whole
  // picture): every row then holds its pixels.
  void WriteAllRows();
  // Packs a wide row into a narrow one (which may share its memory, as
  // PackRow allows), the pixels outside the span from the narrow fill row.
  void PackRowOverFill(const uint8_t* wide, uint8_t* narrow, WrittenSpan span,
                       const std::vector<uint8_t>& fillRow) const;
  // Where assertions are on, pending pixels hold a colour of their own
  // from the fill on (PoisonPendingRows), and CheckPendingRows finds them
  // holding it still: a writer that paints pixels it has not readied fails
  // there.
  void PoisonPendingRows() const;
  void CheckPendingRows() const;
  void CheckPendingPixels(const uint8_t* row, size_t y, int32_t left, int32_t right) const;

  // Bytes in front of the first row: the headers of a 24-bit BMP file fit,
  // and the rows keep the alignment of the memory.
  static constexpr size_t kFrontRoom = 64;
  // The pixels beyond what a writer asks for that ReadyRows readies when a
  // row's written span grows to the right.
  static constexpr int64_t kReadyAhead = 256;

  // Pixel memory that is not cleared when it is made: capacity bytes, of
  // which the first ready hold pixels (the front room, then rows in their
  // present form, narrow or wide) and the rest nothing yet. A copy takes the bytes that hold
  // pixels, in room as large as the source's.
  struct PixelStore {
    TPixelBlock data;
    size_t capacity = 0;
    size_t ready = 0;
    PixelStore() = default;
    explicit PixelStore(size_t room);
    PixelStore(const PixelStore& other);
    PixelStore(PixelStore&& other) noexcept;
    PixelStore& operator=(const PixelStore& other);
    PixelStore& operator=(PixelStore&& other) noexcept;
    ~PixelStore() = default;
  };
  mutable PixelStore pixels_;
  mutable bool wideRows_ = false;
  // Wide rows lie bottom-up (the top row last in memory).
  mutable bool wideBottomUp_ = false;
  // The colour FillWideRows gave the wide rows and, for each row counted
  // from the top, the span of its pixels that hold their values (the
  // others stand for that colour, their memory not yet written); empty
  // when every pixel holds its value.
  uint32_t fillPixel_ = 0;
  mutable std::vector<WrittenSpan> writtenSpans_;
  std::vector<TRGBQuad> palette_;
};
