// Transparency on a canvas that layers: soft masks set by gs, forms that
// are transparency groups, and blend modes other than Normal. Painting that
// one of them governs goes to a layer of the device, which is then put onto
// what lies below through the mask, the group's alpha or the blend mode.
// Devices that do not layer (metafiles, printers, EPS) paint as before.
#include <algorithm>
#include <cmath>
#include <memory>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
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

// The device rectangle (x0, y0, x1, y1) that holds the rectangle Box
// through M.
void DeviceBox(const double Box[4], const TPDFMatrix& M, double Out[4]) {
  Out[0] = Out[1] = INFINITY;
  Out[2] = Out[3] = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    const TPDFPoint p = TPDFRenderer::TransformPointBy(TPDFRenderer::MakePoint(Box[i % 2 == 0 ? 0 : 2], Box[i < 2 ? 1 : 3]), M);
    Out[0] = std::min(Out[0], p.X), Out[1] = std::min(Out[1], p.Y);
    Out[2] = std::max(Out[2], p.X), Out[3] = std::max(Out[3], p.Y);
  }
  // A box of numbers beyond reason (infinite or not numbers) reaches the
  // whole page.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(Out[i])) Out[i] = i < 2 ? -INFINITY : INFINITY;
}

}  // namespace

void TPDFRenderer::ApplySoftMask(TPDFObject* SMask) {
  TPDFRenderRun& r = *Run;
  TPDFRenderDevice& device = Device();
  if (SMask == nullptr || !device.Composites()) return;
  if (SMask->KindTag() == 'N') {
    // None (and any other name) takes the mask away.
    r.State.SoftMask.reset();
    SyncSoftMask();
    return;
  }
  TPDFDictionary* dict = AsDictionary(SMask);
  if (dict == nullptr || !device.LayersEnabled()) return;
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
  // The group paints within its box: the mask is made over that part of
  // the page only.
  TPDFMatrix groupMatrix = Matrix;
  double m[6], b[4], reach[4];
  if (numbers("Matrix", m, 6)) MatrixMultiply(groupMatrix, MakeMatrix(m[0], m[1], m[2], m[3], m[4], m[5]), groupMatrix);
  const bool boxed = numbers("BBox", b, 4);
  if (boxed) DeviceBox(b, groupMatrix, reach);

  const int64_t size = int64_t{PixelWidth} * PixelHeight;
  if (*MaskBytes + size > kRendererMaxMaskBytes || !device.BeginLayer(false, false, boxed ? reach : nullptr)) return;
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
    device.FillLayer(UnitToByte(rgb[0]), UnitToByte(rgb[1]), UnitToByte(rgb[2]));
  }

  // The group in the space current now, with a state of its own.
  const TPDFMatrix saved = Matrix;
  TPDFDictionary* const savedResources = InheritedResources;
  PushGraphicsState();
  Matrix = groupMatrix;
  if (boxed) ClipToRectangle(b[0], b[1], b[2], b[3]);
  InheritedResources = r.Resources;
  InheritState = false;
  RenderContent(r.Canvas, stream, std::string(), reference);
  InheritedResources = savedResources;
  PopGraphicsState(false);
  Matrix = saved;
  r.State.Matrix = saved;
  auto pixels = std::make_unique<TPDFLayerMask>();
  if (!device.EndLayerAsMask(luminosity, transfer, *pixels)) return;
  const int64_t bytes = static_cast<int64_t>(pixels->Coverage.size());
  if (*MaskBytes + bytes > kRendererMaxMaskBytes) return;
  *MaskBytes += bytes;
  r.State.SoftMask = std::shared_ptr<const TPDFLayerMask>(
      pixels.release(), [counter = MaskBytes, bytes](const TPDFLayerMask* mask) {
        *counter -= bytes;
        delete mask;
      });
  SyncSoftMask();
}

void TPDFRenderer::SyncSoftMask() {
  TPDFRenderRun& r = *Run;
  TPDFRenderDevice& device = Device();
  if (!device.HasBackend() || !device.Composites()) return;
  while (!MaskLayers.empty() && MaskLayers.back().Owner == &r && MaskLayers.back().Mask != r.State.SoftMask) {
    device.EndLayer(1, 0, MaskLayers.back().Mask.get());
    MaskLayers.pop_back();
  }
  // The layer starts from what lies below, so that blend modes under the
  // mask act on the page; the mask then weighs the layer against it. A
  // mask that hides everything beyond its box needs a layer of that box.
  if (r.State.SoftMask && (MaskLayers.empty() || MaskLayers.back().Mask != r.State.SoftMask)) {
    const TPDFLayerMask& mask = *r.State.SoftMask;
    double box[4] = {static_cast<double>(mask.Box[0]), static_cast<double>(mask.Box[1]),
                     static_cast<double>(mask.Box[2]), static_cast<double>(mask.Box[3])};
    // (An empty box hides everything: the layer holds nothing.)
    if (mask.Box[2] <= mask.Box[0] || mask.Box[3] <= mask.Box[1]) box[0] = box[1] = box[2] = box[3] = NAN;
    if (device.BeginLayer(true, true, mask.Outside == 0 ? box : nullptr))
      MaskLayers.push_back(TMaskLayer{r.State.SoftMask, &r});
  }
}

void TPDFRenderer::CloseSoftMaskLayers(const TPDFRenderRun* Owner) {
  // (Owner is the run going on: the layers go from its backend.)
  while (!MaskLayers.empty() && MaskLayers.back().Owner == Owner) {
    Device().EndLayer(1, 0, MaskLayers.back().Mask.get());
    MaskLayers.pop_back();
  }
}

bool TPDFRenderer::BeginBlendLayer(bool OfPath, bool Stroked) {
  TPDFRenderDevice& device = Device();
  if (Run->State.BlendMode == 0 || !device.LayersEnabled()) return false;
  // Painting the current path reaches no further than the path does.
  double reach[4];
  const bool bounded = OfPath && device.CurrentPathReach(Stroked, reach);
  return device.BeginLayer(false, true, bounded ? reach : nullptr);
}

bool TPDFRenderer::BeginImageBlendLayer() {
  TPDFRenderDevice& device = Device();
  if (Run->State.BlendMode == 0 || !device.LayersEnabled()) return false;
  // Anti-aliased edges reach a pixel beyond the square; the layer's box
  // takes one more.
  static constexpr double kUnitSquare[4] = {0, 0, 1, 1};
  double reach[4];
  DeviceBox(kUnitSquare, Matrix, reach);
  reach[0] -= 1, reach[1] -= 1, reach[2] += 1, reach[3] += 1;
  return device.BeginLayer(false, true, reach);
}

void TPDFRenderer::EndBlendLayer() { Device().EndLayer(1, Run->State.BlendMode, nullptr); }

bool TPDFRenderer::BeginGroupLayer(TPDFDictionary* Form, const double* Box, double& Alpha, uint8_t& Blend) {
  TPDFRenderRun& r = *Run;
  TPDFDictionary* group = AsDictionary(ResolveObject(Form->FindValue("Group", false)));
  TPDFRenderDevice& device = Device();
  if (group == nullptr || !device.LayersEnabled()) return false;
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
  // The group paints within its box (the form's matrix is in force).
  double reach[4];
  if (Box != nullptr) DeviceBox(Box, Matrix, reach);
  if (!device.BeginLayer(!isolated && Blend == 0, true, Box != nullptr ? reach : nullptr)) return false;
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
      if (name != "Normal" && name != "Compatible" && name != "Multiply") return true;
    }
  }
  return false;
}
