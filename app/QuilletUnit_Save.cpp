// Saving the crop area or the current page to a file in one of nine kinds:
// text, JPEG, GIF, PNG, BMP, EPS, WMF, EMF and TIFF.
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <cmath>

#include "BitmapImage.h"
#include "Classes.h"
#include "CorvanPDFLibraryGIF.h"
#include "EngineLink.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"

namespace {

const char* const kSaveFilter[9] = {"Text File (*.txt)",
                                    "JPEG File (*.jpg)",
                                    "GIF File (*.gif)",
                                    "PNG File (*.png)",
                                    "Bitmap File (*.bmp)",
                                    "Encapsulated PostScript File (*.eps)",
                                    "Windows Meta File (*.wmf)",
                                    "Enhanced Windows Meta File (*.emf)",
                                    "TIFF File (*.tif)"};
// Engine format codes of the kinds 1 to 9 (none for text).
const int32_t kFormatCodes[9] = {-1, 1, 6, 5, 0, 4, 2, 3, 7};

bool IsVectorKind(int32_t kind) { return kind >= 6 && kind <= 8; }

void WriteImage(const TBitmap& bitmap, const QString& fileName, const char* format, int quality, int compression) {
  QImageWriter writer(fileName, format);
  if (quality >= 0) writer.setQuality(quality);
  if (compression >= 0) writer.setCompression(compression);
  if (!writer.write(BitmapToImage(bitmap)))
    throw EFCreateError("Cannot create file \"" + fileName.toStdString() + "\". " + writer.errorString().toStdString());
}

QString SaveFilterText() {
  QStringList entries;
  for (const char* e : kSaveFilter) entries << QString::fromLatin1(e);
  return entries.join(";;");
}

}  // namespace

QString TForm1::SaveFilter() {
  QStringList parts;
  for (int kind = 1; kind <= 9; ++kind)
    parts << QString::fromLatin1(kSaveFilter[kind - 1]) << "*." + FilterIndexExtension(kind);
  return parts.join('|');
}

void TForm1::SavePicture(const TBitmap& bitmap, int32_t kind, const QString& fileName) {
  switch (kind) {
    case 2: WriteImage(bitmap, fileName, "jpeg", 90, -1); break;
    case 3: {
      TBitmap copy(bitmap);
      TPDFGIFWriter gif;
      gif.SetBitmap(copy);
      TMemoryStream data;
      gif.SaveToStream(data);
      TFileStream file(fileName.toStdU16String(), fmCreate);
      file.WriteBuffer(data.Memory(), data.Size());
      break;
    }
    case 4: WriteImage(bitmap, fileName, "png", -1, 7); break;
    case 5: bitmap.SaveToFile(fileName.toStdU16String()); break;
    case 9: WriteTiffFile(bitmap, fileName); break;
    default: throw EInvalidOperation("Not a picture kind");
  }
}

QString TForm1::WriteCropText(const QString& fileName) {
  const QString text = GetCropText();
  // Text files are written in the system's code page, UTF-8 here.
  WriteTextFile(fileName, text.toStdString());
  return "Text in crop area is saved to " + fileName;
}

void TForm1::WritePicturePath(const QString& fileName, int32_t kind, int32_t angle, int32_t& width,
                              int32_t& height) {
  const int32_t r = std::max(PreviewDpi, ViewDpi);
  std::unique_ptr<TBitmap> bitmap = RenderPage(CurrentPage, r);
  CutCropArea(*bitmap, r);
  if (angle == 90 || angle == 180 || angle == 270) RotateBitmap(*bitmap, angle);
  SavePicture(*bitmap, kind, fileName);
  width = bitmap->Width();
  height = bitmap->Height();
}

QString TForm1::WritePagePath(QString fileName, int32_t kind, bool setDefaultExt) {
  if (kind == 1) {
    const std::u16string text = PdfEngine->ReadFilePageText(PdfFileName.toStdU16String(), u"", CurrentPage, 8);
    WriteTextFile(fileName, QString::fromStdU16String(text).toStdString());
    return fileName;
  }
  // 2.
  const QString e = FilterIndexExtension(kind);
  if (setDefaultExt) SaveDialogDefaultExt = e;
  if (fileName.right(4).toLower() != "." + e) {
    const QFileInfo info(fileName);
    const qsizetype dot = info.fileName().lastIndexOf('.');
    if (dot >= 0) fileName.chop(info.fileName().size() - dot);
    fileName += "." + e;
  }
  // 3.
  PdfEngine->SelectUnitSystem(2);
  const double side = FitMode == 3 ? PdfEngine->MediaWidthInUnits() : PdfEngine->MediaHeightInUnits();
  const int imageSide = FitMode == 3 ? Image1->width() : Image1->height();
  if (side > 0) ViewDpi = std::max(1, static_cast<int32_t>(std::min(std::nearbyint(imageSide / side), 100000.0)));
  // 4. The engine writes the page under a name of its own in the same
  // folder, which then becomes the chosen name; a file that happens to
  // carry the engine's name for the page is left alone.
  static int32_t serial = 0;
  const QString base = QFileInfo(fileName).absolutePath() + "/.lumbrafold-" +
                       QString::number(QCoreApplication::applicationPid()) + "-" + QString::number(++serial) + "." + e;
  PdfEngine->ExportPagesToFiles(ViewDpi, CurrentPage, CurrentPage, kFormatCodes[kind - 1], base.toStdU16String());
  // 5.
  const QString written = base.left(base.size() - 4) + QString::number(CurrentPage) + "." + e;
  if (!QFileInfo::exists(written))
    throw EFCreateError("The page was not written to \"" + fileName.toStdString() + "\".");
  if (QFileInfo::exists(fileName)) QFile::remove(fileName);
  if (!QFile::rename(written, fileName)) {
    QFile::remove(written);
    throw EFCreateError("Cannot create file \"" + fileName.toStdString() + "\".");
  }
  return fileName;
}

void TForm1::AdvToolBarButton2Click(bool fromPreview) {
  // 1.
  if (TempFileStem.isEmpty() || PdfEngine == nullptr) return;
  // 2.
  if (QuickSave) {
    QuickSaveArea(fromPreview && PreviewQuarterTurns != 0 ? PreviewQuarterTurns * 90 : 0);
    return;
  }
  // 3.
  int32_t kind = SaveDialogFilterIndex;
  QString name;
  if (SaveDialogExecute) {
    name = SaveDialogExecute(kind);
  } else {
    QFileDialog dialog(this, "Save As...");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(SaveFilterText().split(";;"));
    dialog.selectNameFilter(QString::fromLatin1(kSaveFilter[std::clamp(kind, 1, 9) - 1]));
    if (!SaveDialogDefaultExt.isEmpty()) dialog.setDefaultSuffix(SaveDialogDefaultExt);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      name = dialog.selectedFiles().first();
      kind = static_cast<int32_t>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
    }
  }
  if (name.isEmpty() || kind < 1 || kind > 9) return;
  SaveDialogFilterIndex = kind;
  // 4.
  const bool cropPath =
      CropToolOn() && CropRect.Right != CropRect.Left && CropRect.Bottom != CropRect.Top && !IsVectorKind(kind);
  QString message;
  if (cropPath && kind == 1) {
    message = WriteCropText(name);
  } else if (cropPath) {
    int32_t w = 0, h = 0;
    WritePicturePath(name, kind, fromPreview && PreviewQuarterTurns != 0 ? PreviewQuarterTurns * 90 : 0, w, h);
    message = "Image in crop area is saved to " + name;
  } else {
    name = WritePagePath(name, kind, true);
    message = "Saved to " + name + ".";
  }
  // 5.
  ReportResult(message);
}

void TForm1::WriteAreaToFile(const QString& fileName, int32_t kind, bool quiet, int32_t& width, int32_t& height) {
  if (TempFileStem.isEmpty() || fileName.isEmpty() || PdfEngine == nullptr || kind < 1 || kind > 9) return;
  const bool cropPath = CropToolOn() && !IsVectorKind(kind);
  if (cropPath && kind == 1) {
    ShowStatus(WriteCropText(fileName), quiet);
  } else if (cropPath) {
    WritePicturePath(fileName, kind, 0, width, height);
    ShowStatus("Image in crop area is saved to " + fileName, quiet);
  } else {
    const QString written = WritePagePath(fileName, kind, false);
    if (kind != 1) {
      width = Round32(PdfEngine->MediaWidthInUnits() * ViewDpi);
      height = Round32(PdfEngine->MediaHeightInUnits() * ViewDpi);
    }
    ShowStatus("Created file " + written, quiet);
  }
}

void TForm1::ApplyQuickSaveLook() {
  if (QuickSave) {
    SetButtonImage(SaveButton, 34);
    if (SaveAs1) SaveAs1->setText("Quick &Save");
  } else {
    SetButtonImage(SaveButton, 11);
    if (SaveAs1) SaveAs1->setText("&Save As...");
  }
}

void TForm1::ApplyEmailButtonLook() {
  switch (EmailProgram) {
    case 0: SetButtonImage(SendToEmailButton, 20); break;
    case 1: SetButtonImage(SendToEmailButton, 19); break;
    case 2: SetButtonImage(SendToEmailButton, 33); break;
    default: break;
  }
}
