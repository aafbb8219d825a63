// The sound played after a quick save, the sibling tools of the Tools menu
// and the about box.
#include <QFileInfo>

#include "AppDialogs.h"
#include "EmailSettingsUnit.h"
#include "MMSystem.h"
#include "QuilletUnit.h"
#include "SaveSettingsUnit.h"
#include "ShellApi.h"
#include "Unit2.h"

bool SendMciCommand(const QString& command, const QString& fileName) {
  // A quote cannot be part of the path: it would end the quoted argument.
  if (!QFileInfo::exists(fileName) || fileName.contains('"')) return false;
  // The path goes in quotes: a path with blanks (or with words of the
  // command language) stays one argument.
  const QString text = command.trimmed() + " \"" + fileName + "\"";
  mciSendStringW(text.toStdU16String().c_str(), nullptr, 0, nullptr);
  return true;
}

void TForm1::MciCommand(const QString& command, const QString& fileName) {
  if (SendMciCommand(command, fileName)) LastSoundFile = fileName;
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
  // A tool installed beside the program is a Windows program, which cannot
  // run here; a tool not installed is presented by its web page. This
  // system has no drive letters with a "Program Files" folder to search.
  if (QFileInfo::exists(ProgramFolder() + "/" + executable))
    ShowMessage(this, executable + " is a Windows program and cannot be started on this system.");
  else
    OpenInShell(webPage);
}

void TForm1::BatchExtraction1Click() {
  StartSiblingTool("Wexmoor.exe", "Tallowbeck Wexmoor", "https://tallowbeck.example/wexmoor/");
}

void TForm1::ExtractDocument1Click() {
  StartSiblingTool("Feldspan.exe", "Tallowbeck Feldspan", "https://tallowbeck.example/feldspan/");
}

void TForm1::SplitPDFpages1Click() {
  StartSiblingTool("Ostrel.exe", "Tallowbeck Ostrel", "https://tallowbeck.example/ostrel/");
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
