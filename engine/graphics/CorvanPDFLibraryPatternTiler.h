// The pattern tiler: everything about a tiling pattern's tile. Where the
// cells fall on the device (the pattern space, the part of it a fill
// reaches, the copies of the cell or of its tile that meet that part, the
// part of a tile a fill sees), the tile each pattern keeps and which tiles
// a page keeps drawn, the cells drawn into a tile on a canvas of its own
// (CorvanPDFLibraryPatternTiler_Cells.cpp), and the tile painted through
// the page's canvas (CorvanPDFLibraryPatternTiler_Paint.cpp). The renderer
// reaches it through the canvas (TPDFPigmora::AttachPatternTiles, then
// SetFillPattern and SetStrokePattern draw a tile that waits before the
// pattern paints); the unit reaches the renderer only through
// TPDFCellDrawer, to have a cell's content interpreted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include <memory>

#include "CorvanPDFLibraryGenericCanvas.h"

class TBitmap;
class TOPLPattern;
class TPDFObject;
class TPDFPigmora;
class TStream;
struct TGDIPlusSettings;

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
// Pixels of all tiling-pattern cells drawn for one page.
constexpr int64_t kRendererMaxCellPixels = int64_t{1} << 26;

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

// A drawn tiling-pattern tile: premultiplied ARGB pixels, rows from the top.
struct TPDFCellPixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  bool Opaque = true;
};

// A tiling pattern's tile as drawn for a GDI+ canvas, and what is known of
// it: the painting backend paints from Pixels where they are present (and
// from the pattern's TileImage otherwise).
struct TPDFPatternTile {
  // The part of pattern space the tile shows: x0, y0, width, height.
  std::array<double, 4> Cell{};
  // Premultiplied ARGB pixels, rows from the top, PixelWidth x PixelHeight.
  std::vector<uint32_t> Pixels;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  // Where only the part of the tile that the fills so far see was drawn:
  // its place in the whole tile (pixels in from its top left corner).
  bool Partial = false;
  int32_t Left = 0;
  int32_t Top = 0;
  // The colour the tile was drawn in (-1 for a coloured pattern) and
  // whether it was drawn.
  int32_t Color = -1;
  bool Ready = false;
  // Counts the tiles drawn for the pattern, so that a kept decoded tile is
  // not taken for a newer one.
  uint32_t Version = 0;
  // How often the pattern has painted (counted up to 2), whether its tile
  // was let go to keep the page's memory down (it is drawn again when the
  // pattern paints again), the pattern matrix's base the tile was drawn
  // under, and when the tile was drawn (the page's count).
  int32_t Paints = 0;
  bool Dropped = false;
  // A coloured pattern's tile is drawn when the pattern first paints with
  // it (a fill that one copy of the cell covers needs none).
  bool Pending = false;
  std::array<double, 6> Base{1, 0, 0, 1, 0, 0};
  uint64_t Stamp = 0;
  // The whole of it as a part of itself.
  TPDFTilePart Part() const;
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
  // The copies of the cell's BBox that meet Box. A copy that only touches
  // it, or meets it by less than a 256th of a device pixel (the rounding of
  // the box), is not one. False where the steps, the BBox or the box give no
  // finite answer.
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

// One drawing of a tile's cells by the renderer that uses the pattern: a
// renderer of its own, drawing onto a page of the tile's pixels.
class TPDFCellContent {
public:
  virtual ~TPDFCellContent() = default;
  // The bitmap the cells are drawn into (the drawing's page, sized by the
  // tiler).
  virtual TBitmap& Page() = 0;
  // Takes the page away, drawn.
  virtual std::unique_ptr<TBitmap> TakePage() = 0;
  // The canvas the cells are painted through from now on (none at the end).
  virtual void SetCanvas(TPDFPigmora* Canvas) = 0;
  // Draws the cell's content once, cell space mapped onto the page's pixels
  // by Matrix.
  virtual void Draw(const TPDFMatrix& Matrix) = 0;
};

// What the tiler asks of the renderer that uses a pattern: the one place
// where drawing a tile reaches the interpreter.
class TPDFCellDrawer {
public:
  virtual ~TPDFCellDrawer() = default;
  // Whether tiles are drawn at all (they serve GDI+ canvases only). Asking
  // may make the drawer's device.
  virtual bool DrawsTiles() = 0;
  // The resolution the page is drawn at.
  virtual double PageDpi() const = 0;
  // The settings the cells' canvas starts with, and the canvas painting the
  // page now (whose GDI+ binding the cells' canvas takes up), if any.
  virtual const TGDIPlusSettings& CellSettings() const = 0;
  virtual const TPDFPigmora* PageCanvas() const = 0;
  // The page's pixels left for cells, shared with the cells drawn inside
  // cells. Throws where cells nest too deeply to draw more of them.
  virtual int64_t& CellBudget() = 0;
  // A drawing of Content (with its Reference; where Pattern is given, its
  // decoded content is read instead) at Dpi on a page of Width x Height
  // pixels, in Color (-1: the cell's own colours), whose own cells charge
  // Budget.
  virtual std::unique_ptr<TPDFCellContent> CellContent(TPDFObject* Content, TPDFObject* Reference,
                                                       const TOPLPattern* Pattern, int32_t Color, double Dpi,
                                                       int32_t Width, int32_t Height, int64_t* Budget) = 0;
};

// Drawing cells into tiles. A tile of Width x Height units of pattern space
// from (X0, Y0), in Color (-1: the cells' own colours), with PatternScale
// how much the pattern matrix enlarges the cell on the page (a cell it
// shrinks is drawn at the size it shows at). With Pattern, each cell is
// drawn within the pattern's BBox, and so are the cells before it whose
// BBox reaches into the tile. Scale gets how much smaller than the device
// the cells were drawn. Throws where they cannot be drawn (nested too
// deeply, over the page's pixels for cells).
void DrawTileCells(TPDFCellDrawer& Drawer, TPDFObject* Content, TPDFObject* Reference, const TOPLPattern* Pattern,
                   int32_t Color, double Width, double Height, double X0, double Y0, double PatternScale,
                   const TPDFCellLayout& Layout, TPDFCellPixels& Tile, double& Scale);
// The resolution a cell of Width x Height units is drawn at on a page drawn
// at Dpi.
double CellResolution(double Dpi, double Width, double Height, double PatternScale);
// The pixels a cell of Width x Height units is drawn on with Layout, and
// the resolution it is drawn at there (0: of a cell too small to tell).
double CellPixels(double Dpi, double Width, double Height, double PatternScale, const TPDFCellLayout& Layout,
                  int32_t& PixelWidth, int32_t& PixelHeight);
// A drawn tile as an image file: a BMP where it is opaque, a PNG with an
// alpha channel where it lets the page through; Stream is left at its start.
void WriteTileImage(const TPDFCellPixels& Tile, TStream& Stream);

// The tiles of a page's patterns: each drawn when its pattern first paints
// (again when an uncoloured one paints in another colour), in part where a
// fill sees only a part of a tile of wide steps, and let go, oldest first,
// when the tiles of patterns that painted once hold too much memory.
class TPDFKeptTiles {
public:
  // The tiles of patterns that painted at most once are kept up to this
  // many bytes, and the last few drawn whatever their size: a page of
  // hundreds of patterns, each used for one box, then holds a few of their
  // tiles rather than all. A tile let go is drawn again if its pattern
  // paints again, and is then kept like any other.
  static constexpr size_t kKeptTileBytes = size_t{512} << 10;
  static constexpr size_t kLastTilesKept = 8;
  // The memory of the tiles let go last is used again for new ones.
  static constexpr size_t kSpareTiles = 2;

  // A pattern just found, chosen under the pattern matrix's Base: a
  // coloured pattern's tile waits for the pattern to paint, an uncoloured
  // one's for its colour.
  static void Found(TOPLPattern& Pattern, const TPDFMatrix& Base);
  // Draws the pattern's tile in the colour (-1: its own colours) under the
  // pattern matrix's Base. With Reach (x0, y0, x1, y1 in pattern space),
  // only the part of the tile seen there is drawn, joined with the part
  // already drawn, where that saves much of the tile; nothing is drawn when
  // the tile holds it already.
  // Again: the page's pixels for cells were charged for this tile before.
  void Prepare(TOPLPattern& Pattern, int32_t Color, const TPDFMatrix& Base, const double (*Reach)[4],
               TPDFCellDrawer& Drawer, bool Again = false);
  // Notes that the pattern paints, drawing a tile that waits, again one
  // that was let go, and the whole of a tile of which only a part was
  // drawn. With Reach, as in Prepare, the part seen there is enough.
  void Paints(TOPLPattern& Pattern, const double (*Reach)[4], TPDFCellDrawer& Drawer);
  // Forgets every tile (the patterns go with the page).
  void Clear();

private:
  // The part of the whole tile to draw for a fill that reaches Reach,
  // joined with the part kept where the tile is Drawn; false where that
  // part holds it already.
  static bool PartFor(const TPDFPatternTile& Tile, const TPDFPatternTiler& Tiler, const TPDFTilePart& Whole,
                      const TPDFCellLayout& Layout, const double (&Reach)[4], bool Drawn, TPDFTilePart& Part);
  // Draws Part into the pattern's tile and keeps it.
  void Draw(TOPLPattern& Pattern, int32_t Color, const TPDFTilePart& Part, const TPDFTilePart& Whole,
            double PatternScale, const TPDFCellLayout& Layout, double Resolution, bool Again,
            TPDFCellDrawer& Drawer);
  // Lets go of the oldest tiles of patterns that painted at most once while
  // the kept tiles hold more than their share of memory.
  void DropOld();

  // The tiles drawn, in the order they were drawn (with the tile's stamp
  // then), and the bytes of those kept.
  std::deque<std::pair<uint64_t, TOPLPattern*>> drawn_;
  uint64_t tilesDrawn_ = 0;
  size_t keptBytes_ = 0;
  std::vector<std::vector<uint32_t>> spare_;
};
