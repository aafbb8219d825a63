// Colour conversion: the colour manager (CMYK and Lab to RGB, RGB to the
// packed colour value R + G*256 + B*65536) and the Lab, Separation, DeviceN
// and Indexed colour spaces, which also give the PostScript colour command
// of EPS output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFunctions.h"

class TPDFObject;
class TPDFArray;

struct TPDFCMYKValues {
  double C = 0, M = 0, Y = 0, K = 0;
};
struct TPDFRGBValues {
  double R = 0, G = 0, B = 0;
};
struct TPDFLabValues {
  double L = 0, A = 0, B = 0;
};
struct TPDFXYZValues {
  double X = 0, Y = 0, Z = 0;
};
using TPDFDeviceNColor = std::vector<double>;

// The packed colour of a component triple taken to lie in 0..1; components
// outside are clamped.
int32_t PackRGBComponents(double r, double g, double b);

// A component in 0..1 as a byte, rounded half away from zero; below 0 (and
// NaN) gives 0, above 1 gives 255.
inline uint8_t UnitToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  // Rounded half up, as lround rounds a positive number (the fraction of a
  // number below 256 is exact), without a branch: a shading's pixels round
  // up and down in no order.
  const double scaled = v * 255;
  const int whole = static_cast<int>(scaled);
  return static_cast<uint8_t>(whole + static_cast<int>(scaled - whole >= 0.5));
}

class TPDFColorManager {
public:
  virtual ~TPDFColorManager() = default;
  virtual void CMYKToRGB(const TPDFCMYKValues& cmyk, TPDFRGBValues& rgb) = 0;
  virtual int32_t RGBToColor(const TPDFRGBValues& rgb) = 0;
  virtual void LabToRGB(const TPDFLabValues& lab, TPDFRGBValues& rgb) = 0;

  bool CMYKPolynomial = true;
};

class TPDFSimpleColorManager : public TPDFColorManager {
public:
  TPDFSimpleColorManager();
  void CMYKToRGB(const TPDFCMYKValues& cmyk, TPDFRGBValues& rgb) override;
  int32_t RGBToColor(const TPDFRGBValues& rgb) override;
  void LabToRGB(const TPDFLabValues& lab, TPDFRGBValues& rgb) override;

  // Accepts X > 0, Y = 1, Z > 0; anything else sets D65 and gives false.
  bool SetWhitePoint(double x, double y, double z);
  void SetLabRange(double aMin, double aMax, double bMin, double bMax);
  // Clamps lab to the ranges as it converts.
  void LabToXYZ(TPDFLabValues& lab, TPDFXYZValues& xyz);
  void XYZToRGB(const TPDFXYZValues& xyz, TPDFRGBValues& rgb);

  TPDFXYZValues WhitePoint{0.9505, 1.0, 1.089};
  double AMin = -128, AMax = 127, BMin = -128, BMax = 127;
};

class TPDFLabColorSpace {
public:
  void Load(TPDFObject* colorSpace);
  int32_t LabToColor(const TPDFLabValues& lab, TPDFColorManager* manager);
  double ScaleA(int32_t value, double max) const;
  double ScaleB(int32_t value, double max) const;

  TPDFXYZValues WhitePoint{0, 0, 0};
  double AMin = 0, AMax = 0, BMin = 0, BMax = 0;
  TPDFFindObjectEvent OnFindObject;
};

// The number text of a PostScript colour command: three decimals at most,
// then one blank.
std::string FormatColorComponent(double value);
// A colorant name as the text of a PostScript string: backslash, the
// parentheses and every byte outside printable ASCII escaped.
std::string EscapePostScriptName(const std::string& name);

class TPDFSeparationColorSpace {
public:
  explicit TPDFSeparationColorSpace(TPDFColorManager* manager);
  ~TPDFSeparationColorSpace();
  TPDFSeparationColorSpace(const TPDFSeparationColorSpace&) = delete;
  TPDFSeparationColorSpace& operator=(const TPDFSeparationColorSpace&) = delete;

  void Load(TPDFObject* colorSpace, const std::string& resourceName);
  void EvaluateTint(double tint, bool noPostScript);

  std::string Alternate;
  TPDFCMYKValues CMYK;
  TPDFRGBValues RGB;
  std::unique_ptr<TPDFLabColorSpace> LabSpace;
  std::string ColorantName;
  std::unique_ptr<TPDFFunction> TintTransform;
  std::string ResourceName;
  int32_t ResultColor = 0;
  std::string PostScriptText;
  TPDFColorManager* ColorManager = nullptr;
  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;

private:
  // The tint transform's input and outputs, kept from one colour to the
  // next (a shading asks for one colour a pixel).
  TPDFDeviceNColor tintInput_ = TPDFDeviceNColor(1);
  TPDFDeviceNColor tintOutputs_;
};

class TPDFDeviceNColorSpace {
public:
  explicit TPDFDeviceNColorSpace(TPDFColorManager* manager);
  ~TPDFDeviceNColorSpace();
  TPDFDeviceNColorSpace(const TPDFDeviceNColorSpace&) = delete;
  TPDFDeviceNColorSpace& operator=(const TPDFDeviceNColorSpace&) = delete;

  void Load(TPDFObject* colorSpace, const std::string& resourceName);
  void EvaluateComponents(const TPDFDeviceNColor& components, bool noPostScript);

  std::string Alternate;
  std::unique_ptr<TPDFLabColorSpace> LabSpace;
  std::string ColorantNames;
  std::unique_ptr<TPDFFunction> TintTransform;
  std::string ResourceName;
  std::vector<std::string> CacheKeys;
  std::vector<int32_t> CacheColors;
  std::vector<std::string> CacheTexts;
  int32_t ResultColor = 0;
  std::string PostScriptText;
  TPDFColorManager* ColorManager = nullptr;
  int32_t ComponentCount = 0;
  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;

private:
  // The tint transform's outputs, kept from one colour to the next (a
  // picture asks for one colour a pixel).
  TPDFDeviceNColor tintOutputs_;
};

class TPDFIndexedColorSpace {
public:
  void Load(TPDFObject* colorSpace);
  int32_t LookupColor(uint8_t index, TPDFColorManager* manager);

  std::string BaseSpace;
  int32_t HiVal = 0;
  std::vector<uint8_t> Lookup;
  TPDFFindObjectEvent OnFindObject;
  // The components per entry of a base that is neither RGB nor CMYK (its
  // ICCBased N, 1 for DeviceGray and Separation, 3 for Lab).
  int32_t BaseComponents = 0;
  // Lab bases: the base space's white point and ranges.
  std::unique_ptr<TPDFLabColorSpace> LabSpace;
  // Separation bases: the base space with its tint transform.
  std::unique_ptr<TPDFSeparationColorSpace> SeparationSpace;
};
