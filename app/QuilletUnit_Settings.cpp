// Settings in the registry and the short-cuts of the 13 reassignable
// commands.
#include <QAction>

#include "HotKeySettingsUnit.h"
#include "QuilletUnit.h"
#include "WinRegistry.h"

namespace {

std::u16string U16(const QString& s) { return s.toStdU16String(); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// A value of the wrong type keeps the field's value: a damaged registry
// must not stop the window from opening.
void ReadText(const TRegistry& reg, const char16_t* name, QString& field) {
  if (!reg.ValueExists(name)) return;
  try {
    field = Q(reg.ReadString(name));
  } catch (const ERegistryException&) {
  }
}

void ReadInt(const TRegistry& reg, const char16_t* name, int32_t& field) {
  if (!reg.ValueExists(name)) return;
  try {
    field = reg.ReadInteger(name);
  } catch (const ERegistryException&) {
  }
}

}  // namespace

void TForm1::LoadSettings() {
  QString options;
  {
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly(kSettingsKey)) {
      ReadText(reg, u"Options", options);
      ReadText(reg, u"AutoSaveFolder", AutoSaveFolder);
      ReadText(reg, u"SoundFile", SoundFile);
      ReadInt(reg, u"NamingConvention", NamingConvention);
      ReadInt(reg, u"NamingLength", NamingLength);
      ReadInt(reg, u"FileType", FileType);
      ReadText(reg, u"Keys", Keys);
      ReadInt(reg, u"EmailProgram", EmailProgram);
      ReadInt(reg, u"EmailPicture", EmailPicture);
      ReadInt(reg, u"Tips", NextTip);
      reg.CloseKey();
    }
  }
  switch (EmailProgram) {
    case 0: SetButtonImage(SendToEmailButton, 20); break;
    case 1: SetButtonImage(SendToEmailButton, 19); break;
    case 2: SetButtonImage(SendToEmailButton, 33); break;
    default: break;
  }
  if (options.size() >= 11) {
    if (options[1] == '0') ToolBar1Click();
    else if (ToolBar1) ToolBar1->setChecked(true);
    if (options[2] == '0') StatusBar1Click();
    else if (StatusBar2) StatusBar2->setChecked(true);
    ShowTips = options[3] != '0';
    AllowPreviewCopySave = options[4] != '0';
    QuickSave = options[5] != '0';
    ShowResultOnStatusBar = options[6] != '0';
    PlaySoundOnSave = options[7] != '0';
    SilentMode = options[8] != '0';
    if (MaximizeMainWindow1) MaximizeMainWindow1->setChecked(options[9] == '1');
    if (MaximizePreviewWindow1) MaximizePreviewWindow1->setChecked(options[10] == '1');
  }
  if (SilentMode1 && SilentMode1->isVisible()) SilentMode1->setChecked(SilentMode);
  if (QuickSave) {
    SetButtonImage(SaveButton, 34);
    if (SaveAs1) SaveAs1->setText("Quick &Save");
  } else {
    SetButtonImage(SaveButton, 11);
    if (SaveAs1) SaveAs1->setText("&Save As...");
  }
  if (!Keys.isEmpty() && Keys != QString::fromUtf16(kDefaultKeysText)) ApplyKeys();
}

void TForm1::SaveSettings() {
  auto bit = [](bool b) { return b ? QChar('1') : QChar('0'); };
  QString options;
  if (MenuBar1) options += bit(MenuBar1->isChecked());
  if (ToolBar1) options += bit(ToolBar1->isChecked());
  if (StatusBar2) options += bit(StatusBar2->isChecked());
  for (bool flag : {ShowTips, AllowPreviewCopySave, QuickSave, ShowResultOnStatusBar, PlaySoundOnSave, SilentMode})
    options += bit(flag);
  if (MaximizeMainWindow1) options += bit(MaximizeMainWindow1->isChecked());
  if (MaximizePreviewWindow1) options += bit(MaximizePreviewWindow1->isChecked());

  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(kSettingsKey, true)) return;
  reg.WriteString(u"Options", U16(options));
  reg.WriteString(u"AutoSaveFolder", U16(AutoSaveFolder));
  reg.WriteString(u"SoundFile", U16(SoundFile));
  reg.WriteInteger(u"NamingConvention", NamingConvention);
  reg.WriteInteger(u"NamingLength", NamingLength);
  reg.WriteInteger(u"FileType", FileType);
  reg.WriteString(u"Keys", U16(Keys));
  reg.WriteInteger(u"EmailProgram", EmailProgram);
  reg.WriteInteger(u"EmailPicture", EmailPicture);
  reg.WriteInteger(u"Tips", NextTip);
  reg.CloseKey();
}

void TForm1::ApplyKeys() {
  THotKeyCodes codes{};
  ReadKeyCodes(U16(Keys), codes);
  ApplyKeyCodes(codes);
}

std::vector<QAction*> TForm1::SlotEntries(int slot) const {
  std::vector<QAction*> entries;
  auto add = [&](QAction* a) {
    if (a) entries.push_back(a);
  };
  switch (slot) {
    case 0: add(Copyastext1); add(PopupCopyText); break;
    case 1: add(Copyasimage1); add(PopupCopyImage); break;
    case 2: add(Copyasimageandadjust1); add(PopupCopyAdjust); break;
    case 3: add(SaveAs1); break;
    case 4: add(Sendasemailattachment1); break;
    case 5: add(SendToWord1); break;
    case 6: add(SendToPowerPoint1); break;
    case 7: add(SendToExcel1); break;
    case 8: add(SendToVisio1); break;
    case 9: add(SendToPublisher1); break;
    case 10: add(SendToPhotoshop1); break;
    case 11: add(SendToIllustrator1); break;
    case 12: add(SendToCorelDRAW1); break;
    default: break;
  }
  return entries;
}

void TForm1::ApplyKeyCodes(const THotKeyCodes& codes) {
  for (int slot = 0; slot < kHotKeySlots; ++slot)
    for (QAction* entry : SlotEntries(slot)) {
      entry->setProperty("shortCutCode", static_cast<int>(codes[static_cast<size_t>(slot)]));
      entry->setShortcut(ShortCutToKeySequence(codes[static_cast<size_t>(slot)]));
    }
}

QString TForm1::ShortCutTextOf(const QAction* entry) const {
  if (entry == nullptr) return {};
  return Q(ShortCutToText(static_cast<TShortCut>(entry->property("shortCutCode").toInt())));
}
