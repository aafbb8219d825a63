// The objects behind the flat interface's handles (library-internal).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GdiPlusFlat.h"

class TBitmap;

struct GpMatrix {
  // Row-vector convention: (x, y) -> (m11 x + m21 y + dx, m12 x + m22 y + dy).
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

constexpr BYTE kPathTypeStart = 0, kPathTypeLine = 1, kPathTypeBezier = 3, kPathTypeMask = 0x07,
               kPathTypeCloseSubpath = 0x80;

struct GpPath {
  GpFillMode fillMode = FillModeAlternate;
  std::vector<GpPointF> points;
  std::vector<BYTE> types;
  bool startFigure = true;  // the next point begins a new figure
};

struct GpRegion {
  // A region is the intersection of its paths; none means infinite.
  std::vector<GpPath> paths;
  bool empty = false;
};

enum class BrushKind { Solid, LinearGradient, Texture };

struct GpImage;

struct GpBrush {
  BrushKind kind = BrushKind::Solid;
  ARGB color = 0;
  // Linear gradient.
  GpPointF p1, p2;
  std::vector<ARGB> colors;       // at least the two end colours
  std::vector<REAL> positions;    // 0 to 1, same length as colors
  GpWrapMode wrap = WrapModeTile;
  GpMatrix transform;
  // Texture: a copy of the image's pixels.
  cairo_surface_t* texture = nullptr;
  ~GpBrush() {
    if (texture) cairo_surface_destroy(texture);
  }
};

struct GpPen {
  ARGB color = 0;
  REAL width = 1;
  std::vector<REAL> dashes;  // in multiples of the width
  REAL dashOffset = 0;
  GpLineJoin join = LineJoinMiter;
  GpLineCap startCap = LineCapFlat, endCap = LineCapFlat;
  GpDashCap dashCap = DashCapFlat;
  REAL miterLimit = 10;
  GpMatrix transform;
};

struct GpImageAttributes {
  bool colorKeyEnabled = false;
  ARGB keyLow = 0, keyHigh = 0;
  bool matrixEnabled = false;
  ColorMatrix matrix{};
};

struct GpFont {
  std::string family;
  REAL emSize = 12;
};

// ARGB channels.
inline double AlphaOf(ARGB c) { return ((c >> 24) & 0xFF) / 255.0; }
inline double RedOf(ARGB c) { return ((c >> 16) & 0xFF) / 255.0; }
inline double GreenOf(ARGB c) { return ((c >> 8) & 0xFF) / 255.0; }
inline double BlueOf(ARGB c) { return (c & 0xFF) / 255.0; }

// Every drawable handle points at a live object; entry points reject null
// handles with InvalidParameter.
#define GDIP_CHECK(cond) \
  do {                   \
    if (!(cond)) return InvalidParameter; \
  } while (0)

// Runs body, turning any exception into a status so that none crosses the
// flat interface.
template <class Fn>
GpStatus Guarded(Fn&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  } catch (...) {
    return GenericError;
  }
}
