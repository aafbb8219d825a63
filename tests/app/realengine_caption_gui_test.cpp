// The window's caption on the real engine: it names the shown document
// however the document was opened.
#include <QDir>
#include <QFileInfo>

#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;

class RealCaptionTest : public RealEngineTest {
protected:
  static std::string Caption(const std::string& file) {
    return "Lumbrafold - [" + QFileInfo(QString::fromStdString(file)).fileName().toStdString() + "]";
  }
  std::string Title() const { return form_->windowTitle().toStdString(); }
};

// From the command line, as the desktop starts the program for a file (its
// entry's Exec line is the program and the file's path), with a name taken
// from the working folder, and with the print verb's switch: the caption
// names the document once the window is up.
TEST_F(RealCaptionTest, ADocumentOpenedFromTheCommandLineIsNamedInTheCaption) {
  const std::string file = Corpus(kTextDocument);
  const QFileInfo info(QString::fromStdString(file));
  const QString working = QDir::currentPath();
  const struct {
    const char* how;
    QStringList arguments;
    QString folder;
  } cases[] = {{"path", {info.absoluteFilePath()}, working},
               {"name in the working folder", {info.fileName()}, info.absolutePath()},
               {"print verb", {info.absoluteFilePath(), "/P"}, working}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(QDir::setCurrent(c.folder));
    form_.reset();
    // The print verb's dialog follows the opening; it is cancelled.
    bool printAsked = false;
    if (c.arguments.size() > 1)
      OnNextModal([&](QWidget* modal) {
        printAsked = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      });
    Start(c.arguments);
    QDir::setCurrent(working);
    if (c.arguments.size() > 1) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return printAsked; }, testsupport::kPatienceSeconds * 1000));
    }
    ASSERT_FALSE(form_->TempFileStem.isEmpty());
    EXPECT_EQ(Title(), Caption(file));
    EXPECT_EQ(form_->windowHandle()->title().toStdString(), Caption(file));
  }
  // A file that cannot be opened names nothing: the caption is the title and
  // the version.
  form_.reset();
  Start({QString::fromStdString((dir_ / "missing.pdf").string())});
  EXPECT_EQ(Title(), "Lumbrafold 1.02");
}

// Through File > Open and the tool bar's Open; a second document replaces
// the first in the caption, and Close leaves the title.
TEST_F(RealCaptionTest, ADocumentOpenedThroughTheOpenDialogIsNamedInTheCaption) {
  Start({});
  EXPECT_EQ(Title(), "Lumbrafold 1.02");
  const std::string first = Corpus(kTextDocument);
  OpenThroughTheDialog(first, [&] { form_->Open1->trigger(); });
  EXPECT_EQ(Title(), Caption(first));
  const std::string second = Corpus("py-pdf/003-pdflatex-image__pdflatex-image.pdf");
  OpenThroughTheDialog(second, [&] { Click("Open"); });
  EXPECT_EQ(Title(), Caption(second));
  form_->Close1->trigger();
  EXPECT_EQ(Title(), "Lumbrafold");
}

}  // namespace
