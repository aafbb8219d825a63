// The hot-key dialog, the hot-key edit control it is made of, and the
// conversion of short-cut codes to and from Qt's key sequences.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <array>

#include "ShortCutCodes.h"

class QLabel;
class QPushButton;
class TForm1;

QKeySequence ShortCutToKeySequence(TShortCut code);
// 0 for a key that has no short-cut code.
TShortCut KeyToShortCut(int qtKey, Qt::KeyboardModifiers modifiers);

// An edit control that takes the next key combination pressed in it as its
// short-cut code and shows its text.
class THotKey : public QLineEdit {
public:
  explicit THotKey(QWidget* parent = nullptr);
  TShortCut HotKey() const { return code_; }
  void SetHotKey(TShortCut code);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

private:
  TShortCut code_ = 0;
};

class THotKeyForm : public QDialog {
public:
  explicit THotKeyForm(TForm1* owner);

  // The 13 controls in slot order.
  std::array<THotKey*, kHotKeySlots> Controls() const { return controls_; }
  THotKey *hkCopyText, *hkCopyImage, *hkCopyImageZoom, *hkSaveFile, *hkEmail, *hkWord, *hkPPT, *hkExcel,
      *hkVisio, *hkPublisher, *hkPS, *hkIllustrator, *hkCorel;
  QPushButton *UseDefaultButton, *OKButton, *CancelButton;

  void LoadHotKeys();
  void UseDefaultClick();
  void OKClick();

private:
  bool IsReservedKey(TShortCut code);
  bool HasDuplicateKeys();
  void StoreHotKeys();
  void ApplyHotKeys();

  TForm1* owner_;
  std::array<THotKey*, kHotKeySlots> controls_{};
};
