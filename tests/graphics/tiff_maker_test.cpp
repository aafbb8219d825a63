// The one-strip TIFF container: its exact layout, and libtiff reading the
// files it makes around strips that tiffcp coded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryCCITT.h"
#include "CorvanPDFLibraryTIFF.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;

uint32_t LE(const std::string& s, size_t pos, int bytes) {
  uint32_t v = 0;
  // Little-endian: bytes are taken from the highest address down, so "\x20\x01" at pos gives
  // 0x0120 = 288. at() throws if the field runs past the end of the data.
  for (int i = bytes - 1; i >= 0; --i) v = v * 256 + static_cast<uint8_t>(s.at(pos + i));
  return v;
}

// Offset is where the first directory starts, Tags keeps the single-value tags in file order so
// tests can check their order, and Entries maps each tag to its type and value.
struct Directory {
  uint32_t Offset = 0;
  std::vector<uint16_t> Tags;
  std::map<uint16_t, std::pair<uint16_t, uint32_t>> Entries;  // tag -> (type, value)
};

// Reads the first directory. Entries of more than one value (written by
// other programs) are skipped unless strict, when they fail the test.
Directory ReadDirectory(const std::string& file, bool strict = true) {
  Directory d;
  // Bytes 4 to 7 of the header hold the first directory's offset; the directory opens with a
  // two-byte entry count.
  d.Offset = LE(file, 4, 4);
  uint32_t n = LE(file, d.Offset, 2);
  for (uint32_t i = 0; i < n; ++i) {
    // Each entry is 12 bytes after the count: tag, type, value count, then a four-byte value
    // field. SHORT values (type 3) sit in the field's first two bytes; other types use all four.
    size_t e = d.Offset + 2 + 12 * i;
    uint16_t tag = static_cast<uint16_t>(LE(file, e, 2)), type = static_cast<uint16_t>(LE(file, e + 2, 2));
    if (LE(file, e + 4, 4) != 1) {
      EXPECT_FALSE(strict) << "count of tag " << tag;
      continue;
    }
    d.Tags.push_back(tag);
    d.Entries[tag] = {type, type == 3 ? LE(file, e + 8, 2) : LE(file, e + 8, 4)};
  }
  return d;
}

std::string Make(TPDFTIFFMaker& maker) {
  // The stream starts with text already in it. The position must end at the size, and the whole
  // stream is returned, which the tests read from offset 0, so any leftover text before or after
  // the file shows up as a wrong layout or size.
  TMemoryStream stream("previous content that is longer than nothing");
  maker.Write(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  return stream.DataString();
}

}  // namespace

TEST(TIFFMaker, LayoutWithoutResolution) {
  TPDFTIFFMaker maker;
  maker.Data = std::string(100, '\x5A');
  maker.Columns = 1728;
  maker.Rows = 2200;
  maker.Kind = 1;
  maker.XResolution = maker.YResolution = 0;
  const std::string file = Make(maker);
  // 426 = directory at 288, plus 2 for the count, 11 entries of 12 bytes and 4 for the
  // next-directory offset. Before it come an 8-byte header, zeros to 128, the 100 data bytes to
  // 228, and zeros to 288.
  ASSERT_EQ(file.size(), 426u);
  EXPECT_EQ(file.substr(0, 4), std::string("II\x2A\0", 4));
  EXPECT_EQ(LE(file, 4, 4), 288u);
  EXPECT_EQ(file.substr(8, 120), std::string(120, '\0'));
  EXPECT_EQ(file.substr(128, 100), maker.Data);
  EXPECT_EQ(file.substr(228, 60), std::string(60, '\0'));
  Directory d = ReadDirectory(file);
  // Without resolutions there are no 282 and 283 entries. Kind 1 writes compression 4 (CCITT Group
  // 4), a T6Options entry (293) of 0 and photometric 0, and the tags come out in ascending order,
  // as TIFF requires.
  EXPECT_EQ(d.Tags, (std::vector<uint16_t>{256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 293}));
  using E = std::pair<uint16_t, uint32_t>;
  EXPECT_EQ(d.Entries[256], E(4, 1728));
  EXPECT_EQ(d.Entries[257], E(4, 2200));
  EXPECT_EQ(d.Entries[258], E(3, 1));
  EXPECT_EQ(d.Entries[259], E(3, 4));
  EXPECT_EQ(d.Entries[262], E(3, 0));
  EXPECT_EQ(d.Entries[266], E(3, 1));
  EXPECT_EQ(d.Entries[273], E(4, 128));
  EXPECT_EQ(d.Entries[277], E(3, 1));
  EXPECT_EQ(d.Entries[278], E(4, 2200));
  EXPECT_EQ(d.Entries[279], E(4, 100));
  EXPECT_EQ(d.Entries[293], E(4, 0));
  // The four bytes after the last entry are the next-directory offset; 0 makes this the only
  // directory.
  EXPECT_EQ(LE(file, 422, 4), 0u);
  EXPECT_EQ(maker.Entries.size(), 11u);
}

TEST(TIFFMaker, EmptyDataDefaultResolutionsAndKinds) {
  {
    TPDFTIFFMaker maker;  // resolutions 96 by default
    maker.Kind = 5;
    maker.EncodedByteAlign = true;
    maker.BlackIsZero = true;
    const std::string file = Make(maker);
    // E = 128; rationals at 128 and 136; the directory at E + 64 = 192.
    Directory d = ReadDirectory(file);
    EXPECT_EQ(d.Offset, 192u);
    EXPECT_EQ(d.Entries[279].second, 0u);
    EXPECT_EQ(d.Entries[282], std::make_pair(uint16_t{5}, 128u));
    EXPECT_EQ(d.Entries[283], std::make_pair(uint16_t{5}, 136u));
    EXPECT_EQ(LE(file, 128, 4), 96u);
    EXPECT_EQ(LE(file, 132, 4), 1u);
    EXPECT_EQ(LE(file, 136, 4), 96u);
    EXPECT_EQ(LE(file, 140, 4), 1u);
    EXPECT_EQ(d.Entries[259].second, 3u);
    EXPECT_EQ(d.Entries[262].second, 1u);
    // Kind 5 with byte alignment gives compression 3 and T4Options 5, which is 2-D coding plus
    // fill bits. BlackIsZero gives photometric 1, and ResolutionUnit (296) is 2, inches.
    EXPECT_EQ(d.Entries[292].second, 5u);
    EXPECT_EQ(d.Entries[296], std::make_pair(uint16_t{3}, 2u));
    EXPECT_EQ(d.Tags, (std::vector<uint16_t>{256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 282, 283, 292, 296}));
    // 366 bytes: 14 entries, with nothing after the next-directory offset.
    EXPECT_EQ(file.size(), 192u + 2 + 12 * 14 + 4);
  }
  {
    TPDFTIFFMaker maker;
    maker.XResolution = 0;
    // All expected offsets fit E = 128 plus the data rounded up to 32 bytes, with the directory 32
    // bytes after E without resolutions or 64 with them: 100 bytes give E = 256 and a directory at
    // 288; empty data gives 160, or 192 with the rationals.
    EXPECT_EQ(ReadDirectory(Make(maker)).Offset, 160u);  // empty data, no resolution
  }
  struct {
    uint8_t kind;
    int compression;  // -1: no entry
    bool t4, t6;
  } const kinds[] = {{0, -1, false, false}, {1, 4, false, true}, {2, -1, false, false},
                     {3, 5, false, false},  {4, 3, true, false}, {5, 3, true, false}};
  // Kinds 0 and 2 write no compression entry and Kind 3 writes 5 (LZW). Only the CCITT kinds get
  // an options tag: 292 for Group 3, 293 for Group 4.
  for (const auto& k : kinds) {
    SCOPED_TRACE(int(k.kind));
    TPDFTIFFMaker maker;
    maker.Kind = k.kind;
    maker.Data = "abc";
    Directory d = ReadDirectory(Make(maker));
    EXPECT_EQ(d.Entries.count(259) ? int(d.Entries[259].second) : -1, k.compression);
    EXPECT_EQ(d.Entries.count(292) == 1, k.t4);
    EXPECT_EQ(d.Entries.count(293) == 1, k.t6);
    // E = 160 for 3 bytes of data, the directory at E + 64.
    EXPECT_EQ(d.Offset, 224u);
  }
}

TEST(TIFFMaker, BlankGroup4Strip) {
  // The expected lengths fit one 0xFF byte per eight whole rows plus one, with -7 rows still
  // giving one byte and -100 giving none.
  EXPECT_EQ(BlankGroup4Strip(0), "\xFF");
  EXPECT_EQ(BlankGroup4Strip(7), "\xFF");
  EXPECT_EQ(BlankGroup4Strip(16), "\xFF\xFF\xFF");
  EXPECT_EQ(BlankGroup4Strip(-7), "\xFF");
  EXPECT_EQ(BlankGroup4Strip(-100), "");
  // As Group 4 data it is Rows white rows.
  for (int32_t rows : {1, 8, 9, 100}) {
    std::string strip = BlankGroup4Strip(rows);
    // 13 columns take two bytes per row, so out holds rows times 2 bytes and must stay all zero
    // after decoding.
    TOPLCCITTDecoder decoder(13, rows, 1, false, false, 1);
    TCCITTByteArray out(static_cast<size_t>(rows) * 2, 0), data(strip.begin(), strip.end());
    EXPECT_TRUE(decoder.DecodeGroup4(out, data)) << rows;
    EXPECT_EQ(out, TCCITTByteArray(out.size(), 0));
  }
}

// libtiff reads the containers: strips coded by tiffcp, wrapped here,
// decode through libtiff to the pixels tiffcp coded.
TEST(TIFFMakerAgainstLibtiff, WrappedStripsDecodeToTheOriginalPixels) {
  REQUIRE_PROGRAM("tiffcp");
  REQUIRE_PROGRAM("tiffinfo");
  REQUIRE_PROGRAM("tiffdump");
  REQUIRE_PROGRAM("convert");
  testsupport::ScratchDir scratch;
  const auto plain = scratch / "plain.tif";
  // A 301 x 37 image with shapes, made by ImageMagick.
  ASSERT_EQ(RunOracle({"convert", "-size", "301x37", "xc:white", "-fill", "black", "-draw", "circle 40,18 40,3",
                       "-draw", "rectangle 100,5 180,30", "-draw", "line 0,36 300,0", "-monochrome",
                       "pbm:" + (scratch / "plain.pbm").string()})
                .exitCode,
            0);
  ASSERT_EQ(RunOracle({"convert", "pbm:" + (scratch / "plain.pbm").string(), "-compress", "none",
                       "tif:" + plain.string()})
                .exitCode,
            0);
  // One strip.
  const auto strip = scratch / "strip.tif";
  // -r 1000 asks for more rows per strip than the image's 37, so the file holds one strip; each
  // uncompressed row is 301 bits padded to 38 bytes.
  ASSERT_EQ(RunOracle({"tiffcp", "-c", "none", "-r", "1000", plain.string(), strip.string()}).exitCode, 0);
  const std::string plainFile = testsupport::ReadFileBytes(strip);
  Directory plainDir = ReadDirectory(plainFile, false);
  const std::string pixels = plainFile.substr(plainDir.Entries[273].second, plainDir.Entries[279].second);
  ASSERT_EQ(pixels.size(), 37u * 38);
  // The container's photometric value follows the plain file's, so the bits libtiff decodes
  // compare equal to pixels byte for byte.
  const bool plainBlackIsZero = plainDir.Entries[262].second == 1;

  struct {
    const char* option;
    uint8_t kind;
    bool align;
  } const cases[] = {{"g4", 1, false},        {"g3:1d", 4, false}, {"g3:2d", 5, false},
                     {"g3:1d:fill", 4, true}, {"g3:2d:fill", 5, true}, {"lzw", 3, false}};
  for (const auto& c : cases) {
    for (int resolution : {0, 300}) {
      SCOPED_TRACE(std::string(c.option) + " resolution " + std::to_string(resolution));
      const auto coded = scratch / "coded.tif";
      // Each codec runs twice, without resolution tags and at 300 dpi. Only its strip bytes, found
      // through the coded file's offset and byte count, go into the maker, so every tag comes from
      // the maker alone.
      ASSERT_EQ(RunOracle({"tiffcp", "-c", c.option, "-r", "1000", plain.string(), coded.string()}).exitCode, 0);
      const std::string codedFile = testsupport::ReadFileBytes(coded);
      Directory codedDir = ReadDirectory(codedFile, false);
      TPDFTIFFMaker maker;
      maker.Data = codedFile.substr(codedDir.Entries[273].second, codedDir.Entries[279].second);
      maker.Columns = 301;
      maker.Rows = 37;
      maker.Kind = c.kind;
      maker.EncodedByteAlign = c.align;
      maker.BlackIsZero = plainBlackIsZero;
      maker.XResolution = maker.YResolution = resolution;
      const auto wrapped = scratch / "wrapped.tif";
      testsupport::WriteFileBytes(wrapped, Make(maker));

      auto info = RunOracle({"tiffinfo", "-D", wrapped.string()});
      EXPECT_EQ(info.exitCode, 0) << info.err;
      // tiffinfo -D decodes the whole strip, and any warning text on stderr fails the case.
      EXPECT_EQ(info.err, "");
      EXPECT_NE(info.out.find("Image Width: 301 Image Length: 37"), std::string::npos) << info.out;
      if (resolution) {
        EXPECT_NE(info.out.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info.out;
      }
      auto dump = RunOracle({"tiffdump", wrapped.string()});
      EXPECT_EQ(dump.exitCode, 0);
      // The single strip sits at offset 128 whatever the codec.
      EXPECT_NE(dump.out.find("StripOffsets (273) LONG (4) 1<128>"), std::string::npos) << dump.out;

      const auto decoded = scratch / "decoded.tif";
      // Copying with compression none makes libtiff decode the wrapped strip, and the result must
      // equal the original uncompressed pixels.
      auto copy = RunOracle({"tiffcp", "-c", "none", wrapped.string(), decoded.string()});
      ASSERT_EQ(copy.exitCode, 0) << copy.err;
      const std::string decodedFile = testsupport::ReadFileBytes(decoded);
      Directory decodedDir = ReadDirectory(decodedFile, false);
      EXPECT_EQ(decodedFile.substr(decodedDir.Entries[273].second, decodedDir.Entries[279].second), pixels);
    }
  }
}
