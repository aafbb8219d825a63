// Saving the crop area or the page in the nine file kinds, checked with
// independent image tools, and quick save with its generated names.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>

#include "AppFixture.h"
#include "EngineSeam.h"
#include "MMSystem.h"

namespace {

class SaveTest : public AppFixture {
protected:
  // Opens the document at a fixed window size. It then replaces the save dialog with a stub that
  // accepts at once and hands back whatever name_ and kind_ hold when the form asks.
  void SetUp() override {
    AppFixture::SetUp();
    form_->resize(846, 700);
    Open("report.pdf");
    // The picture sizes expected below assume the page is shown at 96 DPI.
    ASSERT_EQ(form_->ViewDpi, 96);
    out_ = QString::fromStdString((dir_.Path() / "out").string());
    QDir().mkpath(out_);
    SetSaveDialogRun([this](TForm1&, const QString&, QString& name, int32_t& kind) {
      kind = kind_;
      name = name_;
      return true;
    });
  }
  void TearDown() override {
    // The stub captures this, so it is removed before the fixture goes away.
    SetSaveDialogRun(nullptr);
    AppFixture::TearDown();
  }
  void Crop(TCropRect rect) {
    // The crop tool is switched on before the rectangle is set.
    SwitchTool(true);
    form_->CropRect = rect;
  }
  // Each call clears messages_, so a test sees only what this save reported. The returned name is
  // the full path given to the dialog stub.
  QString Save(const QString& name, int32_t kind) {
    name_ = out_ + "/" + name;
    kind_ = kind;
    messages_.clear();
    form_->AdvToolBarButton2Click();
    return name_;
  }
  // Hidden files are listed too, so a leftover temporary file would show up.
  QStringList OutFiles() const { return QDir(out_).entryList(QDir::Files | QDir::Hidden); }
  // "FORMAT WIDTHxHEIGHT" as ImageMagick reads the file.
  static std::string Identify(const QString& file) {
    const auto r = testsupport::RunOracle({"identify", "-format", "%m %wx%h", file.toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  QString out_, name_;
  int32_t kind_ = 1;
};

TEST_F(SaveTest, CropPicturesInEveryPictureKind) {
  REQUIRE_PROGRAM("identify");
  // The crop is 192 by 192 view pixels. At 96 DPI the left edge, 96, is one inch or page point 72,
  // and the top, 48, is half an inch or page point 36.
  Crop({96, 48, 288, 240});
  struct Case {
    const char* name;
    int32_t kind;
    const char* identified;
  } cases[] = {{"a.jpg", 2, "JPEG 192x192"}, {"a.gif", 3, "GIF 192x192"}, {"a.png", 4, "PNG 192x192"},
               {"a.bmp", 5, "BMP3 192x192"},  {"a.tif", 9, "TIFF 192x192"}};
  for (const Case& c : cases) {
    const QString file = Save(c.name, c.kind);
    EXPECT_EQ(Identify(file), c.identified) << c.name;
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Image in crop area is saved to " + file);
  }
  if (testsupport::HaveProgram("pngcheck")) {
    const auto r = testsupport::RunOracle({"pngcheck", (out_ + "/a.png").toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
  if (testsupport::HaveProgram("tiffinfo")) {
    const auto r = testsupport::RunOracle({"tiffinfo", (out_ + "/a.tif").toStdString()});
    EXPECT_NE(r.out.find("LZW"), std::string::npos) << r.out;
  }
  // The picture is the page's pixels: the top-left one lies at page point
  // (72, 36), as red and green tell.
  const QImage png(out_ + "/a.png");
  EXPECT_EQ(qRed(png.pixel(0, 0)), 72);
  EXPECT_EQ(qGreen(png.pixel(0, 0)), 36);

  // After the preview chose 300 DPI the crop is rendered at 300 DPI; a
  // choice below the view's resolution renders at the view's.
  form_->PreviewDpi = 300;
  // 192 pixels at 96 DPI are two inches, which give 600 pixels at 300 DPI.
  EXPECT_EQ(Identify(Save("b.png", 4)), "PNG 600x600");
  form_->PreviewDpi = 72;
  EXPECT_EQ(Identify(Save("c.png", 4)), "PNG 192x192");
}

TEST_F(SaveTest, VectorKindsAndEmptyRectanglesTakeTheWholePage) {
  Crop({96, 48, 288, 240});
  // Kind 6 ignores the crop and writes the whole page, so the page message is shown rather than
  // the crop message.
  const QString eps = Save("page.eps", 6);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Saved to " + eps + ".");
  QFile file(eps);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("%!PS-Adobe-3.0 EPSF"));
  EXPECT_EQ(OutFiles(), QStringList{"page.eps"});

  REQUIRE_PROGRAM("identify");
  Crop({96, 48, 96, 240});  // no width
  // Left equals right, so the crop is empty and the whole 8.5 by 11 inch page is saved: 816 by
  // 1056 at 96 DPI.
  EXPECT_EQ(Identify(Save("page.png", 4)), "PNG 816x1056");
  EXPECT_EQ(messages_[0], "Saved to " + out_ + "/page.png.");
}

TEST_F(SaveTest, PageNamesTakeTheKindsExtensionAndReplaceExistingFiles) {
  REQUIRE_PROGRAM("identify");
  // Kind 2 replaces the chosen .txt extension with .jpg.
  Save("notes.txt", 2);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Saved to " + out_ + "/notes.jpg.");
  EXPECT_EQ(Identify(out_ + "/notes.jpg"), "JPEG 816x1056");
  EXPECT_EQ(form_->SaveDialogDefaultExt, "jpg");
  // The engine's own file for the page does not remain.
  EXPECT_EQ(OutFiles(), QStringList{"notes.jpg"});

  form_->NextPage1Click();
  Save("notes.jpg", 2);
  EXPECT_EQ(OutFiles(), QStringList{"notes.jpg"});
  // JPEG is lossy, so the blue value is compared in tens.
  EXPECT_EQ(QImage(out_ + "/notes.jpg").pixelColor(5, 5).blue() / 10, 8);  // page 2: blue 80
  // A file that carries the engine's name for the page is not touched.
  QFile keep(out_ + "/notes2.jpg");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("mine");
  keep.close();
  Save("notes", 2);
  // The file still holds the four bytes written above.
  EXPECT_EQ(QFileInfo(out_ + "/notes2.jpg").size(), 4);
  EXPECT_TRUE(QFileInfo::exists(out_ + "/notes.jpg"));
}

TEST_F(SaveTest, TextOfThePageIsWrittenAsReadAndCropTextTrimmed) {
  // Kind 1 writes the page's text.
  const QString page = Save("page.txt", 1);
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The engine's line ends become the desktop's.
  EXPECT_EQ(file.readAll(), "  page text\n");
  EXPECT_EQ(messages_[0], "Saved to " + page + ".");

  Crop({96, 96, 288, 192});
  const QString crop = Save("crop.txt", 1);
  QFile cropFile(crop);
  ASSERT_TRUE(cropFile.open(QIODevice::ReadOnly));
  // The crop's text is written without a line end.
  EXPECT_EQ(cropFile.readAll(), "area text");
  EXPECT_EQ(messages_[0], "Text in crop area is saved to " + crop);
}

TEST_F(SaveTest, APageThatWasNotWrittenIsNotReportedAsSaved) {
  // The fake engine leaves no file, so the save must raise an error instead of reporting success.
  engine_->exportWritesNothing = true;
  EXPECT_THROW(Save("lost.png", 4), EFCreateError);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SaveTest, PreviewTurnsApplyOnlyToSavesFromThePreview) {
  REQUIRE_PROGRAM("identify");
  Crop({0, 0, 192, 96});
  form_->PreviewQuarterTurns = 1;
  // A plain save ignores the preview's quarter turn and keeps the crop's 192 by 96.
  EXPECT_EQ(Identify(Save("bar.png", 4)), "PNG 192x96");
  name_ = out_ + "/turned.png";
  // Saving from the preview uses the name_ set just above and the kind_ of 4 left from the
  // previous Save. The turn swaps width and height.
  form_->AdvToolBarButton2Click(true);
  EXPECT_EQ(Identify(name_), "PNG 96x192");
}

TEST_F(SaveTest, WriteAreaToFileGivesThePictureSize) {
  int32_t w = 0, h = 0;
  Crop({96, 48, 288, 240});
  // With the flag false, the crop area is saved and its pixel size comes back through w and h.
  form_->WriteAreaToFile(out_ + "/area.bmp", 5, false, w, h);
  EXPECT_EQ(w, 192);
  EXPECT_EQ(h, 192);
  EXPECT_EQ(form_->PanelText(0), "Image in crop area is saved to " + out_ + "/area.bmp");
  SwitchTool(false);
  form_->ShowStatus("Ready.");
  // With the flag true, the whole page is written and the status bar keeps its text.
  form_->WriteAreaToFile(out_ + "/page.bmp", 5, true, w, h);
  EXPECT_EQ(w, 816);
  EXPECT_EQ(h, 1056);
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  EXPECT_TRUE(QFileInfo::exists(out_ + "/page.bmp"));
}

// Quick save.

class QuickSaveTest : public SaveTest {
protected:
  // FileType numbers differ from the dialog's kinds: here 3 is PNG, and below 1 is JPEG.
  void SetUp() override {
    SaveTest::SetUp();
    form_->QuickSave = true;
    form_->AutoSaveFolder = out_;
    form_->FileType = 3;  // PNG
    form_->NamingConvention = 0;
  }
  // The status is reset first, so the returned text is what this save showed, or "Ready." if it
  // showed nothing.
  QString Quick() {
    form_->ShowStatus("Ready.");
    messages_.clear();
    form_->AdvToolBarButton2Click();
    return form_->PanelText(0);
  }
};

TEST_F(QuickSaveTest, SequenceNumbersCountOnAndNeverReplaceAFile) {
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report001.png.");
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report002.png.");
  QFile::rename(out_ + "/report002.png", out_ + "/report999.png");
  // After the rename, report999 is the highest number in the folder. Adding one needs a fourth
  // digit, so the width grows to 1000.
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report1000.png.");
  // The folder's name order ends in report999 now; 1000 exists.
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report1001.png.");

  form_->NamingConvention = 3;
  form_->LastPage1Click();
  form_->FileType = 1;
  // With naming 3 the page number goes into the stem, and counting starts again at 001.
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report___3___001.jpg.");
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report___3___002.jpg.");
}

TEST_F(QuickSaveTest, NamesFromCoordinatesDatesAndText) {
  form_->FileType = 1;
  form_->NamingConvention = 1;
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report___1___FullPage__DPI_96.jpg.");
  // Left equals right, so the save turns the tool off and saves the whole page again.
  Crop({10, 20, 10, 300});  // empty: the tool goes off first
  // The same name again: the file there is kept, the new one gets a number.
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/report___1___FullPage__DPI_96_2.jpg.");
  EXPECT_FALSE(form_->CropToolOn());
  Crop({10, 20, 200, 300});
  EXPECT_EQ(Quick(), "Image in crop area is saved to " + out_ + "/report___1___(10,20)-(200,300)__DPI_96.jpg");

  form_->NamingConvention = 5;
  // Naming 5 puts the page number and the date and time into the name, with two underscores around
  // the page number instead of three.
  EXPECT_TRUE(QRegularExpression("/report__1__\\d{4}_\\d\\d_\\d\\d-\\d\\d_\\d\\d_\\d\\d\\.jpg$").match(Quick()).hasMatch());
  form_->NamingConvention = 2;
  // A length shorter than the text needs is raised; after the save it is 20.
  form_->NamingLength = 5;
  engine_->areaText = u"Quarterly results, 2014";
  // The comma is dropped from the area text.
  EXPECT_EQ(Quick(), "Image in crop area is saved to " + out_ + "/Quarterly results 2014.jpg");
  EXPECT_EQ(form_->NamingLength, 20);
  // Control characters become blanks; one endless word is cut.
  engine_->areaText = u"Tab\there\x01" u"bell";
  EXPECT_EQ(Quick(), "Image in crop area is saved to " + out_ + "/Tab here bell.jpg");
  engine_->areaText = std::u16string(5000, u'x');
  const QString longName = Quick();
  // 5000 characters with no break are cut to 120.
  EXPECT_EQ(longName, "Image in crop area is saved to " + out_ + "/" + QString(120, 'x') + ".jpg");
}

TEST_F(QuickSaveTest, FolderProblemsAreReportedAndNothingIsWritten) {
  // A value of only blanks and a tab counts as no folder.
  form_->AutoSaveFolder = " \t";
  Quick();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Automatic Output is enabled, however, no output folder is specified.");

  form_->AutoSaveFolder = out_ + "/missing/deeper";
  Quick();
  ASSERT_EQ(messages_.size(), 1u);
  // Two missing levels are not created, and no part of the path is made.
  EXPECT_EQ(messages_[0], "Folder creation failed with error code 2.");
  EXPECT_FALSE(QFileInfo::exists(out_ + "/missing"));

  form_->AutoSaveFolder = out_ + "/made";
  // A single missing level is created.
  EXPECT_EQ(Quick(), "Saved to " + out_ + "/made/report001.png.");

  // Without the result on the status bar a save shows nothing.
  form_->ShowResultOnStatusBar = false;
  EXPECT_EQ(Quick(), "Ready.");
  EXPECT_TRUE(QFileInfo::exists(out_ + "/made/report002.png"));
}

TEST_F(QuickSaveTest, SoundAfterTheSave) {
  std::vector<std::string> calls;
  // Every multimedia call is recorded instead of played, and the old hook is put back afterwards.
  const TMultimediaHook old = SetMultimediaHook([&](const std::string& call) {
    calls.push_back(call);
    return true;
  });
  form_->PlaySoundOnSave = true;
  form_->SoundFile = "complete";
  Quick();
  form_->SoundFile = out_ + "/chimes.WAV";
  Quick();
  SetMultimediaHook(old);
  // The bare sound name and the path to a file are played with different trailing numbers.
  EXPECT_EQ(calls, (std::vector<std::string>{"PlaySound complete 10001",
                                             "PlaySound " + out_.toStdString() + "/chimes.WAV 20001"}));
}

TEST(SequenceTextTest, NextNumberKeepsTheWidthUntilItOverflows) {
  struct Case {
    const char* path;
    const char* next;
  } cases[] = {{"/d/report001.png", "002"}, {"/d/report999.png", "1000"}, {"/d/a0099.jpg", "0100"},
               {"/d/report.jpg", "1"},       {"/d/name7", "8"},           {"/d/r12345678901234567899.png", "12345678901234567900"}};
  // The stem's trailing digits are counted up with their zero padding kept, so 0099 becomes 0100.
  // They gain a digit only on overflow, so 999 becomes 1000. A stem without digits starts at 1,
  // and a path without an extension works the same way.
  for (const Case& c : cases) EXPECT_EQ(TForm1::NextSequenceText(c.path), c.next) << c.path;
  // The page number goes between triple underscores, just before the extension.
  EXPECT_EQ(TForm1::PageSequenceStem("report.pdf", 12), "report___12___.pdf");
}

}  // namespace
