// The drawing device's transparency layers, on the painting backend: each
// reaches the run's canvas; a run without one makes none.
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
