// The image decoder: colour management of an ICCBased image. The rows of a
// 24-bit picture go through a transform from the image's profile to sRGB
// (tables of our own for a matrix profile, lcms2 for the rest), kept for
// the next picture with the same profile. Other
// pictures travel as PNG with the profile embedded through a private
// painting backend, whose GDI+ applies the profile while it decodes the PNG
// and draws the result over the old pixels.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"
#include "LcmsLibrary.h"

namespace {

// Transforms kept for the profiles last used: making one costs far more
// than converting a small picture, and a document's pictures tend to share
// their profile.
constexpr size_t kKeptICCTransforms = 8;
// A larger profile is converted with but not kept.
constexpr size_t kMaxKeptICCProfileBytes = size_t{1} << 22;

// Light levels between black and white the sRGB encoding table tells
// apart: a step is a fifth of an 8-bit level where the encoding is steepest
// (near black).
constexpr int32_t kLightSteps = 16384;

// Converts 24-bit rows (blue, green, red) from an RGB profile to sRGB. A
// profile made of three colorants and three tone curves (the usual form of
// a camera's or a working space's profile) goes through tables: the light
// of each sample, the colorants' matrix joined with the inverse of sRGB's,
// and sRGB's encoding of light. That is the arithmetic littlecms does for
// such a pair, a few times faster, and without its setup of a transform.
// Any other profile goes through a littlecms transform.
//
// A profile of sRGB's own colorants and curves (as most programs write it,
// each with its own rounding of them) takes colours to themselves but for
// a few, which it moves by a level: such a profile leaves the colours as
// they are, as sRGB to sRGB does.
class TRgbRowTransform {
 public:
  explicit TRgbRowTransform(const TLcmsLibrary& lcms) : lcms_(lcms) {}
  TRgbRowTransform(const TRgbRowTransform&) = delete;
  TRgbRowTransform& operator=(const TRgbRowTransform&) = delete;
  ~TRgbRowTransform() {
    if (transform_) lcms_.cmsDeleteTransform(transform_);
  }

  // Builds the tables for the profile; false when it is not of the form
  // they serve.
  bool BuildTables(cmsHPROFILE in);
  // Makes a littlecms transform from the profile; false when there is none.
  bool BuildTransform(cmsHPROFILE in);

  // Converts count pixels of step bytes (blue, green, red, and with 4 a
  // byte that stays); littlecms takes 3-byte pixels only.
  void Convert(uint8_t* row, size_t count, size_t step = 3) const {
    if (identity_) return;
    if (transform_) {
      if (step != 3) return;
      lcms_.cmsDoTransform(transform_, row, row, static_cast<cmsUInt32Number>(count));
      return;
    }
    const uint8_t* encoded = encoded_.data();
    const auto encode = [encoded](float light) {
      // Light beyond black or white is clipped to it (NaN cannot arise:
      // every table entry is finite).
      if (!(light > 0)) return encoded[0];
      if (light >= 1) return encoded[kLightSteps];
      return encoded[static_cast<int32_t>(light * kLightSteps + 0.5f)];
    };
    const float(*m)[3] = matrix_;
    const size_t done = ConvertFours(row, count, step);
    row += done * step;
    for (size_t x = done; x < count; ++x, row += step) {
      const float r = light_[0][row[2]], g = light_[1][row[1]], b = light_[2][row[0]];
      const uint8_t red = encode(m[0][0] * r + m[0][1] * g + m[0][2] * b);
      const uint8_t green = encode(m[1][0] * r + m[1][1] * g + m[1][2] * b);
      const uint8_t blue = encode(m[2][0] * r + m[2][1] * g + m[2][2] * b);
      row[0] = blue;
      row[1] = green;
      row[2] = red;
    }
  }

  bool UsesTables() const { return !transform_; }

 private:
  // Whether the tables take the colours of a probe through the cube (the
  // greys, the ramps of the primaries and secondaries, and a grid of 16
  // levels a side) to themselves, but for at most one sample in a thousand
  // moved by a level.
  bool ConvertsToItself() const;

  // Converts the pixels of the row four at a time, with the arithmetic of
  // Convert done in the same order for all four at once (so that each
  // comes out as it would alone); the number converted, a multiple of four.
  size_t ConvertFours(uint8_t* row, size_t count, size_t step) const {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), steps = _mm_set1_ps(kLightSteps),
                 half = _mm_set1_ps(0.5f);
    const __m128i whiteIndex = _mm_set1_epi32(kLightSteps);
    const uint8_t* encoded = encoded_.data();
    size_t x = 0;
    for (; x + 4 <= count; x += 4, row += 4 * step) {
      alignas(16) float light[3][4];
      for (size_t i = 0; i < 4; ++i) {
        const uint8_t* p = row + i * step;
        light[0][i] = light_[0][p[2]], light[1][i] = light_[1][p[1]], light[2][i] = light_[2][p[0]];
      }
      const __m128 r = _mm_load_ps(light[0]), g = _mm_load_ps(light[1]), b = _mm_load_ps(light[2]);
      alignas(16) int32_t index[3][4];
      for (int c = 0; c < 3; ++c) {
        const __m128 lit = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(matrix_[c][0]), r),
                                                 _mm_mul_ps(_mm_set1_ps(matrix_[c][1]), g)),
                                      _mm_mul_ps(_mm_set1_ps(matrix_[c][2]), b));
        // Black where the light is not above 0 (NaN included), white where
        // it reaches 1.
        const __m128i lit0 = _mm_castps_si128(_mm_cmpgt_ps(lit, zero));
        const __m128i white = _mm_castps_si128(_mm_cmpge_ps(lit, one));
        __m128i i = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(lit, steps), half)), lit0);
        i = _mm_or_si128(_mm_andnot_si128(white, i), _mm_and_si128(white, whiteIndex));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[c]), i);
      }
      for (size_t i = 0; i < 4; ++i) {
        uint8_t* p = row + i * step;
        p[0] = encoded[index[2][i]], p[1] = encoded[index[1][i]], p[2] = encoded[index[0][i]];
      }
    }
    return x;
#else
    (void)row, (void)count, (void)step;
    return 0;
#endif
  }

  // The library that reads the profiles and makes the transform.
  const TLcmsLibrary& lcms_;
  // Light of each 8-bit sample of red, green and blue in the profile.
  float light_[3][256] = {};
  // The profile's red, green and blue light to sRGB's (rows: sRGB red,
  // green, blue).
  float matrix_[3][3] = {};
  // sRGB sample of light i / kLightSteps.
  std::vector<uint8_t> encoded_;
  cmsHTRANSFORM transform_ = nullptr;
  // The profile is sRGB's within a level: colours stay as they are.
  bool identity_ = false;
};

bool TRgbRowTransform::ConvertsToItself() const {
  std::vector<uint8_t> probe;
  probe.reserve(3 * (256 * 7 + 16 * 16 * 16));
  auto add = [&probe](int blue, int green, int red) {
    probe.push_back(static_cast<uint8_t>(blue));
    probe.push_back(static_cast<uint8_t>(green));
    probe.push_back(static_cast<uint8_t>(red));
  };
  for (int v = 0; v < 256; ++v) {
    add(v, v, v);
    add(v, 0, 0), add(0, v, 0), add(0, 0, v);
    add(v, v, 0), add(v, 0, v), add(0, v, v);
  }
  for (int b = 0; b < 256; b += 17)
    for (int g = 0; g < 256; g += 17)
      for (int r = 0; r < 256; r += 17) add(b, g, r);
  std::vector<uint8_t> converted = probe;
  Convert(converted.data(), converted.size() / 3);
  size_t moved = 0;
  for (size_t i = 0; i < probe.size(); ++i) {
    if (converted[i] == probe[i]) continue;
    if (std::abs(int{converted[i]} - int{probe[i]}) > 1) return false;
    ++moved;
  }
  return moved * 1000 <= probe.size();
}

// sRGB as littlecms builds it, made once.
cmsHPROFILE SRGBProfile(const TLcmsLibrary& lcms) {
  static const cmsHPROFILE profile = lcms.cmsCreate_sRGBProfile();
  return profile;
}

// The colorants of an RGB profile as the columns of a matrix from its red,
// green and blue light to XYZ; false when a tag is missing.
bool ColorantMatrix(const TLcmsLibrary& lcms, cmsHPROFILE profile, double (&m)[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(lcms.cmsReadTag(profile, tags[c]));
    if (!xyz) return false;
    m[0][c] = xyz->X;
    m[1][c] = xyz->Y;
    m[2][c] = xyz->Z;
  }
  return true;
}

bool Invert(const double (&m)[3][3], double (&inverse)[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The cofactor of (c, r), over the determinant.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  return true;
}

bool TRgbRowTransform::BuildTables(cmsHPROFILE in) {
  // littlecms takes a profile's lookup tables before its matrix when it has
  // both, and connects through XYZ: only then is the matrix what it uses.
  // Black must stay black, or black point compensation (which littlecms
  // turns on for perceptual transforms of version 4 profiles) would move
  // the colours.
  if (!lcms_.cmsIsMatrixShaper(in) || lcms_.cmsGetPCS(in) != cmsSigXYZData || lcms_.cmsIsTag(in, cmsSigAToB0Tag) ||
      lcms_.cmsIsTag(in, cmsSigDToB0Tag))
    return false;
  const cmsHPROFILE out = SRGBProfile(lcms_);
  if (!out) return false;
  double from[3][3], to[3][3], toInverse[3][3];
  if (!ColorantMatrix(lcms_, in, from) || !ColorantMatrix(lcms_, out, to) || !Invert(to, toInverse)) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += toInverse[r][k] * from[k][c];
      // Far beyond any real pair of colour spaces: such a profile is left
      // to littlecms.
      if (!std::isfinite(sum) || std::fabs(sum) > 64) return false;
      matrix_[r][c] = static_cast<float>(sum);
    }
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(lcms_.cmsReadTag(in, curves[c]));
    if (!curve) return false;
    for (int v = 0; v < 256; ++v) {
      const float light = lcms_.cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
      if (!std::isfinite(light)) return false;
      light_[c][v] = light;
    }
    if (light_[c][0] != 0) return false;
  }
  // sRGB's encoding by its thresholds: light at or above that of sample
  // k + 0.5 is sample k + 1 or more.
  const auto* srgbCurve = static_cast<const cmsToneCurve*>(lcms_.cmsReadTag(out, cmsSigRedTRCTag));
  if (!srgbCurve) return false;
  float threshold[255];
  for (int k = 0; k < 255; ++k)
    threshold[k] = lcms_.cmsEvalToneCurveFloat(srgbCurve, static_cast<cmsFloat32Number>((k + 0.5) / 255.0));
  encoded_.resize(kLightSteps + 1);
  int k = 0;
  for (int32_t i = 0; i <= kLightSteps; ++i) {
    const float light = static_cast<float>(i) / kLightSteps;
    while (k < 255 && light >= threshold[k]) ++k;
    encoded_[static_cast<size_t>(i)] = static_cast<uint8_t>(k);
  }
  identity_ = ConvertsToItself();
  return true;
}

bool TRgbRowTransform::BuildTransform(cmsHPROFILE in) {
  const cmsHPROFILE out = SRGBProfile(lcms_);
  if (!out) return false;
  transform_ = lcms_.cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  return transform_ != nullptr;
}

using TRowTransform = std::shared_ptr<const TRgbRowTransform>;

// A transform of 24-bit rows (blue, green, red) from an RGB profile to
// sRGB, as the PNG route's decoder makes it; null for a profile of another
// colour space or one lcms2 cannot read, and when lcms2 cannot be loaded
// (the colours then stay as they are). A transform may serve several
// threads at once: it keeps no state of its own while converting.
TRowTransform RgbRowTransform(const std::string& profile) {
  const TLcmsLibrary* lcms = Lcms();
  if (!lcms) return nullptr;
  struct TEntry {
    std::string Profile;
    TRowTransform Transform;
  };
  static std::mutex lock;
  static std::vector<TEntry> kept;
  std::lock_guard<std::mutex> guard(lock);
  for (const TEntry& entry : kept)
    if (entry.Profile == profile) return entry.Transform;
  TRowTransform transform;
  if (profile.size() <= UINT32_MAX) {
    if (cmsHPROFILE in = lcms->cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))) {
      if (lcms->cmsGetColorSpace(in) == cmsSigRgbData) {
        auto made = std::make_shared<TRgbRowTransform>(*lcms);
        if (made->BuildTables(in) || made->BuildTransform(in)) transform = std::move(made);
      }
      lcms->cmsCloseProfile(in);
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

std::function<void(uint8_t*, size_t)> TPDFImageDecoder::ICCRowConverter(size_t PixelBytes) const {
  if (SkipICCProfile || ICCProfile.empty() || (PixelBytes != 3 && PixelBytes != 4)) return {};
  const std::string checked = CheckedProfile(DecodeFlateString(ICCProfile));
  if (checked.empty()) return {};
  TRowTransform transform = RgbRowTransform(checked);
  if (!transform || (PixelBytes == 4 && !transform->UsesTables())) return {};
  return [transform = std::move(transform), PixelBytes](uint8_t* row, size_t count) {
    transform->Convert(row, count, PixelBytes);
  };
}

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
    if (const TRowTransform transform = RgbRowTransform(checked)) {
      const size_t width = static_cast<size_t>(bitmap.Width());
      for (int32_t y = 0; y < bitmap.Height(); ++y) transform->Convert(bitmap.ScanLine(y), width);
    }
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
