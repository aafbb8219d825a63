#include <algorithm>
#include <cmath>
#include <cwctype>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryPainter.h"
#include "CorvanPDFLibraryPrinting.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Files.h"
#include "Printers.h"
#include "Rtl.h"

namespace {

constexpr double kMillimetreFactor = 0.35277777777777775;
constexpr double kInchFactor = 1.0 / 72;
constexpr uint16_t kReadDenyWrite = 0x20;
// Packed print options: bits 8 and up hold a print title's position + 450.
constexpr int32_t kPrintTitleBase = 450;

// The selected page as the view shows it: the page box within the MediaBox,
// turned clockwise by the page's /Rotate, as the renderer draws it.
struct TShownPage {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  int32_t Rotation = 0;
  double Width() const { return Rotation % 180 == 0 ? X2 - X1 : Y2 - Y1; }
  double Height() const { return Rotation % 180 == 0 ? Y2 - Y1 : X2 - X1; }
  // Page space of a point given in points from the shown page's top-left
  // corner.
  void ToPageSpace(double u, double v, double& x, double& y) const {
    switch (Rotation) {
      case 90: x = X1 + v, y = Y1 + u; break;
      case 180: x = X2 - u, y = Y1 + v; break;
      case 270: x = X2 - v, y = Y2 - u; break;
      default: x = X1 + u, y = Y2 - v; break;
    }
  }
};

TShownPage ShownPage(TPDFDictionary* page, int32_t pageBox) {
  // The renderer reads the boxes and the turn the way it draws them.
  TPDFRenderer renderer(nullptr);
  renderer.PageDictionary = page;
  renderer.PageBox = pageBox;
  TShownPage shown;
  renderer.GetDrawnBox(shown.X1, shown.Y1, shown.X2, shown.Y2);
  TPDFObject* rotate = renderer.FindInheritedValue(page, "Rotate");
  if (rotate != nullptr && rotate->KindTag() == 'n') {
    const int32_t turns = static_cast<TPDFNumeric*>(rotate)->AsInteger() / 90 % 4;
    shown.Rotation = (turns < 0 ? turns + 4 : turns) * 90;
  }
  return shown;
}

std::u16string LowerCaseWide(const std::u16string& text) {
  std::u16string lower = text;
  for (char16_t& c : lower) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  return lower;
}

}  // namespace

// Selects the remembered page again when an export or a print job ends,
// also when it raised.
struct TOrvelPDF::TPageRestorer {
  TPDFDocument& Document;
  int32_t Page;
  explicit TPageRestorer(TPDFDocument& document)
      : Document(document), Page(document.PageTree->SelectedPageNumber()) {}
  ~TPageRestorer() {
    try {
      Document.PageTree->SelectPage(Page);
    } catch (...) {
      // The job's own exception, if any, is the one the caller sees.
    }
  }
};

// ---------------------------------------------------------------------------
// Pages and units.

int32_t TOrvelPDF::GetPageTotal() { return Tree().PageCount(); }

int32_t TOrvelPDF::SetCurrentPage(int32_t page) {
  // Nothing is read of a file that changed since it was opened.
  if (FileChanged()) return 0;
  // Out of range, the selected page is selected again.
  Tree().SelectPage(page);
  const double size = CurrentTextSize();
  if (currentFont_ != nullptr) SelectFontHandle(HandleOfObject(currentFont_));
  if (size > 0) ApplyTextSize(size);
  return Tree().SelectedPageNumber() == page ? 1 : 0;
}

int32_t TOrvelPDF::GetCurrentPageNumber() { return Tree().SelectedPageNumber(); }

double TOrvelPDF::PageWidth() { return Tree().PageWidth(); }

double TOrvelPDF::PageHeight() { return Tree().PageHeight(); }

double TOrvelPDF::MediaWidthInUnits() { return PageWidth() * View().UnitFactor; }

double TOrvelPDF::MediaHeightInUnits() { return PageHeight() * View().UnitFactor; }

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
  return PageWidth() - points;
}

double TOrvelPDF::VertUnitsToPoints(double y) {
  const TDocumentView& view = View();
  const double points = y / view.UnitFactor;
  if (view.OriginCorner != 1 && view.OriginCorner != 2) return points;
  return PageHeight() - points;
}

int32_t TOrvelPDF::SetTextCaptureArea(double left, double top, double width, double height) {
  TDocumentView& view = View();
  TPDFTextExtractionSettings& settings = view.TextSettings;
  if (width == 0 || height == 0) {
    settings.CaptureAreaOn = 0;
    return 2;
  }
  // The corners as the page is shown, in points from its top-left corner;
  // then in page space, where the turn may swap and mirror them.
  TPDFDictionary* page = Tree().SelectedPage();
  const TShownPage shown = page != nullptr ? ShownPage(page, pageBox_) : TShownPage();
  const double f = view.UnitFactor;
  double u = left / f, v = top / f;
  if (view.OriginCorner == 2 || view.OriginCorner == 3) u = shown.Width() - u;
  if (view.OriginCorner == 0 || view.OriginCorner == 3) v = shown.Height() - v;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  shown.ToPageSpace(u, v, x1, y1);
  shown.ToPageSpace(u + width / f, v + height / f, x2, y2);
  settings.CaptureAreaOn = 1;
  settings.AreaLeft = std::min(x1, x2);
  settings.AreaTop = std::max(y1, y2);
  settings.AreaWidth = std::fabs(x2 - x1);
  settings.AreaHeight = std::fabs(y2 - y1);
  return 1;
}

TOrvelCaptureArea TOrvelPDF::TextCaptureArea() {
  const TPDFTextExtractionSettings& settings = View().TextSettings;
  TOrvelCaptureArea area;
  area.On = settings.CaptureAreaOn != 0;
  area.Left = settings.AreaLeft;
  area.Top = settings.AreaTop;
  area.Width = settings.AreaWidth;
  area.Height = settings.AreaHeight;
  return area;
}

// ---------------------------------------------------------------------------
// Page text.

std::u16string TOrvelPDF::ExtractPageText(int32_t textKind) {
  lastError_ = 0;
  std::u16string text;
  if (textKind < PDFTextTypeFirst || textKind > PDFTextTypeLast || FileChanged()) return text;
  TPDFPageTree& tree = Tree();
  if (textKind < 3) {
    tree.PageText(textKind, nullptr, text);
    // Text read while the file changed is not the document's.
    if (FileChanged()) text.clear();
    return text;
  }
  const TDocumentView& view = View();
  TPDFTextFunnel funnel;
  funnel.OriginCorner = view.OriginCorner;
  funnel.UnitScale = view.UnitFactor;
  funnel.MediaWidth = tree.PageWidth();
  funnel.MediaHeight = tree.PageHeight();
  ApplyTextExtractionSettings(funnel, view.TextSettings, textKind, true);
  tree.PageText(textKind, &funnel, text);
  if (FileChanged()) text.clear();
  return text;
}

struct TOrvelPDF::TFileTextSession {
  std::u16string FileName, Password;
  TOrvelPDFFileIdentity Identity;  // of the file the reader reads
  std::unique_ptr<TStream> File;
  std::unique_ptr<TSmartPDFReader> Reader;
  std::unique_ptr<TSmartPDFInfo> Info;
  std::unique_ptr<TSmartPDFDocument> Document;
  // Pages read through it; after kPages the reader starts afresh, so that
  // what it has gathered of a long document stays bounded.
  static constexpr int32_t kPages = 64;
  int32_t Pages = 0;
};

namespace {

// Whether the file a fast reader reads may have been written since it was
// opened. A change that leaves its bytes alone (mode, times, links, a move)
// is none: the identity it gives the file is the session's from then on.
template <typename TSession>
bool FileTextChanged(TSession& session) {
  const HANDLE handle = static_cast<const TOrvelPDFWideFileStream&>(*session.File).Handle;
  TOrvelPDFFileIdentity now;
  if (FileMayHaveBeenWritten(handle, session.Identity, now)) return true;
  if (now != session.Identity) {
    FILE_CHANGE_COUNTS counts{};
    GetFileChangeCounts(handle, &counts, TRUE);
    if (counts.Writes != 0) return true;
    session.Identity = now;
  }
  return false;
}

}  // namespace

bool TOrvelPDF::LoadedFilePageText(const std::u16string& fileName, const std::u16string& password, int32_t page,
                                   int32_t textKind, std::u16string& text) {
  text.clear();
  try {
    // The open document of the file serves when it is still the file's
    // (checked by the caller); otherwise the file is loaded for this call.
    TPDFDocument* document = DocumentOfFile(fileName);
    std::unique_ptr<TPDFDocument> loaded;
    if (document == nullptr) {
      std::unique_ptr<TOrvelPDFWideFileStream> file = OpenWideFileStream(fileName, kReadDenyWrite);
      loaded = std::make_unique<TPDFDocument>();
      loaded->ParseMode = documentParseMode_;
      if (loaded->LoadFromStream(*file, password) != 0) return false;
      document = loaded.get();
    }
    TPDFPageTree& tree = *document->PageTree;
    if (page < 1 || page > tree.PageCount()) return false;
    TPageRestorer restorer(*document);
    tree.SelectPage(page);
    if (tree.SelectedPageNumber() != page) return false;
    // As the fast reader: type 1 is type 2, the funnel measures in points
    // from the bottom-left corner with the file-text settings.
    const int32_t type = textKind == 1 ? 2 : textKind;
    if (type < 3 || type > 8) {
      tree.PageText(type, nullptr, text);
      return true;
    }
    TPDFTextFunnel funnel;
    funnel.MediaWidth = tree.PageWidth();
    funnel.MediaHeight = tree.PageHeight();
    ApplyTextExtractionSettings(funnel, fileTextSettings_, type, false);
    tree.PageText(type, &funnel, text);
    return true;
  } catch (const std::exception&) {
    text.clear();
    return false;
  }
}

std::u16string TOrvelPDF::ReadFilePageText(const std::u16string& fileName, const std::u16string& password,
                                           int32_t page, int32_t textKind) {
  std::u16string result;
  lastError_ = 0;
  // Where the fast reader cannot read the file or the page (it does not
  // repair), or reads no text of it, the page is read the way an opened
  // document reads it: a page that has text never gives an empty copy.
  const auto readLoaded = [&]() {
    if (textKind < PDFTextTypeFirst || textKind > PDFTextTypeLast) return;
    std::u16string loaded;
    if (!LoadedFilePageText(fileName, password, page, textKind, loaded)) return;
    lastError_ = 0;
    result = std::move(loaded);
  };
  try {
    // The file is looked at through the handle that reads it: a name may
    // give another file a moment later.
    std::unique_ptr<TOrvelPDFWideFileStream> file = OpenWideFileStream(fileName, kReadDenyWrite);
    const TOrvelPDFFileIdentity identity = TOrvelPDFFileIdentity::OfHandle(file->Handle);
    // The file of an open document is read only while it is still the file
    // that document was read from (or that its own save made): else the
    // text would be another document's.
    if (TPDFDocument* opened = DocumentOfFile(fileName);
        opened != nullptr && opened->FileIdentity.Known && !opened->FileStillItsOwn(identity, file->Handle)) {
      fileTextSession_.reset();
      lastError_ = kOrvelErrorFileChanged;
      return result;
    }
    // The reader kept from the last call serves while it reads the same,
    // unchanged file under the same name with the same password.
    std::shared_ptr<TFileTextSession> session = fileTextSession_;
    if (session == nullptr || !identity.Known || session->FileName != fileName || session->Password != password ||
        !session->Identity.SameFile(identity) || FileTextChanged(*session) ||
        session->Pages >= TFileTextSession::kPages) {
      fileTextSession_.reset();
      session = std::make_shared<TFileTextSession>();
      session->Identity = identity;
      // Where no watch can be had, the identity alone tells of changes.
      WatchFileChanges(file->Handle);
      session->File = std::move(file);
      session->Reader = std::make_unique<TSmartPDFReader>(session->File.get());
      if (session->Reader->OpenError != 0) {
        lastError_ = kOrvelErrorStructure;
        readLoaded();
        return result;
      }
      session->Info = std::make_unique<TSmartPDFInfo>(session->Reader.get(), false, password);
      TSmartPDFInfo& info = *session->Info;
      // Only the standard security handler is known, and only a password it
      // accepts opens the file (any where only attachments need one).
      if (info.Encrypted != 0 && (info.Encrypted != 1 || !info.Opens(password))) {
        lastError_ = kOrvelErrorPassword;
        return result;
      }
      info.SetPassword(password);
      session->Document = std::make_unique<TSmartPDFDocument>(session->Reader.get());
      session->Document->Info = &info;
      session->Document->KeepFonts = true;
      session->FileName = fileName;
      session->Password = password;
      if (identity.Known) fileTextSession_ = session;
    }
    ++session->Pages;
    TSmartPDFDocument& document = *session->Document;
    // A page outside the document has no text; a page within it that the
    // reader cannot reach (it does not repair damaged files), or a file
    // without a readable page tree, is an unreadable structure, not an
    // empty page.
    TPDFIndRef* pageRef = document.PageByNumber(page);
    if (pageRef == nullptr) {
      const int32_t count = session->Info->PageCount;
      if (count <= 0 || (page >= 1 && page <= count)) {
        lastError_ = kOrvelErrorStructure;
        readLoaded();
      }
      return result;
    }
    document.PageText(pageRef, textKind, result, &fileTextSettings_);
    // The file changed while the reader read it: what it read is no page.
    if (FileTextChanged(*session)) {
      fileTextSession_.reset();
      result.clear();
      lastError_ = kOrvelErrorFileChanged;
      return result;
    }
    if (result.empty()) readLoaded();
  } catch (const std::exception&) {
    // What the reader holds after a failure is not used again.
    fileTextSession_.reset();
    lastError_ = kOrvelErrorFile;
    readLoaded();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Export.

int32_t TOrvelPDF::ExportPageToStream(double dpi, int32_t page, int32_t format, TStream& stream) {
  // A page of a file that changed is neither read nor drawn.
  if (FileChanged()) return 0;
  TPDFDocument& document = *selectedDocument_;
  TPageRestorer restorer(document);
  const int32_t count = document.PageTree->PageCount();
  if (page < 1) page = 1;
  if (page > count) page = count;
  TOPLOCGStateList states;
  document.GetViewOCGStates(states);
  // What the page read of a mapped file is given back when it is done: a
  // large document paged through holds no more of its file than a page's
  // worth.
  struct ReadPagesRelease {
    const TPDFDocument& Document;
    ~ReadPagesRelease() { Document.FileData.ReleaseReadPages(); }
  } release{document};
  // Nor does it keep the objects the page alone needed: they are read
  // again when the page is shown again.
  struct PageObjectsRelease {
    TPDFDocument& Document;
    int32_t Page;
    ~PageObjectsRelease() {
      try {
        Document.ForgetPageObjects(Page);
      } catch (...) {
        // What could not be let go of stays as it would have.
      }
    }
  } pageObjects{document, page};
  // The file was checked just now and is checked again when the page is
  // drawn: the objects read in between need no check of their own.
  struct CheckedPage {
    TPDFDocument& Document;
    ~CheckedPage() { Document.SetCheckedPage(false); }
  } checked{document};
  document.SetCheckedPage(true);
  document.BeginPageObjects();
  lastPageDrawnWhole_ = 1;
  const int32_t result = document.PageTree->ExportPageToStream(page, format, states, pageBox_, stream,
                                                               renderingSettings_, jpegQuality_, dpi * dpiScale_);
  lastPageDrawnWhole_ = document.PageTree->LastPageDrawnWhole() ? 1 : 0;
  // Drawn while the file changed: the picture may show another file.
  return FileChanged() ? 0 : result;
}

int32_t TOrvelPDF::ExportPagesToFiles(double dpi, int32_t firstPage, int32_t lastPage, int32_t format,
                                      const std::u16string& fileName) {
  if (FileChanged()) return 0;
  TPDFDocument& document = *selectedDocument_;
  TPageRestorer restorer(document);
  if (lastPage < firstPage) std::swap(firstPage, lastPage);
  if (firstPage <= 0) firstPage = 1;
  const int32_t count = document.PageTree->PageCount();
  if (lastPage > count) lastPage = count;
  TOPLOCGStateList states;
  document.GetViewOCGStates(states);
  const int32_t result = document.PageTree->ExportPagesToFiles(
      firstPage, lastPage, states, 0xFFFFFF, false, renderingSettings_, fileName, jpegQuality_, format, dpi * dpiScale_);
  return FileChanged() ? 0 : result;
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
  if (FileChanged()) return 0;
  TPDFDocument& document = *selectedDocument_;
  TPageRestorer restorer(document);
  int32_t result = 1;
  if (firstPage < 1) firstPage = 1;
  if (lastPage < firstPage) lastPage = firstPage;
  const int32_t count = document.PageTree->PageCount();
  if (lastPage > count) lastPage = count;
  // A range that begins past the last page has nothing to print: no job is
  // started, and the caller learns it.
  if (firstPage > lastPage) return 0;

  TOPLPrinter target(&printer, false, u"");
  std::string title = kOrvelDefaultPrintTitle;
  if ((options & 0xFFFFFF) >= kPrintTitleBase << 8) {
    const int32_t i = ((options >> 8) & 0xFFFF) - kPrintTitleBase;
    if (i < printTitles_.GetCount()) title = printTitles_.GetString(i);
  }
  target.SetTitle(title);
  target.BeginDoc();
  if (!target.IsPrinting()) return 0;
  // The canvas font and brush every job starts with. (A blank in white would
  // be written at the origin too; it leaves no mark, and the canvas has no
  // text output.)
  if (TCanvas* canvas = target.GetCanvas()) {
    canvas->Font.Name = "Arial";
    canvas->Font.SetSize(12);
    canvas->Brush.Style = TBrushStyle::bsClear;
  }
  TOPLOCGStateList states;
  document.GetPrintOCGStates(states);
  try {
    if (document.PageTree->PrintPageRange(target, firstPage, lastPage, states, renderingSettings_,
                                          static_cast<uint8_t>(options & 0xFF)) == 0)
      result = 0;
  } catch (...) {
    target.EndDoc();
    throw;
  }
  target.EndDoc();
  return FileChanged() ? 0 : result;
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
  TPDFFont* font = selectedDocument_->AddStandardFont(standardFontIndex);
  if (font == nullptr) return 0;
  const int32_t handle = HandleOfObject(font);
  SelectFontHandle(handle);
  return handle;
}

int32_t TOrvelPDF::SelectFontHandle(int32_t handle) {
  TPDFFont* font = FontFromHandle(handle);
  if (font == nullptr || !selectedDocument_->OwnsFont(font)) return 0;
  currentFont_ = font;
  Tree().AddFontResource(font);
  Tree().Painter()->SetFont(font, 12);
  return 1;
}

int32_t TOrvelPDF::GetSelectedFontHandle() { return currentFont_ ? HandleOfObject(currentFont_) : 0; }

void TOrvelPDF::EnsureFontSelected() {
  if (currentFont_ == nullptr || selectedDocument_->FontCount() == 0) AddBuiltInFont(4);
}

int32_t TOrvelPDF::ApplyTextSize(double size) {
  EnsureFontSelected();
  if (currentFont_ == nullptr) return 0;
  Tree().Painter()->SetFont(currentFont_, size > 0 ? size : 1);
  return 1;
}

double TOrvelPDF::CurrentTextSize() { return Tree().Painter()->FontSize(); }

int32_t TOrvelPDF::DrawTextAt(double x, double y, const std::u16string& text) {
  if (text.empty()) return 1;
  EnsureFontSelected();
  const double px = HorzUnitsToPoints(x);
  const double py = VertUnitsToPoints(y);
  // The painter writes into the selected page's content; without a
  // prepared page there is nowhere to write.
  if (currentFont_ != nullptr && Tree().Prepared())
    Tree().Painter()->DrawText(currentFont_->FilterText(text), px, py);
  return 1;
}
