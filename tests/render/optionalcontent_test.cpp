// Optional content: which painted rectangles reach the canvas under /OC
// sections, membership dictionaries and XObjects with OC entries, for the
// group states a document hands over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "CorvanPDFLibraryRenderer.h"
#include "render_test_helpers.h"

using pigmoratest::MakePdf;
using rendertest::RecordingCanvas;
using rendertest::TestDocument;

namespace {

// Objects 5 and 6 are groups On and Off (Off is off in the states); 7 to 13
// membership dictionaries; 14 a form drawn in blue with OC Off; 15 one
// whose OC is a direct dictionary; 16 one whose OC is a membership
// dictionary written out; 17 to 21 membership dictionaries with
// visibility expressions (22 an expression that names itself).
const std::vector<std::string> kObjects = {
    "<< /Type /OCG /Name (On) >>",
    "<< /Type /OCG /Name (Off) >>",
    "<< /Type /OCMD /OCGs [5 0 R] /P /AllOn >>",
    "<< /Type /OCMD /OCGs [] /P /AllOn >>",
    "<< /Type /OCMD /OCGs [] /P /AllOff >>",
    "<< /Type /OCMD /OCGs [] /P /AnyOn >>",
    "<< /Type /OCMD /OCGs [] /P /AnyOff >>",
    "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>",
    "<< /Type /OCMD /OCGs 6 0 R /P /AnyOff >>",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC 6 0 R /Length 19 >>\nstream\n0 0 1 rg 0 0 5 5 re f\nendstream",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC << /Type /OCG >> /Length 19 >>\nstream\n0 0 1 rg 0 0 5 5 re f\nendstream",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC << /Type /OCMD /OCGs 6 0 R >> /Length 19 >>\nstream\n"
    "0 0 1 rg 0 0 5 5 re f\nendstream",
    "<< /Type /OCMD /OCGs [5 0 R] /VE [/Not 5 0 R] >>",
    "<< /Type /OCMD /VE [/Or 6 0 R [/And 5 0 R [/Not 6 0 R]]] >>",
    "<< /Type /OCMD /VE [/And 5 0 R 6 0 R] >>",
    "<< /Type /OCMD /OCGs [6 0 R] /P /AllOff /VE [/Bogus 5 0 R] >>",
    "<< /Type /OCMD /VE 22 0 R >>",
    "[/Not 22 0 R]",
};

const char* kResources =
    "/Properties << /On 5 0 R /Off 6 0 R /MdOn 7 0 R /EmptyAllOn 8 0 R /EmptyAllOff 9 0 R /EmptyAnyOn 10 0 R "
    "/EmptyAnyOff 11 0 R /TwoAllOn 12 0 R /SingleAnyOff 13 0 R /Direct << /Type /OCG >> "
    "/VeNot 17 0 R /VeNested 18 0 R /VeAnd 19 0 R /VeBogus 20 0 R /VeLoop 21 0 R >> "
    "/XObject << /Hidden 14 0 R /Shown 15 0 R /HiddenByMembership 16 0 R >>";

// The fill colours of what was painted, in order (red 255, green 65280,
// blue 16711680).
std::vector<int> PaintedColours(const std::string& content) {
  TestDocument doc(MakePdf(100, 100, kResources, content, kObjects));
  TOPLOCGStateList states;
  states.Items.push_back({static_cast<TPDFIndRef*>(doc.store.ParseText("5 0 R")), 1});
  states.Items.push_back({static_cast<TPDFIndRef*>(doc.store.ParseText("6 0 R")), 0});
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.OCGStates = &states;
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.MessageText, "");
  std::vector<int> colours;
  for (const std::string& call : canvas.Calls)
    if (call.rfind("FILL color=", 0) == 0) colours.push_back(std::stoi(call.substr(11)));
  return colours;
}

constexpr int kRed = 255, kGreen = 65280, kBlue = 16711680;

}  // namespace

TEST(OptionalContent, SectionsAndMembershipDecideWhatIsPainted) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<int> painted;
  };
  const std::vector<Case> cases = {
      {"group off hides until EMC", "/OC /Off BDC 1 0 0 rg 0 0 5 5 re f EMC 0 1 0 rg 0 0 5 5 re f", {kGreen}},
      {"group on shows", "/OC /On BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"inner on cannot reveal outer off", "/OC /Off BDC /OC /On BDC 1 0 0 rg 0 0 5 5 re f EMC EMC", {}},
      {"inner off hides inside outer on", "/OC /On BDC /OC /Off BDC 1 0 0 rg 0 0 5 5 re f EMC 0 1 0 rg 0 0 5 5 re f EMC",
       {kGreen}},
      {"membership cannot reveal a hidden section", "/OC /Off BDC /OC /MdOn BDC 1 0 0 rg 0 0 5 5 re f EMC EMC", {}},
      {"membership shows inside a shown section", "/OC /On BDC /OC /MdOn BDC 1 0 0 rg 0 0 5 5 re f EMC EMC", {kRed}},
      {"empty AllOn is visible", "/OC /EmptyAllOn BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"empty AllOff is visible", "/OC /EmptyAllOff BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"empty AnyOn is hidden", "/OC /EmptyAnyOn BDC 1 0 0 rg 0 0 5 5 re f EMC", {}},
      {"empty AnyOff is hidden", "/OC /EmptyAnyOff BDC 1 0 0 rg 0 0 5 5 re f EMC", {}},
      {"AllOn over one group off is hidden", "/OC /TwoAllOn BDC 1 0 0 rg 0 0 5 5 re f EMC", {}},
      {"a single group for OCGs counts", "/OC /SingleAnyOff BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"a direct dictionary changes nothing", "/OC /Off BDC /OC /Direct BDC 1 0 0 rg 0 0 5 5 re f EMC EMC", {}},
      {"other tags change nothing", "/Span /Off BDC /OC BMC 1 0 0 rg 0 0 5 5 re f EMC EMC", {kRed}},
      {"unbalanced EMC makes content visible", "/OC /Off BDC EMC EMC 1 0 0 rg 0 0 5 5 re f", {kRed}},
      {"unknown properties name changes nothing", "/OC /Missing BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"XObject with OC off is skipped, a direct OC drawn", "/Hidden Do /Shown Do", {kBlue}},
      {"XObject inside a hidden section is skipped", "/OC /Off BDC /Shown Do EMC", {}},
      {"XObject with a membership dictionary written out is skipped", "/HiddenByMembership Do", {}},
      {"an expression decides before the groups", "/OC /VeNot BDC 1 0 0 rg 0 0 5 5 re f EMC", {}},
      {"nested expressions", "/OC /VeNested BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"And over a group off", "/OC /VeAnd BDC 1 0 0 rg 0 0 5 5 re f EMC", {}},
      {"an expression that cannot be read leaves the groups", "/OC /VeBogus BDC 1 0 0 rg 0 0 5 5 re f EMC", {kRed}},
      {"an expression that refers to itself is not read", "/OC /VeLoop BDC 1 0 0 rg 0 0 5 5 re f EMC", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PaintedColours(c.content), c.painted) << c.name;
}

TEST(OptionalContent, WithoutStatesEveryGroupIsVisible) {
  TestDocument doc(MakePdf(100, 100, kResources, "/OC /Off BDC 1 0 0 rg 0 0 5 5 re f EMC /Hidden Do", kObjects));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  int fills = 0;
  for (const std::string& call : canvas.Calls) fills += call.rfind("FILL", 0) == 0;
  EXPECT_EQ(fills, 2);
}

TEST(OptionalContent, HiddenTextIsLeftOutOfTheText) {
  // The words of a hidden section do not reach the text funnel, as they
  // are not drawn; the pen still moves over them, so the words after them
  // stay where they are shown.
  const std::string resources = std::string(kResources) + " /Font << /F1 23 0 R >>";
  std::vector<std::string> objects = kObjects;
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  TestDocument doc(MakePdf(300, 100, resources,
                           "BT /F1 10 Tf 10 50 Td (Shown) Tj /OC /Off BDC (Hidden) Tj EMC /OC /On BDC (Also) Tj EMC ET",
                           objects));
  TOPLOCGStateList states;
  states.Items.push_back({static_cast<TPDFIndRef*>(doc.store.ParseText("5 0 R")), 1});
  states.Items.push_back({static_cast<TPDFIndRef*>(doc.store.ParseText("6 0 R")), 0});
  TPDFFontCollection fonts;
  fonts.OnFindObject = [&](TPDFObject* obj) { return doc.Resolve(obj); };
  TPDFRenderer r(&fonts);
  doc.Attach(r);
  r.OCGStates = &states;
  r.OutputKind = 5;
  r.RenderPage();
  std::u16string text;
  for (const TPDFTextFunnelBlock& b : r.TextFunnel->Blocks()) text += b.Text + u"|";
  EXPECT_EQ(text, u"Shown|Also|");
  ASSERT_EQ(r.TextFunnel->Blocks().size(), 2u);
  // "Also" starts where "Hidden" ends: after "Shown" by the width of
  // "Hidden" (Helvetica at 10 points: H 7.22, i 2.22, d, d, e and n 5.56).
  const double gap = r.TextFunnel->Blocks()[1].Corner1.X - r.TextFunnel->Blocks()[0].Corner2.X;
  EXPECT_NEAR(gap, 7.22 + 2.22 + 5.56 + 5.56 + 5.56 + 5.56, 0.5);
}
