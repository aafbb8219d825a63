// Save document as: every page's text into one text file, or one picture
// file per page.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include "AppDialogs.h"
#include "AppText.h"
#include "Classes.h"
#include "EngineSeam.h"
#include "QuilletUnit.h"
#include "Rtl.h"


void TForm1::SaveDocumentAs1Click() {
  TEngineSeam* engine = PdfEngine;
  if (TempFileStem.isEmpty() || engine == nullptr) return;
  QString name;
  int32_t kind = 1;
  if (!RunSaveDialog(*this, QStringLiteral("Save Document As..."), name, kind)) return;
  name = FileNameForKind(name, kind);
  ShowStatus(QStringLiteral("Processing ..."));
  QString result;
  if (kind == 1) {
    std::u16string text;
    for (int32_t p = 1; p <= PageCount; ++p) {
      text += engine->ReadFilePageText(W(PdfFileName), W(DocumentPassword), p, 8) + u"\r\n";
      // Pages of another file are not this document's text: nothing is written.
      CheckFileUnchanged();
      QCoreApplication::processEvents();
      ShowStatus("Processing Page " + QString::number(p) + " of " + QString::number(PageCount) + "  ...");
    }
    // The system's code page here is UTF-8.
    WriteTextFile(name, Utf16ToUtf8(text));
    result = "PDF document is saved to " + name;
  } else {
    const QString ext = FilterIndexExtension(kind);
    // All pages at the resolution the current page is shown at; the view's
    // own resolution stays.
    const int32_t dpi = ShownPageDpi();
    const QString pattern = name.left(name.size() - 4) + "%p" + "." + ext;
    // The numbered files replace files of the same names only when the user
    // says so (the dialog asked about the chosen name alone).
    QStringList existing;
    for (int32_t p = 1; p <= PageCount && existing.size() < 5; ++p) {
      QString numbered = pattern;
      numbered.replace("%p", QString::number(p));
      if (QFileInfo::exists(numbered)) existing << QFileInfo(numbered).fileName();
    }
    if (!existing.isEmpty() &&
        !ConfirmBox(this, existing.join(", ") + (existing.size() == 5 ? ", ..." : "") +
                              " already exist. Do you want to replace them?")) {
      ShowStatus(QStringLiteral("Ready."));
      return;
    }
    engine->ExportPagesToFiles(dpi, 1, PageCount, EngineFormatCode(kind), W(name));
    CheckFileUnchanged();
    if (PageCount == 1) {
      // The engine numbers even a single page; the file takes the chosen
      // name, so that the message names a file that exists.
      QString numbered = pattern;
      numbered.replace("%p", "1");
      if (QFileInfo::exists(numbered)) TReplacingFileStream::MoveOver(numbered.toStdU16String(), name.toStdU16String());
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
