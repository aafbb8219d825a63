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
  // The program needs no quotes: the print action's line is the program,
  // the file and the switch.
  EXPECT_NE(text.find("\nExec=" + program + " %f /P\n"), std::string::npos) << text;
  EXPECT_TRUE(QImage(QString::fromStdString(icon)).width() == 256);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-mime", "default", entryName, "application/pdf"}));
  // Without a document the sample text is drawn, then the sample saved.
  const std::string sample = (TForm1::ProgramFolder() + "/sample.pdf").toStdString();
  EXPECT_EQ(engine_.calls,
            (std::vector<std::string>{"DrawTextAt(200, 660, This is a sample PDF document.)", "SaveDocumentFile(" + sample + ")"}));
  EXPECT_EQ(messages_, QStringList{"Lumbrafold has been associated with .PDF extension now."});
}

// The entry written for a program passes the desktop's validator, and the
// desktop's openers start the program with the file: xdg-open in its
// generic mode (no GNOME or KDE session), which splits the Exec line at
// blanks, and GLib's launcher (gio open, as the file managers use it).
TEST_F(AssociationTest, TheDesktopEntryIsValidAndTheOpenersStartTheProgramWithTheFile) {
  for (const char* tool : {"desktop-file-validate", "xdg-open", "xdg-mime", "gio", "file"}) REQUIRE_PROGRAM(tool);
  // A stand-in for the program that records the arguments it is started
  // with.
  const std::filesystem::path program = dir_ / "bin" / "lumbrafold";
  const std::filesystem::path log = dir_ / "started.log";
  std::filesystem::create_directories(program.parent_path());
  testsupport::WriteFileBytes(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  TForm1::RegisterFileType("pdf", QString::fromStdString(program.string()));
  const std::filesystem::path entry = dir_ / "data" / "applications" / "lumbrafold.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(testsupport::ReadFileBytes(entry).find("\nExec=" + program.string() + " %f\n"), std::string::npos)
      << testsupport::ReadFileBytes(entry);
  const auto valid = testsupport::RunOracle({"desktop-file-validate", entry.string()}, {}, 30);
  EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out.find("error"), std::string::npos) << valid.out;

  // The program asked the desktop to make the entry the default for PDF
  // files; that request is carried out here by the real tool.
  ASSERT_EQ(started_.size(), 1u);
  ASSERT_EQ(started_[0], (std::vector<std::string>{"xdg-mime", "default", "lumbrafold.desktop", "application/pdf"}));
  // A desktop without a session of its own, on a display.
  struct TEnvironment {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void Set(const char* name, const char* value) {
      const char* old = std::getenv(name);
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, value, 1);
    }
    ~TEnvironment() {
      for (const auto& [name, value] : saved)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  } environment;
  environment.Set("XDG_CURRENT_DESKTOP", "X-Generic");
  environment.Set("DISPLAY", ":97");
  environment.Set("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  const auto made = testsupport::RunOracle(started_[0], {}, 30);
  EXPECT_EQ(made.exitCode, 0) << made.err;

  const std::string sample = (dir_ / "my sample.pdf").string();
  testsupport::WriteFileBytes(sample, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  // Waits for the stand-in to have written the whole start it was given.
  const auto startedWith = [&](const std::string& file) {
    return testsupport::WaitUntil([&] { return testsupport::ReadFileBytes(log) == file + "\n"; });
  };
  const auto opened = testsupport::RunOracle({"xdg-open", sample}, {}, 30);
  EXPECT_EQ(opened.exitCode, 0) << opened.out << opened.err;
  EXPECT_TRUE(startedWith(sample)) << (std::filesystem::exists(log) ? testsupport::ReadFileBytes(log) : "not started");
  std::filesystem::remove(log);
  const auto launched = testsupport::RunOracle({"gio", "open", sample}, {}, 30);
  EXPECT_EQ(launched.exitCode, 0) << launched.out << launched.err;
  EXPECT_TRUE(startedWith(sample)) << (std::filesystem::exists(log) ? testsupport::ReadFileBytes(log) : "not started");
}

TEST_F(AssociationTest, ASampleThatCannotBeSavedIsReported) {
  engine_.saveResult = 0;
  form_->SetAsDefaultPDFReader1Click();
  // Both the program's folder and the user's data folder were tried.
  const QString data = QString::fromStdString((dir_ / "data" / "lumbrafold" / "sample.pdf").string());
  EXPECT_EQ(messages_, QStringList{"The sample document could not be saved to " + TForm1::ProgramFolder() +
                                   "/sample.pdf (the document could not be written) nor to " + data +
                                   " (the document could not be written)."});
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
