#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::kPython;

// Raw RGB bytes of a bitmap, top row first: what the oracles print.
std::string RgbBytes(const TBitmap& bitmap) {
  std::string out;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      TRGBQuad c = bitmap.Pixel(x, y);
      out += static_cast<char>(c.rgbRed);
      out += static_cast<char>(c.rgbGreen);
      out += static_cast<char>(c.rgbBlue);
    }
  return out;
}

std::string ImageMagickRgb(const std::string& file) {
  auto r = RunOracle({"convert", file, "-depth", "8", "rgb:-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::string PillowRgb(const std::string& file) {
  auto r = RunOracle({kPython, "-c",
                      "import sys; from PIL import Image; "
                      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                      file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// A bitmap of the given format with a pattern in every pixel.
TBitmap Pattern(TPixelFormat format, int32_t w, int32_t h) {
  TBitmap b(w, h, format);
  if (format == TPixelFormat::pf8bit) {
    std::vector<TRGBQuad> palette;
    for (int i = 0; i < 256; ++i)
      palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    b.SetPalette(palette);
  }
  const int bits = TBitmap::BitsPerPixel(format);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (bits == 1) {
        if ((x + y) % 3 == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      } else if (bits == 8) {
        row[x] = uint8_t(x * 16 + y);
      } else {
        uint8_t* p = row + x * (bits / 8);
        p[0] = uint8_t(x * 20), p[1] = uint8_t(y * 30), p[2] = uint8_t(x * y);
        if (bits == 32) p[3] = 0;
      }
    }
  }
  return b;
}

}  // namespace

TEST(Bitmap, NewPixelsAreZeroAndScanLinesAreChecked) {
  TBitmap b(3, 2, TPixelFormat::pf24bit);
  EXPECT_EQ(b.RowBytes(), 12);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b.ScanLine(y)[i], 0);
  EXPECT_THROW(b.ScanLine(2), EBitmapError);
  EXPECT_THROW(b.ScanLine(-1), EBitmapError);
  b.ScanLine(1)[0] = 9;
  b.SetSize(5, 4);
  EXPECT_EQ(b.ScanLine(1)[0], 9);
  EXPECT_EQ(b.Pixel(4, 3), (TRGBQuad{0, 0, 0, 0}));
  // Rows of no pixels: resizing to and from zero width copies nothing.
  TBitmap empty(0, 3, TPixelFormat::pf24bit);
  empty.SetSize(0, 5);
  empty.SetSize(2, 5);
  EXPECT_EQ(empty.Pixel(1, 4), (TRGBQuad{0, 0, 0, 0}));
  empty.SetSize(0, 1);
  EXPECT_EQ(empty.Height(), 1);
  EXPECT_THROW(TBitmap(-1, 1, TPixelFormat::pf8bit), EBitmapError);
  EXPECT_THROW(TBitmap(1 << 20, 1 << 20, TPixelFormat::pf8bit), EOutOfMemory);
}

// Painting widens a 24-bit bitmap's rows to 32 bits in place and reading
// packs them back. Rows are converted in blocks of 16 pixels and pixel by
// pixel for the rest: widths around the block size, each pixel's bytes
// distinct.
TEST(Bitmap, WideRowsRoundTripAtEveryWidth) {
  for (const int32_t w : {1, 3, 4, 15, 16, 17, 31, 32, 33, 47, 48, 50, 85, 64, 72, 73, 103, 104, 105, 200}) {
    SCOPED_TRACE(w);
    const int32_t h = 3;
    TBitmap b(w, h, TPixelFormat::pf24bit);
    auto byte = [w](int32_t x, int32_t y, int c) { return uint8_t(3 * (x + w * y) + c + 1); };
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) b.ScanLine(y)[3 * x + c] = byte(x, y, c);
    uint8_t* wide = b.WidenRows();
    ASSERT_NE(wide, nullptr);
    int bad = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = wide + 4 * (x + w * y);
        bad += p[0] != byte(x, y, 0) || p[1] != byte(x, y, 1) || p[2] != byte(x, y, 2) || p[3] != 0xFF;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(~p[c]);  // as painting would
        p[3] = 0x5A;                                        // never read back
      }
    EXPECT_EQ(bad, 0) << "wrongly widened pixels";
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = std::as_const(b).ScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) bad += row[3 * x + c] != uint8_t(~byte(x, y, c));
      for (int32_t i = 3 * w; i < b.RowBytes(); ++i) bad += row[i] != 0;
    }
    EXPECT_EQ(bad, 0) << "wrongly packed bytes";
  }
}

// A bitmap's memory is cleared row by row as rows are first handed out:
// rows written in any order keep their pixels, and every row not written
// reads as zero however it is read (row by row, all rows from the first,
// widened, copied or saved).
TEST(Bitmap, RowsNeverWrittenReadAsZeroWhicheverWayTheyAreRead) {
  const int32_t w = 5, h = 4;  // rows of 15 bytes padded to 16
  const std::vector<std::vector<int32_t>> cases = {{}, {0}, {2}, {3}, {2, 0}, {3, 1, 0, 2}};
  for (const auto& written : cases) {
    SCOPED_TRACE(::testing::PrintToString(written));
    auto expected = [&](int32_t y, int32_t i) -> uint8_t {
      const bool wrote = std::find(written.begin(), written.end(), y) != written.end();
      return wrote && i < 3 * w ? uint8_t(10 * y + i + 1) : 0;
    };
    auto make = [&] {
      TBitmap b(w, h, TPixelFormat::pf24bit);
      for (int32_t y : written)
        for (int32_t i = 0; i < 3 * w; ++i) b.ScanLine(y)[i] = uint8_t(10 * y + i + 1);
      return b;
    };
    auto bad = [&](const uint8_t* first, int64_t stride) {
      int n = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < 3 * w; ++i) n += first[y * stride + i] != expected(y, i);
      return n;
    };
    TBitmap read = make();
    int rowByRow = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t i = 0; i < read.RowBytes(); ++i) rowByRow += std::as_const(read).ScanLine(y)[i] != expected(y, i);
    EXPECT_EQ(rowByRow, 0) << "read row by row";
    TBitmap all = make();
    EXPECT_EQ(bad(all.Rows(), all.RowBytes()), 0) << "all rows from the first";
    EXPECT_EQ(bad(std::as_const(all).ScanLine(0), all.RowBytes()), 0) << "read from the first row";
    const TBitmap source = make();
    const TBitmap copy(source);
    EXPECT_EQ(bad(copy.ScanLine(0), copy.RowBytes()), 0) << "copied";
    TBitmap wide = make();
    const uint8_t* p = wide.WidenRows();
    int widened = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) widened += p[4 * (w * y + x) + c] != (c == 3 ? 0xFF : expected(y, 3 * x + c));
    EXPECT_EQ(widened, 0) << "widened";
    TMemoryStream file;
    make().SaveToStream(file);
    file.SetPosition(0);
    TBitmap loaded;
    loaded.LoadFromStream(file);
    EXPECT_EQ(bad(loaded.ScanLine(0), loaded.RowBytes()), 0) << "saved and read back";
  }
}

// Filling a 24-bit bitmap whole leaves its rows wide in the colour; saved
// from the wide rows, the file is the one its packed rows make, and the rows
// stay wide. Widths around the 16-pixel blocks of the packing.
TEST(Bitmap, FilledWideRowsSaveAsTheirPackedForm) {
  for (const int32_t w : {1, 5, 16, 17, 33}) {
    SCOPED_TRACE(w);
    TBitmap b = Pattern(TPixelFormat::pf24bit, w, 3);
    const uint8_t* wide = b.FillWideRows(0x30, 0x20, 0x10);
    ASSERT_NE(wide, nullptr);
    ASSERT_TRUE(b.RowsAreWide());
    uint8_t* rows = b.WidenRows();
    EXPECT_EQ(rows, wide);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide), 4), "\x30\x20\x10\xFF");
    rows[4 * (w - 1) + 1] = 0x99;  // a pixel painted over: top row, last pixel, green
    TMemoryStream fromWide;
    b.SaveToStream(fromWide);
    EXPECT_TRUE(b.RowsAreWide());
    b.NarrowRows();
    TMemoryStream fromNarrow;
    b.SaveToStream(fromNarrow);
    EXPECT_EQ(fromWide.DataString(), fromNarrow.DataString());
    EXPECT_EQ(b.Pixel(w - 1, 0), (TRGBQuad{0x30, 0x99, 0x10, 0}));
    EXPECT_EQ(b.Pixel(0, 2), (TRGBQuad{0x30, 0x20, 0x10, 0}));
  }
  // White, grey and black pages, narrow and wider than the blocks the fill
  // copies along: every wide pixel of every row once the rows are readied,
  // and the narrow ones after.
  for (const uint8_t level : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x00}})
    for (const int32_t w : {1, 17, 700}) {
      SCOPED_TRACE(testing::Message() << int{level} << " " << w);
      TBitmap b = Pattern(TPixelFormat::pf24bit, w, 3);
      const uint8_t* wide = b.FillWideRows(level, level, level);
      ASSERT_NE(wide, nullptr);
      b.ReadyRows(0, 3);
      size_t differing = 0;
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = wide + y * b.WideRowStride() + 4 * x;
          differing += p[0] != level || p[1] != level || p[2] != level || p[3] != 0xFF;
        }
      EXPECT_EQ(differing, 0u);
      b.NarrowRows();
      EXPECT_EQ(b.Pixel(w - 1, 2), (TRGBQuad{level, level, level, 0}));
      EXPECT_EQ(b.Pixel(0, 0), (TRGBQuad{level, level, level, 0}));
    }
  TBitmap indexed(4, 4, TPixelFormat::pf8bit);
  EXPECT_EQ(indexed.FillWideRows(1, 2, 3), nullptr);
  EXPECT_FALSE(indexed.RowsAreWide());
}

// Rows widened for a writer that fills them all (a decoder writing the
// pixels as drawing takes them) lie top-down and read back packed as they
// were written; they stay wide for drawing. Widths around the 16-pixel
// blocks of the packing.
TEST(Bitmap, RowsWidenedToFillReadBackAsWritten) {
  for (const int32_t w : {1, 5, 16, 17, 33}) {
    SCOPED_TRACE(w);
    constexpr int32_t h = 3;
    TBitmap b(w, h, TPixelFormat::pf24bit);
    uint8_t* top = b.WideRowsToFill();
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(b.RowsAreWide());
    ASSERT_EQ(b.WideRowStride(), 4 * w);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = top + y * b.WideRowStride() + 4 * x;
        p[0] = uint8_t(x);
        p[1] = uint8_t(0x40 + y);
        p[2] = uint8_t(0x80 + x + y);
        p[3] = 255;
      }
    EXPECT_EQ(b.WidenRows(), top);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(b.Pixel(x, y), (TRGBQuad{uint8_t(x), uint8_t(0x40 + y), uint8_t(0x80 + x + y), 0})) << x << "," << y;
    EXPECT_FALSE(b.RowsAreWide());
  }
  TBitmap indexed(4, 4, TPixelFormat::pf8bit);
  EXPECT_EQ(indexed.WideRowsToFill(), nullptr);
  EXPECT_FALSE(indexed.RowsAreWide());
  TBitmap empty;
  EXPECT_EQ(empty.WideRowsToFill(), nullptr);
}

// Moved into an empty memory stream, a 24-bit bitmap becomes the very file
// SaveToStream writes, in its own memory, whatever form its rows had: narrow
// (some never written), widened from pixels (top-down) or filled wide
// (bottom-up) and painted there. Widths around the 16- and 32-pixel blocks
// of the packing and the row padding; one row, and a few.
TEST(Bitmap, MovedIntoAStreamItIsTheFileItWouldSave) {
  enum Form { kNarrow, kNarrowPartly, kWidened, kFilled };
  for (const int32_t w : {1, 2, 5, 16, 17, 33, 72, 104, 141})
    for (const int32_t h : {1, 2, 7})
      for (const Form form : {kNarrow, kNarrowPartly, kWidened, kFilled}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " form " << form);
        TBitmap b = form == kNarrowPartly ? TBitmap(w, h, TPixelFormat::pf24bit) : Pattern(TPixelFormat::pf24bit, w, h);
        if (form == kNarrowPartly) b.ScanLine(h / 2)[0] = 0x77;
        if (form == kWidened || form == kFilled) {
          uint8_t* top = form == kWidened ? b.WidenRows() : b.FillWideRows(0x30, 0x20, 0x10);
          ASSERT_NE(top, nullptr);
          // Painted as a writer paints: a pixel in every row, rows a stride
          // apart, each readied first (filled rows: only around the pixel).
          for (int32_t y = 0; y < h; ++y) {
            const int32_t x = (y * 3) % w;
            b.ReadyRows(y, y + 1, x - y, x + 1 + 7 * y);
            top[y * b.WideRowStride() + 4 * x + 1] = uint8_t(0x80 + y);
          }
        }
        TMemoryStream expected;
        TBitmap(b).SaveToStream(expected);
        TMemoryStream moved;
        b.MoveToStream(moved);
        EXPECT_TRUE(b.Empty());
        EXPECT_EQ(moved.Position(), 0);
        ASSERT_EQ(moved.Size(), expected.Size());
        EXPECT_EQ(std::string(moved.Memory(), static_cast<size_t>(moved.Size())), expected.DataString());
        // The stream goes on as any other: written past its end and read.
        moved.SetPosition(moved.Size());
        moved.WriteString("tail");
        EXPECT_EQ(moved.DataString(), expected.DataString() + "tail");
      }
}

// A page filled with one colour and painted by a writer that readies the
// rows it paints is written out (saved, or moved into a stream) as the
// pixels are, the rows never readied included, and filling it again gives
// the plain colour everywhere, the rows painted before and readied again
// included. The same holds when every row is readied after some are
// painted, for rows handed to a writer that readies nothing, and for a
// fill with another colour. Widths around the packing's
// blocks and the row padding.
TEST(Bitmap, PagePaintedOverAFillIsWrittenAndFilledAgainWhole) {
  enum Writer { kReadying, kReadyingAllAfter, kNotReadying, kOtherColour };
  for (const int32_t w : {1, 17, 70, 141, 600})
    for (const Writer writer : {kReadying, kReadyingAllAfter, kNotReadying, kOtherColour}) {
      SCOPED_TRACE(testing::Message() << w << " writer " << writer);
      constexpr int32_t h = 6;
      TBitmap b(w, h, TPixelFormat::pf24bit);
      auto paint = [&] {
        uint8_t* top = writer == kNotReadying ? b.WidenRows() : b.WidenRowsPending();
        // Rows 1 and 4 painted (row 4 across its whole width), as the
        // expected pixels have them. Row 1 is readied from a quarter of the
        // way on; row 4 in pieces, its span growing right and then left
        // (on the widest page, by a stretch that stops short of the end).
        if (writer != kNotReadying) {
          b.ReadyRows(1, 2, w / 4, w);
          for (const int32_t x : {w / 3, w - 1, 0}) b.ReadyRows(4, 5, x, x + 1);
        }
        top[b.WideRowStride() + 4 * (w / 2)] = 0x11;
        for (int32_t x = 0; x < w; ++x) top[4 * b.WideRowStride() + 4 * x + 2] = uint8_t(x);
        // Every row readied once some are painted: the rest take the fill.
        if (writer == kReadyingAllAfter) b.ReadyRows(0, h);
        std::string pixels(static_cast<size_t>(3 * w * h), '\x30');
        pixels[static_cast<size_t>(3 * (w + w / 2) + 2)] = 0x11;
        for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(3 * (4 * w + x))] = static_cast<char>(x);
        return pixels;
      };
      auto pixelsOf = [](TMemoryStream& file) {
        file.SetPosition(0);
        TBitmap read;
        read.LoadFromStream(file);
        return RgbBytes(read);
      };
      ASSERT_NE(b.FillWideRows(0x30, 0x30, 0x30), nullptr);
      const std::string expected = paint();
      TMemoryStream saved;
      b.SaveToStream(saved);
      EXPECT_EQ(pixelsOf(saved), expected);
      ASSERT_TRUE(b.RowsAreWide());
      const uint8_t level = writer == kOtherColour ? 0x40 : 0x30;
      ASSERT_NE(b.FillWideRows(level, level, level), nullptr);
      b.ReadyRows(3, 5);
      EXPECT_EQ(RgbBytes(b), std::string(static_cast<size_t>(3 * w * h), static_cast<char>(level)));
      if (writer == kOtherColour) continue;
      // Painted again and moved: the file the pixels make.
      ASSERT_NE(b.FillWideRows(0x30, 0x30, 0x30), nullptr);
      paint();
      TMemoryStream moved;
      b.MoveToStream(moved);
      EXPECT_TRUE(b.Empty());
      EXPECT_EQ(pixelsOf(moved), expected);
    }
}

#ifndef NDEBUG
// Where assertions are on, a writer that paints a row of a filled page
// without readying it first is caught when the page is written out (such a
// row would lose its paint) and when the row is readied afterwards.
TEST(BitmapDeathTest, RowPaintedWithoutBeingReadiedIsCaught) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool readiedAfter : {false, true}) {
    TBitmap b(9, 4, TPixelFormat::pf24bit);
    uint8_t* top = b.FillWideRows(0x30, 0x30, 0x30);
    ASSERT_NE(top, nullptr);
    b.ReadyRows(0, 1);
    top[2 * b.WideRowStride() + 4 * 5] = 0x11;
    EXPECT_DEATH(
        {
          if (readiedAfter) b.ReadyRows(1, 3);
          TMemoryStream out;
          b.MoveToStream(out);
        },
        "row 2 was painted without being readied");
  }
}
#endif

// What is not moved is copied: another format, or a stream that holds
// content or is away from its start; the bitmap stays as it was.
TEST(Bitmap, MovedIntoAStreamThatCannotTakeItIsCopied) {
  struct Case {
    const char* what;
    TPixelFormat format;
    std::string before;
    int64_t position;
  } cases[] = {
      {"indexed", TPixelFormat::pf8bit, "", 0},
      {"32-bit", TPixelFormat::pf32bit, "", 0},
      {"stream with content", TPixelFormat::pf24bit, "prefix", 6},
      {"stream away from its start", TPixelFormat::pf24bit, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap b = Pattern(c.format, 9, 4);
    TMemoryStream expected(c.before);
    expected.SetPosition(c.position);
    b.SaveToStream(expected);
    TMemoryStream stream(c.before);
    stream.SetPosition(c.position);
    b.MoveToStream(stream);
    EXPECT_EQ(stream.DataString(), expected.DataString());
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(RgbBytes(b), RgbBytes(Pattern(c.format, 9, 4)));
  }
  // A stream derived from the memory stream gets its own writes.
  class CountingStream : public TMemoryStream {
  public:
    int64_t written = 0;
    int64_t Write(const void* buffer, int64_t count) override {
      written += count;
      return TMemoryStream::Write(buffer, count);
    }
  } counting;
  TBitmap b = Pattern(TPixelFormat::pf24bit, 9, 4);
  b.MoveToStream(counting);
  EXPECT_EQ(counting.written, 54 + 4 * 28);
  EXPECT_EQ(b.Width(), 9);
  TBitmap empty;
  TMemoryStream stream;
  empty.MoveToStream(stream);
  EXPECT_EQ(stream.Size(), 54);
}

// Rows taken in order to be filled are not cleared, and their padding is
// zero; a row taken out of order clears the rows before it as ScanLine does.
TEST(Bitmap, RowsTakenInOrderToBeFilledKeepTheirPaddingZero) {
  const int32_t w = 5, h = 4;  // rows of 15 bytes padded to 16
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int32_t y : {0, 1, 3}) {
    uint8_t* row = b.ScanLineToFill(y);
    EXPECT_EQ(row, b.ScanLine(y));
    std::memset(row, 0x40 + y, 3 * w);
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = std::as_const(b).ScanLine(y);
    for (int32_t i = 0; i < b.RowBytes(); ++i)
      ASSERT_EQ(row[i], i < 3 * w && y != 2 ? 0x40 + y : 0) << y << " " << i;
  }
  EXPECT_THROW(b.ScanLineToFill(h), EBitmapError);
  EXPECT_THROW(b.ScanLineToFill(-1), EBitmapError);
}

TEST(Bitmap, FormatConversionKeepsColours) {
  TBitmap b = Pattern(TPixelFormat::pf1bit, 9, 4);
  const std::string before = RgbBytes(b);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(RgbBytes(b), before);
  b.SetPixelFormat(TPixelFormat::pf32bit);
  EXPECT_EQ(RgbBytes(b), before);
  b.SetPixelFormat(TPixelFormat::pf1bit);
  EXPECT_EQ(RgbBytes(b), before);
  EXPECT_EQ(b.Palette().size(), 2u);
}

TEST(Bitmap, WrittenFileHasTheInfoHeaderLayout) {
  TBitmap b = Pattern(TPixelFormat::pf24bit, 2, 2);
  TMemoryStream s;
  b.SaveToStream(s);
  const std::string& d = s.DataString();
  ASSERT_EQ(d.size(), 14u + 40 + 2 * 8);
  EXPECT_EQ(d.substr(0, 2), "BM");
  EXPECT_EQ(uint8_t(d[14]), 40);  // BITMAPINFOHEADER
  // Byte 38 holds the horizontal pixels-per-metre field, which callers patch.
  s.SetPosition(38);
  s.WriteString(std::string("\x13\x0B\0\0", 4));
  s.SetPosition(0);
  TBitmap c;
  c.LoadFromStream(s);
  EXPECT_EQ(RgbBytes(c), RgbBytes(b));
}

TEST(Bitmap, HostileFilesRaiseCleanly) {
  TBitmap good = Pattern(TPixelFormat::pf8bit, 4, 4);
  TMemoryStream s;
  good.SaveToStream(s);
  const std::string base = s.DataString();
  auto load = [](std::string data) {
    TMemoryStream m(std::move(data));
    TBitmap b;
    b.LoadFromStream(m);
  };
  auto patch32 = [&](size_t offset, uint32_t v) {
    std::string d = base;
    for (int i = 0; i < 4; ++i) d[offset + i] = char((v >> (8 * i)) & 0xFF);
    return d;
  };
  EXPECT_THROW(load(""), EInvalidGraphic);
  EXPECT_THROW(load("BM"), EInvalidGraphic);
  EXPECT_THROW(load(base.substr(0, base.size() - 1)), EInvalidGraphic);  // truncated pixels
  EXPECT_THROW(load(patch32(18, 0x7FFFFFFF)), EInvalidGraphic);           // huge width
  EXPECT_THROW(load(patch32(22, 0x80000000)), EInvalidGraphic);           // most negative height
  EXPECT_THROW(load(patch32(10, 0xFFFFFFF0)), EInvalidGraphic);           // pixel offset past the end
  EXPECT_THROW(load(patch32(30, 2)), EInvalidGraphic);                    // RLE4 on 8 bits
  EXPECT_NO_THROW(load(patch32(30, 1)));  // raw pixels taken as RLE8 stay inside the bitmap
  EXPECT_THROW(load(patch32(14, 0xFFFFFFFF)), EInvalidGraphic);           // header size
  EXPECT_NO_THROW(load(patch32(46, 0xFFFFFFFF)));  // colours used out of range: the full table
}

class BitmapOracle : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(BitmapOracle, OurFilesReadTheSameInImageMagickAndPillow) {
  REQUIRE_PROGRAM("convert");
  testsupport::ScratchDir dir;
  TBitmap b = Pattern(GetParam(), 13, 7);
  const std::string file = (dir / "ours.bmp").string();
  b.SaveToFile(Utf8ToUtf16(file));
  auto id = RunOracle({"identify", file});
  EXPECT_EQ(id.exitCode, 0) << id.err;
  EXPECT_NE(id.out.find("13x7"), std::string::npos) << id.out;
  EXPECT_EQ(ImageMagickRgb(file), RgbBytes(b));
  EXPECT_EQ(PillowRgb(file), RgbBytes(b));
}

TEST_P(BitmapOracle, TheirFilesReadBackEqual) {
  REQUIRE_PROGRAM("convert");
  testsupport::ScratchDir dir;
  const int bits = TBitmap::BitsPerPixel(GetParam());
  const std::string source = (dir / "source.png").string();
  // A small colourful picture; 1 and 8 bits reduce it to two colours or a palette.
  ASSERT_EQ(RunOracle({"convert", "-size", "11x6", "gradient:red-blue", "-swirl", "90", source}).exitCode, 0);

  std::vector<std::pair<std::string, std::vector<std::string>>> writers;
  const std::string magick = (dir / "magick.bmp").string();
  const std::string pillow = (dir / "pillow.bmp").string();
  std::vector<std::string> convert = {"convert", source};
  std::string pillowMode;
  switch (bits) {
    case 1: convert.insert(convert.end(), {"-monochrome", "-type", "bilevel", "BMP3:" + magick}); pillowMode = "1"; break;
    case 8: convert.insert(convert.end(), {"-type", "palette", "BMP3:" + magick}); pillowMode = "P"; break;
    case 24: convert.insert(convert.end(), {"-type", "truecolor", "BMP3:" + magick}); pillowMode = "RGB"; break;
    default: convert.insert(convert.end(), {"-alpha", "on", "-define", "bmp:format=bmp4", magick}); pillowMode = "RGBA"; break;
  }
  ASSERT_EQ(RunOracle(convert).exitCode, 0);
  auto py = RunOracle({kPython, "-c",
                       "import sys; from PIL import Image; Image.open(sys.argv[1]).convert(sys.argv[3]).save(sys.argv[2])",
                       source, pillow, pillowMode});
  ASSERT_EQ(py.exitCode, 0) << py.err;

  for (const std::string& file : {magick, pillow}) {
    TBitmap b;
    b.LoadFromFile(Utf8ToUtf16(file));
    EXPECT_EQ(b.Width(), 11);
    EXPECT_EQ(b.Height(), 6);
    EXPECT_EQ(TBitmap::BitsPerPixel(b.PixelFormat()), bits) << file;
    EXPECT_EQ(RgbBytes(b), ImageMagickRgb(file)) << file;
    EXPECT_EQ(RgbBytes(b), PillowRgb(file)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapOracle,
                         ::testing::Values(TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit,
                                           TPixelFormat::pf32bit),
                         [](const auto& info) { return "bits" + std::to_string(TBitmap::BitsPerPixel(info.param)); });
