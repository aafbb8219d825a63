// The painting backend: the canvas through which pages, glyphs and
// annotations are painted onto a bitmap, a metafile, a printer or a window,
// through GDI+ (mode 2) or plain GDI (mode 1), and the rendering-options
// record that the renderer, the image decoder and the backend share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"
#include "GdiPlusFlat.h"

class TBitmap;
class TCanvas;
class TCOPLGDIPlus;
class TImageBytesStreamAdapter;
class TOPLPattern;
class TStream;

// Rendering options, passed by value; InitGDIPlusSettings gives the defaults.
struct TGDIPlusSettings {
  std::u16string LibraryName = u"gdiplus.dll";  // empty means "gdiplus.dll"
  bool AntiAlias = true;
  bool UseGDIPlus = true;
  bool ExtraFlag = true;
  bool HighQualityImages = false;
  bool ApplyClipping = true;
  int32_t MonochromeThreshold = 0;
  bool SuppressBackgroundThread = true;
  bool UseLoadedModule = false;
  uint8_t StartupPolicy = 1;  // 0 never start GDI+, 1 when we loaded it, 2+ always
  int32_t ExtraValue = 0;
  bool DrawFormFields = true;
  bool DrawAnnotations = true;
  bool ColorManagerFlag = true;
  bool ImageDecoderFlag = false;
  bool FormFieldsOnly = false;
  bool HighQualityAll = false;
  int32_t MinLineWidth = 0;
  int32_t SmoothingOverride = 0;
  int32_t InterpolationOverride = 0;
  int32_t PixelOffsetOverride = 0;
  bool BufferPaths = false;
  bool GDIPlusGlyphs = false;
  int32_t ProgressWindow = 0;
  int32_t ProgressMessage = 0;
  int32_t ProgressWParam = 0;
  int32_t PrinterImageFormat = 0;
};

void InitGDIPlusSettings(TGDIPlusSettings& Settings);

// A GDI+ dash pattern in multiples of the line width.
using TGPDashArray = std::vector<float>;

// What the gradient brush needs of an axial shading: the pattern matrix,
// the axis (x0, y0, x1, y1) in pattern space, the colour stops (red, green,
// blue, 0 to 1) spread evenly over the axis, and whether the end colours
// extend beyond each end.
struct TAxialGradient {
  TPDFMatrix Matrix{1, 0, 0, 1, 0, 0};
  double Coords[4] = {0, 0, 0, 0};
  std::vector<std::array<double, 3>> Stops;
  bool Extend[2] = {false, false};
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
  void StartGDIPlus(TCanvas* ACanvas, const TGDIPlusSettings& ASettings);
  void SetEMFPlusTarget(int32_t Width, int32_t Height, TStream* Stream);
  void SetTargetDC(int32_t Width, int32_t Height, HDC DC);

  // Graphics state.
  void SetFillColor(int32_t Color);
  void SetStrokeColor(int32_t Color);
  void SetFillPattern(TOPLPattern* Pattern) { FillPattern = Pattern; }
  void SetStrokePattern(TOPLPattern* Pattern) { StrokePattern = Pattern; }
  void SetFillAlpha(double Alpha) { FillAlpha = Alpha; }
  void SetStrokeAlpha(double Alpha) { StrokeAlpha = Alpha; }
  void SetLineWidth(double Width);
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
  void SaveGraphicsState() {}
  void RestoreGraphicsState() {}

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
  // Image drawing through GDI+ is not part of this backend yet: every mode
  // leaves the target as it is.
  void DrawImage(TGraphic* Image, double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
  void DrawBitmapRect(TBitmap& Bitmap, double X, double Y, double W, double H);
  void FillClipBounds();
  void GetPathBoundsGDIPlus(GpRectF& Bounds);

  // GDI+ helpers.
  void AddBufferedPoint(uint8_t PointType, double X, double Y);
  void PrepareGDIPlusPath();
  GpPen* MakePen();
  GpBrush* CreatePatternBrush(TOPLPattern* Pattern);
  // A linear gradient brush for the axial shading, mapped through the
  // pattern matrix and then Matrix, with FillAlpha; null when it cannot be
  // made.
  GpBrush* CreateAxialBrush(const TAxialGradient& Gradient);
  // A texture brush tiling the image file in TileImage, placed by the
  // pattern matrix (M[0..5]) and scaled by TileScale.
  GpBrush* CreateTileBrush(TStream& TileImage, const double M[6], double TileScale);
  void ApplyPathQuality();
  void ApplyImageQuality();
  bool StartEMFPlusRecording(HDC ReferenceDC);

  double CurrentX = 0, CurrentY = 0;
  TGDIPlusSettings Settings;
  int32_t FillColor = 0, StrokeColor = 0;
  double LineWidth = 0;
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
  bool EMFPlusTarget = false;
  int32_t EMFPlusWidth = 0, EMFPlusHeight = 0;
  TImageBytesStreamAdapter* EMFPlusStream = nullptr;  // one reference held
  GpMetafile* Metafile = nullptr;
  HDC ReferenceDC = nullptr;
  bool DCTarget = false;
  int32_t TargetWidth = 0, TargetHeight = 0;
  HDC TargetDC = nullptr;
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

private:
  void ReleaseGDIPlusMode();
  void ApplyPendingClip();
  void DeletePath();
  GpBrush* MakeFillBrush();
  // Mode 1: the GDI path bracket on the canvas's device context.
  void GdiNewPath();
  void GdiMoveTo(double X, double Y);
  void GdiLineTo(double X, double Y);
  void GdiCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void GdiClosePath();
  void GdiPaint(bool fill, bool stroke);
};
