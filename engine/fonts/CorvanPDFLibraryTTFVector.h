// Outlines of characters of installed fonts, as contours of straight and
// cubic segments in the font's device units with y upwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fonts.h"

struct TFontPoint {
  double X = 0;
  double Y = 0;
};

// A segment from the current point; the kind tells lines from splines.
class TFontSegment {
public:
  enum TKind : uint8_t { kLine, kSpline };
  virtual ~TFontSegment();
  TKind Kind() const { return kind_; }

protected:
  explicit TFontSegment(TKind kind) : kind_(kind) {}

private:
  TKind kind_;
};

class TFontLine : public TFontSegment {
public:
  TFontLine() : TFontSegment(kLine) {}
  TFontPoint Target;
};

// A cubic Bezier segment.
class TFontSpline : public TFontSegment {
public:
  TFontSpline() : TFontSegment(kSpline) {}
  TFontPoint ControlA;
  TFontPoint ControlB;
  TFontPoint Target;
};

class TFontCurveCollection {
public:
  // Appends a start point and a new empty part list.
  void AddContour(double x, double y);
  // Append to the last contour; nothing when there is none.
  void AddLine(double x, double y);
  void AddSpline(const TFontPoint& a, const TFontPoint& b, const TFontPoint& end);

  std::vector<TFontPoint> ContourStarts;
  std::vector<std::vector<std::unique_ptr<TFontSegment>>> ContourSegments;
};

class TTTFToVectorConverter {
public:
  TTTFToVectorConverter();
  virtual ~TTTFToVectorConverter();
  TTTFToVectorConverter(const TTTFToVectorConverter&) = delete;
  TTTFToVectorConverter& operator=(const TTTFToVectorConverter&) = delete;

  // Copies the face name, height, weight, italic flag and character set.
  virtual void SetFont(const LOGFONTW& font);
  // Appends the outline of the Unicode character code of OutlineFont (with
  // GlyphIndex, of its glyph of that index) to Contours and sets
  // LastAdvance; a character the font cannot outline adds nothing.
  void GetOutline(int32_t code, bool GlyphIndex = false);
  // Appends the polygons of an outline in the native format.
  void AddNativeOutline(const uint8_t* data, size_t size);

  // "Arial" at 28 points to begin with.
  LOGFONTW OutlineFont;
  std::unique_ptr<TFontCurveCollection> Contours;
  // The horizontal cell advance of the last character asked for.
  int32_t LastAdvance = 0;
};
