// EMF+ recording through the flat interface: the metafile's records are
// well formed and an independent converter reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Classes.h"
#include "ComStreams.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"
#include "DeviceContext.h"
#include "TestSupport.h"

namespace {

// Reads four bytes at any offset in host byte order; the caller keeps at + 4 within the string.
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(GdiPlusMetafileTest, RecordingIsAWellFormedEmfPlusMetafile) {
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
    const GpRectF frame{0, 0, 200, 100};
    ASSERT_EQ(gdip.GdipRecordMetafileStream(adapter.Get(), reference, EmfTypeEmfPlusOnly, &frame,
                                            MetafileFrameUnitPixel, nullptr, &metafile),
              Ok);
  }
  GpGraphics* g = nullptr;
  ASSERT_EQ(gdip.GdipGetImageGraphicsContext(metafile, &g), Ok);
  GpGraphics* second = nullptr;
  // Once a graphics context is open on the metafile, a second request for one must fail.
  EXPECT_NE(gdip.GdipGetImageGraphicsContext(metafile, &second), Ok);
  gdip.GdipSetPageUnit(g, UnitPixel);
  GpPath* path = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &path);
  gdip.GdipAddPathLine(path, 10, 10, 190, 10);
  gdip.GdipAddPathLine(path, 190, 10, 100, 90);
  gdip.GdipClosePathFigure(path);
  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFFFF0000, &brush);
  GpPen* pen = nullptr;
  gdip.GdipCreatePen1(0xFF0000FF, 3, UnitPixel, &pen);
  EXPECT_EQ(gdip.GdipGraphicsClear(g, 0xFFFFFFFF), Ok);
  EXPECT_EQ(gdip.GdipFillPath(g, brush, path), Ok);
  EXPECT_EQ(gdip.GdipDrawPath(g, pen, path), Ok);
  EXPECT_EQ(gdip.GdipSetClipPath(g, path, CombineModeReplace), Ok);
  UINT width = 0;
  gdip.GdipGetImageWidth(metafile, &width);
  // The reported width is the 200-pixel width of the recording frame.
  EXPECT_EQ(width, 200u);
  EXPECT_EQ(stream.Size(), 0);  // written when the recording ends
  // The backend disposes the metafile before it deletes the graphics.
  gdip.GdipDisposeImage(metafile);
  gdip.GdipDeleteGraphics(g);
  gdip.GdipDeletePath(path);
  gdip.GdipDeleteBrush(brush);
  gdip.GdipDeletePen(pen);
  DeleteDC(reference);
  gdip.GdiplusShutdown(token);

  const std::string emf = stream.DataString();
  // This size check puts the header fields read at offsets 40, 48 and 52 inside the buffer.
  ASSERT_GE(emf.size(), 108u);
  EXPECT_EQ(Get32(emf, 0), 1u);             // EMR_HEADER
  EXPECT_EQ(Get32(emf, 40), 0x464D4520u);   // " EMF"
  // The byte count in the header must equal the length of the whole stream.
  EXPECT_EQ(Get32(emf, 48), emf.size());    // nBytes
  // The records tile the file; EMF+ records travel in comments, the first
  // of them the EMF+ header, and the last record is EMR_EOF.
  size_t at = 0, records = 0, emfPlus = 0;
  uint32_t last = 0;
  bool headerFirst = false;
  // Because every record is asserted to be at least 8 bytes, a multiple of 4 and inside the file,
  // the walk ends exactly at emf.size().
  while (at < emf.size()) {
    const uint32_t type = Get32(emf, at), size = Get32(emf, at + 4);
    ASSERT_GE(size, 8u);
    ASSERT_EQ(size % 4, 0u);
    ASSERT_LE(at + size, emf.size());
    if (type == 70 && Get32(emf, at + 12) == 0x2B464D45) {  // EMR_COMMENT, "EMF+"
      // The post-increment means only the first EMF+ comment has its record type checked; the type
      // is read at at + 16, just past the comment's 16-byte head.
      if (emfPlus++ == 0) headerFirst = (Get32(emf, at + 16) & 0xFFFF) == 0x4001;
    }
    last = type;
    at += size;
    ++records;
  }
  // The header's record count must match every record walked, including the header itself and
  // EMR_EOF.
  EXPECT_EQ(Get32(emf, 52), records);  // nRecords
  EXPECT_TRUE(headerFirst);
  // At least three EMF+ comments: the header and at least two more.
  EXPECT_GE(emfPlus, 3u);
  EXPECT_EQ(last, 14u);  // EMR_EOF

  REQUIRE_PROGRAM("emf2svg-conv");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "r.emf", emf);
  const auto r = testsupport::RunOracle(
      {"emf2svg-conv", "-p", "-i", (dir / "r.emf").string(), "-o", (dir / "r.svg").string()}, {}, 30);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The converter must succeed and also produce output that contains an svg element.
  EXPECT_NE(testsupport::ReadFileBytes(dir / "r.svg").find("<svg"), std::string::npos);
}

}  // namespace
