// The device a rendering produces its output on. The content-stream
// interpreter hands each painting operation to the renderer's device, which
// makes of it what its output needs: pixels through the painting backend,
// PostScript text, or text runs for the text funnel. The renderer's
// OutputKind chooses the device.
//
// The device is the renderer's one door to its output: the interpreter, the
// text drawing and transparency call it, never the painting backend. The
// doors by output:
//   Bitmap (0), metafiles (1, 2), the printer (4), EMF+ (7), the HTML5
//   canvas (9) and tiling-pattern cells: TPDFDrawingDevice and its kinds,
//   over the run's canvas (a TPDFPigmora) - paths, clips, the graphics
//   state, images, transparency layers, glyph masks and kept outlines.
//   Text extraction (5): TPDFTextDevice - text runs to the text funnel;
//   paths reach a canvas with no output; images and transparency nothing.
//   EPS (3): TPDFEPSDevice - PostScript through the renderer's EPS writer;
//   layers, masks and kept outlines are the base's: none.
// Outside a device only the page's set-up reaches the backend: making it
// for the page, the page's own group, the renderers of pattern cells.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"

// Annotation flags (F) that decide whether one is drawn.
constexpr int32_t kAnnotationHidden = 2;
constexpr int32_t kAnnotationPrint = 4;
constexpr int32_t kAnnotationNoView = 32;

class TBitmapCanvas;
class TCanvas;
class TMetafileCanvas;

// What a page is painted on: the canvas of the output, and the printer's
// paper where it prints.
struct TPDFRenderer::TPageOutput {
  // (The metafile canvas goes first, completing the metafile, and then the
  // bitmap canvas that is its reference device.)
  std::unique_ptr<TBitmapCanvas> BitmapCanvas;
  std::unique_ptr<TMetafileCanvas> MetafileCanvas;
  TCanvas* Output = nullptr;
  int32_t PhysicalWidth = 0, PhysicalHeight = 0, OffsetX = 0, OffsetY = 0;
};

class TPDFRenderDevice {
public:
  explicit TPDFRenderDevice(TPDFRenderer& Renderer) : R(Renderer) {}
  virtual ~TPDFRenderDevice() = default;
  TPDFRenderDevice(const TPDFRenderDevice&) = delete;
  TPDFRenderDevice& operator=(const TPDFRenderDevice&) = delete;

  // Paths, with points in the current user space.
  virtual void NewPath() = 0;
  virtual void MoveTo(double X, double Y) = 0;
  virtual void LineTo(double X, double Y) = 0;
  // Form 'c' gives both control points (A, B); 'v' only the second (B),
  // the first being the current point; 'y' only the first (B), the second
  // being the end point.
  virtual void CurveTo(char Form, double XA, double YA, double XB, double YB, double X3, double Y3) = 0;
  virtual void Rectangle(double X, double Y, double W, double H) = 0;
  virtual void ClosePath() = 0;
  // Rule: 1 nonzero, 2 even-odd. The path is painted only where the run's
  // content is visible; it is used up either way.
  virtual void PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) = 0;
  virtual void EndPath() = 0;
  virtual void Clip(uint8_t Rule) = 0;
  // The rectangle X0,Y0 .. X1,Y1 made the clip: a form's box, an
  // annotation's rectangle.
  virtual void ClipRectangle(double X0, double Y0, double X1, double Y1) = 0;
  // The path being built is put aside while an operator that uses the
  // device's path for its own ends runs, and put back after it.
  virtual TPDFPigmora::TPathAside SetPathAside() { return {}; }
  virtual void PutPathBack(TPDFPigmora::TPathAside& Aside) { (void)Aside; }

  // Line style.
  virtual void SetLineWidth(double Width) = 0;
  virtual void SetLineCapOrJoin(bool Cap, int32_t Value) = 0;
  virtual void SetMiterLimit(double Limit) = 0;

  // The graphics state: q (before the state goes onto the stack), Q (after
  // it was taken back), cm, and a matrix that places a form or an
  // appearance inside the current user space.
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  virtual void ConcatMatrix(const TPDFMatrix& M) { Transform(M); }
  virtual void Transform(const TPDFMatrix& M) = 0;

  // Text: the strings of a text-showing operator; the canvas glyph outlines
  // go to (null: none); painting the outlines gathered there in the text
  // render mode; and, at the end of a text object, the outlines shown in a
  // clipping mode made the clip.
  virtual void ShowText() = 0;
  virtual TPDFGenericCanvas* GlyphCanvas() = 0;
  virtual void PaintGlyphs(TPDFGenericCanvas* Target, bool Fill, bool Stroke) = 0;
  virtual void ClipToGlyphs(const std::vector<TPDFPathCommand>& Outlines) = 0;

  // Images: whether they are drawn at all, and a decoded one drawn in the
  // unit square of the current matrix (Key names it in written output;
  // Glyph, for a Type 3 glyph's stencil, its picture as coverage).
  virtual bool DrawsImages() const { return true; }
  using TGlyphPicture = TPDFRenderer::TType3StencilPicture;
  virtual void DrawImage(TPDFImageDecoder& Decoder, const std::string& Key, const TGlyphPicture* Glyph) = 0;
  // Whether images are decoded for the device's pixels (smaller than their
  // samples where drawn smaller), rather than whole for a written output.
  virtual bool DecodesForPixels() const = 0;
  // sh: the clip's area painted in the fill (a shading).
  virtual void PaintClipArea() = 0;

  // Soft masks, transparency groups and blend modes: whether the device
  // composites them.
  virtual bool Composites() const { return false; }
  // Transparency layers, on a device that composites: whether it has a
  // backend to layer on, and whether that backend makes layers now; a
  // layer begun (CopyBackdrop: it starts from what lies below; KeepClip:
  // the clip in force goes on inside; Reach: the device box x0, y0, x1, y1
  // its painting reaches, or null), false when none was made; the innermost
  // layer ended onto what lies below through Alpha, the blend mode Blend
  // and Mask (or none); filled with an opaque colour; ended as a soft mask
  // (its luminosity or alpha through Transfer), false when it gave none.
  virtual bool HasBackend() const { return false; }
  virtual bool LayersEnabled() const { return false; }
  virtual bool BeginLayer(bool CopyBackdrop, bool KeepClip, const double* Reach);
  virtual void EndLayer(double Alpha, uint8_t Blend, const TPDFLayerMask* Mask);
  virtual void FillLayer(uint8_t Red, uint8_t Green, uint8_t Blue);
  virtual bool EndLayerAsMask(bool Luminosity, const std::array<uint8_t, 256>& Transfer, TPDFLayerMask& Mask);
  // The device box that filling the current path (and stroking it when
  // Stroked) paints within; false when it is not known.
  virtual bool CurrentPathReach(bool Stroked, double (&Box)[4]);

  // The graphics state made the backend's before painting: the stroke's
  // colour or pattern and pen, the fill's colour or pattern and its rule
  // (1 nonzero, 2 even-odd), and the blend mode that goes with a fill
  // colour. An image's matrix is given before it is decoded and drawn.
  virtual void ApplyStrokeStyle() {}
  virtual void ApplyFillStyle(uint8_t Rule) { (void)Rule; }
  virtual void SetBlendMode(uint8_t Mode) { (void)Mode; }
  virtual void PlaceImage() {}
  // Whether the backend paints through GDI+: tiling patterns then go
  // through tiles, glyphs may be drawn as GDI+ draws them.
  virtual bool PaintsWithGDIPlus() const { return false; }
  // The part of pattern space (x0, y0, x1, y1) that filling the current
  // path with Pattern, whose space Base maps to the device, reaches; false
  // when the fill reaches nothing.
  virtual bool FillReachInPatternSpace(const TOPLPattern& Pattern, const TPDFMatrix& Base, double (&Box)[4]);

  // Glyphs painted from coverage masks and from outlines kept once (see
  // the text drawing), on a device that can: whether kept outlines, and
  // whether masks, serve a plain fill in the fill colour; the number that
  // tells apart qualities under which the same outline (Pictures: the same
  // stencil picture) covers pixels differently; the mask of a winding
  // outline in device points and GDI+ point types, false when none can
  // stand for its fill; a Type 3 stencil's picture read as alpha values,
  // and its coverage drawn through the image matrix M (six numbers); masks
  // painted in the fill colour through the clip.
  virtual bool GlyphFormsUsable() { return false; }
  virtual bool CoverageMasksUsable() const { return false; }
  virtual int32_t CoverageQuality(bool Pictures) const;
  virtual bool PathCoverage(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types, GpRect& Bounds,
                            std::vector<uint8_t>& Data, int32_t& Stride);
  virtual bool StencilAlpha(TPDFImageDecoder& Decoder, TGlyphPicture& Picture);
  virtual bool PictureCoverage(const TGlyphPicture& Picture, const double (&M)[6], GpRect& Bounds,
                               std::vector<uint8_t>& Data, int32_t& Stride);
  virtual bool FillCoverage(const TCoverageMask* Masks, int32_t Count);
  // The number of the outline kept under Key, -1 for none; an outline kept
  // (relative to the glyph's origin; it stands for Text, in a font whose
  // em is EmSize page units, and advances by Advance ems), -1 when it
  // cannot be; kept outlines shown at their device origins in the fill
  // colour through the clip.
  virtual int32_t FindGlyphForm(const std::string& Key) const;
  virtual int32_t AddGlyphForm(const std::string& Key, const std::vector<GpPointF>& Points,
                               const std::vector<uint8_t>& Types, const std::u16string& Text, double EmSize,
                               double Advance);
  virtual void FillGlyphForms(const std::vector<uint32_t>& Glyphs, const std::vector<GpPointF>& Origins);

  // Whether the device writes PostScript: colours are then also kept as
  // PostScript colour commands, and images decoded as the writer takes them.
  virtual bool WritesPostScript() const { return false; }
  // Whether an annotation with these flags (F) is drawn.
  virtual bool ShowsAnnotation(int32_t Flags) const;
  // A Link annotation's border round the rectangle R (x1 y1 x2 y2) in the
  // given width (0: none, only the clip) and dash.
  virtual void DrawLinkBorder(const double (&Rect)[4], double Width, const std::vector<double>& Dash) = 0;

  // The page: the output sized for a page of Width x Height points (turned
  // by its rotation) and what it is painted on (false: nothing to paint
  // on); then the page painted.
  using TPageOutput = TPDFRenderer::TPageOutput;
  struct TPageBox {
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // the drawn box
    double Width = 0, Height = 0;          // its size, turned by Rotation
    int32_t Rotation = 0;
  };
  virtual bool OpenPage(double Width, double Height, TPageOutput& Page) = 0;
  virtual void PaintPage(TPageOutput& Page, const TPageBox& Box) = 0;
  // Whether the run extracts text (the font collection then keeps what
  // the Unicode step needs).
  virtual bool ExtractsText() const { return false; }

protected:
  TPDFRenderer& R;
};

// The device size of Extent points at Dpi: rounded, and one more when
// rounding lost part of a pixel (when Correct).
int32_t DeviceSize(double Extent, double Dpi, bool Correct);
// Throws for a raster of a negative side or of more than
// kRendererMaxPixels.
void CheckRasterSize(int32_t Width, int32_t Height);

// The device of an output kind (see TPDFRenderer::OutputKind).
std::unique_ptr<TPDFRenderDevice> MakeRenderDevice(TPDFRenderer& Renderer, uint8_t OutputKind);

// Drawing through the renderer's painting backend (its run's canvas), in
// device coordinates: the page bitmap, metafiles, the printer, the EMF+ and
// HTML5 canvas streams, tiling-pattern cells.
class TPDFDrawingDevice : public TPDFRenderDevice {
public:
  using TPDFRenderDevice::TPDFRenderDevice;
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(char Form, double XA, double YA, double XB, double YB, double X3, double Y3) override;
  void Rectangle(double X, double Y, double W, double H) override;
  void ClosePath() override;
  void PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) override;
  void EndPath() override;
  void Clip(uint8_t Rule) override;
  void ClipRectangle(double X0, double Y0, double X1, double Y1) override;
  TPDFPigmora::TPathAside SetPathAside() override;
  void PutPathBack(TPDFPigmora::TPathAside& Aside) override;
  void SetLineWidth(double Width) override;
  void SetLineCapOrJoin(bool Cap, int32_t Value) override;
  void SetMiterLimit(double Limit) override;
  void SaveState() override;
  void RestoreState() override;
  void ConcatMatrix(const TPDFMatrix& M) override;
  void Transform(const TPDFMatrix& M) override;
  void ShowText() override;
  TPDFGenericCanvas* GlyphCanvas() override;
  void PaintGlyphs(TPDFGenericCanvas* Target, bool Fill, bool Stroke) override;
  void ClipToGlyphs(const std::vector<TPDFPathCommand>& Outlines) override;
  void DrawImage(TPDFImageDecoder& Decoder, const std::string& Key, const TGlyphPicture* Glyph) override;
  bool DecodesForPixels() const override;
  void PaintClipArea() override;
  bool Composites() const override { return true; }
  bool HasBackend() const override { return Backend() != nullptr; }
  bool LayersEnabled() const override;
  bool BeginLayer(bool CopyBackdrop, bool KeepClip, const double* Reach) override;
  void EndLayer(double Alpha, uint8_t Blend, const TPDFLayerMask* Mask) override;
  void FillLayer(uint8_t Red, uint8_t Green, uint8_t Blue) override;
  bool EndLayerAsMask(bool Luminosity, const std::array<uint8_t, 256>& Transfer, TPDFLayerMask& Mask) override;
  bool CurrentPathReach(bool Stroked, double (&Box)[4]) override;
  void ApplyStrokeStyle() override;
  void ApplyFillStyle(uint8_t Rule) override;
  void SetBlendMode(uint8_t Mode) override;
  void PlaceImage() override;
  bool PaintsWithGDIPlus() const override;
  bool FillReachInPatternSpace(const TOPLPattern& Pattern, const TPDFMatrix& Base, double (&Box)[4]) override;
  bool GlyphFormsUsable() override;
  bool CoverageMasksUsable() const override;
  int32_t CoverageQuality(bool Pictures) const override;
  bool PathCoverage(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types, GpRect& Bounds,
                    std::vector<uint8_t>& Data, int32_t& Stride) override;
  bool StencilAlpha(TPDFImageDecoder& Decoder, TGlyphPicture& Picture) override;
  bool PictureCoverage(const TGlyphPicture& Picture, const double (&M)[6], GpRect& Bounds,
                       std::vector<uint8_t>& Data, int32_t& Stride) override;
  bool FillCoverage(const TCoverageMask* Masks, int32_t Count) override;
  int32_t FindGlyphForm(const std::string& Key) const override;
  int32_t AddGlyphForm(const std::string& Key, const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types,
                       const std::u16string& Text, double EmSize, double Advance) override;
  void FillGlyphForms(const std::vector<uint32_t>& Glyphs, const std::vector<GpPointF>& Origins) override;
  void DrawLinkBorder(const double (&Rect)[4], double Width, const std::vector<double>& Dash) override;
  // Of the kinds that draw, only those below have something to paint on.
  bool OpenPage(double, double, TPageOutput&) override { return false; }
  void PaintPage(TPageOutput& Page, const TPageBox& Box) override;
  // The page's base matrix from the box to the device's pixels, flipped
  // (Width, Height and Rotation turned where the page is turned to fit).
  virtual void PlacePage(const TPageOutput& Page, double& Width, double& Height, int32_t& Rotation);
  // The painting backend made ready for the output, then started on it,
  // and finished after the page.
  virtual void PrepareBackend(TPDFPigmora& Backend) { (void)Backend; }
  virtual void StartBackend(TPDFPigmora& Backend, TCanvas* Output);
  virtual void FinishBackend(TPDFPigmora& Backend) { (void)Backend; }
  // Whether the page is painted in a group of its own (PageGroupBlends).
  virtual bool PageGroup() { return false; }

protected:
  // The backend the run paints on; null where it has none.
  TPDFPigmora* Backend() const { return R.Run != nullptr ? R.Run->Canvas : nullptr; }
  // Whether the page is painted with no canvas (the backend writes a stream).
  virtual bool PaintsStream() const { return false; }
  // The output's pixel size for the page, rounded (and one more where
  // rounding lost part of a pixel, when Correct).
  void SizePixels(double Width, double Height, bool Correct);
  // The canvas's path filled, stroked, both or (neither) let go.
  static void PaintOnCanvas(TPDFPigmora& Canvas, bool Fill, bool Stroke);
  // The four corners of the rectangle, in device space, as a closed
  // subpath of the canvas.
  void RectangleOnCanvas(TPDFPigmora& Canvas, double X0, double Y0, double X1, double Y1);
  // The path being built, mapped onto the canvas again when the matrix has
  // changed since it began (see TPDFRenderRun::PathRecord).
  void FollowMatrix();
  void RecordPath(char Op, double X0 = 0, double Y0 = 0, double X1 = 0, double Y1 = 0, double X2 = 0, double Y2 = 0);
};

// The page bitmap (Bitmap), where transparency is composited.
class TPDFBitmapDevice : public TPDFDrawingDevice {
public:
  using TPDFDrawingDevice::TPDFDrawingDevice;
  bool OpenPage(double Width, double Height, TPageOutput& Page) override;
  void StartBackend(TPDFPigmora& Backend, TCanvas* Output) override;
  bool PageGroup() override;
};

// A Windows metafile (Metafile), enhanced or not.
class TPDFMetafileDevice : public TPDFDrawingDevice {
public:
  TPDFMetafileDevice(TPDFRenderer& Renderer, bool Enhanced) : TPDFDrawingDevice(Renderer), enhanced_(Enhanced) {}
  bool OpenPage(double Width, double Height, TPageOutput& Page) override;

private:
  bool enhanced_;
};

// An EMF+ metafile recorded into EMFPlusStream.
class TPDFEMFPlusDevice : public TPDFDrawingDevice {
public:
  using TPDFDrawingDevice::TPDFDrawingDevice;
  bool OpenPage(double Width, double Height, TPageOutput& Page) override;
  void StartBackend(TPDFPigmora& Backend, TCanvas* Output) override;

protected:
  bool PaintsStream() const override { return true; }
};

// An HTML5 canvas script written into HTMLCanvasStream.
class TPDFHTMLCanvasDevice : public TPDFEMFPlusDevice {
public:
  using TPDFEMFPlusDevice::TPDFEMFPlusDevice;
  void StartBackend(TPDFPigmora& Backend, TCanvas* Output) override;
  void FinishBackend(TPDFPigmora& Backend) override;
};

// The printer (Printer): the page placed on the paper as the print settings
// ask; annotations show as they print.
class TPDFPrinterDevice : public TPDFDrawingDevice {
public:
  using TPDFDrawingDevice::TPDFDrawingDevice;
  bool ShowsAnnotation(int32_t Flags) const override;
  bool OpenPage(double Width, double Height, TPageOutput& Page) override;
  void PlacePage(const TPageOutput& Page, double& Width, double& Height, int32_t& Rotation) override;
  void PrepareBackend(TPDFPigmora& Backend) override;
};

// Text extraction: the text runs go to the renderer's text funnel; paths
// still reach the (outputless) canvas, images and transparency nothing.
class TPDFTextDevice : public TPDFDrawingDevice {
public:
  using TPDFDrawingDevice::TPDFDrawingDevice;
  void ShowText() override;
  bool DrawsImages() const override { return false; }
  bool Composites() const override { return false; }
  bool OpenPage(double Width, double Height, TPageOutput& Page) override;
  void PaintPage(TPageOutput& Page, const TPageBox& Box) override;
  bool ExtractsText() const override { return true; }
};

// EPS: PostScript through the renderer's EPS writer, in user coordinates
// (the matrix goes to the writer, the renderer's stays the identity).
class TPDFEPSDevice : public TPDFRenderDevice {
public:
  using TPDFRenderDevice::TPDFRenderDevice;
  void NewPath() override;
  void MoveTo(double X, double Y) override;
  void LineTo(double X, double Y) override;
  void CurveTo(char Form, double XA, double YA, double XB, double YB, double X3, double Y3) override;
  void Rectangle(double X, double Y, double W, double H) override;
  void ClosePath() override {}
  void PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) override;
  void EndPath() override {}
  void Clip(uint8_t Rule) override;
  void ClipRectangle(double X0, double Y0, double X1, double Y1) override;
  void SetLineWidth(double Width) override;
  void SetLineCapOrJoin(bool Cap, int32_t Value) override;
  void SetMiterLimit(double Limit) override;
  void SaveState() override;
  void RestoreState() override;
  void Transform(const TPDFMatrix& M) override;
  void ShowText() override;
  TPDFGenericCanvas* GlyphCanvas() override;
  void PaintGlyphs(TPDFGenericCanvas* Target, bool Fill, bool Stroke) override;
  void ClipToGlyphs(const std::vector<TPDFPathCommand>&) override {}
  void DrawImage(TPDFImageDecoder& Decoder, const std::string& Key, const TGlyphPicture* Glyph) override;
  bool DecodesForPixels() const override { return false; }
  void PaintClipArea() override {}
  bool WritesPostScript() const override { return true; }
  void DrawLinkBorder(const double (&Rect)[4], double Width, const std::vector<double>& Dash) override;
  bool OpenPage(double, double, TPageOutput&) override { return true; }
  void PaintPage(TPageOutput& Page, const TPageBox& Box) override;

private:
  // Fill (the path kept for a stroke that follows) and stroke, each in
  // its colour; painting only where Visible.
  void PaintUserPath(bool Fill, bool Stroke, bool Close, bool EvenOdd, bool Visible);
};
