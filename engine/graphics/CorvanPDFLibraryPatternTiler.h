// Where a tiling pattern's cells fall on the device: its pattern space, the
// part of it a fill reaches, the copies of the cell (or of its tile) that
// meet that part, and the part of a tile a fill sees. The renderer asks it
// whether one copy of the cell reaches a fill and which part of the tile to
// draw; the painting backend asks it where to place the copies of a tile.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

class TOPLPattern;

// A tiling-pattern cell is drawn no more than this many pixels a side.
constexpr double kRendererMaxCellSide = 3000;
// Cells drawn into one tile where a pattern's cells reach over each other;
// a pattern whose cells reach further gets only its own cell in the tile.
// A cell of little content may be drawn more often, as long as no more than
// kRendererMaxCellCopyBytes of content are read for one tile, up to
// kRendererMostCellCopies.
constexpr int32_t kRendererMaxCellCopies = 64;
constexpr int32_t kRendererMostCellCopies = 4096;
constexpr int64_t kRendererMaxCellCopyBytes = int64_t{1} << 22;

// How a tile is laid out: Across x Up cells of the pattern side by side (its
// width and height then span them all), drawn PixelWidth x PixelHeight pixels
// (0: at the resolution the renderer's CellResolution gives).
// With Resolution, the cell is drawn at that resolution on those pixels
// (part of a tile drawn on the pixels of the whole one).
struct TPDFCellLayout {
  int32_t Across = 1, Up = 1;
  int32_t PixelWidth = 0, PixelHeight = 0;
  double Resolution = 0;
};

// The copies i = IFirst..ILast, j = JFirst..JLast of something repeated by
// the pattern's steps (copy (i, j) moved by i * XStep, j * YStep).
struct TPDFCellRange {
  double IFirst = 0, ILast = -1, JFirst = 0, JLast = -1;
  bool Empty() const { return ILast < IFirst || JLast < JFirst; }
  double Count() const { return Empty() ? 0 : (ILast - IFirst + 1) * (JLast - JFirst + 1); }
};

// A tile, or the part of one to draw: Cell (x0, y0, width, height in
// pattern space) drawn PixelWidth x PixelHeight pixels, Left and Top pixels
// in from the whole tile's top left corner (0 for the whole tile).
struct TPDFTilePart {
  std::array<double, 4> Cell{};
  int32_t PixelWidth = 0, PixelHeight = 0;
  int32_t Left = 0, Top = 0;
};

class TPDFPatternTiler {
public:
  // The pattern's space on the device: its matrix, then Base.
  TPDFPatternTiler(const TOPLPattern& Pattern, const TPDFMatrix& Base);

  const TPDFMatrix& ToDevice() const { return toDevice_; }
  // Pattern space squashed flat (or not finite): nothing can be taken back
  // into it.
  bool Flat() const { return flat_; }
  double XStep() const { return xStep_; }
  double YStep() const { return yStep_; }
  // The cell's BBox, x0, y0, x1, y1 in order.
  const double (&BBox() const)[4] { return bbox_; }
  // Steps forwards and a BBox of some area: the cell repeats.
  bool Repeats() const { return xStep_ > 0 && yStep_ > 0 && bbox_[2] > bbox_[0] && bbox_[3] > bbox_[1]; }

  // The device box (X, Y, Width, Height) taken back into pattern space, as
  // the box x0, y0, x1, y1 around its corners. False where the space is flat.
  bool ReachOf(double X, double Y, double Width, double Height, double (&Box)[4]) const;
  // The copies of the cell's BBox that meet Box (edges touching count).
  // False where the steps, the BBox or the box give no finite answer.
  bool BBoxCopies(const double (&Box)[4], TPDFCellRange& Range) const;
  // The copies of a tile showing Cell (x0, y0, width, height) that may meet
  // Box, with one more on every side against rounding.
  bool TileCopies(const std::array<double, 4>& Cell, const double (&Box)[4], TPDFCellRange& Range) const;
  // The part of Tile (the whole tile) that Box sees through the copies of
  // the tile that meet it, on the tile's own pixels, whole ones, a pixel
  // wider on every side where the tile goes on. False where Box sees
  // nothing of it.
  bool VisiblePart(const TPDFTilePart& Tile, const double (&Box)[4], TPDFTilePart& Part) const;
  // Whether Part holds all of Needed (both parts of one tile).
  static bool Holds(const TPDFTilePart& Part, const TPDFTilePart& Needed);
  // The smallest part of Tile holding both A and B (parts of it).
  static TPDFTilePart Joined(const TPDFTilePart& Tile, const TPDFTilePart& A, const TPDFTilePart& B);
  // The part of Tile that covers its pixels Left..Right, Top..Bottom.
  static TPDFTilePart PartOf(const TPDFTilePart& Tile, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

  // The layout of the pattern's tile of Width x Height units (see
  // TPDFCellLayout), drawn to be painted through ToDevice.
  TPDFCellLayout Layout(const TOPLPattern& Pattern, double Width, double Height) const;
  // The cells whose content reaches into a tile of Layout, as offsets in
  // pattern space, in the order the cells are painted (the one cell without
  // a pattern).
  static std::vector<TPDFPoint> CellCopies(const TOPLPattern* Pattern, const TPDFCellLayout& Layout);
  // How many cells may be drawn into one tile of the pattern.
  static int64_t MostCellCopies(const TOPLPattern* Pattern);

private:
  TPDFMatrix toDevice_;
  bool flat_ = true;
  double xStep_ = 0, yStep_ = 0;
  double bbox_[4]{};
};
