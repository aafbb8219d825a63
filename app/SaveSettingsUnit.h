// The general settings dialog: tips, the crop preview's copy and save, and
// the quick save's folder, naming, file kind, result and sound.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TForm1;

class TSettingsForm : public QDialog {
public:
  explicit TSettingsForm(TForm1* owner);

  QCheckBox *cbShowTips = nullptr, *cbShowPreview = nullptr, *cbAutoSave = nullptr;
  QGroupBox* GroupQuickSave = nullptr;
  QLineEdit* edtFolder = nullptr;
  QPushButton* btnFolder = nullptr;
  QComboBox* cmbFileNaming = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* cmbFormat = nullptr;
  QCheckBox *cbShowResultOnStatusBar = nullptr, *cbPlaySound = nullptr;
  QComboBox* cmbSound = nullptr;
  QPushButton *btnSound = nullptr, *btnTest = nullptr;
  QPushButton *Button3 = nullptr, *Button4 = nullptr;

  void FormCreate();
  void cbAutoSaveClick();
  void btnFolderClick();
  void btnSoundClick();
  void btnTestClick();
  void Label2Click();
  void Button3Click();
  void Button4Click();
  void SendMci(const QString& command, const QString& fileName);

  // The folder and sound-file choosers; tests replace them. Empty when
  // cancelled.
  std::function<QString(const QString& startFolder)> ChooseFolder;
  std::function<QString()> ChooseSoundFile;
  QString LastMidiFile;

  // Every way of closing (OK, Cancel, Esc, the close box) stops the sound.
  void done(int result) override;

private:
  void FormClose();
  TForm1* main_;
};
