// JPEG 2000 pictures against OpenJPEG's own command-line tools: files made by
// opj_compress load equal to what opj_decompress makes of them (after scaling
// to 8 bits), and saved files read back in opj_dump and opj_decompress.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "Classes.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(count, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Big-endian 16-bit samples of the given precision and signedness.
std::string RandomSamples16(size_t count, int precision, bool sgnd, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    int32_t v = static_cast<int32_t>(rng() % (1u << precision));
    if (sgnd) v -= 1 << (precision - 1);
    if (i == 0) v = sgnd ? -(1 << (precision - 1)) : (1 << precision) - 1;  // the extremes
    if (i == 1) v = sgnd ? (1 << (precision - 1)) - 1 : 0;
    const auto u = static_cast<uint16_t>(v);
    s += static_cast<char>(u >> 8);
    s += static_cast<char>(u & 0xFF);
  }
  return s;
}

std::unique_ptr<TJpeg2000Bitmap> LoadFile(const std::filesystem::path& path) {
  TMemoryStream stream(ReadFileBytes(path));
  auto bitmap = std::make_unique<TJpeg2000Bitmap>();
  bitmap->LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  return bitmap;
}

void Compress(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"opj_compress"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = RunOracle(argv, {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

std::string Decompress(const std::filesystem::path& in, const std::filesystem::path& out) {
  const auto r = RunOracle({"opj_decompress", "-i", in.string(), "-o", out.string()}, {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return ReadFileBytes(out);
}

constexpr int kW = 37, kH = 35;

void AppendBig(std::string& s, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Box(const char* type, const std::string& content) {
  std::string s;
  AppendBig(s, uint32_t(content.size() + 8), 4);
  return s + std::string(type, 4) + content;
}

}  // namespace

// A JP2 file around a code stream, with an enumerated colour space, an
// optional cdef box content and further header boxes (whole boxes).
std::string WrapCodeStream(const std::string& codeStream, int width, int height, int n, int enumCS,
                           const std::string& cdef = {}, const std::string& moreHeaderBoxes = {}) {
  std::string ihdr;
  AppendBig(ihdr, height, 4);
  AppendBig(ihdr, width, 4);
  AppendBig(ihdr, n, 2);
  ihdr += std::string("\x07\x07\x00\x00", 4);
  std::string colr("\x01\x00\x00", 3);
  AppendBig(colr, enumCS, 4);
  std::string jp2h = Box("ihdr", ihdr) + Box("colr", colr);
  if (!cdef.empty()) jp2h += Box("cdef", cdef);
  jp2h += moreHeaderBoxes;
  return Box("jP  ", std::string("\x0D\x0A\x87\x0A", 4)) + Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
         Box("jp2h", jp2h) + Box("jp2c", codeStream);
}

namespace {

// Three 8-bit components, as a JP2 file and as a raw code stream: the bitmap
// holds B, G, R of what opj_decompress gives as R, G, B planes.
TEST(Jpeg2000OracleTest, RgbJp2AndCodeStreamMatchOpjDecompress) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  ScratchDir dir;
  WriteFileBytes(dir / "rgb.raw", RandomBytes(kW * kH * 3, 1));
  for (const char* name : {"rgb.jp2", "rgb.j2k"}) {
    SCOPED_TRACE(name);
    for (bool lossy : {false, true}) {
      std::vector<std::string> args{"-i", (dir / "rgb.raw").string(), "-o", (dir / name).string(), "-F",
                                    "37,35,3,8,u"};
      if (lossy) args.insert(args.end(), {"-r", "20"});
      Compress(args);
      const std::string planes = Decompress(dir / name, dir / "out.raw");
      ASSERT_EQ(planes.size(), size_t{kW * kH * 3});
      auto picture = LoadFile(dir / name);
    const TBitmap& bitmap = *picture;
      ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
      ASSERT_EQ(bitmap.Width(), kW);
      ASSERT_EQ(bitmap.Height(), kH);
      int mismatches = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c)
            mismatches += bitmap.ScanLine(y)[x * 3 + 2 - c] != uint8_t(planes[c * kW * kH + y * kW + x]);
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// One component of 16 bits unsigned, or 12 bits signed: scaled to 8 bits as
// (v + offset) * 255 div (2^precision - 1).
TEST(Jpeg2000OracleTest, HighPrecisionAndSignedGreyScaleToEightBits) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  struct Case {
    int precision;
    bool sgnd;
    const char* format;
    const char* name;
  } cases[] = {{16, false, "37,35,1,16,u", "grey16.jp2"}, {12, true, "37,35,1,12,s", "signed12.j2k"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFileBytes(dir / "in.raw", RandomSamples16(kW * kH, c.precision, c.sgnd, 7));
    Compress({"-i", (dir / "in.raw").string(), "-o", (dir / c.name).string(), "-F", c.format});
    const std::string plane = Decompress(dir / c.name, dir / "out.raw");
    ASSERT_EQ(plane.size(), size_t{kW * kH * 2});
    auto picture = LoadFile(dir / c.name);
    const TBitmap& bitmap = *picture;
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Palette()[200], (TRGBQuad{200, 200, 200, 0}));
    const int64_t maximum = (int64_t{1} << c.precision) - 1;
    const int64_t offset = c.sgnd ? int64_t{1} << (c.precision - 1) : 0;
    int mismatches = 0;
    for (int i = 0; i < kW * kH; ++i) {
      // opj_decompress writes raw samples little-endian.
      int32_t v = (uint8_t(plane[2 * i + 1]) << 8) | uint8_t(plane[2 * i]);
      if (c.sgnd) {  // the sign may or may not have been extended
        v &= (1 << c.precision) - 1;
        if (v >= 1 << (c.precision - 1)) v -= 1 << c.precision;
      }
      const auto expected = static_cast<uint8_t>((v + offset) * 255 / maximum);
      mismatches += bitmap.ScanLine(i / kW)[i % kW] != expected;
    }
    EXPECT_EQ(mismatches, 0);
    // The extremes: the largest value maps to 255 and the smallest to 0.
    EXPECT_EQ(bitmap.ScanLine(0)[0], c.sgnd ? 0 : 255);
    EXPECT_EQ(bitmap.ScanLine(0)[1], c.sgnd ? 255 : 0);
  }
}

// 4:2:0: full-resolution first component; each sample of the two half-size
// components fills a 2 x 2 block of its own channel, the last column and row
// of an odd size included. As a raw code stream the components are placed as
// they are; wrapped in an sYCC JP2 they are converted to RGB, as
// opj_decompress converts them.
TEST(Jpeg2000OracleTest, SubsampledComponentsAreReplicated) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  ScratchDir dir;
  constexpr int cw = (kW + 1) / 2, ch = (kH + 1) / 2;
  const std::string input = RandomBytes(kW * kH + 2 * cw * ch, 3);
  WriteFileBytes(dir / "in.raw", input);
  Compress({"-i", (dir / "in.raw").string(), "-o", (dir / "yuv.j2k").string(), "-F", "37,35,3,8,u@1x1:2x2:2x2"});
  auto picture = LoadFile(dir / "yuv.j2k");
  const TBitmap& bitmap = *picture;
  ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  int mismatches = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = bitmap.ScanLine(y) + x * 3;
      mismatches += p[2] != uint8_t(input[y * kW + x]);
    }
  EXPECT_EQ(mismatches, 0);
  // Each chroma sample covers its 2 x 2 block, the odd last column and row too.
  for (int y = 0; y < kH; y += 2)
    for (int x = 0; x < kW; x += 2)
      for (int c = 0; c < 2; ++c) {
        const uint8_t v = bitmap.ScanLine(y)[x * 3 + c];
        if (x + 1 < kW) {
          EXPECT_EQ(bitmap.ScanLine(y)[(x + 1) * 3 + c], v);
        }
        if (y + 1 < kH) {
          EXPECT_EQ(bitmap.ScanLine(y + 1)[x * 3 + c], v);
        }
      }

  WriteFileBytes(dir / "yuv.jp2", WrapCodeStream(ReadFileBytes(dir / "yuv.j2k"), kW, kH, 3, 18));
  const std::string planes = Decompress(dir / "yuv.jp2", dir / "out.raw");
  ASSERT_EQ(planes.size(), size_t{kW * kH * 3});
  auto converted = LoadFile(dir / "yuv.jp2");
  int maxError = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        maxError = std::max(maxError, std::abs(int(converted->ScanLine(y)[x * 3 + 2 - c]) -
                                               int(uint8_t(planes[c * kW * kH + y * kW + x]))));
  EXPECT_LE(maxError, 1);
}

// An RGBA JP2 whose cdef marks the fourth component as opacity: R, G, B in
// bytes 2, 1, 0 and the opacity in byte 3.
TEST(Jpeg2000OracleTest, RgbaWithChannelDefinitionPlacesOpacityLast) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  REQUIRE_PROGRAM("convert");
  ScratchDir dir;
  const std::string rgba = RandomBytes(kW * kH * 4, 5);
  WriteFileBytes(dir / "in.rgba", rgba);
  auto r = RunOracle({"convert", "-size", "37x35", "-depth", "8", "rgba:" + (dir / "in.rgba").string(),
                      (dir / "in.png").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Compress({"-i", (dir / "in.png").string(), "-o", (dir / "rgba.jp2").string()});
  const std::string jp2 = ReadFileBytes(dir / "rgba.jp2");
  ASSERT_NE(jp2.find("cdef"), std::string::npos);
  const std::string planes = Decompress(dir / "rgba.jp2", dir / "out.raw");
  ASSERT_EQ(planes.size(), size_t{kW * kH * 4});
  auto picture = LoadFile(dir / "rgba.jp2");
    const TBitmap& bitmap = *picture;
  ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
  int mismatches = 0;
  static constexpr int kByte[4] = {2, 1, 0, 3};
  for (int i = 0; i < kW * kH; ++i)
    for (int c = 0; c < 4; ++c) {
      const uint8_t v = bitmap.ScanLine(i / kW)[(i % kW) * 4 + kByte[c]];
      mismatches += v != uint8_t(planes[c * kW * kH + i]);
    }
  EXPECT_EQ(mismatches, 0);
}

// A palette of the given column depths (signed when negative) with entries
// made from a seed, and the pclr box holding it.
struct TPaletteBox {
  std::vector<std::vector<int32_t>> Entries;
  std::string Box;
};
TPaletteBox MakePalette(int entries, const std::vector<int>& depths, unsigned seed) {
  TPaletteBox palette;
  std::string content;
  AppendBig(content, entries, 2);
  content += static_cast<char>(depths.size());
  for (int d : depths) content += static_cast<char>((std::abs(d) - 1) | (d < 0 ? 0x80 : 0));
  std::mt19937 rng(seed);
  for (int e = 0; e < entries; ++e) {
    std::vector<int32_t> row;
    for (int d : depths) {
      const int bits = std::abs(d);
      const uint32_t u = rng() & ((1u << bits) - 1);
      AppendBig(content, u, (bits + 7) / 8);
      row.push_back(d < 0 && (u >> (bits - 1)) ? int32_t(u) - (1 << bits) : int32_t(u));
    }
    palette.Entries.push_back(row);
  }
  palette.Box = Box("pclr", content);
  return palette;
}

// The cmap box content mapping channel i to palette column i of component 0.
std::string PaletteMapping(int channels) {
  std::string cmap;
  for (int i = 0; i < channels; ++i) cmap += std::string{0, 0, 1, char(i)};
  return cmap;
}

// Palette JP2 files (pclr and cmap boxes around a one-component index code
// stream) load as the colours the palette gives, as opj_decompress gives
// them: 8-bit and 12-bit columns, a grey palette of one column and indexes
// beyond the last entry.
TEST(Jpeg2000OracleTest, PaletteImagesMatchOpjDecompress) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  struct Case {
    const char* name;
    int entries;
    int channels;
    int depth;
    TPixelFormat format;
  } cases[] = {
      {"rgb8", 200, 3, 8, TPixelFormat::pf24bit},
      {"rgb12", 17, 3, 12, TPixelFormat::pf24bit},
      {"grey", 256, 1, 8, TPixelFormat::pf8bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Index samples 0 to 254: past the last entry of every palette but the grey one.
    std::string indexes = RandomBytes(kW * kH, 9);
    for (char& v : indexes)
      if (uint8_t(v) == 255) v = 0;
    indexes[0] = static_cast<char>(c.entries - 1);
    WriteFileBytes(dir / "idx.raw", indexes);
    Compress({"-i", (dir / "idx.raw").string(), "-o", (dir / "idx.j2k").string(), "-F", "37,35,1,8,u"});
    const TPaletteBox palette = MakePalette(c.entries, std::vector<int>(size_t(c.channels), c.depth), 21);
    const int n = c.channels;
    WriteFileBytes(dir / "pal.jp2", WrapCodeStream(ReadFileBytes(dir / "idx.j2k"), kW, kH, 1, n == 1 ? 17 : 16, {},
                                                   palette.Box + Box("cmap", PaletteMapping(n))));
    // opj_decompress writes each plane with one byte per sample up to 8 bits
    // and two (little-endian) beyond.
    const int bytes = c.depth > 8 ? 2 : 1;
    const std::string planes = Decompress(dir / "pal.jp2", dir / "out.raw");
    ASSERT_EQ(planes.size(), size_t(kW * kH * n * bytes));
    auto picture = LoadFile(dir / "pal.jp2");
    const TBitmap& bitmap = *picture;
    ASSERT_EQ(bitmap.PixelFormat(), c.format);
    const int64_t maximum = (int64_t{1} << c.depth) - 1;
    int mismatches = 0, paletteMismatches = 0;
    for (int ch = 0; ch < n; ++ch)
      for (int i = 0; i < kW * kH; ++i) {
        const size_t at = size_t(ch * kW * kH + i) * bytes;
        int32_t v = uint8_t(planes[at]);
        if (bytes == 2) v |= uint8_t(planes[at + 1]) << 8;
        // What the palette itself says: the last entry for indexes beyond it.
        const int index = std::min<int>(uint8_t(indexes[i]), c.entries - 1);
        paletteMismatches += v != palette.Entries[index][ch];
        const auto expected = static_cast<uint8_t>(c.depth == 8 ? v : v * 255 / maximum);
        const int byte = n == 1 ? 0 : n - 1 - ch;
        mismatches += bitmap.ScanLine(i / kW)[(i % kW) * n + byte] != expected;
      }
    EXPECT_EQ(paletteMismatches, 0);
    EXPECT_EQ(mismatches, 0);
  }
}

std::unique_ptr<TJpeg2000Bitmap> RandomBitmap(TPixelFormat format, unsigned seed) {
  auto bitmap = std::make_unique<TJpeg2000Bitmap>();
  static_cast<TBitmap&>(*bitmap) = TBitmap(kW, kH, format);
  std::mt19937 rng(seed);
  const int bytes = format == TPixelFormat::pf32bit ? 4 : 3;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW * bytes; ++x) bitmap->ScanLine(y)[x] = static_cast<uint8_t>(rng());
  return bitmap;
}

// Saved files: one layer, six resolutions, an sRGB colr box and a cdef box;
// lossless saves come back exactly, in our loader and in opj_decompress.
TEST(Jpeg2000OracleTest, SavedFilesReadBackInOpenJpegTools) {
  REQUIRE_PROGRAM("opj_dump");
  REQUIRE_PROGRAM("opj_decompress");
  for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    const int n = format == TPixelFormat::pf32bit ? 4 : 3;
    SCOPED_TRACE(n);
    for (bool lossless : {true, false}) {
      ScratchDir dir;
      auto saved = RandomBitmap(format, 11);
      TJpeg2000Bitmap& bitmap = *saved;
      bitmap.Lossless = lossless;
      TMemoryStream out;
      bitmap.SaveToStream(out);
      WriteFileBytes(dir / "saved.jp2", out.DataString());

      const auto dump = RunOracle({"opj_dump", "-i", (dir / "saved.jp2").string()}, {}, 60);
      ASSERT_EQ(dump.exitCode, 0) << dump.err;
      EXPECT_NE(dump.out.find("numcomps=" + std::to_string(n)), std::string::npos) << dump.out;
      EXPECT_NE(dump.out.find("numlayers=1"), std::string::npos) << dump.out;
      EXPECT_NE(dump.out.find("numresolutions=6"), std::string::npos) << dump.out;
      EXPECT_NE(dump.out.find("x1=37, y1=35"), std::string::npos) << dump.out;

      // colr: enumerated sRGB; cdef: (i, 0, i + 1) for colour, (3, 1, 0) for opacity.
      const std::string& file = out.DataString();
      const size_t colr = file.find("colr");
      ASSERT_NE(colr, std::string::npos);
      EXPECT_EQ(file.substr(colr + 4, 7), std::string("\x01\x00\x00\x00\x00\x00\x10", 7));
      const size_t cdef = file.find("cdef");
      ASSERT_NE(cdef, std::string::npos);
      std::string expectedCdef{0, char(n)};
      for (int i = 0; i < n; ++i) {
        const bool opacity = i == 3;
        expectedCdef += std::string{0, char(i), 0, char(opacity ? 1 : 0), 0, char(opacity ? 0 : i + 1)};
      }
      EXPECT_EQ(file.substr(cdef + 4, expectedCdef.size()), expectedCdef);

      // The alpha definition is understood: opj_decompress writes a four-channel PNG.
      const std::string planes = Decompress(dir / "saved.jp2", dir / "out.raw");
      ASSERT_EQ(planes.size(), size_t(kW * kH * n));
      TMemoryStream in(out.DataString());
      TJpeg2000Bitmap loaded;
      loaded.LoadFromStream(in);
      ASSERT_EQ(loaded.PixelFormat(), format);
      static constexpr int kByte[4] = {2, 1, 0, 3};
      int ours = 0, theirs = 0, maxError = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < n; ++c) {
            const int original = bitmap.ScanLine(y)[x * n + kByte[c]];
            const int back = loaded.ScanLine(y)[x * n + kByte[c]];
            ours += original != back;
            theirs += back != uint8_t(planes[c * kW * kH + y * kW + x]);
            maxError = std::max(maxError, std::abs(original - back));
          }
      EXPECT_EQ(theirs, 0);
      if (lossless) EXPECT_EQ(ours, 0);
      else EXPECT_GT(ours, 0);  // random noise cannot survive a ratio of about 12
    }
  }
}

// A picture decoded smaller leaves out its highest resolution levels, as
// opj_decompress -r does; never more than the code stream has to spare.
TEST(Jpeg2000OracleTest, ReducedDecodingMatchesOpjDecompressReduce) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  constexpr int w = 101, h = 70;
  ScratchDir dir;
  WriteFileBytes(dir / "rgb.raw", RandomBytes(w * h * 3, 5));
  // Three resolution levels: two can be left out.
  Compress({"-i", (dir / "rgb.raw").string(), "-o", (dir / "rgb.jp2").string(), "-F", "101,70,3,8,u", "-n", "3"});
  struct Case {
    int32_t asked, levels, factor;
  } cases[] = {{2, 1, 2}, {4, 2, 4}, {8, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("asked " + std::to_string(c.asked));
    const auto r = RunOracle({"opj_decompress", "-i", (dir / "rgb.jp2").string(), "-o",
                              (dir / "out.raw").string(), "-r", std::to_string(c.levels)},
                             {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string planes = ReadFileBytes(dir / "out.raw");
    TMemoryStream stream(ReadFileBytes(dir / "rgb.jp2"));
    TJpeg2000Bitmap picture;
    picture.Reduction = c.asked;
    picture.LoadFromStream(stream);
    EXPECT_EQ(picture.Reduction, c.factor);
    const int rw = (w + c.factor - 1) / c.factor, rh = (h + c.factor - 1) / c.factor;
    ASSERT_EQ(picture.Width(), rw);
    ASSERT_EQ(picture.Height(), rh);
    ASSERT_EQ(planes.size(), size_t(rw) * rh * 3);
    int mismatches = 0;
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x)
        for (int k = 0; k < 3; ++k)
          mismatches += picture.ScanLine(y)[x * 3 + 2 - k] != uint8_t(planes[k * rw * rh + y * rw + x]);
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
