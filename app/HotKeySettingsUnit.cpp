/*
 * Implements the hot-key dialog, built from thirteen read-only edit fields that each capture one
 * key combination as a short-cut code, plus conversion between those codes and Qt key values. A
 * code keeps a virtual-key byte in its low 8 bits with the scShift, scCtrl and scAlt flags OR-ed
 * in; the functions below translate that byte to and from Qt keys. The dialog fills its fields
 * with the defaults, then with codes parsed from the window's Keys string, and on OK rejects
 * reserved and duplicate keys before writing the codes back to that string and applying them to
 * the window.
 */
#include "HotKeySettingsUnit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppDialogs.h"
#include "QuilletUnit.h"

namespace {

struct TKeyPair {
  uint8_t vk;
  int qt;
};

// Virtual-key codes that are not letters, digits or function keys.
const TKeyPair kKeys[] = {
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},    {0x0D, Qt::Key_Return},   {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp}, {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},   {0x26, Qt::Key_Up},       {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert}, {0x2E, Qt::Key_Delete},   {0x6A, Qt::Key_Asterisk},
    {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},  {0x6F, Qt::Key_Slash},    {0xBA, Qt::Key_Semicolon},
    {0xBB, Qt::Key_Equal},     {0xBC, Qt::Key_Comma},  {0xBE, Qt::Key_Period},   {0xC0, Qt::Key_QuoteLeft},
    {0xDB, Qt::Key_BracketLeft}, {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight},
    {0xDE, Qt::Key_Apostrophe}};

int VirtualKeyToQt(uint8_t vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;  // same codes in both
  // Function keys 0x70..0x87 map in order onto F1..F24; for example 0x74 becomes Key_F1 + 4, that
  // is F5.
  if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
  // Keypad digits 0x60..0x69 become the ordinary Qt digits, so a keypad 5 read back through
  // QtToVirtualKey is stored as the top-row 5 (0x35).
  if (vk >= 0x60 && vk <= 0x69) return Qt::Key_0 + (vk - 0x60);
  for (const auto& k : kKeys)
    if (k.vk == vk) return k.qt;
  // 0 means the key has no short-cut code; callers treat it as no key at all.
  return 0;
}

uint8_t QtToVirtualKey(int key) {
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return static_cast<uint8_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint8_t>(0x70 + (key - Qt::Key_F1));
  // Qt's keypad Enter and the Backtab that Shift+Tab produces fold onto the same codes as Return
  // and Tab.
  if (key == Qt::Key_Enter) return 0x0D;
  if (key == Qt::Key_Backtab) return 0x09;
  for (const auto& k : kKeys)
    if (k.qt == key) return k.vk;
  return 0;
}

}  // namespace

QKeySequence ShortCutToKeySequence(TShortCut code) {
  const int key = VirtualKeyToQt(static_cast<uint8_t>(code & 0xFF));
  // An unknown key byte gives an empty sequence, and the modifier flags are dropped with it.
  if (key == 0) return {};
  int modifiers = 0;
  if (code & scShift) modifiers |= Qt::SHIFT;
  if (code & scCtrl) modifiers |= Qt::CTRL;
  if (code & scAlt) modifiers |= Qt::ALT;
  // Qt key values and modifier masks use separate bits, so OR-ing them forms one combined key.
  return QKeySequence(key | modifiers);
}

TShortCut KeyToShortCut(int qtKey, Qt::KeyboardModifiers modifiers) {
  const uint8_t vk = QtToVirtualKey(qtKey);
  // A key with no virtual-key code gives 0 whatever the modifiers, so a lone Shift, Ctrl or Alt
  // press yields nothing.
  if (vk == 0) return 0;
  TShortCut code = vk;
  if (modifiers & Qt::ShiftModifier) code |= scShift;
  if (modifiers & Qt::ControlModifier) code |= scCtrl;
  if (modifiers & Qt::AltModifier) code |= scAlt;
  return code;
}

THotKey::THotKey(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setText(QString());
}

void THotKey::SetHotKey(TShortCut code) {
  code_ = code;
  const std::u16string text = ShortCutToText(code);
  // A code whose text comes back empty is shown as None; the stored code is kept as given either
  // way.
  setText(text.empty() ? QStringLiteral("None") : QString::fromStdU16String(text));
}

void THotKey::keyPressEvent(QKeyEvent* event) {
  // Esc alone is the dialog's: it closes it.
  if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Ignored events travel on to the parent dialog; Shift is not checked, so Shift+Esc is passed
    // on too.
    event->ignore();
    return;
  }
  const TShortCut code = KeyToShortCut(event->key(), event->modifiers());
  // Keys with no code leave the shown code unchanged but are still accepted, so they do nothing
  // else.
  if (code != 0) SetHotKey(code);
  event->accept();
}

bool THotKey::event(QEvent* event) {
  // Tab, Shift+Tab and Esc alone keep moving the focus and closing the
  // dialog; every other key combination is taken as a short-cut here.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape))
      return QLineEdit::event(event);
  }
  // Accepting the override keeps application and dialog shortcuts from firing, so the same key
  // then arrives here as a KeyPress.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    // Returning true keeps the event from QLineEdit's own key handling, so only keyPressEvent sees
    // it.
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QLineEdit::event(event);
}

THotKeyForm::THotKeyForm(TForm1* owner) : QDialog(owner), owner_(owner) {
  setWindowTitle("Hotkey Settings");
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel("You may change the hotkey for each operation or restore its default key combination.");
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* group = new QGroupBox("Define Hotkeys");
  auto* grid = new QGridLayout(group);
  // One label per slot; the order is the slot order of kDefaultHotKeys and of the stored Keys
  // string.
  static const char* const labels[kHotKeySlots] = {"Copy as text to clipboard",
                                                   "Copy as image to clipboard",
                                                   "Copy image and adjust image size in preview window",
                                                   "Save as image or text file",
                                                   "Send image as email attachment",
                                                   "Send as image to Microsoft Word",
                                                   "Send as image to Microsoft PowerPoint",
                                                   "Send as image to Microsoft Excel",
                                                   "Send as image to Microsoft Visio",
                                                   "Send as image to Microsoft Publisher",
                                                   "Send as image to Adobe Photoshop",
                                                   "Send as image to Adobe Illustrator",
                                                   "Send as image to CorelDRAW"};
  for (int i = 0; i < kHotKeySlots; ++i) {
    controls_[static_cast<size_t>(i)] = new THotKey(group);
    // Defaults go in first, so any slot LoadHotKeys does not fill still shows a key.
    controls_[static_cast<size_t>(i)]->SetHotKey(kDefaultHotKeys[static_cast<size_t>(i)]);
    grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), group), i, 0);
    grid->addWidget(controls_[static_cast<size_t>(i)], i, 1);
  }
  hkCopyText = controls_[0], hkCopyImage = controls_[1], hkCopyImageZoom = controls_[2], hkSaveFile = controls_[3];
  hkEmail = controls_[4], hkWord = controls_[5], hkPPT = controls_[6], hkExcel = controls_[7];
  hkVisio = controls_[8], hkPublisher = controls_[9], hkPS = controls_[10], hkIllustrator = controls_[11];
  hkCorel = controls_[12];
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  UseDefaultButton = new QPushButton("Use Default");
  OKButton = new QPushButton("OK");
  CancelButton = new QPushButton("Cancel");
  buttons->addWidget(UseDefaultButton);
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  // No button becomes the dialog's default, so Enter never presses one through QDialog's
  // default-button handling.
  for (QPushButton* b : {UseDefaultButton, OKButton, CancelButton}) b->setAutoDefault(false);
  connect(UseDefaultButton, &QPushButton::clicked, this, [this] { UseDefaultClick(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Runs only after every control exists, because it writes into controls_.
  LoadHotKeys();
  if (owner) {
    // Sized first so that rect() reflects the laid-out dialog when it is centred on the window.
    adjustSize();
    move(owner->geometry().center() - rect().center());
  }
}

void THotKeyForm::LoadHotKeys() {
  if (owner_ == nullptr || owner_->Keys.isEmpty()) return;
  // Starts from the defaults and applies only the first read slots, so a string holding fewer
  // codes leaves the later slots at their defaults.
  THotKeyCodes codes = kDefaultHotKeys;
  const int read = ReadKeyCodes(owner_->Keys.toStdU16String(), codes);
  for (int i = 0; i < read; ++i) controls_[static_cast<size_t>(i)]->SetHotKey(codes[static_cast<size_t>(i)]);
}

void THotKeyForm::UseDefaultClick() {
  for (int i = 0; i < kHotKeySlots; ++i) controls_[static_cast<size_t>(i)]->SetHotKey(kDefaultHotKeys[static_cast<size_t>(i)]);
}

// Codes are compared whole, so a reserved key with an extra modifier, such as Ctrl+Shift+O, is
// allowed; a match shows a warning and returns true.
bool THotKeyForm::IsReservedKey(TShortCut code) {
  const char* message = nullptr;
  if (code == 16463) message = "Ctrl+O is in use by Open File operation.";
  else if (code == 16468) message = "Ctrl+T is in use by Zoom To Ratio operation.";
  else if (code == 16455) message = "Ctrl+G is in use by Go To Page operation.";
  // The view's own keys: zoom and page turning.
  else if (code == 0x2D) message = "Ins is in use by Zoom In operation.";
  else if (code == 0x2E) message = "Del is in use by Zoom Out operation.";
  else if (code == 0x20) message = "Space is in use by Next Page operation.";
  else if (code == 0x08) message = "BkSp is in use by Previous Page operation.";
  if (message == nullptr) return false;
  ShowMessage(this, QString::fromLatin1(message), TMessageKind::mkWarning);
  return true;
}

bool THotKeyForm::HasDuplicateKeys() {
  bool found = false;
  TShortCut duplicate = 0;
  // Each pair is compared once: slot i against every later slot j.
  for (int i = 0; i < kHotKeySlots - 1; ++i) {
    const TShortCut a = controls_[static_cast<size_t>(i)]->HotKey();
    // Commands without a short-cut do not clash with each other.
    if (a == 0) continue;
    for (int j = i + 1; j < kHotKeySlots; ++j)
      if (controls_[static_cast<size_t>(j)]->HotKey() == a) {
        found = true;
        duplicate = a;
        // Only the inner scan stops and the outer loop goes on, so the message names the clashing
        // code whose first slot comes last.
        break;
      }
  }
  if (found)
    ShowMessage(this, "Hotkey " + QString::fromStdU16String(ShortCutToText(duplicate)) +
                          " is in use by two differnt operations.",
                TMessageKind::mkWarning);
  return found;
}

void THotKeyForm::StoreHotKeys() {
  THotKeyCodes codes{};
  for (int i = 0; i < kHotKeySlots; ++i) codes[static_cast<size_t>(i)] = controls_[static_cast<size_t>(i)]->HotKey();
  // Packs the codes in slot order into the window's Keys string, the one LoadHotKeys parses the
  // next time the dialog opens.
  owner_->Keys = QString::fromStdU16String(JoinKeyCodes(codes));
}

void THotKeyForm::ApplyHotKeys() {
  THotKeyCodes codes{};
  for (int i = 0; i < kHotKeySlots; ++i) codes[static_cast<size_t>(i)] = controls_[static_cast<size_t>(i)]->HotKey();
  owner_->ApplyKeyCodes(codes);
}

void THotKeyForm::OKClick() {
  // The first reserved key in slot order shows its warning and keeps the dialog open; the
  // duplicate check runs only once all slots pass.
  for (THotKey* control : controls_)
    if (IsReservedKey(control->HotKey())) return;
  if (HasDuplicateKeys()) return;
  // Without an owner the dialog still closes as accepted, with nothing stored.
  if (owner_) {
    // The string is stored first, then the codes are applied; both steps read the controls afresh.
    StoreHotKeys();
    ApplyHotKeys();
  }
  accept();
}
