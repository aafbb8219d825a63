#include "Printing.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "DeviceContext.h"
#include "Graphics.h"
#include "Modules.h"
#include "Rtl.h"

namespace {

// The service reports media sizes in hundredths of a millimetre. For example, A4's 21000 wide
// times 72/2540 gives about 595.28 points.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
constexpr INT kDefaultDpi = 300;
// Resolutions a DEVMODE may ask for; the page raster grows with the square.
constexpr INT kMinDpi = 72;
// A DEVMODE's resolution is clamped into [kMinDpi, kMaxDpi] in SheetFromDevMode. For example, 2400
// becomes 1200 and 50 becomes 72.
constexpr INT kMaxDpi = 1200;
// Largest sheet side in points (a little over 5 metres).
constexpr double kMaxSheetPoints = 14400;
// The limit, in milliseconds, on each connection attempt that TConnection makes, both to a device
// and to the configured server.
constexpr int kConnectTimeoutMs = 5000;

// One known DEVMODE paper code, with its size in millimetres and the PWG media name that
// DevModeToJobOptions sends as the "media" option.
struct TPaper {
  int16_t Code;
  double WidthMm, HeightMm;
  const char* Ipp;
};

// The only paper codes that are understood. Any other dmPaperSize is ignored, both for the sheet
// size and for the job options.
constexpr TPaper kPapers[] = {
    {DMPAPER_LETTER, 215.9, 279.4, "na_letter_8.5x11in"},
    {DMPAPER_TABLOID, 279.4, 431.8, "na_ledger_11x17in"},
    {DMPAPER_LEGAL, 215.9, 355.6, "na_legal_8.5x14in"},
    {DMPAPER_EXECUTIVE, 184.15, 266.7, "na_executive_7.25x10.5in"},
    {DMPAPER_A3, 297, 420, "iso_a3_297x420mm"},
    {DMPAPER_A4, 210, 297, "iso_a4_210x297mm"},
    {DMPAPER_A5, 148, 210, "iso_a5_148x210mm"},
    {DMPAPER_B5, 182, 257, "jis_b5_182x257mm"},
    {DMPAPER_ENV_10, 104.775, 241.3, "na_number-10_4.125x9.5in"},
    {DMPAPER_ENV_DL, 110, 220, "iso_dl_110x220mm"},
};

// A linear search of kPapers. It returns null for an unknown code, which callers treat as if no
// paper were given.
const TPaper* FindPaper(int16_t code) {
  for (const TPaper& p : kPapers)
    if (p.Code == code) return &p;
  return nullptr;
}

bool Has(const DEVMODEA& dm, DWORD field) { return (dm.dmFields & field) != 0; }

// The print service's client library is loaded on the first call that needs
// it, not linked: a program that never prints then maps neither it nor the
// many libraries it pulls in (TLS, Kerberos, service discovery, the message
// bus). Its entry points are called through this table, typed by the
// library's own declarations.
#define CORVAN_CUPS_ENTRY_POINTS(X) \
    X(cupsAddOption) X(cupsCancelDestJob) X(cupsConnectDest) X(cupsCopyDestInfo) X(cupsCreateDestJob) \
    X(cupsDoRequest) X(cupsEncryption) X(cupsFinishDestDocument) X(cupsFreeDestInfo) X(cupsFreeDests) \
    X(cupsFreeOptions) X(cupsGetDestMediaDefault) X(cupsGetDestWithURI) X(cupsGetDests2) X(cupsGetNamedDest) \
    X(cupsGetOption) X(cupsLastError) X(cupsServer) X(cupsStartDestDocument) X(cupsUser) X(cupsWriteRequestData) \
    X(httpClose) X(httpConnect2) X(httpSeparateURI) X(ippAddInteger) X(ippAddString) X(ippAddStrings) \
    X(ippDateToTime) X(ippDelete) X(ippFindAttribute) X(ippFindNextAttribute) X(ippGetCount) X(ippGetDate) \
    X(ippGetInteger) X(ippGetString) X(ippGetValueTag) X(ippNewRequest) X(ippPort)

// One typed member per name in CORVAN_CUPS_ENTRY_POINTS. All of them are filled when the library
// is Complete.
struct TCupsLibrary {
  CORVAN_CUPS_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
};

// Shared loader state for the client library, behind Lock. FileName can be replaced by
// SetPrintServiceLibrary, which clears Tried so that the next Load tries again.
struct TCupsLoader {
  std::mutex Lock;
  std::string FileName = kPrintServiceLibrary;
  bool Tried = false;
  const TCupsLibrary* Library = nullptr;
  std::string Error;
  // Every table ever loaded: a caller may still hold one after the library
  // was changed. The libraries themselves stay loaded.
  std::vector<std::unique_ptr<TCupsLibrary>> Loaded;

  // With Lock held.
  void Load() {
    // Tried is set before the attempt, so a failed load is not retried on every call. Only
    // SetPrintServiceLibrary resets it.
    if (Tried) return;
    Tried = true;
    // A TRunTimeLibrary stops resolving after its first failure, so Error names either the missing
    // file or the first missing entry point.
    TRunTimeLibrary library(FileName.c_str());
    auto loaded = std::make_unique<TCupsLibrary>();
    TCupsLibrary& table = *loaded;
    // Fills every member of the fresh table through library.Resolve. A partly filled table is
    // discarded along with the unique_ptr when the load fails.
    CORVAN_CUPS_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
    if (!library.Complete()) {
      // Library stays null here, so Cups() keeps returning null and PrintServiceError() reports
      // this text until the file name is changed.
      Error = "The print service library cannot be loaded: " + library.Error();
      return;
    }
    // The table is published only when complete. Ownership moves into Loaded, so pointers handed
    // out earlier remain valid.
    Error.clear();
    Library = loaded.get();
    Loaded.push_back(std::move(loaded));
  }
};

// A function-local static, so the loader is built on first use, and thread-safely.
TCupsLoader& CupsLoader() {
  static TCupsLoader loader;
  return loader;
}

// The loaded library, or null with ERROR_MOD_NOT_FOUND as the last error.
const TCupsLibrary* Cups() {
  // The lock covers both the load and the read of Library, so a concurrent SetPrintServiceLibrary
  // cannot interleave with them.
  TCupsLoader& loader = CupsLoader();
  std::lock_guard lock(loader.Lock);
  loader.Load();
  // The last error is set only on failure. A successful call leaves it as it was.
  if (!loader.Library) SetLastError(ERROR_MOD_NOT_FOUND);
  return loader.Library;
}

// A cups destination that frees itself.
struct TDestDeleter {
  // The free function comes from the loaded table, so every destination is freed by the library
  // that allocated it.
  decltype(&::cupsFreeDests) Free = nullptr;
  void operator()(cups_dest_t* dest) const { Free(1, dest); }
};
using TDestPtr = std::unique_ptr<cups_dest_t, TDestDeleter>;

// An ipp:// or ipps:// URI names a printer reached directly; any other name
// is a queue of the print service.
bool IsDeviceUri(const std::string& device) {
  return device.rfind("ipp://", 0) == 0 || device.rfind("ipps://", 0) == 0;
}

// Null also when the print service's library cannot be loaded.
TDestPtr FindDest(const std::string& device) {
  // An empty name returns null before the library is touched, so the file port's empty device
  // never reaches the service.
  if (device.empty()) return nullptr;
  const TCupsLibrary* api = Cups();
  if (!api) return nullptr;
  // Device URIs are looked up by URI with no name; any other name is looked up as a named
  // destination on the default connection.
  const TDestDeleter deleter{api->cupsFreeDests};
  if (IsDeviceUri(device)) return TDestPtr(api->cupsGetDestWithURI(nullptr, device.c_str()), deleter);
  return TDestPtr(api->cupsGetNamedDest(CUPS_HTTP_DEFAULT, device.c_str(), nullptr), deleter);
}

// A connection to the printer of a destination, with the resource path that
// IPP requests go to.
struct TConnection {
  // The table is taken when the connection is made. It may be null, and Open checks for that
  // before any use; the destructor then frees nothing, because Http and Info stay null.
  const TCupsLibrary* api = Cups();
  http_t* Http = nullptr;
  cups_dinfo_t* Info = nullptr;
  std::string Resource;
  std::string PrinterUri;
  TConnection() = default;
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  // Destination info is freed before the connection it was copied over is closed.
  ~TConnection() {
    if (Info) api->cupsFreeDestInfo(Info);
    if (Http) api->httpClose(Http);
  }
  bool Open(cups_dest_t* dest, const std::string& device) {
    // Open returns true only once Http is connected. Info may still be null, and callers that need
    // it check it themselves.
    if (!api || !dest) return false;
    if (IsDeviceUri(device)) {
      // Receives the resource path that cupsConnectDest reports for the device. IPP requests are
      // posted to this path.
      char resource[1024] = {};
      Http = api->cupsConnectDest(dest, CUPS_DEST_FLAGS_NONE, kConnectTimeoutMs, nullptr, resource, sizeof resource,
                                  nullptr, nullptr);
      if (!Http) return false;
      Resource = resource;
      // Uses the destination's own advertised URI for the "printer-uri" attribute when it has one,
      // and otherwise the device URI that was given.
      const char* uri = api->cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
      PrinterUri = uri ? uri : device;
      Info = api->cupsCopyDestInfo(Http, dest);
      return true;
    }
    // A queue: the requests go to the print service itself, over a
    // connection to the configured server. (The client library takes a
    // connection to any other host name, the "localhost" of the queue's own
    // URI included, for one to the queue's device, and asks the device URI.)
    const char* uri = api->cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    if (!uri) return false;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Splits the queue's URI only to get its resource path, such as "/printers/Office". The
    // scheme, user, host and port are read into buffers and then left unused.
    if (api->httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                             &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
      return false;
    // The host, port and encryption come from the client's configured server, never from the
    // queue's URI. The argument 1 asks the client to block on this connection.
    Http = api->httpConnect2(api->cupsServer(), api->ippPort(), nullptr, AF_UNSPEC, api->cupsEncryption(), 1,
                             kConnectTimeoutMs, nullptr);
    if (!Http) return false;
    Resource = resource;
    PrinterUri = uri;
    Info = api->cupsCopyDestInfo(Http, dest);
    return true;
  }
};

// Success is judged by the library's last IPP status, so this must be called right after the
// request in question. Codes up to IPP_STATUS_OK_EVENTS_COMPLETE count as success.
bool IppSucceeded(const TCupsLibrary& api) { return api.cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// Job ids for jobs printed to a file, counted from 1 across the process, because those jobs never
// get an id from the service.
std::atomic<INT> fileJobIds{0};

// The identity cairo's PDF writer gives an image's data: a picture passed
// through twice (on two pages, or twice on one) is embedded once.
std::string PictureIdentity(const std::string& jpeg, INT width, INT height) {
  // Each byte of the data is folded into a 64-bit hash by xor then multiply. The length and
  // dimensions are appended too, so equal data at another size gets another identity.
  uint64_t hash = 1469598103934665603ull;
  for (const char c : jpeg) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return "corvan-jpeg-" + std::to_string(hash) + "-" + std::to_string(jpeg.size()) + "-" + std::to_string(width) +
         "x" + std::to_string(height);
}

// Hands bytes to the surface as its data of mime type.
bool AttachMimeData(cairo_surface_t* surface, const char* mimeType, std::string bytes) {
  // The bytes move into a heap string that cairo owns from here on; its destroy callback deletes
  // the string when the surface drops the data.
  auto* copy = new std::string(std::move(bytes));
  // The data pointer stays valid because the string is not touched again until cairo's callback
  // deletes it.
  if (cairo_surface_set_mime_data(
          surface, mimeType, reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
          [](void* d) { delete static_cast<std::string*>(d); }, copy) != CAIRO_STATUS_SUCCESS) {
    delete copy;
    return false;
  }
  return true;
}

// The rectangle of a 24-bit raster that holds every pixel other than white;
// empty for a blank raster.
struct TInkBox {
  // A half-open box: Right and Bottom are one past the last inked column and row.
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// A pixel counts as ink when any of its three bytes is below 255, because the AND of the three is
// 255 only for pure white. A 24-bit raster is assumed, with three bytes per pixel and no padding
// between pixels.
TInkBox InkBox(const TBitmap& raster) {
  // Starts from an inverted box (Left = width, Top = height, Right = Bottom = 0), so the first
  // inked row sets every side.
  TInkBox box{raster.Width(), raster.Height(), 0, 0};
  const int32_t w = raster.Width();
  for (int32_t y = 0; y < raster.Height(); ++y) {
    const uint8_t* row = raster.ScanLine(y);
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      if ((p[0] & p[1] & p[2]) != 255) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    box.Left = std::min(box.Left, first);
    box.Right = std::max(box.Right, last + 1);
    box.Top = std::min(box.Top, y);
    // Rows are scanned top to bottom, so the last row with ink sets Bottom. For example, ink only
    // in rows 5 and 9 gives Top 5 and Bottom 10.
    box.Bottom = y + 1;
  }
  // No row had ink, so the inverted starting box is replaced by an all-zero one, which Empty()
  // reports as empty.
  if (box.Right <= box.Left) box = TInkBox{};
  return box;
}

// A device context for a printer or a file. Between StartPage and EndPage, its selected bitmap is
// the page raster, and vectors is the page's recording.
class TPrinterDC : public TDeviceContext {
public:
  // Any current page and the PDF surface are dropped without sending anything, and a job that was
  // started with the service is not cancelled here.
  ~TPrinterDC() override {
    DropPage();
    if (surface) cairo_surface_destroy(surface);
  }

  // Derives the device metrics from Sheet, where sizes are in points and margins trim the
  // printable area. For example, A4 with no margins at 300 dpi gives HORZRES 595.28 × 300/72 =
  // 2480 pixels and HORZSIZE 210 mm. Other indices return false and are left to the base class.
  bool DeviceCapsOverride(INT index, INT& value) const override {
    const double dotsPerPoint = Sheet.Dpi / 72.0;
    const double printableWidth = Sheet.Width - Sheet.Left - Sheet.Right;
    const double printableHeight = Sheet.Height - Sheet.Top - Sheet.Bottom;
    switch (index) {
      case HORZRES: value = static_cast<INT>(printableWidth * dotsPerPoint); return true;
      case VERTRES: value = static_cast<INT>(printableHeight * dotsPerPoint); return true;
      case HORZSIZE: value = static_cast<INT>(printableWidth * 25.4 / 72.0); return true;
      case VERTSIZE: value = static_cast<INT>(printableHeight * 25.4 / 72.0); return true;
      case BITSPIXEL: value = 24; return true;
      case LOGPIXELSX:
      case LOGPIXELSY: value = Sheet.Dpi; return true;
      // PHYSICAL* covers the whole sheet, margins included, while HORZRES and VERTRES cover only
      // the printable part.
      case PHYSICALWIDTH: value = static_cast<INT>(Sheet.Width * dotsPerPoint); return true;
      case PHYSICALHEIGHT: value = static_cast<INT>(Sheet.Height * dotsPerPoint); return true;
      case PHYSICALOFFSETX: value = static_cast<INT>(Sheet.Left * dotsPerPoint); return true;
      case PHYSICALOFFSETY: value = static_cast<INT>(Sheet.Top * dotsPerPoint); return true;
      default: return false;
    }
  }

  // A page exists only between StartPage and its flush, and otherwise there is no vector surface.
  // The reported size is kept at 1 or more even for a degenerate sheet.
  _cairo_surface* VectorSurface(INT& width, INT& height) const override {
    if (!vectors) return nullptr;
    width = std::max(Caps(HORZRES), 1);
    height = std::max(Caps(VERTRES), 1);
    return vectors;
  }

  // Returns 0 for any index that DeviceCapsOverride does not handle.
  INT Caps(INT index) const {
    INT value = 0;
    DeviceCapsOverride(index, value);
    return value;
  }

  // The DC's selection of the raster is cleared before the bitmap object and the raster are freed,
  // so the selection is never left pointing at freed memory.
  void DropPage() {
    SelectedBitmap = nullptr;
    pageObject.reset();
    page.reset();
    if (vectors) cairo_surface_destroy(vectors);
    vectors = nullptr;
  }

  bool CallAbortProc() {
    // The abort procedure gets this DC and an error code of 0. When it returns false, the whole
    // job is cancelled and the caller fails with SP_ERROR.
    if (abortProc && !abortProc(this, 0)) {
      Cancel();
      return false;
    }
    return true;
  }

  // Cancel is used both for an abort and for a failed StartDocW or EndDoc. Whatever PDF was
  // written so far is discarded along with the surface.
  void Cancel() {
    DropPage();
    if (surface) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
    // Only a job created with the service is cancelled there. File jobs count their ids locally
    // and have nothing to cancel.
    if (jobId > 0 && toService) {
      TDestPtr dest = FindDest(Device);
      if (const TCupsLibrary* api = dest ? Cups() : nullptr)
        api->cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), jobId);
    }
    jobStarted = false;
  }

  // A new page: a white raster of the printable area for what the GDI
  // functions draw, and a recording of everything else, in device pixels.
  bool NewPage() {
    // Any page still open is dropped unflushed, so a second StartPage without EndPage discards
    // what the first one drew.
    DropPage();
    const INT width = std::max(Caps(HORZRES), 1), height = std::max(Caps(VERTRES), 1);
    const cairo_rectangle_t extents{0, 0, static_cast<double>(width), static_cast<double>(height)};
    vectors = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    if (cairo_surface_status(vectors) != CAIRO_STATUS_SUCCESS) {
      DropPage();
      return false;
    }
    // The printable area, in device pixels, is filled with 255 in every byte (white), so that
    // InkBox later sees only what the GDI functions drew.
    page = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < page->Height(); ++y)
      std::memset(page->ScanLine(y), 255, static_cast<size_t>(page->RowBytes()));
    // Selecting the page makes the base device context's raster drawing land in the page.
    pageObject = std::make_unique<TGdiBitmap>(page.get());
    SelectedBitmap = pageObject.get();
    return true;
  }

  // The page goes onto a page of the PDF document: the part of the raster
  // that the GDI functions inked (nothing for a blank raster), and over it
  // the recording, as vectors.
  bool FlushPage() {
    // A page needs all three: the job's PDF surface, the raster and the recording.
    if (!surface || !page || !vectors) return false;
    cairo_t* cr = cairo_create(surface);
    // Device pixels map onto the PDF's points: the origin moves to the sheet's margin corner, and
    // each pixel becomes 72/Dpi points (0.24 pt at 300 dpi).
    cairo_translate(cr, Sheet.Left, Sheet.Top);
    cairo_scale(cr, 72.0 / Sheet.Dpi, 72.0 / Sheet.Dpi);
    // Only the inked rectangle is embedded, at its own offset, so an untouched white raster adds
    // no image to the PDF.
    if (const TInkBox box = InkBox(*page); !box.Empty()) {
      const int w = box.Right - box.Left, h = box.Bottom - box.Top;
      cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < h; ++y) {
          const uint8_t* src = page->ScanLine(box.Top + y) + static_cast<size_t>(box.Left) * 3;
          auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
          // The raster's pixel bytes are taken in blue, green, red order and packed into cairo's
          // RGB24 word, with red in bits 16 to 23.
          for (int x = 0; x < w; ++x, src += 3) dst[x] = (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
        }
        cairo_surface_mark_dirty(image);
        cairo_set_source_surface(cr, image, box.Left, box.Top);
        cairo_paint(cr);
      }
      cairo_surface_destroy(image);
    }
    // The vectors are painted after the raster, so recorded vectors and pictures lie above GDI
    // drawing on the same page.
    cairo_surface_flush(vectors);
    cairo_set_source_surface(cr, vectors, 0, 0);
    cairo_paint(cr);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(vectors) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    DropPage();
    return ok;
  }

  // Draws the JPEG data stretched onto the device rectangle, in turn with
  // the rest of the page; the data is embedded unchanged.
  bool DrawJpeg(std::string jpeg, INT imageWidth, INT imageHeight, INT x, INT y, INT width, INT height) {
    if (!vectors) return false;
    // The picture's pixels are never read: the document takes the data.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, imageWidth, imageHeight);
    // The identity is made before the JPEG bytes are moved into the surface below.
    std::string identity = PictureIdentity(jpeg, imageWidth, imageHeight);
    bool ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
              AttachMimeData(image, CAIRO_MIME_TYPE_UNIQUE_ID, std::move(identity)) &&
              AttachMimeData(image, CAIRO_MIME_TYPE_JPEG, std::move(jpeg));
    if (ok) {
      cairo_t* cr = cairo_create(vectors);
      cairo_translate(cr, x, y);
      // The picture is scaled from its own pixel size onto the destination rectangle. For example,
      // a 400×300 JPEG drawn at 800×600 is scaled by 2 on each axis.
      cairo_scale(cr, static_cast<double>(width) / imageWidth, static_cast<double>(height) / imageHeight);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_paint(cr);
      ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(cr);
    }
    cairo_surface_destroy(image);
    return ok;
  }

  std::string Device;
  DEVMODEA DevMode{};
  // Set only when the DEVMODE was given, which decides whether job options are sent.
  bool HasDevMode = false;
  // Set for an information context (CreateICA), which cannot start a document.
  bool InfoOnly = false;
  bool FileOnly = false;  // the file port: no printer of the print service
  // The sheet in points, with its margins and resolution, as worked out by SheetFromDevMode when
  // the DC was made.
  TPrinterSheet Sheet;

  // The PDF surface of the current document. It is null outside StartDocW…EndDoc.
  cairo_surface_t* surface = nullptr;
  std::string document;  // the PDF for the print service
  std::string title;
  // Whether EndDoc must send the PDF to the service, rather than leaving it in a file.
  bool toService = false;
  bool jobStarted = false;
  // The id that StartDocW returned: the service's job id, or a local counter for files.
  INT jobId = 0;
  ABORTPROC abortProc;
  std::unique_ptr<TBitmap> page;
  std::unique_ptr<TGdiBitmap> pageObject;
  cairo_surface_t* vectors = nullptr;  // the page's recording
};

// Null for any device context that is not a printer's, which makes every printing call fail on it.
TPrinterDC* AsPrinter(HDC dc) { return dynamic_cast<TPrinterDC*>(dc); }

// Rejects a context with no device name unless the port is the file port. Otherwise it builds a DC
// whose sheet comes from the service's default medium, if the destination can be reached, adjusted
// by the DEVMODE.
HDC MakeDC(const char* device, const char* port, const DEVMODEA* devMode, bool infoOnly) {
  const std::string name = device ? device : "";
  // The file port is recognised only together with an empty device name.
  const bool fileOnly = name.empty() && port && std::strcmp(port, kFilePort) == 0;
  if (name.empty() && !fileOnly) return nullptr;
  auto dc = std::make_unique<TPrinterDC>();
  dc->Device = name;
  dc->InfoOnly = infoOnly;
  dc->FileOnly = fileOnly;
  if (devMode) {
    dc->DevMode = *devMode;
    dc->HasDevMode = true;
  }
  TPrinterSheet medium;
  // The service's default medium and its margins, unless the DEVMODE names
  // the paper itself.
  const bool paperGiven = devMode && ((Has(*devMode, DM_PAPERSIZE) && FindPaper(devMode->dmPaperSize)) ||
                                      (Has(*devMode, DM_PAPERWIDTH | DM_PAPERLENGTH) && devMode->dmPaperWidth > 0 &&
                                       devMode->dmPaperLength > 0));
  // An unreachable destination, or one without a default medium, leaves the medium at zero size,
  // which SheetFromDevMode replaces with A4.
  if (TDestPtr dest = FindDest(name)) {
    TConnection connection;
    cups_size_t size{};
    if (connection.Open(dest.get(), name) && connection.Info &&
        connection.api->cupsGetDestMediaDefault(connection.Http, dest.get(), connection.Info, CUPS_MEDIA_FLAGS_DEFAULT,
                                                &size)) {
      medium.Width = size.width * kPointsPerHundredthMm;
      medium.Height = size.length * kPointsPerHundredthMm;
      medium.Left = size.left * kPointsPerHundredthMm;
      medium.Right = size.right * kPointsPerHundredthMm;
      medium.Top = size.top * kPointsPerHundredthMm;
      medium.Bottom = size.bottom * kPointsPerHundredthMm;
    }
  }
  if (paperGiven) {
    // Margins of the service's medium still hold for another paper.
    medium.Width = medium.Height = 0;
  }
  // SheetFromDevMode takes the size from the DEVMODE when it names a paper, and otherwise from the
  // medium, or A4 when the medium has no size.
  dc->Sheet = SheetFromDevMode(devMode, medium);
  // The logical resolution follows the sheet's resolution, so one logical unit is one device
  // pixel.
  dc->LogPixelsX = dc->LogPixelsY = dc->Sheet.Dpi;
  return dc.release();
}

// A cairo write callback that appends each chunk of PDF output to the job's document string and
// never fails.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// What OpenPrinterA hands out as a HANDLE: the name it was opened by, together with the
// destination it owns.
struct TPrinterHandle {
  std::string Name;
  TDestPtr Dest;
};

// An IPP request about one job of a destination's printer; the response
// (or null) and the IPP status.
ipp_t* JobRequest(TConnection& connection, ipp_op_t operation, int jobId,
                  const std::vector<const char*>& requested = {}) {
  // The connection must have been opened, because the request goes to its PrinterUri and Resource.
  // The call returns null when the request fails.
  const TCupsLibrary* api = connection.api;
  ipp_t* request = api->ippNewRequest(operation);
  api->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, connection.PrinterUri.c_str());
  // A job id of 0 leaves out the job-id attribute, so the request is about the printer, as for
  // Get-Jobs.
  if (jobId > 0) api->ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  api->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, api->cupsUser());
  if (!requested.empty())
    api->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(requested.size()), nullptr, requested.data());
  // cupsDoRequest takes ownership of the request. Only the response it returns is left for the
  // caller to delete.
  return api->cupsDoRequest(connection.Http, request, connection.Resource.c_str());
}

// The job state sets the main status bits, and the reasons add spooling or offline bits. For
// example, processing with "job-incoming" gives JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING. Unknown
// states give no bits.
DWORD StatusBits(const TCupsLibrary& api, int state, ipp_attribute_t* reasons) {
  DWORD status = 0;
  switch (state) {
    case IPP_JSTATE_HELD: status = JOB_STATUS_PAUSED; break;
    case IPP_JSTATE_PROCESSING: status = JOB_STATUS_PRINTING; break;
    case IPP_JSTATE_STOPPED: status = JOB_STATUS_PRINTING | JOB_STATUS_BLOCKED_DEVQ; break;
    case IPP_JSTATE_CANCELED: status = JOB_STATUS_DELETED; break;
    case IPP_JSTATE_ABORTED: status = JOB_STATUS_ERROR; break;
    case IPP_JSTATE_COMPLETED: status = JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE; break;
    default: break;
  }
  for (int i = 0; reasons && i < api.ippGetCount(reasons); ++i) {
    const char* reason = api.ippGetString(reasons, i, nullptr);
    if (!reason) continue;
    if (!std::strcmp(reason, "job-incoming") || !std::strcmp(reason, "job-data-insufficient"))
      status |= JOB_STATUS_SPOOLING;
    else if (!std::strcmp(reason, "printer-stopped"))
      status |= JOB_STATUS_OFFLINE;
  }
  return status;
}

// Maps a document MIME type to the spooler's datatype names. An unknown type is passed back as it
// is, and null gives an empty string.
std::string DataType(const char* format) {
  if (!format) return "";
  const std::string f = format;
  if (f == "application/vnd.cups-raw" || f == "application/octet-stream") return "RAW";
  if (f == "text/plain") return "TEXT";
  if (f == "application/oxps" || f == "application/vnd.ms-xpsdocument") return "XPS";
  if (f == "application/pdf") return "PDF";
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings.

std::vector<std::pair<std::string, std::string>> DevModeToJobOptions(const DEVMODEA& dm) {
  // Builds the IPP job options, as name and value pairs, from the DEVMODE fields that are flagged
  // in dmFields. Unflagged and unknown values add nothing.
  std::vector<std::pair<std::string, std::string>> options;
  if (Has(dm, DM_PAPERWIDTH) && Has(dm, DM_PAPERLENGTH) && dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
    // Tenths of a millimetre: a custom size of the PWG naming.
    auto mm = [](int16_t tenths) {
      // Tenths of a millimetre are written as a decimal number of millimetres. For example, 2159
      // becomes "215.9" and 2100 becomes "210", so Letter gives
      // "custom_215.9x279.4mm_215.9x279.4mm".
      std::string s = std::to_string(tenths / 10);
      if (tenths % 10) s.append(1, '.').append(std::to_string(tenths % 10));
      return s;
    };
    const std::string size = mm(dm.dmPaperWidth) + "x" + mm(dm.dmPaperLength) + "mm";
    // The same size is given as both the minimum and the maximum of the custom range, and it takes
    // precedence over dmPaperSize.
    options.emplace_back("media", "custom_" + size + "_" + size);
  } else if (Has(dm, DM_PAPERSIZE)) {
    if (const TPaper* paper = FindPaper(dm.dmPaperSize)) options.emplace_back("media", paper->Ipp);
  }
  if (Has(dm, DM_ORIENTATION)) {
    // The IPP orientation enum uses 3 for portrait and 4 for landscape. Any other dmOrientation
    // sends nothing.
    if (dm.dmOrientation == DMORIENT_PORTRAIT) options.emplace_back("orientation-requested", "3");
    if (dm.dmOrientation == DMORIENT_LANDSCAPE) options.emplace_back("orientation-requested", "4");
  }
  // Zero or negative copy counts are left out, so the printer's default applies.
  if (Has(dm, DM_COPIES) && dm.dmCopies > 0) options.emplace_back("copies", std::to_string(dm.dmCopies));
  if (Has(dm, DM_PRINTQUALITY)) {
    switch (dm.dmPrintQuality) {
      case DMRES_DRAFT:
      case DMRES_LOW: options.emplace_back("print-quality", "3"); break;
      case DMRES_MEDIUM: options.emplace_back("print-quality", "4"); break;
      case DMRES_HIGH: options.emplace_back("print-quality", "5"); break;
      default: break;
    }
  }
  // The DMRES_ quality levels are negative, so a positive dmPrintQuality is read as dots per inch.
  // A positive dmYResolution comes first.
  const int16_t dpi = Has(dm, DM_YRESOLUTION) && dm.dmYResolution > 0 ? dm.dmYResolution
                      : Has(dm, DM_PRINTQUALITY) && dm.dmPrintQuality > 0 ? dm.dmPrintQuality
                                                                           : 0;
  if (dpi > 0) options.emplace_back("printer-resolution", std::to_string(dpi) + "dpi");
  if (Has(dm, DM_COLOR)) {
    // dmColor 1 is monochrome and 2 is color. Any other value adds no option.
    if (dm.dmColor == 1) options.emplace_back("print-color-mode", "monochrome");
    if (dm.dmColor == 2) options.emplace_back("print-color-mode", "color");
  }
  if (Has(dm, DM_DUPLEX)) {
    if (dm.dmDuplex == 1) options.emplace_back("sides", "one-sided");
    if (dm.dmDuplex == 2) options.emplace_back("sides", "two-sided-long-edge");
    if (dm.dmDuplex == 3) options.emplace_back("sides", "two-sided-short-edge");
  }
  if (Has(dm, DM_COLLATE)) {
    // dmCollate 0 means uncollated copies and 1 means collated copies.
    if (dm.dmCollate == 0) options.emplace_back("multiple-document-handling", "separate-documents-uncollated-copies");
    if (dm.dmCollate == 1) options.emplace_back("multiple-document-handling", "separate-documents-collated-copies");
  }
  if (Has(dm, DM_DEFAULTSOURCE)) {
    static const std::pair<int16_t, const char*> sources[] = {{1, "top"},    {2, "bottom"},  {3, "middle"},
                                                              {4, "manual"}, {5, "envelope"}, {7, "auto"},
                                                              {11, "large-capacity"}};
    // A tray code with no entry in the table adds no media-source option.
    for (const auto& [code, name] : sources)
      if (dm.dmDefaultSource == code) options.emplace_back("media-source", name);
  }
  if (Has(dm, DM_MEDIATYPE)) {
    static const std::pair<DWORD, const char*> types[] = {
        {1, "stationery"}, {2, "transparency"}, {3, "photographic-glossy"}};
    for (const auto& [code, name] : types)
      if (dm.dmMediaType == code) options.emplace_back("media-type", name);
  }
  return options;
}

// Starts from the medium's size and margins, falls back to A4 (about 595.28 × 841.89 points) when
// the medium has no size, and then applies the DEVMODE's size, orientation and resolution. Width
// and height are capped, and impossible margins are dropped.
TPrinterSheet SheetFromDevMode(const DEVMODEA* dm, const TPrinterSheet& medium) {
  TPrinterSheet sheet = medium;
  // The default resolution is set even without a DEVMODE. The medium's own Dpi is always replaced.
  if (sheet.Width <= 0 || sheet.Height <= 0) {
    sheet.Width = 210 * 72 / 25.4;
    sheet.Height = 297 * 72 / 25.4;
  }
  sheet.Dpi = kDefaultDpi;
  if (dm) {
    if (Has(*dm, DM_PAPERWIDTH) && Has(*dm, DM_PAPERLENGTH) && dm->dmPaperWidth > 0 && dm->dmPaperLength > 0) {
      // A custom size in tenths of a millimetre converted to points. For example, 2159 × 72/254
      // gives 612 points, which is Letter's width.
      sheet.Width = dm->dmPaperWidth * 72 / 254.0;
      sheet.Height = dm->dmPaperLength * 72 / 254.0;
    } else if (const TPaper* paper = Has(*dm, DM_PAPERSIZE) ? FindPaper(dm->dmPaperSize) : nullptr) {
      sheet.Width = paper->WidthMm * 72 / 25.4;
      sheet.Height = paper->HeightMm * 72 / 25.4;
    }
    // The swap runs after the size is chosen, so a landscape Letter sheet becomes 792 × 612
    // points.
    if (Has(*dm, DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE) {
      // The device is turned: the long side runs across, the margins turn
      // with it.
      std::swap(sheet.Width, sheet.Height);
      // The margins rotate a quarter turn. For example, left/top/right/bottom of 10/20/30/40
      // become 40/10/20/30.
      const double left = sheet.Left;
      sheet.Left = sheet.Bottom;
      sheet.Bottom = sheet.Right;
      sheet.Right = sheet.Top;
      sheet.Top = left;
    }
    const int16_t dpi = Has(*dm, DM_YRESOLUTION) && dm->dmYResolution > 0 ? dm->dmYResolution
                        : Has(*dm, DM_PRINTQUALITY) && dm->dmPrintQuality > 0 ? dm->dmPrintQuality
                                                                               : 0;
    // The resolution is chosen the same way as in DevModeToJobOptions, so the raster and the
    // printer's requested resolution agree whenever the requested value lies within the clamp.
    if (dpi > 0) sheet.Dpi = std::clamp<INT>(dpi, kMinDpi, kMaxDpi);
  }
  // Caps each side at kMaxSheetPoints, which also bounds the page raster's size together with the
  // resolution cap.
  sheet.Width = std::min(sheet.Width, kMaxSheetPoints);
  sheet.Height = std::min(sheet.Height, kMaxSheetPoints);
  // Margins that leave no printable area are dropped.
  if (sheet.Left + sheet.Right >= sheet.Width || sheet.Top + sheet.Bottom >= sheet.Height || sheet.Left < 0 ||
      sheet.Right < 0 || sheet.Top < 0 || sheet.Bottom < 0)
    sheet.Left = sheet.Right = sheet.Top = sheet.Bottom = 0;
  return sheet;
}

// ---------------------------------------------------------------------------
// Device contexts and jobs.

HDC CreateDCA(const char*, const char* device, const char* port, const DEVMODEA* devMode) {
  // The driver name is ignored. The device name and port alone pick the printer or the file port.
  return MakeDC(device, port, devMode, false);
}

HDC CreateICA(const char*, const char* device, const char* port, const DEVMODEA* devMode) {
  return MakeDC(device, port, devMode, true);
}

INT SetAbortProc(HDC dc, ABORTPROC proc) {
  TPrinterDC* p = AsPrinter(dc);
  if (!p) return SP_ERROR;
  // Only printer contexts take an abort procedure. It is called at every StartPage and after every
  // EndPage.
  p->abortProc = std::move(proc);
  return 1;
}

INT StartDocW(HDC dc, const DOCINFOW* info) {
  TPrinterDC* p = AsPrinter(dc);
  // A second StartDocW while a job is running fails, as does one on an information context or one
  // with no DOCINFO.
  if (!p || p->InfoOnly || p->jobStarted || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  p->title = info->lpszDocName ? Utf16ToUtf8(info->lpszDocName) : std::string();
  const std::string output = info->lpszOutput ? Utf16ToUtf8(info->lpszOutput) : std::string();
  const double w = p->Sheet.Width, h = p->Sheet.Height;
  INT jobId = 0;
  // An output file name wins over the device: the PDF is written straight to that file, and the
  // service is never asked.
  if (!output.empty()) {
    p->surface = cairo_pdf_surface_create(output.c_str(), w, h);
    p->toService = false;
    jobId = ++fileJobIds;
  } else if (p->FileOnly) {
    // The file port prints only into a file.
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  } else {
    // For the service, the job is created first, so that the PDF surface is made only once an id
    // exists.
    const TCupsLibrary* api = Cups();
    if (!api) return SP_ERROR;
    TDestPtr dest = FindDest(p->Device);
    if (!dest) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return SP_ERROR;
    }
    TConnection connection;
    if (!connection.Open(dest.get(), p->Device) || !connection.Info) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return SP_ERROR;
    }
    // Job options are sent only when the DC was made with a DEVMODE. Without one, the queue's
    // defaults apply.
    cups_option_t* options = nullptr;
    int count = 0;
    if (p->HasDevMode)
      for (const auto& [name, value] : DevModeToJobOptions(p->DevMode))
        count = api->cupsAddOption(name.c_str(), value.c_str(), count, &options);
    int id = 0;
    const ipp_status_t status =
        api->cupsCreateDestJob(connection.Http, dest.get(), connection.Info, &id,
                               p->title.empty() ? "Untitled" : p->title.c_str(), count, options);
    api->cupsFreeOptions(count, options);
    // A failing IPP status, or no positive id, is reported as access denied.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE || id <= 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return SP_ERROR;
    }
    p->document.clear();
    // The PDF is collected in memory and is sent only by EndDoc, as the job's single document.
    p->surface = cairo_pdf_surface_create_for_stream(AppendToString, &p->document, w, h);
    p->toService = true;
    jobId = id;
  }
  if (cairo_surface_status(p->surface) != CAIRO_STATUS_SUCCESS) {
    // The id is stored before Cancel, so a service job that was already created is cancelled when
    // the surface cannot be made.
    p->jobId = jobId;
    p->Cancel();
    SetLastError(ERROR_ACCESS_DENIED);
    return SP_ERROR;
  }
  if (!p->title.empty()) cairo_pdf_surface_set_metadata(p->surface, CAIRO_PDF_METADATA_TITLE, p->title.c_str());
  // What the document cannot hold as vectors is drawn at the device's
  // resolution.
  cairo_surface_set_fallback_resolution(p->surface, p->Sheet.Dpi, p->Sheet.Dpi);
  p->jobId = jobId;
  p->jobStarted = true;
  // A file job's id comes from the local counter, so it is meaningful to GetJobA only for service
  // jobs.
  return jobId;
}

INT StartPage(HDC dc) {
  TPrinterDC* p = AsPrinter(dc);
  if (!p || !p->jobStarted) return SP_ERROR;
  // The abort procedure runs before each page is set up. Refusing it cancels the job.
  if (!p->CallAbortProc()) return SP_ERROR;
  return p->NewPage() ? 1 : SP_ERROR;
}

INT EndPage(HDC dc) {
  TPrinterDC* p = AsPrinter(dc);
  if (!p || !p->jobStarted || !p->page) return SP_ERROR;
  // EndPage fails without a page of its own, that is without StartPage. A failed flush leaves the
  // job running.
  if (!p->FlushPage()) return SP_ERROR;
  return p->CallAbortProc() ? 1 : SP_ERROR;
}

INT EndDoc(HDC dc) {
  TPrinterDC* p = AsPrinter(dc);
  if (!p || !p->jobStarted) return SP_ERROR;
  // A page still open is flushed into the document first, so a missing EndPage does not lose the
  // last page.
  if (p->page && !p->FlushPage()) {
    p->Cancel();
    return SP_ERROR;
  }
  // Finishing writes out the whole PDF, either to the file or through AppendToString into
  // document. Errors show only in the status afterwards.
  cairo_surface_finish(p->surface);
  const bool written = cairo_surface_status(p->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(p->surface);
  p->surface = nullptr;
  p->jobStarted = false;
  if (!written) {
    p->Cancel();
    return SP_ERROR;
  }
  // A file job is complete once the surface has been finished.
  if (!p->toService) return 1;

  TDestPtr dest = FindDest(p->Device);
  TConnection connection;
  if (!dest || !connection.Open(dest.get(), p->Device) || !connection.Info) return SP_ERROR;
  const TCupsLibrary* api = connection.api;
  // The final argument marks this as the last document, so the job closes once the data is sent.
  // Any failure after this point leaves the job on the service as it is.
  const http_status_t started =
      api->cupsStartDestDocument(connection.Http, dest.get(), connection.Info, p->jobId,
                                 p->title.empty() ? "Untitled" : p->title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1);
  if (started != HTTP_STATUS_CONTINUE) return SP_ERROR;
  // The whole PDF is written in one call from the buffer that was built in memory.
  if (api->cupsWriteRequestData(connection.Http, p->document.data(), p->document.size()) != HTTP_STATUS_CONTINUE) {
    api->cupsFinishDestDocument(connection.Http, dest.get(), connection.Info);
    return SP_ERROR;
  }
  const ipp_status_t status = api->cupsFinishDestDocument(connection.Http, dest.get(), connection.Info);
  // The buffer is emptied whether the final status is good or bad.
  p->document.clear();
  return status <= IPP_STATUS_OK_EVENTS_COMPLETE ? 1 : SP_ERROR;
}

INT AbortDoc(HDC dc) {
  TPrinterDC* p = AsPrinter(dc);
  if (!p || !p->jobStarted) return SP_ERROR;
  p->Cancel();
  return 1;
}

INT ExtEscape(HDC dc, INT escape, INT inputSize, const char* input, INT, char*) {
  TPrinterDC* p = AsPrinter(dc);
  // Only QUERYESCSUPPORT is answered, and only for printer contexts. Its input is the escape being
  // asked about, as a 4-byte integer.
  if (!p || escape != QUERYESCSUPPORT || inputSize < 4 || !input) return 0;
  int32_t asked = 0;
  // memcpy reads the integer without any alignment needs on input.
  std::memcpy(&asked, input, 4);
  return asked == QUERYESCSUPPORT || asked == CHECKJPEGFORMAT ? 1 : 0;
}

INT StretchDIBits(HDC dc, INT x, INT y, INT width, INT height, INT, INT, INT, INT, const void* bits,
                  const BITMAPINFO* info, UINT, DWORD rop) {
  TPrinterDC* p = AsPrinter(dc);
  if (!p || !p->page || !bits || !info || rop != SRCCOPY) return GDI_ERROR;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only JPEG data is taken, to be embedded unchanged. Other compressions, raster operations and
  // source rectangles are not handled here.
  if (h.biCompression != BI_JPEG || h.biWidth <= 0 || h.biHeight == 0 || h.biSizeImage == 0) return GDI_ERROR;
  // A negative biHeight (a top-down bitmap) still gives a positive line count.
  const int64_t imageHeight = std::abs(int64_t{h.biHeight});
  // The pixel count is worked out in 64 bits, so a large width times a large height cannot
  // overflow before it is compared with the limit.
  if (int64_t{h.biWidth} * imageHeight > TBitmap::kMaxPixels || width <= 0 || height <= 0) return GDI_ERROR;
  std::string jpeg(static_cast<const char*>(bits), h.biSizeImage);
  if (!p->DrawJpeg(std::move(jpeg), h.biWidth, static_cast<INT>(imageHeight), x, y, width, height)) return GDI_ERROR;
  // Success returns the number of scan lines, which is the picture's height.
  return static_cast<INT>(imageHeight);
}

BOOL BitBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, DWORD rop) {
  if (!dest || !source || rop != SRCCOPY) return FALSE;
  TBitmap* to = dest->Bitmap();
  const TBitmap* from = source->Bitmap();
  if (!to || !from) return FALSE;
  // Works from bytes per pixel, so only 24- and 32-bit bitmaps on both sides are copied.
  const int toBytes = TBitmap::BitsPerPixel(to->PixelFormat()) / 8;
  const int fromBytes = TBitmap::BitsPerPixel(from->PixelFormat()) / 8;
  // Copies three colour bytes per pixel, so the fourth byte of a 32-bit target keeps its value.
  if (toBytes < 3 || fromBytes < 3) return FALSE;
  for (int64_t row = 0; row < height; ++row) {
    const int64_t ty = int64_t{y} + row, sy = int64_t{sourceY} + row;
    // Clipping is checked pixel by pixel against both bitmaps. Rows or columns outside either one
    // are skipped, and TRUE is still returned when nothing lands.
    if (ty < 0 || sy < 0 || ty >= to->Height() || sy >= from->Height()) continue;
    uint8_t* t = to->ScanLine(static_cast<int32_t>(ty));
    const uint8_t* s = from->ScanLine(static_cast<int32_t>(sy));
    for (int64_t col = 0; col < width; ++col) {
      const int64_t tx = int64_t{x} + col, sx = int64_t{sourceX} + col;
      if (tx < 0 || sx < 0 || tx >= to->Width() || sx >= from->Width()) continue;
      std::memcpy(t + tx * toBytes, s + sx * fromBytes, 3);
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// The spooler.

BOOL OpenPrinterA(const char* printerName, HANDLE* printer, const void*) {
  // The out handle is cleared first, so every failure leaves it null.
  if (!printer) return FALSE;
  *printer = nullptr;
  if (!Cups()) return FALSE;
  TDestPtr dest = FindDest(printerName ? printerName : "");
  if (!dest) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  *printer = new TPrinterHandle{printerName, std::move(dest)};
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  if (!printer) return FALSE;
  // Deleting the handle also frees its destination, through the TDestPtr's deleter.
  delete static_cast<TPrinterHandle*>(printer);
  return TRUE;
}

BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
  auto* handle = static_cast<TPrinterHandle*>(printer);
  // Only level 1 is filled. Ids above INT_MAX are refused because IPP carries job ids as signed
  // 32-bit integers.
  if (!handle || level != 1 || jobId == 0 || jobId > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TConnection connection;
  if (!connection.Open(handle->Dest.get(), handle->Name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  const TCupsLibrary* api = connection.api;
  // Opens its own connection and asks the printer's URI for one job's attributes. Each later
  // lookup reads this response until it is deleted.
  ipp_t* response = JobRequest(connection, IPP_OP_GET_JOB_ATTRIBUTES, static_cast<int>(jobId),
                               {"job-id", "job-state", "job-state-reasons", "job-priority", "job-impressions",
                                "job-impressions-completed", "date-time-at-creation", "document-format",
                                "document-format-supplied", "job-name", "job-originating-user-name"});
  if (!response || !IppSucceeded(*api)) {
    api->ippDelete(response);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  JOB_INFO_1A job;
  job.JobId = jobId;
  // Reads the first value of an integer or enum attribute, and returns the fallback when the
  // attribute is missing or has another type.
  auto integer = [&](const char* name, int fallback) {
    ipp_attribute_t* a = api->ippFindAttribute(response, name, IPP_TAG_ZERO);
    return a && (api->ippGetValueTag(a) == IPP_TAG_INTEGER || api->ippGetValueTag(a) == IPP_TAG_ENUM)
               ? api->ippGetInteger(a, 0)
               : fallback;
  };
  auto text = [&](const char* name) -> std::string {
    ipp_attribute_t* a = api->ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* s = a ? api->ippGetString(a, 0, nullptr) : nullptr;
    return s ? s : "";
  };
  // The state is read as an integer, and the reasons only as keywords, for StatusBits.
  job.Status =
      StatusBits(*api, integer("job-state", 0), api->ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD));
  // Negative values are clamped to 0 before they are cast to DWORD.
  job.Priority = static_cast<DWORD>(std::max(integer("job-priority", 1), 0));
  job.TotalPages = static_cast<DWORD>(std::max(integer("job-impressions", 0), 0));
  job.PagesPrinted = static_cast<DWORD>(std::max(integer("job-impressions-completed", 0), 0));
  // The creation time is converted to UTC calendar fields. A missing attribute leaves Submitted as
  // it was.
  if (ipp_attribute_t* created = api->ippFindAttribute(response, "date-time-at-creation", IPP_TAG_DATE)) {
    const time_t t = api->ippDateToTime(api->ippGetDate(created, 0));
    struct tm utc {};
    if (gmtime_r(&t, &utc)) {
      job.Submitted.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
      job.Submitted.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
      job.Submitted.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
      job.Submitted.wDay = static_cast<uint16_t>(utc.tm_mday);
      job.Submitted.wHour = static_cast<uint16_t>(utc.tm_hour);
      job.Submitted.wMinute = static_cast<uint16_t>(utc.tm_min);
      job.Submitted.wSecond = static_cast<uint16_t>(utc.tm_sec);
    }
  }
  std::string format = text("document-format");
  if (format.empty()) format = text("document-format-supplied");
  // The strings are in the order of the six pointer fields filled below: printer, machine (empty),
  // user, document, datatype and status (empty).
  const std::string strings[] = {handle->Name, "", text("job-originating-user-name"), text("job-name"),
                                 DataType(format.c_str()), ""};
  api->ippDelete(response);

  // The position in the queue: 1 for the first job not yet done.
  if (ipp_t* jobs = JobRequest(connection, IPP_OP_GET_JOBS, 0, {"job-id"}); jobs && IppSucceeded(*api)) {
    // Counts job-id attributes in the order Get-Jobs returns them. For example, the third id
    // listed gives position 3.
    DWORD position = 0;
    for (ipp_attribute_t* a = api->ippFindAttribute(jobs, "job-id", IPP_TAG_INTEGER); a;
         a = api->ippFindNextAttribute(jobs, "job-id", IPP_TAG_INTEGER)) {
      ++position;
      if (api->ippGetInteger(a, 0) == static_cast<int>(jobId)) {
        job.Position = position;
        break;
      }
    }
    api->ippDelete(jobs);
  } else {
    api->ippDelete(jobs);
  }

  // The size needed is the structure plus each string with its terminating zero. For example,
  // "lab" takes 4 bytes and each empty string takes 1.
  DWORD required = sizeof(JOB_INFO_1A);
  for (const std::string& s : strings) required += static_cast<DWORD>(s.size() + 1);
  if (needed) *needed = required;
  if (!buffer || size < required) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The strings are packed right after the structure, in the caller's buffer, and the structure's
  // pointers point into that same buffer.
  char* cursor = reinterpret_cast<char*>(buffer) + sizeof(JOB_INFO_1A);
  char** fields[] = {&job.pPrinterName, &job.pMachineName, &job.pUserName,
                     &job.pDocument,    &job.pDatatype,    &job.pStatus};
  for (size_t i = 0; i < 6; ++i) {
    std::memcpy(cursor, strings[i].c_str(), strings[i].size() + 1);
    *fields[i] = cursor;
    cursor += strings[i].size() + 1;
  }
  // The structure is copied in last, because its pointers are set only once the strings are
  // placed.
  std::memcpy(buffer, &job, sizeof job);
  return TRUE;
}

BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, BYTE*, DWORD command) {
  auto* handle = static_cast<TPrinterHandle*>(printer);
  // SetJob is only accepted at level 0, as a command with no job information.
  if (!handle || level != 0 || jobId == 0 || jobId > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ipp_op_t operation;
  // Cancel and delete both map to Cancel-Job. Restart and the other commands are refused.
  switch (command) {
    case JOB_CONTROL_PAUSE: operation = IPP_OP_HOLD_JOB; break;
    case JOB_CONTROL_RESUME: operation = IPP_OP_RELEASE_JOB; break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: operation = IPP_OP_CANCEL_JOB; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  TConnection connection;
  if (!connection.Open(handle->Dest.get(), handle->Name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  ipp_t* response = JobRequest(connection, operation, static_cast<int>(jobId));
  // The response is deleted unread, and success is judged from the library's last IPP status.
  connection.api->ippDelete(response);
  if (!IppSucceeded(*connection.api)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL EnumPrintersW(DWORD, std::vector<std::u16string>& names) {
  const TCupsLibrary* api = Cups();
  if (!api) return FALSE;
  cups_dest_t* dests = nullptr;
  const int count = api->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // An empty list is an error only when the service also reports a failing status. Having no
  // printers at all returns TRUE.
  if (count == 0 && !IppSucceeded(*api)) return FALSE;
  for (int i = 0; i < count; ++i)
    if (dests[i].name && !dests[i].instance) names.push_back(Utf8ToUtf16(dests[i].name));
  api->cupsFreeDests(count, dests);
  return TRUE;
}

std::string GetDefaultPrinterName() {
  const TCupsLibrary* api = Cups();
  if (!api) return "";
  // A null name asks the service for its default destination. The result is an empty string when
  // there is none.
  cups_dest_t* dest = api->cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  std::string name = dest && dest->name ? dest->name : "";
  if (dest) api->cupsFreeDests(1, dest);
  return name;
}

std::string PrintServiceError() {
  TCupsLoader& loader = CupsLoader();
  std::lock_guard lock(loader.Lock);
  // Loads the library if that has not yet been tried, so the error is up to date. It is empty once
  // the library loaded.
  loader.Load();
  return loader.Error;
}

void SetPrintServiceLibrary(const std::string& fileName) {
  TCupsLoader& loader = CupsLoader();
  std::lock_guard lock(loader.Lock);
  // Only the next load uses the new file. Tables already handed out stay in Loaded, and their
  // libraries stay mapped.
  loader.FileName = fileName;
  loader.Tried = false;
  loader.Library = nullptr;
  loader.Error.clear();
}
