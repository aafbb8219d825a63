// The rendering-options record that the renderer, the image decoder and
// the painting backend share, apart from the backend itself so that its
// holders need not see GDI+.
#pragma once

#include <cstdint>
#include <string>

// Rendering options, passed by value; InitGDIPlusSettings gives the defaults.
struct TGDIPlusSettings {
  std::u16string LibraryName = u"gdiplus.dll";  // empty means "gdiplus.dll"
  bool AntiAlias = true;
  bool UseGDIPlus = true;
  bool ExtraFlag = true;
  bool HighQualityImages = false;
  bool ApplyClipping = true;
  int32_t MonochromeThreshold = 0;
  bool SuppressBackgroundThread = true;
  bool UseLoadedModule = false;
  uint8_t StartupPolicy = 1;  // 0 never start GDI+, 1 when we loaded it, 2+ always
  int32_t ExtraValue = 0;
  bool DrawFormFields = true;
  bool DrawAnnotations = true;
  bool ColorManagerFlag = true;
  bool ImageDecoderFlag = false;
  bool FormFieldsOnly = false;
  bool HighQualityAll = false;
  int32_t MinLineWidth = 0;
  int32_t SmoothingOverride = 0;
  int32_t InterpolationOverride = 0;
  int32_t PixelOffsetOverride = 0;
  bool BufferPaths = false;
  bool GDIPlusGlyphs = false;
  int32_t ProgressWindow = 0;
  int32_t ProgressMessage = 0;
  int32_t ProgressWParam = 0;
  int32_t PrinterImageFormat = 0;
};

void InitGDIPlusSettings(TGDIPlusSettings& Settings);
