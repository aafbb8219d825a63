// The Type 3 rasterizer: FontMatrix and CharProcs loading, the glyph
// procedure operators it draws, and its inline-image cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "RecordingCanvas.h"

namespace {

using testsupport::RecordingCanvas;

// A store whose references resolve to the objects registered under their
// numbers.
class Type3Fixture : public ::testing::Test {
protected:
  void SetUp() override {
    // Unregistered numbers resolve to nullptr, which the tests use for missing procedures.
    store.OnLookup = [this](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      auto it = objects.find(number);
      obj = it == objects.end() ? nullptr : it->second;
    };
  }
  void AddProc(int32_t number, const std::string& text, bool compress = false) {
    // With compress set, the stream is stored encoded, so reading it back shows that decoding took
    // place.
    objects[number] = store.NewStream(text, compress);
  }
  TPDFDictionary* Font(const std::string& text) {
    auto* dict = dynamic_cast<TPDFDictionary*>(store.ParseText(text));
    EXPECT_NE(dict, nullptr) << text;
    return dict;
  }

  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
  TPDFType3Rasterizer rasterizer;
  RecordingCanvas canvas;
  const TPDFMatrix identity{1, 0, 0, 1, 0, 0};
};

TEST_F(Type3Fixture, FontMatrixIsTakenOnlyFromSixItems) {
  struct Case {
    const char* matrix;
    TPDFMatrix want;
  };
  // Only a six-item array sets the matrix. Each non-number item keeps the identity value at its
  // position, so /x gives 0 at B and (s) gives 1 at D. Any other shape leaves the identity.
  const Case cases[] = {
      {"[0.001 0 0 0.001 0 0]", {0.001, 0, 0, 0.001, 0, 0}},
      {"[0.001 0 0 0.001 0]", {1, 0, 0, 1, 0, 0}},
      {"[0.5 /x 0 (s) 3 4]", {0.5, 0, 0, 1, 3, 4}},
      {"7", {1, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrix);
    TPDFType3Rasterizer r;
    r.LoadFont(Font(std::string("<< /FontMatrix ") + c.matrix + " >>"));
    const TPDFMatrix& m = r.FontMatrix;
    EXPECT_EQ((std::vector<double>{m.A, m.B, m.C, m.D, m.E, m.F}),
              (std::vector<double>{c.want.A, c.want.B, c.want.C, c.want.D, c.want.E, c.want.F}));
    // GetFontMatrixScale is expected to stay 1.0 in every case, even for the 0.001 matrix.
    EXPECT_EQ(r.GetFontMatrixScale(), 1.0);
  }
}

TEST_F(Type3Fixture, CharProcsKeepEveryKeyCaseSensitivelyAndDecodeStreams) {
  AddProc(1, "lower");
  AddProc(2, "UPPER", true);
  AddProc(3, "third");
  int decrypts = 0, encrypts = 0;
  rasterizer.OnDecryptStream = [&](TPDFStream*, TPDFObject* ref) {
    EXPECT_NE(dynamic_cast<TPDFIndRef*>(ref), nullptr);
    ++decrypts;
  };
  // The stored bytes are put back after each read, not encrypted again.
  rasterizer.OnEncryptStream = [&](TPDFStream*, TPDFObject*) { ++encrypts; };
  rasterizer.LoadFont(Font("<< /CharProcs << /z 3 0 R /a 1 0 R /A 2 0 R /direct 5 /missing 9 0 R >> >>"));
  // One decrypt call per stream that resolved, three here, each given the indirect reference. The
  // direct number and the unresolved reference bring none.
  EXPECT_EQ(decrypts, 3);
  EXPECT_EQ(encrypts, 0);
  EXPECT_EQ(rasterizer.GlyphNameList->GetCount(), 5);
  EXPECT_TRUE(rasterizer.GlyphNameList->Sorted());
  // GlyphNameList is sorted and keeps all five keys. GlyphProcList holds the procedures in the
  // dictionary's key order, with "" for entries that are not streams.
  EXPECT_EQ(rasterizer.GlyphProcList, (std::vector<std::string>{"third", "lower", "UPPER", "", ""}));
  struct Case {
    const char* name;
    const char* proc;
  };
  for (const Case& c : {Case{"a", "lower"}, Case{"A", "UPPER"}, Case{"z", "third"}, Case{"direct", ""},
                        Case{"missing", ""}, Case{"Z", ""}, Case{"", ""}}) {
    // Preset so the cases show that GetCharProc overwrites it with "" for unknown names, including
    // Z, which differs from z only in case.
    std::string proc = "stale";
    rasterizer.GetCharProc(c.name, proc);
    EXPECT_EQ(proc, c.proc) << c.name;
  }
}

TEST_F(Type3Fixture, MissingCharProcsFindsNoGlyph) {
  // CharProcs given as an array yields no glyphs: DrawGlyph returns false and the canvas gets no
  // call.
  rasterizer.LoadFont(Font("<< /CharProcs [1 0 R] >>"));
  double x = 0, y = 0;
  EXPECT_FALSE(rasterizer.DrawGlyph(x, y, 0, "a", identity, canvas));
  EXPECT_TRUE(canvas.calls.empty());
}

TEST_F(Type3Fixture, ProceduresDrawPathOperatorsThroughTheGlyphMatrix) {
  struct Case {
    const char* name;
    const char* proc;
    double x, y;
    TPDFMatrix matrix;
    std::vector<std::string> want;
  };
  // Coordinates are shifted by the x and y passed in before the glyph matrix applies. In the
  // second case, (1 2) becomes (2 3) and then (2*2+100, 3*3) = (104 9). In the cm case, (1 1)
  // scaled by 2 and moved by 5 gives (7 7).
  const Case cases[] = {
      {"square at X 10",
       "0 0 m 500 0 l 500 700 l h f",
       10, 0, {1, 0, 0, 1, 0, 0},
       {"NewPath", "MoveTo 10 0", "LineTo 510 0", "LineTo 510 700", "ClosePath", "Fill"}},
      {"translation before matrix",
       "d0 1 2 m 3 4 5 6 7 8 c",
       1, 1, {2, 0, 0, 3, 100, 0},
       {"NewPath", "MoveTo 104 9", "CurveTo 108 15 112 21 116 27"}},
      {"cm prepends",
       "2 0 0 2 5 5 cm 1 1 m",
       0, 0, {1, 0, 0, 1, 0, 0},
       {"NewPath", "MoveTo 7 7"}},
      {"strings and names are operands, brackets tokens of their own",
       "(1 2 m \\) l) [3 4 m]/m 5 6 m <6d> 7 8 l",
       0, 0, {1, 0, 0, 1, 0, 0},
       {"NewPath", "MoveTo 3 4", "MoveTo 5 6", "LineTo 7 8"}},
      {"unread numbers and an empty stack count as 0",
       "x y m 3 l S re f*",
       0, 0, {1, 0, 0, 1, 0, 0},
       {"NewPath", "MoveTo 0 0", "LineTo 0 3"}},
      {"single byte at the end",
       "1 1 m h",
       0, 0, {1, 0, 0, 1, 0, 0},
       {"NewPath", "MoveTo 1 1", "ClosePath"}},
  };
  int32_t number = 1;
  std::string procs;
  for (const Case& c : cases) {
    AddProc(number, c.proc);
    procs += "/g" + std::to_string(number) + " " + std::to_string(number) + " 0 R ";
    ++number;
  }
  rasterizer.LoadFont(Font("<< /CharProcs << " + procs + ">> >>"));
  number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas out;
    double x = c.x, y = c.y;
    // Glyphs are named g1, g2 and so on in case order, matching the numbers registered above.
    EXPECT_TRUE(rasterizer.DrawGlyph(x, y, 0, "g" + std::to_string(number++), c.matrix, out));
    EXPECT_EQ(out.calls, c.want);
  }
}

// Inline images of glyphs draw through the glyph matrix with the fill colour
// and are decoded once per image.
TEST_F(Type3Fixture, InlineImagesAreCachedPerImage) {
  // A 1 x 1 stencil whose sample paints, then one beside it on the right.
  const std::string image = std::string("BI /W 1 /H 1 /IM true ID ") + '\0' + " EI ";
  // Glyph one is the image followed by a path with no painting operator. Glyph two draws the image
  // twice, the second moved 2 units right by cm.
  AddProc(1, image + "0 0 m 1 0 l");
  AddProc(2, image + "1 0 0 1 2 0 cm " + image);
  rasterizer.LoadFont(Font("<< /CharProcs << /one 1 0 R /two 2 0 R >> >>"));
  rasterizer.FillColor = 0x0000FF;  // red

  TBitmap bitmap(60, 20, TPixelFormat::pf32bit);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) bitmap.ScanLine(y)[4 * x] = bitmap.ScanLine(y)[4 * x + 1] = bitmap.ScanLine(y)[4 * x + 2] = 255;
  TBitmapCanvas bitmapCanvas(bitmap);
  TPDFPigmora p;
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  p.StartGDIPlus(&bitmapCanvas, settings);
  ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  auto red = [&](int x, int y) {
    const TRGBQuad q = bitmap.Pixel(x, y);
    return q.rgbRed > 200 && q.rgbGreen < 60 && q.rgbBlue < 60;
  };

  // Scale 10 makes the 1 x 1 image cover 10 x 10 pixels. At x 0 it fills 0 to 9, so (5,5) is red
  // and (15,5) is not.
  const TPDFMatrix scale{10, 0, 0, 10, 0, 0};
  double x = 0, y = 0;
  ASSERT_TRUE(rasterizer.DrawGlyph(x, y, 0, "one", scale, p));
  ASSERT_EQ(rasterizer.InlineImageCache->GetCount(), 1);
  void* first = rasterizer.InlineImageCache->GetObject(0);
  EXPECT_TRUE(red(5, 5));
  EXPECT_FALSE(red(15, 5));

  x = 2;
  // x 2 moves the glyph 2 units, which is 20 pixels after scaling, onto 20 to 29. The cache keeps
  // its single entry with the same pointer.
  ASSERT_TRUE(rasterizer.DrawGlyph(x, y, 0, "one", scale, p));
  EXPECT_EQ(rasterizer.InlineImageCache->GetCount(), 1);
  EXPECT_EQ(rasterizer.InlineImageCache->GetObject(0), first);
  EXPECT_TRUE(red(25, 5));

  // Two images in one glyph each keep their own decoder, and a second
  // drawing does not loop back to the first image.
  x = 0;
  for (int round = 0; round < 2; ++round) {
    // With translation 30, the first image covers 30 to 39 and the moved one 50 to 59, leaving 45
    // untouched. The cache holds three entries after each round.
    ASSERT_TRUE(rasterizer.DrawGlyph(x, y, 0, "two", TPDFMatrix{10, 0, 0, 10, 30, 0}, p));
    EXPECT_EQ(rasterizer.InlineImageCache->GetCount(), 3);
  }
  EXPECT_TRUE(red(35, 5));
  EXPECT_TRUE(red(55, 5));
  EXPECT_FALSE(red(45, 5));
}

TEST_F(Type3Fixture, BrokenInlineImageDrawsNothingAndReadingGoesOn) {
  // One image has no ID, and the other is cut off right after BI.
  AddProc(1, "BI /W 1 /H 1 /IM true 0 0 m");
  AddProc(2, "q BI");
  rasterizer.LoadFont(Font("<< /CharProcs << /a 1 0 R /b 2 0 R >> >>"));
  for (const char* key : {"a", "b"}) {
    RecordingCanvas out;
    double x = 0, y = 0;
    // DrawGlyph still returns true and the drawing starts with NewPath, and neither image reaches
    // the cache.
    EXPECT_TRUE(rasterizer.DrawGlyph(x, y, 0, key, identity, out)) << key;
    EXPECT_EQ(out.calls.front(), "NewPath");
  }
  EXPECT_EQ(rasterizer.InlineImageCache->GetCount(), 0);
}

}  // namespace
