// The objects behind the flat interface's handles (library-internal).
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GdiPlusFlat.h"
#include "GdiPlusStops.h"
#include "Graphics.h"

struct GpMatrix {
  // Row-vector convention: (x, y) -> (m11 x + m21 y + dx, m12 x + m22 y + dy).
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

constexpr BYTE kPathTypeStart = 0, kPathTypeLine = 1, kPathTypeBezier = 3, kPathTypeMask = 0x07,
               kPathTypeCloseSubpath = 0x80;

struct GpPath {
  GpFillMode fillMode = FillModeAlternate;
  std::vector<GpPointF> points;
  std::vector<BYTE> types;
  bool startFigure = true;  // the next point begins a new figure
};

// A region is a tree: leaves are paths (in device pixels) or the empty
// region, inner nodes combine their two sides. No root means infinite.
struct GpRegionNode {
  enum class Kind { Empty, Infinite, Path, Combine } kind = Kind::Empty;
  GpPath path;
  CombineMode mode = CombineModeIntersect;  // Combine: left <mode> right
  std::shared_ptr<const GpRegionNode> left, right;
  size_t nodes = 1;  // nodes of this subtree
  size_t depth = 1;  // nesting of combined right-hand sides
  // A region moved from another (MovedRegion) remembers it and the move:
  // moved back, it is that region again, with the same nodes.
  std::shared_ptr<const GpRegionNode> movedFrom;
  double movedX = 0, movedY = 0;
};

struct GpRegion {
  std::shared_ptr<const GpRegionNode> root;
  bool IsInfinite() const { return !root; }
};

// The most nodes a region may hold (a clip that is not an intersection of
// paths costs one pass over the device per node), and the deepest nesting
// of combined regions on the right of a combination (evaluated
// recursively).
constexpr size_t kMaxRegionNodes = 1024;
constexpr size_t kMaxRegionDepth = 32;

enum class BrushKind { Solid, LinearGradient, Texture };

struct GpBrush {
  BrushKind kind = BrushKind::Solid;
  ARGB color = 0;
  // Linear gradient.
  GpPointF p1, p2;
  std::vector<ARGB> colors;       // at least the two end colours
  std::vector<REAL> positions;    // 0 to 1, same length as colors
  GpWrapMode wrap = WrapModeTile;
  GpMatrix transform;
  // Texture: a copy of the image's pixels.
  cairo_surface_t* texture = nullptr;
  // The texture laid out again, copies across and up, when painted turned
  // or resampled (made on first such use; see SetBrush).
  mutable cairo_surface_t* repeated = nullptr;
  mutable int repeatedAcross = 0, repeatedUp = 0;
  ~GpBrush() {
    if (texture) cairo_surface_destroy(texture);
    if (repeated) cairo_surface_destroy(repeated);
  }
};

struct GpBrush;

struct GpPen {
  ARGB color = 0;
  std::shared_ptr<const GpBrush> brush;  // paints the line instead of color when set
  REAL width = 1;
  std::vector<REAL> dashes;  // in multiples of the width
  REAL dashOffset = 0;
  GpLineJoin join = LineJoinMiter;
  GpLineCap startCap = LineCapFlat, endCap = LineCapFlat;
  GpDashCap dashCap = DashCapFlat;
  REAL miterLimit = 10;
  GpMatrix transform;
};

// The one colour a pen paints (its solid brush's, else its own); false when
// its brush paints more than one.
inline bool PenPlainColor(const GpPen& pen, ARGB& color) {
  if (pen.brush && pen.brush->kind != BrushKind::Solid) return false;
  color = pen.brush ? pen.brush->color : pen.color;
  return true;
}

struct GpImageAttributes {
  bool colorKeyEnabled = false;
  ARGB keyLow = 0, keyHigh = 0;
  bool matrixEnabled = false;
  ColorMatrix matrix{};
};

struct InstalledFontFace;  // an installed or added face opened for drawing (library-internal)

struct GpFont {
  std::string family;  // the installed family
  REAL emSize = 12;    // in pixels, or world units
  GpUnit unit = UnitPixel;
  bool bold = false, italic = false;
  // An installed face is shared and kept until the library unloads; one
  // added from memory is held by each font made from it (owner).
  InstalledFontFace* face = nullptr;
  std::shared_ptr<InstalledFontFace> owner;
  bool created = false;  // made by GdipCreateFont, freed by GdipDeleteFont
};

// A family of a private collection: its faces, added from memory.
struct GpFontFamily {
  std::u16string name;
  std::vector<std::shared_ptr<InstalledFontFace>> faces;
};

struct GpFontCollection {
  std::vector<std::unique_ptr<GpFontFamily>> families;
};

// One property item of an image: its identifier, type and value bytes.
struct GpProperty {
  PROPID id = 0;
  WORD type = 0;
  std::string value;
};

class MetafileRecorder;

// An image: a bitmap of one or more frames (pages or animation steps), each
// held as a cairo ARGB32 surface, or a metafile being recorded.
struct GpImage {
  std::vector<cairo_surface_t*> frames;
  UINT activeFrame = 0;
  GUID frameDimension = FrameDimensionPage;
  GUID rawFormat{};
  PixelFormat pixelFormat = PixelFormat32bppARGB;
  REAL dpiX = 96, dpiY = 96;
  std::vector<GpProperty> properties;
  // 8-bit indexed bitmaps made from memory keep their indices where they
  // lie (the caller's rows, or ownIndices) and the palette they index; the
  // frame holds their colours as of the last time they were read
  // (ReadIndexedPixels).
  const BYTE* indices = nullptr;
  INT indexStride = 0;
  std::vector<BYTE> ownIndices;
  std::vector<ARGB> palette;
  // Metafiles only.
  std::unique_ptr<MetafileRecorder> recorder;
  GpGraphics* recordingGraphics = nullptr;

  GpImage();
  ~GpImage();
  GpImage(const GpImage&) = delete;
  GpImage& operator=(const GpImage&) = delete;
  bool IsMetafile() const { return recorder != nullptr || frames.empty(); }
  cairo_surface_t* Surface() const { return frames.empty() ? nullptr : frames[activeFrame]; }
  INT Width() const { return frames.empty() ? 0 : cairo_image_surface_get_width(Surface()); }
  INT Height() const { return frames.empty() ? 0 : cairo_image_surface_get_height(Surface()); }
};

// Brings the frame of an 8-bit indexed bitmap up to its indices and
// palette (nothing for any other image).
void ReadIndexedPixels(const GpImage& image);

// 8-bit coverage placed on the device: width x height bytes, rows stride
// bytes apart (a multiple of 4), the first byte over device pixel (x, y).
struct TCoverageRows {
  const BYTE* data = nullptr;
  INT stride = 0;
  INT x = 0, y = 0, width = 0, height = 0;
};

// The most pixels one image may hold over all its frames (hostile files
// declare huge sizes; 256 MiB of 32-bit pixels).
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

// A device rectangle that holds everything a call painted.
struct TDeviceBox {
  double x1, y1, x2, y2;
};

// The pixels of its bitmap a drawing call may paint, readied before they
// are painted: every row, none, or those of a device box (and a pixel
// more each way, for smoothing). Only a call that paints over what is
// there keeps to its box: any other readies every row.
struct TPaintedRows {
  enum Kind { kAll, kNone, kBox } kind = kAll;
  TDeviceBox box{0, 0, 0, 0};
  static TPaintedRows Box(const TDeviceBox& box) { return {kBox, box}; }
  static TPaintedRows None() { return {kNone, {0, 0, 0, 0}}; }
};

// Graphics on a device context's bitmap, on an image's active frame, or
// recording into a metafile.
struct GpGraphics final : TBitmapWriter {
  TBitmap* bitmap = nullptr;      // device context target
  GpImage* image = nullptr;       // image or metafile target
  // Bitmaps are painted in place; a 24-bit one with its rows widened to 32
  // bits while the graphics is its writer. Whatever else uses the bitmap
  // first has them packed back, and the next call widens them again.
  bool widens = false;
  bool attached = false;  // the bitmap's rows are widened for this graphics
  // The target keeps vectors (a printer's page): paths, clips and glyphs
  // stay paths there rather than being cut or rasterised for a raster's
  // sake, and coverage masks are not offered.
  bool vector = false;
  int32_t width = 0, height = 0;
  // The world transform, a move by (worldX, worldY) page units
  // (GdipTranslateWorldTransform): world coordinates are moved, then scaled
  // by the page unit, to the device.
  double worldX = 0, worldY = 0;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode pixelOffset = PixelOffsetModeNone;
  InterpolationMode interpolation = InterpolationModeBilinear;
  CompositingMode compositing = CompositingModeSourceOver;
  GpUnit unit = UnitDisplay;
  REAL dpiX = 96, dpiY = 96;
  GpRegion clip;  // infinite: unclipped
  // A clip that is not an intersection of paths, and the paths of so many
  // points in one that cairo's clipping of every call would cost more (or
  // all paths of a clip of fewer points that is not only upright
  // rectangles, once it has clipped enough calls), are applied as a
  // coverage mask: drawing goes to a group that is masked onto the target
  // (the other paths of the intersection stay cut on the context). The mask covers the device rectangle that holds what it
  // masks, its first pixel at (clipMaskX, clipMaskY); one at most, no larger
  // than the device.
  cairo_surface_t* clipMask = nullptr;
  int32_t clipMaskX = 0, clipMaskY = 0;
  std::shared_ptr<const GpRegionNode> clipMaskOf;  // the clip the mask was made from (it holds the paths)
  std::vector<const GpPath*> clipMaskPaths;        // the paths masked; none: the whole clip
  TDeviceBox clipMaskBox{0, 0, 0, 0};              // the device rectangle that holds the masked paths
  bool clipMaskSmooth = false;
  bool groupPushed = false;
  bool groupBounded = false;  // the group holds only the call's box, in a saved state
  TDeviceBox groupBox{0, 0, 0, 0};  // that box, in whole pixels
  bool maskPending = false;   // the call pushes a group of its box once it knows it
  bool maskIsWholeClip = false;  // no path of the clip is cut on the context beside the mask
  // The clip, and its mask, that the last prepared call was to paint
  // through with nothing cut on the context beside it; none when it was
  // prepared otherwise. A fill under that clip is painted through the mask
  // again without the context being set up (see MaskHoldsWholeClip).
  std::shared_ptr<const GpRegionNode> wholeClipMaskOf;
  const cairo_surface_t* wholeClipMask = nullptr;
  std::vector<BYTE> fillCoverage;  // room for the coverage of one fill painted through the mask
  std::vector<uint32_t> fillSources;  // room for a row of a texture painted straight into the pixels
  // The clip of paths now cut on the context (all of its paths, or those
  // left to cut beside a mask), and the anti-aliasing that was in force
  // when it was cut.
  bool clipApplied = false;
  std::shared_ptr<const GpRegionNode> clipAppliedOf;
  // The clip last found to be other than upright rectangles (held, so that
  // its node is not taken for a later one's), which fills straight into
  // the pixels need not look at again.
  std::shared_ptr<const GpRegionNode> clipNotUpright;
  bool clipAppliedAll = true;
  cairo_antialias_t clipAppliedAntialias = CAIRO_ANTIALIAS_DEFAULT;
  // The paths of many points that cairo has clipped calls with, the points
  // summed over those calls, and what a mask of them would cost.
  std::shared_ptr<const GpRegionNode> clipWorkOf;  // holds the paths
  std::vector<const GpPath*> clipWorkPaths;
  double clipWork = 0, clipWorkMaskCost = 0;
  MetafileRecorder* recorder = nullptr;  // the metafile recording this graphics' calls

  GpGraphics() = default;
  GpGraphics(const GpGraphics&) = delete;
  GpGraphics& operator=(const GpGraphics&) = delete;
  ~GpGraphics();
  void FlushToBitmap(bool release) override;
  void BitmapDestroyed() override;
};

// Region internals. A region that is an intersection of paths gives them in
// order (and whether an empty region takes part); false for any other tree.
bool RegionPaths(const GpRegion& region, std::vector<const GpPath*>& paths, bool& empty);
// The rectangle of a region that is infinite (the widest the device can
// take), one upright rectangle or an intersection of them (empty when they
// meet nowhere); false for any other region.
bool RegionRectangle(const GpRegion& region, double& x1, double& y1, double& x2, double& y2, bool& empty);
// target := target <mode> other (null other: the infinite region).
GpStatus CombineRegion(GpRegion& target, CombineMode mode, const std::shared_ptr<const GpRegionNode>& other);
// A leaf of the path with its points multiplied by scale.
std::shared_ptr<const GpRegionNode> PathNode(const GpPath& path, double scale);
// The region moved by (dx, dy) device pixels (the same nodes for no move).
std::shared_ptr<const GpRegionNode> MovedRegion(const std::shared_ptr<const GpRegionNode>& root, double dx, double dy);
// The region's coverage of the device rectangle of width x height pixels
// at (x, y) as an A8 surface; PathsMask the coverage of the intersection
// of the paths.
cairo_surface_t* RegionMask(const GpRegion& region, int32_t x, int32_t y, int32_t width, int32_t height,
                            bool antialias);
cairo_surface_t* PathsMask(const std::vector<const GpPath*>& paths, int32_t x, int32_t y, int32_t width,
                           int32_t height, bool antialias);
// Sets the brush as the context's source; false when it cannot paint.
bool SetBrushSource(cairo_t* cr, const GpBrush& brush);
// Appends the path's figures to the context's current path.
void AppendPath(cairo_t* cr, const GpPath& path);

// Graphics internals shared with the image and metafile code. A call
// prepared as bounded (painting with the graphics' compositing, never
// beyond a device box it knows before it paints) may have its clip applied
// as a mask: it calls BeginClippedPaint with the box before painting. One
// that gives the device box its paint stays within (paints) is not clipped
// by a rectangle whose whole pixels hold that box.
// The bitmap's rows the call may paint are readied first (see ReadyTarget).
// A call that only asks where the clip lies (boundsOnly) takes a mask made
// already and makes none.
void PrepareGraphics(GpGraphics& g, bool bounded = false, const TDeviceBox* paints = nullptr,
                     TPaintedRows rows = {}, bool boundsOnly = false);
// Whether the clip's paths (as RegionPaths gives them) are one upright
// rectangle that leaves every pixel painted within the device box as it is
// painted; PrepareGraphics then paints the call unclipped.
bool ClipHoldsBox(const std::vector<const GpPath*>& paths, bool empty, const TDeviceBox& box);
// The first part of PrepareGraphics, for calls that paint the pixels
// themselves: the bitmap attached again if it changed by other means, the
// rows the call may paint readied, and a group left pushed by an earlier
// call dropped.
void ReadyTarget(GpGraphics& g, TPaintedRows rows = {});
// Pushes the group that a clip applied as a mask needs, holding only the
// box; true when it did, and the context's current path is then gone (the
// caller appends it again).
bool BeginClippedPaint(GpGraphics& g, const TDeviceBox& box);
// Whether a fill would be prepared, now, to paint through the clip's mask
// with nothing cut beside it, as the last prepared call was: the clip, its
// mask and the smoothing are the same, and the target is ready. Such a
// fill may go to FillThroughClipMask without PrepareGraphics.
bool MaskHoldsWholeClip(const GpGraphics& g);
// A fill of a small path in a plain colour through the mask of the whole
// clip (a call prepared with maskPending and maskIsWholeClip, or one for
// which MaskHoldsWholeClip holds), painted straight into the pixels of the
// graphics' image surface as the path's coverage times the mask's; false,
// having painted nothing, where the fill must go through a group instead.
bool FillThroughClipMask(GpGraphics& g, const GpBrush& brush, const GpPath& path);
// A smoothed fill of one upright rectangle in a plain colour or with a
// tiled texture laid on whole device pixels, over what is there, within a
// clip of upright rectangles, painted straight into the pixels of the
// graphics' image surface with the coverage and compositing cairo gives
// it; false, having painted nothing, for any other fill.
bool FillUprightBox(GpGraphics& g, const GpBrush& brush, const GpPath& path);
void FinishGraphics(GpGraphics& g);
// Tells the bitmap that the call is about to paint within device rows
// [top, bottom), columns [left, right) (see TBitmap::ReadyRows).
void ReadyRows(GpGraphics& g, double top, double bottom, double left = -INFINITY, double right = INFINITY);
// The device rectangle of the context's current path, widened by pad user
// units on every side: cheap (no rasterising), and never smaller than what
// filling or stroking the path within pad paints.
TDeviceBox PathDeviceBox(cairo_t* cr, double pad);
// Strokes the path with the pen the context is set up for (SetPen, after
// PrepareGraphics) when it is drawn thinner than a couple of device pixels,
// solid and with one cap for every end, on a raster: the outline's coverage
// is measured here and painted through the pen's source. False, having
// painted nothing, for any other stroke.
bool DrawThinStroke(GpGraphics& g, const GpPen& pen, const GpPath& path);
// How far a stroke of the width reaches past its path: miter joins at most
// half the miter limit times the width, caps of other kinds at most a width.
double PenReach(double width, double miterLimit);
// How far a pen transform that shapes the nib stretches it at most, in any
// direction.
double NibStretch(const GpMatrix& transform);
// The scale from the graphics' page unit to device pixels.
double PageScale(const GpGraphics& g);
// The transform from world coordinates to device pixels that painting
// uses: the world's move, the page scale, and half a pixel where pixel
// centres lie on whole coordinates.
cairo_matrix_t DeviceMatrix(const GpGraphics& g);
// The device box of world points (infinite and inverted for none).
TDeviceBox DeviceBoxOf(const GpGraphics& g, const GpPointF* points, size_t count);
// The world's move in device pixels (where the world's origin lies on the
// device).
void WorldMove(const GpGraphics& g, double& dx, double& dy);
// True when the graphics paint anti-aliased.
bool Smoothed(const GpGraphics& g);
// The filter a texture brush is sampled with through M (user space to
// texture).
cairo_filter_t TextureFilter(const cairo_matrix_t& M);
// The filter images are drawn with under the graphics' interpolation mode.
cairo_filter_t ImageFilter(const GpGraphics& g);
cairo_fill_rule_t FillRuleOf(GpFillMode mode);

// A new ARGB32 image surface, or null when the size is out of range.
cairo_surface_t* NewImageSurface(int64_t width, int64_t height);
// A premultiplied ARGB32 pixel from straight channels.
inline uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  r = (r * a + 127) / 255;
  g = (g * a + 127) / 255;
  b = (b * a + 127) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}
// The straight ARGB value of a premultiplied pixel.
inline ARGB Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  const uint32_t r = std::min<uint32_t>(255, (((p >> 16) & 0xFF) * 255 + a / 2) / a);
  const uint32_t g = std::min<uint32_t>(255, (((p >> 8) & 0xFF) * 255 + a / 2) / a);
  const uint32_t b = std::min<uint32_t>(255, ((p & 0xFF) * 255 + a / 2) / a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// ARGB channels.
inline double AlphaOf(ARGB c) { return ((c >> 24) & 0xFF) / 255.0; }
inline double RedOf(ARGB c) { return ((c >> 16) & 0xFF) / 255.0; }
inline double GreenOf(ARGB c) { return ((c >> 8) & 0xFF) / 255.0; }
inline double BlueOf(ARGB c) { return (c & 0xFF) / 255.0; }

// Every drawable handle points at a live object; entry points reject null
// handles with InvalidParameter.
#define GDIP_CHECK(cond) \
  do {                   \
    if (!(cond)) return InvalidParameter; \
  } while (0)

// Runs body, turning any exception into a status so that none crosses the
// flat interface.
template <class Fn>
GpStatus Guarded(Fn&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  } catch (...) {
    return GenericError;
  }
}
