// Sending the crop picture, or the whole page, into another desktop
// application through late-bound automation.
#include <QCoreApplication>
#include <QDate>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMessageBox>
#include <cmath>

#include "AppDialogs.h"
#include "AppText.h"
#include "ComObj.h"
#include "EngineSeam.h"
#include "QuilletUnit.h"
#include "SysTime.h"

namespace {

using TCalls = void (*)(TForm1& form, const OleVariant& app, const QString& file, int32_t w, int32_t h);

// The picture goes in at 30, 30 points and at its own size.
void ScaleToOwnSize(const OleVariant& shape) {
  // A factor of 1 with the second argument true returns each side to the picture's own size,
  // undoing the Width and Height the insert call passed.
  shape.Call(u"ScaleWidth", {1, true});
  shape.Call(u"ScaleHeight", {1, true});
}

// The active document is used when reading it succeeds; otherwise a new one is added, and the
// picture goes in at 30, 30 with the w by h size that SendPicture measured.
void WordCalls(TForm1&, const OleVariant& app, const QString& file, int32_t w, int32_t h) {
  app.Set(u"Visible", true);
  OleVariant doc;
  try {
    doc = app.Get(u"ActiveDocument");
  } catch (...) {
    doc = app.Get(u"Documents").Call(u"Add");
  }
  try {
    OleVariant shape = doc.Get(u"SHAPES").Call(
        u"addpicture", {W(file), false, true, {u"Left", 30}, {u"Top", 30}, {u"Width", w}, {u"Height", h}});
    ScaleToOwnSize(shape);
  } catch (...) {
    // The document is marked as changed even when the insert fails, and the error then goes on to
    // SendPicture, which swallows automation errors.
    doc.Set(u"Saved", false);
    throw;
  }
  doc.Set(u"Saved", false);
}

// False when the application object is nil: the handler stops there.
bool NotNil(const OleVariant& app) { return !TForm1::IsNilDispatch(app); }

void ExcelCalls(TForm1&, const OleVariant& app, const QString& file, int32_t, int32_t) {
  app.Set(u"Visible", true);
  // The nil check follows the Visible call; EAbort makes SendPicture return without setting its
  // final status.
  if (!NotNil(app)) throw EAbort("");
  OleVariant book = app.Get(u"Workbooks").Call(u"Add", {true});
  OleVariant sheet = book.Get(u"Worksheets", {1});
  sheet.Call(u"Select");
  sheet.Call(u"Pictures").Call(u"Insert", {W(file)});
}

void PowerPointCalls(TForm1&, const OleVariant& app, const QString& file, int32_t w, int32_t h) {
  app.Set(u"Visible", true);
  if (!NotNil(app)) throw EAbort("");
  // The read only tests whether a presentation is open; when it throws, one is added so that the
  // next line's ActivePresentation read succeeds.
  try {
    app.Get(u"ActivePresentation");
  } catch (...) {
    app.Get(u"Presentations").Call(u"Add", {true});
  }
  OleVariant slide = app.Get(u"ActivePresentation").Get(u"Slides").Call(u"Add", {1, 12});
  OleVariant shape = slide.Get(u"Shapes").Call(
      u"AddPicture", {W(file), false, true, {u"Left", 30}, {u"Top", 30}, {u"Width", w}, {u"Height", h}});
  ScaleToOwnSize(shape);
}

// The file argument is unused: the page is filled by Paste from the clipboard, which SendPicture
// fills through CopyAsImageQuiet because it is called with the visio flag set.
void VisioCalls(TForm1&, const OleVariant& app, const QString&, int32_t, int32_t) {
  app.Set(u"Visible", true);
  if (!NotNil(app)) throw EAbort("");
  app.Get(u"Documents").Call(u"Add", {std::u16string()});
  OleVariant page = app.Get(u"ActiveDocument").Get(u"Pages").Call(u"Add");
  page.Call(u"Paste");
}

// No Visible call and no nil check here; the picture goes on the last page (with 3 pages,
// Pages(3)) or on a newly added page when the document has none, at 72, 72.
void PublisherCalls(TForm1&, const OleVariant& app, const QString& file, int32_t, int32_t) {
  OleVariant pub = app.Get(u"Documents").Call(u"Add");
  const int32_t n = pub.Get(u"Pages").Get(u"Count").AsInteger();
  OleVariant page = n >= 1 ? pub.Get(u"Pages", {n}) : pub.Get(u"Pages").Call(u"Add", {1, 1, 1, true});
  OleVariant shape = page.Get(u"Shapes").Call(u"AddPicture", {{u"FileName", W(file)},
                                                               {u"LinkToFile", false},
                                                               {u"SaveWithDocument", true},
                                                               {u"Left", 72},
                                                               {u"Top", 72}});
  ScaleToOwnSize(shape);
}

// Only whether reading Documents(1) throws matters; its result is dropped, and the file is then
// opened by the application itself as a document of its own.
void OpenInFirstDocument(const OleVariant& app, const QString& file) {
  try {
    app.Get(u"Documents", {1});
  } catch (...) {
    app.Get(u"Documents").Call(u"Add");
  }
  app.Call(u"Open", {W(file)});
}

void PhotoshopCalls(TForm1&, const OleVariant& app, const QString& file, int32_t, int32_t) {
  app.Set(u"Visible", true);
  if (!NotNil(app)) throw EAbort("");
  OpenInFirstDocument(app, file);
}

void IllustratorCalls(TForm1&, const OleVariant& app, const QString& file, int32_t, int32_t) {
  // Unlike most of the calls, this one never sets Visible.
  if (!NotNil(app)) throw EAbort("");
  OpenInFirstDocument(app, file);
}

void CorelCalls(TForm1& form, const OleVariant& app, const QString& file, int32_t, int32_t) {
  // The nil check comes before Visible here, unlike most of the other calls.
  if (!NotNil(app)) throw EAbort("");
  app.Set(u"Visible", true);
  OleVariant options = app.Call(u"CreateStructImportOptions");
  app.Call(u"CreateDocument");
  OleVariant layer = app.Get(u"ActiveLayer");
  // The status text stays until SendPicture sets "Ready." after the import returns.
  form.ShowStatus(QStringLiteral("Exporting ..."));
  layer.Call(u"Import", {W(file), 802, options});
}

// The running instance, else a new one (a failure to create is not caught).
OleVariant AttachOrStart(const QString& className) {
  try {
    return GetActiveOleObject(W(className));
  } catch (...) {
    return CreateOleObject(W(className));
  }
}

// SendPicture checks that the class can be created, writes the crop or page as a PNG into the
// private temporary folder, attaches to or starts the application, and runs its calls. The
// publisher flag moves DropEmptyCrop before the installed check. The visio flag also puts the
// image on the clipboard. Automation errors end in "Ready."; EAbort ends silently; any other
// exception propagates.
void SendPicture(TForm1& form, const QString& className, TCalls calls, bool publisher = false,
                 bool visio = false) {
  if (form.TempFileStem.isEmpty()) return;
  // The text before the first dot names the application in messages: a class name "X.Application"
  // gives "X".
  const QString name = className.section('.', 0, 0);
  if (publisher) form.DropEmptyCrop();
  // The check creates an instance and releases it, so a passing check starts the application once
  // before AttachOrStart.
  if (!TForm1::CanCreateOleObject(className)) {
    ShowMessage(&form, name + " " + "is not installed.", TMessageKind::mkWarning);
    return;
  }
  form.ShowStatus("Connecting to " + name + " ...");
  if (!publisher) form.DropEmptyCrop();
  if (visio) CopyAsImageQuiet(form);
  const QString file = TForm1::TempPictureFileName(QStringLiteral("png"));
  // The picture is the application's once the calls are made; this copy
  // goes whatever happens.
  struct TRemove {
    QString file;
    ~TRemove() { QFile::remove(file); }
  } remove{file};
  int32_t w = 0, h = 0;
  WriteAreaToFile(form, file, 4, true, w, h);
  // QFileInfo gives size 0 for a missing file, so both a missing and an empty file end the handler
  // here.
  if (QFileInfo(file).size() <= 0) return;
  OleVariant app = AttachOrStart(className);
  try {
    calls(form, app, file, w, h);
  } catch (const EOleException&) {
    // Pending events are processed and the status still ends at "Ready."; the failed call is not
    // reported.
    QCoreApplication::processEvents();
  } catch (const EAbort&) {
    return;  // the nil check: the handler ends without its last status text
  }
  form.ShowStatus(QStringLiteral("Ready."));
}

}  // namespace

void TForm1::SendtoWord1Click() { SendPicture(*this, QStringLiteral("Word.Application"), WordCalls); }
void TForm1::SendtoExcel1Click() { SendPicture(*this, QStringLiteral("Excel.Application"), ExcelCalls); }
void TForm1::SendtoPPT1Click() { SendPicture(*this, QStringLiteral("PowerPoint.Application"), PowerPointCalls); }
void TForm1::SendtoVisio1Click() {
  SendPicture(*this, QStringLiteral("Visio.Application"), VisioCalls, false, true);
}
void TForm1::SendtoPublisher1Click() {
  SendPicture(*this, QStringLiteral("Publisher.Application"), PublisherCalls, true);
}
void TForm1::SendtoPhotoshop1Click() {
  SendPicture(*this, QStringLiteral("Photoshop.Application"), PhotoshopCalls);
}
void TForm1::SendtoIllustrator1Click() {
  SendPicture(*this, QStringLiteral("Illustrator.Application"), IllustratorCalls);
}
void TForm1::SendtoCorel1Click() { SendPicture(*this, QStringLiteral("CorelDRAW.Application"), CorelCalls); }

// Creating an instance is itself the test; any exception counts as not installed.
bool TForm1::CanCreateOleObject(const QString& className) {
  try {
    OleVariant object = CreateOleObject(W(className));
    return true;  // released as the value goes
  } catch (...) {
    return false;
  }
}

// Only a dispatch-kind value holding a null object counts as nil; an empty or other kind of
// variant does not, and the calls go on with it.
bool TForm1::IsNilDispatch(const OleVariant& value) {
  return value.Kind() == OleVariant::TKind::Dispatch && !value.AsObject();
}

QString TForm1::TempPictureFileName(const QString& extension) {
  // A folder of the program's own (readable by the user alone) that goes
  // when the program ends; each picture is created there exclusively.
  static std::unique_ptr<QTemporaryDir> folder;
  // A new folder is made when there is none yet, when it is invalid or deleted, or when it no
  // longer lies under the current temporary folder.
  if (!folder || !folder->isValid() || !QFileInfo(folder->path()).isDir() ||
      !folder->path().startsWith(GetTempFolder())) {
    // QTemporaryDir fills in the XXXXXX part with random characters; the static object deletes the
    // folder when it is destroyed at program exit.
    folder = std::make_unique<QTemporaryDir>(GetTempFolder() + "lumbrafold-XXXXXX");
    if (!folder->isValid())
      throw EFCreateError("Cannot create a temporary folder in " + GetTempFolder().toStdString());
  }
  // Now() counts days from 1899-12-30; the fraction times 86400 gives the seconds of the day (0.5
  // gives 43200, so 12:00:00). The 1e-6 stops a value just under a whole second from rounding
  // down, and the clamp keeps the QTime valid.
  const double now = Now();
  const double days = std::floor(now);
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  int64_t seconds = static_cast<int64_t>(std::floor((now - days) * 86400.0 + 1e-6));
  if (seconds > 86399) seconds = 86399;
  const QTime time(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return ReserveFileName(folder->path() + "/PDF" + date.toString(QStringLiteral("yyyyMMdd")) +
                         time.toString(QStringLiteral("hhmmss")) + "." + extension);
}

// The hint must equal one of the captions exactly; no match connects nothing, and each call with a
// match adds another connection, because Qt allows duplicate connections.
void TForm1::ConnectSendButton(QAction* button, const QString& hint) {
  static const std::pair<const char*, void (TForm1::*)()> commands[] = {
      {"Document Properties", &TForm1::AdvToolBarButton15Click},
      {"Send to Word", &TForm1::SendtoWord1Click},
      {"Send to Excel", &TForm1::SendtoExcel1Click},
      {"Send to PowerPoint", &TForm1::SendtoPPT1Click},
      {"Send to Visio", &TForm1::SendtoVisio1Click},
      {"Send to Publisher", &TForm1::SendtoPublisher1Click},
      {"Send to Photoshop", &TForm1::SendtoPhotoshop1Click},
      {"Send to Illustrator", &TForm1::SendtoIllustrator1Click},
      {"Send to CorelDRAW", &TForm1::SendtoCorel1Click},
      {"Send to Email", &TForm1::AdvToolBarButton31Click}};
  for (const auto& entry : commands) {
    const auto command = entry.second;
    if (hint == QLatin1String(entry.first)) connect(button, &QAction::triggered, this, [this, command] { (this->*command)(); });
  }
}
