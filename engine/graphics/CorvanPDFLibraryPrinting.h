// The printing device: a printer object for one job (through the platform
// printer, with an own device context, or as a preview bitmap), the spooler
// query and control, the installed printer names, stored printer settings,
// and the JPEG and PNG pass-through for printers that accept them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Canvas.h"
#include "WinTypes.h"

class TBitmap;
class TPrinter;
class TOrvelPDFStringList;

// The canvas of own-DC mode: before the job it draws on an information
// context of the platform printer (its own, released when the canvas gets
// another handle or goes), during the job on the job's device context. Its
// font keeps its point size at the device's resolution.
class TLocalCanvas : public TCanvas {
public:
  explicit TLocalCanvas(TPrinter* Printer) : Printer(Printer) {}
  ~TLocalCanvas() override;
  void SetHandle(HDC dc) override;

  TPrinter* Printer;  // not owned
  HDC DC = nullptr;   // the job's device context, given by BeginDoc

protected:
  void CreateHandle() override;
  void Changing() override;

private:
  HDC informationContext_ = nullptr;  // owned
};

// When the canvas's printer device (its DC, else its current handle) has
// another vertical resolution than the font, the font takes it and keeps its
// size.
void SyncFontResolution(TCanvas& Canvas, HDC Device);

class TOPLPrinter {
public:
  TOPLPrinter(TPrinter* Printer, bool UseOwnDC, const std::u16string& OutputFile);
  ~TOPLPrinter();
  TOPLPrinter(const TOPLPrinter&) = delete;
  TOPLPrinter& operator=(const TOPLPrinter&) = delete;

  void SetTitle(const std::string& Title);
  std::string GetTitle() const;
  void SetStartPaused(bool Value) { StartPaused = Value; }
  // The longer side of the sheet becomes MaxPixels pixels of a 24-bit
  // bitmap that stands for it. Without a sheet to measure (no printer, or a
  // size of 0) the object stays out of preview mode.
  void SetPreviewMode(int32_t MaxPixels);
  bool IsPreview() const { return PreviewBitmap != nullptr; }

  void BeginDoc();
  void NewPage();
  void EndDoc();
  bool IsPrinting() const;

  // The canvas to draw on: the preview bitmap's in preview mode, the
  // platform printer's without own DC, otherwise the TLocalCanvas, created
  // on first use; null without a printer.
  TCanvas* GetCanvas();
  // The job's device context: OwnDC in own-DC mode (null before BeginDoc),
  // otherwise the platform printer's handle; null without a printer.
  HDC GetDC() const;
  bool GetAborted() const;
  int32_t GetDPI() const;
  int32_t GetPhysicalWidth() const;
  int32_t GetPhysicalHeight() const;
  int32_t GetPhysicalOffsetX() const;
  int32_t GetPhysicalOffsetY() const;
  int32_t GetPageWidth() const;
  int32_t GetPageHeight() const;
  // The preview bitmap as a BMP file image; empty outside preview mode.
  void GetPreviewBitmapData(std::string& Data) const;

  TPrinter* Printer;  // not owned
  std::unique_ptr<TLocalCanvas> Canvas;
  HDC OwnDC = nullptr;
  std::u16string OutputFile;
  bool UseOwnDC;
  int32_t JobId = 0;
  std::string PrinterName;
  bool StartPaused = false;
  std::unique_ptr<TBitmap> PreviewBitmap;
  double PreviewScale = 1.0;

private:
  void FreePreview();
  void DetachCanvas();

  std::unique_ptr<TBitmapCanvas> previewCanvas_;  // on PreviewBitmap
  // The device whose capabilities give the metrics: GetDC's, or, before an
  // own DC exists, an information context of the platform printer.
  HDC MetricsDC() const;
  int32_t Scaled(int32_t Value) const;
};

// Stored printer settings; see ApplyCustomPrinterSettings.
struct TCustomPrinterEntry {
  uint32_t FieldMask = 0;
  std::u16string PrinterName;
  int32_t PaperSize = 0;
  int32_t PaperLength = 0;
  int32_t PaperWidth = 0;
  int32_t Copies = 0;
  int32_t Quality = 0;
  int32_t Color = 0;
  int32_t Duplex = 0;
  int32_t Collate = -1;
  int32_t DefaultSource = 0;
  int32_t MediaType = 0;
  int32_t Orientation = 0;
};

// True to go on printing: the live printer object that owns DC is not
// aborted. False for a DC of no live printer object.
bool PrinterAbortProc(HDC DC, int32_t Error);

// Spooler query and control of job JobId on printer PrinterName: 200 the job
// exists, 201 id, 202 priority, 203 position, 204 total pages, 205 pages
// printed, 206 milliseconds since submission, 207 data type, 300 status
// word, 301..314 status bits, 401 pause, 402 resume, 403 delete (1 when the
// spooler did it). 0 for every failure.
int32_t JobControl(int32_t Code, int32_t JobId, const std::string& PrinterName);

// Appends the names of the installed printers, UTF-8.
void GetPrinterNames(TOrvelPDFStringList& List);

// Writes stored settings into the platform printer's current DEVMODE; a
// stored copy of a whole DEVMODE (DevMode) replaces it first when its length
// fits.
void ApplyCustomPrinterSettings(const TCustomPrinterEntry& Entry, TPrinter& Printer, const std::string& DevMode);

bool PrinterSupportsJPEG(HDC DC);
bool PrinterSupportsPNG(HDC DC);

// Encodes a bitmap as JPEG for the pass-through; empty when it cannot. The
// default, also restored by an empty encoder, assigns the bitmap to a
// TPDFJPEGImage and saves it.
using TPassThroughJPEGEncoder = std::function<std::string(const TBitmap&)>;
void SetPassThroughJPEGEncoder(TPassThroughJPEGEncoder Encoder);

// Sends Bitmap compressed (JPEG, else PNG, as the printer and PassThrough
// allow: 0 both, 1 PNG only, 2 and above neither) to the rectangle.
bool PrintBitmapPassThrough(HDC DC, TBitmap& Bitmap, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                            int32_t PassThrough);

// Copies the band (Column, FirstRow, BandWidth x BandHeight, rows counted
// from the top) out of a bottom-up 24-bit buffer of BufferRows rows of
// BufferWidth pixels to the printer at (DestX + Column, FirstRow +
// DestYOffset), passed through when possible, else copied. A band that does
// not lie inside the buffer is not printed.
void PrintPixelBand(HDC DC, const void* Pixels, int32_t DestX, int32_t DestYOffset, int32_t BufferWidth,
                    int32_t BufferRows, int32_t Column, int32_t FirstRow, int32_t BandWidth, int32_t BandHeight,
                    int32_t PassThrough);
