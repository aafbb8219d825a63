// How a tiling pattern is painted: where its cells fall on the device, and
// the tiles drawn of them.
#include "CorvanPDFLibraryPatternTiler.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

// A tile spanning the step of more pixels than this is not drawn for a fill
// that sees a few copies of the cell.
constexpr double kLargeWideTilePixels = 1 << 18;

size_t TileBytes(const TOPLPattern& Pattern) { return Pattern.Tile.Pixels.capacity() * sizeof(uint32_t); }

bool AllFinite(const TPDFCellRange& Range) {
  return std::isfinite(Range.IFirst) && std::isfinite(Range.ILast) && std::isfinite(Range.JFirst) &&
         std::isfinite(Range.JLast);
}

}  // namespace

TPDFPatternTiler::TPDFPatternTiler(const TOPLPattern& Pattern, const TPDFMatrix& Base) {
  MatrixMultiply(toDevice_,
                 TPDFMatrix{Pattern.GetMatrixElement(0), Pattern.GetMatrixElement(1), Pattern.GetMatrixElement(2),
                            Pattern.GetMatrixElement(3), Pattern.GetMatrixElement(4), Pattern.GetMatrixElement(5)},
                 Base);
  const double det = toDevice_.A * toDevice_.D - toDevice_.B * toDevice_.C;
  flat_ = !std::isfinite(det) || std::fabs(det) < 1e-12;
  xStep_ = Pattern.GetStep(0);
  yStep_ = Pattern.GetStep(1);
  bbox_[0] = std::min(Pattern.GetBBox(0), Pattern.GetBBox(2));
  bbox_[1] = std::min(Pattern.GetBBox(1), Pattern.GetBBox(3));
  bbox_[2] = std::max(Pattern.GetBBox(0), Pattern.GetBBox(2));
  bbox_[3] = std::max(Pattern.GetBBox(1), Pattern.GetBBox(3));
}

bool TPDFPatternTiler::ReachOf(double X, double Y, double Width, double Height, double (&Box)[4]) const {
  if (flat_) return false;
  const TPDFMatrix& m = toDevice_;
  const double det = m.A * m.D - m.B * m.C;
  Box[0] = Box[1] = INFINITY;
  Box[2] = Box[3] = -INFINITY;
  for (int32_t corner = 0; corner < 4; ++corner) {
    const double x = X + (corner & 1 ? Width : 0) - m.E;
    const double y = Y + (corner & 2 ? Height : 0) - m.F;
    const double u = (x * m.D - y * m.C) / det, v = (y * m.A - x * m.B) / det;
    Box[0] = std::min(Box[0], u);
    Box[1] = std::min(Box[1], v);
    Box[2] = std::max(Box[2], u);
    Box[3] = std::max(Box[3], v);
  }
  return true;
}

bool TPDFPatternTiler::BBoxCopies(const double (&Box)[4], TPDFCellRange& Range) const {
  if (!Repeats()) return false;
  // The least overlap that shows, in pattern units along each axis.
  constexpr double kLeastPixels = 1.0 / 256;
  const double dx = kLeastPixels / std::hypot(toDevice_.A, toDevice_.B);
  const double dy = kLeastPixels / std::hypot(toDevice_.C, toDevice_.D);
  // Copy i covers bbox x0 + i * step to x1 + i * step.
  Range.IFirst = std::ceil((Box[0] - bbox_[2] + dx) / xStep_);
  Range.ILast = std::floor((Box[2] - bbox_[0] - dx) / xStep_);
  Range.JFirst = std::ceil((Box[1] - bbox_[3] + dy) / yStep_);
  Range.JLast = std::floor((Box[3] - bbox_[1] - dy) / yStep_);
  return AllFinite(Range);
}

bool TPDFPatternTiler::TileCopies(const std::array<double, 4>& Cell, const double (&Box)[4],
                                  TPDFCellRange& Range) const {
  if (!(xStep_ > 0) || !(yStep_ > 0)) return false;
  Range.IFirst = std::floor((Box[0] - Cell[0] - Cell[2]) / xStep_);
  Range.ILast = std::ceil((Box[2] - Cell[0]) / xStep_);
  Range.JFirst = std::floor((Box[1] - Cell[1] - Cell[3]) / yStep_);
  Range.JLast = std::ceil((Box[3] - Cell[1]) / yStep_);
  return AllFinite(Range);
}

bool TPDFPatternTiler::VisiblePart(const TPDFTilePart& Tile, const double (&Box)[4], TPDFTilePart& Part) const {
  const std::array<double, 4>& c = Tile.Cell;
  if (!(xStep_ > 0) || !(yStep_ > 0) || !(c[2] > 0) || !(c[3] > 0) || Tile.PixelWidth <= 0 || Tile.PixelHeight <= 0)
    return false;
  // The copies of the tile that meet the box (edges touching count); the box
  // moved back by each of them, met with the tile, gives what it sees of it.
  const double iFirst = std::ceil((Box[0] - c[0] - c[2]) / xStep_), iLast = std::floor((Box[2] - c[0]) / xStep_);
  const double jFirst = std::ceil((Box[1] - c[1] - c[3]) / yStep_), jLast = std::floor((Box[3] - c[1]) / yStep_);
  const double x0 = std::max(c[0], Box[0] - iLast * xStep_), x1 = std::min(c[0] + c[2], Box[2] - iFirst * xStep_);
  const double y0 = std::max(c[1], Box[1] - jLast * yStep_), y1 = std::min(c[1] + c[3], Box[3] - jFirst * yStep_);
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) || x1 < x0 || y1 < y0)
    return false;
  // On the tile's pixels (rows from its top), a pixel more on every side
  // for the pixels a painted pixel is blended from.
  const double sx = Tile.PixelWidth / c[2], sy = Tile.PixelHeight / c[3];
  const double top = c[1] + c[3];
  const auto pixel = [](double at, double slack, int32_t most) {
    return static_cast<int32_t>(std::clamp(at + slack, 0.0, static_cast<double>(most)));
  };
  const int32_t left = pixel(std::floor((x0 - c[0]) * sx), -1, Tile.PixelWidth);
  const int32_t right = pixel(std::ceil((x1 - c[0]) * sx), 1, Tile.PixelWidth);
  const int32_t upper = pixel(std::floor((top - y1) * sy), -1, Tile.PixelHeight);
  const int32_t lower = pixel(std::ceil((top - y0) * sy), 1, Tile.PixelHeight);
  if (right <= left || lower <= upper) return false;
  Part = PartOf(Tile, left, upper, right, lower);
  return true;
}

bool TPDFPatternTiler::Holds(const TPDFTilePart& Part, const TPDFTilePart& Needed) {
  return Part.Left <= Needed.Left && Part.Top <= Needed.Top &&
         Part.Left + Part.PixelWidth >= Needed.Left + Needed.PixelWidth &&
         Part.Top + Part.PixelHeight >= Needed.Top + Needed.PixelHeight;
}

TPDFTilePart TPDFPatternTiler::Joined(const TPDFTilePart& Tile, const TPDFTilePart& A, const TPDFTilePart& B) {
  return PartOf(Tile, std::min(A.Left, B.Left), std::min(A.Top, B.Top),
                std::max(A.Left + A.PixelWidth, B.Left + B.PixelWidth),
                std::max(A.Top + A.PixelHeight, B.Top + B.PixelHeight));
}

TPDFTilePart TPDFPatternTiler::PartOf(const TPDFTilePart& Tile, int32_t Left, int32_t Top, int32_t Right,
                                      int32_t Bottom) {
  // The whole tile is the tile as it is, to the last bit.
  if (Left <= 0 && Top <= 0 && Right >= Tile.PixelWidth && Bottom >= Tile.PixelHeight) return Tile;
  const std::array<double, 4>& c = Tile.Cell;
  const double sx = Tile.PixelWidth / c[2], sy = Tile.PixelHeight / c[3];
  TPDFTilePart part;
  part.Cell = {c[0] + Left / sx, c[1] + c[3] - Bottom / sy, (Right - Left) / sx, (Bottom - Top) / sy};
  part.PixelWidth = Right - Left;
  part.PixelHeight = Bottom - Top;
  part.Left = Tile.Left + Left;
  part.Top = Tile.Top + Top;
  return part;
}

TPDFCellLayout TPDFPatternTiler::Layout(const TOPLPattern& Pattern, double Width, double Height) const {
  const TPDFMatrix& ToDevice = toDevice_;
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

int64_t TPDFPatternTiler::MostCellCopies(const TOPLPattern* Pattern) {
  const int64_t bytes = Pattern != nullptr ? static_cast<int64_t>(Pattern->Content.size()) : 0;
  return std::clamp<int64_t>(kRendererMaxCellCopyBytes / std::max<int64_t>(bytes, 1), kRendererMaxCellCopies,
                             kRendererMostCellCopies);
}

std::vector<TPDFPoint> TPDFPatternTiler::CellCopies(const TOPLPattern* Pattern, const TPDFCellLayout& Layout) {
  // Where the cells' BBox is larger than the step, the cells to the left and
  // below reach into the tile. All the offsets, in the order the cells are
  // painted (row by row upwards, each from the left).
  std::vector<TPDFPoint> copies;
  const int32_t across = std::max(1, Layout.Across), up = std::max(1, Layout.Up);
  double before = 0, below = 0, xStep = 0, yStep = 0;
  if (Pattern != nullptr) {
    xStep = Pattern->GetStep(0);
    yStep = Pattern->GetStep(1);
    // Cells i steps before the tile reach into it while i * step < BBox size.
    before = std::floor((Pattern->GetBBox(2) - Pattern->GetBBox(0)) / xStep - 1e-9);
    below = std::floor((Pattern->GetBBox(3) - Pattern->GetBBox(1)) / yStep - 1e-9);
    // A pattern whose cells reach further gets only the tile's own cells.
    if (!std::isfinite(before) || !std::isfinite(below) || before < 0 || below < 0 ||
        (before + across) * (below + up) > static_cast<double>(MostCellCopies(Pattern)))
      before = below = 0;
  }
  for (int32_t j = -static_cast<int32_t>(below); j < up; ++j)
    for (int32_t i = -static_cast<int32_t>(before); i < across; ++i) copies.push_back(TPDFPoint{i * xStep, j * yStep});
  return copies;
}

TPDFTilePart TPDFPatternTile::Part() const {
  TPDFTilePart part;
  part.Cell = Cell;
  part.PixelWidth = PixelWidth;
  part.PixelHeight = PixelHeight;
  part.Left = Left;
  part.Top = Top;
  return part;
}

void TPDFKeptTiles::Found(TOPLPattern& Pattern, const TPDFMatrix& Base) {
  if (Pattern.GetPaintType() == 2) return;
  Pattern.Tile.Pending = true;
  Pattern.Tile.Color = -1;
  Pattern.TileImage = std::make_unique<TMemoryStream>();
  Pattern.Tile.Base = {Base.A, Base.B, Base.C, Base.D, Base.E, Base.F};
}

void TPDFKeptTiles::Prepare(TOPLPattern& Pattern, int32_t Color, const TPDFMatrix& Base, const double (*Reach)[4],
                            TPDFCellDrawer& Drawer, bool Again) {
  if (Pattern.CellContent == nullptr || Pattern.PatternType != 1 || !Drawer.DrawsTiles()) return;
  TPDFPatternTile& tile = Pattern.Tile;
  const bool drawn = tile.Ready && tile.Color == Color;
  if (drawn && !tile.Partial) return;
  tile.Pending = false;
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
  const TPDFPatternTiler tiler(Pattern, Base);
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
    const double e = CellResolution(Drawer.PageDpi(), width, height, patternScale) / 72;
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
    resolution = CellPixels(Drawer.PageDpi(), whole.Cell[2], whole.Cell[3], patternScale, layout, whole.PixelWidth,
                                   whole.PixelHeight);
    part = whole;
    if (Reach != nullptr && !PartFor(tile, tiler, whole, layout, *Reach, drawn, part)) return;
  }
  tile.Ready = true;
  tile.Dropped = false;
  tile.Color = Color;
  tile.Base = {Base.A, Base.B, Base.C, Base.D, Base.E, Base.F};
  ++tile.Version;
  Pattern.TileImage = std::make_unique<TMemoryStream>();
  keptBytes_ -= std::min(keptBytes_, TileBytes(Pattern));
  tile.Pixels = std::vector<uint32_t>();
  tile.Partial = false;
  if (drawable) Draw(Pattern, Color, part, whole, patternScale, layout, resolution, Again, Drawer);
}

void TPDFKeptTiles::Draw(TOPLPattern& Pattern, int32_t Color, const TPDFTilePart& Part, const TPDFTilePart& Whole,
                         double PatternScale, const TPDFCellLayout& Layout, double Resolution, bool Again,
                         TPDFCellDrawer& Drawer) {
  TPDFPatternTile& tile = Pattern.Tile;
  const bool partial = Part.PixelWidth != Whole.PixelWidth || Part.PixelHeight != Whole.PixelHeight;
  // A part is drawn on the whole tile's pixels, at its resolution.
  const TPDFCellLayout drawnLayout =
      partial ? TPDFCellLayout{1, 1, Part.PixelWidth, Part.PixelHeight, Resolution} : Layout;
  double scale = 1.0;
  try {
    TPDFCellPixels cells;
    // The memory of a tile let go serves the new one.
    if (!spare_.empty()) {
      cells.Pixels = std::move(spare_.back());
      spare_.pop_back();
    }
    // A tile drawn again is not charged to the page's pixels a second time.
    struct TRestore {
      int64_t* Budget = nullptr;
      int64_t Saved = 0;
      ~TRestore() {
        if (Budget != nullptr) *Budget = Saved;
      }
    } restore;
    if (Again) {
      restore.Budget = &Drawer.CellBudget();
      restore.Saved = *restore.Budget;
      *restore.Budget = kRendererMaxCellPixels;
    }
    DrawTileCells(Drawer, Pattern.CellContent, Pattern.CellReference, &Pattern, Color, Part.Cell[2], Part.Cell[3],
                  Part.Cell[0], Part.Cell[1], PatternScale, drawnLayout, cells, scale);
    tile.Pixels = std::move(cells.Pixels);
    tile.PixelWidth = cells.Width;
    tile.PixelHeight = cells.Height;
    Pattern.TileScale = scale;
    tile.Cell = Part.Cell;
    tile.Partial = partial;
    tile.Left = Part.Left;
    tile.Top = Part.Top;
  } catch (const std::exception&) {
  }
  if (tile.Pixels.empty()) return;
  keptBytes_ += TileBytes(Pattern);
  tile.Stamp = ++tilesDrawn_;
  drawn_.emplace_back(tile.Stamp, &Pattern);
  DropOld();
}

bool TPDFKeptTiles::PartFor(const TPDFPatternTile& Tile, const TPDFPatternTiler& Tiler, const TPDFTilePart& Whole,
                            const TPDFCellLayout& Layout, const double (&Reach)[4], bool Drawn, TPDFTilePart& Part) {
  Part = Whole;
  // Only a tile of one cell that its copies paint one by one (its steps
  // leave room beyond it) is drawn in part.
  if (Layout.Across != 1 || Layout.Up != 1 ||
      (Whole.Cell[2] >= Tiler.XStep() * (1 - 1e-9) && Whole.Cell[3] >= Tiler.YStep() * (1 - 1e-9)))
    return true;
  TPDFTilePart seen;
  if (!Tiler.VisiblePart(Whole, Reach, seen)) return !Drawn;
  if (Drawn) {
    const TPDFTilePart kept = Tile.Part();
    if (TPDFPatternTiler::Holds(kept, seen)) return false;
    seen = TPDFPatternTiler::Joined(Whole, kept, seen);
  }
  // A part is worth drawing when it leaves out at least half of the tile.
  const double seenPixels = static_cast<double>(seen.PixelWidth) * seen.PixelHeight;
  if (2 * seenPixels <= static_cast<double>(Whole.PixelWidth) * Whole.PixelHeight) Part = seen;
  return true;
}

void TPDFKeptTiles::Paints(TOPLPattern& Pattern, const double (*Reach)[4], TPDFCellDrawer& Drawer) {
  TPDFPatternTile& tile = Pattern.Tile;
  const std::array<double, 6>& b = tile.Base;
  const TPDFMatrix base{b[0], b[1], b[2], b[3], b[4], b[5]};
  if (tile.Pending) Prepare(Pattern, tile.Color, base, Reach, Drawer);
  if (tile.Dropped) {
    // Drawn again at most once (it is kept from then on): the page's cell
    // pixels were charged the first time.
    Prepare(Pattern, tile.Color, base, Reach, Drawer, true);
    tile.Paints = 2;
  } else if (tile.Partial) {
    Prepare(Pattern, tile.Color, base, Reach, Drawer);
  }
  if (tile.Paints < 2) ++tile.Paints;
}

void TPDFKeptTiles::DropOld() {
  while (keptBytes_ > kKeptTileBytes && drawn_.size() > kLastTilesKept) {
    const auto [stamp, pattern] = drawn_.front();
    drawn_.pop_front();
    TPDFPatternTile& tile = pattern->Tile;
    // A pattern drawn again since, or that painted more than once, keeps
    // its tile.
    if (tile.Stamp != stamp || tile.Paints > 1 || tile.Pixels.empty()) continue;
    keptBytes_ -= std::min(keptBytes_, TileBytes(*pattern));
    if (spare_.size() < kSpareTiles && TileBytes(*pattern) <= kKeptTileBytes) {
      tile.Pixels.clear();
      spare_.push_back(std::move(tile.Pixels));
    }
    tile.Pixels = std::vector<uint32_t>();
    tile.Ready = false;
    tile.Dropped = true;
  }
}

void TPDFKeptTiles::Clear() {
  drawn_.clear();
  keptBytes_ = 0;
  spare_.clear();
}
