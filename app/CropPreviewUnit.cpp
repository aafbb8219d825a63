/*
 * Builds the crop preview dialog and keeps its three sizing modes in step. The modes are a
 * resolution in DPI (field and slider), a zoom percentage of the view's DPI, and a pixel size
 * whose other side can follow the crop area's aspect ratio. The field handlers convert between the
 * modes with Scaled, against the view DPI and the crop size. They render through RenderAt, which
 * asks the main form for the page, cuts the crop area, resamples, applies the stored quarter turns
 * and shows the result. FormCreate loads last time's settings from the main form and btnOKClick
 * writes them back; Initializing keeps the handlers from rendering while the controls are filled.
 */
#include "CropPreviewUnit.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "AppDialogs.h"
#include "BitmapImage.h"
#include "FlipReverseRotateLibrary.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"

namespace {

// round(a × b / c), halves to even; 0 when c is 0.
int32_t Scaled(double a, double b, double c) {
  if (c == 0) return 0;
  // Examples: Scaled(72, 1024, 96) = 768, and Scaled(150, 100, 96) = 156.25, which becomes 156.
  const double v = std::nearbyint(a * b / c);
  // The clamp keeps a huge quotient inside int32 before the cast.
  return static_cast<int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
}

}  // namespace

// The widgets and all signal connections must exist before FormCreate runs, so that its calls
// reach the handlers.
TForm5::TForm5(TForm1* owner) : QDialog(owner), main_(owner) {
  setWindowTitle("Settings");
  auto* top = new QVBoxLayout(this);
  auto* title = new QLabel("<b>Cropping Options</b><br>Select the options for your cropping area", this);
  top->addWidget(title);
  auto* separator1 = new QFrame(this);
  separator1->setFrameShape(QFrame::HLine);
  top->addWidget(separator1);

  auto* row = new QHBoxLayout;
  auto* group = new QGroupBox("Resolution", this);
  auto* groupLayout = new QVBoxLayout(group);
  RadioGroup1 = new QButtonGroup(this);
  const char* items[3] = {"DPI", "Zoom Level", "Dimension In Pixel"};
  // The button ids 0, 1 and 2 are the mode numbers that RadioIndex reads and that PreviewMode
  // stores.
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(items[i], group);
    RadioGroup1->addButton(radio, i);
    groupLayout->addWidget(radio);
  }
  row->addWidget(group);

  auto* fields = new QVBoxLayout;
  auto* dpiRow = new QHBoxLayout;
  Edit1 = new QLineEdit("72", this);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  // The slider's range matches the 2 to 720 that Edit1Exit accepts and that Edit2Exit and
  // RenderPendingPixels clamp to.
  TrackBar1->setRange(2, 720);
  TrackBar1->setValue(72);
  dpiRow->addWidget(Edit1);
  dpiRow->addWidget(TrackBar1);
  fields->addLayout(dpiRow);
  Edit2 = new QLineEdit("100%", this);
  fields->addWidget(Edit2);
  auto* sizeRow = new QHBoxLayout;
  Edit3 = new QLineEdit("1024", this);
  EditX = new QLineEdit("x", this);
  EditX->setReadOnly(true);
  EditX->setMaximumWidth(20);
  Edit4 = new QLineEdit("768", this);
  sizeRow->addWidget(Edit3);
  sizeRow->addWidget(EditX);
  sizeRow->addWidget(Edit4);
  fields->addLayout(sizeRow);
  auto* checkRow = new QHBoxLayout;
  CheckBox1 = new QCheckBox("Based on Height", this);
  CheckBox2 = new QCheckBox("Based on Width", this);
  CheckBox2->setChecked(true);
  checkRow->addWidget(CheckBox1);
  checkRow->addWidget(CheckBox2);
  fields->addLayout(checkRow);
  row->addLayout(fields);
  top->addLayout(row);
  // Every field starts disabled; RadioGroup1Click enables the ones that belong to the checked
  // mode.
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, TrackBar1, Edit2, Edit3, EditX, Edit4, CheckBox1, CheckBox2})
    w->setEnabled(false);

  GroupPreview = new QGroupBox("Preview", this);
  auto* previewLayout = new QVBoxLayout(GroupPreview);
  ScrollBox5 = new QScrollArea(GroupPreview);
  Image5 = new QLabel;
  Image5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // ShowPreview sizes the label to the bitmap and the scroll area does not resize it, so a large
  // preview scrolls and can be dragged in eventFilter.
  ScrollBox5->setWidget(Image5);
  previewLayout->addWidget(ScrollBox5);
  top->addWidget(GroupPreview, 1);
  auto* separator2 = new QFrame(this);
  separator2->setFrameShape(QFrame::HLine);
  top->addWidget(separator2);

  auto* buttons = new QHBoxLayout;
  Label3 = new QLabel(this);
  btnRotate = new QPushButton("Rotate", this);
  btnOK = new QPushButton("OK", this);
  btnCancel = new QPushButton("Cancel", this);
  // No button is pressed by Enter: Enter in a field applies the field.
  for (QPushButton* b : {btnRotate, btnOK, btnCancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  buttons->addWidget(btnRotate);
  buttons->addWidget(Label3, 1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  top->addLayout(buttons);
  resize(680, 560);

  PopupMenu1 = new QMenu(this);
  Copy1 = PopupMenu1->addAction("&Copy to Clipboard");
  // These shortcuts act only once FormCreate has added the actions to the dialog, and it does so
  // only when the main form allows copy and save.
  Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  SavetoFile1 = PopupMenu1->addAction("&Save to File");
  SavetoFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(SavetoFile1, &QAction::triggered, this, [this] { SavetoFile1Click(); });

  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  // While the thumb is dragged, TrackBar1Change ignores valueChanged, so sliderReleased renders
  // the final value once. Keyboard and wheel steps render directly.
  connect(TrackBar1, &QSlider::sliderReleased, this, [this] { TrackBar1Change(); });
  connect(Edit1, &QLineEdit::editingFinished, this, [this] { Edit1Exit(); });
  connect(Edit2, &QLineEdit::editingFinished, this, [this] { Edit2Exit(); });
  // textChanged fires on every keystroke and on setText, so setting one size field from the other
  // runs that field's handler too.
  connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
  connect(Edit4, &QLineEdit::textChanged, this, [this] { Edit4Change(); });
  // Enter in the size fields renders at once; typing renders when it pauses.
  connect(Edit3, &QLineEdit::returnPressed, this, [this] { RenderPendingPixels(); });
  connect(Edit4, &QLineEdit::returnPressed, this, [this] { RenderPendingPixels(); });
  PixelTimer = new QTimer(this);
  PixelTimer->setSingleShot(true);
  // Each call to start restarts this single-shot timer, so only the last size typed before a 400
  // ms pause is rendered.
  PixelTimer->setInterval(400);
  connect(PixelTimer, &QTimer::timeout, this, [this] { RenderPendingPixels(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(btnRotate, &QPushButton::clicked, this, [this] { btnRotateClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  // The filter on the image label drives the drag-to-pan in eventFilter.
  Image5->installEventFilter(this);

  FormCreate();
}

TForm5::~TForm5() = default;

int32_t TForm5::ViewDpi() const { return main_->ViewDpi; }

// checkedId gives -1 when no button is checked.
int32_t TForm5::RadioIndex() const { return RadioGroup1->checkedId(); }

void TForm5::SetRadioIndex(int32_t index) {
  // setChecked emits no clicked signal, so the handler is called directly to enable the fields and
  // render.
  if (QAbstractButton* b = RadioGroup1->button(index)) b->setChecked(true);
  RadioGroup1Click();
}

void TForm5::FormCreate() {
  // The preview starts unturned, its controls filled before they react.
  QuarterTurns = 0;
  Initializing = true;
  // The size to preview: the crop area, or the whole picture without one.
  if (main_->CropToolOn()) {
    const TCropArea area = main_->CropArea();
    CropWidth = area.Width;
    CropHeight = area.Height;
  } else {
    CropWidth = main_->Image1->width();
    CropHeight = main_->Image1->height();
  }
  // Which side the size follows, as last time.
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
  (main_->PreviewBasedOnHeight ? CheckBox1 : CheckBox2)->setChecked(true);
  // The mode of sizing, as last time.
  if (main_->PreviewMode < 0) main_->PreviewMode = 0;
  // Only modes 0 to 2 check a button. SetRadioIndex also runs RadioGroup1Click, which only enables
  // fields while Initializing is set.
  if (main_->PreviewMode <= 2) SetRadioIndex(main_->PreviewMode);
  // Resolution and zoom as last time, or the view's and 100%.
  if (main_->PreviewDpi <= 0) main_->PreviewDpi = ViewDpi();
  Edit1->setText(QString::number(main_->PreviewDpi));
  if (main_->PreviewZoom <= 0) main_->PreviewZoom = 100;
  Edit2->setText(QString::number(main_->PreviewZoom) + "%");
  // From here on the controls react to changes.
  Initializing = false;
  // The preview drawn at the pixel size or the resolution last chosen.
  if (RadioIndex() == 2) {
    // Each setText runs that field's handler, which may rewrite the other side from the crop
    // aspect. The explicit Edit3Change then schedules the render with the final pair.
    Edit3->setText(QString::number(main_->PreviewWidthPx));
    Edit4->setText(QString::number(main_->PreviewHeightPx));
    Edit3Change();
  } else {
    // Edit1Exit checks the DPI field, fills in the zoom and the sizes, and renders only in DPI
    // mode.
    Edit1Exit();
  }
  // Copy and save from the preview's own menu, when the settings allow.
  if (main_->AllowPreviewCopySave) {
    Image5->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Image5, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(Image5->mapToGlobal(p)); });
    addAction(Copy1);
    addAction(SavetoFile1);
  }
  SavetoFile1->setText(main_->QuickSave ? "Quick &Save to File" : "&Save to File");
  // The window opens maximised when the menu says so, though not over a slide show.
  if (!main_->SlideShowActive && main_->MaximizePreviewWindow1 && main_->MaximizePreviewWindow1->isChecked())
    QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
}

void TForm5::RadioGroup1Click() {
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, TrackBar1, Edit2, Edit3, EditX, Edit4, CheckBox1, CheckBox2})
    w->setEnabled(false);
  // Every field is disabled first, then the checked mode's fields are enabled again. Unless
  // initializing, the mode is then rendered: the pixel mode through Edit3Change, the others
  // through Edit1Exit.
  switch (RadioIndex()) {
    case 0: Edit1->setEnabled(true); TrackBar1->setEnabled(true); break;
    case 1: Edit2->setEnabled(true); break;
    case 2:
      for (QWidget* w : std::initializer_list<QWidget*>{Edit3, EditX, Edit4, CheckBox1, CheckBox2}) w->setEnabled(true);
      break;
    default: break;
  }
  if (Initializing) return;
  if (RadioIndex() == 2) Edit3Change();
  else Edit1Exit();
}

void TForm5::TrackBar1Change() {
  // Ignored while the left button is held; sliderReleased calls again. For example, p = 144 at
  // view DPI 96 shows 150%, and for a 1024 × 768 crop it shows 1536 × 1152.
  if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
  const int32_t p = TrackBar1->value();
  const int32_t v = ViewDpi();
  Edit1->setText(QString::number(p));
  Edit2->setText(QString::number(Scaled(p, 100, v)) + "%");
  // The pixel sizes follow only while one side is chosen as the base.
  if (CheckBox1->isChecked() || CheckBox2->isChecked()) {
    Edit3->setText(QString::number(Scaled(p, CropWidth, v)));
    Edit4->setText(QString::number(Scaled(p, CropHeight, v)));
  }
  if (RadioIndex() == 0) RenderPreview(p);
}

void TForm5::Edit1Exit() {
  const QString text = Edit1->text();
  // IsAllDigits rejects empty text, signs and blanks, so an invalid text stays in the field after
  // the warning.
  if (!IsAllDigits(text)) {
    ShowMessage(this, "Enter a valid number please", TMessageKind::mkWarning);
    return;
  }
  // More than nine digits count as 0 and fall into the range warning; nine digits always fit. For
  // example, "9999999999" gives 0, and the field is reset to the view DPI, or to 72 when that DPI
  // is outside 2 to 720.
  const int64_t n = text.size() > 9 ? 0 : text.toLongLong();
  const int32_t v = ViewDpi();
  if (n < 2 || n > 720) {
    ShowMessage(this, "This value should between 2 and 720", TMessageKind::mkWarning);
    Edit1->setText(v >= 2 && v <= 720 ? QString::number(v) : QString("72"));
    return;
  }
  {
    // The field already shows n; moving the track bar must not render a
    // second time.
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setValue(static_cast<int>(n));
  }
  // For example, n = 96 at view DPI 96 gives 100%.
  Edit2->setText(QString::number(Scaled(double(n), 100, v)) + "%");
  if (CheckBox1->isChecked() || CheckBox2->isChecked()) {
    Edit3->setText(QString::number(Scaled(double(n), CropWidth, v)));
    Edit4->setText(QString::number(Scaled(double(n), CropHeight, v)));
  }
  if (RadioIndex() == 0) RenderPreview(static_cast<int32_t>(n));
}

void TForm5::Edit2Exit() {
  const QString text = Edit2->text();
  const qsizetype percent = text.indexOf('%');
  // The number is whatever comes before the first '%', trimmed. "52 %" is accepted, while "%52"
  // (the '%' at 0) and "52" (no '%', so -1) are rejected.
  const QString number = percent > 0 ? text.left(percent).trimmed() : QString();
  // Letters before the "%" are answered like a missing "%".
  if (percent <= 0 || !IsAllDigits(number) || number.size() > 9) {
    ShowMessage(this, "This value should in percentage like 100% or 52% or 147%", TMessageKind::mkWarning);
    Edit2->setText("100%");
    Edit1->setText("72");
    return;
  }
  const int32_t v = ViewDpi();
  // This turns the zoom back into a DPI: 52% at 96 DPI is Scaled(52, 96, 100) = 49.92, which
  // becomes 50, clamped to the slider range. A changed value fires TrackBar1Change, which rewrites
  // Edit1 and renders in DPI mode.
  TrackBar1->setValue(std::clamp(Scaled(number.toDouble(), v, 100), 2, 720));
  // The DPI is read back from Edit1; an invalid text counts as 100.
  const int32_t c = ParseSizeOrDefault(Edit1->text());
  Edit3->setText(QString::number(Scaled(c, CropWidth, v)));
  Edit4->setText(QString::number(Scaled(c, CropHeight, v)));
  if (RadioIndex() == 1) RenderPreview(c);
}

void TForm5::Edit3Change() {
  const QString text = Edit3->text();
  // Empty text is skipped, which also keeps the clear() below from warning a second time.
  if (text.isEmpty()) return;
  if (IsAllDigits(text) && text.size() <= 9) {
    const int32_t w = text.toInt();
    // With the width as the base, the height follows the crop aspect: 2048 for a 1024 × 768 crop
    // gives 1536. That setText runs Edit4Change, which does not write back while CheckBox1 is
    // clear.
    if (CheckBox2->isChecked()) Edit4->setText(QString::number(Scaled(w, CropHeight, CropWidth)));
    // An invalid height field counts as 100 here.
    if (RadioIndex() == 2) RenderPreviewPixels(w, ParseSizeOrDefault(Edit4->text()));
  } else {
    ShowMessage(this, "A valid value for width is needed\r\n" + text, TMessageKind::mkWarning);
    Edit3->clear();
  }
}

void TForm5::Edit4Change() {
  const QString text = Edit4->text();
  if (text.isEmpty()) return;
  if (IsAllDigits(text) && text.size() <= 9) {
    const int32_t h = text.toInt();
    // With the height as the base, the width follows: 600 for a 1024 × 768 crop gives 800.
    if (CheckBox1->isChecked()) Edit3->setText(QString::number(Scaled(h, CropWidth, CropHeight)));
    if (RadioIndex() == 2) RenderPreviewPixels(ParseSizeOrDefault(Edit3->text()), h);
  } else {
    ShowMessage(this, "A valid value for height is needed\r\n" + text, TMessageKind::mkWarning);
    Edit4->clear();
  }
}

void TForm5::CheckBox1Click() {
  // Keeps the two boxes exclusive; unchecking leaves both clear and changes nothing. The sizes are
  // worked out again from the DPI field. Writing Edit3 runs Edit3Change, which rewrites Edit4 from
  // the aspect only while CheckBox2 is checked.
  if (!CheckBox1->isChecked()) return;
  CheckBox2->setChecked(false);
  const int32_t n = ParseSizeOrDefault(Edit1->text());
  Edit3->setText(QString::number(Scaled(n, CropWidth, ViewDpi())));
  Edit4->setText(QString::number(Scaled(n, CropHeight, ViewDpi())));
}

void TForm5::CheckBox2Click() {
  // Mirror of CheckBox1Click for the width side.
  if (!CheckBox2->isChecked()) return;
  CheckBox1->setChecked(false);
  const int32_t n = ParseSizeOrDefault(Edit1->text());
  Edit3->setText(QString::number(Scaled(n, CropWidth, ViewDpi())));
  Edit4->setText(QString::number(Scaled(n, CropHeight, ViewDpi())));
}

int32_t TForm5::DpiForPixels(int32_t width, int32_t height) const {
  const int32_t v = ViewDpi();
  if (CropWidth <= 0 || CropHeight <= 0) return v;
  // The DPI at which the crop area reaches the asked size, taking the larger of the two sides'
  // needs. For example, at view 96 with a 1024 × 768 crop and 2048 × 1000 asked, the height needs
  // 125 and the width 192, so the result is 192.
  return std::max(Scaled(height, v, CropHeight), Scaled(width, v, CropWidth));
}

int32_t TForm5::ParseSizeOrDefault(const QString& text) {
  const QString t = text.trimmed();
  // An empty field counts as an invalid text.
  if (!IsAllDigits(t) || t.size() > 9) return 100;
  return t.toInt();
}

bool TForm5::IsAllDigits(const QString& text) {
  if (text.isEmpty()) return false;
  // Only ASCII '0' to '9' pass, and empty text is false.
  for (QChar c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void TForm5::RenderPreview(int32_t dpi) {
  if (Initializing) return;
  RenderAt(dpi, false, 0, 0);
}

void TForm5::RenderPreviewPixels(int32_t width, int32_t height) {
  if (Initializing) return;
  // Typed sizes wait until the typing pauses (or Enter): each rendering
  // takes the page again.
  pendingWidth_ = width;
  pendingHeight_ = height;
  // start restarts a running timer, so the countdown begins again with each call.
  PixelTimer->start();
}

void TForm5::RenderPendingPixels() {
  PixelTimer->stop();
  // Nonpositive sizes, such as "0", render nothing.
  if (Initializing || pendingWidth_ <= 0 || pendingHeight_ <= 0) return;
  const int32_t width = std::min(pendingWidth_, kMaxPreviewSide), height = std::min(pendingHeight_, kMaxPreviewSide);
  // Sides above kMaxPreviewSide are capped before the DPI is found. The page is rendered at that
  // DPI, clamped to 2 to 720, and then resampled to the exact size in pixel mode.
  RenderAt(std::clamp(DpiForPixels(width, height), 2, 720), RadioIndex() == 2, width, height);
}

void TForm5::RenderAt(int32_t dpi, bool resample, int32_t width, int32_t height) {
  // Nothing renders without a loaded engine and a temp file stem.
  if (main_->PdfEngine == nullptr || main_->TempFileStem.isEmpty()) return;
  // The label says that the preview is being drawn.
  Label3->setText("Processing ...");
  Label3->repaint();
  // Lets the label's text show before the blocking render.
  QCoreApplication::processEvents();
  // The page drawn at the resolution, cut to the crop area.
  std::unique_ptr<TBitmap> bitmap = main_->RenderViewPage(dpi);
  // The crop is cut at the rendered DPI, so its size in pixels grows with dpi.
  if (main_->CropToolOn()) main_->CutCropArea(*bitmap, dpi);
  // Resampled to the pixel size asked for.
  if (resample) {
    ResampleBilinear(*bitmap, width, height);
    QCoreApplication::processEvents();
  }
  // Turned as the preview is.
  RotatePreviewBitmap(*bitmap);
  // Shown, and kept for copy and save.
  preview_ = std::move(bitmap);
  ShowPreview();
  Label3->clear();
}

void TForm5::ShowPreview() {
  if (!preview_) return;
  Image5->setPixmap(QPixmap::fromImage(BitmapToImage(*preview_)));
  Image5->resize(preview_->Width(), preview_->Height());
  Image5->move(0, 0);
  // Negative when the image is larger than the viewport, and eventFilter keeps the image's offset
  // between this and 0. For example, a viewport 400 wide and an image 1000 wide give -600.
  panLimitX_ = ScrollBox5->viewport()->width() - Image5->width();
  panLimitY_ = ScrollBox5->viewport()->height() - Image5->height();
}

void TForm5::ResampleBilinear(TBitmap& bitmap, int32_t width, int32_t height) {
  // A target under 9 pixels on a side, or an empty source, leaves the bitmap as it is.
  if (width < 9 || height < 9 || bitmap.Empty()) return;
  // 24-bit makes each pixel three bytes, as the indexing below expects.
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  TBitmap target(width, height, TPixelFormat::pf24bit);
  const int32_t sw = bitmap.Width(), sh = bitmap.Height();
  for (int32_t y = 0; y < height; ++y) {
    // The source row is found as y × (sh − 1) / height. For example, sh = 100, height = 50 and y =
    // 49 give 97.02, which blends rows 97 and 98 with a weight of 0.02 on row 98.
    const float fy = static_cast<float>(y) * static_cast<float>(sh - 1) / static_cast<float>(height);
    const int32_t iy = std::min(static_cast<int32_t>(fy), sh - 1);
    const int32_t iy1 = std::min(iy + 1, sh - 1);
    const float ay = fy - static_cast<float>(iy);
    const uint8_t* row0 = bitmap.ScanLine(iy);
    const uint8_t* row1 = bitmap.ScanLine(iy1);
    uint8_t* out = target.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x) * static_cast<float>(sw - 1) / static_cast<float>(width);
      // The min calls keep ix and ix1 inside the source row at the right edge.
      const int32_t ix = std::min(static_cast<int32_t>(fx), sw - 1);
      const int32_t ix1 = std::min(ix + 1, sw - 1);
      const float ax = fx - static_cast<float>(ix);
      // Four bilinear weights that sum to 1.
      const float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
      for (int c = 0; c < 3; ++c) {
        const float sum = row0[ix * 3 + c] * w00 + row0[ix1 * 3 + c] * w10 + row1[ix * 3 + c] * w01 +
                          row1[ix1 * 3 + c] * w11;
        // Rounded and clamped to 0 to 255 before narrowing.
        out[x * 3 + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(sum), 0.0f, 255.0f));
      }
    }
  }
  bitmap = std::move(target);
}

void TForm5::RotatePreviewBitmap(TBitmap& bitmap) const {
  // Only the turn count modulo 4 matters, and 0 leaves the bitmap untouched. Rotate90 is given q ×
  // 90.
  const int32_t q = QuarterTurns % 4;
  if (q == 0) return;
  bitmap = std::move(*Rotate90(q * 90, bitmap));
}

void TForm5::RotatePreview() {
  // Turns the shown preview one quarter without rendering it again.
  if (!preview_) return;
  preview_ = Rotate90(90, *preview_);
  ShowPreview();
}

void TForm5::btnRotateClick() {
  RotatePreview();
  // Counted so that later renders in RenderAt apply the same turns.
  ++QuarterTurns;
}

void TForm5::btnOKClick(bool close) {
  // A size still waiting for its preview is rendered first.
  if (PixelTimer->isActive()) RenderPendingPixels();
  main_->PreviewMode = RadioIndex();
  // In pixel mode, the stored DPI is the one DpiForPixels derives from the sizes, capped and
  // clamped as in RenderPendingPixels. Otherwise it is the DPI field, or 100 when that field is
  // invalid.
  if (RadioIndex() == 2)
    main_->PreviewDpi = std::clamp(DpiForPixels(std::min(ParseSizeOrDefault(Edit3->text()), kMaxPreviewSide),
                                                std::min(ParseSizeOrDefault(Edit4->text()), kMaxPreviewSide)),
                                   2, 720);
  else
    main_->PreviewDpi = ParseSizeOrDefault(Edit1->text());
  QString zoom = Edit2->text();
  // The zoom is stored without its '%'; an invalid text stores 100.
  zoom.remove('%');
  main_->PreviewZoom = ParseSizeOrDefault(zoom);
  main_->PreviewWidthPx = ParseSizeOrDefault(Edit3->text());
  main_->PreviewHeightPx = ParseSizeOrDefault(Edit4->text());
  main_->PreviewQuarterTurns = QuarterTurns % 4;
  // With neither box checked, the setting counts as based on height.
  main_->PreviewBasedOnHeight = !CheckBox2->isChecked();
  // close is false when saving from the menu, which keeps the dialog open.
  if (close) accept();
}

void TForm5::btnCancelClick() {
  main_->ShowStatus("Cancelled by user.");
  // Set only here; any other way of closing leaves it false.
  Cancelled = true;
  reject();
}

void TForm5::Copy1Click() {
  // Copies the preview as shown, including its turns.
  if (preview_) QGuiApplication::clipboard()->setImage(BitmapToImage(*preview_));
}

void TForm5::SavetoFile1Click() {
  // Stores the settings first without closing, then calls the main form's save with true.
  btnOKClick(false);
  main_->AdvToolBarButton2Click(true);
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image5) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* e = static_cast<QMouseEvent*>(event);
      // The press point is in the label's own coordinates, so each move shifts the label by the
      // distance dragged.
      if (e->button() == Qt::LeftButton) panPress_ = e->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->buttons() & Qt::LeftButton) {
        const QPoint p = e->position().toPoint();
        const int left = Image5->x() + p.x() - panPress_.x();
        const int top = Image5->y() + p.y() - panPress_.y();
        // Each axis moves only while the new offset stays strictly between the pan limit and 0, so
        // neither edge of a larger image comes inside the viewport. A smaller image, whose limit
        // is positive, never moves.
        if (left < 0 && left > panLimitX_) Image5->move(left, Image5->y());
        if (top < 0 && top > panLimitY_) Image5->move(Image5->x(), top);
      }
    }
  }
  // The event goes on to the base filter, so the label still receives it.
  return QDialog::eventFilter(watched, event);
}
