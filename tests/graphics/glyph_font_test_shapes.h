// Glyph outlines for the font program tests: a square and a lens.
#pragma once

#include <string>
#include <utility>

#include "CorvanPDFLibraryGlyphFont.h"

namespace glyphfonttest {

inline constexpr uint8_t kStart = 0, kLine = 1, kBezier = 3, kClose = 0x80;

// A square from (x1, y1) to (x2, y2) in ems, y downwards.
inline TGlyphFontGlyph Square(double x1, double y1, double x2, double y2, std::u16string text) {
  TGlyphFontGlyph g;
  g.Points = {{REAL(x1), REAL(y1)}, {REAL(x2), REAL(y1)}, {REAL(x2), REAL(y2)}, {REAL(x1), REAL(y2)}};
  g.Types = {kStart, kLine, kLine, uint8_t(kLine | kClose)};
  g.Text = std::move(text);
  g.Advance = 0.7;
  return g;
}

// A lens of two curves between (0.2, -0.3) and (0.8, -0.3), bulging up and
// down by 0.2 em at the most (three quarters of the control points' 0.2667).
inline TGlyphFontGlyph Lens() {
  TGlyphFontGlyph g;
  g.Points = {{0.2f, -0.3f}, {0.4f, -0.5667f}, {0.6f, -0.5667f}, {0.8f, -0.3f},
              {0.6f, -0.0333f}, {0.4f, -0.0333f}, {0.2f, -0.3f}};
  g.Types = {kStart, kBezier, kBezier, kBezier, kBezier, kBezier, uint8_t(kBezier | kClose)};
  g.Text = u"fi";
  g.Advance = 1;
  return g;
}

}  // namespace glyphfonttest
