// The canvas-script output: the HTML page written byte for byte, and the
// page drawn by headless Chromium, checked at sample pixels.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryPigmora.h"
#include "TestSupport.h"

namespace {

// Every page begins with exactly this text, with CRLF line ends; drawing statements follow it
// directly.
const std::string kHead =
    "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
    "function CorvanPDFLibraryDraw() {\r\n"
    "  var canvas = document.getElementById(\"OPLCanvas\");\r\n"
    "  if (canvas.getContext) {\r\n"
    "    var ctx = canvas.getContext(\"2d\");\r\n";

// This closes the script and writes a canvas of the size given to FinishHTML5Canvas.
std::string Tail(int w, int h) {
  return "  }\r\n}\r\n</script>\r\n</head><body onload=\"CorvanPDFLibraryDraw()\">\r\n<canvas id=\"OPLCanvas\" width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"></canvas>\r\n</body></html>";
}

// Without FinishHTML5Canvas there is no tail, so what follows the checked head is only the drawing
// statements.
std::string Body(TMemoryStream& s) {
  s.SetPosition(0);
  std::string all = s.ReadRest();
  EXPECT_EQ(all.substr(0, kHead.size()), kHead);
  return all.substr(kHead.size());
}

TEST(PigmoraScriptTest, WritesThePageWithOneFilledPath) {
  TMemoryStream out;
  TPDFPigmora p;
  p.StartHTML5Canvas(&out);
  EXPECT_EQ(p.Mode, TPDFPigmora::kModeHTML5Canvas);
  // The low byte is red, so 0x0000FF is written as #FF0000. fillStyle is written at Fill, just
  // before ctx.fill().
  p.SetFillColor(0x0000FF);  // red
  p.NewPath();
  p.MoveTo(1, 2);
  p.LineTo(3.5, 4);
  p.Fill();
  p.FinishHTML5Canvas(640, 480);
  out.SetPosition(0);
  EXPECT_EQ(out.ReadRest(), kHead +
                                "ctx.beginPath();ctx.moveTo(1,2);ctx.lineTo(3.5,4);ctx.fillStyle = \"#FF0000\";"
                                "ctx.fill();" +
                                Tail(640, 480));
}

TEST(PigmoraScriptTest, WritesEachOperationAsOneStatement) {
  struct Case {
    const char* name;
    void (*draw)(TPDFPigmora&);
    const char* text;
  };
  // Numbers are rounded to three decimals with trailing zeros dropped: 1.23456 is written 1.235
  // and 4.0004 is written 4.
  const Case cases[] = {
      {"curve", [](TPDFPigmora& p) { p.CurveTo(1.23456, -2, 3, 4.0004, 5.0005, 6); },
       "ctx.bezierCurveTo(1.235,-2,3,4,5,6);"},
      {"quadratic", [](TPDFPigmora& p) { p.QuadCurveTo(10, 20, 30.25, 40); }, "ctx.quadraticCurveTo(10,20,30.25,40);"},
      {"close", [](TPDFPigmora& p) { p.ClosePath(); }, "ctx.closePath();"},
      {"stroke",
       [](TPDFPigmora& p) {
         // 0x12AB0C is written #0CAB12, red taken from the low byte.
         p.SetStrokeColor(0x12AB0C);
         p.Stroke();
       },
       "ctx.strokeStyle = \"#0CAB12\";ctx.stroke();"},
      {"fill and stroke writes the fill only",
       [](TPDFPigmora& p) {
         p.SetFillColor(0x00FF00);
         p.SetStrokeColor(0xFF0000);
         p.FillAndStroke();
       },
       "ctx.fillStyle = \"#00FF00\";ctx.fill();"},
      {"state, clip and images write nothing",
       [](TPDFPigmora& p) {
         // The script has no statement for alpha, width, blend, clip or state, so none of these
         // write anything.
         p.SetFillAlpha(0.5);
         p.SetLineWidth(3);
         p.SetBlendMode(3);
         p.ClipPath(1);
         p.EndPath();
         p.SaveGraphicsState();
         p.RestoreGraphicsState();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream out;
    TPDFPigmora p;
    p.StartHTML5Canvas(&out);
    c.draw(p);
    EXPECT_EQ(Body(out), c.text);
  }
}

// QuadCurveTo must leave the current point at its end point (7,9), as later curve conversions
// start from it.
TEST(PigmoraScriptTest, KeepsTheCurrentPointOfAQuadraticCurve) {
  TMemoryStream out;
  TPDFPigmora p;
  p.StartHTML5Canvas(&out);
  p.MoveTo(1, 1);
  p.QuadCurveTo(2, 2, 7, 9);
  EXPECT_EQ(p.CurrentX, 7);
  EXPECT_EQ(p.CurrentY, 9);
}

// Chromium renders the page; ImageMagick turns its screenshot into raw RGB.
TEST(PigmoraScriptTest, ChromiumDrawsTheDescribedShape) {
  REQUIRE_PROGRAM("chromium");
  REQUIRE_PROGRAM("convert");
  testsupport::ScratchDir dir;
  TMemoryStream out;
  TPDFPigmora p;
  p.StartHTML5Canvas(&out);
  // A red triangle over the upper-left half and a blue curved shape.
  p.SetFillColor(0x0000FF);
  p.NewPath();
  p.MoveTo(10, 10);
  p.LineTo(190, 10);
  p.LineTo(10, 90);
  p.ClosePath();
  p.Fill();
  p.SetFillColor(0xFF0000);
  p.NewPath();
  p.MoveTo(150, 60);
  p.QuadCurveTo(190, 60, 190, 95);
  p.LineTo(150, 95);
  p.ClosePath();
  p.FillAndStroke();
  p.FinishHTML5Canvas(200, 100);
  out.SetPosition(0);
  testsupport::WriteFileBytes(dir / "page.html", out.ReadRest());

  const std::string shot = (dir / "shot.png").string();
  // The empty string is the input; 120 is the time limit and the maximum int the memory limit.
  const auto r = testsupport::RunOracle(
      {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + (dir / "profile").string(), "--hide-scrollbars", "--force-device-scale-factor=1",
       "--window-size=300,200", "--screenshot=" + shot, "file://" + (dir / "page.html").string()},
      // Chromium reserves far more address space than it uses.
      "", 120, std::numeric_limits<int>::max());
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(std::filesystem::exists(shot)) << r.err;
  // The screenshot is the 300 x 200 window, written as raw RGB at three bytes a pixel.
  const auto raw = testsupport::RunOracle({"convert", shot, "-depth", "8", "rgb:-"}, "", 60);
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  const int width = 300;
  ASSERT_GE(raw.out.size(), size_t{300 * 200 * 3});
  // The body's margin of 8 pixels puts the canvas at (8, 8).
  auto rgb = [&](int x, int y) {
    // A canvas pixel at (x,y) is at window pixel (x+8,y+8): rgb(20,15) reads bytes from
    // (23·300+28)·3=20784.
    const size_t i = (static_cast<size_t>(y + 8) * width + static_cast<size_t>(x + 8)) * 3;
    return (uint32_t{static_cast<uint8_t>(raw.out[i])} << 16) |
           (uint32_t{static_cast<uint8_t>(raw.out[i + 1])} << 8) | static_cast<uint8_t>(raw.out[i + 2]);
  };
  EXPECT_EQ(rgb(20, 15), 0xFF0000u);
  EXPECT_EQ(rgb(15, 80), 0xFF0000u);
  EXPECT_EQ(rgb(120, 30), 0xFF0000u);
  // The long side runs from (190,10) to (10,90); at x 120 it lies at y 10+70·80/180≈41, so y 60 is
  // outside.
  EXPECT_EQ(rgb(120, 60), 0xFFFFFFu);  // beyond the triangle's long side
  EXPECT_EQ(rgb(5, 5), 0xFFFFFFu);
  // The second shape's colour 0xFF0000 has blue as its high byte, so it is painted blue, 0x0000FF
  // in this packing.
  EXPECT_EQ(rgb(160, 90), 0x0000FFu);
  EXPECT_EQ(rgb(185, 65), 0xFFFFFFu);  // outside the curve
  EXPECT_EQ(rgb(250, 50), 0xFFFFFFu);  // beyond the canvas
}

}  // namespace
