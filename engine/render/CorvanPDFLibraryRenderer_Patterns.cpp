// Patterns and shadings: one pattern object per pattern dictionary for as
// long as the resource caches live, the content of tiles' cells drawn when
// the pattern tiler asks (by a renderer of their own), a cell that a fill
// sees once drawn without a tile, and the sh operator.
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
#include "Graphics.h"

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

int64_t& TPDFRenderer::CellBudget() {
  // Cells inside cells multiply the work: they nest only so deep, and the
  // cells of one page share one pixel budget.
  if (CellDepth >= kRendererMaxCellDepth) throw EInvalidOperation("Tiling patterns nested too deeply");
  return CellPixelsLeft != nullptr ? *CellPixelsLeft : OwnCellPixelsLeft;
}

// A renderer of its own drawing one tile's cells, as this renderer would:
// its settings, hooks, fonts and optional content, one level deeper in
// cells, the page's budget for cells shared.
class TPDFRenderer::TCellRun final : public TPDFCellContent {
public:
  TCellRun(TPDFRenderer& Owner, TPDFObject* Content, TPDFObject* Reference, const TOPLPattern* Pattern,
           int32_t Color, double Dpi, int32_t Width, int32_t Height, int64_t* Budget)
      : owner_(Owner), cell_(Owner.FontCollection), content_(Content), reference_(Reference), pattern_(Pattern),
        color_(Color) {
    TPDFRenderer& child = cell_;
    child.Settings = Owner.Settings;
    child.OnFindObject = Owner.OnFindObject;
    child.OnDecryptStream = Owner.OnDecryptStream;
    child.OnEncryptStream = Owner.OnEncryptStream;
    child.OCGStates = Owner.OCGStates;
    child.InAnnotation = Owner.InAnnotation;
    child.ColorManager->CMYKPolynomial = Owner.ColorManager->CMYKPolynomial;
    child.CellDepth = Owner.CellDepth + 1;
    child.CellPixelsLeft = Budget;
    child.SharedDecodeBudget = &Owner.DecodeBudget();
    child.Dpi = Dpi;
    child.OutputKind = 0;
    child.PageDictionary = Owner.PageDictionary;
    // A cell that paints with its own pattern nests renderers: count them.
    child.NestingDepth = Owner.NestingDepth + 1;
    child.PixelWidth = Width;
    child.PixelHeight = Height;
    // The cell's pictures come from, and go back to, the owner's cache:
    // drawing the cell twice, or many cells of one picture, decodes it
    // once. The decoders keep the colour manager they were made with, so
    // the cell borrows the owner's manager as well. (Nothing holds one of
    // the cached decoders while the cell is drawn.)
    Lend();
  }
  ~TCellRun() override { Lend(); }
  TCellRun(const TCellRun&) = delete;
  TCellRun& operator=(const TCellRun&) = delete;

  TBitmap& Page() override { return *cell_.Bitmap; }
  std::unique_ptr<TBitmap> TakePage() override { return std::move(cell_.Bitmap); }
  void SetCanvas(TPDFPigmora* Canvas) override {
    cell_.Canvas = Canvas;
    // The cell's own patterns are tiled through its canvas.
    if (Canvas != nullptr) Canvas->AttachPatternTiles(&cell_.Tiles, &cell_);
  }
  void Draw(const TPDFMatrix& Matrix) override {
    TPDFRenderer& child = cell_;
    child.Matrix = Matrix;
    child.InheritState = false;
    if (color_ >= 0) {
      // An uncoloured pattern's cell paints in the colour it is used with.
      child.SavedState = TPDFGraphicsState{};
      child.SavedState.FillColor = child.SavedState.StrokeColor = color_;
      child.InheritState = true;
      child.LockColors = true;
    }
    child.BaseMatrix = child.Matrix;
    child.NextTape = &tape_;
    // The pattern holds its cell's content decoded: every copy reads that.
    child.RenderContent(child.Canvas, content_, pattern_ != nullptr ? pattern_->Content : std::string(), reference_);
  }

private:
  void Lend() {
    std::swap(owner_.ImageCache, cell_.ImageCache);
    std::swap(owner_.ImageCacheBytes, cell_.ImageCacheBytes);
    std::swap(owner_.imagesDecoded_, cell_.imagesDecoded_);
    std::swap(owner_.ColorManager, cell_.ColorManager);
  }

  TPDFRenderer& owner_;
  TPDFRenderer cell_;
  TPDFObject* const content_;
  TPDFObject* const reference_;
  const TOPLPattern* const pattern_;
  const int32_t color_;
  // The copies read the cell's tokens once.
  TContentTape tape_;
};

std::unique_ptr<TPDFCellContent> TPDFRenderer::CellContent(TPDFObject* Content, TPDFObject* Reference,
                                                           const TOPLPattern* Pattern, int32_t Color, double Dpi,
                                                           int32_t Width, int32_t Height, int64_t* Budget) {
  return std::make_unique<TCellRun>(*this, Content, Reference, Pattern, Color, Dpi, Width, Height, Budget);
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
