// The CCITT decoder against libtiff: bilevel images are encoded by tiffcp
// (Group 4, Group 3 one- and two-dimensional, with and without fill bits) and
// by Pillow's libtiff writer (modified Huffman with byte-aligned rows); the
// raw strips are decoded here and compared bit for bit with what libtiff
// decodes from the same files.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CorvanPDFLibraryCCITT.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::kPython;

// Rows of (Width + 7) / 8 bytes, most significant bit first, 1 = black.
struct Bilevel {
  int32_t Width = 0, Height = 0;
  std::string Rows;
  size_t RowBytes() const { return static_cast<size_t>(Width + 7) / 8; }
  void Set(int32_t x, int32_t y) { Rows[y * RowBytes() + x / 8] |= static_cast<char>(0x80 >> (x % 8)); }
  bool Get(int32_t x, int32_t y) const { return (Rows[y * RowBytes() + x / 8] & (0x80 >> (x % 8))) != 0; }
};

std::string ToPBM(const Bilevel& image) {
  return "P4\n" + std::to_string(image.Width) + " " + std::to_string(image.Height) + "\n" + image.Rows;
}

Bilevel FromPBM(const std::string& pbm) {
  // "P4\n<w> <h>\n<data>" as ImageMagick writes it.
  Bilevel image;
  size_t pos = 3;
  size_t end = pbm.find('\n', pos);
  sscanf(pbm.substr(pos, end - pos).c_str(), "%d %d", &image.Width, &image.Height);
  image.Rows = pbm.substr(end + 1);
  return image;
}

// A rendered line of text, 2481 pixels wide, made once by ImageMagick.
const Bilevel& TextScan() {
  static const Bilevel text = [] {
    auto r = RunOracle({"convert", "-size", "2481x48", "xc:white", "-font",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "14", "-annotate",
                        "+0+14", "The quick brown fox jumps over the lazy dog 0123456789 ,.;:!?", "-pointsize", "30",
                        "-annotate", "+1500+40", "SCANNED FAX PAGE", "-pointsize", "9", "-annotate", "+1+44",
                        "small print small print small print small print", "-monochrome", "pbm:-"},
                       {}, 60);
    return r.exitCode == 0 ? FromPBM(r.out) : Bilevel{};
  }();
  return text;
}

Bilevel MakeImage(const std::string& kind, int32_t width, int32_t height) {
  Bilevel image{width, height, std::string(static_cast<size_t>(height) * ((width + 7) / 8), '\0')};
  if (kind == "black") {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image.Set(x, y);
  } else if (kind == "checkerboard") {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if ((x + y) % 2) image.Set(x, y);
  } else if (kind == "runs") {
    // Runs of every length from 0 to a few thousand, so that every code of
    // both colours appears.
    std::mt19937 random(static_cast<uint32_t>(width * 31 + height));
    for (int32_t y = 0; y < height; ++y) {
      int32_t x = 0;
      bool black = random() % 2;
      while (x < width) {
        int32_t run = (random() % 8 == 0) ? random() % 2700 : random() % 70;
        for (int32_t i = 0; i < run && x < width; ++i, ++x)
          if (black) image.Set(x, y);
        black = !black;
      }
    }
  } else if (kind == "text") {
    const Bilevel& text = TextScan();
    for (int32_t y = 0; y < height && y < text.Height; ++y)
      for (int32_t x = 0; x < width && x < text.Width; ++x)
        if (text.Get(x, y)) image.Set(x, y);
  }
  return image;
}

// The entries and the single strip of a little-endian TIFF file.
struct TiffFile {
  std::map<uint16_t, uint32_t> Tags;
  std::string Strip;
};

uint32_t LE(const std::string& s, size_t pos, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v * 256 + static_cast<uint8_t>(s.at(pos + i));
  return v;
}

TiffFile ReadTiff(const std::string& file) {
  TiffFile tiff;
  if (file.size() < 8 || file.compare(0, 2, "II") != 0) return tiff;
  uint32_t ifd = LE(file, 4, 4);
  uint32_t count = LE(file, ifd, 2);
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + 12 * i;
    uint16_t tag = static_cast<uint16_t>(LE(file, e, 2));
    uint16_t type = static_cast<uint16_t>(LE(file, e + 2, 2));
    uint32_t n = LE(file, e + 4, 4);
    if (n != 1) continue;  // only single values are needed here
    tiff.Tags[tag] = type == 3 ? LE(file, e + 8, 2) : LE(file, e + 8, 4);
  }
  if (tiff.Tags.count(273) && tiff.Tags.count(279)) tiff.Strip = file.substr(tiff.Tags[273], tiff.Tags[279]);
  return tiff;
}

enum class Coding { Group4, OneD, TwoD };

struct Variant {
  const char* TiffcpOption;  // nullptr: Pillow's modified Huffman ("CCITT RLE")
  Coding Kind;
  bool FillBits;
  bool EncodedByteAlign;
};

const Variant kVariants[] = {
    {"g4", Coding::Group4, false, false},
    {"g3:1d", Coding::OneD, false, false},
    {"g3:2d", Coding::TwoD, false, false},
    {"g3:1d:fill", Coding::OneD, false, false},
    {"g3:2d:fill", Coding::TwoD, false, false},
    // Fill bits also read as such: each EOL must end on a byte boundary.
    {"g3:2d:fill", Coding::TwoD, true, false},
    {nullptr, Coding::OneD, false, true},
};

std::string DecodeStrip(const Variant& v, const std::string& strip, int32_t width, int32_t height, bool& ok) {
  TOPLCCITTDecoder decoder(width, height, 1, v.EncodedByteAlign, v.FillBits, 1);
  TCCITTByteArray data(strip.begin(), strip.end());
  TCCITTByteArray out(static_cast<size_t>(height) * ((width + 7) / 8), 0);
  ok = true;
  switch (v.Kind) {
    case Coding::Group4: ok = decoder.DecodeGroup4(out, data); break;
    case Coding::OneD: ok = decoder.DecodeGroup3OneD(out, data); break;
    case Coding::TwoD:
      try {
        decoder.DecodeGroup3TwoD(out, data);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ok = false;
      }
      break;
  }
  return std::string(out.begin(), out.end());
}

// Describes the first differing row, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b, size_t rowBytes) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "row " + std::to_string(i / rowBytes) + " byte " + std::to_string(i % rowBytes);
  return "none";
}

}  // namespace

TEST(CCITTAgainstLibtiff, EveryCodingDecodesBitExactly) {
  REQUIRE_PROGRAM("tiffcp");
  REQUIRE_PROGRAM("convert");
  REQUIRE_PROGRAM(kPython);
  ASSERT_GT(TextScan().Width, 0) << "ImageMagick could not render the text scan";
  testsupport::ScratchDir scratch;
  const char* kinds[] = {"text", "checkerboard", "black", "white", "runs"};
  const int32_t widths[] = {1, 7, 8, 1728, 2481};
  const int32_t height = 41;
  int compared = 0, libtiffFailures = 0;
  for (const char* kind : kinds) {
    for (int32_t width : widths) {
      SCOPED_TRACE(std::string(kind) + " width " + std::to_string(width));
      Bilevel image = MakeImage(kind, width, height);
      const auto pbm = scratch / "in.pbm";
      const auto plain = scratch / "in.tif";
      testsupport::WriteFileBytes(pbm, ToPBM(image));
      ASSERT_EQ(RunOracle({"convert", "pbm:" + pbm.string(), "-compress", "none", "tif:" + plain.string()}).exitCode,
                0);
      // Pillow writes modified Huffman with byte-aligned rows through libtiff.
      const auto rle = scratch / "rle.tif";
      ASSERT_EQ(RunOracle({kPython, "-c",
                           "import sys\nfrom PIL import Image\n"
                           "Image.open(sys.argv[1]).save(sys.argv[2], compression='tiff_ccitt')",
                           pbm.string(), rle.string()})
                    .exitCode,
                0);
      TiffFile plainTiff = ReadTiff(testsupport::ReadFileBytes(plain));
      for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.TiffcpOption ? v.TiffcpOption : "modified Huffman, byte-aligned rows");
        SCOPED_TRACE(v.FillBits ? "decoded with FillBits" : "");
        auto coded = rle;
        if (v.TiffcpOption) {
          coded = scratch / "coded.tif";
          ASSERT_EQ(RunOracle({"tiffcp", "-c", v.TiffcpOption, "-r", "100000", plain.string(), coded.string()})
                        .exitCode,
                    0);
        }
        TiffFile codedTiff = ReadTiff(testsupport::ReadFileBytes(coded));
        ASSERT_TRUE(!codedTiff.Tags.count(266) || codedTiff.Tags[266] == 1) << "fill order";
        ASSERT_TRUE(!codedTiff.Tags.count(278) || codedTiff.Tags[278] >= static_cast<uint32_t>(height))
            << "one strip";
        bool ok = false;
        std::string decoded = DecodeStrip(v, codedTiff.Strip, width, height, ok);
        EXPECT_TRUE(ok);
        // libtiff's decoding of the coded file. It gives up on a few images
        // (a one-dimensional 1728-pixel checkerboard overflows its run
        // buffer); the uncompressed input that tiffcp coded is the reference
        // then.
        const auto reference = scratch / "ref.tif";
        auto libtiff = RunOracle({"tiffcp", "-c", "none", "-r", "100000", coded.string(), reference.string()});
        std::string expected = plainTiff.Strip;
        if (libtiff.exitCode == 0) {
          expected = ReadTiff(testsupport::ReadFileBytes(reference)).Strip;
          EXPECT_EQ(expected, plainTiff.Strip) << "libtiff does not round-trip the image";
        } else {
          ++libtiffFailures;
        }
        ASSERT_EQ(expected.size(), image.Rows.size());
        EXPECT_TRUE(decoded == expected) << "first difference: "
                                         << FirstDifference(decoded, expected, image.RowBytes());
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 5 * 5 * 7);
  EXPECT_LE(libtiffFailures, 5);
}
