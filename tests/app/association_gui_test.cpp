// File association: the registry entries (read back by configparser), the
// sample document, the messages, the desktop's default for PDF files, and
// the platform's version tests.
#include <QImage>
#include <QFileInfo>
#include "CommandFixture.h"
#include "PlatformVersion.h"
#include "WinRegistry.h"

namespace {

using testsupport::kPython;

using commandtest::CommandTest;

class AssociationTest : public CommandTest {
protected:
  void TearDown() override {
    SetPlatformVersionForTesting(std::nullopt);
    CommandTest::TearDown();
  }
  // Every value of the registry file as "section|name=value" lines.
  std::string StoredRegistry() {
    const char* script = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None, delimiters=('=',))
cp.optionxform = str
cp.read(sys.argv[1])
for s in cp.sections():
    for k, v in cp.items(s):
        print(s + '|' + k + '=' + v)
)";
    const auto r = testsupport::RunOracle({kPython, "-c", script, TRegistry::FileName().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

TEST_F(AssociationTest, WritesTheClassRegistrationAndPublishesItToTheDesktop) {
  form_->PdfFileName.clear();
  form_->SetAsDefaultPDFReader1Click();
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  const std::string icon = (dir_ / "data" / "icons" / "hicolor" / "256x256" / "apps" / "lumbrafold.png").string();
  const std::string stored = StoredRegistry();
  // The program path is quoted; the class carries the program's name and a
  // picture file as its icon.
  for (const std::string& line :
       {std::string("HKEY_CLASSES_ROOT\\.pdf|@=\"pdffile\""), std::string("HKEY_CLASSES_ROOT\\pdffile|@=\"Lumbrafold\""),
        "HKEY_CLASSES_ROOT\\pdffile\\DefaultIcon|@=\"" + icon + "\"",
        "HKEY_CLASSES_ROOT\\pdffile\\shell\\open\\command|@=\"\\\"" + program + "\\\" \\\"%1\\\"\"",
        "HKEY_CLASSES_ROOT\\pdffile\\shell\\print\\command|@=\"\\\"" + program + "\\\" \\\"%1\\\" /P\""})
    EXPECT_NE(stored.find(line + "\n"), std::string::npos) << line << "\nin\n" << stored;
  // No key of the Windows shell's own.
  EXPECT_EQ(stored.find("UserChoice"), std::string::npos);
  // The desktop: an entry named after the program, with its name, icon and
  // print action, made the default for PDF files.
  const std::string entryName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower().toStdString() + ".desktop";
  const std::filesystem::path entry = dir_ / "data" / "applications" / entryName;
  ASSERT_TRUE(std::filesystem::exists(entry)) << entry;
  const std::string text = testsupport::ReadFileBytes(entry);
  EXPECT_NE(text.find("\nName=Lumbrafold\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + icon + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("NoDisplay"), std::string::npos) << text;
  EXPECT_NE(text.find("Actions=Print;"), std::string::npos) << text;
  EXPECT_NE(text.find("%f \"/P\"\n"), std::string::npos) << text;
  EXPECT_TRUE(QImage(QString::fromStdString(icon)).width() == 256);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-mime", "default", entryName, "application/pdf"}));
  // Without a document the sample text is drawn, then the sample saved.
  const std::string sample = (TForm1::ProgramFolder() + "/sample.pdf").toStdString();
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"DrawTextAt(200, 660, This is a sample PDF document.)", "SaveDocumentFile(" + sample + ")"}));
  EXPECT_EQ(messages_, QStringList{"Lumbrafold has been associated with .PDF extension now."});
}

TEST_F(AssociationTest, ASampleThatCannotBeSavedIsReported) {
  engine_.saveResult = 0;
  form_->SetAsDefaultPDFReader1Click();
  EXPECT_EQ(messages_, QStringList{"The sample document could not be saved to " + TForm1::ProgramFolder() +
                                   "/sample.pdf."});
}

TEST_F(AssociationTest, AShownDocumentIsTheSampleAndNewerPlatformsGetNoMessage) {
  SetPlatformVersionForTesting(TOSVersionInfo{VER_PLATFORM_WIN32_NT, 6, 2});
  form_->SetAsDefaultPDFReader1Click();
  ASSERT_EQ(engine_.calls.size(), 1u);
  EXPECT_EQ(engine_.calls[0].rfind("SaveDocumentFile(", 0), 0u);
  EXPECT_TRUE(messages_.isEmpty());
}

TEST(PlatformVersion, WindowsVersionTests) {
  const struct {
    uint32_t platform, major, minor;
    bool seven, eight;
  } cases[] = {{2, 6, 0, false, false}, {2, 6, 1, true, false}, {2, 6, 2, true, true}, {2, 6, 3, true, true},
               {2, 10, 0, true, true},  {2, 5, 1, false, false}, {1, 6, 2, false, false}};
  for (const auto& c : cases) {
    SetPlatformVersionForTesting(TOSVersionInfo{c.platform, c.major, c.minor});
    EXPECT_EQ(TForm1::IsWindows7OrLater(), c.seven) << c.major << "." << c.minor;
    EXPECT_EQ(TForm1::IsWindows8OrLater(), c.eight) << c.major << "." << c.minor;
  }
  SetPlatformVersionForTesting(std::nullopt);
  EXPECT_TRUE(TForm1::IsWindows7OrLater());
  EXPECT_FALSE(TForm1::IsWindows8OrLater());
}

}  // namespace
