// The memory a large page takes through the engine interface: the page is
// painted at four bytes a pixel and becomes the BMP file in the same
// memory, so that its painted form and the file are never held at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "Graphics.h"
#include "document_test_helpers.h"
#include "engine_cost.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;
using enginecost::ResetPeakMemory;
using enginecost::StatusKiB;

namespace {

// A map-like page of 1000 x 1000 points: long thin coloured strokes that
// wander across it, one of them down the middle column.
std::string MapPage() {
  std::string content = "1 J 1 j 0 0 1 RG 0.4 w 500 0 m 500 1000 l S\n";
  for (int line = 0; line < 12; ++line) {
    content += std::to_string(line % 3 == 0) + " " + std::to_string(line % 3 == 1) + " 0.5 RG 0.3 w ";
    content += "0 " + std::to_string(40 + 80 * line) + " m";
    for (int x = 10; x <= 1000; x += 10)
      content += " " + std::to_string(x) + " " + std::to_string(40 + 80 * line + (x / 10 % 7) * 4) + " l";
    content += " S\n";
  }
  return MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                  Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Resources << >> /Contents 4 0 R >>"),
                  StreamObj(4, "", content)})
      .bytes;
}

TEST(EnginePageMemory, LargePageIsHeldOnceOnItsWayIntoTheBmp) {
  constexpr int kDpi = 180;  // 2500 x 2500 pixels
  constexpr int64_t kSide = 2500;
  constexpr int64_t kBmpBytes = kSide * kSide * 3;   // rows of 7500 bytes, no padding
  constexpr int64_t kPaintedBytes = kSide * kSide * 4;
  TOrvelPDF engine;
  TMemoryStream source;
  source.WriteString(MapPage());
  source.SetPosition(0);
  ASSERT_EQ(engine.OpenDocumentStream(source, u""), 1);
  // Drawn small first, so that what the engine sets up once is in place.
  TMemoryStream small;
  ASSERT_EQ(engine.ExportPageToStream(9, 1, kExportBMP, small), 1);

  const int64_t before = StatusKiB("VmRSS:");
  ASSERT_TRUE(ResetPeakMemory()) << "the peak resident memory cannot be reset";
  TMemoryStream picture;
  ASSERT_EQ(engine.ExportPageToStream(kDpi, 1, kExportBMP, picture), 1);
  const int64_t peak = (StatusKiB("VmHWM:") - before) * 1024;

  EXPECT_EQ(picture.Size(), 54 + kBmpBytes);
  // The painted page and little more (with room for a sanitizer's shadow of
  // the page and what it keeps of freed memory): a copy of the page as the
  // file would take another 19 MB.
  EXPECT_LT(peak, kPaintedBytes + kBmpBytes * 2 / 3) << "peak " << peak / 1024 << " KiB";

  picture.SetPosition(0);
  TBitmap page;
  page.LoadFromStream(picture);
  ASSERT_EQ(page.Width(), kSide);
  ASSERT_EQ(page.Height(), kSide);
  // The blue stroke down the middle column, on white.
  EXPECT_EQ(page.Pixel(0, 1250).rgbRed, 255);
  int blue = 0;
  for (int x = 1246; x <= 1254; ++x) {
    const TRGBQuad p = page.Pixel(x, 1250);
    blue += p.rgbBlue > p.rgbRed + 64;
  }
  EXPECT_GT(blue, 0);
}

}  // namespace
