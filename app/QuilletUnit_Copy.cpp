// Copying the crop area or the shown page to the clipboard: as text, as the
// picture shown, or as a picture rendered again at the resolution chosen in
// the crop preview dialog.
#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>

#include "BitmapImage.h"
#include "CropPreviewUnit.h"
#include "AppText.h"
#include "EngineSeam.h"
#include "FlipReverseRotateLibrary.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"


QString TForm1::GetCropText() {
  if (PdfEngine == nullptr) return {};
  std::u16string text;
  // With the tool on but no rectangle drawn, text and picture alike are
  // the whole page's.
  if (CropAreaDrawn()) {
    const TCropAreaInches area = CropAreaInInches();
    PdfEngine->SelectUnitSystem(2);
    PdfEngine->SelectOriginCorner(1);
    PdfEngine->SetTextCaptureArea(area.Left, area.Top, area.Width, area.Height);
    text = PdfEngine->ExtractPageText(8);
  } else {
    // The password that opened the document opens the file again.
    text = PdfEngine->ReadFilePageText(W(PdfFileName), W(DocumentPassword), CurrentPage, 8);
  }
  CheckFileUnchanged();
  return TrimText(Q(text));
}

void TForm1::Copy1Click() {
  if (TempFileStem.isEmpty()) return;
  const QString text = GetCropText();
  if (text.isEmpty()) return;
  QGuiApplication::clipboard()->setText(WithLineFeeds(text));
  ShowStatus("Text copied to clipboard.");
}

void TForm1::CutCropArea(TBitmap& bitmap, double dpi) const {
  const TCropArea a = CropAreaAtDpi(dpi);
  // The block is copied within the bitmap's bounds; parts of the area that
  // lie outside the rendering stay white.
  TBitmap cut(std::max(a.Width, 0), std::max(a.Height, 0), TPixelFormat::pf24bit);
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  for (int32_t y = 0; y < cut.Height(); ++y) std::memset(cut.ScanLine(y), 255, size_t(cut.Width()) * 3);
  const int32_t x0 = std::max(a.Left, 0), y0 = std::max(a.Top, 0);
  const int32_t x1 = std::min<int64_t>(int64_t(a.Left) + a.Width, bitmap.Width());
  const int32_t y1 = std::min<int64_t>(int64_t(a.Top) + a.Height, bitmap.Height());
  for (int32_t y = y0; y < y1; ++y)
    if (x1 > x0)
      std::memcpy(cut.ScanLine(y - a.Top) + size_t(x0 - a.Left) * 3, bitmap.ScanLine(y) + size_t(x0) * 3,
                  size_t(x1 - x0) * 3);
  bitmap = std::move(cut);
}

std::unique_ptr<TBitmap> TForm1::CropPicture() const {
  // The clean page is the view without the crop tool's dashed frame.
  const TBitmap* source = CleanPageBitmap ? CleanPageBitmap.get() : ViewPicture.get();
  if (source == nullptr) return nullptr;
  auto bitmap = std::make_unique<TBitmap>(*source);
  if (bitmap->PixelFormat() != TPixelFormat::pf24bit) bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  if (CropAreaDrawn()) CutCropArea(*bitmap, ViewDpi);
  return bitmap;
}

bool TForm1::Copyasimage2Click(bool applyTurns, bool quiet) {
  if (TempFileStem.isEmpty()) return false;
  std::unique_ptr<TBitmap> bitmap = CropPicture();
  if (!bitmap || bitmap->Empty()) return false;
  if (applyTurns && PreviewQuarterTurns != 0) RotateBitmap(*bitmap, PreviewQuarterTurns * 90);
  QGuiApplication::clipboard()->setImage(BitmapToImage(*bitmap));
  if (!quiet) ShowStatus("Image copied to clipboard.");
  return true;
}

void TForm1::Copyasimage3Click() {
  if (TempFileStem.isEmpty()) return;
  // An empty crop is dropped, the preview starts unturned, and the status bar asks for a size.
  ShowStatus("Preparing ...");
  DropEmptyCrop();
  ShowStatus("Adjust image size and/or DPI");
  PreviewQuarterTurns = 0;
  // Only OK copies: Cancel and the close box leave the clipboard alone.
  {
    TForm5 form(this);
    if (PreviewDialogExecute) PreviewDialogExecute(form);
    else form.exec();
    if (form.Cancelled || form.result() != QDialog::Accepted) {
      ShowStatus("Cancelled by user.");
      return;
    }
  }
  // At a resolution other than the view's the page is drawn anew, cut and turned.
  const int32_t d = PreviewDpi;
  bool copied = false;
  if (d != ViewDpi && d > 0) {
    std::unique_ptr<TBitmap> bitmap = RenderViewPage(d);
    if (CropToolOn()) CutCropArea(*bitmap, d);
    if (PreviewQuarterTurns != 0) RotateBitmap(*bitmap, PreviewQuarterTurns * 90);
    if (!bitmap->Empty()) {
      QGuiApplication::clipboard()->setImage(BitmapToImage(*bitmap));
      copied = true;
    }
  }
  // At the view's resolution the picture shown is copied.
  if (d == ViewDpi) {
    copied = Copyasimage2Click(true, false);
    if (copied) ShowStatus("Image copied to clipboard.");
  }
  if (!copied) {
    ShowStatus("Ready.");
    return;
  }
  // The status bar says whether the copy is smaller or larger than the view.
  if (d < ViewDpi) ShowStatus("Reduced image copied to clipboard.");
  else if (d > ViewDpi) ShowStatus("Enlarged image copied to clipboard.");
}

namespace {

// Longest name built from crop text, in characters: with a date and an
// extension it stays well below the 255 bytes of a file name.
constexpr qsizetype kMaxCropNameLength = 120;

}  // namespace

QString TForm1::CropTextForFileName(int32_t maxLength) {
  // Without text the name is made of the date and time.
  QString result = "UnRecognizedText__" + QDateTime::currentDateTime().toString("yyyy_MM_dd-HH_mm_ss");
  // The text in the crop area.
  QString t = GetCropText();
  if (t.isEmpty()) return result;
  // Commas and full stops become blanks.
  t.replace(',', ' ');
  t.replace('.', ' ');
  // Signs that a file name cannot carry become blanks; the name stops at the first blank past maxLength.
  static const QString kSigns = QStringLiteral("~#$%&/\\+-:@^;*?\"<>|'\r\n");
  QString built;
  for (QChar c : t) {
    if (c == ' ' && built.size() >= maxLength) break;
    // A word that crosses the limit is kept whole, but a name never grows
    // past what a file system takes.
    if (built.size() >= kMaxCropNameLength) break;
    // Control characters have no place in a file name either.
    built += kSigns.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(' ') : c;
  }
  // One left-to-right pass: three blanks become two.
  built.replace("  ", " ");
  built = TrimText(built);
  if (!built.isEmpty()) result = built;
  return result;
}
