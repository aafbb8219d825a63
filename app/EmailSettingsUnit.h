// The e-mail settings dialog: the mail program and the picture format of
// the attachment.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class TForm1;

class TEmailSettingsForm : public QDialog {
public:
  explicit TEmailSettingsForm(TForm1* owner);

  QComboBox* cmbEmail = nullptr;
  QLabel* lblEmailMsg = nullptr;
  QComboBox* cmbPicFmt = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;

  void FormCreate();
  void Button1Click();
  void Button2Click();

private:
  TForm1* main_;
};
