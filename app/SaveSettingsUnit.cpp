/*
 * Edits the main form's general and quick-save settings in a modal dialog. The constructor builds
 * and lays out the controls, connects their signals to the handler methods and calls FormCreate,
 * which copies the main form's fields into the controls. Button3Click writes the controls back,
 * calls ApplyQuickSaveLook and accepts; Button4Click only rejects. The quick-save controls are
 * enabled only while cbAutoSave is checked. Test sounds are played through PlaySoundW or SendMci,
 * and the done override stops them on every close.
 */
#include "SaveSettingsUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppDialogs.h"
#include "AppText.h"
#include "MMSystem.h"
#include "QuilletUnit.h"

namespace {

// The leading decimal digits of a text as a number (0 without any),
// at most 9 of them.
int32_t DigitsToInt(const QString& text) {
  QString digits;
  for (QChar c : TrimText(text)) {
    // Nine digits at most keep toInt within the int32 range (999999999 is below 2147483647), so
    // "1234567890" gives 123456789 and "42px" gives 42.
    if (c < '0' || c > '9' || digits.size() == 9) break;
    digits += c;
  }
  return digits.isEmpty() ? 0 : digits.toInt();
}

// btnTestClick plays these entries as sound aliases, because none of them contains ".wav" or
// ".mid".
const char* const kSoundEvents[] = {"bell",           "complete",         "dialog-error",  "dialog-information",
                                    "dialog-question", "dialog-warning",  "message",       "message-new-instant",
                                    "phone-incoming-call", "service-login", "service-logout", "trash-empty"};

class TClickLabel : public QLabel {
public:
  TClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
      : QLabel(text, parent), onClick_(std::move(onClick)) {}

protected:
  // Any mouse release the label receives runs the callback; the button and the release position
  // are not looked at.
  void mouseReleaseEvent(QMouseEvent*) override { onClick_(); }

private:
  std::function<void()> onClick_;
};

}  // namespace

TSettingsForm::TSettingsForm(TForm1* owner) : QDialog(owner), main_(owner) {
  setWindowTitle("General Settings");
  auto* layout = new QVBoxLayout(this);
  cbShowTips = new QCheckBox("Show Tips of the Day on program startup", this);
  cbShowPreview = new QCheckBox("Allow copying and saving enlarged or shrinked image in preview window", this);
  cbAutoSave = new QCheckBox("Enable Quick Save (bypassing save-as dialog when Ctrl+S is triggered)", this);
  layout->addWidget(cbShowTips);
  layout->addWidget(cbShowPreview);
  layout->addWidget(cbAutoSave);
  GroupQuickSave = new QGroupBox("Quick Save Settings", this);
  auto* grid = new QGridLayout(GroupQuickSave);
  grid->addWidget(new QLabel("Save to folder", GroupQuickSave), 0, 0);
  edtFolder = new QLineEdit(GroupQuickSave);
  btnFolder = new QPushButton("...", GroupQuickSave);
  grid->addWidget(edtFolder, 0, 1);
  grid->addWidget(btnFolder, 0, 2);
  // Label2 is left out of cbAutoSaveClick's list, so it stays clickable while quick save is off.
  Label2 = new TClickLabel("File naming using", GroupQuickSave, [this] { Label2Click(); });
  cmbFileNaming = new QComboBox(GroupQuickSave);
  cmbFileNaming->addItems({"Sequence number", "Crop area coordinates", "Text content in crop area",
                           "PDF page number followed by sequence number", "Date and time",
                           "PDF page number followed by date and time"});
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(cmbFileNaming, 1, 1, 1, 2);
  grid->addWidget(new QLabel("File format", GroupQuickSave), 2, 0);
  cmbFormat = new QComboBox(GroupQuickSave);
  grid->addWidget(cmbFormat, 2, 1, 1, 2);
  cbShowResultOnStatusBar = new QCheckBox("Show result on status bar when Save operation completes", GroupQuickSave);
  cbPlaySound = new QCheckBox("Play a sound when Save operation completes", GroupQuickSave);
  grid->addWidget(cbShowResultOnStatusBar, 3, 0, 1, 3);
  grid->addWidget(cbPlaySound, 4, 0, 1, 3);
  cmbSound = new QComboBox(GroupQuickSave);
  // The box is editable so that it can show a file path added by FormCreate or btnSoundClick, not
  // only the listed aliases.
  cmbSound->setEditable(true);
  btnSound = new QPushButton("...", GroupQuickSave);
  btnTest = new QPushButton("Test Sound", GroupQuickSave);
  grid->addWidget(cmbSound, 5, 0, 1, 2);
  grid->addWidget(btnSound, 5, 2);
  grid->addWidget(btnTest, 6, 2);
  layout->addWidget(GroupQuickSave);
  auto* buttons = new QHBoxLayout;
  Button3 = new QPushButton("OK", this);
  Button4 = new QPushButton("Cancel", this);
  buttons->addStretch(1);
  buttons->addWidget(Button3);
  buttons->addWidget(Button4);
  layout->addLayout(buttons);

  connect(cbAutoSave, &QCheckBox::clicked, this, [this] { cbAutoSaveClick(); });
  connect(btnFolder, &QPushButton::clicked, this, [this] { btnFolderClick(); });
  connect(btnSound, &QPushButton::clicked, this, [this] { btnSoundClick(); });
  connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  // The default choosers are set here and can be replaced before the dialog is used, since the
  // handlers only call through these members.
  ChooseFolder = [this](const QString& start) {
    QFileDialog dialog(this, "Choose a folder to save selected crop area as image", start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, "Output Folder");
    // Both cancelling and an empty selection give an empty string, which btnFolderClick treats as
    // "keep the current folder".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  ChooseSoundFile = [this] {
    return QFileDialog::getOpenFileName(this, "Select a sound file", QString(),
                                        "Wave File (*.wav);;MIDI File (*.mid)");
  };
  // The dialog is centred over the owner before FormCreate runs, so the placement does not depend
  // on the filled-in contents.
  if (owner) move(owner->geometry().center() - rect().center());
  FormCreate();
}

// FormCreate appends items to cmbFormat and cmbSound, so a second call would list them twice; it
// is meant to run once, from the constructor.
void TSettingsForm::FormCreate() {
  // The check boxes show the settings.
  cbShowTips->setChecked(main_->ShowTips);
  cbShowPreview->setChecked(main_->AllowPreviewCopySave);
  cbAutoSave->setChecked(main_->QuickSave);
  cbShowResultOnStatusBar->setChecked(main_->ShowResultOnStatusBar);
  cbPlaySound->setChecked(main_->PlaySoundOnSave);
  // The naming rule and the output folder.
  if (main_->NamingConvention >= 0 && main_->NamingConvention <= 5)
    cmbFileNaming->setCurrentIndex(main_->NamingConvention);
  edtFolder->setText(TrimText(main_->AutoSaveFolder));
  // The output controls follow the quick save check box.
  cbAutoSaveClick();
  // The file kinds of the save dialog, the chosen one selected.
  cmbFormat->addItems(FilterDescriptions(TForm1::SaveFilter()));
  // A stored FileType outside 0 to 8 falls back to index 1.
  cmbFormat->setCurrentIndex(main_->FileType >= 0 && main_->FileType <= 8 ? main_->FileType : 1);
  // The desktop's sound events, by the names its sound theme gives them.
  for (const char* alias : kSoundEvents) cmbSound->addItem(alias);
  // The sound chosen, else the first.
  if (main_->SoundFile.isEmpty()) {
    if (cmbSound->count() > 0) cmbSound->setCurrentIndex(0);
  } else {
    // A stored path such as "/snd/done.wav" matches no alias, so it is appended after the 12
    // aliases and selected at index 12.
    const int index = cmbSound->findText(main_->SoundFile, Qt::MatchExactly);
    if (index >= 0) {
      cmbSound->setCurrentIndex(index);
    } else {
      cmbSound->addItem(TrimText(main_->SoundFile));
      cmbSound->setCurrentIndex(cmbSound->count() - 1);
    }
  }
  // The quick-save check box names the Save command's own short-cut.
  const QString keys = main_->ShortCutTextOf(main_->SaveAs1);
  if (!keys.isEmpty()) {
    QString caption = cbAutoSave->text();
    // If the Save command has no short-cut, keys is empty and the caption keeps "Ctrl+S".
    caption.replace("Ctrl+S", keys, Qt::CaseInsensitive);
    cbAutoSave->setText(caption);
  }
}

void TSettingsForm::cbAutoSaveClick() {
  const bool on = cbAutoSave->isChecked();
  // Only these nine controls follow the check box; GroupQuickSave itself and Label2 stay enabled.
  for (QWidget* w : std::initializer_list<QWidget*>{edtFolder, btnFolder, cmbFileNaming, cbShowResultOnStatusBar,
                                                    cbPlaySound, cmbSound, btnSound, btnTest, cmbFormat})
    w->setEnabled(on);
}

void TSettingsForm::btnFolderClick() {
  const QString start = TrimText(edtFolder->text());
  // The folder dialog starts in the typed folder only if it exists; otherwise it gets an empty
  // start folder.
  const QString chosen = ChooseFolder(QFileInfo(start).isDir() ? start : QString());
  if (!chosen.isEmpty()) edtFolder->setText(chosen);
}

void TSettingsForm::btnSoundClick() {
  const QString file = ChooseSoundFile();
  if (file.isEmpty()) return;
  // An exact match reuses the existing item, so choosing the same file twice adds no duplicate
  // entry.
  int index = cmbSound->findText(file, Qt::MatchExactly);
  if (index < 0) {
    cmbSound->addItem(file);
    index = cmbSound->count() - 1;
  }
  cmbSound->setCurrentIndex(index);
}

void TSettingsForm::btnTestClick() {
  // The index is -1 only when the editable list has no items.
  if (cmbSound->currentIndex() < 0) {
    ShowMessage(this, "Please select a sound alias from the list.", TMessageKind::mkWarning);
    return;
  }
  // itemText of the current index is used rather than currentText, so text typed into the box but
  // not committed is not what gets tested.
  const QString item = cmbSound->itemText(cmbSound->currentIndex());
  const QString s = item.toLower();
  const std::u16string sound = item.toStdU16String();
  // The check is on the lower-cased text: "bell" plays as an alias, "A.WAV" as a file, and "x.mid"
  // or any name containing both ".wav" and ".mid" goes to MCI "play".
  if (!s.contains(".wav") && !s.contains(".mid")) PlaySoundW(sound.c_str(), nullptr, SND_ALIAS | SND_ASYNC);
  else if (s.contains(".wav") && !s.contains(".mid")) PlaySoundW(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
  else SendMci("play", item);
}

void TSettingsForm::SendMci(const QString& command, const QString& fileName) {
  // The file is remembered only when the command succeeds, so FormClose sends "stop" only for a
  // MIDI file that actually started.
  if (SendMciCommand(command, fileName)) LastMidiFile = fileName;
}

void TSettingsForm::Label2Click() {
  // The length setting applies only to naming option 2, text content in the crop area.
  if (cmbFileNaming->currentIndex() != 2) return;
  // NamingLength is changed at once, not in Button3Click, so Cancel does not undo it. Even an
  // empty answer leaves it raised to at least 20.
  if (main_->NamingLength < 20) main_->NamingLength = 20;
  const QString answer = InputBox(this, "Set length", "Length of filename: ", QString::number(main_->NamingLength));
  if (answer.isEmpty()) return;
  const int32_t length = DigitsToInt(answer);
  // "35" stores 35; "12", "abc" (0) and "19" all store 20.
  main_->NamingLength = length <= 19 ? 20 : length;
}

void TSettingsForm::Button3Click() {
  main_->ShowTips = cbShowTips->isChecked();
  main_->AllowPreviewCopySave = cbShowPreview->isChecked();
  main_->QuickSave = cbAutoSave->isChecked();
  main_->ShowResultOnStatusBar = cbShowResultOnStatusBar->isChecked();
  main_->PlaySoundOnSave = cbPlaySound->isChecked();
  main_->NamingConvention = cmbFileNaming->currentIndex();
  main_->FileType = cmbFormat->currentIndex();
  main_->AutoSaveFolder = TrimText(edtFolder->text());
  // currentText is stored, so a typed path that was never added to the list is still saved.
  main_->SoundFile = TrimText(cmbSound->currentText());
  // The main form is updated before accept, and accept also ends in done, which stops any test
  // sound.
  main_->ApplyQuickSaveLook();
  accept();
}

void TSettingsForm::Button4Click() { reject(); }

void TSettingsForm::FormClose() {
  // PlaySoundW with a null sound stops any waveform sound that is still playing asynchronously.
  PlaySoundW(nullptr, nullptr, SND_ASYNC);
  if (LastMidiFile.contains(".mid")) SendMci("stop", LastMidiFile);
}

void TSettingsForm::done(int result) {
  // Sounds are stopped before the base class closes the dialog, so none keeps playing after exec
  // returns.
  FormClose();
  QDialog::done(result);
}
