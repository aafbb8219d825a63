// Damaged files in the program on the real engine: a page whose content
// could not be drawn whole is shown as far as it could be drawn, and the
// status bar says so, once each time the page comes into view; an intact
// page says nothing. The files are made here: eleven pages of text, each
// in its own compressed content stream, then cut short or with a byte
// changed every 997 bytes.
#include <QImage>
#include <string>

#include "CorvanPDFLibraryFlate.h"
#include "Graphics.h"
#include "RealEngineFixture.h"
#include "TextPagesDocument.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;

using textpages::kPages;
using textpages::MakeDocument;
using textpages::TMadeDocument;


QString Damaged(int page) {
  return "Page " + QString::number(page) + " could not be drawn completely: the file is damaged.";
}

class RealDamagedTest : public RealEngineTest {
protected:
  void SetUp() override {
    RealEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    made_ = MakeDocument();
    ASSERT_EQ(made_.contents[0].second - made_.contents[0].first > 200, true);
  }
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }
  // The share of the top or bottom half of the shown page in ink.
  double InkedHalf(bool top) const {
    const QImage page = form_->Image1->pixmap().toImage();
    const int h = form_->ViewPicture->Height() / 2;
    return Inked(page.copy(0, top ? 0 : h, form_->ViewPicture->Width(), h));
  }
  TMadeDocument made_;
};

TEST_F(RealDamagedTest, AnIntactFileSaysNothing) {
  const std::string file = Write("intact.pdf", made_.bytes);
  Start({QString::fromStdString(file)});
  ASSERT_TRUE(form_->ViewPicture);
  EXPECT_EQ(form_->PanelText(0).toStdString(), "Ready.");
  EXPECT_EQ(form_->PanelText(2).toStdString(), "Page 1 of 11");
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 1, form_->ViewDpi));
  Click("Next Page");
  EXPECT_EQ(form_->PanelText(0).toStdString(), "Ready.");
  // Nor does a file of the corpus.
  Start({QString::fromStdString(Corpus(kTextDocument))});
  EXPECT_EQ(form_->PanelText(0).toStdString(), "Ready.");
}

// Cut in the middle of page 1's content: the page count stays, and the
// pages whose content is cut or gone say so.
TEST_F(RealDamagedTest, AFileCutShortSaysWhichPagesCouldNotBeDrawnWhole) {
  const auto [start, end] = made_.contents[0];
  const std::string file = Write("cut.pdf", made_.bytes.substr(0, start + (end - start) / 2));
  Start({QString::fromStdString(file)});
  ASSERT_TRUE(form_->ViewPicture);
  EXPECT_EQ(form_->PanelText(2).toStdString(), "Page 1 of 11");
  EXPECT_EQ(form_->PanelText(0).toStdString(), Damaged(1).toStdString());
  // The lines whose compressed data is still in the file are drawn.
  EXPECT_GT(InkedHalf(true), 0.005);
  // Drawn again at other sizes, the same page is not reported again.
  Click("Fit Page");
  Click("Zoom In");
  EXPECT_EQ(form_->PanelText(0).toStdString(), "Ready.");
  Click("Zoom Out");
  EXPECT_EQ(form_->PanelText(0).toStdString(), "Ready.");
  Click("Last Page");
  EXPECT_EQ(form_->PanelText(2).toStdString(), "Page 11 of 11");
  EXPECT_EQ(form_->PanelText(0).toStdString(), Damaged(11).toStdString());
  // Shown again, the page says it again.
  Click("First Page");
  EXPECT_EQ(form_->PanelText(0).toStdString(), Damaged(1).toStdString());
}

// A byte changed every 997 bytes: each page whose compressed content was
// hit says so; the words before the damage are drawn.
TEST_F(RealDamagedTest, AFileWithChangedBytesSaysWhichPagesCouldNotBeDrawnWhole) {
  std::string bytes = made_.bytes;
  for (size_t i = 996; i < bytes.size(); i += 997) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
  const std::string file = Write("changed.pdf", bytes);
  Start({QString::fromStdString(file)});
  ASSERT_TRUE(form_->ViewPicture);
  EXPECT_EQ(form_->PanelText(2).toStdString(), "Page 1 of 11");
  int reported = 0;
  for (int page = 1; page <= kPages; ++page) {
    SCOPED_TRACE(page);
    if (page > 1) Click("Next Page");
    ASSERT_EQ(form_->CurrentPage, page);
    const auto [start, end] = made_.contents[page - 1];
    // The first changed byte in the page's compressed content, if any;
    // a page whose dictionary was changed may have lost its content's
    // name, and is left out.
    const auto firstHit = [](size_t from) { return (from + 997) / 997 * 997 - 1; };
    const size_t hit = firstHit(start);
    if (hit >= end || firstHit(made_.pages[page - 1].first) < made_.pages[page - 1].second) continue;
    ++reported;
    EXPECT_EQ(form_->PanelText(0).toStdString(), Damaged(page).toStdString());
    // The lines before the damage are drawn: the top of the page has ink.
    if (hit - start > 150) {
      EXPECT_GT(InkedHalf(true), 0.005);
    }
  }
  EXPECT_GT(reported, 6);
}

}  // namespace
