// Saving the crop area or the current page to a file in one of nine kinds:
// text, JPEG, GIF, PNG, BMP, EPS, WMF, EMF and TIFF.
#include <QAction>
#include <QBuffer>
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
#include "AppText.h"
#include "EngineSeam.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"

namespace {

// The nine file kinds, in the order of the Save dialog's filter entries:
// the entry's description, the extension and the engine's export format
// (none for text).
struct TFileKind {
  const char* description;
  const char* extension;
  int32_t format;
};
const TFileKind kFileKinds[9] = {{"Text File (*.txt)", "txt", -1},
                                 {"JPEG File (*.jpg)", "jpg", efJPEG},
                                 {"GIF File (*.gif)", "gif", efGIF},
                                 {"PNG File (*.png)", "png", efPNG},
                                 {"Bitmap File (*.bmp)", "bmp", efBMP},
                                 {"Encapsulated PostScript File (*.eps)", "eps", efEPS},
                                 {"Windows Meta File (*.wmf)", "wmf", efWMF},
                                 {"Enhanced Windows Meta File (*.emf)", "emf", efEMF},
                                 {"TIFF File (*.tif)", "tif", efTIFF}};

// The zlib level of PNG files (7); Qt takes a compression ratio of 0-100.
constexpr int kPngCompression = 7 * 100 / 9;

bool IsVectorKind(int32_t kind) { return kind >= 6 && kind <= 8; }

// A picture file replaces the file of its name only when complete.
void ReplaceFileBytes(const QString& fileName, const char* data, int64_t size) {
  TReplacingFileStream file(fileName.toStdU16String());
  file.WriteBuffer(data, size);
  file.Commit();
}

// What follows the file's name in a message of the file streams: the
// system's reason.
std::string SystemReason(const std::string& message) {
  const size_t named = message.find("\". ");
  return named == std::string::npos ? message : message.substr(named + 3);
}

void WriteImage(const TBitmap& bitmap, const QString& fileName, const char* format, int quality, int compression) {
  QBuffer bytes;
  bytes.open(QIODevice::WriteOnly);
  QImageWriter writer(&bytes, format);
  if (quality >= 0) writer.setQuality(quality);
  if (compression >= 0) writer.setCompression(compression);
  if (!writer.write(BitmapToImage(bitmap)))
    throw EFCreateError("Cannot create file \"" + fileName.toStdString() + "\". " + writer.errorString().toStdString());
  ReplaceFileBytes(fileName, bytes.data().constData(), bytes.data().size());
}

}  // namespace

QString TForm1::SaveFilter() {
  QStringList parts;
  for (const TFileKind& kind : kFileKinds)
    parts << QString::fromLatin1(kind.description) << "*." + QString::fromLatin1(kind.extension);
  return parts.join('|');
}

QString TForm1::FilterIndexExtension(int index) {
  if (index < 1 || index > 9) return {};
  return QString::fromLatin1(kFileKinds[index - 1].extension);
}

QString TForm1::FileNameForKind(const QString& fileName, int32_t kind) {
  const QString e = FilterIndexExtension(kind);
  if (e.isEmpty()) return fileName;
  if (kind != 1) return fileName.right(4).toLower() == "." + e ? fileName : ChangeFileExt(fileName, "." + e);
  const QString typed = QFileInfo(fileName).suffix().toLower();
  for (const TFileKind& other : kFileKinds)
    if (other.format >= 0 && typed == QLatin1String(other.extension)) return ChangeFileExt(fileName, ".txt");
  return fileName;
}

int32_t TForm1::EngineFormatCode(int32_t kind) { return kind >= 1 && kind <= 9 ? kFileKinds[kind - 1].format : -1; }

void TForm1::SavePicture(const TBitmap& bitmap, int32_t kind, const QString& fileName) {
  switch (kind) {
    case 2: WriteImage(bitmap, fileName, "jpeg", 90, -1); break;
    case 3: {
      TBitmap copy(bitmap);
      TPDFGIFWriter gif;
      gif.SetBitmap(copy);
      TMemoryStream data;
      gif.SaveToStream(data);
      ReplaceFileBytes(fileName, data.Memory(), data.Size());
      break;
    }
    case 4: WriteImage(bitmap, fileName, "png", -1, kPngCompression); break;
    case 5: {
      TMemoryStream data;
      bitmap.SaveToStream(data);
      ReplaceFileBytes(fileName, data.Memory(), data.Size());
      break;
    }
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
  std::unique_ptr<TBitmap> bitmap = RenderViewPage(r);
  CutCropArea(*bitmap, r);
  if (angle == 90 || angle == 180 || angle == 270) RotateBitmap(*bitmap, angle);
  SavePicture(*bitmap, kind, fileName);
  width = bitmap->Width();
  height = bitmap->Height();
}

QString TForm1::WritePagePath(QString fileName, int32_t kind, bool setDefaultExt) {
  if (kind == 1) {
    const std::u16string text = PdfEngine->ReadFilePageText(W(PdfFileName), W(DocumentPassword), CurrentPage, 8);
    CheckFileUnchanged();
    WriteTextFile(fileName, Q(text).toStdString());
    return fileName;
  }
  // Pictures and vector pages: the name takes the extension of the chosen kind.
  const QString e = FilterIndexExtension(kind);
  if (setDefaultExt) SaveDialogDefaultExt = e;
  if (fileName.right(4).toLower() != "." + e) fileName = ChangeFileExt(fileName, "." + e);
  // The resolution at which the page is shown, zoom included; the view's
  // own resolution stays as it is (the crop rectangle is measured in it).
  const int32_t dpi = ShownPageDpi();
  // The engine writes the page under a name of its own in the same
  // folder, which then becomes the chosen name; a file that happens to
  // carry the engine's name for the page is left alone.
  static int32_t serial = 0;
  const QString base = QFileInfo(fileName).absolutePath() + "/.lumbrafold-" +
                       QString::number(QCoreApplication::applicationPid()) + "-" + QString::number(++serial) + "." + e;
  const QString written = base.left(base.size() - 4) + QString::number(CurrentPage) + "." + e;
  try {
    PdfEngine->ExportPagesToFiles(dpi, CurrentPage, CurrentPage, EngineFormatCode(kind), W(base));
  } catch (const EStreamError& error) {
    // The engine names its own file; the user learns of the one chosen.
    QFile::remove(written);
    throw EFCreateError("Cannot create file \"" + fileName.toStdString() + "\". " + SystemReason(error.what()));
  }
  // A document changed on disk meanwhile gives no file.
  try {
    CheckFileUnchanged();
  } catch (...) {
    QFile::remove(written);
    throw;
  }
  if (!QFileInfo::exists(written))
    throw EFCreateError("The page was not written to \"" + fileName.toStdString() + "\".");
  try {
    TReplacingFileStream::MoveOver(written.toStdU16String(), fileName.toStdU16String());
  } catch (...) {
    QFile::remove(written);
    throw;
  }
  return fileName;
}

void TForm1::AdvToolBarButton2Click(bool fromPreview) {
  // Nothing to save without an open document.
  if (TempFileStem.isEmpty() || PdfEngine == nullptr) return;
  // Quick save writes without asking, by the naming rule of the settings.
  if (QuickSave) {
    QuickSaveArea(fromPreview && PreviewQuarterTurns != 0 ? PreviewQuarterTurns * 90 : 0);
    return;
  }
  // The save dialog asks for the name and the kind.
  int32_t kind = 1;
  QString name;
  if (!RunSaveDialog(*this, "Save As...", name, kind) || name.isEmpty() || kind < 1 || kind > 9) return;
  // The file's bytes are of the chosen kind, and so is its name.
  name = FileNameForKind(name, kind);
  // The crop area is saved as text or as a picture; without one, the whole page.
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
  // The status bar (or a message) tells where the file went.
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
      const int32_t dpi = ShownPageDpi();
      double pageWidth = 0, pageHeight = 0;
      ShownPageSize(pageWidth, pageHeight);
      width = Round32(pageWidth * dpi);
      height = Round32(pageHeight * dpi);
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

int32_t TForm1::ShownPageDpi() {
  double width = 0, height = 0;
  ShownPageSize(width, height);
  const double side = FitMode == 3 ? width : height;
  const int imageSide = FitMode == 3 ? Image1->width() : Image1->height();
  if (!(side > 0)) return ViewDpi;
  return std::max(1, static_cast<int32_t>(std::min(std::nearbyint(imageSide / side), 10000.0)));
}
