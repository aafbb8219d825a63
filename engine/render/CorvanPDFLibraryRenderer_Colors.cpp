// Colour operators and colour spaces: cs/CS resolve a space to a key kept in
// the graphics state; g, rg, k, sc, scn and their stroke forms turn operands
// into a packed colour, a PostScript colour command or a pattern.
#include <algorithm>
#include <type_traits>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// The text of a name object, empty for anything else.
std::string NameText(TPDFObject* obj) {
  return obj != nullptr && obj->KindTag() == 'N' ? static_cast<TPDFName*>(obj)->Value() : std::string();
}

// The PostScript command of a packed colour.
std::string PackedColorCommand(int32_t color) {
  std::string command;
  for (int shift : {0, 8, 16}) TPDFRenderer::AppendNumber(command, ((color >> shift) & 0xFF) / 255.0);
  return command + "setrgbcolor";
}

}  // namespace

std::string TPDFRenderer::CachedSpaceKey(const char* Family, TPDFObject* Source, const std::string& ResourceName) {
  const std::string family = Family;
  // A space already loaded from the same array is the same space. Separation
  // spaces must also have been selected under the same resource name, the
  // last such one counting.
  const auto matches = [&](void* space) {
    for (const TSpaceSource& cached : SpaceSources)
      if (cached.Space == space && cached.Source == Source) return true;
    return false;
  };
  if (family == "Separation") {
    for (auto it = SeparationSpaces.rbegin(); it != SeparationSpaces.rend(); ++it)
      if ((*it)->ResourceName == ResourceName && matches(it->get()))
        return family + IntegerToText(RegisterObject(it->get()));
  } else {
    for (const TSpaceSource& cached : SpaceSources) {
      if (cached.Source != Source) continue;
      const auto holds = [&](const auto& spaces) {
        return std::any_of(spaces.begin(), spaces.end(), [&](const auto& s) { return s.get() == cached.Space; });
      };
      const bool ofFamily = (family == "Lab" && holds(LabSpaces)) || (family == "DeviceN" && holds(DeviceNSpaces)) ||
                            (family == "Indexed" && holds(IndexedSpaces));
      if (ofFamily) return family + IntegerToText(RegisterObject(cached.Space));
    }
  }

  // A Separation or DeviceN space made with the renderer's hooks, loaded,
  // and kept with the others of its family.
  const auto keepLoaded = [&](auto& spaces) -> void* {
    using TSpace = typename std::decay_t<decltype(spaces)>::value_type::element_type;
    auto created = std::make_unique<TSpace>(ColorManager.get());
    created->OnFindObject = OnFindObject;
    created->OnDecryptStream = OnDecryptStream;
    created->OnEncryptStream = OnEncryptStream;
    created->Load(Source, ResourceName);
    spaces.push_back(std::move(created));
    return spaces.back().get();
  };
  void* space = nullptr;
  if (family == "Separation") {
    space = keepLoaded(SeparationSpaces);
  } else if (family == "DeviceN") {
    space = keepLoaded(DeviceNSpaces);
  } else if (family == "Indexed") {
    auto created = std::make_unique<TPDFIndexedColorSpace>();
    created->OnFindObject = OnFindObject;
    created->Load(Source);
    space = created.get();
    IndexedSpaces.push_back(std::move(created));
  } else {
    auto created = std::make_unique<TPDFLabColorSpace>();
    created->OnFindObject = OnFindObject;
    created->Load(Source);
    space = created.get();
    LabSpaces.push_back(std::move(created));
  }
  SpaceSources.push_back({space, Source});
  return family + IntegerToText(RegisterObject(space));
}

std::string TPDFRenderer::PatternBaseSpaceKey(TPDFObject* Base, int32_t Depth) {
  // An uncoloured pattern is painted in a device colour: the base space is
  // a device space, one named among the resources, or an ICC-based or
  // calibrated space, which stands for the device space of its components.
  if (Base == nullptr) return std::string();
  if (Base->KindTag() == 'N') {
    const std::string& text = static_cast<TPDFName*>(Base)->Value();
    if (text == "DeviceRGB" || text == "DeviceGray" || text == "DeviceCMYK") return text;
    if (text == "CalRGB") return "DeviceRGB";
    if (text == "CalGray") return "DeviceGray";
    TPDFObject* named = FindColorSpaceResource("/" + text);
    // (Names that lead to each other lead nowhere.)
    return named != nullptr && Depth < 4 ? PatternBaseSpaceKey(ResolveObject(named), Depth + 1) : std::string();
  }
  if (Base->KindTag() != 'A') return std::string();
  auto* array = static_cast<TPDFArray*>(Base);
  const std::string family = NameText(ResolveObject(array->ItemAt(0)));
  if (family == "ICCBased") return ICCBasedSpaceKey(ResolveObject(array->ItemAt(1)));
  if (family == "CalRGB") return "DeviceRGB";
  if (family == "CalGray") return "DeviceGray";
  // Tints, palettes and Lab colours are taken to RGB by their own spaces.
  if (family == "Separation" || family == "Lab" || family == "DeviceN" || family == "Indexed")
    return CachedSpaceKey(family.c_str(), array, std::string());
  return std::string();
}

std::string TPDFRenderer::ICCBasedSpaceKey(TPDFObject* Profile) {
  if (Profile == nullptr || Profile->KindTag() != 'S' || !static_cast<TPDFStream*>(Profile)->Dictionary())
    return std::string();
  TPDFDictionary* dict = static_cast<TPDFStream*>(Profile)->Dictionary();
  std::string key = NameText(ResolveObject(dict->FindValue("Alternate", false)));
  if (key.empty()) {
    TPDFObject* n = ResolveObject(dict->FindValue("N", false));
    const int32_t count = n != nullptr && n->KindTag() == 'n' ? static_cast<TPDFNumeric*>(n)->AsInteger() : 0;
    if (count == 1) key = "DeviceGray";
    if (count == 3) key = "DeviceRGB";
    if (count == 4) key = "DeviceCMYK";
  }
  return key;
}

std::string TPDFRenderer::ResolveColorSpace(const std::string& Name) {
  if (Name == "/DeviceRGB") return "DeviceRGB";
  if (Name == "/DeviceGray") return "DeviceGray";
  if (Name == "/DeviceCMYK") return "DeviceCMYK";
  if (Name == "/Pattern") return "Pattern";
  TPDFObject* value = Name.empty() ? nullptr : FindColorSpaceResource("/" + Name.substr(1));
  std::string key;
  if (value != nullptr && value->KindTag() == 'N') {
    const std::string& text = static_cast<TPDFName*>(value)->Value();
    if (text == "DeviceRGB" || text == "DeviceGray" || text == "DeviceCMYK") key = text;
    // A resource that names the pattern space selects it as /Pattern does.
    if (text == "Pattern") key = "Pattern";
  } else if (value != nullptr && value->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(value);
    const std::string family = NameText(ResolveObject(array->ItemAt(0)));
    if (family == "ICCBased") {
      key = ICCBasedSpaceKey(ResolveObject(array->ItemAt(1)));
    } else if (family == "Separation" || family == "Lab" || family == "DeviceN" || family == "Indexed") {
      key = CachedSpaceKey(family.c_str(), array, Name);
    } else if (family == "CalGray") {
      key = "DeviceGray";
    } else if (family == "Pattern") {
      key = "Pattern";
      const std::string under = PatternBaseSpaceKey(ResolveObject(array->ItemAt(1)));
      if (!under.empty()) key += "[" + under + "]";
    }
  }
  return key.empty() ? "DeviceRGB" : key;
}

template <class T>
T* TPDFRenderer::CachedSpace(const std::string& Key, size_t PrefixLength,
                             const std::vector<std::unique_ptr<T>>& Cache) {
  void* obj = ObjectFromHandle(TextToIntegerDef(Key.substr(std::min(PrefixLength, Key.size())), 0));
  if (obj == nullptr) return nullptr;
  // Only an object of this family's cache is taken.
  for (const auto& space : Cache)
    if (space.get() == obj) return space.get();
  return nullptr;
}

void TPDFRenderer::SetColorOperator(bool Fill, const char* FixedKey, bool PatternOperand) {
  TPDFRenderRun& r = *Run;
  if (r.ColorLocked) return;
  std::string& key = Fill ? r.State.FillColorSpace : r.State.StrokeColorSpace;
  if (FixedKey != nullptr) key = FixedKey;
  if (PatternOperand && TextStartsWith(key, "Pattern")) {
    const size_t colon = key.find(':');
    if (colon != std::string::npos) key.resize(colon);
    key += ":" + PopText();
  }
  if (Fill)
    SetFillColor();
  else
    SetStrokeColor();
}

void TPDFRenderer::SelectColorSpace(bool Fill) {
  TPDFRenderRun& r = *Run;
  std::string& key = Fill ? r.State.FillColorSpace : r.State.StrokeColorSpace;
  key = ResolveColorSpace(PopText());
  if (r.ColorLocked) return;
  // The space's initial colour: black in the device spaces and Lab, tint 1
  // in Separation and DeviceN, entry 0 of an Indexed palette, and no
  // pattern in a pattern space.
  if (TextStartsWith(key, "Pattern")) {
    (Fill ? r.State.FillPattern : r.State.StrokePattern) = nullptr;
    return;
  }
  std::vector<std::string> initial;
  if (key == "DeviceRGB" || TextStartsWith(key, "Lab")) {
    initial = {"0", "0", "0"};
  } else if (key == "DeviceCMYK") {
    initial = {"0", "0", "0", "1"};
  } else if (TextStartsWith(key, "Separation")) {
    initial = {"1"};
  } else if (TextStartsWith(key, "DeviceN")) {
    TPDFDeviceNColorSpace* space = CachedSpace(key, 7, DeviceNSpaces);
    initial.assign(space != nullptr ? static_cast<size_t>(std::clamp(space->ComponentCount, 0, 32)) : 0, "1");
  } else {
    initial = {"0"};
  }
  const size_t depth = r.Operands.size();
  for (const std::string& operand : initial) PushOperand(operand);
  SetSideColor(Fill);
  // Whatever the colour procedure left unread goes with the operands it
  // was given.
  if (r.Operands.size() > depth) r.Operands.resize(depth);
}

void TPDFRenderer::SetFillColor() { SetSideColor(true); }
void TPDFRenderer::SetStrokeColor() { SetSideColor(false); }

void TPDFRenderer::SetSideColor(bool Fill) {
  TPDFRenderRun& r = *Run;
  if (r.ColorLocked) return;
  TPDFGraphicsState& s = r.State;
  if (Fill) {
    Device().SetBlendMode(s.BlendMode);
    s.FillPattern = nullptr;
    s.FillAlternateSpace.clear();
  } else {
    s.StrokePattern = nullptr;
  }
  const std::string key = Fill ? s.FillColorSpace : s.StrokeColorSpace;
  int32_t& color = Fill ? s.FillColor : s.StrokeColor;
  // The PostScript colour command is kept only for a device that writes
  // PostScript; the others never read it, and are spared writing numbers
  // out as text.
  const bool eps = Device().WritesPostScript();
  std::string scratch;
  std::string& command = eps ? (Fill ? s.FillColorText : s.StrokeColorText) : scratch;

  if (key == "DeviceRGB") {
    const double b = PopNumber(), g = PopNumber(), red = PopNumber();
    color = ColorManager->RGBToColor(TPDFRGBValues{red, g, b});
    if (!eps) return;
    command.clear();
    AppendNumber(command, red);
    AppendNumber(command, g);
    AppendNumber(command, b);
    command += "setrgbcolor";
  } else if (key == "DeviceCMYK") {
    const double k = PopNumber(), y = PopNumber(), m = PopNumber(), c = PopNumber();
    TPDFRGBValues rgb;
    ColorManager->CMYKToRGB(TPDFCMYKValues{c, m, y, k}, rgb);
    color = ColorManager->RGBToColor(rgb);
    if (Fill) s.FillCMYK = {c, m, y, k};
    if (!eps) return;
    command.clear();
    AppendNumber(command, c);
    AppendNumber(command, m);
    AppendNumber(command, y);
    AppendNumber(command, k);
    command += "setcmykcolor";
  } else if (key == "DeviceGray") {
    const double gray = PopNumber();
    // Grey levels outside 0..1 are held to black and white.
    const int64_t level = Round(std::clamp(gray, 0.0, 1.0) * 255);
    color = static_cast<int32_t>(level * 65793);
    if (!eps) return;
    command.clear();
    AppendNumber(command, gray);
    command += "setgray";
  } else if (TextStartsWith(key, "Separation")) {
    TPDFSeparationColorSpace* space = CachedSpace(key, 10, SeparationSpaces);
    if (space == nullptr) return;
    space->EvaluateTint(PopNumber(), !eps);
    color = space->ResultColor;
    command = space->PostScriptText;
    if (Fill) {
      s.FillAlternateSpace = space->Alternate;
      if (space->Alternate == "DeviceCMYK") s.FillCMYK = {space->CMYK.C, space->CMYK.M, space->CMYK.Y, space->CMYK.K};
    }
  } else if (TextStartsWith(key, "DeviceN")) {
    TPDFDeviceNColorSpace* space = CachedSpace(key, 7, DeviceNSpaces);
    if (space == nullptr) return;
    TPDFDeviceNColor components(static_cast<size_t>(std::max(space->ComponentCount, 0)));
    for (size_t i = components.size(); i-- > 0;) components[i] = PopNumber();
    space->EvaluateComponents(components, !eps);
    color = space->ResultColor;
    command = space->PostScriptText;
  } else if (TextStartsWith(key, "Indexed")) {
    TPDFIndexedColorSpace* space = CachedSpace(key, 7, IndexedSpaces);
    if (space == nullptr) return;
    const int64_t index = Trunc(PopNumber());
    color = space->LookupColor(static_cast<uint8_t>(index & 0xFF), ColorManager.get());
    if (eps) command = PackedColorCommand(color);
  } else if (TextStartsWith(key, "Lab")) {
    TPDFLabColorSpace* space = CachedSpace(key, 3, LabSpaces);
    if (space == nullptr) return;
    const double b = PopNumber(), a = PopNumber(), l = PopNumber();
    color = space->LabToColor(TPDFLabValues{l, a, b}, ColorManager.get());
    if (eps) command = PackedColorCommand(color);
  } else if (TextStartsWith(key, "Pattern")) {
    const size_t colon = key.find(':');
    TOPLPattern* pattern = colon == std::string::npos ? nullptr : FindPattern(key.substr(colon + 1));
    if (pattern == nullptr) {
      color = 0xFFFFFF;
      return;
    }
    (Fill ? s.FillPattern : s.StrokePattern) = pattern;
    // An uncoloured tiling pattern takes the colour given before its name,
    // in the pattern space's underlying space.
    const size_t open = key.find('['), close = key.find(']');
    if (pattern->PatternType != 1 || pattern->GetPaintType() != 2 || open == std::string::npos ||
        close == std::string::npos || close > colon)
      return;
    const std::string under = key.substr(open + 1, close - open - 1);
    const size_t count = under == "DeviceGray" ? 1 : under == "DeviceRGB" ? 3 : under == "DeviceCMYK" ? 4 : 0;
    if (count == 0) {
      // Any other base space gives its colour as the side's colour would
      // in that space, and the pattern takes it as RGB.
      std::string& side = Fill ? s.FillColorSpace : s.StrokeColorSpace;
      side = under;
      SetSideColor(Fill);
      side = key;
      (Fill ? s.FillPattern : s.StrokePattern) = pattern;
      pattern->SetUncoloredColor("DeviceRGB", {(color & 0xFF) / 255.0, (color >> 8 & 0xFF) / 255.0,
                                               (color >> 16 & 0xFF) / 255.0});
    } else {
      std::vector<double> values(count);
      for (size_t i = count; i-- > 0;) values[i] = PopNumber();
      pattern->SetUncoloredColor(under, values);
    }
    color = pattern->UncoloredColor;
    if (Run->Canvas != nullptr) Run->Canvas->PreparePatternTile(*pattern, color, Run->PatternMatrix);
  }
}
