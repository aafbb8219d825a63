// CCITT decoder on small hand-coded streams: row ends, EOL handling, byte
// alignment, uncompressed mode, the error messages, and damaged parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryCCITT.h"
#include "Rtl.h"

namespace {

// Packs a string of '0' and '1' (other characters ignored) into bytes, most
// significant bit first, padding the last byte with 0 bits.
TCCITTByteArray Bits(const std::string& text) {
  TCCITTByteArray out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

TCCITTByteArray Reversed(TCCITTByteArray data) {
  for (auto& b : data) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    b = r;
  }
  return data;
}

// Codes used below.
const std::string EOL = "000000000001";
const std::string W0 = "00110101", W2 = "0111", W3 = "1000", W4 = "1011", W8 = "10011";
const std::string B0 = "0000110111", B5 = "0011", B6 = "0010", B8 = "000101";
const std::string Pass = "0001", Horiz = "001", V0 = "1", VR3 = "0000011", VL3 = "0000010";
const std::string Ext = "0000001";

struct Result {
  bool Ok;
  TCCITTByteArray Out;
};

// Every operation is run twice, into one output array and row by row
// through a sink; both must give the same rows and the same result.
template <typename Whole, typename ByRows>
Result BothWays(int32_t columns, int32_t rows, Whole whole, ByRows byRows) {
  const size_t rowBytes = static_cast<size_t>((columns + 7) / 8);
  Result result{false, TCCITTByteArray(static_cast<size_t>(rows) * rowBytes, 0)};
  result.Ok = whole(result.Out);
  TCCITTByteArray assembled(result.Out.size(), 0);
  int64_t next = 0;
  bool inOrder = true;
  const bool ok = byRows([&](int64_t row, const uint8_t* bits) {
    inOrder = inOrder && row == next++ && row < rows;
    if (row >= 0 && row < rows) std::copy(bits, bits + rowBytes, assembled.begin() + row * rowBytes);
  });
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ok, result.Ok);
  // A failed Group 4 operation clears its output array; the rows it handed
  // over before the failure are of no use either.
  if (ok) {
    EXPECT_EQ(assembled, result.Out);
  }
  return result;
}

Result OneD(int32_t columns, int32_t rows, const TCCITTByteArray& data, bool align = false, int32_t fillOrder = 1) {
  TOPLCCITTDecoder d(columns, rows, fillOrder, align, false, 1);
  return BothWays(
      columns, rows, [&](TCCITTByteArray& out) { return d.DecodeGroup3OneD(out, data); },
      [&](const TOPLCCITTDecoder::TRowSink& sink) { return d.DecodeGroup3OneD(data, sink); });
}

Result Group4(int32_t columns, int32_t rows, const TCCITTByteArray& data, bool align = false,
              int32_t rowFactor = 1) {
  TOPLCCITTDecoder d(columns, rows, 1, align, false, rowFactor);
  return BothWays(
      columns, rows, [&](TCCITTByteArray& out) { return d.DecodeGroup4(out, data); },
      [&](const TOPLCCITTDecoder::TRowSink& sink) { return d.DecodeGroup4(data, sink); });
}

TCCITTByteArray TwoD(int32_t columns, int32_t rows, const TCCITTByteArray& data, bool fillBits = false,
                     int32_t fillOrder = 1) {
  TOPLCCITTDecoder d(columns, rows, fillOrder, false, fillBits, 1);
  // Damaged data raises the same error both ways.
  std::string rowsError;
  try {
    d.DecodeGroup3TwoD(data, [](int64_t, const uint8_t*) {});
  } catch (const EInvalidOperation& e) {
    rowsError = e.Message();
  }
  try {
    return BothWays(
               columns, rows,
               [&](TCCITTByteArray& out) {
                 d.DecodeGroup3TwoD(out, data);
                 return true;
               },
               [&](const TOPLCCITTDecoder::TRowSink& sink) {
                 d.DecodeGroup3TwoD(data, sink);
                 return true;
               })
        .Out;
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(rowsError, e.Message());
    throw;
  }
}

using Bytes = TCCITTByteArray;

}  // namespace

TEST(CCITTOneD, RowsDecodeWithAndWithoutLeadingEOL) {
  // A white 8 alone is one white row.
  EXPECT_EQ(OneD(8, 1, Bits(W8)).Ok, true);
  EXPECT_EQ(OneD(8, 1, Bits(W8)).Out, Bytes{0x00});
  // White 3, black 5; then a black row (white 0, black 8); EOLs optional,
  // also with fill bits in front of them.
  const std::string row0 = W3 + B5, row1 = W0 + B8;
  for (const std::string& data : {row0 + row1, EOL + row0 + EOL + row1, "0000" + EOL + row0 + "000" + EOL + row1}) {
    SCOPED_TRACE(data);
    Result r = OneD(8, 2, Bits(data));
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Out, (Bytes{0x1F, 0xFF}));
  }
  // Data after the last row (an RTC, garbage) is ignored.
  Result r = OneD(8, 1, Bits(row0 + EOL + EOL + "1011011"));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, Bytes{0x1F});
}

TEST(CCITTOneD, ByteAlignedRowsIgnoreTheirFillBits) {
  // Rows start on byte boundaries; the bits in between are not read.
  Result r = OneD(8, 3, Bits(W8 + "111" + W0 + B8 + "11" + W3 + B5 + "1010"), true);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x00, 0xFF, 0x1F}));
}

TEST(CCITTOneD, EOLWhereWhiteIsExpectedFailsTheRest) {
  // Row 1 is a white 2 followed by EOL where black is expected; row 2 is
  // black. Row 3 finds only 0 bits (the data ends), which read as an EOL
  // where white is expected: failure, row 3 stays white.
  Result r = OneD(8, 4, Bits(W3 + B5 + EOL + W2 + EOL + W0 + B8));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x1F, 0x00, 0xFF, 0x00}));
  // An EOL inside a row where its next white run should follow.
  r = OneD(8, 2, Bits(W3 + B5 + EOL + W3 + "11" + EOL + W3));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x1F, 0x18}));
}

TEST(CCITTOneD, EOLWhereBlackIsExpectedEndsOnlyThatRow) {
  // White 2 then EOL: the row ends white, the next row decodes normally.
  for (const char* fill : {"", "0", "0000"}) {
    SCOPED_TRACE(fill);
    Result r = OneD(8, 3, Bits(W2 + fill + EOL + W3 + B5 + EOL + W0 + B8));
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Out, (Bytes{0x00, 0x1F, 0xFF}));
  }
}

TEST(CCITTOneD, EveryPixelChangingAndRunsPastTheRowEnd) {
  // Columns 4, black white black white: white 0, then runs of 1. The row
  // needs Columns + 2 changing elements.
  const std::string W1 = "000111", B1 = "010";
  Result r = OneD(4, 2, Bits(W0 + B1 + W1 + B1 + W1 + EOL + W1 + B1 + W1 + B1));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0xA0, 0x50}));
  // A black run past the row end is drawn up to the row end only.
  r = OneD(3, 2, Bits(W2 + B8 + EOL + W0 + B5));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x20, 0xE0}));
}

TEST(CCITTOneD, ZeroLengthRunsCannotOverrunTheElementList) {
  // Endless pairs of 0-length runs record nothing sensible; the row is
  // damaged and decoding fails instead of writing past the list.
  std::string data;
  for (int i = 0; i < 200; ++i) data += W0 + B0;
  data += W8;
  EXPECT_FALSE(OneD(8, 1, Bits(data)).Ok);
}

TEST(CCITTOneD, FillOrderTwoReadsBytesFromTheLeastSignificantBit) {
  const TCCITTByteArray data = Bits(W3 + B5 + EOL + W0 + B8);
  Result r = OneD(8, 2, Reversed(data), false, 2);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x1F, 0xFF}));
  EXPECT_FALSE(OneD(8, 2, data, false, 3).Ok);
}

TEST(CCITTTwoD, MixedRowsSkipWhateverStandsBeforeEachEOL) {
  // Row 0 one-dimensional (white 8), then garbage, then a two-dimensional
  // row: horizontal white 2 black 6, then a row copying it by V0 V0.
  const std::string data = EOL + "1" + W8 + "101" + EOL + "0" + Horiz + W2 + B6 + "11" + EOL + "0" + V0 + V0;
  EXPECT_EQ(TwoD(8, 3, Bits(data)), (Bytes{0x00, 0x3F, 0x3F}));
  // Fill bits before each EOL so that it ends on a byte boundary.
  std::string filled;
  auto eol = [&filled](const std::string& tag) {
    while ((filled.size() + 12) % 8 != 0) filled += "0";
    filled += EOL + tag;
  };
  eol("1");
  filled += W8;
  eol("0");
  filled += Horiz + W2 + B6;
  eol("0");
  filled += V0 + V0;
  EXPECT_EQ(TwoD(8, 3, Bits(filled), true), (Bytes{0x00, 0x3F, 0x3F}));
  EXPECT_EQ(TwoD(8, 3, Bits(filled), false), (Bytes{0x00, 0x3F, 0x3F}));
  // A first EOL that does not end on a byte boundary switches fill bits off.
  EXPECT_EQ(TwoD(8, 3, Bits(data), true), (Bytes{0x00, 0x3F, 0x3F}));
  // FillOrder 2.
  EXPECT_EQ(TwoD(8, 3, Reversed(Bits(data)), false, 2), (Bytes{0x00, 0x3F, 0x3F}));
}

TEST(CCITTTwoD, FailuresRaiseWithTheirMessages) {
  struct Case {
    const char* name;
    std::string data;
    bool fillBits;
    int32_t fillOrder;
    const char* message;
  } const cases[] = {
      {"no EOL", W8 + W8, false, 1, "EOL not found"},
      {"first tag 0", EOL + "0" + V0, false, 1, "First scanline must be 1D encoded."},
      {"extension in a 2-D row", EOL + "1" + W8 + EOL + "0" + Ext + "111", false, 1,
       "Invalid code encountered while decoding 2D group 3 compressed data."},
      {"invalid mode code", EOL + "1" + W8 + EOL + "0" + "0000000" + "1", false, 1,
       "Invalid code encountered while decoding 2D group 3 compressed data."},
      {"EOL in a horizontal white run", EOL + "1" + W8 + EOL + "0" + Horiz + EOL, false, 1,
       "EOL code word encountered in White run."},
      {"EOL in a horizontal black run", EOL + "1" + W8 + EOL + "0" + Horiz + W2 + EOL, false, 1,
       "EOL code word encountered in Black run."},
      {"invalid white code", EOL + "1" + W8 + EOL + "0" + Horiz + "000000001" + "111", false, 1,
       "Invalid code encountered."},
      {"second EOL not on a byte boundary", "0000" + EOL + "1" + W8 + EOL + "0" + V0, true, 1,
       "0 bits expected before EOL"},
      {"fill order 0", EOL + "1" + W8, false, 0, "tag must be either 1 or 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TwoD(8, 2, Bits(c.data), c.fillBits, c.fillOrder);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(CCITTGroup4, RowsThenEOFBAndShortData) {
  // Row 0: horizontal white 2 black 6; row 1: V0 V0 (the same); EOFB.
  const std::string rows = Horiz + W2 + B6 + V0 + V0;
  Result r = Group4(8, 2, Bits(rows + EOL + EOL));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x3F, 0x3F}));
  // One row more than the data holds: False, the decoded rows stay.
  r = Group4(8, 3, Bits(rows + EOL + EOL));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x3F, 0x3F, 0x00}));
  // Pass mode. Row 0: white 2, black 3, then V0 to the end. Row 1: V0 turns
  // black at 2, pass draws black on to b2 = 8. Row 2: pass while white
  // skips to b2 without drawing, then V0.
  const std::string B3 = "10";
  r = Group4(8, 3, Bits(Horiz + W2 + B3 + V0 + V0 + Pass + Pass));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x38, 0x3F, 0x00}));
}

TEST(CCITTGroup4, ByteAlignedRows) {
  // Every row starts on a byte boundary; the bits between rows may be anything.
  Result r = Group4(8, 3, Bits(Horiz + W0 + B8 + "1111111" + V0 + V0 + "101010" + V0 + V0), true);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0xFF, 0xFF, 0xFF}));
  // A run of 1 bits is a series of V0 codes: white rows.
  r = Group4(8, 5, Bits("11111111"), false);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, Bytes(5, 0));
}

TEST(CCITTGroup4, InvalidExtensionClearsTheWholeOutput) {
  Result r = Group4(8, 2, Bits(Horiz + W2 + B6 + Ext + "000"));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Out, Bytes(2, 0));
}

TEST(CCITTGroup4, UncompressedMode) {
  // 000001: five white pixels; 1: one black pixel; exit 0000001 with T = 0
  // (next run white); then V0 ends the row at the imaginary reference row.
  Result r = Group4(8, 1, Bits(Ext + "111" + "000001" + "1" + "0000001" + "0" + V0));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, Bytes{0x04});
  // Exit with two white pixels and T = 1: black from column 2 to the end
  // (V0 on b1 = Columns).
  r = Group4(8, 1, Bits(Ext + "111" + "00000001" + "1" + V0));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, Bytes{0x7F});
  // The changing elements recorded in uncompressed mode serve the next row:
  // V0 V0 copies row 0.
  r = Group4(8, 2, Bits(Ext + "111" + "0001" + "0000001" + "0" + V0 + V0 + V0 + V0));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0x10, 0x10}));
  // Data that ends inside uncompressed mode.
  r = Group4(8, 1, Bits(Ext + "111" + "000001"));
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Out, Bytes{0x00});
}

TEST(CCITTGroup4, VerticalCodesAtTheRightEdge) {
  // VL3 on b1 = 8: black from 5; VR3 on b1 = 8 would be 11, drawn up to 8.
  Result r = Group4(8, 1, Bits(VL3 + VR3));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, Bytes{0x07});
  // Columns 3: VL3 gives a1 = 0 (never negative), then black to the end.
  r = Group4(3, 1, Bits(VL3 + VR3));
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, Bytes{0xE0});
}

TEST(CCITTGroup4, MissingBitsPerComponentStillDecodesEveryRow) {
  // RowFactor 0 (no BitsPerComponent) decodes all rows, not just one.
  const TCCITTByteArray data = Bits(Horiz + W0 + B8 + V0 + V0 + V0 + V0);
  Result r = Group4(8, 3, data, false, 0);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, (Bytes{0xFF, 0xFF, 0xFF}));
  // RowFactor above 1: rows beyond the output are not decoded.
  r = Group4(8, 3, data, false, 8);
  EXPECT_EQ(r.Out, (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST(CCITTDecoder, BadSizesFailWithoutTouchingMemory) {
  const TCCITTByteArray data = Bits(W0 + B8 + W0 + B8);
  {
    // An output smaller than Rows x RowBytes is never written.
    TOPLCCITTDecoder d(16, 4, 1, false, false, 1);
    TCCITTByteArray out(3, 0);
    EXPECT_FALSE(d.DecodeGroup3OneD(out, data));
    EXPECT_FALSE(d.DecodeGroup4(out, data));
    EXPECT_THROW(d.DecodeGroup3TwoD(out, data), EInvalidOperation);
    EXPECT_EQ(out, Bytes(3, 0));
  }
  for (int32_t columns : {0, -5, TOPLCCITTDecoder::kMaxColumns + 1, INT32_MAX}) {
    SCOPED_TRACE(columns);
    TOPLCCITTDecoder d(columns, 2, 1, false, false, 1);
    TCCITTByteArray out(64, 0);
    EXPECT_FALSE(d.DecodeGroup3OneD(out, data));
    EXPECT_FALSE(d.DecodeGroup4(out, data));
    EXPECT_THROW(d.DecodeGroup3TwoD(out, data), EInvalidOperation);
  }
  // No rows: nothing is decoded, nothing is read.
  TOPLCCITTDecoder none(8, 0, 7, false, false, 1);
  TCCITTByteArray empty;
  EXPECT_TRUE(none.DecodeGroup3OneD(empty, data));
  EXPECT_NO_THROW(none.DecodeGroup3TwoD(empty, data));
}

TEST(CCITTDecoder, EachOperationStartsAfresh) {
  TOPLCCITTDecoder d(8, 2, 1, false, false, 1);
  TCCITTByteArray out(2, 0);
  EXPECT_FALSE(d.DecodeGroup4(out, Bits(Ext + "000")));
  out.assign(2, 0);
  EXPECT_TRUE(d.DecodeGroup4(out, Bits(Horiz + W2 + B6 + V0 + V0)));
  EXPECT_EQ(out, (Bytes{0x3F, 0x3F}));
  out.assign(2, 0);
  EXPECT_TRUE(d.DecodeGroup3OneD(out, Bits(W3 + B5 + W0 + B8)));
  EXPECT_EQ(out, (Bytes{0x1F, 0xFF}));
}
