// Pages of strokes that once went astray, drawn through the engine
// interface and by pdftoppm and mutool draw at 72, 144 and 288 dpi: dotted
// lines made of dashes of no length, dashes on lines thinner than a pixel,
// maps of hairlines, and a chart whose lines are 12700 units wide under a
// scale of 1/12700. Each page is dense with its kind of stroke, so
// that a stroke drawn wrongly moves more than the share of pixels the
// comparison forgives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine_cost.h"
#include "../render/page_compare.h"

using pigmoratest::MakePdf;
using pagecompare::Difference;
using pagecompare::Ink;
using pagecompare::kMatchShare;
using testsupport::ScratchDir;

namespace {

// How a page drawn through the engine is held to the peers' drawings.
enum class Peers {
  kBoth,    // close to each
  kMutool,  // close to mutool's (pdftoppm draws the page otherwise, or takes minutes)
  kNearer,  // close to each where they draw the page alike, else to the nearer one
  kTone,    // no pixel by pixel comparison: only the page's own check
};

struct TDrawing {
  std::string where;  // the page and resolution, for the messages
  int dpi = 0;
  TBitmap mine, mupdf, poppler;  // poppler: empty where pdftoppm was not run
  enginecost::TWorkCost cost;    // of drawing ours
};

struct TStrokePage {
  const char* name;
  std::string resources, content;
  std::vector<int> dpis;
  Peers peers = Peers::kBoth;
  int popplerBelowDpi = 1 << 20;  // pdftoppm is run below this resolution only
  std::function<void(const TDrawing&)> check;  // what else the drawing shows
};

// Writes the page, draws it through the engine and by the peers at each
// resolution, holds ours to the peers as the page asks and hands every
// drawing on to the page's own check.
void DrawAndCompare(const TStrokePage& page) {
  SCOPED_TRACE(page.name);
  ScratchDir dir;
  const auto file = dir / "page.pdf";
  testsupport::WriteFileBytes(file, MakePdf(200, 160, page.resources, page.content));
  pagecompare::Ours ours(file);
  ASSERT_TRUE(ours.Opened());
  for (const int dpi : page.dpis) {
    TDrawing d;
    d.where = std::string(page.name) + " " + std::to_string(dpi);
    d.dpi = dpi;
    d.cost = enginecost::MeasureHeld([&] { d.mine = ours.Page(1, dpi); });
    d.mupdf = pagecompare::Mutool(file, 1, dpi);
    ASSERT_GT(d.mupdf.Width(), 0) << d.where;
    if (page.peers != Peers::kMutool && dpi < page.popplerBelowDpi) {
      d.poppler = pagecompare::Poppler(file, 1, dpi);
      ASSERT_GT(d.poppler.Width(), 0) << d.where;
    }
    const bool withPoppler = d.poppler.Width() > 0;
    const double toMutool = Difference(d.mine, d.mupdf);
    const double toPoppler = withPoppler ? Difference(d.mine, d.poppler) : 0;
    if (page.peers == Peers::kNearer && withPoppler && Difference(d.poppler, d.mupdf) >= kMatchShare) {
      EXPECT_LT(std::min(toMutool, toPoppler), kMatchShare) << d.where;
    } else if (page.peers != Peers::kTone) {
      EXPECT_LT(toMutool, kMatchShare) << d.where;
      EXPECT_LT(toPoppler, kMatchShare) << d.where;
    }
    if (page.check) page.check(d);
  }
}

// Rows of dots: dashes of no length along lines under round or square caps
// (dotted leaders and grids).
std::string DottedRows(int cap, double width, double gap, double step) {
  char text[96];
  std::snprintf(text, sizeof text, "%d J %g w [0 %g] 0 d ", cap, width, gap);
  std::string content = text;
  for (double y = 10.3; y < 155; y += step) {
    std::snprintf(text, sizeof text, "10 %.2f m 190 %.2f l ", y, y);
    content += text;
  }
  return content + "S";
}

// Slanted dashed lines 0.45 units wide with dashes of 3.6 under a scale of
// 0.1, and 0.2 units wide with [10 5]: lines thinner than a pixel at 72
// dpi. (Level lines are left out: pdftoppm snaps those to whole pixels.)
std::string ThinDashes() {
  std::string content = "q 0.1 0 0 0.1 0 0 cm 4.5 w [36] 0 d ";
  char line[64];
  for (int y = 100; y < 800; y += 40) {
    std::snprintf(line, sizeof line, "100 %d m 1900 %d l ", y, y + 300);
    content += line;
  }
  content += "S Q 0.2 w [10 5] 0 d ";
  for (int y = 84; y < 156; y += 4) {
    std::snprintf(line, sizeof line, "10 %d m 190 %d l ", y - 30, y);
    content += line;
  }
  return content + "S";
}

// A map: polylines 0.08 units wide with round joins, scattered over the
// page from a fixed sequence.
std::string HairlineMap() {
  std::string content = "0.08 w 1 J 1 j ";
  uint32_t state = 12345;
  auto next = [&](double range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % 65536 / 65536.0 * range;
  };
  char point[48];
  for (int i = 0; i < 100; ++i) {
    double x = next(200), y = next(160);
    std::snprintf(point, sizeof point, "%.2f %.2f m ", x, y);
    content += point;
    for (int k = 0; k < 4; ++k) {
      x += next(40) - 20, y += next(40) - 20;
      std::snprintf(point, sizeof point, "%.2f %.2f l ", x, y);
      content += point;
    }
    content += "S\n";
  }
  return content;
}

// A chart drawn in EMU, 12700 to the point: a grid of lines 12700 units
// (one point) wide under a scale of 1/12700, the width set before the
// scale as some producers write it. Each line lies on whole pixels (as
// pdftoppm lays thin lines).
std::string EmuChart() {
  std::string content = "0 0 1 RG 12700 w q 0.0000787402 0 0 0.0000787402 0 0 cm ";
  char line[96];
  for (int x = 5; x < 200; x += 4) {
    std::snprintf(line, sizeof line, "%d 38100 m %d 1993900 l ", x * 12700 + 6350, x * 12700 + 6350);
    content += line;
  }
  for (int y = 5; y < 160; y += 4) {
    std::snprintf(line, sizeof line, "38100 %d m 2501900 %d l ", y * 12700 + 6350, y * 12700 + 6350);
    content += line;
  }
  return content + "S Q";
}

}  // namespace

TEST(StrokePixels, PagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // Not much darker than the darker peer: the comparison forgives hairlines
  // drawn several times too heavily. (Our round dots are rounder than the
  // peers', and so up to a third darker.)
  const auto notTooDark = [](const TDrawing& d) {
    const double ink = std::max(Ink(d.mupdf), d.poppler.Width() > 0 ? Ink(d.poppler) : 0.0);
    EXPECT_LT(Ink(d.mine), 1.5 * ink) << d.where;
  };
  const std::vector<int> dpis = {72, 144, 288};
  // (pdftoppm draws no dashes of no length under square caps.)
  const TStrokePage pages[] = {
      {"dots under round caps", "", DottedRows(1, 2.5, 12.5, 12.5), dpis, Peers::kBoth, 1 << 20, notTooDark},
      {"dots under square caps", "", DottedRows(2, 1.5, 5, 8), dpis, Peers::kMutool, 1 << 20, notTooDark},
      {"dashes on lines thinner than a pixel", "", ThinDashes(), dpis, Peers::kBoth, 1 << 20, notTooDark},
      {"a map of hairlines", "", HairlineMap(), dpis, Peers::kBoth, 1 << 20, notTooDark},
      {"a chart in EMU units", "", EmuChart(), dpis, Peers::kBoth, 1 << 20, notTooDark},
  };
  for (const TStrokePage& page : pages) DrawAndCompare(page);
}

namespace {

// Random walks of the given pen across the page: long polylines that turn
// a little at every point and now and then sharply, some running off the
// page and back.
std::string Walks(const char* pen, int walks, int steps, double step, uint32_t seed) {
  std::string content = std::string(pen) + "\n";
  uint32_t state = seed;
  auto next = [&](double range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % 65536 / 65536.0 * range;
  };
  char point[48];
  for (int w = 0; w < walks; ++w) {
    double x = next(200), y = next(160), heading = next(6.28);
    std::snprintf(point, sizeof point, "%.3f %.3f m ", x, y);
    content += point;
    for (int k = 0; k < steps; ++k) {
      heading += (k % 17 == 16 ? 2.2 : 0.5) * (next(2) - 1);
      x += std::cos(heading) * step, y += std::sin(heading) * step;
      std::snprintf(point, sizeof point, "%.3f %.3f l ", x, y);
      content += point;
    }
    content += "S\n";
  }
  return content;
}

// Rings of curves and closed polygons, some reaching past the page's
// edges, and rectangles turned by a transform.
std::string Rings(const char* pen) {
  std::string content = std::string(pen) + "\n";
  char text[160];
  for (int i = 0; i < 12; ++i) {
    const double cx = -20 + i * 21, cy = 10 + (i * 37) % 150, r = 8 + (i * 13) % 40, k = r * 0.5523;
    std::snprintf(text, sizeof text,
                  "%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h S\n", cx + r, cy,
                  cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    content += text;
    std::snprintf(text, sizeof text, "%.2f %.2f m %.2f %.2f l %.2f %.2f l h S\n", cx, cy - r, cx + r * 0.9,
                  cy + r * 0.4, cx - r * 0.7, cy + r * 0.8);
    content += text;
  }
  return content + "q 0.9 0.44 -0.44 0.9 60 -30 cm 10 10 70 40 re 30 30 60 50 re S Q\n";
}

// Dots: segments of no length, under round caps.
std::string Dots(const char* pen) {
  std::string content = std::string(pen) + "\n";
  char text[64];
  for (double y = 8.3; y < 155; y += 6.1)
    for (double x = 6.7; x < 195; x += 5.3) {
      std::snprintf(text, sizeof text, "%.2f %.2f m %.2f %.2f l ", x, y, x, y);
      content += text;
    }
  return content + "S\n";
}

// Lines whose ends lie far off the page, at coordinates in the tens and
// hundreds of thousands, crossing it at shallow slants.
std::string FarEnds(const char* pen) {
  std::string content = std::string(pen) + "\n";
  char text[128];
  for (int i = 0; i < 40; ++i) {
    const double reach = i % 2 ? 2e4 : 1e5, y = 4 + i * 3.9;
    std::snprintf(text, sizeof text, "%.1f %.4f m %.1f %.4f l S\n", -reach, y - reach * 0.002 * (i % 5),
                  reach, y + reach * 0.002 * (i % 5));
    content += text;
  }
  return content;
}

}  // namespace

// Strokes thinner than two pixels at 72 dpi (twice as wide at 144): widths
// from the thinnest line (0) up to 1.9 pixels, every cap and join, long
// polylines, curves, closed figures, figures partly off the page, dots of
// no length and ends far away. Where the peers draw a page alike, ours
// agrees with both; where they differ (they draw lines of a quarter and a
// half pixel each their own way), with the nearer one. The thinnest line
// is a pixel wide in every tool, but each lays it on the pixels its own
// way (one snaps it whole), so there only the tone is compared.
TEST(StrokePixels, ThinStrokesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // The tone of the page: between the lighter peer's and the darker one's,
  // give or take a fifth.
  const auto tone = [](const TDrawing& d) {
    const double low = std::min(Ink(d.mupdf), Ink(d.poppler)), high = std::max(Ink(d.mupdf), Ink(d.poppler));
    EXPECT_GT(Ink(d.mine), 0.8 * low) << d.where;
    EXPECT_LT(Ink(d.mine), 1.2 * high) << d.where;
  };
  const auto page = [&](const char* name, std::string content, Peers peers = Peers::kNearer) {
    return TStrokePage{name, "", std::move(content), {72, 144}, peers, 1 << 20, tone};
  };
  const TStrokePage pages[] = {
      page("width 0, flat caps, miter joins", Walks("0 w 0 J 0 j", 30, 300, 1.3, 7), Peers::kTone),
      page("width 0.25, round caps and joins", Walks("0.25 w 1 J 1 j", 40, 300, 1.3, 11)),
      page("width 0.5, square caps, bevel joins", Walks("0.5 w 2 J 2 j", 40, 300, 1.3, 13)),
      page("width 1, miter joins", Walks("1 w 0 J 0 j 4 M", 25, 300, 1.3, 17)),
      page("width 1.9, round caps and joins", Walks("1.9 w 1 J 1 j", 15, 300, 1.3, 19)),
      page("a polyline of 20000 points", Walks("0.6 w 1 J 1 j", 1, 20000, 0.7, 23)),
      page("curves and closed figures, partly off the page", Rings("0.4 w 0 J 0 j")),
      page("curves and closed figures under round joins", Rings("0.9 w 1 J 1 j")),
      page("dots of no length", Dots("0.9 w 1 J")),
      page("ends far off the page", FarEnds("0.5 w 0 J")),
  };
  for (const TStrokePage& p : pages) DrawAndCompare(p);
}

// Hostile strokes: a million segments that each cross the whole page, and
// coordinates beyond what a float holds, end in a picture of the page (the
// ordinary line beside them drawn) rather than a hang or a crash.
TEST(StrokePixels, HostileThinStrokesEnd) {
  std::string zigzag = "0.5 w 0 J 0 j 0 0 m ";
  zigzag.reserve(20u << 20);
  char point[32];
  for (int i = 0; i < 1000000; ++i) {
    std::snprintf(point, sizeof point, "%d %d l ", i % 2 ? 200 : 0, (i * 7) % 160);
    zigzag += point;
  }
  zigzag += "S\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a million segments", zigzag},
      {"coordinates past a float's range", "0.5 w 1e39 1e39 m -1e39 5 l 3e38 3e38 l S 0 1e300 m 10 10 l S"},
      {"a huge scale", "q 1e30 0 0 1e30 0 0 cm 0.00000001 w 0 0 m 1 1 l S Q"},
  };
  for (const auto& [name, hostile] : cases) {
    ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, MakePdf(200, 160, "", hostile + "\n1 0 0 RG 3 w 10 80.5 m 190 80.5 l S"));
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << name;
    const TBitmap mine = ours.Page(1, 72);
    ASSERT_EQ(mine.Width(), 200) << name;
    const pigmoratest::RGB red = pigmoratest::At(mine, 100, 79);
    EXPECT_TRUE(red.r > 200 && red.g < 80 && red.b < 80) << name;
  }
}

namespace {

// Page-wide level lines under the given pen and dash pattern, Step apart
// from First up (placed so that their edges fall on whole pixels: pdftoppm
// snaps level lines to them).
std::string DashedLines(const char* pen, double first, double step) {
  std::string content = std::string(pen) + "\n";
  char line[64];
  for (double y = first; y < 156; y += step) {
    std::snprintf(line, sizeof line, "5 %.1f m 195 %.1f l S\n", y, y);
    content += line;
  }
  return content;
}

}  // namespace

// Dash patterns far shorter than a pixel cannot show their dashes: the
// stroke is drawn whole with the ink they carry, as the peers draw it,
// without cutting it into millions of dashes (which took minutes and
// gigabytes for thick round-capped lines). pdftoppm itself takes minutes
// over the densest page, so that one is compared with mutool alone.
TEST(StrokePixels, DashesFarShorterThanAPixelDrawAsTheirInk) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // A stroke cut into its millions of dashes allocated gigabytes for their
  // outlines.
  const auto cheap = [](const TDrawing& d) {
    EXPECT_LT(d.cost.peakMiB, 64) << d.where;
    EXPECT_ALLOCATED_BELOW(d.cost, 256) << d.where;
  };
  const std::vector<int> dpis = {72, 144, 288};
  // (pdftoppm cuts every dash: at the finest resolution it takes long.)
  const TStrokePage pages[] = {
      {"tiny dashes on thick round-capped lines", "", DashedLines("20 w 1 J [0.001 0.001] 0 d", 6, 7.5), dpis,
       Peers::kMutool, 1 << 20, cheap},
      {"tiny dashes on round-capped lines", "", DashedLines("4 w 1 J [0.02 0.02] 0.01 d", 6, 15), dpis,
       Peers::kBoth, 288, cheap},
      {"tiny dashes under square caps", "", DashedLines("3 w 2 J [0.01 0.03] 0 d", 6.5, 15), dpis, Peers::kBoth,
       288, cheap},
  };
  for (const TStrokePage& page : pages) DrawAndCompare(page);
}

// A path built around labels of its vertices (each shown between q and Q
// in a text object of its own, or a state saved and restored between its
// segments) is kept through them and painted whole at its end.
TEST(StrokePixels, PathsBuiltAroundLabelsArePaintedWhole) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  auto label = [](int x, int y, const char* text) {
    return "q 0 g BT /F1 7 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET Q\n";
  };
  const std::string labelled = "0 0 1 rg 1 0 0 RG 3 w 20 20 m\n" + label(12, 10, "A") + "180 25 l\n" +
                               label(182, 12, "B") + "150 140 l\n" + label(152, 144, "C") + "30 120 l\n" +
                               label(20, 124, "D") + "h B\n";
  const std::string saved = "0 0.6 0 rg 0 0 1 RG 2 w 30 30 m q 0.5 g 3 w Q 170 40 l q Q 160 130 l "
                            "q 1 0 0 1 5 5 cm Q 40 110 l h B";
  // The fill shows inside the figure.
  const auto filled = [](const TDrawing& d) {
    EXPECT_LT(pagecompare::Luma(pigmoratest::At(d.mine, 100 * d.dpi / 72, 80 * d.dpi / 72)), 200) << d.where;
  };
  const std::vector<int> dpis = {72, 144, 288};
  const TStrokePage pages[] = {
      {"labelled vertices", font, labelled, dpis, Peers::kBoth, 1 << 20, filled},
      {"states between", font, saved, dpis, Peers::kBoth, 1 << 20, filled},
  };
  for (const TStrokePage& page : pages) DrawAndCompare(page);
}

namespace {

// Lines of widths 1, 5 and 20 under round and butt caps, with matrices
// that scale both ways alike, one way more than the other, and shear; the
// last a thick line under a matrix that scales x three times more than y.
std::string UnevenPens(const std::string& pen) {
  return pen +
         "\n1 w 0 J 20 20 m 180 40 l S 5 w 1 J 20 60 m 180 80 l S 20 w 0 J 30 110 m 170 110 l S\n"
         "q 0.5 0 0 1.5 100 0 cm 10 w 1 J 20 92 m 180 92 l S Q\n"
         "q 2 0 0 2 0 0 cm 4 w 0 J 10 10 m 10 70 l S Q\n"
         "q 0.3 0.2 -0.6 0.9 60 5 cm 8 w 1 J 40 40 m 160 60 l S Q\n"
         "q 0.3 0 0 0.1 120 0 cm 50 w 0 J 100 100 m 200 1300 l S Q";
}

}  // namespace

// A pen under a matrix that stretches one direction more than the other,
// or shears, is the round pen through that matrix: an ellipse, as wide
// across each line as the peers draw it, in a colour and in a shading
// pattern alike.
TEST(StrokePixels, PensUnderUnevenMatricesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::string shading =
      "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >> >>";
  // No line drawn narrower than the peers draw it: at least the lesser
  // peer's ink (less a little for the edges' smoothing).
  const auto notNarrower = [](const TDrawing& d) {
    EXPECT_GT(Ink(d.mine), 0.97 * std::min(Ink(d.mupdf), Ink(d.poppler))) << d.where;
  };
  const std::vector<int> dpis = {72, 144, 288};
  const TStrokePage pages[] = {
      {"a shading pattern", shading, UnevenPens("/Pattern CS /P0 SCN"), dpis, Peers::kBoth, 1 << 20, notNarrower},
      {"a colour", shading, UnevenPens("0 0 1 RG"), dpis, Peers::kBoth, 1 << 20, notNarrower},
  };
  for (const TStrokePage& page : pages) DrawAndCompare(page);
}
