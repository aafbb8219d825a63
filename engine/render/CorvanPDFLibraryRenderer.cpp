// The renderer object: owned outputs and caches, the handle registry, page
// boxes and inherited values, and the points of contact with the font
// collection, patterns, XObjects, annotations and optional content.
#include "CorvanPDFLibraryRenderer.h"

#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryGlyphMasks.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Graphics.h"
#include "MetafileCanvas.h"

TPDFRenderer::TPDFRenderer(TPDFFontCollection* AFontCollection)
    : Bitmap(std::make_unique<TBitmap>(0, 0, TPixelFormat::pf24bit)),
      Metafile(std::make_unique<TMetafile>()),
      EPSWriter(std::make_unique<TPDFEPSExport>()),
      FontCollection(AFontCollection),
      ColorManager(std::make_unique<TPDFSimpleColorManager>()),
      OwnedTextFunnel(std::make_unique<TPDFTextFunnel>()) {
  InitGDIPlusSettings(Settings);
  TextFunnel = OwnedTextFunnel.get();
}

TPDFRenderer::~TPDFRenderer() {
  Metafile.reset();
  Objects.clear();
  ClearResourceCaches();
  ImageCache.clear();
  ImageCacheBytes = 0;
  EPSWriter.reset();
  Bitmap.reset();
  ColorManager.reset();
}

void TPDFRenderer::ClearResourceCaches() {
  // The registry keeps its entries (handles stay unique) but no longer
  // names the freed objects.
  for (const TSpaceSource& cached : SpaceSources)
    for (TRegisteredObject& entry : Objects)
      if (entry.Obj == cached.Space) entry.Obj = nullptr;
  for (const auto& pattern : Patterns)
    for (TRegisteredObject& entry : Objects)
      if (entry.Obj == pattern.get()) entry.Obj = nullptr;
  SpaceSources.clear();
  SeparationSpaces.clear();
  LabSpaces.clear();
  DeviceNSpaces.clear();
  IndexedSpaces.clear();
  Patterns.clear();
  Tiles.Clear();
  KeepReducedImages();
  GlyphImages.clear();
  GlyphImageBytes = 0;
  Type3Stencils.clear();
  Type3StencilBytes = 0;
  // The annotations read for the page go with it: a renderer kept from page
  // to page would otherwise hold those of every page it ever drew.
  uncachedObjects_.clear();
  uncachedStore_.reset();
}

size_t TPDFRenderer::HeldObjectCount() const { return uncachedStore_ ? uncachedStore_->AllocatedCount() : 0; }

TPDFObject* TPDFRenderer::ResolveObject(TPDFObject* Ref) {
  if (Ref == nullptr) return nullptr;
  if (Ref->KindTag() != 'I') return Ref;
  if (OnFindObject) return OnFindObject(Ref);
  return static_cast<TPDFIndRef*>(Ref)->Resolve();
}

template <typename Taker>
TPDFObject* TPDFRenderer::FindInheritedEntry(TPDFDictionary* Dictionary, const std::string& Key, Taker&& Takes) {
  // The chain is short: the dictionaries passed are remembered in place,
  // and one met again ends it.
  const TPDFDictionary* visited[kRendererMaxParentDepth];
  for (int32_t depth = 0; Dictionary != nullptr && depth < kRendererMaxParentDepth; ++depth) {
    if (std::find(visited, visited + depth, Dictionary) != visited + depth) return nullptr;
    visited[depth] = Dictionary;
    if (TPDFObject* entry = Dictionary->FindValue(Key, false); Takes(entry)) return entry;
    TPDFObject* parent = ResolveObject(Dictionary->FindValue("Parent", false));
    if (parent == nullptr || parent->KindTag() != 'D') return nullptr;
    Dictionary = static_cast<TPDFDictionary*>(parent);
  }
  return nullptr;
}

TPDFObject* TPDFRenderer::FindInheritedValue(TPDFDictionary* Dictionary, const std::string& Key) {
  return ResolveObject(FindInheritedEntry(Dictionary, Key, [](TPDFObject* entry) { return entry != nullptr; }));
}

bool TPDFRenderer::ReadBox(TPDFObject* Box, double& X1, double& Y1, double& X2, double& Y2) {
  // Fewer than four numbers count as a box that is not there.
  if (Box == nullptr || Box->KindTag() != 'A') return false;
  auto* array = static_cast<TPDFArray*>(Box);
  if (array->Count() < 4) return false;
  // The numbers may be indirect objects of their own.
  double corner[4];
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFObject* item = array->ItemAt(i);
    if (item != nullptr && item->KindTag() == 'I') item = ResolveObject(item);
    if (item == nullptr || item->KindTag() != 'n') return false;
    if (i < 4) corner[i] = static_cast<TPDFNumeric*>(item)->Value();
  }
  for (double c : corner)
    if (!std::isfinite(c)) return false;
  // A box without area (as [0 0 0 0] is) counts as none either: the next
  // one up the tree, or the default page, applies, as in other readers.
  if (corner[0] == corner[2] || corner[1] == corner[3]) return false;
  X1 = std::min(corner[0], corner[2]);
  Y1 = std::min(corner[1], corner[3]);
  X2 = std::max(corner[0], corner[2]);
  Y2 = std::max(corner[1], corner[3]);
  return true;
}

bool TPDFRenderer::FindInheritedBox(const std::string& Name, double& X1, double& Y1, double& X2, double& Y2) {
  return FindInheritedEntry(PageDictionary, Name, [&](TPDFObject* entry) {
           return ReadBox(ResolveObject(entry), X1, Y1, X2, Y2);
         }) != nullptr;
}

bool TPDFRenderer::GetPageBox(const std::string& Name, double& X1, double& Y1, double& X2, double& Y2) {
  if (FindInheritedBox(Name, X1, Y1, X2, Y2)) return true;
  if (Name == "MediaBox") return false;
  return FindInheritedBox("CropBox", X1, Y1, X2, Y2) || FindInheritedBox("MediaBox", X1, Y1, X2, Y2);
}

void TPDFRenderer::GetDrawnBox(double& X1, double& Y1, double& X2, double& Y2) {
  static const char* const boxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  double bx1 = 0, by1 = 0, bx2 = 612, by2 = 792;
  double mx1 = 0, my1 = 0, mx2 = 612, my2 = 792;
  GetPageBox(boxNames[PageBox >= 1 && PageBox <= 5 ? PageBox - 1 : 1], bx1, by1, bx2, by2);
  GetPageBox("MediaBox", mx1, my1, mx2, my2);
  X1 = std::max(bx1, mx1);
  Y1 = std::max(by1, my1);
  X2 = std::min(bx2, mx2);
  Y2 = std::min(by2, my2);
  // A box that does not overlap the MediaBox is no crop at all: the whole
  // MediaBox is drawn, as other readers draw such a page.
  if (X2 <= X1 || Y2 <= Y1) {
    X1 = mx1;
    Y1 = my1;
    X2 = mx2;
    Y2 = my2;
  }
}

int32_t TPDFRenderer::RegisterObject(void* Obj) {
  if (Obj == nullptr) return 0;
  for (size_t i = 0; i < Objects.size(); ++i)
    if (Objects[i].Obj == Obj) return kHandleBase + static_cast<int32_t>(i);
  // Handles carry the index in their low 27 bits.
  if (Objects.size() >= 0x7FFFFFF) throw EListError("Too many renderer objects");
  Objects.push_back({Obj});
  return kHandleBase + static_cast<int32_t>(Objects.size() - 1);
}

int32_t TPDFRenderer::HandleIndex(int32_t Handle) const {
  if ((Handle & kHandleBase) != kHandleBase) return -1;
  const int32_t index = Handle & 0x7FFFFFF;
  return index < static_cast<int32_t>(Objects.size()) ? index : -1;
}

void* TPDFRenderer::ObjectFromHandle(int32_t Handle) const {
  const int32_t index = HandleIndex(Handle);
  return index < 0 ? nullptr : Objects[static_cast<size_t>(index)].Obj;
}

void TPDFRenderer::UseTextFunnel(TPDFTextFunnel* Funnel) {
  // Only a present funnel is replaced; the caller's is never freed here.
  if (TextFunnel == nullptr) return;
  if (!ExternalFunnel) OwnedTextFunnel.reset();
  TextFunnel = Funnel;
  ExternalFunnel = true;
}

TPDFPoint TPDFRenderer::TransformPoint(const TPDFPoint& P) const { return TransformPointBy(P, Matrix); }

TPDFPoint TPDFRenderer::TransformPointBy(const TPDFPoint& P, const TPDFMatrix& M) {
  return TPDFPoint{M.A * P.X + M.C * P.Y + M.E, M.B * P.X + M.D * P.Y + M.F};
}

void TPDFRenderer::AppendNumber(std::string& Text, double Value) {
  Text += FormatPDFNumber(Value, 3);
  Text += ' ';
}

// ---------------------------------------------------------------------------
// Font selection goes to the font collection.

void TPDFRenderer::SelectFontByRef(TPDFIndRef* Ref) {
  if (FontCollection != nullptr) FontCollection->SelectFontByRef(Ref);
}

void TPDFRenderer::SelectFontDictionary(TPDFDictionary* Font) {
  if (FontCollection != nullptr) FontCollection->SelectFontDictionary(Font);
}


