// JPEG picture: shared data, the container form, empty pictures and damaged
// data.
#include <gtest/gtest.h>

#include "Classes.h"
#include "CorvanPDFLibraryJPEG.h"
#include "DeviceContext.h"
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

// The size of a JPEG picture comes from its data or its bitmap: setting it
// changes nothing.
TEST(JpegImageTest, SettingTheSizeDoesNothing) {
  const std::string jpeg = EncodeGradient(16, 8);
  TPDFJPEGImage image;
  Load(image, jpeg);
  for (bool decoded : {false, true}) {
    SCOPED_TRACE(decoded);
    if (decoded) image.GetDecodedBitmap();
    TGraphic& graphic = image;
    graphic.SetWidth(3);
    graphic.SetHeight(300);
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetHeight(), 8);
    EXPECT_EQ(image.HasBitmap(), decoded);
    TMemoryStream saved;
    image.SaveToStream(saved);
    EXPECT_EQ(saved.DataString(), jpeg);
  }
}

// The clipboard form is a bitmap object with the decoded picture (and a
// palette object for a palette picture); loading one back makes the picture
// that bitmap, compressed afresh when saved.
TEST(JpegImageTest, ClipboardFormRoundTrips) {
  TPDFJPEGImage source;
  Load(source, EncodeGradient(16, 8));
  const TBitmap decoded = source.GetDecodedBitmap();
  uint16_t format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  source.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  ASSERT_NE(BitmapOfObject(static_cast<HGDIOBJ>(data)), nullptr);
  EXPECT_EQ(palette, nullptr);  // a colour picture has no palette
  const TBitmap& handed = *BitmapOfObject(static_cast<HGDIOBJ>(data));
  ASSERT_EQ(handed.Width(), 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(handed.Pixel(x, y), decoded.Pixel(x, y));

  TPDFJPEGImage target;
  Load(target, EncodeGradient(5, 5));
  int changes = 0;
  target.OnChange = [&](TGraphic*) { ++changes; };
  target.LoadFromClipboardFormat(format, data, palette);
  DeleteObject(static_cast<HGDIOBJ>(data));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target.GetWidth(), 16);
  EXPECT_EQ(target.Data().Data, nullptr);  // the old bytes are gone
  TMemoryStream saved;
  target.SaveToStream(saved);
  TPDFJPEGImage reread;
  Load(reread, saved.DataString());
  EXPECT_EQ(reread.GetWidth(), 16);
  EXPECT_EQ(reread.GetHeight(), 8);
}

// A palette picture hands its palette over as a palette object; a palette
// object given when loading replaces the bitmap's entries.
TEST(JpegImageTest, ClipboardPalettes) {
  TBitmap grey(4, 2, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> entries(256);
  for (int i = 0; i < 256; ++i) entries[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  grey.SetPalette(entries);
  grey.ScanLine(1)[3] = 200;
  TPDFJPEGImage image;
  image.AssignBitmap(grey);
  uint16_t format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  image.SaveToClipboardFormat(format, data, palette);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
  PALETTEENTRY entry;
  ASSERT_EQ(GetPaletteEntries(palette, 200, 1, &entry), 1u);
  EXPECT_EQ(entry.peRed, 200);

  const PALETTEENTRY red{255, 0, 0, 0};
  HPALETTE other = CreatePalette(&red, 1);
  TPDFJPEGImage back;
  back.LoadFromClipboardFormat(format, data, other);
  EXPECT_EQ(back.GetDecodedBitmap().Pixel(0, 0), (TRGBQuad{0, 0, 255, 0}));  // entry 0 replaced
  EXPECT_EQ(back.GetDecodedBitmap().Pixel(3, 1), (TRGBQuad{200, 200, 200, 0}));
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(data), palette, other}) DeleteObject(object);
}

// Anything but a bitmap object raises and leaves the picture as it was.
TEST(JpegImageTest, UnsupportedClipboardFormsRaise) {
  const std::string jpeg = EncodeGradient(16, 8);
  TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
  HBITMAP object = CreateBitmapCopy(bitmap);
  const PALETTEENTRY entry{};
  HPALETTE palette = CreatePalette(&entry, 1);
  const struct {
    uint16_t format;
    HANDLE data;
  } cases[] = {{CF_PALETTE, object}, {CF_BITMAP, nullptr}, {CF_BITMAP, palette}};
  for (const auto& c : cases) {
    TPDFJPEGImage image;
    Load(image, jpeg);
    try {
      image.LoadFromClipboardFormat(c.format, c.data, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Unsupported clipboard format");
    }
    TMemoryStream saved;
    image.SaveToStream(saved);
    EXPECT_EQ(saved.DataString(), jpeg);
  }
  DeleteObject(object);
  DeleteObject(palette);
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
