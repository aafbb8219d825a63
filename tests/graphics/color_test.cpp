// Colour manager and the Lab, Separation, DeviceN and Indexed spaces.
#include <gtest/gtest.h>

#include <random>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "function_test_objects.h"

namespace {

class ColorTest : public ::testing::Test {
protected:
  TPDFStructure store;
  testobjects::Builder build{store};
  TPDFSimpleColorManager manager;
};

TEST_F(ColorTest, PackingClampsEachChannel) {
  // Red is packed into the low byte, green into the middle byte and blue into the high byte. Here
  // 1.2 clamps to 255, 0.5 rounds to 128 and -0.1 clamps to 0, giving 255 + 128 * 256 = 33023.
  EXPECT_EQ(manager.RGBToColor({1.2, 0.5, -0.1}), 33023);
  // A NaN red packs as 0, and a blue of 1 gives 255 * 65536 = 16711680.
  EXPECT_EQ(manager.RGBToColor({std::nan(""), 0, 1}), 16711680);
}

// The polynomial against a direct evaluation of its coefficient table.
TEST_F(ColorTest, CMYKPolynomialMatchesItsTable) {
  // Each row is the coefficient of the term at the same position in the reference's terms array:
  // the constant, the four channels, the six pairs, the four triples and the four-way product. The
  // columns are red, green and blue.
  const double table[16][3] = {
      {1, 1, 1}, {-1, -0.3216, -0.0627}, {-0.0745, -1, -0.451}, {0, -0.051, -1}, {-0.8627, -0.8784, -0.8745},
      {0.2549, 0.5138, 0.0862}, {0, 0.0236, 0.5176}, {0.8627, 0.2588, 0.0784}, {0.0039, 0.1608, 0.451},
      {0.0784, 0.8784, 0.3255}, {-0.0275, 0.0314, 0.8745}, {0.0275, -0.1137, -0.3176}, {-0.2588, -0.451, -0.0941},
      {0.0275, 0.0117, -0.5333}, {0.0157, -0.1412, -0.3255}, {-0.0471, 0.0784, 0.3255}};
  // Sums each coefficient of channel ch times its product of C, M, Y and K.
  auto reference = [&table](double c, double m, double y, double k, int ch) {
    const double terms[16] = {1, c, m, y, k, c * m, c * y, c * k, m * y, m * k, y * k, c * m * y, c * m * k, c * y * k,
                              m * y * k, c * m * y * k};
    double v = 0;
    for (int i = 0; i < 16; ++i) v += table[i][ch] * terms[i];
    return v;
  };
  std::mt19937 rng(5);
  std::vector<TPDFCMYKValues> points;
  // The 16 corners of the unit CMYK cube come from the bits of corner: bit 0 is C, bit 1 M, bit 2
  // Y and bit 3 K, so corner 5 is C 1, M 0, Y 1, K 0.
  for (int corner = 0; corner < 16; ++corner)
    points.push_back({double(corner & 1), double((corner >> 1) & 1), double((corner >> 2) & 1), double((corner >> 3) & 1)});
  std::uniform_real_distribution<double> u(0, 1);
  // The fixed seed makes every run test the same 200 interior points.
  for (int i = 0; i < 200; ++i) points.push_back({u(rng), u(rng), u(rng), u(rng)});
  for (const auto& p : points) {
    TPDFRGBValues rgb;
    manager.CMYKToRGB(p, rgb);
    // A tolerance of 1e-12 only allows rounding differences, so the conversion must use exactly
    // this polynomial.
    EXPECT_NEAR(rgb.R, reference(p.C, p.M, p.Y, p.K, 0), 1e-12);
    EXPECT_NEAR(rgb.G, reference(p.C, p.M, p.Y, p.K, 1), 1e-12);
    EXPECT_NEAR(rgb.B, reference(p.C, p.M, p.Y, p.K, 2), 1e-12);
  }
  TPDFRGBValues rgb;
  manager.CMYKToRGB({1, 0, 0, 0}, rgb);
  // Traced through the table, pure cyan gives G = 1 - 0.3216 = 0.6784, which times 255 rounds to
  // 173. B = 1 - 0.0627 gives 239, and R = 1 - 1 gives 0.
  EXPECT_EQ(manager.RGBToColor(rgb), 0 + 173 * 256 + 239 * 65536);
  manager.CMYKToRGB({0, 0, 0, 1}, rgb);
  // For pure black, R = 1 - 0.8627 gives 35, G = 1 - 0.8784 gives 31 and B = 1 - 0.8745 gives 32.
  EXPECT_EQ(manager.RGBToColor(rgb), 35 + 31 * 256 + 32 * 65536);
  // With the polynomial off, the expected values match (1 - C) * (1 - K) for red (0.5 * 0.5) and
  // (1 - M) * (1 - K) for green and blue.
  manager.CMYKPolynomial = false;
  manager.CMYKToRGB({0.5, 0, 0, 0.5}, rgb);
  EXPECT_DOUBLE_EQ(rgb.R, 0.25);
  EXPECT_DOUBLE_EQ(rgb.G, 0.5);
  EXPECT_DOUBLE_EQ(rgb.B, 0.5);
}

TEST_F(ColorTest, LabConvertsToSRGBWithTheSpaceWhitePoint) {
  TPDFRGBValues rgb;
  // Lab with L 100 and zero a and b must pack as white, with all three bytes 255.
  manager.LabToRGB({100, 0, 0}, rgb);
  EXPECT_EQ(manager.RGBToColor(rgb), 16777215);
  manager.LabToRGB({0, 0, 0}, rgb);
  EXPECT_EQ(manager.RGBToColor(rgb), 0);
  TPDFRGBValues clamped;
  // An a of 200 packs the same as 127, so a is clamped to 127 before the conversion.
  manager.LabToRGB({50, 200, 0}, rgb);
  manager.LabToRGB({50, 127, 0}, clamped);
  EXPECT_EQ(manager.RGBToColor(rgb), manager.RGBToColor(clamped));
  // sRGB red is Lab (53.24, 80.09, 67.20) under D65.
  manager.LabToRGB({53.2408, 80.0925, 67.2032}, rgb);
  // 255 is red at full strength with green and blue at 0.
  EXPECT_EQ(manager.RGBToColor(rgb), 255);
  // A D50 space: its white stays white and a neutral grey stays neutral.
  TPDFLabColorSpace lab;
  lab.Load(build.Parse("[/Lab << /WhitePoint [0.9642 1 0.8249] >>]"));
  EXPECT_EQ(lab.LabToColor({100, 0, 0}, &manager), 16777215);
  const int32_t grey = lab.LabToColor({50, 0, 0}, &manager);
  // The grey must be neutral: red equals green exactly, and blue may differ by one step.
  EXPECT_EQ(grey & 255, (grey >> 8) & 255);
  EXPECT_NEAR(grey & 255, (grey >> 16) & 255, 1);
  // Without a /Range the a axis starts at -100, and ScaleA maps sample 255 of a 255 maximum to the
  // top of the range, 100.
  EXPECT_DOUBLE_EQ(lab.AMin, -100);
  EXPECT_DOUBLE_EQ(lab.ScaleA(255, 255), 100);
  // A white point whose Y is 2 is refused, and the D50 triple is accepted.
  EXPECT_FALSE(manager.SetWhitePoint(1, 2, 1));
  EXPECT_TRUE(manager.SetWhitePoint(0.9642, 1, 0.8249));
}

TEST_F(ColorTest, SeparationColoursAndPostScript) {
  TPDFSeparationColorSpace spot(&manager);
  spot.Load(build.Parse("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                        "/C1 [0 0.5 1 0] /N 1 /Range [0 1 0 1 0 1 0 1] >>]"),
            "CS0");
  // With false as the second argument the PostScript text is built. It gives the full-tint CMYK of
  // C1 before the name and the tint after it.
  spot.EvaluateTint(0.25, false);
  EXPECT_EQ(spot.PostScriptText, "0 0.5 1 0 (Spot) findcmykcustomcolor 0.25 setcustomcolor");
  TPDFSeparationColorSpace grey(&manager);
  grey.Load(build.Parse("[/Separation /G /DeviceGray << /FunctionType 2 /Domain [0 1] /Range [0 1] >>]"), "");
  grey.EvaluateTint(0.2, false);
  // The type 2 function has no C0 or C1, so it returns the tint itself. 0.2 * 255 = 51, and 51 *
  // 65793 = 3355443 (65793 is 1 + 256 + 65536). A grey alternate is written as three equal RGB
  // values.
  EXPECT_EQ(grey.ResultColor, 3355443);
  EXPECT_EQ(grey.PostScriptText, "0.2 0.2 0.2 setrgbcolor");
  // Out-of-range outputs are clamped instead of spilling into the next channel.
  TPDFSeparationColorSpace rgb(&manager);
  // At tint 1 the function returns C1. Red 1.5 clamps to 255, green -0.5 to 0 and blue 0.5 rounds
  // to 128.
  rgb.Load(build.Parse("[/Separation /R /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1.5 -0.5 0.5] >>]"), "");
  rgb.EvaluateTint(1, true);
  EXPECT_EQ(rgb.ResultColor, 255 + 128 * 65536);
  // One Domain has two pairs for a single colorant, and the other space has a CalGray alternate.
  // Both end in black and a setgray of the tint.
  for (const char* bad : {"[/Separation /X /DeviceGray << /FunctionType 2 /Domain [0 1 0 1] /Range [0 1] >>]",
                          "[/Separation /X /CalGray << /FunctionType 2 /Domain [0 1] /Range [0 1] >>]"}) {
    TPDFSeparationColorSpace s(&manager);
    s.Load(build.Parse(bad), "");
    s.EvaluateTint(0.5, false);
    EXPECT_EQ(s.ResultColor, 0);
    EXPECT_EQ(s.PostScriptText, "0.5 setgray");
  }
}

TEST_F(ColorTest, ColorantNamesCannotInjectPostScript) {
  TPDFSeparationColorSpace spot(&manager);
  TPDFArray* cs = build.Array("[/Separation /X /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                              "/C1 [1 0 0 0] /Range [0 1 0 1 0 1 0 1] >>]");
  // The name is overwritten after parsing so that it holds a closing parenthesis, a newline and a
  // backslash.
  static_cast<TPDFName*>(cs->ItemAt(1))->SetValue("a) erasepage (\n\\");
  spot.Load(cs, "");
  spot.EvaluateTint(1, false);
  // Parentheses and the backslash are escaped with a backslash and the newline is written as octal
  // \012, so the name stays one PostScript string.
  EXPECT_EQ(spot.PostScriptText, "1 0 0 0 (a\\) erasepage \\(\\012\\\\) findcmykcustomcolor 1 setcustomcolor");
  TPDFDeviceNColorSpace n(&manager);
  TPDFArray* dn = build.Array("[/DeviceN [/Cyan /X] /DeviceCMYK << /FunctionType 4 /Domain [0 1 0 1] "
                              "/Range [0 1 0 1 0 1 0 1] >>]");
  // The second colorant is renamed to "(x)". ColorantNames is a bracketed, comma-separated list
  // with those parentheses escaped.
  static_cast<TPDFName*>(static_cast<TPDFArray*>(dn->ItemAt(1))->ItemAt(1))->SetValue("(x)");
  n.Load(dn, "");
  EXPECT_EQ(n.ColorantNames, "[Cyan,\\(x\\)]");
}

TEST_F(ColorTest, DeviceNCachesOneComponentColoursUpToItsLimit) {
  TPDFDeviceNColorSpace n(&manager);
  n.Load(build.Parse("[/DeviceN [/Spot] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] >>]"), "");
  EXPECT_EQ(n.ComponentCount, 1);
  n.EvaluateComponents({0.5}, false);
  // 0.5 rounds to 128 in each of the three bytes.
  EXPECT_EQ(n.ResultColor, 128 * 65793);
  EXPECT_EQ(n.PostScriptText, "0.5 0.5 0.5 setrgbcolor");
  // A repeated value is served from the cache, so it adds no key.
  n.EvaluateComponents({0.5}, false);
  EXPECT_EQ(n.CacheKeys.size(), 1u);
  // A colour first asked for without its PostScript text (a picture's
  // pixel) still gives its text when asked for it.
  n.EvaluateComponents({0.25}, true);
  n.EvaluateComponents({0.25}, false);
  EXPECT_EQ(n.ResultColor, 64 * 65793);
  EXPECT_EQ(n.PostScriptText, "0.25 0.25 0.25 setrgbcolor");
  EXPECT_EQ(n.CacheKeys.size(), 2u);  // the entry itself now holds the text
  // The 1002nd distinct value empties the cache, which then holds it alone.
  TPDFDeviceNColorSpace fresh(&manager);
  fresh.Load(build.Parse("[/DeviceN [/Spot] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] >>]"), "");
  // 1001 distinct tints fill the cache to its limit without clearing it.
  for (int i = 0; i < 1001; ++i) fresh.EvaluateComponents({i / 1000.0}, true);
  EXPECT_EQ(fresh.CacheKeys.size(), 1001u);
  fresh.EvaluateComponents({2.0}, true);
  // The key is the component's text followed by a space.
  EXPECT_EQ(fresh.CacheKeys, std::vector<std::string>{"2 "});
  // Two components are not cached; the CMYK command names every colorant.
  TPDFDeviceNColorSpace cmyk(&manager);
  cmyk.Load(build.Parse("[/DeviceN [/A /B] /DeviceCMYK << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] "
                        ">>]"),
            "");
  EXPECT_EQ(cmyk.ColorantNames, "[A,B]");
}

TEST_F(ColorTest, IndexedLooksUpEveryBase) {
  TPDFIndexedColorSpace rgb;
  // Hival is 1 and each entry has three bytes: entry 0 is FF0000, which packs as 255, and entry 1
  // is 00FF00, which packs as 65280. Index 2 lies beyond hival and gives white.
  rgb.Load(build.Parse("[/Indexed /DeviceRGB 1 <FF000000FF00>]"));
  EXPECT_EQ(rgb.LookupColor(0, &manager), 255);
  EXPECT_EQ(rgb.LookupColor(1, &manager), 65280);
  EXPECT_EQ(rgb.LookupColor(2, &manager), 16777215);
  TPDFIndexedColorSpace shortTable;
  shortTable.Load(build.Parse("[/Indexed /DeviceRGB 3 <FF0000>]"));
  // Index 2 is within hival 3, but the table holds only one entry, so the lookup gives white.
  EXPECT_EQ(shortTable.LookupColor(2, &manager), 16777215);
  TPDFIndexedColorSpace gray;
  gray.Load(build.Parse("[/Indexed /DeviceGray 1 <0080>]"));
  // A grey base reads one byte per entry, and 0x80 is repeated into all three channels.
  EXPECT_EQ(gray.LookupColor(1, &manager), 128 * 65793);
  TPDFIndexedColorSpace icc;
  icc.Load(build.Parse("[/Indexed [/ICCBased 5 0 R] 0 <102030>]"));
  EXPECT_EQ(icc.LookupColor(0, &manager), 16777215);  // the profile does not resolve
  TPDFStream* profile = build.Stream("<< /N 3 >>", "");
  TPDFIndexedColorSpace icc3;
  // Resolving the reference to a stream with /N 3 lets the three bytes be read as RGB 0x10, 0x20
  // and 0x30.
  icc3.OnFindObject = [profile](TPDFObject*) { return profile; };
  icc3.Load(build.Parse("[/Indexed [/ICCBased 5 0 R] 0 <102030>]"));
  EXPECT_EQ(icc3.LookupColor(0, &manager), 0x10 + 0x20 * 256 + 0x30 * 65536);
  TPDFIndexedColorSpace lab;
  // FF scales L to the top of its range, and 80 puts a and b near the middle, so the colour is
  // close to white. Each channel is checked with a margin.
  lab.Load(build.Parse("[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] >>] 0 <FF8080>]"));
  const int32_t light = lab.LookupColor(0, &manager);
  EXPECT_GE(light & 255, 250);
  EXPECT_GE((light >> 8) & 255, 250);
  EXPECT_GE((light >> 16) & 255, 250);
  TPDFIndexedColorSpace sep;
  // The byte 0x33 = 51 is the tint 0.2, which the grey alternate turns into grey 51.
  sep.Load(build.Parse("[/Indexed [/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] /Range [0 1] >>] 0 <33>]"));
  EXPECT_EQ(sep.LookupColor(0, &manager), 51 * 65793);
}

TEST_F(ColorTest, TintTransformStreamsAreDecryptedAndRestoredEvenOnError) {
  TPDFStream* fn = build.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 1 }");
  int decrypted = 0, encrypted = 0;
  TPDFSeparationColorSpace s(&manager);
  // The reference 7 0 R resolves to the function stream, and the two callbacks count decryptions
  // and encryptions.
  s.OnFindObject = [fn](TPDFObject*) { return fn; };
  s.OnDecryptStream = [&](TPDFStream*, TPDFObject*) { ++decrypted; };
  s.OnEncryptStream = [&](TPDFStream*, TPDFObject*) { ++encrypted; };
  s.Load(build.Parse("[/Separation /S /DeviceGray 7 0 R]"), "");
  // Load decrypts the tint stream once to read it and encrypts it again once afterwards.
  EXPECT_EQ(decrypted, 1);
  EXPECT_EQ(encrypted, 1);
  TPDFDeviceNColorSpace n(&manager);
  n.OnFindObject = [](TPDFObject*) -> TPDFObject* { throw EReadError("broken"); };
  n.OnDecryptStream = s.OnDecryptStream;
  n.OnEncryptStream = s.OnEncryptStream;
  TPDFStream* direct = build.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 1 }");
  {
    // The guard decrypts when it is constructed and encrypts again when it leaves the scope.
    TPDFStreamCryptGuard guard(direct, build.Parse("7 0 R"), s.OnDecryptStream, s.OnEncryptStream);
    EXPECT_EQ(decrypted, 2);
  }
  EXPECT_EQ(encrypted, 2);
  try {
    // The exception leaves the scope while the guard is alive, and its destructor still encrypts
    // the stream during unwinding, which makes the count 3.
    TPDFStreamCryptGuard guard(direct, build.Parse("7 0 R"), s.OnDecryptStream, s.OnEncryptStream);
    throw EReadError("x");
  } catch (const EReadError&) {
  }
  EXPECT_EQ(encrypted, 3);
}

}  // namespace
