// Images and combined clips recorded into an EMF+ metafile, read back
// record by record with libUEMF.
#include <gtest/gtest.h>

#include <upmf.h>

#include <cstring>
#include <string>
#include <vector>

#include "Classes.h"
#include "ComStreams.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"
#include "DeviceContext.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Copies four bytes at the offset in host byte order through memcpy, so the offset needn't be
// aligned; there is no bounds check, so callers must keep at + 4 within s.size().
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// The EMF+ records of a metafile: each as its bytes, from the EMF comments
// that carry them.
std::vector<std::string> EmfPlusRecords(const std::string& emf) {
  // Scans the EMF records one after another; a record with a size below 8, or one that runs past
  // the end of the buffer, ends the whole scan and keeps the records found so far.
  std::vector<std::string> records;
  size_t at = 0;
  while (at + 8 <= emf.size()) {
    const uint32_t type = Get32(emf, at), size = Get32(emf, at + 4);
    if (size < 8 || at + size > emf.size()) break;
    // The size >= 16 test keeps the read of the identifier at at + 12 inside this record.
    if (type == 70 && size >= 16 && Get32(emf, at + 12) == 0x2B464D45) {  // EMR_COMMENT "EMF+"
      const uint32_t dataSize = Get32(emf, at + 8);
      size_t p = at + 16;
      // The data size is counted from at + 12, so it includes the four identifier bytes, and the
      // EMF+ stream starts at at + 16; for a 40-byte comment with a data size of 28, end is at +
      // 40; the clamp keeps a data size that is too large inside the record.
      const size_t end = std::min<size_t>(at + 12 + dataSize, at + size);
      // Each EMF+ record starts with a 12-byte header whose size field sits at offset 4; an
      // undersized or overrunning record ends the scan of this comment only, and the outer loop
      // goes on.
      while (p + 12 <= end) {
        const uint32_t recordSize = Get32(emf, p + 4);
        if (recordSize < 12 || p + recordSize > end) break;
        records.push_back(emf.substr(p, recordSize));
        p += recordSize;
      }
    }
    at += size;
  }
  return records;
}

TEST(GdiPlusMetafileImageTest, ImagesAndRegionClipsAreRecorded) {
  TCOPLGDIPlus gdip;
  ASSERT_EQ(gdip.Load(nullptr, false), 3);
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(gdip.GdiplusStartup(&token, &input, nullptr), Ok);
  TMemoryStream stream;
  HDC reference = CreateCompatibleDC(nullptr);
  GpImage* metafile = nullptr;
  {
    TComPtr<IStream> adapter(new TImageBytesStreamAdapter(&stream));
    const GpRectF frame{0, 0, 100, 80};
    ASSERT_EQ(gdip.GdipRecordMetafileStream(adapter.Get(), reference, EmfTypeEmfPlusOnly, &frame,
                                            MetafileFrameUnitPixel, nullptr, &metafile),
              Ok);
  }
  GpGraphics* g = nullptr;
  ASSERT_EQ(gdip.GdipGetImageGraphicsContext(metafile, &g), Ok);
  // Pixel page units keep drawing coordinates in the same unit as the 100 x 80 pixel frame.
  gdip.GdipSetPageUnit(g, UnitPixel);
  // A 2 x 2 picture: red, green / blue, white.
  uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  GpBitmap* bitmap = nullptr;
  // A stride of 8 bytes is two 32-bit ARGB pixels per row, so the first two array entries form the
  // top row.
  ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap),
            Ok);
  // The points give the upper-left, upper-right and lower-left corners of the destination, so the
  // 2 x 2 image is stretched to 80 x 60 at (10, 10).
  const GpPointF corners[3] = {{10, 10}, {90, 10}, {10, 70}};
  EXPECT_EQ(gdip.GdipDrawImagePoints(g, bitmap, corners, 3), Ok);
  // A union of two squares as the clip.
  GpPath* a = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &a);
  gdip.GdipAddPathLine(a, 0, 0, 40, 0);
  gdip.GdipAddPathLine(a, 40, 0, 40, 40);
  gdip.GdipClosePathFigure(a);
  // Replace followed by Union produces a combined clip, which the checks below expect to be
  // recorded as a region object plus a SetClipRegion record.
  EXPECT_EQ(gdip.GdipSetClipPath(g, a, CombineModeReplace), Ok);
  EXPECT_EQ(gdip.GdipSetClipPath(g, a, CombineModeUnion), Ok);
  gdip.GdipDisposeImage(metafile);
  gdip.GdipDeleteGraphics(g);
  gdip.GdipDisposeImage(bitmap);
  gdip.GdipDeletePath(a);
  DeleteDC(reference);
  gdip.GdiplusShutdown(token);

  const std::string emf = stream.DataString();
  bool sawImage = false, sawDraw = false, sawRegion = false, sawClipRegion = false;
  std::string png;
  for (const std::string& record : EmfPlusRecords(emf)) {
    const char* data = record.data();
    // The record type is the low 16 bits of the first header word; the upper 16 bits hold the
    // flags.
    const uint16_t type = static_cast<uint16_t>(Get32(record, 0) & U_PMR_TYPE_MASK);
    if (type == U_PMR_OBJECT) {
      U_PMF_CMN_HDR header;
      uint32_t id = 0, size = 0;
      int objectType = 0, continued = 0;
      const char* body = nullptr;
      ASSERT_TRUE(U_PMR_OBJECT_get(data, &header, &id, &objectType, &continued, &size, &body));
      if (objectType == U_OT_Image) {
        sawImage = true;
        uint32_t version = 0, imageType = 0;
        const char* imageData = nullptr;
        // Passing the record's end pointer bounds the image parse to this record.
        ASSERT_TRUE(U_PMF_IMAGE_get(body, &version, &imageType, &imageData, data + record.size()));
        EXPECT_EQ(imageType, static_cast<uint32_t>(U_IDT_Bitmap));
        U_PMF_BITMAP bitmapHeader;
        const char* bitmapData = nullptr;
        ASSERT_TRUE(U_PMF_BITMAP_get(imageData, &bitmapHeader, &bitmapData, data + record.size()));
        EXPECT_EQ(bitmapHeader.Width, 2);
        EXPECT_EQ(bitmapHeader.Height, 2);
        // A compressed bitmap carries an encoded image file instead of raw pixels; the PNG checks
        // further down rely on this.
        EXPECT_EQ(bitmapHeader.Type, static_cast<uint32_t>(U_BDT_Compressed));
        // Everything from the bitmap data to the end of the record is kept, so trailing padding
        // can follow the image file.
        png.assign(bitmapData, data + record.size());
      } else if (objectType == U_OT_Region) {
        sawRegion = true;
      }
    } else if (type == U_PMR_DRAWIMAGEPOINTS) {
      U_PMF_CMN_HDR header;
      uint32_t imageId = 0, attributesId = 0, count = 0;
      int ctype = 0, etype = 0, relative = 0;
      int32_t unit = 0;
      U_PMF_RECTF source;
      U_PMF_POINTF* points = nullptr;
      ASSERT_TRUE(U_PMR_DRAWIMAGEPOINTS_get(data, &header, &imageId, &ctype, &etype, &relative, &attributesId, &unit,
                                            &source, &count, &points));
      sawDraw = true;
      EXPECT_EQ(unit, U_UT_Pixel);
      // The source rectangle, in pixels, covers the whole 2 x 2 bitmap.
      EXPECT_FLOAT_EQ(source.Width, 2);
      EXPECT_FLOAT_EQ(source.Height, 2);
      ASSERT_EQ(count, 3u);
      EXPECT_FLOAT_EQ(points[1].X, 90);
      EXPECT_FLOAT_EQ(points[2].Y, 70);
      // The getter hands back an allocated array of points, which is released here.
      free(points);
    } else if (type == U_PMR_SETCLIPREGION) {
      sawClipRegion = true;
    }
  }
  EXPECT_TRUE(sawImage);
  EXPECT_TRUE(sawDraw);
  EXPECT_TRUE(sawRegion);
  EXPECT_TRUE(sawClipRegion);

  // The picture's data is a PNG file with the four pixels, as PIL reads it.
  ASSERT_GE(png.size(), 8u);
  // A PNG signature is the byte 0x89 followed by the letters PNG, so bytes 1 to 3 are compared.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  REQUIRE_PROGRAM(kPython);
  testsupport::ScratchDir dir;
  // The file is cut after the IEND chunk: its four type bytes plus the four-byte CRC give the + 8,
  // and any record padding after it is dropped.
  testsupport::WriteFileBytes(dir / "image.png", png.substr(0, png.find("IEND") + 8));
  const auto r = testsupport::RunOracle(
      {kPython, "-c",
       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
       "print(' '.join('%02X%02X%02X%02X' % p for p in im.getdata()))\n",
       (dir / "image.png").string()},
      {}, 30);
  // A missing PIL module skips the test instead of failing it.
  if (r.exitCode != 0 && r.err.find("No module named") != std::string::npos) SKIP_WITHOUT_ORACLE("python3-pil");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // PIL lists the pixels row by row as RGBA, so 0xFFFF0000 (opaque red in ARGB) prints as
  // FF0000FF.
  EXPECT_EQ(r.out, "FF0000FF 00FF00FF 0000FFFF FFFFFFFF\n");

  REQUIRE_PROGRAM("emf2svg-conv");
  testsupport::WriteFileBytes(dir / "r.emf", emf);
  const auto svg = testsupport::RunOracle(
      {"emf2svg-conv", "-p", "-i", (dir / "r.emf").string(), "-o", (dir / "r.svg").string()}, {}, 30);
  // Only the converter's exit status is checked for the metafile with the image.
  EXPECT_EQ(svg.exitCode, 0) << svg.err;
}

}  // namespace
