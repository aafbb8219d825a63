// The image decoder: the decoder object, the image dictionary, colour
// spaces, masks and the chain of general filters.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryAscii85.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryImageTransform.h"
#include "CorvanPDFLibraryLZW.h"
#include "CorvanPDFLibraryStructure.h"
#include "Classes.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// Colour spaces nest (an Indexed base inside an Indexed space, reached
// through references); deeper nesting than this is not a colour space.
constexpr int32_t kMaxColorSpaceDepth = 8;

// The decoder keeps a profile compressed. Pictures drawn by different
// renderers (a pattern cell, a form, the next page) often share one profile:
// the last one compressed on this thread is kept with its compressed text,
// up to this size, so that the next picture with the same bytes skips the
// compressor.
constexpr size_t kMaxRememberedProfileBytes = size_t{1} << 20;

std::string CompressedProfile(const std::string& profile) {
  thread_local std::string lastProfile;
  thread_local std::string lastCompressed;
  thread_local bool remembered = false;
  if (remembered && profile == lastProfile) return lastCompressed;
  std::string compressed = EncodeFlateString(profile);
  if (profile.size() <= kMaxRememberedProfileBytes) {
    lastProfile = profile;
    lastCompressed = compressed;
    remembered = true;
  }
  return compressed;
}

std::string ObjectText(TPDFObject* obj) {
  std::string text;
  if (obj) obj->WriteToString(text);
  return text;
}

// Calls the decrypt hook for a stream reached through a reference, and the
// re-encrypt hook when the guard goes, also when reading raised.
class TStreamCryptScope {
public:
  TStreamCryptScope(TPDFStream* stream, TPDFObject* ref, const TPDFStreamCryptEvent& decrypt,
                    const TPDFStreamCryptEvent& encrypt)
      : stream_(stream), ref_(ref), encrypt_(encrypt) {
    active_ = ref_ != nullptr && dynamic_cast<TPDFIndRef*>(ref_) != nullptr;
    if (active_ && decrypt) decrypt(stream_, ref_);
  }
  ~TStreamCryptScope() {
    if (active_ && encrypt_) encrypt_(stream_, ref_);
  }
  TStreamCryptScope(const TStreamCryptScope&) = delete;
  TStreamCryptScope& operator=(const TStreamCryptScope&) = delete;

private:
  TPDFStream* stream_;
  TPDFObject* ref_;
  const TPDFStreamCryptEvent& encrypt_;
  bool active_ = false;
};

thread_local int32_t colorSpaceDepth = 0;

class TDepthScope {
public:
  TDepthScope() { ++colorSpaceDepth; }
  ~TDepthScope() { --colorSpaceDepth; }
  TDepthScope(const TDepthScope&) = delete;
  TDepthScope& operator=(const TDepthScope&) = delete;
  bool TooDeep() const { return colorSpaceDepth > kMaxColorSpaceDepth; }
};

int32_t ParmInteger(const TOrvelPDFStringList& list, const char* key, int32_t defaultValue) {
  return TextToIntegerDef(list.GetValueOfKey(key), defaultValue);
}

bool IsFinalFilterName(const std::string& name) {
  return name == "DCTDecode" || name == "DCT" || name == "JPEGDecode" || name == "CCITTFaxDecode" ||
         name == "CCF" || name == "JBIG2Decode" || name == "JPXDecode";
}

// The predictor of a FlateDecode step from its decode parameters.
TPDFFlateParms FlateParmsOf(const TOrvelPDFStringList& parms) {
  TPDFFlateParms p;
  p.Predictor = ParmInteger(parms, "Predictor", 1);
  p.Colors = ParmInteger(parms, "Colors", 1);
  p.BitsPerComponent = ParmInteger(parms, "BitsPerComponent", 8);
  p.Columns = ParmInteger(parms, "Columns", 1);
  return p;
}

}  // namespace

const char* const InlineImageDeviceNames = "/DeviceGray/DeviceRGB/DeviceCMYK/Indexed";

TPDFImageDecoder::TPDFImageDecoder() : Bitmap(std::make_unique<TBitmap>()) {
  InitGDIPlusSettings(Settings);
  CreateOwnColorManager();
}

TPDFImageDecoder::~TPDFImageDecoder() { FreeColorObjects(); }

namespace {
int64_t imageObjectsLoaded = 0;
}  // namespace

int64_t ImageObjectsLoaded() { return imageObjectsLoaded; }

void TPDFImageDecoder::LoadImageObject(TPDFObject* image) {
  ++imageObjectsLoaded;
  ImageObject = image;
  Structure = image ? image->Owner() : nullptr;
  ReadImageDictionary();
}

namespace {
int64_t maxPixels = int64_t{1} << 28;
}  // namespace

int64_t ImageDecoderMaxPixels() { return maxPixels; }

bool ExceedsPixelBudget(int64_t Width, int64_t Height) {
  if (Width < 0 || Height < 0) return true;
  // Both sides fit in 32 bits where they come from, so the product cannot
  // overflow.
  return std::max<int64_t>(Width, 1) * std::max<int64_t>(Height, 1) > maxPixels;
}

namespace {

// The longest row of samples read through the filters as it is converted;
// a picture of longer rows is decoded whole, within the bounds of that.
constexpr int64_t kLongestReadSampleRow = int64_t{1} << 24;

}  // namespace

bool TPDFImageDecoder::ConvertsWhileInflating() const {
  const int64_t rowBytes = SampleRowBytes();
  return OutputMode == 0 && std::isfinite(DrawnWidth) && std::isfinite(DrawnHeight) && DrawnWidth > 0 &&
         DrawnHeight > 0 && rowBytes > 0 && rowBytes <= kLongestReadSampleRow;
}

namespace {

// The largest power of two up to most that Width x Height samples can be
// made smaller by and still cover the drawn size.
int32_t ReductionUpTo(int32_t most, int64_t Width, int64_t Height, double DrawnWidth, double DrawnHeight) {
  if (!std::isfinite(DrawnWidth) || !std::isfinite(DrawnHeight) || DrawnWidth <= 0 || DrawnHeight <= 0) return 1;
  // An empty picture has nothing to make smaller.
  if (Width < 1 || Height < 1) return 1;
  // A pixel short of the drawn size is no loss: the drawing spreads it.
  const auto enough = [](int64_t size, int32_t factor, double drawn) {
    return static_cast<double>((size + factor - 1) / factor) >= drawn - 1;
  };
  int32_t factor = 1;
  while (factor < most && enough(Width, 2 * factor, DrawnWidth) && enough(Height, 2 * factor, DrawnHeight))
    factor *= 2;
  return factor;
}

}  // namespace

int32_t ImageReduction(int64_t Width, int64_t Height, double DrawnWidth, double DrawnHeight) {
  return ReductionUpTo(8, Width, Height, DrawnWidth, DrawnHeight);
}

int32_t StencilMaskReduction(int64_t Width, int64_t Height, double DrawnWidth, double DrawnHeight) {
  return ReductionUpTo(kMaxStencilReduction, Width, Height, DrawnWidth, DrawnHeight);
}

int64_t SetImageDecoderMaxPixels(int64_t Pixels) {
  const int64_t previous = maxPixels;
  maxPixels = Pixels;
  return previous;
}

TPDFObject* TPDFImageDecoder::ResolveObject(TPDFObject* obj) {
  if (OnFindObject) return OnFindObject(obj);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(obj)) return ref->Resolve();
  return obj;
}

TPDFObject* TPDFImageDecoder::LookUp(TPDFObject* dictionary, const char* key) {
  auto* dict = dynamic_cast<TPDFDictionary*>(dictionary);
  if (!dict) return nullptr;
  TPDFObject* value = dict->FindValue(key, false);
  if (dynamic_cast<TPDFIndRef*>(value)) value = ResolveObject(value);
  return value;
}

// Whether a Filter entry names the JPEG coding and nothing else.
bool TPDFImageDecoder::IsJPEGCodingAlone(TPDFObject* filter) {
  if (auto* filters = dynamic_cast<TPDFArray*>(filter)) {
    if (filters->Count() != 1) return false;
    filter = filters->ItemAt(0);
    if (dynamic_cast<TPDFIndRef*>(filter)) filter = ResolveObject(filter);
  }
  auto* name = dynamic_cast<TPDFName*>(filter);
  return name && (name->Value() == "DCTDecode" || name->Value() == "DCT" || name->Value() == "JPEGDecode");
}

void TPDFImageDecoder::ReadImageDictionary() {
  auto* stream = dynamic_cast<TPDFStream*>(ImageObject);
  if (!stream || !stream->Dictionary()) return;
  TPDFDictionary* dict = stream->Dictionary();

  auto integerOf = [](TPDFObject* value) {
    auto* number = dynamic_cast<TPDFNumeric*>(value);
    return number ? number->AsInteger() : 0;
  };
  Width = integerOf(LookUp(dict, "Width"));
  Height = integerOf(LookUp(dict, "Height"));

  TPDFObject* value = LookUp(dict, "Decode");
  Decode = dynamic_cast<TPDFArray*>(value) ? ObjectText(value) : std::string();

  value = LookUp(dict, "DecodeParms");
  if (dynamic_cast<TPDFDictionary*>(value))
    DecodeParms = "[ " + ObjectText(value) + " ]";
  else if (dynamic_cast<TPDFArray*>(value))
    DecodeParms = ObjectText(value);
  else
    DecodeParms.clear();

  ColorSpace.clear();
  ReadColorSpace(LookUp(dict, "ColorSpace"), ColorSpace);
  BitsPerComponent = integerOf(LookUp(dict, "BitsPerComponent"));

  if (auto* imageMask = dynamic_cast<TPDFBoolean*>(dict->FindValue("ImageMask", false));
      imageMask && imageMask->Value()) {
    if (BitsPerComponent == 0) BitsPerComponent = 1;
    if (IsMaskDecoder) {
      ColorSpace = "DeviceGray";
      Decode = TextStartsWith(Decode, "[ 1 0") ? std::string() : std::string("[ 1 0 ]");
    } else {
      MaskKind = 1;
    }
  }

  value = LookUp(dict, "Filter");
  Filter = value ? ObjectText(value) : std::string();
  if (OutputMode != 2 && IsJPEGCodingAlone(value)) {
    Data.clear();
    CodedBytes = stream->Bytes();
  } else {
    Data = std::string(stream->Bytes());
    CodedBytes = {};
  }

  if (auto* interpolate = dynamic_cast<TPDFBoolean*>(LookUp(dict, "Interpolate")))
    Interpolate = interpolate->Value();

  if (!IsMaskDecoder) {
    if (MaskKind == 0) {
      TPDFObject* smask = dict->FindValue("SMask", false);
      if (smask) ReadMask(smask, 3);
    }
    if (MaskKind == 0) {
      TPDFObject* mask = dict->FindValue("Mask", false);
      TPDFObject* resolved = dynamic_cast<TPDFIndRef*>(mask) ? ResolveObject(mask) : mask;
      if (dynamic_cast<TPDFStream*>(resolved)) {
        ReadMask(mask, 2);
      } else if (auto* key = dynamic_cast<TPDFArray*>(resolved)) {
        ColorKey.assign(static_cast<size_t>(key->Count()), 0.0);
        for (int32_t i = 0; i < key->Count(); ++i)
          if (auto* number = dynamic_cast<TPDFNumeric*>(key->ItemAt(i)))
            ColorKey[static_cast<size_t>(i)] = number->Value();
        MaskKind = 4;
      }
    }
  }

  ApplyFilters();
  CodedBytes = {};
  UnmultiplyMatte();
}

void TPDFImageDecoder::ReadMask(TPDFObject* value, uint8_t kind) {
  TPDFObject* ref = dynamic_cast<TPDFIndRef*>(value) ? value : nullptr;
  auto* stream = dynamic_cast<TPDFStream*>(ref ? ResolveObject(value) : value);
  if (!stream) return;

  TPDFImageDecoder maskDecoder;
  maskDecoder.IsMaskDecoder = true;
  maskDecoder.OnFindObject = OnFindObject;
  maskDecoder.OnDecryptStream = OnDecryptStream;
  maskDecoder.OnEncryptStream = OnEncryptStream;
  // The mask covers the picture's place: it is made smaller for it alike.
  maskDecoder.DrawnWidth = DrawnWidth;
  maskDecoder.DrawnHeight = DrawnHeight;
  maskDecoder.Budget = Budget;
  if (OutputMode == 2) {
    maskDecoder.OutputMode = 2;
    maskDecoder.RawCanvas = RawCanvas;
  }
  {
    TStreamCryptScope crypt(stream, ref, OnDecryptStream, OnEncryptStream);
    maskDecoder.LoadImageObject(stream);
  }

  if (OutputMode == 2) {
    if (maskDecoder.RawImage) {
      RawMask = std::move(maskDecoder.RawImage);
      MaskDecode = maskDecoder.Decode;
      MaskKind = kind;
    }
  } else if (maskDecoder.Bitmap) {
    // The mask decoder goes now: its picture moves over.
    MaskBitmap = std::move(maskDecoder.Bitmap);
    MaskDecode = maskDecoder.Decode;
    MaskKind = kind;
    if (auto* matte = dynamic_cast<TPDFArray*>(kind == 3 ? LookUp(stream->Dictionary(), "Matte") : nullptr)) {
      Matte.assign(static_cast<size_t>(matte->Count()), 0.0);
      for (int32_t i = 0; i < matte->Count(); ++i)
        if (auto* number = dynamic_cast<TPDFNumeric*>(ResolveObject(matte->ItemAt(i))))
          Matte[static_cast<size_t>(i)] = number->Value();
    }
  }
}

void TPDFImageDecoder::ReadColorSpace(TPDFObject* colorSpace, std::string& name) {
  TDepthScope depth;
  if (depth.TooDeep()) return;
  if (dynamic_cast<TPDFIndRef*>(colorSpace)) colorSpace = ResolveObject(colorSpace);
  if (auto* asName = dynamic_cast<TPDFName*>(colorSpace)) {
    name = asName->Value();
    return;
  }
  auto* array = dynamic_cast<TPDFArray*>(colorSpace);
  if (!array || array->Count() < 1) return;
  auto* first = dynamic_cast<TPDFName*>(array->ItemAt(0));
  if (!first) return;
  auto item = [&](int32_t index) {
    TPDFObject* obj = array->ItemAt(index);
    return dynamic_cast<TPDFIndRef*>(obj) ? ResolveObject(obj) : obj;
  };

  const std::string& family = first->Value();
  if (family == "DeviceGray" || family == "CalGray") {
    name = "DeviceGray";
  } else if (family == "DeviceRGB" || family == "CalRGB") {
    name = "DeviceRGB";
  } else if (family == "DeviceCMYK") {
    name = "DeviceCMYK";
  } else if (family == "Indexed") {
    name = "Indexed";
    BaseColorSpace.clear();
    ReadColorSpace(item(1), BaseColorSpace);
    auto* high = dynamic_cast<TPDFNumeric*>(item(2));
    HighValue = high ? high->AsInteger() : -1;
    TPDFObject* lookupRef = array->ItemAt(3);
    TPDFObject* lookup = item(3);
    if (auto* text = dynamic_cast<TPDFString*>(lookup)) {
      LookupTable = text->Value();
    } else if (auto* stream = dynamic_cast<TPDFStream*>(lookup)) {
      TStreamCryptScope crypt(stream, lookupRef, OnDecryptStream, OnEncryptStream);
      LookupTable.clear();
      stream->Decode(LookupTable);
    }
  } else if (family == "ICCBased") {
    if (array->Count() >= 2) {
      if (auto* stream = dynamic_cast<TPDFStream*>(item(1))) {
        if (CachedProfileObject == stream->ObjectNumber()) {
          ICCProfile = CachedProfile;
        } else {
          std::string profile;
          stream->Decode(profile);
          ICCProfile = CompressedProfile(profile);
          CachedProfile = ICCProfile;
          CachedProfileObject = stream->ObjectNumber();
        }
        if (auto* alternate = dynamic_cast<TPDFName*>(LookUp(stream->Dictionary(), "Alternate")))
          name = alternate->Value();
        if (name.empty()) {
          if (auto* n = dynamic_cast<TPDFNumeric*>(LookUp(stream->Dictionary(), "N"))) {
            switch (n->AsInteger()) {
              case 1: name = "DeviceGray"; break;
              case 3: name = "DeviceRGB"; break;
              case 4: name = "DeviceCMYK"; break;
              default: break;
            }
          }
        }
      }
    }
  } else if (family == "DeviceN") {
    name = "DeviceN";
    LoadDeviceNSpace(array);
  } else if (family == "Lab") {
    name = "Lab";
    LoadLabSpace(array);
  } else if (family == "Separation") {
    name = "Separation";
    LoadSeparationSpace(array);
  }
}

void TPDFImageDecoder::ReadDecodeParms(TPDFObject* dictionary, TOrvelPDFStringList& list) {
  list.Clear();
  auto* dict = dynamic_cast<TPDFDictionary*>(dictionary);
  if (!dict) return;
  for (int32_t i = 0; i < dict->Count(); ++i) {
    TPDFDictionaryEntry entry = dict->EntryAt(i);
    if (!entry.Key) continue;
    TPDFObject* value = entry.Value;
    if (dynamic_cast<TPDFIndRef*>(value)) value = ResolveObject(value);
    list.Add(entry.Key->Value() + "=" + ObjectText(value));
  }
}

void TPDFImageDecoder::ApplyFilters() {
  // Once the page's budget is spent no further picture is decoded.
  if (Budget != nullptr && Budget->Spent()) {
    Failed = true;
    return;
  }
  TOrvelPDFStringList parms;
  std::string finalFilter;
  TPDFObject* finalParms = nullptr;
  TPDFObject* globalsRef = nullptr;

  if (FindSubstring("[", Filter) == 0) Filter = "[ " + TrimText(Filter) + " ]";

  TPDFStructure store;
  if (Structure) store.OnLookup = Structure->OnLookup;
  auto* filters = dynamic_cast<TPDFArray*>(store.ParseText(Filter));
  auto* parameters = dynamic_cast<TPDFArray*>(store.ParseText(DecodeParms));

  // A picture drawn from its samples reads them through a reader per
  // filter while they are converted, so that they are never held whole:
  // the filters up to the last one no reader takes (ASCII85, predictors
  // on long rows) are applied to Data first, and the readers take the
  // rest. With an image coding in the chain, none is read so.
  int32_t readFrom = -1;
  if (ConvertsWhileInflating()) readFrom = filters ? FirstReadFilter(*filters, parameters) : 0;
  if (filters) {
    if (!parameters) parameters = store.NewArray();
    while (parameters->Count() < filters->Count()) parameters->Add(store.NewNull());

    for (int32_t index = 0; filters->Count() > 0; ++index) {
      if (index == readFrom) {
        ReadSamplesThrough(*filters, *parameters);
        break;
      }
      TPDFDictionary* dict = nullptr;
      if (const std::string* filterName = FilterAt(*filters, parameters, 0, dict)) {
        const std::string& name = *filterName;
        // A general filter cannot apply to data that still carries an image
        // coding; it is passed over once a final filter has been met.
        const bool stillCoded = !finalFilter.empty();

        if (name == "LZWDecode" || name == "LZW") {
          if (!stillCoded) {
            ReadDecodeParms(dict, parms);
            TPDFLZWDecompressor lzw;
            lzw.FillOrder = 1;
            lzw.InitialCodeSize = 9;
            lzw.EarlyChange = ParmInteger(parms, "EarlyChange", 1) == 1;
            if (ParmInteger(parms, "Predictor", 0) < 1) {
              Data = lzw.Decode(Data);
            } else {
              TPDFLZWParms p;
              p.Predictor = ParmInteger(parms, "Predictor", 1);
              p.Colors = ParmInteger(parms, "Colors", 1);
              p.BitsPerComponent = ParmInteger(parms, "BitsPerComponent", 8);
              p.Columns = ParmInteger(parms, "Columns", 1);
              p.ExpandedTo8Bits = false;
              p.ColorSpace = ColorSpace;
              Data = lzw.DecodeWithParms(Data, p);
            }
          }
        } else if (name == "RunLengthDecode" || name == "RL") {
          if (!stillCoded) Data = DecodeRunLength(Data);
        } else if (name == "FlateDecode" || name == "Fl") {
          if (!stillCoded) {
            ReadDecodeParms(dict, parms);
            // The last filter gives the samples, whose size is known.
            const bool last = filters->Count() == 1;
            if (parms.GetCount() == 0) {
              Data = DecodeFlateString(Data, DecodeOutputLimit(), last ? static_cast<size_t>(SampleBytes()) : 0);
            } else {
              TPDFFlateParms p = FlateParmsOf(parms);
              p.ColorSpace = ColorSpace;
              if (last) p.ExpectedRows = std::max(Height, 0);
              Data = DecodeFlateWithPredictor(Data, p);
            }
          }
        } else if (name == "ASCIIHexDecode" || name == "AHx") {
          if (!stillCoded) Data = DecodeASCIIHex("<" + Data + ">");
        } else if (name == "ASCII85Decode" || name == "A85") {
          if (!stillCoded) Data = DecodeASCII85(Data);
        } else if (name == "DCTDecode" || name == "DCT" || name == "JPEGDecode") {
          finalFilter = "DCTDecode";
          finalParms = dict;
        } else if (name == "CCITTFaxDecode" || name == "CCF") {
          finalFilter = "CCITTFaxDecode";
          finalParms = dict;
        } else if (name == "JBIG2Decode") {
          finalFilter = "JBIG2Decode";
          if (dict) {
            TPDFObject* globals = dict->FindValue("JBIG2Globals", false);
            if (dynamic_cast<TPDFIndRef*>(globals)) globalsRef = globals;
          }
        } else if (name == "JPXDecode") {
          finalFilter = "JPXDecode";
          finalParms = dict;
        }
      }
      filters->Delete(0);
      parameters->Delete(0);
    }
  }

  // Samples that no reader is left for are read from Data as they are.
  if (readFrom >= 0 && !SampleReader) SampleReader = NewBytesReader(Data);

  ReadDecodeParms(finalParms, parms);

  if (OutputMode == 2) {
    if (Data.empty()) return;
    RawData.assign(Data.begin(), Data.end());
    Data.clear();
    if (finalFilter.empty())
      CreateRawImage();
    else if (finalFilter == "DCTDecode")
      DecodeRawDCT();
    else if (finalFilter == "CCITTFaxDecode")
      DecodeRawCCITT(parms);
    else if (finalFilter == "JPXDecode")
      DecodeRawJPX();
    else if (finalFilter == "JBIG2Decode")
      DecodeRawJBIG2(globalsRef);
    PrepareRawImage();
    return;
  }
  if (finalFilter.empty())
    SamplesToBitmap();
  else if (finalFilter == "DCTDecode")
    DecodeDCT();
  else if (finalFilter == "CCITTFaxDecode")
    DecodeCCITT(parms);
  else if (finalFilter == "JPXDecode")
    DecodeJPX();
  else if (finalFilter == "JBIG2Decode")
    DecodeJBIG2(globalsRef);
  // The coded images the libraries decode at their full size only (a CCITT
  // picture is made smaller while it is decoded, once).
  if (!EncodedImage && !Failed &&
      ((finalFilter == "CCITTFaxDecode" && Reduction == 1) || finalFilter == "JBIG2Decode" ||
       finalFilter == "JPXDecode"))
    ReduceDecodedBitmap();
}

const std::string* TPDFImageDecoder::FilterAt(TPDFArray& filters, TPDFArray* parameters, int32_t index,
                                               TPDFDictionary*& parms) {
  TPDFObject* item = filters.ItemAt(index);
  if (dynamic_cast<TPDFIndRef*>(item)) item = ResolveObject(item);
  auto* name = dynamic_cast<TPDFName*>(item);
  TPDFObject* parm = parameters && index < parameters->Count() ? parameters->ItemAt(index) : nullptr;
  if (dynamic_cast<TPDFIndRef*>(parm)) parm = ResolveObject(parm);
  parms = dynamic_cast<TPDFDictionary*>(parm);
  return name ? &name->Value() : nullptr;
}

std::vector<TPDFReadFilter> TPDFImageDecoder::ReadFiltersOf(TPDFArray& filters, TPDFArray* parameters, bool& coded) {
  std::vector<TPDFReadFilter> reading(static_cast<size_t>(std::max(filters.Count(), 0)));
  coded = false;
  for (int32_t i = 0; i < filters.Count(); ++i) {
    TPDFDictionary* dict = nullptr;
    const std::string* filterName = FilterAt(filters, parameters, i, dict);
    if (!filterName) continue;
    const std::string& name = *filterName;
    if (IsFinalFilterName(name)) coded = true;
    TOrvelPDFStringList parms;
    ReadDecodeParms(dict, parms);
    TPDFReadFilter& r = reading[static_cast<size_t>(i)];
    r.Parms = FlateParmsOf(parms);
    if (name == "FlateDecode" || name == "Fl") {
      r.Kind = TPDFReadFilterKind::Flate;
      r.Rows = parms.GetCount() > 0;
    } else if (name == "LZWDecode" || name == "LZW") {
      r.Kind = TPDFReadFilterKind::LZW;
      r.EarlyChange = ParmInteger(parms, "EarlyChange", 1) == 1;
    } else if (name == "RunLengthDecode" || name == "RL") {
      r.Kind = TPDFReadFilterKind::RunLength;
    } else if (name == "ASCIIHexDecode" || name == "AHx") {
      r.Kind = TPDFReadFilterKind::ASCIIHex;
    } else if (name == "ASCII85Decode" || name == "A85") {
      r.Kind = TPDFReadFilterKind::ASCII85;
    }
  }
  return reading;
}

int32_t TPDFImageDecoder::FirstReadFilter(TPDFArray& filters, TPDFArray* parameters) {
  bool coded = false;
  const std::vector<TPDFReadFilter> reading = ReadFiltersOf(filters, parameters, coded);
  // The last filter's rows are worked out only as far as the samples need.
  return coded ? -1 : static_cast<int32_t>(FirstReaderFilter(reading, true));
}

void TPDFImageDecoder::ReadSamplesThrough(TPDFArray& filters, TPDFArray& parameters) {
  // The samples the picture calls for, which the last filter need not
  // work out beyond.
  const auto wanted = static_cast<size_t>(SampleRowBytes() * std::max(Height, 0));
  bool coded = false;
  SampleReader = NewFilterReaders(Data, nullptr, ReadFiltersOf(filters, &parameters, coded), wanted);
}
