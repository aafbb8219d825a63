// The PNG reader against files ImageMagick writes in every colour type, bit
// depth and interlace method, with Pillow decoding the same files.
#include <gtest/gtest.h>

#include <random>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPNG.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::kPython;

// At 1, 2 and 4 bits a row of 13 samples ends partway through a byte, and neither side is a
// multiple of the 8-pixel interlace grid, so padding bits and partial passes both occur.
constexpr int kW = 13, kH = 11;

// A PAM file of random samples.
std::string Pam(int depth, int maxval, const char* tupltype, unsigned seed) {
  // A PAM header, then kW × kH × depth samples from a fixed-seed mt19937, so each run writes the
  // same file.
  std::string s = "P7\nWIDTH " + std::to_string(kW) + "\nHEIGHT " + std::to_string(kH) + "\nDEPTH " +
                  std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE " + tupltype +
                  "\nENDHDR\n";
  std::mt19937 rng(seed);
  // With maxval above 255 each sample takes two bytes, high byte first.
  const int bytes = maxval > 255 ? 2 : 1;
  for (int i = 0; i < kW * kH * depth; ++i) {
    // Modulo maxval + 1 keeps samples in 0..maxval: for maxval 3, any of 0, 1, 2 or 3.
    const uint32_t v = rng() % (uint32_t(maxval) + 1);
    if (bytes == 2) s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  }
  return s;
}

// Unpacked samples of rows of count values of the given depth.
std::vector<uint32_t> Unpack(const std::string& data, size_t rows, size_t perRow, uint32_t depth) {
  // Each row is rounded up to whole bytes as PNG scanlines are: 13 one-bit samples take 2 bytes.
  const size_t rowBytes = (perRow * depth + 7) / 8;
  std::vector<uint32_t> out;
  for (size_t r = 0; r < rows; ++r)
    for (size_t i = 0; i < perRow; ++i) {
      const size_t bit = i * depth;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data()) + r * rowBytes;
      if (depth == 16) out.push_back(uint32_t(p[2 * i]) << 8 | p[2 * i + 1]);
      else out.push_back((p[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
    }
  return out;
}

TEST(PngReaderOracleTest, EveryColourTypeDepthAndInterlace) {
  REQUIRE_PROGRAM("convert");
  REQUIRE_PROGRAM(kPython);
  ScratchDir dir;
  // The 2-level and 4-level greys feed the palette and low-depth cases, whose palettes hold at
  // most 2 or 4 entries at 1 and 2 bits.
  testsupport::WriteFileBytes(dir / "grey.pam", Pam(1, 65535, "GRAYSCALE", 1));
  testsupport::WriteFileBytes(dir / "grey4.pam", Pam(1, 3, "GRAYSCALE", 2));
  testsupport::WriteFileBytes(dir / "grey2.pam", Pam(1, 1, "GRAYSCALE", 3));
  testsupport::WriteFileBytes(dir / "ga.pam", Pam(2, 65535, "GRAYSCALE_ALPHA", 4));
  testsupport::WriteFileBytes(dir / "rgba.pam", Pam(4, 65535, "RGB_ALPHA", 5));
  testsupport::WriteFileBytes(dir / "rgb.pam", Pam(3, 65535, "RGB", 6));
  struct Case {
    const char* source;
    int type, depth;
  };
  // Each pair is a PNG colour type and bit depth: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
  // RGB with alpha, each at every depth PNG allows for it.
  const Case cases[] = {{"grey4", 0, 1}, {"grey4", 0, 2}, {"grey", 0, 4},  {"grey", 0, 8},  {"grey", 0, 16},
                        {"rgb", 2, 8},   {"rgb", 2, 16},  {"grey2", 3, 1}, {"grey4", 3, 2}, {"grey4", 3, 4},
                        {"grey4", 3, 8}, {"ga", 4, 8},    {"ga", 4, 16},   {"rgba", 6, 8},  {"rgba", 6, 16}};
  for (const Case& c : cases)
    for (int interlace : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.depth) + "/" + std::to_string(interlace));
      const std::string file = (dir / "t.png").string();
      auto made = RunOracle({"convert", (dir / (std::string(c.source) + ".pam")).string(), "-define",
                             "png:color-type=" + std::to_string(c.type), "-define",
                             "png:bit-depth=" + std::to_string(c.depth), "-interlace", interlace ? "PNG" : "None",
                             file});
      ASSERT_EQ(made.exitCode, 0) << made.err;
      const std::string png = testsupport::ReadFileBytes(file);
      TMemoryStream in(png);
      TPNGReader reader;
      reader.ReadFromStream(in);
      ASSERT_EQ(reader.ColorType, c.type);
      ASSERT_EQ(reader.BitDepth, uint32_t(c.depth));
      ASSERT_EQ(reader.InterlaceMethod, interlace);
      // Only non-interlaced files without alpha keep their PNG row filters; those are decoded with
      // predictor 15 and the file's channels, depth and width, the rest as plain Flate.
      EXPECT_EQ(reader.Predicted, interlace == 0 && c.type != 4 && c.type != 6);

      // Palette and grey data hold one sample per pixel, index or level; alpha travels in its own
      // stream.
      const size_t channels = c.type == 2 || c.type == 6 ? 3 : 1;
      std::string colorData;
      if (reader.Predicted) {
        TPDFFlateParms parms;
        parms.Predictor = 15;
        parms.Colors = int32_t(channels);
        parms.BitsPerComponent = c.depth;
        parms.Columns = kW;
        colorData = DecodeFlateWithPredictor(reader.ColorStream, parms);
      } else {
        colorData = DecodeFlateString(reader.ColorStream);
      }
      const auto samples = Unpack(colorData, kH, kW * channels, reader.ColorDepth);
      ASSERT_EQ(samples.size(), size_t(kW * kH) * channels);
      std::vector<uint32_t> alpha;
      if (!reader.AlphaStream.empty())
        alpha = Unpack(DecodeFlateString(reader.AlphaStream), kH, kW, reader.AlphaDepth);
      // An alpha stream is expected for types 4 and 6, and for 8-bit palette files that
      // ImageMagick wrote with a tRNS chunk.
      EXPECT_EQ(!alpha.empty(), c.type == 4 || c.type == 6 || (c.type == 3 && c.depth == 8 && png.find("tRNS") != std::string::npos));

      // Pillow's view: 8-bit RGB (16-bit samples by their high byte), its
      // 32-bit values for 16-bit grey, and the alpha band.
      auto r = RunOracle({kPython, "-c",
                          "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "o = sys.stdout.buffer; o.write(im.mode.encode() + b'\\n'); "
                          "o.write(im.tobytes() if im.mode == 'I' else im.convert('RGB').tobytes()); "
                          "o.write(im.convert('RGBA').tobytes()[3::4] if im.mode in ('LA', 'RGBA') else b'')",
                          file});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // The script's first line is Pillow's mode; every byte after it is pixel data.
      const std::string mode = r.out.substr(0, r.out.find('\n'));
      const std::string pixels = r.out.substr(mode.size() + 1);
      // Scales samples under 16 bits to 8: at depth 2, level 2 becomes 2 × 255 / 3 = 170.
      const uint32_t maxValue = (1u << c.depth) - 1;
      std::string ours, oursAlpha;
      for (size_t i = 0; i < size_t(kW * kH); ++i) {
        if (mode == "I") {
          const uint32_t v = samples[i];
          ours += {char(v & 0xFF), char(v >> 8), 0, 0};
          continue;
        }
        uint8_t rgb[3];
        for (size_t k = 0; k < 3; ++k) {
          const uint32_t v = samples[i * channels + (channels == 3 ? k : 0)];
          if (c.type == 3) {
            // A palette index at or past PaletteCount is compared as black.
            rgb[k] = v < uint32_t(reader.PaletteCount) ? uint8_t(reader.PaletteBytes[3 * v + k]) : 0;
          } else {
            rgb[k] = uint8_t(c.depth == 16 ? v >> 8 : v * 255 / maxValue);
          }
        }
        ours += {char(rgb[0]), char(rgb[1]), char(rgb[2])};
        // Alpha bytes gather in their own string and follow all RGB bytes, as the script writes
        // the alpha band after the whole RGB image.
        if (mode == "LA" || mode == "RGBA") oursAlpha += char(c.depth == 16 ? alpha.at(i) >> 8 : alpha.at(i));
      }
      EXPECT_EQ(pixels, ours + oursAlpha) << mode;
    }
}

}  // namespace
