#include "QuilletUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "AppDialogs.h"
#include "Classes.h"
#include "EngineSeam.h"
#include "Graphics.h"
#include "HotKeySettingsUnit.h"
#include "QuilletUnit_Background.h"
#include "Rtl.h"
#include "StatusPanel.h"
#include "AppText.h"

const char16_t kSettingsKey[] = u"\\Software\\Tallowbeck";

namespace {

const char kOpenFilter[] = "Adobe PDF File (*.pdf)|*.pdf";


// The button pictures by image-list index: a name of the desktop's icon
// theme, or a drawing of our own (a badge on a theme picture) where no
// standard name fits.
struct TButtonPicture {
  const char* themeName;
  const char* badge;  // drawn over the picture; null for none
};
const TButtonPicture kPictures[35] = {
    {"document-open", nullptr},        {"document-print", nullptr},      {"document-properties", nullptr},
    {"go-first", nullptr},             {"go-previous", nullptr},         {"go-next", nullptr},
    {"go-last", nullptr},              {"edit-cut", nullptr},            {"insert-text", nullptr},
    {"insert-image", nullptr},         {"insert-image", "\u2194"},      {"document-save-as", nullptr},
    {"zoom-in", nullptr},              {"zoom-out", nullptr},            {"object-rotate-left", nullptr},
    {"object-rotate-right", nullptr},  {"zoom-original", nullptr},       {"zoom-fit-best", nullptr},
    {"zoom-fit-best", "\u2194"},      {"mail-message-new", "O"},        {"mail-message-new", "N"},
    {"document-send", "W"},            {"document-send", "X"},           {"document-send", "P"},
    {"document-send", "V"},            {"document-send", "Pb"},          {"document-send", "Ps"},
    {"document-send", "Ai"},           {"document-send", "Co"},          {"preferences-system", nullptr},
    {"application-exit", nullptr},     {"image-x-generic", nullptr},     {"image-x-generic", nullptr},
    {"mail-message-new", nullptr},     {"document-save", "Q"}};

// The theme the pictures come from: the desktop's own when it has these
// names, else the one the program's packages install.
void ChooseIconTheme() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  if (QIcon::themeName().isEmpty() || !QIcon::hasThemeIcon("document-open")) QIcon::setThemeName("Adwaita");
  QIcon::setFallbackThemeName("hicolor");
}

QIcon ButtonImage(int index) {
  ChooseIconTheme();
  const TButtonPicture& picture = kPictures[std::clamp(index, 0, 34)];
  const QIcon base = QIcon::fromTheme(QString::fromLatin1(picture.themeName));
  if (picture.badge == nullptr && !base.isNull()) return base;
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (!base.isNull()) {
    base.paint(&p, QRect(0, 0, 24, 24));
  } else {
    p.setPen(QColor(60, 90, 150));
    p.setBrush(QColor(240, 246, 255));
    p.drawRoundedRect(QRectF(2.5, 1.5, 19, 21), 2, 2);
  }
  if (picture.badge != nullptr) {
    const QString badge = QString::fromUtf8(picture.badge);
    QFont font = p.font();
    font.setPixelSize(badge.size() > 1 ? 9 : 11);
    font.setBold(true);
    p.setFont(font);
    const QRectF box(badge.size() > 1 ? 8 : 12, 12, badge.size() > 1 ? 16 : 12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 80, 170));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, badge);
  }
  return QIcon(pixmap);
}

}  // namespace

QString CommandLineFile(const QString& argument, const QString& workingFolder) {
  return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // The page, its folded corner and a few lines of text.
    QPainterPath page;
    page.moveTo(12, 4);
    page.lineTo(42, 4);
    page.lineTo(54, 16);
    page.lineTo(54, 60);
    page.lineTo(12, 60);
    page.closeSubpath();
    p.setPen(QPen(QColor(60, 90, 150), 2));
    p.setBrush(QColor(250, 252, 255));
    p.drawPath(page);
    p.setBrush(QColor(218, 234, 253));
    p.drawPolygon(QPolygonF({QPointF(42, 4), QPointF(42, 16), QPointF(54, 16)}));
    p.setPen(QPen(QColor(150, 165, 190), 2));
    for (int y = 24; y <= 52; y += 7) p.drawLine(18, y, 48, y);
    // The crop frame: dashes of black and white.
    p.setPen(QPen(QColor(200, 40, 40), 3, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6, 20, 36, 26));
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

TForm1::TForm1(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
  CreateControls();
  // No document is shown and no slide show runs yet.
  DocumentShown = false;
  SlideShowActive = false;
  // No quick-save sequence is scanned yet.
  SequenceScanList.clear();
  // The settings' defaults, before the saved ones are read.
  ShowTips = true;
  AllowPreviewCopySave = true;
  QuickSave = false;
  ShowResultOnStatusBar = true;
  PlaySoundOnSave = false;
  NamingConvention = 0;
  NamingLength = 20;
  FileType = 1;
  EmailProgram = -1;
  EmailPicture = 0;
  NextTip = 0;
  Keys.clear();
  AutoSaveFolder.clear();
  SoundFile.clear();
  // The saved settings.
  LoadSettings();
  // The window opens maximised when the menu says so.
  if (MaximizeMainWindow1 && MaximizeMainWindow1->isChecked())
    QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
  // The program's name and version for the caption.
  AppTitle = QStringLiteral("Lumbrafold");
  VersionText = QStringLiteral("1.02");
  // No document yet; the view at 96 dpi, fitted to the page.
  PageCount = 0;
  PdfFileName.clear();
  ViewDpi = 96;
  FitMode = 1;
  // Space and Backspace turn the pages.
  if (NextPage1) NextPage1->setShortcut(QKeySequence(Qt::Key_Space));
  if (PreviousPage1) PreviousPage1->setShortcut(QKeySequence(Qt::Key_Backspace));
  // The engine object lives for the whole run; the program installed it.
  PdfEngine = EngineSeam();
  // A document named on the command line opens at once.
  if (!arguments.isEmpty() && !arguments.first().isEmpty())
    OpenPdfFile(CommandLineFile(arguments.first(), QDir::currentPath()));
  // The print verb of the file association: the document opens and its
  // print dialog follows once the window is up.
  if (arguments.size() >= 2 && arguments[1].compare("/P", Qt::CaseInsensitive) == 0 && !TempFileStem.isEmpty())
    QTimer::singleShot(0, this, [this] { Print1Click(); });
  // The window paints all of itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A document opened from the command line (the desktop opens files
  // that way too) keeps the caption that names it.
  if (TempFileStem.isEmpty()) setWindowTitle(AppTitle + " " + VersionText);
  // The tips start after a while when the settings ask for them.
  if (ShowTips) TimerTip->start();
}

TForm1::~TForm1() = default;  // the printer and bitmaps go with the window

void TForm1::CreateControls() {
  setWindowIcon(ProgramIcon());
  CreateMenus();
  CreateToolBar();
  // Wide enough for every tool-bar button: none hides behind the overflow
  // arrow at the start.
  resize(std::max(1000, AdvToolBar1->sizeHint().width() + 16), 720);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setStyleSheet("QStatusBar { background: rgb(136, 174, 228); }");
  const int widths[3] = {250, 350, 200};
  const char* texts[3] = {"Ready.", "File: N/A", ""};
  for (int i = 0; i < 3; ++i) {
    // A file name too long for its panel keeps its end in sight.
    panels_[i] = new TStatusPanel(QString::fromLatin1(texts[i]), StatusBar1, i == 1 ? Qt::ElideMiddle : Qt::ElideRight);
    panels_[i]->setFixedWidth(widths[i]);
  }
  // Panel 0 takes what panels 1 and 2 leave of the window's width; it never
  // widens the window.
  panels_[0]->setMinimumWidth(0);
  panels_[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusBar1->addWidget(panels_[0], 1);
  StatusBar1->addWidget(panels_[1]);
  StatusBar1->addWidget(panels_[2]);
  setStatusBar(StatusBar1);

  background_ = new TWindowBackground(this);
  auto* layout = new QVBoxLayout(background_);
  layout->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel(background_);
  QFont bold = Label1->font();
  bold.setBold(true);
  bold.setPixelSize(15);
  Label1->setFont(bold);
  Label1->hide();
  layout->addWidget(Label1);
  ScrollBox1 = new QScrollArea(background_);
  // A picture wider than the view (a portrait page turned in fit width, a
  // zoom) gets a horizontal bar that reaches all of it; a page that fits
  // shows none.
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Image1 = new QLabel;
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ScrollBox1->setWidget(Image1);
  Image1->installEventFilter(this);
  ScrollBox1->viewport()->installEventFilter(this);
  // The page scroll bar follows the scroll box's right edge whenever the
  // box changes size (also the first time it is laid out).
  ScrollBox1->installEventFilter(this);
  ScrollBox1->hide();
  layout->addWidget(ScrollBox1);
  setCentralWidget(background_);

  Timer99 = new QTimer(this);
  Timer99->setInterval(440);
  connect(Timer99, &QTimer::timeout, this, [this] { Timer99Timer(); });
  TimerTip = new QTimer(this);
  TimerTip->setInterval(600);
  TimerTip->setSingleShot(true);
  connect(TimerTip, &QTimer::timeout, this, [this] { TimerTipTimer(); });
  ConnectCommands();
}

void TForm1::CreateMenus() {
  AdvMainMenu1 = new QMenuBar(this);
  AdvMainMenu1->setStyleSheet(
      "QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(218, 234, 253), "
      "stop:1 rgb(136, 174, 228)); }");
  setMenuBar(AdvMainMenu1);
  auto add = [this](QMenu* menu, const char* caption, auto handler) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    connect(a, &QAction::triggered, this, handler);
    return QPointer<QAction>(a);
  };
  auto none = [] {};
  // Entries with a check mark: the handler switches the mark itself, so
  // Qt's own toggle is undone before it runs.
  auto addCheck = [this](QMenu* menu, const char* caption, auto handler) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [a, handler] {
      a->setChecked(!a->isChecked());
      handler();
    });
    return QPointer<QAction>(a);
  };

  QMenu* file = AdvMainMenu1->addMenu("&File");
  Open1 = add(file, "&Open...", [this] { Open1Click(); });
  Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveAs1 = add(file, "&Save As...", none);
  SaveDocumentAs1 = add(file, "Save &Document As...", [this] { SaveDocumentAs1Click(); });
  Close1 = add(file, "&Close", none);
  file->addSeparator();
  Print1 = add(file, "&Print", none);
  PrinterSetup1 = add(file, "P&rinter Setup...", none);
  Properties1 = add(file, "Properties...", [this] { Properties1Click(); });
  file->addSeparator();
  Exit1 = add(file, "E&xit", [this] { close(); });

  QMenu* view = AdvMainMenu1->addMenu("&View");
  FullScreen1 = add(view, "&Full Screen", [this] { showMaximized(); });
  ZoomIn1 = add(view, "Zoom &In", none);
  ZoomIn1->setShortcut(QKeySequence(Qt::Key_Insert));
  ZoomOut1 = add(view, "Zoom &Out", none);
  ZoomOut1->setShortcut(QKeySequence(Qt::Key_Delete));
  ZoomTo1 = add(view, "Zoom &To...", none);
  ZoomTo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  view->addSeparator();
  ActualSize1 = add(view, "&Actual Size", none);
  FitPage1 = add(view, "Fit &Page", none);
  FitWidth1 = add(view, "Fit &Width", none);
  view->addSeparator();
  RotateClockwise1 = add(view, "Rotate &Clockwise", none);
  RotateCounterclockwise1 = add(view, "Rotate Counterclosewise", none);

  QMenu* page = AdvMainMenu1->addMenu("&Page");
  FirstPage1 = add(page, "&First Page", none);
  LastPage1 = add(page, "&Last Page", none);
  PreviousPage1 = add(page, "&Previous Page", none);
  NextPage1 = add(page, "&Next Page", none);
  GotoPage1 = add(page, "&Go to page...", none);
  GotoPage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));

  QMenu* copy = AdvMainMenu1->addMenu("&Copy");
  Copyastext1 = add(copy, "&Copy as text", none);
  Copyasimage1 = add(copy, "Copy as &image", none);
  Copyasimageandadjust1 = add(copy, "Copy as image and &adjust", none);

  QMenu* send = AdvMainMenu1->addMenu("&Send");
  SendToWord1 = add(send, "Send to Microsoft &Word", [this] { SendtoWord1Click(); });
  SendToExcel1 = add(send, "Send to Microsoft &Excel", [this] { SendtoExcel1Click(); });
  SendToPowerPoint1 = add(send, "Send to Microsoft &PowerPoint", [this] { SendtoPPT1Click(); });
  SendToVisio1 = add(send, "Send to Microsoft &Visio", [this] { SendtoVisio1Click(); });
  SendToPublisher1 = add(send, "Send to Microsoft Pu&blisher", [this] { SendtoPublisher1Click(); });
  SendToPhotoshop1 = add(send, "Send to &Adobe Photoshop", [this] { SendtoPhotoshop1Click(); });
  SendToIllustrator1 = add(send, "Send to Adobe &Illustrator", [this] { SendtoIllustrator1Click(); });
  SendToCorelDRAW1 = add(send, "Send to &CorelDRAW", [this] { SendtoCorel1Click(); });
  send->addSeparator();
  Sendasemailattachment1 = add(send, "Send as &Email attachment", [this] { Sendasemailattachment1Click(); });

  QMenu* options = AdvMainMenu1->addMenu("&Options");
  GeneralSettings1 = add(options, "&General Settings...", none);
  HotkeySettings1 = add(options, "&Hotkey Settings...", [this] { HotkeySettings1Click(); });
  EmailSettings1 = add(options, "Email Settings...", none);
  options->addSeparator();
  SilentMode1 = addCheck(options, "Silent Mode", [this] { SilentMode1Click(); });

  QMenu* tools = AdvMainMenu1->addMenu("&Tools");
  ExtractDocument1 = add(tools, "&Extract Document...", none);
  BatchExtractionWizard1 = add(tools, "Batch Extraction &Wizard...", none);
  SplitMerge1 = add(tools, "Split && &Merge PDF...", none);
  tools->addSeparator();
  SlideShow1 = add(tools, "&Slide Show", [this] { SlideShow1Click(); });
  AssociatePDF1 = add(tools, "&Associate PDF extension", [this] { SetAsDefaultPDFReader1Click(); });

  QMenu* window = AdvMainMenu1->addMenu("&Window");
  MenuBar1 = addCheck(window, "&Menu Bar", [this] { MenuBar1Click(); });
  ToolBar1 = addCheck(window, "&Tool Bar", [this] { ToolBar1Click(); });
  StatusBar2 = addCheck(window, "&Status Bar", [this] { StatusBar1Click(); });
  for (QAction* a : {MenuBar1.data(), ToolBar1.data(), StatusBar2.data()}) a->setChecked(true);
  window->addSeparator();
  MaximizeMainWindow1 = addCheck(window, "Maximize Main Window", [this] { MaximizeMainWindow1Click(); });
  MaximizePreviewWindow1 = addCheck(window, "Maximize Preview Window", [this] { MaximizePreviewWindow1Click(); });

  QMenu* help = AdvMainMenu1->addMenu("&Help");
  UserManual1 = add(help, "&User Manual", [this] { ProductHomepage1Click(); });
  OtherProducts1 = add(help, "Other &Products", [this] { UpdateNow1Click(); });
  CompanyWebsite1 = add(help, "&Company Web Site", [this] { CompanyWebsite1Click(); });
  ContactSupport1 = add(help, "Contact &Support", [this] { Contactsupport1Click(); });
  help->addSeparator();
  About1 = add(help, "&About...", none);

  AdvPopupMenu1 = new QMenu(this);
  PopupCopyText = AdvPopupMenu1->addAction("&Copy as text");
  PopupCopyImage = AdvPopupMenu1->addAction("Copy as &image");
  PopupCopyAdjust = AdvPopupMenu1->addAction("Copy as image and adjust size");
  // The context menu shows the same short-cuts as the Copy menu; they act
  // through the main menu's entries only.
  for (QAction* a : {PopupCopyText, PopupCopyImage, PopupCopyAdjust}) a->setShortcutContext(Qt::WidgetShortcut);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { AdvPopupMenu1->popup(mapToGlobal(pos)); });
  ApplyKeyCodes(kDefaultHotKeys);
}

void TForm1::CreateToolBar() {
  AdvToolBar1 = new QToolBar(this);
  AdvToolBar1->setMovable(false);
  AdvToolBar1->setIconSize(QSize(24, 24));
  AdvToolBar1->setStyleSheet(
      "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(218, 234, 253), "
      "stop:1 rgb(136, 174, 228)); border: none; }");
  addToolBar(Qt::TopToolBarArea, AdvToolBar1);
  struct TButton {
    const char* hint;
    int image;
    bool separatorAfter;
  };
  static const TButton buttons[] = {
      {"Open", 0, false},           {"Print", 1, false},
      {"Document Properties", 2, true}, {"First Page", 3, false},
      {"Previous Page", 4, false},  {"Next Page", 5, false},
      {"Last Page", 6, true},       {"Cropping tool", 7, false},
      {"Copy as text", 8, false},   {"Copy as image", 9, false},
      {"Copy as image and adjust size", 10, false}, {"Save", 11, true},
      {"Zoom In", 12, false},       {"Zoom Out", 13, true},
      {"Rotate Counterclockwise", 14, false}, {"Rotate Clockwise", 15, true},
      {"Actual Size", 16, false},   {"Fit Page", 17, false},
      {"Fit Width", 18, true},      {"Send to Word", 21, false},
      {"Send to Excel", 22, false}, {"Send to PowerPoint", 23, false},
      {"Send to Visio", 24, false}, {"Send to Publisher", 25, false},
      {"Send to Photoshop", 26, false}, {"Send to Illustrator", 27, false},
      {"Send to CorelDRAW", 28, false}, {"Send to Email", 33, true},
      {"General Settings", 29, false}, {"Exit", 30, false}};
  for (const TButton& b : buttons) {
    QAction* a = AdvToolBar1->addAction(QString::fromLatin1(b.hint));
    a->setToolTip(QString::fromLatin1(b.hint));
    SetButtonImage(a, b.image);
    const QString hint = QString::fromLatin1(b.hint);
    if (hint == "Save") SaveButton = a;
    if (hint == "Send to Email") SendToEmailButton = a;
    if (hint == "Cropping tool") {
      AdvToolBarBtnSelect = a;
      a->setCheckable(true);
      connect(a, &QAction::triggered, this, [this] { AdvToolBarBtnSelectClick(); });
    }
    if (hint == "Open") connect(a, &QAction::triggered, this, [this] { Open1Click(); });
    if (hint == "Exit") connect(a, &QAction::triggered, this, [this] { close(); });
    ConnectSendButton(a, hint);
    if (b.separatorAfter) AdvToolBar1->addSeparator();
  }
}

void TForm1::SetButtonImage(QAction* button, int index) {
  button->setData(index);
  button->setIcon(ButtonImage(index));
}

int TForm1::SaveButtonImageIndex() const { return SaveButton->data().toInt(); }
int TForm1::SendToEmailButtonImageIndex() const { return SendToEmailButton->data().toInt(); }

// ---------------------------------------------------------------------------
// Window layout.

void TForm1::ToolBar1Click() {
  const bool checked = ToolBar1 ? ToolBar1->isChecked() : AdvToolBar1->isVisible();
  if (ToolBar1) ToolBar1->setChecked(!checked);
  else if (!SlideShowActive) lastChecks_.ToolBar = !checked;
  AdvToolBar1->setVisible(!checked);
  Refit();
}

void TForm1::StatusBar1Click() {
  const bool checked = StatusBar2 ? !StatusBar2->isChecked() : !StatusBar1->isVisible();
  if (StatusBar2) StatusBar2->setChecked(checked);
  else if (!SlideShowActive) lastChecks_.StatusBar = checked;
  StatusBar1->setVisible(checked);
  Refit();
}

void TForm1::MenuBar1Click() {
  if (!AdvMainMenu1) return;
  // The slide show keeps the layout the user had before it began.
  if (!SlideShowActive) lastChecks_ = WindowChecks();
  // The entries are gone at once; the bar itself is freed when control is
  // back in the event loop, as this handler runs inside one of its entries.
  for (QPointer<QAction>* entry :
       {&Open1, &SaveAs1, &SaveDocumentAs1, &Close1, &Print1, &PrinterSetup1, &Properties1, &Exit1, &FullScreen1,
        &ZoomIn1, &ZoomOut1, &ZoomTo1, &ActualSize1, &FitPage1, &FitWidth1, &RotateClockwise1,
        &RotateCounterclockwise1, &FirstPage1, &LastPage1, &PreviousPage1, &NextPage1, &GotoPage1, &Copyastext1,
        &Copyasimage1, &Copyasimageandadjust1, &SendToWord1, &SendToExcel1, &SendToPowerPoint1, &SendToVisio1,
        &SendToPublisher1, &SendToPhotoshop1, &SendToIllustrator1, &SendToCorelDRAW1, &Sendasemailattachment1,
        &GeneralSettings1, &HotkeySettings1, &EmailSettings1, &SilentMode1, &ExtractDocument1,
        &BatchExtractionWizard1, &SplitMerge1, &SlideShow1, &AssociatePDF1, &MenuBar1, &ToolBar1, &StatusBar2,
        &MaximizeMainWindow1, &MaximizePreviewWindow1, &UserManual1, &OtherProducts1, &CompanyWebsite1,
        &ContactSupport1, &About1}) {
    if (*entry) (*entry)->setEnabled(false);
    *entry = nullptr;
  }
  QMenuBar* bar = AdvMainMenu1;
  AdvMainMenu1 = nullptr;
  bar->hide();
  bar->deleteLater();
  Refit();
}

void TForm1::MaximizeMainWindow1Click() {
  if (!MaximizeMainWindow1) return;
  if (MaximizeMainWindow1->isChecked()) {
    MaximizeMainWindow1->setChecked(false);
    QMetaObject::invokeMethod(this, &QWidget::showNormal, Qt::QueuedConnection);
  } else {
    MaximizeMainWindow1->setChecked(true);
    QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
  }
}

void TForm1::MaximizePreviewWindow1Click() {
  if (MaximizePreviewWindow1) MaximizePreviewWindow1->setChecked(!MaximizePreviewWindow1->isChecked());
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Refit();
}

// ---------------------------------------------------------------------------
// Reporting.

void TForm1::ShowStatus(const QString& text, bool quiet) {
  if (quiet) return;
  panels_[0]->setText(text);
  StatusBar1->repaint();
}

void TForm1::ReportResult(const QString& text) {
  if (text.isEmpty()) return;
  if (SilentMode) panels_[0]->setText(text);
  else ShowMessage(this, text);
}

QString TForm1::PanelText(int panel) const { return panels_[panel]->text(); }

void TForm1::SilentMode1Click() {
  if (!SilentMode1) return;
  SilentMode1->setChecked(!SilentMode1->isChecked());
  SilentMode = SilentMode1->isChecked();
}

// ---------------------------------------------------------------------------
// Shared routines.

QString TForm1::GetTempFolder() {
  QString folder = QDir::tempPath();
  if (!folder.endsWith('/')) folder += '/';
  return folder.left(255);
}

QString TForm1::GetShortFileName(const QString& path) {
  // File names have no short form here: an existing path is its own.
  if (path.isEmpty() || !QFileInfo::exists(path)) return {};
  return path.left(259);
}

void TForm1::WriteTextFile(const QString& fileName, const std::string& bytes) {
  // The file is replaced only by the complete text.
  TReplacingFileStream file(fileName.toStdU16String());
  file.WriteString(WithLineFeeds(bytes));
  file.Commit();
}

namespace {
QString& ProgramFolderOverride() {
  static QString folder;
  return folder;
}
}  // namespace

QString TForm1::ProgramFolder() {
  return ProgramFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolderOverride();
}

void TForm1::SetProgramFolderForTesting(const QString& folder) { ProgramFolderOverride() = folder; }

void TForm1::Open1Click() {
  const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), FilterDescriptions(kOpenFilter).join(";;"));
  if (!name.isEmpty()) OpenPdfFile(name);
}

void TForm1::HotkeySettings1Click() {
  THotKeyForm form(this);
  form.exec();
}

void TForm1::closeEvent(QCloseEvent* event) {
  SaveSettings();
  SequenceScanList.clear();
  StopSound();
  event->accept();
}
