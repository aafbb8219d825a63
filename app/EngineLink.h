// The window's door into the engine: the engine interface operations that
// the program calls, under the engine's own names. The program holds one
// link for its whole run; a link that drives the engine interface object
// forwards each call unchanged, and tests give the window a link of their
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TStream;

class TEngineLink {
public:
  virtual ~TEngineLink() = default;

  // 1/0 results and a last-error code (401, 404, ...) read and cleared by
  // TakeLastError.
  virtual int32_t OpenDocumentFile(const std::u16string& fileName, const std::u16string& password) = 0;
  virtual int32_t TakeLastError() = 0;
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
  // Format codes: 0 BMP, 1 JPEG, 2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF.
  virtual int32_t ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream) = 0;
  // Writes one file per page, named by inserting the page number before
  // the extension of fileName.
  virtual int32_t ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                                     const std::u16string& fileName) = 0;
  virtual int32_t PackPrintOptions(int32_t pageScaling, int32_t autoRotateCenter, const std::u16string& title) = 0;
  virtual int32_t PrintPageRangeByName(const std::u16string& printerName, int32_t firstPage, int32_t lastPage,
                                       int32_t options) = 0;
};

// Makes the link the main window creates at start-up; null while no engine
// is linked into the program. Tests install their own maker.
using TEngineLinkMaker = std::function<std::unique_ptr<TEngineLink>()>;
TEngineLinkMaker SetEngineLinkMaker(TEngineLinkMaker maker);
std::unique_ptr<TEngineLink> MakeEngineLink();
