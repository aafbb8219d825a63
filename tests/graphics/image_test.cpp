/*
 * Tests TCPLImage, a raster of width x height x components packed most significant bit first at a
 * set bit depth, with each row's stride rounded up to whole bytes. SetRow and GetRow convert
 * between a packed row and one integer per component, and the transforms (depth change, palette
 * expansion, inversion, resizing, alpha) rewrite data, stride and layout together. Invalid set-ups
 * fall back to one zero pixel, sizes that overflow raise EOutOfMemory, and out-of-range rows are
 * ignored. The last test covers TPDFImageList adding copies of items.
 */
#include <gtest/gtest.h>

#include "CorvanPDFLibraryImageList.h"
#include "CorvanPDFLibraryImageTransform.h"
#include "Rtl.h"

namespace {

using Row = TCPLImageIntegerArray;

Row GetRow(const TCPLImage& image, int32_t y) {
  Row r;
  image.GetRow(y, r);
  return r;
}

// A zero or negative size, no components or an unsupported depth (3 or 32) all fall back to a
// single zero byte of one 8-bit component.
TEST(CPLImageTest, InvalidSetUpsDegradeToOnePixel) {
  struct Case {
    int32_t w, h, c, bits;
  };
  for (Case c : {Case{0, 5, 1, 8}, {5, -1, 1, 8}, {5, 5, 0, 8}, {5, 5, 1, 3}, {5, 5, 1, 32}}) {
    TCPLImage image(c.w, c.h, c.c, c.bits);
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.Stride(), 1);
    EXPECT_EQ(image.Components(), 1);
    EXPECT_EQ(image.BitsPerComponent(), 8);
    EXPECT_EQ(image.DataSize(), 1);
    EXPECT_EQ(image.Bytes(), TCPLImageByteArray{0});
  }
}

TEST(CPLImageTest, StrideIsRowBitsRoundedUpToBytes) {
  struct Case {
    int32_t w, c, bits, stride;
  };
  // Stride is ceil(w x c x bits / 8): for 5 x 3 x 4 = 60 bits it is 8 bytes, for 9 one-bit pixels
  // 2, and for 3 x 2 x 16 = 96 bits 12.
  for (Case c : {Case{3, 1, 1, 1}, {5, 3, 4, 8}, {9, 1, 1, 2}, {7, 1, 2, 2}, {3, 2, 16, 12}, {1, 1, 8, 1}}) {
    TCPLImage image(c.w, 3, c.c, c.bits);
    EXPECT_EQ(image.Stride(), c.stride) << c.w << " " << c.c << " " << c.bits;
    EXPECT_EQ(image.DataSize(), 3 * c.stride);
  }
}

TEST(CPLImageTest, HugeSizesRaiseInsteadOfWrapping) {
  // 65536 x 65536 x 4 x 16 bits overflows 32 bits many times over.
  EXPECT_THROW(TCPLImage(65536, 65536, 4, 16), EOutOfMemory);
  EXPECT_THROW(TCPLImage(0x7FFFFFFF, 1, 0x7FFFFFFF, 16), EOutOfMemory);
  TCPLImage small(2, 2, 1, 8);
  EXPECT_THROW(small.Resize(0x7FFFFFFF, 0x7FFFFFFF), EOutOfMemory);
  // A failed Resize leaves the old size in place.
  EXPECT_EQ(small.Width(), 2);
}

TEST(CPLImageTest, PackingAndUnpackingRows) {
  TCPLImage bits1(3, 2, 1, 1);
  bits1.SetRow(0, {1, 0, 1});
  // Bits 1, 0, 1 fill the top of the byte: 1010 0000 = 0xA0.
  EXPECT_EQ(bits1.Bytes()[0], 0xA0);
  EXPECT_EQ(GetRow(bits1, 0), (Row{1, 0, 1}));

  TCPLImage bits16(1, 1, 1, 16);
  bits16.SetRow(0, {0x1234});
  // Sixteen-bit values are stored high byte first.
  EXPECT_EQ(bits16.Bytes(), (TCPLImageByteArray{0x12, 0x34}));
  EXPECT_EQ(GetRow(bits16, 0), Row{0x1234});

  // Packing runs across pixel boundaries: 5 pixels of 3 x 4 bits.
  TCPLImage bits4(5, 1, 3, 4);
  Row values;
  for (int i = 0; i < 15; ++i) values.push_back(i);
  bits4.SetRow(0, values);
  EXPECT_EQ(bits4.Bytes(), (TCPLImageByteArray{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xE0}));
  EXPECT_EQ(GetRow(bits4, 0), values);

  TCPLImage bits2(3, 1, 1, 2);
  bits2.SetRow(0, {3, 1, 2});
  // The 2-bit fields 11, 01, 10, followed by padding 00, give 0xD8.
  EXPECT_EQ(bits2.Bytes()[0], 0xD8);
  // A new packing clears the row first; values keep only their low bits.
  bits2.SetRow(0, {4, 0, 5});
  // 4 keeps its low bits 00 and 5 its low bits 01.
  EXPECT_EQ(GetRow(bits2, 0), (Row{0, 0, 1}));

  TCPLImage bits8(2, 1, 1, 8);
  bits8.SetRow(0, {256, 7});
  // 256 keeps only its low 8 bits, 0.
  EXPECT_EQ(GetRow(bits8, 0), (Row{0, 7}));
}

TEST(CPLImageTest, RowsOutsideTheImageAndWrongCountsAreIgnored) {
  TCPLImage image(2, 2, 1, 8);
  image.SetRow(1, {5, 6});
  Row r{9};
  image.GetRow(-1, r);
  // An out-of-range row empties the output instead of leaving old values.
  EXPECT_TRUE(r.empty());
  image.GetRow(2, r);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(image.ScanLine(-1), nullptr);
  EXPECT_EQ(image.ScanLine(2), nullptr);
  // With a stride of 2, row 1 starts 2 bytes into the data.
  EXPECT_EQ(image.ScanLine(1), image.Data() + 2);
  image.SetRow(1, {1, 2, 3});
  image.SetRow(1, {1});
  image.SetRow(2, {1, 2});
  // Rows of the wrong length and rows outside the image are ignored, leaving row 1 as set.
  EXPECT_EQ(GetRow(image, 1), (Row{5, 6}));
}

TEST(CPLImageTest, LoadDataCopiesNoMoreThanBothSidesHold) {
  TCPLImage image(2, 2, 1, 8);
  const uint8_t few[3] = {1, 2, 3};
  // Copies the smaller of the two sizes: three bytes here, the fourth stays zero; below, six are
  // cut to the image's four.
  image.LoadData(few, sizeof few);
  EXPECT_EQ(image.Bytes(), (TCPLImageByteArray{1, 2, 3, 0}));
  const uint8_t many[6] = {9, 8, 7, 6, 5, 4};
  image.LoadData(many, sizeof many);
  EXPECT_EQ(image.Bytes(), (TCPLImageByteArray{9, 8, 7, 6}));
}

TEST(CPLImageTest, ChangeBitsPerComponent) {
  struct Case {
    int32_t oldBits, newBits;
    bool rescale;
    Row in, out;
  };
  // Rescaling scales by (2^new - 1) / (2^old - 1), so 2-bit 1 becomes 85 and 16-bit 32896 becomes
  // 128, and 8-bit 127 falls to 0 at one bit while 128 rises to 1. Without rescaling, values are
  // capped at the new maximum, so 200 becomes 1 at one bit and 3 at two.
  const Case cases[] = {
      {2, 8, true, {0, 1, 2, 3}, {0, 85, 170, 255}},
      {2, 8, false, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {8, 1, false, {0, 1, 200, 0}, {0, 1, 1, 0}},
      {8, 1, true, {0, 127, 128, 255}, {0, 0, 1, 1}},
      {1, 8, true, {0, 1, 1, 0}, {0, 255, 255, 0}},
      {4, 8, true, {0, 1, 7, 15}, {0, 17, 119, 255}},
      {16, 8, true, {0, 257, 32896, 65535}, {0, 1, 128, 255}},
      {8, 16, true, {0, 1, 128, 255}, {0, 257, 32896, 65535}},
      {8, 2, false, {0, 2, 3, 200}, {0, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    TCPLImage image(4, 1, 1, c.oldBits);
    image.SetRow(0, c.in);
    image.ChangeBitsPerComponent(c.newBits, c.rescale);
    EXPECT_EQ(image.BitsPerComponent(), c.newBits);
    EXPECT_EQ(image.Stride(), (4 * c.newBits + 7) / 8);
    EXPECT_EQ(GetRow(image, 0), c.out) << c.oldBits << "->" << c.newBits << " " << c.rescale;
  }
  TCPLImage same(4, 1, 1, 8);
  same.ChangeBitsPerComponent(3, true);
  // Depth 3 is not supported, so the image keeps 8 bits.
  EXPECT_EQ(same.BitsPerComponent(), 8);
}

TEST(CPLImageTest, ExpandPalette) {
  TCPLImage image(4, 1, 1, 4);
  image.SetRow(0, {0, 1, 2, 15});
  const TCPLImage before = image;
  // The palette is RGB triples; index 0 takes the first triple, and indexes beyond the palette,
  // here 2 and 15, become black. The result has 3 components at 8 bits, so 4 x 3 = 12 bytes per
  // row.
  image.ExpandPalette({1, 2, 3, 4, 5});  // not whole entries: ignored
  EXPECT_EQ(image.Bytes(), before.Bytes());
  image.ExpandPalette({10, 20, 30, 40, 50, 60});
  EXPECT_EQ(image.Components(), 3);
  EXPECT_EQ(image.BitsPerComponent(), 8);
  EXPECT_EQ(image.Stride(), 12);
  EXPECT_EQ(GetRow(image, 0), (Row{10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0}));

  TCPLImage empty(2, 1, 1, 8);
  empty.SetRow(0, {0, 1});
  empty.ExpandPalette({});
  EXPECT_EQ(GetRow(empty, 0), Row(6, 0));
}

TEST(CPLImageTest, Invert) {
  TCPLImage bits1(3, 1, 1, 1);
  bits1.SetRow(0, {1, 0, 1});
  bits1.Invert();
  // 0x5F is the bitwise complement of 0xA0.
  EXPECT_EQ(bits1.Bytes()[0], 0x5F);
  TCPLImage bits4(3, 1, 1, 4);
  bits4.SetRow(0, {0, 5, 15});
  bits4.Invert();
  // A 4-bit value v becomes 15 - v, and a 16-bit value 0x1234 becomes 0xFFFF - 0x1234 = 0xEDCB.
  EXPECT_EQ(GetRow(bits4, 0), (Row{15, 10, 0}));
  EXPECT_EQ(bits4.Bytes()[1] & 0x0F, 0);
  TCPLImage bits16(1, 1, 1, 16);
  bits16.SetRow(0, {0x1234});
  bits16.Invert();
  EXPECT_EQ(GetRow(bits16, 0), Row{0xEDCB});
}

TEST(CPLImageTest, ResizeNearestNeighbour) {
  TCPLImage wide(2, 1, 2, 8);
  wide.SetRow(0, {1, 2, 3, 4});
  wide.Resize(4, 1);
  // Nearest neighbour copies whole pixels, so both components of each pixel repeat together.
  EXPECT_EQ(GetRow(wide, 0), (Row{1, 2, 1, 2, 3, 4, 3, 4}));

  TCPLImage square(3, 3, 1, 2);
  for (int32_t y = 0; y < 3; ++y) square.SetRow(y, {y, 1, 2});
  square.SetRow(0, {3, 1, 2});
  // Shrinking to one pixel keeps the top-left pixel, 3.
  square.Resize(1, 1);
  EXPECT_EQ(square.Width(), 1);
  EXPECT_EQ(square.Stride(), 1);
  EXPECT_EQ(GetRow(square, 0), Row{3});

  TCPLImage tall(1, 2, 1, 1);
  tall.SetRow(0, {1});
  tall.Resize(3, 4);
  // Output rows 0 and 1 come from source row 0 and rows 2 and 3 from row 1, which was left zero.
  EXPECT_EQ(GetRow(tall, 1), (Row{1, 1, 1}));
  EXPECT_EQ(GetRow(tall, 2), (Row{0, 0, 0}));
  // A zero width is ignored and leaves the image as it was.
  tall.Resize(0, 5);
  EXPECT_EQ(tall.Width(), 3);
}

TEST(CPLImageTest, AddAlphaChannel) {
  for (int32_t bits : {8, 4}) {
    TCPLImage image(2, 1, 3, bits);
    image.SetRow(0, {1, 2, 3, 4, 5, 6});
    TCPLImage mask(2, 1, 1, bits);
    mask.SetRow(0, {7, 8});
    image.AddAlphaChannel(mask);
    EXPECT_EQ(image.Components(), 4);
    // Two pixels of 4 components need 8 x bits bits, which equals bits bytes at both depths.
    EXPECT_EQ(image.Stride(), bits);
    EXPECT_EQ(GetRow(image, 0), (Row{1, 2, 3, 7, 4, 5, 6, 8}));
  }
  TCPLImage image(2, 2, 1, 8);
  // A mask that differs in height, component count or depth leaves the image unchanged.
  for (const TCPLImage& bad : {TCPLImage(2, 3, 1, 8), TCPLImage(2, 2, 3, 8), TCPLImage(2, 2, 1, 16)}) {
    image.AddAlphaChannel(bad);
    EXPECT_EQ(image.Components(), 1);
    EXPECT_EQ(image.DataSize(), 4);
  }
}

TEST(ImageListTest, AddCopiesWithTagMinusOne) {
  TPDFImageList list;
  TPDFImageListItem item;
  item.Kind = 2;
  item.Width = 10;
  item.Data = "abc";
  item.Tag = 77;
  // Each Add stores a copy with Tag set to -1, so later changes to item, and its own Tag of 77, do
  // not reach the list.
  list.Add(item);
  item.Width = 20;
  list.Add(item);
  ASSERT_EQ(list.Items.size(), 2u);
  EXPECT_EQ(list.Items[0].Width, 10);
  EXPECT_EQ(list.Items[1].Width, 20);
  EXPECT_EQ(list.Items[0].Tag, -1);
  EXPECT_EQ(list.Items[1].Tag, -1);
  EXPECT_EQ(list.Items[0].Data, "abc");
  EXPECT_EQ(item.Tag, 77);
}

}  // namespace
