// The main window: the engine object, the shown document, the crop state and
// every option the user can set. Each command is a handler of this window.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ShortCutCodes.h"

class QAction;
class QDialog;
class QFont;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QScrollBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QKeyEvent;
class QPainter;
class QPixmap;
class OleVariant;
class TBitmap;
class TPrinter;
class TEngineSeam;
class QPrinter;
class TForm5;
class TWindowBackground;

struct TCropRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TCropRect&) const = default;
};

// A crop area: top-left corner and size.
struct TCropArea {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TCropArea&) const = default;
};
struct TCropAreaInches {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

// (min(Left, Right), min(Top, Bottom), max(Left, Right), max(Top, Bottom)).
TCropRect NormalizeRect(const TCropRect& rect);

// Settings key below HKEY_CURRENT_USER.
extern const char16_t kSettingsKey[];

// The file a command-line argument names: a relative name is taken from the
// working folder, as every command-line program takes it.
QString CommandLineFile(const QString& argument, const QString& workingFolder);

// Sends an MCI command for an existing file, its path quoted; false when
// the file does not exist (nothing is sent).
bool SendMciCommand(const QString& command, const QString& fileName);

// The program's own icon (a page with a crop frame and scissors), drawn at
// the size asked for.
QIcon ProgramIcon();

class TForm1 : public QMainWindow {
public:
  // The program's arguments after its own name; the first is a PDF file.
  explicit TForm1(const QStringList& arguments = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls.
  QToolBar* AdvToolBar1 = nullptr;
  QPointer<QMenuBar> AdvMainMenu1;
  QMenu* AdvPopupMenu1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QTimer* Timer99 = nullptr;
  QTimer* TimerTip = nullptr;

  // Tool-bar buttons that settings change, and the cropping tool's switch.
  QAction* SaveButton = nullptr;
  QAction* SendToEmailButton = nullptr;
  QAction* AdvToolBarBtnSelect = nullptr;
  int AdvToolBarBtnSelectTag = 0;

  // Main-menu entries; each becomes null when the main menu is destroyed.
  QPointer<QAction> Open1, SaveAs1, SaveDocumentAs1, Close1, Print1, PrinterSetup1, Properties1, Exit1;
  QPointer<QAction> FullScreen1, ZoomIn1, ZoomOut1, ZoomTo1, ActualSize1, FitPage1, FitWidth1, RotateClockwise1,
      RotateCounterclockwise1;
  QPointer<QAction> FirstPage1, LastPage1, PreviousPage1, NextPage1, GotoPage1;
  QPointer<QAction> Copyastext1, Copyasimage1, Copyasimageandadjust1;
  QPointer<QAction> SendToWord1, SendToExcel1, SendToPowerPoint1, SendToVisio1, SendToPublisher1, SendToPhotoshop1,
      SendToIllustrator1, SendToCorelDRAW1, Sendasemailattachment1;
  QPointer<QAction> GeneralSettings1, HotkeySettings1, EmailSettings1, SilentMode1;
  QPointer<QAction> ExtractDocument1, BatchExtractionWizard1, SplitMerge1, SlideShow1, AssociatePDF1;
  QPointer<QAction> MenuBar1, ToolBar1, StatusBar2, MaximizeMainWindow1, MaximizePreviewWindow1;
  QPointer<QAction> UserManual1, OtherProducts1, CompanyWebsite1, ContactSupport1, About1;
  // Context-menu entries.
  QAction *PopupCopyText = nullptr, *PopupCopyImage = nullptr, *PopupCopyAdjust = nullptr;

  // Fields.
  int32_t PageCount = 0;
  QString PdfFileName;
  int32_t ZoomPercent = 100;
  int32_t FitMode = 1;
  int32_t BaseImageHeight = 0, BaseImageWidth = 0;
  QString TempFileStem;
  bool DocumentShown = false;
  int32_t ZoomCode = 0;
  QString AppTitle;
  std::unique_ptr<TBitmap> CleanPageBitmap;
  QStringList SequenceScanList;
  QString LastSoundFile;
  bool QuickSaveBusy = false;
  QScrollBar* PageScrollBar = nullptr;
  // The engine the program installed (EngineSeam()); null while none is.
  TEngineSeam* PdfEngine = nullptr;
  int32_t CurrentPage = 0;
  int32_t ViewDpi = 96;
  TCropRect CropRect;
  int32_t PreviewMode = 0, PreviewDpi = 0, PreviewZoom = 100, PreviewHeightPx = 768, PreviewWidthPx = 1024;
  bool PreviewBasedOnHeight = false;
  int32_t PreviewQuarterTurns = 0;
  bool ShowTips = true, AllowPreviewCopySave = true, QuickSave = false, ShowResultOnStatusBar = true,
       PlaySoundOnSave = false;
  QString AutoSaveFolder, SoundFile;
  int32_t NamingConvention = 0, FileType = 1, NamingLength = 20;
  QString VersionText;
  int32_t NextTip = 0;
  QString Keys;
  int32_t EmailProgram = -1, EmailPicture = 0;
  bool SlideShowActive = false;
  bool SilentMode = false;

  // Pictures of the two tool-bar buttons that settings switch.
  int SaveButtonImageIndex() const;
  int SendToEmailButtonImageIndex() const;

  // Settings and short-cuts.
  void LoadSettings();
  void SaveSettings();
  void ApplyKeys();
  // Gives each slot's code to its menu entries.
  void ApplyKeyCodes(const THotKeyCodes& codes);
  // The menu entries of a slot that still exist.
  std::vector<QAction*> SlotEntries(int slot) const;
  // The short-cut text of a menu entry, empty when it has none or is gone.
  QString ShortCutTextOf(const QAction* entry) const;

  // The check marks of the Window menu; those of entries that went with the
  // main menu keep the state they had before.
  struct TWindowChecks {
    bool MenuBar = true, ToolBar = true, StatusBar = true, MaximizeMain = false, MaximizePreview = false;
  };
  TWindowChecks WindowChecks() const;

  // Window layout.
  void ToolBar1Click();
  void StatusBar1Click();
  void MenuBar1Click();
  void MaximizeMainWindow1Click();
  void MaximizePreviewWindow1Click();
  void Refit();

  // Reporting.
  void ShowStatus(const QString& text, bool quiet = false);
  void ReportResult(const QString& text);
  QString PanelText(int panel) const;
  void SilentMode1Click();

  // Tips of the day.
  struct TTip {
    QString title;
    std::vector<std::pair<int, QString>> lines;  // y and text
    int frameBottom = 0;
  };
  // Tip n (1..30) with the current short-cuts filled in.
  TTip Tip(int n) const;
  void TimerTipTimer();
  void ShowTip(int n);
  // The picture the tip was drawn on, null when no tip shows.
  const QImage& TipImage() const;
  // Draws text in black with the font at (x, y), its top-left corner,
  // smoothed by drawing it at twice the size and reducing by averaging.
  static void DrawSmoothText(QImage& canvas, const QFont& font, int x, int y, const QString& text);

  // Help menu.
  void ProductHomepage1Click();
  void UpdateNow1Click();
  void CompanyWebsite1Click();
  void Contactsupport1Click();
  // Opens a file or a web page with the desktop's program for it, without
  // waiting; failures are not reported.
  static void OpenInShell(const QString& target);

  // Shared routines.
  static QString GetTempFolder();
  static QString GetShortFileName(const QString& path);
  static QString FilterIndexExtension(int index);
  // The chosen name made to fit the kind: a picture kind's extension
  // replaces any other; a text file keeps its name unless it carries the
  // extension of a picture kind, which becomes "txt".
  static QString FileNameForKind(const QString& fileName, int32_t kind);
  // The resolution at which the current page is shown, zoom included:
  // the image control's height (width in fit-width mode) over the page's.
  int32_t ShownPageDpi();
  static void WriteTextFile(const QString& fileName, const std::string& bytes);
  // RGB, 8 bits per sample, LZW with horizontal prediction, strips of at
  // most 256 KB. Raises Exception on failure.
  static void WriteTiffFile(const TBitmap& bitmap, const QString& fileName);
  static QString ProgramFolder();
  // Tests stand the program in another folder; empty restores its own.
  static void SetProgramFolderForTesting(const QString& folder);

  // Opens a PDF file and shows its first page (nothing while no engine
  // exists).
  void OpenPdfFile(const QString& fileName);

  // Turns a bitmap in place by a multiple of 90 degrees counterclockwise.
  void RotateBitmap(TBitmap& bitmap, int32_t angle);

  // The view: the picture shown in Image1, one pixel per bitmap pixel.
  std::unique_ptr<TBitmap> ViewPicture;
  void ShowViewPicture();
  void KeepCleanPage();
  void RestoreCleanPage();

  // Crop tool.
  bool CropToolOn() const { return AdvToolBarBtnSelectTag == 1; }
  void AdvToolBarBtnSelectClick();
  void Image1MouseDown(Qt::MouseButton button, int x, int y);
  void Image1MouseMove(Qt::MouseButtons buttons, int x, int y);
  void Image1MouseUp(Qt::MouseButton button, int x, int y);
  void Timer99Timer();
  void DrawCropFrame();
  void InvalidateCropFrame();
  void DropEmptyCrop();
  // True when the cropping tool is on and a rectangle with a width and a
  // height is drawn: the copies take the crop area, else the whole page.
  bool CropAreaDrawn() const;
  // The crop area in page-bitmap pixels of the view, at another resolution,
  // and in inches from the page's top-left corner.
  TCropArea CropArea() const;
  TCropArea CropAreaAtDpi(double dpi) const;
  TCropAreaInches CropAreaInInches() const;
  uint8_t CropFramePhase() const { return framePhase_; }

  // Sending the picture to other applications and as an e-mail attachment.
  void SendtoWord1Click();
  void SendtoExcel1Click();
  void SendtoPPT1Click();
  void SendtoVisio1Click();
  void SendtoPublisher1Click();
  void SendtoPhotoshop1Click();
  void SendtoIllustrator1Click();
  void SendtoCorel1Click();
  void Sendasemailattachment1Click();
  void AdvToolBarButton31Click() { Sendasemailattachment1Click(); }
  // Connects the tool-bar buttons "Document Properties" and "Send to ..." to their commands.
  void ConnectSendButton(QAction* button, const QString& hint);
  static bool CanCreateOleObject(const QString& className);
  static bool IsNilDispatch(const OleVariant& value);
  static bool IsProgIdRegistered(const QString& className);
  static int32_t DetectMailProgram();
  // The desktop entry of the desktop's default mail program (xdg-mime
  // query default x-scheme-handler/mailto); empty when none is set.
  static QString DefaultMailClient();
  static void MailWithNotes(const QString& subject, const QString& attachment, const QString& recipient,
                            const QString& body, const QString& logId, const QString& matterId);
  static void MailWithOutlook(const QString& recipient, const QString& subject, const QString& body,
                              const QString& attachment);
  // False when the mail opener could not be started.
  static bool MailWithDefaultClient(const QString& recipient, const QString& subject, const QString& body,
                                    const QString& attachment);
  // A mail link with its parts percent-encoded (used where no attachment goes).
  static QString MailToLink(const QString& recipient, const QString& subject, const QString& body);
  // A new, empty file in the program's private temporary folder:
  // "PDF" + the local time (yyyyMMddhhmmss) + "." + extension, with "_2" ...
  // before the extension when that name is taken.
  static QString TempPictureFileName(const QString& extension);

  // Document properties, save document as, file association, slide show.
  void Properties1Click() { AdvToolBarButton15Click(); }
  void AdvToolBarButton15Click();
  static QString PdfDateToText(const QString& text);
  // The text of the properties box.
  QString DocumentPropertiesText();
  void SaveDocumentAs1Click();
  void SetAsDefaultPDFReader1Click();
  static void RegisterFileType(const QString& extension, const QString& programPath);
  // Writes the program's icon as a PNG file among the user's icons; the
  // file's path, empty when it cannot be written.
  static QString WriteProgramIconFile();
  // Saves the engine's selected document as the sample of the file
  // association in a folder the user can write; its path, or empty (and
  // the reason shown) when no folder takes it.
  QString SaveSampleDocument(TEngineSeam& engine);
  static bool IsWindows7OrLater();
  static bool IsWindows8OrLater();
  void SlideShow1Click();
  // Puts the page, its label and the tool bar in their places of the
  // slide show.
  void PlaceSlideShow();
  static void PaintGradient(const QWidget* window, QPainter& canvas, uint32_t startColor, uint32_t endColor,
                            int screenBitsPerPixel);

  // Document view.
  void Close1Click();
  void ShowCurrentPage();
  // Renders a page of the engine's selected document at a resolution.
  std::unique_ptr<TBitmap> RenderPage(int32_t page, double dpi);
  // Renders the current page at the resolution that fits its size as shown
  // (turned by its /Rotate) to the image control's width or height, which
  // becomes ViewDpi.
  std::unique_ptr<TBitmap> RenderFittedPage(bool byWidth);
  // The current page's width and height in inches as it is shown: turned
  // by its /Rotate when its picture shows it a quarter turned.
  void ShownPageSize(double& width, double& height);
  // Refit; a resize keeps a zoomed view's size instead of zooming again.
  void RefitView(bool applyZoom);
  void ZoomIn1Click();
  void ZoomOut1Click();
  void ZoomTo1Click();
  void ActualSize1Click();
  void FitPage1Click();
  void FitWidth1Click();
  void RotateView(int32_t angle);
  void FirstPage1Click();
  void PreviousPage1Click();
  void NextPage1Click();
  void LastPage1Click();
  void GotoPage1Click();
  void PageScrollBarChange();
  void ScrollBox1MouseWheel(int delta);
  // Puts the picture at a place in the scroll box.
  void MoveImage(int left, int top);
  void Print1Click();
  void PrinterSetup1Click();
  // The printer that Printer Setup chose and Print uses; a PDF file when the
  // print service has no printer.
  QPrinter& ChosenPrinter();
  // Prints the runs of pages (first, last) of the shown document, in turn,
  // into one PDF file through the engine's printing, on the paper that
  // printer gives.
  bool PrintToPdfFile(const QPrinter& printer, const QString& fileName,
                      const std::vector<std::pair<int32_t, int32_t>>& runs);
  // Prints the runs of pages, in turn, as one job on a printer object.
  bool PrintRuns(TPrinter& printer, const std::vector<std::pair<int32_t, int32_t>>& runs);
  // Runs the print dialog on the printer in place of its modal loop; for
  // tests. True when confirmed.
  std::function<bool(QPrinter& printer)> PrintDialogExecute;
  // Quarter turns (counterclockwise) of the shown picture since it was
  // rendered.
  int32_t ViewQuarterTurns = 0;
  // The password that opened the shown document; empty when none was asked.
  QString DocumentPassword;
  // Renders the current page at a resolution, turned as the view is.
  std::unique_ptr<TBitmap> RenderViewPage(double dpi);
  // Raises, with a message for the user, when the engine's last call found
  // the shown document's file changed on disk since it was opened: what it
  // gave is not the document's. Takes the engine's last error.
  void CheckFileUnchanged();
  void PlacePageScrollBar();
  int32_t PanLimitX = 0, PanLimitY = 0;
  // Whether the page shown last (by opening or a page change, or drawn
  // again by a refit) had all its content drawn.
  bool ShownPageWhole = true;
  // "Ready.", or where the file is damaged on the page just shown, that it
  // could not be drawn completely.
  QString ShownPageStatus() const;
  // The pan limits for the image control's present size in the view.
  void SetPanLimits();
  // After the page was drawn anew: a crop rectangle drawn on a picture of
  // another resolution, size or turn than the one now shown would frame
  // pixels the user never framed, so the cropping tool is switched off as
  // by its button (as Zoom In does); over a picture of the same pixels the
  // frame is drawn again at once.
  void KeepOrEndCrop(int32_t shownDpi, QSize shownSize, int32_t shownTurns);

  // Copying.
  QString GetCropText();
  void Copy1Click();
  // Variants: apply the preview's quarter turns; quiet (no status text).
  // True when a picture was put on the clipboard.
  bool Copyasimage2Click(bool applyTurns = false, bool quiet = false);
  void Copyasimage3Click();
  QString CropTextForFileName(int32_t maxLength);
  // The picture the copy as image takes: the view's picture, cut to the
  // crop area when the cropping tool is on.
  std::unique_ptr<TBitmap> CropPicture() const;
  // Cuts the crop area at resolution dpi out of a rendering at that dpi.
  void CutCropArea(TBitmap& bitmap, double dpi) const;

  // Saving. fromPreview: the command comes from the crop preview dialog.
  void AdvToolBarButton2Click(bool fromPreview = false);
  // Outputs the written picture's size.
  void WriteAreaToFile(const QString& fileName, int32_t kind, bool quiet, int32_t& width, int32_t& height);
  // Saves a bitmap in one of the picture kinds 2, 3, 4, 5, 9.
  static void SavePicture(const TBitmap& bitmap, int32_t kind, const QString& fileName);
  // The Save dialog's filter: "description|pattern|..." for the nine kinds.
  static QString SaveFilter();
  // The engine's export format of a file kind 2-9; -1 for text and others.
  static int32_t EngineFormatCode(int32_t kind);
  // Runs the crop preview dialog in place of its modal loop; for tests.
  std::function<void(TForm5& dialog)> PreviewDialogExecute;
  QString SaveDialogDefaultExt;

  // Quick save.
  void QuickSaveArea(int32_t angle);
  QString SequenceFileName(const QString& folder, const QString& stem, int32_t digits, const QString& extension);
  void ScanSequenceFiles(const QString& folder, const QString& stem, const QString& extension);
  void ScanMatchingFiles(const QString& folder, const QString& pattern);
  bool IsInScanList(const QString& path) const;
  static QString NextSequenceText(const QString& path);
  // Creates the file exclusively under the name, or under the name with
  // "_2", "_3" ... before its extension when it exists; the name created.
  static QString ReserveFileName(const QString& path);
  QString CoordinateFileName(const QString& fileName, int32_t page) const;
  static QString PageSequenceStem(const QString& fileName, int32_t page);

  // Settings dialogs, sounds, sibling tools and the about box.
  void GeneralSettings1Click();
  // The Save button's picture and the Save menu entry's caption by QuickSave.
  void ApplyQuickSaveLook();
  // The "Send to Email" button's picture by EmailProgram.
  void ApplyEmailButtonLook();
  // Runs a settings dialog in place of its modal loop; for tests.
  std::function<void(QDialog& dialog)> SettingsDialogExecute;
  void EmailSettings1Click();
  void PlayCompletionSound(bool stopFirst);
  void StopSound();
  void MciCommand(const QString& command, const QString& fileName);
  void BatchExtraction1Click();
  void ExtractDocument1Click();
  void SplitPDFpages1Click();
  void StartSiblingTool(const QString& executable, const QString& folder, const QString& webPage);
  void About1Click();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void FormKeyDown(QKeyEvent* event);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void CreateControls();
  void CreateMenus();
  void CreateToolBar();
  void SetButtonImage(QAction* button, int index);
  void HotkeySettings1Click();
  void Open1Click();

  void CropFramePixel(TBitmap& bitmap, int32_t x, int32_t y);
  void ConnectCommands();
  void SetImageSize(int32_t width, int32_t height);
  // Shows a page picture; rendered: a new rendering of the current page at
  // ViewDpi (else a picture made from the shown one, such as its turn).
  void ShowPageBitmap(std::unique_ptr<TBitmap> bitmap, bool rendered = true);
  // On a screen whose pixels are finer than the view's (a device pixel
  // ratio above 1) the page is drawn a second time at the screen's pixels:
  // screenPage_, for the view's picture screenClean_. The view's picture
  // stays the page at ViewDpi, which the crop tool and the copies use.
  QImage screenPage_;
  std::unique_ptr<TBitmap> screenClean_;
  void RenderScreenPage();
  // The pixmap Image1 shows: the view's picture, or on such a screen the
  // sharp page with what is drawn over the view's picture (the crop frame).
  QPixmap ViewPixmap() const;
  void WritePicturePath(const QString& fileName, int32_t kind, int32_t angle, int32_t& width, int32_t& height);
  QString WritePagePath(QString fileName, int32_t kind, bool setDefaultExt);
  QString WriteCropText(const QString& fileName);

  TWindowChecks lastChecks_;
  // The printer that Printer Setup chose and Print uses.
  std::unique_ptr<QPrinter> printer_;
  QPoint panPress_;
  bool panning_ = false;
  // The point of the pointer in page-bitmap pixels, kept inside the picture
  // while a rectangle is dragged.
  QPoint PointInPicture(int x, int y) const;

  // Pages of the shown document whose pictures show them a quarter turned.
  std::map<int32_t, bool> shownTurned_;
  // The image control's size before the shown picture was turned by the
  // view; a new rendering is fitted to it (UnturnImageControl).
  QSize unturnedImageSize_;
  void UnturnImageControl();
  TWindowBackground* background_ = nullptr;
  uint8_t framePattern_ = 128;
  uint8_t framePhase_ = 128;
  bool dragging_ = false;
  QLabel* panels_[3] = {nullptr, nullptr, nullptr};
};
