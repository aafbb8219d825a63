#include "CorvanPDFLibraryPageExport.h"

#include <memory>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryGIF.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryPigmora_Settings.h"
#include "CorvanPDFLibraryPrinting.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryTIFF.h"
#include "Graphics.h"
#include "MetafileCanvas.h"
#include "Rtl.h"

namespace {

// Offset of the horizontal pixels-per-metre field of a BMP file image (the
// vertical one follows).
constexpr int64_t kBmpResolutionOffset = 38;
constexpr int64_t kBmpMinimumSize = 48;

// The page bitmap of the renderer kept for exported pictures stays for the
// next page up to this size (its pixels widened to four bytes); a larger
// one is let go once written.
constexpr int64_t kKeptPageBitmapBytes = int64_t{64} << 20;

std::unique_ptr<TPDFRenderer> MakeRenderer(TPDFPageTree& tree, const TGDIPlusSettings& settings, double dpi,
                                           const TOPLOCGStateList& ocgStates) {
  auto renderer = std::make_unique<TPDFRenderer>(&tree.RenderingFonts());
  renderer->Settings = settings;
  renderer->Dpi = dpi;
  renderer->OCGStates = &ocgStates;
  renderer->Structure = tree.Store();
  renderer->OnReadUncached = tree.OnReadUncached;
  renderer->OnFormDictionary = tree.OnFormDictionary;
  return renderer;
}

void WriteLittleEndian32(TStream& stream, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  stream.WriteBuffer(bytes, 4);
}

void WriteBmp(TBitmap& bitmap, TStream& stream, double dpi) {
  const int64_t start = stream.Position();
  try {
    // An empty stream in memory takes the page's own memory as the file:
    // the picture is not held twice.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
      bitmap.MoveToStream(*memory);
    else
      bitmap.SaveToStream(stream);
  } catch (const std::exception&) {
    // The stream goes back to where the bitmap began, and the caller
    // learns that it failed.
    stream.SetPosition(start);
    throw;
  }
  // The resolution fields are those of the BMP just written, counted from
  // where it began, so that content before it stays as it was.
  if (stream.Size() - start >= kBmpMinimumSize) {
    const uint32_t perMetre = static_cast<uint32_t>(Trunc32(dpi * 1000 / 25.4));
    stream.SetPosition(start + kBmpResolutionOffset);
    WriteLittleEndian32(stream, perMetre);
    WriteLittleEndian32(stream, perMetre);
  }
}

}  // namespace

uint8_t ExportOutputKind(int32_t format) {
  switch (format) {
    case kExportWMF: return 1;
    case kExportEMF: return 2;
    case kExportEPS: return 3;
    case kExportEMFPlus: return 7;
    case kExportHTMLCanvas: return 9;
    default: return 0;
  }
}

std::u16string ExportFileName(const std::u16string& fileTemplate, int32_t page) {
  const std::string digits = std::to_string(page);
  const std::u16string number(digits.begin(), digits.end());
  std::u16string name = fileTemplate;
  if (name.find(u"%p") != std::u16string::npos) {
    size_t at = 0;
    while ((at = name.find(u"%p", at)) != std::u16string::npos) {
      name.replace(at, 2, number);
      at += number.size();
    }
    return name;
  }
  // The file name's own extension: a folder's name never takes the number.
  const size_t nameStart = name.size() - ExtractWideFileName(name).size();
  const size_t dot = name.rfind(u'.');
  name.insert(dot == std::u16string::npos || dot < nameStart ? nameStart : dot, number);
  return name;
}

bool ExportFormatKnown(int32_t format) { return format >= kExportBMP && format <= kExportMonochromeTIFF; }

void WriteRenderedPage(TPDFRenderer& renderer, int32_t format, TStream& stream, const TGDIPlusSettings& settings,
                       int32_t jpegQuality, double dpi, int32_t transparentColor, bool useTransparentColor) {
  TBitmap* bitmap = renderer.Bitmap.get();
  switch (format) {
    case kExportBMP:
      if (bitmap) WriteBmp(*bitmap, stream, dpi);
      break;
    case kExportJPEG:
      if (bitmap) {
        TPDFJPEGImage jpeg;
        jpeg.AssignBitmap(*bitmap);
        jpeg.Quality = static_cast<uint8_t>(jpegQuality < 1 ? 1 : jpegQuality > 100 ? 100 : jpegQuality);
        jpeg.DPI = Round32(dpi);
        jpeg.SaveToStream(stream);
      }
      break;
    case kExportWMF:
    case kExportEMF:
      if (renderer.Metafile) renderer.Metafile->SaveToStream(stream);
      break;
    case kExportEPS:
      if (renderer.EPSWriter) renderer.EPSWriter->SaveToStream(stream);
      break;
    case kExportPNG:
      if (bitmap) {
        TPNGWriter png(*bitmap);
        if (useTransparentColor) png.SetTransparentColor(transparentColor);
        png.SetDPI(Round32(dpi));
        png.SaveToStream(stream);
      }
      break;
    case kExportGIF:
      if (bitmap) {
        TPDFGIFWriter gif;
        gif.SetBitmap(*bitmap);
        gif.SaveToStream(stream);
      }
      break;
    case kExportTIFF:
      if (bitmap) WriteBitmapAsTIFF(*bitmap, stream, settings, dpi);
      break;
    case kExportMonochromeTIFF:
      if (bitmap) WriteBitmapAsMonochromeTIFF(*bitmap, stream, settings, dpi);
      break;
    default:
      // EMF+ and the canvas script went straight into the stream.
      break;
  }
}

int32_t TPDFPageTree::ExportPageToStream(int32_t page, int32_t format, const TOPLOCGStateList& ocgStates,
                                         int32_t pageBox, TStream& stream, const TGDIPlusSettings& settings,
                                         int32_t jpegQuality, double dpi) {
  if (!ExportFormatKnown(format)) return 0;
  const uint8_t outputKind = ExportOutputKind(format);
  // Pictures come from one renderer kept with the tree, as a range of pages
  // saved to files does: between pages only its per-page caches are emptied,
  // and the glyphs, the colour manager and the page bitmap it has serve the
  // next page. Metafiles, EPS and the streamed formats get a renderer of
  // their own.
  std::unique_ptr<TPDFRenderer> own;
  TPDFRenderer* renderer = nullptr;
  if (outputKind == 0) {
    if (!pictureRenderer_) {
      pictureStates_ = std::make_unique<TOPLOCGStateList>();
      pictureRenderer_ = MakeRenderer(*this, settings, dpi, *pictureStates_);
    }
    *pictureStates_ = ocgStates;
    renderer = pictureRenderer_.get();
    renderer->Settings = settings;
    renderer->Dpi = dpi;
    renderer->OnReadUncached = OnReadUncached;
    renderer->OnFormDictionary = OnFormDictionary;
    renderer->ClearResourceCaches();
  } else {
    own = MakeRenderer(*this, settings, dpi, ocgStates);
    renderer = own.get();
  }
  renderer->PageBox = pageBox;
  renderer->OutputKind = outputKind;
  renderer->PageDictionary = PageByNumber(page);
  if (format == kExportEMFPlus) renderer->SetEMFPlusStream(&stream);
  if (format == kExportHTMLCanvas) renderer->SetHTMLCanvasStream(&stream);
  lastPageDrawnWhole_ = true;
  try {
    renderer->RenderPage();
    lastPageDrawnWhole_ = !renderer->ContentIncomplete && !pagesMissingContent_.contains(page);
    // The page's pictures and other per-page caches go before its picture
    // is written, so that they and the written picture are never held at
    // once.
    if (renderer == pictureRenderer_.get()) renderer->ClearResourceCaches();
    WriteRenderedPage(*renderer, format, stream, settings, jpegQuality, dpi, 0, false);
  } catch (...) {
    // A page that failed half-way leaves nothing behind for the next.
    if (renderer == pictureRenderer_.get()) pictureRenderer_.reset();
    throw;
  }
  if (renderer == pictureRenderer_.get()) {
    const TBitmap* bitmap = renderer->Bitmap.get();
    if (bitmap && int64_t{bitmap->Width()} * bitmap->Height() * 4 > kKeptPageBitmapBytes)
      renderer->Bitmap = std::make_unique<TBitmap>(0, 0, TPixelFormat::pf24bit);
  }
  return 1;
}

int32_t TPDFPageTree::ExportPagesToFiles(int32_t first, int32_t last, const TOPLOCGStateList& ocgStates,
                                         int32_t transparentColor, bool useTransparentColor,
                                         const TGDIPlusSettings& settings, const std::u16string& fileTemplate,
                                         int32_t jpegQuality, int32_t format, double dpi) {
  if (!ExportFormatKnown(format)) return 0;
  if (first > last) return 1;
  std::unique_ptr<TPDFRenderer> renderer = MakeRenderer(*this, settings, dpi, ocgStates);
  renderer->OutputKind = ExportOutputKind(format);
  for (int32_t page = first; page <= last; ++page) {
    // Each page file replaces a file of its name only when complete: a
    // failed page leaves neither a part of it nor a damaged old file.
    TReplacingFileStream file(ExportFileName(fileTemplate, page));
    renderer->ClearResourceCaches();
    renderer->PageDictionary = PageByNumber(page);
    renderer->SetEMFPlusStream(format == kExportEMFPlus ? &file : nullptr);
    renderer->SetHTMLCanvasStream(format == kExportHTMLCanvas ? &file : nullptr);
    struct StreamsRelease {
      TPDFRenderer& Renderer;
      ~StreamsRelease() {
        Renderer.SetEMFPlusStream(nullptr);
        Renderer.SetHTMLCanvasStream(nullptr);
      }
    } release{*renderer};
    renderer->RenderPage();
    WriteRenderedPage(*renderer, format, file, settings, jpegQuality, dpi, transparentColor, useTransparentColor);
    file.Commit();
    if (page == last) break;  // last may be the largest integer
  }
  return 1;
}

int32_t TPDFPageTree::PrintPageRange(TOPLPrinter& printer, int32_t first, int32_t last,
                                     const TOPLOCGStateList& ocgStates, const TGDIPlusSettings& settings,
                                     uint8_t options) {
  return PrintPages(printer, std::to_string(first) + "-" + std::to_string(last), ocgStates, settings, options);
}

int32_t TPDFPageTree::PrintPages(TOPLPrinter& printer, const std::string& range, const TOPLOCGStateList& ocgStates,
                                 const TGDIPlusSettings& settings, uint8_t options) {
  TOrvelPDFPageList pages;
  ParsePageRange(range, 1, PageCount(), false, false, false, true, false, pages);
  if (pages.empty()) return 0;
  std::unique_ptr<TPDFRenderer> renderer = MakeRenderer(*this, settings, printer.GetDPI(), ocgStates);
  renderer->OutputKind = 4;
  renderer->Printer = &printer;
  const uint8_t scaling = options & 0x0F;
  renderer->PrintScaling = scaling == 1 ? 1 : scaling == 2 ? 2 : 0;
  renderer->PrintAutoRotate = (options & 0x10) != 0;
  bool firstPage = true;
  for (int32_t page : pages) {
    if (!firstPage) printer.NewPage();
    firstPage = false;
    renderer->ClearResourceCaches();
    renderer->PageDictionary = PageByNumber(page);
    renderer->RenderPage();
  }
  return 1;
}
