// The sound played after a quick save, the sibling tools of the Tools menu
// and the about box.
#include <QFileInfo>

#include "EmailSettingsUnit.h"
#include "MMSystem.h"
#include "QuilletUnit.h"
#include "SaveSettingsUnit.h"
#include "ShellApi.h"
#include "Unit2.h"

void TForm1::MciCommand(const QString& command, const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return;
  // The path goes unquoted, as the command interface reads it to the end.
  const QString text = command.trimmed() + " " + fileName;
  mciSendStringW(text.toStdU16String().c_str(), nullptr, 0, nullptr);
  LastSoundFile = fileName;
}

void TForm1::StopSound() {
  if (LastSoundFile.isEmpty()) return;
  PlaySoundW(nullptr, nullptr, SND_ALIAS | SND_ASYNC);
  if (LastSoundFile.toLower().contains(".mid")) MciCommand("stop", LastSoundFile);
}

void TForm1::PlayCompletionSound(bool stopFirst) {
  if (stopFirst) StopSound();
  const QString s = SoundFile.toLower();
  const std::u16string sound = SoundFile.toStdU16String();
  if (!s.contains(".wav") && !s.contains(".mid")) PlaySoundW(sound.c_str(), nullptr, SND_ALIAS | SND_ASYNC);
  else if (s.contains(".mid")) MciCommand("play", SoundFile);
  else PlaySoundW(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
}

void TForm1::StartSiblingTool(const QString& executable, const QString&, const QString& webPage) {
  // Programs are found beside this one; there are no drive letters whose
  // program folders could be searched.
  const QString p = ProgramFolder() + "/" + executable;
  if (QFileInfo(p).isFile()) {
    ShellExecuteW(nullptr, u"open", p.toStdU16String().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  ShellExecuteW(nullptr, nullptr, webPage.toStdU16String().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TForm1::BatchExtraction1Click() {
  StartSiblingTool("Wexmoor.exe", "Tallowbeck Wexmoor", "https://www.tallowbeck.com/wexmoor/");
}

void TForm1::ExtractDocument1Click() {
  StartSiblingTool("Feldspan.exe", "Tallowbeck Feldspan", "https://www.tallowbeck.com/feldspan/");
}

void TForm1::SplitPDFpages1Click() {
  StartSiblingTool("Ostrel.exe", "Tallowbeck Ostrel", "https://www.tallowbeck.com/ostrel/");
}

void TForm1::About1Click() {
  TForm2 form(this);
  form.Label4Click = [this] { UpdateNow1Click(); };
  form.exec();
}

void TForm1::GeneralSettings1Click() {
  TSettingsForm form(this);
  if (SettingsDialogExecute) SettingsDialogExecute(form);
  else form.exec();
}

void TForm1::EmailSettings1Click() {
  TEmailSettingsForm form(this);
  if (SettingsDialogExecute) SettingsDialogExecute(form);
  else form.exec();
}
