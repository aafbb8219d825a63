#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "Files.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "stream_test_helpers.h"

using streamtest::SampleBytes;

namespace {

// Restores the decode limit when a test ends.
struct LimitGuard {
  size_t saved;
  explicit LimitGuard(size_t limit) : saved(SetDecodeOutputLimit(limit)) {}
  ~LimitGuard() { SetDecodeOutputLimit(saved); }
};

TPDFFlateParms Parms(int predictor, int colors, int bpc, int columns) {
  TPDFFlateParms p;
  p.Predictor = predictor;
  p.Colors = colors;
  p.BitsPerComponent = bpc;
  p.Columns = columns;
  return p;
}

// The resident kilobytes of the mapping that holds address, from the
// process's own map; -1 when it is not found.
long ResidentKiBOfMapping(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

}  // namespace

TEST(Flate, EmptyInputGivesEmptyOutput) {
  EXPECT_EQ(EncodeFlateString(""), "");
  EXPECT_EQ(DecodeFlateString(""), "");
  EXPECT_EQ(DecodeFlateWithPredictor("", Parms(12, 1, 8, 4)), "");
}

TEST(Flate, RoundTripFromNothingToEightMegabytes) {
  for (size_t n : {size_t{1}, size_t{255}, size_t{256}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{100000},
                   size_t{1} << 20, size_t{8} << 20}) {
    const std::string s = SampleBytes(n, static_cast<uint32_t>(n));
    const std::string z = EncodeFlateString(s);
    ASSERT_FALSE(z.empty()) << n;
    EXPECT_EQ(static_cast<uint8_t>(z[0]), 0x78) << "zlib header";
    EXPECT_TRUE(DecodeFlateString(z) == s) << "size " << n;
  }
  // Highly compressible data grows the output buffer far beyond the input.
  const std::string zeros(8 << 20, '\0');
  EXPECT_TRUE(DecodeFlateString(EncodeFlateString(zeros)) == zeros);
}

TEST(Flate, ZlibStreamsAtEveryLevelDecode) {
  REQUIRE_PROGRAM(streamtest::kPython);
  const std::string s = SampleBytes(300000, 7);
  const std::string out = streamtest::Python(
      "import sys, zlib\n"
      "d = sys.stdin.buffer.read()\n"
      "for level in range(10): print(zlib.compress(d, level).hex())\n",
      s);
  size_t pos = 0;
  for (int level = 0; level <= 9; ++level) {
    const size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(DecodeFlateString(streamtest::FromHex(out.substr(pos, end - pos))) == s) << "level " << level;
    pos = end + 1;
  }
}

TEST(Flate, OurStreamsDecodeWithPythonZlib) {
  REQUIRE_PROGRAM(streamtest::kPython);
  const std::string s = SampleBytes(200000, 11);
  const std::string out = streamtest::Python(
      "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n", EncodeFlateString(s));
  EXPECT_TRUE(out == s);
}

TEST(Flate, StoredStreamsDecodeWithPythonZlib) {
  REQUIRE_PROGRAM(streamtest::kPython);
  // Around the 65535 bytes of one stored block; Python checks the checksum.
  for (size_t n : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    const std::string s = SampleBytes(n, static_cast<uint32_t>(n) + 5);
    const std::string z = StoreFlateString(s);
    EXPECT_EQ(z.size(), s.size() + 6 + 5 * std::max<size_t>(1, (n + 65534) / 65535)) << n;
    const std::string out = streamtest::Python(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n", z);
    EXPECT_TRUE(out == s) << "size " << n;
    EXPECT_TRUE(DecodeFlateString(z) == s) << "size " << n;
  }
}

TEST(Flate, DamagedStreamsGiveWhatCameBefore) {
  const std::string s = SampleBytes(20000, 3);
  const std::string z = EncodeFlateString(s);

  // A wrong Adler-32 is only seen after the last byte.
  std::string badSum = z;
  badSum[badSum.size() - 1] ^= 0x55;
  EXPECT_TRUE(DecodeFlateString(badSum) == s);

  // Cut at every byte: always a prefix of the original, never an error.
  size_t longest = 0;
  for (size_t cut = 0; cut < z.size(); ++cut) {
    const std::string d = DecodeFlateString(z.substr(0, cut));
    ASSERT_LE(d.size(), s.size());
    ASSERT_TRUE(s.compare(0, d.size(), d) == 0) << "cut at " << cut;
    EXPECT_GE(d.size(), longest) << "a longer cut never gives less";
    longest = d.size();
  }
  EXPECT_GT(longest, s.size() / 2);

  // Garbage in the middle: everything the bytes before it decode to survives.
  std::string mid = z;
  for (size_t i = z.size() / 2; i < z.size() / 2 + 16; ++i) mid[i] = '\xFF';
  const std::string before = DecodeFlateString(z.substr(0, z.size() / 2));
  const std::string d = DecodeFlateString(mid);
  EXPECT_GE(d.size(), before.size());
  EXPECT_TRUE(d.compare(0, before.size(), before) == 0);
}

// The reader read to its end says whether the stream was whole: a stream
// cut anywhere before the end of its compressed data, with garbage in it,
// or whose checksum is not that of what it inflates to, is damaged; one
// without its checksum is taken as it is.
TEST(Flate, TheReaderTellsADamagedStreamFromAWholeOne) {
  const std::string s = SampleBytes(20000, 3);
  const std::string z = EncodeFlateString(s);
  const auto readAll = [](const std::string& data, bool& damaged) {
    TFlateReader reader(data, nullptr);
    std::string out;
    uint8_t piece[4096];
    for (size_t n; (n = reader.Read(piece, sizeof piece)) > 0;) out.append(reinterpret_cast<char*>(piece), n);
    damaged = reader.Damaged();
    return out;
  };
  std::string garbage = z;
  for (size_t i = z.size() / 2; i < z.size() / 2 + 16; ++i) garbage[i] = '\xFF';
  std::string badSum = z;
  badSum.back() ^= 0x55;
  const struct {
    const char* name;
    std::string data;
    bool damaged;
  } cases[] = {
      {"whole", z, false},
      {"a wrong checksum", badSum, true},
      {"no checksum", z.substr(0, z.size() - 4), false},
      {"cut in the middle", z.substr(0, z.size() / 2), true},
      {"cut after the header", z.substr(0, 2), true},
      {"garbage in the middle", garbage, true},
      {"empty", std::string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool damaged = !c.damaged;
    const std::string out = readAll(c.data, damaged);
    EXPECT_EQ(damaged, c.damaged);
    if (!c.damaged && !c.data.empty()) {
      EXPECT_TRUE(out == s);
    }
  }
}

TEST(Flate, ForeignFormatsGiveNothing) {
  const std::string z = EncodeFlateString(SampleBytes(1000, 5));
  // Raw deflate data (no zlib header and trailer) is not accepted.
  EXPECT_EQ(DecodeFlateString(z.substr(2, z.size() - 6)), "");
  EXPECT_EQ(DecodeFlateString("not a zlib stream"), "");
  // A header that asks for a preset dictionary (FDICT set).
  EXPECT_EQ(DecodeFlateString(std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8)), "");
}

TEST(Flate, OutputStopsAtTheDecodeLimit) {
  const std::string bomb = EncodeFlateString(std::string(10 << 20, 'A'));
  ASSERT_LT(bomb.size(), 20000u);
  LimitGuard limit(1 << 20);
  const std::string d = DecodeFlateString(bomb);
  EXPECT_EQ(d.size(), size_t{1} << 20);
  EXPECT_EQ(d.find_first_not_of('A'), std::string::npos);
  // Below the limit nothing changes.
  const std::string small = SampleBytes(5000, 9);
  EXPECT_TRUE(DecodeFlateString(EncodeFlateString(small)) == small);
}

TEST(Flate, PerCallLimitCutsOutput) {
  const std::string data = SampleBytes(300000, 4);
  const std::string z = EncodeFlateString(data);
  LimitGuard configured(200000);
  struct Case {
    size_t limit;
    size_t expected;
  };
  // The per-call limit cuts below the configured one but never lifts it.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{8191, 8191}, Case{8192, 8192}, Case{100001, 100001},
                        Case{200000, 200000}, Case{250000, 200000}, Case{SIZE_MAX, 200000}}) {
    const std::string d = DecodeFlateString(z, c.limit);
    EXPECT_EQ(d.size(), c.expected) << "limit " << c.limit;
    EXPECT_TRUE(d.compare(0, d.size(), data, 0, d.size()) == 0) << "limit " << c.limit;
  }
  // Without one, the configured limit holds, and it is left as it was.
  EXPECT_EQ(DecodeFlateString(z).size(), 200000u);
  EXPECT_EQ(DecodeOutputLimit(), 200000u);
  // A limit above the data changes nothing.
  const std::string small = SampleBytes(5000, 9);
  EXPECT_TRUE(DecodeFlateString(EncodeFlateString(small), 5000) == small);
  EXPECT_TRUE(DecodeFlateString(EncodeFlateString(small), 5001) == small);
}

TEST(FlatePredictor, PaethPredictor) {
  EXPECT_EQ(PaethPredictor(10, 20, 10), 20);  // p = 20: up is nearest
  EXPECT_EQ(PaethPredictor(20, 10, 10), 20);  // p = 20: left is nearest
  EXPECT_EQ(PaethPredictor(5, 9, 200), 5);    // p = -186 in integers, not wrapped to a byte
  EXPECT_EQ(PaethPredictor(3, 3, 3), 3);      // all equal: left first
  EXPECT_EQ(PaethPredictor(1, 5, 3), 3);      // p = 3: upper-left is nearest
  EXPECT_EQ(PaethPredictor(7, 7, 0), 7);      // tie of left and up: left
}

TEST(FlatePredictor, PngRowsArePaddedToWholeRows) {
  // Three rows of five bytes: filter byte and four data bytes.
  const std::string rows15("\x00\x01\x02\x03\x04"
                           "\x02\x01\x01\x01\x01"
                           "\x01\x05\x01\x01\x01",
                           15);
  const std::string z15 = EncodeFlateString(rows15);
  EXPECT_EQ(DecodeFlateWithPredictor(z15, Parms(12, 1, 8, 4)),
            std::string("\x01\x02\x03\x04\x02\x03\x04\x05\x05\x06\x07\x08", 12));
  // The third row holds its filter byte and two bytes; two zeros complete it.
  const std::string z13 = EncodeFlateString(rows15.substr(0, 13));
  EXPECT_EQ(DecodeFlateWithPredictor(z13, Parms(12, 1, 8, 4)),
            std::string("\x01\x02\x03\x04\x02\x03\x04\x05\x05\x06\x06\x06", 12));
}

TEST(FlatePredictor, SubLooksBackWholePixels) {
  // Colors 3 with 4 bits: 12 bits a pixel, so "left" is 2 bytes back.
  const std::string row("\x01\x10\x20\x01\x02\x03", 6);
  EXPECT_EQ(DecodeFlateWithPredictor(EncodeFlateString(row), Parms(10, 3, 4, 3)),
            std::string("\x10\x20\x11\x22\x14", 5));
}

TEST(FlatePredictor, UnknownFilterTypesAndNoPredictorLeaveBytes) {
  const std::string rows("\x05\x01\x02\xFF\x03\x04", 6);
  EXPECT_EQ(DecodeFlateWithPredictor(EncodeFlateString(rows), Parms(15, 1, 8, 2)), std::string("\x01\x02\x03\x04", 4));
  // Predictor 1 (as the image decoder passes it): only padded to whole rows.
  for (int predictor : {1, 3, 9, 0, -4})
    EXPECT_EQ(DecodeFlateWithPredictor(EncodeFlateString("abcde"), Parms(predictor, 1, 8, 3)),
              std::string("abcde\0", 6));
}

TEST(FlatePredictor, TiffOneBitIsExclusiveOrPerRow) {
  // Columns 10, 1 bit: two bytes a row; the running value restarts each row.
  const std::string raw("\xC0\x00\x80\x40", 4);
  // Decoded bit k is the exclusive or of raw bits 0 to k of its row.
  // Row 1: raw 1100000000 gives 1000000000.
  const std::string d = DecodeFlateWithPredictor(EncodeFlateString(raw), Parms(2, 1, 1, 10));
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(d[0]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(d[1]), 0x00);
  // Row 2: raw 1000000001 gives 1111111110; the bits after sample 10 stay zero.
  EXPECT_EQ(static_cast<uint8_t>(d[2]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(d[3]), 0x80);
}

TEST(FlatePredictor, DegenerateParameters) {
  const std::string z = EncodeFlateString("abcdefgh");
  struct Case {
    int predictor, colors, bpc, columns;
  };
  // A row of 0 bytes: PNG filters give nothing, the others divide by zero.
  for (Case c : {Case{12, 0, 8, 4}, Case{12, 1, 0, 4}, Case{12, 1, 8, 0}})
    EXPECT_EQ(DecodeFlateWithPredictor(z, Parms(c.predictor, c.colors, c.bpc, c.columns)), "");
  for (Case c : {Case{2, 0, 8, 4}, Case{1, 1, 8, 0}, Case{2, 1, 0, 4}})
    EXPECT_THROW(DecodeFlateWithPredictor(z, Parms(c.predictor, c.colors, c.bpc, c.columns)), EDivByZero);
  EXPECT_THROW(DecodeFlateWithPredictor(z, Parms(12, -1, 8, 4)), ERangeError);
  EXPECT_THROW(DecodeFlateWithPredictor(z, Parms(2, 3, 8, -4)), ERangeError);
  // A row length beyond 32 and 64 bits.
  EXPECT_THROW(DecodeFlateWithPredictor(z, Parms(12, 2147483647, 2147483647, 2147483647)), EIntOverflow);
  // A huge row on a short stream is refused instead of allocated.
  {
    LimitGuard limit(1 << 20);
    EXPECT_THROW(DecodeFlateWithPredictor(z, Parms(12, 1, 8, 1 << 30)), ERangeError);
    EXPECT_THROW(DecodeFlateWithPredictor(z, Parms(2, 100, 16, 1 << 20)), ERangeError);
  }
  // Many colours are fine: no table is indexed by them.
  const std::string many(201, '\x01');
  std::string png = many;
  png[0] = 1;  // Sub over 100 colours of 8 bits: left is 100 bytes back
  const std::string d = DecodeFlateWithPredictor(EncodeFlateString(png), Parms(12, 100, 8, 2));
  ASSERT_EQ(d.size(), 200u);
  EXPECT_EQ(d[99], 1);
  EXPECT_EQ(d[100], 2);
  const std::string t = DecodeFlateWithPredictor(EncodeFlateString(many.substr(0, 200)), Parms(2, 100, 8, 2));
  EXPECT_EQ(t[150], 2);
}

// A row longer than all the data and than a megabyte is kept to the data it
// has instead of being completed with zeros: a few bytes never ask for the
// row they declare. Shorter rows are still completed.
TEST(FlatePredictor, AHugeRowIsKeptToItsData) {
  struct Case {
    const char* name;
    int predictor, colors, bpc, columns;
    std::string data;    // inflated
    std::string output;  // what comes out
  };
  const std::vector<Case> cases = {
      {"PNG None, 512 MB", 12, 536870913, 1, 1, std::string("\0BT ET", 6), "BT ET"},
      {"PNG Sub, 512 MB", 10, 1, 8, 1 << 29, std::string("\x01\x05\x01\x01", 4),
       std::string("\x05\x06\x07", 3)},
      {"TIFF, 8 bits, 512 MB", 2, 1, 8, 1 << 29, std::string("\x05\x01\x01", 3), std::string("\x05\x06\x07", 3)},
      {"no predictor", 1, 536870913, 8, 1, "abc", "abc"},
      {"a row of a megabyte is completed", 1, 1, 8, 1 << 20, "abc", std::string("abc") + std::string((1 << 20) - 3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeFlateWithPredictor(EncodeFlateString(c.data), Parms(c.predictor, c.colors, c.bpc, c.columns)),
              c.output);
  }
}

// The size a caller expects only sizes the first buffer: more, less or just
// that much data decodes alike, with or without a predictor.
TEST(Flate, OutputOfUnknownSizeIsWholeAcrossPiecesAndLimits) {
  // Output of unknown size is gathered in pieces of 256 KiB, 256 KiB,
  // 512 KiB, 1 MiB ...: sizes and limits on and beside their edges.
  constexpr size_t kPiece = size_t{256} << 10;
  const std::string data = SampleBytes(4 * kPiece + 3, 21);
  const std::string z = EncodeFlateString(data);
  for (size_t n : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, 2 * kPiece + 1, 4 * kPiece, 4 * kPiece + 3}) {
    const std::string part = data.substr(0, n);
    EXPECT_TRUE(DecodeFlateString(EncodeFlateString(part)) == part) << "size " << n;
    // The same stream cut off by a limit of that size.
    const std::string cut = DecodeFlateString(z, n);
    EXPECT_EQ(cut.size(), n);
    EXPECT_TRUE(cut == part) << "limit " << n;
  }
  // A second stream on the same thread starts clean.
  const std::string small = SampleBytes(100, 5);
  EXPECT_TRUE(DecodeFlateString(EncodeFlateString(small)) == small);
}

TEST(Flate, ExpectedSizeChangesNothingButTheBuffer) {
  const std::string s = SampleBytes(100000, 11);
  const std::string z = EncodeFlateString(s);
  for (size_t expected : {size_t{0}, size_t{1}, size_t{99999}, size_t{100000}, size_t{100001}, size_t{1} << 24})
    EXPECT_TRUE(DecodeFlateString(z, DecodeOutputLimit(), expected) == s) << expected;
  // A limit below the expectation still cuts the output.
  EXPECT_EQ(DecodeFlateString(z, 500, 100000).size(), 500u);
  // Rows of 1000 bytes under the PNG None filter.
  std::string rows;
  for (size_t i = 0; i < s.size(); i += 1000) rows += '\0' + s.substr(i, 1000);
  const std::string zr = EncodeFlateString(rows);
  for (int expectedRows : {0, 1, 99, 100, 101, 1 << 30}) {
    TPDFFlateParms p = Parms(10, 1, 8, 1000);
    p.ExpectedRows = expectedRows;
    EXPECT_TRUE(DecodeFlateWithPredictor(zr, p) == s) << expectedRows;
  }
}

// Output of several megabytes from a small input (a page of long polylines)
// comes out as smaller output does: whole, cut at a limit, or up to where
// the data is damaged.
TEST(Flate, LargeOutputsDecodeAsSmallOnes) {
  std::string s;
  for (uint32_t i = 0; s.size() < (size_t{3} << 20); ++i)
    s += std::to_string(100 + i % 500) + "." + std::to_string(i % 97) + " " + std::to_string(200 + i % 311) + ".5 l\n";
  const std::string z = EncodeFlateString(s);
  ASSERT_LT(z.size(), s.size() / 3);
  struct Case {
    size_t limit, expected;
  };
  const size_t mib = size_t{1} << 20;
  for (const Case& c : {Case{SIZE_MAX, s.size()}, Case{s.size(), s.size()}, Case{s.size() - 1, s.size() - 1},
                        Case{mib, mib}, Case{mib + 1, mib + 1}, Case{2 * mib + 12345, 2 * mib + 12345}}) {
    const std::string d = DecodeFlateString(z, c.limit);
    ASSERT_EQ(d.size(), c.expected) << c.limit;
    EXPECT_TRUE(s.compare(0, d.size(), d) == 0) << c.limit;
  }
  // Cut short or damaged past its first megabyte: what came before survives.
  const std::string half = DecodeFlateString(z.substr(0, z.size() / 2));
  EXPECT_GT(half.size(), mib);
  EXPECT_TRUE(s.compare(0, half.size(), half) == 0);
  std::string damaged = z;
  for (size_t i = z.size() / 2; i < z.size() / 2 + 16; ++i) damaged[i] = '\xFF';
  const std::string d = DecodeFlateString(damaged);
  EXPECT_GE(d.size(), half.size());
  EXPECT_TRUE(d.compare(0, half.size(), half) == 0);
}

// Streams inflated side by side and one after another, ended in any order,
// each give their own bytes: zlib's memory, which streams take from and give
// back to what the thread keeps, is never shared by two open streams.
TEST(Flate, StreamsOpenTogetherDecodeAsEachAlone) {
  std::vector<std::string> plain, coded;
  for (uint32_t i = 0; i < 7; ++i) {
    plain.push_back(SampleBytes(1000 + 7919 * i, 40 + i));
    coded.push_back(EncodeFlateString(plain.back()));
  }
  // Readers opened all at once (more than are kept), each read in turns a
  // piece at a time, with whole decodings between them.
  std::vector<std::unique_ptr<TFlateReader>> readers;
  std::vector<std::string> read(coded.size());
  for (const std::string& z : coded) readers.push_back(std::make_unique<TFlateReader>(z, nullptr));
  uint8_t piece[333];
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i < readers.size(); ++i) {
      if (!readers[i]) continue;
      const size_t n = readers[i]->Read(piece, sizeof piece);
      read[i].append(reinterpret_cast<const char*>(piece), n);
      if (n < sizeof piece) {
        readers[i].reset();  // ended early, in no particular order
      } else {
        more = true;
      }
      EXPECT_TRUE(DecodeFlateString(coded[(i + 3) % coded.size()]) == plain[(i + 3) % coded.size()]);
    }
  }
  for (size_t i = 0; i < coded.size(); ++i) EXPECT_TRUE(read[i] == plain[i]) << "stream " << i;
}

// A stream read once decodes as any other, whatever size is expected, cut
// at a limit or damaged; from a view of a file, the pages it has been read
// past leave memory while its bytes stay what they were.
TEST(Flate, StreamsReadOnceDecodeAsAnyOtherAndGiveBackTheirPages) {
  const std::string s = SampleBytes(size_t{3} << 20, 23);
  const std::string z = EncodeFlateString(s);
  ASSERT_GT(z.size(), size_t{1} << 20);
  for (size_t expected : {size_t{0}, size_t{1}, s.size() - 1, s.size(), s.size() + 1, size_t{1} << 26})
    EXPECT_TRUE(DecodeFlateStringReadOnce(z, DecodeOutputLimit(), expected) == s) << expected;
  EXPECT_TRUE(DecodeFlateStringReadOnce(z, 1000, s.size()) == s.substr(0, 1000));
  std::string damaged = z;
  for (size_t i = z.size() / 2; i < z.size() / 2 + 16; ++i) damaged[i] = '\xFF';
  EXPECT_TRUE(DecodeFlateStringReadOnce(damaged, DecodeOutputLimit(), s.size()) == DecodeFlateString(damaged));

  testsupport::ScratchDir dir;
  const auto path = dir / "stream.bin";
  testsupport::WriteFileBytes(path, z);
  HANDLE file = CreateFileW(Utf8ToUtf16(path.string()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  const std::string_view bytes(view, z.size());
  ASSERT_TRUE(bytes == z);  // every page read
  const long before = ResidentKiBOfMapping(view);
  ASSERT_GE(before, static_cast<long>(z.size() / 1024) - 4);
  EXPECT_TRUE(DecodeFlateStringReadOnce(bytes, DecodeOutputLimit(), s.size()) == s);
  EXPECT_LT(ResidentKiBOfMapping(view), before / 2);
  EXPECT_TRUE(bytes == z);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_TRUE(CloseHandle(file));
}
