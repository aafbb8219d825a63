// Document properties: the text of the box line by line, dates, sizes,
// encryption and the security settings, and the box itself.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "CommandFixture.h"

namespace {

using commandtest::CommandTest;

// The CommandTest fixture supplies form_, engine_ and dir_. Every test here starts from a
// 12636-byte document file and a page count of 12, so the size and page lines have known values.
class PropertiesTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    // 12636 / 1024 = 12.34 (12.339...), so the size line reads 12.34KB.
    testsupport::WriteFileBytes(form_->PdfFileName.toStdString(), std::string(12636, 'x'));
    form_->PageCount = 12;
  }
};

TEST(PdfDateToText, CutsTheDigitsOfAnEngineDate) {
  // The 14 digits after "D:" are cut into date and time, and a time-zone suffix is dropped.
  EXPECT_EQ(TForm1::PdfDateToText("D:20240229235958+02'00'"), "2024-02-29 23:59:58");
  EXPECT_EQ(TForm1::PdfDateToText("D:20240229235958"), "2024-02-29 23:59:58");
  // Thirteen digits are too few, so the result is empty, as it is for an empty string.
  EXPECT_EQ(TForm1::PdfDateToText("D:2024022923595"), "");
  EXPECT_EQ(TForm1::PdfDateToText(""), "");
}

TEST_F(PropertiesTest, TheTextOfAnUnencryptedLetterPage) {
  // The keys 0 to 7 fill the version, author, title, subject, keywords, creator, producer and
  // creation date. No modification date is given, so that line stays empty after its label.
  engine_.info = {{0, u"1.7"}, {1, u"Ann \u00c9"}, {2, u"T"}, {3, u"S"}, {4, u"K"},
                  {5, u"C"},   {6, u"P"},           {7, u"D:20240102030405+02'00'"}};
  // A linearized value of 1 gives "Fast View: Yes".
  engine_.linearized = 1;
  const QString folder = QString::fromStdString(dir_.Path().string());
  const QStringList expected = {
      "File        : doc.pdf",
      "Author      : Ann \u00c9",
      "Title       : T",
      "Subject     : S",
      "Keyword     : K",
      "Creator     : C",
      "Producer    : P",
      "Created on  : 2024-01-02 03:04:05",
      "Modified on : ",
      "PDF Version : 1.7",
      "Location    : " + folder + "/",
      "File Size   : 12.34KB(12636 Bytes)",
      "Page Size   : 8.5 x 11 in",
      "Total Page  : 12",
      "Fast View   : Yes",
      "Encryption  : No",
      "",
      "Security Method                    : None",
      "User Password                      : None",
      "Master Password                    : None",
      "Printing                           : None",
      "Changing the Document              : None",
      "Content Copying or Extraction      : None",
      "Authoring Comments and Form Fields : None",
      "Form Field Fill-in or Signing      : None",
      "Content Accessibility              : None",
      "Document Assembly                  : None",
      "Encryption Level                   : None"};
  // The lines are joined with CR LF. The first 16 labels are padded to one width and the 11
  // security labels to another.
  EXPECT_EQ(form_->DocumentPropertiesText().split("\r\n"), expected);
}

TEST_F(PropertiesTest, EncryptionSecurityCodesAndRoundedSizes) {
  engine_.encryptionKind = 1;
  engine_.keyBits = 128;
  // Sizes are printed to at most two decimals with trailing zeros dropped: 8.264 becomes 8.26, and
  // 11.695 becomes 11.7.
  engine_.mediaWidth = 8.264;   // A4 in inches, rounded to two decimals
  engine_.mediaHeight = 11.695;
  // Each pair maps a security line (0 to 10) to one of the engine's codes. Each code picks one
  // text from the table below.
  engine_.security = {{0, 1}, {1, 3}, {2, 2}, {3, 10}, {4, 5}, {5, 6}, {6, 4}, {7, 11}, {8, 9}, {9, 14}, {10, 13}};
  const QStringList lines = form_->DocumentPropertiesText().split("\r\n");
  ASSERT_EQ(lines.size(), 28);
  EXPECT_EQ(lines[12], "Page Size   : 8.26 x 11.7 in");
  EXPECT_EQ(lines[14], "Fast View   : No");
  EXPECT_EQ(lines[15], "Encryption  : 128-bit encryption");
  const char* values[11] = {"Adobe Standard Security", "Yes",         "No",     "Low Resolution",
                            "Not Allowed",             "Allowed",     "Fully Allowed", "Not Available",
                            "Unknown",                 "RC4",         "256-bit AES (Acrobat 9.x)"};
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(lines[17 + i].endsWith(QString(": ") + values[i])) << lines[17 + i].toStdString();
  // The engine's two codes beyond the table: an odd RC4 key length (item 13
  // gives it) and AES-256 of revision 6.
  engine_.security = {{10, 14}, {13, 56}};
  EXPECT_EQ(form_->DocumentPropertiesText().split("\r\n")[27], "Encryption Level                   : 56-bit RC4");
  engine_.security = {{10, 15}};
  EXPECT_EQ(form_->DocumentPropertiesText().split("\r\n")[27],
            "Encryption Level                   : 256-bit AES (Acrobat X)");
  // Sizes: 1024 bytes is 1KB; 1535 bytes rounds 149.9 to 150 -> 1.5KB.
  testsupport::WriteFileBytes(form_->PdfFileName.toStdString(), std::string(1024, 'x'));
  EXPECT_EQ(form_->DocumentPropertiesText().split("\r\n")[11], "File Size   : 1KB(1024 Bytes)");
  testsupport::WriteFileBytes(form_->PdfFileName.toStdString(), std::string(1535, 'x'));
  EXPECT_EQ(form_->DocumentPropertiesText().split("\r\n")[11], "File Size   : 1.5KB(1535 Bytes)");
}

TEST_F(PropertiesTest, TheBoxHasItsTitleAndAMissingFileRaises) {
  QString title, text;
  int buttons = 0;
  // A zero-delay timer fires inside the box's own modal loop. It reads the box and accepts it,
  // without which Properties1Click would not return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    buttons = static_cast<int>(box->buttons().size());
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    box->accept();
  });
  form_->Properties1Click();
  EXPECT_EQ(title, "Document Properties");
  EXPECT_TRUE(text.startsWith("File        : doc.pdf\r\nAuthor      : "));
  EXPECT_EQ(buttons, 1);
  std::filesystem::remove(form_->PdfFileName.toStdString());
  // With the document file gone, the tool bar's properties button raises EFOpenError.
  EXPECT_THROW(form_->AdvToolBarButton15Click(), EFOpenError);
  // No document shown: nothing.
  form_->TempFileStem.clear();
  EXPECT_NO_THROW(form_->AdvToolBarButton15Click());
}

}  // namespace
