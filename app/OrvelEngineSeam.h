// The seam over the engine interface object: one TCorvanPDFLibrary1111 that
// lives as long as the seam (the program's whole run) and keeps the selected
// document, its page, units and origin. Every call is forwarded unchanged.
#pragma once

#include <memory>

#include "EngineSeam.h"

// Implements the abstract TEngineSeam interface on top of a TOrvelPDF engine object that the seam
// owns. Each override passes its arguments and result straight through to that engine. Engine()
// gives callers direct access to the same object. Selection state therefore carries across calls:
// a page chosen with SetCurrentPage stays selected for later size, text and drawing calls, and so
// do the units and origin corner.
class TOrvelPDF;

class TOrvelEngineSeam : public TEngineSeam {
public:
  TOrvelEngineSeam();
  // The destructor is declared here and defined elsewhere, so the unique_ptr can destroy TOrvelPDF
  // where its full type is known; only a forward declaration is visible in this header.
  ~TOrvelEngineSeam() override;

  // The returned reference stays usable only while this seam exists, since the seam owns the
  // engine.
  TOrvelPDF& Engine() { return *engine_; }

  int32_t OpenDocumentFile(const std::u16string& fileName, const std::u16string& password) override;
  int32_t TakeLastError() override;
  int32_t SaveDocumentFile(const std::u16string& fileName) override;
  std::u16string GetDocumentInfoItem(int32_t item) override;
  int32_t GetLinearizedFlag() override;
  int32_t GetEncryptionKind() override;
  int32_t GetEncryptionKeyBits() override;
  int32_t QuerySecurityItem(int32_t item) override;
  int32_t GetPageTotal() override;
  int32_t SetCurrentPage(int32_t page) override;
  int32_t SelectUnitSystem(int32_t units) override;
  int32_t SelectOriginCorner(int32_t corner) override;
  double MediaWidthInUnits() override;
  double MediaHeightInUnits() override;
  int32_t SetTextCaptureArea(double left, double top, double width, double height) override;
  std::u16string ExtractPageText(int32_t textKind) override;
  std::u16string ReadFilePageText(const std::u16string& fileName, const std::u16string& password, int32_t page,
                                  int32_t textKind) override;
  int32_t DrawTextAt(double x, double y, const std::u16string& text) override;
  int32_t ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream) override;
  int32_t LastPageDrawnWhole() override;
  int32_t ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                             const std::u16string& fileName) override;
  int32_t PackPrintOptions(int32_t pageScaling, int32_t autoRotateCenter, const std::u16string& title) override;
  int32_t PrintPageRangeByName(const std::u16string& printerName, int32_t firstPage, int32_t lastPage,
                               int32_t options) override;
  int32_t PrintPageRangeOnPrinter(TPrinter& printer, int32_t firstPage, int32_t lastPage, int32_t options) override;

private:
  // Sole owner of the engine object; it is destroyed together with the seam.
  std::unique_ptr<TOrvelPDF> engine_;
};
