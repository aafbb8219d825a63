// Patterns and shadings: one pattern object per pattern dictionary for as
// long as the resource caches live, tile images for GDI+ canvases, and the
// sh operator.
#include <algorithm>
#include <cmath>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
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

size_t TileBytes(const TOPLPattern& Pattern) { return Pattern.TilePixels.capacity() * sizeof(uint32_t); }

}  // namespace

void TPDFRenderer::PrepareTile(TOPLPattern& Pattern, int32_t Color, const TPDFMatrix* Base) {
  if (Pattern.CellContent == nullptr || Pattern.PatternType != 1 || Run == nullptr || Run->Canvas == nullptr ||
      Run->Canvas->Mode != TPDFPigmora::kModeGDIPlus)
    return;
  if (Pattern.TileReady && Pattern.TileColor == Color) return;
  Pattern.TilePending = false;
  const TPDFMatrix base = Base != nullptr ? *Base : Run->PatternMatrix;
  Pattern.TileReady = true;
  Pattern.TileDropped = false;
  Pattern.TileColor = Color;
  Pattern.TileBase = {base.A, base.B, base.C, base.D, base.E, base.F};
  ++Pattern.TileVersion;
  Pattern.TileImage = std::make_unique<TMemoryStream>();
  KeptTileBytes -= std::min(KeptTileBytes, TileBytes(Pattern));
  Pattern.TilePixels = std::vector<uint32_t>();
  const double x0 = Pattern.GetBBox(0), y0 = Pattern.GetBBox(1);
  const double xStep = Pattern.GetStep(0), yStep = Pattern.GetStep(1);
  double width = std::min(xStep, Pattern.GetBBox(2) - x0);
  double height = std::min(yStep, Pattern.GetBBox(3) - y0);
  // A cell of no area, or one too large to draw, gets no tile; the pattern
  // then paints nothing.
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
  // The pattern matrix's scale: the square root of its area factor.
  const double patternScale = std::sqrt(std::fabs(Pattern.GetMatrixElement(0) * Pattern.GetMatrixElement(3) -
                                                  Pattern.GetMatrixElement(1) * Pattern.GetMatrixElement(2)));
  // A step beyond the BBox leaves a gap between the cells: the tile spans the
  // whole step, the gap clear, while that costs no more than a sixteenth of
  // the page's cell pixels and a side of kRendererMaxCellSide. A step far
  // larger (often a way of saying "once") keeps the tile to the BBox.
  const double e = CellResolution(width, height, patternScale) / 72;
  const double wideWidth = std::max(width, xStep), wideHeight = std::max(height, yStep);
  if ((wideWidth > width || wideHeight > height) && wideWidth * e <= kRendererMaxCellSide &&
      wideHeight * e <= kRendererMaxCellSide && wideWidth * e * wideHeight * e <= kRendererMaxCellPixels / 16) {
    width = wideWidth;
    height = wideHeight;
  }
  double scale = 1.0;
  const int32_t savedColor = CellColor;
  CellColor = Color;
  try {
    TPDFMatrix toDevice;
    MatrixMultiply(toDevice,
                   TPDFMatrix{Pattern.GetMatrixElement(0), Pattern.GetMatrixElement(1), Pattern.GetMatrixElement(2),
                              Pattern.GetMatrixElement(3), Pattern.GetMatrixElement(4), Pattern.GetMatrixElement(5)},
                   base);
    const TPDFCellLayout layout = TileLayout(Pattern, width, height, toDevice);
    TPDFCellPixels tile;
    // The memory of a tile let go serves the new one.
    if (!SpareTilePixels.empty()) {
      tile.Pixels = std::move(SpareTilePixels.back());
      SpareTilePixels.pop_back();
    }
    RenderCell(Pattern.CellContent, Pattern.CellReference, scale, width * layout.Across, height * layout.Up, x0, y0,
               tile, patternScale, &Pattern, layout);
    Pattern.TilePixels = std::move(tile.Pixels);
    Pattern.TilePixelWidth = tile.Width;
    Pattern.TilePixelHeight = tile.Height;
    Pattern.TileScale = scale;
    Pattern.TileCell = {x0, y0, width * layout.Across, height * layout.Up};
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

void TPDFRenderer::PatternPaints(TOPLPattern& Pattern) {
  if (Pattern.TilePending) {
    const std::array<double, 6>& b = Pattern.TileBase;
    const TPDFMatrix base{b[0], b[1], b[2], b[3], b[4], b[5]};
    PrepareTile(Pattern, Pattern.TileColor, &base);
  }
  if (Pattern.TileDropped) {
    const std::array<double, 6>& b = Pattern.TileBase;
    const TPDFMatrix base{b[0], b[1], b[2], b[3], b[4], b[5]};
    // Drawn again at most once (it is kept from then on): the page's cell
    // budget was charged the first time.
    struct TFreeDrawing {
      int64_t* Budget;
      int64_t Left;
      ~TFreeDrawing() { *Budget = Left; }
    } free{CellPixelsLeft != nullptr ? CellPixelsLeft : &OwnCellPixelsLeft, 0};
    free.Left = *free.Budget;
    *free.Budget = kRendererMaxCellPixels;
    PrepareTile(Pattern, Pattern.TileColor, &base);
    Pattern.TilePaints = 2;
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
  // Only a coloured cell painted as it is: alpha, blending and masks apply
  // to the fill as a whole, and are left to the tile.
  if (pattern == nullptr || pattern->PatternType != 1 || pattern->GetPaintType() == 2 ||
      pattern->CellContent == nullptr || canvas == nullptr || canvas->Mode != TPDFPigmora::kModeGDIPlus ||
      r.State.FillAlpha < 1 || r.State.BlendMode != 0 || r.State.SoftMask || CellDepth >= kRendererMaxCellDepth)
    return false;
  const double xStep = pattern->GetStep(0), yStep = pattern->GetStep(1);
  const double bx0 = std::min(pattern->GetBBox(0), pattern->GetBBox(2));
  const double bx1 = std::max(pattern->GetBBox(0), pattern->GetBBox(2));
  const double by0 = std::min(pattern->GetBBox(1), pattern->GetBBox(3));
  const double by1 = std::max(pattern->GetBBox(1), pattern->GetBBox(3));
  if (!(xStep > 0) || !(yStep > 0) || !(bx1 > bx0) || !(by1 > by0)) return false;
  // The fill's reach in the cell's space, and the copies of the cell's BBox
  // that meet it (edges touching count). A flat pattern space is left to
  // the tile.
  TPDFMatrix cell;
  MatrixMultiply(cell,
                 TPDFMatrix{pattern->GetMatrixElement(0), pattern->GetMatrixElement(1), pattern->GetMatrixElement(2),
                            pattern->GetMatrixElement(3), pattern->GetMatrixElement(4), pattern->GetMatrixElement(5)},
                 r.PatternMatrix);
  const double det = cell.A * cell.D - cell.B * cell.C;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  double box[4];
  if (!canvas->FillReachInPatternSpace(*pattern, r.PatternMatrix, box)) {
    canvas->EndPath();
    return true;
  }
  const double u0 = box[0], v0 = box[1], u1 = box[2], v1 = box[3];
  const double iFirst = std::ceil((u0 - bx1) / xStep), iLast = std::floor((u1 - bx0) / xStep);
  const double jFirst = std::ceil((v0 - by1) / yStep), jLast = std::floor((v1 - by0) / yStep);
  if (!std::isfinite(iFirst) || !std::isfinite(iLast) || !std::isfinite(jFirst) || !std::isfinite(jLast) ||
      iLast > iFirst || jLast > jFirst)
    return false;
  if (iLast < iFirst || jLast < jFirst) {
    canvas->EndPath();
    return true;
  }
  // One copy shows: its content is drawn under the fill's path and the
  // cell's BBox, at the device's resolution, with no tile.
  PushGraphicsState();
  canvas->ClipPath(Rule);
  canvas->EndPath();
  r.PathOpen = false;
  MatrixMultiply(Matrix, MakeMatrix(1, 0, 0, 1, iFirst * xStep, jFirst * yStep), cell);
  r.State.Matrix = Matrix;
  ClipToRectangle(bx0, by0, bx1, by1);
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

TPDFCellLayout TPDFRenderer::TileLayout(const TOPLPattern& Pattern, double Width, double Height,
                                                   const TPDFMatrix& ToDevice) const {
  // The tile is drawn at the resolution it is painted at. Where pattern
  // space meets the device upright, the tile holds as many cells across
  // (and up) as make it a whole number of pixels wide (and high), so that
  // it is painted pixel for pixel, without resampling.
  TPDFCellLayout layout;
  const double sideX = Width * std::hypot(ToDevice.A, ToDevice.B);
  const double sideY = Height * std::hypot(ToDevice.C, ToDevice.D);
  if (!std::isfinite(sideX) || !std::isfinite(sideY) || sideX > kRendererMaxCellSide || sideY > kRendererMaxCellSide)
    return layout;
  layout.PixelWidth = std::max(1, static_cast<int32_t>(std::nearbyint(sideX)));
  layout.PixelHeight = std::max(1, static_cast<int32_t>(std::nearbyint(sideY)));
  const double slack = 1e-9 * (std::fabs(ToDevice.A) + std::fabs(ToDevice.D));
  const bool upright = ToDevice.A > 0 && ToDevice.D < 0 && std::fabs(ToDevice.B) <= slack &&
                       std::fabs(ToDevice.C) <= slack;
  // Only the tile's own step repeats it.
  if (!upright || Width < Pattern.GetStep(0) - 1e-9 || Height < Pattern.GetStep(1) - 1e-9) return layout;
  // The fewest cells that come within a hundredth of a pixel of a whole
  // number, as long as the cells drawn stay few.
  constexpr int32_t kMostCells = 16;
  constexpr double kWholeSlack = 0.01;
  auto cellsFor = [&](double side) {
    for (int32_t k = 1; k <= kMostCells && k * side <= kRendererMaxCellSide; ++k) {
      const double whole = std::nearbyint(k * side);
      if (whole >= 1 && std::fabs(k * side - whole) <= kWholeSlack) return k;
    }
    return 0;
  };
  int32_t across = cellsFor(sideX), up = cellsFor(sideY);
  if (across == 0 || up == 0) return layout;
  TPDFCellLayout wide{across, up, 0, 0};
  // Only while every cell reaching into the tile is still drawn.
  const size_t own = static_cast<size_t>(across) * static_cast<size_t>(up);
  const std::vector<TPDFPoint> copies = CellCopies(&Pattern, wide);
  if (copies.size() == own && CellCopies(&Pattern, TPDFCellLayout{}).size() > 1) return layout;
  wide.PixelWidth = static_cast<int32_t>(std::nearbyint(across * sideX));
  wide.PixelHeight = static_cast<int32_t>(std::nearbyint(up * sideY));
  return wide;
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
