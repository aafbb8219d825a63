// The picture reducer: pictures given as rows of bits, grey levels and
// pixels of three and four bytes, with repeated rows, made smaller by every
// factor up to 64, against box means summed here pixel by pixel from the
// full-size picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CorvanPDFLibraryPictureReducer.h"
#include "Graphics.h"

namespace {

// How the rows of a picture are handed to the reducer.
enum class TForm { Bits, Grey, Pixels, WidePixels, Mixed, WholePicture };

const char* NameOf(TForm form) {
  switch (form) {
    case TForm::Bits: return "bits";
    case TForm::Grey: return "grey";
    case TForm::Pixels: return "pixels";
    case TForm::WidePixels: return "wide pixels";
    case TForm::Mixed: return "mixed";
    case TForm::WholePicture: return "whole picture";
  }
  return "";
}

// A row as the reducer is given it, and the same row as blue, green and red
// pixels at the full size.
struct TRow {
  enum { Bits, Grey, Pixels, WidePixels } Kind;
  std::vector<uint8_t> Given;
  std::vector<uint8_t> Full;
  bool Repeat = false;  // given as the row before once more
};

uint32_t NextRandom(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

TRow MakeRow(int kind, int32_t width, uint32_t& seed, const TRGBQuad& zero, const TRGBQuad& one) {
  TRow row{static_cast<decltype(TRow::Kind)>(kind), {}, std::vector<uint8_t>(static_cast<size_t>(width) * 3)};
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* pixel = &row.Full[3 * static_cast<size_t>(x)];
    switch (row.Kind) {
      case TRow::Bits: {
        if (x % 8 == 0) row.Given.push_back(0);
        const bool set = NextRandom(seed) & 1;
        if (set) row.Given.back() |= static_cast<uint8_t>(0x80 >> (x % 8));
        const TRGBQuad& c = set ? one : zero;
        pixel[0] = c.rgbBlue, pixel[1] = c.rgbGreen, pixel[2] = c.rgbRed;
        break;
      }
      case TRow::Grey:
        pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(NextRandom(seed));
        row.Given.push_back(pixel[0]);
        break;
      case TRow::Pixels:
      case TRow::WidePixels:
        for (int c = 0; c < 3; ++c) row.Given.push_back(pixel[c] = static_cast<uint8_t>(NextRandom(seed)));
        // A fourth byte that must count for nothing.
        if (row.Kind == TRow::WidePixels) row.Given.push_back(static_cast<uint8_t>(NextRandom(seed)));
        break;
    }
  }
  return row;
}

// A picture of width x height in one form: rows 2 and 3 repeat row 1, and
// rows 20 to 44 all repeat row 19 (a run across bands of most factors).
std::vector<TRow> MakePicture(TForm form, int32_t width, int32_t height, const TRGBQuad& zero, const TRGBQuad& one) {
  uint32_t seed = static_cast<uint32_t>(width * 7919 + height * 31 + static_cast<int>(form));
  std::vector<TRow> rows;
  for (int32_t y = 0; y < height; ++y) {
    const bool repeat = form != TForm::WholePicture && y > 0 && (y == 2 || y == 3 || (y >= 20 && y <= 44));
    if (repeat) {
      rows.push_back(rows.back());
      rows.back().Repeat = true;
      continue;
    }
    const int kind = form == TForm::Mixed          ? y % 4
                     : form == TForm::Bits         ? TRow::Bits
                     : form == TForm::Grey         ? TRow::Grey
                     : form == TForm::WidePixels   ? TRow::WidePixels
                                                   : TRow::Pixels;
    rows.push_back(MakeRow(kind, width, seed, zero, one));
  }
  return rows;
}

TBitmap Reduce(const std::vector<TRow>& rows, TForm form, int32_t width, int32_t factor, const TRGBQuad& zero,
               const TRGBQuad& one) {
  const auto height = static_cast<int32_t>(rows.size());
  if (form == TForm::WholePicture)
    return ReducedPicture(width, height, factor, [&](int32_t y) { return rows[static_cast<size_t>(y)].Given.data(); });
  TPictureReducer reducer(width, height, factor);
  for (const TRow& row : rows) {
    if (row.Repeat) {
      reducer.RepeatRow();
      continue;
    }
    switch (row.Kind) {
      case TRow::Bits: reducer.AddBitRow(row.Given.data(), zero, one); break;
      case TRow::Grey: reducer.AddGreyRow(row.Given.data()); break;
      case TRow::Pixels: reducer.AddRow(row.Given.data()); break;
      case TRow::WidePixels: reducer.AddWideRow(row.Given.data()); break;
    }
  }
  return reducer.Take();
}

// The means of the boxes of factor x factor pixels of the full picture
// (fewer at the right and bottom), each channel's sum over the box's pixels
// divided by their count, rounded to the nearest, a half up.
std::vector<uint8_t> BoxMeans(const std::vector<TRow>& rows, int32_t width, int32_t factor) {
  const auto height = static_cast<int32_t>(rows.size());
  const int32_t across = (width + factor - 1) / factor, down = (height + factor - 1) / factor;
  std::vector<uint8_t> means;
  for (int32_t by = 0; by < down; ++by)
    for (int32_t bx = 0; bx < across; ++bx)
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0, count = 0;
        for (int32_t y = by * factor; y < by * factor + factor && y < height; ++y)
          for (int32_t x = bx * factor; x < bx * factor + factor && x < width; ++x, ++count)
            sum += rows[static_cast<size_t>(y)].Full[3 * static_cast<size_t>(x) + static_cast<size_t>(c)];
        means.push_back(static_cast<uint8_t>((sum + count / 2) / count));
      }
  return means;
}

// The first pixel of a reduced picture that differs from the box means, as
// text (empty when all agree).
std::string FirstDifference(const TBitmap& got, const std::vector<uint8_t>& means, int32_t width, int32_t height,
                            int32_t factor) {
  const int32_t across = (width + factor - 1) / factor, down = (height + factor - 1) / factor;
  if (got.Width() != across || got.Height() != down)
    return "size " + std::to_string(got.Width()) + " x " + std::to_string(got.Height());
  for (int32_t y = 0; y < down; ++y)
    for (int32_t x = 0; x < across; ++x)
      for (int c = 0; c < 3; ++c) {
        const int have = got.ScanLine(y)[3 * x + c];
        const int want = means[(static_cast<size_t>(y) * static_cast<size_t>(across) + static_cast<size_t>(x)) * 3 +
                               static_cast<size_t>(c)];
        if (have != want)
          return "box " + std::to_string(x) + ", " + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(have) + " for " + std::to_string(want);
      }
  return "";
}

// Every form of row, for every factor up to 64 and sizes that end boxes and
// bytes anywhere, gives each box the rounded mean of its pixels. Colours of
// bits one level apart give means of exactly a half wherever a box holds
// as many ones as zeros.
TEST(PictureReducer, BoxMeansOfEveryFormOfRow) {
  struct TSize {
    int32_t Width, Height;
  };
  const TSize sizes[] = {{1, 1}, {7, 70}, {9, 9}, {23, 70}, {64, 64}, {65, 70}, {130, 67}};
  const TRGBQuad colours[][2] = {{{0, 255, 254, 0}, {1, 254, 255, 0}}, {{10, 200, 30, 0}, {250, 5, 120, 0}}};
  for (const TForm form :
       {TForm::Bits, TForm::Grey, TForm::Pixels, TForm::WidePixels, TForm::Mixed, TForm::WholePicture})
    for (const auto& pair : colours) {
      if (form != TForm::Bits && form != TForm::Mixed && &pair != &colours[0]) continue;
      for (const TSize size : sizes) {
        const std::vector<TRow> rows = MakePicture(form, size.Width, size.Height, pair[0], pair[1]);
        for (int32_t factor = 1; factor <= 64; ++factor) {
          const TBitmap got = Reduce(rows, form, size.Width, factor, pair[0], pair[1]);
          EXPECT_EQ("", FirstDifference(got, BoxMeans(rows, size.Width, factor), size.Width, size.Height, factor))
              << NameOf(form) << ", " << size.Width << " x " << size.Height << " by " << factor;
        }
      }
    }
}

// Rows beyond the height are passed over, a repeat before the first row is
// nothing, and a band whose rows never all come stays black.
TEST(PictureReducer, RowsOutsideThePictureCountForNothing) {
  const std::vector<uint8_t> light(5, 200), dark(5, 20);
  TPictureReducer reducer(5, 8, 4);
  reducer.RepeatRow();
  for (int y = 0; y < 5; ++y) reducer.AddGreyRow(y % 2 ? dark.data() : light.data());
  const TBitmap got = reducer.Take();
  ASSERT_EQ(got.Width(), 2);
  ASSERT_EQ(got.Height(), 2);
  for (int32_t x = 0; x < 2 * 3; ++x) {
    EXPECT_EQ(got.ScanLine(0)[x], 110);
    EXPECT_EQ(got.ScanLine(1)[x], 0);
  }

  TPictureReducer past(5, 2, 2);
  past.AddGreyRow(light.data());
  past.AddGreyRow(dark.data());
  past.AddGreyRow(dark.data());
  past.RepeatRow();
  const TBitmap two = past.Take();
  ASSERT_EQ(two.Height(), 1);
  for (int32_t x = 0; x < 3 * 3; ++x) EXPECT_EQ(two.ScanLine(0)[x], 110);
}

// Every form of row gives the same boxes: rows of bits counted square by
// square without being widened, rows of pixels of three bytes, of four
// (whatever the fourth byte) and of grey levels, each with a row repeated by
// count, for every factor up to 64 and widths that end squares and bytes
// anywhere.
TEST(PictureReducer, EveryFormOfRowGivesTheSameBoxes) {
  for (const bool grey : {false, true}) {
    const TRGBQuad zero = grey ? TRGBQuad{30, 30, 30, 0} : TRGBQuad{10, 200, 30, 0};
    const TRGBQuad one = grey ? TRGBQuad{220, 220, 220, 0} : TRGBQuad{250, 5, 120, 0};
    for (int32_t width : {1, 7, 9, 23, 64, 65, 130}) {
      // Rows 2 and 3 repeat row 1.
      const int32_t height = 6, rowBytes = (width + 7) / 8;
      std::vector<std::vector<uint8_t>> bits(height, std::vector<uint8_t>(static_cast<size_t>(rowBytes)));
      uint32_t v = 12345;
      for (auto& row : bits)
        for (uint8_t& b : row) b = static_cast<uint8_t>((v = v * 1103515245u + 12345u) >> 16);
      bits[2] = bits[3] = bits[1];
      for (int32_t factor = 1; factor <= 64; ++factor) {
        SCOPED_TRACE(testing::Message() << (grey ? "grey, " : "") << width << " wide by " << factor);
        TPictureReducer counted(width, height, factor), widened(width, height, factor), wide(width, height, factor),
            levels(width, height, factor);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3), widePixels(static_cast<size_t>(width) * 4),
            greys(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
          const std::vector<uint8_t>& row = bits[static_cast<size_t>(y)];
          for (int32_t x = 0; x < width; ++x) {
            const TRGBQuad& c = (row[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1 ? one : zero;
            const auto i = static_cast<size_t>(x);
            pixels[3 * i] = widePixels[4 * i] = c.rgbBlue;
            pixels[3 * i + 1] = widePixels[4 * i + 1] = c.rgbGreen;
            pixels[3 * i + 2] = widePixels[4 * i + 2] = c.rgbRed;
            widePixels[4 * i + 3] = static_cast<uint8_t>(x * 37 + y);
            greys[i] = c.rgbBlue;
          }
          widened.AddRow(pixels.data());
          if (y == 2 || y == 3) {
            counted.RepeatRow();
            wide.RepeatRow();
            levels.RepeatRow();
            continue;
          }
          counted.AddBitRow(row.data(), zero, one);
          wide.AddWideRow(widePixels.data());
          levels.AddGreyRow(greys.data());
        }
        const TBitmap expected = widened.Take();
        ASSERT_EQ(expected.Width(), ReducedSide(width, factor));
        ASSERT_EQ(expected.Height(), ReducedSide(height, factor));
        for (TPictureReducer* reducer : {&counted, &wide, &levels}) {
          if (reducer == &levels && !grey) continue;
          const TBitmap got = reducer->Take();
          ASSERT_EQ(got.Width(), expected.Width());
          ASSERT_EQ(got.Height(), expected.Height());
          for (int32_t y = 0; y < got.Height(); ++y)
            ASSERT_EQ(0, std::memcmp(got.ScanLine(y), expected.ScanLine(y), static_cast<size_t>(got.Width()) * 3))
                << (reducer == &counted ? "bits" : reducer == &wide ? "wide" : "grey") << ", row " << y;
        }
      }
    }
  }
}

// Rows of bits in colours that change from row to row within a band give
// the boxes of the same rows widened to pixels; with grey set, rows of
// greys give a picture of grey levels, each the 24-bit picture's blue.
TEST(PictureReducer, BitsOfChangingColoursAndGreyPictures) {
  const TRGBQuad pairs[][2] = {{{30, 30, 30, 0}, {220, 220, 220, 0}},
                               {{255, 255, 255, 0}, {0, 0, 0, 0}},
                               {{10, 200, 30, 0}, {250, 5, 120, 0}}};
  for (const bool grey : {false, true})
    for (int32_t width : {9, 65})
      for (int32_t factor : {1, 3, 4, 8}) {
        SCOPED_TRACE(testing::Message() << (grey ? "grey, " : "") << width << " wide by " << factor);
        const int32_t height = 19, rowBytes = (width + 7) / 8;
        TPictureReducer counted(width, height, factor, grey), widened(width, height, factor);
        std::vector<uint8_t> bits(static_cast<size_t>(rowBytes)), pixels(static_cast<size_t>(width) * 3);
        uint32_t v = 777;
        for (int32_t y = 0; y < height; ++y) {
          // Grey pictures take the two pairs of greys only; row 5 repeats row 4.
          const auto& pair = pairs[static_cast<size_t>(y % (grey ? 2 : 3))];
          if (y != 5)
            for (uint8_t& b : bits) b = static_cast<uint8_t>((v = v * 1103515245u + 12345u) >> 16);
          for (int32_t x = 0; x < width; ++x) {
            const TRGBQuad& c = (bits[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1 ? pair[1] : pair[0];
            pixels[3 * static_cast<size_t>(x)] = c.rgbBlue;
            pixels[3 * static_cast<size_t>(x) + 1] = c.rgbGreen;
            pixels[3 * static_cast<size_t>(x) + 2] = c.rgbRed;
          }
          counted.AddBitRow(bits.data(), pair[0], pair[1]);
          widened.AddRow(pixels.data());
        }
        const TBitmap got = counted.Take(), expected = widened.Take();
        ASSERT_EQ(got.PixelFormat(), grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
        ASSERT_EQ(got.Width(), expected.Width());
        ASSERT_EQ(got.Height(), expected.Height());
        for (int32_t y = 0; y < got.Height(); ++y)
          for (int32_t x = 0; x < got.Width(); ++x)
            for (int c = 0; c < (grey ? 1 : 3); ++c)
              ASSERT_EQ(got.ScanLine(y)[(grey ? 1 : 3) * x + c], expected.ScanLine(y)[3 * x + c])
                  << x << ", " << y << " channel " << c;
      }
}

// Rows summed at once (AddOnce) give the means of the same rows kept for
// a repeat (Add), for rows of grey levels and of pixels of three and four
// bytes, widths that end squares anywhere, and bands a row short; and a
// band of 258 rows of 255 (more than the columns' sums hold at sixteen
// bits) is white.
TEST(PictureReducer, RowsSummedAtOnceGiveTheMeansOfRowsKept) {
  struct TCase {
    int32_t width, factor;
  };
  for (const TCase c : {TCase{7, 3}, {65, 8}, {130, 64}})
    for (const int32_t step : {1, 3, 4}) {
      SCOPED_TRACE(testing::Message() << c.width << " wide by " << c.factor << ", step " << step);
      TBoxReducer kept(c.width, c.factor), once(c.width, c.factor);
      std::vector<uint8_t> row(static_cast<size_t>(c.width) * static_cast<size_t>(step));
      uint32_t seed = 99;
      const int32_t reduced = ReducedSide(c.width, c.factor);
      std::vector<uint8_t> a(static_cast<size_t>(reduced) * 3), b(a.size());
      for (const int32_t rows : {c.factor, c.factor - 1}) {
        for (int32_t y = 0; y < rows; ++y) {
          for (uint8_t& v : row) v = static_cast<uint8_t>(NextRandom(seed));
          kept.Add(row.data(), step);
          once.AddOnce(row.data(), step);
        }
        kept.Emit(a.data(), reduced);
        once.Emit(b.data(), reduced);
        EXPECT_EQ(a, b);
      }
    }
  TBoxReducer white(5, 258);
  const std::vector<uint8_t> row(5, 255);
  for (int32_t y = 0; y < 258; ++y) white.AddOnce(row.data(), 1);
  uint8_t means[3] = {};
  white.Emit(means, 1);
  EXPECT_EQ(means[0], 255);
  EXPECT_EQ(means[2], 255);
}

}  // namespace
