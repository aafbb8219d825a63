// The Separation, DeviceN and Indexed colour spaces.
#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFunctions_Internal.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

// At most this many distinct DeviceN colours are remembered.
constexpr size_t DeviceNCacheLimit = 1000;

std::string NameText(TPDFObject* obj) {
  // Anything that is not a name object gives an empty string.
  return obj != nullptr && obj->KindTag() == 'N' ? static_cast<TPDFName*>(obj)->Value() : std::string();
}

// The alternate space of a Separation or DeviceN array (its item 2), with an
// ICCBased space replaced by its Alternate or by the device space of its N.
// A Lab alternate given as an array loads lab.
std::string ReadAlternate(TPDFObject* item, const TPDFFindObjectEvent& onFind,
                          std::unique_ptr<TPDFLabColorSpace>& lab) {
  // Returns an empty string for a missing alternate or one that is neither a name nor an array.
  TPDFObject* alt = ResolvePDFReference(item, onFind);
  if (alt == nullptr) return {};
  if (alt->KindTag() == 'N') return NameText(alt);
  if (alt->KindTag() != 'A') return {};
  auto* array = static_cast<TPDFArray*>(alt);
  std::string name = NameText(array->ItemAt(0));
  // A one-item array such as [/DeviceRGB] gives just its family name.
  if (array->Count() < 2) return name;
  if (name == "ICCBased") {
    TPDFObject* profile = ResolvePDFReference(array->ItemAt(1), onFind);
    // The profile must be a stream with a dictionary; otherwise the name "ICCBased" itself is
    // returned.
    if (profile != nullptr && profile->KindTag() == 'S' && static_cast<TPDFStream*>(profile)->Dictionary() != nullptr) {
      TPDFDictionary* dict = static_cast<TPDFStream*>(profile)->Dictionary();
      TPDFObject* a = ResolvePDFReference(dict->FindValue("Alternate", false), onFind);
      if (a != nullptr && a->KindTag() == 'N') return NameText(a);
      TPDFObject* n = ResolvePDFReference(dict->FindValue("N", false), onFind);
      if (n != nullptr && n->KindTag() == 'n') {
        // An N other than 1, 3 or 4 falls through, and "ICCBased" is returned.
        const int32_t count = static_cast<TPDFNumeric*>(n)->AsInteger();
        if (count == 1) return "DeviceGray";
        if (count == 3) return "DeviceRGB";
        if (count == 4) return "DeviceCMYK";
      }
    }
  } else if (name == "Lab") {
    // lab is replaced whenever the alternate is a Lab array; for every other alternate it is left
    // as the caller had it.
    lab = std::make_unique<TPDFLabColorSpace>();
    lab->OnFindObject = onFind;
    lab->Load(array);
  }
  return name;
}

// The tint transform of item 3, its stream decrypted while it is read.
std::unique_ptr<TPDFFunction> ReadTintTransform(TPDFObject* item, const TPDFFindObjectEvent& onFind,
                                                const TPDFStreamCryptEvent& onDecrypt,
                                                const TPDFStreamCryptEvent& onEncrypt) {
  // The original item is handed to the guard only when its kind tag is 'I'; otherwise the guard
  // gets null.
  TPDFObject* ref = item != nullptr && item->KindTag() == 'I' ? item : nullptr;
  TPDFObject* obj = ResolvePDFReference(item, onFind);
  if (obj == nullptr) return nullptr;
  if (obj->KindTag() == 'S') {
    TPDFStreamCryptGuard guard(static_cast<TPDFStream*>(obj), ref, onDecrypt, onEncrypt);
    std::unique_ptr<TPDFFunction> f = CreatePDFFunction(obj, onFind);
    // Restore is called once the function has been built, so the stream is read decrypted and then
    // put back before f is returned.
    guard.Restore();
    return f;
  }
  // A dictionary-based function has no stream, so it needs no decryption.
  if (obj->KindTag() == 'D') return CreatePDFFunction(obj, onFind);
  return nullptr;
}

// An ICCBased alternate only gets here when ReadAlternate found neither an Alternate nor an N of
// 1, 3 or 4 in its profile.
bool IsRGBAlternate(const std::string& alt) { return alt == "DeviceRGB" || alt == "CalRGB" || alt == "ICCBased"; }

// Loads what Separation and DeviceN arrays share, [family colorants alternate
// tintTransform]: clears the space, hands item 1 (resolved) to readColorants,
// and reads the alternate and the tint transform. Nothing is read unless
// colorSpace is an array.
template <class Space, class ReadColorants>
void LoadTintSpace(Space& space, TPDFObject* colorSpace, const std::string& resourceName,
                   ReadColorants readColorants) {
  // Everything from a previous Load is cleared first, so a failed load leaves no stale alternate,
  // transform or Lab space behind.
  space.ResourceName = resourceName;
  space.Alternate.clear();
  space.TintTransform.reset();
  space.LabSpace.reset();
  if (colorSpace == nullptr || colorSpace->KindTag() != 'A') return;
  auto* array = static_cast<TPDFArray*>(colorSpace);
  // Item 1 is resolved before the callback sees it, but items 2 and 3 are resolved in their own
  // readers.
  readColorants(ResolvePDFReference(array->ItemAt(1), space.OnFindObject));
  space.Alternate = ReadAlternate(array->ItemAt(2), space.OnFindObject, space.LabSpace);
  space.TintTransform =
      ReadTintTransform(array->ItemAt(3), space.OnFindObject, space.OnDecryptStream, space.OnEncryptStream);
}

// Lab outputs of a tint transform: through the alternate's own Lab space
// when it was given as an array, else through the manager as it stands.
void TintLabToRGB(const TPDFDoubleArray& out, TPDFLabColorSpace* lab, TPDFColorManager* manager,
                  TPDFRGBValues& rgb) {
  // The manager takes the Lab space's white point and ranges only when the alternate was a Lab
  // array and the manager is a simple one; otherwise its current settings are used.
  if (lab != nullptr) {
    if (auto* simple = dynamic_cast<TPDFSimpleColorManager*>(manager)) {
      simple->SetWhitePoint(lab->WhitePoint.X, lab->WhitePoint.Y, lab->WhitePoint.Z);
      simple->SetLabRange(lab->AMin, lab->AMax, lab->BMin, lab->BMax);
    }
  }
  manager->LabToRGB(TPDFLabValues{out[0], out[1], out[2]}, rgb);
}

}  // namespace

// Example: 0.5 gives the text of FormatPDFNumber(0.5, 3) followed by a blank, so components can be
// concatenated directly.
std::string FormatColorComponent(double value) { return FormatPDFNumber(value, 3) + " "; }

namespace {

// The PostScript that sets the colour red, green, blue.
std::string SetRGBColorText(double Red, double Green, double Blue) {
  return FormatColorComponent(Red) + FormatColorComponent(Green) + FormatColorComponent(Blue) + "setrgbcolor";
}

}  // namespace

std::string EscapePostScriptName(const std::string& name) {
  // Only the eight octal digits are used: each non-printable byte becomes a backslash and three
  // octal digits.
  static const char hex[] = "01234567";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      out += '\\';
      // Example: byte 200 is 3 * 64 + 1 * 8 + 0, giving \310.
      out += hex[(c >> 6) & 7];
      out += hex[(c >> 3) & 7];
      out += hex[c & 7];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Separation.

TPDFSeparationColorSpace::TPDFSeparationColorSpace(TPDFColorManager* manager) : ColorManager(manager) {}

TPDFSeparationColorSpace::~TPDFSeparationColorSpace() = default;

void TPDFSeparationColorSpace::Load(TPDFObject* colorSpace, const std::string& resourceName) {
  ColorantName.clear();
  LoadTintSpace(*this, colorSpace, resourceName, [this](TPDFObject* name) { ColorantName = NameText(name); });
}

void TPDFSeparationColorSpace::EvaluateTint(double tint, bool noPostScript) {
  // A colour that cannot be evaluated ends as 0 with a mid-grey PostScript fallback.
  ResultColor = 0;
  PostScriptText = "0.5 setgray";
  // The transform must take exactly one input. ColorManager is null for the base of an Indexed
  // space until LookupColor sets it.
  if (TintTransform == nullptr || TintTransform->InputCount != 1 || ColorManager == nullptr) return;
  // The input and output vectors are members, reused so that each pixel does not allocate.
  tintInput_.assign(1, tint);
  TPDFDeviceNColor& out = tintOutputs_;
  TintTransform->Evaluate(tintInput_, out);
  const int32_t n = TintTransform->OutputCount;
  if (n == 4 && Alternate == "DeviceCMYK" && out.size() >= 4) {
    CMYK = {out[0], out[1], out[2], out[3]};
    ColorManager->CMYKToRGB(CMYK, RGB);
    ResultColor = ColorManager->RGBToColor(RGB);
    if (!noPostScript) {
      TPDFDoubleArray full;
      // The custom colour is defined by its full-strength CMYK, so the transform is evaluated
      // again at tint 1.0, and the actual tint goes to setcustomcolor.
      TintTransform->Evaluate(TPDFDoubleArray{1.0}, full);
      // The output is padded with zeros in case the transform gave fewer than four values.
      full.resize(4, 0.0);
      PostScriptText = FormatColorComponent(full[0]) + FormatColorComponent(full[1]) + FormatColorComponent(full[2]) +
                       FormatColorComponent(full[3]) + "(" + EscapePostScriptName(ColorantName) + ") " +
                       "findcmykcustomcolor " + FormatColorComponent(tint) + "setcustomcolor";
    }
  } else if (n == 3 && IsRGBAlternate(Alternate) && out.size() >= 3) {
    // RGB outputs are packed directly, without the colour manager.
    ResultColor = PackRGBComponents(out[0], out[1], out[2]);
    if (!noPostScript) PostScriptText = SetRGBColorText(out[0], out[1], out[2]);
  } else if (n == 3 && Alternate == "Lab" && out.size() >= 3) {
    TintLabToRGB(out, LabSpace.get(), ColorManager, RGB);
    ResultColor = ColorManager->RGBToColor(RGB);
    if (!noPostScript) PostScriptText = SetRGBColorText(RGB.R, RGB.G, RGB.B);
  } else if (n == 1 && Alternate == "DeviceGray" && !out.empty()) {
    ResultColor = PackRGBComponents(out[0], out[0], out[0]);
    if (!noPostScript) {
      const std::string g = FormatColorComponent(out[0]);
      // Grey is written as three equal RGB components, not with setgray.
      PostScriptText = g + g + g + "setrgbcolor";
    }
  }
}

// ---------------------------------------------------------------------------
// DeviceN.

TPDFDeviceNColorSpace::TPDFDeviceNColorSpace(TPDFColorManager* manager) : ColorManager(manager) {}

TPDFDeviceNColorSpace::~TPDFDeviceNColorSpace() = default;

void TPDFDeviceNColorSpace::Load(TPDFObject* colorSpace, const std::string& resourceName) {
  ColorantNames.clear();
  // ComponentCount counts every item of the array, including items that are skipped below because
  // they are not names.
  LoadTintSpace(*this, colorSpace, resourceName, [this](TPDFObject* names) {
    if (names == nullptr || names->KindTag() != 'A') return;
    auto* list = static_cast<TPDFArray*>(names);
    ComponentCount = list->Count();
    ColorantNames = "[";
    for (int32_t i = 0; i < list->Count(); ++i) {
      TPDFObject* name = ResolvePDFReference(list->ItemAt(i), OnFindObject);
      if (name == nullptr || name->KindTag() != 'N') continue;
      ColorantNames += EscapePostScriptName(NameText(name));
      if (i + 1 < list->Count()) ColorantNames += ",";
    }
    ColorantNames += "]";
  });
}

void TPDFDeviceNColorSpace::EvaluateComponents(const TPDFDeviceNColor& components, bool noPostScript) {
  // The components as text key the cache and go into the PostScript
  // text; a picture's pixels ask for neither, so it is not made for them.
  const bool cacheable = components.size() < 2;
  std::string key;
  // The key is built only when the cache or the PostScript text needs it; otherwise it stays
  // empty.
  if (cacheable || !noPostScript)
    for (double c : components) key += FormatColorComponent(c);
  // An entry made without its PostScript text does not answer for it: the
  // text is worked out and written into that entry.
  size_t lacking = CacheKeys.size();
  if (cacheable) {
    for (size_t i = 0; i < CacheKeys.size(); ++i) {
      if (CacheKeys[i] != key) continue;
      // A hit answers at once if no text is wanted or the entry already has one. An entry stored
      // without text is recomputed and its text filled in.
      if (noPostScript || !CacheTexts[i].empty()) {
        ResultColor = CacheColors[i];
        PostScriptText = CacheTexts[i];
        return;
      }
      lacking = i;
      break;
    }
  }
  ResultColor = 0;
  PostScriptText = "0.5 setgray";
  // The number of components must equal the transform's input count; otherwise the grey fallback
  // stays.
  if (TintTransform != nullptr && ColorManager != nullptr &&
      static_cast<int64_t>(components.size()) == TintTransform->InputCount) {
    TPDFDeviceNColor& out = tintOutputs_;
    TintTransform->Evaluate(components, out);
    const int32_t n = TintTransform->OutputCount;
    if (n == 4 && Alternate == "DeviceCMYK" && out.size() >= 4) {
      TPDFRGBValues rgb;
      ColorManager->CMYKToRGB(TPDFCMYKValues{out[0], out[1], out[2], out[3]}, rgb);
      ResultColor = ColorManager->RGBToColor(rgb);
      if (!noPostScript) {
        PostScriptText = FormatColorComponent(out[0]) + FormatColorComponent(out[1]) + FormatColorComponent(out[2]) +
                         FormatColorComponent(out[3]) + "(" + ColorantNames + ") " + "findcmykcustomcolor " + key +
                         "setcustomcolor";
      }
    } else if (n == 3 && IsRGBAlternate(Alternate) && out.size() >= 3) {
      ResultColor = PackRGBComponents(out[0], out[1], out[2]);
      if (!noPostScript) PostScriptText = SetRGBColorText(out[0], out[1], out[2]);
    } else if (n == 3 && Alternate == "Lab" && out.size() >= 3) {
      TPDFRGBValues rgb;
      TintLabToRGB(out, LabSpace.get(), ColorManager, rgb);
      ResultColor = ColorManager->RGBToColor(rgb);
      if (!noPostScript) PostScriptText = SetRGBColorText(rgb.R, rgb.G, rgb.B);
    }
  }
  // Only the text of the existing entry is updated; its key and colour stay.
  if (lacking < CacheKeys.size()) {
    CacheTexts[lacking] = PostScriptText;
  } else if (cacheable) {
    // The cache is emptied once it holds more than 1000 entries, so at most 1001 are stored: at
    // 1001 entries it is cleared and the new key starts it again.
    if (CacheKeys.size() > DeviceNCacheLimit) {
      CacheKeys.clear();
      CacheColors.clear();
      CacheTexts.clear();
    }
    CacheKeys.push_back(key);
    CacheColors.push_back(ResultColor);
    // When no text is wanted, an empty text is stored, which marks the entry as lacking its text
    // for later calls.
    CacheTexts.push_back(noPostScript ? std::string() : PostScriptText);
  }
}

// ---------------------------------------------------------------------------
// Indexed.

void TPDFIndexedColorSpace::Load(TPDFObject* colorSpace) {
  if (colorSpace == nullptr || colorSpace->KindTag() != 'A') return;
  auto* array = static_cast<TPDFArray*>(colorSpace);
  // The array must hold the base, hival and lookup items; shorter arrays leave every field
  // unchanged.
  if (array->Count() < 4) return;
  TPDFObject* base = ResolvePDFReference(array->ItemAt(1), OnFindObject);
  if (base != nullptr && base->KindTag() == 'N') {
    BaseSpace = NameText(base);
  } else if (base != nullptr && base->KindTag() == 'A') {
    auto* baseArray = static_cast<TPDFArray*>(base);
    BaseSpace = NameText(ResolvePDFReference(baseArray->ItemAt(0), OnFindObject));
    if (BaseSpace == "ICCBased") {
      std::unique_ptr<TPDFLabColorSpace> unused;
      // ReadAlternate is given the base array itself and takes the ICCBased path, so its result is
      // the profile's device space.
      const std::string alt = ReadAlternate(baseArray, OnFindObject, unused);
      // A profile that maps to no device space leaves 0 components, and every lookup is then
      // white.
      BaseComponents = alt == "DeviceGray" ? 1 : alt == "DeviceRGB" ? 3 : alt == "DeviceCMYK" ? 4 : 0;
    } else if (BaseSpace == "Lab") {
      LabSpace = std::make_unique<TPDFLabColorSpace>();
      LabSpace->OnFindObject = OnFindObject;
      LabSpace->Load(baseArray);
      BaseComponents = 3;
    } else if (BaseSpace == "Separation") {
      // The Separation base gets no manager here; LookupColor hands it one on each call.
      SeparationSpace = std::make_unique<TPDFSeparationColorSpace>(nullptr);
      SeparationSpace->OnFindObject = OnFindObject;
      SeparationSpace->Load(baseArray, std::string());
      BaseComponents = 1;
    }
  }
  // Grey families are set after the branch because they come as names rather than arrays.
  if (BaseSpace == "DeviceGray" || BaseSpace == "CalGray") BaseComponents = 1;
  TPDFObject* hival = ResolvePDFReference(array->ItemAt(2), OnFindObject);
  if (hival != nullptr && hival->KindTag() == 'n') HiVal = static_cast<TPDFNumeric*>(hival)->AsInteger();
  TPDFObject* lookup = ResolvePDFReference(array->ItemAt(3), OnFindObject);
  std::string bytes;
  if (lookup != nullptr && lookup->KindTag() == 'S') bytes = DecodedFunctionStream(static_cast<TPDFStream*>(lookup));
  else if (lookup != nullptr && lookup->KindTag() == 's') bytes = static_cast<TPDFString*>(lookup)->Value();
  // Lookup holds the raw bytes of a stream or string; any other kind leaves it empty.
  Lookup.assign(bytes.begin(), bytes.end());
}

int32_t TPDFIndexedColorSpace::LookupColor(uint8_t index, TPDFColorManager* manager) {
  constexpr int32_t white = 16777215;
  // With HiVal left at 0, every index above 0 is white.
  if (index > HiVal) return white;
  // An entry the table does not hold in full is white as well.
  auto entry = [this, index](size_t size) -> const uint8_t* {
    // Example: index 2 with 3 components starts at byte 6 and needs 9 bytes in the table.
    const size_t at = static_cast<size_t>(index) * size;
    return at + size <= Lookup.size() ? Lookup.data() + at : nullptr;
  };
  size_t components = 0;
  if (BaseSpace == "DeviceRGB" || BaseSpace == "CalRGB") components = 3;
  else if (BaseSpace == "DeviceCMYK") components = 4;
  else components = static_cast<size_t>(BaseComponents);
  if (components == 0) return white;
  const uint8_t* e = entry(components);
  if (e == nullptr) return white;
  // Lab entries are scaled byte by byte: L runs 0..100, and a and b are mapped through the space's
  // ranges.
  if (components == 3 && LabSpace != nullptr) {
    const TPDFLabValues lab{e[0] * 100.0 / 255.0, LabSpace->ScaleA(e[1], 255), LabSpace->ScaleB(e[2], 255)};
    return LabSpace->LabToColor(lab, manager);
  }
  // RGB entries are packed as stored, without the manager.
  if (components == 3) return e[0] + e[1] * 256 + e[2] * 65536;
  // CMYK and one-component bases need a manager; without one they give white.
  if (manager == nullptr) return white;
  if (components == 4) {
    TPDFRGBValues rgb;
    manager->CMYKToRGB(TPDFCMYKValues{e[0] / 255.0, e[1] / 255.0, e[2] / 255.0, e[3] / 255.0}, rgb);
    return manager->RGBToColor(rgb);
  }
  if (SeparationSpace != nullptr) {
    SeparationSpace->ColorManager = manager;
    // The tint is the entry byte over 255. noPostScript is true, so no PostScript text is built.
    SeparationSpace->EvaluateTint(e[0] / 255.0, true);
    return SeparationSpace->ResultColor;
  }
  // 65793 is 1 + 256 + 65536, so the byte fills all three channels: 128 gives 128, 128, 128.
  return e[0] * 65793;
}
