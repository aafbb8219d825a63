// The window's one door into the engine: the engine interface operations
// that the program calls, under the engine's own names. The program installs
// one seam for its whole run (over the engine interface object, see
// OrvelEngineSeam.h); tests install seams of their own.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class TForm1;
class TPrinter;
class TStream;

// The last error of a call that found the shown document's file changed on
// disk since it was opened (rewritten, cut short or replaced): nothing it
// gave belongs to the document.
constexpr int32_t kFileChangedError = 410;

class TEngineSeam {
public:
  virtual ~TEngineSeam() = default;

  // Documents: 1/0 results and a last-error code (401, 404, ...) read and
  // cleared by TakeLastError.
  virtual int32_t OpenDocumentFile(const std::u16string& fileName, const std::u16string& password) = 0;
  virtual int32_t TakeLastError() = 0;
  virtual int32_t SaveDocumentFile(const std::u16string& fileName) = 0;
  virtual std::u16string GetDocumentInfoItem(int32_t item) = 0;
  virtual int32_t GetLinearizedFlag() = 0;
  virtual int32_t GetEncryptionKind() = 0;
  virtual int32_t GetEncryptionKeyBits() = 0;
  virtual int32_t QuerySecurityItem(int32_t item) = 0;

  // Pages, units and text of the selected document.
  virtual int32_t GetPageTotal() = 0;
  virtual int32_t SetCurrentPage(int32_t page) = 0;
  // 0 points, 1 millimetres, 2 inches.
  virtual int32_t SelectUnitSystem(int32_t units) = 0;
  // 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
  virtual int32_t SelectOriginCorner(int32_t corner) = 0;
  virtual double MediaWidthInUnits() = 0;
  virtual double MediaHeightInUnits() = 0;
  virtual int32_t SetTextCaptureArea(double left, double top, double width, double height) = 0;
  virtual std::u16string ExtractPageText(int32_t textKind) = 0;
  virtual std::u16string ReadFilePageText(const std::u16string& fileName, const std::u16string& password,
                                          int32_t page, int32_t textKind) = 0;
  virtual int32_t DrawTextAt(double x, double y, const std::u16string& text) = 0;

  // Export and printing. Format codes are those of TEngineFormat below.
  virtual int32_t ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream) = 0;
  // 1 when the page ExportPageToStream drew last had all its content
  // drawn, 0 when the file is damaged there and the page was drawn only as
  // far as it could be.
  virtual int32_t LastPageDrawnWhole() { return 1; }
  // Writes one file per page, named by inserting the page number before
  // the extension of fileName.
  virtual int32_t ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                                     const std::u16string& fileName) = 0;
  virtual int32_t PackPrintOptions(int32_t pageScaling, int32_t autoRotateCenter, const std::u16string& title) = 0;
  virtual int32_t PrintPageRangeByName(const std::u16string& printerName, int32_t firstPage, int32_t lastPage,
                                       int32_t options) = 0;
  // Prints on a printer object of the platform as it is set up (device,
  // paper, output file).
  virtual int32_t PrintPageRangeOnPrinter(TPrinter& printer, int32_t firstPage, int32_t lastPage,
                                          int32_t options) = 0;
};

// The engine's page export formats.
enum TEngineFormat : int32_t {
  efBMP = 0,
  efJPEG = 1,
  efWMF = 2,
  efEMF = 3,
  efEPS = 4,
  efPNG = 5,
  efGIF = 6,
  efTIFF = 7,
};

// The engine the window talks to; null while none is installed.
TEngineSeam* EngineSeam();
void SetEngineSeam(TEngineSeam* engine);

// The window's area writer: writes the crop area or the page in a file kind
// (1-9) without a dialog and gives the picture's pixel size. Without a writer
// set (tests set one) the window's own TForm1::WriteAreaToFile writes.
using TAreaWriter = std::function<void(TForm1& form, const QString& fileName, int32_t kind, bool quiet,
                                       int32_t& width, int32_t& height)>;
void SetAreaWriter(TAreaWriter writer);
void WriteAreaToFile(TForm1& form, const QString& fileName, int32_t kind, bool quiet, int32_t& width,
                     int32_t& height);

// The quiet copy of the crop picture to the clipboard (as the view shows it).
// Without one set the window's own copy as image, quiet, runs.
using TQuietImageCopy = std::function<void(TForm1& form)>;
void SetQuietImageCopy(TQuietImageCopy copy);
void CopyAsImageQuiet(TForm1& form);

// The window's save dialog with its nine-entry filter: false when the user
// cancels; else the chosen name and filter entry (1-9). The dialog keeps
// its filter entry from one use to the next.
using TSaveDialogRun =
    std::function<bool(TForm1& form, const QString& title, QString& fileName, int32_t& filterIndex)>;
void SetSaveDialogRun(TSaveDialogRun run);
bool RunSaveDialog(TForm1& form, const QString& title, QString& fileName, int32_t& filterIndex);
