/*
 * Reads a PDF pattern dictionary, or a bare shading dictionary, into one TOPLPattern: tiling
 * patterns become Kind 3 with a normalised BBox and steps, axial shadings become Kind 1 with
 * precomputed RGB stops, other evaluable shadings become Kind 2, and in the renderer model the
 * whole shading definition is kept for drawing elsewhere. Load resets Content and Kind and then
 * dispatches on PatternType or ShadingType. Stops may be shared through StopsCache under a key
 * made from the colour space text, the domain and the function. ComponentsToRGB converts
 * components to RGB through the loaded DeviceN or Separation space, or by component count.
 */
#include "CorvanPDFLibraryPatterns.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>

#include "Classes.h"
#include "CorvanPDFLibraryDigest.h"
#include "CorvanPDFLibraryFunctions_Internal.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

// Casts without checking the tag; every caller first checks IsNumber or IsAllNumeric.
double NumberOf(TPDFObject* obj) { return static_cast<TPDFNumeric*>(obj)->Value(); }
bool IsNumber(TPDFObject* obj) { return obj != nullptr && obj->KindTag() == 'n'; }
// Anything that is not a name gives an empty string, so it matches none of the space names
// compared against it.
std::string NameOf(TPDFObject* obj) {
  return obj != nullptr && obj->KindTag() == 'N' ? static_cast<TPDFName*>(obj)->Value() : std::string();
}
TPDFArray* ArrayOf(TPDFObject* obj) {
  return obj != nullptr && obj->KindTag() == 'A' ? static_cast<TPDFArray*>(obj) : nullptr;
}

// Copies the numbers of an array of exactly count numbers.
template <size_t N>
bool ExactNumbers(TPDFArray* a, std::array<double, N>& out) {
  // On failure out is left untouched, so a default the caller set beforehand stays (Load presets
  // Matrix to identity, so a three-item Matrix array is ignored).
  if (a == nullptr || a->Count() != static_cast<int32_t>(N) || !a->IsAllNumeric()) return false;
  for (size_t i = 0; i < N; ++i) out[i] = NumberOf(a->ItemAt(static_cast<int32_t>(i)));
  return true;
}

// Appends one part of a stops key: its length, then the part itself or,
// when it is long (the text of a stitching function of a million items, a
// sampled function's large table), its SHA-256 digest, so that the key
// stays small. A sampled function's usual table (a few kilobytes) goes in
// whole: comparing it costs less than digesting it, and its bytes count in
// the cache's bound like the stops'.
void AppendKeyPart(std::string& key, const std::string& part) {
  // Parts up to 64 KiB go in whole; only longer ones are replaced by a digest.
  constexpr size_t kLongPart = size_t{64} << 10;
  const uint64_t size = part.size();
  // The length prefix keeps neighbouring parts apart: "ab" then "c" and "a" then "bc" give
  // different keys.
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  if (part.size() <= kLongPart) {
    key += part;
    return;
  }
  TSHA256Digest digest{};
  SHA256OfBytes(part, digest);
  key.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The low byte is red, the next green, the next blue; 0x00FF00 gives R 0, G 1, B 0.
void SplitPacked(int32_t color, TPDFRGBValues& rgb) {
  rgb.R = (color & 255) / 255.0;
  rgb.G = ((color >> 8) & 255) / 255.0;
  rgb.B = ((color >> 16) & 255) / 255.0;
}

// Out-of-range indices read as 0, so GetBBox(4) or GetCoord(-1) return 0 rather than touching
// memory outside the array.
template <size_t N>
double At(const std::array<double, N>& a, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? a[static_cast<size_t>(index)] : 0.0;
}

// A DeviceN or Separation space loaded from its array with the pattern's
// manager and hooks.
template <class Space>
std::unique_ptr<Space> LoadTintSpace(const TOPLPattern& pattern, TPDFArray* array) {
  // The space takes the pattern's colour manager and its object and stream hooks, so references
  // and encrypted streams inside the tint array resolve as the pattern's own do.
  auto space = std::make_unique<Space>(pattern.ColorManager);
  space->OnFindObject = pattern.OnFindObject;
  space->OnDecryptStream = pattern.OnDecryptStream;
  space->OnEncryptStream = pattern.OnEncryptStream;
  space->Load(array, std::string());
  return space;
}

// What the ColorSpace entry of a shading gives both readers.
struct TShadingColorSpace {
  // 1, 3 or 4 for the device spaces, CalRGB and a profile; 1 for Separation;
  // the colorant count for DeviceN; 0 for any other space.
  int32_t Components = 0;
  // A profile without Alternate: Components is its N.
  bool CountFromProfile = false;
  // At most one of DeviceN and Separation is set, and only for that family.
  std::unique_ptr<TPDFDeviceNColorSpace> DeviceN;
  std::unique_ptr<TPDFSeparationColorSpace> Separation;
};

// A plain name is tried first; an array is then classified by its first item, resolved through the
// pattern.
TShadingColorSpace ReadShadingColorSpace(const TOPLPattern& pattern, TPDFObject* cs) {
  TShadingColorSpace space;
  const std::string name = NameOf(cs);
  space.Components = name == "DeviceGray" ? 1 : name == "DeviceRGB" ? 3 : name == "DeviceCMYK" ? 4 : 0;
  TPDFArray* a = ArrayOf(cs);
  if (a == nullptr) return space;
  const std::string family = NameOf(pattern.ResolveReference(a->ItemAt(0)));
  if (family == "DeviceN") {
    space.DeviceN = LoadTintSpace<TPDFDeviceNColorSpace>(pattern, a);
    // The count comes from the loaded space, so it holds only after Load has read the colorant
    // array.
    space.Components = space.DeviceN->ComponentCount;
  } else if (family == "Separation") {
    space.Separation = LoadTintSpace<TPDFSeparationColorSpace>(pattern, a);
    space.Components = 1;
  } else if (family == "CalRGB") {
    space.Components = 3;
  } else if (family == "CalGray") {
    space.Components = 1;
  } else if (family == "ICCBased") {
    // A profile that is not a stream leaves Components at 0.
    TPDFObject* profile = pattern.ResolveReference(a->ItemAt(1));
    if (profile == nullptr || profile->KindTag() != 'S') return space;
    TPDFDictionary* pd = static_cast<TPDFStream*>(profile)->Dictionary();
    auto entry = [&pattern, pd](const char* key) {
      return pd == nullptr ? nullptr : pattern.ResolveReference(pd->FindValue(key, false));
    };
    // An Alternate that is not one of the three device names (an array, for instance) leaves
    // Components at 0, and the N entry is then not consulted.
    if (TPDFObject* alt = entry("Alternate")) {
      const std::string altName = NameOf(alt);
      space.Components = altName == "DeviceGray" ? 1 : altName == "DeviceRGB" ? 3 : altName == "DeviceCMYK" ? 4 : 0;
    } else {
      TPDFObject* n = entry("N");
      // N must be exactly 1, 3 or 4; any other value leaves the space at 0 components.
      const int32_t c = IsNumber(n) ? static_cast<TPDFNumeric*>(n)->AsInteger() : 0;
      if (c == 1 || c == 3 || c == 4) {
        space.Components = c;
        space.CountFromProfile = true;
      }
    }
  }
  return space;
}

}  // namespace

namespace {
// Shared by all patterns and pre-incremented, so serials start at 1 and no two patterns share one;
// the tile brush code packs Serial above a 20-bit tile version for its image cache key.
std::atomic<uint64_t> patternSerials{0};
}  // namespace

TOPLPattern::TOPLPattern(TPDFColorManager* manager)
    : Serial(++patternSerials), ColorManager(manager), TileImage(std::make_unique<TMemoryStream>()) {}

TOPLPattern::~TOPLPattern() = default;

// Resolves indirect references, so callers always see the target object; a null dictionary gives
// null.
TPDFObject* TOPLPattern::Entry(TPDFDictionary* dict, const char* key) const {
  return dict == nullptr ? nullptr : ResolveReference(dict->FindValue(key, false));
}

// The guard swaps in the decrypting hooks for the decode, and Restore puts the stream back before
// the data is returned.
std::string TOPLPattern::ReadStream(TPDFStream* stream, TPDFObject* ref) const {
  TPDFStreamCryptGuard guard(stream, ref, OnDecryptStream, OnEncryptStream);
  std::string data = DecodedFunctionStream(stream);
  guard.Restore();
  return data;
}

// Content and Kind are cleared before anything else, so a failed or null load never keeps the
// previous pattern's content or kind; Source is stored even when null.
void TOPLPattern::Load(TPDFDictionary* pattern, TPDFStream* content, TPDFObject* ref) {
  Source = pattern;
  Content.clear();
  if (content != nullptr) Content = ReadStream(content, ref);
  Kind = 0;
  if (pattern == nullptr) return;
  Matrix = {1, 0, 0, 1, 0, 0};
  ExactNumbers(ArrayOf(Entry(pattern, "Matrix")), Matrix);
  TPDFObject* patternType = Entry(pattern, "PatternType");
  // A numeric PatternType other than 1 or 2 stores the type but leaves Kind 0.
  if (IsNumber(patternType)) {
    const int32_t type = static_cast<TPDFNumeric*>(patternType)->AsInteger();
    PatternType = static_cast<uint8_t>(type);
    if (type == 1) {
      LoadTiling(pattern);
    } else if (type == 2) {
      TPDFObject* shadingRef = pattern->FindValue("Shading", false);
      TPDFObject* shading = ResolveReference(shadingRef);
      TPDFDictionary* dict = nullptr;
      if (shading != nullptr && shading->KindTag() == 'D') {
        dict = static_cast<TPDFDictionary*>(shading);
      } else if (shading != nullptr && shading->KindTag() == 'S') {
        auto* stream = static_cast<TPDFStream*>(shading);
        // A shading stream's decoded data replaces the pattern content; the reference is passed
        // for decryption only when it is indirect.
        Content = ReadStream(stream, shadingRef != nullptr && shadingRef->KindTag() == 'I' ? shadingRef : nullptr);
        dict = stream->Dictionary();
      }
      if (dict != nullptr) {
        if (RendererDLLModel) LoadShadingDefinition(dict);
        else LoadSampledShading(dict, false);
      }
    }
    return;
  }
  // No PatternType but a ShadingType: the dictionary is itself a shading, handled as pattern type
  // 2.
  if (IsNumber(Entry(pattern, "ShadingType"))) {
    PatternType = 2;
    if (RendererDLLModel) {
      Matrix = {1, 0, 0, 1, 0, 0};
      LoadShadingDefinition(pattern);
    } else {
      LoadSampledShading(pattern, true);
    }
  }
}

// The sampled model: axial shadings the brushes draw become stops; every
// other shading that can be evaluated becomes Kind 2, drawn as a picture.
void TOPLPattern::LoadSampledShading(TPDFDictionary* dict, bool bare) {
  // Axial stops are tried first; LoadAxialStops sets Kind only on success, and in that case the
  // full definition is not read.
  HasShadingBBox = ExactNumbers(ArrayOf(Entry(dict, "BBox")), ShadingBBox);
  LoadAxialStops(dict);
  if (Kind != 0) return;
  LoadShadingDefinition(dict);
  if (!CanRasterize()) return;
  Kind = 2;
  // A bare shading's Matrix entry belongs to its function's domain.
  if (bare) Matrix = {1, 0, 0, 1, 0, 0};
}

// A TilingType outside 1 to 3 loads nothing further and leaves Kind 0.
void TOPLPattern::LoadTiling(TPDFDictionary* dict) {
  TPDFObject* tilingType = Entry(dict, "TilingType");
  if (!IsNumber(tilingType)) return;
  const int32_t t = static_cast<TPDFNumeric*>(tilingType)->AsInteger();
  if (t < 1 || t > 3) return;
  TilingType = t;
  TPDFObject* paintType = Entry(dict, "PaintType");
  if (IsNumber(paintType)) PaintType = static_cast<TPDFNumeric*>(paintType)->AsInteger();
  TPDFArray* box = ArrayOf(Entry(dict, "BBox"));
  // Without a four-item BBox the steps are not read either.
  if (box == nullptr || box->Count() != 4) return;
  int32_t numbers = 0;
  for (int32_t i = 0; i < 4; ++i) {
    TPDFObject* item = box->ItemAt(i);
    if (IsNumber(item)) {
      BBox[static_cast<size_t>(i)] = NumberOf(item);
      ++numbers;
    }
  }
  // Numeric items are written even when some are not numbers, but only four numbers make the
  // pattern Kind 3.
  if (numbers == 4) {
    Kind = 3;
    // Corners are put in order: a BBox of [10 10 0 0] becomes [0 0 10 10].
    if (BBox[0] > BBox[2]) std::swap(BBox[0], BBox[2]);
    if (BBox[1] > BBox[3]) std::swap(BBox[1], BBox[3]);
  }
  // A step backwards lays the cells on the same lattice as the step forwards.
  TPDFObject* xStep = Entry(dict, "XStep");
  // A missing step defaults to the box size; XStep -20 becomes 20.
  XStep = IsNumber(xStep) ? std::fabs(NumberOf(xStep)) : BBox[2] - BBox[0];
  TPDFObject* yStep = Entry(dict, "YStep");
  YStep = IsNumber(yStep) ? std::fabs(NumberOf(yStep)) : BBox[3] - BBox[1];
}

// Only ShadingType 2 produces stops; any other type returns with Kind unchanged.
void TOPLPattern::LoadAxialStops(TPDFDictionary* dict) {
  TPDFObject* shadingType = Entry(dict, "ShadingType");
  if (!IsNumber(shadingType) || static_cast<TPDFNumeric*>(shadingType)->AsInteger() != 2) return;
  TShadingColorSpace space = ReadShadingColorSpace(*this, Entry(dict, "ColorSpace"));
  // Stops are made from RGB and CMYK components and through the tint spaces;
  // gray spaces give none, and a profile known by its N alone only when that
  // is 3.
  const bool tinted = space.DeviceN != nullptr || space.Separation != nullptr;
  // Tint spaces keep their component count; gray gives 0; a profile known only by N counts only
  // when N is 3; DeviceRGB or CalRGB gives 3, DeviceCMYK 4, an unknown space 0.
  const int32_t count =
      !tinted && (space.Components == 1 || (space.CountFromProfile && space.Components != 3)) ? 0 : space.Components;
  if (count == 0) return;
  TPDFArray* coords = ArrayOf(Entry(dict, "Coords"));
  // Coords are written only from exactly four numbers; four items with a non-number abort the
  // stops, and any other count keeps the previous Coords.
  if (coords != nullptr && coords->Count() == 4) {
    if (!coords->IsAllNumeric()) return;
    for (int32_t i = 0; i < 4; ++i) Coords[static_cast<size_t>(i)] = NumberOf(coords->ItemAt(i));
  }
  Domain[0] = 0;
  Domain[1] = 1;
  std::array<double, 2> domain{};
  if (ExactNumbers(ArrayOf(Entry(dict, "Domain")), domain)) {
    Domain[0] = domain[0];
    Domain[1] = domain[1];
  }
  Extend = {false, false};
  TPDFArray* extend = ArrayOf(Entry(dict, "Extend"));
  // The second Extend flag is read only when the first item is a boolean.
  if (extend != nullptr && extend->Count() == 2 && extend->ItemAt(0) != nullptr && extend->ItemAt(0)->KindTag() == 'B') {
    Extend[0] = static_cast<TPDFBoolean*>(extend->ItemAt(0))->Value();
    if (extend->ItemAt(1) != nullptr && extend->ItemAt(1)->KindTag() == 'B')
      Extend[1] = static_cast<TPDFBoolean*>(extend->ItemAt(1))->Value();
  }
  TPDFObject* functionRef = dict->FindValue("Function", false);
  TPDFObject* functionObj = ResolveReference(functionRef);
  std::unique_ptr<TPDFFunction> function;
  if (functionObj != nullptr && functionObj->KindTag() == 'D') {
    function = CreatePDFFunction(functionObj, OnFindObject);
  } else if (functionObj != nullptr && functionObj->KindTag() == 'S') {
    TPDFStreamCryptGuard guard(static_cast<TPDFStream*>(functionObj),
                               functionRef != nullptr && functionRef->KindTag() == 'I' ? functionRef : nullptr,
                               OnDecryptStream, OnEncryptStream);
    function = CreatePDFFunction(functionObj, OnFindObject);
    guard.Restore();
  }
  // The function must take one input and give count outputs; a function reporting 0 outputs is
  // probed once at 0 to learn its real output count.
  if (function == nullptr || function->InputCount != 1) return;
  if (function->OutputCount != count) {
    if (function->OutputCount != 0) return;
    TPDFDoubleArray probe;
    function->Evaluate(TPDFDoubleArray{0.0}, probe);
    if (static_cast<int32_t>(probe.size()) != count) return;
  }
  // Kind is set before the cache lookup, so stops taken from the cache still make the pattern Kind
  // 1.
  Kind = 1;
  Axial.reset();
  // Stops made of the same colour space, domain and function before are
  // taken as they were worked out.
  std::string key;
  // The entry of a key seen once before (its stops not kept yet).
  std::optional<decltype(StopsCache->Entries)::iterator> seen;
  if (StopsCache != nullptr) {
    // Each object writes its text in place of what the string held; one
    // that cannot be written (a dictionary holding itself) is not kept.
    try {
      std::string text;
      if (TPDFObject* spaceEntry = Entry(dict, "ColorSpace")) spaceEntry->WriteToString(text);
      AppendKeyPart(key, text);
      key.append(reinterpret_cast<const char*>(Domain.data()), 2 * sizeof(double));
      // For a stream function only its dictionary text goes into the key; its data follows as a
      // separate part.
      TPDFObject* functionDict = functionObj->KindTag() == 'S' ? static_cast<TPDFStream*>(functionObj)->Dictionary()
                                                               : functionObj;
      text.clear();
      if (functionDict != nullptr) functionDict->WriteToString(text);
      AppendKeyPart(key, text);
      // Swapping with an empty string releases the text buffer before the possibly large stream
      // data is appended.
      std::string().swap(text);
      AppendKeyPart(key, function->StreamData);
    } catch (const std::exception&) {
      key.clear();
    }
    // An empty key, left by a failed write, skips the lookup; an entry holding null has been seen
    // once without stops.
    if (auto it = key.empty() ? StopsCache->Entries.end() : StopsCache->Entries.find(key);
        it != StopsCache->Entries.end()) {
      // The stops are shared through the pointer, not copied.
      if (it->second != nullptr) {
        Axial = it->second;
        return;
      }
      seen = it;
    }
  }
  if (StopsCache != nullptr) ++StopsCache->StopsWorkedOut;
  // The function's own stop count, bounded; a single stop is sampled at
  // both ends of the domain.
  const int32_t steps = std::clamp(function->Steps, 2, PDFMaxShadingStops);
  Axial = std::make_shared<TAxialStops>();
  std::vector<TPDFRGBValues>& stops = Axial->Stops;
  stops.assign(static_cast<size_t>(steps), TPDFRGBValues{});
  // Sampled functions give runs of equal values: a stop whose values
  // equal those of the stop before it takes that stop's colour. The
  // arrays live across the stops, so evaluating one allocates nothing.
  TPDFDoubleArray in{0.0}, out, previous;
  TPDFDeviceNColor color;
  for (int32_t i = 0; i < steps; ++i) {
    // With domain [0 1] and 3 steps the inputs are 0, 0.5 and 1.
    in[0] = Domain[0] + (Domain[1] - Domain[0]) * i / (steps - 1);
    function->Evaluate(in, out);
    TPDFRGBValues& rgb = stops[static_cast<size_t>(i)];
    if (i > 0 && out == previous) {
      rgb = stops[static_cast<size_t>(i) - 1];
      continue;
    }
    previous.assign(out.begin(), out.end());
    if (space.DeviceN != nullptr) {
      // Outputs are truncated or zero-padded to the colorant count before the DeviceN space
      // evaluates them.
      color.assign(out.begin(), out.begin() + std::min<size_t>(out.size(), static_cast<size_t>(count)));
      color.resize(static_cast<size_t>(count), 0.0);
      space.DeviceN->EvaluateComponents(color, true);
      SplitPacked(space.DeviceN->ResultColor, rgb);
    } else if (space.Separation != nullptr) {
      space.Separation->EvaluateTint(out.empty() ? 0.0 : out[0], true);
      SplitPacked(space.Separation->ResultColor, rgb);
    } else if (count == 3 && out.size() >= 3) {
      rgb = {out[0], out[1], out[2]};
    } else if (count == 4 && out.size() >= 4 && ColorManager != nullptr) {
      ColorManager->CMYKToRGB(TPDFCMYKValues{out[0], out[1], out[2], out[3]}, rgb);
    }
  }
  if (StopsCache == nullptr || key.empty()) return;
  // Stops are kept from their second working out: a shading whose stops no
  // other shading shares (most of them) leaves only its key behind.
  const size_t stopBytes = stops.size() * sizeof(TPDFRGBValues);
  // The first sighting costs only the key's bytes; the stops are added on the second.
  const size_t bytes = key.size() + (seen ? stopBytes : 0);
  if (bytes > TAxialStopsCache::kMaxBytes) return;
  // A full cache is emptied wholesale; seen is dropped with it, since its iterator no longer
  // exists, so this shading then enters as key only.
  if (StopsCache->Entries.size() >= TAxialStopsCache::kMaxEntries ||
      StopsCache->Bytes + bytes > TAxialStopsCache::kMaxBytes) {
    StopsCache->Entries.clear();
    StopsCache->Bytes = 0;
    seen.reset();
  }
  if (seen) {
    StopsCache->Bytes += stopBytes;
    (*seen)->second = Axial;
    return;
  }
  // A first sighting stores a null value, marking the key as seen.
  StopsCache->Bytes += key.size();
  StopsCache->Entries.emplace(std::move(key), nullptr);
}

// Reads every part of the shading the renderer draws from; a shading without a numeric ShadingType
// sets nothing.
void TOPLPattern::LoadShadingDefinition(TPDFDictionary* dict) {
  TPDFObject* shadingType = Entry(dict, "ShadingType");
  if (!IsNumber(shadingType)) return;
  ShadingType = static_cast<TPDFNumeric*>(shadingType)->AsInteger();
  TShadingColorSpace space = ReadShadingColorSpace(*this, Entry(dict, "ColorSpace"));
  ColorComponents = space.Components;
  // The tint spaces are replaced only when the entry has one; otherwise spaces from an earlier
  // load stay.
  if (space.DeviceN != nullptr) DeviceNSpace = std::move(space.DeviceN);
  if (space.Separation != nullptr) SeparationSpace = std::move(space.Separation);
  TPDFArray* background = ArrayOf(Entry(dict, "Background"));
  // Background values are sized by the array but filled only when the array length equals
  // ColorComponents; otherwise they stay zero before conversion.
  if ((ColorComponents != 0 || DeviceNSpace != nullptr || SeparationSpace != nullptr) && background != nullptr) {
    BackgroundValues.assign(static_cast<size_t>(background->Count()), 0.0);
    if (background->Count() == ColorComponents) {
      for (int32_t i = 0; i < background->Count(); ++i)
        if (IsNumber(background->ItemAt(i))) BackgroundValues[static_cast<size_t>(i)] = NumberOf(background->ItemAt(i));
    }
    ComponentsToRGB(BackgroundValues, Background);
  }
  // The box starts inverted (right below left), so a shading without a four-item BBox keeps an
  // empty box; non-numeric items keep these defaults.
  BBox = {0, 0, -1, -1};
  if (TPDFArray* box = ArrayOf(Entry(dict, "BBox")); box != nullptr && box->Count() == 4) {
    for (int32_t i = 0; i < 4; ++i)
      if (IsNumber(box->ItemAt(i))) BBox[static_cast<size_t>(i)] = NumberOf(box->ItemAt(i));
  }
  ShadingMatrix = {1, 0, 0, 1, 0, 0};
  ExactNumbers(ArrayOf(Entry(dict, "Matrix")), ShadingMatrix);
  // Four slots hold two ranges; a numeric array of up to four items overwrites from the front, and
  // longer arrays are ignored.
  Domain = {0, 1, 0, 1};
  if (ShadingType >= 1 && ShadingType <= 3) {
    TPDFArray* d = ArrayOf(Entry(dict, "Domain"));
    if (d != nullptr && d->IsAllNumeric() && d->Count() <= 4)
      for (int32_t i = 0; i < d->Count(); ++i) Domain[static_cast<size_t>(i)] = NumberOf(d->ItemAt(i));
  }
  // Up to six coordinates are kept; an array of more is ignored.
  Coords = {};
  if (ShadingType == 2 || ShadingType == 3) {
    TPDFArray* c = ArrayOf(Entry(dict, "Coords"));
    if (c != nullptr && c->IsAllNumeric() && c->Count() <= 6)
      for (int32_t i = 0; i < c->Count(); ++i) Coords[static_cast<size_t>(i)] = NumberOf(c->ItemAt(i));
    Extend = {false, false};
    TPDFArray* e = ArrayOf(Entry(dict, "Extend"));
    if (e != nullptr && e->Count() == 2 && e->ItemAt(0) != nullptr && e->ItemAt(0)->KindTag() == 'B') {
      Extend[0] = static_cast<TPDFBoolean*>(e->ItemAt(0))->Value();
      if (e->ItemAt(1) != nullptr && e->ItemAt(1)->KindTag() == 'B')
        Extend[1] = static_cast<TPDFBoolean*>(e->ItemAt(1))->Value();
    }
  }
  TPDFObject* functionRef = dict->FindValue("Function", false);
  TPDFObject* functionObj = ResolveReference(functionRef);
  if (functionObj != nullptr && (functionObj->KindTag() == 'D' || functionObj->KindTag() == 'S')) {
    // A dictionary function gets a null stream in the guard; only a stream function is decrypted.
    TPDFStreamCryptGuard guard(functionObj->KindTag() == 'S' ? static_cast<TPDFStream*>(functionObj) : nullptr,
                               functionRef != nullptr && functionRef->KindTag() == 'I' ? functionRef : nullptr,
                               OnDecryptStream, OnEncryptStream);
    ShadingFunction = CreatePDFFunction(functionObj, OnFindObject);
    guard.Restore();
  }
  // A missing or non-numeric entry reads as 0.
  auto integer = [this, dict](const char* key) {
    TPDFObject* v = Entry(dict, key);
    return IsNumber(v) ? static_cast<TPDFNumeric*>(v)->AsInteger() : 0;
  };
  // Mesh types 4 to 7: type 5 has VerticesPerRow and no BitsPerFlag, the others BitsPerFlag.
  if (ShadingType >= 4 && ShadingType <= 7) {
    BitsPerCoordinate = integer("BitsPerCoordinate");
    BitsPerComponent = integer("BitsPerComponent");
    if (ShadingType != 5) BitsPerFlag = integer("BitsPerFlag");
    if (ShadingType == 5) VerticesPerRow = integer("VerticesPerRow");
    Decode.clear();
    TPDFArray* d = ArrayOf(Entry(dict, "Decode"));
    if (d != nullptr && d->IsAllNumeric())
      for (int32_t i = 0; i < d->Count(); ++i) Decode.push_back(NumberOf(d->ItemAt(i)));
  }
}

// The function's outputs, or without a function the inputs cut to ColorComponents, are converted;
// ShadingComponents is reused across calls.
void TOPLPattern::EvaluateShadingColor(const TPDFDoubleArray& inputs, TPDFRGBValues& rgb) {
  TPDFDoubleArray& components = ShadingComponents;
  if (ShadingFunction != nullptr) {
    ShadingFunction->Evaluate(inputs, components);
  } else {
    components.assign(inputs.begin(),
                      inputs.begin() + std::min<size_t>(inputs.size(), static_cast<size_t>(std::max(ColorComponents, 0))));
  }
  ComponentsToRGB(components, rgb);
}

// Tint spaces take precedence over the component count; with ColorComponents 0, or too few
// components for RGB or gray, rgb is left as passed in.
void TOPLPattern::ComponentsToRGB(const TPDFDoubleArray& components, TPDFRGBValues& rgb) {
  if (DeviceNSpace != nullptr) {
    DeviceNColor.assign(static_cast<size_t>(DeviceNSpace->ComponentCount), 0.0);
    std::copy_n(components.begin(), std::min(components.size(), DeviceNColor.size()), DeviceNColor.begin());
    DeviceNSpace->EvaluateComponents(DeviceNColor, true);
    SplitPacked(DeviceNSpace->ResultColor, rgb);
  } else if (SeparationSpace != nullptr) {
    SeparationSpace->EvaluateTint(components.empty() ? 0.0 : components[0], true);
    SplitPacked(SeparationSpace->ResultColor, rgb);
  } else if (ColorComponents == 3) {
    if (components.size() >= 3) rgb = {components[0], components[1], components[2]};
  } else if (ColorComponents == 4) {
    // CMYK needs exactly four components and a colour manager; otherwise it gives black.
    if (components.size() == 4 && ColorManager != nullptr)
      ColorManager->CMYKToRGB(TPDFCMYKValues{components[0], components[1], components[2], components[3]}, rgb);
    else
      rgb = {0, 0, 0};
  } else if (ColorComponents == 1) {
    if (!components.empty()) rgb = {components[0], components[0], components[0]};
  }
}

// Missing values read as 0; an unknown space, or RGB or CMYK without a colour manager, keeps the
// previous UncoloredColor while still recording the space name.
void TOPLPattern::SetUncoloredColor(const std::string& colorSpace, const std::vector<double>& values) {
  UncoloredColorSpace = colorSpace;
  auto v = [&values](size_t i) { return i < values.size() ? values[i] : 0.0; };
  if (colorSpace == "DeviceRGB" && ColorManager != nullptr) {
    UncoloredColor = ColorManager->RGBToColor(TPDFRGBValues{v(0), v(1), v(2)});
  } else if (colorSpace == "DeviceCMYK" && ColorManager != nullptr) {
    TPDFRGBValues rgb;
    ColorManager->CMYKToRGB(TPDFCMYKValues{v(0), v(1), v(2), v(3)}, rgb);
    UncoloredColor = ColorManager->RGBToColor(rgb);
  } else if (colorSpace == "DeviceGray") {
    UncoloredColor = PackRGBComponents(v(0), v(0), v(0));
  }
}

double TOPLPattern::GetBBox(int32_t index) const { return At(BBox, index); }
// Any axis other than 0 or 1 reads as a step of 1.
double TOPLPattern::GetStep(int32_t axis) const { return axis == 0 ? XStep : axis == 1 ? YStep : 1.0; }
double TOPLPattern::GetMatrixElement(int32_t index) const { return At(Matrix, index); }
double TOPLPattern::GetCoord(int32_t index) const { return At(Coords, index); }
bool TOPLPattern::GetExtend(int32_t index) const { return index == 0 ? Extend[0] : index == 1 ? Extend[1] : false; }
double TOPLPattern::GetDomain(int32_t index) const { return At(Domain, index); }
double TOPLPattern::GetShadingMatrixElement(int32_t index) const { return At(ShadingMatrix, index); }

// The static empty vector lets a pattern without stops still return a valid reference.
const std::vector<TPDFRGBValues>& TOPLPattern::Stops() const {
  static const std::vector<TPDFRGBValues> none;
  return Axial != nullptr ? Axial->Stops : none;
}

// Out-of-range stops and channels other than 0 to 2 give 0.
double TOPLPattern::GetStopColor(int32_t stop, int32_t channel) const {
  if (stop < 0 || stop >= GetStopCount()) return 0.0;
  const TPDFRGBValues& c = Stops()[static_cast<size_t>(stop)];
  return channel == 0 ? c.R : channel == 1 ? c.G : channel == 2 ? c.B : 0.0;
}
