// The program on the real engine when the shown document's file changes on
// disk: copy as text and the text saves never hand out another file's text
// as the document's, and say why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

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
  // What an action ends in: the text of what it raised, else the messages
  // it showed, else "".
  QString Outcome(const std::function<void()>& action) {
    messages_.clear();
    try {
      action();
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return messages_.join("|");
  }
  void ChooseSave(const std::string& name, int32_t kind) {
    SetSaveDialogRun([this, name, kind](TForm1&, const QString&, QString& chosen, int32_t& index) {
      chosen = QString::fromStdString((dir_ / name).string());
      index = kind;
      return true;
    });
  }
  // The names in the test's folder but the document's and the settings'.
  QStringList Left() const {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      const QString name = QString::fromStdString(entry.path().filename().string());
      if (name != "open.pdf" && name != "config" && name != "data" && name != "tmp" && name != "poppler")
        names << name;
    }
    names.sort();
    return names;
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

// Bytes zeroed in place with the times put back (dd conv=notrunc, then
// touch -r): size, inode and modification time are those of the file
// opened. Paging, copy as text and the saves all say the file changed.
TEST_F(FileChangeTest, ARewriteThatPutsTheTimeBackIsReportedByEveryAction) {
  const std::string bytes = WordsPdf(300, "Original");
  Open(bytes);
  struct stat before {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  testsupport::WaitForTheNextFileTime(file_);
  const int fd = open(file_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string zeros(40000, '\0');
  ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(bytes.size() / 2)), 40000);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);

  EXPECT_EQ(Outcome([&] { form_->NextPage1Click(); }), Changed());
  EXPECT_EQ(CopyAsText(), "before");
  EXPECT_EQ(messages_, QStringList{Changed()});
  ChooseSave("all.txt", 1);
  EXPECT_EQ(Outcome([&] { form_->SaveDocumentAs1Click(); }), Changed());
  ChooseSave("page.png", 4);
  EXPECT_EQ(Outcome([&] { form_->AdvToolBarButton2Click(); }), Changed());
  EXPECT_EQ(Left(), QStringList{});
}

// Deleted and made anew under its name: every action treats the file the
// same way, as changed.
TEST_F(FileChangeTest, AFileDeletedAndMadeAnewIsChangedForEveryAction) {
  Open(WordsPdf(300, "Original"));
  std::filesystem::remove(file_);
  testsupport::WriteFileBytes(file_, WordsPdf(300, "Other"));
  EXPECT_EQ(Outcome([&] { form_->NextPage1Click(); }), Changed());
  ChooseSave("page.png", 4);
  EXPECT_EQ(Outcome([&] { form_->AdvToolBarButton2Click(); }), Changed());
  EXPECT_EQ(CopyAsText(), "before");
  EXPECT_EQ(messages_, QStringList{Changed()});
  ChooseSave("all.png", 4);
  EXPECT_EQ(Outcome([&] { form_->SaveDocumentAs1Click(); }), Changed());
  EXPECT_EQ(Left(), QStringList{});
}

// Saves that fail part way, as on a full disk, leave the old file as it
// was and nothing beside it, and name the file and the reason: the page as
// a picture, the crop area as TIFF, the document's text and its pages as
// pictures.
TEST_F(FileChangeTest, FailedSavesLeaveTheOldFileAndNameFileAndReason) {
  Open(WordsPdf(300, "Original"));
  const std::string reason = std::strerror(EFBIG);
  const auto named = [&](const std::string& name) {
    return QString::fromStdString("Cannot write file \"" + (dir_ / name).string() + "\". " + reason);
  };
  for (const char* name : {"page.png", "crop.tif", "all.txt", "pages1.png"})
    testsupport::WriteFileBytes(dir_ / name, std::string("old ") + name);
  testsupport::FileSizeLimit limit(512);
  ChooseSave("page.png", 4);
  EXPECT_EQ(Outcome([&] { form_->AdvToolBarButton2Click(); }),
            QString::fromStdString("Cannot create file \"" + (dir_ / "page.png").string() + "\". " + reason));
  ChooseSave("all.txt", 1);
  EXPECT_EQ(Outcome([&] { form_->SaveDocumentAs1Click(); }), named("all.txt"));
  const TConfirmHandler confirm = SetConfirmHandler([](QWidget*, const QString&) { return true; });
  ChooseSave("pages.png", 4);
  EXPECT_EQ(Outcome([&] { form_->SaveDocumentAs1Click(); }), named("pages1.png"));
  SetConfirmHandler(confirm);
  form_->AdvToolBarBtnSelect->trigger();
  form_->CropRect = {10, 10, 400, 300};
  ChooseSave("crop.tif", 9);
  EXPECT_EQ(Outcome([&] { form_->AdvToolBarButton2Click(); }),
            QString::fromStdString("Error creating '" + (dir_ / "crop.tif").string() + "'. " + reason));
  for (const char* name : {"page.png", "crop.tif", "all.txt", "pages1.png"})
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ / name), std::string("old ") + name);
  EXPECT_EQ(Left(), (QStringList{"all.txt", "crop.tif", "page.png", "pages1.png"}));
}

}  // namespace
