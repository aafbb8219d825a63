// Pages filled with tiling patterns, exported through the engine interface as
// the program shows and prints them, against pdftoppm and mutool draw at
// 72, 144 and 288 dpi: patterns turned by their matrix, coloured and
// uncoloured, cells that reach over their neighbours, and pages turned by
// /Rotate with a cropped CropBox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../graphics/pigmora_test_helpers.h"
#include "engine_cost.h"
#include "../render/page_compare.h"
#include "../render/page_oracle_helpers.h"
#include "TestSupport.h"

namespace {

// 5: bars, red over a blue square, in a 24-unit step with a gap above the
// box, turned by 30 degrees; 6: the cell uncoloured, without the gap, its
// bars short of the next cell; 7: a hexagon outline and a second one half a
// step up and across, apart from the hexagons around them, in a box that
// reaches over the cells around it, turned by 30 degrees; 8: the bars moved
// by their matrix only.
const std::vector<std::string> kObjects = {
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 24 20] /XStep 24 /YStep 24 /Resources << >> "
    "/Matrix [0.866025 0.5 -0.5 0.866025 10 20] /Length 45 >>\nstream\n"
    "1 0 0 rg 0 0 24 8 re f 0 0 1 rg 0 12 4 4 re f\nendstream",
    "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Resources << >> "
    "/Matrix [0.866025 0.5 -0.5 0.866025 10 20] /Length 27 >>\nstream\n"
    "0 0 20 8 re f 0 12 4 4 re f\nendstream",
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [-10.5 -11.5 19.2 26.5] /XStep 17.3205 /YStep 30 "
    "/Resources << >> /Matrix [0.866025 0.5 -0.5 0.866025 0 0] /Length 202 >>\nstream\n"
    "0 0.5 0 RG 3 w q 0.8 0 0 0.8 0 0 cm 8.66 5 m 0 10 l -8.66 5 l -8.66 -5 l 0 -10 l 8.66 -5 l h S Q "
    "1 0 0 RG 1 0 0 1 8.66 15 cm 0.8 0 0 0.8 0 0 cm 8.66 5 m 0 10 l -8.66 5 l -8.66 -5 l 0 -10 l 8.66 -5 l h S\nendstream",
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Resources << >> "
    "/Matrix [1 0 0 1 3 9] /Length 45 >>\nstream\n"
    "1 0 0 rg 0 0 24 8 re f 0 0 1 rg 0 12 4 4 re f\nendstream",
};
const char* kResources =
    "/Pattern << /Bars 5 0 R /Plain 6 0 R /Hex 7 0 R /Moved 8 0 R >> /ColorSpace << /P [/Pattern /DeviceRGB] >>";

// The page of the file drawn at 72, 144 and 288 dpi against pdftoppm and
// mutool: a line for each resolution and peer that ours does not match.
std::string DifferencesFromPeers(const std::filesystem::path& file, const std::string& name) {
  pagecompare::Ours ours(file);
  if (!ours.Opened()) return name + ": not opened\n";
  std::string differing;
  for (int dpi : {72, 144, 288}) {
    const TBitmap mine = ours.Page(1, dpi);
    const std::string label = name + " at " + std::to_string(dpi) + " dpi";
    for (const auto& [peer, picture] :
         {std::pair{"pdftoppm", pagecompare::Poppler(file, 1, dpi)}, std::pair{"mutool", pagecompare::Mutool(file, 1, dpi)}}) {
      const double share = pagecompare::Difference(mine, picture);
      if (share >= pagecompare::kMatchShare) differing += label + " against " + peer + ": " + std::to_string(share) + "\n";
    }
  }
  return differing;
}

}  // namespace

TEST(PatternPages, TiledPagesMatchPdftoppmAndMutoolAtEveryResolution) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // The four patterns side by side, on an upright page and on pages turned
  // both ways with a CropBox that cuts into them.
  const char* content =
      "/Pattern cs /Moved scn 5 5 70 50 re f /Bars scn 85 5 70 50 re f "
      "/P cs 0 0.6 0 /Plain scn 5 65 70 50 re f /Pattern cs /Hex scn 85 65 70 50 re f";
  struct Case {
    const char* name;
    const char* pageEntries;
  };
  const std::vector<Case> cases = {
      {"upright page", ""},
      {"page turned by 90, cropped", "/Rotate 90 /CropBox [7 4 141 113]"},
      {"page turned by 270, cropped", "/Rotate 270 /CropBox [7 4 141 113]"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, pageoracle::Pdf(160, 120, kResources, content, kObjects, c.pageEntries));
    if (const char* dump = getenv("RENDER_DUMP"))
      std::filesystem::copy_file(file, std::string(dump) + "/" + c.name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.name;
    for (int dpi : {72, 144, 288}) {
      const TBitmap mine = ours.Page(1, dpi);
      const std::string label = std::string(c.name) + " at " + std::to_string(dpi) + " dpi";
      if (const char* dump = getenv("RENDER_DUMP"))
        testsupport::WriteFileBytes(std::string(dump) + "/" + label + ".bmp", pigmoratest::BmpFile(mine));
      for (const auto& [peer, picture] :
           {std::pair{"pdftoppm", pagecompare::Poppler(file, 1, dpi)}, std::pair{"mutool", pagecompare::Mutool(file, 1, dpi)}}) {
        // At 72 dpi a turned tile is resampled a pixel at a time and its fine
        // edges soften (the peers draw the cells where they lie and differ by
        // about 1.6% between themselves there): a wider margin.
        const double share = pagecompare::Difference(mine, picture);
        if (share >= (dpi == 72 ? 0.04 : pagecompare::kMatchShare))
          differing += label + " against " + peer + ": " + std::to_string(share) + "\n";
      }
    }
  }
  EXPECT_EQ(differing, "");
}

TEST(PatternPages, CellsAndThePageShareTheirPicturesAtEverySize) {
  // One 64 by 64 picture of 8 by 8 coloured blocks over a fine check, drawn small in the cells
  // of two patterns (each cell drawn on white and on black) and large on the
  // page: before the cells, between them and after them. The peers disagree
  // with each other on such cells, so the page is held against itself drawn
  // with a copy of the picture under another object number for the page:
  // a picture decoded small for a cell must not be taken for the large
  // drawing, nor the other way round beyond a few edge pixels.
  std::string hex;
  static const char* kDigits = "0123456789ABCDEF";
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int block = (y / 8) * 8 + x / 8;
      // Red alternates pixel by pixel: a reduced copy of the picture shows
      // it as an even mix.
      for (int v : {((x + y) & 1) * 255, (block * 91 + 64) % 256, (255 - block * 53 % 256)}) {
        hex += kDigits[v >> 4];
        hex += kDigits[v & 15];
      }
    }
  hex += '>';
  const std::string cell = "q 10 0 0 10 0 0 cm /Im Do Q";
  auto pattern = [&](const char* matrix) {
    return "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12 "
           "/Resources << /XObject << /Im 7 0 R >> >> /Matrix [" +
           std::string(matrix) + "] /Length " + std::to_string(cell.size()) + " >>\nstream\n" + cell +
           "\nendstream";
  };
  const std::string picture =
      "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /ASCIIHexDecode /Length " +
      std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream";
  const std::vector<std::string> objects = {pattern("1 0 0 1 0 0"), pattern("1.5 0 0 1.5 3 2"), picture, picture};
  struct Case {
    const char* name;
    const char* content;
  };
  const std::vector<Case> cases = {
      {"cells first", "/Pattern cs /A scn 5 5 70 50 re f /B scn 85 5 70 50 re f q 60 0 0 50 50 65 cm /Im Do Q"},
      {"page between", "/Pattern cs /A scn 5 5 70 50 re f q 60 0 0 50 50 65 cm /Im Do Q /B scn 85 5 70 50 re f"},
      {"page first", "q 60 0 0 50 50 65 cm /Im Do Q /Pattern cs /A scn 5 5 70 50 re f /B scn 85 5 70 50 re f"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    TBitmap pages[2];
    for (int copy = 0; copy < 2; ++copy) {
      const std::string resources =
          std::string("/Pattern << /A 5 0 R /B 6 0 R >> /XObject << /Im ") + (copy ? "8" : "7") + " 0 R >>";
      const std::filesystem::path file = dir / ("page" + std::to_string(copy) + ".pdf");
      testsupport::WriteFileBytes(file, pageoracle::Pdf(160, 120, resources, c.content, objects));
      if (const char* dump = getenv("RENDER_DUMP"))
        std::filesystem::copy_file(file, std::string(dump) + "/" + c.name + std::to_string(copy) + ".pdf",
                                   std::filesystem::copy_options::overwrite_existing);
      pagecompare::Ours ours(file);
      ASSERT_TRUE(ours.Opened()) << c.name;
      pages[copy] = ours.Page(1, 144);
    }
    const double share = pagecompare::Difference(pages[0], pages[1]);
    if (share >= 0.005) differing += std::string(c.name) + ": " + std::to_string(share) + "\n";
  }
  EXPECT_EQ(differing, "");
}

TEST(PatternPages, BackwardStepsAndNamedPatternSpacesFillAsThePeersDo) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // A cell of bars stepped backwards lies on the same lattice as one
  // stepped forwards; a colour space resource that names the pattern space
  // selects it, here for a shading pattern; an uncoloured pattern over a
  // spot colour or a palette paints in that colour. None may leave its
  // shapes blank or black.
  const std::string cell = "1 0 0 rg 2 2 14 6 re f 0 0 1 rg 4 10 4 8 re f";
  const std::string backwards =
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep -20 /YStep -24 /Resources << >> "
      "/Matrix [1 0 0 1 3 5] /Length " +
      std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream";
  const std::string shading =
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 150 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.8 0] /C1 [0 0.3 0.9] /N 1 >> /Extend [true true] >> >>";
  const std::string dots = "0 0 6 6 re f 6 6 6 6 re f";
  const std::string uncoloured =
      "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 /Resources << >> "
      "/Length " +
      std::to_string(dots.size()) + " >>\nstream\n" + dots + "\nendstream";
  struct Case {
    const char* name;
    const char* resources;
    const char* content;
  };
  const std::vector<Case> cases = {
      {"uncoloured over a spot colour and a palette",
       "/Pattern << /U 7 0 R >> /ColorSpace << /Spot [/Pattern [/Separation /Orange /DeviceCMYK << /FunctionType 2 "
       "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.6 1 0] /N 1 >>]] /Palette [/Pattern [/Indexed /DeviceRGB 1 <FF0000 "
       "0060C0>]] >>",
       "/Spot cs 0.9 /U scn 10 10 140 45 re f /Palette cs 1 /U scn 10 65 140 45 re f"},
      {"backward steps", "/Pattern << /P 5 0 R >>", "/Pattern cs /P scn 10 10 140 100 re f"},
      {"named pattern space", "/Pattern << /S 6 0 R >> /ColorSpace << /PCS /Pattern >>",
       "/PCS cs /S scn 10 10 140 40 re f 20 60 m 150 60 l 85 110 l h f"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, pageoracle::Pdf(160, 120, c.resources, c.content, {backwards, shading, uncoloured}));
    differing += DifferencesFromPeers(file, c.name);
  }
  EXPECT_EQ(differing, "");
}

TEST(PatternPages, AxialShadingsKeepTheirBandsUnderShearingAndMirroringMatrices) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Squares filled with an axial shading pattern whose matrix shears,
  // mirrors or stretches unevenly: the colour stays alike along lines that
  // are square to the axis in pattern space, not in device space, or the
  // bands run the mirrored way.
  const char* content =
      "/Pattern cs /P scn 10 10 40 40 re f 60 10 40 40 re f 110 10 40 40 re f 10 70 40 40 re f 60 70 40 40 re f "
      "110 70 40 40 re f";
  auto pattern = [](const char* matrix, const char* coords) {
    return std::string("<< /PatternType 2 /Matrix [") + matrix +
           "] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + coords +
           "] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.1 0] /C1 [0 0.2 1] /N 1 >> /Extend [true true] >> >>";
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"sheared", pattern("1 0 0.5 1 0 0", "0 20 0 90")},
      {"mirrored and sheared", pattern("1 0 0.5 -1 0 120", "0 10 0 80")},
      {"mirrored, stretched unevenly", pattern("-2 0 0 0.5 160 0", "0 0 60 200")},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const auto& [name, object] : cases) {
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, pageoracle::Pdf(160, 120, "/Pattern << /P 5 0 R >>", content, {object}));
    differing += DifferencesFromPeers(file, name);
  }
  EXPECT_EQ(differing, "");
}

TEST(PatternPages, ACellThatIsTheFilledAreaIsDrawnOnceAtTheDevicesResolution) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // The page and the cell are one 400-point square, and so is the step: the
  // fill sees one copy, its neighbours only touch it. At 150 dpi the square
  // is 833 1/3 pixels: a tile painted pixel for pixel would hold three
  // cells each way (2500 pixels square, 24 MiB), each copy drawn.
  const std::string cell = "0.2 0.5 0.8 rg 0 0 400 400 re f 0 0 0 RG 4 w 0 0 m 400 400 l S "
                           "1 0 0 rg 200 200 m 300 200 l 300 300 l f";
  const std::vector<std::string> objects = {
      "<< /PatternType 1 /PaintType 1 /TilingType 2 /BBox [0 0 400 400] /XStep 400 /YStep 400 /Resources << >> "
      "/Length " + std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream"};
  testsupport::ScratchDir dir;
  const std::filesystem::path file = dir / "cell.pdf";
  testsupport::WriteFileBytes(file, pageoracle::Pdf(400, 400, "/Pattern << /P 5 0 R >>",
                                                    "1 0 0 -1 0 400 cm 0 0 400 400 re /Pattern cs /P scn f",
                                                    objects));
  pagecompare::Ours ours(file);
  ASSERT_TRUE(ours.Opened());
  TBitmap mine;
  const enginecost::TWorkCost cost = enginecost::MeasureHeld([&] { mine = ours.Page(1, 150); });
  EXPECT_LE(cost.peakMiB, 12);
  for (const auto& [peer, picture] : {std::pair{"pdftoppm", pagecompare::Poppler(file, 1, 150)},
                                      std::pair{"mutool", pagecompare::Mutool(file, 1, 150)}})
    EXPECT_LT(pagecompare::Difference(mine, picture), pagecompare::kMatchShare) << peer;
}

TEST(PatternPages, PageSizedCellsInSmallBoxesTakeLittleMemory) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // Twelve patterns whose cell is the page (a 506 by 842 BBox, a step far
  // beyond it), each filling a box under a clip of its own. A tile of the
  // whole cell is some 7 MiB at 150 dpi; one spanning the step of the cell
  // a fifth the size, some 6 MiB.
  struct Case {
    const char* name;
    const char* matrix;
    // The fill of pattern i.
    std::string (*fill)(int i);
  };
  const std::vector<Case> cases = {
      // One copy in each box; the last column of boxes reaches past the
      // cell's right edge.
      {"one copy in each box", "[1 0 0 1 0 0]",
       [](int i) {
         const int x = 60 + (i % 4) * 130, y = 100 + (i / 4) * 200;
         return "q " + std::to_string(x) + " " + std::to_string(y) + " 90 90 re W n /Pattern cs /C" +
                std::to_string(i) + " scn " + std::to_string(x - 5) + " " + std::to_string(y - 5) + " 100 100 re f Q ";
       }},
      // Two copies side by side across the page, each strip seeing a band
      // of both.
      {"two copies in each strip", "[0.2 0 0 0.2 -10 0]",
       [](int i) {
         const int y = 20 + i * 13;
         return "q 20 " + std::to_string(y) + " 560 8 re W n /Pattern cs /C" + std::to_string(i) + " scn 10 " +
                std::to_string(y - 2) + " 590 12 re f Q ";
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> objects;
    std::string names, content;
    for (int i = 0; i < 12; ++i) {
      const std::string cell =
          "0." + std::to_string(i % 9 + 1) + " 0.3 0.6 rg 0 0 506 842 re f 0 0 0 RG 6 w 0 0 m 506 842 l S";
      objects.push_back("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 506 842] /XStep 2876 /YStep 2876 "
                        "/Matrix " + std::string(c.matrix) + " /Resources << >> /Length " +
                        std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
      names += "/C" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
      content += c.fill(i);
    }
    testsupport::ScratchDir dir;
    const std::filesystem::path file = dir / "cells.pdf";
    testsupport::WriteFileBytes(file, pageoracle::Pdf(612, 792, "/Pattern << " + names + ">>", content, objects));
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.name;
    TBitmap mine;
    const enginecost::TWorkCost cost = enginecost::MeasureHeld([&] { mine = ours.Page(1, 150); });
    // The page's own pixels are some 5 MiB (14 MiB at the peak in all);
    // tiles of the cell would add 6 or 7 MiB each, and the last eight are
    // kept.
    EXPECT_LE(cost.peakMiB, 30) << c.name;
    for (const auto& [peer, picture] : {std::pair{"pdftoppm", pagecompare::Poppler(file, 1, 150)},
                                        std::pair{"mutool", pagecompare::Mutool(file, 1, 150)}})
      EXPECT_LT(pagecompare::Difference(mine, picture), pagecompare::kMatchShare) << c.name << " " << peer;
  }
}

TEST(PatternPages, CellsPaintingWithPatternsOfTheirOwnFillAndStrokeLikeThePeers) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // A cell that fills a bar with a striped pattern of its own (whose tile is
  // drawn while the outer tile is drawn, through the cell's own canvas) and
  // a blue square, used for a fill and for a wide stroke across the page.
  const std::string outer = "/Pattern cs /Stripes scn 0 0 20 9 re f 0 0 1 rg 2 12 6 6 re f";
  const std::string stripes = "1 0 0 rg 0 0 2 4 re f";
  auto pattern = [](const std::string& entries, const std::string& content) {
    return "<< /PatternType 1 /PaintType 1 /TilingType 1 " + entries + " /Length " + std::to_string(content.size()) +
           " >>\nstream\n" + content + "\nendstream";
  };
  const std::vector<std::string> objects = {
      pattern("/BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << /Pattern << /Stripes 6 0 R >> >> "
              "/Matrix [1 0 0 1 3 2]",
              outer),
      pattern("/BBox [0 0 4 4] /XStep 4 /YStep 4 /Resources << >>", stripes),
  };
  testsupport::ScratchDir dir;
  const std::filesystem::path file = dir / "nested.pdf";
  testsupport::WriteFileBytes(file, pageoracle::Pdf(160, 70, "/Pattern << /Outer 5 0 R >>",
                                                    "/Pattern cs /Outer scn 5 5 70 60 re f "
                                                    "/Pattern CS /Outer SCN 12 w 90 10 m 150 60 l S",
                                                    objects));
  EXPECT_EQ(DifferencesFromPeers(file, "nested"), "");
}
