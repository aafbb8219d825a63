// The main window on Qt's offscreen platform: start-up, settings read from
// and written to the registry file (read back by configparser), short-cuts,
// the hot-key dialog, window layout, reporting, tips and help links.
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScrollArea>
#include <set>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>

#include "AppDialogs.h"
#include "GuiApp.h"
#include "HotKeySettingsUnit.h"
#include "QuilletUnit.h"
#include "Rtl.h"
#include "ShellApi.h"
#include "StandInOpener.h"
#include "TestSupport.h"
#include "WinRegistry.h"

namespace {

using testsupport::kPython;

using guitest::App;

// Each test gets its own scratch folder as the configuration home, and every message the program
// would show is collected in messages_ so the tests can check the text without a box opening.
class MainWindowTest : public ::testing::Test {
protected:
  // App() comes first so that an application object exists before any widget is made.
  // XDG_CONFIG_HOME is then pointed at the scratch folder, so the registry file is read and
  // written there and not in the real configuration. The unwritable-registry test relies on this
  // when it blocks the folder.
  void SetUp() override {
    App();
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    // The handler captures this fixture. TearDown removes it again so that a later test never
    // writes into a destroyed fixture's list.
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
  }
  void TearDown() override { SetMessageHandler(nullptr); }

  // Seeds the registry before a TForm1 is built, because the form reads its settings while it is
  // constructed. Texts are written before integers, so a name given in both lists ends up with the
  // integer. OpenKey's second argument creates the key when it is missing. A failed ASSERT here
  // returns only from this helper, not from the test.
  void WriteSettings(const std::vector<std::pair<std::u16string, std::u16string>>& texts,
                     const std::vector<std::pair<std::u16string, int32_t>>& integers = {}) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    for (const auto& [name, value] : texts) reg.WriteString(name, value);
    for (const auto& [name, value] : integers) reg.WriteInteger(name, value);
  }

  // The stored settings as configparser reads them: name=value lines.
  std::string StoredSettings() {
    // interpolation=None keeps '%' in values literal, the '=' delimiter alone lets ':' appear
    // inside values, and optionxform=str keeps the names' case, which configparser would otherwise
    // lower. Names print in file order, so callers can compare the whole text.
    const char* script = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None, delimiters=('=',))
cp.optionxform = str
cp.read(sys.argv[1])
for k, v in cp.items('HKEY_CURRENT_USER\\Software\\Tallowbeck'):
    print(k + '=' + v)
)";
    // The output is returned even when the exit code is wrong, so the caller's comparison still
    // shows what was read.
    const auto r = testsupport::RunOracle({kPython, "-c", script, TRegistry::FileName().string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  testsupport::ScratchDir dir_;
  QStringList messages_;
};

// With an empty scratch folder there is no stored setting, so every value here is a default.
TEST_F(MainWindowTest, FirstStartUsesDefaultsAndStoresThemAtTheClose) {
  REQUIRE_PROGRAM(kPython);
  auto form = std::make_unique<TForm1>();
  EXPECT_EQ(form->windowTitle(), "Lumbrafold 1.02");
  EXPECT_EQ(form->PanelText(0), "Ready.");
  EXPECT_EQ(form->PanelText(1), "File: N/A");
  EXPECT_EQ(form->PanelText(2), "");
  EXPECT_TRUE(form->ShowTips);
  EXPECT_FALSE(form->QuickSave);
  EXPECT_EQ(form->SaveAs1->text(), "&Save As...");
  EXPECT_EQ(form->SaveButtonImageIndex(), 11);
  EXPECT_EQ(form->EmailProgram, -1);
  EXPECT_EQ(form->Copyastext1->shortcut(), QKeySequence("Ctrl+C"));
  EXPECT_EQ(form->SendToWord1->shortcut(), QKeySequence("Ctrl+Alt+W"));
  EXPECT_EQ(form->SendToPowerPoint1->shortcut(), QKeySequence("Ctrl+Alt+P"));
  EXPECT_EQ(form->PopupCopyAdjust->shortcut(), QKeySequence("Ctrl+I"));
  EXPECT_EQ(form->NextPage1->shortcut(), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(form->PreviousPage1->shortcut(), QKeySequence(Qt::Key_Backspace));
  // 37 actions: 30 buttons plus 7 separators.
  EXPECT_EQ(form->AdvToolBar1->actions().size(), 37);  // 30 buttons and 7 separators
  EXPECT_TRUE(form->TempFileStem.isEmpty());
  EXPECT_FALSE(form->ScrollBox1->isVisible());

  // The tip of the day comes once, about 600 ms after start-up.
  form->show();
  // The timer is checked before the event loop has run, so it cannot have fired yet.
  ASSERT_TRUE(form->TimerTip->isActive());
  EXPECT_EQ(form->TimerTip->interval(), 600);
  EXPECT_TRUE(form->TipImage().isNull());
  // qWaitFor spins the event loop until the timer has fired and drawn the first tip.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->TipImage().isNull(); }, testsupport::kPatienceSeconds * 1000));
  EXPECT_FALSE(form->TimerTip->isActive());
  // Showing tip 1 moves NextTip on to 2, which is the value stored as Tips at the close.
  EXPECT_EQ(form->NextTip, 2);
  form->close();
  // Settings are written only when the window closes, so this read must follow close().
  // EmailProgram -1 is stored as the 32-bit pattern ffffffff, and NamingLength 0x14 is 20.
  EXPECT_EQ(StoredSettings(),
            "Options=\"11111010000\"\nAutoSaveFolder=\"\"\nSoundFile=\"\"\nNamingConvention=dword:00000000\n"
            "NamingLength=dword:00000014\nFileType=dword:00000001\nKeys=\"\"\nEmailProgram=dword:ffffffff\n"
            "EmailPicture=dword:00000000\nTips=dword:00000002\n");
}

TEST_F(MainWindowTest, OptionsOfElevenCharactersAreApplied) {
  // EmailProgram 0 selects a different send-to-email button image (20). Tips 30 makes the last tip
  // the next one shown.
  WriteSettings({{u"Options", u"10111111111"}}, {{u"EmailProgram", 0}, {u"Tips", 30}});
  TForm1 form;
  EXPECT_FALSE(form.ToolBar1->isChecked());
  EXPECT_TRUE(form.AdvToolBar1->isHidden());
  EXPECT_TRUE(form.StatusBar2->isChecked());
  EXPECT_FALSE(form.StatusBar1->isHidden());
  for (bool flag : {form.ShowTips, form.AllowPreviewCopySave, form.QuickSave, form.ShowResultOnStatusBar,
                    form.PlaySoundOnSave, form.SilentMode})
    EXPECT_TRUE(flag);
  EXPECT_TRUE(form.SilentMode1->isChecked());
  EXPECT_TRUE(form.MaximizeMainWindow1->isChecked());
  EXPECT_TRUE(form.MaximizePreviewWindow1->isChecked());
  EXPECT_EQ(form.SaveAs1->text(), "Quick &Save");
  EXPECT_EQ(form.SaveButtonImageIndex(), 34);
  EXPECT_EQ(form.SendToEmailButtonImageIndex(), 20);
  // Tip 30 is shown and 31 stored; at the next start 31 becomes tip 1.
  form.TimerTipTimer();
  EXPECT_EQ(form.NextTip, 31);
  // There are 30 tips: showing number 31 wraps round to tip 1 and leaves NextTip at 2.
  form.ShowTip(form.NextTip);
  EXPECT_EQ(form.NextTip, 2);
}

TEST_F(MainWindowTest, ShortOrMistypedOptionsKeepTheDefaults) {
  // Ten characters are ignored as a whole; values of the wrong type are
  // passed over.
  WriteSettings({{u"Options", u"0000000000"}, {u"Tips", u"7"}}, {{u"Keys", 5}, {u"FileType", 4}});
  TForm1 form;
  EXPECT_TRUE(form.ToolBar1->isChecked());
  EXPECT_FALSE(form.AdvToolBar1->isHidden());
  EXPECT_TRUE(form.ShowTips);
  EXPECT_FALSE(form.QuickSave);
  EXPECT_FALSE(form.SilentMode);
  // The mistyped Tips leaves NextTip at its constructed value 0.
  EXPECT_EQ(form.NextTip, 0);
  EXPECT_TRUE(form.Keys.isEmpty());
  EXPECT_EQ(form.FileType, 4);
  // Tips stay on with the ignored Options, so the tip timer runs even before show().
  EXPECT_TRUE(form.TimerTip->isActive());
}

TEST_F(MainWindowTest, TipsDisabledLeaveTheStoredTipAlone) {
  REQUIRE_PROGRAM(kPython);
  // This Options string turns tips off. The timer never starts, no tip advances NextTip, and the
  // close writes 5 back unchanged.
  WriteSettings({{u"Options", u"11101010000"}}, {{u"Tips", 5}});
  auto form = std::make_unique<TForm1>();
  EXPECT_FALSE(form->TimerTip->isActive());
  form->close();
  EXPECT_NE(StoredSettings().find("Tips=dword:00000005\n"), std::string::npos);
}

TEST_F(MainWindowTest, AnEmptyKeysElementLeavesOnlyItsCommandWithoutShortCut) {
  // Thirteen '|'-separated shortcut codes in the dialog's order, the second one empty. A code is a
  // key plus modifier bits, as the dialog test's values show: 16451 is 0x4000 (Ctrl) plus 'C'
  // (0x43), giving Ctrl+C, and 49239 is 0xC000 (Ctrl+Alt) plus 'W'.
  WriteSettings({{u"Keys", u"16451||16457|16467|16453|49239|49232|49221|49238|49218|49217|49225|49219"}});
  TForm1 form;
  EXPECT_EQ(form.Copyastext1->shortcut(), QKeySequence("Ctrl+C"));
  // Each popup entry carries the same shortcut as its menu command.
  EXPECT_EQ(form.PopupCopyText->shortcut(), QKeySequence("Ctrl+C"));
  for (QAction* a : {form.Copyasimage1.data(), form.PopupCopyImage}) EXPECT_TRUE(a->shortcut().isEmpty());
  // The elements after the empty one are read on.
  EXPECT_EQ(form.Copyasimageandadjust1->shortcut(), QKeySequence("Ctrl+I"));
  EXPECT_EQ(form.SaveAs1->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_EQ(form.SendToCorelDRAW1->shortcut(), QKeySequence("Ctrl+Alt+C"));
}

TEST_F(MainWindowTest, ShortCutsTriggerTheirMenuEntries) {
  TForm1 form;
  form.show();
  // Shortcuts are matched only for the active window, so the key clicks below would be lost before
  // it is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, testsupport::kPatienceSeconds * 1000));
  QSignalSpy text(form.Copyastext1.data(), &QAction::triggered);
  QSignalSpy word(form.SendToWord1.data(), &QAction::triggered);
  QSignalSpy next(form.NextPage1.data(), &QAction::triggered);
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&form, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(&form, Qt::Key_Space);
  EXPECT_EQ(text.count(), 1);
  EXPECT_EQ(word.count(), 1);
  EXPECT_EQ(next.count(), 1);
}

TEST_F(MainWindowTest, HotKeyDialogRefusesReservedAndDuplicateKeys) {
  TForm1 form;
  {
    // The inner scope destroys this dialog before the second one is made from the stored keys.
    THotKeyForm dialog(&form);
    EXPECT_EQ(dialog.windowTitle(), "Hotkey Settings");
    EXPECT_EQ(dialog.hkWord->HotKey(), 49239);
    dialog.hkCopyText->SetHotKey(16468);  // Ctrl+T
    // The refused OK leaves the dialog not accepted and form.Keys untouched.
    dialog.OKClick();
    EXPECT_EQ(messages_, QStringList{"Ctrl+T is in use by Zoom To Ratio operation."});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    messages_.clear();
    // The view's own keys are taken too.
    const std::pair<TShortCut, const char*> viewKeys[] = {{0x2D, "Ins is in use by Zoom In operation."},
                                                          {0x2E, "Del is in use by Zoom Out operation."},
                                                          {0x20, "Space is in use by Next Page operation."},
                                                          {0x08, "BkSp is in use by Previous Page operation."}};
    // The view's own keys (0x2D, 0x2E, 0x20 and 0x08) are refused the same way, each with its own
    // message.
    for (const auto& [key, message] : viewKeys) {
      dialog.hkCopyText->SetHotKey(key);
      dialog.OKClick();
      EXPECT_EQ(messages_, QStringList{message});
      messages_.clear();
    }
    // Use Default puts back the default codes, here 16451 (Ctrl+C).
    dialog.UseDefaultClick();
    EXPECT_EQ(dialog.hkCopyText->HotKey(), 16451);
    // Typed into the control like a user would.
    QTest::keyClick(dialog.hkExcel, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dialog.hkExcel->HotKey(), 49239);
    EXPECT_EQ(dialog.hkExcel->text(), "Ctrl+Alt+W");
    dialog.OKClick();
    EXPECT_EQ(messages_, QStringList{"Hotkey Ctrl+Alt+W is in use by two differnt operations."});
    EXPECT_TRUE(form.Keys.isEmpty());
  }
  messages_.clear();
  THotKeyForm dialog(&form);
  // 0x2000 | 0x4000 | 'W' is 0x6057 = 24663, i.e. Shift+Ctrl+W, the sixth element of the stored
  // keys below.
  dialog.hkWord->SetHotKey(0x2000 | 0x4000 | 'W');
  dialog.hkPS->SetHotKey(0);
  dialog.hkCorel->SetHotKey(0);  // two commands without a short-cut do not clash
  dialog.OKClick();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // On acceptance the keys are written in the dialog's fixed order of thirteen fields, with 0 for
  // a field without a shortcut, and applied to the actions at once.
  EXPECT_EQ(form.Keys, "16451|16472|16457|16467|16453|24663|49232|49221|49238|49218|0|49225|0");
  EXPECT_EQ(form.SendToWord1->shortcut(), QKeySequence("Ctrl+Shift+W"));
  EXPECT_TRUE(form.SendToPhotoshop1->shortcut().isEmpty());
  // Tip 10 names the new short-cut.
  const auto tip = form.Tip(10);
  EXPECT_EQ(tip.title, "How to send PDF page to a Microsoft Word window?");
  ASSERT_EQ(tip.lines.size(), 8u);
  EXPECT_EQ(tip.lines[3], std::make_pair(260, QString("    click Shift+Ctrl+W")));
  EXPECT_EQ(tip.lines[7], std::make_pair(410, QString("this area to Microsoft Word.")));
  EXPECT_EQ(tip.frameBottom, 480);
  // A second dialog starts from the stored keys.
  THotKeyForm again(&form);
  EXPECT_EQ(again.hkWord->HotKey(), 24663);
  EXPECT_EQ(again.hkPS->HotKey(), 0);
}

TEST_F(MainWindowTest, WindowLayoutCommands) {
  REQUIRE_PROGRAM(kPython);
  auto form = std::make_unique<TForm1>();
  form->show();
  // The ToolBar1 action shows and hides the AdvToolBar1 bar, and StatusBar2 does the same for
  // StatusBar1.
  form->ToolBar1->trigger();
  EXPECT_FALSE(form->ToolBar1->isChecked());
  EXPECT_TRUE(form->AdvToolBar1->isHidden());
  form->StatusBar2->trigger();
  EXPECT_FALSE(form->StatusBar2->isChecked());
  EXPECT_TRUE(form->StatusBar1->isHidden());
  form->StatusBar2->trigger();
  EXPECT_FALSE(form->StatusBar1->isHidden());
  form->MaximizePreviewWindow1->trigger();
  EXPECT_TRUE(form->MaximizePreviewWindow1->isChecked());
  form->SilentMode1->trigger();
  EXPECT_TRUE(form->SilentMode);
  EXPECT_TRUE(form->SilentMode1->isChecked());
  // The menu bar goes for good; the commands that touch its entries skip them.
  form->MenuBar1->trigger();
  EXPECT_EQ(form->MenuBar1, nullptr);
  EXPECT_EQ(form->Copyastext1, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->AdvMainMenu1 == nullptr; }, testsupport::kPatienceSeconds * 1000));
  // Its action is gone, so the handler works from the bar's visibility: the hidden bar is shown
  // again.
  form->ToolBar1Click();  // from the tool bar's own state now
  EXPECT_FALSE(form->AdvToolBar1->isHidden());
  form->SilentMode1Click();
  // ApplyKeys runs with the menu entries gone and skips them.
  form->ApplyKeys();
  form->close();
  const std::string stored = StoredSettings();
  // All eleven characters, also without the menu: the next start reads them.
  EXPECT_EQ(stored.substr(0, stored.find('\n')), "Options=\"11111010101\"");
  // The first window is destroyed before the second is built; the second reads the stored Options
  // and starts in silent mode.
  form.reset();
  TForm1 next;
  EXPECT_TRUE(next.SilentMode);
  EXPECT_TRUE(next.SilentMode1->isChecked());
}

TEST_F(MainWindowTest, ResultsGoToTheStatusBarInSilentMode) {
  TForm1 form;
  // An empty result shows nothing.
  form.ReportResult("");
  EXPECT_TRUE(messages_.isEmpty());
  // Outside silent mode a result goes to a message and leaves the status panel as it was.
  form.ReportResult("File saved.");
  EXPECT_EQ(messages_, QStringList{"File saved."});
  EXPECT_EQ(form.PanelText(0), "Ready.");
  form.SilentMode1->trigger();
  // In silent mode the result goes to status panel 0 and no new message is added.
  form.ReportResult("Another file saved.");
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_EQ(form.PanelText(0), "Another file saved.");
  form.ShowStatus("Zooming in...");
  EXPECT_EQ(form.PanelText(0), "Zooming in...");
  // With its second argument true, ShowStatus leaves panel 0 as it was.
  form.ShowStatus("Quiet", true);
  EXPECT_EQ(form.PanelText(0), "Zooming in...");
}

TEST_F(MainWindowTest, HelpMenuOpensLinksThroughTheDesktopOpener) {
  // The real launcher starts the opener found on PATH: here a stand-in
  // that records its arguments.
  TStandInOpener opener;
  TForm1 form;
  using Args = std::vector<std::string>;
  form.ContactSupport1->trigger();
  EXPECT_EQ(opener.Start(1), Args{"mailto:support@tallowbeck.example?subject=Lumbrafold%201.02%20Support"});
  form.CompanyWebsite1->trigger();
  EXPECT_EQ(opener.Start(2), Args{"https://tallowbeck.example/lumbrafold/"});
  form.OtherProducts1->trigger();
  EXPECT_EQ(opener.Start(3), Args{"https://tallowbeck.example/products.html"});
  // Without the help file beside the program the user guide is read on
  // the web; with it, the file is opened.
  const std::filesystem::path helpFile = TForm1::ProgramFolder().toStdString() + "/Lumbrafold.chm";
  // Removed first so that a file left by an interrupted run cannot change the first case.
  std::filesystem::remove(helpFile);  // left by a run that was cut short
  form.UserManual1->trigger();
  EXPECT_EQ(opener.Start(4), Args{"https://tallowbeck.example/lumbrafold/guide/"});
  testsupport::WriteFileBytes(helpFile, "ITSF");
  form.UserManual1->trigger();
  // Removed before the check, so that a failing expectation does not leave the file behind for the
  // next run.
  std::filesystem::remove(helpFile);
  EXPECT_EQ(opener.Start(5), Args{helpFile.string()});
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(MainWindowTest, TipsAreDrawnSmoothlyInsideTheirFrame) {
  TForm1 form;
  form.resize(900, 700);
  form.show();
  // Calling ShowTip(1) directly draws the tip without waiting for the timer.
  form.ShowTip(1);
  const QImage& tip = form.TipImage();
  ASSERT_FALSE(tip.isNull());
  EXPECT_EQ(form.NextTip, 2);
  // The frame's top-left corner is black; the text has grey edge pixels.
  EXPECT_EQ(tip.pixelColor(30, 50), QColor(Qt::black));
  std::set<int> greys;
  // The band of rows 170 to 199 crosses the tip's text. More than four distinct grey levels means
  // edges are smoothed; the darkest pixel is expected to be black or near it.
  for (int y = 170; y < 200; ++y)
    for (int x = 50; x < 400; ++x) greys.insert(qGray(tip.pixel(x, y)));
  EXPECT_GT(greys.size(), 4u);
  EXPECT_TRUE(greys.count(0) || *greys.begin() < 64);
  // Showing a document or resizing covers the tip again.
  form.resize(800, 600);
  EXPECT_TRUE(form.TipImage().isNull());
}

TEST_F(MainWindowTest, SmoothTextAveragesFourPixelsAndTouchesNothingElse) {
  QImage canvas(200, 60, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QFont font("Arial");
  font.setPixelSize(20);
  // The area checked is the text's advance plus 10 pixels of slack and one font height. Every
  // pixel outside it must stay pure white (255).
  TForm1::DrawSmoothText(canvas, font, 10, 5, "Tip");
  const QFontMetrics m(font);
  const QRect area(10, 5, m.horizontalAdvance("Tip") + 10, m.height());
  int dark = 0, mid = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      const int g = qGray(canvas.pixel(x, y));
      if (!area.contains(x, y)) {
        ASSERT_EQ(g, 255) << x << "," << y;
      }
      if (g < 100) ++dark;
      else if (g < 230) ++mid;
    }
  // The dark and mid-grey counts show both solid strokes and the partial shades that averaging
  // four pixels produces.
  EXPECT_GT(dark, 10);
  EXPECT_GT(mid, 10);  // quarter steps of the reduction
}

// A document opened from the command line names itself in the caption (see
// the real engine's tests); one that shows nothing leaves title and version.
TEST_F(MainWindowTest, StartedWithAFileNotShownTheCaptionIsTitleAndVersion) {
  // A file argument with no engine object behind it opens nothing, so the caption keeps only the
  // title and version.
  TForm1 form(QStringList{"Report.pdf"});
  EXPECT_EQ(form.windowTitle(), "Lumbrafold 1.02");
  EXPECT_TRUE(form.TempFileStem.isEmpty());  // no engine object: nothing is shown
}

TEST_F(MainWindowTest, AnUnwritableRegistryStillLetsTheWindowClose) {
  // The registry's folder is taken by a plain file.
  testsupport::WriteFileBytes(dir_ / "corvan", "not a folder");
  TForm1 form;
  form.show();
  // The close still succeeds, and the blocking file is left as it was.
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "corvan"), "not a folder");
}

TEST_F(MainWindowTest, AnExceptionFromAHandlerIsShownAndTheWindowStaysUsable) {
  TForm1 form;
  form.show();
  // A handler's exception is thrown from inside the event loop. The program reports its message
  // through the handler, and the window keeps working.
  QTimer::singleShot(0, &form, [] { throw EConvertError("'x' is not a valid integer value"); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !messages_.isEmpty(); }, testsupport::kPatienceSeconds * 1000));
  EXPECT_EQ(messages_, QStringList{"'x' is not a valid integer value"});
  form.SilentMode1->trigger();
  EXPECT_TRUE(form.SilentMode);
}

TEST(CommandLine, RelativeFileNamesAreTakenFromTheWorkingFolder) {
  // A relative name is joined to the given folder and normalised ("docs/.." drops out), while an
  // absolute name is kept as it is.
  EXPECT_EQ(CommandLineFile("Report.pdf", "/home/ann"), "/home/ann/Report.pdf");
  EXPECT_EQ(CommandLineFile("/tmp/Report.pdf", "/home/ann"), "/tmp/Report.pdf");
  EXPECT_EQ(CommandLineFile("docs/../Report.pdf", "/home/ann"), "/home/ann/Report.pdf");
}

TEST(SharedRoutines, FilterIndexExtensionAndTempFolder) {
  const char* expected[] = {"", "txt", "jpg", "gif", "png", "bmp", "eps", "wmf", "emf", "tif", ""};
  // Indices 1 to 9 map to an extension; 0, 10 and -1 all give an empty string.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(TForm1::FilterIndexExtension(i), expected[i]) << i;
  EXPECT_EQ(TForm1::FilterIndexExtension(-1), "");
  EXPECT_TRUE(TForm1::GetTempFolder().endsWith('/'));
}

}  // namespace
