// The JBIG2 decoder on small hand-made streams: entropy decoders, segment
// handling, page assembly and hostile sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryJBIG2.h"

namespace {

using Bytes = TJBIG2ByteArray;

void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A segment header (short forms) followed by its data.
void Segment(Bytes& out, uint32_t number, int type, std::vector<uint8_t> refs, const Bytes& data,
             bool lengthKnown = true) {
  Put32(out, number);
  out.push_back(uint8_t(type));
  out.push_back(uint8_t(refs.size() << 5));
  for (uint8_t r : refs) out.push_back(r);
  out.push_back(1);  // page 1
  Put32(out, lengthKnown ? uint32_t(data.size()) : 0xFFFFFFFFu);
  out.insert(out.end(), data.begin(), data.end());
}

Bytes PageInfo(uint32_t w, uint32_t h, uint8_t flags = 0, uint16_t striping = 0) {
  Bytes d;
  Put32(d, w);
  Put32(d, h);
  Put32(d, 0);
  Put32(d, 0);
  d.push_back(flags);
  d.push_back(uint8_t(striping >> 8));
  d.push_back(uint8_t(striping));
  return d;
}

Bytes RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op) {
  Bytes d;
  Put32(d, w);
  Put32(d, h);
  Put32(d, x);
  Put32(d, y);
  d.push_back(op);
  return d;
}

// An MMR generic region whose rows are all white: one V0 code per row
// against the white row above.
Bytes WhiteMMRRegion(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op) {
  Bytes d = RegionInfo(w, h, x, y, op);
  d.push_back(0x01);  // MMR
  for (uint32_t i = 0; i < (h + 7) / 8; ++i) d.push_back(0xFF);
  return d;
}

}  // namespace

TEST(JBIG2Arithmetic, ReproducesTheStandardTestSequence) {
  const Bytes coded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D, 0xBB,
                       0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
  const Bytes expected = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
                          0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
  TStreamReader reader(coded);
  TArithmeticDecoder ad(&reader);
  TArithmeticDecoderStats stats(1);
  ad.Start();
  Bytes got;
  for (size_t i = 0; i < expected.size(); ++i) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte = (byte << 1) | ad.DecodeBit(stats, 0);
    got.push_back(uint8_t(byte));
  }
  EXPECT_EQ(got, expected);
}

// A context's entry carries its state's Qe beside the state and symbol:
// every state and symbol set reads back as set, with the Qe of table E.1,
// and an entry of 0 is state 0 with symbol 0.
TEST(JBIG2Arithmetic, EntriesCarryTheirStatesQe) {
  TArithmeticDecoderStats stats(2);
  EXPECT_EQ(stats.GetEntry(0), 0);
  EXPECT_EQ(JBIG2EntryQe(stats.Table[0]), int64_t(0x5601) << 16);
  for (int32_t state = 0; state < 47; ++state)
    for (int32_t symbol = 0; symbol < 2; ++symbol) {
      stats.SetEntry(1, (state << 1) | symbol);
      EXPECT_EQ(stats.GetEntry(1), (state << 1) | symbol);
      EXPECT_EQ(JBIG2EntryQe(stats.Table[1]), int64_t(kJBIG2QeTable[state].Qe) << 16) << state;
    }
}

TEST(JBIG2Arithmetic, MarkerStopsByteReadingAndStatisticsResize) {
  const Bytes coded = {0x12, 0xFF, 0x90, 0x55, 0x66};
  TStreamReader reader(coded);
  TArithmeticDecoder ad(&reader);
  TArithmeticDecoderStats stats(1);
  ad.Start();
  for (int i = 0; i < 200; ++i) ad.DecodeBit(stats, 0);
  EXPECT_EQ(ad.B, 0xFF);
  EXPECT_EQ(ad.B1, 0x90);
  EXPECT_EQ(reader.Position(), 3);  // never past the byte after the marker's 0xFF
  EXPECT_FALSE(reader.Overrun);

  ad.ResetIntStats(3);
  EXPECT_EQ(ad.IAIDStats->ContextSize, 16);
  ad.ResetGenericStats(1, nullptr);
  EXPECT_EQ(ad.GenericRegionStats->ContextSize, 1 << 13);
  TArithmeticDecoderStats previous(1 << 13);
  previous.SetEntry(5, 7);
  ad.ResetGenericStats(1, &previous);
  EXPECT_EQ(ad.GenericRegionStats->GetEntry(5), 7);
  ad.ResetRefinementStats(0, nullptr);
  EXPECT_EQ(ad.RefinementRegionStats->ContextSize, 1 << 13);
}

TEST(JBIG2Arithmetic, DataRunningOutIsNoticed) {
  const Bytes coded = {0x00, 0x00};
  TStreamReader reader(coded);
  TArithmeticDecoder ad(&reader);
  TArithmeticDecoderStats stats(512);
  ad.Start();
  TDecodeIntResult r;
  int rounds = 0;
  while (!ad.Exhausted() && !reader.Overrun && rounds < 100000) {
    ad.DecodeInt(stats, r);
    ++rounds;
  }
  EXPECT_LT(rounds, 100000);
}

namespace {

// Writes bits most significant first.
struct BitWriter {
  Bytes bytes;
  int used = 8;
  void Bit(int b) {
    if (used == 8) {
      bytes.push_back(0);
      used = 0;
    }
    if (b) bytes.back() |= uint8_t(0x80 >> used);
    ++used;
  }
  void Bits(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit(int((v >> i) & 1));
  }
  // Pads the current byte with zeros.
  void Align() { used = 8; }
  void Append(const Bytes& b) {
    Align();
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

// Encodes v with a table the way T.88 Annex B defines the coding; false when
// no line covers it.
bool Encode(const THuffmanTableArray& t, int64_t v, bool oob, BitWriter& w) {
  for (const THuffmanLine& l : t) {
    if (l.RangeLength == kHuffmanEnd) break;
    bool fits = false;
    uint64_t extra = 0;
    int extraBits = 0;
    if (l.RangeLength == kHuffmanOOB) {
      fits = oob;
    } else if (oob) {
      continue;
    } else if (l.RangeLength == kHuffmanLower) {
      fits = v <= l.RangeLow;
      extra = uint64_t(l.RangeLow - v);
      extraBits = 32;
    } else if (l.RangeLength == 32) {
      fits = v >= l.RangeLow;
      extra = uint64_t(v - l.RangeLow);
      extraBits = 32;
    } else {
      fits = v >= l.RangeLow && v < l.RangeLow + (int64_t(1) << l.RangeLength);
      extra = uint64_t(v - l.RangeLow);
      extraBits = l.RangeLength;
    }
    if (!fits) continue;
    w.Bits(uint32_t(l.Code), l.PrefixLength);
    w.Bits(extra, extraBits);
    return true;
  }
  return false;
}

}  // namespace

TEST(JBIG2Huffman, StandardTablesRoundTripAndAreComplete) {
  const size_t sizes[16] = {0, 5, 8, 10, 7, 9, 15, 16, 22, 23, 22, 14, 14, 14, 6, 14};
  for (int n = 1; n <= 15; ++n) {
    SCOPED_TRACE("table B." + std::to_string(n));
    const THuffmanTableArray& t = JBIG2StandardTable(n);
    EXPECT_EQ(t.size(), sizes[n]);
    // Every prefix code tree of the standard is full.
    double kraft = 0;
    for (const THuffmanLine& l : t)
      if (l.RangeLength != kHuffmanEnd) kraft += 1.0 / double(int64_t(1) << l.PrefixLength);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    // Each line's lowest and highest value, and out-of-band, survive a round trip.
    std::vector<std::pair<int64_t, bool>> values;
    for (const THuffmanLine& l : t) {
      if (l.RangeLength == kHuffmanEnd) break;
      if (l.RangeLength == kHuffmanOOB) {
        values.push_back({0, true});
      } else if (l.RangeLength == kHuffmanLower) {
        values.push_back({l.RangeLow, false});
        values.push_back({int64_t(l.RangeLow) - 100000, false});
      } else if (l.RangeLength == 32) {
        values.push_back({l.RangeLow, false});
        values.push_back({int64_t(l.RangeLow) + 100000, false});
      } else {
        values.push_back({l.RangeLow, false});
        values.push_back({int64_t(l.RangeLow) + (int64_t(1) << l.RangeLength) - 1, false});
      }
    }
    BitWriter w;
    for (const auto& [v, oob] : values) ASSERT_TRUE(Encode(t, v, oob, w)) << v;
    TStreamReader reader(w.bytes);
    THuffmanDecoder hd(&reader);
    for (const auto& [v, oob] : values) {
      TDecodeIntResult r;
      hd.DecodeInt(t, r);
      EXPECT_EQ(r.BooleanResult, !oob);
      if (!oob) {
        EXPECT_EQ(r.IntResult, v);
      }
    }
    EXPECT_FALSE(reader.Overrun);
  }
}

TEST(JBIG2Huffman, DocumentedCodes) {
  struct Case {
    int table;
    Bytes bits;
    bool valid;
    int64_t value;
  };
  const Case cases[] = {
      {1, {0x28}, true, 5},                           // 0 0101
      {2, {0xFC}, false, 0},                          // 111111: out-of-band
      {2, {0xF8, 0x00, 0x00, 0x00, 0x1C}, true, 82},  // 111110 then 32 bits of 7
  };
  for (const Case& c : cases) {
    TStreamReader reader(c.bits);
    THuffmanDecoder hd(&reader);
    TDecodeIntResult r;
    hd.DecodeInt(JBIG2StandardTable(c.table), r);
    EXPECT_EQ(r.BooleanResult, c.valid);
    if (c.valid) {
      EXPECT_EQ(r.IntResult, c.value);
    }
  }
  // Codes are assigned in order of prefix length, lines of equal length in order.
  const THuffmanTableArray built = THuffmanDecoder::BuildTable({{10, 2, 0, 0}, {11, 1, 0, 0}, {12, 0, 0, 0}, {13, 2, 0, 0}}, 4);
  ASSERT_EQ(built.size(), 4u);
  EXPECT_EQ(built[0].RangeLow, 11);
  EXPECT_EQ(built[0].Code, 0);
  EXPECT_EQ(built[1].Code, 2);
  EXPECT_EQ(built[2].Code, 3);
  EXPECT_EQ(built[3].RangeLength, kHuffmanEnd);
}

namespace {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

void Code(BitWriter& w, int table, int64_t v) { ASSERT_TRUE(Encode(JBIG2StandardTable(table), v, false, w)); }
void OutOfBand(BitWriter& w, int table) { ASSERT_TRUE(Encode(JBIG2StandardTable(table), 0, true, w)); }

}  // namespace

// A Huffman-coded dictionary refining one symbol of another: the refinement's
// arithmetic data starts at the byte after its size (BMSIZE), and the Huffman
// data goes on right after those BMSIZE bytes.
TEST(JBIG2SymbolDictionary, HuffmanRefinementDataFollowsItsSize) {
  // Dictionary 1: one 5 x 3 symbol, an uncompressed collective bitmap.
  const Bytes rows = {0xA8, 0x50, 0xF8};  // 10101, 01010, 11111
  BitWriter d1;
  Put16(d1.bytes, 0x0001);  // SD_HUFF; tables B.4, B.2, B.1, B.1
  Put32(d1.bytes, 1);       // exported
  Put32(d1.bytes, 1);       // new
  d1.used = 8;
  Code(d1, 4, 3);     // HCDH: height 3
  Code(d1, 2, 5);     // DW: width 5
  OutOfBand(d1, 2);   // end of the height class
  Code(d1, 1, 0);     // BMSIZE 0: stored uncompressed
  d1.Append(rows);
  Code(d1, 1, 0);     // exports: none, then one
  Code(d1, 1, 1);

  // Dictionary 2: one 6 x 3 symbol refined from the first with template 1.
  // The refinement data ends with the arithmetic coder's end marker.
  const Bytes refinement = {0x5B, 0x13, 0xC4, 0x9E, 0x71, 0xFF, 0xAC};
  const int64_t rdx = 1, rdy = -1;
  BitWriter d2;
  Put16(d2.bytes, 0x1003);  // SD_HUFF, SD_REF_AGG, SD_R_TEMPLATE 1: no refinement AT pixels
  Put32(d2.bytes, 1);
  Put32(d2.bytes, 1);
  d2.used = 8;
  Code(d2, 4, 3);     // HCDH
  Code(d2, 2, 6);     // DW
  Code(d2, 1, 1);     // REFAGGNINST 1
  d2.Bits(0, 1);      // symbol ID 0 in ceil(log2(1 + 1)) = 1 bit
  Code(d2, 15, rdx);  // RDX
  Code(d2, 15, rdy);  // RDY
  Code(d2, 1, int64_t(refinement.size()));  // BMSIZE
  d2.Append(refinement);
  OutOfBand(d2, 2);   // end of the height class
  Code(d2, 1, 1);     // exports: not the input symbol, then the new one
  Code(d2, 1, 1);

  Bytes s;
  Segment(s, 0, 48, {}, PageInfo(8, 8));
  Segment(s, 1, 0, {}, d1.bytes);
  Segment(s, 2, 0, {1}, d2.bytes);
  TJBIG2StreamDecoder sd;
  sd.DecodeJBIG2(s);
  const auto* first = static_cast<TSymbolDictionarySegment*>(sd.FindSegment(1));
  const auto* second = static_cast<TSymbolDictionarySegment*>(sd.FindSegment(2));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->Bitmaps.size(), 1u);
  const TJBIG2Bitmap& reference = *first->Bitmaps[0];
  EXPECT_EQ(Bytes(reference.Pixels.begin(), reference.Pixels.end()), Bytes({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
  ASSERT_EQ(second->Bitmaps.size(), 1u);
  const TJBIG2Bitmap& refined = *second->Bitmaps[0];
  ASSERT_EQ(refined.Width, 6);
  ASSERT_EQ(refined.Height, 3);

  // The same refinement decoded from the refinement data alone.
  TStreamReader reader(refinement);
  TArithmeticDecoder ad(&reader);
  THuffmanDecoder hd(&reader);
  TMMRDecoder mmr(&reader);
  TJBIG2BitmapFactory f;
  ad.ResetRefinementStats(1, nullptr);
  ad.Start();
  TJBIG2Bitmap* expected = f.CreateBitmap(6, 3, &ad, &hd, &mmr);
  expected->ReadGenericRefinementRegion(1, false, {0, 0}, {0, 0}, rdy, rdx, reference);
  EXPECT_EQ(refined.Pixels, expected->Pixels);
  EXPECT_NE(Bytes(expected->Pixels.begin(), expected->Pixels.end()), Bytes(18, 0));
}

// A Huffman-coded height class of zero-width symbols stored uncompressed has
// rows of no bytes: however tall the class, there is nothing to read.
TEST(JBIG2SymbolDictionary, TallClassOfEmptySymbolsIsQuick) {
  BitWriter d;
  Put16(d.bytes, 0x0001);  // SD_HUFF; tables B.4, B.2, B.1, B.1
  Put32(d.bytes, 1);       // exported
  Put32(d.bytes, 1);       // new
  d.used = 8;
  Code(d, 4, INT32_MAX);  // HCDH: the tallest height there is
  Code(d, 2, 0);          // DW: width 0
  OutOfBand(d, 2);        // end of the height class
  Code(d, 1, 0);          // BMSIZE 0: stored uncompressed, rows of no bytes
  d.Align();
  Code(d, 1, 0);          // exports: none, then one
  Code(d, 1, 1);

  Bytes s;
  Segment(s, 0, 48, {}, PageInfo(8, 8));
  Segment(s, 1, 0, {}, d.bytes);
  TJBIG2StreamDecoder sd;
  sd.DecodeJBIG2(s);
  const auto* dict = static_cast<TSymbolDictionarySegment*>(sd.FindSegment(1));
  ASSERT_TRUE(dict);
  ASSERT_EQ(dict->Bitmaps.size(), 1u);
  EXPECT_EQ(dict->Bitmaps[0]->Width, 0);
  EXPECT_EQ(dict->Bitmaps[0]->Height, INT32_MAX);
}

namespace {

// Generic region decoding read pixel by pixel: every context pixel through
// the bounds-checked GetPixel, in the bit order of the templates
// (T.88 6.2.5.3): the pixels to the left in the row, the adaptive pixels,
// then the rows above from right to left.
void ReferenceGenericRegion(TJBIG2Bitmap& bm, int templ, const int32_t (&ax)[4], const int32_t (&ay)[4],
                            const TJBIG2Bitmap* skip, bool tpgdon) {
  static constexpr int32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  TArithmeticDecoder& ad = *bm.ArithmeticDecoder;
  auto px = [&](int64_t x, int64_t y) -> uint32_t { return bm.GetPixel(x, y); };
  // Pixels of a row from x+to down to x+from, first bit most significant.
  auto run = [&](int64_t x, int64_t y, int from, int to) {
    uint32_t v = 0;
    for (int dx = from; dx <= to; ++dx) v = (v << 1) | px(x + dx, y);
    return v;
  };
  int ltp = 0;
  for (int32_t y = 0; y < bm.Height; ++y) {
    if (ad.Exhausted()) break;
    if (tpgdon) {
      ltp ^= ad.DecodeBit(*ad.GenericRegionStats, kSLTP[templ]);
      if (ltp) {
        bm.DuplicateRow(y, y - 1);
        continue;
      }
    }
    for (int32_t x = 0; x < bm.Width; ++x) {
      if (skip && skip->GetPixel(x, y)) {
        bm.Row(y)[x] = 0;
        continue;
      }
      auto at = [&](int i) { return px(int64_t(x) + ax[i], int64_t(y) + ay[i]); };
      uint32_t ctx;
      switch (templ) {
        case 0:
          ctx = run(x, y, -4, -1) | at(0) << 4 | run(x, y - 1, -2, 2) << 5 | at(1) << 10 | at(2) << 11 |
                run(x, y - 2, -1, 1) << 12 | at(3) << 15;
          break;
        case 1:
          ctx = run(x, y, -3, -1) | at(0) << 3 | run(x, y - 1, -2, 2) << 4 | run(x, y - 2, -1, 2) << 9;
          break;
        case 2:
          ctx = run(x, y, -2, -1) | at(0) << 2 | run(x, y - 1, -2, 1) << 3 | run(x, y - 2, -1, 1) << 7;
          break;
        default:
          ctx = run(x, y, -4, -1) | at(0) << 4 | run(x, y - 1, -3, 1) << 5;
          break;
      }
      bm.Row(y)[x] = uint8_t(ad.DecodeBit(*ad.GenericRegionStats, ctx));
    }
  }
}

}  // namespace

// Arithmetic-coded generic regions of every template, with adaptive pixels
// at their nominal places, at the edges of what the data can say, beyond the
// bitmap and in rows not decoded yet, on bitmaps from 1 to 70 pixels wide,
// with and without typical prediction and a skip map: the decoder gives the
// bits of a pixel-by-pixel reading of the same data.
TEST(JBIG2GenericRegion, MatchesAPixelByPixelReading) {
  struct AT {
    int32_t x[4], y[4];
  } const placements[] = {
      {{3, -3, 2, -2}, {-1, -1, -2, -2}},          // nominal template 0
      {{-1, -3, 2, -2}, {0, -1, -2, -2}},          // the pixel just decoded
      {{-128, 127, -1, 5}, {-128, -1, -128, -3}},  // the far ends
      {{0, 4, -7, 100}, {-1, -4, 0, -2}},          // above, far left, beyond the row
      {{2, -2, 0, 1}, {0, 1, 3, 0}},               // not decoded yet
      {{-70, 70, -3, 3}, {-2, -2, -1, -1}},        // as wide as the widest bitmap
  };
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 16);
  };
  int cases = 0, blackPixels = 0;
  for (int templ = 0; templ < 4; ++templ)
    for (const AT& at : placements)
      for (int32_t width : {1, 2, 3, 5, 8, 17, 70})
        for (int variant = 0; variant < 4; ++variant) {
          const bool tpgdon = variant & 1, useSkip = variant & 2;
          const int32_t height = 1 + (width * 7 + variant) % 23;
          Bytes data(size_t(width * height / 4 + 8));
          for (auto& b : data) b = next() & (variant ? 0xFF : 0x5A);
          TJBIG2BitmapFactory f;
          TJBIG2Bitmap* skip = f.CreateBitmap(width, height, nullptr, nullptr, nullptr);
          for (auto& p : skip->Pixels) p = (next() & 7) == 0;
          TJBIG2SmallintArray atx, aty;
          int32_t ax[4], ay[4];
          for (int i = 0; i < 4; ++i) {
            atx.push_back(int16_t(at.x[i]));
            aty.push_back(int16_t(at.y[i]));
            ax[i] = at.x[i];
            ay[i] = at.y[i];
          }

          TStreamReader reader(data), referenceReader(data);
          TArithmeticDecoder ad(&reader), referenceAd(&referenceReader);
          THuffmanDecoder hd(&reader);
          TMMRDecoder mmr(&reader);
          for (TArithmeticDecoder* d : {&ad, &referenceAd}) {
            d->ResetGenericStats(templ, nullptr);
            d->Start();
          }
          TJBIG2Bitmap* decoded = f.CreateBitmap(width, height, &ad, &hd, &mmr);
          TJBIG2Bitmap* expected = f.CreateBitmap(width, height, &referenceAd, &hd, &mmr);
          // Rows below the one being decoded hold something already (a
          // skipped pixel is 0, so only without a skip map).
          if (!useSkip)
            for (size_t i = 0; i < decoded->Pixels.size(); ++i) decoded->Pixels[i] = expected->Pixels[i] = i % 3 == 0;
          decoded->ReadBitmap(false, templ, 0, aty, atx, skip, useSkip, tpgdon);
          ReferenceGenericRegion(*expected, templ, ax, ay, useSkip ? skip : nullptr, tpgdon);
          ASSERT_EQ(decoded->Pixels, expected->Pixels)
              << "template " << templ << ", AT " << at.x[0] << "," << at.y[0] << ", width " << width << ", variant "
              << variant;
          ++cases;
          for (uint8_t p : decoded->Pixels) blackPixels += p;
        }
  EXPECT_EQ(cases, 4 * 6 * 7 * 4);
  EXPECT_GT(blackPixels, 1000);
}

TEST(JBIG2MMR, CodesAndSkip) {
  const Bytes data = {0x1C, 0x00, 0x00};  // 0001 pass, 1 V0, 1 V0, 0000... invalid
  TStreamReader reader(data);
  TMMRDecoder mmr(&reader);
  mmr.Reset();
  mmr.SkipTo(0);
  EXPECT_EQ(reader.Position(), 0);
  EXPECT_EQ(mmr.Get2DCode(), 0);
  EXPECT_EQ(mmr.Get2DCode(), 2);
  EXPECT_EQ(mmr.Get2DCode(), 2);
  EXPECT_EQ(mmr.Get2DCode(), 0);  // 0000000: invalid, nothing consumed
  EXPECT_EQ(mmr.BufferLength, 10);
  const Bytes runs = {0x35, 0x0D, 0xC0};  // white 0 (00110101), black 0 (0000110111)
  TStreamReader r2(runs);
  TMMRDecoder m2(&r2);
  EXPECT_EQ(m2.GetWhiteCode(), 0);
  EXPECT_EQ(m2.GetBlackCode(), 0);
}

TEST(JBIG2Bitmap, CombineOperatorsAndBounds) {
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* target = f.CreateBitmap(2, 1, nullptr, nullptr, nullptr);
  TJBIG2Bitmap* source = f.CreateBitmap(2, 1, nullptr, nullptr, nullptr);
  source->SetPixel(1, 0, 1);
  target->SetPixel(1, 0, 1);
  const int expected[5][2] = {{0, 1}, {0, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int op = 0; op < 5; ++op) {
    target->Clear(0);
    target->SetPixel(1, 0, 1);
    target->Combine(*source, 0, 0, op);
    EXPECT_EQ(target->GetPixel(0, 0), expected[op][0]) << op;
    EXPECT_EQ(target->GetPixel(1, 0), expected[op][1]) << op;
  }
  target->Combine(*source, -5, 7, 0);  // entirely outside: nothing happens
  EXPECT_EQ(target->GetPixel(-1, 0), 0);
  target->SetPixel(5, 5, 1);
  EXPECT_THROW(f.CreateBitmap(100000, 100000, nullptr, nullptr, nullptr), EJBIG2Error);
}

TEST(JBIG2Stream, PageWithOneImmediateRegion) {
  Bytes s;
  Segment(s, 0, 48, {}, PageInfo(16, 8, 0x04));  // default pixel 1
  Segment(s, 1, 38, {}, WhiteMMRRegion(4, 3, 2, 1, 4));  // REPLACE with white
  Segment(s, 2, 49, {}, {});
  TOPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(s));
  ASSERT_EQ(d.Width, 16);
  ASSERT_EQ(d.Height, 8);
  Bytes line;
  for (int y = 0; y < 8; ++y) {
    ASSERT_TRUE(d.GetScanline(y, line));
    for (int x = 0; x < 16; ++x) EXPECT_EQ(line[size_t(x)], (x >= 2 && x < 6 && y >= 1 && y < 4) ? 0 : 1);
  }
  EXPECT_FALSE(d.GetScanline(8, line));
  EXPECT_EQ(line, Bytes(16, 0));
  EXPECT_TRUE(d.GetScanline(0, line));
  EXPECT_EQ(line, Bytes(16, 1));

  // The same stream behind a JBIG2 file header (sequential, one page).
  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
  Put32(file, 1);
  file.insert(file.end(), s.begin(), s.end());
  TOPLJBIG2Decoder f;
  ASSERT_TRUE(f.Decode(file));
  Bytes fileLine;
  for (int y = 0; y < 8; ++y) {
    ASSERT_TRUE(f.GetScanline(y, fileLine));
    ASSERT_TRUE(d.GetScanline(y, line));
    EXPECT_EQ(fileLine, line);
  }
}

TEST(JBIG2Stream, TruncatedAndShortStreams) {
  Bytes s;
  Segment(s, 0, 48, {}, PageInfo(16, 8, 0x04));
  Segment(s, 1, 38, {}, WhiteMMRRegion(4, 3, 2, 1, 4));
  for (size_t cut = 20; cut < s.size(); ++cut) {
    TOPLJBIG2Decoder d;
    ASSERT_NO_THROW(d.Decode(Bytes(s.begin(), s.begin() + long(cut)))) << cut;
  }
  // Shorter than a file header: read from byte 0, no page, an error.
  for (size_t n = 1; n < 8; ++n) {
    TOPLJBIG2Decoder d;
    EXPECT_THROW(d.Decode(Bytes(n, 0x30)), EJBIG2Error);
  }
  TOPLJBIG2Decoder empty;
  EXPECT_FALSE(empty.Decode({}));
}

TEST(JBIG2Stream, HugePageIsRefusedAtOnce) {
  Bytes s;
  Segment(s, 0, 48, {}, PageInfo(100000, 100000));
  EXPECT_LE(s.size(), 32u);
  TOPLJBIG2Decoder d;
  EXPECT_THROW(d.Decode(s), EJBIG2Error);

  // A long-form referred-to count far beyond the data is treated as truncation.
  Bytes t;
  Segment(t, 0, 48, {}, PageInfo(8, 8));
  Put32(t, 1);
  t.push_back(38);
  t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  TOPLJBIG2Decoder e;
  EXPECT_TRUE(e.Decode(t));
}

// A text region strip whose symbol offsets never end keeps decoding
// instances from very little data; each instance is charged for its
// integers, so the work budget ends such a stream quickly.
TEST(JBIG2TextRegion, EndlessStripIsChargedForItsInstances) {
  const Bytes globals = {0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x20};
  const Bytes page = {
      0x00, 0x00, 0x00, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x26, 0x00, 0x01, 0x10, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x60, 0xB0, 0x01, 0x5D, 0x00,
      0x01, 0x2B, 0x00, 0x00, 0x44, 0x40, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x10, 0x95, 0x72, 0x75, 0xFE, 0xAC,
      0x0F};
  struct BudgetGuard {
    int64_t saved = TJBIG2BitmapFactory::PixelBudget;
    ~BudgetGuard() { TJBIG2BitmapFactory::PixelBudget = saved; }
  } guard;
  TJBIG2BitmapFactory::PixelBudget = int64_t(1) << 18;
  TOPLJBIG2Decoder d;
  try {
    d.DecodeWithGlobals(page, globals);
    ADD_FAILURE() << "the strip was decoded without reaching the work bound";
  } catch (const EJBIG2Error& e) {
    // The bitmaps stay far below the pixel budget: only the work charged
    // for the instances can end the stream.
    EXPECT_EQ(e.Message(), "JBIG2 data asks for too much work");
  }
}

TEST(JBIG2Stream, StripedPageOfUnknownHeightGrows) {
  Bytes s;
  Segment(s, 0, 48, {}, PageInfo(8, 0xFFFFFFFF, 0, 0x8040));
  Bytes probe = s;
  {
    TJBIG2StreamDecoder sd;
    sd.DecodeJBIG2(probe);
    EXPECT_EQ(sd.PageAsBitmap()->Height, 64);
  }
  Segment(s, 1, 38, {}, WhiteMMRRegion(8, 10, 0, 100, 2));
  Bytes eos;
  Put32(eos, 149);
  Segment(s, 2, 50, {}, eos);
  // A region of unknown length whose height comes from the row count.
  Bytes g = RegionInfo(8, 0xFFFFFFFF, 0, 150, 0);
  g.push_back(0x01);
  g.insert(g.end(), {0xFF, 0x00, 0x00});
  Put32(g, 5);
  Segment(s, 3, 38, {}, g, false);
  Segment(s, 4, 49, {}, {});
  TOPLJBIG2Decoder d;
  ASSERT_TRUE(d.Decode(s));
  EXPECT_EQ(d.Height, 155);
}

// Pages read one after another on one thread, each on the memory of the
// page before once that is done with: pixels a page before left anywhere
// (rows of default pixel 1 around a region) never show on the next page,
// whatever its width, default pixel or growth past its first height.
TEST(JBIG2Stream, PagesReadInTurnStartClean) {
  struct TRegion {
    uint32_t X, Y, W, H;
  };
  struct TPage {
    uint32_t Width, Height;  // 0xFFFFFFFF: grows stripe by stripe
    uint8_t Flags;           // 0x04: default pixel 1
    std::vector<TRegion> Regions;
    int32_t ReadHeight;
  } const pages[] = {
      {1024, 600, 0x04, {{0, 10, 16, 5}, {0, 560, 16, 10}}, 600},
      {1000, 600, 0x00, {{500, 10, 16, 5}}, 600},
      {1000, 600, 0x04, {{0, 574, 16, 10}}, 600},
      {1024, 0xFFFFFFFF, 0x00, {{100, 560, 16, 10}}, 570},
      {1024, 600, 0x00, {{0, 0, 8, 600}}, 600},
  };
  for (const TPage& page : pages) {
    SCOPED_TRACE(testing::Message() << page.Width << " x " << int64_t(int32_t(page.Height)));
    Bytes s;
    Segment(s, 0, 48, {}, PageInfo(page.Width, page.Height, page.Flags, page.Height == 0xFFFFFFFF ? 0x8000 | 520 : 0));
    uint32_t number = 1;
    for (const TRegion& r : page.Regions) Segment(s, number++, 38, {}, WhiteMMRRegion(r.W, r.H, r.X, r.Y, 4));
    Segment(s, number, 49, {}, {});
    TOPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(s));
    ASSERT_EQ(d.Height, page.ReadHeight);
    Bytes line;
    for (int32_t y = 0; y < d.Height; ++y) {
      ASSERT_TRUE(d.GetScanline(y, line));
      for (int32_t x = 0; x < d.Width; ++x) {
        bool inRegion = false;
        for (const TRegion& r : page.Regions)
          inRegion = inRegion || (uint32_t(x) - r.X < r.W && uint32_t(y) - r.Y < r.H);
        ASSERT_EQ(line[size_t(x)], inRegion ? 0 : page.Flags >> 2) << x << ", " << y;
      }
    }
  }
}

TEST(JBIG2Flags, FieldsByName) {
  TTextRegionFlags f;
  f.SetValue(0x7C00 | 0x8000 | 0x0030);  // SB_DS_OFFSET -1, SB_R_TEMPLATE 1, REF_CORNER 3
  EXPECT_EQ(f.GetFlagValue("SB_DS_OFFSET"), -1);
  EXPECT_EQ(f.GetFlagValue("SB_R_TEMPLATE"), 1);
  EXPECT_EQ(f.GetFlagValue("REF_CORNER"), 3);
  EXPECT_EQ(f.GetFlagValue("NO_SUCH_FLAG"), 0);
  THalftoneRegionFlags h;
  h.SetValue(0xF8);
  EXPECT_EQ(h.GetFlagValue("H_COMB_OP"), 7);
  EXPECT_EQ(h.GetFlagValue("H_DEF_PIXEL"), 1);
  EXPECT_EQ(h.GetFlagValue("H_ENABLE_SKIP"), 1);
}

TEST(JBIG2GenericRegion, DataEndingWithoutItsRowCountFillsThePageOrOneStripe) {
  // An MMR region of height "not given" and unknown data length: sixteen
  // white rows, then the data ends with or without the end sequence but
  // never with the row count. The region reaches down to the bottom of a
  // page of known height, or over one stripe (16 rows) of a page whose
  // height is not given.
  struct Case {
    const char* name;
    uint32_t pageHeight, regionY;
    bool endSequence;
    int height;
  } cases[] = {
      {"striped page, end sequence", 0xFFFFFFFFu, 0, true, 16},
      {"striped page, data cut short", 0xFFFFFFFFu, 0, false, 16},
      {"page of known height", 20, 4, true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes s;
    Segment(s, 0, 48, {}, PageInfo(8, c.pageHeight, 0x04, 0x8010));  // default pixel 1
    Bytes g = RegionInfo(8, 0xFFFFFFFFu, 0, c.regionY, 4);          // REPLACE
    g.push_back(0x01);                                               // MMR
    g.insert(g.end(), {0xFF, 0xFF});                                 // sixteen V0 rows
    if (c.endSequence) g.insert(g.end(), {0x00, 0x00});
    Segment(s, 1, 38, {}, g, false);
    TOPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(s));
    ASSERT_EQ(d.Width, 8);
    ASSERT_EQ(d.Height, c.height);
    Bytes line;
    for (int y = 0; y < c.height; ++y) {
      ASSERT_TRUE(d.GetScanline(y, line));
      EXPECT_EQ(line, Bytes(8, y < int(c.regionY) ? 1 : 0)) << "row " << y;
    }
  }
}

// A generic region drawn on the page at once reaches the page row by row,
// the page one bit a pixel: the page holds what the same region decoded
// whole and combined pixel by pixel gives. Every template; for template 0
// adaptive pixels nominal, further up and on the row being decoded; pages
// of either default pixel with a region drawn before; every operator;
// regions at columns in and across bytes, past the page's edges, with and
// without typical prediction.
TEST(JBIG2GenericRegion, DrawnOnThePageRowByRowAsWhole) {
  struct AT {
    int8_t x[4], y[4];
  } const placements[] = {
      {{3, -3, 2, -2}, {-1, -1, -2, -2}},
      {{-1, 4, -7, 2}, {-5, -1, -4, -3}},
      {{-1, -3, 2, -2}, {0, -1, -2, -2}},
  };
  struct Place {
    int32_t x, y, width, height;
  } const places[] = {{0, 0, 21, 9}, {13, -2, 40, 8}, {-5, 3, 16, 30}};
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 16);
  };
  constexpr int32_t pageW = 37, pageH = 17;
  int cases = 0;
  for (int templ = 0; templ < 4; ++templ)
    for (const AT& at : placements)
      for (const Place& p : places)
        for (int variant = 0; variant < 10 && (templ == 0 || &at == placements); ++variant) {
          const int op = variant % 5, fill = variant / 5;
          const bool tpgdon = (op + fill) % 2 == 1;
          Bytes region = RegionInfo(uint32_t(p.width), uint32_t(p.height), uint32_t(p.x), uint32_t(p.y), uint8_t(op));
          region.push_back(uint8_t(templ << 1 | (tpgdon ? 8 : 0)));
          TJBIG2SmallintArray atx, aty;
          for (int i = 0; i < (templ == 0 ? 4 : 1); ++i) {
            region.insert(region.end(), {uint8_t(at.x[i]), uint8_t(at.y[i])});
            atx.push_back(at.x[i]);
            aty.push_back(at.y[i]);
          }
          Bytes coded(size_t(p.width * p.height / 6 + 4));
          for (auto& b : coded) b = next();
          region.insert(region.end(), coded.begin(), coded.end());
          Bytes s;
          Segment(s, 0, 48, {}, PageInfo(pageW, pageH, uint8_t(fill << 2)));
          Segment(s, 1, 38, {}, WhiteMMRRegion(6, 4, 30, 11, 4));  // drawn before: white on the page
          Segment(s, 2, 38, {}, region);
          TOPLJBIG2Decoder d;
          ASSERT_TRUE(d.Decode(s));

          // The region whole, then every pixel combined onto a page of bytes.
          TStreamReader reader(coded);
          TArithmeticDecoder ad(&reader);
          THuffmanDecoder hd(&reader);
          TMMRDecoder mmr(&reader);
          ad.ResetGenericStats(templ, nullptr);
          ad.Start();
          TJBIG2BitmapFactory f;
          TJBIG2Bitmap* whole = f.CreateBitmap(p.width, p.height, &ad, &hd, &mmr);
          whole->ReadBitmap(false, templ, 0, aty, atx, nullptr, false, tpgdon);
          std::vector<Bytes> page(pageH, Bytes(pageW, uint8_t(fill)));
          for (int y = 11; y < 15; ++y)
            for (int x = 30; x < 36; ++x) page[size_t(y)][size_t(x)] = 0;
          for (int32_t j = 0; j < p.height; ++j)
            for (int32_t i = 0; i < p.width; ++i) {
              const int32_t x = p.x + i, y = p.y + j;
              if (x < 0 || y < 0 || x >= pageW || y >= pageH) continue;
              uint8_t& t = page[size_t(y)][size_t(x)];
              const uint8_t v = whole->GetPixel(i, j);
              t = op == 0 ? t | v : op == 1 ? t & v : op == 2 ? t ^ v : op == 3 ? uint8_t(t == v) : v;
            }
          Bytes line;
          for (int32_t y = 0; y < pageH; ++y) {
            ASSERT_TRUE(d.GetScanline(y, line));
            ASSERT_EQ(line, page[size_t(y)]) << "template " << templ << ", AT y " << int(at.y[0]) << ", region at "
                                             << p.x << "," << p.y << ", variant " << variant << ", row " << y;
          }
          ++cases;
        }
  EXPECT_EQ(cases, (3 + 3) * 3 * 10);
}

// A page one bit a pixel combines a region of bytes as a page of bytes
// does: every operator, either default pixel, at every column offset in a
// byte, across the edges; and sets and reads single pixels.
TEST(JBIG2Bitmap, PackedPageCombinesAsBytes) {
  for (uint8_t fill : {0, 1})
    for (int op = 0; op < 5; ++op)
      for (int64_t x = -9; x <= 20; ++x) {
        TJBIG2BitmapFactory f;
        TJBIG2Bitmap* packed = f.CreateBitmap(27, 4, nullptr, nullptr, nullptr, true);
        TJBIG2Bitmap* bytes = f.CreateBitmap(27, 4, nullptr, nullptr, nullptr);
        TJBIG2Bitmap* source = f.CreateBitmap(19, 3, nullptr, nullptr, nullptr);
        for (size_t i = 0; i < source->Pixels.size(); ++i) source->Pixels[i] = (i * 7 + size_t(x + 9)) % 5 < 2;
        for (TJBIG2Bitmap* b : {packed, bytes}) {
          b->Fill = fill;
          b->Combine(*source, 2, 3, 2);  // a row drawn on before
          b->Combine(*source, x, 1, op);
        }
        EXPECT_EQ(packed->SetTop, bytes->SetTop);
        EXPECT_EQ(packed->SetBottom, bytes->SetBottom);
        for (int32_t y = 0; y < 4; ++y)
          for (int32_t px = 0; px < 27; ++px) {
            const bool set = y >= bytes->SetTop && y < bytes->SetBottom;
            ASSERT_EQ(set ? packed->GetPixel(px, y) : fill, set ? bytes->GetPixel(px, y) : fill)
                << "fill " << int(fill) << ", op " << op << ", x " << x << " at " << px << "," << y;
          }
      }
  TJBIG2BitmapFactory f;
  TJBIG2Bitmap* b = f.CreateBitmap(11, 2, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(b->RowBytes, 2);
  b->SetPixel(9, 1, 1);
  b->SetPixel(11, 1, 1);  // outside: nothing happens
  EXPECT_EQ(b->Pixels, TJBIG2PixelArray({0, 0, 0, 0x40}));
  EXPECT_EQ(b->GetPixel(9, 1), 1);
  b->SetPixel(9, 1, 0);
  EXPECT_EQ(b->GetPixel(9, 1), 0);
}
