// The Do operator: forms interpreted inside their box and matrix, images
// decoded once into the renderer's image cache and drawn or written to EPS.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"

TPDFImageCollection::TPDFImageCollection() = default;
TPDFImageCollection::TPDFImageCollection(TPDFImageCollection&&) noexcept = default;
TPDFImageCollection& TPDFImageCollection::operator=(TPDFImageCollection&&) noexcept = default;
TPDFImageCollection::~TPDFImageCollection() = default;

namespace {

// The numbers of an array that holds exactly Count of them (at least Count
// when AtLeast).
bool ReadNumbers(TPDFObject* Obj, double* Values, int32_t Count, bool AtLeast) {
  if (Obj == nullptr || Obj->KindTag() != 'A') return false;
  auto* array = static_cast<TPDFArray*>(Obj);
  if (AtLeast ? array->Count() < Count : array->Count() != Count) return false;
  for (int32_t i = 0; i < Count; ++i) {
    TPDFObject* item = array->ItemAt(i);
    if (item == nullptr || item->KindTag() != 'n') return false;
    Values[i] = static_cast<TPDFNumeric*>(item)->Value();
  }
  return true;
}

// What an image stream holds: its dictionary as written and its stored
// bytes. Two streams of one object number and generation in one store with
// the same digest decode alike.
uint64_t ImageStreamDigest(TPDFStream* Stream) {
  std::string dictionary;
  if (Stream->Dictionary() != nullptr) Stream->Dictionary()->WriteToString(dictionary);
  const std::string_view bytes = Stream->Bytes();
  const uint64_t a = std::hash<std::string_view>{}(dictionary);
  const uint64_t b = std::hash<std::string_view>{}(bytes);
  return a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2)) ^ (uint64_t{bytes.size()} << 32);
}

}  // namespace

void TPDFRenderer::TrimImageCache() {
  int64_t total = 0;
  for (const TPDFImageCollection& entry : ImageCache)
    if (entry.Decoder) total += std::max<int64_t>(entry.Decoder->GetDataSize(), 0);
  ImageCacheBytes = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
  if (total > kRendererImageCacheBytes || ImageCache.size() > kRendererImageCacheCount) {
    ImageCache.clear();
    ImageCacheBytes = 0;
  }
}

void TPDFRenderer::KeepReducedImages() {
  std::vector<TPDFImageCollection> kept;
  int64_t bytes = 0;
  // A picture decoded at its full size, or drawn over half the page or
  // more, stays when pages share it (an earlier page drew it too) and it
  // holds no more than the page's own pixels: a logo on every slide, not a
  // photo of one page, a scanned page or a scan larger than the page that
  // only a corner of shows. One kept already and not drawn since was
  // measured against the page it was drawn on.
  const int64_t pageBytes = Bitmap ? Bitmap->RowBytes() * Bitmap->Height() : 0;
  for (TPDFImageCollection& entry : ImageCache) {
    if (!entry.Decoder || !entry.Whole || kept.size() >= kRendererImageCacheCount) continue;
    const int64_t size = std::max<int64_t>(entry.Decoder->GetDataSize(), 0);
    const bool full = entry.Decoder->Reduction <= 1;
    const TPDFImageDecoder& d = *entry.Decoder;
    const bool pageSized = Bitmap && d.DrawnWidth > 0 && d.DrawnHeight > 0 &&
                           2 * d.DrawnWidth * d.DrawnHeight >= static_cast<double>(Bitmap->Width()) * Bitmap->Height();
    if ((full || pageSized) && !entry.FromEarlierPage && (!entry.Recurring || size > pageBytes)) {
      if (!entry.Recurring) {
        if (picturesLetGo_.size() >= kRendererPicturesLetGo) picturesLetGo_.erase(picturesLetGo_.begin());
        picturesLetGo_.push_back({entry.Store, entry.ObjectNumber, entry.Generation, entry.Digest});
      }
      continue;
    }
    if (bytes + size > kRendererKeptImageBytes) continue;
    bytes += size;
    entry.FromEarlierPage = true;
    kept.push_back(std::move(entry));
  }
  ImageCache = std::move(kept);
  ImageCacheBytes = static_cast<int32_t>(bytes);
}

TPDFImageDecoder* TPDFRenderer::CachedImage(TPDFIndRef* Ref, TPDFStream* Stream, double DrawnWidth,
                                            double DrawnHeight) {
  for (auto it = ImageCache.begin(); it != ImageCache.end(); ++it) {
    if (it->ObjectNumber != Ref->RefObjectNumber() || it->Generation != Ref->RefGeneration() || !it->Decoder)
      continue;
    TPDFImageDecoder& d = *it->Decoder;
    // A picture kept from an earlier page is used only where decoding it
    // afresh would give the same pixels, so that a page looks the same
    // whichever pages were drawn before it.
    const bool serves = it->FromEarlierPage
                            ? it->Store == Structure && it->Digest == ImageStreamDigest(Stream) &&
                                  d.DrawnWidth == DrawnWidth &&
                                  d.DrawnHeight == DrawnHeight && d.SkipICCProfile == Settings.ImageDecoderFlag &&
                                  d.ForEPS == Device().WritesPostScript()
                            : d.ServesDrawing(DrawnWidth, DrawnHeight);
    if (!serves) {
      ImageCache.erase(it);
      return nullptr;
    }
    it->FromEarlierPage = false;
    return &d;
  }
  return nullptr;
}

void TPDFRenderer::ClipToRectangle(double X0, double Y0, double X1, double Y1) {
  BeginPathIfNeeded();
  Device().ClipRectangle(X0, Y0, X1, Y1);
  Run->PathOpen = false;
}

void TPDFRenderer::ClipTextToRectangle(double X0, double Y0, double X1, double Y1) {
  double left = HUGE_VAL, bottom = HUGE_VAL, right = -HUGE_VAL, top = -HUGE_VAL;
  for (const auto& [x, y] : {std::pair{X0, Y0}, std::pair{X1, Y0}, std::pair{X1, Y1}, std::pair{X0, Y1}}) {
    const TPDFPoint p = TransformPointBy(MakePoint(x, y), Matrix);
    left = std::min(left, p.X), right = std::max(right, p.X);
    bottom = std::min(bottom, p.Y), top = std::max(top, p.Y);
  }
  // A box that cannot be placed narrows nothing.
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top)) return;
  std::array<double, 4>& clip = Run->State.TextClip;
  clip = {std::max(clip[0], left), std::max(clip[1], bottom), std::min(clip[2], right), std::min(clip[3], top)};
}

void TPDFRenderer::ImageDrawingMatrix(double (&M)[6]) const { ImageDrawingMatrixOf(Matrix, M); }

void TPDFRenderer::ImageDrawingMatrixOf(const TPDFMatrix& Image, double (&M)[6]) {
  M[0] = Image.A, M[1] = Image.B, M[2] = Image.C, M[3] = Image.D, M[4] = Image.E, M[5] = Image.F;
  // Straight: the image's x runs along the device's x (A, D) or along its
  // y (B, C, a quarter turn).
  const double scale = std::fabs(M[0]) + std::fabs(M[1]) + std::fabs(M[2]) + std::fabs(M[3]);
  const double slant = 1e-9 * scale;
  // A side of fewer pixels than this covers every pixel it touches.
  constexpr double kThin = 4;
  // Less than this of a pixel is not counted as touching it.
  constexpr double kGrace = 0.01;
  auto widen = [](double& origin, double& extent) {
    if (!(std::fabs(extent) < kThin) || extent == 0 || !(std::fabs(origin) < 1e9)) return;
    const double low = std::floor(std::min(origin, origin + extent) + kGrace);
    const double high = std::max(std::ceil(std::max(origin, origin + extent) - kGrace), low + 1);
    origin = extent > 0 ? low : high;
    extent = extent > 0 ? high - low : low - high;
  };
  if (std::fabs(M[1]) <= slant && std::fabs(M[2]) <= slant) {
    widen(M[4], M[0]);
    widen(M[5], M[3]);
  } else if (std::fabs(M[0]) <= slant && std::fabs(M[3]) <= slant) {
    widen(M[4], M[2]);
    widen(M[5], M[1]);
  }
}

bool TPDFRenderer::ImageColorSpaceKnown(TPDFDictionary* Image) {
  TPDFObject* mask = ResolveObject(Image->FindValue("ImageMask", false));
  if (mask != nullptr && mask->KindTag() == 'B' && static_cast<TPDFBoolean*>(mask)->Value()) return true;
  TPDFObject* space = ResolveObject(Image->FindValue("ColorSpace", false));
  if (space == nullptr || space->KindTag() != 'N') return true;
  const std::string& name = static_cast<TPDFName*>(space)->Value();
  static constexpr const char* kDeviceNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "G", "RGB", "CMYK"};
  for (const char* known : kDeviceNames)
    if (name == known) return true;
  return false;
}

void TPDFRenderer::DrawXObject(const std::string& Name) {
  TPDFRenderRun& r = *Run;
  if (!r.ContentVisible || Structure == nullptr) return;
  const std::string operand = ResourceName(Name);
  if (r.Resources == nullptr || operand.size() < 2 || operand[0] != '/') return;
  TPDFObject* xobjects = ResolveObject(r.Resources->FindValue("XObject", false));
  if (xobjects == nullptr || xobjects->KindTag() != 'D') return;
  TPDFObject* entry = static_cast<TPDFDictionary*>(xobjects)->FindValue(std::string_view(operand).substr(1), false);
  TPDFObject* reference = nullptr;
  std::string key;
  if (entry != nullptr && entry->KindTag() == 'I') {
    reference = entry;
    entry->WriteToString(key);
    std::replace(key.begin(), key.end(), ' ', '.');
    entry = ResolveObject(entry);
  }
  if (entry == nullptr || entry->KindTag() != 'S') return;
  auto* stream = static_cast<TPDFStream*>(entry);
  TPDFDictionary* dict = stream->Dictionary();
  if (dict == nullptr) return;

  if (!XObjectVisible(dict->FindValue("OC", false), true)) return;

  double box[4] = {0, 0, 0, 0};
  const bool hasBox = ReadNumbers(ResolveObject(dict->FindValue("BBox", false)), box, 4, false);
  TPDFObject* subtype = ResolveObject(dict->FindValue("Subtype", false));
  const std::string kind = subtype != nullptr && subtype->KindTag() == 'N' ? static_cast<TPDFName*>(subtype)->Value() : "";

  if (kind == "Form") {
    if (NestingDepth > 1) {
      if (NestedFormsLeft <= 0) return;
      --NestedFormsLeft;
    }
    double m[6] = {1, 0, 0, 1, 0, 0};
    const bool hasMatrix = ReadNumbers(ResolveObject(dict->FindValue("Matrix", false)), m, 6, false);
    const TPDFMatrix formMatrix = MakeMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    InheritedResources = r.Resources;
    // The form's matrix applies inside the saved state, so that restoring
    // it undoes it.
    PushGraphicsState();
    if (hasMatrix) Device().Transform(formMatrix);
    // The form's text shows only within its box: the state the form's
    // content starts from carries that clip.
    if (hasBox) ClipTextToRectangle(box[0], box[1], box[2], box[3]);
    r.State.Matrix = Matrix;
    SavedState = r.State;
    InheritState = true;
    if (hasBox) ClipToRectangle(box[0], box[1], box[2], box[3]);
    double groupAlpha = 1;
    uint8_t groupBlend = 0;
    const bool grouped = BeginGroupLayer(dict, hasBox ? box : nullptr, groupAlpha, groupBlend);
    RenderContent(r.Canvas, stream, std::string(), reference);
    if (grouped) Device().EndLayer(groupAlpha, groupBlend, nullptr);
    InheritState = false;
    PopGraphicsState(true);
    return;
  }
  TPDFRenderDevice& device = Device();
  if (kind != "Image" || !device.DrawsImages()) return;
  if (!ImageColorSpaceKnown(dict)) return;

  // The device pixels the image's sides cover: a picture drawn much smaller
  // than its samples is decoded smaller. Written output keeps every sample.
  const bool drawnToDevice = device.DecodesForPixels();
  const double drawnWidth = drawnToDevice ? std::hypot(Matrix.A, Matrix.B) : 0;
  const double drawnHeight = drawnToDevice ? std::hypot(Matrix.C, Matrix.D) : 0;
  TPDFImageDecoder* decoder =
      reference != nullptr ? CachedImage(static_cast<TPDFIndRef*>(reference), stream, drawnWidth, drawnHeight)
                           : nullptr;
  device.PlaceImage();
  std::unique_ptr<TPDFImageDecoder> owned;
  if (decoder == nullptr) {
    owned = std::make_unique<TPDFImageDecoder>();
    TPDFImageDecoder& d = *owned;
    d.ForEPS = device.WritesPostScript();
    d.SetColorManager(ColorManager.get());
    d.OnFindObject = OnFindObject;
    d.OnDecryptStream = OnDecryptStream;
    d.OnEncryptStream = OnEncryptStream;
    d.Structure = Structure;
    d.SkipICCProfile = Settings.ImageDecoderFlag;
    d.CachedProfile = r.ICCText;
    d.CachedProfileObject = r.ICCIndex;
    d.DrawnWidth = drawnWidth;
    d.DrawnHeight = drawnHeight;
    d.Budget = &DecodeBudget();
    if (reference != nullptr && OnDecryptStream) OnDecryptStream(stream, reference);
    ++imagesDecoded_;
    try {
      d.LoadImageObject(stream);
    } catch (const std::exception&) {
      d.Failed = true;
    }
    if (reference != nullptr && OnEncryptStream) OnEncryptStream(stream, reference);
    if (d.CachedProfile != r.ICCText) {
      r.ICCText = d.CachedProfile;
      r.ICCIndex = d.CachedProfileObject;
    }
    // A picture the page's budget stopped is reported as failed, whether it
    // failed or simply came out empty, and the page as not drawn whole.
    if (d.Failed || DecodeBudget().Spent()) MessageText = "Error rendering image";
    if (d.Failed && DecodeBudget().Spent()) ContentIncomplete = true;
    if (d.Failed) return;
    decoder = owned.get();
    TrimImageCache();
    // An image reached without a reference cannot be found again: it is
    // drawn and freed.
    if (reference != nullptr) {
      auto* ref = static_cast<TPDFIndRef*>(reference);
      TPDFImageCollection entry;
      entry.ObjectNumber = ref->RefObjectNumber();
      entry.Generation = ref->RefGeneration();
      entry.Reference = reference;
      entry.Store = Structure;
      entry.Digest = ImageStreamDigest(stream);
      entry.Whole = !DecodeBudget().Spent();
      for (const TPictureLetGo& gone : picturesLetGo_)
        if (gone.Store == entry.Store && gone.ObjectNumber == entry.ObjectNumber &&
            gone.Generation == entry.Generation && gone.Digest == entry.Digest)
          entry.Recurring = true;
      entry.Decoder = std::move(owned);
      ImageCache.push_back(std::move(entry));
      const int64_t total = int64_t{ImageCacheBytes} + std::max<int64_t>(decoder->GetDataSize(), 0);
      ImageCacheBytes = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    }
  }
  device.DrawImage(*decoder, key, nullptr);
}
