// The e-mail attachment: the picture kind chosen by the settings, the mail
// program detected on first use, and the calls Lotus Notes and Outlook
// receive (recording automation servers) or the link the default client
// gets (recorded opener).
#include <QFileInfo>

#include "CommandFixture.h"
#include "Registry.h"
#include "RecordingServer.h"

namespace {

using commandtest::CommandTest;
using recording::TLog;
using recording::TServer;

class EmailTest : public CommandTest {
protected:
  // The name of the first picture file the command wrote, which is the attachment.
  std::string File() const { return writes_.at(0).name.toStdString(); }
  // One log shared by every recording server in a test, holding the calls they received and the
  // answers they give.
  std::shared_ptr<TLog> log_ = std::make_shared<TLog>();
};

TEST_F(EmailTest, ThePictureKindFollowsTheSetting) {
  // Program 2 sends through the desktop's mail opener, so no detection or automation server is
  // involved.
  form_->EmailProgram = 2;
  const struct {
    int32_t picture, kind;
    const char* extension;
  } cases[] = {{0, 2, "jpg"}, {1, 3, "gif"}, {2, 4, "png"}, {3, 5, "bmp"}, {4, 6, "eps"},
               {5, 7, "wmf"}, {6, 8, "emf"}, {7, 9, "tif"}, {8, 2, "jpg"}, {-1, 2, "jpg"}, {-3, 2, "jpg"}};
  for (const auto& c : cases) {
    writes_.clear();
    form_->EmailPicture = c.picture;
    form_->Sendasemailattachment1Click();
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].kind, c.kind) << c.picture;
    EXPECT_TRUE(writes_[0].quiet);
    EXPECT_TRUE(writes_[0].name.endsWith(QString(".") + c.extension)) << writes_[0].name.toStdString();
    // A picture of the program's own temporary folder, made for this mail.
    EXPECT_TRUE(writes_[0].name.startsWith(TForm1::GetTempFolder() + "lumbrafold-"));
    // The file name itself begins with "PDF".
    EXPECT_TRUE(QFileInfo(writes_[0].name).fileName().startsWith("PDF"));
  }
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

TEST_F(EmailTest, TheDefaultClientGetsTheMailLinkAsOneArgument) {
  form_->EmailProgram = 2;
  form_->Sendasemailattachment1Click();
  // The desktop's mail opener gets the attachment as an argument of its own
  // (mail programs ignore one in a mail link).
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Picture", "--body", "Image",
                                                   "--attach", File(), "someone@example.com"}));
  EXPECT_TRUE(messages_.isEmpty());
  // A folder name with blanks and shell signs stays inside the one argument.
  started_.clear();
  // The path goes in as a single argument with no shell in between, so its blank, semicolon and
  // "$(...)" are passed unchanged.
  EXPECT_TRUE(TForm1::MailWithDefaultClient("a@b.c", "S", "B", "/tmp/my dir;$(rm x)/p.jpg"));
  ASSERT_EQ(started_.size(), 1u);
  // Index 7 is the value that follows "--attach".
  EXPECT_EQ(started_[0][7], "/tmp/my dir;$(rm x)/p.jpg");
  // A mail opener that cannot be started is reported.
  SetShellLauncher([](const std::vector<std::string>&) { return false; });
  form_->Sendasemailattachment1Click();
  EXPECT_EQ(messages_, QStringList{"The e-mail program could not be started."});
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

TEST(MailLink, PartsArePercentEncoded) {
  // The blank, colon, percent sign, ampersand, equals sign, question mark and CR LF are
  // percent-encoded, while "@" and "." in the address are kept.
  EXPECT_EQ(TForm1::MailToLink("a b@c.d", "Re: 50% & more", "x=y?\r\n"),
            "mailto:a%20b@c.d?subject=Re%3A%2050%25%20%26%20more&body=x%3Dy%3F%0D%0A");
}

TEST_F(EmailTest, OutlookIsDetectedOnFirstUseAndFillsANewMailItem) {
  // -1 means no mail program has been detected yet; the first send detects one and stores the
  // result.
  ASSERT_EQ(form_->EmailProgram, -1);
  TServer outlook(u"Outlook.Application", log_, "Outlook");
  // With only the server for the program-1 prog ID present, detection gives 1.
  EXPECT_EQ(TForm1::DetectMailProgram(), 1);
  form_->Sendasemailattachment1Click();
  EXPECT_EQ(form_->EmailProgram, 1);
  const std::vector<std::string> expected = {"new Outlook",
                                             "Outlook.CreateItem(0)",
                                             "CreateItem.To=\"someone@example.com\"",
                                             "CreateItem.Subject=\"Picture\"",
                                             "CreateItem.Body=\"Image\"",
                                             "CreateItem.Attachments",
                                             "Attachments.Add(\"" + File() + "\")",
                                             "CreateItem.Display()"};
  EXPECT_EQ(log_->calls, expected);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  // An error of Outlook while filling the item is swallowed.
  log_->calls.clear();
  // Answer keys are property names in lower case; making "subject" fail stops the sequence there,
  // so no attachment is added and nothing is displayed.
  log_->answers["subject"] = recording::ServerError;
  form_->Sendasemailattachment1Click();
  EXPECT_EQ(log_->calls.back(), "CreateItem.Subject=\"Picture\"");
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

TEST_F(EmailTest, DetectionPrefersNotesThenOutlookElseTheDefaultClient) {
  // With neither prog ID registered, detection falls back to 2.
  EXPECT_EQ(TForm1::DetectMailProgram(), 2);
  CLSID clsid;
  ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
  // A prog ID registered under a fresh GUID is enough for detection, even though no class exists
  // behind it.
  RegisterProgID(u"Outlook.Application", clsid);
  EXPECT_EQ(TForm1::DetectMailProgram(), 1);
  RegisterProgID(u"Notes.NotesSession", clsid);
  EXPECT_EQ(TForm1::DetectMailProgram(), 0);
  UnregisterProgID(u"Notes.NotesSession");
  UnregisterProgID(u"Outlook.Application");
  // Detection starts nothing; with Outlook only registered but not
  // creatable, the creation error reaches the caller and "Ready." does not follow.
  RegisterProgID(u"Outlook.Application", clsid);
  // The creation error propagates out of the command, and the program number is already stored as
  // 1 when it does.
  EXPECT_THROW(form_->Sendasemailattachment1Click(), EOleSysError);
  EXPECT_EQ(form_->EmailProgram, 1);
  EXPECT_EQ(form_->PanelText(0), "Connecting to email client software ...");
  UnregisterProgID(u"Outlook.Application");
}

TEST_F(EmailTest, NotesSavesTheMemoBeforeShowingItWithTheLongPath) {
  TServer session(u"Notes.NotesSession", log_, "Session");
  TServer workspace(u"Notes.NotesUIWorkspace", log_, "Workspace");
  // The server name "srv" answers the MailServer lookup, and "mail.nsf" answers every other one.
  log_->answers["getenvironmentstring"] = [](const std::vector<TOleArg>& args) {
    return OleVariant(args.at(0).Value.AsText() == u"MailServer" ? u"srv" : u"mail.nsf");
  };
  // Reporting the database as closed makes the code call Openmail before creating the memo.
  log_->answers["isopen"] = [](const std::vector<TOleArg>&) { return OleVariant(false); };
  log_->answers["universalid"] = [](const std::vector<TOleArg>&) { return OleVariant(u"UNID1"); };
  int opens = 0;
  // The first OpenDatabase fails, so the code tries a second time with an empty server name.
  log_->answers["opendatabase"] = [&opens](const std::vector<TOleArg>&) -> OleVariant {
    if (++opens == 1) throw EOleException("no server");
    return {};
  };
  form_->EmailProgram = 0;
  form_->Sendasemailattachment1Click();
  const std::string f = File();
  // The memo is saved and its universal ID read before a new session and workspace reopen it by
  // that ID for editing; the body gets three line breaks after the text, and the document is saved
  // again at the end.
  const std::vector<std::string> expected = {
      "new Session",
      "Session.GetEnvironmentString(\"MailServer\", true)",
      "Session.GetEnvironmentString(\"MailFile\", true)",
      "Session.GetDatabase(\"srv\", \"mail.nsf\")",
      "GetDatabase.IsOpen",
      "GetDatabase.Openmail()",
      "GetDatabase.CreateDocument()",
      "CreateDocument.ReplaceItemValue(\"Form\", \"MEMO\")",
      "CreateDocument.ReplaceItemValue(\"Subject\", \"Picture\")",
      "CreateDocument.ReplaceItemValue(\"SendTo\", \"someone@example.com\")",
      "CreateDocument.ReplaceItemValue(\"EnterSendTo\", \"someone@example.com\")",
      "CreateDocument.ReplaceItemValue(\"EmailLog_Id\", \"\")",
      "CreateDocument.ReplaceItemValue(\"Matter_Id\", \"\")",
      "CreateDocument.ReplaceItemValue(\"Add_By\", \"Lumbrafold\")",
      "CreateDocument.CreateRichTextItem(\"Body\")",
      "CreateDocument.ReplaceItemValue(\"Body\", \"Image\r\n\r\n\r\n\")",
      "CreateDocument.CREATERICHTEXTITEM(\"Attachment\")",
      "CREATERICHTEXTITEM.EMBEDOBJECT(1454, \"\", \"" + f + "\", \"Attachment\")",
      "CreateDocument.Save(true, false)",
      "CreateDocument.UniversalID",
      "new Session",
      "new Workspace",
      "Workspace.OpenDatabase(\"srv\", \"mail.nsf\", \"\", \"\", false, false)",
      "Workspace.OpenDatabase(\"\", \"mail.nsf\", \"\", \"\", false, false)",
      "Session.CurrentDatabase",
      "CurrentDatabase.GetDocumentByUNID(\"UNID1\")",
      "Workspace.EditDocument(true, <object>, true, \"\", true, true)",
      "EditDocument.GoToField(\"Body\")",
      "GetDocumentByUNID.Save()"};
  EXPECT_EQ(log_->calls, expected);
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  // Any failure ends the procedure silently.
  log_->calls.clear();
  // A failure in CreateDocument ends the sequence there without an error reaching the caller.
  log_->answers["createdocument"] = [](const std::vector<TOleArg>&) -> OleVariant { throw EVariantError("x"); };
  EXPECT_NO_THROW(form_->Sendasemailattachment1Click());
  EXPECT_EQ(log_->calls.back(), "GetDatabase.CreateDocument()");
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

TEST_F(EmailTest, NoPictureNoMailAndNoDocumentNothing) {
  // With no picture written, the command stops before detection, so the program stays -1 and
  // nothing is started.
  writeAreaFiles_ = false;
  form_->Sendasemailattachment1Click();
  EXPECT_EQ(form_->EmailProgram, -1);
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  writes_.clear();
  // With no document stem, nothing is written at all.
  form_->TempFileStem.clear();
  form_->Sendasemailattachment1Click();
  EXPECT_TRUE(writes_.empty());
}

TEST_F(EmailTest, VectorKindsTakeTheWholePageEvenWithTheCropToolOn) {
  form_->EmailProgram = 2;
  form_->EmailPicture = 4;
  // Checking the button and then calling its click handler switches the crop tool on, as a user's
  // click would.
  form_->AdvToolBarBtnSelect->setChecked(true);
  form_->AdvToolBarBtnSelectClick();
  form_->CropRect = {10, 10, 50, 60};
  form_->Sendasemailattachment1Click();
  ASSERT_EQ(writes_.size(), 1u);
  // The area writer takes the page for EPS; the tool stays on.
  EXPECT_EQ(writes_[0].kind, 6);
  EXPECT_TRUE(writes_[0].cropToolOn);
}

}  // namespace
