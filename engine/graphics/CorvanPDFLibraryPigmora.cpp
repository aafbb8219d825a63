// The painting backend's life cycle, output modes, shared graphics state and
// clip bookkeeping.
#include "CorvanPDFLibraryPigmora.h"

#include <algorithm>
#include <cmath>

#include "Canvas.h"
#include "CorvanPDFLibraryCPLR.h"
#include "CorvanPDFLibraryCairo.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"
#include "DeviceContext.h"
#include "Modules.h"
#include "Rtl.h"

namespace {

constexpr char16_t kDefaultLibrary[] = u"gdiplus.dll";

// Round(alpha * 255) as a byte; alpha outside 0..1 is taken at the nearer
// end.
uint32_t AlphaByte(double alpha) {
  if (!(alpha > 0)) return 0;
  if (alpha >= 1) return 255;
  return static_cast<uint32_t>(Round(alpha * 255));
}

uint32_t PackedToARGB(int32_t color, double alpha) {
  const uint32_t c = static_cast<uint32_t>(color);
  return (AlphaByte(alpha) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The folder of the program's own file, with a trailing separator.
std::u16string ProgramFolder() {
  std::u16string path(4096, u'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

void InitGDIPlusSettings(TGDIPlusSettings& Settings) { Settings = TGDIPlusSettings{}; }

TPDFPigmora::TPDFPigmora() : SavedRegions(kSavedRegionStep, nullptr) {}

TPDFPigmora::~TPDFPigmora() {
  ReleaseCairoMode();
  ReleaseRendererDLLMode();
  ReleaseGDIPlusMode();
  ReleaseLayerMemory();
}

// Releases everything a GDI+ start holds: the path, the saved regions, the
// graphics, the metafile recording and GDI+ itself, then the binding.
void TPDFPigmora::ReleaseGDIPlusMode() {
  if (GDIPlus && GDIPlus->Status == TCOPLGDIPlus::kStatusComplete) {
    // Layers still open are dropped: the page's own graphics is the last.
    while (!Layers.empty()) DiscardLayer();
    ReleaseLayerMemory();
    if (Path) GDIPlus->GdipDeletePath(Path);
    // The fonts of kept outlines (drawings that use them keep their faces).
    ReleaseGlyphForms();
    for (int32_t i = 0; i < SavedRegionCount; ++i)
      if (SavedRegions[i]) GDIPlus->GdipDeleteRegion(SavedRegions[i]);
    // Deleting the graphics ends a metafile recording, so that the stream
    // has the whole metafile before the metafile goes.
    if (Graphics) GDIPlus->GdipDeleteGraphics(Graphics);
    if (Metafile) GDIPlus->GdipDisposeImage(Metafile);
    if (TileCacheImage) GDIPlus->GdipDisposeImage(TileCacheImage);
    if (CoveragePicture) GDIPlus->GdipDisposeImage(CoveragePicture);
    if (ClipScan) GDIPlus->GdipDeleteRegion(ClipScan);
    if (StartedGDIPlus) {
      if (Settings.SuppressBackgroundThread && NotificationUnhook) NotificationUnhook(HookToken);
      GDIPlus->GdiplusShutdown(StartupToken);
    }
  }
  Path = nullptr;
  ReleaseGlyphForms();
  std::fill(SavedRegions.begin(), SavedRegions.end(), nullptr);
  SavedRegionCount = 0;
  CurrentClipRegion = nullptr;
  Graphics = nullptr;
  Metafile = nullptr;
  TileCacheImage = nullptr;
  TileCacheSerial = 0;
  CoveragePicture = nullptr;
  CoverageSize[0] = CoverageSize[1] = 0;
  ClipScan = nullptr;
  StartupToken = 0;
  StartedGDIPlus = false;
  NotificationHook = nullptr;
  NotificationUnhook = nullptr;
  HookToken = 0;
  if (EMFPlusStream) {
    EMFPlusStream->Release();
    EMFPlusStream = nullptr;
  }
  if (ReferenceDC) {
    DeleteDC(ReferenceDC);
    ReferenceDC = nullptr;
  }
  GDIPlus.reset();
}

void TPDFPigmora::StartGDI(TCanvas* ACanvas) {
  Canvas = ACanvas;
  Mode = kModeGDI;
}

void TPDFPigmora::StartGDIPlus(TCanvas* ACanvas, const TGDIPlusSettings& ASettings, const TPDFPigmora* Running) {
  // A second start replaces the first: what the first holds goes with its
  // binding, except the metafile target, which is taken up again.
  TImageBytesStreamAdapter* emfStream = EMFPlusStream;
  if (emfStream) emfStream->AddRef();
  ReleaseGDIPlusMode();
  EMFPlusStream = emfStream;

  Settings = ASettings;
  GDIPlus = std::make_unique<TCOPLGDIPlus>();
  Canvas = ACanvas;
  Mode = kModeGDIPlus;
  ClipPending = false;
  ClipChanged = true;

  bool ok = false;
  const bool shared = Running != nullptr && Running != this && Running->Mode == kModeGDIPlus && Running->GDIPlus &&
                      Running->GDIPlus->Status == TCOPLGDIPlus::kStatusComplete && Running->Graphics != nullptr &&
                      Running->Settings.LibraryName == Settings.LibraryName &&
                      Running->Settings.UseLoadedModule == Settings.UseLoadedModule &&
                      Running->Settings.StartupPolicy == Settings.StartupPolicy;
  if (shared) {
    ok = GDIPlus->Share(*Running->GDIPlus) == TCOPLGDIPlus::kStatusComplete;
  } else {
    const std::u16string name = Settings.LibraryName.empty() ? kDefaultLibrary : Settings.LibraryName;
    int32_t status = GDIPlus->Load(name.c_str(), Settings.UseLoadedModule);
    if (status == TCOPLGDIPlus::kStatusNoLibrary) {
      const std::u16string beside = ProgramFolder() + kDefaultLibrary;
      status = GDIPlus->Load(beside.c_str(), Settings.UseLoadedModule);
    }
    ok = status == TCOPLGDIPlus::kStatusComplete;
  }
  TCOPLGDIPlus& g = *GDIPlus;
  if (ok) {
    bool start = Settings.StartupPolicy >= 2 || (!shared && Settings.StartupPolicy == 1 && !g.LookedUpOnly);
    // Without a start of our own, GDI+ must already be running in the
    // process; a failed encoder look-up says that it is not.
    if (!start && !shared && !g.GetEncoderClsid(u"image/bmp", BMPEncoder)) start = true;
    if (start) {
      GdiplusStartupInput input;
      input.GdiplusVersion = 1;
      input.SuppressBackgroundThread = Settings.SuppressBackgroundThread ? -1 : 0;
      input.SuppressExternalCodecs = FALSE;
      GdiplusStartupOutput output;
      ok = g.GdiplusStartup(&StartupToken, &input, &output) == Ok;
      if (ok) {
        StartedGDIPlus = true;
        if (Settings.SuppressBackgroundThread) {
          NotificationHook = output.NotificationHook;
          NotificationUnhook = output.NotificationUnhook;
          ok = NotificationHook && NotificationHook(&HookToken) == Ok;
          if (!ok) NotificationUnhook = nullptr;
        }
      }
    }
  }
  if (ok) {
    BMPEncoder = CLSID{};
    PNGEncoder = CLSID{};
    if (shared) {
      BMPEncoder = Running->BMPEncoder;
      PNGEncoder = Running->PNGEncoder;
    } else {
      g.GetEncoderClsid(u"image/bmp", BMPEncoder);
      g.GetEncoderClsid(u"image/png", PNGEncoder);
    }
    GpStatus status = GenericError;
    TargetKeepsVectors = false;
    if (EMFPlusTarget) {
      ReferenceDC = CreateCompatibleDC(nullptr);
      if (StartEMFPlusRecording(ReferenceDC)) status = g.GdipGetImageGraphicsContext(Metafile, &Graphics);
    } else if (DCTarget) {
      status = TargetDC ? g.GdipCreateFromHDC(TargetDC, &Graphics) : InvalidParameter;
      TargetKeepsVectors = TargetDC && GetDeviceCaps(TargetDC, TECHNOLOGY) == DT_RASPRINTER;
    } else {
      HDC dc = Canvas ? Canvas->Handle() : nullptr;
      status = dc ? g.GdipCreateFromHDC(dc, &Graphics) : InvalidParameter;
      TargetKeepsVectors = dc && GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER;
    }
    ok = status == Ok && Graphics;
  }
  if (ok) {
    ApplyPathQuality();
    g.GdipSetPageUnit(Graphics, UnitPixel);
    Path = nullptr;
    return;
  }
  // GDI+ cannot be used: paint with GDI on the same canvas. A GDI+ that we
  // started is shut down again here, since nothing else would.
  emfStream = EMFPlusStream;
  EMFPlusStream = nullptr;
  ReleaseGDIPlusMode();
  EMFPlusStream = emfStream;
  Mode = kModeGDI;
}

void TPDFPigmora::SetTargetDC(int32_t Width, int32_t Height, HDC DC) {
  DCTarget = true;
  TargetWidth = Width;
  TargetHeight = Height;
  TargetDC = DC;
}

void TPDFPigmora::SetFillColor(int32_t Color) {
  FillColor = Color;
  FillPattern = nullptr;
}

void TPDFPigmora::SetStrokeColor(int32_t Color) {
  StrokeColor = Color;
  StrokePattern = nullptr;
}

void TPDFPigmora::SetLineWidth(double Width) {
  LineWidth = Width;
  PenShape = {1, 0, 0, 1};
  if (Mode == kModeGDIPlus && Settings.MinLineWidth != 0 && Width <= 1.0) LineWidth = Settings.MinLineWidth;
  if (Mode == kModeRendererDLL && Settings.MinLineWidth != 0) LineWidth = 0;
}

void TPDFPigmora::SetGDIPlusDash(const TGPDashArray& Dashes, double Offset) {
  DashArray = Dashes;
  DashOffset = Offset;
}

void TPDFPigmora::SetRendererDLLDash(const std::vector<double>& Dashes, double Phase) {
  DLLDashArray = Dashes;
  DLLDashPhase = Phase;
}

void TPDFPigmora::SetFillRule(uint8_t Rule) {
  FillRule = Rule;
  if ((Rule == 1 || Rule == 2) && Mode == kModeGDIPlus && Path)
    GDIPlus->GdipSetPathFillMode(Path, Rule == 1 ? FillModeWinding : FillModeAlternate);
  if (Rule == 1 || Rule == 2) {
    if (Mode == kModeCairo)
      CairoApplyFillRule();
    else if (Mode == kModeRendererDLL)
      CPLR->CPLR_set_fill_rule(CPLRRenderer, Rule == 1 ? 0 : 1);
  }
}

uint32_t TPDFPigmora::FillARGB() const { return PackedToARGB(FillColor, FillAlpha); }

uint32_t TPDFPigmora::StrokeARGB() const { return PackedToARGB(StrokeColor, StrokeAlpha); }

void TPDFPigmora::ClipPath(uint8_t Rule) {
  SetFillRule(Rule);
  if (Mode == kModeGDIPlus) {
    ClipPending = true;
    ClipChanged = true;
  } else if (Mode == kModeCairo || Mode == kModeRendererDLL) {
    ClipPending = true;
  }
}

void TPDFPigmora::EndPath() {
  if (Mode == kModeGDIPlus) {
    PrepareGDIPlusPath();
    if (Path) {
      if (ClipPending) {
        if (Settings.ApplyClipping && CoordinatesInRange)
          GDIPlus->GdipSetClipPath(Graphics, Path, CombineModeIntersect);
        CurrentClipRegion = nullptr;
        ClipPending = false;
      }
      DeletePath();
    }
  } else if (Mode == kModeCairo) {
    CairoEndPath();
  } else if (Mode == kModeRendererDLL) {
    RendererDLLEndPath();
  }
  Path = nullptr;
}

void TPDFPigmora::SaveGraphicsState() {
  if (Mode == kModeCairo)
    Cairo->cairo_save(CairoContext);
  else if (Mode == kModeRendererDLL)
    CPLR->CPLR_save(CPLRRenderer);
}

void TPDFPigmora::RestoreGraphicsState() {
  if (Mode == kModeCairo)
    Cairo->cairo_restore(CairoContext);
  else if (Mode == kModeRendererDLL)
    CPLR->CPLR_restore(CPLRRenderer);
}

GpRegion* TPDFPigmora::SaveClipRegion() {
  if (Mode != kModeGDIPlus) return nullptr;
  if (ClipChanged) {
    ClipChanged = false;
    CurrentClipRegion = nullptr;
    if (GDIPlus->GdipCreateRegion(&CurrentClipRegion) != Ok || !CurrentClipRegion) {
      CurrentClipRegion = nullptr;
      return nullptr;
    }
    GDIPlus->GdipGetClip(Graphics, CurrentClipRegion);
    ++SavedRegionCount;
    if (SavedRegionCount >= static_cast<int32_t>(SavedRegions.size()))
      SavedRegions.resize(SavedRegions.size() + kSavedRegionStep, nullptr);
    SavedRegions[SavedRegionCount - 1] = CurrentClipRegion;
  }
  return CurrentClipRegion;
}

void TPDFPigmora::RestoreClipRegion(GpRegion* Region) {
  if (Mode != kModeGDIPlus) return;
  // Only a region that this backend saved and still keeps is taken.
  int32_t index = SavedRegionCount - 1;
  while (index >= 0 && SavedRegions[index] != Region) --index;
  if (index < 0 || !Region) return;
  if (Region != CurrentClipRegion) {
    CurrentClipRegion = Region;
    GDIPlus->GdipSetClipRegion(Graphics, Region, CombineModeReplace);
  }
  // Saves and restores nest: every region saved after this one belongs to
  // a save that has been restored already, and no later restore can name
  // it again.
  for (int32_t j = index + 1; j < SavedRegionCount; ++j) {
    GDIPlus->GdipDeleteRegion(SavedRegions[j]);
    SavedRegions[j] = nullptr;
  }
  SavedRegionCount = index + 1;
}

bool TPDFPigmora::PlanShadingPicture(const double M[6], double Left, double Top, double Width, double Height,
                                     TShadingPicture& Picture) {
  if (!(Width > 0) || !(Height > 0) || Width > 1e9 || Height > 1e9) return false;
  // A rectangle beyond the budget is evaluated at a coarser step and
  // stretched back; the step grows until the rounded-up size fits.
  double step = std::max(1.0, std::sqrt(Width * Height / static_cast<double>(PDFMaxShadingPixels)));
  double w = std::ceil(Width / step), h = std::ceil(Height / step);
  while (w * h > static_cast<double>(PDFMaxShadingPixels)) {
    step *= 1.01;
    w = std::ceil(Width / step);
    h = std::ceil(Height / step);
  }
  Picture.Width = static_cast<int32_t>(w);
  Picture.Height = static_cast<int32_t>(h);
  Picture.Step = step;
  // Shading space through the pattern matrix and the canvas matrix to the
  // device, then onto the picture's samples.
  TPDFMatrix toDevice;
  MatrixMultiply(toDevice, TPDFMatrix{M[0], M[1], M[2], M[3], M[4], M[5]}, Matrix);
  MatrixMultiply(Picture.ToPicture, toDevice, TPDFMatrix{1 / step, 0, 0, 1 / step, -Left / step, -Top / step});
  return true;
}

bool TPDFPigmora::MakeShadingPicture(TOPLPattern& Pattern, const double M[6], double Left, double Top, double Width,
                                     double Height, TShadingPicture& Picture) {
  if (!PlanShadingPicture(M, Left, Top, Width, Height, Picture)) return false;
  const TPDFMatrix& t = Picture.ToPicture;
  return Pattern.RasterizeShading({t.A, t.B, t.C, t.D, t.E, t.F}, 0, 0, Picture.Width, Picture.Height,
                                  Picture.Pixels);
}
