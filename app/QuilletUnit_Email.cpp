// The crop picture, or the whole page, as the attachment of a new message
// in the user's mail program.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "AppDialogs.h"
#include "AppText.h"
#include "ComObj.h"
#include "EngineSeam.h"
#include "QuilletUnit.h"
#include "Registry.h"
#include "ShellApi.h"

namespace {

// Every message goes to this one recipient. MailToLink leaves its "@" unencoded and
// percent-encodes the rest.
const char kRecipient[] = "someone@example.com";


}  // namespace

void TForm1::Sendasemailattachment1Click() {
  // With no open document there is nothing to attach. A crop rectangle without area is dropped
  // first, so the whole page is written instead.
  if (TempFileStem.isEmpty()) return;
  DropEmptyCrop();
  ShowStatus(QStringLiteral("Connecting to email client software ..."));
  // Picture kinds are 2 to 9; any other setting (also -1, which would
  // name the text kind) attaches a JPEG.
  int32_t kind = EmailPicture >= 0 && EmailPicture <= 7 ? EmailPicture + 2 : 2;
  // A kind whose filter has no extension falls back to kind 2, so the temporary file name gets an
  // extension.
  if (FilterIndexExtension(kind).isEmpty()) kind = 2;
  const QString file = TempPictureFileName(FilterIndexExtension(kind));
  // These receive the written picture's size, which is not used here.
  int32_t w = 0, h = 0;
  ::WriteAreaToFile(*this, file, kind, true, w, h);
  // The mail program reads the picture after this handler is done; it goes
  // with the program's temporary folder at the end of the run.
  if (QFileInfo(file).size() > 0) {
    // A negative setting means no mail program has been chosen yet. The detected one is kept in
    // EmailProgram for later calls. It is set back to -1 when the desktop has no default, so the
    // next send detects again.
    if (EmailProgram < 0) {
      EmailProgram = DetectMailProgram();
      // The desktop's default mail program takes the message; without one
      // nothing could open it.
      if (EmailProgram == 2 && DefaultMailClient().isEmpty()) {
        EmailProgram = -1;
        ShowMessage(this, QStringLiteral("No e-mail program is set as the default of this desktop: choose one in "
                                         "the desktop's settings or in Options, Email Settings."),
                    TMessageKind::mkWarning);
        ShowStatus(QStringLiteral("Ready."));
        return;
      }
    }
    const QString recipient = QString::fromLatin1(kRecipient);
    const QString subject = QStringLiteral("Picture");
    const QString body = QStringLiteral("Image");
    // 0 and 1 drive an automation server, and 2 the desktop's mail opener. Any other value sends
    // nothing and only resets the status.
    switch (EmailProgram) {
      // The two log and matter fields of the memo are left empty.
      case 0: MailWithNotes(subject, file, recipient, body, QString(), QString()); break;
      case 1: MailWithOutlook(recipient, subject, body, GetShortFileName(file)); break;
      case 2:
        // Only this branch reports a failure. The other two handle their own errors inside.
        if (!MailWithDefaultClient(recipient, subject, body, GetShortFileName(file)))
          ShowMessage(this, QStringLiteral("The e-mail program could not be started."), TMessageKind::mkError);
        break;
      default: break;
    }
  }
  ShowStatus(QStringLiteral("Ready."));
}

bool TForm1::IsProgIdRegistered(const QString& className) {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(W(className).c_str(), &clsid));
}

QString TForm1::DefaultMailClient() {
  // An empty answer, from a desktop with no mailto handler or from a query that times out, makes
  // the caller report that no default mail program is set.
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/mailto"});
  // After five seconds the query is killed and briefly awaited, so the process has ended before it
  // is destroyed.
  if (!query.waitForFinished(5000)) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

int32_t TForm1::DetectMailProgram() {
  // The first registered ProgID wins. 2, the desktop's default program, is the fallback when
  // neither is registered.
  if (IsProgIdRegistered(QStringLiteral("Notes.NotesSession"))) return 0;
  if (IsProgIdRegistered(QStringLiteral("Outlook.Application"))) return 1;
  return 2;
}

// The message is built in two phases. First a memo is filled, given its attachment, saved in the
// user's mail database and its universal ID kept. Then, with those objects released, a new session
// opens the database in the user interface, finds the memo by that ID and opens it for editing
// with the cursor in the body.
void TForm1::MailWithNotes(const QString& subject, const QString& attachment, const QString& recipient,
                           const QString& body, const QString& logId, const QString& matterId) {
  try {
    std::u16string unid, server, mailFile;
    {
      OleVariant session = CreateOleObject(u"Notes.NotesSession");
      // The mail server and mail file come from the client's environment settings. The mail
      // database is opened when it is not open yet.
      server = session.Call(u"GetEnvironmentString", {u"MailServer", true}).AsText();
      mailFile = session.Call(u"GetEnvironmentString", {u"MailFile", true}).AsText();
      OleVariant db = session.Call(u"GetDatabase", {server, mailFile});
      if (!db.Get(u"IsOpen").AsBool()) db.Call(u"Openmail");
      OleVariant doc = db.Call(u"CreateDocument");
      const std::pair<const char16_t*, std::u16string> items[] = {
          {u"Form", u"MEMO"},           {u"Subject", W(subject)},   {u"SendTo", W(recipient)},
          {u"EnterSendTo", W(recipient)}, {u"EmailLog_Id", W(logId)}, {u"Matter_Id", W(matterId)},
          {u"Add_By", u"Lumbrafold"}};
      for (const auto& [item, value] : items) doc.Call(u"ReplaceItemValue", {item, value});
      doc.Call(u"CreateRichTextItem", {u"Body"});
      doc.Call(u"ReplaceItemValue", {u"Body", W(body + "\r\n\r\n\r\n")});
      OleVariant rich = doc.Call(u"CREATERICHTEXTITEM", {u"Attachment"});
      OleVariant embedded = rich.Call(u"EMBEDOBJECT", {1454, std::u16string(), W(attachment), u"Attachment"});
      doc.Call(u"Save", {true, false});
      unid = doc.Get(u"UniversalID").AsText();
    }  // the objects are released here
    OleVariant session = CreateOleObject(u"Notes.NotesSession");
    OleVariant workspace = CreateOleObject(u"Notes.NotesUIWorkspace");
    try {
      // If opening on the configured server throws, the database is opened again with an empty
      // server name.
      workspace.Call(u"OpenDatabase", {server, mailFile, std::u16string(), std::u16string(), false, false});
    } catch (...) {
      workspace.Call(u"OpenDatabase",
                     {std::u16string(), mailFile, std::u16string(), std::u16string(), false, false});
    }
    OleVariant db = session.Get(u"CurrentDatabase");
    OleVariant doc = db.Call(u"GetDocumentByUNID", {unid});
    OleVariant uidoc = workspace.Call(u"EditDocument", {true, doc, true, std::u16string(), true, true});
    uidoc.Call(u"GoToField", {u"Body"});
    doc.Call(u"Save");
  } catch (...) {
    QCoreApplication::processEvents();
  }
}

void TForm1::MailWithOutlook(const QString& recipient, const QString& subject, const QString& body,
                             const QString& attachment) {
  // A running instance is used when there is one; otherwise a new one is created.
  OleVariant app;
  try {
    app = GetActiveOleObject(u"Outlook.Application");
  } catch (...) {
    app = CreateOleObject(u"Outlook.Application");
  }
  OleVariant mail = app.Call(u"CreateItem", {0});
  try {
    mail.Set(u"To", W(recipient));
    mail.Set(u"Subject", W(subject));
    mail.Set(u"Body", W(body));
    // An empty attachment name adds no attachment.
    if (!attachment.isEmpty()) mail.Get(u"Attachments").Call(u"Add", {W(attachment)});
    mail.Call(u"Display");
  } catch (const EOleError&) {
    QCoreApplication::processEvents();
  }
}

bool TForm1::MailWithDefaultClient(const QString& recipient, const QString& subject, const QString& body,
                                   const QString& attachment) {
  // A mail link cannot carry an attachment (mail programs ignore it): the
  // desktop's mail opener takes the file, subject and body as arguments of
  // its own, started with an argument vector.
  std::vector<std::string> argv{"xdg-email", "--utf8", "--subject", subject.toStdString(), "--body",
                                body.toStdString()};
  if (!attachment.isEmpty()) {
    argv.push_back("--attach");
    argv.push_back(attachment.toStdString());
  }
  // The recipient goes last, as the opener's positional argument. The result is whether
  // ShellLaunch started it.
  argv.push_back(recipient.toStdString());
  return ShellLaunch(argv);
}

QString TForm1::MailToLink(const QString& recipient, const QString& subject, const QString& body) {
  // Subject and body are fully percent-encoded, so "a b" becomes "a%20b". The recipient keeps its
  // "@".
  return "mailto:" + QString::fromLatin1(QUrl::toPercentEncoding(recipient, "@")) + "?" + "subject=" +
         QString::fromLatin1(QUrl::toPercentEncoding(subject)) + "&" + "body=" +
         QString::fromLatin1(QUrl::toPercentEncoding(body));
}
