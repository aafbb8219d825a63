// Pages exported through the engine interface, as the program shows them,
// against pdftoppm and mutool draw at 72, 144 and 288 dpi: highlights over a
// page that paints itself white, page boxes of fractions of a point (upright,
// turned and cropped), vertical Japanese in a font the file does not carry,
// and small fills under a clip of curves and a triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../graphics/pigmora_test_helpers.h"
#include "../render/page_compare.h"
#include "TestSupport.h"

namespace {

using pagecompare::EachPeerPicture;
using pagecompare::kBothPeers;
using pagecompare::UnlikePeer;

// A one-page file whose page has the given MediaBox and further entries
// (objects of Extra are numbered from 5), written afresh by qpdf.
std::filesystem::path WriteFixture(const std::filesystem::path& Dir, const std::string& Name,
                                   const std::string& MediaBox, const std::string& PageEntries,
                                   const std::string& Resources, const std::string& Content,
                                   const std::vector<std::string>& Extra) {
  std::string pdf = pigmoratest::MakePdf(100, 100, Resources, Content, Extra);
  const std::string box = "/MediaBox [0 0 100 100]";
  pdf.replace(pdf.find(box), box.size(), "/MediaBox [" + MediaBox + "] " + PageEntries);
  return pagecompare::WrittenByQpdf(Dir, Name, pdf);
}

// The centre of a picture's ink, in pixels across and down from its top left
// corner.
std::pair<double, double> InkCentre(const TBitmap& Picture) {
  double sum = 0, x = 0, y = 0;
  for (int v = 0; v < Picture.Height(); ++v)
    for (int u = 0; u < Picture.Width(); ++u) {
      const double ink = 255 - pagecompare::Luma(pigmoratest::At(Picture, u, v));
      sum += ink, x += ink * u, y += ink * v;
    }
  return sum > 0 ? std::pair{x / sum, y / sum} : std::pair{0.0, 0.0};
}

// Small squares of changing colours over a rectangle of the page, one fill
// each, in the colours that shade picks by column and row.
std::string Cells(double Left, double Bottom, double Right, double Top, double Step, int Shade) {
  std::string content;
  char line[96];
  int column = 0;
  for (double x = Left; x + Step <= Right + 1e-9; x += Step, ++column) {
    int row = 0;
    for (double y = Bottom; y + Step <= Top + 1e-9; y += Step, ++row) {
      const int v = column * 7 + row * 13 + Shade * 29;
      snprintf(line, sizeof line, "%.2f %.2f %.2f rg %.2f %.2f %.2f %.2f re f\n", (v % 10) / 10.0,
               ((v / 10) % 10) / 10.0, Shade % 2 ? 0.2 : 0.7, x, y, Step - 1, Step - 1);
      content += line;
    }
  }
  return content;
}

}  // namespace

TEST(PeerDrawingPages, HighlightsLieOverAPageThatPaintsItselfWhite) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // The page paints itself opaque white, then two black bars; a yellow
  // highlight over both multiplies onto them (the bars stay black), half
  // opaque or whole, and one without a blend mode covers them. The
  // annotation's own /CA is left to the appearance, as the peers do.
  struct Case {
    const char* name;
    const char* state;
    const char* annotationEntries;
  };
  const std::vector<Case> cases = {
      {"highlight multiplied", "/BM /Multiply", ""},
      {"highlight multiplied at 0.4", "/BM /Multiply /ca 0.4 /CA 0.4", ""},
      {"highlight multiplied, annotation at 0.4", "/BM /Multiply", "/CA 0.4"},
      {"highlight painted over", "", ""},
  };
  const std::string appearance = "/GS0 gs 1 1 0 rg 0 0 180 40 re f";
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const std::vector<std::string> objects = {
        std::string("<< /Type /Annot /Subtype /Highlight /Rect [10 30 190 70] /QuadPoints [10 70 190 70 10 30 190 30] "
                    "/C [1 1 0] /F 4 /AP << /N 6 0 R >> ") +
            c.annotationEntries + " >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 180 40] /Resources << /ExtGState << /GS0 << " +
            std::string(c.state) + " >> >> >> /Length " + std::to_string(appearance.size()) + " >>\nstream\n" +
            appearance + "\nendstream",
    };
    const auto file = WriteFixture(dir.Path(), c.name, "0 0 200 100", "/Annots [5 0 R]", "",
                                   "1 g 0 0 200 100 re f 0 g 20 45 160 10 re f 30 20 8 60 re f", objects);
    differing += EachPeerPicture(file, c.name, kBothPeers, UnlikePeer);
  }
  EXPECT_EQ(differing, "");
}

TEST(PeerDrawingPages, BoxesOfFractionsOfAPointPlaceTheContentAsThePeersDo) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Slanted shapes (whose edges no peer moves onto whole pixels) at
  // fractional places on pages whose boxes end a fraction of a pixel into
  // their last row or column at every resolution: the content must lie
  // where the peers put it, to a tenth of a pixel or so, not be pushed down
  // by what the last pixel leaves over.
  struct Case {
    const char* name;
    const char* mediaBox;
    const char* pageEntries;
  };
  const std::vector<Case> cases = {
      {"upright box", "0 0 160.3 100.3", ""},
      {"box turned by 90", "0 0 160.3 100.3", "/Rotate 90"},
      {"box turned by 180", "0 0 160.3 100.3", "/Rotate 180"},
      {"cropped box", "0 0 160.3 100.3", "/CropBox [10.4 20.2 150.1 90.5]"},
      {"cropped box turned by 270", "0 0 160.3 100.3", "/Rotate 270 /CropBox [10.4 20.2 150.1 90.5]"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const auto file = WriteFixture(dir.Path(), c.name, c.mediaBox, c.pageEntries, "",
                                   "0 g 40.2 20.3 m 70.7 40.1 l 40.2 70.6 l 20.4 40.1 l h f 110.3 30.6 m 130.1 60.2 l 95.5 75.7 l h f", {});
    const auto inkWhereThePeersHaveIt = [](const std::string& label, const TBitmap& mine, const TBitmap& peer) {
      // The flip acts down the page: that is where the ink must lie.
      std::string line = UnlikePeer(label, mine, peer);
      const double y = InkCentre(mine).second, peerY = InkCentre(peer).second;
      if (std::fabs(y - peerY) > 0.15)
        line += label + ": ink centred " + std::to_string(y) + " px down, for " + std::to_string(peerY) + "\n";
      return line;
    };
    differing += EachPeerPicture(file, c.name, kBothPeers, inkWhereThePeersHaveIt);
  }
  EXPECT_EQ(differing, "");
}

TEST(PeerDrawingPages, VerticalJapaneseInAnInstalledFontTakesItsVerticalForms) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Ryumin-Light without its program, set in vertical lines (Identity-V):
  // the CIDs of the vertical comma, full stop, parentheses and corner
  // brackets of Adobe-Japan1 stand for presentation forms the installed
  // face does not list; they are drawn as its vertical forms of the
  // ordinary characters. The same codes with a ToUnicode CMap that names
  // the ordinary characters are turned all the same.
  const std::string codes = "<1ECF1ED01EDB1EDC1EE71EE8>";
  const std::string content = "BT /F1 40 Tf 1 0 0 1 30 290 Tm " + codes + " Tj ET";
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Vertical def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 6 beginbfchar <1ECF> <3001> <1ED0> <3002> "
      "<1EDB> <FF08> <1EDC> <FF09> <1EE7> <300C> <1EE8> <300D> endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  struct Case {
    const char* name;
    std::string fontEntries;
  };
  const std::vector<Case> cases = {
      {"vertical forms by CID", ""},
      {"vertical forms named by ToUnicode", "/ToUnicode 8 0 R"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V /DescendantFonts [6 0 R] " +
            c.fontEntries + " >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
        "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [-170 -331 1024 903] /ItalicAngle 0 "
        "/Ascent 752 /Descent -271 /CapHeight 737 /StemV 69 >>",
        "<< /Length " + std::to_string(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream",
    };
    const auto file =
        WriteFixture(dir.Path(), c.name, "0 0 100 300", "", "/Font << /F1 5 0 R >>", content, objects);
    differing += EachPeerPicture(file, c.name, kBothPeers, UnlikePeer);
  }
  EXPECT_EQ(differing, "");
}

TEST(PeerDrawingPages, FillsUnderACurvedClipAndATriangleDrawAsThePeersDo) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // A wavy outline of 103 curves cut by a triangle clips some thousand
  // small fills (enough for the clip to be painted through a mask of its
  // coverage); inside, a rectangle is cut too for a while and then
  // restored, and after the clip ends come fills of a clip of its own and
  // unclipped ones: each must be clipped by the clip in force when it is
  // drawn.
  std::string outline;
  char point[64];
  constexpr int kCurves = 103;
  for (int i = 0; i <= 3 * kCurves; ++i) {
    const double a = 2 * M_PI * i / (3 * kCurves), r = 80 + 9 * std::sin(7 * a);
    snprintf(point, sizeof point, "%.2f %.2f ", 100 + r * std::cos(a), 100 + r * std::sin(a));
    outline += point;
    outline += i == 0 ? "m\n" : i % 3 == 0 ? "c\n" : "";
  }
  const std::string content = "q " + outline + "h W n 12 30 m 190 16 l 84 194 l h W n\n" + Cells(10, 10, 190, 190, 5, 0) +
                              "q 0 0 100 200 re W n\n" + Cells(10, 10, 100, 190, 5, 1) + "Q\n" +
                              Cells(10, 10, 190, 60, 5, 2) + "Q\n" + Cells(0, 0, 40, 40, 5, 3) +
                              "q 150 150 m 200 200 l 200 130 l h W n\n" + Cells(140, 120, 200, 200, 5, 4) + "Q\n";
  testsupport::ScratchDir dir;
  const auto file = WriteFixture(dir.Path(), "clipped cells", "0 0 200 200", "", "", content, {});
  EXPECT_EQ(EachPeerPicture(file, "clipped cells", kBothPeers, UnlikePeer), "");
}
