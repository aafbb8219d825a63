// Annotation appearances: which annotations are drawn for which flags,
// settings and output kinds, and in which pass; appearances fitted into
// their rectangles; Link borders and standard stamps without appearances.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryRenderer.h"
#include "page_oracle_helpers.h"
#include "render_test_helpers.h"

using pigmoratest::MakePdf;
using rendertest::RecordingCanvas;
using rendertest::TestDocument;

namespace {

// An appearance stream painting a 40 x 40 box in one grey level.
std::string Appearance(const std::string& grey) {
  // The content is built first so that /Length can be its exact byte count; for grey "0.2" it is
  // "0.2 g 0 0 40 40 re f", 20 bytes, so the dictionary says /Length 20.
  const std::string content = grey + " g 0 0 40 40 re f";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

// Annotations 5 to 9 with appearances 10 to 14 (grey levels 0.2 to 1):
// a printable Highlight, a NoView square that prints, a printable widget, a
// text note that does not print, and a hidden printable square.
const std::vector<std::string> kObjects = {
    "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [0 0 20 20] /AP << /N 10 0 R >> >>",
    "<< /Type /Annot /Subtype /Square /F 36 /Rect [0 0 20 20] /AP << /N 11 0 R >> >>",
    "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /Rect [0 0 20 20] /AP << /N 12 0 R >> >>",
    "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /AP << /N 13 0 R >> >>",
    "<< /Type /Annot /Subtype /Square /F 6 /Rect [0 0 20 20] /AP << /N 14 0 R >> >>",
    Appearance("0.2"),
    Appearance("0.4"),
    Appearance("0.6"),
    Appearance("0.8"),
    Appearance("1"),
    "<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
    "/Length 10 >>\nstream\ntoo little\nendstream",
};

// Packed grey levels as the recording canvas reports them.
const std::string A = "3355443", B = "6710886", C = "10066329", D = "13421772", Content = "0";

// The page's resources name object 15, the last of kObjects, as /Bad: an image that declares
// 100000 x 100000 RGB samples but carries ten data bytes, so any content that runs "/Bad Do" fails
// while drawing it.
std::string PageWith(const std::string& content, const std::string& annots, const std::vector<std::string>& objects) {
  std::string pdf = MakePdf(100, 100, "/XObject << /Bad 15 0 R >>", content, objects);
  // Annots is spliced in just before the page's /Contents key, so this relies on MakePdf writing
  // "/Contents 4 0 R" in the page dictionary; annots goes in as written, so it may hold references
  // or direct dictionaries.
  pdf.insert(pdf.find("/Contents 4 0 R"), "/Annots [" + annots + "] ");
  return pdf;
}

// Renders the page once onto a RecordingCanvas and returns its calls in order; setup runs after
// the document is attached and before rendering, so it can change OutputKind or Settings, and
// message, when given, receives MessageText after the run.
std::vector<std::string> Calls(const std::string& pdf, const std::function<void(TPDFRenderer&)>& setup,
                               std::string* message = nullptr) {
  TestDocument doc(pdf);
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  if (setup) setup(r);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  if (message != nullptr) *message = r.MessageText;
  return canvas.Calls;
}

// The grey levels filled, in order.
std::vector<std::string> Fills(const std::string& pdf, const std::function<void(TPDFRenderer&)>& setup,
                               std::string* message = nullptr) {
  // Only fill calls are kept, and the colour is the text between the 11 characters "FILL color="
  // and the next blank, so "FILL color=3355443 ..." gives "3355443".
  std::vector<std::string> fills;
  for (const std::string& call : Calls(pdf, setup, message))
    if (call.rfind("FILL color=", 0) == 0) fills.push_back(call.substr(11, call.find(' ', 11) - 11));
  return fills;
}

// Goes through the library's simple colour manager, CMYK to RGB and then to a packed colour, so
// the expected Link border colour is computed the same way the renderer's colour is.
int32_t CMYKColour(double c, double m, double y, double k) {
  TPDFSimpleColorManager manager;
  TPDFRGBValues rgb;
  manager.CMYKToRGB(TPDFCMYKValues{c, m, y, k}, rgb);
  return manager.RGBToColor(rgb);
}

// ShowText is overridden without calling the base, so no text is drawn; each of the run's
// ArrayOperandCount strings is popped and logged with "funnel " or "show " in front, depending on
// where it was routed.
class FunnelRecorder : public TPDFRenderer {
public:
  FunnelRecorder() : TPDFRenderer(nullptr) {}
  std::vector<std::string> Shown;

protected:
  void ShowText(bool ToFunnel) override {
    for (int32_t i = 0; i < Run->ArrayOperandCount; ++i) Shown.push_back((ToFunnel ? "funnel " : "show ") + PopText());
  }
};

}  // namespace

TEST(Annotations, FlagsSettingsAndOutputKindChooseWhatIsDrawn) {
  struct Case {
    const char* name;
    std::function<void(TPDFRenderer&)> setup;
    std::vector<std::string> fills;
  };
  // The recording canvas composites no blend mode: the highlight goes
  // under the content there, the others over it.
  const std::vector<Case> cases = {
      {"screen: highlight under the content, NoView, hidden left out", {}, {A, Content, C, D}},
      {"printer: Print set and Hidden clear", [](TPDFRenderer& r) { r.OutputKind = 4; }, {A, Content, B, C}},
      {"no field annotations", [](TPDFRenderer& r) { r.Settings.DrawFormFields = false; }, {A, Content, D}},
      {"no other annotations", [](TPDFRenderer& r) { r.Settings.DrawAnnotations = false; }, {Content, C}},
      {"form fields only: the widget alone", [](TPDFRenderer& r) { r.Settings.FormFieldsOnly = true; }, {C}},
  };
  // F 36 is NoView (32) plus Print (4), and F 6 is Hidden (2) plus Print. The Text note has no F,
  // so its Print bit is clear: the printer case drops it, while the screen case draws it as D. A
  // is grey 0.2 packed as 51 + 51*256 + 51*65536 = 3355443.
  const std::string pdf = PageWith("0 g 0 0 100 100 re f", "5 0 R 6 0 R 7 0 R 8 0 R 9 0 R", kObjects);
  for (const Case& c : cases) EXPECT_EQ(Fills(pdf, c.setup), c.fills) << c.name;

  // A page whose image fails keeps its highlight and loses the others.
  std::string message;
  // Only the highlight, the widget and the note are listed. The highlight's A fill comes before
  // the content, and the content's own fill comes before the failing Do. The widget and note fills
  // that would follow are absent, and MessageText carries the image error.
  const std::string failing = PageWith("0 g 0 0 100 100 re f /Bad Do", "5 0 R 7 0 R 8 0 R", kObjects);
  EXPECT_EQ(Fills(failing, {}, &message), (std::vector<std::string>{A, Content}));
  EXPECT_EQ(message, "Error rendering image");

  // A highlight whose appearance fails its image is reported, but the page
  // drew whole: the other annotations are drawn all the same.
  std::vector<std::string> failingHighlight = kObjects;
  // Index 5 of the vector is object 10, the highlight's appearance. It now runs "/Bad Do" before
  // its fill, yet the expectation still holds A, then C and D for the widget and the note.
  const std::string badHighlight = "0.2 g /Bad Do 0.2 g 0 0 40 40 re f";
  failingHighlight[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length " +
                        std::to_string(badHighlight.size()) + " >>\nstream\n" + badHighlight + "\nendstream";
  message.clear();
  EXPECT_EQ(Fills(PageWith("0 g 0 0 100 100 re f", "5 0 R 7 0 R 8 0 R", failingHighlight), {}, &message),
            (std::vector<std::string>{A, Content, C, D}));
  EXPECT_EQ(message, "Error rendering image");

  // A dictionary written out in Annots is drawn as one by reference is.
  const std::string direct = PageWith("", "<< /Subtype /Text /Rect [0 0 20 20] /AP << /N 13 0 R >> >> 8 0 R", kObjects);
  // Both entries are Text notes using appearance 13 (grey 0.8), so the written-out one and the
  // referenced one each give one D fill.
  EXPECT_EQ(Fills(direct, {}), (std::vector<std::string>{D, D}));
}

TEST(Annotations, HighlightsGoUnderTheContentWhereTheBitmapCannotBlendThem) {
  // The page paints itself white, then a black bar; a highlight over both
  // multiplies yellow onto them. Through GDI+ the page bitmap composites
  // the blend: the highlight lies over the content, the bar stays black and
  // the white turns yellow. The GDI canvas paints every fill opaque: the
  // highlight goes under the content, where the white page hides it and it
  // cannot cover the bar.
  const std::string appearance = "/GS0 gs 1 1 0 rg 0 0 80 40 re f";
  // The form's BBox is 80 x 40, the same size as the Rect (90 - 10 by 70 - 30), so the appearance
  // is drawn at scale 1. GS0 sets the Multiply blend mode for the yellow fill.
  const std::vector<std::string> objects = {
      "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [10 30 90 70] /AP << /N 6 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 80 40] /Resources << /ExtGState << /GS0 << /BM /Multiply >> >> "
      ">> /Length " +
          std::to_string(appearance.size()) + " >>\nstream\n" + appearance + "\nendstream",
  };
  // The page is filled white and then gets a black bar from x 20 to 80 and y 45 to 55. At 72 dpi
  // the bitmap is 100 pixels a side with rows counted downward. Pixel (50, 50) is page y 50,
  // inside the bar; row 36 is page y 64, inside the highlight but above the bar.
  std::string pdf = MakePdf(100, 100, "", "1 g 0 0 100 100 re f 0 g 20 45 60 10 re f", objects);
  pdf.insert(pdf.find("/Contents 4 0 R"), "/Annots [5 0 R] ");
  struct Case {
    const char* name;
    bool gdiPlus;
    pigmoratest::RGB besideTheBar;
  } cases[] = {
      {"GDI+: multiplied over the content", true, {255, 255, 0}},
      {"GDI: under the content", false, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    TestDocument doc(pdf);
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.OutputKind = 0;
    r.Dpi = 72;
    r.Settings.UseGDIPlus = c.gdiPlus;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "") << c.name;
    ASSERT_EQ(r.Bitmap->Width(), 100) << c.name;
    // The bar must stay black within a tolerance of 40 on both canvases, whichever side of the
    // content the highlight lands on.
    EXPECT_TRUE(pigmoratest::Near(pigmoratest::At(*r.Bitmap, 50, 50), {0, 0, 0}, 40))
        << c.name << " " << pigmoratest::At(*r.Bitmap, 50, 50);
    EXPECT_TRUE(pigmoratest::Near(pigmoratest::At(*r.Bitmap, 50, 36), c.besideTheBar, 40))
        << c.name << " " << pigmoratest::At(*r.Bitmap, 50, 36);
  }
}

TEST(Annotations, AppearanceIsFittedIntoTheRectangle) {
  struct Case {
    const char* name;
    std::string annotation;
    std::string appearance;
    std::string expected;  // the appearance's fill path, or "" when nothing is drawn
  };
  const std::string box = "0 0 80 80 re f";
  auto stream = [](const std::string& entries, const std::string& content) {
    return "<< /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream";
  };
  // The Rect is 40 wide and the BBox 80, so the appearance is drawn at half scale from 10 to 50.
  // The matrix turns the 80 x 40 box into a 40 x 80 one, which fits 10..50 by 10..90 at scale 1:
  // box corner (0, 0) lands at (50, 10) and (80, 0) at (50, 90).
  const std::vector<Case> cases = {
      {"box twice the rectangle: half scale", "/Rect [10 10 50 50]", stream("/BBox [0 0 80 80]", box),
       "M 10 10\nL 50 10\nL 50 50\nL 10 50\nH\nFILL"},
      {"reversed rectangle is ordered", "/Rect [50 50 10 10]", stream("/BBox [0 0 80 80]", box),
       "M 10 10\nL 50 10\nL 50 50\nL 10 50\nH\nFILL"},
      {"matrix turns the box, the fit follows", "/Rect [10 10 50 90]",
       stream("/BBox [0 0 80 40] /Matrix [0 1 -1 0 0 0]", "0 0 80 40 re f"),
       "M 50 10\nL 50 90\nL 10 90\nL 10 10\nH\nFILL"},
      {"state dictionary chosen by AS", "/Rect [10 10 50 50] /AS /On", "", "M 10 10\nL 50 10\nL 50 50\nL 10 50\nH\nFILL"},
      {"malformed Rect draws nothing", "/Rect [10 10 50]", stream("/BBox [0 0 80 80]", box), ""},
      {"BBox of no area draws nothing", "/Rect [10 10 50 50]", stream("/BBox [0 0 0 80]", box), ""},
  };
  for (const Case& c : cases) {
    // Object 5 is the annotation, 6 its appearance, and 7 a 1 x 1 square reachable only as the
    // /Off state. The AS case therefore shows /On picking 6, with the same half-scale path.
    std::vector<std::string> objects = {
        "<< /Type /Annot /Subtype /Square " + c.annotation + " /AP << /N " +
            (c.appearance.empty() ? std::string("<< /Off 7 0 R /On 6 0 R >>") : std::string("6 0 R")) + " >> >>",
        c.appearance.empty() ? stream("/BBox [0 0 80 80]", box) : c.appearance,
        stream("/BBox [0 0 80 80]", "0 0 1 1 re f"),
    };
    std::string all;
    for (const std::string& call : Calls(PageWith("", "5 0 R", objects), {})) all += call + "\n";
    // The appearance's path is what comes after the clip (which ends with H
    // and no paint) and ends in FILL.
    const size_t fill = all.find("FILL");
    if (c.expected.empty()) {
      EXPECT_EQ(fill, std::string::npos) << c.name << all;
      continue;
    }
    ASSERT_NE(fill, std::string::npos) << c.name;
    // The last "M " before the first FILL is the start of the filled path; anything drawn before
    // it, such as the clip, is skipped, and the slice runs through the four letters of FILL.
    const size_t start = all.rfind("M ", fill);
    EXPECT_EQ(all.substr(start, fill + 4 - start), c.expected) << c.name << "\n" << all;
  }
}

TEST(Annotations, LinkBordersWithoutAppearance) {
  struct Case {
    const char* name;
    std::string entries;
    std::string stroke;  // the STROKE call, "" when nothing is stroked
  };
  const std::string tail = " cap=0 join=0 miter=0 ";
  const std::vector<Case> cases = {
      {"Border [0 0 0] draws nothing", "/Border [0 0 0]", ""},
      {"red, two units", "/C [1 0 0] /Border [0 0 2]", "STROKE color=255 width=2" + tail + "dash=[] offset=0 alpha=1"},
      {"black and one unit by default", "", "STROKE color=0 width=1" + tail + "dash=[] offset=0 alpha=1"},
      {"grey from one number, dash from BS written twice", "/C [0.5] /BS << /W 3 /D [4.7] >>",
       "STROKE color=8421504 width=3" + tail + "dash=[4,4] offset=0 alpha=1"},
      {"CMYK colour through the colour manager", "/C [0 1 1 0]",
       "STROKE color=" + std::to_string(CMYKColour(0, 1, 1, 0)) + " width=1" + tail + "dash=[] offset=0 alpha=1"},
      {"empty C: width 0", "/C []", ""},
      {"fourth Border element not an array: width 0", "/Border [0 0 2 1]", ""},
      {"fourth Border element an array is the dash", "/Border [0 0 2 [3 1]]",
       "STROKE color=0 width=2" + tail + "dash=[3,1] offset=0 alpha=1"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> objects = {"<< /Type /Annot /Subtype /Link /Rect [10 20 60 40] " + c.entries +
                                              " >>"};
    std::vector<std::string> strokes;
    std::string path;
    // Moves and lines are gathered from every call whether or not a stroke follows, so the outline
    // can be checked separately from the STROKE call.
    for (const std::string& call : Calls(PageWith("", "5 0 R", objects), {})) {
      if (call.rfind("STROKE", 0) == 0) strokes.push_back(call);
      if (call[0] == 'M' || call[0] == 'L') path += call + ";";
    }
    // The rectangle 10..60 by 20..40 is traced in every case, including those where the width is 0
    // and nothing is stroked.
    EXPECT_EQ(path, "M 10 20;L 10 40;L 60 40;L 60 20;") << c.name;
    EXPECT_EQ(strokes, c.stroke.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.stroke}) << c.name;
  }
}

TEST(Annotations, StampsWithoutAppearanceShowTheStandardPictures) {
  struct Case {
    const char* name;
    std::string entries;
    std::string colour;  // the stamp's own colour
  };
  // Colours are packed with red in the low byte: Approved is R 64, G 242, B 0, and Sold is G 128,
  // B 255. "/approved" differs from "/Approved" only in case, and it still falls back to the red
  // Draft.
  const std::vector<Case> cases = {
      {"no Name: Draft, red", "", "255"},
      {"Approved: green", "/Name /Approved", std::to_string(64 + 242 * 256)},
      {"Sold: blue", "/Name /Sold", std::to_string(128 * 256 + 255 * 65536)},
      {"unknown name: Draft", "/Name /approved", "255"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> objects = {"<< /Type /Annot /Subtype /Stamp /Rect [10 10 130 42] " + c.entries +
                                              " >>"};
    std::vector<std::string> fills = Fills(PageWith("", "5 0 R", objects), {});
    ASSERT_FALSE(fills.empty()) << c.name;
    // 13421772 is grey 204 in every channel.
    EXPECT_EQ(fills.front(), "13421772") << c.name;  // the grey shadow first
    EXPECT_EQ(fills.back(), c.colour) << c.name;
  }
}

TEST(Annotations, AppearanceTextReachesTheFunnelAfterThePageText) {
  const std::string content = "BT (page) Tj ET";
  const std::string appearance = "BT (field) Tj ET";
  // Object 7 shares appearance 6 but has F 2 (Hidden), so only object 5's "(field)" reaches the
  // recorder, after the page's "(page)".
  const std::vector<std::string> objects = {
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 20 20] /AP << /N 6 0 R >> >>",
      "<< /Subtype /Form /BBox [0 0 20 20] /Length " + std::to_string(appearance.size()) + " >>\nstream\n" +
          appearance + "\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /F 2 /Rect [0 0 20 20] /AP << /N 6 0 R >> >>",
  };
  TestDocument doc(PageWith(content, "5 0 R 7 0 R", objects));
  FunnelRecorder r;
  doc.Attach(r);
  // With OutputKind 5 both strings are expected to arrive through the funnel; no canvas is passed
  // to RenderContent.
  r.OutputKind = 5;
  r.RenderContent(nullptr, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.Shown, (std::vector<std::string>{"funnel (page)", "funnel (field)"}));
}

TEST(Annotations, AppearancesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  auto stream = [](const std::string& entries, const std::string& content) {
    return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
           " >>\nstream\n" + content + "\nendstream";
  };
  // The third annotation's 20 x 20 BBox, turned by its matrix, still spans 20 x 20 but is fitted
  // into a 20 x 40 Rect, so the fit stretches it to twice its height.
  const std::vector<std::string> objects = {
      "<< /Type /Annot /Subtype /Square /F 4 /Rect [10 60 90 80] /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Square /F 4 /Rect [20 10 60 50] /AP << /N 9 0 R >> >>",
      "<< /Type /Annot /Subtype /Square /F 4 /Rect [70 10 90 50] /AP << /N 10 0 R >> >>",
      stream("/BBox [0 0 80 20]", "1 1 0 rg 0 0 80 20 re f"),
      stream("/BBox [0 0 80 80]", "0 0 1 RG 8 w 4 4 72 72 re S 1 0 0 rg 20 20 40 40 re f"),
      stream("/BBox [-10 -10 10 10] /Matrix [0 1 -1 0 0 0]", "0 0.6 0 rg -10 -10 20 10 re f 0 g -10 0 20 10 re f"),
  };
  std::string pdf = pageoracle::Pdf(100, 100, "", "0.5 g 30 85 40 10 re f", objects, "/Annots [5 0 R 6 0 R 7 0 R]");
  // Our rendering is compared at 72 and 144 dpi.
  for (int dpi : {72, 144}) pageoracle::ExpectAlike("annotations", pageoracle::Ours(pdf, dpi), pdf, dpi, true);
  // When Ghostscript is present, the EPS this library writes for the page is also compared, at 72
  // dpi.
  if (testsupport::HaveProgram("gs"))
    pageoracle::ExpectAlike("annotations eps", pageoracle::GhostscriptOfOurEps(pdf), pdf, 72, false);
}
