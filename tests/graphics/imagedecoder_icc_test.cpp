// Colour management of ICCBased images: the profile is applied as littlecms
// applies it, can be switched off, and a damaged profile changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "imagedecoder_test_helpers.h"

using imagetest::TImageStore;

namespace {

using testsupport::kPython;
// An RGB profile with wider primaries than sRGB (Debian package libgs-common).
const std::filesystem::path kWideProfile = "/usr/share/color/icc/ghostscript/a98.icc";
// A gray profile, the wrong kind for an RGB image.
const std::filesystem::path kGrayProfile = "/usr/share/color/icc/ghostscript/sgray.icc";

constexpr int kWidth = 16, kHeight = 4;

// RGB samples, row by row: primaries, secondaries, grays and a mixture of
// ramps, so that every channel takes many values.
std::string Samples() {
  std::string s;
  const uint8_t fixed[16][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
                                {0, 255, 255}, {255, 0, 255},   {0, 0, 0},       {255, 255, 255},
                                {128, 128, 128}, {64, 64, 64},  {192, 192, 192}, {200, 30, 40},
                                {30, 200, 40}, {30, 40, 200},   {250, 128, 10},  {10, 128, 250}};
  for (const auto& c : fixed) s.append(reinterpret_cast<const char*>(c), 3);
  for (int i = 16; i < kWidth * kHeight; ++i) {
    s.push_back(static_cast<char>((i * 37) & 0xFF));
    s.push_back(static_cast<char>((i * 91 + 17) & 0xFF));
    s.push_back(static_cast<char>((255 - i * 53) & 0xFF));
  }
  return s;
}

// RGB samples in rows of kDenseWidth: a cube of 16 levels a channel, a cube
// of the 8 darkest levels (where the sRGB encoding is steepest), and every
// level of gray and of each primary alone.
constexpr int kDenseWidth = 64;
std::string DenseSamples() {
  std::string s;
  const auto put = [&s](int r, int g, int b) {
    s += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  };
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) put(r, g, b);
  for (int r = 0; r < 8; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 8; ++b) put(r, g, b);
  for (int v = 0; v < 256; ++v) {
    put(v, v, v);
    put(v, 0, 0);
    put(0, v, 0);
    put(0, 0, v);
  }
  return s;
}

// Decodes the samples as an image in an ICCBased space with the profile
// (N 3, Alternate DeviceRGB); the picture is kept as a bitmap.
void Decode(TPDFImageDecoder& decoder, const std::string& profile, const std::string& samples,
            int width = kWidth, int height = kHeight) {
  TImageStore s;
  s.Put(9, s.Stream("<< /N 3 /Alternate /DeviceRGB >>", profile));
  decoder.ForEPS = true;
  decoder.LoadImageObject(s.Stream("<< /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                                       " /BitsPerComponent 8 /ColorSpace [/ICCBased 9 0 R] >>",
                                   samples));
}

// Pixel i (row by row) as three bytes red, green, blue.
std::string PixelsOf(const TBitmap& bitmap) {
  std::string out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGBQuad q = bitmap.Pixel(x, y);
      out += {static_cast<char>(q.rgbRed), static_cast<char>(q.rgbGreen), static_cast<char>(q.rgbBlue)};
    }
  return out;
}

int LargestDifference(const std::string& a, const std::string& b, size_t* where = nullptr) {
  int largest = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int d = std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
    if (d > largest) {
      largest = d;
      if (where) *where = i;
    }
  }
  return largest;
}

// littlecms through PIL: the samples from the profile to sRGB (perceptual).
std::string LittleCMSToSRGB(const std::filesystem::path& profile, const std::string& samples, int width = kWidth,
                            int height = kHeight) {
  const std::string script =
      "import sys\n"
      "from PIL import Image, ImageCms\n"
      "data = sys.stdin.buffer.read()\n"
      "im = Image.frombytes('RGB', (" + std::to_string(width) + ", " + std::to_string(height) + "), data)\n"
      "src = ImageCms.getOpenProfile(sys.argv[1])\n"
      "dst = ImageCms.createProfile('sRGB')\n"
      "out = ImageCms.profileToProfile(im, src, dst, renderingIntent=ImageCms.Intent.PERCEPTUAL)\n"
      "sys.stdout.buffer.write(out.tobytes())\n";
  const auto r = testsupport::RunOracle({kPython, "-c", script, profile.string()}, samples, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// A missing oracle fails the test where the test command asks for every
// oracle (CORVAN_REQUIRE_ORACLES), rather than passing by skipping.
bool Required(bool present, const std::string& what) {
  const char* required = std::getenv("CORVAN_REQUIRE_ORACLES");
  if (!present && required && *required && *required != '0')
    ADD_FAILURE() << what << " is not installed: scripts/debian-packages.txt must name its package";
  return present;
}

bool HavePIL() {
  if (!testsupport::HaveProgram(kPython)) return false;
  return Required(testsupport::RunOracle({kPython, "-c", "from PIL import ImageCms"}, {}, 30).exitCode == 0,
                  "python3 with PIL.ImageCms");
}

bool HaveProfile(const std::filesystem::path& path) {
  return Required(std::filesystem::exists(path), path.string() + " (libgs-common)");
}

#define REQUIRE_PROFILE(path) \
  if (!HaveProfile(path)) GTEST_SKIP() << (path) << " is not installed (libgs-common)"

TEST(ImageDecoderICC, BackendSettingsTakeTheLoadedModule) {
  TPDFImageDecoder decoder;
  TGDIPlusSettings defaults;
  InitGDIPlusSettings(defaults);
  EXPECT_FALSE(decoder.Settings.UseLoadedModule);
  EXPECT_EQ(decoder.Settings.StartupPolicy, defaults.StartupPolicy);
  EXPECT_EQ(decoder.Settings.LibraryName, defaults.LibraryName);

  TGDIPlusSettings backend;
  backend.AntiAlias = false;
  backend.StartupPolicy = 7;
  decoder.GetBackendSettings(backend);
  EXPECT_TRUE(backend.UseLoadedModule);
  EXPECT_EQ(backend.StartupPolicy, 1);
  // Everything else is the decoder's own record, which stays as it was.
  EXPECT_TRUE(backend.AntiAlias);
  EXPECT_EQ(backend.LibraryName, decoder.Settings.LibraryName);
  EXPECT_EQ(backend.SuppressBackgroundThread, decoder.Settings.SuppressBackgroundThread);
  EXPECT_FALSE(decoder.Settings.UseLoadedModule);
}

TEST(ImageDecoderICC, WideGamutProfileConvertsLikeLittleCMS) {
  REQUIRE_PROFILE(kWideProfile);
  if (!HavePIL()) GTEST_SKIP() << "oracle python3 with PIL.ImageCms is not installed";
  const std::string samples = Samples();
  const std::string expected = LittleCMSToSRGB(kWideProfile, samples);
  ASSERT_EQ(expected.size(), samples.size());
  // The profile really moves colours, so that agreeing means something.
  ASSERT_GT(LargestDifference(expected, samples), 40);

  TPDFImageDecoder decoder;
  Decode(decoder, testsupport::ReadFileBytes(kWideProfile), samples);
  ASSERT_FALSE(decoder.Failed);
  EXPECT_EQ(decoder.ColorSpace, "DeviceRGB");
  EXPECT_TRUE(decoder.ICCProfile.empty());
  EXPECT_EQ(decoder.KeptDataKind, 4);
  ASSERT_TRUE(decoder.Bitmap);
  ASSERT_EQ(decoder.Bitmap->Width(), kWidth);
  ASSERT_EQ(decoder.Bitmap->Height(), kHeight);
  const std::string got = PixelsOf(*decoder.Bitmap);
  size_t where = 0;
  EXPECT_LE(LargestDifference(got, expected, &where), 1) << "first worst byte " << where << " (pixel " << where / 3
                                                         << ")";
}

// Every installed RGB profile: matrix profiles of wide, narrow and sRGB-like
// gamuts, with tone curves as gamma values, parameters and tables, each
// converted as littlecms converts it, near black as elsewhere.
TEST(ImageDecoderICC, InstalledRGBProfilesConvertLikeLittleCMS) {
  REQUIRE_PROFILE(kWideProfile);
  if (!HavePIL()) GTEST_SKIP() << "oracle python3 with PIL.ImageCms is not installed";
  const std::string samples = DenseSamples();
  ASSERT_EQ(samples.size() % (3 * kDenseWidth), 0u);
  const int height = static_cast<int>(samples.size() / (3 * kDenseWidth));
  int converted = 0;
  for (const char* name : {"a98", "default_rgb", "esrgb", "ps_rgb", "rommrgb", "scrgb", "srgb"}) {
    const std::filesystem::path path = kWideProfile.parent_path() / (std::string(name) + ".icc");
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(name);
    const std::string expected = LittleCMSToSRGB(path, samples, kDenseWidth, height);
    ASSERT_EQ(expected.size(), samples.size());
    TPDFImageDecoder decoder;
    Decode(decoder, testsupport::ReadFileBytes(path), samples, kDenseWidth, height);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.Bitmap);
    const std::string got = PixelsOf(*decoder.Bitmap);
    size_t where = 0;
    EXPECT_LE(LargestDifference(got, expected, &where), 1)
        << "pixel " << where / 3 << ": samples " << int(uint8_t(samples[where / 3 * 3])) << " "
        << int(uint8_t(samples[where / 3 * 3 + 1])) << " " << int(uint8_t(samples[where / 3 * 3 + 2]));
    ++converted;
  }
  EXPECT_GE(converted, 2);
}

// sRGB's own profiles, as programs write them (each with its own rounding
// of the colorants and curves), leave the colours as they are, as sRGB to
// sRGB does. One whose red colorant lies a little further off still moves
// colours, as littlecms moves them.
TEST(ImageDecoderICC, SRGBProfilesLeaveTheColoursAsTheyAre) {
  const std::filesystem::path folder = kWideProfile.parent_path();
  REQUIRE_PROFILE(folder / "srgb.icc");
  const std::string samples = DenseSamples();
  const int height = static_cast<int>(samples.size() / (3 * kDenseWidth));
  auto convert = [&](const std::string& profile) {
    TPDFImageDecoder decoder;
    Decode(decoder, profile, samples, kDenseWidth, height);
    EXPECT_FALSE(decoder.Failed);
    return decoder.Bitmap ? PixelsOf(*decoder.Bitmap) : std::string();
  };
  for (const char* name : {"srgb", "default_rgb"}) {
    const std::filesystem::path path = folder / (std::string(name) + ".icc");
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(convert(testsupport::ReadFileBytes(path)), samples);
  }

  // The red colorant's X (the first number of the rXYZ tag's data, after
  // its type and four reserved bytes) a thousandth larger.
  std::string nudged = testsupport::ReadFileBytes(folder / "srgb.icc");
  const size_t tag = nudged.find("rXYZ", 128);
  ASSERT_NE(tag, std::string::npos);
  auto big32 = [&nudged](size_t at) {
    return uint32_t{uint8_t(nudged[at])} << 24 | uint32_t{uint8_t(nudged[at + 1])} << 16 |
           uint32_t{uint8_t(nudged[at + 2])} << 8 | uint32_t{uint8_t(nudged[at + 3])};
  };
  const size_t x = big32(tag + 4) + 8;
  ASSERT_LE(x + 4, nudged.size());
  const uint32_t value = big32(x) + 66;
  for (int i = 0; i < 4; ++i) nudged[x + i] = static_cast<char>(value >> (24 - 8 * i));
  const std::string got = convert(nudged);
  EXPECT_NE(got, samples);
  if (!HavePIL()) GTEST_SKIP() << "oracle python3 with PIL.ImageCms is not installed";
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "nudged.icc", nudged);
  const std::string expected = LittleCMSToSRGB(dir / "nudged.icc", samples, kDenseWidth, height);
  EXPECT_LE(LargestDifference(got, expected), 1);
}

// Rows are converted several pixels at a time where they are long enough:
// each pixel comes out as it does alone, whatever the width of the picture
// its samples lie in.
TEST(ImageDecoderICC, ColoursDoNotDependOnTheWidth) {
  REQUIRE_PROFILE(kWideProfile);
  const std::string samples = DenseSamples();
  const int count = static_cast<int>(samples.size() / 3);
  for (const char* name : {"a98", "srgb", "rommrgb"}) {
    const std::filesystem::path path = kWideProfile.parent_path() / (std::string(name) + ".icc");
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(name);
    const std::string profile = testsupport::ReadFileBytes(path);
    TPDFImageDecoder alone;
    Decode(alone, profile, samples, 1, count);
    ASSERT_TRUE(alone.Bitmap);
    const std::string expected = PixelsOf(*alone.Bitmap);
    for (const int width : {7, kDenseWidth}) {
      SCOPED_TRACE(width);
      const size_t pixels = static_cast<size_t>(count / width * width);
      TPDFImageDecoder decoder;
      Decode(decoder, profile, samples.substr(0, 3 * pixels), width, count / width);
      ASSERT_TRUE(decoder.Bitmap);
      EXPECT_EQ(PixelsOf(*decoder.Bitmap), expected.substr(0, 3 * pixels));
    }
  }
}

// JPEG data in an ICCBased space, decoded at its size or smaller where it is
// drawn smaller, with or without a Decode array that inverts it: the
// profile goes over the decoded (and inverted) colours as littlecms would
// convert them.
TEST(ImageDecoderICC, JpegPicturesConvertLikeLittleCMS) {
  REQUIRE_PROFILE(kWideProfile);
  REQUIRE_PROGRAM("cjpeg");
  if (!HavePIL()) GTEST_SKIP() << "oracle python3 with PIL.ImageCms is not installed";
  constexpr int w = 64, h = 40;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ppm += {static_cast<char>(x * 4), static_cast<char>(y * 6), static_cast<char>((x + y) * 5 % 256)};
  const auto jpeg = testsupport::RunOracle({"cjpeg", "-quality", "95"}, ppm, 60);
  ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
  const std::string profile = testsupport::ReadFileBytes(kWideProfile);
  struct Case {
    const char* name;
    double drawn;  // device pixels across, 0 for not known
    const char* decode;
    int reduction;
  };
  const Case cases[] = {
      {"at its size", 0, "", 1},
      {"drawn at half its size", w / 2, "", 2},
      {"drawn at an eighth", w / 8, "", 8},
      {"inverted", w / 2, " /Decode [1 0 1 0 1 0]", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decode = [&](TImageStore& s, bool skipProfile) {
      s.Put(9, s.Stream("<< /N 3 /Alternate /DeviceRGB >>", profile));
      auto decoder = std::make_unique<TPDFImageDecoder>();
      decoder->SkipICCProfile = skipProfile;
      decoder->DrawnWidth = c.drawn;
      decoder->DrawnHeight = c.drawn * h / w;
      decoder->LoadImageObject(s.Stream("<< /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                                            " /BitsPerComponent 8 /ColorSpace [/ICCBased 9 0 R] /Filter /DCTDecode" +
                                            c.decode + " >>",
                                        jpeg.out));
      return decoder;
    };
    TImageStore plainStore, managedStore;
    const auto plain = decode(plainStore, true);
    const auto managed = decode(managedStore, false);
    ASSERT_FALSE(plain->Failed);
    ASSERT_FALSE(managed->Failed);
    ASSERT_TRUE(plain->Bitmap && managed->Bitmap);
    EXPECT_EQ(managed->Reduction, c.reduction);
    ASSERT_EQ(managed->Bitmap->Width(), plain->Bitmap->Width());
    ASSERT_EQ(managed->Bitmap->Height(), plain->Bitmap->Height());
    EXPECT_TRUE(managed->ICCProfile.empty());
    const std::string before = PixelsOf(*plain->Bitmap);
    const std::string expected =
        LittleCMSToSRGB(kWideProfile, before, managed->Bitmap->Width(), managed->Bitmap->Height());
    ASSERT_EQ(expected.size(), before.size());
    ASSERT_GT(LargestDifference(expected, before), 20);
    EXPECT_LE(LargestDifference(PixelsOf(*managed->Bitmap), expected), 1);
  }
}

TEST(ImageDecoderICC, SkipICCProfileLeavesTheSamples) {
  REQUIRE_PROFILE(kWideProfile);
  const std::string samples = Samples();
  TPDFImageDecoder decoder;
  decoder.SkipICCProfile = true;
  Decode(decoder, testsupport::ReadFileBytes(kWideProfile), samples);
  ASSERT_FALSE(decoder.Failed);
  ASSERT_TRUE(decoder.Bitmap);
  EXPECT_EQ(PixelsOf(*decoder.Bitmap), samples);
  // The profile stays with the decoder, untouched.
  EXPECT_EQ(DecodeFlateString(decoder.ICCProfile), testsupport::ReadFileBytes(kWideProfile));
}

TEST(ImageDecoderICC, DamagedProfileLeavesTheSamples) {
  REQUIRE_PROFILE(kWideProfile);
  REQUIRE_PROFILE(kGrayProfile);
  const std::string samples = Samples();
  const std::string wide = testsupport::ReadFileBytes(kWideProfile);
  std::string lyingSize = wide, lyingTags = wide, noSignature = wide;
  lyingSize[0] = '\x7F';  // the header claims far more bytes than there are
  lyingTags[128] = lyingTags[129] = '\x7F';  // a tag count beyond the file
  noSignature[36] = 'X';  // "acsp" is the profile signature
  struct Case {
    const char* name;
    std::string profile;
  };
  const Case cases[] = {
      {"not a profile", "this is not an ICC profile"},
      {"one byte", "\x01"},
      {"truncated header", wide.substr(0, 100)},
      {"truncated tags", wide.substr(0, wide.size() / 2)},
      {"size beyond the data", lyingSize},
      {"tag count beyond the data", lyingTags},
      {"no signature", noSignature},
      {"gray profile on RGB samples", testsupport::ReadFileBytes(kGrayProfile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFImageDecoder decoder;
    Decode(decoder, c.profile, samples);
    EXPECT_FALSE(decoder.Failed);
    EXPECT_TRUE(decoder.ICCProfile.empty());
    ASSERT_TRUE(decoder.Bitmap);
    EXPECT_EQ(PixelsOf(*decoder.Bitmap), samples);
  }
}

TEST(ImageDecoderICC, MutatedProfilesNeverFailTheImage) {
  REQUIRE_PROFILE(kWideProfile);
  const std::string wide = testsupport::ReadFileBytes(kWideProfile);
  const std::string samples = Samples();
  // Every eighth byte in turn set to each of a few hostile values: whatever
  // littlecms makes of the result, the image keeps its size and decodes.
  for (size_t at = 0; at < wide.size(); at += 8)
    for (const char value : {'\x00', '\x7F', '\xFF'}) {
      std::string profile = wide;
      profile[at] = value;
      TPDFImageDecoder decoder;
      Decode(decoder, profile, samples);
      ASSERT_FALSE(decoder.Failed) << "byte " << at;
      ASSERT_TRUE(decoder.Bitmap) << "byte " << at;
      ASSERT_EQ(decoder.Bitmap->Width(), kWidth);
      ASSERT_EQ(decoder.Bitmap->Height(), kHeight);
      EXPECT_TRUE(decoder.ICCProfile.empty());
    }
}

}  // namespace

TEST(ImageDecoderICC, ProfilesInTurnBeyondTheKeptTransforms) {
  REQUIRE_PROFILE(kWideProfile);
  // More profiles than transforms are kept: the installed RGB ones, and the
  // wide-gamut one with other creation dates (other bytes, same colours).
  std::vector<std::string> profiles;
  for (const char* name : {"a98", "default_rgb", "esrgb", "ps_rgb", "rommrgb", "scrgb", "srgb"}) {
    const std::filesystem::path path = kWideProfile.parent_path() / (std::string(name) + ".icc");
    if (std::filesystem::exists(path)) profiles.push_back(testsupport::ReadFileBytes(path));
  }
  const std::string wide = testsupport::ReadFileBytes(kWideProfile);
  const size_t firstDated = profiles.size();
  for (char year = '1'; year <= '6'; ++year) {
    std::string dated = wide;
    dated[25] = year;  // the year of the creation date
    profiles.push_back(dated);
  }
  ASSERT_GT(profiles.size(), 8u);
  const std::string samples = Samples();
  auto convert = [&](const std::string& profile) {
    TPDFImageDecoder decoder;
    Decode(decoder, profile, samples);
    EXPECT_FALSE(decoder.Failed);
    return decoder.Bitmap ? PixelsOf(*decoder.Bitmap) : std::string();
  };
  std::vector<std::string> first;
  for (const std::string& profile : profiles) first.push_back(convert(profile));
  EXPECT_NE(first[0], samples);  // the wide-gamut profile moves colours
  for (size_t i = profiles.size(); i-- > 0;) {
    SCOPED_TRACE(i);
    EXPECT_EQ(convert(profiles[i]), first[i]);
    if (i >= firstDated) {
      EXPECT_EQ(first[i], first[0]);
    }
  }
}
