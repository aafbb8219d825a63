// What the send, e-mail, properties, save-document and association commands
// call that lives outside their units: the engine interface's operations
// and the window's area writer and quiet image copy. The engine interface
// and the save machinery plug in here; until they do, no document can be
// shown (TempFileStem stays empty) and these commands do nothing.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class TForm1;

// The engine operations these commands use, by their engine names.
class TEngineSeam {
public:
  virtual ~TEngineSeam() = default;
  virtual std::u16string GetDocumentInfoItem(int32_t item) = 0;
  virtual int32_t GetLinearizedFlag() = 0;
  virtual int32_t GetEncryptionKind() = 0;
  virtual int32_t GetEncryptionKeyBits() = 0;
  virtual int32_t QuerySecurityItem(int32_t item) = 0;
  virtual double MediaWidthInUnits() = 0;
  virtual double MediaHeightInUnits() = 0;
  virtual std::u16string ReadFilePageText(const std::u16string& fileName, const std::u16string& password,
                                          int32_t page, int32_t textKind) = 0;
  virtual int32_t ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t formatCode,
                                     const std::u16string& fileName) = 0;
  virtual int32_t DrawTextAt(double x, double y, const std::u16string& text) = 0;
  virtual int32_t SaveDocumentFile(const std::u16string& fileName) = 0;
};

// The engine these commands talk to; null while there is none.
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
