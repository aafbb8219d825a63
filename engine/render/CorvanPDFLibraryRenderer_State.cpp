// The graphics-state stack (q, Q), the matrix (cm), external graphics
// states (gs).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// Only a direct numeric object counts. On any other input value is left as it was, so the callers
// below keep their previous setting, and a non-numeric dash length stays 0.
bool NumberOf(TPDFObject* obj, double& value) {
  if (obj == nullptr || obj->KindTag() != 'n') return false;
  value = static_cast<TPDFNumeric*>(obj)->Value();
  return true;
}

struct TBlendModeName {
  char Name[11];  // in the row, so that the table holds no pointers
  uint8_t Mode;
};

// Names not in this table leave the blend mode unchanged. Normal and Compatible both map to 0.
constexpr TBlendModeName kBlendModes[] = {
    {"Normal", 0},  {"Compatible", 0}, {"Multiply", 1},   {"Screen", 2},      {"Overlay", 3},     {"Darken", 4},
    {"Lighten", 5}, {"ColorDodge", 6}, {"ColorBurn", 7}, {"HardLight", 8}, {"SoftLight", 9}, {"Difference", 10},
    {"Exclusion", 11}, {"Hue", 12},        {"Saturation", 13}, {"Color", 14},   {"Luminosity", 15},
};

}  // namespace

void TPDFRenderer::PushGraphicsState() {
  TPDFRenderRun& r = *Run;
  // Past kRendererMaxStateDepth a q saves nothing, on the stack or on the device. StateOverflow
  // counts these so that as many Q's are swallowed before any real state is restored, keeping the
  // stack and the device paired.
  if (static_cast<int32_t>(r.StateStack.size()) >= kRendererMaxStateDepth) {
    ++r.StateOverflow;
    return;
  }
  Device().SaveState();
  r.StateStack.push_back(r.State);
}

void TPDFRenderer::PopGraphicsState(bool Reselect) {
  TPDFRenderRun& r = *Run;
  if (r.StateOverflow > 0) {
    // The matching q saved nothing.
    --r.StateOverflow;
    return;
  }
  if (!r.StateStack.empty()) {
    r.State = std::move(r.StateStack.back());
    r.StateStack.pop_back();
  }
  Device().RestoreState();
  // Reselect makes the restored font current again, since the popped state may name another font.
  if (Reselect) SelectFont();
}

void TPDFRenderer::ConcatMatrix() {
  const double f = PopNumber(), e = PopNumber(), d = PopNumber(), c = PopNumber(), b = PopNumber(), a = PopNumber();
  // The product goes to the device only: the renderer's own Matrix is not changed here.
  Device().ConcatMatrix(MakeMatrix(a, b, c, d, e, f));
}

TPDFObject* TPDFRenderer::FindColorSpaceResource(const std::string& Name) {
  if (Run == nullptr || Run->Resources == nullptr) return nullptr;
  TPDFObject* spaces = ResolveObject(Run->Resources->FindValue("ColorSpace", false));
  if (spaces == nullptr || spaces->KindTag() != 'D') return nullptr;
  const std::string name = ResourceName(Name);
  std::string_view key = name;
  // The slash is stripped only when present, and a missing name yields null.
  if (!key.empty() && key[0] == '/') key.remove_prefix(1);
  return ResolveObject(static_cast<TPDFDictionary*>(spaces)->FindValue(key, false));
}

void TPDFRenderer::ApplyExtGState(const std::string& Name) {
  TPDFRenderRun& r = *Run;
  if (r.Resources == nullptr || Name.empty()) return;
  TPDFObject* states = ResolveObject(r.Resources->FindValue("ExtGState", false));
  if (states == nullptr || states->KindTag() != 'D') return;
  const std::string name = ResourceName(Name);
  TPDFObject* found = ResolveObject(static_cast<TPDFDictionary*>(states)->FindValue(std::string_view(name).substr(1), false));
  if (found == nullptr || found->KindTag() != 'D') return;
  auto* gs = static_cast<TPDFDictionary*>(found);
  const std::string type = gs->TypeName();
  // A dictionary without /Type is accepted; one whose Type names anything else is ignored whole.
  if (gs->FindValue("Type", false) != nullptr && type != "ExtGState") return;

  TPDFGraphicsState& s = r.State;
  auto entry = [&](const char* key) { return ResolveObject(gs->FindValue(key, false)); };
  double value = 0;
  if (NumberOf(entry("LW"), value)) s.LineWidth = value;
  // Cap and join styles are rounded to integers, as SetLineCapOrJoin does for the operators.
  if (NumberOf(entry("LC"), value)) s.LineCap = Round32(value);
  if (NumberOf(entry("LJ"), value)) s.LineJoin = Round32(value);
  if (NumberOf(entry("ML"), value)) s.MiterLimit = value;
  bool fontChanged = false;
  if (TPDFObject* font = entry("Font"); font != nullptr && font->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(font);
    TPDFObject* first = array->ItemAt(0);
    // The font is taken only from a two-element array of an indirect reference and a numeric size.
    // The reference itself is written into FontName as text, which SelectFont later resolves.
    if (array->Count() == 2 && first != nullptr && first->KindTag() == 'I' &&
        NumberOf(ResolveObject(array->ItemAt(1)), value)) {
      first->WriteToString(s.FontName);
      s.FontSize = value;
      fontChanged = true;
    }
  }
  if (TPDFObject* dash = entry("D"); dash != nullptr && dash->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(dash);
    // A D entry always clears the old pattern, even when its first item is not an array, which
    // leaves a solid line.
    s.DashArray.clear();
    if (TPDFObject* items = ResolveObject(array->ItemAt(0)); items != nullptr && items->KindTag() == 'A') {
      auto* list = static_cast<TPDFArray*>(items);
      for (int32_t i = 0; i < list->Count(); ++i) {
        double length = 0;
        NumberOf(ResolveObject(list->ItemAt(i)), length);
        s.DashArray.push_back(length);
      }
    }
    // Without a numeric second item the previous dash phase is kept.
    if (NumberOf(ResolveObject(array->ItemAt(1)), value)) s.DashPhase = value;
  }
  if (NumberOf(entry("CA"), value)) s.StrokeAlpha = value;
  if (NumberOf(entry("ca"), value)) s.FillAlpha = value;
  // BM given as an array of names is not read here: only a single name is matched.
  if (TPDFObject* mode = entry("BM"); mode != nullptr && mode->KindTag() == 'N') {
    const std::string& text = static_cast<TPDFName*>(mode)->Value();
    for (const TBlendModeName& known : kBlendModes)
      if (text == known.Name) s.BlendMode = known.Mode;
  }
  // A soft mask takes effect on canvases that layer; elsewhere it has none.
  if (TPDFObject* smask = gs->FindValue("SMask", false)) ApplySoftMask(ResolveObject(smask));
  // A font set here is made current at once, as Tf would.
  if (fontChanged) SelectFont();
}
