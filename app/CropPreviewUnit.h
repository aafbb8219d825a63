// The crop preview dialog: the resolution at which the crop area (or the
// whole page) is rendered again, as a DPI, a zoom of the view or a size in
// pixels, with a preview that can be turned, copied and saved.
#pragma once

#include <QDialog>
#include <QPoint>
#include <cstdint>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class TBitmap;
class TForm1;

class TForm5 : public QDialog {
public:
  explicit TForm5(TForm1* owner);
  ~TForm5() override;

  // Controls.
  QButtonGroup* RadioGroup1 = nullptr;  // 0 DPI, 1 zoom level, 2 pixels
  QLineEdit* Edit1 = nullptr;           // DPI
  QSlider* TrackBar1 = nullptr;
  QLineEdit* Edit2 = nullptr;  // zoom
  QLineEdit* Edit3 = nullptr;  // width
  QLineEdit* Edit4 = nullptr;  // height
  QLineEdit* EditX = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // "Based on Height"
  QCheckBox* CheckBox2 = nullptr;  // "Based on Width"
  QGroupBox* GroupPreview = nullptr;
  QScrollArea* ScrollBox5 = nullptr;
  QLabel* Image5 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton *btnRotate = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction *Copy1 = nullptr, *SavetoFile1 = nullptr;

  int32_t RadioIndex() const;
  void SetRadioIndex(int32_t index);

  // Handlers.
  void RadioGroup1Click();
  void TrackBar1Change();
  void Edit1Exit();
  void Edit2Exit();
  void Edit3Change();
  void Edit4Change();
  void CheckBox1Click();
  void CheckBox2Click();
  void btnRotateClick();
  void btnOKClick(bool close = true);
  void btnCancelClick();
  void Copy1Click();
  void SavetoFile1Click();

  // Routines.
  void RenderPreview(int32_t dpi);
  void RenderPreviewPixels(int32_t width, int32_t height);
  int32_t DpiForPixels(int32_t width, int32_t height) const;
  static void ResampleBilinear(TBitmap& bitmap, int32_t width, int32_t height);
  static int32_t ParseSizeOrDefault(const QString& text);
  static bool IsAllDigits(const QString& text);
  void RotatePreview();
  void RotatePreviewBitmap(TBitmap& bitmap) const;

  // Renders the pixel size last typed (the typing has paused).
  void RenderPendingPixels();
  QTimer* PixelTimer = nullptr;
  // Largest width or height in pixels; larger entries are taken as this.
  static constexpr int32_t kMaxPreviewSide = 10000;

  // State.
  double CropWidth = 0, CropHeight = 0;
  int32_t QuarterTurns = 0;
  bool Initializing = false;
  // True when the dialog was left with "Cancel".
  bool Cancelled = false;
  // The preview as rendered, resampled and turned.
  const TBitmap* PreviewPicture() const { return preview_.get(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void RenderAt(int32_t dpi, bool resample, int32_t width, int32_t height);
  void ShowPreview();
  int32_t ViewDpi() const;

  TForm1* main_;
  std::unique_ptr<TBitmap> preview_;
  QPoint panPress_;
  int32_t panLimitX_ = 0, panLimitY_ = 0;
  int32_t pendingWidth_ = 0, pendingHeight_ = 0;
};
