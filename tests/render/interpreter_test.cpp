// The content-stream interpreter: tokens, operands, graphics state, text
// state, line style and colour, read off a recording backend and the calls
// the interpreter makes into work that lies elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Messages.h"
#include "render_test_helpers.h"

using rendertest::RecordingCanvas;
using rendertest::RecordingRenderer;
using rendertest::TestDocument;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// Interprets content as a string object; the canvas log and the events.
struct TextRun {
  explicit TextRun(const std::string& content, double dpi = 72) {
    renderer.Dpi = dpi;
    renderer.Structure = &renderer.store;
    renderer.RunText(content, canvas);
  }
  RecordingRenderer renderer;
  RecordingCanvas canvas;
  std::string Calls() const { return canvas.Text(); }
  std::string Events() const { return Joined(renderer.Events); }
};

// Interprets the content of a one-page PDF with the resources and extra
// objects (numbered from 5), in the given output kind.
struct PageRun {
  PageRun(const std::string& resources, const std::string& content, const std::vector<std::string>& extra = {},
          uint8_t kind = 0)
      : doc(pigmoratest::MakePdf(200, 200, resources, content, extra)) {
    doc.Attach(renderer);
    renderer.OutputKind = kind;
    renderer.Dpi = 72;
    if (kind == 3) renderer.EPSWriter->BeginDocument(0, 0, 200, 200);
    renderer.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  }
  TestDocument doc;
  RecordingRenderer renderer;
  RecordingCanvas canvas;
  std::string Calls() const { return canvas.Text(); }
  std::string Events() const { return Joined(renderer.Events); }
  std::string Eps() const { return renderer.EPSWriter->Lines.GetAllText(); }
};

}  // namespace

TEST(InterpreterTokens, LastByteAndDelimiterRules) {
  struct Case {
    const char* content;
    const char* expected;  // part of the canvas log, or "" for "no paint"
  } cases[] = {
      // The content's last byte is read wherever it stands.
      {"0 0 10 10 re f", "FILL"},
      {"0 0 10 10 re\nf\n", "FILL"},
      {"0 0 10 10 re[]f", "FILL"},
      {"0 0 10 10 re f%", "FILL"},
      // Comments run to the end of their line and are not operators.
      {"% a comment\n0 0 10 10 re f", "M 0 0\nL 10 0"},
      {"0 0 10 10 re % f\n", ""},
      {"0 0 10 10 re%f\rn 5 5 m 6 6 l S", "M 5 5"},
      // Numbers: no plus sign, no exponent, a bare fraction.
      {"+5 7 m 1 1 l S", "M 0 7"},
      {".5 1e3 m 1 1 l S", "M 0.5 1"},
      // A name runs into the next name's slash; strings keep nesting.
      {"(a(b)c) 3 4 m 1 1 l S", "M 3 4"},
  };
  for (const Case& c : cases) {
    TextRun run(c.content);
    if (*c.expected)
      EXPECT_TRUE(Has(run.Calls(), c.expected)) << c.content << "\n" << run.Calls();
    else
      EXPECT_FALSE(Has(run.Calls(), "FILL")) << c.content << "\n" << run.Calls();
    EXPECT_EQ(run.renderer.MessageText, "") << c.content;
  }
}

TEST(InterpreterTokens, TextOperatorsTakeTheirOperands) {
  struct Case {
    const char* content;
    const char* events;
  } cases[] = {
      {"BT /F1 12 Tf ET", ""},  // no resources: nothing to select
      {"BT 10 20 Td (a(b)c) Tj ET", "show (a(b)c) tm 10,20 tc 0 tw 0\n"},
      {"BT [(a) -20 (b)] TJ ET", "show (a)|-20|(b) tm 0,0 tc 0 tw 0\n"},
      {"BT [] TJ ET", ""},
      {"BT <414243> Tj ET", "show <414243> tm 0,0 tc 0 tw 0\n"},
      {"BT 14 TL 5 50 Td (x) ' ET", "show (x) tm 5,36 tc 0 tw 0\n"},
      {"BT 14 TL 5 50 Td (x)'", "show (x) tm 5,36 tc 0 tw 0\n"},
      {"BT 1 2 (x) \" ET", "show (x) tm 0,0 tc 2 tw 1\n"},
      {"BT 3 4 TD T* (y) Tj ET", "show (y) tm 3,8 tc 0 tw 0\n"},
      {"BT 1 0 0 1 7 8 Tm (z) Tj ET", "show (z) tm 7,8 tc 0 tw 0\n"},
      {"(a\\)b) Tj", "show (a\\)b) tm 0,0 tc 0 tw 0\n"},
      {"/Name <</MCID 3>> BDC EMC /Tag BMC EMC /X0 Do /Sh1 sh",
       "bmc /Name <</MCID 3>>\nemc\nbmc /Tag \nemc\ndo /X0 fill DeviceGray stroke DeviceGray\nsh /Sh1\n"},
  };
  for (const Case& c : cases) {
    TextRun run(c.content);
    EXPECT_EQ(run.Events(), c.events) << c.content;
  }
}

TEST(InterpreterTokens, FontSelectionThroughResourcesAndExtGState) {
  const std::string resources =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 12 0 R /Two#20words 12 0 R >> "
      "/ExtGState << /G1 << /Type /ExtGState /Font [12 0 R 24] >> /G#232 << /Font [12 0 R 30] >> >>";
  struct Case {
    const char* content;
    const char* events;
  } cases[] = {
      {"BT /F1 12 Tf ET", "font dict /F1 size 12\n"},
      {"BT /F2 9 Tf ET", "font ref 12 0 R size 9\n"},
      {"BT /F1/F2 9 Tf ET", "font ref 12 0 R size 9\n"},
      {"BT 12 Tf ET", ""},
      {"/G1 gs", "font ref 12 0 R size 24\n"},
      {"q /F1 8 Tf Q", "font dict /F1 size 8\n"},
      // Names with escapes find the resources their decoded names key.
      {"BT /Two#20words 7 Tf ET", "font ref 12 0 R size 7\n"},
      {"BT /Two#2 7 Tf ET", ""},
      {"/G#232 gs", "font ref 12 0 R size 30\n"},
  };
  for (const Case& c : cases) {
    PageRun run(resources, c.content);
    // The recording canvas blends nothing: the page's highlights come before
    // its content, its other annotations after it.
    EXPECT_EQ(run.Events(), "annots highlight\n" + std::string(c.events) + "annots other\n") << c.content;
    // Selecting through a reference's text leaves the document's store as
    // it was.
    const int32_t objects = run.doc.store.Count();
    run.renderer.RenderContent(&run.canvas, run.doc.Page(), std::string(), nullptr);
    EXPECT_EQ(run.doc.store.Count(), objects) << c.content;
  }
}

TEST(InterpreterState, SaveRestoreAndMatrix) {
  struct Case {
    const char* content;
    const char* calls;
  } cases[] = {
      // A path built on under another matrix is first mapped onto it, as
      // if built under it from the start.
      {"q 2 0 0 2 0 0 cm 1 1 m Q 1 1 m", "N\nM 2 2\nN\nM 1 1\nM 1 1\n"},
      // Unbalanced: the extra Q keeps the state it has.
      {"q q 3 0 0 3 0 0 cm Q Q Q 1 1 m", "N\nM 1 1\n"},
      {"1 0 0 1 5 6 cm 2 0 0 2 0 0 cm 1 1 m", "N\nM 7 8\n"},
      // The current point is device space and follows re's first corner.
      {"2 0 0 2 0 0 cm 1 1 4 4 re 3 3 5 5 v", "N\nM 2 2\nL 10 2\nL 10 10\nL 2 10\nH\nC 2 2 6 6 10 10\n"},
      {"0 0 m 1 2 3 4 y", "N\nM 0 0\nC 1 2 3 4 3 4\n"},
  };
  for (const Case& c : cases) {
    TextRun run(c.content);
    EXPECT_EQ(run.Calls(), c.calls) << c.content;
  }
}

TEST(InterpreterState, LineStyleReachesTheCanvas) {
  struct Case {
    const char* content;
    double dpi;
    const char* stroke;
  } cases[] = {
      {"[3] 0 d 0 0 m 9 0 l S", 72, "width=1 cap=0 join=0 miter=10 dash=[3,3] offset=0"},
      {"4 w [1 2 3] 2 d 0 0 m 9 0 l S", 72, "width=4 cap=0 join=0 miter=10 dash=[0.25,0.5,0.75,0.25,0.5,0.75] offset=0.5"},
      {"[3] 0 d [] 0 d 0 0 m 9 0 l S", 72, "dash=[] offset=0"},
      {"0 w 0 0 m 9 0 l S", 150, "width=0.48 "},
      {"1500 w 0 0 m 9 0 l S", 72, "width=1 "},
      // Over 1000 is too wide only when the page shows the line over 1000
      // points wide too; then it is one point, whatever the units. 12700
      // units under 1/12700 are one point and stay.
      {"2500 w [3] 0 d 0 0 m 9 0 l S", 144, "width=2 cap=0 join=0 miter=10 dash=[1.5,1.5] offset=0"},
      {"12700 w 0.0000787402 0 0 0.0000787402 0 0 cm 0 0 m 9 0 l S", 72, "width=1 "},
      {"0.0000787402 0 0 0.0000787402 0 0 cm 25400 w [12700] 0 d 0 0 m 9 0 l S", 72,
       "width=2 cap=0 join=0 miter=10 dash=[0.5,0.5] offset=0"},
      {"0.5 0 0 0.5 0 0 cm 1800 w 0 0 m 9 0 l S", 72, "width=900 "},
      {"0.5 0 0 0.5 0 0 cm 2002 w 0 0 m 9 0 l S", 72, "width=1 "},
      {"4 0 0 4 0 0 cm 500 w 0 0 m 9 0 l S", 72, "width=2000 "},
      {"1 J 2 j 3 M 0 0 m 9 0 l S", 72, "cap=1 join=2 miter=3 "},
      {"2 0 0 3 0 0 cm 2 w 0 0 m 9 0 l S", 72, "width=6 "},
      {"2 0 0 2 0 0 cm 2 w 0 0 m 9 0 l S", 72, "width=4 "},
      // Turned a quarter, or an eighth, the width keeps its scale.
      {"0 3 -3 0 0 0 cm 2 w 0 0 m 9 0 l S", 72, "width=6 "},
      {"0.6 0.8 -0.8 0.6 0 0 cm 5 w 0 0 m 9 0 l S", 72, "width=5 "},
      {"/Perceptual ri 0 0 m 9 0 l S", 72, "width=1 "},
  };
  for (const Case& c : cases) {
    TextRun run(c.content, c.dpi);
    EXPECT_TRUE(Has(run.Calls(), c.stroke)) << c.content << "\n" << run.Calls();
  }
  // A line of no length is made a hundredth of the line width long.
  TextRun dot("2 w 1 J 10 10 m 10 10 l S");
  EXPECT_TRUE(Has(dot.Calls(), "M 10 10\nL 9.98 9.98\nSTROKE")) << dot.Calls();
}

TEST(InterpreterState, PaintingOperators) {
  struct Case {
    const char* op;
    const char* calls;
  } cases[] = {
      {"S", "STROKE"},     {"s", "H\nSTROKE"},           {"f", "FILL color=0 rule=1"},
      {"F", "FILL color=0 rule=1"}, {"f*", "FILL color=0 rule=2"}, {"B", "FILLSTROKE color=0 rule=1"},
      {"B*", "FILLSTROKE color=0 rule=2"}, {"b", "H\nFILLSTROKE color=0 rule=1"}, {"b*", "H\nFILLSTROKE color=0 rule=2"},
  };
  for (const Case& c : cases) {
    TextRun run(std::string("0 0 m 5 0 l 5 5 l ") + c.op);
    EXPECT_TRUE(Has(run.Calls(), std::string("L 5 5\n") + c.calls)) << c.op << "\n" << run.Calls();
  }
  TextRun ended("0 0 m 5 5 l n 0 0 m 5 5 l W n");
  EXPECT_EQ(ended.Calls(), "N\nM 0 0\nL 5 5\nN\nM 0 0\nL 5 5\n");
}

TEST(InterpreterColor, DeviceColoursAndCommands) {
  struct Case {
    const char* content;
    int32_t fill;
    const char* eps;
  } cases[] = {
      {"1 0 0 rg", 255, "1 0 0 setrgbcolor"},
      {"0.5 g", 0x808080, "0.5 setgray"},
      {"0.25 0.5 0.75 rg", 64 + 128 * 256 + 191 * 65536, "0.25 0.5 0.75 setrgbcolor"},
      {"0 0 0 1 k", -1, "0 0 0 1 setcmykcolor"},
      {"/DeviceRGB cs 0 1 0 sc", 255 * 256, "0 1 0 setrgbcolor"},
      {"/DeviceGray cs 2 sc", 0xFFFFFF, "2 setgray"},
      // Colour operators after d1 change nothing.
      {"0 0 0 0 0 0 d1 1 0 0 rg", 0, "0 setgray"},
  };
  for (const Case& c : cases) {
    TextRun run(std::string(c.content) + " 0 0 1 1 re f");
    if (c.fill >= 0) {
      EXPECT_TRUE(Has(run.Calls(), "FILL color=" + std::to_string(c.fill) + " ")) << c.content << "\n" << run.Calls();
    }
    PageRun eps("", std::string(c.content) + " 0 0 1 1 re f", {}, 3);
    EXPECT_TRUE(Has(eps.Eps(), c.eps)) << c.content << "\n" << eps.Eps();
  }
  TextRun stroke("0 0 1 RG 1 w 0 0 m 1 1 l S");
  EXPECT_TRUE(Has(stroke.Calls(), "STROKE color=16711680 ")) << stroke.Calls();
  // A glyph procedure with d1 paints in the text's one colour: the fill
  // colour, or the stroke colour for text that is only stroked.
  TextRun glyph("0 0 1 RG 1 0 0 rg 0 0 0 0 0 0 d1 1 w 0 0 m 1 1 l S");
  EXPECT_TRUE(Has(glyph.Calls(), "STROKE color=255 ")) << glyph.Calls();
  TextRun strokedText("0 0 1 RG 1 0 0 rg 1 Tr 0 0 0 0 0 0 d1 0 0 1 1 re f");
  EXPECT_TRUE(Has(strokedText.Calls(), "FILL color=16711680 ")) << strokedText.Calls();
}

TEST(InterpreterColor, ColourSpaceResources) {
  const std::string resources =
      "/ColorSpace << /ICC4 [/ICCBased 5 0 R] /ICC2 [/ICCBased 6 0 R] /ICCAlt [/ICCBased 7 0 R] "
      "/CalRGB [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /CalGray [/CalGray << /WhitePoint [0.95 1 1.09] >>] "
      "/Sep [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] "
      "/Sep2 [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] "
      "/Idx [/Indexed /DeviceRGB 255 8 0 R] /Pat [/Pattern /DeviceRGB] /Named /DeviceCMYK >>";
  std::string palette(768, '\0');
  palette[44 * 3] = static_cast<char>(10);
  palette[44 * 3 + 1] = static_cast<char>(20);
  palette[44 * 3 + 2] = static_cast<char>(30);
  const std::vector<std::string> extra = {
      "<< /N 4 /Length 0 >>\nstream\n\nendstream",
      "<< /N 2 /Length 0 >>\nstream\n\nendstream",
      "<< /N 3 /Alternate /DeviceGray /Length 0 >>\nstream\n\nendstream",
      "<< /Length 768 >>\nstream\n" + palette + "\nendstream",
  };
  struct Case {
    const char* content;
    const char* key;  // the fill key, by its start
    int32_t fill;     // -1: not checked
  } cases[] = {
      {"/ICC4 cs 0 0 0 1 sc", "DeviceCMYK", -1},
      {"/ICC2 cs 1 0 0 sc", "DeviceRGB", 255},
      {"/ICCAlt cs 1 sc", "DeviceGray", 0xFFFFFF},
      {"/CalRGB cs 0 0 1 sc", "DeviceRGB", 0xFF0000},
      {"/CalGray cs 1 sc", "DeviceGray", 0xFFFFFF},
      {"/Named cs 0 0 0 0 sc", "DeviceCMYK", -1},
      {"/Missing cs 0 1 0 sc", "DeviceRGB", 0xFF00},
      {"/Idx cs 300 sc", "Indexed", 10 + 20 * 256 + 30 * 65536},
      {"/Pat cs /P0 scn", "Pattern[DeviceRGB]:/P0", 0xFFFFFF},
      {"/Pattern cs /P1 scn /P2 scn", "Pattern:/P2", 0xFFFFFF},
      {"/Sep cs 0 sc", "Separation1476395008", -1},
  };
  for (const Case& c : cases) {
    PageRun run(resources, std::string(c.content) + " /X Do 0 0 1 1 re f", extra);
    EXPECT_TRUE(Has(run.Events(), std::string("do /X fill ") + c.key)) << c.content << "\n" << run.Events();
    if (c.fill >= 0) {
      EXPECT_TRUE(Has(run.Calls(), "FILL color=" + std::to_string(c.fill) + " ")) << c.content << "\n" << run.Calls();
    }
  }
  // One Separation object per resource name, reused when named again.
  PageRun twice(resources, "/Sep cs /Sep cs /Sep2 cs 1 sc 0 0 1 1 re f", extra);
  EXPECT_EQ(twice.renderer.SeparationSpaces.size(), 2u);
}

TEST(InterpreterState, ExtGStateEntries) {
  const std::string resources =
      "/ExtGState << /A << /LW 3 /LC 1 /LJ 2 /ML 4 /D [[2 1] 1] /CA 0.5 /ca 0.25 /BM /Multiply >> "
      "/Wrong << /Type /Pattern /LW 9 >> >>";
  PageRun run(resources, "/A gs 0 0 m 5 5 l B /Wrong gs /Missing gs 0 0 m 5 5 l S");
  const std::string calls = run.Calls();
  EXPECT_TRUE(Has(calls, "FILLSTROKE color=0 rule=1 alpha=0.25 color=0 width=3 cap=1 join=2 miter=4 "
                         "dash=[0.666667,0.333333] offset=0.333333 alpha=0.5"))
      << calls;
  EXPECT_TRUE(Has(calls, "STROKE color=0 width=3 ")) << calls;
  EXPECT_EQ(run.renderer.MessageText, "");
}

TEST(InterpreterEps, PathsAndStateAreWrittenInUserSpace) {
  PageRun run("", "q 2 0 0 2 10 10 cm 1 0 0 RG 3 w 0 0 m 5 5 l h S 0 0 4 4 re b Q 0 0 m 1 1 l s", {}, 3);
  const std::string eps = run.Eps();
  EXPECT_TRUE(Has(eps, "2 0 0 2 10 10")) << eps;  // the concat line
  EXPECT_EQ(run.renderer.Matrix.A, 1);            // the renderer's matrix stays
  // h between m and S is not written; b and s write their close.
  const size_t stroke = eps.find("s\r\n");
  ASSERT_NE(stroke, std::string::npos) << eps;
  EXPECT_FALSE(Has(eps.substr(0, stroke), "h\r\n")) << eps;
  EXPECT_TRUE(Has(eps.substr(stroke), "h\r\n")) << eps;
}

TEST(InterpreterFailures, HostileContentIsBounded) {
  struct Case {
    std::string content;
    bool error;
    const char* calls;  // a part of the canvas log
  } cases[] = {
      {std::string(300000 * 2, ' ').replace(0, 0, "") + "0 0 m", false, "M 0 0"},
      {[] {
         std::string s;
         for (int i = 0; i < 300000; ++i) s += "1 ";
         return s + "7 8 m";
       }(),
       false, "M 7 8"},
      {std::string(100000, '[') + std::string(100000, ']') + " 1 2 m", false, "M 1 2"},
      {[] {
         std::string s;
         for (int i = 0; i < 6000; ++i) s += "q ";
         s += "2 0 0 2 0 0 cm ";
         for (int i = 0; i < 6000; ++i) s += "Q ";
         return s + "1 1 m";
       }(),
       false, "M 1 1"},
      {"(unterminated 1 2 m", false, ""},
      {"<<unterminated 1 2 m", false, ""},
      {"<abc 1 2 m", false, ""},
      {std::string(400, '9') + " 0 m", true, ""},
      {[] {
         const std::string big(308, '9'), cm = big + " 0 0 " + big + " 0 0 cm ";
         return cm + cm + "1 1 m 2 w 1 1 l S 0 0 5 5 re f";
       }(),
       false, "STROKE"},
  };
  for (const Case& c : cases) {
    TextRun run(c.content);
    EXPECT_EQ(!run.renderer.MessageText.empty(), c.error) << c.content.substr(0, 40) << run.renderer.MessageText;
    EXPECT_TRUE(Has(run.Calls(), c.calls)) << c.content.substr(0, 40) << "\n" << run.Calls().substr(0, 200);
  }
}

TEST(InterpreterFailures, ExceptionStopsThePageWithItsPosition) {
  PageRun run("", "0 0 m 1 1 l S " + std::string(400, '9') + " w 5 5 m");
  EXPECT_TRUE(Has(run.renderer.MessageText, "Rendering exception: ")) << run.renderer.MessageText;
  EXPECT_TRUE(Has(run.renderer.MessageText, "\r\nToken position 417")) << run.renderer.MessageText;
  EXPECT_FALSE(Has(run.Calls(), "M 5 5"));
  // The ordinary annotations are left out; the highlights, drawn before
  // the content, stay.
  EXPECT_EQ(run.Events(), "annots highlight\n");
}

TEST(InterpreterProgress, MessagesRiseFrom2000To2100) {
  std::vector<intptr_t> values;
  HWND window = RegisterMessageWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    EXPECT_EQ(msg, 0x401u);
    EXPECT_EQ(wParam, 7u);
    values.push_back(lParam);
    return 0;
  });
  std::string content;
  while (content.size() < 10000) content += "1 2 m 3 4 l S\n";
  content.resize(10000);
  RecordingRenderer renderer;
  renderer.Settings.ProgressWindow = WindowToValue(window);
  renderer.Settings.ProgressMessage = 0x401;
  renderer.Settings.ProgressWParam = 7;
  RecordingCanvas canvas;
  renderer.RunText(content, canvas);
  UnregisterMessageWindow(window);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), 2000);
  EXPECT_EQ(values.back(), 2100);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
}

TEST(InterpreterContent, ContentArraysAndStreamHooks) {
  // The page's content is split over two streams between an operator's
  // operands and the operator; the streams are joined with a blank.
  std::string pdf = pigmoratest::MakePdf(100, 100, "", "0 0 10 10 re", {"<< /Length 1 >>\nstream\nf\nendstream"});
  pdf.replace(pdf.find("/Contents 4 0 R"), 15, "/Contents [4 0 R 5 0 R 6 0 R]");
  TestDocument doc(pdf);
  RecordingRenderer renderer;
  doc.Attach(renderer);
  std::vector<std::string> hooks;
  auto note = [&](const char* what) {
    return [&hooks, what](TPDFStream*, TPDFObject* ref) {
      hooks.push_back(std::string(what) + " " + std::to_string(static_cast<TPDFIndRef*>(ref)->RefObjectNumber()));
    };
  };
  renderer.OnDecryptStream = note("decrypt");
  renderer.OnEncryptStream = note("encrypt");
  RecordingCanvas canvas;
  renderer.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  EXPECT_TRUE(Has(canvas.Text(), "H\nFILL")) << canvas.Text();
  EXPECT_EQ(Joined(hooks), "decrypt 4\nencrypt 4\ndecrypt 5\nencrypt 5\n");

  // Content text in place of the page's own; a stream without its
  // reference gives nothing.
  RecordingCanvas replaced;
  renderer.RenderContent(&replaced, doc.Page(), "1 2 m", nullptr);
  EXPECT_EQ(replaced.Text(), "N\nM 1 2\n");
  RecordingCanvas unreferenced;
  renderer.RenderContent(&unreferenced, doc.Find(4), std::string(), nullptr);
  EXPECT_EQ(unreferenced.Text(), "");
  RecordingCanvas referenced;
  renderer.RenderContent(&referenced, doc.Find(4), std::string(), doc.store.NewIndRef(4, 0));
  EXPECT_TRUE(Has(referenced.Text(), "L 0 10\nH\n")) << referenced.Text();
}

// However a page's content is split over the streams of its array, plain
// or compressed, with its largest part first, between or last, and with
// items that are no stream among them, it draws as the same content in one
// stream does.
TEST(InterpreterContent, SplitContentDrawsAsOneStream) {
  std::string line = "0 0 m";
  for (int i = 1; i < 2000; ++i)
    line += " " + std::to_string(i % 97) + "." + std::to_string(i % 10) + " " + std::to_string(i % 89) + " l";
  line += " S";
  struct Part {
    std::string text;
    bool compressed;
  };
  auto stream = [](const Part& p) {
    const std::string data = p.compressed ? EncodeFlateString(p.text) : p.text;
    return "<< /Length " + std::to_string(data.size()) + (p.compressed ? " /Filter /FlateDecode" : "") +
           " >>\nstream\n" + data + "\nendstream";
  };
  const std::vector<std::vector<Part>> cases = {
      {{"q 1 0 0 RG 2 w", false}, {line, false}, {"Q 0 0 10 10 re f", false}},
      {{"q 1 0 0 RG 2 w", true}, {line, true}, {"Q 0 0 10 10 re f", false}},
      {{"q", false}, {"1 0 0 RG 2 w", true}, {line + " Q 0 0 10 10 re f", false}},
      {{"q 1 0 0 RG 2 w " + line, false}, {"Q", true}, {"0 0 10 10 re f", true}},
      {{"q 1 0 0 RG 2 w " + line, true}, {"", false}, {"Q 0 0 10 10 re f", false}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    std::string joined;
    std::vector<std::string> objects;
    std::string contents = "/Contents [";
    for (const Part& p : cases[c]) {
      joined += p.text + " ";
      objects.push_back(stream(p));
      contents += std::to_string(4 + objects.size()) + " 0 R 4 ";  // a number between: no stream
    }
    const PageRun whole("", joined);
    std::string pdf = pigmoratest::MakePdf(100, 100, "", "", objects);
    pdf.replace(pdf.find("/Contents 4 0 R"), 15, contents + "]");
    TestDocument doc(pdf);
    RecordingRenderer renderer;
    doc.Attach(renderer);
    renderer.Dpi = 72;
    RecordingCanvas canvas;
    renderer.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
    EXPECT_TRUE(Has(whole.Calls(), "FILL")) << c;
    EXPECT_EQ(canvas.Text(), whole.Calls()) << "case " << c;
    EXPECT_EQ(Joined(renderer.Events), whole.Events()) << "case " << c;
  }
}

TEST(InterpreterContent, FormFieldsOnlySkipsPageContent) {
  for (bool inAnnotation : {false, true}) {
    RecordingRenderer renderer;
    renderer.Settings.FormFieldsOnly = true;
    renderer.InAnnotation = inAnnotation;
    RecordingCanvas canvas;
    renderer.RunText("0 0 5 5 re f", canvas);
    EXPECT_EQ(Has(canvas.Text(), "FILL"), inAnnotation);
  }
}

namespace {

// A renderer whose XObjects are content strings run as nested
// interpretations that start from the caller's state, as forms do.
class NestingRenderer : public RecordingRenderer {
public:
  std::string Form;
  TPDFPigmora* Target = nullptr;

protected:
  void DrawXObject(const std::string& Name) override {
    if (Name == "/Bad") {  // as an image that fails to decode
      MessageText = "Error rendering image";
      return;
    }
    const TPDFMatrix saved = Matrix;
    SavedState = Run->State;
    InheritState = true;
    RenderContent(Target, store.NewString(Form, false), std::string(), nullptr);
    Matrix = saved;
  }
};

}  // namespace

TEST(InterpreterContent, NestedRunsStartFromTheCallersStateAndLeaveItAlone) {
  NestingRenderer renderer;
  RecordingCanvas canvas;
  renderer.Target = &canvas;
  renderer.Form = "0 0 1 rg 2 0 0 2 0 0 cm 0 0 1 1 re f q";
  renderer.RunText("1 0 0 rg 3 0 0 3 0 0 cm /Fm Do 0 0 1 1 re f", canvas);
  // The form fills blue through both matrices; the page then fills red
  // through its own, and the form's unbalanced q is the form's affair.
  EXPECT_EQ(canvas.Text(),
            "N\nM 0 0\nL 6 0\nL 6 6\nL 0 6\nH\nFILL color=16711680 rule=1 alpha=1\n"
            "N\nM 0 0\nL 3 0\nL 3 3\nL 0 3\nH\nFILL color=255 rule=1 alpha=1\n");
  EXPECT_FALSE(renderer.InheritState);
  EXPECT_EQ(renderer.Run, nullptr);
  // A nested run keeps the message text that an earlier image left.
  renderer.Form = "";
  renderer.RunText("/Fm Do /Bad Do", canvas);
  EXPECT_EQ(renderer.MessageText, "Error rendering image");
  renderer.RunText("/Bad Do /Fm Do", canvas);
  EXPECT_EQ(renderer.MessageText, "Error rendering image");
}

TEST(InterpreterContent, ContentThatDrawsItselfEnds) {
  NestingRenderer renderer;
  RecordingCanvas canvas;
  renderer.Target = &canvas;
  renderer.Form = "0 0 m 1 1 l S /Fm Do";
  renderer.RunText("/Fm Do", canvas);
  size_t strokes = 0;
  for (const std::string& call : canvas.Calls) strokes += call.rfind("STROKE", 0) == 0;
  EXPECT_EQ(strokes, static_cast<size_t>(kRendererMaxNesting - 1));
  EXPECT_EQ(renderer.NestingDepth, 0);
}

TEST(InterpreterTokens, ContentReadAgainFromItsTapePaintsAlike) {
  // A content run on a tape writes its tokens down; the next run on it reads
  // them back instead of the content's bytes (the second content here is
  // another, unread), and makes the same calls. Inline image data is no
  // token: a content holding one is read anew each time.
  struct Case {
    const char* name;
    std::string content;
    bool replays;
  };
  const std::vector<Case> cases = {
      {"paths, arrays, strings and dictionaries",
       "q 1 0 0 rg [3 1] 0 d 2 w 0 0 m 10 10 l S /Span <</ActualText (x\\)y)>> BDC 1 1 5 5 re f EMC "
       "[(a) -20 (b)] TJ % a comment\nQ 0 0 1 RG 3 3 m 4 4 l S",
       true},
      {"an inline image", "q 10 0 0 10 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\xfe EI Q 0 1 0 rg 0 0 3 3 re f",
       false},
  };
  for (const Case& c : cases) {
    RecordingRenderer renderer;
    renderer.Dpi = 72;
    TContentTape tape;
    RecordingCanvas first, second;
    renderer.NextTape = &tape;
    renderer.RunText(c.content, first);
    EXPECT_EQ(tape.Complete, c.replays) << c.name;
    renderer.NextTape = &tape;
    renderer.RunText(c.replays ? std::string("0 0 1 rg 0 0 1 1 re f") : c.content, second);
    EXPECT_EQ(first.Text(), second.Text()) << c.name;
    EXPECT_TRUE(Has(first.Text(), "FILL")) << c.name << ": " << first.Text();
  }
}
