// The image decoder's colour objects: its colour manager and the Lab,
// Separation and DeviceN spaces it loads.
//
// PENDING: the colour manager and the colour-space classes are not in the
// engine yet. Until they are, no colour object is created, CMYK, DeviceN and
// Separation colours come out black and Lab images are left unconverted.
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"

void TPDFImageDecoder::CreateOwnColorManager() {
  ColorManager = nullptr;
  OwnsColorManager = true;
}

void TPDFImageDecoder::SetColorManager(TPDFSimpleColorManager* manager) {
  ColorManager = manager;
  OwnsColorManager = false;
}

void TPDFImageDecoder::FreeColorObjects() {
  ColorManager = nullptr;
  LabSpace = nullptr;
  SeparationSpace = nullptr;
  DeviceNSpace = nullptr;
}

void TPDFImageDecoder::LoadLabSpace(TPDFObject*) {}
void TPDFImageDecoder::LoadSeparationSpace(TPDFObject*) {}
void TPDFImageDecoder::LoadDeviceNSpace(TPDFObject*) {}

int32_t TPDFImageDecoder::DeviceNComponentCount() const { return 1; }

int32_t TPDFImageDecoder::CMYKToPacked(uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
int32_t TPDFImageDecoder::DeviceNToPacked(const std::vector<double>&) { return 0; }
int32_t TPDFImageDecoder::TintToPacked(double) { return 0; }

void TPDFImageDecoder::ApplyLabToBitmap(TBitmap&) {}
void TPDFImageDecoder::ApplySeparationToBitmap(TBitmap&) {}
