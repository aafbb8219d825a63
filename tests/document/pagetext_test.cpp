// Page text by extraction type: the settings each type forces on the
// funnel, the producer and output each type uses, and the capture area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/render_test_helpers.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageText.h"
#include "CorvanPDFLibraryTextFunnel.h"

using pigmoratest::MakePdf;
using rendertest::TestDocument;

namespace {

// Two fonts; "Left" in black Helvetica and "Right" in red Courier on one
// baseline, "Lower" well below.
const std::string kResources = "/Font << /F1 5 0 R /F2 6 0 R >>";
const std::vector<std::string> kFonts = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};
const std::string kContent =
    "BT /F1 10 Tf 100 700 Td (Left) Tj /F2 10 Tf 1 0 0 rg (Right) Tj ET "
    "BT /F1 10 Tf 0 g 100 600 Td (Lower) Tj ET";

struct Page {
  explicit Page(const std::string& content = kContent) : doc(MakePdf(612, 792, kResources, content, kFonts)) {
    fonts.OnFindObject = [this](TPDFObject* obj) { return doc.Resolve(obj); };
    fonts.LoadFontPrograms = true;
    source.Page = doc.Page();
    source.Fonts = &fonts;
    source.OnFindObject = [this](TPDFObject* obj) { return doc.Resolve(obj); };
  }
  std::string Text(int32_t type, const TPDFTextExtractionSettings& settings = {}, bool oneAsTwo = false) {
    TPDFTextFunnel funnel;
    funnel.MediaWidth = 612;
    funnel.MediaHeight = 792;
    if (type >= 3 && type <= 8) ApplyTextExtractionSettings(funnel, settings, type, true);
    std::u16string text;
    PageTextByType(source, type, type >= 3 && type <= 8 ? &funnel : nullptr, text, oneAsTwo);
    return std::string(text.begin(), text.end());
  }
  TestDocument doc;
  TPDFFontCollection fonts;
  TPDFPageTextSource source;
};

TEST(PageText, SettingsForcedByType) {
  TPDFTextExtractionSettings settings;
  settings.GapFactor = 0.5;
  settings.KeepControlChars = 1;
  settings.DropUnderscoreRuns = 1;
  settings.GridCellWidth = 7;
  struct Case {
    int32_t type;
    bool keepApart, listWidths, joinAll, acrossRuns;
  } cases[] = {{3, false, false, false, false}, {4, true, false, false, false}, {5, false, true, false, false},
               {6, true, true, false, false},   {7, false, false, true, true},   {8, false, false, false, true}};
  for (const Case& c : cases) {
    for (const bool copyUnderscore : {true, false}) {
      TPDFTextFunnel funnel;
      ApplyTextExtractionSettings(funnel, settings, c.type, copyUnderscore);
      EXPECT_EQ(funnel.KeepWordsApart, c.keepApart) << c.type;
      EXPECT_EQ(funnel.ListCharWidths, c.listWidths) << c.type;
      EXPECT_EQ(funnel.JoinAnyFont, c.joinAll) << c.type;
      EXPECT_EQ(funnel.JoinAnyColour, c.joinAll) << c.type;
      EXPECT_EQ(funnel.JoinAnyMatrix, c.joinAll) << c.type;
      EXPECT_EQ(funnel.OmitDescent, c.joinAll) << c.type;
      EXPECT_EQ(funnel.JoinAcrossRuns, c.acrossRuns) << c.type;
      EXPECT_EQ(funnel.GapFactor, 0.5);
      EXPECT_TRUE(funnel.KeepControlChars);
      EXPECT_EQ(funnel.DropUnderscoreRuns, copyUnderscore);
      EXPECT_EQ(funnel.GridCellWidth, 7);
      EXPECT_EQ(funnel.GridCellHeight, 8);
      EXPECT_FALSE(funnel.HasCaptureArea);
    }
  }
  // What joining across runs gives the reader: a word set in two fonts
  // and colours, each part in a text object of its own, is read whole.
  Page twoRuns("BT /F1 10 Tf 100 700 Td (Left) Tj ET BT /F2 10 Tf 1 0 0 rg 116.68 700 Td (Right) Tj ET "
                "BT /F1 10 Tf 0 g 100 600 Td (Lower) Tj ET");
  for (const Case& c : cases) {
    const std::string text = twoRuns.Text(c.type, settings);
    EXPECT_EQ(text.find("LeftRight") != std::string::npos, c.acrossRuns) << c.type << ": " << text;
  }
}

TEST(PageText, ProducerAndOutputOfEachType) {
  Page page;
  // Types 0 and 1 are the simple extractor's plain text; 2 its listing.
  const std::string zero = page.Text(0), one = page.Text(1), two = page.Text(2);
  EXPECT_NE(zero.find("Left"), std::string::npos);
  EXPECT_NE(zero.find("Lower"), std::string::npos);
  EXPECT_EQ(one, zero);
  EXPECT_NE(two, zero);
  EXPECT_EQ(page.Text(1, {}, true), two);
  // Plain text of the funnel: a line's words stay whole across font and
  // colour changes.
  EXPECT_EQ(page.Text(8), "LeftRight\r\nLower\r\n");
  // Type 7 joins across fonts and colours whatever the settings say.
  const std::string layout = page.Text(7);
  EXPECT_NE(layout.find("LeftRight"), std::string::npos) << layout;
  EXPECT_LT(layout.find("LeftRight"), layout.find("Lower"));
  // Listings: one entry per block, with the font names.
  const std::string listing = page.Text(3);
  EXPECT_NE(listing.find("Left"), std::string::npos);
  EXPECT_NE(listing.find("Courier"), std::string::npos) << listing;
  EXPECT_NE(page.Text(5), listing);
}

TEST(PageText, CaptureAreaOnAndOff) {
  Page page;
  TPDFTextExtractionSettings settings;
  settings.CaptureAreaOn = 1;
  settings.AreaLeft = 90;
  settings.AreaTop = 620;
  settings.AreaWidth = 200;
  settings.AreaHeight = 40;
  EXPECT_EQ(page.Text(8, settings), "Lower\r\n");
  // Switched off again: the whole page.
  settings.CaptureAreaOn = 0;
  settings.AreaWidth = 0;
  EXPECT_EQ(page.Text(8, settings), "LeftRight\r\nLower\r\n");
}

TEST(PageText, ContentOfThePage) {
  // Streams of a /Contents array are joined each after one blank.
  std::string pdf = MakePdf(612, 792, kResources, "BT /F1 10 Tf 100 700 Td (Part) Tj", kFonts);
  TestDocument doc(pdf);
  TPDFPageTextSource source;
  source.Page = doc.Page();
  source.OnFindObject = [&](TPDFObject* obj) { return doc.Resolve(obj); };
  EXPECT_EQ(JoinedPageContent(source), " BT /F1 10 Tf 100 700 Td (Part) Tj");
  TPDFObject* second = doc.store.NewStream(" ET", false);
  second->SetIndirect(9, 0);
  doc.objects[9] = second;
  TPDFArray* contents = doc.store.NewArray();
  contents->Add(doc.store.ParseText("4 0 R"));
  contents->Add(doc.store.ParseText("9 0 R"));
  source.Page->SetValue("Contents", contents);
  EXPECT_EQ(JoinedPageContent(source), " BT /F1 10 Tf 100 700 Td (Part) Tj  ET");
  // A page without content streams gives an empty text.
  source.Page->SetValue("Contents", doc.store.NewArray());
  EXPECT_EQ(JoinedPageContent(source), "");
  TPDFFontCollection fonts;
  source.Fonts = &fonts;
  std::u16string text = u"stale";
  PageTextByType(source, 8, nullptr, text);
  EXPECT_EQ(text, u"");
}

}  // namespace
