// The document view: opening and closing a document, rendering the current
// page at a resolution fitted to the window, zoom, turning the shown page,
// page navigation, panning and printing.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPainter>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintEngine>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "AppDialogs.h"
#include "BitmapImage.h"
#include "Classes.h"
#include "AppText.h"
#include "EngineSeam.h"
#include "FlipReverseRotateLibrary.h"
#include "Graphics.h"
#include "Printers.h"
#include "Printing.h"
#include "QuilletUnit.h"
#include "QuilletUnit_Background.h"
#include "Rtl.h"

namespace {

// Largest page picture the view renders, in pixels: a zoom or a page size
// that would need more is shown at the largest resolution that fits.
constexpr double kMaxViewPixels = 16.0 * 1024 * 1024;
// Largest picture rendered for a copy, a preview or a file.
constexpr double kMaxRenderPixels = 64.0 * 1024 * 1024;
// Largest page picture drawn at a high-density screen's own pixels; a
// larger one is shown enlarged from the view's picture.
constexpr double kMaxScreenPixels = 32.0 * 1024 * 1024;
// Largest side of the image control.
constexpr double kMaxImageSide = 32000;

int32_t ClampSide(double side) { return static_cast<int32_t>(std::clamp(std::nearbyint(side), 1.0, kMaxImageSide)); }

// The picture cut or widened (with black) to a size, 24 bits a pixel.
std::unique_ptr<TBitmap> SizedCopy(const TBitmap& picture, int32_t width, int32_t height) {
  auto copy = std::make_unique<TBitmap>(picture);
  if (copy->PixelFormat() != TPixelFormat::pf24bit) copy->SetPixelFormat(TPixelFormat::pf24bit);
  copy->SetSize(width, height);
  return copy;
}

// Digits only, not empty, and small enough for an int; -1 otherwise.
int64_t PlainNumber(const QString& text) {
  if (text.isEmpty() || text.size() > 9) return -1;
  for (QChar c : text)
    if (c < '0' || c > '9') return -1;
  return text.toLongLong();
}

}  // namespace

std::unique_ptr<TBitmap> TForm1::RenderPage(int32_t page, double dpi) {
  // A resolution whose picture would pass the pixel budget is lowered to
  // the largest that fits.
  PdfEngine->SelectUnitSystem(2);
  const double w = PdfEngine->MediaWidthInUnits(), h = PdfEngine->MediaHeightInUnits();
  if (w > 0 && h > 0 && dpi * dpi * w * h > kMaxRenderPixels) dpi = std::floor(std::sqrt(kMaxRenderPixels / (w * h)));
  if (!(dpi >= 1)) dpi = 1;
  TMemoryStream stream;
  if (PdfEngine->ExportPageToStream(dpi, page, efBMP, stream) == 0 || stream.Size() == 0) {
    CheckFileUnchanged();
    throw Exception("The page could not be drawn.");
  }
  stream.SetPosition(0);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromStream(stream);
  if (bitmap->PixelFormat() != TPixelFormat::pf24bit) bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  return bitmap;
}

void TForm1::SetImageSize(int32_t width, int32_t height) { Image1->resize(std::max(width, 0), std::max(height, 0)); }

void TForm1::ShowPageBitmap(std::unique_ptr<TBitmap> bitmap, bool rendered) {
  const QSize size = Image1->size();
  ViewQuarterTurns = 0;
  ViewPicture = std::move(bitmap);
  if (rendered) RenderScreenPage();
  ShowViewPicture();
  // The image control keeps the size the fit rules gave it.
  Image1->resize(size);
}

void TForm1::RenderScreenPage() {
  screenPage_ = QImage();
  screenClean_.reset();
  const double ratio = Image1->devicePixelRatioF();
  if (!ViewPicture || !(ratio > 1) ||
      double(ViewPicture->Width()) * ViewPicture->Height() * ratio * ratio > kMaxScreenPixels)
    return;
  // The page at the view's resolution is drawn already: a second drawing
  // that fails leaves it shown enlarged.
  try {
    screenPage_ = BitmapToImage(*RenderPage(CurrentPage, ViewDpi * ratio));
  } catch (const Exception&) {
    screenPage_ = QImage();
    return;
  }
  screenClean_ = std::make_unique<TBitmap>(*ViewPicture);
}

QPixmap TForm1::ViewPixmap() const {
  const QImage view = BitmapToImage(*ViewPicture);
  const int bytes = TBitmap::BitsPerPixel(ViewPicture->PixelFormat()) / 8;
  // The sharp page is shown at the screen's ratio exactly, so that it is
  // not scaled again; the engine's rounding of its size leaves it a pixel
  // or so from twice (or so) the view's picture.
  const double ratio = Image1->devicePixelRatioF();
  const auto near = [ratio](int sharp, int32_t side) { return std::abs(sharp - side * ratio) <= ratio + 1; };
  if (screenPage_.isNull() || !screenClean_ || screenClean_->Width() != ViewPicture->Width() ||
      screenClean_->Height() != ViewPicture->Height() || screenClean_->PixelFormat() != ViewPicture->PixelFormat() ||
      bytes < 3 || view.isNull() || !near(screenPage_.width(), view.width()) ||
      !near(screenPage_.height(), view.height()))
    return QPixmap::fromImage(view);
  // Each pixel of the view's picture that differs from the page as it was
  // drawn (the crop frame's) covers its share of the screen's pixels.
  const double rx = double(screenPage_.width()) / view.width(), ry = double(screenPage_.height()) / view.height();
  QImage sharp = screenPage_;
  const auto screenPixel = [](int32_t i, double ratio, int limit) {
    return std::min(static_cast<int>(std::floor(i * ratio)), limit);
  };
  for (int32_t y = 0; y < view.height(); ++y) {
    const uint8_t* shown = ViewPicture->ScanLine(y);
    const uint8_t* clean = screenClean_->ScanLine(y);
    if (std::memcmp(shown, clean, size_t(view.width()) * bytes) == 0) continue;
    const int top = screenPixel(y, ry, sharp.height()), bottom = screenPixel(y + 1, ry, sharp.height());
    for (int32_t x = 0; x < view.width(); ++x) {
      if (std::memcmp(shown + size_t(x) * bytes, clean + size_t(x) * bytes, size_t(bytes)) == 0) continue;
      const int left = screenPixel(x, rx, sharp.width()), right = screenPixel(x + 1, rx, sharp.width());
      const uchar* rgb = view.constScanLine(y) + 3 * x;
      for (int row = top; row < bottom; ++row)
        for (uchar* out = sharp.scanLine(row) + 3 * left; out < sharp.scanLine(row) + 3 * right; out += 3)
          std::memcpy(out, rgb, 3);
    }
  }
  QPixmap pixmap = QPixmap::fromImage(sharp);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// The resolution at which the page, size in inches, fills the given
// side; within the view's pixel budget and at least 1.
static int32_t FittedDpi(double side, double pageSide, double pageWidth, double pageHeight, int32_t previous) {
  if (!(pageSide > 0) || !(pageWidth > 0) || !(pageHeight > 0)) return std::max(previous, 1);
  double dpi = std::nearbyint(side / pageSide);
  const double largest = std::floor(std::sqrt(kMaxViewPixels / (pageWidth * pageHeight)));
  dpi = std::clamp(dpi, 1.0, std::max(largest, 1.0));
  return static_cast<int32_t>(dpi);
}

// True when a picture rendered at dpi shows a page of width by height
// inches a quarter turned: its sides are nearer to the page's exchanged
// than to its own.
static bool ShowsQuarterTurned(const TBitmap& picture, double width, double height, double dpi) {
  const double w = picture.Width(), h = picture.Height();
  return std::abs(w - height * dpi) + std::abs(h - width * dpi) < std::abs(w - width * dpi) + std::abs(h - height * dpi);
}

std::unique_ptr<TBitmap> TForm1::RenderFittedPage(bool byWidth) {
  // The engine measures the MediaBox unturned, while its pictures show the
  // page turned by its /Rotate: a page shown a quarter turned is fitted by
  // its exchanged sides. Whether a page is shown so is learnt from its first
  // picture and kept for the document.
  PdfEngine->SelectUnitSystem(2);
  PdfEngine->SetCurrentPage(CurrentPage);
  const double mediaWidth = PdfEngine->MediaWidthInUnits(), mediaHeight = PdfEngine->MediaHeightInUnits();
  const auto fitted = [&](bool turned) {
    const double width = turned ? mediaHeight : mediaWidth, height = turned ? mediaWidth : mediaHeight;
    return byWidth ? FittedDpi(Image1->width(), width, width, height, ViewDpi)
                   : FittedDpi(Image1->height(), height, width, height, ViewDpi);
  };
  const auto known = shownTurned_.find(CurrentPage);
  bool turned = known != shownTurned_.end() && known->second;
  int32_t dpi = fitted(turned);
  std::unique_ptr<TBitmap> picture = RenderPage(CurrentPage, dpi);
  if (known == shownTurned_.end()) {
    turned = ShowsQuarterTurned(*picture, mediaWidth, mediaHeight, dpi);
    shownTurned_[CurrentPage] = turned;
    if (turned && fitted(true) != dpi) {
      dpi = fitted(true);
      picture = RenderPage(CurrentPage, dpi);
    }
  }
  ShownPageWhole = PdfEngine->LastPageDrawnWhole() != 0;
  ViewDpi = dpi;
  return picture;
}

void TForm1::ShownPageSize(double& width, double& height) {
  PdfEngine->SelectUnitSystem(2);
  width = PdfEngine->MediaWidthInUnits();
  height = PdfEngine->MediaHeightInUnits();
  const auto known = shownTurned_.find(CurrentPage);
  if (known != shownTurned_.end() && known->second) std::swap(width, height);
}

void TForm1::OpenPdfFile(const QString& fileName) {
  // The open dialog is shown by the command (Open1Click).
  if (PdfEngine == nullptr) return;
  // The status bar says that the document is being opened.
  ShowStatus("Opening PDF document ...");
  // The document is opened before the view lets go of the one it
  // shows: a file that cannot be opened leaves that one as it was.
  QString password;
  bool cancelled = false;
  int32_t opened = PdfEngine->OpenDocumentFile(W(fileName), u"");
  int32_t error = PdfEngine->TakeLastError();
  for (int prompt = 0; opened == 0 && error == 404 && prompt < 3; ++prompt) {
    bool ok = false;
    // After a password that did not open the document, the box says so.
    password = PasswordBox(this, "PDF Password",
                           prompt == 0 ? QString("This PDF document is encrypted. Enter the password to open the document: ")
                                       : QString("The password is not correct. Enter the password to open the document: "),
                           ok);
    // Cancel ends the prompts; the view stays as it was.
    if (!ok) {
      cancelled = true;
      break;
    }
    opened = PdfEngine->OpenDocumentFile(W(fileName), W(password));
    error = PdfEngine->TakeLastError();
  }
  if (opened == 0) {
    if (cancelled) {
      ShowStatus("Ready.");
    } else if (error == 404) {
      Close1Click();
      ShowMessage(this, "Invalid password. Please contact the document owner for the correct password.",
                  TMessageKind::mkWarning);
    } else {
      ShowStatus("Ready.");
      if (QFileInfo::exists(fileName))
        ShowMessage(this, "The file " + QDir::toNativeSeparators(fileName) + " cannot be opened as a PDF document.",
                    TMessageKind::mkError);
      else
        ShowMessage(this, "The file " + QDir::toNativeSeparators(fileName) + " does not exist.", TMessageKind::mkError);
    }
    return;
  }
  DocumentPassword = password;
  PdfFileName = fileName;
  // The preview's turn and an empty crop are forgotten.
  PreviewQuarterTurns = 0;
  DropEmptyCrop();
  QCoreApplication::processEvents();
  // The page scroll bar of the last document goes.
  delete PageScrollBar;
  PageScrollBar = nullptr;
  // The crop tool ends, and the page is shown clean.
  Timer99->stop();
  if (AdvToolBarBtnSelect->isChecked() || AdvToolBarBtnSelectTag != 0) {
    AdvToolBarBtnSelect->setChecked(false);
    RestoreCleanPage();
  }
  AdvToolBarBtnSelectTag = 0;
  DocumentShown = false;
  const QString shortName = QFileInfo(fileName).fileName();
  // The file's name on the status bar.
  panels_[1]->setText("File: " + shortName);
  // The page count, and the first page.
  PageCount = PdfEngine->GetPageTotal();
  if (PageCount <= 0) PageCount = 1;
  CurrentPage = 1;
  // A page scroll bar beside the view for two pages or more.
  if (PageCount < 2) {
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  } else {
    PageScrollBar = new QScrollBar(Qt::Vertical, ScrollBox1);
    PageScrollBar->setRange(1, PageCount);
    PageScrollBar->setValue(1);
    PageScrollBar->setSingleStep(1);
    PageScrollBar->setPageStep(1);
    connect(PageScrollBar, &QScrollBar::valueChanged, this, [this] { PageScrollBarChange(); });
    PlacePageScrollBar();
    PageScrollBar->show();
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // The stem of the temporary files is the document's name.
  QString stem = shortName;
  const qsizetype cut = stem.indexOf(".pdf", 0, Qt::CaseInsensitive);
  if (cut >= 0) stem.truncate(cut);
  TempFileStem = GetTempFolder() + stem;
  DocumentShown = true;
  // The first page drawn to fit the view.
  UnturnImageControl();
  shownTurned_.clear();
  ShowPageBitmap(RenderFittedPage(false));
  // Zoom and page label start afresh.
  ZoomPercent = 100;
  panels_[2]->setText(PageOfText(1, PageCount));
  BaseImageHeight = ViewPicture->Height();
  BaseImageWidth = ViewPicture->Width();
  // The caption names the document.
  setWindowTitle(AppTitle + " " + "-" + " " + "[" + shortName + "]");
  // The scroll box takes its place in the window before the fit, so
  // that the fit and the page scroll bar see its real size.
  ScrollBox1->show();
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  FitWidth1Click();
  KeepCleanPage();
  ShowStatus(ShownPageStatus());
}

QString TForm1::ShownPageStatus() const {
  // Said when a page comes into view, not again when it is drawn at
  // another size; what could be drawn of it is shown.
  if (ShownPageWhole) return "Ready.";
  return "Page " + QString::number(CurrentPage) + " could not be drawn completely: the file is damaged.";
}

void TForm1::PlacePageScrollBar() {
  if (!PageScrollBar || !ScrollBox1) return;
  const int barWidth = PageScrollBar->sizeHint().width();
  // It ends above the horizontal bar when that shows, so that both can be
  // reached whole.
  const QScrollBar* across = ScrollBox1->horizontalScrollBar();
  const int height = ScrollBox1->height() - (across->isVisibleTo(ScrollBox1) ? across->height() : 0);
  PageScrollBar->setGeometry(ScrollBox1->width() - barWidth - 1, 0, barWidth, std::max(height, 0));
}

void TForm1::Close1Click() {
  TempFileStem.clear();
  DocumentShown = false;
  DocumentPassword.clear();
  delete PageScrollBar;
  PageScrollBar = nullptr;
  ViewPicture.reset();
  CleanPageBitmap.reset();
  screenPage_ = QImage();
  screenClean_.reset();
  Image1->clear();
  setWindowTitle(AppTitle);
  ScrollBox1->hide();
  PageCount = 0;
  CurrentPage = 0;
  PdfFileName.clear();
  panels_[0]->setText("Ready.");
  panels_[1]->setText("File: N/A");
  panels_[2]->setText("");
}

void TForm1::UnturnImageControl() {
  // A turn applies to the shown picture only: the next page, or the same
  // page drawn again, is fitted to the view as it was before the turn, not
  // to the turned picture's sides.
  if (ViewQuarterTurns != 0 && unturnedImageSize_.isValid()) Image1->resize(unturnedImageSize_);
}

void TForm1::ShowCurrentPage() {
  if (TempFileStem.isEmpty() || PdfEngine == nullptr) return;
  DocumentShown = true;
  UnturnImageControl();
  panels_[0]->setText("Loading page ...");
  ShowPageBitmap(RenderFittedPage(FitMode == 3));
  if (FitMode == 3) SetImageSize(Image1->width(), ViewPicture->Height());
  const QString pageText = PageOfText(CurrentPage, PageCount);
  panels_[2]->setText(pageText);
  if (PageScrollBar && PageScrollBar->isVisible() && !SlideShowActive) {
    const QSignalBlocker block(PageScrollBar);
    PageScrollBar->setValue(CurrentPage);
  }
  if (Label1->isVisible()) Label1->setText(pageText);
  if (SlideShowActive) PlaceSlideShow();
  if (FitMode == 3) MoveImage(AdvToolBar1->x(), 2);
  panels_[0]->setText(ShownPageStatus());
  KeepCleanPage();
}

void TForm1::Refit() { RefitView(false); }

void TForm1::RefitView(bool applyZoom) {
  // The tip goes, and the status panels and picture are placed anew.
  background_->DropTip();
  panels_[0]->setMaximumWidth(std::max(0, width() - panels_[1]->width() - panels_[2]->width()));
  MoveImage(AdvToolBar1->x(), Image1->y());
  UnturnImageControl();
  // A zoom factor applies once per zoom command; resizing the window
  // keeps the zoomed size.
  if (ZoomCode == 777) {
    if (applyZoom)
      SetImageSize(ClampSide(Image1->width() * (ZoomPercent / 100.0)),
                   ClampSide(Image1->height() * (ZoomPercent / 100.0)));
  } else {
    int h = height() - (StatusBar1->isVisible() ? StatusBar1->height() : 0) -
            (AdvToolBar1->isVisible() ? AdvToolBar1->height() : 0) + (AdvMainMenu1 ? 0 : 20) - 59;
    SetImageSize(std::max(width() - 30, 1), std::max(h, 1));
    // In the slide show the tool bar stands under the page: on Windows 7
    // or later the page is fitted to the height less the tool bar's.
    if (SlideShowActive && IsWindows7OrLater())
      SetImageSize(Image1->width(), std::max(Image1->height() - (AdvToolBar1->height() + 2), 1));
  }
  // Nothing more to draw without a document.
  if (!DocumentShown || PdfEngine == nullptr) return;
  const int32_t shownDpi = ViewDpi, shownTurns = ViewQuarterTurns;
  const QSize shownSize = ViewPicture ? QSize(ViewPicture->Width(), ViewPicture->Height()) : QSize();
  // In fit width the image control is as high as the page's picture:
  // pages of other proportions than the first are neither cut nor followed
  // by an empty band.
  ShowPageBitmap(RenderFittedPage(FitMode == 3));
  if (FitMode == 3) SetImageSize(Image1->width(), ViewPicture->Height());
  KeepCleanPage();
  KeepOrEndCrop(shownDpi, shownSize, shownTurns);
  // The slide show places the page, its label and its tool bar anew.
  if (SlideShowActive) {
    PlaceSlideShow();
    return;
  }
  // The picture back at the top left, within the pan limits.
  MoveImage(0, 0);
  SetPanLimits();
  // The page scroll bar follows the view.
  if (PageCount >= 2) PlacePageScrollBar();
}

void TForm1::SetPanLimits() {
  if (ScrollBox1 == nullptr) return;
  // The scroll box shows or hides its horizontal bar for the image's new
  // size first: the limits are those of the view that is left.
  QCoreApplication::sendPostedEvents(ScrollBox1, QEvent::LayoutRequest);
  PanLimitX = ScrollBox1->viewport()->width() - Image1->width();
  PanLimitY = ScrollBox1->viewport()->height() - Image1->height();
}

void TForm1::KeepOrEndCrop(int32_t shownDpi, QSize shownSize, int32_t shownTurns) {
  if (!CropToolOn()) return;
  const QSize size = ViewPicture ? QSize(ViewPicture->Width(), ViewPicture->Height()) : QSize();
  if (ViewDpi != shownDpi || size != shownSize || ViewQuarterTurns != shownTurns) {
    AdvToolBarBtnSelect->setChecked(false);
    AdvToolBarBtnSelectClick();
  } else if (CropAreaDrawn()) {
    DrawCropFrame();
  }
}

void TForm1::ZoomIn1Click() {
  ShowStatus("Zooming in...");
  ZoomCode = 777;
  if (ZoomPercent == 100) ZoomPercent = 125;
  RefitView(true);
  if (CropToolOn()) {
    AdvToolBarBtnSelect->setChecked(false);
    AdvToolBarBtnSelectClick();
  }
  ShowStatus("Ready.");
}

void TForm1::ZoomOut1Click() {
  ShowStatus("Zooming out...");
  ZoomCode = 0;
  if (ZoomPercent == 125) ZoomPercent = 100;
  RefitView(false);
  ShowStatus("Ready.");
}

void TForm1::ZoomTo1Click() {
  // Without a document there is nothing to zoom: no question is asked.
  if (TempFileStem.isEmpty()) return;
  const QString answer = InputBox(this, "Zoom To...", "Zoom Rate (in percentage):", QString::number(ZoomPercent));
  const int64_t value = PlainNumber(answer);
  // A zoom of 0 would leave nothing to show; it is ignored like other
  // answers that give no size.
  if (value <= 0) return;
  ZoomPercent = static_cast<int32_t>(value);
  ZoomCode = ZoomPercent == 100 ? 0 : 777;
  RefitView(true);
}

void TForm1::ActualSize1Click() {
  FitMode = 2;
  if (!ViewPicture) return;
  SetImageSize(ViewPicture->Width(), Image1->height());
  Image1->move((width() - Image1->width()) / 2, Image1->y());
}

void TForm1::FitPage1Click() {
  ZoomCode = 0;
  ZoomPercent = 100;
  FitMode = 1;
  RefitView(false);
}

void TForm1::FitWidth1Click() {
  ZoomCode = 0;
  ZoomPercent = 100;
  FitMode = 3;
  RefitView(false);
}

void TForm1::RotateView(int32_t angle) {
  if (!ViewPicture) return;
  // A rectangle drawn on the picture before the turn lies elsewhere on the
  // turned one: the cropping tool is switched off as by its button, which
  // puts the page back without the frame, as every other command that
  // shows the page at another size does.
  if (CropToolOn()) {
    AdvToolBarBtnSelect->setChecked(false);
    AdvToolBarBtnSelectClick();
  }
  ShowStatus("Rotating ...");
  const TBitmap* picture = ViewPicture.get();
  if (CleanPageBitmap && CleanPageBitmap->Width() == picture->Width() &&
      CleanPageBitmap->Height() == picture->Height() && CleanPageBitmap->PixelFormat() == TPixelFormat::pf24bit)
    picture = CleanPageBitmap.get();
  CropRect = {};
  if (ViewQuarterTurns == 0) unturnedImageSize_ = Image1->size();
  SetImageSize(picture->Width(), Image1->height());
  const int32_t width = Image1->width(), height = std::max(Image1->height(), 1);
  std::unique_ptr<TBitmap> turned = Rotate90(angle, *SizedCopy(*picture, width, height));
  // The sharp page of a high-density screen turns with it.
  if (!screenPage_.isNull() && screenClean_ && screenClean_->Width() == picture->Width() &&
      screenClean_->Height() == picture->Height()) {
    const double rx = double(screenPage_.width()) / picture->Width(), ry = double(screenPage_.height()) / picture->Height();
    const TBitmap sharp = ImageToBitmap(screenPage_);
    screenPage_ = BitmapToImage(*Rotate90(angle, *SizedCopy(sharp, ClampSide(width * rx), ClampSide(height * ry))));
    screenClean_ = std::make_unique<TBitmap>(*turned);
  } else {
    screenPage_ = QImage();
    screenClean_.reset();
  }
  SetImageSize(turned->Width(), turned->Height());
  const int32_t turns = ViewQuarterTurns;
  ShowPageBitmap(std::move(turned), false);
  ViewQuarterTurns = (turns + angle / 90) % 4;
  KeepCleanPage();
  // The turned picture may be wider or higher than the view: the scroll
  // box's bars and panning reach all of it.
  SetPanLimits();
  ShowStatus("Ready.");
}

void TForm1::FirstPage1Click() {
  if (TempFileStem.isEmpty()) return;
  CurrentPage = 1;
  ShowCurrentPage();
}

void TForm1::PreviousPage1Click() {
  if (TempFileStem.isEmpty()) return;
  if (CurrentPage != 1) --CurrentPage;
  ShowCurrentPage();
}

void TForm1::NextPage1Click() {
  if (TempFileStem.isEmpty()) return;
  if (CurrentPage != PageCount) ++CurrentPage;
  ShowCurrentPage();
}

void TForm1::LastPage1Click() {
  if (TempFileStem.isEmpty()) return;
  CurrentPage = PageCount;
  ShowCurrentPage();
}

void TForm1::GotoPage1Click() {
  if (TempFileStem.isEmpty()) return;
  const QString answer = InputBox(this, "Go To...", "Page Number (1-" + QString::number(PageCount) + "):",
                                  QString::number(CurrentPage));
  const int64_t value = PlainNumber(answer);
  if (value < 1 || value > PageCount) return;
  CurrentPage = static_cast<int32_t>(value);
  ShowCurrentPage();
}

void TForm1::PageScrollBarChange() {
  if (!PageScrollBar || CurrentPage <= 0 || CurrentPage > PageCount) return;
  CurrentPage = PageScrollBar->value();
  ShowCurrentPage();
}

void TForm1::ScrollBox1MouseWheel(int delta) {
  if (FitMode != 3 || TempFileStem.isEmpty() || Image1->width() <= 0) return;
  const int b = Image1->height() * 30 / Image1->width();
  const int t = Image1->y();
  if (b < t) {
    PreviousPage1Click();
    MoveImage(Image1->x(), -2);
  }
  // Past the bottom: the picture's top is above minus its width, where the
  // lower part of a page higher than wide is in view. A page of another
  // shape (wider than high, or about square) would have left the view
  // before that: it turns as soon as this notch would leave less than half
  // of the view showing it (half of the page, for a page less high than
  // the view).
  const bool turnsInView = Image1->height() - Image1->width() - b > 0;
  const int bottomAfter = t + Image1->height() + delta / 10;
  const int keep = std::min(ScrollBox1->viewport()->height(), Image1->height()) / 2;
  if (b + t < -Image1->width() || (delta < 0 && (turnsInView ? bottomAfter <= 0 : bottomAfter < keep))) {
    NextPage1Click();
    MoveImage(Image1->x(), 2);
  }
  MoveImage(Image1->x(), Image1->y() + delta / 10);
}

void TForm1::MoveImage(int left, int top) {
  // The scroll box puts its picture where its own scroll bars say whenever
  // it lays the picture out again (a new page, a new size) and scrolls
  // from there with the keys: the bars follow the picture as far as they
  // reach.
  if (ScrollBox1 != nullptr && Image1->parentWidget() == ScrollBox1->viewport()) {
    // A new picture's layout is still to come: it is done first, so that it
    // does not move the picture afterwards.
    QCoreApplication::sendPostedEvents(ScrollBox1->viewport(), QEvent::LayoutRequest);
    for (auto [bar, value] : {std::pair{ScrollBox1->horizontalScrollBar(), -left},
                              std::pair{ScrollBox1->verticalScrollBar(), -top}}) {
      const QSignalBlocker block(bar);
      bar->setValue(value);
    }
  }
  Image1->move(left, top);
}

void TForm1::CheckFileUnchanged() {
  if (PdfEngine == nullptr || PdfEngine->TakeLastError() != kFileChangedError) return;
  ShowStatus("Ready.");
  throw EInOutError(("The file " + QDir::toNativeSeparators(PdfFileName) +
                     " has changed on disk since it was opened. Open it again to use it.")
                        .toStdString());
}

std::unique_ptr<TBitmap> TForm1::RenderViewPage(double dpi) {
  std::unique_ptr<TBitmap> bitmap = RenderPage(CurrentPage, dpi);
  // The view may show the page turned: the crop rectangle lies on the
  // turned picture.
  if (ViewQuarterTurns != 0) RotateBitmap(*bitmap, ViewQuarterTurns * 90);
  return bitmap;
}

QPrinter& TForm1::ChosenPrinter() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Without a printer of the print service the job goes to a PDF file.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) printer_->setOutputFormat(QPrinter::PdfFormat);
  }
  // A PDF file not chosen yet is named after the shown document.
  if (printer_->outputFormat() == QPrinter::PdfFormat && printer_->outputFileName().isEmpty() &&
      !PdfFileName.isEmpty())
    printer_->setOutputFileName(
        QDir(QDir::homePath()).filePath(QFileInfo(PdfFileName).completeBaseName() + "-printed.pdf"));
  return *printer_;
}

namespace {

// The DEVMODE paper of a page layout: the paper's own code where the
// printing layer knows the size, else its width and length.
DEVMODEA PaperOf(const QPageLayout& layout) {
  static const std::pair<QPageSize::PageSizeId, int16_t> papers[] = {
      {QPageSize::Letter, DMPAPER_LETTER}, {QPageSize::Tabloid, DMPAPER_TABLOID},
      {QPageSize::Legal, DMPAPER_LEGAL},   {QPageSize::Executive, DMPAPER_EXECUTIVE}, {QPageSize::A3, DMPAPER_A3},
      {QPageSize::A4, DMPAPER_A4},         {QPageSize::A5, DMPAPER_A5},           {QPageSize::JisB5, DMPAPER_B5},
      {QPageSize::Comm10E, DMPAPER_ENV_10}, {QPageSize::DLE, DMPAPER_ENV_DL},
  };
  DEVMODEA dm;
  const QPageSize size = layout.pageSize();
  for (const auto& [id, code] : papers)
    if (size.id() == id) {
      dm.dmFields |= DM_PAPERSIZE;
      dm.dmPaperSize = code;
    }
  if (!(dm.dmFields & DM_PAPERSIZE)) {
    // Tenths of a millimetre, portrait, within what the fields hold.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    const auto tenths = [](double v) { return static_cast<int16_t>(std::clamp(std::lround(v * 10), 10L, 32767L)); };
    if (mm.width() > 0 && mm.height() > 0) {
      dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
      dm.dmPaperWidth = tenths(std::min(mm.width(), mm.height()));
      dm.dmPaperLength = tenths(std::max(mm.width(), mm.height()));
    }
  }
  dm.dmFields |= DM_ORIENTATION;
  dm.dmOrientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  return dm;
}

}  // namespace

namespace {

// The pages the print dialog chose, ascending: those of its page list
// ("1,3,5-6") that the document has (a list wholly past the end gives the
// last page: page numbers are clamped); the shown page for the selection
// (the selection of a page view is the page it shows); else every page.
std::vector<int32_t> ChosenPages(const QPrinter& printer, int32_t pageCount, int32_t currentPage) {
  std::vector<int32_t> pages;
  const QPageRanges ranges = printer.pageRanges();
  if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
    for (const QPageRanges::Range& range : ranges.toRangeList())
      for (int32_t page = std::max(range.from, 1); page <= std::min(range.to, pageCount); ++page)
        pages.push_back(page);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    if (pages.empty()) pages.push_back(std::clamp(ranges.firstPage(), 1, pageCount));
  } else if (printer.printRange() == QPrinter::Selection || printer.printRange() == QPrinter::CurrentPage) {
    pages.push_back(std::clamp(currentPage, 1, pageCount));
  } else {
    for (int32_t page = 1; page <= pageCount; ++page) pages.push_back(page);
  }
  return pages;
}

// The chosen pages in printing order: of them only the odd or even ones
// when the dialog's page set says so (counted from the first chosen page,
// as the print service counts them; the dialog turns the user's choice
// accordingly, so that the pages kept are those of odd or even number,
// also from a page list with gaps), last first when reversed; then the
// copies, collated (the whole list again) or not (each page again).
std::vector<int32_t> PrintedPages(const std::vector<int32_t>& chosen, const QString& pageSet, bool reversed,
                                  int32_t copies, bool collate) {
  std::vector<int32_t> pages;
  for (const int32_t page : chosen) {
    const int32_t place = page - chosen.front() + 1;
    if ((pageSet != "odd" || place % 2 == 1) && (pageSet != "even" || place % 2 == 0)) pages.push_back(page);
  }
  if (reversed) std::reverse(pages.begin(), pages.end());
  std::vector<int32_t> printed;
  if (collate) {
    for (int32_t copy = 0; copy < copies; ++copy) printed.insert(printed.end(), pages.begin(), pages.end());
  } else {
    for (const int32_t page : pages) printed.insert(printed.end(), static_cast<size_t>(copies), page);
  }
  return printed;
}

// A list of pages as runs of consecutive ascending pages.
std::vector<std::pair<int32_t, int32_t>> PageRuns(const std::vector<int32_t>& pages) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const int32_t page : pages) {
    if (!runs.empty() && runs.back().second + 1 == page) runs.back().second = page;
    else runs.emplace_back(page, page);
  }
  return runs;
}

// The value of a print service option that the print dialog set on the
// printer ("page-set" ...); empty when it set none.
QString PrintServiceOption(QPrinter& printer, const QString& name) {
  // The dialog keeps them as name, value, name, value ... in a property of
  // the printer's engine.
  constexpr auto kServiceOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
  const QStringList options = printer.printEngine()->property(kServiceOptions).toStringList();
  for (qsizetype i = 0; i + 1 < options.size(); i += 2)
    if (options[i] == name) return options[i + 1];
  return {};
}

}  // namespace

bool TForm1::PrintRuns(TPrinter& printer, const std::vector<std::pair<int32_t, int32_t>>& runs) {
  // The runs are parts of one job.
  const int32_t options = PdfEngine->PackPrintOptions(0, 1, W(QFileInfo(PdfFileName).fileName()));
  printer.HoldJob();
  bool done = true;
  try {
    for (const auto& [first, last] : runs)
      if (done) done = PdfEngine->PrintPageRangeOnPrinter(printer, first, last, options) != 0;
  } catch (const Exception&) {
    done = false;
  }
  if (!done) {
    printer.Abort();
    return false;
  }
  return printer.ReleaseJob();
}

bool TForm1::PrintToPdfFile(const QPrinter& chosen, const QString& fileName,
                            const std::vector<std::pair<int32_t, int32_t>>& runs) {
  // The engine prints on a printer object whose device is the file port.
  TPrinter printer;
  try {
    printer.SelectFilePort();
    printer.SetDevMode(PaperOf(chosen.pageLayout()));
    printer.SetOutputFile(fileName.toStdString());
  } catch (const Exception&) {
    return false;
  }
  return PrintRuns(printer, runs);
}

void TForm1::Print1Click() {
  if (TempFileStem.isEmpty() || PdfEngine == nullptr) return;
  QPrinter& printer = ChosenPrinter();
  if (QPrinterInfo::availablePrinterNames().isEmpty())
    ShowStatus("No printer is installed: the document is printed to a PDF file.");
  printer.setFromTo(1, PageCount);
  bool accepted = false;
  if (PrintDialogExecute) {
    accepted = PrintDialogExecute(printer);
  } else {
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies);
    dialog.setMinMax(1, PageCount);
    dialog.setFromTo(1, PageCount);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted) {
    ShowStatus("Ready.");
    return;
  }
  const std::vector<int32_t> chosen = ChosenPages(printer, PageCount, CurrentPage);
  // The dialog's page set, order, copies and collation.
  const QString pageSet = PrintServiceOption(printer, "page-set");
  const bool reversed = printer.pageOrder() == QPrinter::LastPageFirst;
  const int32_t copies = std::clamp(printer.copyCount(), 1, 999);
  const bool collate = printer.collateCopies();
  bool done = false;
  QString target;
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
    target = printer.outputFileName();
    done = PrintToPdfFile(printer, target, PageRuns(PrintedPages(chosen, pageSet, reversed, copies, collate)));
  } else {
    target = printer.printerName();
    done = !target.isEmpty();
    // A job for each collated copy; copies not collated are one job. A job
    // of one run of pages is printed on the named printer; one of several
    // runs (reversed, odd or even pages, copies not collated) on a printer
    // object of its own, which keeps them together as one job.
    const int32_t jobs = collate ? copies : 1;
    const auto runs = PageRuns(PrintedPages(chosen, pageSet, reversed, collate ? 1 : copies, collate));
    const int32_t options = PdfEngine->PackPrintOptions(0, 1, W(QFileInfo(PdfFileName).fileName()));
    for (int32_t job = 0; done && job < jobs; ++job) {
      if (runs.size() == 1) {
        done = PdfEngine->PrintPageRangeByName(W(target), runs[0].first, runs[0].second, options) != 0;
        continue;
      }
      done = QPrinterInfo::availablePrinterNames().contains(target);
      TPrinter device;
      try {
        if (done) device.SetPrinterName(target.toStdString());
      } catch (const Exception&) {
        done = false;
      }
      if (done) done = PrintRuns(device, runs);
    }
  }
  if (done) {
    ShowStatus("Printed to " + target + ".");
  } else {
    ShowStatus("Ready.");
    ShowMessage(this, target.isEmpty() ? QString("No printer is chosen; nothing was printed.")
                                       : "Printing to " + target + " failed; nothing was printed.",
                TMessageKind::mkError);
  }
}

void TForm1::PrinterSetup1Click() {
  QPrinter& printer = ChosenPrinter();
  if (PrintDialogExecute) {
    PrintDialogExecute(printer);
    return;
  }
  QPrintDialog dialog(&printer, this);
  dialog.setOptions(QAbstractPrintDialog::PrintToFile);
  dialog.setWindowTitle("Printer Setup");
  dialog.exec();
}
