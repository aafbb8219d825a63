// Save document as: all page texts into one file, or one picture file per
// page named by the engine, and the messages that name them.
#include <QLabel>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "CommandFixture.h"

namespace {

using commandtest::CommandTest;

class SaveDocumentTest : public CommandTest {
protected:
  // The stub records every dialog title, answers with dir_ plus the given name and kind, and
  // accepts. Name and kind are captured by value, so the stub outlives this call.
  void Choose(const std::string& name, int32_t kind) {
    SetSaveDialogRun([this, name, kind](TForm1&, const QString& title, QString& fileName, int32_t& index) {
      titles_ << title;
      fileName = QString::fromStdString((dir_ / name).string());
      index = kind;
      return true;
    });
  }
  void TearDown() override {
    // The stub holds this, so it is removed before the fixture tears down.
    SetSaveDialogRun(nullptr);
    CommandTest::TearDown();
  }
  QString Path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }
  QStringList titles_;
};

TEST_F(SaveDocumentTest, TwelvePagesAsJpegGiveTwelveNumberedFiles) {
  form_->PageCount = 12;
  // 792 pixels over an 11 inch page give 72 DPI.
  form_->Image1->resize(612, 792);  // 72 DPI for a letter page
  Choose("doc.jpg", 2);
  form_->SaveDocumentAs1Click();
  EXPECT_EQ(titles_, QStringList{"Save Document As..."});
  // The pages go at the shown resolution; the view's own stays.
  EXPECT_EQ(form_->ViewDpi, 96);
  ASSERT_EQ(engine_.calls.size(), 1u);
  // One export call covers pages 1 to 12. It is given the chosen name, and the numbered files
  // appear beside it.
  EXPECT_EQ(engine_.calls[0], "ExportPagesToFiles(72, 1, 12, 1, " + (dir_ / "doc.jpg").string() + ")");
  for (int p = 1; p <= 12; ++p) EXPECT_TRUE(std::filesystem::exists(dir_ / ("doc" + std::to_string(p) + ".jpg")));
  // The message gives the first file's full path but only the last file's name.
  EXPECT_EQ(messages_, QStringList{"All pages are saved to files [" + Path("doc1.jpg") + " ... doc12.jpg]."});
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

TEST_F(SaveDocumentTest, KindsChangeTheExtensionAndFitWidthUsesTheWidth) {
  // Kinds map to export formats as listed: 9 to 7, 3 to 6, 4 to 5, 5 to 0, 6 to 4, 7 to 2 and 8 to
  // 3. A wrong extension is replaced, a missing one is added, and one that fits in other case is
  // kept. Only the part after the last dot counts as the extension.
  const struct {
    const char* chosen;
    int32_t kind;
    const char* exported;
    int32_t format;
  } cases[] = {{"doc.txt", 9, "doc.tif", 7}, {"doc", 3, "doc.gif", 6},   {"doc.PNG", 4, "doc.PNG", 5},
               {"a.b.c", 5, "a.b.bmp", 0},   {"doc.eps", 6, "doc.eps", 4}, {"x.wmf", 7, "x.wmf", 2},
               {"x.emf", 8, "x.emf", 3}};
  form_->PageCount = 2;
  // In fit-width mode the resolution comes from the width: 1275 pixels over 8.5 inches give 150
  // DPI.
  form_->FitMode = 3;
  form_->Image1->resize(1275, 300);  // 150 DPI across an 8.5 inch page
  for (const auto& c : cases) {
    engine_.calls.clear();
    Choose(c.chosen, c.kind);
    form_->SaveDocumentAs1Click();
    ASSERT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(engine_.calls[0], "ExportPagesToFiles(150, 1, 2, " + std::to_string(c.format) + ", " +
                                    (dir_ / c.exported).string() + ")");
  }
  const QString last = messages_.back();
  EXPECT_EQ(last, "All pages are saved to files [" + Path("x1.emf") + " ... x2.emf].");
}

TEST_F(SaveDocumentTest, OnePageTakesTheChosenName) {
  form_->PageCount = 1;
  form_->Image1->resize(612, 792);
  Choose("doc.png", 4);
  // An existing file of the chosen name is replaced without a question.
  testsupport::WriteFileBytes(dir_ / "doc.png", "old");
  form_->SaveDocumentAs1Click();
  EXPECT_EQ(messages_, QStringList{"PDF document is saved to " + Path("doc.png")});
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "doc.png"), "page 1");
  // A single page takes the chosen name with no number added.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "doc1.png"));
}

TEST_F(SaveDocumentTest, TextKindJoinsEveryPageWithALineBreak) {
  form_->PageCount = 3;
  // Page 3 has no text, so it becomes an empty line.
  engine_.pageTexts = {{1, u"  first \u00e9"}, {2, u"second"}};
  Choose("all.txt", 1);
  form_->SaveDocumentAs1Click();
  // Each page's text is followed by one line break. Leading blanks are kept, and é is written as
  // UTF-8.
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "all.txt"), "  first \xc3\xa9\nsecond\n\n");
  const std::string pdf = form_->PdfFileName.toStdString();
  // Each page is read separately, in page order.
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"ReadFilePageText(" + pdf + ", \"\", 1, 8)",
                                                     "ReadFilePageText(" + pdf + ", \"\", 2, 8)",
                                                     "ReadFilePageText(" + pdf + ", \"\", 3, 8)"}));
  EXPECT_EQ(messages_, QStringList{"PDF document is saved to " + Path("all.txt")});
  // Silent mode puts the result into the status bar; "Ready." follows it.
  messages_.clear();
  form_->SilentMode = true;
  // In silent mode the result goes to the status bar, which then shows "Ready.".
  form_->SaveDocumentAs1Click();
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

// A name that is a symbolic link: the text goes into the file it names,
// which keeps its permissions; the link stays a link, and a one-page picture
// takes its place the same way. Nothing is left beside either.
TEST_F(SaveDocumentTest, SavesWriteThroughSymbolicLinksAndKeepTheFilesMode) {
  form_->PageCount = 1;
  engine_.pageTexts = {{1, u"linked"}};
  std::filesystem::create_directories(dir_ / "real");
  testsupport::WriteFileBytes(dir_ / "real" / "all.txt", "old text");
  ASSERT_EQ(chmod((dir_ / "real" / "all.txt").c_str(), 0640), 0);
  // The relative link is resolved from the link's own folder.
  std::filesystem::create_symlink("real/all.txt", dir_ / "all.txt");
  Choose("all.txt", 1);
  form_->SaveDocumentAs1Click();
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "all.txt"));
  // The target gets the new text and keeps mode 0640.
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "real" / "all.txt"), "linked\n");
  EXPECT_EQ(std::filesystem::status(dir_ / "real" / "all.txt").permissions(),
            std::filesystem::perms(0640));

  testsupport::WriteFileBytes(dir_ / "real" / "page.png", "old picture");
  ASSERT_EQ(chmod((dir_ / "real" / "page.png").c_str(), 0604), 0);
  // This link is absolute.
  std::filesystem::create_symlink(dir_ / "real" / "page.png", dir_ / "page.png");
  Choose("page.png", 4);
  form_->SaveDocumentAs1Click();
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "page.png"));
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "real" / "page.png"), testsupport::ReadFileBytes(dir_ / "page.png"));
  EXPECT_NE(testsupport::ReadFileBytes(dir_ / "real" / "page.png"), "old picture");
  EXPECT_EQ(std::filesystem::status(dir_ / "real" / "page.png").permissions(), std::filesystem::perms(0604));
  std::vector<std::string> left;
  for (const auto& folder : {dir_ / "real", dir_.Path()})
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Each name must appear once in real, as the file, and once beside it, as the link. Any
      // temporary copy left behind would add a name.
      if (name.find("all") != std::string::npos || name.find("page") != std::string::npos) left.push_back(name);
    }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"all.txt", "all.txt", "page.png", "page.png"}));
}

TEST_F(SaveDocumentTest, NumberedFilesThatExistAreReplacedOnlyWhenTheUserSays) {
  form_->PageCount = 3;
  testsupport::WriteFileBytes(dir_ / "doc2.png", "mine");
  std::vector<QString> questions;
  bool answer = false;
  // Records each question and returns the current value of answer.
  SetConfirmHandler([&](QWidget*, const QString& text) {
    questions.push_back(text);
    return answer;
  });
  Choose("doc.png", 4);
  form_->SaveDocumentAs1Click();
  EXPECT_EQ(questions, (std::vector<QString>{"doc2.png already exist. Do you want to replace them?"}));
  // Refusing stops the whole export, so no page is written, not even the ones without a clash.
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "doc2.png"), "mine");
  answer = true;
  form_->SaveDocumentAs1Click();
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "doc2.png"), "page 2");
  SetConfirmHandler(nullptr);
}

TEST_F(SaveDocumentTest, CancelNoDocumentAndAPageWithoutHeight) {
  form_->PageCount = 2;
  // A cancelled dialog leads to no engine call and no message.
  SetSaveDialogRun([](TForm1&, const QString&, QString&, int32_t&) { return false; });
  form_->SaveDocumentAs1Click();
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_TRUE(messages_.isEmpty());
  // A page of no height gives no resolution: the view's own is used.
  Choose("doc.jpg", 2);
  // A page height of zero gives no resolution, so the view's 96 is used.
  engine_.mediaHeight = 0;
  form_->SaveDocumentAs1Click();
  ASSERT_EQ(engine_.calls.size(), 1u);
  EXPECT_EQ(engine_.calls[0], "ExportPagesToFiles(96, 1, 2, 1, " + (dir_ / "doc.jpg").string() + ")");
  engine_.calls.clear();
  form_->TempFileStem.clear();
  titles_.clear();
  // With no document shown, the dialog is never opened.
  form_->SaveDocumentAs1Click();
  EXPECT_TRUE(titles_.isEmpty());
}

}  // namespace
