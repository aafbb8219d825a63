/*
 * Builds a modal dialog for choosing a mail program and an attachment picture format, read from
 * and written back to the main window's EmailProgram and EmailPicture fields. The constructor lays
 * out the widgets, wires the buttons and then calls FormCreate, which loads the stored choices and
 * puts the window's AppTitle into the note. OK stores both combo positions and asks the window to
 * restyle its e-mail button; Cancel changes nothing.
 */
#include "EmailSettingsUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "QuilletUnit.h"

TEmailSettingsForm::TEmailSettingsForm(TForm1* owner) : QDialog(owner), main_(owner) {
  setWindowTitle("Email Settings");
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Choose your email client software", this), 0, 0, 1, 2);
  grid->addWidget(new QLabel("Email Client: ", this), 1, 0);
  cmbEmail = new QComboBox(this);
  cmbEmail->addItems({"IBM Lotus Notes", "Microsoft Outlook", "Other Email Client Software"});
  // Starts with no selection, and FormCreate keeps it that way when the stored program is above 2.
  cmbEmail->setCurrentIndex(-1);
  grid->addWidget(cmbEmail, 1, 1);
  lblEmailMsg = new QLabel(
      "When you click Send as Email Attachment, <%APPNAME%> will launch your email client software, and a new email "
      "message with your cropped image or full-page image as the attachment will be created. ",
      this);
  lblEmailMsg->setTextFormat(Qt::PlainText);
  lblEmailMsg->setWordWrap(true);
  grid->addWidget(lblEmailMsg, 2, 0, 1, 2);
  grid->addWidget(new QLabel("Picture Format:", this), 3, 0);
  cmbPicFmt = new QComboBox(this);
  // The stored value is the position in this list (JPG 0 through TIF 7), whose order differs from
  // the engine's export format codes.
  cmbPicFmt->addItems({"JPG", "GIF", "PNG", "BMP", "EPS", "WMF", "EMF", "TIF"});
  cmbPicFmt->setCurrentIndex(0);
  grid->addWidget(cmbPicFmt, 3, 1);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton("OK", this);
  Button2 = new QPushButton("Cancel", this);
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  grid->addLayout(buttons, 4, 0, 1, 2);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  if (owner) move(owner->geometry().center() - rect().center());
  FormCreate();
}

void TEmailSettingsForm::FormCreate() {
  // A mail program not chosen yet is shown as the one the sending would
  // find; it is stored only by "OK".
  if (main_->EmailProgram < 0) cmbEmail->setCurrentIndex(TForm1::DetectMailProgram());
  else if (main_->EmailProgram <= 2) cmbEmail->setCurrentIndex(main_->EmailProgram);
  // A stored picture outside 0..7 leaves JPG, set in the constructor, selected.
  if (main_->EmailPicture >= 0 && main_->EmailPicture <= 7) cmbPicFmt->setCurrentIndex(main_->EmailPicture);
  QString note = lblEmailMsg->text();
  // The plain-text format set above keeps the marker's angle brackets shown literally; the
  // case-insensitive replace swaps the marker for the title.
  note.replace(QRegularExpression("<%APPNAME%>", QRegularExpression::CaseInsensitiveOption), main_->AppTitle);
  lblEmailMsg->setText(note);
}

void TEmailSettingsForm::Button1Click() {
  main_->EmailProgram = cmbEmail->currentIndex();
  main_->EmailPicture = cmbPicFmt->currentIndex();
  main_->ApplyEmailButtonLook();
  accept();
}

void TEmailSettingsForm::Button2Click() { reject(); }
