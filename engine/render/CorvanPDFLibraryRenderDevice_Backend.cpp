// The drawing device's use of the painting backend beyond paths: the
// graphics state made the backend's before painting, transparency layers,
// pattern fills, and glyphs painted from coverage masks and kept outlines.
// Each reaches the run's canvas; a run without one paints nothing.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryRenderDevice.h"

namespace {

// A single-precision value of the double, held within the float range.
float ToSingle(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX}));
}

}  // namespace

bool TPDFDrawingDevice::LayersEnabled() const {
  const TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->LayersEnabled();
}

bool TPDFDrawingDevice::BeginLayer(bool CopyBackdrop, bool KeepClip, const double* Reach) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->BeginLayer(CopyBackdrop, KeepClip, Reach);
}

void TPDFDrawingDevice::EndLayer(double Alpha, uint8_t Blend, const TPDFLayerMask* Mask) {
  if (TPDFPigmora* canvas = Backend()) canvas->EndLayer(Alpha, Blend, Mask);
}

void TPDFDrawingDevice::FillLayer(uint8_t Red, uint8_t Green, uint8_t Blue) {
  if (TPDFPigmora* canvas = Backend()) canvas->FillLayer(Red, Green, Blue);
}

bool TPDFDrawingDevice::EndLayerAsMask(bool Luminosity, const std::array<uint8_t, 256>& Transfer,
                                       TPDFLayerMask& Mask) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->EndLayerAsMask(Luminosity, Transfer, Mask);
}

bool TPDFDrawingDevice::CurrentPathReach(bool Stroked, double (&Box)[4]) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->CurrentPathReach(Stroked, Box);
}

void TPDFDrawingDevice::ApplyStrokeStyle() {
  TPDFPigmora* canvas = Backend();
  if (canvas == nullptr) return;
  const TPDFGraphicsState& s = R.Run->State;
  const TPDFMatrix& m = R.Matrix;
  canvas->SetStrokeAlpha(s.StrokeAlpha);
  if (s.StrokePattern != nullptr) {
    canvas->SetMatrix(R.Run->PatternMatrix);
    canvas->SetStrokePattern(s.StrokePattern);
  } else {
    canvas->SetStrokeColor(s.StrokeColor);
  }
  // Equal scales without rotation or shear scale the width alike in every
  // direction; otherwise the width is measured across the line's y axis (a
  // turned page has a and d of 0 and would otherwise draw no width).
  double scale;
  if (std::fabs(std::fabs(m.A) - std::fabs(m.D)) < 0.0001 && std::fabs(m.B) < 0.0001 && std::fabs(m.C) < 0.0001)
    scale = std::fabs(m.A);
  else
    scale = std::hypot(m.C, m.D);
  // A width over 1000 is drawn 1 point wide when the page shows it over
  // 1000 points wide too: a chart drawn in small units (12700 w under a
  // scale of 1/12700 is one point) keeps its lines.
  const double pointPixels = R.Dpi > 0 ? R.Dpi / 72 : 1.0;
  const double lineWidth = s.LineWidth > 1000 && s.LineWidth * scale > 1000 * pointPixels && scale > 0
                               ? pointPixels / scale
                               : s.LineWidth;
  const double width = lineWidth * scale;
  // A GDI+ pen of width 0 draws the thinnest line, one device pixel wide
  // under any matrix; its dashes count in device pixels.
  const bool hairline = s.Hairline && canvas->Mode == TPDFPigmora::kModeGDIPlus && scale > 0 && std::isfinite(scale);
  canvas->SetLineWidth(hairline ? 0.0 : width);
  // A matrix that stretches one direction more than another, or shears,
  // makes the round pen an ellipse: the pen is as wide as the matrix
  // stretches most, shaped by the matrix brought to that scale. A pen less
  // than a pixel wide across its narrow way stays round: the canvas draws
  // such thin lines with the ink their width carries.
  const double a = m.A, b = m.B, c = m.C, d = m.D;
  const double half = (a * a + b * b + c * c + d * d) / 2, det = a * d - b * c;
  const double most = std::sqrt(half + std::sqrt(std::max(0.0, half * half - det * det)));
  const double least = most > 0 ? std::fabs(det) / most : 0;
  if (!hairline && canvas->Mode == TPDFPigmora::kModeGDIPlus && lineWidth * least >= 1 && std::isfinite(most) &&
      most - least > 1e-3 * most) {
    canvas->SetLineWidth(lineWidth * most);
    canvas->SetPenShape({a / most, b / most, c / most, d / most});
  }
  TGPDashArray dashes;
  dashes.reserve(s.DashArray.size());
  const double unit = hairline ? 1 / scale : lineWidth > 0 ? lineWidth : 1.0;
  for (double length : s.DashArray) dashes.push_back(ToSingle(length / unit));
  canvas->SetGDIPlusDash(dashes, s.DashArray.empty() ? 0.0 : ToSingle(s.DashPhase / unit));
  canvas->SetLineJoin(s.LineJoin);
  canvas->SetLineCap(s.LineCap);
  canvas->SetMiterLimit(s.MiterLimit);
}

void TPDFDrawingDevice::ApplyFillStyle(uint8_t Rule) {
  TPDFPigmora* canvas = Backend();
  if (canvas == nullptr) return;
  const TPDFRenderRun& r = *R.Run;
  const TPDFGraphicsState& s = r.State;
  canvas->SetFillAlpha(s.FillAlpha);
  canvas->SetFillRule(Rule);
  if (s.FillPattern != nullptr) {
    canvas->SetMatrix(r.ShadingFill ? R.Matrix : r.PatternMatrix);
    canvas->SetFillPattern(s.FillPattern, R.HasFillReach ? &R.FillReach : nullptr);
  } else {
    canvas->SetFillColor(s.FillColor);
  }
  R.HasFillReach = false;
}

void TPDFDrawingDevice::SetBlendMode(uint8_t Mode) {
  if (TPDFPigmora* canvas = Backend()) canvas->SetBlendMode(Mode);
}

void TPDFDrawingDevice::PlaceImage() {
  if (TPDFPigmora* canvas = Backend()) canvas->SetMatrix(R.Matrix);
}

bool TPDFDrawingDevice::PaintsWithGDIPlus() const {
  const TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->Mode == TPDFPigmora::kModeGDIPlus;
}

bool TPDFDrawingDevice::FillReachInPatternSpace(const TOPLPattern& Pattern, const TPDFMatrix& Base,
                                                double (&Box)[4]) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->FillReachInPatternSpace(Pattern, Base, Box);
}

bool TPDFDrawingDevice::GlyphFormsUsable() {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->GlyphFormsUsable();
}

bool TPDFDrawingDevice::CoverageMasksUsable() const {
  const TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->CoverageMasksUsable();
}

int32_t TPDFDrawingDevice::CoverageQuality(bool Pictures) const {
  const TPDFPigmora* canvas = Backend();
  if (canvas == nullptr) return 0;
  return Pictures ? canvas->ImageCoverageQuality() : canvas->CoverageQuality();
}

bool TPDFDrawingDevice::PathCoverage(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types,
                                     GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->PathCoverage(Points, Types, Bounds, Data, Stride);
}

bool TPDFDrawingDevice::StencilAlpha(TPDFImageDecoder& Decoder, TGlyphPicture& Picture) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && Decoder.StencilAlpha(*canvas, Picture.Alpha, Picture.Width, Picture.Height, Picture.Stride);
}

bool TPDFDrawingDevice::PictureCoverage(const TGlyphPicture& Picture, const double (&M)[6], GpRect& Bounds,
                                        std::vector<uint8_t>& Data, int32_t& Stride) {
  TPDFPigmora* canvas = Backend();
  if (canvas == nullptr || !Picture.Usable) return false;
  const auto& [a, b, c, d, e, f] = M;
  // The image's top row lies at the unit square's top: its corners are
  // (0, 1), (1, 1) and (0, 0).
  return canvas->ImageCoverage(Picture.Alpha.data(), Picture.Width, Picture.Height, Picture.Stride, c + e, d + f,
                               a + c + e, b + d + f, e, f, Bounds, Data, Stride);
}

bool TPDFDrawingDevice::FillCoverage(const TCoverageMask* Masks, int32_t Count) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr && canvas->FillCoverage(Masks, Count);
}

int32_t TPDFDrawingDevice::FindGlyphForm(const std::string& Key) const {
  const TPDFPigmora* canvas = Backend();
  return canvas != nullptr ? canvas->FindGlyphForm(Key) : -1;
}

int32_t TPDFDrawingDevice::AddGlyphForm(const std::string& Key, const std::vector<GpPointF>& Points,
                                        const std::vector<uint8_t>& Types, const std::u16string& Text, double EmSize,
                                        double Advance) {
  TPDFPigmora* canvas = Backend();
  return canvas != nullptr ? canvas->AddGlyphForm(Key, Points, Types, Text, EmSize, Advance) : -1;
}

void TPDFDrawingDevice::FillGlyphForms(const std::vector<uint32_t>& Glyphs, const std::vector<GpPointF>& Origins) {
  if (TPDFPigmora* canvas = Backend()) canvas->FillGlyphForms(Glyphs, Origins);
}
