// Tips of the day and the Help menu.
#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "AppDialogs.h"
#include "QuilletUnit.h"
#include "QuilletUnit_Background.h"
#include "ShellApi.h"

namespace {

// The pages the Help menu opens in the desktop's browser, and the address of the support mail
// link.
const char kUserGuideUrl[] = "https://tallowbeck.example/lumbrafold/guide/";
const char kProductsUrl[] = "https://tallowbeck.example/products.html";
const char kHomeUrl[] = "https://tallowbeck.example/lumbrafold/";
const char kSupportAddress[] = "support@tallowbeck.example";

}  // namespace

// Hands a file or a link to the shell's open verb with no parent window; the result of
// ShellExecuteW is not checked.
void TForm1::OpenInShell(const QString& target) {
  const std::u16string file = target.toStdU16String();
  ShellExecuteW(nullptr, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Builds tip n, for n from 1 to 30: a title, each body line paired with its y on the canvas, and
// the bottom of the frame drawn around them. Any other n gives an empty title and no lines.
TForm1::TTip TForm1::Tip(int n) const {
  TTip tip;
  std::vector<QString> body;  // lines from y 170 in steps of 30; "" leaves a step empty
  // The shortcut texts are read from the menu actions at each call, so a tip names the keys as
  // they are set now.
  const QString word = ShortCutTextOf(SendToWord1), ppt = ShortCutTextOf(SendToPowerPoint1),
                mail = ShortCutTextOf(Sendasemailattachment1), ai = ShortCutTextOf(SendToIllustrator1);
  switch (n) {
    case 1:
      // The fifth line, indented, continues the fourth on the next row.
      tip.title = "How to open a PDF document for cropping?";
      body = {"1) Click File->Open... to open a PDF file", "2) Click the cropping tool icon (scissors)",
              "3) Hold down your left mouse button, and draw a rectangle area",
              "4) Make sure that the crop area is drawn from its top-left corner", "    to bottom-right corner."};
      break;
    case 2:
      tip.title = "How to copy all text content from a PDF document?";
      body = {"1) Open a PDF document and go to the page you want", "2) Make sure that the cropping tool is off",
              "3) Click Copy->Copy as text, or press " + ShortCutTextOf(Copyastext1),
              "4) The text of the whole page is now on the clipboard"};
      break;
    case 3:
      tip.title = "How to crop a picture, photo, or graphics from a PDF page?";
      body = {"1) Click the cropping tool icon (scissors)", "2) Draw a rectangle around the picture",
              "3) Click Copy->Copy as image, or press " + ShortCutTextOf(Copyasimage1),
              "4) Paste the picture into any other program"};
      break;
    case 4:
      tip.title = "How to crop out my desired photo and adjust its size?";
      body = {"1) Click the cropping tool icon and draw a rectangle", "2) Click Copy->Copy as image and adjust",
              "3) Choose a DPI, a zoom level or a size in pixels", "4) Click OK to copy the picture to the clipboard"};
      break;
    case 5:
      tip.title = "How can I rotate a full-page image or crop area?";
      body = {"1) Click Rotate Clockwise or Rotate Counterclockwise on the toolbar",
              "2) Or click Copy->Copy as image and adjust, then click Rotate",
              "    in the preview window until the picture stands right"};
      break;
    case 6:
      tip.title = "How to copy graphics from a PDF file more quickly?";
      body = {"1) Turn on the cropping tool and draw a rectangle", "2) Press " + ShortCutTextOf(Copyasimage1) +
                                                                      " to copy it at screen resolution",
              "3) Paste it where you need it"};
      break;
    case 7:
      // Tip 7's frame ends 50 below its last line instead of 70.
      tip.title = "How to crop or save bypassing the Save-As dialog?";
      body = {"1) Click Options->General Settings...", "2) Turn on Quick Save and choose a folder and a file type",
              "3) The Save button now writes files without asking"};
      break;
    case 8:
      tip.title = "How to save the entire PDF document as full-page JPG images?";
      body = {"1) Open a PDF document", "2) Click File->Save Document As...",
              "3) Choose JPEG File (*.jpg) as the file type", "4) Every page is written as its own JPG file"};
      break;
    case 9:
      tip.title = "How to change default hotkey definitions?";
      body = {"1) Click Options->Hotkey Settings...", "2) Click into a field and press the new key combination",
              "3) Click Use Default to restore the original keys", "4) Click OK to keep your changes"};
      break;
    case 10:
      tip.title = "How to send PDF page to a Microsoft Word window?";
      // The empty seventh entry leaves one row blank before the closing note: the rows fall at y
      // 170 to 320, then 380 and 410.
      body = {"1) Open a PDF document",
              "2) Go to the page that contains your desired content",
              "3) Click the Send To Microsoft Word icon on the toolbar or",
              "    click " + word,
              "4) You will see that your PDF page is transferred to Microsoft Word",
              "    as a full-page image.",
              "",
              "The above operations apply to cropping an area and sending only",
              "this area to Microsoft Word."};
      break;
    case 11:
      tip.title = "How to crop out a picture and use it in PowerPoint?";
      body = {"1) Click the cropping tool icon (scissors)", "2) Draw a rectangle around the picture",
              "3) Click the Send To Microsoft PowerPoint icon on the toolbar or", "    click " + ppt,
              "4) The picture is placed on a new slide"};
      break;
    case 12:
      tip.title = "How to crop out a chart from PDF and send it as email attachment?";
      body = {"1) Click the cropping tool icon (scissors)", "2) Draw a rectangle around the chart",
              "3) Choose your mail program in Options->Email Settings...",
              "4) Click the Send To Email icon on the toolbar or press " + mail};
      break;
    case 13:
      tip.title = "How to designate my email client software and attachment type?";
      body = {"1) Click Options->Email Settings...", "2) Choose your email client software",
              "3) Choose the picture format of the attachment", "4) Click OK"};
      break;
    case 14:
      tip.title = "How to avoid pop-up message after Save operation completes?";
      body = {"1) Click Options->Silent Mode", "2) Save results are then shown on the status bar"};
      break;
    case 15:
      tip.title = "How to maximum the preview window each time it opens up?";
      body = {"1) Click Window->Maximize Preview Window", "2) The preview window now opens maximized"};
      break;
    case 16:
      tip.title = "How to set " + AppTitle + " as the default PDF reader?";
      body = {"1) Click Tools->Associate PDF extension", "2) PDF files now open in " + AppTitle};
      break;
    case 17:
      tip.title = "How to maximum the " + AppTitle + " window on program startup?";
      body = {"1) Click Window->Maximize Main Window", "2) The main window now starts maximized"};
      break;
    case 18:
      tip.title = "How to set other program as default PDF reader?";
      body = {"1) Open your file manager and select a PDF file", "2) Choose Open With and pick the other program",
              "3) Mark it as the default application for PDF files"};
      break;
    case 19:
      tip.title = "How to slide show a PDF document for my presentation?";
      body = {"1) Open a PDF document", "2) Click Tools->Slide Show",
              "3) Use the arrow keys, Page Up and Page Down to change pages"};
      break;
    case 20:
      tip.title = "Keys for PDF page by page navigation";
      body = {"Space: next page", "Backspace: previous page", "Ctrl+G: go to a page number"};
      break;
    case 21:
      tip.title = "Mouse scrolling for better page navigation";
      body = {"1) Click View->Fit Width", "2) Turn the mouse wheel to scroll through the page",
              "3) Scrolling past the end of a page moves to the next one"};
      break;
    case 22:
      tip.title = "Mouse Panning";
      body = {"1) Zoom in until the page is larger than the window", "2) Make sure that the cropping tool is off",
              "3) Hold down the left mouse button and drag the page"};
      break;
    case 23:
      tip.title = "How to hide status bar and tool bar?";
      body = {"1) Click Window->Tool Bar to hide or show the tool bar",
              "2) Click Window->Status Bar to hide or show the status bar"};
      break;
    case 24:
      tip.title = "How to send my cropped content to Adobe Illustrator";
      body = {"1) Click the cropping tool icon and draw a rectangle",
              "2) Click the Send to Illustrator button or press " + ai,
              "3) The picture is placed into a new Illustrator document"};
      break;
    case 25:
      tip.title = "How to extract all images and pictures from PDF file?";
      body = {"1) Click Tools->Extract Document...", "2) Choose the PDF file and an output folder",
              "3) Every picture of the document is written to that folder"};
      break;
    case 26:
      tip.title = "How to crop up a portion of a page and save it as PDF?";
      body = {"1) Click the cropping tool icon and draw a rectangle", "2) Click Tools->Split & Merge PDF...",
              "3) Save the cropped portion as a new PDF document"};
      break;
    case 27:
      tip.title = "Command Line Operability";
      // The command line is shown as text only; nothing here runs it.
      body = {"The only command line parameter is the name of a PDF file:", "",
              QString::fromLatin1("lumbrafold \"/home/user/Documents/Report.pdf\"")};
      break;
    case 28:
      tip.title = "Useful hotkeys for PDF manipulation";
      body = {"Ctrl+O: open a PDF file", "Ins / Del: zoom in / zoom out", "Ctrl+T: zoom to a percentage",
              ShortCutTextOf(Copyastext1) + ": copy as text, " + ShortCutTextOf(Copyasimage1) + ": copy as image"};
      break;
    case 29:
      tip.title = "How to convert multiple PDF files to images or text in batch?";
      body = {"1) Click Tools->Batch Extraction Wizard...", "2) Add the PDF files and choose the output type",
              "3) Start the conversion"};
      break;
    case 30:
      tip.title = "How to hide Tips of the Day on program startup?";
      body = {"1) Click Options->General Settings...", "2) Clear the check box that shows the tips on startup"};
      break;
    // Returned before the placing below: the title stays empty, there are no lines, and
    // frameBottom is left as TTip sets it.
    default: return tip;
  }
  // Each entry takes a row of 30 pixels from y 170; an empty one is not stored but still moves y
  // on.
  int y = 170;
  for (const QString& line : body) {
    if (!line.isEmpty()) tip.lines.emplace_back(y, line);
    y += 30;
  }
  // The frame ends 70 below the last line, 50 for tip 7: tip 7's lines at 170, 200 and 230 give
  // 280; tip 10's last at 410 gives 480. Without lines it is measured from the title's y of 120.
  tip.frameBottom = (tip.lines.empty() ? 120 : tip.lines.back().first) + (n == 7 ? 50 : 70);
  return tip;
}

// The timer fires once per start: it stops itself and shows NextTip, which ShowTip set to the tip
// after the one shown.
void TForm1::TimerTipTimer() {
  TimerTip->stop();
  ShowTip(NextTip);
}

// Smooths text by drawing it at twice the size without antialiasing over a doubled copy of the
// background, then averaging each 2 by 2 block back down, so the edges blend into what is already
// on the canvas.
void TForm1::DrawSmoothText(QImage& canvas, const QFont& font, int x, int y, const QString& text) {
  const QFontMetrics metrics(font);
  // The width is the text's advance plus 10 pixels; a string of no size draws nothing.
  const int w = metrics.horizontalAdvance(text) + 10, h = metrics.height();
  if (w <= 0 || h <= 0) return;
  // RGB888 gives three bytes a pixel, the layout the averaging loop below indexes.
  const QImage small = canvas.copy(x, y, w, h).convertToFormat(QImage::Format_RGB888);
  // FastTransformation copies each background pixel into a 2 by 2 block, so the averaging gives
  // the background back unchanged where no text falls.
  QImage large = small.scaled(2 * w, 2 * h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  {
    QPainter p(&large);
    QFont big(font);
    // The size is doubled in whichever unit the font was given; pointSizeF is -1 for a font sized
    // in pixels.
    if (font.pointSizeF() > 0) big.setPointSizeF(font.pointSizeF() * 2);
    else big.setPixelSize(font.pixelSize() * 2);
    big.setStyleStrategy(QFont::NoAntialias);
    p.setFont(big);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // The baseline sits at the doubled font's ascent, so the text's top lies at the copy's top; x
    // -2 in doubled pixels is one pixel left in the result.
    p.drawText(-2, QFontMetrics(big).ascent(), text);
  }
  QImage reduced(w, h, QImage::Format_RGB888);
  // Row r of the result averages rows 2r and 2r+1, column c the bytes at 6c and 6c+3: three white
  // samples of 255 and one black 0 give 765 >> 2 = 191.
  for (int r = 0; r < h; ++r) {
    const uchar* a = large.constScanLine(2 * r);
    const uchar* b = large.constScanLine(2 * r + 1);
    uchar* out = reduced.scanLine(r);
    for (int c = 0; c < w; ++c)
      for (int k = 0; k < 3; ++k)
        out[3 * c + k] = static_cast<uchar>((a[6 * c + k] + a[6 * c + 3 + k] + b[6 * c + k] + b[6 * c + 3 + k]) >> 2);
  }
  // The smoothed rectangle is put back where it was copied from, so only the text's area changes.
  QPainter p(&canvas);
  p.drawImage(x, y, reduced);
}

// Shows tip n on the background's canvas and remembers the next one; n below 1 becomes 1 and n
// above 30 wraps: 31 gives 1, 45 gives 15.
void TForm1::ShowTip(int n) {
  if (n < 1) n = 1;
  if (n > 30) n %= 30;
  QImage canvas = background_->Canvas();
  // Without a background canvas nothing is shown and NextTip keeps its value.
  if (canvas.isNull()) return;
  QFont heading("Verdana");
  heading.setPointSize(24);
  heading.setBold(true);
  // Heading at (50, 50), title at y 120, and body lines at the y values Tip gave them, all at x
  // 50.
  DrawSmoothText(canvas, heading, 50, 50, "Tips of the Day");
  QFont body("Arial");
  body.setPointSize(18);
  const TTip tip = Tip(n);
  if (!tip.title.isEmpty()) {
    DrawSmoothText(canvas, body, 50, 120, tip.title);
    for (const auto& [y, line] : tip.lines) DrawSmoothText(canvas, body, 50, y, line);
    QPainter p(&canvas);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // The frame runs from (30, 50) to 50 pixels short of the right edge, down to the bottom Tip
    // computed.
    p.drawRect(QRect(QPoint(30, 50), QPoint(canvas.width() - 50, tip.frameBottom)));
  }
  // The background takes the canvas as its tip; TipImage returns it until RefitView drops it
  // through DropTip.
  background_->ShowTip(std::move(canvas));
  NextTip = n + 1;
}

// A reference to the picture the background holds, not a copy.
const QImage& TForm1::TipImage() const { return background_->Tip(); }

void TForm1::ProductHomepage1Click() {
  // The help file goes to whatever program the desktop has for it; without
  // one beside the program the user guide is read on the web.
  const QString helpFile = ProgramFolder() + "/" + "Lumbrafold.chm";
  OpenInShell(QFileInfo::exists(helpFile) ? helpFile : QString::fromLatin1(kUserGuideUrl));
}

void TForm1::UpdateNow1Click() { OpenInShell(QString::fromLatin1(kProductsUrl)); }

void TForm1::CompanyWebsite1Click() { OpenInShell(QString::fromLatin1(kHomeUrl)); }

void TForm1::Contactsupport1Click() {
  // The subject is percent-encoded, as a mail link must be.
  const QString subject = AppTitle + " 1.02 Support";
  // MailToLink builds the link from address, subject and an empty body; section keeps what comes
  // before the first "&body=", so the link ends with the subject.
  OpenInShell(MailToLink(QString::fromLatin1(kSupportAddress), subject, QString()).section("&body=", 0, 0));
}
