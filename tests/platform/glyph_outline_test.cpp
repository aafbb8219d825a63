#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DeviceContext.h"
#include "Fonts.h"
#include "GlyphOutline.h"

namespace {

struct TOutline {
  DWORD size = GDI_ERROR;
  int16_t advance = 0;
  std::vector<uint8_t> bytes;
};

// Asks for a glyph as callers do: its size first, then the glyph.
TOutline Outline(const char16_t* face, LONG height, UINT ch, UINT format = GGO_NATIVE) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  TOutline o;
  GLYPHMETRICS metrics{};
  o.size = GetGlyphOutlineW(dc, ch, format, &metrics, 0, nullptr, &identity);
  o.advance = metrics.gmCellIncX;
  if (o.size != GDI_ERROR && o.size > 0) {
    o.bytes.resize(o.size);
    EXPECT_EQ(GetGlyphOutlineW(dc, ch, format, &metrics, o.size, o.bytes.data(), &identity), o.size);
    EXPECT_EQ(metrics.gmCellIncX, o.advance);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return o;
}

}  // namespace

// Each glyph comes out the same whatever was asked for before it: another
// glyph, another size, another face or only the metrics.
TEST(GlyphOutline, SameGlyphWhateverCameBefore) {
  const TOutline a = Outline(u"Arial", -200, 'A');
  ASSERT_NE(a.size, GDI_ERROR);
  ASSERT_GT(a.size, 0u);
  EXPECT_GT(a.advance, 0);
  const TOutline b = Outline(u"Arial", -200, 'B');
  ASSERT_NE(b.size, GDI_ERROR);
  EXPECT_NE(b.bytes, a.bytes);
  const TOutline bigA = Outline(u"Arial", -400, 'A');
  EXPECT_EQ(bigA.size, a.size);
  EXPECT_NE(bigA.bytes, a.bytes);
  EXPECT_NEAR(bigA.advance, 2 * a.advance, 1);
  const TOutline serifA = Outline(u"Times New Roman", -200, 'A');
  EXPECT_NE(serifA.bytes, a.bytes);

  struct Case {
    const char16_t* face;
    LONG height;
    UINT ch;
    const TOutline& expected;
  };
  const Case cases[] = {{u"Arial", -200, 'A', a},
                        {u"Arial", -400, 'A', bigA},
                        {u"Times New Roman", -200, 'A', serifA},
                        {u"Arial", -200, 'B', b}};
  for (const Case& c : cases) {
    // Only the metrics of another glyph in between.
    EXPECT_EQ(Outline(c.face, c.height, 'Z', GGO_METRICS).size, 0u);
    const TOutline again = Outline(c.face, c.height, c.ch);
    EXPECT_EQ(again.size, c.expected.size);
    EXPECT_EQ(again.bytes, c.expected.bytes);
    EXPECT_EQ(again.advance, c.expected.advance);
  }
  // A blank glyph has no outline but keeps its advance.
  const TOutline space = Outline(u"Arial", -200, ' ');
  EXPECT_EQ(space.size, 0u);
  EXPECT_GT(space.advance, 0);
}
