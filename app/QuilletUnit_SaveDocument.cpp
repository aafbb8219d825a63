// Save document as: every page's text into one text file, or one picture
// file per page.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include "EngineSeam.h"
#include "QuilletUnit.h"
#include "Rtl.h"

namespace {

// The engine's export format of each file kind 2-9 (kind 1, text, has none).
int32_t EngineFormatCode(int32_t kind) {
  static const int32_t codes[10] = {-1, -1, 1, 6, 5, 0, 4, 2, 3, 7};
  return kind >= 1 && kind <= 9 ? codes[kind] : -1;
}

// The name with its extension (from the last "." of the file name) replaced.
QString ChangeFileExt(const QString& name, const QString& extension) {
  const qsizetype slash = name.lastIndexOf('/');
  const qsizetype dot = name.lastIndexOf('.');
  return (dot > slash ? name.left(dot) : name) + extension;
}

}  // namespace

void TForm1::SaveDocumentAs1Click() {
  TEngineSeam* engine = EngineSeam();
  if (TempFileStem.isEmpty() || engine == nullptr) return;
  QString name;
  int32_t kind = 1;
  if (!RunSaveDialog(*this, QStringLiteral("Save Document As..."), name, kind)) return;
  ShowStatus(QStringLiteral("Processing ..."));
  QString result;
  if (kind == 1) {
    std::u16string text;
    for (int32_t p = 1; p <= PageCount; ++p) {
      text += engine->ReadFilePageText(PdfFileName.toStdU16String(), std::u16string(), p, 8) + u"\r\n";
      QCoreApplication::processEvents();
      ShowStatus("Processing Page " + QString::number(p) + " of " + QString::number(PageCount) + "  ...");
    }
    // The system's code page here is UTF-8.
    WriteTextFile(name, Utf16ToUtf8(text));
    result = "PDF document is saved to " + name;
  } else {
    const QString ext = FilterIndexExtension(kind);
    if (name.right(4).toLower() != "." + ext) name = ChangeFileExt(name, "." + ext);
    const double dpi = FitMode == 3 ? FloatDiv(Image1->width(), engine->MediaWidthInUnits())
                                    : FloatDiv(Image1->height(), engine->MediaHeightInUnits());
    ViewDpi = Round32(dpi);
    engine->ExportPagesToFiles(ViewDpi, 1, PageCount, EngineFormatCode(kind), name.toStdU16String());
    const QString pattern = name.left(name.size() - 4) + "%p" + "." + ext;
    if (PageCount == 1) {
      // The engine numbers even a single page; the file takes the chosen
      // name, so that the message names a file that exists.
      QString numbered = pattern;
      numbered.replace("%p", "1");
      if (QFileInfo::exists(numbered)) {
        QFile::remove(name);
        QFile::rename(numbered, name);
      }
      result = "PDF document is saved to " + name;
    } else {
      QString first = pattern;
      first.replace("%p", "1");
      QString last = QFileInfo(pattern).fileName();
      last.replace("%p", QString::number(PageCount));
      result = "All pages are saved to files [" + first + " ... " + last + "].";
    }
  }
  ReportResult(result);
  ShowStatus(QStringLiteral("Ready."));
}
