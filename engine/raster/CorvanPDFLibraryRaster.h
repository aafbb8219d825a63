// The rasteriser: paths flattened into figures, their coverage of pixels
// measured exactly by area, thin strokes outlined and measured the same
// way, a colour or a picture painted through coverage straight into 32-bit
// premultiplied pixels, and transparency layers faded and blended onto what
// lies below. The painting backends (the GDI+ layer and the engine's
// canvas) call this header; README.md says which file holds each stage.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "CorvanPDFLibraryRaster_Blend.h"
#include "CorvanPDFLibraryRaster_Fade.h"

namespace raster {

// Flattening.

// How far (device pixels) a flattened curve or round join may stray from
// the true one: cairo's own default.
constexpr double kFlatness = 0.1;
// The most segments one curve is cut into.
constexpr int kMaxCurveSteps = 512;

// The types of a path's points (those of the GDI+ path point types): the
// start of a figure, a line to the point, the first of three Bézier
// points, and the flag that closes the figure at the point.
constexpr uint8_t kPointStart = 0, kPointLine = 1, kPointBezier = 3, kPointTypeMask = 0x07, kPointClose = 0x80;

struct Pt {
  double x, y;
};

// The distance between two points (points here are finite; one beyond
// the range of a square is infinitely far and gives no direction).
inline double Distance(Pt a, Pt b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)); }

// Appends the curve from p0 over the control points to p3 as lines.
void FlattenCurve(std::vector<Pt>& pts, Pt p0, Pt p1, Pt p2, Pt p3);

// The figures of a path in pixels from (left, top): points[i] is path point
// i in device space and types[i] its type (start, line, bezier; close
// flag). Curves are flattened; a point within a billionth of a pixel of the
// one before it is dropped, and so is a closed figure's last point on its
// first. figure(points, closed) is called for each figure that has a
// segment, if only of no length. After a close, a figure without a start
// of its own begins where the closed one began.
void ForEachFigure(const std::vector<Pt>& points, const uint8_t* types, double left, double top,
                   const std::function<void(const std::vector<Pt>&, bool)>& figure);

// Coverage.

// The rectangle of device pixels width x height from (left, top).
struct PixelBox {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// Writes the coverage of box by the path (device points and their types,
// each figure closed as a fill closes it) into the box's 8-bit rows, stride
// bytes apart, which hold zeros: the exact share of each pixel that the
// outline covers, its winding whole at 1 or, by the even-odd rule, folded
// at every 2.
void MeasureCoverage(const std::vector<Pt>& points, const uint8_t* types, const PixelBox& box, bool evenOdd,
                     uint8_t* data, int32_t stride);

// The least and the greatest coordinates of the points (low above high
// for none); false when one is not finite.
bool PointsExtent(const std::vector<Pt>& points, Pt& low, Pt& high);

// The whole pixels that hold the coverage of an outline within low..high,
// with a pixel to spare on every side (none for no points); false when it
// reaches 2^24 pixels from the origin or is wider or taller than maxSide.
bool CoverageBox(Pt low, Pt high, int32_t maxSide, PixelBox& box);

// Narrows a mask of box (rows stride bytes apart, a multiple of 4) to the
// rows and columns that cover anything: less to keep and to paint. A mask
// that covers nothing becomes empty, of no size.
void TrimCoverage(PixelBox& box, std::vector<uint8_t>& data, int32_t& stride);

// Thin strokes.

enum class LineJoin { Miter, Round, Bevel };
enum class LineCap { Flat, Square, Round };

// How a pen of at most a pixel's width is drawn.
enum class ThinLine {
  Measured,  // the outline's area, as any pen
  Upright,   // a figure of upright and level lines only in whole pixels (one
             // at least across), other figures measured
  Hairline,  // every line one pixel wide in whole pixels: the pixels it
             // passes through, row by row (the pen of width 0)
};

// A pen of width 2 * half device pixels, its joins, its caps (the same at
// both ends), its miter limit and how it draws when it is this thin.
struct ThinPen {
  double half = 0.5;
  LineJoin join = LineJoin::Miter;
  LineCap cap = LineCap::Flat;
  double miterLimit = 10;
  ThinLine line = ThinLine::Measured;
};

// A piece of coverage of width x height bytes, rows stride bytes apart (a
// multiple of 4), over the device pixels from (x, y).
using MaskPiece = std::function<void(const uint8_t* data, int32_t width, int32_t height, int32_t stride, int32_t x,
                                     int32_t y)>;

// Strokes the path (device points and their types) with the pen within
// box: the outline of the stroke, figure by figure (the two sides of the
// line with their joins, and the caps), measured by area band by band of
// pixel rows and handed to paint in pieces that hold ink. Where figures
// overlap, a pixel counts both up to full ink.
void StrokeThin(const std::vector<Pt>& points, const uint8_t* types, const PixelBox& box, const ThinPen& pen,
                const MaskPiece& paint);

// The pixels whose coverage thin strokes have worked out in this process so
// far (a row of like rows counted once): the work of drawing rules, which
// tests bound.
uint64_t ThinStrokePixelsMeasured();

// Painting spans.

// The colour (straight ARGB) as cairo's solid source holds it: each channel
// times alpha in 16 bits, the top 8 kept.
uint32_t SolidPixel(uint32_t argb);

// a * b / 255 for bytes a and b, rounded to the nearest: how coverage
// scales an alpha or another coverage.
constexpr uint8_t ScaleByCoverage(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 0x80;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The premultiplied colour through each level of coverage, as a colour is
// composited through an A8 mask onto nothing: levels[i] for coverage i.
void CoverageLevels(uint32_t color, uint32_t levels[256]);

// Rounding of the products x * y / 255 when painting a colour: pixman's
// compositing adds 128 before the division; cairo's own blend of an opaque
// colour through the coverage of a fill's spans, a linear mix of the colour
// and the pixel, adds 127.
enum class Rounding { Composite, Mix };

// Paints the premultiplied colour through coverage over rows of count
// pixels from pixels on, each row through its row of coverage
// (coverageStride 0: all through the same one), as cairo composites a colour
// through an A8 mask over 32-bit pixels; room is how many pixels the rows
// hold from their first on (which lets the last pixels be painted four or
// eight at a time, with no coverage past the count).
void BlendRows(uint8_t* pixels, int64_t pixelStride, const uint8_t* coverage, int64_t coverageStride, int64_t count,
               int64_t rows, uint32_t color, int64_t room, Rounding rounding = Rounding::Composite);

// Paints count pixels each through its own premultiplied source pixel and
// coverage, as pixman composites a picture through a mask. Wide: the row's
// pixels, the sources and the coverage reach on to the next multiple of
// eight, with no coverage past the count.
void BlendSourceRow(uint32_t* pixels, const uint32_t* sources, const uint8_t* coverage, int64_t count, bool wide);

// Upright boxes.

// An upright box in 256ths of a pixel.
struct FixedBox {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// 32-bit premultiplied pixels, width x height, rows stride bytes apart.
struct PixelRows {
  uint8_t* data = nullptr;
  int64_t stride = 0, width = 0, height = 0;
};

// Masks.

// An 8-bit coverage mask placed on the device: width x height bytes, rows
// stride bytes apart, the first byte over device pixel (x, y).
struct CoverageMask {
  const uint8_t* data = nullptr;
  int64_t stride = 0;
  int64_t x = 0, y = 0;
  int32_t width = 0, height = 0;
};

// The whole pixels that hold the mask of an outline (device points), as
// CoverageBox gives them; false where no mask can stand for its fill: a
// point not finite, the box too far or too large, or an outline 64 columns
// wide or wider for a fill scanned fast (sampled on a grid rather than
// measured, which cuts outlines that wide into strips).
bool MaskBox(const std::vector<Pt>& points, bool fastScan, int32_t maxSide, PixelBox& box);

// A clip seen as whole device pixels: those it holds wholly (inner: x1, y1,
// x2, y2, right and bottom edges excluded) and those it touches at all
// (outer). Where the clip cuts pixels, coverage may give its share of the
// pixels of the box covered (rows coverageStride bytes apart); pixels
// outside that box count as outside the clip. A clip cut into the masks
// scales their coverage, as cairo cuts a mask with a clip of boxes; a clip
// laid over what they paint (over) scales the colour the masks leave, as a
// group painted through the clip's mask.
struct PixelClip {
  int64_t inner[4] = {0, 0, 0, 0}, outer[4] = {0, 0, 0, 0};
  const uint8_t* coverage = nullptr;
  int64_t coverageStride = 0;
  PixelBox covered;
  bool over = false;
  // No clip at all.
  static PixelClip None();
};

// Hears which pixels are about to be painted: x1, y1, x2, y2, with the
// context it was given.
struct PixelsReady {
  void (*ready)(void* context, int64_t x1, int64_t y1, int64_t x2, int64_t y2) = nullptr;
  void* context = nullptr;
};

// Paints the premultiplied colour through the masks in turn, over the
// target whose first pixel is device pixel (left, top), within the clip:
// each pixel through its mask's coverage times the clip's, as cairo
// composites a colour through an A8 mask and a clip. Without the clip's
// coverage, a mask that reaches a pixel the clip cuts turns the whole call
// away: false, nothing painted. ready, when given, hears of every part of
// the target before it is painted.
bool PaintMasks(const PixelRows& target, int64_t left, int64_t top, const CoverageMask* masks, int64_t count,
                const PixelClip& clip, uint32_t color, const PixelsReady& ready = {});

// A picture of 32-bit premultiplied pixels (rows stride bytes apart) tiled
// on whole device pixels: the picture's pixel that device pixel (x, y)
// takes is (x + dx, y + dy), each wrapped round.
struct TiledPicture {
  const uint8_t* data = nullptr;
  int64_t stride = 0, width = 0, height = 0, dx = 0, dy = 0;
};

// The whole pixels of a width x height target that the box touches; of no
// size where it touches none.
PixelBox BoxPixels(const FixedBox& box, int64_t width, int64_t height);

// Paints the box over the target's pixels: each pixel through the product
// of the box's shares of its column and row, in 256ths, the full product
// counting as 255, in the premultiplied colour (an opaque one mixed as
// cairo fills whole spans), or with the tiled picture's pixels where tiles
// is given. Coverage and sources are room kept from one box to the next.
void FillBox(const PixelRows& target, const FixedBox& box, uint32_t color, const TiledPicture* tiles,
             std::vector<uint8_t>& coverage, std::vector<uint32_t>& sources);

// Resampling upright pictures.

// How an upright picture's samples are read at a device pixel.
enum class Sampling {
  Nearest,  // the sample under the pixel's centre
  Area,     // each sample by its share of the pixel's footprint, at least a
            // sample wide: bilinear between sample centres where the picture
            // is enlarged, the mean of the samples covered where reduced
};

// Weights of samples in 1/2^kWeightBits of one.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = uint32_t{1} << kWeightBits;

// What each device pixel of one axis, from first on, reads of the samples
// along that axis: its taps start[i] to start[i + 1] - 1, each a sample and
// its weight (the weights of a pixel sum to one), and the share of the pixel
// the picture covers, in 256ths.
struct AxisTaps {
  int32_t first = 0, count = 0;
  std::vector<int32_t> start, sample;
  std::vector<uint32_t> weight, inside;
};

// The taps of the device pixels that a picture of so many samples along an
// axis reaches when its first sample's edge lies at p0 and its last one's
// at p1 (device pixels, pixel i covering [i, i + 1]; p1 < p0 runs the
// samples backwards). Without smooth edges a pixel is in where its centre
// is, and wholly; with them, by the share of it the picture covers. False
// when a place is not finite, lies 2^24 pixels or more from the origin, or
// reaches more than maxSide pixels.
bool ResampleTaps(double p0, double p1, int32_t samples, Sampling sampling, bool smoothEdges, int32_t maxSide,
                  AxisTaps& taps);

// An upright picture's place on the device: its columns from x0 to x1, its
// rows from y0 to y1 (x1 < x0 mirrors it, y1 < y0 turns it upside down).
struct UprightPlace {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The coverage of the device pixels by an upright picture of alpha values
// (width x height, rows alphaStride bytes apart) at place, read as sampling
// says, its edges as smoothEdges says (see ResampleTaps): the whole pixels
// it reaches, trimmed to what it covers, in 8-bit rows stride bytes apart
// (a multiple of 4). False where the taps are refused.
bool ResampleCoverage(const uint8_t* alpha, int32_t width, int32_t height, int32_t alphaStride,
                      const UprightPlace& place, Sampling sampling, bool smoothEdges, int32_t maxSide, PixelBox& box,
                      std::vector<uint8_t>& data, int32_t& stride);

// A picture of width x height pixels, rows stride bytes apart: 32-bit
// premultiplied ones, or opaque 24-bit ones (blue, green, red).
struct SourcePicture {
  const uint8_t* data = nullptr;
  int64_t stride = 0;
  int32_t width = 0, height = 0;
  bool opaque24 = false;
};

// Paints the picture, read through the taps across and down (which its
// size and place gave), over the device pixels of rows y0 to y1 - 1 and
// columns x0 to x1 - 1 (within the taps' pixels): pixel (x, y) lies at
// pixels + (y - y0) * stride + 4 * (x - x0). Each gets its resampled pixel
// through the share of it that the picture covers, over what is there as
// a picture is composited through a mask; opaque pixels wholly covered are
// replaced.
void PaintResampled(uint8_t* pixels, int64_t stride, const SourcePicture& picture, const AxisTaps& across,
                    const AxisTaps& down, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// How many pictures PaintResampled has painted in the process (for tests
// that check which road a picture took).
int64_t PicturesResampled();

}  // namespace raster
