// Page output of a document's page tree: one page rendered into a caller's
// stream in one of the file formats, a range of pages into one file each,
// and a range of pages onto a printer (the operations are the page tree's).
// One renderer serves a whole range; it only empties its per-page caches
// between pages.
#pragma once

#include <cstdint>
#include <string>

class TStream;
class TPDFRenderer;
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

// The renderer output kind that a format code renders with.
uint8_t ExportOutputKind(int32_t format);

// The file name of page from a template: every "%p" replaced by the page
// number; without "%p" the number goes in front of the file name's
// extension, or at the start of a file name without one.
std::u16string ExportFileName(const std::u16string& fileTemplate, int32_t page);

// Whether the exports know the format code.
bool ExportFormatKnown(int32_t format);

// Writes what renderer produced in the format into stream at its position.
// For a PNG the transparent colour is applied when useTransparentColor.
// A BMP that cannot be written leaves the stream where it began and raises.
void WriteRenderedPage(TPDFRenderer& renderer, int32_t format, TStream& stream, const TGDIPlusSettings& settings,
                       int32_t jpegQuality, double dpi, int32_t transparentColor, bool useTransparentColor);
