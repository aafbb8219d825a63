// Printers and the spooler of the GDI layer, over the print service (CUPS).
//
// A printer device context keeps each page of a job in two layers: what the
// GDI functions draw goes into a raster of the printable area at the device
// resolution, and everything else (GDI+ graphics over the device context,
// JPEG images passed through) into a recording that stays vectors. At
// EndPage the inked part of the raster, and over it the recording, go onto
// one page of a PDF document. The document either goes to an output file
// (the print-to-file target, no print service needed) or, at EndDoc, to the
// job that StartDocW created on the print service. Job ids, job queries and
// job control are those of the print service; DEVMODE settings become IPP
// job attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GdiDrawing.h"  // SRCCOPY
#include "SysTime.h"
#include "WinTypes.h"

// GetDeviceCaps indexes of printers.
constexpr INT HORZSIZE = 4;   // printable width in millimetres
constexpr INT VERTSIZE = 6;   // printable height in millimetres
constexpr INT PHYSICALWIDTH = 110;
constexpr INT PHYSICALHEIGHT = 111;
constexpr INT PHYSICALOFFSETX = 112;
constexpr INT PHYSICALOFFSETY = 113;

// Escapes.
constexpr INT QUERYESCSUPPORT = 8;
constexpr INT CHECKJPEGFORMAT = 4119;
constexpr INT CHECKPNGFORMAT = 4120;

constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr INT GDI_ERROR = -1;
constexpr INT SP_ERROR = -1;

// DEVMODE fields.
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_MEDIATYPE = 0x02000000;

constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMRES_DRAFT = -1;
constexpr int16_t DMRES_LOW = -2;
constexpr int16_t DMRES_MEDIUM = -3;
constexpr int16_t DMRES_HIGH = -4;

constexpr int16_t DMPAPER_LETTER = 1;
constexpr int16_t DMPAPER_TABLOID = 3;
constexpr int16_t DMPAPER_LEGAL = 5;
constexpr int16_t DMPAPER_EXECUTIVE = 7;
constexpr int16_t DMPAPER_A3 = 8;
constexpr int16_t DMPAPER_A4 = 9;
constexpr int16_t DMPAPER_A5 = 11;
constexpr int16_t DMPAPER_B5 = 13;
constexpr int16_t DMPAPER_ENV_10 = 20;
constexpr int16_t DMPAPER_ENV_DL = 27;

// The printer form of DEVMODEA, 156 bytes, with the Windows layout.
#pragma pack(push, 1)
struct DEVMODEA {
  char dmDeviceName[32] = {};
  WORD dmSpecVersion = 0x0401;
  WORD dmDriverVersion = 0;
  WORD dmSize = 156;
  WORD dmDriverExtra = 0;
  DWORD dmFields = 0;
  int16_t dmOrientation = 0;
  int16_t dmPaperSize = 0;
  int16_t dmPaperLength = 0;  // tenths of a millimetre
  int16_t dmPaperWidth = 0;   // tenths of a millimetre
  int16_t dmScale = 0;
  int16_t dmCopies = 0;
  int16_t dmDefaultSource = 0;
  int16_t dmPrintQuality = 0;
  int16_t dmColor = 0;
  int16_t dmDuplex = 0;
  int16_t dmYResolution = 0;
  int16_t dmTTOption = 0;
  int16_t dmCollate = 0;
  char dmFormName[32] = {};
  WORD dmLogPixels = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmNup = 0;
  DWORD dmDisplayFrequency = 0;
  DWORD dmICMMethod = 0;
  DWORD dmICMIntent = 0;
  DWORD dmMediaType = 0;
  DWORD dmDitherType = 0;
  DWORD dmReserved1 = 0;
  DWORD dmReserved2 = 0;
  DWORD dmPanningWidth = 0;
  DWORD dmPanningHeight = 0;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 156);

struct DOCINFOW {
  INT cbSize = 20;
  const WCHAR* lpszDocName = nullptr;
  const WCHAR* lpszOutput = nullptr;
  const WCHAR* lpszDatatype = nullptr;
  DWORD fwType = 0;
};

// Job status bits of JOB_INFO_1.
constexpr DWORD JOB_STATUS_PAUSED = 0x0001;
constexpr DWORD JOB_STATUS_ERROR = 0x0002;
constexpr DWORD JOB_STATUS_DELETING = 0x0004;
constexpr DWORD JOB_STATUS_SPOOLING = 0x0008;
constexpr DWORD JOB_STATUS_PRINTING = 0x0010;
constexpr DWORD JOB_STATUS_OFFLINE = 0x0020;
constexpr DWORD JOB_STATUS_PAPEROUT = 0x0040;
constexpr DWORD JOB_STATUS_PRINTED = 0x0080;
constexpr DWORD JOB_STATUS_DELETED = 0x0100;
constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x0200;
constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x0400;
constexpr DWORD JOB_STATUS_RESTART = 0x0800;
constexpr DWORD JOB_STATUS_COMPLETE = 0x1000;
constexpr DWORD JOB_STATUS_RETAINED = 0x2000;

constexpr DWORD JOB_CONTROL_PAUSE = 1;
constexpr DWORD JOB_CONTROL_RESUME = 2;
constexpr DWORD JOB_CONTROL_CANCEL = 3;
constexpr DWORD JOB_CONTROL_DELETE = 5;
constexpr DWORD PRINTER_ACCESS_USE = 8;
constexpr DWORD PRINTER_ENUM_LOCAL = 2;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 4;

// JOB_INFO_1A; its strings point into the buffer GetJobA fills.
struct JOB_INFO_1A {
  DWORD JobId = 0;
  char* pPrinterName = nullptr;
  char* pMachineName = nullptr;
  char* pUserName = nullptr;
  char* pDocument = nullptr;
  char* pDatatype = nullptr;
  char* pStatus = nullptr;
  DWORD Status = 0;
  DWORD Priority = 0;
  DWORD Position = 0;
  DWORD TotalPages = 0;
  DWORD PagesPrinted = 0;
  SYSTEMTIME Submitted{};  // UTC
};

// Called during printing with the job's DC; FALSE cancels the job.
using ABORTPROC = std::function<BOOL(HDC, INT)>;

// The port of the file-only device: with an empty device name, a device
// context on it asks the print service nothing, and its jobs need an output
// file.
constexpr const char* kFilePort = "FILE:";

// A device context for printing on device (a printer name of the print
// service, or an ipp:// or ipps:// URI of a printer) with the settings of
// devMode (may be null). The sheet size comes from the DEVMODE paper fields,
// else from the service's default medium, else A4; margins from the
// service's medium, else none. Null when the device is empty, unless the
// port is kFilePort.
HDC CreateDCA(const char* driver, const char* device, const char* port, const DEVMODEA* devMode);
// An information context: the same metrics, but no job can be started.
HDC CreateICA(const char* driver, const char* device, const char* port, const DEVMODEA* devMode);

// Starts a job: with lpszOutput the document goes to that file, otherwise a
// job is created on the print service (never on the file port). Returns the
// job id, or SP_ERROR.
INT StartDocW(HDC dc, const DOCINFOW* info);
INT StartPage(HDC dc);
INT EndPage(HDC dc);
// Sends the document (or finishes the file). Above 0 on success.
INT EndDoc(HDC dc);
// Cancels the job; nothing is printed.
INT AbortDoc(HDC dc);
INT SetAbortProc(HDC dc, ABORTPROC proc);

// QUERYESCSUPPORT with a 4-byte escape number: above 0 when the device
// accepts it. A printer device context accepts CHECKJPEGFORMAT (its pages
// embed JPEG data unchanged); no device accepts PNG.
INT ExtEscape(HDC dc, INT escape, INT inputSize, const char* input, INT outputSize, char* output);

// Draws BI_JPEG data stretched onto the destination rectangle of a printer
// device context, above what was drawn before it and beneath what follows;
// the data is embedded unchanged (once, however often it is drawn). Returns
// the number of scan lines, or GDI_ERROR.
INT StretchDIBits(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY, INT sourceWidth,
                  INT sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// Copies a rectangle from a raster device context (one with a selected
// bitmap) onto a printer or raster device context; only SRCCOPY.
BOOL BitBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sourceX, INT sourceY, DWORD rop);

// Printer handles of the spooler.
BOOL OpenPrinterA(const char* printerName, HANDLE* printer, const void* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 1 only. With too small a buffer: FALSE, the size needed in *needed
// and ERROR_INSUFFICIENT_BUFFER as the last error.
BOOL GetJobA(HANDLE printer, DWORD jobId, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
// Commands JOB_CONTROL_PAUSE, _RESUME, _CANCEL and _DELETE; TRUE only when
// the print service carried the command out.
BOOL SetJobA(HANDLE printer, DWORD jobId, DWORD level, BYTE* job, DWORD command);
// The names of the print service's printers; FALSE when the service cannot
// be asked.
BOOL EnumPrintersW(DWORD flags, std::vector<std::u16string>& names);
// The print service's default printer, empty when there is none.
std::string GetDefaultPrinterName();

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;

// The print service is reached through its client library, loaded when a
// call first needs it (the print-to-file target never does). When it cannot
// be loaded, the calls that need it fail with ERROR_MOD_NOT_FOUND as the last
// error, EnumPrintersW lists nothing and GetDefaultPrinterName is empty.
constexpr const char* kPrintServiceLibrary = "libcups.so.2";
// Why the print service's library cannot be loaded (it is then tried), empty
// when it is loaded.
std::string PrintServiceError();
// Reaches the print service through the library fileName from the next call
// on (kPrintServiceLibrary restores the system's).
void SetPrintServiceLibrary(const std::string& fileName);

// The IPP job attributes (name, value) that the settings of devMode ask
// for, in a fixed order: media, orientation-requested, copies,
// print-quality, printer-resolution, print-color-mode, sides,
// multiple-document-handling, media-source, media-type. A member counts only
// when its dmFields bit is set and its value is one the attribute knows.
std::vector<std::pair<std::string, std::string>> DevModeToJobOptions(const DEVMODEA& devMode);

// The sheet of a device context in points: size and printable margins.
struct TPrinterSheet {
  double Width = 0, Height = 0;
  double Left = 0, Bottom = 0, Right = 0, Top = 0;
  INT Dpi = 300;
};
// The sheet a device context made with devMode (may be null) has when the
// print service reports medium (in points, margins included; all zero for
// none).
TPrinterSheet SheetFromDevMode(const DEVMODEA* devMode, const TPrinterSheet& medium);
