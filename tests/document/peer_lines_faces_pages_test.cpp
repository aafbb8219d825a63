// Pages exported through the engine interface against pdftoppm and mutool
// draw at 72, 144 and 288 dpi: the standard fonts without a program drawn
// with the faces made to their metrics, hairlines and lines thinner than a
// pixel, optional content decided by membership dictionaries, and a path
// painted after the matrix changed inside a saved state.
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

// A one-page file of the given size, catalog entries, page entries,
// resources and content (objects of Extra are numbered from 5), written
// afresh by qpdf.
std::filesystem::path WriteFixture(const std::filesystem::path& Dir, const std::string& Name, int Width, int Height,
                                   const std::string& CatalogEntries, const std::string& PageEntries,
                                   const std::string& Resources, const std::string& Content,
                                   const std::vector<std::string>& Extra) {
  std::string pdf = pigmoratest::MakePdf(Width, Height, Resources, Content, Extra);
  const std::string catalog = "/Type /Catalog";
  pdf.replace(pdf.find(catalog), catalog.size(), catalog + " " + CatalogEntries);
  const std::string contents = "/Contents 4 0 R";
  pdf.replace(pdf.find(contents), contents.size(), contents + " " + PageEntries);
  return pagecompare::WrittenByQpdf(Dir, Name, pdf);
}

// UnlikePeer, and the page's mean ink within a share of the peer's.
std::string UnlikePeerOrInk(const std::string& Label, const TBitmap& Mine, const TBitmap& Peer, double Share) {
  std::string line = UnlikePeer(Label, Mine, Peer);
  const double ink = pagecompare::Ink(Mine), peerInk = pagecompare::Ink(Peer);
  if (std::fabs(ink - peerInk) > Share * peerInk)
    line += Label + ": ink " + std::to_string(ink) + " for " + std::to_string(peerInk) + "\n";
  return line;
}

std::string SimpleFont(const std::string& BaseFont) {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /" + BaseFont + " /Encoding /WinAnsiEncoding >>";
}

}  // namespace

TEST(PeerLinesAndFacesPages, StandardFontsWithoutAProgramTakeTheFacesMadeToTheirMetrics) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Digits and letters whose shapes tell the faces apart (a "1" with or
  // without a foot, the width of an "8"), in standard fonts and their usual
  // aliases, none embedded: both peers draw them with the URW faces. The
  // text ends where the standard widths put it.
  struct Case {
    const char* name;
    const char* font;
  };
  const std::vector<Case> cases = {
      {"Helvetica", "Helvetica"},           {"Arial", "Arial"},
      {"Helvetica-Bold", "Helvetica-Bold"}, {"Arial,Italic", "Arial,Italic"},
      {"Times-Roman", "Times-Roman"},       {"TimesNewRoman,Bold", "TimesNewRoman,Bold"},
      {"Courier", "Courier"},               {"CourierNew", "CourierNew"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const auto file = WriteFixture(dir.Path(), c.name, 300, 100, "", "", "/Font << /F1 5 0 R >>",
                                   "BT /F1 36 Tf 6 60 Td (1181 8118 Rag) Tj 0 -45 Td (7111 4118 1881) Tj ET",
                                   {SimpleFont(c.font)});
    differing += EachPeerPicture(file, c.name, kBothPeers, [](const std::string& label, const TBitmap& mine,
                                                              const TBitmap& peer) {
      std::string line = UnlikePeer(label, mine, peer);
      const pagecompare::TInk ours = pagecompare::InkOf(mine), theirs = pagecompare::InkOf(peer);
      if (std::abs(ours.Right - theirs.Right) > 1 + mine.Width() / 300)
        line += label + ": text ends at " + std::to_string(ours.Right) + " for " + std::to_string(theirs.Right) + "\n";
      return line;
    });
  }
  EXPECT_EQ(differing, "");
}

TEST(PeerLinesAndFacesPages, HairlinesAreOnePixelOfFullInk) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Lines of width 0 and of a fifth of a point on whole points, upright,
  // level and slanted, and the border of a link: pdftoppm draws each as the
  // thinnest line the device shows, one pixel of full ink; a line on a
  // pixel edge must not become two pixels of half ink. (mutool spreads
  // such a line over the two pixels: the figures are held to pdftoppm.)
  std::string grid = "0 w ";
  for (int y = 10; y < 100; y += 6) grid += "10 " + std::to_string(y) + " m 190 " + std::to_string(y) + " l ";
  for (int x = 10; x < 200; x += 6) grid += std::to_string(x) + " 5 m " + std::to_string(x) + " 95 l ";
  grid += "S 1 0 0 RG 10 10 m 190 95 l 10 95 m 100 10 l S";
  std::string thin = "0.2 w 0 0 1 RG ";
  for (int y = 10; y < 100; y += 6) thin += "10 " + std::to_string(y) + " m 190 " + std::to_string(y) + " l ";
  thin += "S 20 20 160 60 re S";
  // The border of a link is one device unit wide at every resolution (it
  // is a point wide, as pdftoppm draws it, at 72 dpi only).
  struct Case {
    const char* name;
    std::string pageEntries, content;
    std::vector<std::string> objects;
    std::vector<int> resolutions;
  };
  const std::vector<Case> cases = {
      {"lines of width 0", "", grid, {}, {72, 144, 288}},
      {"lines of a fifth of a point", "", thin, {}, {72, 144, 288}},
      {"link border of a point",
       "/Annots [5 0 R]",
       "",
       {"<< /Type /Annot /Subtype /Link /Rect [20 20 180 80] /Border [0 0 1] /C [1 0 0] >>"},
       {72}},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const auto file = WriteFixture(dir.Path(), c.name, 200, 100, "", c.pageEntries, "", c.content, c.objects);
    differing += EachPeerPicture(
        file, c.name, {"pdftoppm"},
        [](const std::string& label, const TBitmap& mine, const TBitmap& peer) {
          return UnlikePeerOrInk(label, mine, peer, 0.1);
        },
        c.resolutions);
  }
  EXPECT_EQ(differing, "");
}

TEST(PeerLinesAndFacesPages, FilledTextWithAWhiteHairlineStaysFilled) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Small text filled black and stroked white with a line of width 0 (mode
  // 2): both peers show it black; a pixel of white all round the glyphs
  // would leave them hollow.
  const std::string content =
      "BT 2 Tr 0 g 1 G 0 w /F1 9 Tf 6 80 Td (Filled text with a white hairline stroke) Tj "
      "0 -14 Td (over black glyphs of nine points, which) Tj 0 -14 Td (both peers show black.) Tj "
      "/F2 11 Tf 0 -16 Td (Bold text drawn the same way 0123456789) Tj ET";
  testsupport::ScratchDir dir;
  const auto file = WriteFixture(dir.Path(), "white hairline round black text", 200, 100, "", "",
                                 "/Font << /F1 5 0 R /F2 6 0 R >>", content,
                                 {SimpleFont("Helvetica"), SimpleFont("Helvetica-Bold")});
  // (The faces' own outlines differ by some tenths of the ink at 72 dpi.)
  EXPECT_EQ(EachPeerPicture(file, "white hairline round black text", kBothPeers,
                            [](const std::string& label, const TBitmap& mine, const TBitmap& peer) {
                              return UnlikePeerOrInk(label, mine, peer, 0.2);
                            }),
            "");
}

TEST(PeerLinesAndFacesPages, MembershipDictionariesHideFormsImagesAndAnnotations) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Group 5 is on and group 6 off in the default configuration. Each case
  // puts a red block behind an OC entry; the peers agree on every one.
  const std::string properties = "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >>";
  const std::string groups[] = {"<< /Type /OCG /Name (On) >>", "<< /Type /OCG /Name (Off) >>"};
  const std::string block = "1 0 0 rg 0 0 160 60 re f";
  auto form = [&](const std::string& oc) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 160 60] /OC " + oc + " /Length " +
           std::to_string(block.size()) + " >>\nstream\n" + block + "\nendstream";
  };
  const std::string redSample("\xFF\x00\x00", 3);
  auto image = [&](const std::string& oc) {
    return "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /OC " +
           oc + " /Length 3 >>\nstream\n" + redSample + "\nendstream";
  };
  auto annotation = [&](const std::string& oc) {
    return "<< /Type /Annot /Subtype /Square /Rect [20 20 180 80] /F 4 /OC " + oc + " /AP << /N 8 0 R >> >>";
  };
  struct Case {
    const char* name;
    std::string pageEntries, resources, content;
    std::vector<std::string> objects;
  };
  const std::string drawForm = "0 0 1 rg 0 0 4 4 re f q 1 0 0 1 20 20 cm /X Do Q";
  const std::string drawImage = "0 0 1 rg 0 0 4 4 re f q 160 0 0 60 20 20 cm /X Do Q";
  const std::string xobject = "/XObject << /X 7 0 R >>";
  const std::vector<Case> cases = {
      {"form, membership of the group off written out", "", xobject, drawForm,
       {form("<< /Type /OCMD /OCGs 6 0 R >>")}},
      {"form, membership of an array of the group off", "", xobject, drawForm,
       {form("<< /Type /OCMD /OCGs [6 0 R] >>")}},
      {"form, AnyOff over the group on", "", xobject, drawForm,
       {form("<< /Type /OCMD /OCGs [5 0 R] /P /AnyOff >>")}},
      {"form, AllOff over the group off", "", xobject, drawForm,
       {form("<< /Type /OCMD /OCGs [6 0 R] /P /AllOff >>")}},
      {"form, expression not the group off", "", xobject, drawForm,
       {form("<< /Type /OCMD /VE [/Not 6 0 R] >>")}},
      {"form, membership by reference", "", xobject, drawForm,
       {form("8 0 R"), "<< /Type /OCMD /OCGs [6 0 R] /P /AnyOn >>"}},
      {"image, membership of the group off", "", xobject, drawImage,
       {image("<< /Type /OCMD /OCGs [6 0 R] >>")}},
      {"annotation, membership of the group off", "/Annots [7 0 R]", "", "0 0 1 rg 0 0 4 4 re f",
       {annotation("<< /Type /OCMD /OCGs 6 0 R >>"), form("<< /Type /OCMD /OCGs [5 0 R] >>")}},
      {"annotation, membership of the group on", "/Annots [7 0 R]", "", "0 0 1 rg 0 0 4 4 re f",
       {annotation("<< /Type /OCMD /OCGs 5 0 R >>"), form("<< /Type /OCMD /OCGs [5 0 R] >>")}},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    std::vector<std::string> objects = {groups[0], groups[1]};
    objects.insert(objects.end(), c.objects.begin(), c.objects.end());
    const auto file = WriteFixture(dir.Path(), c.name, 200, 100, properties, c.pageEntries, c.resources, c.content,
                                   objects);
    differing += EachPeerPicture(file, c.name, kBothPeers, UnlikePeer);
  }
  EXPECT_EQ(differing, "");
}

TEST(PeerLinesAndFacesPages, APathPaintedAfterTheMatrixChangedIsPaintedUnderIt) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // A path built, then a saved state whose matrix shrinks space tenfold and
  // sets colours, cap, join and width, then painted: the peers paint it
  // under the matrix in force when it is painted (line width included).
  // A second path gets a move of the matrix between its points.
  struct Case {
    const char* name;
    const char* content;
  };
  const std::vector<Case> cases = {
      {"filled and stroked after a scale",
       "200 200 m 1800 200 l 1800 800 l 200 800 l h q .1 0 0 .1 0 0 cm 1 0 0 rg 0 0 1 RG 0 J 0 j 20 w B* Q"},
      {"stroked after a move", "20 20 m 180 20 l 180 80 l q 1 0 0 1 5 7 cm 0 0 1 RG 4 w S Q"},
      {"matrix changed while building", "0 0 1 rg 20 20 m 100 20 l q 1 0 0 1 10 30 cm 100 40 l 20 40 l h f Q"},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const auto file = WriteFixture(dir.Path(), c.name, 200, 100, "", "", "", c.content, {});
    differing += EachPeerPicture(file, c.name, kBothPeers, UnlikePeer);
  }
  EXPECT_EQ(differing, "");
}
