// The painting backend: the canvas through which pages, glyphs and
// annotations are painted onto a bitmap, a metafile, a printer or a window,
// through GDI+ (mode 2) or plain GDI (mode 1), and the rendering-options
// record that the renderer, the image decoder and the backend share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryGlyphFont.h"
#include "CorvanPDFLibraryPigmora_Settings.h"
#include "GdiPlusFlat.h"

class TBitmap;
class TCairoDLL;
class TCanvas;
class TCOPLGDIPlus;
class TCorvanPDFLibraryCPLR;
struct TCairoContext;
struct TCairoSurface;
class TImageBytesStreamAdapter;
class TMemoryStream;
class TOPLPattern;
class TPDFCellDrawer;
class TPDFKeptTiles;
class TStream;
struct TGdiPathCopy;

// A GDI+ dash pattern in multiples of the line width.
using TGPDashArray = std::vector<float>;

// What the gradient brush needs of an axial shading: the pattern matrix,
// the axis (x0, y0, x1, y1) in pattern space, the colour stops (red, green,
// blue, 0 to 1) at Positions along the axis (0 to 1, not decreasing; spread
// evenly when there is not one for each stop), and whether the end colours
// extend beyond each end.
struct TAxialGradient {
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  double Coords[4] = {0, 0, 0, 0};
  std::vector<std::array<double, 3>> Stops;
  std::vector<double> Positions;
  bool Extend[2] = {false, false};
};

// A shading evaluated over a device rectangle: Width x Height samples of
// Step device pixels each (1 unless the rectangle is beyond the shading
// budget), ToPicture mapping shading space onto them.
struct TShadingPicture {
  std::vector<uint32_t> Pixels;
  int32_t Width = 0, Height = 0;
  double Step = 1;
  TPDFMatrix ToPicture{1, 0, 0, 1, 0, 0};
};

// An 8-bit coverage mask placed on the device: Width x Height bytes, rows
// Stride bytes apart (a multiple of 4), its first byte over device pixel
// (X, Y).
struct TCoverageMask {
  const BYTE* Data = nullptr;
  INT Stride = 0;
  INT X = 0, Y = 0, Width = 0, Height = 0;
};

// A soft mask made from a layer: a coverage byte per page pixel of a box
// (rows of the box's width), and the coverage everywhere else.
struct TPDFLayerMask {
  int32_t Box[4] = {0, 0, 0, 0};  // x0, y0, x1, y1; empty: Outside everywhere
  std::vector<uint8_t> Coverage;
  uint8_t Outside = 0;
  uint8_t At(int32_t X, int32_t Y) const {
    if (X < Box[0] || Y < Box[1] || X >= Box[2] || Y >= Box[3]) return Outside;
    return Coverage[static_cast<size_t>(Y - Box[1]) * static_cast<size_t>(Box[2] - Box[0]) +
                    static_cast<size_t>(X - Box[0])];
  }
  // The coverage of pixels X0 .. X1 - 1 of row Y (X1 > X0): where it lies
  // when the box holds them all, else written into Scratch (X1 - X0 bytes).
  const uint8_t* Row(int32_t Y, int32_t X0, int32_t X1, uint8_t* Scratch) const;
};

class TPDFPigmora : public TPDFGenericCanvas {
public:
  // Output modes.
  static constexpr uint8_t kModeNone = 0;
  static constexpr uint8_t kModeGDI = 1;
  static constexpr uint8_t kModeGDIPlus = 2;
  static constexpr uint8_t kModeHTML5Canvas = 3;
  static constexpr uint8_t kModeCairo = 4;
  static constexpr uint8_t kModeRendererDLL = 5;
  // Lines beyond this many device units leave the clip alone (EndPath).
  static constexpr double kCoordinateLimit = 100000;
  static constexpr int32_t kSavedRegionStep = 100;

  TPDFPigmora();
  ~TPDFPigmora() override;
  TPDFPigmora(const TPDFPigmora&) = delete;
  TPDFPigmora& operator=(const TPDFPigmora&) = delete;

  // Starting and targets.
  void StartGDI(TCanvas* ACanvas);
  // Running: a backend of the same settings painting with GDI+ now, which
  // outlives this one's GDI+ mode (the page's, for the cells drawn for it):
  // its binding and encoders are taken up instead of loaded and looked up
  // again, and GDI+, running already, is started anew only when the
  // settings always start it.
  void StartGDIPlus(TCanvas* ACanvas, const TGDIPlusSettings& ASettings, const TPDFPigmora* Running = nullptr);
  void SetEMFPlusTarget(int32_t Width, int32_t Height, TStream* Stream);
  void SetTargetDC(int32_t Width, int32_t Height, HDC DC);

  // Graphics state.
  void SetFillColor(int32_t Color);
  void SetStrokeColor(int32_t Color);
  // Fills and strokes paint with Pattern from now on. A tiling pattern's
  // tile is drawn first where it waits (see AttachPatternTiles); Reach
  // (x0, y0, x1, y1 in pattern space), where given, is what the fill about
  // to paint sees of the pattern.
  void SetFillPattern(TOPLPattern* Pattern, const double (*Reach)[4] = nullptr);
  void SetStrokePattern(TOPLPattern* Pattern);
  // Tiling patterns (the pattern tiler, CorvanPDFLibraryPatternTiler*.cpp):
  // the tiles of the page's patterns and who draws their cells' content.
  // Without them no tile is drawn: patterns paint the tiles they hold.
  void AttachPatternTiles(TPDFKeptTiles* Tiles, TPDFCellDrawer* Drawer);
  // An uncoloured pattern selected in Color under the pattern matrix's
  // Base: its tile in that colour is drawn now.
  void PreparePatternTile(TOPLPattern& Pattern, int32_t Color, const TPDFMatrix& Base);
  void SetFillAlpha(double Alpha) { FillAlpha = Alpha; }
  void SetStrokeAlpha(double Alpha) { StrokeAlpha = Alpha; }
  // Sets the pen's width in device pixels, its nib round.
  void SetLineWidth(double Width);
  // Shapes the nib of the pen set by SetLineWidth as the circle of its
  // width through Shape (a b c d, row vectors, no direction stretched by
  // more than 1): a pen under a matrix that scales unevenly or shears
  // draws as the page asks, wider one way than another. GDI+ mode only.
  void SetPenShape(const std::array<double, 4>& Shape) { PenShape = Shape; }
  void SetLineCap(int32_t Cap) { LineCap = Cap; }
  void SetLineJoin(int32_t Join) { LineJoin = Join; }
  void SetMiterLimit(double Limit) { MiterLimit = Limit; }
  void SetGDIPlusDash(const TGPDashArray& Dashes, double Offset);
  void SetRendererDLLDash(const std::vector<double>& Dashes, double Phase);
  void SetFillRule(uint8_t Rule);
  void SetBlendMode(uint8_t AMode) { BlendMode = AMode; }
  void SetMatrix(const TPDFMatrix& M) override { Matrix = M; }
  TPDFMatrix GetMatrix() override { return Matrix; }
  // ARGB of the packed colour with Round(alpha * 255) on top.
  uint32_t FillARGB() const;
  uint32_t StrokeARGB() const;

  // Clip and save/restore.
  void ClipPath(uint8_t Rule);
  void EndPath();
  GpRegion* SaveClipRegion();
  void RestoreClipRegion(GpRegion* Region);
  void SaveGraphicsState();
  void RestoreGraphicsState();

  // The path under construction (and a clip pending on it), set aside while
  // the canvas paints something else, text or a picture, and put back to be
  // built on and painted. Only the GDI+ mode keeps its path where it can be
  // set aside; in other modes Held stays false and nothing moves.
  struct TPathAside {
    bool Held = false;
    GpPath* Path = nullptr;
    std::vector<GpPointF> Points;
    std::vector<uint8_t> Types;
    int32_t Count = 0;
    double X = 0, Y = 0;
    bool InRange = true;
    bool ClipPending = false;
    uint8_t FillRule = 0;
  };
  TPathAside SetPathAside();
  void PutPathBack(TPathAside& Aside);

  // Path building and painting.
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void QuadCurveTo(double CX, double CY, double X, double Y) override;
  void ClosePath() override;
  void Stroke() override;
  void Fill() override;
  void FillAndStroke() override;
  void FillClipBounds();
  void GetPathBoundsGDIPlus(GpRectF& Bounds);
  // The device box a fill of the current path reaches: the path's bounds
  // within the clip's. False where the fill reaches nothing.
  bool FillReach(GpRectF& Bounds);
  // The same box taken into the space of the pattern's cell (its matrix
  // on Base), as left, bottom, right, top. False where the fill reaches
  // nothing or that space is flat.
  bool FillReachInPatternSpace(const TOPLPattern& Pattern, const TPDFMatrix& Base, double (&Box)[4]);

  // GDI+ helpers.
  void AddBufferedPoint(uint8_t PointType, double X, double Y);
  void PrepareGDIPlusPath();
  // The pen of the stroke settings; with Brush (not taken over) a pattern
  // stroke paints with that brush instead of one of its own.
  GpPen* MakePen(GpBrush* Brush = nullptr);
  // How far a stroke's paint reaches beyond the path's points.
  double StrokeReach() const;
  // Reach: how far beyond the path's points the paint goes (half a pen).
  // An axial shading's stops are thinned with its first brush, and its
  // later brushes are made of the stops that matter alone.
  GpBrush* CreatePatternBrush(TOPLPattern* Pattern, double Reach = 0);
  // A linear gradient brush for the axial shading, mapped through the
  // pattern matrix and then Matrix, with FillAlpha; null when it cannot be
  // made.
  GpBrush* CreateAxialBrush(const TAxialGradient& Gradient);
  // A texture brush tiling the image file in TileImage, which shows the
  // cell Cell (x0, y0, width, height) of pattern space; pattern space maps
  // through the pattern matrix (M[0..5]) and then Matrix. The image of the
  // pattern whose serial is TileSerial (0: none) is decoded once and kept
  // for its next paints. With Pixels (premultiplied ARGB, rows from the
  // top, PixelWidth x PixelHeight) the tile is made of those instead of the
  // image file. A tile that meets device pixels one to one is painted
  // without resampling.
  // With Offset (x, y in pattern space) the brush shows the one tile moved
  // by Offset and nothing around it.
  GpBrush* CreateTileBrush(TStream& TileImage, const double M[6], const double Cell[4], uint64_t TileSerial = 0,
                           const uint32_t* Pixels = nullptr, int32_t PixelWidth = 0, int32_t PixelHeight = 0,
                           const double* Offset = nullptr);
  // The brush of a tiling pattern's tile, moved by Offset as above.
  GpBrush* CreatePatternTileBrush(TOPLPattern& Pattern, const double* Offset);
  // Fills the path with a tiling pattern whose steps leave more room
  // between the cells than its tile holds: each cell where it falls. False
  // (nothing painted) for a pattern whose tile spans its steps.
  bool FillTileCopies(TOPLPattern& Pattern);
  // A shading evaluated at device resolution over the area the paint can
  // reach, as a brush of that picture.
  GpBrush* CreateShadingBrush(TOPLPattern* Pattern, const double M[6], double Reach = 0);
  // Paints a shading drawn from a picture (Kind 2) through Paint, which is
  // handed each brush (and deletes none): one brush of the whole picture for
  // a small area, else one for each band of whole device rows under a clip
  // to that band, made of the picture's rows that band samples. The same
  // picture is sampled either way; only its rows and the brush's copy of
  // them stand in memory a band at a time.
  void PaintShadingBands(TOPLPattern& Pattern, double Reach, const std::function<void(GpBrush*)>& Paint);
  // The device rectangle (whole pixels) a paint can reach: the visible
  // clip, cut to the path's bounds widened by Reach; false when empty.
  bool ShadingPaintArea(double Reach, double& Left, double& Top, double& Width, double& Height);
  // A brush of Rows picture rows of Width opaque or clear pixels (faded here
  // by a fill alpha below 1), each picture pixel Step device pixels wide,
  // the first one's corner at the device point (Left, Top).
  GpBrush* ShadingRowsBrush(std::vector<uint32_t>& Pixels, int32_t Width, int32_t Rows, double Step, double Left,
                            double Top);
  // The size, step and placement of the picture MakeShadingPicture makes,
  // without evaluating it.
  bool PlanShadingPicture(const double M[6], double Left, double Top, double Width, double Height,
                          TShadingPicture& Picture);
  // The shading of Pattern, placed by M[0..5] and then Matrix, over the
  // device rectangle; false when it cannot be evaluated.
  bool MakeShadingPicture(TOPLPattern& Pattern, const double M[6], double Left, double Top, double Width,
                          double Height, TShadingPicture& Picture);
  // Intersects the clip with a shading's box in device space.
  void ClipToShadingBox(TOPLPattern& Pattern);
  void ApplyPathQuality();
  // Shrinking: the picture is drawn with fewer device pixels than it has
  // samples in some direction.
  void ApplyImageQuality(bool Shrinking = false);
  // Whether an image of Width x Height samples drawn onto the three corner
  // points is shrunk.
  static bool IsShrunk(const GpPointF Points[3], double Width, double Height);
  // Draws the character Ch of a GDI+ font (looked up through the font's
  // character map) in the fill colour. Matrix maps the font's own units
  // (its em as made, y upwards, the glyph's origin at 0, 0) to device
  // space. Nothing is drawn outside the GDI+ mode; the font stays the
  // caller's.
  void DrawGlyphWithGDIPlusFont(GpFont* Font, char16_t Ch, const TPDFMatrix& Matrix);
  // Glyph coverage (GDI+ mode on a bitmap): whether fills in the fill
  // colour may be painted as coverage masks here; a number that differs
  // between quality settings under which the same outline covers pixels
  // differently; the coverage of a winding outline (device points and GDI+
  // point types) as a fill would cover, in the least rectangle that holds
  // all it covers, false when a mask cannot stand for the fill; and masks
  // painted in the fill colour through the clip.
  bool CoverageMasksUsable() const;
  int32_t CoverageQuality() const;
  bool PathCoverage(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types, GpRect& Bounds,
                    std::vector<uint8_t>& Data, int32_t& Stride);
  bool FillCoverage(const TCoverageMask* Masks, int32_t Count);
  // The same for a stencil: the quality number of pictures, and the
  // coverage of Width x Height alpha values (rows AlphaStride bytes apart)
  // drawn onto the three corner points as a picture of them would be drawn.
  int32_t ImageCoverageQuality() const;
  // The alpha values of a picture file as GDI+ reads it for drawing (rows
  // Stride bytes apart, a multiple of 4); false when it cannot be read or
  // is wider or taller than 4096 pixels (more than a coverage mask takes).
  bool PictureAlpha(TMemoryStream& Stream, std::vector<uint8_t>& Alpha, int32_t& Width, int32_t& Height,
                    int32_t& Stride);
  bool ImageCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride, double X1, double Y1,
                     double X2, double Y2, double X3, double Y3, GpRect& Bounds, std::vector<uint8_t>& Data,
                     int32_t& Stride);
  // Glyph outlines kept once (GDI+ mode on a device that keeps vectors, a
  // printer): whether fills in the fill colour may be shown as kept
  // outlines here; the number of the outline kept under Key, -1 for none;
  // keeping a winding outline (device points and GDI+ point types,
  // relative to the glyph's origin) under Key, its number or -1 when it
  // cannot be kept; and kept outlines shown at their origins (device
  // points) in the fill colour through the clip.
  bool GlyphFormsUsable();
  int32_t FindGlyphForm(const std::string& Key) const;
  // A glyph outline kept once; it stands for Text, in a font whose em is
  // EmSize page units, and advances by Advance ems.
  int32_t AddGlyphForm(const std::string& Key, const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types,
                       const std::u16string& Text, double EmSize, double Advance);
  bool FillGlyphForms(const std::vector<uint32_t>& Glyphs, const std::vector<GpPointF>& Origins);

  // Whole images through GDI+: drawing onto three corner points (upper
  // left, upper right, lower left), into a rectangle and colour-keyed;
  // decoding and re-encoding; the printer pass-through; EMF+ recording.
  void DrawImage(TGraphic* Image, double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void DrawGraphicPoints(TGraphic* Graphic, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void DrawImageStream(TMemoryStream& Stream, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // Whether GDI+ could decode the picture (nothing is drawn otherwise).
  bool DrawImageStreamRect(TStream& Stream, int32_t FrameNumber, double X, double Y, double W, double H,
                           bool UseICM);
  void DrawImageStreamColorKeyed(TStream& Stream, int32_t SourceWidth, double X1, double Y1, double X2, double Y2,
                                 double X3, double Y3, int32_t SourceHeight, uint32_t KeyLow, uint32_t KeyHigh);
  void DrawBitmapRect(TBitmap& Bitmap, double X, double Y, double W, double H);
  // Draws a 24-bit bitmap, or an 8-bit one of a full palette, onto three
  // corner points as DrawImageStream draws its BMP file, handing the pixels
  // to GDI+ without a file between. False (nothing drawn) where that path
  // does not apply: outside GDI+ mode, for a printer that may take the file
  // itself, for other pixel formats. A 24-bit bitmap's rows are widened in
  // place for the drawing and packed back; an 8-bit one's colours are looked
  // up once into opaque rows that GDI+ reads where they lie.
  bool DrawBitmapOnPoints(TBitmap& Bitmap, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // Whether DrawPixelsOnPoints draws here.
  bool TakesPixels() const;
  // The device box drawing can reach (the clip's bounds): left, top, right
  // and bottom. False where it is not known.
  bool VisibleBox(double& Left, double& Top, double& Right, double& Bottom);
  // Draws B, G, R, alpha pixels premultiplied by their alpha, rows top down
  // without padding, onto three corner points as DrawImageStream draws a
  // PNG file of them; GDI+ reads them where they lie. False (nothing drawn)
  // where TakesPixels is false.
  bool DrawPixelsOnPoints(const uint8_t* Pixels, int32_t Width, int32_t Height, double X1, double Y1, double X2,
                          double Y2, double X3, double Y3);
  void EnsureGDIPlus();
  void ReleaseGDIPlus();

  // Transparency layers (GDI+ mode on a page bitmap): between BeginLayer
  // and EndLayer everything is painted onto a transparent picture of a box
  // of the page, which EndLayer then puts onto what lay below it with a
  // constant alpha, a blend mode and a soft mask. Layers nest; they exist
  // only after EnableLayers.
  //   Page: the 24-bit bitmap that the base graphics paints, read as the
  //   backdrop of blend modes. Without it nothing is layered.
  void EnableLayers(TBitmap* Page);
  bool LayersEnabled() const { return Mode == kModeGDIPlus && Graphics && LayerPage != nullptr; }
  // CopyBackdrop: the layer starts as a copy of what lies below (inside
  // the visible clip), so that blend modes within it blend with the page.
  // KeepClip: the clip in force goes on inside the layer; otherwise the
  // layer starts unclipped. False, and nothing changes, when no layer can
  // be made (disabled, too deep, over the memory budget).
  //   The layer holds only the part of the page that its painting can
  // reach: the visible clip's bounds (painting outside them never shows,
  // and soft masks are never used there), and Reach (x0, y0, x1, y1 in
  // device pixels) when given. Painting beyond that is dropped.
  bool BeginLayer(bool CopyBackdrop, bool KeepClip, const double* Reach = nullptr);
  // The page's own group: a layer of the whole page, unclipped, that EndLayer
  // puts onto white. It is painted in the page bitmap's rows themselves,
  // which must have been widened and cleared (TBitmap::ClearWideRows) before
  // anything painted them; until it ends nothing else may use those rows.
  // Only as the first layer; false, and nothing changes, when it cannot be
  // made (the page is then as it was).
  bool BeginPageGroup();
  // Ends the page's own group and leaves its pixels in the page bitmap's
  // rows as they were painted: premultiplied, with their alpha (for a
  // picture that is put onto something else later, such as a pattern's
  // tile). The rows stay wide; read them before the graphics over them go.
  // False, and nothing changes, when the innermost layer is not that group.
  bool EndPageGroupAsPainted();
  // Mask: the coverage of the layer's pixels, or null. The clip in force
  // inside the layer stays in force below it.
  void EndLayer(double Alpha, uint8_t Blend, const TPDFLayerMask* Mask);
  // Fills the whole current layer with an opaque colour (R, G, B 0..255).
  void FillLayer(uint8_t R, uint8_t G, uint8_t B);
  // Ends the layer without painting it and gives its pixels as a soft
  // mask: their luminosity (over the opaque colour the layer was filled
  // with) or their alpha, through Transfer. Beyond the layer's box the
  // mask is what the layer held where nothing was painted. False when its
  // pixels could not be read.
  bool EndLayerAsMask(bool Luminosity, const std::array<uint8_t, 256>& Transfer, TPDFLayerMask& Mask);
  int32_t LayerDepth() const { return static_cast<int32_t>(Layers.size()); }
  // The device rectangle (x0, y0, x1, y1) that filling the current path,
  // and stroking it too when Stroked, paints within; false without a path.
  bool CurrentPathReach(bool Stroked, double Box[4]);
  // A new bitmap of the image file in Stream (BMP and PNG read directly,
  // anything else through GDI+), or null without GDI+.
  std::unique_ptr<TBitmap> DecodeImageStream(TMemoryStream& Stream);
  bool TranscodeImage(TStream& Source, TStream& Dest, const CLSID& Encoder);
  bool EncodeMonochromeTIFF(TStream& Source, TStream& Dest);
  bool StartEMFPlusRecording(HDC ReferenceDC);
  // The printing device's hand-off of an unrotated JPEG or BMP image
  // (device context, 24-bit bitmap, placement in device units, the
  // settings' PrinterImageFormat); true when it printed. The renderer
  // connects it for printer output; unset, images are drawn by GDI+.
  using TPrintBitmapPassThroughEvent = std::function<bool(HDC DC, TBitmap& Bitmap, int32_t X, int32_t Y,
                                                          int32_t Width, int32_t Height, int32_t PassThrough)>;
  TPrintBitmapPassThroughEvent OnPrintBitmapPassThrough;

  double CurrentX = 0, CurrentY = 0;
  TGDIPlusSettings Settings;
  int32_t FillColor = 0, StrokeColor = 0;
  double LineWidth = 0;
  std::array<double, 4> PenShape{1, 0, 0, 1};
  int32_t LineCap = 0;
  int32_t LineJoin = 0;
  double MiterLimit = 0;
  TGPDashArray DashArray;
  double DashOffset = 0;
  std::vector<double> DLLDashArray;
  double DLLDashPhase = 0;
  uint8_t Mode = kModeNone;
  std::unique_ptr<TCOPLGDIPlus> GDIPlus;
  TCanvas* Canvas = nullptr;
  double StrokeAlpha = 1.0, FillAlpha = 1.0;
  uint8_t BlendMode = 0;
  uint8_t FillRule = 0;
  bool ClipPending = false;
  bool ClipChanged = true;
  GpRegion* CurrentClipRegion = nullptr;
  TOPLPattern* FillPattern = nullptr;
  TOPLPattern* StrokePattern = nullptr;
  double TileFlipHeight = 0;
  TPDFKeptTiles* PatternTiles = nullptr;
  TPDFCellDrawer* CellDrawer = nullptr;
  // The decoded tile image of the last pattern painted, with its serial.
  uint64_t TileCacheSerial = 0;
  GpImage* TileCacheImage = nullptr;
  // Where the engine cannot reach the pixels, coverage masks are painted
  // as pictures of the fill colour: the masks are laid into rows of
  // coverage (CoverageIndices, CoverageSize[0] bytes apart, CoverageSize[1]
  // of them), which become the premultiplied pixels of CoveragePicture, as
  // large, that GDI+ draws.
  GpBitmap* CoveragePicture = nullptr;
  std::vector<uint8_t> CoverageIndices;
  std::vector<int32_t> CoverageInked;  // room for the last inked column of each row being laid
  int32_t CoverageSize[2] = {0, 0};
  GpRegion* ClipScan = nullptr;  // the clip, read into it to be measured
  // The clip's coverage of a box of pixels, and the picture it is read from.
  std::vector<uint8_t> ClipCoverageData;
  std::vector<uint32_t> ClipCoverageRows;
  // Pictures painted enlarged straight into the pixels rather than by GDI+.
  int64_t PicturesPaintedInPlace = 0;
  bool EMFPlusTarget = false;
  int32_t EMFPlusWidth = 0, EMFPlusHeight = 0;
  TImageBytesStreamAdapter* EMFPlusStream = nullptr;  // one reference held
  GpMetafile* Metafile = nullptr;
  HDC ReferenceDC = nullptr;
  bool DCTarget = false;
  int32_t TargetWidth = 0, TargetHeight = 0;
  HDC TargetDC = nullptr;
  // The target keeps what is drawn as vectors (a printer's page).
  bool TargetKeepsVectors = false;
  TPDFMatrix Matrix;
  bool CoordinatesInRange = true;
  GpGraphics* Graphics = nullptr;
  ULONG_PTR StartupToken = 0;
  GpPath* Path = nullptr;
  std::vector<GpRegion*> SavedRegions;
  int32_t SavedRegionCount = 0;
  CLSID BMPEncoder{}, PNGEncoder{};
  TStream* ScriptStream = nullptr;
  bool StartedGDIPlus = false;
  NotificationHookProc NotificationHook = nullptr;
  NotificationUnhookProc NotificationUnhook = nullptr;
  ULONG_PTR HookToken = 0;
  bool PrinterPassThrough = false;
  bool BufferPaths = false;
  std::vector<GpPointF> BufferedPoints;
  std::vector<uint8_t> BufferedTypes;
  int32_t BufferedCount = 0;

  // Canvas script (mode 3), cairo (mode 4) and external renderer (mode 5).
  void StartHTML5Canvas(TStream* Output);
  void FinishHTML5Canvas(int32_t Width, int32_t Height);
  void WriteScript(const std::string& Text);
  static std::string FormatScriptNumber(double Value);
  static std::string ColorToHex(int32_t Color);
  // Paints into the bitmap selected into DC, which must outlive this
  // backend: the picture reaches the bitmap when the backend is freed.
  void StartCairo(HDC DC, const std::u16string& DLLPath, bool ClearWhite);
  bool CairoSetGradientSource(TOPLPattern* Pattern);
  // A surface of the target's size (alpha only, or colour and alpha) with
  // its context becomes current; the new and the previous pair are
  // returned. Nothing changes, and Surface and Context are null, when the
  // surface cannot be made.
  void CairoCreateOffscreen(bool AlphaOnly, TCairoSurface*& Surface, TCairoContext*& Context,
                            TCairoSurface*& PreviousSurface, TCairoContext*& PreviousContext);
  void CairoFreeOffscreen(TCairoSurface* Surface, TCairoContext* Context);
  void CairoSetTarget(TCairoSurface* Surface, TCairoContext* Context);
  void CairoPaintThroughMask(TCairoSurface* Mask, TCairoSurface* Source);
  void CairoBeginGroupCapture(TCairoSurface* AShapeSurface, TCairoSurface* AGroupSurface, bool Knockout,
                              TCairoContext* AGroupContext, TCairoContext* AShapeContext);
  void CairoEndGroupCapture(TCairoSurface* Surface, TCairoContext* Context);
  void CairoClearShapeSurface();
  // BMP and JPEG data become a new PNG stream; anything else is returned
  // as it is (null).
  std::unique_ptr<TMemoryStream> ConvertImageStreamToPNG(TMemoryStream& Stream);
  // Mode 4's image drawing: the image fills the unit square of Matrix.
  void CairoDrawImageStream(TMemoryStream& Stream);
  void StartRendererDLLOnDC(HDC DC, const std::u16string& DLLPath, bool Flag);
  void StartRendererDLLInMemory(int32_t Width, int32_t Height, const std::u16string& DLLPath);
  void DrawRendererDLLToDC(HDC DC);
  void DrawRendererDLLToMemory(void* Buffer, int32_t Width, int32_t BitsPerPixel, int32_t Height);
  void SetRendererDLLPageMatrix(const TPDFMatrix& M);
  void PassPatternToRendererDLL(TOPLPattern* Pattern, int32_t Id);
  void PaintRendererDLLShading();
  // 0 none, 1 a tiling pattern, 2 a shading of type 1 to 7.
  static int32_t RendererDLLPatternKind(const TOPLPattern* Pattern);
  // Mode 5's image drawing: pf32bit, pf24bit, pf8bit and pf1bit bitmaps.
  void DrawRendererDLLBitmap(const TBitmap& Bitmap);
  // Raw samples of Height rows of Stride bytes in the library's format
  // codes; nothing is drawn for data shorter than that.
  void DrawRendererDLLImage(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height, int32_t Stride,
                            int32_t Format, int32_t KeyLow, int32_t KeyHigh, bool Interpolate);
  void DrawRendererDLLPaletteImage(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height, int32_t Stride,
                                   int32_t Format, const uint8_t* Palette, size_t PaletteSize, bool Interpolate);
  void FillRendererDLLImageMask(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height, int32_t Stride,
                                const uint8_t* Palette, size_t PaletteSize);

  std::unique_ptr<TCairoDLL> Cairo;
  TCairoSurface* CairoSurface = nullptr;
  TCairoContext* CairoContext = nullptr;
  bool CairoMirror = false;
  TCairoSurface* GroupSurface = nullptr;
  TCairoContext* GroupContext = nullptr;
  TCairoSurface* ShapeSurface = nullptr;
  TCairoContext* ShapeContext = nullptr;
  std::unique_ptr<TCorvanPDFLibraryCPLR> CPLR;
  void* CPLRRenderer = nullptr;
  // Mode 4's target: the device context's bitmap, the pixels cairo paints
  // (0xAARRGGBB, rows of CairoWidth) and the pair made on them.
  TBitmap* CairoBitmap = nullptr;
  std::vector<uint32_t> CairoPixels;
  int32_t CairoWidth = 0, CairoHeight = 0;
  TCairoSurface* CairoTargetSurface = nullptr;
  TCairoContext* CairoTargetContext = nullptr;

  // The open layers, innermost last: each layer's picture and the graphics
  // it replaced.
  struct TLayer {
    GpBitmap* Bitmap = nullptr;
    GpGraphics* Below = nullptr;
    // The page pixels the bitmap holds: x0, y0, x1, y1. Empty: nothing of
    // the layer can show (its bitmap is one pixel that is never read).
    int32_t Box[4] = {0, 0, 0, 0};
    uint32_t Fill = 0;  // the colour FillLayer filled it with (0xRRGGBB)
    bool OnPage = false;  // the page's group, in the page's rows
    // The memory of the bitmap's rows (none for the page's group), given
    // back when the layer closes.
    uint32_t* Pixels = nullptr;
    size_t PixelCount = 0;
    bool Mapped = false;  // from VirtualAlloc (else the heap)
    bool Empty() const { return Box[2] <= Box[0] || Box[3] <= Box[1]; }
  };
  std::vector<TLayer> Layers;
  int64_t LayerBytes = 0;  // held by the open layers' bitmaps
  TBitmap* LayerPage = nullptr;
  // Memory that layers closed on this canvas held, kept for the layers that
  // follow (a page's layers come and go many times).
  struct TLayerMemory {
    uint32_t* Pixels = nullptr;
    size_t Count = 0;
    bool Mapped = false;
  };
  std::vector<TLayerMemory> SpareLayerMemory;

private:
  // The kept outlines belong to the graphics they were kept on. Each is a
  // glyph of a font program made in memory and added to a private font
  // collection: a font for the glyphs first kept in one run, made when the
  // run is shown (a font is whole before it is used).
  struct TGlyphForm {
    int32_t Font = -1;  // none: the outline is filled as a path
    uint16_t Glyph = 0;
    double Em = 1;  // page units
    TGlyphFontGlyph Outline;  // until it is a glyph of a font
  };
  struct TGlyphFormFont {
    GpFontCollection* Collection = nullptr;
    GpFontFamily* Family = nullptr;
    std::vector<std::pair<double, GpFont*>> Sizes;  // by em size
  };
  // The private-collection entries, which the binding does not resolve.
  struct TGlyphFontCalls {
    decltype(&GdipNewPrivateFontCollection) NewCollection = nullptr;
    decltype(&GdipDeletePrivateFontCollection) DeleteCollection = nullptr;
    decltype(&GdipPrivateAddMemoryFont) AddMemoryFont = nullptr;
    decltype(&GdipGetFontCollectionFamilyList) FamilyList = nullptr;
    decltype(&GdipCreateFont) CreateFont = nullptr;
    decltype(&GdipDeleteFont) DeleteFont = nullptr;
  };
  GpGraphics* GlyphFormsOf = nullptr;
  bool GlyphFormsOk = false;
  std::unordered_map<std::string, int32_t> GlyphForms;
  std::vector<TGlyphForm> GlyphFormList;
  std::vector<TGlyphFormFont> GlyphFormFonts;
  std::vector<int32_t> PendingGlyphForms;
  TGlyphFontCalls GlyphFontCalls;
  uint32_t GlyphFontSerial = 0;
  void ReleaseGlyphForms();
  void MakeGlyphFormFonts();
  bool MakeGlyphFormFont(size_t First, size_t Last);
  GpFont* GlyphFormFont(int32_t Font, double Em);
  void FillGlyphFormOutline(const TGlyphForm& Form, const GpPointF& Origin, GpBrush* Brush);
  void ReleaseCairoMode();
  // The coverage of the alpha values drawn onto the three points with the
  // graphics' quality now in force (see ImageCoverage).
  bool DrawnCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride,
                     const GpPointF Points[3], GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride);
  // The same, resampled straight onto the pixels where the picture lies
  // upright (Made: whether a mask came of it); false where it is turned or
  // the quality asks for what only the drawing gives.
  bool UprightCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride,
                       const GpPointF Points[3], GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride,
                       bool& Made);
  // Painting masks through pictures: room for Width x Height of them
  // (false when none can be made); the masks First .. Last - 1 (their union
  // Box) laid into pictures of Box stacked down, a mask below the last
  // picture that it would ink twice, and each drawn in the fill colour; the
  // number of masks painted (from First on, at least one).
  bool ReadyCoveragePicture(int32_t Width, int32_t Height);
  // Painting masks straight into the pixels: the 32-bit premultiplied rows
  // the graphics paint (Top, rows Stride bytes apart, holding the page
  // pixels Box: x0, y0, x1, y1), when the engine holds them, or the bitmap
  // whose locked rows they are; the clip's pixels held whole (Inner) and
  // touched at all (Outer), when it is an upright rectangle or none (or,
  // given Cut, none held whole and Cut set for any other clip); the clip's
  // coverage of the page pixels Box (a byte a pixel, rows Box.Width apart);
  // the masks painted, from the first on: how many (none when the pixels
  // cannot be reached).
  struct TCoveragePixels {
    uint8_t* Top = nullptr;
    int64_t Stride = 0;
    int32_t Box[4] = {0, 0, 0, 0};
    GpBitmap* Bitmap = nullptr;
  };
  bool CoveragePixels(TCoveragePixels& Pixels);
  bool CoverageClip(int64_t Inner[4], int64_t Outer[4], bool* Cut = nullptr);
  bool ClipCoverage(const GpRect& Box, std::vector<uint8_t>& Data);
  int32_t PaintCoverageInPlace(const TCoverageMask* Masks, int32_t Count);
  // Paints a picture of premultiplied 32-bit or opaque 24-bit pixels drawn
  // enlarged and upright (or mirrored) onto the three points straight into
  // the pixels, resampled as the graphics' quality asks; false where it is
  // left to GDI+ (turned, reduced, a quality or a clip it alone gives).
  bool PaintUprightPicture(const uint8_t* Scan0, int32_t Width, int32_t Height, int64_t Stride, PixelFormat Format,
                           const GpPointF (&Points)[3]);
  int32_t PaintCoveragePictures(const TCoverageMask* First, const TCoverageMask* Last, const GpRect& Box);
  // A graphics painting Bitmap, a layer of the page pixels Box, at page
  // coordinates; null, the bitmap disposed of, when none can be made.
  GpGraphics* LayerGraphics(GpBitmap* Bitmap, const int32_t Box[4]);
  // Sets the world transform that takes page pixels to the pixels of the
  // graphics now painted: none on the page, and a move by the box's corner
  // on a layer, whose picture holds only its box of the page (Box null:
  // the page). Every drawing at page pixels starts from it; false when the
  // graphics refuses it.
  bool DeviceTransform();
  bool DeviceTransform(GpGraphics* Target, const int32_t* Box);
  // Opens Layer on Bitmap: Inside paints it from now on.
  void PushLayer(TLayer Layer, GpBitmap* Bitmap, GpGraphics* Inside, int64_t Bytes);
  // Closes the page's group, put onto white when Paint (else the page is
  // left white).
  void EndPageGroup(bool Paint);
  // What lies below the open layer Index: the page's rows (read once, so
  // that its writer hands them over once) or the layer under it, locked.
  struct TBackdrop {
    const uint8_t* Page = nullptr;
    int64_t PageRowBytes = 0;
    const BitmapData* Below = nullptr;
    int32_t Box[4] = {0, 0, 0, 0};  // the page pixels Below holds (transparent elsewhere)
  };
  TBackdrop PageBackdrop() const;
  // The backdrop under the open layer Index, its layer locked in Bits;
  // false when it cannot be read.
  bool LockBackdrop(size_t Index, TBackdrop& Backdrop, BitmapData& Bits);
  void UnlockBackdrop(size_t Index, const TBackdrop& Backdrop, BitmapData& Bits);
  // The premultiplied pixels X0 .. X1 - 1 of page row Y of that backdrop.
  static void BackdropRow(const TBackdrop& Backdrop, int32_t Y, int32_t X0, int32_t X1, uint32_t* Out);
  // Memory for Layer.PixelCount pixels of Layer, cleared when Cleared, in
  // Layer.Pixels (null when there is none).
  void TakeLayerMemory(TLayer& Layer, bool Cleared);
  void GiveBackLayerMemory(const TLayer& Layer);
  static void FreeLayerMemory(const TLayerMemory& Memory);
  void ReleaseLayerMemory();
  void DiscardLayer();
  // Ends the innermost layer's graphics and paints the one below again;
  // the layer's bitmap stays for the caller to dispose of.
  void CloseLayer();
  void ReleaseRendererDLLMode();
  void ScriptNewPath();
  void ScriptMoveTo(double X, double Y);
  void ScriptLineTo(double X, double Y);
  void ScriptCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void ScriptQuadCurveTo(double CX, double CY, double X, double Y);
  void ScriptClosePath();
  void ScriptFill();
  void ScriptStroke();
  void CairoNewPath();
  void CairoMoveTo(double X, double Y);
  void CairoLineTo(double X, double Y);
  void CairoCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void CairoClosePath();
  void CairoApplyFillRule();
  void CairoSetFillSource();
  void CairoSetStrokeSource();
  void CairoFill();
  void CairoStroke();
  void CairoFillAndStroke();
  void CairoEndPath();
  void CairoFillClipBounds();
  void RendererDLLNewPath();
  void RendererDLLMoveTo(double X, double Y);
  void RendererDLLLineTo(double X, double Y);
  void RendererDLLCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void RendererDLLClosePath();
  void RendererDLLPaint(bool Fill, bool Stroke);
  void RendererDLLEndPath();
  void RendererDLLPrepareImage();

  void ReleaseGDIPlusMode();
  // Whole images through GDI+.
  GpImage* LoadGdiPlusImage(TStream& Stream, bool UseICM);
  void DrawScan0OnPoints(const uint8_t* Scan0, int32_t Width, int32_t Height, int64_t Stride, PixelFormat Format,
                         double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void DrawStreamOnPoints(TStream& Stream, double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void DrawGpImageOnPoints(GpImage* Image, const GpPointF (&Points)[3]);
  bool TryPrinterPassThrough(TMemoryStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                             double Y3);
  void GdiDrawBitmapRect(TBitmap& Bitmap, double X, double Y, double W, double H);
  void ApplyPendingClip();
  void DeletePath();
  GpBrush* MakeFillBrush();
  void PaintPath(bool fill, bool stroke);
  void DeleteGdiPlusMatrix(GpMatrix* M);
  // Mode 1: the GDI path bracket on the canvas's device context.
  void GdiNewPath();
  void GdiMoveTo(double X, double Y);
  void GdiLineTo(double X, double Y);
  void GdiCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void GdiClosePath();
  void GdiPaint(bool fill, bool stroke);
  void GdiPaintSolid(bool fill, bool stroke);
  // The shading of Pattern, with Alpha, where the path (a copy of a ready
  // path; null: the whole canvas) is filled or stroked.
  void GdiPaintPattern(TOPLPattern& Pattern, const TGdiPathCopy* Path, bool Stroke, double Alpha);
  void GdiFillClipBounds();
};
