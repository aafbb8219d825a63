// JPEG picture: shared data, the container form, empty pictures and damaged
// data.
#include <gtest/gtest.h>

#include "Classes.h"
#include "CorvanPDFLibraryJPEG.h"
#include "Graphics.h"

namespace {

std::string EncodeGradient(int width, int height) {
  TBitmap source(width, height, TPixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) source.ScanLine(y)[x] = static_cast<uint8_t>(x + 3 * y);
  TPDFJPEGImage image;
  image.AssignBitmap(source);
  TMemoryStream out;
  image.SaveToStream(out);
  return out.DataString();
}

TPDFJPEGImage& Load(TPDFJPEGImage& image, const std::string& data) {
  TMemoryStream stream(data);
  image.LoadFromStream(stream);
  return image;
}

TEST(JpegImageTest, EmptyPictures) {
  // Neither bytes nor bitmap: nothing is written.
  TPDFJPEGImage fresh;
  EXPECT_TRUE(fresh.GetEmpty());
  TMemoryStream out;
  fresh.SaveToStream(out);
  EXPECT_EQ(out.Size(), 0);
  // The container form of an empty picture is a zero length.
  fresh.WriteData(out);
  EXPECT_EQ(out.DataString(), std::string(4, '\0'));

  // An empty bitmap cannot become a JPEG file: an error, not zero bytes.
  TPDFJPEGImage image;
  image.AssignBitmap(TBitmap());
  TMemoryStream none;
  EXPECT_THROW(image.SaveToStream(none), EInvalidGraphic);
  EXPECT_EQ(none.Size(), 0);
}

TEST(JpegImageTest, ContainerFormRoundTrips) {
  const std::string jpeg = EncodeGradient(20, 10);
  TPDFJPEGImage image;
  Load(image, jpeg);
  TMemoryStream container;
  image.WriteData(container);
  container.SetPosition(0);
  TPDFJPEGImage back;
  back.ReadData(container);
  TMemoryStream saved;
  back.SaveToStream(saved);
  EXPECT_EQ(saved.DataString(), jpeg);
  EXPECT_EQ(back.GetWidth(), 20);
  EXPECT_EQ(back.GetHeight(), 10);
  // A length beyond the data is a read error.
  TMemoryStream shortStream(std::string("\xFF\x00\x00\x00\xFF\xD8", 6));
  EXPECT_THROW(back.ReadData(shortStream), EReadError);
}

TEST(JpegImageTest, AssignedPicturesShareBytesUntilABitmapIsAssigned) {
  TPDFJPEGImage first, second;
  Load(first, EncodeGradient(16, 8));
  second.Assign(first);
  EXPECT_EQ(&first.Data(), &second.Data());
  EXPECT_TRUE(first.Equals(second));
  // Header size before decoding, the bitmap's size after one is held.
  EXPECT_EQ(second.GetWidth(), 16);
  second.AssignBitmap(TBitmap(5, 4, TPixelFormat::pf24bit));
  EXPECT_EQ(second.GetWidth(), 5);
  EXPECT_NE(&first.Data(), &second.Data());
  EXPECT_EQ(first.Data().Width, 16);
  TMemoryStream saved;
  second.SaveToStream(saved);
  EXPECT_EQ(second.Data().Width, 5);
  EXPECT_FALSE(first.Equals(second));
}

class TOtherGraphic : public TGraphic {
public:
  bool GetEmpty() override { return true; }
  int32_t GetWidth() override { return 0; }
  int32_t GetHeight() override { return 0; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
};

TEST(JpegImageTest, AssignFromOtherKindsIsAConversionError) {
  TPDFJPEGImage image;
  TOtherGraphic other;
  EXPECT_THROW(image.Assign(other), EConvertError);
  EXPECT_FALSE(image.Equals(other));
}

TEST(JpegImageTest, DamagedDataRaisesOrDecodesWithoutHarm) {
  TPDFJPEGImage notJpeg;
  EXPECT_THROW(Load(notJpeg, "GIF89a this is not a JPEG file"), EInvalidGraphic);

  const std::string jpeg = EncodeGradient(64, 48);
  for (size_t cut = 2; cut < jpeg.size(); cut += 29) {
    TPDFJPEGImage image;
    try {
      Load(image, jpeg.substr(0, cut));
      const TBitmap& bitmap = image.GetDecodedBitmap();
      EXPECT_EQ(bitmap.Width(), 64);  // the missing part is filled in
    } catch (const EInvalidGraphic&) {
    }
  }
  for (size_t at = 0; at < jpeg.size(); at += 13) {
    std::string corrupt = jpeg;
    corrupt[at] = static_cast<char>(corrupt[at] ^ 0x5A);
    TPDFJPEGImage image;
    try {
      Load(image, corrupt).GetDecodedBitmap();
    } catch (const EInvalidGraphic&) {
    }
  }
}

TEST(JpegImageTest, ProgressIsReportedFromStartToEnd) {
  TPDFJPEGImage image;
  Load(image, EncodeGradient(32, 32));
  std::vector<TProgressStage> stages;
  int lastPercent = -1;
  image.OnProgress = [&](TGraphic*, TProgressStage stage, uint8_t percent, bool, const TRect&, const std::string&) {
    stages.push_back(stage);
    lastPercent = percent;
  };
  image.GetDecodedBitmap();
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), TProgressStage::psStarting);
  EXPECT_EQ(stages.back(), TProgressStage::psEnding);
  EXPECT_EQ(lastPercent, 100);
}

TEST(JpegImageTest, BitmapStreamIsABmpFile) {
  TPDFJPEGImage image;
  Load(image, EncodeGradient(12, 9));
  TMemoryStream bmp;
  image.SaveAsBitmapStream(bmp);
  ASSERT_GT(bmp.Size(), 54);
  EXPECT_EQ(bmp.DataString().substr(0, 2), "BM");
  bmp.SetPosition(0);
  TBitmap back;
  back.LoadFromStream(bmp);
  EXPECT_EQ(back.Width(), 12);
  EXPECT_EQ(back.Height(), 9);
}

}  // namespace
