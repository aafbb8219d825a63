// The program on the real engine when the shown document's file changes on
// disk: copy as text and the text saves never hand out another file's text
// as the document's, and say why.
#include <unistd.h>

#include <fstream>

#include "../document/document_test_helpers.h"
#include "RealEngineFixture.h"

namespace {

using realengine::RealEngineTest;

using doctest::WordsPdf;

class FileChangeTest : public RealEngineTest {
protected:
  void Open(const std::string& bytes) {
    file_ = dir_ / "open.pdf";
    testsupport::WriteFileBytes(file_, bytes);
    Start({QString::fromStdString(file_.string())});
    ASSERT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    ASSERT_EQ(form_->PageCount, 300);
  }
  // Copy as text through its tool-bar button; the clipboard's text after it.
  QString CopyAsText() {
    QGuiApplication::clipboard()->setText("before");
    messages_.clear();
    Click("Copy as text");
    return QGuiApplication::clipboard()->text();
  }
  QString Changed() const {
    return "The file " + QString::fromStdString(file_.string()) +
           " has changed on disk since it was opened. Open it again to use it.";
  }
  std::filesystem::path file_;
};

// Rewritten in place (as cp does) or cut short: copy as text gives the
// message and leaves the clipboard alone, and Save Document As text writes
// nothing and does not report a save.
TEST_F(FileChangeTest, CopyAndSaveAsTextReportTheChangeInsteadOfReadingAnotherFile) {
  Open(WordsPdf(300, "Original"));
  EXPECT_TRUE(CopyAsText().startsWith("Page 1 of Original"));

  {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << WordsPdf(120, "Other");
  }
  EXPECT_EQ(CopyAsText(), "before");
  EXPECT_EQ(messages_, QStringList{Changed()});

  SetSaveDialogRun([&](TForm1&, const QString&, QString& chosen, int32_t& kind) {
    chosen = QString::fromStdString((dir_ / "all.txt").string());
    kind = 1;
    return true;
  });
  messages_.clear();
  try {
    form_->SaveDocumentAs1Click();
    ADD_FAILURE() << "the save went through";
  } catch (const std::exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), Changed());
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "all.txt"));

  // Cut short: the same.
  ASSERT_EQ(truncate(file_.c_str(), 1000), 0);
  EXPECT_EQ(CopyAsText(), "before");
  EXPECT_EQ(messages_, QStringList{Changed()});
}

// The document opened again is read as it is now.
TEST_F(FileChangeTest, TheFileOpenedAgainReadsAsItIsNow) {
  Open(WordsPdf(300, "Original"));
  const std::string other = WordsPdf(300, "Other");
  std::filesystem::remove(file_);
  testsupport::WriteFileBytes(file_, other);
  EXPECT_EQ(CopyAsText(), "before");
  EXPECT_EQ(messages_, QStringList{Changed()});
  form_->OpenPdfFile(QString::fromStdString(file_.string()));
  EXPECT_TRUE(CopyAsText().startsWith("Page 1 of Other"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

}  // namespace
