#include "CorvanPDFLibrary1111.h"

#include <cwctype>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryPrinting.h"
#include "CorvanPDFLibraryText.h"
#include "Printers.h"
#include "Rtl.h"

namespace {

constexpr double kMillimetreFactor = 0.35277777777777775;
constexpr double kInchFactor = 1.0 / 72;
constexpr uint16_t kReadDenyWrite = 0x20;
// Packed print options: bits 8 and up hold a print title's position + 450.
constexpr int32_t kPrintTitleBase = 450;

std::u16string LowerCaseWide(const std::u16string& text) {
  std::u16string lower = text;
  for (char16_t& c : lower) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  return lower;
}

}  // namespace

// Selects the remembered page again when an export or a print job ends,
// also when it raised.
struct TOrvelPDF::TPageRestorer {
  TOrvelPDF& Owner;
  TPDFDocument& Document;
  int32_t Page;
  TPageRestorer(TOrvelPDF& owner, TPDFDocument& document)
      : Owner(owner), Document(document), Page(owner.ServiceSelectedPageNumber(document)) {}
  ~TPageRestorer() {
    try {
      Owner.ServiceSelectPage(Document, Page);
    } catch (...) {
      // The job's own exception, if any, is the one the caller sees.
    }
  }
};

// ---------------------------------------------------------------------------
// Pages and units.

int32_t TOrvelPDF::GetPageTotal() { return ServicePageCount(*selectedDocument_); }

int32_t TOrvelPDF::SetCurrentPage(int32_t page) {
  TPDFDocument& document = *selectedDocument_;
  const int32_t count = ServicePageCount(document);
  ServiceSelectPage(document, page >= 1 && page <= count ? page : ServiceSelectedPageNumber(document));
  const double size = ServiceTextSize(document);
  if (currentFont_ != nullptr) SelectFontHandle(HandleOfObject(currentFont_));
  if (size > 0) ApplyTextSize(size);
  return ServiceSelectedPageNumber(document) == page ? 1 : 0;
}

int32_t TOrvelPDF::GetCurrentPageNumber() { return ServiceSelectedPageNumber(*selectedDocument_); }

double TOrvelPDF::MediaWidthInUnits() {
  double width = 0, height = 0;
  ServiceMediaSize(*selectedDocument_, width, height);
  return width * View().UnitFactor;
}

double TOrvelPDF::MediaHeightInUnits() {
  double width = 0, height = 0;
  ServiceMediaSize(*selectedDocument_, width, height);
  return height * View().UnitFactor;
}

int32_t TOrvelPDF::SelectUnitSystem(int32_t units) {
  View().UnitFactor = units == 1 ? kMillimetreFactor : units == 2 ? kInchFactor : 1.0;
  return 1;
}

int32_t TOrvelPDF::SelectOriginCorner(int32_t corner) {
  View().OriginCorner = corner >= 0 && corner <= 3 ? corner : 0;
  return 1;
}

double TOrvelPDF::UnitsToPoints(double length) { return length / View().UnitFactor; }

double TOrvelPDF::HorzUnitsToPoints(double x) {
  const TDocumentView& view = View();
  const double points = x / view.UnitFactor;
  if (view.OriginCorner != 2 && view.OriginCorner != 3) return points;
  double width = 0, height = 0;
  ServiceMediaSize(*selectedDocument_, width, height);
  return width - points;
}

double TOrvelPDF::VertUnitsToPoints(double y) {
  const TDocumentView& view = View();
  const double points = y / view.UnitFactor;
  if (view.OriginCorner != 1 && view.OriginCorner != 2) return points;
  double width = 0, height = 0;
  ServiceMediaSize(*selectedDocument_, width, height);
  return height - points;
}

int32_t TOrvelPDF::SetTextCaptureArea(double left, double top, double width, double height) {
  TOrvelCaptureArea& area = View().CaptureArea;
  if (width == 0 || height == 0) {
    area.On = false;
    return 2;
  }
  area.Left = HorzUnitsToPoints(left);
  area.Top = VertUnitsToPoints(top);
  area.Width = UnitsToPoints(width);
  area.Height = UnitsToPoints(height);
  area.On = true;
  return 1;
}

const TOrvelCaptureArea& TOrvelPDF::TextCaptureArea() { return View().CaptureArea; }

// ---------------------------------------------------------------------------
// Page text.

std::u16string TOrvelPDF::ExtractPageText(int32_t textKind) {
  lastError_ = 0;
  if (textKind < 0 || textKind > 8) return std::u16string();
  return ServicePageText(*selectedDocument_, textKind);
}

std::u16string TOrvelPDF::ReadFilePageText(const std::u16string& fileName, const std::u16string& password,
                                           int32_t page, int32_t textKind) {
  std::u16string result;
  lastError_ = 0;
  try {
    std::unique_ptr<TStream> file = OpenWideFileStream(fileName, kReadDenyWrite);
    result = ServiceReadFilePageText(*file, password, page, textKind);
  } catch (const std::exception&) {
    lastError_ = kOrvelErrorFile;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Export.

int32_t TOrvelPDF::ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream) {
  TPDFDocument& document = *selectedDocument_;
  TPageRestorer restorer(*this, document);
  const int32_t count = ServicePageCount(document);
  if (page < 1) page = 1;
  if (page > count) page = count;
  const TPDFPageSource source = ServicePageSource(document);
  ::ExportPageToStream(source, page, format, nullptr, pageBox_, stream, renderingSettings_, jpegQuality_,
                       dpi * dpiScale_);
  return 1;
}

int32_t TOrvelPDF::ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                                      const std::u16string& fileName) {
  TPDFDocument& document = *selectedDocument_;
  TPageRestorer restorer(*this, document);
  if (lastPage < firstPage) std::swap(firstPage, lastPage);
  if (firstPage <= 0) firstPage = 1;
  const int32_t count = ServicePageCount(document);
  if (lastPage > count) lastPage = count;
  const TPDFPageSource source = ServicePageSource(document);
  ::ExportPagesToFiles(source, firstPage, lastPage, nullptr, 0xFFFFFF, false, renderingSettings_, fileName,
                       jpegQuality_, format, dpi * dpiScale_);
  return 1;
}

// ---------------------------------------------------------------------------
// Printing.

int32_t TOrvelPDF::PackPrintOptions(int32_t pageScaling, int32_t autoRotateAndCentre, const std::u16string& title) {
  printTitles_.Add(WideToUTF8(title));
  const int32_t n = printTitles_.GetCount();
  int32_t options = pageScaling & 0xF;
  if (autoRotateAndCentre != 0) options |= 0x10;
  if (autoRotateAndCentre == -1) options |= 0x20;
  // A position past the integer's reach is left out rather than overflow.
  const int64_t position = static_cast<int64_t>(n) + kPrintTitleBase - 1;
  if (position <= 0x7FFFFF) options |= static_cast<int32_t>(position << 8);
  return options;
}

int32_t TOrvelPDF::PrintPageRangeOnPrinter(TPrinter& printer, int32_t firstPage, int32_t lastPage,
                                           int32_t options) {
  TPDFDocument& document = *selectedDocument_;
  TPageRestorer restorer(*this, document);
  int32_t result = 1;
  if (firstPage < 1) firstPage = 1;
  if (lastPage < firstPage) lastPage = firstPage;
  const int32_t count = ServicePageCount(document);
  if (lastPage > count) lastPage = count;

  TOPLPrinter target(&printer, false, u"");
  std::string title = kOrvelDefaultPrintTitle;
  if ((options & 0xFFFFFF) >= kPrintTitleBase << 8) {
    const int32_t i = ((options >> 8) & 0xFFFF) - kPrintTitleBase;
    if (i < printTitles_.GetCount()) title = printTitles_.GetString(i);
  }
  target.SetTitle(title);
  target.BeginDoc();
  if (!target.IsPrinting()) return 0;
  if (TCanvas* canvas = target.GetCanvas()) {
    canvas->Font.Name = "Arial";
    canvas->Font.SetSize(12);
    canvas->Brush.Style = TBrushStyle::bsClear;
  }
  const TPDFPageSource source = ServicePageSource(document);
  try {
    if (::PrintPageRange(source, target, firstPage, lastPage, nullptr, renderingSettings_,
                         static_cast<uint8_t>(options & 0xFF)) == 0)
      result = 0;
  } catch (...) {
    target.EndDoc();
    throw;
  }
  target.EndDoc();
  return result;
}

int32_t TOrvelPDF::PrintPageRangeByName(const std::u16string& printerName, int32_t firstPage, int32_t lastPage,
                                        int32_t options) {
  if (!PrinterNameExists(printerName)) return 0;
  TPrinter& printer = ActivePrinter();
  printer.SetPrinterName(WideToUTF8(printerName));
  return PrintPageRangeOnPrinter(printer, firstPage, lastPage, options);
}

bool TOrvelPDF::PrinterNameExists(const std::u16string& printerName) {
  TOrvelPDFStringList names;
  GetPrinterNames(names);
  const std::u16string wanted = LowerCaseWide(printerName);
  for (int32_t i = 0; i < names.GetCount(); ++i)
    if (LowerCaseWide(UTF8ToWide(names.GetString(i))) == wanted) return true;
  return false;
}

TPrinter& TOrvelPDF::ActivePrinter() { return ownPrinter_ ? *ownPrinter_ : Printer(); }

// ---------------------------------------------------------------------------
// Writing text.

int32_t TOrvelPDF::AddBuiltInFont(int32_t standardFontIndex) {
  if (standardFontIndex < 0 || standardFontIndex > 13) return 0;
  TPDFFont* font = ServiceAddStandardFont(*selectedDocument_, standardFontIndex);
  if (font == nullptr) return 0;
  const int32_t handle = HandleOfObject(font);
  SelectFontHandle(handle);
  return handle;
}

int32_t TOrvelPDF::SelectFontHandle(int32_t handle) {
  TPDFFont* font = FontFromHandle(handle);
  if (font == nullptr || !ServiceOwnsFont(*selectedDocument_, font)) return 0;
  currentFont_ = font;
  ServiceUseFont(*selectedDocument_, font, 12);
  return 1;
}

int32_t TOrvelPDF::GetSelectedFontHandle() { return currentFont_ ? HandleOfObject(currentFont_) : 0; }

void TOrvelPDF::EnsureFontSelected() {
  if (currentFont_ == nullptr || ServiceWritingFontCount(*selectedDocument_) == 0) AddBuiltInFont(4);
}

int32_t TOrvelPDF::ApplyTextSize(double size) {
  EnsureFontSelected();
  if (currentFont_ == nullptr) return 0;
  ServiceUseFont(*selectedDocument_, currentFont_, size > 0 ? size : 1);
  return 1;
}

double TOrvelPDF::CurrentTextSize() { return ServiceTextSize(*selectedDocument_); }

int32_t TOrvelPDF::DrawTextAt(double x, double y, const std::u16string& text) {
  if (text.empty()) return 1;
  EnsureFontSelected();
  const double px = HorzUnitsToPoints(x);
  const double py = VertUnitsToPoints(y);
  if (currentFont_ != nullptr) ServiceDrawText(*selectedDocument_, currentFont_, px, py, text);
  return 1;
}
