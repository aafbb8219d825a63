// The image decoder: colour management of an ICCBased image. The picture
// travels as PNG with the profile embedded through a private painting
// backend, whose GDI+ applies the profile while it decodes the PNG and
// draws the result over the old pixels.
#include <string>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"

void TPDFImageDecoder::ApplyICCProfile(TBitmap& bitmap) {
  if (SkipICCProfile) return;
  // ICCProfile is kept compressed, while the PNG writer compresses what it
  // is given: it gets the profile itself, so that the PNG carries it
  // compressed once. A profile that does not inflate is no profile.
  const std::string profile = DecodeFlateString(ICCProfile);
  ICCProfile.clear();
  if (profile.empty() || bitmap.Empty()) return;

  TMemoryStream png;
  {
    TPNGWriter writer(bitmap);
    writer.SetICCProfile(profile);
    writer.SaveToStream(png);
  }

  TGDIPlusSettings settings;
  GetBackendSettings(settings);
  TBitmapCanvas canvas(bitmap);
  canvas.Lock();
  {
    // The backend goes before the canvas: freeing it ends the drawing, which
    // is when the pixels reach the bitmap.
    TPDFPigmora backend;
    backend.StartGDIPlus(&canvas, settings);
    png.SetPosition(0);
    backend.DrawImageStreamRect(png, 1, 0, 0, bitmap.Width(), bitmap.Height(), true);
  }
  canvas.Unlock();
}
