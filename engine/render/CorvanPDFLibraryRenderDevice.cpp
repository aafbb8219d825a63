// The choice of a rendering's device, and what devices share.
#include "CorvanPDFLibraryRenderDevice.h"

bool TPDFRenderDevice::ShowsAnnotation(int32_t Flags) const {
  // Shown on screen: neither hidden nor kept from view.
  return (Flags & (kAnnotationHidden | kAnnotationNoView)) == 0;
}

// A device without a backend makes no layers, masks or kept outlines.
bool TPDFRenderDevice::BeginLayer(bool, bool, const double*) { return false; }
void TPDFRenderDevice::EndLayer(double, uint8_t, const TPDFLayerMask*) {}
void TPDFRenderDevice::FillLayer(uint8_t, uint8_t, uint8_t) {}
bool TPDFRenderDevice::EndLayerAsMask(bool, const std::array<uint8_t, 256>&, TPDFLayerMask&) { return false; }
bool TPDFRenderDevice::CurrentPathReach(bool, double (&)[4]) { return false; }
bool TPDFRenderDevice::FillReachInPatternSpace(const TOPLPattern&, const TPDFMatrix&, double (&)[4]) { return false; }
int32_t TPDFRenderDevice::CoverageQuality(bool) const { return 0; }
bool TPDFRenderDevice::PathCoverage(const std::vector<GpPointF>&, const std::vector<uint8_t>&, GpRect&,
                                    std::vector<uint8_t>&, int32_t&) {
  return false;
}
bool TPDFRenderDevice::StencilAlpha(TPDFImageDecoder&, TGlyphPicture&) { return false; }
bool TPDFRenderDevice::PictureCoverage(const TGlyphPicture&, const double (&)[6], GpRect&, std::vector<uint8_t>&,
                                       int32_t&) {
  return false;
}
bool TPDFRenderDevice::FillCoverage(const TCoverageMask*, int32_t) { return false; }
int32_t TPDFRenderDevice::FindGlyphForm(const std::string&) const { return -1; }
int32_t TPDFRenderDevice::AddGlyphForm(const std::string&, const std::vector<GpPointF>&, const std::vector<uint8_t>&,
                                       const std::u16string&, double, double) {
  return -1;
}
void TPDFRenderDevice::FillGlyphForms(const std::vector<uint32_t>&, const std::vector<GpPointF>&) {}

std::unique_ptr<TPDFRenderDevice> MakeRenderDevice(TPDFRenderer& Renderer, uint8_t OutputKind) {
  switch (OutputKind) {
    case 0: return std::make_unique<TPDFBitmapDevice>(Renderer);
    case 1: return std::make_unique<TPDFMetafileDevice>(Renderer, false);
    case 2: return std::make_unique<TPDFMetafileDevice>(Renderer, true);
    case 3: return std::make_unique<TPDFEPSDevice>(Renderer);
    case 4: return std::make_unique<TPDFPrinterDevice>(Renderer);
    case 5: return std::make_unique<TPDFTextDevice>(Renderer);
    case 7: return std::make_unique<TPDFEMFPlusDevice>(Renderer);
    case 9: return std::make_unique<TPDFHTMLCanvasDevice>(Renderer);
    // Kinds 6, 8 and 10 to 15 are not used: content interpreted for them
    // is drawn on the canvas it is given, and no page has an output.
    default: return std::make_unique<TPDFDrawingDevice>(Renderer);
  }
}

TPDFRenderDevice& TPDFRenderer::Device() {
  if (!device_ || deviceKind_ != OutputKind) {
    device_ = MakeRenderDevice(*this, OutputKind);
    deviceKind_ = OutputKind;
  }
  return *device_;
}
