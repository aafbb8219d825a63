// The crop tool on the real engine in the views where the picture is not
// where fit width puts it: in Actual Size, where the page stands centred in
// the window, and after View > Rotate, where the picture is turned. A
// rectangle drawn there copies, as a picture and as text, what pdftoppm and
// pdftotext find in the same area of the page. So does a rectangle dragged
// from any corner, in every view, past the page's edge; without a rectangle
// the copies take the whole page, and text leaves with the desktop's line
// ends.
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QTransform>
#include <cstring>
#include <regex>

#include "CorvanPDFLibrary1111.h"
#include "Graphics.h"
#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;
using realengine::RealTextDocumentTest;
using testsupport::RunOracle;

// A word of pdftotext's page listing, its box in points from the page's
// top-left corner.
struct TWordBox {
  std::string word;
  QRectF box;
};

class RealCropViewTest : public RealTextDocumentTest {
protected:
  // The text block of the upright page at the view's resolution, across the
  // whole column so that no line is cut at its ends.
  QRect TextArea() const {
    const int w = form_->ViewPicture->Width(), h = form_->ViewPicture->Height();
    return QRect(QPoint(w / 20, h / 8), QPoint(w * 19 / 20, h / 3));
  }

  // Copies the crop as a picture and as text and checks both against the
  // oracles' area of the upright page, the picture turned as the view is.
  void ExpectCopiesOf(const QRect& uprightArea, const QTransform& turn) {
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form_.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");
    const QImage copied = QGuiApplication::clipboard()->image();
    const QImage poppler = Poppler(file_, 1, form_->ViewDpi, uprightArea).transformed(turn);
    EXPECT_EQ(copied.size(), poppler.size());
    ExpectLikePoppler(copied, poppler);

    const std::string expected = PopplerText(uprightArea);
    ASSERT_GT(expected.size(), 100u) << "the area holds too little text to tell: " << expected;
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form_->PanelText(0), "Text copied to clipboard.");
    ExpectLikePdftotext(Words(QGuiApplication::clipboard()->text().toStdString()), expected);
  }

  // Where an area of the upright picture lies on the picture turned by
  // quarter turns counterclockwise: the turned page put back at the origin.
  static QRect Turned(const QRect& upright, QSize pictureSize, int turns) {
    QTransform turn;
    turn.rotate(-90.0 * turns);
    const QRectF page = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(pictureSize)));
    turn *= QTransform::fromTranslate(-page.x(), -page.y());
    return turn.mapRect(QRectF(upright)).toAlignedRect();
  }

  // Drags from one corner of an area of the picture to the opposite one:
  // corner 0 top left, 1 top right, 2 bottom right, 3 bottom left. The
  // corners lie between pixels: the right and bottom ones one past the
  // area's last pixel.
  void Frame(const QRect& area, int from) {
    const QPoint corners[] = {area.topLeft(), QPoint(area.right() + 1, area.top()),
                              area.bottomRight() + QPoint(1, 1), QPoint(area.left(), area.bottom() + 1)};
    Drag(corners[from], corners[(from + 2) % 4]);
  }
  void ToolOn() {
    if (!form_->CropToolOn()) Click("Cropping tool");
    ASSERT_TRUE(form_->CropToolOn());
  }
  void ToolOff() {
    if (form_->CropToolOn()) Click("Cropping tool");
    ASSERT_FALSE(form_->CropToolOn());
  }


  // pdftotext's words of page 1 with their boxes.
  std::vector<TWordBox> PopplerWords() {
    const auto r = RunOracle({"pdftotext", "-bbox", "-f", "1", "-l", "1", file_, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<TWordBox> words;
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), word), end; i != end; ++i) {
      const auto& m = *i;
      words.push_back({m[5].str(), QRectF(QPointF(std::stod(m[1].str()), std::stod(m[2].str())),
                                          QPointF(std::stod(m[3].str()), std::stod(m[4].str())))});
    }
    return words;
  }

  // The copied text of a frame over an area of the upright page (in
  // points) against pdftotext's words: every word that lies wholly inside
  // is there, and no more words than those and the ones the frame cuts
  // (a cut word may come whole, in part or not at all).
  static void ExpectFramedWords(const std::string& copied, const std::vector<TWordBox>& words, const QRectF& area) {
    std::map<std::string, int> have;
    int copiedCount = 0;
    std::istringstream in(copied);
    for (std::string w; in >> w; ++copiedCount) ++have[w];
    int inside = 0, cut = 0;
    for (const TWordBox& w : words) {
      if (area.contains(w.box)) {
        ++inside;
        EXPECT_GT(have[w.word]--, 0) << "missing \"" << w.word << "\" in: " << copied;
      } else if (area.intersects(w.box)) {
        ++cut;
      }
    }
    ASSERT_GT(inside, 20) << "the frame holds too few words to tell";
    EXPECT_LE(copiedCount, inside + cut) << copied;
  }
};

// Actual Size after Fit Page: the page stands narrower than the window, in
// its middle. Pressing the mouse leaves it there; the frame follows the
// pointer, which moves over the screen as a user's does (events go to the
// window at fixed places, whatever the widget under them does).
TEST_F(RealCropViewTest, ACropDrawnInActualSizeCopiesThePictureAndTextUnderIt) {
  Click("Fit Page");
  Click("Actual Size");
  ASSERT_EQ(form_->FitMode, 2);
  QCoreApplication::processEvents();
  const QPoint place = form_->Image1->pos();
  ASSERT_GT(place.x(), 0) << "the page is not narrower than the view";
  Click("Cropping tool");
  ASSERT_TRUE(form_->CropToolOn());
  const QRect area = TextArea();
  QWindow* window = form_->windowHandle();
  const auto onScreen = [&](QPoint p) { return form_->Image1->mapTo(form_.get(), p); };
  const QPoint from = onScreen(area.topLeft()), to = onScreen(area.bottomRight() + QPoint(1, 1));
  QTest::mouseMove(window, from);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
  for (int i = 1; i <= 4; ++i) {
    QTest::mouseMove(window, from + (to - from) * i / 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Image1->pos(), place) << "move " << i;
  }
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
  const TCropRect framed{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
  EXPECT_TRUE(QTest::qWaitFor([&] { return form_->CropRect == framed; }, testsupport::kPatienceSeconds * 1000));
  EXPECT_EQ(form_->Image1->pos(), place);
  ASSERT_EQ(form_->CropRect, framed);
  // The frame is drawn on the page where the pointer went: from its
  // top-left corner the top edge runs in dashes of five black pixels and
  // three white ones, whatever phase the frame's timer has reached.
  const QImage shown = form_->Image1->pixmap().toImage();
  int black = 0, white = 0;
  for (int x = area.left(); x < area.left() + 8; ++x) {
    const QColor c = shown.pixelColor(x, area.top());
    black += c == QColor(Qt::black);
    white += c == QColor(Qt::white);
  }
  EXPECT_EQ(black, 5);
  EXPECT_EQ(white, 3);
  ExpectCopiesOf(area, QTransform());
  // Another timer tick and the page is still where it stood.
  form_->Timer99Timer();
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->Image1->pos(), place);
}

// After each View > Rotate: the rectangle drawn on the turned picture
// captures the text of the same area of the page as the picture shows.
TEST_F(RealCropViewTest, ACropDrawnOnTheTurnedViewCopiesThePictureAndTextUnderIt) {
  const QRect upright = TextArea();
  const QSize pictureSize(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  for (int turns = 1; turns <= 3; ++turns) {
    SCOPED_TRACE(turns);
    Click("Rotate Counterclockwise");
    ASSERT_EQ(form_->ViewQuarterTurns, turns);
    const QRect area = Turned(upright, pictureSize, turns);
    ASSERT_EQ(PictureSize(), turns % 2 ? pictureSize.transposed() : pictureSize);
    Click("Cropping tool");
    ASSERT_TRUE(form_->CropToolOn());
    Drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    ExpectCopiesOf(upright, QTransform().rotate(-90.0 * turns));
    Click("Cropping tool");
    ASSERT_FALSE(form_->CropToolOn());
  }
}

// A rectangle dragged from any corner copies the area the frame
// shows, as a picture and as text.
TEST_F(RealCropViewTest, ARectangleDraggedFromAnyCornerCopiesTheFramedArea) {
  const QRect area = TextArea();
  const QImage poppler = Poppler(file_, 1, form_->ViewDpi, area);
  const std::string expected = PopplerText(area);
  ASSERT_GT(expected.size(), 100u);
  ToolOn();
  for (int from = 0; from < 4; ++from) {
    SCOPED_TRACE(from);
    Frame(area, from);
    EXPECT_EQ(form_->CropArea(), (TCropArea{area.x(), area.y(), area.width(), area.height()}));
    const QImage copied = CopyImage();
    EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");
    EXPECT_EQ(copied.size(), area.size());
    ExpectLikePoppler(copied, poppler);
    ExpectLikePdftotext(Words(CopyText()), expected);
  }
}

// The frame over one area of the page, drawn in the upright view, in
// the view turned once, twice and three times (dragged each time from
// another corner) and in the slide show, hands the engine that area and
// copies the same words; pdftotext's words of the area are the oracle.
TEST_F(RealCropViewTest, TheFrameCapturesTheAreaItShowsInEveryView) {
  const std::vector<TWordBox> words = PopplerWords();
  ASSERT_GT(words.size(), 100u);
  const QSize size = PictureSize();
  // Edges across the middle of the lines: words are cut on both sides.
  const QRect upright(QPoint(size.width() / 5, size.height() / 4), QPoint(size.width() * 3 / 5, size.height() / 3));
  const auto inPoints = [](const QRect& r, double dpi) {
    return QRectF(r.x() * 72.0 / dpi, r.y() * 72.0 / dpi, r.width() * 72.0 / dpi, r.height() * 72.0 / dpi);
  };
  TOrvelPDF& engine = engine_->Engine();
  const auto captured = [&] {
    const TOrvelCaptureArea a = engine.TextCaptureArea();
    EXPECT_TRUE(a.On);
    return QRectF(a.Left, a.Top, a.Width, a.Height);
  };
  ToolOn();
  Frame(upright, 0);
  const std::string text = CopyText();
  const QRectF area = captured();
  ExpectFramedWords(text, words, inPoints(upright, form_->ViewDpi));
  ToolOff();
  for (int turns = 1; turns <= 3; ++turns) {
    SCOPED_TRACE(turns);
    Click("Rotate Counterclockwise");
    ASSERT_EQ(form_->ViewQuarterTurns, turns);
    ToolOn();
    Frame(Turned(upright, size, turns), turns);
    EXPECT_EQ(CopyText(), text);
    const QRectF turnedArea = captured();
    EXPECT_NEAR(turnedArea.left(), area.left(), 1e-6);
    EXPECT_NEAR(turnedArea.top(), area.top(), 1e-6);
    EXPECT_NEAR(turnedArea.width(), area.width(), 1e-6);
    EXPECT_NEAR(turnedArea.height(), area.height(), 1e-6);
    ToolOff();
  }
  // The slide show draws the page upright at a resolution of its own.
  form_->SlideShow1Click();
  ASSERT_TRUE(form_->SlideShowActive);
  // The show fits the page to the maximised window once that has the
  // screen's size (its frame included).
  const QSize screen = form_->screen()->availableGeometry().size();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return form_->frameGeometry().size() == screen && form_->Image1->size() == PictureSize(); },
      testsupport::kPatienceSeconds * 1000))
      << "the window did not take the screen's size: it is " << form_->width() << " x " << form_->height()
      << ", the screen " << screen.width() << " x " << screen.height();
  const QSize shown = PictureSize();
  const QRect show(QPoint(shown.width() / 5, shown.height() / 4), QPoint(shown.width() * 3 / 5, shown.height() / 3));
  ToolOn();
  Frame(show, 2);
  const std::string showText = CopyText();
  const QRectF framed = inPoints(show, form_->ViewDpi);
  const QRectF showArea = captured();
  // The engine's area is in page space, its top the larger y.
  EXPECT_NEAR(showArea.left(), framed.left(), 1e-6);
  EXPECT_NEAR(showArea.width(), framed.width(), 1e-6);
  EXPECT_NEAR(showArea.height(), framed.height(), 1e-6);
  ExpectFramedWords(showText, words, framed);
  const QImage poppler = Poppler(file_, 1, form_->ViewDpi, show);
  const QImage copied = CopyImage();
  EXPECT_EQ(copied.size(), show.size());
  ExpectLikePoppler(copied, poppler);
}

// A frame whose four edges run through words: the left edge through a
// word mostly inside, the right one through a word mostly outside, the top
// edge through a line mostly inside and the bottom one through a line mostly
// outside. The copy holds every word of pdftotext's listing of which at least
// half the box lies inside, whole, and no other word and no piece of one;
// words the frame cuts near their middle may come or not. The same in the
// view turned each way.
TEST_F(RealCropViewTest, AFrameThroughWordsCopiesTheWordsMostlyInsideWhole) {
  const std::vector<TWordBox> words = PopplerWords();
  ASSERT_GT(words.size(), 100u);
  const double dpi = form_->ViewDpi;
  const QSize size = PictureSize();
  // The word nearest a point of the page (in points).
  const auto nearest = [&](double x, double y) {
    const TWordBox* best = &words.front();
    for (const TWordBox& w : words)
      if (w.box.width() > 15 && std::hypot(w.box.center().x() - x, w.box.center().y() - y) <
                                    std::hypot(best->box.center().x() - x, best->box.center().y() - y))
        best = &w;
    return best->box;
  };
  const double pageWidth = size.width() * 72.0 / dpi, pageHeight = size.height() * 72.0 / dpi;
  const QRectF topWord = nearest(pageWidth * 0.4, pageHeight * 0.25);
  const QRectF bottomWord = nearest(pageWidth * 0.4, pageHeight * 0.4);
  const QRectF leftWord = nearest(pageWidth * 0.2, pageHeight * 0.3);
  const QRectF rightWord = nearest(pageWidth * 0.65, pageHeight * 0.3);
  const auto px = [&](double points) { return int(std::lround(points * dpi / 72)); };
  const QRect frame(QPoint(px(leftWord.left() + 0.3 * leftWord.width()), px(topWord.top() + 0.3 * topWord.height())),
                    QPoint(px(rightWord.left() + 0.3 * rightWord.width()) - 1,
                           px(bottomWord.top() + 0.3 * bottomWord.height()) - 1));
  ASSERT_GT(frame.width(), 100);
  ASSERT_GT(frame.height(), 30);
  const QRectF area(frame.x() * 72.0 / dpi, frame.y() * 72.0 / dpi, frame.width() * 72.0 / dpi,
                    frame.height() * 72.0 / dpi);
  // Words by the share of their box inside: kept, free to come or not, left
  // out.
  std::map<std::string, int> kept, either;
  int keptCount = 0, cutAtEdges = 0;
  for (const TWordBox& w : words) {
    const QRectF inside = area.intersected(w.box);
    const double share = inside.isEmpty() ? 0 : inside.width() * inside.height() / (w.box.width() * w.box.height());
    if (share >= 0.6) {
      ++kept[w.word];
      ++keptCount;
    } else if (share > 0.4) {
      ++either[w.word];
    }
    if (share > 0 && share < 1) ++cutAtEdges;
  }
  ASSERT_GT(keptCount, 20);
  ASSERT_GT(cutAtEdges, 8);
  // Ligatures are written out as pdftotext writes them.
  const auto folded = [](std::string text) {
    const std::pair<const char*, const char*> ligatures[] = {
        {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
        {"\xEF\xAC\x84", "ffl"}};
    for (const auto& [from, to] : ligatures)
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, std::strlen(from), to);
    return text;
  };
  const auto expectWords = [&](const std::string& copied) {
    std::map<std::string, int> need = kept, may = either;
    std::istringstream in(folded(copied));
    for (std::string w; in >> w;) {
      if (need[w] > 0) {
        --need[w];
      } else {
        EXPECT_GT(may[w]--, 0) << "\"" << w << "\" is not a word at least half inside: " << copied;
      }
    }
    for (const auto& [w, n] : need) EXPECT_EQ(n, 0) << "missing \"" << w << "\" in: " << copied;
  };
  ToolOn();
  Frame(frame, 0);
  const std::string text = CopyText();
  expectWords(text);
  ToolOff();
  for (int turns = 1; turns <= 3; ++turns) {
    SCOPED_TRACE(turns);
    Click("Rotate Counterclockwise");
    ASSERT_EQ(form_->ViewQuarterTurns, turns);
    ToolOn();
    Frame(Turned(frame, size, turns), turns);
    EXPECT_EQ(CopyText(), text);
    ToolOff();
  }
}

// A frame dragged past the page's right and bottom edges takes the
// page up to its last column and row.
TEST_F(RealCropViewTest, AFrameDraggedPastThePageEdgeTakesThePageToItsEdge) {
  const QSize size = PictureSize();
  const QRect area(QPoint(size.width() - 150, size.height() - 120), QSize(150, 120));
  ToolOn();
  Drag(area.topLeft(), area.bottomRight() + QPoint(40, 30));
  EXPECT_EQ(form_->CropArea(), (TCropArea{area.x(), area.y(), 150, 120}));
  const QImage copied = CopyImage();
  EXPECT_EQ(copied.size(), QSize(150, 120));
  ExpectLikePoppler(copied, Poppler(file_, 1, form_->ViewDpi, area));
  // The frame is seen on the page's last column and row.
  const QImage shown = form_->Image1->pixmap().toImage();
  int framed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const QColor c = shown.pixelColor(size.width() - 1, y);
    framed += c == QColor(Qt::black) || c == QColor(Qt::white);
  }
  EXPECT_EQ(framed, area.height());
  // Dragged the other way, from outside the page to the inside.
  Drag(area.bottomRight() + QPoint(40, 30), area.topLeft());
  EXPECT_EQ(form_->CropArea(), (TCropArea{area.x(), area.y(), 150, 120}));
}

// With the cropping tool on and no rectangle drawn, copy as text and
// copy as image both copy the whole page, as the tool off does.
TEST_F(RealCropViewTest, WithNoRectangleDrawnBothCopiesTakeTheWholePage) {
  ToolOn();
  const QImage copied = CopyImage();
  EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");
  EXPECT_EQ(copied.size(), PictureSize());
  ExpectLikePoppler(copied, Poppler(file_, 1, form_->ViewDpi));
  const auto r = RunOracle({"pdftotext", "-f", "1", "-l", "1", file_, "-"});
  ExpectLikePdftotext(Words(CopyText()), Words(r.out));
  EXPECT_EQ(form_->PanelText(0), "Text copied to clipboard.");
  // A click without a drag draws no rectangle either.
  Drag(QPoint(100, 100), QPoint(100, 100));
  EXPECT_EQ(CopyImage().size(), PictureSize());
  ExpectLikePdftotext(Words(CopyText()), Words(r.out));
  EXPECT_TRUE(form_->CropToolOn());
}

// Text on the clipboard and in text files ends its lines with a line
// feed alone.
TEST_F(RealCropViewTest, CopiedAndSavedTextEndsItsLinesWithLineFeeds) {
  REQUIRE_PROGRAM("file");
  const QRect area = TextArea();
  const auto lineEnds = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') > 2 && text.find('\r') == std::string::npos;
  };
  const auto fileSays = [](const std::string& path) { return RunOracle({"file", "-b", path}).out; };
  const auto saveAsText = [&](const char* name) {
    const QString path = QString::fromStdString((dir_ / name).string());
    SetSaveDialogRun([path](TForm1&, const QString&, QString& chosen, int32_t& kind) {
      chosen = path;
      kind = 1;
      return true;
    });
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    return testsupport::ReadFileBytes(path.toStdString());
  };
  // The whole page.
  const std::string page = CopyText();
  EXPECT_TRUE(lineEnds(page)) << page;
  const std::string pageFile = saveAsText("page.txt");
  EXPECT_TRUE(lineEnds(pageFile));
  EXPECT_EQ(fileSays((dir_ / "page.txt").string()).find("CRLF"), std::string::npos);
  // The crop area.
  ToolOn();
  Frame(area, 0);
  const std::string crop = CopyText();
  EXPECT_TRUE(lineEnds(crop)) << crop;
  ExpectLikePdftotext(Words(crop), PopplerText(area));
  const std::string cropFile = saveAsText("crop.txt");
  EXPECT_TRUE(lineEnds(cropFile));
  EXPECT_EQ(Words(cropFile), Words(crop));
  const std::string kind = fileSays((dir_ / "crop.txt").string());
  EXPECT_NE(kind.find("text"), std::string::npos) << kind;
  EXPECT_EQ(kind.find("CRLF"), std::string::npos) << kind;
}

// A file whose cross-reference table points past its objects: the fast
// reader, with which the program copies the whole page, cannot follow it,
// the loader repairs it. Copy as text with no frame, with the tool off and
// on, copies the page's words as pdftotext reads them, and so does saving
// the document as text.
class RealDamagedFileTest : public RealEngineTest {};

TEST_F(RealDamagedFileTest, CopyingTheWholePageOfADamagedFileCopiesItsText) {
  const auto obj = [](int n, const std::string& body) { return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n"; };
  const std::string content =
      "BT /F1 14 Tf 72 700 Td (The page of a damaged file) Tj 0 -24 Td (still has its words to copy) Tj ET";
  const std::string objects[] = {
      obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>"),
      obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"),
      obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")};
  std::string bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(bytes.size());
    bytes += o;
  }
  const size_t xref = bytes.size();
  bytes += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at + 9);
    bytes += line;
  }
  bytes += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const std::string file = (dir_ / "damaged.pdf").string();
  testsupport::WriteFileBytes(file, bytes);
  const auto r = RunOracle({"pdftotext", "-q", "-f", "1", "-l", "1", file, "-"});
  ASSERT_EQ(Words(r.out), "The page of a damaged file still has its words to copy");

  Start({QString::fromStdString(file)});
  ASSERT_TRUE(form_->ViewPicture);
  const auto copyText = [&] {
    QGuiApplication::clipboard()->clear();
    Click("Copy as text");
    return QGuiApplication::clipboard()->text().toStdString();
  };
  EXPECT_EQ(Words(copyText()), Words(r.out));
  EXPECT_EQ(form_->PanelText(0), "Text copied to clipboard.");
  Click("Cropping tool");
  ASSERT_TRUE(form_->CropToolOn());
  EXPECT_EQ(Words(copyText()), Words(r.out));
  Click("Cropping tool");
  const QString path = QString::fromStdString((dir_ / "page.txt").string());
  SetSaveDialogRun([path](TForm1&, const QString&, QString& chosen, int32_t& kind) {
    chosen = path;
    kind = 1;
    return true;
  });
  QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Words(testsupport::ReadFileBytes(path.toStdString())), Words(r.out));
}

}  // namespace
