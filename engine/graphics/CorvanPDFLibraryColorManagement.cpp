// The colour manager and the Lab colour space.
#include "CorvanPDFLibraryColorManagement.h"

#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// The upper clamp comes first and the lower test is negated, so NaN also ends at 0. The scaled
// value is rounded by nearbyint in the current rounding mode.
uint8_t ChannelByte(double v) {
  if (v > 1.0) v = 1.0;
  if (!(v >= 0.0)) v = 0.0;
  return static_cast<uint8_t>(std::nearbyint(v * 255.0));
}

// Coefficients of the CMYK polynomial per channel, indexed by the ink mask
// (bit 0 C, bit 1 M, bit 2 Y, bit 3 K): the term is the product of the inks
// in the mask.
constexpr double CMYKTerms[3][16] = {
    // 1,   C,       M,       CM,     Y,       CY,     MY,     CMY,     K,       CK,     MK,     CMK,     YK,      CYK,     MYK,     CMYK
    {1, -1, -0.0745, 0.2549, 0, 0, 0.0039, 0.0275, -0.8627, 0.8627, 0.0784, -0.2588, -0.0275, 0.0275, 0.0157, -0.0471},
    {1, -0.3216, -1, 0.5138, -0.051, 0.0236, 0.1608, -0.1137, -0.8784, 0.2588, 0.8784, -0.451, 0.0314, 0.0117, -0.1412,
     0.0784},
    {1, -0.0627, -0.451, 0.0862, -1, 0.5176, 0.451, -0.3176, -0.8745, 0.0784, 0.3255, -0.0941, 0.8745, -0.5333, -0.3255,
     0.3255},
};

// Inverse of the Lab companding function. At or above 6/29 the value is cubed; below it the linear
// segment is used, so t = 4/29 gives 0.
double LabInverse(double t) { return t >= 6.0 / 29.0 ? t * t * t : (t - 4.0 / 29.0) * 108.0 / 841.0; }

double SRGBGamma(double v) {
  // Linear light to sRGB. The result is clamped afterwards, and the negated test sends NaN to 0.
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  if (!(v >= 0.0)) v = 0.0;
  if (v > 1.0) v = 1.0;
  return v;
}

}  // namespace

int32_t PackRGBComponents(double r, double g, double b) {
  // Example: r = 1, g = 0.5, b = 0 gives 255 + 128 * 256 + 0 = 33023, with 0.5 * 255 = 127.5
  // rounded to 128 under the default rounding mode.
  return ChannelByte(r) + ChannelByte(g) * 256 + ChannelByte(b) * 65536;
}

TPDFSimpleColorManager::TPDFSimpleColorManager() { CMYKPolynomial = true; }

void TPDFSimpleColorManager::CMYKToRGB(const TPDFCMYKValues& cmyk, TPDFRGBValues& rgb) {
  if (!CMYKPolynomial) {
    // Used when the polynomial is switched off: each ink is combined with K, capped at full
    // coverage, and inverted.
    rgb.R = 1.0 - std::min(1.0, cmyk.K + (1.0 - cmyk.K) * cmyk.C);
    rgb.G = 1.0 - std::min(1.0, cmyk.K + (1.0 - cmyk.K) * cmyk.M);
    rgb.B = 1.0 - std::min(1.0, cmyk.K + (1.0 - cmyk.K) * cmyk.Y);
    return;
  }
  // inks is indexed by bit position, in the same order as the mask bits of CMYKTerms.
  const double inks[4] = {cmyk.C, cmyk.M, cmyk.Y, cmyk.K};
  double term[16];
  term[0] = 1.0;
  for (int mask = 1; mask < 16; ++mask) {
    // mask & -mask keeps only the lowest set bit. Each product is then built from the product of a
    // smaller mask that was already computed, so the loop fills all 16 terms with one
    // multiplication each.
    const int low = mask & -mask;
    const int bit = low == 1 ? 0 : low == 2 ? 1 : low == 4 ? 2 : 3;
    // Example: mask 5 (C and Y) has low 1, so term[5] = term[4] * C = Y * C.
    term[mask] = term[mask & ~low] * inks[bit];
  }
  double out[3] = {0, 0, 0};
  for (int ch = 0; ch < 3; ++ch)
    for (int mask = 0; mask < 16; ++mask) out[ch] += CMYKTerms[ch][mask] * term[mask];
  rgb.R = out[0];
  rgb.G = out[1];
  rgb.B = out[2];
}

int32_t TPDFSimpleColorManager::RGBToColor(const TPDFRGBValues& rgb) { return PackRGBComponents(rgb.R, rgb.G, rgb.B); }

bool TPDFSimpleColorManager::SetWhitePoint(double x, double y, double z) {
  // y must be exactly 1. A NaN x or z fails the > 0 tests, and an infinite one fails isfinite.
  if (x > 0 && y == 1.0 && z > 0 && std::isfinite(x) && std::isfinite(z)) {
    WhitePoint = {x, 1.0, z};
    return true;
  }
  WhitePoint = {0.9505, 1.0, 1.089};
  return false;
}

void TPDFSimpleColorManager::SetLabRange(double aMin, double aMax, double bMin, double bMax) {
  AMin = aMin;
  AMax = aMax;
  BMin = bMin;
  BMax = bMax;
}

void TPDFSimpleColorManager::LabToXYZ(TPDFLabValues& lab, TPDFXYZValues& xyz) {
  // The components are clamped in place, so the caller's values change; the negated lower tests
  // also turn NaN into the minimum.
  if (!(lab.L >= 0)) lab.L = 0;
  if (lab.L > 100) lab.L = 100;
  if (!(lab.A >= AMin)) lab.A = AMin;
  if (lab.A > AMax) lab.A = AMax;
  if (!(lab.B >= BMin)) lab.B = BMin;
  if (lab.B > BMax) lab.B = BMax;
  const double fy = (lab.L + 16.0) / 116.0;
  const double fx = fy + lab.A / 500.0;
  const double fz = fy - lab.B / 200.0;
  xyz.X = WhitePoint.X * LabInverse(fx);
  xyz.Y = WhitePoint.Y * LabInverse(fy);
  xyz.Z = WhitePoint.Z * LabInverse(fz);
}

void TPDFSimpleColorManager::XYZToRGB(const TPDFXYZValues& xyz, TPDFRGBValues& rgb) {
  // XYZ relative to the white point is first adapted to D65 (Bradford), the
  // white of sRGB; the D65 white point itself passes unchanged.
  double x = xyz.X, y = xyz.Y, z = xyz.Z;
  const TPDFXYZValues d65{0.9505, 1.0, 1.089};
  // The white point is compared exactly, so a white point that only nearly matches D65 still goes
  // through the adaptation.
  if (WhitePoint.X != d65.X || WhitePoint.Y != d65.Y || WhitePoint.Z != d65.Z) {
    static constexpr double M[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    static constexpr double MInv[3][3] = {{0.9869929, -0.1470543, 0.1599627},
                                          {0.4323053, 0.5183603, 0.0492912},
                                          {-0.0085287, 0.0400428, 0.9684867}};
    auto cone = [](const double m[3][3], double a, double b, double c, double out[3]) {
      for (int i = 0; i < 3; ++i) out[i] = m[i][0] * a + m[i][1] * b + m[i][2] * c;
    };
    double src[3], dst[3], col[3];
    cone(M, WhitePoint.X, WhitePoint.Y, WhitePoint.Z, src);
    cone(M, d65.X, d65.Y, d65.Z, dst);
    cone(M, x, y, z, col);
    // Von Kries scaling in cone space from the source white to D65. A zero cone response of the
    // source white leaves that channel unscaled instead of dividing by zero.
    for (int i = 0; i < 3; ++i) col[i] = src[i] != 0 ? col[i] * dst[i] / src[i] : col[i];
    double adapted[3];
    cone(MInv, col[0], col[1], col[2], adapted);
    x = adapted[0];
    y = adapted[1];
    z = adapted[2];
  }
  // sRGB primaries.
  rgb.R = SRGBGamma(3.2406 * x - 1.5372 * y - 0.4986 * z);
  rgb.G = SRGBGamma(-0.9689 * x + 1.8758 * y + 0.0415 * z);
  rgb.B = SRGBGamma(0.0557 * x - 0.2040 * y + 1.0570 * z);
}

void TPDFSimpleColorManager::LabToRGB(const TPDFLabValues& lab, TPDFRGBValues& rgb) {
  // A copy is taken because LabToXYZ clamps its argument in place and lab is const here.
  TPDFLabValues clamped = lab;
  TPDFXYZValues xyz;
  LabToXYZ(clamped, xyz);
  XYZToRGB(xyz, rgb);
}

// ---------------------------------------------------------------------------
// Lab colour space.

void TPDFLabColorSpace::Load(TPDFObject* colorSpace) {
  // Only a colour-space array with its dictionary at item 1 is read. Otherwise the fields are left
  // as they were.
  if (colorSpace == nullptr || colorSpace->KindTag() != 'A') return;
  auto* array = static_cast<TPDFArray*>(colorSpace);
  if (array->Count() < 2) return;
  TPDFObject* value = ResolvePDFReference(array->ItemAt(1), OnFindObject);
  if (value == nullptr || value->KindTag() != 'D') return;
  auto* dict = static_cast<TPDFDictionary*>(value);
  auto numbers = [this, dict](const char* key, size_t count, double* out) {
    TPDFObject* v = ResolvePDFReference(dict->FindValue(key, false), OnFindObject);
    if (v == nullptr || v->KindTag() != 'A') return;
    auto* a = static_cast<TPDFArray*>(v);
    // An array with the wrong count or a non-number item leaves out unchanged, so the defaults set
    // by the caller stay in force.
    if (a->Count() != static_cast<int32_t>(count) || !a->IsAllNumeric()) return;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<TPDFNumeric*>(a->ItemAt(static_cast<int32_t>(i)))->Value();
  };
  // The current white point is the fallback when the dictionary has none; a new space has zeros
  // there.
  double white[3] = {WhitePoint.X, WhitePoint.Y, WhitePoint.Z};
  numbers("WhitePoint", 3, white);
  WhitePoint = {white[0], white[1], white[2]};
  // Without a valid Range, a and b each run from -100 to 100.
  double range[4] = {-100, 100, -100, 100};
  numbers("Range", 4, range);
  AMin = range[0];
  AMax = range[1];
  BMin = range[2];
  BMax = range[3];
}

int32_t TPDFLabColorSpace::LabToColor(const TPDFLabValues& lab, TPDFColorManager* manager) {
  // Without a manager the colour is 0.
  if (manager == nullptr) return 0;
  // Only a simple manager takes this space's white point and ranges; any other manager converts
  // with its own state. The settings persist on the manager after the call.
  if (auto* simple = dynamic_cast<TPDFSimpleColorManager*>(manager)) {
    // The space's own white point; one the manager refuses gives D65.
    simple->SetWhitePoint(WhitePoint.X, WhitePoint.Y, WhitePoint.Z);
    simple->SetLabRange(AMin, AMax, BMin, BMax);
  }
  TPDFRGBValues rgb;
  manager->LabToRGB(lab, rgb);
  return manager->RGBToColor(rgb);
}

// Maps value in 0..max onto AMin..AMax. With a range of -100..100 and max 255, a value of 0 gives
// -100 and 255 gives 100.
double TPDFLabColorSpace::ScaleA(int32_t value, double max) const { return AMin + (AMax - AMin) * value / max; }

double TPDFLabColorSpace::ScaleB(int32_t value, double max) const { return BMin + (BMax - BMin) * value / max; }
