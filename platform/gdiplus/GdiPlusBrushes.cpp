// Brushes and pens.
#include <cmath>

#include "GdiPlusObjects.h"

namespace {

constexpr INT kMaxStops = 1 << 16;
constexpr INT kMaxDashes = 1 << 12;

// M := first x second (first applied first).
GpMatrix Multiply(const GpMatrix& a, const GpMatrix& b) {
  return GpMatrix{a.m11 * b.m11 + a.m12 * b.m21,         a.m11 * b.m12 + a.m12 * b.m22,
                  a.m21 * b.m11 + a.m22 * b.m21,         a.m21 * b.m12 + a.m22 * b.m22,
                  a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

void Combine(GpMatrix& target, const GpMatrix& m, GpMatrixOrder order) {
  // Append applies m after the current transform and Prepend before it; e.g. appending a scale of
  // 2 to a translation by 10 maps x = 0 to 20.
  target = order == MatrixOrderAppend ? Multiply(target, m) : Multiply(m, target);
}

}  // namespace

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  GDIP_CHECK(brush);
  return Guarded([&] {
    auto* b = new GpBrush;
    b->color = color;
    *brush = b;
    return Ok;
  });
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
  GDIP_CHECK(brush);
  delete brush;
  return Ok;
}

GpStatus GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB color1, ARGB color2,
                             GpWrapMode wrapMode, GpLineGradient** lineGradient) {
  GDIP_CHECK(point1 && point2 && lineGradient);
  // Clamp wrapping is refused for a line gradient. Two equal points give the gradient no direction
  // and return OutOfMemory.
  if (wrapMode == WrapModeClamp) return InvalidParameter;
  if (point1->X == point2->X && point1->Y == point2->Y) return OutOfMemory;
  return Guarded([&] {
    auto* b = new GpBrush;
    b->kind = BrushKind::LinearGradient;
    b->p1 = *point1;
    b->p2 = *point2;
    b->colors = {color1, color2};
    // A new gradient has two stops, at 0 and 1, holding the two colours.
    b->positions = {0.0f, 1.0f};
    b->wrap = wrapMode;
    *lineGradient = b;
    return Ok;
  });
}

GpStatus GdipSetLinePresetBlend(GpLineGradient* brush, const ARGB* blend, const REAL* positions, INT count) {
  GDIP_CHECK(brush && brush->kind == BrushKind::LinearGradient && blend && positions);
  // A preset blend needs 2 to kMaxStops stops, starting exactly at 0 and ending exactly at 1.
  if (count < 2 || count > kMaxStops) return InvalidParameter;
  if (positions[0] != 0.0f || positions[count - 1] != 1.0f) return InvalidParameter;
  return Guarded([&] {
    // Both arrays are replaced together, so colours and positions stay the same length.
    brush->colors.assign(blend, blend + count);
    brush->positions.assign(positions, positions + count);
    return Ok;
  });
}

GpStatus GdipSetLineTransform(GpLineGradient* brush, const GpMatrix* matrix) {
  GDIP_CHECK(brush && brush->kind == BrushKind::LinearGradient && matrix);
  brush->transform = *matrix;
  return Ok;
}

GpStatus GdipSetTextureTransform(GpTexture* brush, const GpMatrix* matrix) {
  GDIP_CHECK(brush && brush->kind == BrushKind::Texture && matrix);
  brush->transform = *matrix;
  return Ok;
}

GpStatus GdipMultiplyTextureTransform(GpTexture* brush, const GpMatrix* matrix, GpMatrixOrder order) {
  GDIP_CHECK(brush && brush->kind == BrushKind::Texture && matrix);
  // Combines with the current transform instead of replacing it; the order argument decides which
  // of the two applies first.
  Combine(brush->transform, *matrix, order);
  return Ok;
}

GpStatus GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy, GpMatrixOrder order) {
  GDIP_CHECK(brush && brush->kind == BrushKind::Texture);
  // A pure scale matrix, so the translation of the current transform is scaled only when the order
  // is Append.
  Combine(brush->transform, GpMatrix{sx, 0, 0, sy, 0, 0}, order);
  return Ok;
}

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  GDIP_CHECK(pen);
  (void)unit;
  return Guarded([&] {
    auto* p = new GpPen;
    p->color = color;
    p->width = width;
    *pen = p;
    return Ok;
  });
}

GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen) {
  GDIP_CHECK(brush && pen);
  (void)unit;
  return Guarded([&] {
    // The pen keeps a copy of the brush: the caller may delete its own.
    auto copy = std::make_shared<GpBrush>();
    copy->kind = brush->kind;
    copy->color = brush->color;
    copy->p1 = brush->p1;
    copy->p2 = brush->p2;
    copy->colors = brush->colors;
    copy->positions = brush->positions;
    copy->wrap = brush->wrap;
    copy->transform = brush->transform;
    // The copy takes its own cairo reference to the texture, so the surface survives deletion of
    // the caller's brush.
    if (brush->texture) copy->texture = cairo_surface_reference(brush->texture);
    auto* p = new GpPen;
    // The pen's colour is also taken from the brush, which is the fill colour when the brush is
    // solid.
    p->color = brush->color;
    p->brush = std::move(copy);
    p->width = width;
    *pen = p;
    return Ok;
  });
}

GpStatus GdipDeletePen(GpPen* pen) {
  GDIP_CHECK(pen);
  delete pen;
  return Ok;
}

GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dash, INT count) {
  GDIP_CHECK(pen && dash);
  // Accepts 1 to kMaxDashes entries. Each dash length must be positive and finite, and NaN fails
  // the > 0 test.
  if (count <= 0 || count > kMaxDashes) return InvalidParameter;
  for (INT i = 0; i < count; ++i)
    if (!(dash[i] > 0) || !std::isfinite(dash[i])) return InvalidParameter;
  return Guarded([&] {
    pen->dashes.assign(dash, dash + count);
    return Ok;
  });
}

GpStatus GdipSetPenDashOffset(GpPen* pen, REAL offset) {
  GDIP_CHECK(pen);
  pen->dashOffset = offset;
  return Ok;
}

GpStatus GdipSetPenLineJoin(GpPen* pen, GpLineJoin lineJoin) {
  GDIP_CHECK(pen);
  pen->join = lineJoin;
  return Ok;
}

GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap startCap) {
  GDIP_CHECK(pen);
  pen->startCap = startCap;
  return Ok;
}

GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap endCap) {
  GDIP_CHECK(pen);
  pen->endCap = endCap;
  return Ok;
}

GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit) {
  GDIP_CHECK(pen);
  // Limits below 1 are raised to 1; NaN is stored as given, because the comparison is false for
  // it.
  pen->miterLimit = miterLimit < 1 ? 1 : miterLimit;
  return Ok;
}

GpStatus GdipSetPenDashCap197819(GpPen* pen, GpDashCap dashCap) {
  GDIP_CHECK(pen);
  pen->dashCap = dashCap;
  return Ok;
}

GpStatus GdipSetPenTransform(GpPen* pen, GpMatrix* matrix) {
  GDIP_CHECK(pen && matrix);
  pen->transform = *matrix;
  return Ok;
}
