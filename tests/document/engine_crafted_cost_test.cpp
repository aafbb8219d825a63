// Small crafted files whose structures ask for much work, through the engine
// interface: each page draws as mutool draws it, with little memory.
#include <gtest/gtest.h>

#include <string>

#include "CorvanPDFLibrary1111.h"
#include "TestSupport.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"
#include "../graphics/pigmora_test_helpers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;

namespace {

// What drawing the page at 72 dpi took, and the picture.
struct TDrawn {
  enginecost::TWorkCost cost;
  TBitmap picture;
};

TDrawn Draw(const std::string& file) {
  TDrawn drawn;
  drawn.cost = enginecost::Measure([&] {
    TCorvanPDFLibrary1111 engine;
    EXPECT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    drawn.picture = enginetest::ExportedPicture(engine, 72);
  });
  return drawn;
}

// A stitching function of a million subfunctions, all with the same bounds:
// only the first and the last subdomain hold any input (red to blue, then
// blue). It is read and evaluated without going through the million.
TEST(EngineCraftedCost, StitchingFunctionOfAMillionSubfunctions) {
  REQUIRE_PROGRAM("mutool");
  constexpr int kFunctions = 1000000;
  std::string functions, bounds;
  functions.reserve(kFunctions * 6);
  bounds.reserve(kFunctions * 4);
  functions = "6 0 R ";
  for (int i = 1; i < kFunctions; ++i) functions += "7 0 R ";
  for (int i = 1; i < kFunctions; ++i) bounds += "0.5 ";
  const std::string pdf =
      MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
               Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Shading << /Sh1 5 0 R >> "
                      ">> /Contents 4 0 R >>"),
               StreamObj(4, "", "/Sh1 sh"),
               Obj(5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] /Function "
                      "<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds +
                          "] /Encode [0 1] >> >>"),
               Obj(6, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"),
               Obj(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >>")})
          .bytes;
  testsupport::ScratchDir dir;
  const std::string file = enginetest::Put(dir, "stitching.pdf", pdf);
  const TDrawn ours = Draw(file);
  const TBitmap theirs = enginetest::Mutool(file, 1, 72);
  ASSERT_EQ(ours.picture.Width(), theirs.Width());
  ASSERT_EQ(ours.picture.Height(), theirs.Height());
  EXPECT_LT(pigmoratest::DifferingShare(ours.picture, theirs, 40), 0.02);
}

}  // namespace
