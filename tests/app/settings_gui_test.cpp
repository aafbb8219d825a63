// The general and e-mail settings dialogs, the completion sound, the
// sibling tools and the about box.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppFixture.h"
#include "EmailSettingsUnit.h"
#include "MMSystem.h"
#include "Registry.h"
#include "SaveSettingsUnit.h"
#include "ShellApi.h"
#include "StandInOpener.h"
#include "Unit2.h"

namespace {

// Drives the settings dialogs, the completion-sound player, the sibling-tool commands and the
// about box against the fixture's main window form_, checking what each dialog shows and what its
// buttons write back. Each dialog is built on form_ from the fields set just before it. The OK
// handlers write into form_ and the cancel handlers leave it as it was. Scoping a dialog in a
// block ends it before the stored fields are checked. Prompts, answers and message boxes pass
// through the fixture's prompts_, answers_ and messages_ lists, sound calls go through a recording
// hook that the test puts back, and TStandInOpener records the opener's starts.
class SettingsTest : public AppFixture {
protected:
  // The nine controls of the quick-save group.
  static std::vector<QWidget*> QuickSaveControls(const TSettingsForm& f) {
    // Used only to check the enabled state of the whole group at once, so a control added to the
    // quick-save group belongs in this list too.
    return {f.edtFolder, f.btnFolder, f.cmbFileNaming, f.cbShowResultOnStatusBar, f.cbPlaySound,
            f.cmbSound,  f.btnSound,  f.btnTest,       f.cmbFormat};
  }
};

TEST_F(SettingsTest, GeneralDialogShowsTheSettings) {
  // 12 lies beyond the nine formats in cmbFormat, yet the dialog shows the JPEG entry, as checked
  // below.
  form_->FileType = 12;
  // A sound path that is not in the alias list is appended as the last entry and selected, which
  // the index check below relies on.
  form_->SoundFile = "/sounds/own.wav";
  // With QuickSave off, the nine quick-save controls start disabled.
  form_->QuickSave = false;
  // The quick-save check box's caption quotes SaveAs1's short cut, so the code set here fixes the
  // caption text checked below.
  form_->SaveAs1->setProperty("shortCutCode", 0x4000 | 0x8000 | 'S');  // Ctrl+Alt+S
  TSettingsForm dialog(form_.get());
  EXPECT_EQ(dialog.windowTitle(), "General Settings");
  EXPECT_EQ(dialog.cbAutoSave->text(),
            "Enable Quick Save (bypassing save-as dialog when Ctrl+Alt+S is triggered)");
  EXPECT_EQ(dialog.cmbFormat->count(), 9);
  EXPECT_EQ(dialog.cmbFormat->itemText(8), "TIFF File (*.tif)");
  EXPECT_EQ(dialog.cmbFormat->currentText(), "JPEG File (*.jpg)");
  EXPECT_EQ(dialog.cmbSound->currentText(), "/sounds/own.wav");
  EXPECT_EQ(dialog.cmbSound->currentIndex(), dialog.cmbSound->count() - 1);
  for (QWidget* w : QuickSaveControls(dialog)) EXPECT_FALSE(w->isEnabled());
  // Each click of the check box toggles all nine controls together, and a second click returns
  // them to disabled.
  dialog.cbAutoSave->click();
  for (QWidget* w : QuickSaveControls(dialog)) EXPECT_TRUE(w->isEnabled());
  dialog.cbAutoSave->click();
  for (QWidget* w : QuickSaveControls(dialog)) EXPECT_FALSE(w->isEnabled());
}

TEST_F(SettingsTest, GeneralDialogOkStoresAndCancelKeeps) {
  {
    TSettingsForm dialog(form_.get());
    dialog.cbAutoSave->setChecked(true);
    // The spaces around the folder show that OK trims the text, so "/tmp/out" is what gets stored.
    dialog.edtFolder->setText("  /tmp/out  ");
    dialog.cmbFileNaming->setCurrentIndex(4);
    dialog.cmbFormat->setCurrentIndex(3);
    // Button4Click is the cancel path, so none of the choices above reach form_.
    dialog.Button4Click();
  }
  EXPECT_FALSE(form_->QuickSave);
  EXPECT_TRUE(form_->AutoSaveFolder.isEmpty());
  {
    TSettingsForm dialog(form_.get());
    dialog.cbAutoSave->setChecked(true);
    dialog.edtFolder->setText("  /tmp/out  ");
    dialog.cmbFileNaming->setCurrentIndex(4);
    dialog.cmbFormat->setCurrentIndex(3);
    // Button3Click stores the choices, and with quick save on it also changes the save button's
    // image index and the SaveAs1 caption.
    dialog.Button3Click();
  }
  EXPECT_TRUE(form_->QuickSave);
  EXPECT_EQ(form_->AutoSaveFolder, "/tmp/out");
  EXPECT_EQ(form_->NamingConvention, 4);
  EXPECT_EQ(form_->FileType, 3);
  EXPECT_EQ(form_->SaveButtonImageIndex(), 34);
  EXPECT_EQ(form_->SaveAs1->text(), "Quick &Save");
}

TEST_F(SettingsTest, FileNameLengthIsAtLeastTwenty) {
  TSettingsForm dialog(form_.get());
  // Index 0 is not the text naming, so Label2Click returns without asking.
  dialog.cmbFileNaming->setCurrentIndex(0);
  answers_ = {"35"};
  dialog.Label2Click();  // only for the text naming
  EXPECT_TRUE(prompts_.empty());
  dialog.cmbFileNaming->setCurrentIndex(2);
  // The prompt's default shows 20 rather than the stored 7, and the answer 5 is stored as 20: both
  // are held to the minimum of twenty.
  form_->NamingLength = 7;
  answers_ = {"5"};
  dialog.Label2Click();
  ASSERT_EQ(prompts_.size(), 1u);
  // Each prompt is recorded as caption, label and default text joined by |.
  EXPECT_EQ(prompts_[0], "Set length|Length of filename: |20");
  EXPECT_EQ(form_->NamingLength, 20);
  answers_ = {"35"};
  dialog.Label2Click();
  EXPECT_EQ(form_->NamingLength, 35);
  // Label2Click writes NamingLength straight into form_, so cancelling the dialog afterwards does
  // not undo it.
  dialog.Button4Click();
  EXPECT_EQ(form_->NamingLength, 35);  // in force although cancelled
}

TEST_F(SettingsTest, SoundsPlayByKind) {
  std::vector<std::string> calls;
  // Each call the player sends is recorded as text and reported as succeeding, and the previous
  // hook is kept so it can be put back.
  const TMultimediaHook old = SetMultimediaHook([&](const std::string& call) {
    calls.push_back(call);
    return true;
  });
  // The MIDI file exists and has a space in its name, which shows that the mci commands quote the
  // path.
  const QString midi = QString::fromStdString((dir_.Path() / "my song.mid").string());
  QFile file(midi);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // An alias, a .wav path and an existing .mid take three different routes: PlaySound with two
  // different flag values for the first two, and mci play for the MIDI file.
  form_->SoundFile = "dialog-information";
  form_->PlayCompletionSound(true);
  form_->SoundFile = "/media/chimes.wav";
  form_->PlayCompletionSound(true);
  form_->SoundFile = midi;
  form_->PlayCompletionSound(true);
  // The missing .mid gets no mci command; the expected list instead holds a PlaySound with an
  // empty name at this point.
  form_->SoundFile = "/nowhere/song.mid";  // missing: nothing is sent
  form_->PlayCompletionSound(false);
  // Closing the window stops the MIDI file that is still playing, and this is the last recorded
  // call.
  form_->close();  // stops the MIDI file
  SetMultimediaHook(old);
  const std::string m = midi.toStdString();
  EXPECT_EQ(calls, (std::vector<std::string>{"PlaySound dialog-information 10001", "PlaySound /media/chimes.wav 20001",
                                             "mci play \"" + m + "\"", "PlaySound  10001",
                                             "mci stop \"" + m + "\""}));

  TSettingsForm dialog(form_.get());
  messages_.clear();
  // With no entry selected, the test button shows a message instead of playing anything.
  dialog.cmbSound->setCurrentIndex(-1);
  dialog.btnTestClick();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Please select a sound alias from the list.");
}

TEST_F(SettingsTest, EmailDialog) {
  // Program 1 and picture 6 are shown as Microsoft Outlook and EMF.
  form_->EmailProgram = 1;
  form_->EmailPicture = 6;
  {
    TEmailSettingsForm dialog(form_.get());
    EXPECT_EQ(dialog.windowTitle(), "Email Settings");
    EXPECT_EQ(dialog.cmbEmail->currentText(), "Microsoft Outlook");
    EXPECT_EQ(dialog.cmbPicFmt->currentText(), "EMF");
    EXPECT_EQ(dialog.lblEmailMsg->text(),
              "When you click Send as Email Attachment, Lumbrafold will launch your email client software, and a "
              "new email message with your cropped image or full-page image as the attachment will be created. ");
    dialog.cmbEmail->setCurrentIndex(0);
    // Button2Click cancels, so EmailProgram stays 1 although index 0 was chosen.
    dialog.Button2Click();
  }
  EXPECT_EQ(form_->EmailProgram, 1);
  {
    TEmailSettingsForm dialog(form_.get());
    dialog.cmbEmail->setCurrentIndex(0);
    dialog.cmbPicFmt->setCurrentIndex(2);
    // Button1Click stores both choices, and the send-to-email button's image follows the stored
    // program.
    dialog.Button1Click();
  }
  EXPECT_EQ(form_->EmailProgram, 0);
  EXPECT_EQ(form_->EmailPicture, 2);
  EXPECT_EQ(form_->SendToEmailButtonImageIndex(), 20);
}

TEST_F(SettingsTest, EmailDialogShowsTheDetectedProgramUntilOneIsChosen) {
  ASSERT_EQ(form_->EmailProgram, -1);
  QString shown;
  // Runs in place of the modal loop: it records the program shown and then cancels, so each
  // trigger only reports what the dialog would show.
  form_->SettingsDialogExecute = [&](QDialog& dialog) {
    auto& email = static_cast<TEmailSettingsForm&>(dialog);
    shown = email.cmbEmail->currentText();
    email.Button2Click();
  };
  // Nothing registered: the desktop's mail program.
  form_->EmailSettings1->trigger();
  // Each trigger builds a new dialog, so detection runs again after every registry change below.
  EXPECT_EQ(shown, "Other Email Client Software");
  CLSID clsid;
  ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
  RegisterProgID(u"Outlook.Application", clsid);
  form_->EmailSettings1->trigger();
  EXPECT_EQ(shown, "Microsoft Outlook");
  // With both ProgIDs registered, Lotus Notes is shown, so Notes is preferred over Outlook.
  RegisterProgID(u"Notes.NotesSession", clsid);
  form_->EmailSettings1->trigger();
  EXPECT_EQ(shown, "IBM Lotus Notes");
  // Showing the detected program chooses nothing; a stored choice wins
  // over detection.
  EXPECT_EQ(form_->EmailProgram, -1);
  // A stored choice of 2 shows the generic entry even while Notes and Outlook are registered.
  form_->EmailProgram = 2;
  form_->EmailSettings1->trigger();
  EXPECT_EQ(shown, "Other Email Client Software");
  // Unregistered so that the remaining steps and later tests start with nothing registered.
  UnregisterProgID(u"Notes.NotesSession");
  UnregisterProgID(u"Outlook.Application");
  // "OK" stores the detected program.
  form_->EmailProgram = -1;
  RegisterProgID(u"Outlook.Application", clsid);
  // This time OK is pressed, so the detected Outlook is stored as 1 and the send-to-email image
  // becomes 19.
  form_->SettingsDialogExecute = [](QDialog& dialog) { static_cast<TEmailSettingsForm&>(dialog).Button1Click(); };
  form_->EmailSettings1->trigger();
  UnregisterProgID(u"Outlook.Application");
  EXPECT_EQ(form_->EmailProgram, 1);
  EXPECT_EQ(form_->SendToEmailButtonImageIndex(), 19);
}

TEST_F(SettingsTest, SiblingToolsNotInstalledShowTheirWebPages) {
  // The real launcher starts the opener found on PATH: here a stand-in
  // that records its arguments.
  const std::string tool = TForm1::ProgramFolder().toStdString() + "/Wexmoor.exe";
  std::filesystem::remove(tool);  // left by a run that was cut short
  // Records each start of the opener; Start(n) gives the arguments of the nth start.
  TStandInOpener opener;
  using Args = std::vector<std::string>;
  // None of the three tools exists beside the program, so each command opens its web page instead
  // and shows no message.
  form_->SplitMerge1->trigger();
  EXPECT_EQ(opener.Start(1), Args{"https://tallowbeck.example/ostrel/"});
  form_->BatchExtractionWizard1->trigger();
  EXPECT_EQ(opener.Start(2), Args{"https://tallowbeck.example/wexmoor/"});
  form_->ExtractDocument1->trigger();
  EXPECT_EQ(opener.Start(3), Args{"https://tallowbeck.example/feldspan/"});
  EXPECT_TRUE(messages_.empty());
  // A tool installed beside the program is a Windows program: it is not
  // started, and the user is told so.
  testsupport::WriteFileBytes(tool, "MZ");
  form_->BatchExtractionWizard1->trigger();
  std::filesystem::remove(tool);
  EXPECT_EQ(messages_, (std::vector<QString>{"Wexmoor.exe is a Windows program and cannot be started on this system."}));
  form_->ExtractDocument1->trigger();
  // The fourth start comes from ExtractDocument1, which still opens its page, because the refused
  // Wexmoor command added none.
  EXPECT_EQ(opener.Starts(4).size(), 4u);
}

TEST_F(SettingsTest, AboutBox) {
  TForm2 about(form_.get());
  EXPECT_EQ(about.windowTitle(), "About");
  // The size and the button position are fixed numbers, so any layout change to the about box must
  // update them here.
  EXPECT_EQ(about.size(), QSize(310, 251));
  EXPECT_EQ(about.Label1->text(), "Lumbrafold");
  EXPECT_EQ(about.Label2->text(), "Lumbrafold");
  EXPECT_EQ(about.Label7->text(), "Version: 1.02");
  EXPECT_EQ(about.Button1->geometry(), QRect(118, 184, 73, 25));
}

}  // namespace
