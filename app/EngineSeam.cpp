/*
 * Holds the program-wide engine seam pointer and three replaceable hooks (area writer, quiet image
 * copy, save dialog) in function-local statics. Each public call runs the installed hook, or falls
 * back to the window's own method or a Qt file dialog when none is set, so tests can swap
 * behaviour without touching the window.
 */
#include "EngineSeam.h"

#include <QFileDialog>

#include "AppText.h"
#include "QuilletUnit.h"

namespace {

TEngineSeam*& Engine() {
  // Not owned here; main sets it back to null before its engine object goes out of scope.
  static TEngineSeam* engine = nullptr;
  return engine;
}

TAreaWriter& AreaWriter() {
  static TAreaWriter writer;
  return writer;
}

TQuietImageCopy& QuietImageCopy() {
  static TQuietImageCopy copy;
  return copy;
}

}  // namespace

TEngineSeam* EngineSeam() { return Engine(); }
void SetEngineSeam(TEngineSeam* engine) { Engine() = engine; }

void SetAreaWriter(TAreaWriter writer) { AreaWriter() = std::move(writer); }

void WriteAreaToFile(TForm1& form, const QString& fileName, int32_t kind, bool quiet, int32_t& width,
                     int32_t& height) {
  if (AreaWriter())
    AreaWriter()(form, fileName, kind, quiet, width, height);
  else
    form.WriteAreaToFile(fileName, kind, quiet, width, height);
}

void SetQuietImageCopy(TQuietImageCopy copy) { QuietImageCopy() = std::move(copy); }

void CopyAsImageQuiet(TForm1& form) {
  if (QuietImageCopy())
    QuietImageCopy()(form);
  else
    form.Copyasimage2Click(false, true);
}

namespace {

bool QtSaveDialog(TForm1& form, const QString& title, QString& fileName, int32_t& filterIndex) {
  // A 1-based filter entry kept across dialog runs: picking the third entry stores 3, and an
  // unmatched filter (indexOf gives -1) falls back to 1.
  static int32_t lastIndex = 1;
  const QStringList entries = FilterDescriptions(TForm1::SaveFilter());
  QFileDialog dialog(&form, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(entries);
  dialog.selectNameFilter(entries.value(lastIndex - 1, entries.first()));
  if (!form.SaveDialogDefaultExt.isEmpty()) dialog.setDefaultSuffix(form.SaveDialogDefaultExt);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  lastIndex = static_cast<int32_t>(entries.indexOf(dialog.selectedNameFilter())) + 1;
  if (lastIndex < 1) lastIndex = 1;
  fileName = dialog.selectedFiles().first();
  filterIndex = lastIndex;
  return !fileName.isEmpty();
}

TSaveDialogRun& SaveDialogRun() {
  static TSaveDialogRun run = QtSaveDialog;
  return run;
}

}  // namespace

// An empty function restores the Qt dialog, so RunSaveDialog never calls an empty std::function.
void SetSaveDialogRun(TSaveDialogRun run) { SaveDialogRun() = run ? std::move(run) : TSaveDialogRun(QtSaveDialog); }

bool RunSaveDialog(TForm1& form, const QString& title, QString& fileName, int32_t& filterIndex) {
  return SaveDialogRun()(form, title, fileName, filterIndex);
}
