// The drawing device's use of the painting backend beyond paths:
// transparency layers, and glyphs painted from coverage masks and kept
// outlines. Each reaches the run's canvas; a run without one paints nothing.
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryRenderDevice.h"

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

bool TPDFDrawingDevice::FillCoverage(const GpCoverage* Masks, int32_t Count) {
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
