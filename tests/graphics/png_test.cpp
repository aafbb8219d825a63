/*
 * Checks the PNG writer's chunks, resolution, colour key, mask and ICC profile byte by byte, and
 * through pngcheck and Pillow. It also feeds the reader hand-built files, covering palettes with
 * tRNS, pHYs units, ICC names, short data, Paeth prediction and every truncation of a written
 * file. MakePng writes the signature and chunks with WritePNGChunk. ChunkData and ChunkTypes walk
 * the chunks by their big-endian lengths, so the writer's output is inspected without the reader
 * under test.
 */
#include <gtest/gtest.h>

#include <random>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPNG.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::kPython;

// Turns each int into one byte, so values such as 0x89 or 0xFF can be listed as numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The data of the first chunk of the given type, or npos-marked empty.
std::string ChunkData(const std::string& png, const std::string& type, size_t* at = nullptr) {
  // Chunks start after the 8-byte signature; each is a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte CRC, hence 12 added to the length at each step. A length past the end
  // yields only the bytes there.
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t len = (uint32_t(uint8_t(png[pos])) << 24) | (uint32_t(uint8_t(png[pos + 1])) << 16) |
                         (uint32_t(uint8_t(png[pos + 2])) << 8) | uint8_t(png[pos + 3]);
    if (png.compare(pos + 4, 4, type) == 0) {
      if (at) *at = pos;
      return png.substr(pos + 8, len);
    }
    pos += 12 + len;
  }
  if (at) *at = std::string::npos;
  return {};
}

std::vector<std::string> ChunkTypes(const std::string& png) {
  std::vector<std::string> types;
  size_t pos = 8;
  // Same walk as ChunkData, collecting every type in file order; it stops once fewer than 12 bytes
  // remain.
  while (pos + 12 <= png.size()) {
    const uint32_t len = (uint32_t(uint8_t(png[pos])) << 24) | (uint32_t(uint8_t(png[pos + 1])) << 16) |
                         (uint32_t(uint8_t(png[pos + 2])) << 8) | uint8_t(png[pos + 3]);
    types.push_back(png.substr(pos + 4, 4));
    pos += 12 + len;
  }
  return types;
}

TBitmap Noise(int32_t w, int32_t h, unsigned seed) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * 3; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(rng());
  return b;
}

std::string Save(TPNGWriter& writer) {
  TMemoryStream out;
  writer.SaveToStream(out);
  return out.DataString();
}

TPNGReader Read(const std::string& png, bool headerOnly = false) {
  TMemoryStream in(png);
  TPNGReader reader;
  // With headerOnly set the reader records offsets and the palette but collects no image data, as
  // the header-only checks below show.
  reader.HeaderOnly = headerOnly;
  reader.ReadFromStream(in);
  return reader;
}

std::string PillowDump(const std::string& file, const std::string& mode) {
  // Prints "width height dpiX dpiY mode" on the first line, with 0 0 when the file has no
  // resolution, then the pixels converted to the given mode.
  auto r = RunOracle({kPython, "-c",
                      "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "d = im.info.get('dpi', (0, 0)); "
                      "sys.stdout.buffer.write(('%d %d %d %d %s\\n' % (im.size[0], im.size[1], round(d[0]), "
                      "round(d[1]), im.mode)).encode() + im.convert(sys.argv[2]).tobytes())",
                      file, mode});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(PngWriterTest, HeaderResolutionAndEndBytes) {
  TBitmap bitmap(100, 50, TPixelFormat::pf24bit);
  TPNGWriter writer(bitmap);
  const std::string png = Save(writer);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  // Width 100 and height 50 as big-endian words, then depth 8, colour type 2 (RGB) and no
  // interlace.
  EXPECT_EQ(ChunkData(png, "IHDR"), Bytes({0, 0, 0, 0x64, 0, 0, 0, 0x32, 8, 2, 0, 0, 0}));
  // 0x0EC4 is 3780 pixels per metre in both directions, unit 1 being the metre; 3780 × 0.0254 ≈
  // 96.01, which reads back as 96 dpi.
  EXPECT_EQ(ChunkData(png, "pHYs"), Bytes({0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}));
  // IEND has no data, so its length and CRC bytes are always the same.
  EXPECT_EQ(png.substr(png.size() - 12), Bytes({0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
  EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
  const TPNGReader reader = Read(png);
  EXPECT_EQ(reader.DPIX, 96u);
  EXPECT_EQ(reader.DPIY, 96u);
}

TEST(PngWriterTest, ResolutionRoundTrip) {
  TBitmap bitmap(2, 2, TPixelFormat::pf24bit);
  TPNGWriter writer(bitmap);
  writer.SetDPI(300);
  const std::string png = Save(writer);
  // 300 dpi is written as 11812 pixels per metre; 11812 × 0.0254 ≈ 300.02 reads back as 300.
  EXPECT_EQ(ChunkData(png, "pHYs"), Bytes({0, 0, 0x2E, 0x24, 0, 0, 0x2E, 0x24, 1}));  // 11812
  const TPNGReader reader = Read(png);
  EXPECT_EQ(reader.DPIX, 300u);
  EXPECT_EQ(reader.DPIY, 300u);
}

TEST(PngWriterTest, TransparentColourAndMask) {
  TBitmap bitmap(3, 3, TPixelFormat::pf24bit);
  {
    TPNGWriter writer(bitmap);
    // Red sits in the low byte, so this is red 0, green 128, blue 255, written in tRNS as three
    // 16-bit samples 0, 0x80 and 0xFF.
    writer.SetTransparentColor(0 + 128 * 256 + 255 * 65536);
    const std::string png = Save(writer);
    EXPECT_EQ(ChunkData(png, "tRNS"), Bytes({0, 0, 0, 0x80, 0, 0xFF}));
    EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "pHYs", "tRNS", "IDAT", "IEND"}));
  }
  // A 2 x 2 mask on a 3 x 3 image: its corners meet the image's corners.
  TBitmap mask(2, 2, TPixelFormat::pf24bit);
  // Grey mask values, one per pixel, stored in all three channels.
  const uint8_t values[2][2] = {{10, 20}, {30, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::fill_n(mask.ScanLine(y) + x * 3, 3, values[y][x]);
  for (bool invert : {false, true}) {
    TPNGWriter writer(bitmap);
    writer.SetTransparentColor(0);
    writer.SetMask(&mask, invert);
    const std::string png = Save(writer);
    // Byte 9 of the IHDR data is the colour type; a mask makes it 6, RGB with alpha.
    EXPECT_EQ(uint8_t(ChunkData(png, "IHDR")[9]), 6);
    // The colour key is not written beside an alpha channel.
    EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    const TPNGReader reader = Read(png);
    // With an alpha channel the reader splits colour from alpha, so the colour stream is not left
    // predicted.
    EXPECT_FALSE(reader.Predicted);
    const std::string alpha = DecodeFlateString(reader.AlphaStream);
    ASSERT_EQ(alpha.size(), 9u);
    // With invert each alpha is 255 minus the mask value.
    auto a = [&](int v) { return static_cast<char>(invert ? 255 - v : v); };
    EXPECT_EQ(alpha[0], a(10));
    EXPECT_EQ(alpha[4], a(10));  // (1, 1) takes mask (0, 0)
    EXPECT_EQ(alpha[8], a(0));   // (2, 2) takes mask (1, 1)
    EXPECT_EQ(alpha[2], a(20));
    EXPECT_EQ(alpha[6], a(30));
    // The new 3 × 3 bitmap's pixels come out as 27 zero bytes of colour.
    EXPECT_EQ(DecodeFlateString(reader.ColorStream), std::string(27, '\0'));
  }
  // Black mask pixels become opaque with Invert, white ones transparent.
  TBitmap bw(2, 1, TPixelFormat::pf24bit);
  // The first pixel stays black and the second turns white; the bitmap then serves as its own
  // mask.
  std::fill_n(bw.ScanLine(0) + 3, 3, 255);
  TPNGWriter writer(bw);
  writer.SetMask(&bw, true);
  // With invert, black gives alpha 255 and white gives 0.
  EXPECT_EQ(DecodeFlateString(Read(Save(writer)).AlphaStream), Bytes({255, 0}));
}

TEST(PngWriterTest, OraclesAcceptWhatWeWrite) {
  REQUIRE_PROGRAM("pngcheck");
  ScratchDir dir;
  const std::string file = (dir / "w.png").string();
  TBitmap picture = Noise(37, 23, 1);
  TBitmap mask = Noise(5, 4, 2);
  TBitmap oneBit(9, 3, TPixelFormat::pf1bit);
  // A 9-pixel row at 1 bit spans two bytes; only the first byte of row 1 is set, giving a mix of
  // set and clear bits.
  oneBit.ScanLine(1)[0] = 0xA5;
  struct Case {
    const TBitmap* bitmap;
    const TBitmap* mask;
    int dpi;
    bool key;
    std::string icc;
  };
  const std::string profile(3000, 'p');
  // Cases: plain, masked at 72 dpi, a colour key with a 3000-byte ICC profile at 300 dpi, and a
  // 1-bit picture at 600 dpi.
  for (const Case& c : {Case{&picture, nullptr, 0, false, ""}, Case{&picture, &mask, 72, false, ""},
                        Case{&picture, nullptr, 300, true, profile}, Case{&oneBit, nullptr, 600, false, ""}}) {
    TPNGWriter writer(*c.bitmap);
    if (c.mask) writer.SetMask(c.mask, false);
    writer.SetDPI(c.dpi);
    if (c.key) writer.SetTransparentColor(0x123456);
    if (!c.icc.empty()) writer.SetICCProfile(c.icc);
    const std::string png = Save(writer);
    testsupport::WriteFileBytes(file, png);
    auto check = RunOracle({"pngcheck", "-v", file});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;

    // Pillow sees our pixels, our alpha and our resolution.
    const std::string dump = PillowDump(file, c.mask ? "RGBA" : "RGB");
    const size_t nl = dump.find('\n');
    // A dpi of 0 keeps the writer's default, which Pillow reads as 96.
    const int dpi = c.dpi ? c.dpi : 96;
    EXPECT_EQ(dump.substr(0, nl), std::to_string(c.bitmap->Width()) + " " + std::to_string(c.bitmap->Height()) +
                                      " " + std::to_string(dpi) + " " + std::to_string(dpi) +
                                      (c.mask ? " RGBA" : " RGB"));
    std::string expected;
    TPNGReader reader = Read(png);
    const std::string alpha = DecodeFlateString(reader.AlphaStream);
    for (int32_t y = 0; y < c.bitmap->Height(); ++y)
      for (int32_t x = 0; x < c.bitmap->Width(); ++x) {
        const TRGBQuad q = c.bitmap->Pixel(x, y);
        expected += {char(q.rgbRed), char(q.rgbGreen), char(q.rgbBlue)};
        // The expected alpha comes from our own reader's alpha stream, so Pillow must agree with
        // what our reader decodes.
        if (c.mask) expected += alpha[size_t(y * c.bitmap->Width() + x)];
      }
    EXPECT_EQ(dump.substr(nl + 1), expected);
    if (!c.icc.empty()) {
      EXPECT_EQ(DecodeFlateString(reader.ICCProfileStream), c.icc);
      // iCCP data starts with the profile name, a 0 terminator and compression method 0: ten name
      // bytes plus two.
      EXPECT_EQ(ChunkData(png, "iCCP").substr(0, 12), std::string("OPLProfile\0\0", 12));
    }
  }
}

// Builds a PNG from chunks with correct CRCs.
std::string MakePng(const std::vector<std::pair<std::string, std::string>>& chunks) {
  TMemoryStream out;
  out.WriteBuffer("\x89PNG\r\n\x1A\n", 8);
  // Chunks go out in the order given, whether or not that order is valid PNG.
  for (auto& [type, data] : chunks) WritePNGChunk(out, type.c_str(), data);
  return out.DataString();
}

std::string Ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  // Width and height big-endian, then depth and colour type, compression and filter method 0, and
  // the interlace method.
  return Bytes({int(w >> 24), int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(h >> 24),
                int(h >> 16 & 255), int(h >> 8 & 255), int(h & 255), depth, type, 0, 0, interlace});
}

TEST(PngReaderTest, PaletteTransparencyAndPositions) {
  // 4 x 1 palette image, indexes 0, 1, 2, 1, with a two-entry tRNS.
  const std::string raw = Bytes({0, 0, 1, 2, 1});
  const std::string png = MakePng({{"IHDR", Ihdr(4, 1, 8, 3)},
                                   {"PLTE", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})},
                                   {"tRNS", Bytes({0, 128})},
                                   {"IDAT", EncodeFlateString(raw)},
                                   {"IEND", ""}});
  TPNGReader reader = Read(png);
  EXPECT_TRUE(reader.Predicted);
  // An 8-bit palette file without interlace keeps its filtered data, so ColorStream is the IDAT
  // bytes as they stand.
  EXPECT_EQ(reader.ColorStream, reader.IDATBytes);
  EXPECT_EQ(reader.ColorDepth, 8u);
  // Nine palette bytes make three entries.
  EXPECT_EQ(reader.PaletteCount, 3);
  // The two tRNS entries are padded to 256 with 255, so indexes 0, 1, 2, 1 give alpha 0, 128, 255,
  // 128.
  EXPECT_EQ(reader.TransparencyBytes.size(), 256u);
  EXPECT_EQ(reader.AlphaDepth, 8u);
  EXPECT_EQ(DecodeFlateString(reader.AlphaStream), Bytes({0, 128, 255, 128}));

  size_t plte, trns, idat;
  ChunkData(png, "PLTE", &plte);
  ChunkData(png, "tRNS", &trns);
  ChunkData(png, "IDAT", &idat);
  TPNGReader header = Read(png, true);
  // PaletteOffset points at the PLTE data, 8 bytes past the chunk start, while the tRNS and first
  // IDAT offsets point at their chunk starts.
  EXPECT_EQ(header.PaletteOffset, int64_t(plte + 8));
  EXPECT_EQ(header.TransparencyOffset, int64_t(trns));
  EXPECT_EQ(header.FirstIDATOffset, int64_t(idat));
  EXPECT_EQ(header.PaletteBytes, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(header.IDATBytes.empty());
  EXPECT_TRUE(header.ColorStream.empty());

  // The bitmap shows the palette colours; an index past the palette is black.
  auto bitmap = reader.ToBitmap();
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf32bit);
  // TRGBQuad lists blue, green, red, alpha: index 2 is palette entry (7, 8, 9), so blue reads 9,
  // and index 0 takes alpha 0 from tRNS.
  EXPECT_EQ(bitmap->Pixel(2, 0), (TRGBQuad{9, 8, 7, 255}));
  EXPECT_EQ(bitmap->Pixel(0, 0), (TRGBQuad{3, 2, 1, 0}));
}

TEST(PngReaderTest, PhysUnitsAndDegenerateFiles) {
  struct Case {
    std::string phys;
    uint32_t x, y;
  };
  // Densities of 0 and 5 pixels per metre read as 96; unit 0 keeps 96 for x and scales y by the
  // ratio, so 1:2 gives 192; the largest density, 4294967295 × 0.0254 ≈ 109092169.3, needs more
  // than 32 bits on the way.
  for (const Case& c : {Case{Bytes({0, 0, 0, 0, 0, 0, 0, 5, 1}), 96, 96},
                        Case{Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0}), 96, 192},
                        Case{Bytes({0, 0, 0x0E, 0xC4, 0, 0, 0x2E, 0x24, 1}), 96, 300},
                        // Computed without wrapping at 32 bits.
                        Case{Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}), 109092169, 109092169}}) {
    const TPNGReader r = Read(MakePng({{"IHDR", Ihdr(1, 1, 8, 0)}, {"pHYs", c.phys}, {"IEND", ""}}));
    EXPECT_EQ(r.DPIX, c.x);
    EXPECT_EQ(r.DPIY, c.y);
  }
  // A first chunk other than IHDR ends the reading.
  const TPNGReader text = Read(MakePng({{"tEXt", "a\0b"}, {"IHDR", Ihdr(1, 1, 8, 0)}, {"IEND", ""}}));
  EXPECT_EQ(text.Width, 0u);
  EXPECT_TRUE(text.ColorStream.empty());
  // A chunk length far beyond the file neither allocates it nor reads past.
  std::string huge = MakePng({{"IHDR", Ihdr(1, 1, 8, 0)}});
  // The length claims about 2^31 bytes while only three data bytes and no CRC follow; the reader
  // keeps the three bytes it finds.
  huge += Bytes({0x7F, 0xFF, 0xFF, 0xF0}) + "IDAT" + "xyz";
  const TPNGReader h = Read(huge);
  EXPECT_EQ(h.IDATBytes, "xyz");
  // Header sizes whose samples would not fit memory leave the streams empty.
  const TPNGReader big = Read(MakePng({{"IHDR", Ihdr(0xFFFFFFFF, 0xFFFFFFFF, 16, 6)},
                                       {"IDAT", EncodeFlateString(std::string(100, '\0'))},
                                       {"IEND", ""}}));
  EXPECT_EQ(big.Width, 0xFFFFFFFFu);
  EXPECT_TRUE(big.ColorStream.empty());
  EXPECT_FALSE(big.ToBitmap());
  // A bit depth the colour type does not allow.
  const TPNGReader odd = Read(MakePng({{"IHDR", Ihdr(2, 2, 3, 2)},
                                       {"IDAT", EncodeFlateString(std::string(20, '\0'))},
                                       {"IEND", ""}}));
  EXPECT_TRUE(odd.ColorStream.empty());
}

TEST(PngReaderTest, IccProfileName) {
  struct Case {
    std::string data;
    std::string stream;
  };
  // A name, its terminator and compression 0 leave the following data stored as is; compression 1,
  // a missing terminator, or an 80-byte name, longer than PNG's 79, leave the stream empty.
  for (const Case& c : {Case{std::string("name\0\0ZZ", 8), "ZZ"}, Case{std::string("name\0\1ZZ", 8), ""},
                        Case{"noterminator", ""}, Case{std::string(80, 'n') + std::string("\0\0ZZ", 4), ""}}) {
    const TPNGReader r = Read(MakePng({{"IHDR", Ihdr(1, 1, 8, 0)}, {"iCCP", c.data}, {"IEND", ""}}));
    EXPECT_EQ(r.ICCProfileStream, c.stream);
  }
}

TEST(PngReaderTest, MissingRowsReadAsWhite) {
  // Rows of a grey image whose data stops early are filled with 255.
  const std::string raw = Bytes({0, 10, 20, 2, 1, 1});  // second row: Up filter
  // Grey with alpha takes 2 bytes per pixel: row 0, filter None, holds (10, 20) and (30, 40); row
  // 1 uses Up, adding 1 to each byte above for 11, 21, 31, 41; row 2 is missing, so its grey and
  // alpha read 255.
  const std::string png = MakePng({{"IHDR", Ihdr(2, 3, 8, 4 /* grey + alpha */)},
                                   {"IDAT", EncodeFlateString(Bytes({0, 10, 20, 30, 40, 2, 1, 1, 1, 1}))},
                                   {"IEND", ""}});
  (void)raw;
  const TPNGReader r = Read(png);
  EXPECT_EQ(DecodeFlateString(r.ColorStream), Bytes({10, 30, 11, 31, 255, 255}));
  EXPECT_EQ(DecodeFlateString(r.AlphaStream), Bytes({20, 40, 21, 41, 255, 255}));
}

TEST(PngReaderTest, PaethPredictor) {
  struct Case {
    int a, b, c, out;
  };
  // Paeth takes p = a + b − c and picks whichever of a, b, c lies nearest, ties going to a then b:
  // for 100, 50, 75, p = 75 and c is nearest; for 10, 20, 10, p = 20 equals b.
  for (Case c : {Case{10, 20, 10, 20}, {20, 10, 10, 20}, {5, 5, 5, 5}, {0, 255, 255, 0}, {100, 50, 75, 75},
                 {50, 100, 60, 100}, {30, 40, 35, 35}}) {
    EXPECT_EQ(PNGPaeth(uint8_t(c.a), uint8_t(c.b), uint8_t(c.c)), c.out) << c.a << " " << c.b << " " << c.c;
  }
}

TEST(PngReaderTest, EveryTruncationReadsCleanly) {
  TBitmap picture = Noise(7, 5, 3);
  TBitmap mask = Noise(7, 5, 4);
  TPNGWriter writer(picture);
  writer.SetMask(&mask, false);
  writer.SetICCProfile("profile");
  writer.SetDPI(150);
  const std::string png = Save(writer);
  // Every prefix from 0 bytes to the full file is read and turned into a bitmap; only the full
  // file must yield one, with its corner's blue matching the source, while shorter prefixes only
  // have to be read without failing.
  for (size_t n = 0; n <= png.size(); ++n) {
    const TPNGReader r = Read(png.substr(0, n));
    auto bitmap = r.ToBitmap();
    if (n == png.size()) {
      ASSERT_TRUE(bitmap);
      EXPECT_EQ(bitmap->Pixel(6, 4).rgbBlue, picture.Pixel(6, 4).rgbBlue);
    }
  }
}

}  // namespace
