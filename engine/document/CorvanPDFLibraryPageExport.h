// Page output of a document's page tree: one page rendered into a caller's
// stream in one of the file formats, a range of pages into one file each,
// and a range of pages onto a printer. One renderer serves a whole range; it
// only empties its per-page caches between pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CorvanPDFLibraryFunctions.h"

class TStream;
class TPDFStructure;
class TPDFDictionary;
class TPDFFontCollection;
class TPDFRenderer;
class TOPLPrinter;
class TOPLOCGStateList;
struct TGDIPlusSettings;

// Format codes of the exports.
enum : int32_t {
  kExportBMP = 0,
  kExportJPEG = 1,
  kExportWMF = 2,
  kExportEMF = 3,
  kExportEPS = 4,
  kExportPNG = 5,
  kExportGIF = 6,
  kExportTIFF = 7,
  kExportEMFPlus = 8,
  kExportHTMLCanvas = 9,
  kExportMonochromeTIFF = 10,
};

// What the exports take from a page tree: its pages, their count, the fonts
// the renderer draws text with and how references are resolved.
struct TPDFPageSource {
  TPDFStructure* Store = nullptr;
  TPDFFontCollection* FontCollection = nullptr;
  // Page n (1-based) or nullptr.
  std::function<TPDFDictionary*(int32_t)> PageByNumber;
  std::function<int32_t()> PageCount;
  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
};

// The renderer output kind that a format code renders with.
uint8_t ExportOutputKind(int32_t format);

// The file name of page from a template: every "%p" replaced by the page
// number; without "%p" the number goes in front of the first occurrence of
// the template's extension, or at the start of a template without one.
std::u16string ExportFileName(const std::u16string& fileTemplate, int32_t page);

// Writes what renderer produced in the format into stream at its position.
// For a PNG the transparent colour is applied when useTransparentColor.
void WriteRenderedPage(TPDFRenderer& renderer, int32_t format, TStream& stream, const TGDIPlusSettings& settings,
                       int32_t jpegQuality, double dpi, int32_t transparentColor, bool useTransparentColor);

// One page into stream. Returns 1; exceptions of rendering and writing pass.
int32_t ExportPageToStream(const TPDFPageSource& source, int32_t page, int32_t format,
                           const TOPLOCGStateList* ocgStates, int32_t pageBox, TStream& stream,
                           const TGDIPlusSettings& settings, int32_t jpegQuality, double dpi);

// Pages first..last into one file each (nothing when first > last).
int32_t ExportPagesToFiles(const TPDFPageSource& source, int32_t first, int32_t last,
                           const TOPLOCGStateList* ocgStates, int32_t transparentColor, bool useTransparentColor,
                           const TGDIPlusSettings& settings, const std::u16string& fileTemplate,
                           int32_t jpegQuality, int32_t format, double dpi);

// Prints pages first..last on a job the caller has begun and will end.
int32_t PrintPageRange(const TPDFPageSource& source, TOPLPrinter& printer, int32_t first, int32_t last,
                       const TOPLOCGStateList* ocgStates, const TGDIPlusSettings& settings, uint8_t options);
// Prints every page of a range text such as "1-3,7"; pages outside the
// document are skipped.
int32_t PrintPages(const TPDFPageSource& source, TOPLPrinter& printer, const std::string& range,
                   const TOPLOCGStateList* ocgStates, const TGDIPlusSettings& settings, uint8_t options);
