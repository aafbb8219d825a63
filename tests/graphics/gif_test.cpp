/*
 * Tests the GIF writer: bitmaps go through TPDFGIFWriter into memory, and the file is checked byte
 * for byte on tiny images, against the writer's palette and quantised index map, and against an
 * LZW decoder written here. When giftext and Pillow are installed, they read the same files as
 * oracles. SetBitmap already quantises, so the palette can be read before saving, and SaveToStream
 * writes the file. The sub-block stream and the LZW string hash table are also tested on their
 * own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Classes.h"
#include "CorvanPDFLibraryGIF.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::kPython;

// Writes blue, green and red in that order at byte 3x of row y, the 24-bit scanline layout; x and
// y must lie inside the bitmap.
void SetRgb(TBitmap& b, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t bl) {
  uint8_t* p = b.ScanLine(y) + static_cast<size_t>(x) * 3;
  p[0] = bl, p[1] = g, p[2] = r;
}

// Passing keep lets a test read that writer's palette and quantised bitmap after saving; otherwise
// a local writer is used and discarded.
std::string WriteGif(TBitmap& bitmap, TPDFGIFWriter* keep = nullptr) {
  TPDFGIFWriter local;
  TPDFGIFWriter& writer = keep ? *keep : local;
  writer.SetBitmap(bitmap);
  TMemoryStream out;
  writer.SaveToStream(out);
  return out.DataString();
}

// The quantised bitmap's indexes, top row first, without row padding.
std::string IndexMap(const TPDFGIFWriter& writer) {
  std::string out;
  const TBitmap* b = writer.QuantizedBitmap();
  for (int32_t y = 0; y < b->Height(); ++y)
    out.append(reinterpret_cast<const char*>(b->ScanLine(y)), static_cast<size_t>(b->Width()));
  return out;
}

// Pillow's palette indexes and palette of a GIF file.
std::pair<std::string, std::string> PillowIndexes(const std::string& file) {
  // The script asserts a paletted image, then writes 768 palette bytes (256 RGB entries) followed
  // by the raw indexes to the binary stdout.
  auto r = RunOracle({kPython, "-c",
                      "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "assert im.mode == 'P', im.mode; "
                      "pal = bytes(im.getpalette()[:768]); "
                      "sys.stdout.buffer.write(pal + im.tobytes())",
                      file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // When the script failed, the pair is empty, so the caller's comparison fails instead of substr
  // throwing.
  if (r.out.size() < 768) return {};
  return {r.out.substr(0, 768), r.out.substr(768)};
}

TEST(GifWriterTest, OneWhitePixelGivesThe799ByteFile) {
  TBitmap bitmap(1, 1, TPixelFormat::pf24bit);
  SetRgb(bitmap, 0, 0, 255, 255, 255);
  const std::string gif = WriteGif(bitmap);
  ASSERT_EQ(gif.size(), 799u);
  const std::string head("GIF87a\x01\x00\x01\x00\x70\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x87", 23);
  EXPECT_EQ(gif.substr(0, 23), head);
  // The first palette entry, right after the 23 header bytes, is the pixel's white.
  EXPECT_EQ(gif.substr(23, 3), "\xFF\xFF\xFF");
  // Entries after the only leaf are written as black, not left undefined.
  EXPECT_EQ(gif.substr(26, 765), std::string(765, '\0'));
  EXPECT_EQ(gif.substr(791), std::string("\x08\x04\x00\x01\x04\x04\x00\x3B", 8));
}

TEST(GifWriterTest, FewColoursArePaletteExactAndShareCachedCells) {
  // 0,0,0 and 1,1,1 are separate leaves but share one 5-5-5 cell: both take
  // the entry seeded first.
  TBitmap bitmap(4, 2, TPixelFormat::pf24bit);
  const uint8_t colours[8][3] = {{0, 0, 0},   {1, 1, 1},     {255, 0, 0}, {0, 255, 0},
                                 {0, 0, 255}, {10, 200, 30}, {128, 128, 128}, {255, 255, 255}};
  for (int i = 0; i < 8; ++i) SetRgb(bitmap, i % 4, i / 4, colours[i][0], colours[i][1], colours[i][2]);
  TPDFGIFWriter writer;
  WriteGif(bitmap, &writer);
  const TGIFPalette& pal = writer.Palette();
  for (auto& c : colours) {
    bool found = false;
    // Every colour must appear exactly among the first eight entries, and entry 8 must stay zero.
    for (int i = 0; i < 8; ++i) found |= pal[i] == TPaletteEntry{c[0], c[1], c[2], 0};
    EXPECT_TRUE(found) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
  }
  EXPECT_EQ(pal[8], TPaletteEntry{});
  const std::string idx = IndexMap(writer);
  // The pixels 0,0,0 and 1,1,1 get the same index, and that entry holds black, because black was
  // seeded first.
  EXPECT_EQ(idx[0], idx[1]);
  EXPECT_EQ(pal[static_cast<uint8_t>(idx[0])], (TPaletteEntry{0, 0, 0, 0}));
  for (int i = 2; i < 8; ++i)
    EXPECT_EQ(pal[static_cast<uint8_t>(idx[static_cast<size_t>(i)])],
              (TPaletteEntry{colours[i][0], colours[i][1], colours[i][2], 0}));
}

// An 8-bit bitmap passed in is converted to 24-bit in place, not copied.
TEST(GifWriterTest, SetBitmapLeavesTheCallersBitmap24Bit) {
  TBitmap bitmap(3, 3, TPixelFormat::pf8bit);
  TPDFGIFWriter writer;
  writer.SetBitmap(bitmap);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(writer.Width(), 3);
  EXPECT_EQ(writer.Height(), 3);
}

// 65536 does not fit the format's 16-bit width field; the exception comes before any byte is
// written, so the stream stays empty, while a height of 65535, the largest that fits, is accepted.
TEST(GifWriterTest, TooWideImageRaisesBeforeWriting) {
  TBitmap bitmap(65536, 1, TPixelFormat::pf24bit);
  TPDFGIFWriter writer;
  writer.SetBitmap(bitmap);
  TMemoryStream out;
  EXPECT_THROW(writer.SaveToStream(out), EInvalidGraphic);
  EXPECT_EQ(out.Size(), 0);
  TBitmap tall(1, 65535, TPixelFormat::pf24bit);
  writer.SetBitmap(tall);
  EXPECT_NO_THROW(writer.SaveToStream(out));
}

TEST(GifWriterTest, LargeUniformAreaKeepsItsColour) {
  // 9 million white pixels: their colour sums do not fit 32 bits.
  TBitmap bitmap(3000, 3000, TPixelFormat::pf24bit);
  // Each row is 3000 pixels x 3 bytes = 9000 bytes; the white sums reach 9,000,000 x 255 =
  // 2,295,000,000, above the signed 32-bit maximum of 2,147,483,647.
  for (int32_t y = 0; y < bitmap.Height(); ++y) std::memset(bitmap.ScanLine(y), 0xFF, 9000);
  TPDFGIFWriter writer;
  writer.SetBitmap(bitmap);
  EXPECT_EQ(writer.Palette()[0], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(GifSubBlockTest, BlocksOf255AndTheRest) {
  // Case 255 gives one full block, 256 a full block and a block of 1, 0 nothing at all, and 3 one
  // short block. Each block is prefixed by its length, and Flush adds no terminator.
  for (int count : {255, 256, 0, 3}) {
    TMemoryStream out;
    TGIFStream blocks(out);
    for (int i = 0; i < count; ++i) blocks.WriteByte(static_cast<uint8_t>(i));
    blocks.Flush();
    std::string expected;
    for (int start = 0; start < count; start += 255) {
      const int n = std::min(255, count - start);
      expected += static_cast<char>(n);
      for (int i = start; i < start + n; ++i) expected += static_cast<char>(i);
    }
    EXPECT_EQ(out.DataString(), expected) << count;
  }
}

TEST(GifHashTableTest, InsertLookupAndCollisions) {
  THashTable table;
  // 0xFFFF marks an absent key.
  EXPECT_EQ(table.Lookup(5), 0xFFFF);
  // Keys with the same hash follow the probe path.
  std::vector<int32_t> keys;
  // Searches keys below 2^20 for 50 that the expression sends to slot 1234, so every insert after
  // the first must probe.
  for (int32_t k = 0; k < (1 << 20) && keys.size() < 50; ++k)
    if (((k ^ (k / 16)) % THashTable::kSize) == 1234) keys.push_back(k);
  ASSERT_EQ(keys.size(), 50u);
  for (size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i], static_cast<uint16_t>(258 + i));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.Lookup(keys[i]), static_cast<int32_t>(258 + i));
  // A full between-clears load (3837 strings) always finds a slot.
  table.Clear();
  EXPECT_EQ(table.Lookup(keys[0]), 0xFFFF);
  // 7919 is odd, so i * 7919 mod 2^20 differs for every i below 2^20, and all 3837 keys are
  // distinct; the values stay within 12-bit codes.
  for (int32_t i = 0; i < 3837; ++i) table.Insert(i * 7919 % (1 << 20), static_cast<uint16_t>(i % 4096));
  for (int32_t i = 0; i < 3837; ++i) EXPECT_EQ(table.Lookup(i * 7919 % (1 << 20)), i % 4096);
}

// An LZW decoder written from the GIF format description; it also records
// where clear codes appear and the code sizes used.
struct LzwTrace {
  std::string indexes;
  int clears = 0;
  int maxCodeSize = 0;
  bool sawResetAfterClear = true;
};

// Offset 791 follows the 13-byte header, a 768-byte global palette and the 10-byte image
// descriptor, and holds the LZW minimum code size; the sub-blocks after it are joined until the
// zero-length one.
LzwTrace DecodeGifData(const std::string& gif) {
  LzwTrace t;
  size_t pos = 791;
  const int minSize = static_cast<uint8_t>(gif.at(pos++));
  std::string data;
  for (;;) {
    const size_t n = static_cast<uint8_t>(gif.at(pos++));
    if (n == 0) break;
    data += gif.substr(pos, n);
    pos += n;
  }
  // With a minimum size of 8, clear is 256, end is 257 and the first codes are 9 bits wide.
  const int clear = 1 << minSize, end = clear + 1;
  int size = minSize + 1;
  std::vector<std::string> table;
  // The table restarts with one single-index string per colour plus two empty places for the clear
  // and end codes.
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < clear; ++i) table.emplace_back(1, static_cast<char>(i));
    table.emplace_back(), table.emplace_back();
    size = minSize + 1;
  };
  reset();
  size_t bit = 0;
  std::string prev;
  bool havePrev = false;
  // Stops once the remaining bits cannot hold a whole code, so padding in the last byte is
  // ignored.
  while (bit + static_cast<size_t>(size) <= data.size() * 8) {
    int code = 0;
    for (int i = 0; i < size; ++i, ++bit)
      code |= ((static_cast<uint8_t>(data[bit / 8]) >> (bit % 8)) & 1) << i;
    if (code == clear) {
      ++t.clears;
      reset();
      havePrev = false;
      continue;
    }
    if (code == end) break;
    std::string entry;
    if (code < static_cast<int>(table.size())) entry = table[static_cast<size_t>(code)];
    else if (havePrev && code == static_cast<int>(table.size())) entry = prev + prev[0];
    else throw std::runtime_error("bad code");
    if (havePrev && table.size() < 4096) table.push_back(prev + entry[0]);
    t.indexes += entry;
    prev = entry;
    havePrev = true;
    // The width grows when the table reaches 2^size entries, up to 12 bits, so maxCodeSize shows
    // whether the stream reached 12-bit codes.
    if (static_cast<int>(table.size()) == (1 << size) && size < 12) ++size;
    t.maxCodeSize = std::max(t.maxCodeSize, size);
  }
  return t;
}

TEST(GifWriterTest, NoiseImageExercisesClearCodesAndCodeSizes) {
  TBitmap bitmap(1024, 1024, TPixelFormat::pf24bit);
  // A fixed seed keeps the noise, and so the expected clear count and code sizes, the same on
  // every run.
  std::mt19937 rng(13);
  for (int32_t y = 0; y < 1024; ++y)
    for (int32_t x = 0; x < 1024; ++x) {
      const uint32_t v = rng();
      SetRgb(bitmap, x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
    }
  TPDFGIFWriter writer;
  const std::string gif = WriteGif(bitmap, &writer);
  const std::string indexes = IndexMap(writer);

  const LzwTrace trace = DecodeGifData(gif);
  EXPECT_EQ(trace.indexes, indexes);
  // Noise fills the 4096-entry table many times over, so the writer must emit many clear codes.
  EXPECT_GT(trace.clears, 10);
  EXPECT_EQ(trace.maxCodeSize, 12);
  EXPECT_EQ(gif.back(), ';');

  ScratchDir dir;
  const std::string file = (dir / "noise.gif").string();
  testsupport::WriteFileBytes(file, gif);
  // giftext is optional here and only checks the screen size it reports.
  if (testsupport::HaveProgram("giftext")) {
    auto r = RunOracle({"giftext", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Width = 1024, Height = 1024"), std::string::npos) << r.out;
  }
  auto [palette, pillow] = PillowIndexes(file);
  EXPECT_EQ(pillow, indexes);
  std::string ours;
  // The writer's full 256-entry palette must equal Pillow's 768 bytes, entry for entry.
  for (const TPaletteEntry& e : writer.Palette()) ours += {char(e.peRed), char(e.peGreen), char(e.peBlue)};
  EXPECT_EQ(palette, ours);
}

TEST(GifWriterTest, OraclesDecodeGradientsAndOddSizes) {
  REQUIRE_PROGRAM("giftext");
  ScratchDir dir;
  // Odd and tiny sizes check row ends and short final sub-blocks through three independent
  // decoders.
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {17, 5}, {255, 1}, {300, 200}}) {
    TBitmap bitmap(w, h, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        SetRgb(bitmap, x, y, static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
               static_cast<uint8_t>((x + y) & 0xFF));
    TPDFGIFWriter writer;
    const std::string gif = WriteGif(bitmap, &writer);
    const std::string file = (dir / "g.gif").string();
    testsupport::WriteFileBytes(file, gif);
    auto r = RunOracle({"giftext", file});
    EXPECT_EQ(r.exitCode, 0) << w << "x" << h << r.err;
    EXPECT_EQ(PillowIndexes(file).second, IndexMap(writer)) << w << "x" << h;
    EXPECT_EQ(DecodeGifData(gif).indexes, IndexMap(writer));
  }
}

}  // namespace
