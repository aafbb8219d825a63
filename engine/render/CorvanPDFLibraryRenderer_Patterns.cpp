// Patterns and shadings: one pattern object per pattern dictionary for as
// long as the resource caches live, the cells of tiles for GDI+ canvases
// drawn when the tiles ask, a cell that a fill sees once drawn without a
// tile, and the sh operator.
#include <algorithm>
#include <cmath>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryPatternTiler.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"

TOPLPattern* TPDFRenderer::FindPattern(const std::string& Operand) {
  if (Run == nullptr || Run->Resources == nullptr || Operand.size() < 2) return nullptr;
  const std::string operand = ResourceName(Operand);
  const std::string_view name = std::string_view(operand).substr(1);
  auto lookUp = [&](const char* family) -> TPDFObject* {
    TPDFObject* table = ResolveObject(Run->Resources->FindValue(family, false));
    if (table == nullptr || table->KindTag() != 'D') return nullptr;
    return static_cast<TPDFDictionary*>(table)->FindValue(name, false);
  };
  TPDFObject* entry = lookUp("Pattern");
  if (entry == nullptr) entry = lookUp("Shading");
  TPDFObject* reference = nullptr;
  if (entry != nullptr && entry->KindTag() == 'I') {
    reference = entry;
    entry = ResolveObject(entry);
  }
  if (entry == nullptr) return nullptr;
  TPDFDictionary* dict = nullptr;
  TPDFStream* content = nullptr;
  if (entry->KindTag() == 'S') {
    content = static_cast<TPDFStream*>(entry);
    dict = content->Dictionary();
  } else if (entry->KindTag() == 'D') {
    dict = static_cast<TPDFDictionary*>(entry);
  }
  if (dict == nullptr) return nullptr;

  for (auto it = Patterns.rbegin(); it != Patterns.rend(); ++it)
    if ((*it)->Source == dict) return it->get();

  auto pattern = std::make_unique<TOPLPattern>(ColorManager.get());
  pattern->OnFindObject = OnFindObject;
  pattern->OnDecryptStream = OnDecryptStream;
  pattern->OnEncryptStream = OnEncryptStream;
  if (!AxialStops) AxialStops = std::make_unique<TAxialStopsCache>();
  pattern->StopsCache = AxialStops.get();
  pattern->Load(dict, content, reference);
  // Loading keeps the dictionary it was given; the cache matches on it.
  pattern->Source = dict;

  pattern->CellContent = content;
  pattern->CellReference = reference;
  TPDFKeptTiles::Found(*pattern, Run->PatternMatrix);
  Patterns.push_back(std::move(pattern));
  return Patterns.back().get();
}

bool TPDFRenderer::DrawsTiles() {
  // (Asking for the device makes it on first use.)
  return Run != nullptr && Device().PaintsWithGDIPlus();
}

void TPDFRenderer::DrawCells(const TOPLPattern& Pattern, int32_t Color, const TPDFTilePart& Part,
                             double PatternScale, const TPDFCellLayout& Layout, bool Again, TPDFCellPixels& Tile,
                             double& Scale) {
  // An uncoloured pattern's cells paint in its colour; a tile drawn again
  // is not charged to the page's pixels a second time.
  struct TRestore {
    int32_t& Color;
    int32_t SavedColor;
    int64_t* Budget;
    int64_t SavedBudget;
    ~TRestore() {
      Color = SavedColor;
      if (Budget != nullptr) *Budget = SavedBudget;
    }
  } restore{CellColor, CellColor, nullptr, 0};
  if (Again) {
    restore.Budget = CellPixelsLeft != nullptr ? CellPixelsLeft : &OwnCellPixelsLeft;
    restore.SavedBudget = *restore.Budget;
    *restore.Budget = kRendererMaxCellPixels;
  }
  CellColor = Color;
  RenderCell(Pattern.CellContent, Pattern.CellReference, Scale, Part.Cell[2], Part.Cell[3], Part.Cell[0],
             Part.Cell[1], Tile, PatternScale, &Pattern, Layout);
}

bool TPDFRenderer::PaintOneCell(uint8_t Rule) {
  TPDFRenderRun& r = *Run;
  TPDFRenderDevice& device = Device();
  TOPLPattern* const pattern = r.State.FillPattern;
  HasFillReach = false;
  // Only a coloured cell painted as it is: alpha, blending and masks apply
  // to the fill as a whole, and are left to the tile.
  if (pattern == nullptr || pattern->PatternType != 1 || pattern->GetPaintType() == 2 ||
      pattern->CellContent == nullptr || !device.PaintsWithGDIPlus() ||
      r.State.FillAlpha < 1 || r.State.BlendMode != 0 || r.State.SoftMask || CellDepth >= kRendererMaxCellDepth)
    return false;
  // The fill's reach in the cell's space, and the copies of the cell's BBox
  // that meet it (edges touching count). A flat pattern space is left to
  // the tile.
  const TPDFPatternTiler tiler(*pattern, r.PatternMatrix);
  if (!tiler.Repeats() || tiler.Flat()) return false;
  double box[4];
  if (!device.FillReachInPatternSpace(*pattern, r.PatternMatrix, box)) {
    device.EndPath();
    return true;
  }
  TPDFCellRange copies;
  if (!tiler.BBoxCopies(box, copies)) return false;
  if (copies.ILast > copies.IFirst || copies.JLast > copies.JFirst) {
    // Several show: the tile need hold only what the fill sees of them.
    HasFillReach = true;
    std::copy(std::begin(box), std::end(box), std::begin(FillReach));
    return false;
  }
  if (copies.Empty()) {
    device.EndPath();
    return true;
  }
  // One copy shows: its content is drawn under the fill's path and the
  // cell's BBox, at the device's resolution, with no tile.
  PushGraphicsState();
  device.Clip(Rule);
  device.EndPath();
  r.PathOpen = false;
  MatrixMultiply(Matrix, MakeMatrix(1, 0, 0, 1, copies.IFirst * tiler.XStep(), copies.JFirst * tiler.YStep()),
                 tiler.ToDevice());
  r.State.Matrix = Matrix;
  const double (&bbox)[4] = tiler.BBox();
  ClipToRectangle(bbox[0], bbox[1], bbox[2], bbox[3]);
  SavedState = TPDFGraphicsState{};
  InheritState = true;
  const TDepthGuard depth(CellDepth);
  RenderContent(r.Canvas, pattern->CellContent, pattern->Content, pattern->CellReference);
  InheritState = false;
  PopGraphicsState(true);
  return true;
}

void TPDFRenderer::PaintShading(const std::string& Name) {
  TPDFRenderRun& r = *Run;
  TPDFGraphicsState& s = r.State;
  const int32_t color = s.FillColor;
  const std::string command = s.FillColorText;
  const std::string space = s.FillColorSpace;
  TOPLPattern* const pattern = s.FillPattern;
  s.FillColorSpace = "Pattern:" + Name;
  SetFillColor();
  r.ShadingFill = true;
  TPDFRenderDevice& device = Device();
  device.ApplyFillStyle(1);
  device.PaintClipArea();
  r.ShadingFill = false;
  s.FillColor = color;
  s.FillColorText = command;
  s.FillColorSpace = space;
  s.FillPattern = pattern;
}
