// Tiling patterns, axial colour stops and shading definitions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryStructure.h"
#include "function_test_objects.h"
#include "pigmora_test_helpers.h"

namespace {

// Members are constructed in declaration order, so the store exists before the builder that takes
// it by reference, and the colour manager exists before the pattern that keeps its address;
// reordering these fields would hand each one an object not yet built.
class PatternTest : public ::testing::Test {
protected:
  TPDFStructure store;
  testobjects::Builder build{store};
  TPDFSimpleColorManager manager;
  TOPLPattern pattern{&manager};
};

TEST_F(PatternTest, AxialStopsFollowTheFunctionSteps) {
  pattern.Load(build.Dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function "
                          "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"),
               nullptr, nullptr);
  // Kind 1 is the brush-stop model; the red-to-blue exponential function with N 1 gives exactly
  // two stops, red at stop 0 and blue at stop 1.
  ASSERT_EQ(pattern.Kind, 1);
  EXPECT_EQ(pattern.PatternType, 2);
  ASSERT_EQ(pattern.GetStopCount(), 2);
  EXPECT_EQ(pattern.GetStopColor(0, 0), 1);
  EXPECT_EQ(pattern.GetStopColor(1, 2), 1);
  // Index 2 of Coords [0 0 100 0] is the end x; index 6, past the four axial coordinates, is
  // expected to read as 0.
  EXPECT_EQ(pattern.GetCoord(2), 100);
  EXPECT_EQ(pattern.GetCoord(6), 0);
  // The shading Domain [0 2] makes the last stop sit at t = 2, where C0 + 2^1 * (C1 - C0) gives 0
  // + 2 * 0.25 = 0.5 red.
  TOPLPattern wide(&manager);
  wide.Load(build.Dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 2] /Function "
                       "<< /FunctionType 2 /Domain [0 2] /C0 [0 0 0] /C1 [0.25 0 0] /N 1 >> >>"),
            nullptr, nullptr);
  EXPECT_DOUBLE_EQ(wide.GetStopColor(1, 0), 0.5);
  // A pattern dictionary wrapping its shading under /Shading; the stitching function splits at
  // 0.5, and Encode [0 1 0 1] maps each half onto its subfunction's whole domain.
  TOPLPattern stitched(&manager);
  stitched.Load(build.Dict("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceCMYK /Function "
                           "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
                           "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] >>"
                           "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] >> ] >> >> >>"),
                 nullptr, nullptr);
  // Six stops come from the two stitched halves. Stop 2 reaches 80 % cyan because Encode maps 0.4
  // in [0, 0.5] to 0.8 in [0, 1].
  ASSERT_EQ(stitched.GetStopCount(), 6);
  // Stop 2 lies at 0.4, where the first function gives 80 % cyan: its
  // colour is that of an 80 % cyan fill as pdftoppm paints it, to within
  // a level.
  REQUIRE_PROGRAM("pdftoppm");
  // A 10 x 10 point page rendered at 72 dpi is 10 x 10 pixels, so (5, 5) is inside the fill. The
  // expectation comes from the colour pdftoppm converts, not from a fixed RGB triple.
  const TBitmap fill =
      pigmoratest::RenderWithPdftoppm(pigmoratest::MakePdf(10, 10, "", "0.8 0 0 0 k 0 0 10 10 re f"), 72, false);
  ASSERT_EQ(fill.Width(), 10);
  const pigmoratest::RGB cyan = pigmoratest::At(fill, 5, 5);
  // A cyan, not the white or grey of a failed drawing.
  EXPECT_LT(cyan.r, cyan.g);
  EXPECT_LT(cyan.g, cyan.b);
  // Stop colours are in 0..1, so they are scaled by 255 before being compared with the 8-bit
  // pixel.
  EXPECT_NEAR(stitched.GetStopColor(2, 0) * 255, cyan.r, 1);
  EXPECT_NEAR(stitched.GetStopColor(2, 1) * 255, cyan.g, 1);
  EXPECT_NEAR(stitched.GetStopColor(2, 2) * 255, cyan.b, 1);
}

TEST_F(PatternTest, StopCountsFromTheFileAreBounded) {
  // The sampled function declares a billion samples but carries four bytes. The stop count must
  // still stop at the library's cap rather than follow /Size.
  std::string data(4, '\0');
  TPDFStream* sampled = build.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [1000000000] "
                                     "/BitsPerSample 8 >>",
                                     data);
  // The lookup ignores its argument, so the reference 4 0 R in the shading resolves to this
  // stream.
  pattern.OnFindObject = [sampled](TPDFObject*) { return sampled; };
  pattern.Load(build.Dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Function 4 0 R >>"), nullptr, nullptr);
  EXPECT_EQ(pattern.GetStopCount(), PDFMaxShadingStops);
  // One sample of FF 00 FF with Range [0 1] per output gives (1, 0, 1). The expected count is two
  // stops, the last with red 1 and green 0.
  TPDFStream* single = build.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [1] /BitsPerSample 8 >>",
                                    std::string("\xff\x00\xff", 3));
  TOPLPattern one(&manager);
  one.OnFindObject = [single](TPDFObject*) { return single; };
  one.Load(build.Dict("<< /ShadingType 2 /ColorSpace /DeviceRGB /Function 4 0 R >>"), nullptr, nullptr);
  ASSERT_EQ(one.GetStopCount(), 2);
  EXPECT_EQ(one.GetStopColor(1, 0), 1);
  EXPECT_EQ(one.GetStopColor(1, 1), 0);
}

// Shadings made of the same colour space, domain and function (each its
// own function object) take the stops worked out for them: the first leaves
// only its key, the second keeps its stops for the rest. Any of the three
// differing works them out anew. However many shadings differ, the cache
// stays within its bounds, and stops already handed out stay.
TEST_F(PatternTest, AxialStopsOfLikeShadingsAreKeptFromTheSecondOn) {
  // Stops are counted as worked out each time the pattern computes them rather than taking them
  // from the cache.
  TAxialStopsCache cache;
  auto load = [&](const std::string& shading) {
    auto p = std::make_unique<TOPLPattern>(&manager);
    p->StopsCache = &cache;
    p->Load(build.Dict(shading), nullptr, nullptr);
    return p;
  };
  // The function's Domain [0 2] is wider than the shading's Domain [0 1], so the shading's domain
  // and the function each form part of the cache key.
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 2] /C0 [1 0 0] /C1 [0 0 1] /N 2 >> >>";
  auto once = load("<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 1] " + ramp);
  ASSERT_EQ(once->Kind, 1);
  ASSERT_NE(once->Axial, nullptr);
  ASSERT_EQ(cache.Entries.size(), 1u);
  // The first sighting of a key stores only the key, with a null stops pointer.
  EXPECT_EQ(cache.Entries.begin()->second, nullptr);
  auto first = load("<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 1] " + ramp);
  ASSERT_EQ(first->Kind, 1);
  // Both loads computed their stops: once (1) and first (2), because the first load left nothing
  // to reuse.
  EXPECT_EQ(cache.StopsWorkedOut, 2u);
  EXPECT_EQ(cache.Entries.begin()->second, first->Axial);
  // Marks the first and last stops as used by a brush, so the later checks can see that this
  // shared object was neither replaced nor cleared.
  first->Axial->BrushStops = {0, first->Stops().size() - 1};
  auto same = load("<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 1] " + ramp);
  EXPECT_EQ(cache.StopsWorkedOut, 2u);
  // The third like shading shares the cached stops object instead of computing new ones.
  EXPECT_EQ(same->Axial, first->Axial);
  // once computed its stops on its own, yet they match the cached ones value for value.
  ASSERT_EQ(once->Stops().size(), first->Stops().size());
  for (int32_t i = 0; i < first->GetStopCount(); ++i)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(once->GetStopColor(i, c), first->GetStopColor(i, c));
  struct Case {
    const char* name;
    std::string shading;
  } others[] = {
      {"another domain", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 2] " + ramp},
      {"another space", "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Domain [0 1] "
                        "/Function << /FunctionType 2 /Domain [0 2] /C0 [1 0 0 0] /C1 [0 0 1 0] /N 2 >> >>"},
      {"another function", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 1] "
                           "/Function << /FunctionType 2 /Domain [0 2] /C0 [1 0 0] /C1 [0 1 0] /N 2 >> >>"},
  };
  // Each differing shading must add exactly one working-out and get a fresh stops object with no
  // brush stops.
  size_t worked = cache.StopsWorkedOut;
  for (const Case& c : others) {
    SCOPED_TRACE(c.name);
    auto other = load(c.shading);
    ASSERT_EQ(other->Kind, 1);
    EXPECT_EQ(cache.StopsWorkedOut, ++worked);
    EXPECT_TRUE(other->Axial->BrushStops.empty());
  }
  for (size_t i = 0; i <= TAxialStopsCache::kMaxEntries; ++i) {
    // Domains [0 3] upward avoid the keys already used ([0 1] and [0 2]). kMaxEntries + 1 distinct
    // keys force the cache to evict while its entry count and byte size are checked after every
    // load.
    load("<< /ShadingType 2 /ColorSpace /DeviceRGB /Domain [0 " + std::to_string(i + 3) + "] " + ramp);
    ASSERT_LE(cache.Entries.size(), TAxialStopsCache::kMaxEntries) << i;
    ASSERT_LE(cache.Bytes, TAxialStopsCache::kMaxBytes) << i;
  }
  // After evictions, stops already handed to first keep their size and their brush marks.
  EXPECT_EQ(first->Stops().size(), once->Stops().size());
  EXPECT_EQ(first->Axial->BrushStops.size(), 2u);
}

TEST_F(PatternTest, ShadingsTheBrushesCannotExpressAreEvaluatedAsPictures) {
  struct Case {
    const char* text;
    int kind;
  } cases[] = {
      // Radial, and axial in a grey space: evaluated as pictures.
      {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 10] /Function << /FunctionType 2 /Domain [0 1] "
       "/C0 [0 0 0] /C1 [1 1 1] >> >>",
       2},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] >> >>",
       2},
      // A function that gives two colours for an RGB space, or none at all:
      // nothing to paint.
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Function << /FunctionType 2 /Domain [0 1] "
       "/C0 [0 0] /C1 [1 1] >> >>",
       0},
      {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 10] >>", 0},
  };
  for (const Case& c : cases) {
    TOPLPattern p(&manager);
    p.Load(build.Dict(c.text), nullptr, nullptr);
    EXPECT_EQ(p.Kind, c.kind) << c.text;
  }
  // A red-to-blue radial shading evaluated over 20 x 20 pixels: red at the
  // centre, blue at radius 10, nothing beyond it without Extend.
  TOPLPattern radial(&manager);
  radial.Load(build.Dict("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [10 10 0 10 10 10] /Function << "
                         "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"),
              nullptr, nullptr);
  std::vector<uint32_t> pixels;
  // Identity matrix, origin (0, 0), 20 x 20 pixels, row-major. Alpha is in the top byte, red in
  // bits 16 to 23 and blue in the low byte.
  ASSERT_TRUE(radial.RasterizeShading({1, 0, 0, 1, 0, 0}, 0, 0, 20, 20, pixels));
  ASSERT_EQ(pixels.size(), 400u);
  // Row 10, column 10 is the centre (10, 10), where t = 0 gives red.
  const uint32_t centre = pixels[10 * 20 + 10];
  EXPECT_EQ(centre >> 24, 255u);
  EXPECT_GT((centre >> 16) & 0xFF, 200u);  // red
  EXPECT_LT(centre & 0xFF, 60u);
  // Column 1 on row 10 lies 9 units from the centre, close to radius 10, so it is almost C1 blue.
  EXPECT_GT(pixels[10 * 20 + 1] & 0xFF, 200u);  // near the rim: blue
  // The corner is about 14.1 units from the centre, past radius 10 with no Extend, so it stays
  // transparent.
  EXPECT_EQ(pixels[0] >> 24, 0u);               // a corner lies outside
}

TEST_F(PatternTest, TilingCell) {
  // The BBox is given with its corners swapped. The expectations below check that it is normalised
  // to [0 0 100 100] and that, without XStep or YStep, each step equals the box size of 100.
  pattern.Load(build.Dict("<< /PatternType 1 /TilingType 1 /PaintType 2 /BBox [100 100 0 0] /Matrix [2 0 0 2 5 6] >>"),
               nullptr, nullptr);
  EXPECT_EQ(pattern.Kind, 3);
  EXPECT_EQ(pattern.GetBBox(0), 0);
  EXPECT_EQ(pattern.GetBBox(2), 100);
  EXPECT_EQ(pattern.GetStep(0), 100);
  EXPECT_EQ(pattern.GetStep(1), 100);
  EXPECT_EQ(pattern.GetStep(2), 1.0);
  EXPECT_EQ(pattern.GetBBox(4), 0);
  EXPECT_EQ(pattern.GetMatrixElement(4), 5);
  EXPECT_EQ(pattern.GetPaintType(), 2);
  TOPLPattern four(&manager);
  // TilingType 4 lies outside 1 to 3, so the pattern is rejected with Kind 0.
  four.Load(build.Dict("<< /PatternType 1 /TilingType 4 /BBox [0 0 1 1] >>"), nullptr, nullptr);
  EXPECT_EQ(four.Kind, 0);
  // Colours pack red in the low byte. Gray 0.5 becomes 128 in each byte (0x808080 = 8421504), and
  // red alone is 255.
  pattern.SetUncoloredColor("DeviceGray", {0.5});
  EXPECT_EQ(pattern.UncoloredColor, 8421504);
  pattern.SetUncoloredColor("DeviceRGB", {1, 0, 0});
  EXPECT_EQ(pattern.UncoloredColor, 255);
  // Gray 1.5 is clamped to 1, giving 0xFFFFFF.
  pattern.SetUncoloredColor("DeviceGray", {1.5});
  EXPECT_EQ(pattern.UncoloredColor, 16777215);
}

TEST_F(PatternTest, ShadingDefinitionForTheExternalRenderer) {
  // Switches Load to the shading-definition reader, which keeps the raw mesh parameters instead of
  // building stops.
  pattern.EnableRendererDLLModel();
  pattern.Load(build.Dict("<< /ShadingType 4 /ColorSpace /DeviceCMYK /BitsPerCoordinate 16 /BitsPerComponent 8 "
                          "/BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1 0 1] /Background [0 0 0 1] /Matrix [1 0 0 1 0 0] >>"),
               nullptr, nullptr);
  EXPECT_EQ(pattern.ShadingType, 4);
  EXPECT_EQ(pattern.ColorComponents, 4);
  EXPECT_EQ(pattern.BitsPerFlag, 8);
  // A type 4 mesh decodes x and y plus four CMYK components, each as a min/max pair: (2 + 4) * 2 =
  // 12.
  EXPECT_EQ(pattern.GetDecodeCount(), 12);
  EXPECT_TRUE(pattern.HasBackground());
  // The CMYK background (0 0 0 1) goes through the colour manager and comes out at about 35/255
  // red, not 0.
  EXPECT_NEAR(pattern.Background.R, 0.1373, 1e-12);
  TPDFRGBValues rgb;
  pattern.EvaluateShadingColor({0, 0, 0, 0}, rgb);
  EXPECT_DOUBLE_EQ(rgb.R, 1);
  pattern.ComponentsToRGB({0, 0, 0}, rgb);
  EXPECT_DOUBLE_EQ(rgb.R, 0);
  TOPLPattern radial(&manager);
  radial.EnableRendererDLLModel();
  // Coords index 5 is the end radius of 5, and Extend [true false] extends only before the start
  // circle.
  radial.Load(build.Dict("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 0 0 5] /Extend [true false] "
                         "/Function << /FunctionType 2 /Domain [0 1] >> >>"),
              nullptr, nullptr);
  EXPECT_EQ(radial.GetCoord(5), 5);
  EXPECT_TRUE(radial.GetExtend(0));
  radial.EvaluateShadingColor({0.5}, rgb);
  EXPECT_DOUBLE_EQ(rgb.G, 0.5);
}

// Which colour spaces each reader takes: the sampled model makes stops only
// from RGB, CMYK and the two tint spaces, while the shading definition also
// counts the gray ones.
TEST_F(PatternTest, ColourSpacesOfTheTwoShadingReaders) {
  struct Case {
    const char* space;
    // The lookup below returns this stream for any reference, so each ICCBased case sees its own
    // /N and /Alternate.
    const char* profile;  // the dictionary of the stream that 9 0 R finds, or null
    int outputs;          // of the shading function
    int axialKind;        // 1 stops for the brush, 2 a picture, 0 nothing
    int components;       // ColorComponents of the shading definition
  };
  const Case cases[] = {
      {"/DeviceGray", nullptr, 1, 2, 1},
      {"/DeviceRGB", nullptr, 3, 1, 3},
      {"/DeviceCMYK", nullptr, 4, 1, 4},
      {"[/CalRGB << /WhitePoint [0.95 1 1.09] >>]", nullptr, 3, 1, 3},
      {"[/ICCBased 9 0 R]", "<< /N 3 >>", 3, 1, 3},
      {"[/ICCBased 9 0 R]", "<< /N 1 >>", 1, 2, 1},
      {"[/ICCBased 9 0 R]", "<< /N 4 >>", 4, 2, 4},
      {"[/ICCBased 9 0 R]", "<< /N 2 >>", 2, 0, 0},
      {"[/ICCBased 9 0 R]", "<< /Alternate /DeviceGray /N 1 >>", 1, 2, 1},
      {"[/ICCBased 9 0 R]", "<< /Alternate /DeviceRGB /N 3 >>", 3, 1, 3},
      {"[/ICCBased 9 0 R]", "<< /Alternate /DeviceCMYK /N 4 >>", 4, 1, 4},
      {"[/ICCBased 9 0 R]", "<< /Alternate /Lab /N 3 >>", 3, 0, 0},
      {"[/ICCBased 9 0 R]", "<< /Alternate [/CalRGB << >>] /N 3 >>", 3, 0, 0},
      {"[/ICCBased << /N 3 >>]", nullptr, 3, 0, 0},
      {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] >>]", nullptr, 1,
       1, 1},
      {"[/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 1 0] >>]", nullptr, 2, 1,
       2},
      {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", nullptr, 1, 0, 0},
      {"[/Lab << /WhitePoint [0.95 1 1.09] >>]", nullptr, 3, 0, 0},
      {"/Pattern", nullptr, 1, 0, 0},
  };
  for (const Case& c : cases) {
    std::string c0, c1;
    // The function gets one output per expected component, ramping every output from 0 to 1.
    for (int i = 0; i < c.outputs; ++i) {
      c0 += "0 ";
      c1 += "1 ";
    }
    const std::string shading = std::string("<< /ShadingType 2 /ColorSpace ") + c.space +
                                " /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [" + c0 +
                                "] /C1 [" + c1 + "] /N 1 >> >>";
    // A profile stream is built only for the ICCBased-by-reference cases; for the others the
    // lookup returns null.
    TPDFStream* profile = c.profile != nullptr ? build.Stream(c.profile, std::string(16, '\0')) : nullptr;
    auto find = [profile](TPDFObject*) -> TPDFObject* { return profile; };
    TOPLPattern axial(&manager);
    axial.OnFindObject = find;
    axial.Load(build.Dict(shading), nullptr, nullptr);
    EXPECT_EQ(axial.Kind, c.axialKind) << c.space << " " << (c.profile ? c.profile : "");
    EXPECT_EQ(axial.GetStopCount(), c.axialKind == 1 ? 2 : 0) << c.space;
    TOPLPattern definition(&manager);
    definition.EnableRendererDLLModel();
    definition.OnFindObject = find;
    definition.Load(build.Dict(shading), nullptr, nullptr);
    EXPECT_EQ(definition.ColorComponents, c.components) << c.space << " " << (c.profile ? c.profile : "");
    const std::string family(c.space);
    // Only a Separation space fills SeparationSpace, and only a DeviceN space fills DeviceNSpace.
    EXPECT_EQ(definition.SeparationSpace != nullptr, family.starts_with("[/Separation")) << c.space;
    EXPECT_EQ(definition.DeviceNSpace != nullptr, family.starts_with("[/DeviceN")) << c.space;
  }
  // The stops of the tint spaces go through their tint transforms.
  TOPLPattern separation(&manager);
  // cases[14] is the Separation entry, so reordering the table changes this check. Tint 0 maps
  // through C0 [1 1 1] to white, and tint 1 through C1 [1 0 0] to red: green 1 then 0, and red 1
  // at the last stop.
  separation.Load(build.Dict("<< /ShadingType 2 /ColorSpace " + std::string(cases[14].space) +
                             " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >> >>"),
                  nullptr, nullptr);
  ASSERT_EQ(separation.GetStopCount(), 2);
  EXPECT_EQ(separation.GetStopColor(0, 1), 1);
  EXPECT_EQ(separation.GetStopColor(1, 1), 0);
  EXPECT_EQ(separation.GetStopColor(1, 0), 1);
}

}  // namespace
