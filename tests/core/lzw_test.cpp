#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "CorvanPDFLibraryLZW.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "stream_test_helpers.h"

namespace {

// Packs codes most significant bit first (or least); each code gives its
// own width.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes, bool msbFirst = true) {
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    if (msbFirst)
      acc = (acc << width) | static_cast<uint64_t>(code);
    else
      acc |= static_cast<uint64_t>(code) << bits;
    bits += width;
    for (; bits >= 8; bits -= 8) {
      out.push_back(static_cast<char>(msbFirst ? acc >> (bits - 8) : acc));
      if (!msbFirst) acc >>= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<char>(msbFirst ? acc << (8 - bits) : acc));
  return out;
}

std::string Decode(const std::string& data, bool earlyChange) {
  TPDFLZWDecompressor d;
  d.EarlyChange = earlyChange;
  return d.Decode(data);
}

// A Python LZW encoder for PDF (most significant bit first, clear code at
// the start, EarlyChange as given).
const char* kEncoder = R"(
import sys
early = int(sys.argv[1])
data = sys.stdin.buffer.read()
table = {bytes([i]): i for i in range(256)}
nxt, width, acc, nbits, out = 258, 9, 0, 0, bytearray()
def emit(code):
    global acc, nbits
    acc = (acc << width) | code
    nbits += width
    while nbits >= 8:
        out.append((acc >> (nbits - 8)) & 255)
        nbits -= 8
emit(256)
w = b''
for c in data:
    wc = w + bytes([c])
    if wc in table:
        w = wc
        continue
    emit(table[w])
    table[wc] = nxt
    if nxt + early == (1 << width) and width < 12:
        width += 1
    nxt += 1
    w = bytes([c])
if w:
    emit(table[w])
    if nxt + early == (1 << width) and width < 12:
        width += 1
emit(257)
if nbits:
    out.append((acc << (8 - nbits)) & 255)
sys.stdout.buffer.write(bytes(out))
)";

}  // namespace

TEST(LZW, CodeThatIsTheNextFreeCode) {
  // 256 clear, A, B, 258 (AB), 260 (the next free code: ABA... ), 257 end.
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}}), true), "ABABABA");
  EXPECT_EQ(Decode(PackCodes({{257, 9}}), true), "");
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {257, 9}}), true), "");
}

TEST(LZW, EarlyChangeMovesTheWidthSwitch) {
  for (bool early : {true, false}) {
    // Each literal after the first makes one entry; entry 510 comes with
    // literal 254, entry 511 with literal 255.
    const int nineBitCodes = early ? 254 : 255;
    std::vector<std::pair<int, int>> codes;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
      const int lit = (i * 37) % 256;
      codes.push_back({lit, i < nineBitCodes ? 9 : 10});
      expected.push_back(static_cast<char>(lit));
    }
    codes.push_back({257, 10});
    EXPECT_EQ(Decode(PackCodes(codes), early), expected) << "EarlyChange " << early;
    EXPECT_NE(Decode(PackCodes(codes), !early), expected);
  }
}

TEST(LZW, PredictorTwoOnBytes) {
  TPDFLZWParms p;
  p.Predictor = 2;
  p.Colors = 3;
  p.Columns = 2;
  std::vector<std::pair<int, int>> codes;
  for (int b : {10, 20, 30, 1, 2, 3, 7}) codes.push_back({b, 9});
  codes.push_back({257, 9});
  TPDFLZWDecompressor d;
  d.EarlyChange = true;
  // The seventh byte lies past the last whole row and stays as it is.
  EXPECT_EQ(d.DecodeWithParms(PackCodes(codes), p), std::string("\x0A\x14\x1E\x0B\x16\x21\x07", 7));
  p.Columns = 0;
  EXPECT_THROW(d.DecodeWithParms(PackCodes(codes), p), EDivByZero);
  p.Columns = 2;
  p.Colors = 0;
  EXPECT_THROW(d.DecodeWithParms(PackCodes(codes), p), EDivByZero);
  p.Colors = -3;
  EXPECT_EQ(d.DecodeWithParms(PackCodes(codes), p), std::string("\x0A\x14\x1E\x01\x02\x03\x07", 7));
}

TEST(LZW, HostileCodeStreamsStayBounded) {
  // A first code above 257 has no string: the data ends there.
  EXPECT_EQ(Decode(PackCodes({{300, 9}, {259, 9}, {65, 9}, {257, 9}}), true), "");
  EXPECT_EQ(Decode(PackCodes({{256, 9}, {256, 9}, {258, 9}, {66, 9}, {257, 9}}), true), "");

  // Every code the next free one: entries grow by a byte each until the table
  // is full, then the longest entry is repeated without growing further.
  std::vector<std::pair<int, int>> codes{{65, 9}};
  int next = 258, width = 9;
  for (; next < 4096; ++next) {
    codes.push_back({next, width});
    if (next == (1 << width) - 2 && width < 12) ++width;
  }
  for (int i = 0; i < 2000; ++i) codes.push_back({4095, 12});
  codes.push_back({257, 12});
  const std::string out = Decode(PackCodes(codes), true);
  // Entry n holds n - 256 bytes of A; the full table's last entry 3839.
  size_t expected = 1;
  for (int n = 258; n < 4096; ++n) expected += static_cast<size_t>(n - 256);
  expected += 2000 * size_t{3839};
  EXPECT_EQ(out.size(), expected);
  EXPECT_EQ(out.find_first_not_of('A'), std::string::npos);

  // Output stops at the decode limit.
  const size_t saved = SetDecodeOutputLimit(1 << 20);
  EXPECT_EQ(Decode(PackCodes(codes), true).size(), size_t{1} << 20);
  SetDecodeOutputLimit(saved);

  // Garbage never fails.
  const std::string noise = streamtest::SampleBytes(50000, 17);
  for (bool early : {true, false}) Decode(noise, early);
  TPDFLZWDecompressor lsb;
  lsb.FillOrder = 0;
  lsb.Decode(noise);
  lsb.InitialCodeSize = 13;
  EXPECT_THROW(lsb.Decode(noise), EInvalidOperation);
}

TEST(LZW, TiffcpStripsDecodeToThePixels) {
  REQUIRE_PROGRAM("tiffcp");
  REQUIRE_PROGRAM(streamtest::kPython);
  const int width = 97, height = 61;
  std::string pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<char>((x * (c + 1) + y * 3 + (x * y) % 7) & 0xFF));
  testsupport::ScratchDir dir;
  const std::string raw = (dir / "raw.tif").string();
  auto made = testsupport::RunOracle({streamtest::kPython, "-c",
                                      "import sys\nfrom PIL import Image\n"
                                      "Image.frombytes('RGB', (97, 61), sys.stdin.buffer.read()).save(sys.argv[1])\n",
                                      raw},
                                     pixels, 60);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  for (int predictor : {1, 2}) {
    SCOPED_TRACE("predictor " + std::to_string(predictor));
    const std::string lzw = (dir / ("lzw" + std::to_string(predictor) + ".tif")).string();
    auto cp = testsupport::RunOracle(
        {"tiffcp", "-c", predictor == 2 ? "lzw:2" : "lzw", "-r", "16", raw, lzw}, {}, 60);
    ASSERT_EQ(cp.exitCode, 0) << cp.err;
    auto tags = testsupport::RunOracle(
        {streamtest::kPython, "-c",
         "import sys\nfrom PIL import Image\nt = Image.open(sys.argv[1]).tag_v2\n"
         "print(' '.join(f'{o}:{n}' for o, n in zip(t[273], t[279])))\n",
         lzw},
        {}, 60);
    ASSERT_EQ(tags.exitCode, 0) << tags.err;
    const std::string file = testsupport::ReadFileBytes(lzw);
    std::string decoded;
    std::istringstream strips(tags.out);
    std::string strip;
    int count = 0;
    while (strips >> strip) {
      const size_t colon = strip.find(':');
      const size_t off = std::stoul(strip.substr(0, colon)), n = std::stoul(strip.substr(colon + 1));
      ASSERT_LE(off + n, file.size());
      TPDFLZWParms p;
      p.Predictor = predictor;
      p.Colors = 3;
      p.Columns = width;
      TPDFLZWDecompressor d;
      d.EarlyChange = true;
      decoded += d.DecodeWithParms(file.substr(off, n), p);
      ++count;
    }
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(decoded == pixels);
  }
}

TEST(LZW, EarlyChangeZeroAndOneAgreeWithQpdf) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM(streamtest::kPython);
  const std::string data = streamtest::SampleBytes(6000, 23).substr(0, 2500);
  for (int early : {0, 1}) {
    SCOPED_TRACE("EarlyChange " + std::to_string(early));
    auto enc = testsupport::RunOracle({streamtest::kPython, "-c", kEncoder, std::to_string(early)}, data, 60);
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    EXPECT_TRUE(Decode(enc.out, early == 1) == data);
    const auto q = streamtest::QpdfFiltered(streamtest::OneStreamPdf(
        "/Filter /LZWDecode /DecodeParms << /EarlyChange " + std::to_string(early) + " >>", enc.out));
    ASSERT_EQ(q.exitCode, 0) << q.err;
    EXPECT_TRUE(q.out == data);
  }
}

namespace {

// The codes of a text as literals of 9 bits.
std::vector<std::pair<int, int>> Literals(const std::string& text) {
  std::vector<std::pair<int, int>> codes;
  for (unsigned char c : text) codes.push_back({c, 9});
  return codes;
}

std::vector<std::pair<int, int>> Join(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Data read through a reader in pieces of the given size.
class TBytes : public TByteSource {
public:
  explicit TBytes(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}
  size_t Read(uint8_t* out, size_t count) override {
    const size_t n = std::min({count, piece_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, reinterpret_cast<char*>(out));
    pos_ += n;
    return n;
  }
  size_t StoredConsumed() const override { return pos_; }

private:
  std::string data_;
  size_t piece_, pos_ = 0;
};

std::string ReadAll(TByteSource& source, size_t piece) {
  std::string out, buffer(piece, '\0');
  for (;;) {
    const size_t n = source.Read(reinterpret_cast<uint8_t*>(buffer.data()), piece);
    if (n == 0) return out;
    out.append(buffer, 0, n);
  }
}

}  // namespace

// A code that names no string yet ends the data with what came before it,
// as mutool stops there (qpdf gives up on the stream); taking it for the
// next free code instead made a stream of such codes decode to ever longer
// strings, a gibibyte from a few megabytes.
TEST(LZW, DamageEndsTheDataWithWhatCameBefore) {
  const std::string text = "0 0 1 rg 20 20 100 100 re f ";
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> codes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a code past the next free one", Join(Literals(text), {{511, 9}, {65, 9}, {66, 9}, {257, 9}}), text},
      {"the next free code itself", Join(Literals("AB"), {{259, 9}, {257, 9}}), "ABBB"},
      {"a first code that is no literal", {{256, 9}, {300, 9}, {65, 9}, {257, 9}}, ""},
      {"a table code right after a clear", Join(Literals("xy"), {{256, 9}, {258, 9}, {65, 9}, {257, 9}}), "xy"},
      {"a literal after a clear", Join(Literals("xy"), {{256, 9}, {65, 9}, {258, 9}, {257, 9}}), "xyAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = PackCodes(c.codes);
    EXPECT_EQ(Decode(data, true), c.expected);
    TLZWReader reader(std::make_unique<TBytes>(data, 3), true);
    EXPECT_EQ(ReadAll(reader, 5), c.expected);
  }

  // A megabyte of such codes after a little content costs what the content
  // does.
  std::string damaged = PackCodes(Join(Literals(text), {{511, 9}}));
  damaged.append(size_t{1} << 20, '\xFF');
  EXPECT_EQ(Decode(damaged, true), text);
}

// The reader gives the same bytes however its input comes and its output is
// taken: codes of every width, clear codes, a full table, early change on and
// off, damage and noise.
TEST(LZW, ReaderGivesTheBytesOfTheWholeDecode) {
  REQUIRE_PROGRAM(streamtest::kPython);
  std::vector<std::string> inputs;
  for (int early : {0, 1}) {
    // (The encoder sends no clear code: the data fills less than the table.)
    std::string data = streamtest::SampleBytes(6000, 5).substr(0, 1500);
    data += std::string(3000, 'a');  // a long run makes long strings
    for (int i = 0; i < 600; ++i) data += static_cast<char>((i * i) % 251);
    {
      auto enc = testsupport::RunOracle({streamtest::kPython, "-c", kEncoder, std::to_string(early)}, data, 60);
      ASSERT_EQ(enc.exitCode, 0) << enc.err;
      ASSERT_TRUE(Decode(enc.out, early == 1) == data);
      inputs.push_back(enc.out);
      // Cut short, and with a clear code's worth of damage in its middle.
      inputs.push_back(enc.out.substr(0, enc.out.size() / 2));
      std::string damaged = enc.out;
      damaged[damaged.size() / 3] = '\xFF';
      inputs.push_back(damaged);
    }
  }
  std::vector<std::pair<int, int>> full{{65, 9}};
  for (int next = 258, width = 9; next < 4096; ++next) {
    full.push_back({next, width});
    if (next == (1 << width) - 2 && width < 12) ++width;
  }
  for (int i = 0; i < 500; ++i) full.push_back({4095, 12});
  full.push_back({256, 12});
  full.push_back({66, 9});
  full.push_back({258, 9});
  inputs.push_back(PackCodes(full));
  inputs.push_back(PackCodes({{257, 9}}));
  inputs.push_back("");
  for (uint32_t seed = 1; seed < 20; ++seed) inputs.push_back(streamtest::SampleBytes(3000, seed));
  for (const std::string& input : inputs) {
    for (bool early : {true, false}) {
      const std::string whole = Decode(input, early);
      for (auto [in, out] : {std::pair<size_t, size_t>{1, 1}, {7, 3}, {65536, 4096}, {2, 100000}}) {
        TLZWReader reader(std::make_unique<TBytes>(input, in), early);
        EXPECT_TRUE(ReadAll(reader, out) == whole) << "input " << input.size() << " early " << early << " pieces "
                                                   << in << "/" << out;
      }
    }
  }
}

// Codes least significant bit first, and codes wider than 9 bits from the
// start (the clear code then 2^(width - 1), and the codes between 255 and it
// name empty strings), decoded alike whole and by the reader.
TEST(LZW, BitOrderAndFirstCodeWidth) {
  struct Case {
    const char* name;
    bool msbFirst;
    int width;
    std::string data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"least significant bit first", false, 9,
       PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}}, false), "ABABABA"},
      {"10-bit codes", true, 10, PackCodes({{512, 10}, {65, 10}, {66, 10}, {514, 10}, {516, 10}, {513, 10}}),
       "ABABABA"},
      {"an empty string between", true, 10, PackCodes({{65, 10}, {300, 10}, {66, 10}, {514, 10}, {513, 10}}), "ABA"},
      {"12-bit codes least significant bit first", false, 12,
       PackCodes({{2048, 12}, {67, 12}, {2050, 12}, {2049, 12}}, false), "CCC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFLZWDecompressor d;
    d.FillOrder = c.msbFirst ? 1 : 0;
    d.InitialCodeSize = c.width;
    EXPECT_EQ(d.Decode(c.data), c.expected);
    TLZWReader reader(std::make_unique<TBytes>(c.data, 1), false, c.msbFirst, c.width);
    EXPECT_EQ(ReadAll(reader, 2), c.expected);
  }
  EXPECT_THROW(TLZWReader(std::make_unique<TBytes>("", 1), false, true, 8), EInvalidOperation);
}
