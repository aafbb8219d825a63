// Pictures through the system clipboard in their clipboard form: a JPEG
// picture goes on Qt's clipboard as the image its data decodes to and comes
// back from it as a picture of the same pixels.
#include <QClipboard>
#include <QGuiApplication>

#include "Classes.h"
#include "ClipboardFormats.h"
#include "CorvanPDFLibraryJPEG.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "GuiApp.h"

namespace {

// A JPEG picture of a gradient, compressed by the picture itself.
std::string GradientJpeg() {
  TBitmap source(24, 10, TPixelFormat::pf24bit);
  for (int y = 0; y < source.Height(); ++y)
    for (int x = 0; x < source.Width() * 3; ++x) source.ScanLine(y)[x] = static_cast<uint8_t>(x * 3 + y * 20);
  TPDFJPEGImage image;
  image.AssignBitmap(source);
  TMemoryStream out;
  image.SaveToStream(out);
  return out.DataString();
}

TEST(ClipboardFormats, JpegPictureRoundTripsThroughTheClipboard) {
  guitest::App();
  QClipboard& clipboard = *QGuiApplication::clipboard();
  TPDFJPEGImage source;
  TMemoryStream stream(GradientJpeg());
  source.LoadFromStream(stream);
  const TBitmap decoded = source.GetDecodedBitmap();

  uint16_t format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  source.SaveToClipboardFormat(format, data, palette);
  ASSERT_TRUE(SetClipboardFormat(clipboard, format, data, palette));
  DeleteObject(static_cast<HGDIOBJ>(data));
  const QImage image = clipboard.image();
  ASSERT_EQ(image.width(), 24);
  ASSERT_EQ(image.height(), 10);
  int mismatches = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x) {
      const TRGBQuad p = decoded.Pixel(x, y);
      const QRgb q = image.pixel(x, y);
      mismatches += qRed(q) != p.rgbRed || qGreen(q) != p.rgbGreen || qBlue(q) != p.rgbBlue;
    }
  EXPECT_EQ(mismatches, 0);

  ASSERT_TRUE(GetClipboardFormat(clipboard, format, data, palette));
  EXPECT_EQ(format, CF_BITMAP);
  EXPECT_EQ(palette, nullptr);
  TPDFJPEGImage back;
  back.LoadFromClipboardFormat(format, data, palette);
  DeleteObject(static_cast<HGDIOBJ>(data));
  const TBitmap& pasted = back.GetDecodedBitmap();
  ASSERT_EQ(pasted.Width(), 24);
  mismatches = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 24; ++x) mismatches += pasted.Pixel(x, y) != decoded.Pixel(x, y);
  EXPECT_EQ(mismatches, 0);
}

// A palette picture reaches the clipboard in its palette's colours; a form
// that is not a bitmap leaves the clipboard as it was; an empty clipboard
// gives no form.
TEST(ClipboardFormats, PalettesOtherFormsAndEmptyClipboards) {
  guitest::App();
  QClipboard& clipboard = *QGuiApplication::clipboard();
  TBitmap indexed(2, 1, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> entries(256);
  entries[1] = TRGBQuad{0, 128, 255, 0};
  indexed.SetPalette(entries);
  indexed.ScanLine(0)[1] = 1;
  uint16_t format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  indexed.SaveToClipboardFormat(format, data, palette);
  ASSERT_TRUE(SetClipboardFormat(clipboard, format, data, palette));
  EXPECT_EQ(clipboard.image().pixel(1, 0), qRgb(255, 128, 0));
  EXPECT_FALSE(SetClipboardFormat(clipboard, CF_PALETTE, palette, nullptr));
  EXPECT_EQ(clipboard.image().pixel(1, 0), qRgb(255, 128, 0));
  DeleteObject(static_cast<HGDIOBJ>(data));
  DeleteObject(palette);

  clipboard.clear();
  data = nullptr;
  EXPECT_FALSE(GetClipboardFormat(clipboard, format, data, palette));
  EXPECT_EQ(data, nullptr);
}

}  // namespace
