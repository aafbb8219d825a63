// Sending the picture into other applications: the calls each receiving
// application gets, in order and with their arguments, from recording
// automation servers; what happens when an application is missing or
// reports an error.
#include <QFileInfo>
#include <QRegularExpression>

#include "CommandFixture.h"
#include "RecordingServer.h"

namespace {

using commandtest::CommandTest;
using recording::TLog;
using recording::TServer;

class SendTest : public CommandTest {
protected:
  // The recording server is registered under className only while the command runs. The shared log
  // keeps every call, including those from earlier sends unless it is cleared.
  std::vector<std::string> Send(void (TForm1::*command)(), const std::u16string& className, const std::string& path) {
    TServer server(className, log_, path);
    (form_.get()->*command)();
    return log_->calls;
  }
  // The picture's path in double quotes, as it appears in the logged calls.
  std::string File() const { return "\"" + writes_.at(0).name.toStdString() + "\""; }

  // Shared by every server and recording object, so all their calls land in one list in order.
  std::shared_ptr<TLog> log_ = std::make_shared<TLog>();
};

TEST_F(SendTest, EachApplicationReceivesItsCallsInOrder) {
  struct TCase {
    void (TForm1::*command)();
    const char16_t* className;
    const char* path;
    std::vector<std::string> calls;  // after the probe and the start; FILE stands for the picture
  };
  const std::vector<TCase> cases = {
      {&TForm1::SendtoWord1Click, u"Word.Application", "Word",
       {"Word.Visible=true", "Word.ActiveDocument", "ActiveDocument.SHAPES",
        "SHAPES.addpicture(FILE, false, true, Left=30, Top=30, Width=120, Height=80)", "addpicture.ScaleWidth(1, true)",
        "addpicture.ScaleHeight(1, true)", "ActiveDocument.Saved=false"}},
      {&TForm1::SendtoExcel1Click, u"Excel.Application", "Excel",
       {"Excel.Visible=true", "Excel.Workbooks", "Workbooks.Add(true)", "Add.Worksheets(1)", "Worksheets.Select()",
        "Worksheets.Pictures()", "Pictures.Insert(FILE)"}},
      {&TForm1::SendtoPPT1Click, u"PowerPoint.Application", "PowerPoint",
       {"PowerPoint.Visible=true", "PowerPoint.ActivePresentation", "PowerPoint.ActivePresentation",
        "ActivePresentation.Slides", "Slides.Add(1, 12)", "Add.Shapes",
        "Shapes.AddPicture(FILE, false, true, Left=30, Top=30, Width=120, Height=80)", "AddPicture.ScaleWidth(1, true)",
        "AddPicture.ScaleHeight(1, true)"}},
      {&TForm1::SendtoVisio1Click, u"Visio.Application", "Visio",
       {"Visio.Visible=true", "Visio.Documents", "Documents.Add(\"\")", "Visio.ActiveDocument", "ActiveDocument.Pages",
        "Pages.Add()", "Add.Paste()"}},
      {&TForm1::SendtoPhotoshop1Click, u"Photoshop.Application", "Photoshop",
       {"Photoshop.Visible=true", "Photoshop.Documents(1)", "Photoshop.Open(FILE)"}},
      {&TForm1::SendtoIllustrator1Click, u"Illustrator.Application", "Illustrator",
       {"Illustrator.Documents(1)", "Illustrator.Open(FILE)"}},
      {&TForm1::SendtoCorel1Click, u"CorelDRAW.Application", "CorelDRAW",
       {"CorelDRAW.Visible=true", "CorelDRAW.CreateStructImportOptions()", "CorelDRAW.CreateDocument()",
        "CorelDRAW.ActiveLayer", "ActiveLayer.Import(FILE, 802, <object>)"}},
  };
  for (const TCase& c : cases) {
    log_->calls.clear();
    writes_.clear();
    // The log and the writes were cleared just before, so each case sees only its own calls.
    std::vector<std::string> calls = Send(c.command, c.className, c.path);
    ASSERT_EQ(writes_.size(), 1u) << c.path;
    // The picture: a PNG in the temporary folder named after the local time.
    EXPECT_EQ(writes_[0].kind, 4);
    EXPECT_TRUE(writes_[0].quiet);
    // The path is the temporary folder, then a folder starting with lumbrafold-, then PDF and 14
    // digits.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(TForm1::GetTempFolder()) + "lumbrafold-\\w+/PDF\\d{14}\\.png$")
                    .match(writes_[0].name)
                    .hasMatch())
        << writes_[0].name.toStdString();
    // The application has the picture once the calls are made; the program's
    // copy is gone.
    EXPECT_FALSE(QFileInfo::exists(writes_[0].name));
    // Two "new" entries, the probe and the start, come before the calls listed for each case.
    std::vector<std::string> expected = {std::string("new ") + c.path, std::string("new ") + c.path};
    for (std::string call : c.calls) {
      const size_t at = call.find("FILE");
      // Only the first FILE in a call is replaced.
      if (at != std::string::npos) call.replace(at, 4, File());
      expected.push_back(call);
    }
    EXPECT_EQ(calls, expected) << c.path;
    EXPECT_EQ(form_->PanelText(0), "Ready.") << c.path;
  }
}

TEST_F(SendTest, PublisherMakesANewPublicationAndUsesItsLastPage) {
  // Pages.Count answers 3, so the picture goes onto page 3.
  log_->answers["count"] = [](const std::vector<TOleArg>&) { return OleVariant(int32_t(3)); };
  const auto calls = Send(&TForm1::SendtoPublisher1Click, u"Publisher.Application", "Publisher");
  const std::vector<std::string> expected = {
      "new Publisher", "new Publisher", "Publisher.Documents", "Documents.Add()", "Add.Pages", "Pages.Count",
      "Add.Pages(3)", "Pages.Shapes",
      "Shapes.AddPicture(FileName=" + File() + ", LinkToFile=false, SaveWithDocument=true, Left=72, Top=72)",
      "AddPicture.ScaleWidth(1, true)", "AddPicture.ScaleHeight(1, true)"};
  EXPECT_EQ(calls, expected);
  // Without pages it adds one.
  log_->calls.clear();
  log_->answers["count"] = [](const std::vector<TOleArg>&) { return OleVariant(int32_t(0)); };
  const auto empty = Send(&TForm1::SendtoPublisher1Click, u"Publisher.Application", "Publisher");
  // With no pages, the eighth call adds one instead.
  EXPECT_EQ(empty.at(7), "Pages.Add(1, 1, 1, true)");
}

TEST_F(SendTest, ARunningInstanceIsUsedAndAFailedFirstTryTakesTheAlternative) {
  TServer server(u"Word.Application", log_, "Word");
  // A running instance is found, so only the probe makes a new server object, and every later call
  // goes to the running one.
  RegisterActiveObject(u"Word.Application", std::make_shared<recording::TRecordingObject>(log_, "RunningWord"));
  // ActiveDocument fails, so a new document is added and then marked as changed.
  log_->answers["activedocument"] = recording::ServerError;
  form_->SendtoWord1Click();
  // Revoked so that later tests do not find it.
  RevokeActiveObject(u"Word.Application");
  ASSERT_GE(log_->calls.size(), 5u);
  EXPECT_EQ(log_->calls[0], "new Word");  // the probe only
  EXPECT_EQ(log_->calls[1], "RunningWord.Visible=true");
  EXPECT_EQ(log_->calls[2], "RunningWord.ActiveDocument");
  EXPECT_EQ(log_->calls[3], "RunningWord.Documents");
  EXPECT_EQ(log_->calls[4], "Documents.Add()");
  EXPECT_EQ(log_->calls.back(), "Add.Saved=false");
}

TEST_F(SendTest, AServerErrorEndsTheCallsQuietlyAndOtherErrorsPass) {
  // PowerPoint refuses the new slide: no picture is inserted, "Ready." follows.
  log_->answers["slides"] = recording::ServerError;
  auto calls = Send(&TForm1::SendtoPPT1Click, u"PowerPoint.Application", "PowerPoint");
  // The server error stops the calls at the slides request.
  EXPECT_EQ(calls.back(), "ActivePresentation.Slides");
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  // Word refuses the picture: the document is still marked as changed.
  log_->calls.clear();
  log_->answers["addpicture"] = recording::ServerError;
  calls = Send(&TForm1::SendtoWord1Click, u"Word.Application", "Word");
  EXPECT_EQ(calls.back(), "ActiveDocument.Saved=false");
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  // Any other error is not caught here, and "Ready." does not follow.
  log_->calls.clear();
  // Text where a number is needed raises a variant error, which the send does not catch.
  log_->answers["count"] = [](const std::vector<TOleArg>&) { return OleVariant(u"many"); };
  EXPECT_THROW(Send(&TForm1::SendtoPublisher1Click, u"Publisher.Application", "Publisher"), EVariantError);
  // The status keeps the connecting text because the send never finishes.
  EXPECT_EQ(form_->PanelText(0), "Connecting to Publisher ...");
}

TEST_F(SendTest, MissingApplicationsMissingPicturesAndNoDocument) {
  // Not installed: a message, nothing written.
  form_->SendtoCorel1Click();
  EXPECT_EQ(messages_, QStringList{"CorelDRAW is not installed."});
  EXPECT_TRUE(writes_.empty());
  // The picture was not written: the status text stays, nothing is called.
  writeAreaFiles_ = false;
  const auto calls = Send(&TForm1::SendtoExcel1Click, u"Excel.Application", "Excel");
  // Only the probe ran; without a picture nothing more is asked of Excel.
  EXPECT_EQ(calls, std::vector<std::string>{"new Excel"});
  EXPECT_EQ(form_->PanelText(0), "Connecting to Excel ...");
  // No document shown: nothing at all.
  writes_.clear();
  log_->calls.clear();
  // Clearing the stem leaves no document shown.
  form_->TempFileStem.clear();
  EXPECT_TRUE(Send(&TForm1::SendtoWord1Click, u"Word.Application", "Word").empty());
  EXPECT_TRUE(writes_.empty());
}

TEST_F(SendTest, AnEmptyCropSendsThePageAndVisioGetsTheClipboardPictureFirst) {
  form_->AdvToolBarBtnSelect->setChecked(true);
  // Turning on the Select tool makes the crop tool active.
  form_->AdvToolBarBtnSelectClick();
  ASSERT_TRUE(form_->CropToolOn());
  // Left equals right, so the crop is empty.
  form_->CropRect = {10, 10, 10, 40};  // no width
  std::vector<std::string> order;
  // Each step records whether the crop tool is on when it runs.
  SetQuietImageCopy([&](TForm1&) { order.push_back("copy, tool " + std::to_string(form_->CropToolOn())); });
  SetAreaWriter([&](TForm1& form, const QString& name, int32_t, bool, int32_t&, int32_t&) {
    order.push_back("write, tool " + std::to_string(form.CropToolOn()));
    testsupport::WriteFileBytes(name.toStdString(), "x");
  });
  Send(&TForm1::SendtoVisio1Click, u"Visio.Application", "Visio");
  // The tool is off before the clipboard copy, and the copy comes before the file is written.
  EXPECT_EQ(order, (std::vector<std::string>{"copy, tool 0", "write, tool 0"}));
  EXPECT_EQ(log_->calls.back(), "Add.Paste()");
}

}  // namespace
