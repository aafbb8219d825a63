// Pictures drawn much smaller than their samples, through the engine
// interface: their samples are read through the filters a row at a time as
// they are made smaller, never held whole. A picture of hundreds of
// millions of pixels in a stream of some kilobytes is drawn as the peers
// draw it in a few MiB; a picture of ordinary size comes out the same
// through every chain of filters as through Flate alone, and as the peers
// draw it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryAscii85.h"
#include "CorvanPDFLibraryFlate.h"
#include "Sanitizers.h"
#include "TestSupport.h"
#include "engine_cost.h"
#include "engine_test_helpers.h"
#include "../graphics/pigmora_test_helpers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;

namespace {

// A zlib stream of the rows row(y, out) writes, y from 0 to rows - 1, made
// a row at a time.
std::string DeflatedRows(int64_t rows, const std::function<void(int64_t, std::string&)>& row) {
  enginetest::TPieceDeflater deflater;
  std::string line;
  for (int64_t y = 0; y < rows; ++y) {
    line.clear();
    row(y, line);
    deflater.Add(line);
  }
  return deflater.Finish();
}

// LZWDecode codes (9 to 12 bits, the width growing one code early), most
// significant bit first.
class TCodeWriter {
public:
  explicit TCodeWriter(bool early = true) : early_(early ? 1 : 0) {}
  void Put(uint32_t code) {
    acc_ = (acc_ << width_) | code;
    bits_ += width_;
    while (bits_ >= 8) {
      out_.push_back(static_cast<char>((acc_ >> (bits_ - 8)) & 0xFF));
      bits_ -= 8;
    }
  }
  // After the encoder added entry `added`: the width grows one code early
  // (or when the next code needs it).
  void Added(int added) {
    if (added + early_ == (1 << width_) && width_ < 12) ++width_;
  }
  void Reset() { width_ = 9; }
  std::string Finish() {
    Put(257);
    if (bits_ > 0) out_.push_back(static_cast<char>((acc_ << (8 - bits_)) & 0xFF));
    return std::move(out_);
  }

private:
  int early_;
  uint64_t acc_ = 0;
  int bits_ = 0, width_ = 9;
  std::string out_;
};

// The table of a full LZW encoder is cleared before it would outgrow 12 bits.
constexpr int kLastEntry = 4093;

// Data as an LZW encoder writes it, the table cleared whenever it is full.
std::string LzwEncoded(const std::string& data, bool early = true) {
  TCodeWriter writer(early);
  writer.Put(256);
  if (data.empty()) return writer.Finish();
  std::vector<int16_t> child(size_t{4096} * 256, -1);
  std::vector<size_t> used;
  int next = 258;
  int w = static_cast<uint8_t>(data[0]);
  for (size_t i = 1; i < data.size(); ++i) {
    const auto c = static_cast<uint8_t>(data[i]);
    int16_t& entry = child[static_cast<size_t>(w) * 256 + c];
    if (entry >= 0) {
      w = entry;
      continue;
    }
    writer.Put(static_cast<uint32_t>(w));
    entry = static_cast<int16_t>(next);
    used.push_back(static_cast<size_t>(w) * 256 + c);
    writer.Added(next++);
    if (next == kLastEntry) {
      writer.Put(256);
      writer.Reset();
      for (size_t k : used) child[k] = -1;
      used.clear();
      next = 258;
    }
    w = c;
  }
  writer.Put(static_cast<uint32_t>(w));
  return writer.Finish();
}

// Count bytes of one value as an LZW encoder writes them (the strings of
// the value one byte longer each time), without walking every byte.
std::string LzwEncodedRun(uint8_t value, size_t count) {
  TCodeWriter writer;
  writer.Put(256);
  int next = 258;
  size_t length = 1;
  for (size_t left = count; left > 0;) {
    const size_t take = std::min(length, left);
    writer.Put(take == 1 ? value : static_cast<uint32_t>(258 + take - 2));
    left -= take;
    if (left == 0) break;
    writer.Added(next++);
    length = take + 1;
    if (next == kLastEntry) {
      writer.Put(256);
      writer.Reset();
      next = 258;
      length = 1;
    }
  }
  return writer.Finish();
}

// RunLengthDecode data of bytes: runs of a byte repeated, literal runs
// between them.
std::string RunLengthEncoded(const std::string& data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<char>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < data.size() && literal < 128 &&
           !(i + literal + 1 < data.size() && data[i + literal] == data[i + literal + 1]))
      ++literal;
    literal = std::max<size_t>(literal, 1);
    out.push_back(static_cast<char>(literal - 1));
    out.append(data, i, literal);
    i += literal;
  }
  out.push_back(static_cast<char>(128));
  return out;
}

std::string HexEncoded(const std::string& data) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    const auto b = static_cast<uint8_t>(data[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
    if (i % 40 == 39) out.push_back('\n');
  }
  return out + ">";
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of rowBytes each under the PNG predictors, row y filtered by y % 5
// (none, Sub, Up, Average, Paeth), pixels of pixelBytes.
std::string PngFiltered(const std::string& data, size_t rowBytes, size_t pixelBytes) {
  std::string out;
  const std::string zero(rowBytes, '\0');
  for (size_t start = 0, y = 0; start < data.size(); start += rowBytes, ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(data.data() + start);
    const auto* up = reinterpret_cast<const uint8_t*>(y == 0 ? zero.data() : data.data() + start - rowBytes);
    const int filter = static_cast<int>(y % 5);
    out.push_back(static_cast<char>(filter));
    for (size_t x = 0; x < rowBytes; ++x) {
      const int a = x >= pixelBytes ? row[x - pixelBytes] : 0, b = up[x], c = x >= pixelBytes ? up[x - pixelBytes] : 0;
      const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? Paeth(a, b, c) : 0;
      out.push_back(static_cast<char>(row[x] - predicted));
    }
  }
  return out;
}

// Rows of rowBytes under the TIFF predictor 2 on bytes, pixels of colors.
std::string Differenced(const std::string& data, size_t rowBytes, size_t colors) {
  std::string out = data;
  for (size_t start = 0; start + rowBytes <= data.size(); start += rowBytes)
    for (size_t x = colors; x < rowBytes; ++x)
      out[start + x] = static_cast<char>(data[start + x] - data[start + x - colors]);
  return out;
}

// A page of 200 x 200 points showing the image object 5 (and any other
// objects) drawn into width x height points at 0, 0.
std::string PageWithImage(const std::string& image, double width, double height,
                          const std::vector<std::string>& more = {}) {
  const std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q";
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 5 0 R >> >> "
             "/Contents 4 0 R >>"),
      StreamObj(4, "", content), image};
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects).bytes;
}

struct TDrawn {
  enginecost::TWorkCost cost;
  TBitmap picture;
};

TDrawn DrawPage(const std::string& file, int dpi) {
  TDrawn drawn;
  drawn.cost = enginecost::MeasureHeld([&] {
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    drawn.picture = enginetest::ExportedPicture(engine, dpi);
  });
  return drawn;
}

// Pixels differing by more than 40 in any channel: no more than share of
// them (where edges of colour fall within a device pixel, each renderer
// blends them its own way).
void ExpectLike(const TBitmap& ours, const TBitmap& theirs, const char* peer, double share = 0.01) {
  ASSERT_EQ(ours.Width(), theirs.Width()) << peer;
  ASSERT_EQ(ours.Height(), theirs.Height()) << peer;
  EXPECT_LT(pigmoratest::DifferingShare(ours, theirs, 40), share) << peer;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

// What a page with a huge picture may hold at once: the picture made small
// and a few rows (its samples are hundreds of megabytes to a gigabyte).
constexpr int64_t kHugePictureMiB = 64;

}  // namespace

// Pictures of hundreds of millions of pixels in streams of some kilobytes,
// drawn on a page of 200 points at 72 dpi: each is read a row at a time
// through its filters and made smaller by as much as the drawing allows, in
// a few MiB (decoding the samples whole took up to a gigabyte, and a
// picture of more samples than that was then refused and left out), and is
// drawn as the peers draw it.
TEST(EnginePictureRows, HugePictureInATinyStreamIsDrawnFromItsRows) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  struct TCase {
    const char* name;
    std::string image;
    std::vector<std::string> more;
    bool mutool;  // compared with mutool too
  };
  std::vector<TCase> cases;
  {
    // 16384 x 21846 RGB, a gigabyte of samples in bands of colour, under
    // two Flate layers.
    constexpr int64_t width = 16384, height = 21846;
    const std::string inner = DeflatedRows(height, [&](int64_t y, std::string& row) {
      const auto v = static_cast<uint8_t>((y / 2048) * 20);
      for (int64_t x = 0; x < width; ++x) {
        row.push_back(static_cast<char>(x < width / 3 ? v : 255 - v));
        row.push_back(static_cast<char>(255 - v));
        row.push_back(static_cast<char>((v * 3) & 0xFF));
      }
    });
    const std::string stored = EncodeFlateString(inner);
    EXPECT_LT(stored.size(), 16384u);
    cases.push_back({"RGB under two Flate layers",
                     StreamObj(5, "/Type /XObject /Subtype /Image /Width 16384 /Height 21846 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Filter [/FlateDecode /FlateDecode]",
                               stored),
                     {},
                     true});
  }
  {
    // 20000 x 16000 grey levels, run-length coded under Flate, with a soft
    // mask of ordinary size.
    constexpr int64_t width = 20000, height = 16000;
    std::string runs;
    int64_t last = -1;
    const std::string stored = DeflatedRows(height, [&](int64_t y, std::string& row) {
      if (y / 1000 != last) {
        std::string samples(width / 2, static_cast<char>((y / 1000) * 15));
        samples.append(width / 2, static_cast<char>(250 - (y / 1000) * 10));
        runs = RunLengthEncoded(samples);
        runs.pop_back();  // the end of the data comes once, after the last row
        last = y / 1000;
      }
      row = runs;
      if (y == height - 1) row.push_back(static_cast<char>(128));
    });
    EXPECT_LT(stored.size(), 65536u);
    std::string mask;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) mask.push_back(static_cast<char>(std::min(255, x + y / 4)));
    cases.push_back({"grey run-length coded under Flate, with a soft mask",
                     StreamObj(5, "/Type /XObject /Subtype /Image /Width 20000 /Height 16000 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 /Filter [/FlateDecode /RunLengthDecode] /SMask 6 0 R",
                               stored),
                     {StreamObj(6, "/Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /Filter /FlateDecode",
                                EncodeFlateString(mask))},
                     false});
  }
  {
    // 18000 x 18000 grey levels of one value, LZW coded under Flate.
    const std::string stored = EncodeFlateString(LzwEncodedRun(0x66, size_t{18000} * 18000));
    EXPECT_LT(stored.size(), 65536u);
    cases.push_back({"grey LZW coded under Flate",
                     StreamObj(5, "/Type /XObject /Subtype /Image /Width 18000 /Height 18000 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8 /Filter [/FlateDecode /LZWDecode]",
                               stored),
                     {},
                     false});
  }
  testsupport::ScratchDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = enginetest::Put(dir, "huge.pdf", PageWithImage(c.image, 200, 200, c.more));
    const TDrawn ours = DrawPage(file, 72);
    EXPECT_LT(ours.cost.peakMiB, kHugePictureMiB);
    ExpectLike(ours.picture, enginetest::Poppler(file, 1, 72), "pdftoppm");
    if (c.mutool) ExpectLike(ours.picture, enginetest::Mutool(file, 1, 72), "mutool");
  }
}

namespace {

constexpr int kWidth = 3072, kHeight = 2048;

// A colour picture of ordinary size: cells of colour whose edges fall
// anywhere in the squares the picture is made smaller by, shaded from left
// to right.
std::string CellSamples() {
  std::string s;
  s.reserve(size_t{kWidth} * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int cell = x / 509 + 7 * (y / 389);
      const int shade = x / 48;
      s.push_back(static_cast<char>((cell * 53 + shade) & 0xFF));
      s.push_back(static_cast<char>((cell * 101 + 40) & 0xFF));
      s.push_back(static_cast<char>((cell * 29 + 90 - shade) & 0xFF));
    }
  return s;
}

std::string ImageObject(int width, int height, const std::string& entries, const std::string& data) {
  return StreamObj(5, "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                          std::to_string(height) + " " + entries,
                   data);
}

}  // namespace

// A picture of 18 MiB of samples drawn an eighth of its size, coded by
// every chain of filters a reader takes (and one that starts with a filter
// decoded whole): each page is the same, pixel for pixel, as the one drawn
// from Flate alone (read as it was converted before too), and it is drawn
// as pdftoppm draws it. Only a few rows of the samples are held at once
// (decoded whole, they took their size and more).
TEST(EnginePictureRows, OrdinaryPictureComesOutTheSameThroughEveryFilterChain) {
  REQUIRE_PROGRAM("pdftoppm");
  const std::string samples = CellSamples();
  const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  const std::string columns = std::to_string(kWidth);
  struct TCase {
    const char* name;
    std::string entries, data;
    bool held;  // the data stored is as large as the samples
  };
  const std::vector<TCase> cases = {
      {"Flate", "/Filter /FlateDecode", EncodeFlateString(samples), false},
      {"LZW", "/Filter /LZWDecode", LzwEncoded(samples), false},
      {"LZW with the byte predictor",
       "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns " + columns + " >>",
       LzwEncoded(Differenced(samples, size_t{kWidth} * 3, 3)), false},
      {"LZW without early change", "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>",
       LzwEncoded(samples, false), false},
      // Pixels of three different bytes have no runs: the data is as large
      // as the samples.
      {"RunLength", "/Filter /RunLengthDecode", RunLengthEncoded(samples), true},
      {"ASCIIHex under Flate", "/Filter [/FlateDecode /ASCIIHexDecode]", EncodeFlateString(HexEncoded(samples)),
       false},
      {"Flate with PNG predictors",
       "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns " + columns + " >>",
       EncodeFlateString(PngFiltered(samples, size_t{kWidth} * 3, 3)), false},
      {"LZW under Flate", "/Filter [/FlateDecode /LZWDecode]", EncodeFlateString(LzwEncoded(samples)), false},
      // PNG row filters under LZW are undone as under Flate (the rows are
      // decoded whole).
      {"LZW with PNG predictors",
       "/Filter /LZWDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns " + columns + " >>",
       LzwEncoded(PngFiltered(samples, size_t{kWidth} * 3, 3)), true},
      {"Flate under ASCII85", "/Filter [/ASCII85Decode /FlateDecode]", EncodeASCII85(EncodeFlateString(samples)),
       false},
      {"none", "", samples, true},
  };
  testsupport::ScratchDir dir;
  TBitmap reference;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = enginetest::Put(
        dir, "picture.pdf", PageWithImage(ImageObject(kWidth, kHeight, rgb + c.entries, c.data), 192, 128));
    const TDrawn ours = DrawPage(file, 72);
    ASSERT_GT(ours.picture.Width(), 0);
    if (reference.Width() == 0) {
      reference = ours.picture;
      ExpectLike(ours.picture, enginetest::Poppler(file, 1, 72), "pdftoppm", 0.02);
    } else {
      EXPECT_TRUE(SamePixels(ours.picture, reference));
    }
    if (!c.held) {
      EXPECT_LT(ours.cost.peakMiB, 8);
    }
  }
}

// Every depth and colour space the samples come in, drawn smaller than
// their samples at 72 and 150 dpi: LZW and RunLength data read as they are
// converted give the page Flate data gives, and the page is drawn as
// pdftoppm draws it.
TEST(EnginePictureRows, EveryDepthAndColourSpaceReadsTheSameThroughEachFilter) {
  REQUIRE_PROGRAM("pdftoppm");
  constexpr int width = 900, height = 700;
  // Sample k of pixel (x, y), in bits of depth: shades across, down or
  // both, and a block of the colour of other shades.
  auto value = [](int x, int y, int k, int bits) {
    const int max = (1 << std::min(bits, 8)) - 1;
    const bool block = x > 300 && x < 611 && y > 200 && y < 433;
    const int along = k % 3 == 0 ? x * max / width : k % 3 == 1 ? y * max / height : (x + y) * max / (width + height);
    return block ? max - along : along;
  };
  auto samples = [&](int components, int bits) {
    std::string s;
    for (int y = 0; y < height; ++y) {
      uint32_t acc = 0;
      int held = 0;
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < components; ++k) {
          const int v = value(x, y, k, bits);
          if (bits == 16) {
            s.push_back(static_cast<char>(v));
            s.push_back(static_cast<char>((v * 7) & 0xFF));
            continue;
          }
          acc = (acc << bits) | static_cast<uint32_t>(v);
          held += bits;
          if (held == 8) {
            s.push_back(static_cast<char>(acc));
            acc = 0;
            held = 0;
          }
        }
      if (held > 0) s.push_back(static_cast<char>(acc << (8 - held)));
    }
    return s;
  };
  struct TCase {
    const char* name;
    std::string entries;
    int components, bits;
  };
  const std::vector<TCase> cases = {
      {"grey of 1 bit", "/ColorSpace /DeviceGray /BitsPerComponent 1", 1, 1},
      {"grey of 2 bits", "/ColorSpace /DeviceGray /BitsPerComponent 2", 1, 2},
      {"grey of 4 bits, inverted", "/ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0]", 1, 4},
      {"grey of 8 bits, inverted", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", 1, 8},
      {"grey of 16 bits", "/ColorSpace /DeviceGray /BitsPerComponent 16", 1, 16},
      {"RGB of 4 bits", "/ColorSpace /DeviceRGB /BitsPerComponent 4", 3, 4},
      {"RGB of 16 bits", "/ColorSpace /DeviceRGB /BitsPerComponent 16", 3, 16},
      {"CMYK of 8 bits", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 4, 8},
      {"indexed of 4 bits",
       "/ColorSpace [/Indexed /DeviceRGB 15 <ff000000ff000000ffffff0000ffffff00ff808080102030405060708090"
       "a0b0c0d0e0f0112233445566778899aabbcc>] /BitsPerComponent 4",
       1, 4},
      {"stencil mask", "/ImageMask true", 1, 1},
  };
  testsupport::ScratchDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = samples(c.components, c.bits);
    for (int dpi : {72, 150}) {
      SCOPED_TRACE(dpi);
      TBitmap flate;
      for (const std::string& coded : {std::string("/Filter /FlateDecode"), std::string("/Filter /LZWDecode"),
                                       std::string("/Filter /RunLengthDecode")}) {
        SCOPED_TRACE(coded);
        const std::string stored = coded == "/Filter /FlateDecode" ? EncodeFlateString(data)
                                   : coded == "/Filter /LZWDecode" ? LzwEncoded(data)
                                                                   : RunLengthEncoded(data);
        const std::string content = c.entries + " " + coded;
        const std::string file =
            enginetest::Put(dir, "depth.pdf", PageWithImage(ImageObject(width, height, content, stored), 110, 90));
        const TDrawn ours = DrawPage(file, dpi);
        ASSERT_GT(ours.picture.Width(), 0);
        if (flate.Width() == 0) {
          flate = ours.picture;
          ExpectLike(ours.picture, enginetest::Poppler(file, 1, dpi), "pdftoppm", 0.02);
        } else {
          EXPECT_TRUE(SamePixels(ours.picture, flate));
        }
      }
    }
  }
}
