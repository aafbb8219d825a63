/*
 * Prints through a TPrinter in one of three ways: through the printer's own canvas, through a
 * device context that TOPLPrinter makes itself when UseOwnDC is set, or into a preview bitmap
 * sized to a pixel limit. Page and device metrics pass through Scaled, so in preview they come out
 * in bitmap pixels. Every live TOPLPrinter sits in a mutex-guarded list, which PrinterAbortProc
 * searches by device context. The expected order is BeginDoc, any NewPage calls, then EndDoc. Free
 * routines query and control spooler jobs, list printers, apply stored DEVMODE settings and send
 * bitmaps as JPEG or PNG pass-through, or as a plain block copy.
 */
#include "CorvanPDFLibraryPrinting.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryText.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Printers.h"
#include "Printing.h"
#include "SysTime.h"

namespace {

// The live printer objects, so that the abort procedure can find the owner
// of a device context.
struct TPrinterList {
  std::mutex Lock;
  std::vector<TOPLPrinter*> Items;
};

TPrinterList& PrinterList() {
  // Made on first use and kept for the life of the process.
  static TPrinterList list;
  return list;
}

// The pass-through's JPEG: the bitmap assigned to a JPEG picture and saved.
// Empty when it cannot be encoded, so that nothing is sent.
std::string EncodeWithJPEGImage(const TBitmap& bitmap) {
  try {
    TPDFJPEGImage image;
    image.AssignBitmap(bitmap);
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.DataString();
  } catch (const Exception&) {
    return std::string();
  }
}

TPassThroughJPEGEncoder& JPEGEncoder() {
  // The encoder in use. SetPassThroughJPEGEncoder replaces it, and passing an empty one restores
  // EncodeWithJPEGImage.
  static TPassThroughJPEGEncoder encoder = EncodeWithJPEGImage;
  return encoder;
}

enum class TPassFormat { None, JPEG, PNG };

TPassFormat ChooseFormat(HDC dc, int32_t passThrough) {
  // A passThrough of 0 or less tries JPEG and then PNG, 1 tries only PNG, and 2 or more sends
  // nothing compressed. JPEG also needs an encoder and device support.
  if (passThrough < 1 && JPEGEncoder() && PrinterSupportsJPEG(dc)) return TPassFormat::JPEG;
  if (passThrough < 2 && PrinterSupportsPNG(dc)) return TPassFormat::PNG;
  return TPassFormat::None;
}

// Sends the encoded bitmap; false when no format was chosen or the device
// refused it.
bool SendCompressed(HDC dc, TBitmap& bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t passThrough) {
  const TPassFormat format = ChooseFormat(dc, passThrough);
  if (format == TPassFormat::None) return false;
  std::string encoded;
  if (format == TPassFormat::JPEG) {
    encoded = JPEGEncoder()(bitmap);
  } else {
    TMemoryStream stream;
    TPNGWriter(bitmap).SaveToStream(stream);
    encoded = stream.DataString();
  }
  // biSizeImage is a DWORD, so a larger encoding is not sent.
  if (encoded.empty() || encoded.size() > UINT32_MAX) return false;
  BITMAPINFO info;
  info.bmiHeader.biSize = 44;
  info.bmiHeader.biWidth = bitmap.Width();
  info.bmiHeader.biHeight = bitmap.Height();
  info.bmiHeader.biPlanes = 1;
  // With BI_JPEG or BI_PNG the bit count is 0, and the pixel data passed is the encoded file
  // itself.
  info.bmiHeader.biBitCount = 0;
  info.bmiHeader.biCompression = format == TPassFormat::JPEG ? BI_JPEG : BI_PNG;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(encoded.size());
  return StretchDIBits(dc, x, y, width, height, 0, 0, bitmap.Width(), bitmap.Height(), encoded.data(), &info,
                       DIB_RGB_COLORS, SRCCOPY) != GDI_ERROR;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLocalCanvas.

void SyncFontResolution(TCanvas& Canvas, HDC Device) {
  if (!Device) return;
  const int32_t dpi = GetDeviceCaps(Device, LOGPIXELSY);
  if (dpi <= 0 || dpi == Canvas.Font.PixelsPerInch) return;
  // The size is read before the resolution changes and set again after it. The font keeps its
  // point size, and its pixel height follows the new dpi: 10 points is about 13 pixels at 96 dpi
  // and about 83 at 600.
  const int32_t size = Canvas.Font.Size();
  Canvas.Font.PixelsPerInch = dpi;
  Canvas.Font.SetSize(size);
}

TLocalCanvas::~TLocalCanvas() { SetHandle(nullptr); }

void TLocalCanvas::SetHandle(HDC dc) {
  TCanvas::SetHandle(dc);
  // The information context made in CreateHandle is deleted as soon as any other handle, null
  // included, replaces it. The destructor's SetHandle(nullptr) relies on this.
  if (informationContext_ && dc != informationContext_) {
    DeleteDC(informationContext_);
    informationContext_ = nullptr;
  }
}

void TLocalCanvas::CreateHandle() {
  if (!Printer) return;
  std::string device, driver, port;
  DEVMODEA* devMode = nullptr;
  Printer->GetPrinter(device, driver, port, devMode);
  // An information context answers metric queries without starting a job, so text can be measured
  // before BeginDoc.
  HDC ic = CreateICA(driver.c_str(), device.c_str(), port.c_str(), devMode);
  if (!ic) return;
  // This is set before informationContext_ is updated, so SetHandle still sees any older context
  // and deletes it.
  SetHandle(ic);
  informationContext_ = ic;
  SyncFontResolution(*this, ic);
}

void TLocalCanvas::Changing() {
  TCanvas::Changing();
  SyncFontResolution(*this, DC ? DC : informationContext_);
}

// ---------------------------------------------------------------------------
// TOPLPrinter.

TOPLPrinter::TOPLPrinter(TPrinter* Printer, bool UseOwnDC, const std::u16string& OutputFile)
    : Printer(Printer), OutputFile(OutputFile), UseOwnDC(UseOwnDC) {
  std::lock_guard<std::mutex> lock(PrinterList().Lock);
  PrinterList().Items.push_back(this);
}

TOPLPrinter::~TOPLPrinter() {
  {
    // The printer leaves the list first, under its lock, so the abort procedure cannot reach it
    // while its members are being freed.
    std::lock_guard<std::mutex> lock(PrinterList().Lock);
    auto& items = PrinterList().Items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
  FreePreview();
  Canvas.reset();
  if (OwnDC) DeleteDC(OwnDC);
}

void TOPLPrinter::FreePreview() {
  previewCanvas_.reset();
  PreviewBitmap.reset();
}

void TOPLPrinter::DetachCanvas() {
  if (!Canvas) return;
  // Both the DC field and the handle are cleared, so the canvas holds no handle that is about to
  // be deleted.
  Canvas->DC = nullptr;
  Canvas->SetHandle(nullptr);
}

TCanvas* TOPLPrinter::GetCanvas() {
  if (!Printer) return nullptr;
  if (IsPreview()) {
    // Made on first use over the current bitmap. FreePreview drops both together.
    if (!previewCanvas_) previewCanvas_ = std::make_unique<TBitmapCanvas>(*PreviewBitmap);
    return previewCanvas_.get();
  }
  if (!UseOwnDC) return &Printer->Canvas();
  if (!Canvas) Canvas = std::make_unique<TLocalCanvas>(Printer);
  return Canvas.get();
}

void TOPLPrinter::SetTitle(const std::string& Title) {
  if (Printer) Printer->Title = Title;
}

std::string TOPLPrinter::GetTitle() const { return Printer ? Printer->Title : std::string(); }

HDC TOPLPrinter::GetDC() const {
  if (!Printer) return nullptr;
  if (UseOwnDC) return OwnDC;
  return Printer->Handle();
}

HDC TOPLPrinter::MetricsDC() const {
  if (!Printer) return nullptr;
  // Until BeginDoc makes the own DC there is none, so metrics come from the printer's handle.
  if (HDC dc = GetDC()) return dc;
  return Printer->Handle();
}

bool TOPLPrinter::GetAborted() const { return Printer && Printer->Aborted(); }

int32_t TOPLPrinter::Scaled(int32_t Value) const {
  if (!IsPreview()) return Value;
  // Values are truncated: 4961 at a scale of 0.2 is 992.2 and becomes 992.
  return static_cast<int32_t>(Trunc(Value * PreviewScale));
}

int32_t TOPLPrinter::GetPhysicalWidth() const { return Scaled(GetDeviceCaps(MetricsDC(), PHYSICALWIDTH)); }
int32_t TOPLPrinter::GetPhysicalHeight() const { return Scaled(GetDeviceCaps(MetricsDC(), PHYSICALHEIGHT)); }
int32_t TOPLPrinter::GetPhysicalOffsetX() const { return Scaled(GetDeviceCaps(MetricsDC(), PHYSICALOFFSETX)); }
int32_t TOPLPrinter::GetPhysicalOffsetY() const { return Scaled(GetDeviceCaps(MetricsDC(), PHYSICALOFFSETY)); }
int32_t TOPLPrinter::GetPageWidth() const { return Printer ? Scaled(Printer->PageWidth()) : 0; }
int32_t TOPLPrinter::GetPageHeight() const { return Printer ? Scaled(Printer->PageHeight()) : 0; }

int32_t TOPLPrinter::GetDPI() const {
  HDC dc = MetricsDC();
  if (!IsPreview()) return GetDeviceCaps(dc, LOGPIXELSY);
  const int32_t sizeMm = GetDeviceCaps(dc, HORZSIZE);
  if (sizeMm <= 0) return 0;
  // Pixels per millimetre times 25.4 gives dots per inch. 4960 pixels over 210 mm is about 600
  // dpi, and a scale of 0.2 turns that into 119.
  return static_cast<int32_t>(Trunc(GetDeviceCaps(dc, HORZRES) / static_cast<double>(sizeMm) * 25.4 * PreviewScale));
}

void TOPLPrinter::SetPreviewMode(int32_t MaxPixels) {
  FreePreview();
  PreviewScale = 1.0;
  const int32_t width = GetPhysicalWidth();
  const int32_t height = GetPhysicalHeight();
  // Nothing to measure: the scale would have no value.
  if (MaxPixels <= 0 || width <= 0 || height <= 0) return;
  // The longer side is fitted to MaxPixels. A page of 4961 by 7016 with MaxPixels 1000 gives a
  // scale of about 0.1425 and a bitmap of 707 by 1000.
  const double scale = height < width ? static_cast<double>(MaxPixels) / width : static_cast<double>(MaxPixels) / height;
  auto bitmap = std::make_unique<TBitmap>(static_cast<int32_t>(Trunc(width * scale)),
                                          static_cast<int32_t>(Trunc(height * scale)), TPixelFormat::pf24bit);
  // The scale is stored only after the bitmap exists, so a throwing allocation leaves it at 1.
  PreviewScale = scale;
  PreviewBitmap = std::move(bitmap);
}

bool TOPLPrinter::IsPrinting() const {
  if (IsPreview()) return true;
  if (UseOwnDC) return OwnDC != nullptr;
  return Printer && Printer->Printing();
}

void TOPLPrinter::BeginDoc() {
  if (!Printer || IsPreview()) return;
  if (!UseOwnDC) {
    Printer->BeginDoc();
    return;
  }
  TCanvas* canvas = GetCanvas();
  std::string device, driver, port;
  DEVMODEA* devMode = nullptr;
  Printer->GetPrinter(device, driver, port, devMode);
  // The name ends at its first NUL and holds at most 256 characters. JobControl opens the printer
  // by this name.
  PrinterName = device.substr(0, std::min<size_t>(device.find('\0'), 256));
  DetachCanvas();
  if (OwnDC) DeleteDC(OwnDC);
  OwnDC = CreateDCA(driver.c_str(), device.c_str(), port.c_str(), devMode);
  if (!OwnDC) return;
  Canvas->DC = OwnDC;
  // The handle is cleared first, so the canvas takes OwnDC as a new handle. The canvas is then
  // refreshed and its font matched to the printer's dpi.
  canvas->SetHandle(nullptr);
  canvas->SetHandle(OwnDC);
  canvas->Refresh();
  SyncFontResolution(*canvas, OwnDC);
  DOCINFOW info;
  const std::u16string title = UTF8ToWide(GetTitle());
  if (!title.empty()) info.lpszDocName = title.c_str();
  if (!OutputFile.empty()) info.lpszOutput = OutputFile.c_str();
  // The abort procedure finds this printer by OwnDC and lets the job go on until TPrinter reports
  // it aborted.
  SetAbortProc(OwnDC, [](HDC dc, INT error) { return PrinterAbortProc(dc, error) ? TRUE : FALSE; });
  JobId = StartDocW(OwnDC, &info);
  if (JobId <= 0) {
    // The job did not start: no pages go anywhere, and IsPrinting tells the
    // caller to give the job up.
    DetachCanvas();
    DeleteDC(OwnDC);
    OwnDC = nullptr;
    return;
  }
  // Code 401 pauses the new job in the spooler.
  if (StartPaused) JobControl(401, JobId, PrinterName);
  StartPage(OwnDC);
}

void TOPLPrinter::NewPage() {
  if (!Printer) return;
  // A preview holds one page: the pages after it draw on the same bitmap.
  if (IsPreview()) return;
  if (UseOwnDC) {
    if (!OwnDC) return;
    EndPage(OwnDC);
    StartPage(OwnDC);
    if (Canvas) Canvas->Refresh();
    return;
  }
  Printer->NewPage();
}

void TOPLPrinter::EndDoc() {
  if (!Printer || IsPreview()) return;
  if (UseOwnDC) {
    if (!OwnDC) return;
    EndPage(OwnDC);
    // An aborted job gets no EndDoc call. OwnDC is kept until the next BeginDoc or the destructor.
    if (!Printer->Aborted()) ::EndDoc(OwnDC);
    return;
  }
  Printer->EndDoc();
}

void TOPLPrinter::GetPreviewBitmapData(std::string& Data) const {
  Data.clear();
  if (!PreviewBitmap) return;
  // The canvas is locked while the bitmap is saved, so the save does not overlap a draw.
  if (previewCanvas_) previewCanvas_->Lock();
  TMemoryStream stream;
  PreviewBitmap->SaveToStream(stream);
  if (previewCanvas_) previewCanvas_->Unlock();
  Data = stream.DataString();
}

// ---------------------------------------------------------------------------
// Free routines.

bool PrinterAbortProc(HDC DC, int32_t) {
  std::lock_guard<std::mutex> lock(PrinterList().Lock);
  for (TOPLPrinter* printer : PrinterList().Items)
    if (printer->GetDC() == DC) return !printer->GetAborted();
  return false;
}

int32_t JobControl(int32_t Code, int32_t JobId, const std::string& PrinterName) {
  // Every failure returns 0, so for the query codes 0 also means the answer is unknown.
  if (PrinterName.empty() || JobId <= 0) return 0;
  HANDLE handle = nullptr;
  if (!OpenPrinterA(PrinterName.c_str(), &handle, nullptr)) return 0;
  struct TCloser {
    HANDLE h;
    ~TCloser() { ClosePrinter(h); }
  } closer{handle};
  const auto id = static_cast<DWORD>(JobId);
  DWORD needed = 0;
  // The first call only reports the size needed. If that call succeeds with no buffer, or needs 0
  // bytes, there is no job data and the result is 0.
  if (GetJobA(handle, id, 1, nullptr, 0, &needed) || needed == 0) return 0;
  std::vector<BYTE> buffer(needed);
  if (!GetJobA(handle, id, 1, buffer.data(), needed, &needed)) return 0;
  JOB_INFO_1A job;
  std::memcpy(&job, buffer.data(), sizeof job);
  switch (Code) {
    // Code 200 answers 1 whenever the job could be read at all.
    case 200: return 1;
    case 201: return static_cast<int32_t>(job.JobId);
    case 202: return static_cast<int32_t>(job.Priority);
    case 203: return static_cast<int32_t>(job.Position);
    case 204: return static_cast<int32_t>(job.TotalPages);
    case 205: return static_cast<int32_t>(job.PagesPrinted);
    case 206: {
      // A zero year marks a submit time that was never set. The milliseconds are clamped to the
      // int32 range.
      if (job.Submitted.wYear == 0) return 0;
      const int64_t ms = MillisecondsSince(job.Submitted, true);
      return static_cast<int32_t>(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
    }
    case 207: {
      std::string type = job.pDatatype ? job.pDatatype : "";
      std::transform(type.begin(), type.end(), type.begin(),
                     [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
      // Matching is by substring after ASCII upper-casing, in this order. So "text" gives 3, and a
      // type holding both "RAW" and "EMF" gives 1.
      if (type.find("RAW") != std::string::npos) return 1;
      if (type.find("EMF") != std::string::npos) return 2;
      if (type.find("TEXT") != std::string::npos) return 3;
      if (type.find("XPS") != std::string::npos) return 4;
      return 0;
    }
    case 300: return static_cast<int32_t>(job.Status);
    case 401: return SetJobA(handle, id, 0, nullptr, JOB_CONTROL_PAUSE) ? 1 : 0;
    case 402: return SetJobA(handle, id, 0, nullptr, JOB_CONTROL_RESUME) ? 1 : 0;
    case 403: return SetJobA(handle, id, 0, nullptr, JOB_CONTROL_DELETE) ? 1 : 0;
    default:
      // Codes 301 to 314 each read one Status bit: 301 reads bit 0, 305 reads bit 4 and 314 reads
      // bit 13.
      if (Code >= 301 && Code <= 314) return (job.Status >> (Code - 301)) & 1 ? 1 : 0;
      return 0;
  }
}

void GetPrinterNames(TOrvelPDFStringList& List) {
  std::vector<std::u16string> names;
  // Names are appended; List is not cleared first.
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, names)) return;
  for (const auto& name : names) List.Add(WideToUTF8(name));
}

void ApplyCustomPrinterSettings(const TCustomPrinterEntry& Entry, TPrinter& Printer, const std::string& DevMode) {
  std::string device, driver, port;
  DEVMODEA* dm = nullptr;
  Printer.GetPrinter(device, driver, port, dm);
  if (!dm) {
    // With no DEVMODE yet, the current index is set again and the DEVMODE asked for once more. If
    // there is still none, nothing is changed.
    Printer.SetPrinterIndex(Printer.PrinterIndex());
    Printer.GetPrinter(device, driver, port, dm);
    if (!dm) return;
  }
  const size_t full = size_t{dm->dmSize} + dm->dmDriverExtra;
  // Our DEVMODE carries no driver data, so only a stored copy of exactly its
  // size can replace it; its size fields stay ours.
  if (full != 0 && full == DevMode.size() && full == sizeof(DEVMODEA)) {
    const WORD size = dm->dmSize, extra = dm->dmDriverExtra;
    std::memcpy(dm, DevMode.data(), sizeof(DEVMODEA));
    dm->dmSize = size;
    dm->dmDriverExtra = extra;
  }
  dm->dmFields |= Entry.FieldMask;
  // Keeps the low 16 bits, so 70000 becomes 4464.
  auto cut = [](int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); };
  if (Entry.PaperSize > 0) dm->dmPaperSize = cut(Entry.PaperSize);
  if (Entry.PaperLength > 0) dm->dmPaperLength = cut(Entry.PaperLength);
  if (Entry.PaperWidth > 0) dm->dmPaperWidth = cut(Entry.PaperWidth);
  if (Entry.Copies > 0) dm->dmCopies = cut(Entry.Copies);
  // Quality 1 to 4 picks DMRES_HIGH, DMRES_MEDIUM, DMRES_LOW or DMRES_DRAFT. Above 10 it is a dpi
  // value for both directions. Any other value leaves the quality alone.
  if (Entry.Quality >= 1 && Entry.Quality <= 4) {
    static const int16_t qualities[] = {DMRES_HIGH, DMRES_MEDIUM, DMRES_LOW, DMRES_DRAFT};
    dm->dmPrintQuality = qualities[Entry.Quality - 1];
  } else if (Entry.Quality > 10) {
    dm->dmPrintQuality = cut(Entry.Quality);
    dm->dmYResolution = cut(Entry.Quality);
    dm->dmFields |= DM_YRESOLUTION;
  }
  if (Entry.Color > 0) dm->dmColor = cut(Entry.Color);
  if (Entry.Duplex > 0) dm->dmDuplex = cut(Entry.Duplex);
  // Collate 0 is applied too; only a negative value leaves it alone.
  if (Entry.Collate >= 0) dm->dmCollate = cut(Entry.Collate);
  if (Entry.DefaultSource > 0) dm->dmDefaultSource = cut(Entry.DefaultSource);
  if (Entry.MediaType > 0) dm->dmMediaType = static_cast<DWORD>(Entry.MediaType);
  if (Entry.Orientation > 0) dm->dmOrientation = cut(Entry.Orientation);
}

static bool Supports(HDC DC, int32_t escape) {
  char input[4];
  // The escape code to test is passed as its 4 bytes. A positive answer means the device supports
  // it.
  std::memcpy(input, &escape, 4);
  return ExtEscape(DC, QUERYESCSUPPORT, 4, input, 0, nullptr) > 0;
}

bool PrinterSupportsJPEG(HDC DC) { return Supports(DC, CHECKJPEGFORMAT); }
bool PrinterSupportsPNG(HDC DC) { return Supports(DC, CHECKPNGFORMAT); }

void SetPassThroughJPEGEncoder(TPassThroughJPEGEncoder Encoder) {
  JPEGEncoder() = Encoder ? std::move(Encoder) : TPassThroughJPEGEncoder(EncodeWithJPEGImage);
}

bool PrintBitmapPassThrough(HDC DC, TBitmap& Bitmap, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            int32_t PassThrough) {
  return SendCompressed(DC, Bitmap, X, Y, Width, Height, PassThrough);
}

void PrintPixelBand(HDC DC, const void* Pixels, int32_t DestX, int32_t DestYOffset, int32_t BufferWidth,
                    int32_t BufferRows, int32_t Column, int32_t FirstRow, int32_t BandWidth, int32_t BandHeight,
                    int32_t PassThrough) {
  // The band must lie wholly inside the buffer. The sums are done in 64 bits, so a large Column or
  // FirstRow cannot wrap past the check.
  if (!Pixels || BufferWidth <= 0 || BufferRows <= 0 || BandWidth <= 0 || BandHeight <= 0 || Column < 0 ||
      FirstRow < 0 || int64_t{Column} + BandWidth > BufferWidth || int64_t{FirstRow} + BandHeight > BufferRows)
    return;
  TBitmap band(BandWidth, BandHeight, TPixelFormat::pf24bit);
  const auto* buffer = static_cast<const uint8_t*>(Pixels);
  // Source rows are 3 bytes a pixel, with no padding, and stored bottom-up. With BufferRows 100
  // and FirstRow 10, band row 0 is buffer row 89.
  const size_t rowBytes = static_cast<size_t>(BufferWidth) * 3;
  for (int32_t r = 0; r < BandHeight; ++r) {
    const size_t sourceRow = static_cast<size_t>(BufferRows - FirstRow - 1 - r);
    std::memcpy(band.ScanLine(r), buffer + sourceRow * rowBytes + static_cast<size_t>(Column) * 3,
                static_cast<size_t>(BandWidth) * 3);
  }
  const int64_t x = int64_t{DestX} + Column, y = int64_t{FirstRow} + DestYOffset;
  // A band whose position falls outside int32 is not drawn.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  if (SendCompressed(DC, band, static_cast<int32_t>(x), static_cast<int32_t>(y), BandWidth, BandHeight, PassThrough))
    return;
  // When no compressed format is chosen or the device refuses it, the band is copied through a
  // memory DC instead.
  HDC source = CreateCompatibleDC(nullptr);
  HBITMAP object = CreateBitmapObject(&band);
  SelectObject(source, object);
  BitBlt(DC, static_cast<int32_t>(x), static_cast<int32_t>(y), BandWidth, BandHeight, source, 0, 0, SRCCOPY);
  // Deleting the DC first releases the bitmap selected into it, so DeleteObject can then free it.
  DeleteDC(source);
  DeleteObject(object);
}
