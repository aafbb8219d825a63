// The abstract glyph rasterizer: hooks and object resolution shared by every
// font kind.
#include "CorvanPDFLibraryFontRasterizer.h"

#include <atomic>

#include "CorvanPDFLibraryStructure.h"

namespace {
// Starts at 1 so that no rasterizer gets serial 0, which installed-face records use to mean no
// serial yet; the relaxed atomic add still hands each caller a distinct number across threads.
std::atomic<uint64_t> NextRasterizerSerial{1};
}  // namespace

TPDFFontRasterizer::TPDFFontRasterizer() : Serial(NewSerial()) {}

uint64_t TPDFFontRasterizer::NewSerial() { return NextRasterizerSerial.fetch_add(1, std::memory_order_relaxed); }

TPDFFontRasterizer::~TPDFFontRasterizer() = default;

void TPDFFontRasterizer::AttachCanvas(TPDFGenericCanvas* Canvas) { (void)Canvas; }

bool TPDFFontRasterizer::GlyphOutlineFailed(const std::string& Key) {
  (void)Key;
  return false;
}

double TPDFFontRasterizer::GlyphAdvance(const std::string& Key) {
  (void)Key;
  return -1;
}

double TPDFFontRasterizer::WidthFitOf(const std::string& Key) const {
  // Most rasterizers narrow no glyphs, so an empty map skips the hash look-up; a key without a
  // factor is drawn at scale 1.
  if (WidthFit.empty()) return 1;
  const auto it = WidthFit.find(Key);
  return it != WidthFit.end() ? it->second : 1;
}

TPDFObject* TPDFFontRasterizer::ResolveObject(TPDFObject* Obj) {
  // When set, the hook gets every object, not only references, and its answer is final.
  if (OnFindObject) return OnFindObject(Obj);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(Obj)) return ref->Resolve();
  return Obj;
}
