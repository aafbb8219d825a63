// Whole pages drawn by the renderer against pdftoppm and mutool draw at the
// same resolution, and the EPS output read by ghostscript. Anti-aliasing
// differs between the tools, so pictures are compared by coverage: a pixel
// counts as different only when no pixel within one place of it in the
// other picture matches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "render_test_helpers.h"

using pigmoratest::DifferingShare;
using pigmoratest::FromPpm;
using pigmoratest::MakePdf;
using rendertest::TestDocument;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

struct PageCase {
  const char* name;
  std::string resources;
  std::string content;
  std::vector<std::string> extra;
  std::string pageEntries;  // replaces the MediaBox of a 200 x 160 page
  bool mutool = true;       // mutool reads DeviceN through a calculator function otherwise
  bool eps = true;          // EPS output has neither alpha nor dashes
};

std::string CasePdf(const PageCase& c) {
  std::string pdf = MakePdf(200, 160, c.resources, c.content, c.extra);
  if (!c.pageEntries.empty()) {
    const size_t box = pdf.find("/MediaBox [0 0 200 160]");
    pdf.replace(box, 23, c.pageEntries);
    // Offsets after the page moved: have qpdf write the file afresh.
    ScratchDir dir;
    testsupport::WriteFileBytes(dir / "in.pdf", pdf);
    RunOracle({"qpdf", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
    pdf = testsupport::ReadFileBytes(dir / "out.pdf");
  }
  return pdf;
}

TBitmap Ours(const std::string& pdf, int dpi) {
  TestDocument doc(pdf);
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.Dpi = dpi;
  r.RenderPage();
  EXPECT_EQ(r.MessageText, "");
  return *r.Bitmap;
}

// A binary PPM whose header may hold comment lines.
TBitmap ReadPpm(std::string ppm) {
  size_t hash;
  while ((hash = ppm.find("\n#")) != std::string::npos && hash < 64) ppm.erase(hash + 1, ppm.find('\n', hash + 1) - hash);
  return FromPpm(ppm);
}

// pdftoppm on the page's crop box, as the renderer draws it.
TBitmap Poppler(const std::string& pdf, int dpi) {
  ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  const auto result = RunOracle({"pdftoppm", "-cropbox", "-r", std::to_string(dpi), "-singlefile",
                                 (dir / "in.pdf").string(), (dir / "out").string()});
  if (result.exitCode != 0) return TBitmap();
  return ReadPpm(testsupport::ReadFileBytes(dir / "out.ppm"));
}

TBitmap Mutool(const std::string& pdf, int dpi) {
  ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  const auto result =
      RunOracle({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", (dir / "out.ppm").string(), (dir / "in.pdf").string(), "1"});
  if (result.exitCode != 0) return TBitmap();
  return FromPpm(testsupport::ReadFileBytes(dir / "out.ppm"));
}

// A row of seventeen dots of a dotted leader, each 1.4 units across and
// filled as one path, at the places (whole 1/256ths of a pixel at 72 dpi)
// where they once made the anti-aliasing scan converter write past its
// buffer.
std::string DottedLeader() {
  static const int curves[16][6] = {
      {0, 25, -4, 49, -14, 71},          {-23, 93, -36, 112, -52, 129},     {-68, 145, -87, 158, -110, 168},
      {-132, 177, -156, 182, -181, 182}, {-207, 182, -231, 177, -253, 168}, {-275, 158, -294, 145, -310, 129},
      {-326, 112, -339, 93, -348, 71},   {-358, 49, -362, 25, -362, 0},     {-362, -25, -358, -48, -348, -71},
      {-339, -93, -326, -113, -310, -129}, {-294, -145, -275, -157, -253, -167}, {-231, -176, -207, -181, -181, -181},
      {-156, -181, -132, -176, -110, -167}, {-87, -157, -68, -145, -52, -129}, {-36, -113, -23, -93, -14, -71},
      {-4, -48, 0, -25, 0, 0}};
  static const int phase[3] = {0, 1029, 2044};
  std::string content = "0 g ";
  char number[32];
  auto put = [&](double v) {
    std::snprintf(number, sizeof number, "%.8f ", v);
    content += number;
  };
  for (int i = 0; i < 17; ++i) {
    const double x = (11362 + i / 3 * 3072 + phase[i % 3]) / 256.0, y = 160 - 13491 / 256.0;
    put(x), put(y), content += "m ";
    for (const auto& c : curves) {
      for (int k = 0; k < 6; k += 2) put(x + c[k] / 256.0), put(y - c[k + 1] / 256.0);
      content += "c ";
    }
    content += "h ";
  }
  return content + "f";
}

// The same row as squares, one path of boxes 0.6 units across and 1.3
// apart (a span change in every pixel column at 72 dpi).
std::string SquareLeader() {
  std::string content = "0 g ";
  char box[64];
  for (int i = 0; i < 80; ++i) {
    std::snprintf(box, sizeof box, "%.2f 100.3 0.6 0.6 re ", 20.2 + 1.3 * i);
    content += box;
  }
  return content + "f";
}

// Clips of many points with many shapes under them (drawn through a mask
// of the clip once the clip has cost enough): a wavy ring under the
// even-odd rule with a grid of squares, a rectangle clip nested in it, a
// group at half alpha inside it, then a wavy disc under the nonzero rule
// with strokes.
std::string ManyPointClips() {
  std::string content;
  char number[32];
  auto put = [&](double v) {
    std::snprintf(number, sizeof number, "%.3f ", v);
    content += number;
  };
  auto wavy = [&](double cx, double cy, double radius, int points) {
    for (int i = 0; i < points; ++i) {
      const double a = 2 * M_PI * i / points, r = radius + 4 * std::sin(9 * a);
      put(cx + r * std::cos(a)), put(cy + r * std::sin(a)), content += i ? "l " : "m ";
    }
    content += "h ";
  };
  auto squares = [&](int count, double size) {
    for (int i = 0; i < count; ++i) {
      put((i * 37 % 11) / 10.0), put((i * 53 % 7) / 6.0), put(((i * 71) % 13) / 12.0), content += "rg ";
      put(8 + (i % 12) * 15.5), put(6 + (i / 12 % 9) * 16.25), put(size), put(size * 0.8), content += "re f ";
    }
  };
  content += "q ";
  wavy(100, 80, 72, 400);
  wavy(100, 80, 30, 400);
  content += "W* n ";
  squares(96, 12.5);
  content += "q 40 40 120 50 re W n ";
  squares(48, 9);
  content += "Q /Half gs /G Do Q q ";
  wavy(150, 45, 40, 800);
  content += "W n 0 0 0.6 RG 1.5 w ";
  for (int i = 0; i < 40; ++i) put(80 + i * 3), put(0), content += "m ", put(100 + i * 3), put(100), content += "l S ";
  squares(30, 6);
  return content + "Q";
}

// The group drawn under the ring: squares of its own over two large ones.
std::string ManyPointClipsGroup() {
  std::string content = "0 0 1 rg 20 20 100 80 re f 1 0 0 rg 80 60 100 80 re f 0 0.5 0 rg ";
  for (int i = 0; i < 60; ++i)
    content += std::to_string(10 + i % 10 * 18) + " " + std::to_string(12 + i / 10 * 24) + " 7 7 re f ";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency >> /Length " +
         std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// A form XObject of the dictionary entries and content.
std::string Form(const std::string& entries, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

// Groups and soft masks whose boxes cover a part of the page, through
// their matrices: a group at half alpha under a clip that cuts it, a
// luminosity mask whose group paints part of its box (black beyond it), an
// alpha mask of a triangle, a luminosity mask that is white beyond its box,
// and a blended stroke whose miter joins reach past its path's points.
PageCase BoxedGroupsAndMasks() {
  return {"boxed groups and masks",
          "/ExtGState << /Half << /ca 0.5 >> /SM << /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >> "
          "/SA << /SMask << /Type /Mask /S /Alpha /G 7 0 R >> >> "
          "/SW << /SMask << /Type /Mask /S /Luminosity /G 8 0 R /BC [1] >> >> /M << /BM /Multiply >> >> "
          "/XObject << /G 5 0 R >>",
          "0.9 0.6 0.2 rg 0 0 200 160 re f q 10 10 120 90 re W n /Half gs /G Do Q "
          "q /SM gs 0 0 1 rg 0 0 200 160 re f Q q /SA gs 0 0.6 0 rg 0 0 200 160 re f Q "
          "q /SW gs 0.5 0 0.5 rg 0 0 60 60 re f Q "
          "q /M gs 0.2 0.5 1 RG 12 w 150 20 m 190 60 l 150 100 l S Q",
          {Form("/BBox [0 0 200 160] /Matrix [0.5 0 0 0.5 20 30] /Group << /S /Transparency >>",
                "1 0 0 rg 20 10 120 100 re f 0 0 1 rg 80 50 120 100 re f"),
           Form("/BBox [0 0 80 80] /Matrix [1 0 0 1 100 60] /Group << /S /Transparency /CS /DeviceGray >>",
                "1 g 10 10 60 60 re f 0.5 g 0 0 30 80 re f"),
           Form("/BBox [0 0 50 40] /Matrix [1 0 0 1 10 110] /Group << /S /Transparency >>",
                "0 g 5 5 m 45 5 l 25 35 l h f"),
           Form("/BBox [0 0 30 30] /Matrix [1 0 0 1 15 15] /Group << /S /Transparency /CS /DeviceGray >>",
                "0 g 5 5 20 20 re f")},
          "",
          true,
          false};
}

const std::vector<PageCase>& Cases() {
  static const std::vector<PageCase> cases = {
      // B fills and strokes one path; cs starts its space at black.
      {"fill and stroke", "",
       "1 0 0 rg 20 20 100 60 re f 0 0 1 RG 4 w 10 10 m 150 120 l S 0 1 0 rg 1 0 1 RG 6 w 130 100 50 40 re B "
       "1 0 0 rg /DeviceRGB cs 150 20 30 30 re f",
       {}, ""},
      {"curves", "", "0 0.5 0 rg 20 20 m 20 120 180 120 180 20 c f 0 G 3 w 20 140 m 100 100 180 140 v S", {}, ""},
      {"even-odd and nonzero", "",
       "0 0 1 rg 50 10 m 20 100 l 90 45 l 5 45 l 80 100 l h f* 1 0 0 rg 150 10 m 120 100 l 190 45 l 105 45 l 180 "
       "100 l h f",
       {}, ""},
      {"clip and nesting", "",
       "q 20 20 100 100 re W n 0.2 g 0 0 200 200 re f q 0.5 0 0 0.5 0 0 cm 1 0 0 rg 0 0 200 200 re f Q Q "
       "0 0 1 rg 150 110 40 40 re f",
       {}, ""},
      {"line style", "",
       "0 G 8 w 1 J [20 10] 0 d 20 130 m 180 130 l S 2 j 0 J [] 0 d 20 20 m 100 100 l 180 20 l S 0 j "
       "1 0 0 RG 1 w 20 60 m 180 60 l S",
       {}, "", true, false},
      {"transparency", "/ExtGState << /Half << /ca 0.5 /CA 0.5 >> >>",
       "/Half gs 1 0 0 rg 20 20 100 100 re f 0 0 1 rg 70 50 100 100 re f "
       "q 60 0 0 60 20 90 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID \x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01" " EI Q",
       {}, "", true, false},
      {"colour spaces",
       "/ColorSpace << /Sep [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 0] "
       "/N 1 >>] /Idx [/Indexed /DeviceRGB 1 <FF8000 0080FF>] /ICC [/ICCBased 5 0 R] /DN [/DeviceN [/A /B] /DeviceRGB 6 0 R] >>",
       "/Sep cs 1 sc 10 10 80 60 re f /Idx cs 1 sc 110 10 80 60 re f /ICC cs 1 0 1 sc 10 90 80 60 re f "
       "/DN cs 1 0.5 sc 110 90 80 60 re f",
       {"<< /N 3 /Alternate /DeviceRGB /Length 0 >>\nstream\n\nendstream",
        "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 10 >>\nstream\n{ 0 exch }\nendstream"},
       "", false},
      {"rotated crop box", "", "1 0 0 rg 20 20 100 60 re f 0 0 1 rg 150 100 40 50 re f 0 g 6 w 0 0 m 200 160 l S", {},
       "/MediaBox [0 0 200 160] /CropBox [10 10 190 150] /Rotate 90"},
      {"inline image", "",
       "q 160 0 0 120 20 20 cm BI /W 4 /H 4 /CS /G /BPC 8 /F /AHx ID 00FF00FFFF00FF0000FF00FFFF00FF00> EI Q "
       "q 40 0 0 40 150 110 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID \xFF\x01\x01\x01\xFF\x01\x01\x01\xFF\xFF\xFF\x01" " EI Q",
       {}, ""},
      {"upside down", "", "1 0 0 rg 20 20 100 60 re f 0 g 150 100 40 50 re f", {},
       "/MediaBox [0 0 200 160] /Rotate 180"},
      {"dotted leader", "", DottedLeader(), {}, ""},
      {"square leader", "", SquareLeader(), {}, ""},
      // An axial shading as the stroke colour paints along the lines.
      {"shading stroke",
       "/Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >> >>",
       "/Pattern CS /P1 SCN 16 w 10 80 m 190 80 l S 1 J 30 20 m 170 140 l S", {}, "", true, false},
      // Soft masks: the luminosity of a group (black outside what it paints,
      // or the backdrop colour beyond the group's box) and its alpha.
      {"luminosity soft mask", "/ExtGState << /SM << /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >>",
       "0 0 1 rg 0 0 200 160 re f q /SM gs 1 0 0 rg 0 0 200 160 re f Q 0 g 150 10 40 40 re f",
       {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency /CS /DeviceGray >> /Length 44 >>\nstream\n1 g 0 0 100 160 re f 0.5 g 100 0 100 80 re f\nendstream"}, "", true, false},
      {"alpha soft mask", "/ExtGState << /SM << /SMask << /Type /Mask /S /Alpha /G 5 0 R >> >> >>",
       "0 0 1 rg 0 0 200 160 re f /SM gs 0 1 0 rg 0 0 200 160 re f",
       {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency >> /Length 18 >>\nstream\n30 30 140 100 re f\nendstream"}, "", true, false},
      {"luminosity mask backdrop", "/ExtGState << /SM << /SMask << /Type /Mask /S /Luminosity /G 5 0 R /BC [1] >> >> >>",
       "/SM gs 1 0 0 rg 0 0 200 160 re f",
       {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 160] /Group << /S /Transparency /CS /DeviceGray >> /Length 22 >>\nstream\n0.5 g 0 0 100 160 re f\nendstream"}, "", true, false},
      // A group drawn at half alpha is one picture: its overlapping parts
      // do not darken each other. A form that is no group is not.
      {"group alpha", "/ExtGState << /Half << /ca 0.5 >> >> /XObject << /G 5 0 R /F 6 0 R >>",
       "/Half gs /G Do q 1 0 0 1 0 80 cm /F Do Q",
       {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency >> /Length 51 >>\nstream\n1 0 0 rg 20 10 80 60 re f 0 0 1 rg 60 30 80 60 re f\nendstream", "<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Length 51 >>\nstream\n1 0 0 rg 20 10 80 60 re f 0 0 1 rg 60 30 80 60 re f\nendstream"}, "", true, false},
      // Blend modes over a coloured backdrop, and over nothing (the colour
      // stays as it is there), on a page that is a transparency group and on
      // one that is not.
      {"blend modes",
       "/ExtGState << /M << /BM /Multiply >> /S << /BM /Screen >> /D << /BM /Difference >> /X << /BM /Exclusion >> >>",
       "0.9 0.6 0.2 rg 0 0 200 100 re f q /M gs 0.2 0.5 1 rg 10 20 40 110 re f Q q /S gs 0.2 0.5 1 rg 60 20 40 110 re f Q "
       "q /D gs 0.2 0.5 1 rg 110 20 40 110 re f Q q /X gs 0.2 0.5 1 rg 160 20 30 110 re f Q",
       {}, "/MediaBox [0 0 200 160] /Group << /S /Transparency /CS /DeviceRGB >>", true, false},
      // Pages whose only blend mode is Multiply are painted straight onto the
      // white page, half-transparent and over nothing as well; one that adds
      // Screen composites its content first.
      {"multiply alone",
       "/ExtGState << /M << /BM /Multiply /ca 0.6 >> /H << /ca 0.5 >> >>",
       "/H gs 0.9 0.6 0.2 rg 0 0 200 100 re f /M gs 0.2 0.5 1 rg 10 20 80 110 re f "
       "0 0.8 0.4 rg 60 60 120 90 re f",
       {}, "/MediaBox [0 0 200 160] /Group << /S /Transparency /CS /DeviceRGB >>", true, false},
      {"multiply and screen",
       "/ExtGState << /M << /BM /Multiply /ca 0.6 >> /S << /BM /Screen >> >>",
       "0.9 0.6 0.2 rg 0 0 200 100 re f q /M gs 0.2 0.5 1 rg 10 20 80 110 re f Q "
       "q /S gs 0.2 0.5 1 rg 110 20 80 110 re f Q",
       {}, "/MediaBox [0 0 200 160] /Group << /S /Transparency /CS /DeviceRGB >>", true, false},
      // A blend mode under a soft mask blends with the page below the mask.
      {"screen under a soft mask",
       "/ExtGState << /SM << /BM /Screen /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >>",
       "0.9 0.9 0.6 rg 0 0 200 160 re f /SM gs 0.3 0.1 0.1 rg 0 0 200 160 re f 0 0 1 rg 40 40 40 40 re f",
       {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency /CS /DeviceGray >> /Length 22 >>\nstream\n1 g 20 20 160 120 re f\nendstream"}, "", true, false},
      // (pdftoppm takes Hue and Saturation otherwise than mutool.)
      {"colour and luminosity",
       "/ExtGState << /C << /BM /Color >> /L << /BM /Luminosity >> >>",
       "0.9 0.6 0.2 rg 0 0 200 160 re f q /C gs 0.2 0.5 1 rg 20 20 60 110 re f Q "
       "q /L gs 0.2 0.5 1 rg 110 20 60 110 re f Q",
       {}, "", true, false},
      // Over a gradient every pixel of the backdrop differs: each blends on
      // its own.
      {"blend modes over a gradient",
       "/ExtGState << /M << /BM /Multiply >> /O << /BM /Overlay /ca 0.7 >> >> /Shading << /Sh << /ShadingType 2 "
       "/ColorSpace /DeviceRGB /Coords [0 0 200 160] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] "
       "/C1 [0 0.4 1] /N 1 >> >> >>",
       "/Sh sh q /M gs 0.2 0.5 1 rg 10 20 80 120 re f Q q /O gs 0.9 0.8 0.1 rg 110 20 80 120 re f Q", {}, "", true,
       false},
      {"soft light over nothing", "/ExtGState << /L << /BM /SoftLight >> >>",
       "0.9 0.6 0.2 rg 0 0 100 160 re f /L gs 0 g 50 40 100 80 re f 0.2 0.5 1 rg 120 130 60 20 re f", {}, "", true,
       false},
      {"clips of many points", "/ExtGState << /Half << /ca 0.5 >> >> /XObject << /G 5 0 R >>", ManyPointClips(),
       {ManyPointClipsGroup()}, "", true, false},
      BoxedGroupsAndMasks(),
  };
  return cases;
}

}  // namespace

TEST(RendererOracle, PagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  for (const PageCase& c : Cases()) {
    const std::string pdf = CasePdf(c);
    ScratchDir dir;
    testsupport::WriteFileBytes(dir / "in.pdf", pdf);
    const auto check = RunOracle({"qpdf", "--check", (dir / "in.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << c.name << check.out;
    for (int dpi : {72, 150}) {
      const TBitmap ours = Ours(pdf, dpi);
      const TBitmap poppler = Poppler(pdf, dpi);
      const TBitmap mupdf = Mutool(pdf, dpi);
      ASSERT_GT(poppler.Width(), 0) << c.name;
      ASSERT_GT(mupdf.Width(), 0) << c.name;
      EXPECT_EQ(ours.Width(), poppler.Width()) << c.name << " " << dpi;
      EXPECT_EQ(ours.Height(), poppler.Height()) << c.name << " " << dpi;
      if (getenv("RENDER_DUMP")) {
        testsupport::WriteFileBytes(std::string(getenv("RENDER_DUMP")) + "/" + c.name + ".pdf", pdf);
        testsupport::WriteFileBytes(std::string(getenv("RENDER_DUMP")) + "/" + c.name + std::to_string(dpi) + "-ours.bmp", pigmoratest::BmpFile(ours));
        testsupport::WriteFileBytes(std::string(getenv("RENDER_DUMP")) + "/" + c.name + std::to_string(dpi) + "-pdftoppm.bmp", pigmoratest::BmpFile(poppler));
      }
      if (ours.Width() != poppler.Width() || ours.Height() != poppler.Height()) continue;
      // The tools blend edge pixels differently: an edge may differ.
      const double limit = 0.03;
      EXPECT_LT(DifferingShare(ours, poppler, 40), limit) << c.name << " " << dpi;
      EXPECT_LT(DifferingShare(poppler, ours, 40), limit) << c.name << " " << dpi;
      if (c.mutool && mupdf.Width() == ours.Width() && mupdf.Height() == ours.Height()) {
        EXPECT_LT(DifferingShare(ours, mupdf, 40), limit) << c.name << " " << dpi;
      }
    }
  }
}

// A page whose blend modes act within its own group is white wherever it
// paints nothing, and like the peers elsewhere: drawn by a renderer whose
// page before it was coloured, and without GDI+, where it is painted onto
// the white page as it comes (there neither alpha nor blend modes take
// effect: only the white is compared).
TEST(RendererOracle, PageGroupsStartWhite) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::string page = MakePdf(200, 160, "/ExtGState << /S << /BM /Screen >> /H << /ca 0.5 >> >>",
                                   "0.9 0.6 0.2 rg 20 20 60 50 re f /H gs 0 0 1 rg 40 60 50 40 re f "
                                   "/S gs 0.2 0.5 1 rg 120 90 50 40 re f",
                                   {});
  const std::string before = MakePdf(200, 160, "", "0.3 0.2 0.4 rg 0 0 200 160 re f", {});
  // The three shapes in device pixels (x0, y0, x1, y1), with a pixel of edge.
  const int shapes[3][4] = {{19, 89, 81, 141}, {39, 59, 91, 101}, {119, 29, 171, 71}};
  for (const bool gdiPlus : {true, false}) {
    const TestDocument first(before), doc(page);
    TPDFRenderer r(nullptr);
    r.Dpi = 72;
    r.Settings.UseGDIPlus = gdiPlus;
    first.Attach(r);
    r.RenderPage();
    doc.Attach(r);
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "");
    int notWhite = 0;
    for (int y = 0; y < r.Bitmap->Height(); ++y)
      for (int x = 0; x < r.Bitmap->Width(); ++x) {
        bool inside = false;
        for (const auto& b : shapes) inside = inside || (x >= b[0] && x < b[2] && y >= b[1] && y < b[3]);
        const TRGBQuad q = r.Bitmap->Pixel(x, y);
        notWhite += !inside && (q.rgbRed != 255 || q.rgbGreen != 255 || q.rgbBlue != 255);
      }
    EXPECT_EQ(notWhite, 0) << gdiPlus;
    if (!gdiPlus) continue;
    for (const TBitmap& peer : {Poppler(page, 72), Mutool(page, 72)}) {
      ASSERT_EQ(peer.Width(), r.Bitmap->Width());
      ASSERT_EQ(peer.Height(), r.Bitmap->Height());
      EXPECT_LT(DifferingShare(*r.Bitmap, peer, 40), 0.03);
      EXPECT_LT(DifferingShare(peer, *r.Bitmap, 40), 0.03);
    }
  }
}

TEST(RendererOracle, EpsOutputMatchesThePageInGhostscript) {
  REQUIRE_PROGRAM("gs");
  REQUIRE_PROGRAM("pdftoppm");
  for (const PageCase& c : Cases()) {
    if (!c.pageEntries.empty() || !c.eps) continue;
    const std::string pdf = CasePdf(c);
    TestDocument doc(pdf);
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.OutputKind = 3;
    r.Dpi = 72;
    r.RenderPage();
    ASSERT_EQ(r.MessageText, "") << c.name;
    TMemoryStream eps;
    r.EPSWriter->SaveToStream(eps);
    ScratchDir dir;
    testsupport::WriteFileBytes(dir / "page.eps", eps.DataString());
    if (getenv("RENDER_DUMP")) testsupport::WriteFileBytes(std::string(getenv("RENDER_DUMP")) + "/" + c.name + ".eps", eps.DataString());
    const auto result = RunOracle({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
                                   "-r72", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                   "-sOutputFile=" + (dir / "out.ppm").string(), (dir / "page.eps").string()});
    ASSERT_EQ(result.exitCode, 0) << c.name << result.err << result.out;
    const TBitmap ghost = ReadPpm(testsupport::ReadFileBytes(dir / "out.ppm"));
    const TBitmap poppler = Poppler(pdf, 72);
    ASSERT_EQ(ghost.Width(), poppler.Width()) << c.name;
    ASSERT_EQ(ghost.Height(), poppler.Height()) << c.name;
    EXPECT_LT(DifferingShare(ghost, poppler, 40), 0.03) << c.name;
  }
}

// Soft masks whose group sets the same mask again, and groups that draw
// themselves, nest only as deep as the renderer allows; every layer they
// open is closed and the page underneath is still painted.
TEST(RendererOracle, SelfReferringMasksAndGroupsEnd) {
  const std::string mask = "/SM gs 1 0 0 rg 0 0 200 160 re f";
  const std::string group = "/Half gs /G Do 0 0 1 rg 10 10 20 20 re f";
  const std::string pdf = MakePdf(
      200, 160,
      "/ExtGState << /SM << /SMask << /S /Luminosity /G 5 0 R >> >> /Half << /ca 0.5 /BM /Multiply >> >> "
      "/XObject << /G 6 0 R >>",
      "0 1 0 rg 0 0 200 160 re f q /SM gs /G Do Q",
      {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Length " + std::to_string(mask.size()) +
           " >>\nstream\n" + mask + "\nendstream",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency /I true >> /Length " +
           std::to_string(group.size()) + " >>\nstream\n" + group + "\nendstream"});
  TestDocument doc(pdf);
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.Dpi = 72;
  r.RenderPage();
  EXPECT_TRUE(r.MaskLayers.empty());
  ASSERT_EQ(r.Bitmap->Width(), 200);
  // Outside the masked part the green backdrop stays.
  const uint8_t* corner = r.Bitmap->ScanLine(0);
  EXPECT_EQ(corner[1], 255);
}
