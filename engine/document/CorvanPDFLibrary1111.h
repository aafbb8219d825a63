// The engine interface: the one door from the desktop program into the
// engine. It owns every document loaded while the program runs, hands
// documents and writing fonts out as integer handles, keeps one selected
// document (and on it a selected page) and reports failures as a last-error
// code beside 1/0 results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryPageText.h"
#include "CorvanPDFLibraryPigmora_Settings.h"

class TStream;
class TPrinter;
class TPDFDocument;
class TPDFFont;
class TPDFPageTree;

// Last-error codes.
constexpr int32_t kOrvelErrorFile = 401;
constexpr int32_t kOrvelErrorPassword = 404;
constexpr int32_t kOrvelErrorStructure = 409;
// The file of the selected document (or the file whose page text is asked
// for, when a document was opened from it) changed on disk since it was
// opened: rewritten, cut short, or replaced by another file.
constexpr int32_t kOrvelErrorFileChanged = 410;
constexpr int32_t kOrvelErrorDate = 999;

// Handles are list positions with these bits set.
constexpr int32_t kOrvelHandleBase = 0x58000000;

// The engine's product text, Producer and Creator of the default document.
extern const char16_t* const kOrvelProductText;
// The job title of a print job without a registered title.
extern const char* const kOrvelDefaultPrintTitle;

// The text capture area of a document's page text, in page space points.
struct TOrvelCaptureArea {
  bool On = false;
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

class TOrvelPDF {
public:
  TOrvelPDF();
  virtual ~TOrvelPDF();
  TOrvelPDF(const TOrvelPDF&) = delete;
  TOrvelPDF& operator=(const TOrvelPDF&) = delete;

  // Handles and objects. An object is a document or a writing font. A
  // document opened in place of the selected one is freed with its fonts
  // unless its handle was asked for here: its handles then name nothing.
  int32_t HandleOfObject(TPDFDocument* document);
  int32_t HandleOfObject(TPDFFont* font);
  // The listed object of the handle (its document or font), nullptr when
  // the handle names none.
  const void* ObjectFromHandle(int32_t handle) const;
  TPDFDocument* DocumentFromHandle(int32_t handle) const;
  TPDFFont* FontFromHandle(int32_t handle) const;

  // Documents.
  int32_t SelectDocumentHandle(int32_t handle);
  int32_t OpenDocumentFile(const std::u16string& fileName, const std::u16string& password);
  int32_t OpenDocumentStream(TStream& stream, const std::u16string& password);
  int32_t SaveDocumentFile(const std::u16string& fileName);
  std::u16string GetDocumentInfoItem(int32_t item);
  int32_t GetEncryptionKind();
  int32_t GetEncryptionKeyBits();
  int32_t GetLinearizedFlag();
  int32_t QuerySecurityItem(int32_t item);
  int32_t TakeLastError();

  // Pages, units and coordinates of the selected document.
  int32_t GetPageTotal();
  int32_t SetCurrentPage(int32_t page);
  int32_t GetCurrentPageNumber();
  double MediaWidthInUnits();
  double MediaHeightInUnits();
  int32_t SelectUnitSystem(int32_t units);
  int32_t SelectOriginCorner(int32_t corner);
  double UnitsToPoints(double length);
  double HorzUnitsToPoints(double x);
  double VertUnitsToPoints(double y);
  // The area is given as the page is shown: the crop box turned by the
  // page's /Rotate, with the selected units and origin corner.
  int32_t SetTextCaptureArea(double left, double top, double width, double height);
  // The capture area in page space.
  TOrvelCaptureArea TextCaptureArea();

  // Page text.
  std::u16string ExtractPageText(int32_t textKind);
  std::u16string ReadFilePageText(const std::u16string& fileName, const std::u16string& password, int32_t page,
                                  int32_t textKind);

  // Export and printing.
  int32_t ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream);
  // 1 when the page ExportPageToStream drew last had all its content drawn;
  // 0 when some of it could not be read or drawn (a damaged file: a content
  // stream cut short or undecodable, a content object missing): the page
  // was drawn as far as it could be.
  int32_t LastPageDrawnWhole() const { return lastPageDrawnWhole_; }
  int32_t ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                             const std::u16string& fileName);
  int32_t PackPrintOptions(int32_t pageScaling, int32_t autoRotateAndCentre, const std::u16string& title);
  int32_t PrintPageRangeByName(const std::u16string& printerName, int32_t firstPage, int32_t lastPage,
                               int32_t options);
  int32_t PrintPageRangeOnPrinter(TPrinter& printer, int32_t firstPage, int32_t lastPage, int32_t options);
  bool PrinterNameExists(const std::u16string& printerName);
  TPrinter& ActivePrinter();

  // Writing text on the selected page.
  int32_t AddBuiltInFont(int32_t standardFontIndex);
  int32_t SelectFontHandle(int32_t handle);
  int32_t GetSelectedFontHandle();
  void EnsureFontSelected();
  int32_t ApplyTextSize(double size);
  double CurrentTextSize();
  int32_t DrawTextAt(double x, double y, const std::u16string& text);

  // State open to the program and its tests.
  TPDFDocument* SelectedDocument() const { return selectedDocument_; }
  int32_t DocumentCount() const { return static_cast<int32_t>(documents_.size()); }
  const TOrvelPDFStringList& PrintTitles() const { return printTitles_; }
  const TGDIPlusSettings& RenderingSettings() const { return renderingSettings_; }
  const TPDFTextExtractionSettings& FileTextSettings() const { return fileTextSettings_; }
  int32_t JPEGQuality() const { return jpegQuality_; }
  int32_t DocumentParseMode() const { return documentParseMode_; }

private:
  // What each document remembers of the caller's view of it.
  struct TDocumentView {
    TPDFDocument* Document = nullptr;
    double UnitFactor = 1.0;
    int32_t OriginCorner = 0;
    // Only the capture area of it ever changes.
    TPDFTextExtractionSettings TextSettings;
  };
  struct THandleEntry {
    const void* Object = nullptr;
    bool IsDocument = false;
    // The document a font belongs to.
    const TPDFDocument* Owner = nullptr;
    // The caller asked for the handle, so it may come back.
    bool HandedOut = false;
  };

  int32_t HandleOf(const void* object, bool isDocument, const TPDFDocument* owner);
  TDocumentView& View();
  TDocumentView& ViewOf(TPDFDocument* document);
  TPDFPageTree& Tree();
  // Adds the opened document, selects it and frees the one it replaces
  // when nothing can name that one any more.
  void AddDocument(std::unique_ptr<TPDFDocument> document);
  void ReleaseDocument(TPDFDocument* document);
  // Whether the selected document's file changed on disk since it was
  // opened; sets the last error when it did. Nothing may be read of such a
  // document's file any more.
  bool FileChanged();
  // The open document that was read from the named file (the selected one
  // first), nullptr when none was.
  TPDFDocument* DocumentOfFile(const std::u16string& fileName) const;
  // The selected page's MediaBox size in points.
  double PageWidth();
  double PageHeight();
  // The selected page again after an export or print job, also when it
  // raised.
  struct TPageRestorer;
  // The text of a page of a file read the way an opened document reads it
  // (its loader repairs what the fast reader cannot read): through the open
  // document of that file, or a document loaded for the call. False when
  // the file does not load or has no such page.
  bool LoadedFilePageText(const std::u16string& fileName, const std::u16string& password, int32_t page,
                          int32_t textKind, std::u16string& text);

  std::vector<std::unique_ptr<TPDFDocument>> documents_;
  std::vector<THandleEntry> handles_;
  std::vector<TDocumentView> views_;
  TPDFDocument* selectedDocument_ = nullptr;
  TPDFFont* currentFont_ = nullptr;
  int32_t lastError_ = 0;
  int32_t lastPageDrawnWhole_ = 1;
  TGDIPlusSettings renderingSettings_;
  int32_t jpegQuality_ = 75;
  double dpiScale_ = 1.0;
  int32_t pageBox_ = 2;
  TPDFTextExtractionSettings fileTextSettings_;
  // The fast reader of the file whose page text was read last, with the
  // fonts it loaded, kept for the next page of the same, unchanged file
  // (Save Document As reads a document's pages one call after the other).
  struct TFileTextSession;
  std::shared_ptr<TFileTextSession> fileTextSession_;
  TOrvelPDFStringList printTitles_;
  std::unique_ptr<TPrinter> ownPrinter_;
  int32_t documentParseMode_ = 2;
  bool comInitialised_ = false;
};

// The engine interface as the program creates it.
class TCorvanPDFLibrary1111 : public TOrvelPDF {
public:
  int32_t Reserved = 0;
};
