// The image decoder: colour management of an ICCBased image. The rows of a
// 24-bit picture go through a transform from the image's profile to sRGB,
// made by lcms2 and kept for the next picture with the same profile. Other
// pictures travel as PNG with the profile embedded through a private
// painting backend, whose GDI+ applies the profile while it decodes the PNG
// and draws the result over the old pixels.
#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"

namespace {

// Transforms kept for the profiles last used: making one costs far more
// than converting a small picture, and a document's pictures tend to share
// their profile.
constexpr size_t kKeptICCTransforms = 8;
// A larger profile is converted with but not kept.
constexpr size_t kMaxKeptICCProfileBytes = size_t{1} << 22;

using TICCTransform = std::shared_ptr<std::remove_pointer_t<cmsHTRANSFORM>>;

// A transform of 24-bit rows (blue, green, red) from an RGB profile to
// sRGB, as the PNG route's decoder makes it; null for a profile of another
// colour space or one lcms2 cannot read. Without a cache of its own inside,
// a transform may serve several threads at once.
TICCTransform RgbRowTransform(const std::string& profile) {
  struct TEntry {
    std::string Profile;
    TICCTransform Transform;
  };
  static std::mutex lock;
  static std::vector<TEntry> kept;
  std::lock_guard<std::mutex> guard(lock);
  for (const TEntry& entry : kept)
    if (entry.Profile == profile) return entry.Transform;
  TICCTransform transform;
  if (profile.size() <= UINT32_MAX) {
    if (cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))) {
      if (cmsGetColorSpace(in) == cmsSigRgbData) {
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        if (cmsHTRANSFORM made = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                                    cmsFLAGS_NOCACHE))
          transform = TICCTransform(made, cmsDeleteTransform);
        cmsCloseProfile(out);
      }
      cmsCloseProfile(in);
    }
  }
  if (profile.size() > kMaxKeptICCProfileBytes) return transform;
  if (kept.size() >= kKeptICCTransforms) kept.erase(kept.begin());
  kept.push_back({profile, transform});
  return transform;
}

// The profile as far as its header says it reaches, or nothing when the
// header cannot be true: shorter than itself or than its tag table, or
// without the profile signature. (The PNG route's reader refuses such a
// profile, and lcms2 would take some of them.)
std::string CheckedProfile(const std::string& profile) {
  constexpr size_t kHeaderBytes = 128;
  if (profile.size() < kHeaderBytes + 4 || profile.compare(36, 4, "acsp") != 0) return std::string();
  auto big32 = [&](size_t at) {
    return uint32_t{static_cast<uint8_t>(profile[at])} << 24 | uint32_t{static_cast<uint8_t>(profile[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(profile[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(profile[at + 3])};
  };
  const uint64_t declared = big32(0), tags = big32(kHeaderBytes);
  if (declared > profile.size() || kHeaderBytes + 4 + tags * 12 > declared) return std::string();
  return profile.substr(0, static_cast<size_t>(declared));
}

}  // namespace

void TPDFImageDecoder::ApplyICCProfile(TBitmap& bitmap) {
  if (SkipICCProfile) return;
  // ICCProfile is kept compressed, while the PNG writer compresses what it
  // is given: it gets the profile itself, so that the PNG carries it
  // compressed once. A profile that does not inflate is no profile.
  const std::string profile = DecodeFlateString(ICCProfile);
  ICCProfile.clear();
  if (profile.empty() || bitmap.Empty()) return;

  if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
    // A profile that is not of RGB leaves the colours as they are, as the
    // PNG route does.
    const std::string checked = CheckedProfile(profile);
    if (checked.empty()) return;
    if (const TICCTransform transform = RgbRowTransform(checked))
      for (int32_t y = 0; y < bitmap.Height(); ++y)
        cmsDoTransform(transform.get(), bitmap.ScanLine(y), bitmap.ScanLine(y),
                       static_cast<cmsUInt32Number>(bitmap.Width()));
    return;
  }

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
