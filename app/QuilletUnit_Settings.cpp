// Settings in the registry and the short-cuts of the 13 reassignable
// commands.
#include <QAction>

#include "HotKeySettingsUnit.h"
#include "QuilletUnit.h"
#include "AppText.h"
#include "WinRegistry.h"

namespace {


// A value of the wrong type keeps the field's value: a damaged registry
// must not stop the window from opening.
void ReadText(const TRegistry& reg, const char16_t* name, QString& field) {
  // A missing value leaves the field as it is, so whatever value it held before loading stays.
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

// The key is opened read-only; when it is missing, every field keeps its current value, and the
// steps after the registry block still run.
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
  // Codes other than 0, 1 and 2 leave the button's image unchanged.
  switch (EmailProgram) {
    case 0: SetButtonImage(SendToEmailButton, 20); break;
    case 1: SetButtonImage(SendToEmailButton, 19); break;
    case 2: SetButtonImage(SendToEmailButton, 33); break;
    default: break;
  }
  // Character 0 (the menu bar) is not read here; a '0' at position 1 or 2 goes through the entry's
  // click handler, while any other character only checks the entry. A text shorter than 11
  // characters changes none of these options.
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
  // The check follows SilentMode only while the entry is visible.
  if (SilentMode1 && SilentMode1->isVisible()) SilentMode1->setChecked(SilentMode);
  ApplyQuickSaveLook();
  // The stored keys are applied only when they differ from the default key text.
  if (!Keys.isEmpty() && Keys != QString::fromUtf16(kDefaultKeysText)) ApplyKeys();
}

// The characters follow the positions LoadSettings reads: 0 menu bar, 1 tool bar, 2 status bar, 3
// to 8 the six flags in the loop's order, 9 and 10 the two maximize entries.
void TForm1::SaveSettings() {
  auto bit = [](bool b) { return b ? QChar('1') : QChar('0'); };
  // Always all eleven characters: a shorter text would be ignored at the
  // next start and every option would fall back to its default. Entries that
  // the menu took with it give the state they had when it went.
  const TWindowChecks checks = WindowChecks();
  QString options;
  options += bit(checks.MenuBar);
  options += bit(checks.ToolBar);
  options += bit(checks.StatusBar);
  for (bool flag : {ShowTips, AllowPreviewCopySave, QuickSave, ShowResultOnStatusBar, PlaySoundOnSave, SilentMode})
    options += bit(flag);
  options += bit(checks.MaximizeMain);
  options += bit(checks.MaximizePreview);

  TRegistry reg(KEY_ALL_ACCESS);
  reg.SetRootKey(HKEY_CURRENT_USER);
  // The second argument creates the key when it is missing; if it cannot be opened, nothing is
  // written and no error is raised.
  if (!reg.OpenKey(kSettingsKey, true)) return;
  reg.WriteString(u"Options", W(options));
  reg.WriteString(u"AutoSaveFolder", W(AutoSaveFolder));
  reg.WriteString(u"SoundFile", W(SoundFile));
  reg.WriteInteger(u"NamingConvention", NamingConvention);
  reg.WriteInteger(u"NamingLength", NamingLength);
  reg.WriteInteger(u"FileType", FileType);
  reg.WriteString(u"Keys", W(Keys));
  reg.WriteInteger(u"EmailProgram", EmailProgram);
  reg.WriteInteger(u"EmailPicture", EmailPicture);
  reg.WriteInteger(u"Tips", NextTip);
  reg.CloseKey();
}

void TForm1::ApplyKeys() {
  // The code array starts value-initialised before ReadKeyCodes parses the text.
  THotKeyCodes codes{};
  ReadKeyCodes(W(Keys), codes);
  ApplyKeyCodes(codes);
}

// Slots 0 to 2 have both a menu entry and a popup entry that share a shortcut; null entries are
// skipped, and slots outside 0 to 12 give an empty list.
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
      // The raw code is kept as a property so that ShortCutTextOf can turn it back into text
      // later.
      entry->setProperty("shortCutCode", static_cast<int>(codes[static_cast<size_t>(slot)]));
      entry->setShortcut(ShortCutToKeySequence(codes[static_cast<size_t>(slot)]));
    }
}

QString TForm1::ShortCutTextOf(const QAction* entry) const {
  if (entry == nullptr) return {};
  // An entry that never received the property gives an invalid variant, so toInt yields 0 and the
  // text is that of code 0.
  return Q(ShortCutToText(static_cast<TShortCut>(entry->property("shortCutCode").toInt())));
}

TForm1::TWindowChecks TForm1::WindowChecks() const {
  // Entries that are gone fall back to the states recorded in lastChecks_.
  TWindowChecks checks = lastChecks_;
  if (MenuBar1) checks.MenuBar = MenuBar1->isChecked();
  if (ToolBar1) checks.ToolBar = ToolBar1->isChecked();
  if (StatusBar2) checks.StatusBar = StatusBar2->isChecked();
  if (MaximizeMainWindow1) checks.MaximizeMain = MaximizeMainWindow1->isChecked();
  if (MaximizePreviewWindow1) checks.MaximizePreview = MaximizePreviewWindow1->isChecked();
  return checks;
}
