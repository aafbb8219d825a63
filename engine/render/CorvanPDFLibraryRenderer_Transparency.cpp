// Transparency on a canvas that layers: soft masks set by gs, forms that
// are transparency groups, and blend modes other than Normal. Painting that
// one of them governs goes to a layer of the canvas, which is then put onto
// what lies below through the mask, the group's alpha or the blend mode.
// Canvases that do not layer (metafiles, printers, EPS) paint as before.
#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibrarySoftmask.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

TPDFDictionary* AsDictionary(TPDFObject* obj) {
  return obj != nullptr && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

bool BooleanEntry(TPDFDictionary* dict, const char* key, TPDFRenderer& r) {
  TPDFObject* v = r.ResolveObject(dict->FindValue(key, false));
  return v != nullptr && v->KindTag() == 'B' && static_cast<TPDFBoolean*>(v)->Value();
}

}  // namespace

void TPDFRenderer::ApplySoftMask(TPDFObject* SMask) {
  TPDFRenderRun& r = *Run;
  if (SMask == nullptr || OutputKind == 3 || OutputKind == 5) return;
  if (SMask->KindTag() == 'N') {
    // None (and any other name) takes the mask away.
    r.State.SoftMask.reset();
    SyncSoftMask();
    return;
  }
  TPDFDictionary* dict = AsDictionary(SMask);
  TPDFPigmora* canvas = r.Canvas;
  if (dict == nullptr || canvas == nullptr || !canvas->LayersEnabled()) return;
  TPDFObject* reference = dict->FindValue("G", false);
  TPDFObject* group = ResolveObject(reference);
  if (group == nullptr || group->KindTag() != 'S' || reference == nullptr || reference->KindTag() != 'I') return;
  auto* stream = static_cast<TPDFStream*>(group);
  TPDFDictionary* form = stream->Dictionary();
  if (form == nullptr) return;

  TOPLSoftmask mask(ColorManager.get());
  mask.OnFindObject = OnFindObject;
  std::array<uint8_t, 256> transfer;
  try {
    mask.Load(dict);
  } catch (const std::exception&) {
    mask.Transfer.reset();
  }
  for (int i = 0; i < 256; ++i) {
    double v = i / 255.0;
    try {
      v = mask.ApplyTransfer(TPDFDoubleArray{v});
    } catch (const std::exception&) {
    }
    transfer[i] = UnitToByte(v);
  }
  const bool luminosity = mask.MaskType == 1;

  const int64_t size = int64_t{PixelWidth} * PixelHeight;
  if (*MaskBytes + size > kRendererMaxMaskBytes || !canvas->BeginLayer(false, false)) return;
  if (luminosity) {
    // The backdrop in the group's colour space (black by default).
    std::string space;
    if (TPDFDictionary* attributes = AsDictionary(ResolveObject(form->FindValue("Group", false))))
      if (TPDFObject* cs = ResolveObject(attributes->FindValue("CS", false)); cs != nullptr && cs->KindTag() == 'N')
        space = static_cast<TPDFName*>(cs)->Value();
    const int32_t n = mask.GetBackdropCount();
    double rgb[3] = {0, 0, 0};
    if (space == "DeviceCMYK" || (space.empty() && n == 4)) {
      TPDFCMYKValues cmyk{mask.GetBackdropComponent(0), mask.GetBackdropComponent(1), mask.GetBackdropComponent(2),
                          mask.GetBackdropComponent(3)};
      TPDFRGBValues out;
      ColorManager->CMYKToRGB(cmyk, out);
      rgb[0] = out.R, rgb[1] = out.G, rgb[2] = out.B;
    } else if (n >= 3 && space != "DeviceGray") {
      for (int i = 0; i < 3; ++i) rgb[i] = mask.GetBackdropComponent(i);
    } else if (n >= 1) {
      rgb[0] = rgb[1] = rgb[2] = mask.GetBackdropComponent(0);
    }
    canvas->FillLayer(UnitToByte(rgb[0]), UnitToByte(rgb[1]), UnitToByte(rgb[2]));
  }

  // The group in the space current now, with a state of its own.
  const TPDFMatrix saved = Matrix;
  TPDFDictionary* const savedResources = InheritedResources;
  PushGraphicsState();
  // The numbers of an array of exactly Count of them.
  auto numbers = [&](const char* key, double* values, int32_t count) {
    TPDFObject* obj = ResolveObject(form->FindValue(key, false));
    if (obj == nullptr || obj->KindTag() != 'A' || static_cast<TPDFArray*>(obj)->Count() != count) return false;
    for (int32_t i = 0; i < count; ++i) {
      TPDFObject* item = ResolveObject(static_cast<TPDFArray*>(obj)->ItemAt(i));
      if (item == nullptr || item->KindTag() != 'n') return false;
      values[i] = static_cast<TPDFNumeric*>(item)->Value();
    }
    return true;
  };
  double m[6], b[4];
  if (numbers("Matrix", m, 6)) MatrixMultiply(Matrix, MakeMatrix(m[0], m[1], m[2], m[3], m[4], m[5]), Matrix);
  if (numbers("BBox", b, 4)) ClipToRectangle(b[0], b[1], b[2], b[3]);
  InheritedResources = r.Resources;
  InheritState = false;
  RenderContent(canvas, stream, std::string(), reference);
  InheritedResources = savedResources;
  PopGraphicsState(false);
  Matrix = saved;
  r.State.Matrix = saved;
  std::vector<uint8_t> pixels = canvas->EndLayerAsMask(luminosity, transfer);
  if (pixels.empty()) return;
  const int64_t bytes = static_cast<int64_t>(pixels.size());
  if (*MaskBytes + bytes > kRendererMaxMaskBytes) return;
  *MaskBytes += bytes;
  r.State.SoftMask = std::shared_ptr<const std::vector<uint8_t>>(
      new std::vector<uint8_t>(std::move(pixels)), [counter = MaskBytes, bytes](const std::vector<uint8_t>* mask) {
        *counter -= bytes;
        delete mask;
      });
  SyncSoftMask();
}

void TPDFRenderer::SyncSoftMask() {
  TPDFRenderRun& r = *Run;
  TPDFPigmora* canvas = r.Canvas;
  if (canvas == nullptr || OutputKind == 3) return;
  while (!MaskLayers.empty() && MaskLayers.back().Owner == &r && MaskLayers.back().Mask != r.State.SoftMask) {
    canvas->EndLayer(1, 0, MaskLayers.back().Mask.get());
    MaskLayers.pop_back();
  }
  // The layer starts from what lies below, so that blend modes under the
  // mask act on the page; the mask then weighs the layer against it.
  if (r.State.SoftMask && (MaskLayers.empty() || MaskLayers.back().Mask != r.State.SoftMask) &&
      canvas->BeginLayer(true, true))
    MaskLayers.push_back(TMaskLayer{r.State.SoftMask, &r});
}

void TPDFRenderer::CloseSoftMaskLayers(const TPDFRenderRun* Owner) {
  while (!MaskLayers.empty() && MaskLayers.back().Owner == Owner) {
    if (Owner->Canvas != nullptr) Owner->Canvas->EndLayer(1, 0, MaskLayers.back().Mask.get());
    MaskLayers.pop_back();
  }
}

bool TPDFRenderer::BeginBlendLayer() {
  const TPDFRenderRun& r = *Run;
  return r.State.BlendMode != 0 && r.Canvas != nullptr && r.Canvas->LayersEnabled() &&
         r.Canvas->BeginLayer(false, true);
}

void TPDFRenderer::EndBlendLayer() { Run->Canvas->EndLayer(1, Run->State.BlendMode, nullptr); }

bool TPDFRenderer::BeginGroupLayer(TPDFDictionary* Form, double& Alpha, uint8_t& Blend) {
  TPDFRenderRun& r = *Run;
  TPDFDictionary* group = AsDictionary(ResolveObject(Form->FindValue("Group", false)));
  if (group == nullptr || r.Canvas == nullptr || !r.Canvas->LayersEnabled()) return false;
  TPDFObject* s = ResolveObject(group->FindValue("S", false));
  if (s == nullptr || s->KindTag() != 'N' || static_cast<TPDFName*>(s)->Value() != "Transparency") return false;
  const bool isolated = BooleanEntry(group, "I", *this);
  const bool knockout = BooleanEntry(group, "K", *this);
  Alpha = std::clamp(r.State.FillAlpha, 0.0, 1.0);
  Blend = r.State.BlendMode;
  if (!(Alpha < 1) && Blend == 0 && !isolated && !knockout) return false;
  // A group that does not isolate itself starts from what lies below it,
  // so that its own blend modes act on the page; put back with a blend
  // mode it is taken on its own.
  if (!r.Canvas->BeginLayer(!isolated && Blend == 0, true)) return false;
  // Inside, the group's objects start from full alpha, Normal and no mask.
  SavedState.FillAlpha = SavedState.StrokeAlpha = 1;
  SavedState.BlendMode = 0;
  SavedState.SoftMask.reset();
  return true;
}

bool TPDFRenderer::PageGroupBlends() {
  if (PageDictionary == nullptr) return false;
  TPDFDictionary* resources = AsDictionary(FindInheritedValue(PageDictionary, "Resources"));
  if (resources == nullptr) return false;
  TPDFDictionary* states = AsDictionary(ResolveObject(resources->FindValue("ExtGState", false)));
  if (states == nullptr) return false;
  for (int32_t i = 0; i < states->Count(); ++i) {
    TPDFDictionary* state = AsDictionary(ResolveObject(states->EntryAt(i).Value));
    if (state == nullptr) continue;
    TPDFObject* mode = ResolveObject(state->FindValue("BM", false));
    if (mode != nullptr && mode->KindTag() == 'N') {
      const std::string& name = static_cast<TPDFName*>(mode)->Value();
      if (name != "Normal" && name != "Compatible") return true;
    }
  }
  return false;
}
