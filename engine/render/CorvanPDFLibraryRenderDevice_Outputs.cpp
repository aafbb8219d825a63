// The page set-up of each output: its size, what it is painted on, where
// the page lies on it, and the start and end of the painting backend.
#include <algorithm>
#include <cmath>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryPrinting.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "MetafileCanvas.h"
#include "Rtl.h"

void TPDFDrawingDevice::SizePixels(double Width, double Height, bool Correct) {
  R.PixelWidth = DeviceSize(Width, R.Dpi, Correct);
  R.PixelHeight = DeviceSize(Height, R.Dpi, Correct);
  CheckRasterSize(R.PixelWidth, R.PixelHeight);
}

void TPDFDrawingDevice::PaintPage(TPageOutput& Page, const TPageBox& Box) {
  if (Page.Output != nullptr || PaintsStream())
    R.PaintPageOnDevice(*this, Page, Box.X1, Box.Y1, Box.Width, Box.Height, Box.Rotation);
}

void TPDFDrawingDevice::PlacePage(const TPageOutput&, double&, double& Height, int32_t&) {
  // The box's top edge lies on the device's: flipped about the exact
  // height, not the whole pixels that hold it, so a box of a fraction of a
  // pixel leaves that fraction blank below and moves nothing.
  const double k = R.Dpi / 72;
  MatrixMultiply(R.Matrix, TPDFRenderer::MakeMatrix(k, 0, 0, -k, 0, Height * k), R.Matrix);
}

void TPDFDrawingDevice::StartBackend(TPDFPigmora& Backend, TCanvas* Output) {
  if (R.Settings.UseGDIPlus)
    Backend.StartGDIPlus(Output, R.Settings);
  else
    Backend.StartGDI(Output);
}

bool TPDFBitmapDevice::OpenPage(double Width, double Height, TPageOutput& Page) {
  SizePixels(Width, Height, true);
  // The page is painted over whole: the last page's pixels are not carried
  // into a bitmap of another size or format, and they are let go before the
  // new bitmap takes its memory, so both are never held.
  TBitmap& bitmap = *R.Bitmap;
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit || bitmap.Width() != R.PixelWidth ||
      bitmap.Height() != R.PixelHeight) {
    bitmap = TBitmap();
    bitmap = TBitmap(R.PixelWidth, R.PixelHeight, TPixelFormat::pf24bit);
  }
  Page.BitmapCanvas = std::make_unique<TBitmapCanvas>(bitmap);
  Page.Output = Page.BitmapCanvas.get();
  return true;
}

void TPDFBitmapDevice::StartBackend(TPDFPigmora& Backend, TCanvas* Output) {
  TPDFDrawingDevice::StartBackend(Backend, Output);
  // Transparency is composited where the page's pixels can be read back.
  Backend.EnableLayers(R.Bitmap.get());
}

bool TPDFBitmapDevice::PageGroup() { return R.PageGroupBlends(); }

bool TPDFMetafileDevice::OpenPage(double Width, double Height, TPageOutput& Page) {
  SizePixels(Width, Height, false);
  TMetafile& metafile = *R.Metafile;
  metafile.Clear();
  metafile.Enhanced = enhanced_;
  metafile.Width = R.PixelWidth;
  metafile.Height = R.PixelHeight;
  Page.BitmapCanvas = std::make_unique<TBitmapCanvas>(*R.Bitmap);
  // The reference device has the rendering's resolution, so that the
  // metafile's frame in millimetres is the page's own size.
  if (HDC reference = Page.BitmapCanvas->Handle()) {
    const double dpi = std::isfinite(R.Dpi) ? std::clamp(std::nearbyint(R.Dpi), 1.0, 65535.0) : 96.0;
    reference->LogPixelsX = reference->LogPixelsY = static_cast<INT>(dpi);
  }
  Page.MetafileCanvas = std::make_unique<TMetafileCanvas>(metafile, Page.BitmapCanvas->Handle());
  Page.Output = Page.MetafileCanvas.get();
  return true;
}

bool TPDFEMFPlusDevice::OpenPage(double Width, double Height, TPageOutput&) {
  SizePixels(Width, Height, true);
  return true;
}

void TPDFEMFPlusDevice::StartBackend(TPDFPigmora& Backend, TCanvas* Output) {
  Backend.SetEMFPlusTarget(R.PixelWidth, R.PixelHeight, R.EMFPlusStream);
  TPDFDrawingDevice::StartBackend(Backend, Output);
}

void TPDFHTMLCanvasDevice::StartBackend(TPDFPigmora& Backend, TCanvas*) {
  Backend.StartHTML5Canvas(R.HTMLCanvasStream);
}

void TPDFHTMLCanvasDevice::FinishBackend(TPDFPigmora& Backend) {
  Backend.FinishHTML5Canvas(R.PixelWidth, R.PixelHeight);
}

bool TPDFPrinterDevice::ShowsAnnotation(int32_t Flags) const {
  // Printed: not hidden, and marked to print.
  return (Flags & kAnnotationHidden) == 0 && (Flags & kAnnotationPrint) != 0;
}

bool TPDFPrinterDevice::OpenPage(double, double, TPageOutput& Page) {
  TOPLPrinter* printer = R.Printer;
  if (printer == nullptr) return false;
  Page.Output = printer->GetCanvas();
  R.PixelWidth = printer->GetPageWidth();
  R.PixelHeight = printer->GetPageHeight();
  R.Settings.HighQualityAll = true;
  Page.PhysicalWidth = printer->GetPhysicalWidth();
  Page.PhysicalHeight = printer->GetPhysicalHeight();
  Page.OffsetX = printer->GetPhysicalOffsetX();
  Page.OffsetY = printer->GetPhysicalOffsetY();
  return true;
}

void TPDFPrinterDevice::PlacePage(const TPageOutput& Page, double& Width, double& Height, int32_t& Rotation) {
  auto prepend = [this](const TPDFMatrix& X) { MatrixMultiply(R.Matrix, X, R.Matrix); };
  const double k = R.Dpi / 72;
  if (R.Printer->IsPreview()) prepend(TPDFRenderer::MakeMatrix(1, 0, 0, 1, Page.OffsetX, Page.OffsetY));
  double pw = Page.PhysicalWidth, ph = Page.PhysicalHeight;
  double ox = Page.OffsetX, oy = Page.OffsetY;
  if (R.PrintScaling != 0) {
    pw = R.PixelWidth;
    ph = R.PixelHeight;
    ox = oy = 0;
  }
  if (R.PrintAutoRotate && ((Width > Height && pw < ph) || (Width < Height && ph < pw))) {
    Rotation = (R.PrintRotateLeft ? Rotation - 90 : Rotation + 90) % 360;
    if (Rotation < 0) Rotation += 360;
    std::swap(Width, Height);
  }
  double s = 1;
  if (R.PrintScaling != 0) {
    s = std::min(pw * 72 / R.Dpi / Width, ph * 72 / R.Dpi / Height);
    if (R.PrintScaling == 2) s = std::min(s, 1.0);
  }
  prepend(TPDFRenderer::MakeMatrix(1, 0, 0, 1, -ox, -oy));
  prepend(TPDFRenderer::MakeMatrix(k, 0, 0, -k, 0, 0));
  if (s != 1) prepend(TPDFRenderer::MakeMatrix(s, 0, 0, s, 0, 0));
  prepend(TPDFRenderer::MakeMatrix(1, 0, 0, 1, 0, -Height));
  if (R.PrintAutoRotate) {
    const double cx = (Width * s - pw * 72 / R.Dpi) / 2;
    const double cy = (Height * s - ph * 72 / R.Dpi) / 2;
    prepend(TPDFRenderer::MakeMatrix(1, 0, 0, 1, -cx / s, cy / s));
  }
}

void TPDFPrinterDevice::PrepareBackend(TPDFPigmora& Backend) {
  const HDC dc = R.Printer->GetDC();
  if (dc != nullptr && (PrinterSupportsJPEG(dc) || PrinterSupportsPNG(dc))) {
    Backend.PrinterPassThrough = true;
    Backend.OnPrintBitmapPassThrough = PrintBitmapPassThrough;
  }
}

bool TPDFTextDevice::OpenPage(double, double, TPageOutput&) {
  if (R.TextFunnel != nullptr) R.TextFunnel->Clear();
  R.Dpi = 72;
  return true;
}

void TPDFTextDevice::PaintPage(TPageOutput&, const TPageBox& Box) {
  R.TextPageBox = {std::min(Box.X1, Box.X2), std::min(Box.Y1, Box.Y2), std::max(Box.X1, Box.X2),
                   std::max(Box.Y1, Box.Y2)};
  R.InterpretPageWithoutDevice(Box.X2, Box.Y2);
}

void TPDFEPSDevice::PaintPage(TPageOutput&, const TPageBox& Box) {
  R.EPSWriter->BeginDocument(Box.X1, Box.Y1, Box.X2, Box.Y2);
  R.InterpretPageWithoutDevice(Box.X2, Box.Y2);
  R.EPSWriter->EndDocument();
}
