// Patterns and shadings: one pattern object per pattern dictionary for as
// long as the resource caches live, tile images for GDI+ canvases, and the
// sh operator.
#include <algorithm>
#include <cmath>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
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
  // A coloured pattern's tile is drawn when the pattern first paints (under
  // the pattern space it was chosen in), an uncoloured one's when its colour
  // is known.
  if (pattern->GetPaintType() != 2) {
    pattern->TilePending = true;
    pattern->TileColor = -1;
    pattern->TileImage = std::make_unique<TMemoryStream>();
    const TPDFMatrix& base = Run->PatternMatrix;
    pattern->TileBase = {base.A, base.B, base.C, base.D, base.E, base.F};
  }
  Patterns.push_back(std::move(pattern));
  return Patterns.back().get();
}

namespace {

// The tiles of patterns that painted at most once are kept up to this many
// bytes, and the last few drawn whatever their size: a page of hundreds of
// patterns, each used for one box, then holds a few of their tiles rather
// than all. A tile let go is drawn again if its pattern paints again, and
// is then kept like any other.
constexpr size_t kKeptTileBytes = size_t{512} << 10;
constexpr size_t kLastTilesKept = 8;
// The memory of the tiles let go last is used again for new ones.
constexpr size_t kSpareTiles = 2;
// A tile spanning the step of more pixels than this is not drawn for a fill
// that sees a few copies of the cell.
constexpr double kLargeWideTilePixels = 1 << 18;

size_t TileBytes(const TOPLPattern& Pattern) { return Pattern.TilePixels.capacity() * sizeof(uint32_t); }

}  // namespace

void TPDFRenderer::PrepareTile(TOPLPattern& Pattern, int32_t Color, const TPDFMatrix* Base,
                               const double (*Reach)[4]) {
  if (Pattern.CellContent == nullptr || Pattern.PatternType != 1 || Run == nullptr || Run->Canvas == nullptr ||
      Run->Canvas->Mode != TPDFPigmora::kModeGDIPlus)
    return;
  const bool drawn = Pattern.TileReady && Pattern.TileColor == Color;
  if (drawn && !Pattern.TilePartial) return;
  Pattern.TilePending = false;
  const TPDFMatrix base = Base != nullptr ? *Base : Run->PatternMatrix;
  const double x0 = Pattern.GetBBox(0), y0 = Pattern.GetBBox(1);
  const double xStep = Pattern.GetStep(0), yStep = Pattern.GetStep(1);
  double width = std::min(xStep, Pattern.GetBBox(2) - x0);
  double height = std::min(yStep, Pattern.GetBBox(3) - y0);
  // A cell of no area, or one too large to draw, gets no tile; the pattern
  // then paints nothing.
  const bool drawable = std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
  // The pattern matrix's scale: the square root of its area factor.
  const double patternScale = std::sqrt(std::fabs(Pattern.GetMatrixElement(0) * Pattern.GetMatrixElement(3) -
                                                  Pattern.GetMatrixElement(1) * Pattern.GetMatrixElement(2)));
  const TPDFPatternTiler tiler(Pattern, base);
  TPDFCellLayout layout;
  TPDFTilePart whole, part;
  double resolution = 0;
  if (drawable) {
    // A step beyond the BBox leaves a gap between the cells: the tile spans
    // the whole step, the gap clear, while that costs no more than a
    // sixteenth of the page's cell pixels and a side of kRendererMaxCellSide.
    // A step far larger (often a way of saying "once") keeps the tile to the
    // BBox, and so does a fill that sees few copies of a cell whose wide
    // tile would be large: the copies are painted one by one.
    const double e = CellResolution(width, height, patternScale) / 72;
    const double wideWidth = std::max(width, xStep), wideHeight = std::max(height, yStep);
    TPDFCellRange seen;
    const bool fewCopies = Reach != nullptr && wideWidth * e * wideHeight * e > kLargeWideTilePixels &&
                           tiler.BBoxCopies(*Reach, seen) && seen.Count() <= kRendererMaxCellCopies;
    if (!fewCopies && (wideWidth > width || wideHeight > height) && wideWidth * e <= kRendererMaxCellSide &&
        wideHeight * e <= kRendererMaxCellSide && wideWidth * e * wideHeight * e <= kRendererMaxCellPixels / 16) {
      width = wideWidth;
      height = wideHeight;
    }
    layout = tiler.Layout(Pattern, width, height);
    whole.Cell = {x0, y0, width * layout.Across, height * layout.Up};
    resolution = CellPixels(whole.Cell[2], whole.Cell[3], patternScale, layout, whole.PixelWidth, whole.PixelHeight);
    part = whole;
    if (Reach != nullptr && !TilePartFor(Pattern, tiler, whole, layout, *Reach, drawn, part)) return;
  }
  Pattern.TileReady = true;
  Pattern.TileDropped = false;
  Pattern.TileColor = Color;
  Pattern.TileBase = {base.A, base.B, base.C, base.D, base.E, base.F};
  ++Pattern.TileVersion;
  Pattern.TileImage = std::make_unique<TMemoryStream>();
  KeptTileBytes -= std::min(KeptTileBytes, TileBytes(Pattern));
  Pattern.TilePixels = std::vector<uint32_t>();
  Pattern.TilePartial = false;
  if (!drawable) return;
  const bool partial = part.PixelWidth != whole.PixelWidth || part.PixelHeight != whole.PixelHeight;
  // A part is drawn on the whole tile's pixels, at its resolution.
  const TPDFCellLayout drawnLayout =
      partial ? TPDFCellLayout{1, 1, part.PixelWidth, part.PixelHeight, resolution} : layout;
  double scale = 1.0;
  const int32_t savedColor = CellColor;
  CellColor = Color;
  try {
    TPDFCellPixels tile;
    // The memory of a tile let go serves the new one.
    if (!SpareTilePixels.empty()) {
      tile.Pixels = std::move(SpareTilePixels.back());
      SpareTilePixels.pop_back();
    }
    RenderCell(Pattern.CellContent, Pattern.CellReference, scale, part.Cell[2], part.Cell[3], part.Cell[0],
               part.Cell[1], tile, patternScale, &Pattern, drawnLayout);
    Pattern.TilePixels = std::move(tile.Pixels);
    Pattern.TilePixelWidth = tile.Width;
    Pattern.TilePixelHeight = tile.Height;
    Pattern.TileScale = scale;
    Pattern.TileCell = part.Cell;
    Pattern.TilePartial = partial;
    Pattern.TileLeft = part.Left;
    Pattern.TileTop = part.Top;
  } catch (const std::exception&) {
  }
  CellColor = savedColor;
  if (!Pattern.TilePixels.empty()) {
    KeptTileBytes += TileBytes(Pattern);
    Pattern.TileStamp = ++TilesDrawn;
    DrawnTiles.emplace_back(Pattern.TileStamp, &Pattern);
    DropOldTiles();
  }
}

bool TPDFRenderer::TilePartFor(const TOPLPattern& Pattern, const TPDFPatternTiler& Tiler, const TPDFTilePart& Whole,
                               const TPDFCellLayout& Layout, const double (&Reach)[4], bool Drawn,
                               TPDFTilePart& Part) const {
  Part = Whole;
  // Only a tile of one cell that its copies paint one by one (its steps
  // leave room beyond it) is drawn in part.
  if (Layout.Across != 1 || Layout.Up != 1 ||
      (Whole.Cell[2] >= Tiler.XStep() * (1 - 1e-9) && Whole.Cell[3] >= Tiler.YStep() * (1 - 1e-9)))
    return true;
  TPDFTilePart seen;
  if (!Tiler.VisiblePart(Whole, Reach, seen)) return !Drawn;
  if (Drawn) {
    TPDFTilePart kept;
    kept.Cell = Pattern.TileCell;
    kept.PixelWidth = Pattern.TilePixelWidth;
    kept.PixelHeight = Pattern.TilePixelHeight;
    kept.Left = Pattern.TileLeft;
    kept.Top = Pattern.TileTop;
    if (TPDFPatternTiler::Holds(kept, seen)) return false;
    seen = TPDFPatternTiler::Joined(Whole, kept, seen);
  }
  // A part is worth drawing when it leaves out at least half of the tile.
  const double seenPixels = static_cast<double>(seen.PixelWidth) * seen.PixelHeight;
  if (2 * seenPixels <= static_cast<double>(Whole.PixelWidth) * Whole.PixelHeight) Part = seen;
  return true;
}

void TPDFRenderer::PatternPaints(TOPLPattern& Pattern, const double (*Reach)[4]) {
  const std::array<double, 6>& b = Pattern.TileBase;
  const TPDFMatrix base{b[0], b[1], b[2], b[3], b[4], b[5]};
  if (Pattern.TilePending) PrepareTile(Pattern, Pattern.TileColor, &base, Reach);
  if (Pattern.TileDropped) {
    // Drawn again at most once (it is kept from then on): the page's cell
    // budget was charged the first time.
    struct TFreeDrawing {
      int64_t* Budget;
      int64_t Left;
      ~TFreeDrawing() { *Budget = Left; }
    } free{CellPixelsLeft != nullptr ? CellPixelsLeft : &OwnCellPixelsLeft, 0};
    free.Left = *free.Budget;
    *free.Budget = kRendererMaxCellPixels;
    PrepareTile(Pattern, Pattern.TileColor, &base, Reach);
    Pattern.TilePaints = 2;
  } else if (Pattern.TilePartial) {
    PrepareTile(Pattern, Pattern.TileColor, &base, Reach);
  }
  if (Pattern.TilePaints < 2) ++Pattern.TilePaints;
}

void TPDFRenderer::DropOldTiles() {
  while (KeptTileBytes > kKeptTileBytes && DrawnTiles.size() > kLastTilesKept) {
    const auto [stamp, pattern] = DrawnTiles.front();
    DrawnTiles.pop_front();
    // A pattern drawn again since, or that painted more than once, keeps
    // its tile.
    if (pattern->TileStamp != stamp || pattern->TilePaints > 1 || pattern->TilePixels.empty()) continue;
    KeptTileBytes -= std::min(KeptTileBytes, TileBytes(*pattern));
    if (SpareTilePixels.size() < kSpareTiles && TileBytes(*pattern) <= kKeptTileBytes) {
      pattern->TilePixels.clear();
      SpareTilePixels.push_back(std::move(pattern->TilePixels));
    }
    pattern->TilePixels = std::vector<uint32_t>();
    pattern->TileReady = false;
    pattern->TileDropped = true;
  }
}

bool TPDFRenderer::PaintOneCell(uint8_t Rule) {
  TPDFRenderRun& r = *Run;
  TPDFPigmora* const canvas = r.Canvas;
  TOPLPattern* const pattern = r.State.FillPattern;
  HasFillReach = false;
  // Only a coloured cell painted as it is: alpha, blending and masks apply
  // to the fill as a whole, and are left to the tile.
  if (pattern == nullptr || pattern->PatternType != 1 || pattern->GetPaintType() == 2 ||
      pattern->CellContent == nullptr || canvas == nullptr || canvas->Mode != TPDFPigmora::kModeGDIPlus ||
      r.State.FillAlpha < 1 || r.State.BlendMode != 0 || r.State.SoftMask || CellDepth >= kRendererMaxCellDepth)
    return false;
  // The fill's reach in the cell's space, and the copies of the cell's BBox
  // that meet it (edges touching count). A flat pattern space is left to
  // the tile.
  const TPDFPatternTiler tiler(*pattern, r.PatternMatrix);
  if (!tiler.Repeats() || tiler.Flat()) return false;
  double box[4];
  if (!canvas->FillReachInPatternSpace(*pattern, r.PatternMatrix, box)) {
    canvas->EndPath();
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
    canvas->EndPath();
    return true;
  }
  // One copy shows: its content is drawn under the fill's path and the
  // cell's BBox, at the device's resolution, with no tile.
  PushGraphicsState();
  canvas->ClipPath(Rule);
  canvas->EndPath();
  r.PathOpen = false;
  MatrixMultiply(Matrix, MakeMatrix(1, 0, 0, 1, copies.IFirst * tiler.XStep(), copies.JFirst * tiler.YStep()),
                 tiler.ToDevice());
  r.State.Matrix = Matrix;
  const double (&bbox)[4] = tiler.BBox();
  ClipToRectangle(bbox[0], bbox[1], bbox[2], bbox[3]);
  SavedState = TPDFGraphicsState{};
  InheritState = true;
  ++CellDepth;
  struct TLeave {
    int32_t& Depth;
    ~TLeave() { --Depth; }
  } leave{CellDepth};
  RenderContent(canvas, pattern->CellContent, pattern->Content, pattern->CellReference);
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
  ApplyFillStyle(1);
  Device().PaintClipArea();
  r.ShadingFill = false;
  s.FillColor = color;
  s.FillColorText = command;
  s.FillColorSpace = space;
  s.FillPattern = pattern;
}
