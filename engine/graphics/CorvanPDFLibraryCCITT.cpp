/*
 * Decodes CCITT fax data (Group 3 one- and two-dimensional, and Group 4) into packed 1-bit rows in
 * which black runs set bits and white leaves them clear. Rows go either into one output buffer or
 * row by row into a sink. Code words are found through three lookup tables, built once, that map
 * every possible peek of 12, 13 or 7 bits to the code it begins with. Start must run first: it
 * resets the bit reader and picks the target. Each row then goes BeginRow, decode, EndRow.
 * Two-dimensional rows are coded against the changing elements of the row above; CurrentElements
 * and ReferenceElements trade places at the start of each such row.
 */
#include "CorvanPDFLibraryCCITT.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "CorvanPDFLibraryDecodeBudget.h"
#include "Rtl.h"

// ---------------------------------------------------------------------------
// Code tables of T.4 (shared by T.6).

namespace {

// Kinds of table entry; kUnset appears only while the tables are being built.
enum : uint8_t { kTerminating, kMakeUp, kEOL, kInvalid, kUnset };

// Mode values index the mode table. V0 through VL3 are consecutive, so mode - mV0 indexes their
// offsets.
enum TMode : uint8_t { mPass, mHorizontal, mV0, mVR1, mVR2, mVR3, mVL1, mVL2, mVL3, mExtension, mInvalid };

// A code word spelled out in its bits, held in the row so that the tables
// hold no pointers.
struct TCodeWord {
  uint16_t run;
  char bits[14];  // the longest code, 13 bits, and its zero
};

// Each bit string is turned into a range of table entries by TTables::Fill.
constexpr TCodeWord kWhiteTerminating[] = {
    {0, "00110101"},  {1, "000111"},   {2, "0111"},     {3, "1000"},     {4, "1011"},     {5, "1100"},
    {6, "1110"},      {7, "1111"},     {8, "10011"},    {9, "10100"},    {10, "00111"},   {11, "01000"},
    {12, "001000"},   {13, "000011"},  {14, "110100"},  {15, "110101"},  {16, "101010"},  {17, "101011"},
    {18, "0100111"},  {19, "0001100"}, {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"},
    {24, "0101000"},  {25, "0101011"}, {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"},
    {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"},
    {42, "00101011"}, {43, "00101100"}, {44, "00101101"}, {45, "00000100"}, {46, "00000101"}, {47, "00001010"},
    {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"},
    {54, "00100101"}, {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

constexpr TCodeWord kWhiteMakeUp[] = {
    {64, "11011"},      {128, "10010"},     {192, "010111"},    {256, "0110111"},   {320, "00110110"},
    {384, "00110111"},  {448, "01100100"},  {512, "01100101"},  {576, "01101000"},  {640, "01100111"},
    {704, "011001100"}, {768, "011001101"}, {832, "011010010"}, {896, "011010011"}, {960, "011010100"},
    {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"},
    {1664, "011000"},   {1728, "010011011"},
};

constexpr TCodeWord kBlackTerminating[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},            {4, "011"},
    {5, "0011"},          {6, "0010"},          {7, "00011"},         {8, "000101"},        {9, "000100"},
    {10, "0000100"},      {11, "0000101"},      {12, "0000111"},      {13, "00000100"},     {14, "00000111"},
    {15, "000011000"},    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},  {24, "00000010111"},
    {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"}, {28, "000011001100"}, {29, "000011001101"},
    {30, "000001101000"}, {31, "000001101001"}, {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"},
    {35, "000011010011"}, {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"}, {44, "000001010100"},
    {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"}, {48, "000001100100"}, {49, "000001100101"},
    {50, "000001010010"}, {51, "000001010011"}, {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"},
    {55, "000000100111"}, {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

constexpr TCodeWord kBlackMakeUp[] = {
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},  {256, "000001011011"},
    {320, "000000110011"},  {384, "000000110100"},  {448, "000000110101"},  {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Make-up codes of both colours for runs of 1792 and more.
constexpr TCodeWord kExtendedMakeUp[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Peek widths: every white code fits 12 bits, every black code 13.
constexpr int kWhitePeek = 12;
constexpr int kBlackPeek = 13;
// The longest mode code is 7 bits.
constexpr int kModePeek = 7;
// An EOL is 11 zero bits followed by a 1.
constexpr int kEOLBits = 12;

// Reverses the bit order of each byte, so 0x01 becomes 0x80. It is used when FillOrder is 2, so
// that peeks always see the first bit as the most significant.
std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    table[i] = static_cast<uint8_t>(r);
  }
  return table;
}

const std::array<uint8_t, 256> kReverse = MakeReverseTable();

}  // namespace

// Direct lookup tables: the White table has 4096 entries and the Black table 8192.
struct TOPLCCITTDecoder::TTables {
  std::array<TCode, 1 << kWhitePeek> White;
  std::array<TCode, 1 << kBlackPeek> Black;
  // Mode codes: low byte the mode, high byte the code length.
  std::array<uint16_t, 1 << kModePeek> Mode;

  template <size_t N, size_t W>
  static void Fill(std::array<TCode, W>& table, int width, const TCodeWord (&codes)[N], uint8_t kind) {
    for (const TCodeWord& c : codes) {
      int len = static_cast<int>(std::strlen(c.bits));
      uint32_t value = 0;
      for (int i = 0; i < len; ++i) value = value * 2 + (c.bits[i] == '1');
      uint32_t first = value << (width - len), last = (value + 1) << (width - len);
      for (uint32_t v = first; v < last; ++v) table[v] = TCode{c.run, static_cast<uint8_t>(len), kind};
    }
  }

  TTables() {
    White.fill(TCode{0, 0, kUnset});
    Black.fill(TCode{0, 0, kUnset});
    Fill(White, kWhitePeek, kWhiteTerminating, kTerminating);
    Fill(White, kWhitePeek, kWhiteMakeUp, kMakeUp);
    Fill(White, kWhitePeek, kExtendedMakeUp, kMakeUp);
    Fill(Black, kBlackPeek, kBlackTerminating, kTerminating);
    Fill(Black, kBlackPeek, kBlackMakeUp, kMakeUp);
    Fill(Black, kBlackPeek, kExtendedMakeUp, kMakeUp);
    // Ten or more 0 bits where a white code is expected: an EOL. Eight or nine
    // 0 bits and a 1: invalid.
    for (uint32_t v = 0; v < (1u << kWhitePeek); ++v) {
      if (White[v].Kind != kUnset) continue;
      White[v] = TCode{0, 0, v < 4 ? kEOL : kInvalid};
    }
    // Eleven or more 0 bits where a black code is expected: an EOL (with or
    // without fill bits in front); eight to ten 0 bits and a 1: invalid,
    // which counts as a 0-length run and uses the first four bits.
    for (uint32_t v = 0; v < (1u << kBlackPeek); ++v) {
      if (Black[v].Kind != kUnset) continue;
      Black[v] = v < 4 ? TCode{0, 0, kEOL} : TCode{0, 4, kInvalid};
    }
    struct {
      TMode mode;
      const char* bits;
    } const modes[] = {{mPass, "0001"},    {mHorizontal, "001"}, {mV0, "1"},         {mVR1, "011"},
                       {mVR2, "000011"},   {mVR3, "0000011"},    {mVL1, "010"},       {mVL2, "000010"},
                       {mVL3, "0000010"},  {mExtension, "0000001"}};
    // Peeks matching no mode code map to mInvalid and consume all 7 bits.
    Mode.fill(static_cast<uint16_t>(mInvalid | (kModePeek << 8)));
    for (const auto& m : modes) {
      int len = static_cast<int>(std::strlen(m.bits));
      uint32_t value = 0;
      for (int i = 0; i < len; ++i) value = value * 2 + (m.bits[i] == '1');
      for (uint32_t v = value << (kModePeek - len); v < ((value + 1) << (kModePeek - len)); ++v)
        Mode[v] = static_cast<uint16_t>(m.mode | (len << 8));
    }
  }
};

const TOPLCCITTDecoder::TTables& TOPLCCITTDecoder::Tables() {
  // Function-local static, so the tables are built once on first use.
  static const TTables tables;
  return tables;
}

// ---------------------------------------------------------------------------

TOPLCCITTDecoder::TOPLCCITTDecoder(int32_t Columns, int32_t Rows, int32_t FillOrder, bool EncodedByteAlign,
                                   bool FillBits, int32_t RowFactor)
    : Columns(Columns),
      Rows(Rows),
      // A missing BitsPerComponent arrives as 0; the row count is never
      // multiplied by less than 1.
      RowFactor(std::max(RowFactor, 1)),
      EncodedByteAlign(EncodedByteAlign),
      FillOrder(FillOrder),
      FillBits(FillBits) {
  // Columns outside 1..kMaxColumns leave the element arrays empty; Usable then reports false and
  // every decode entry point refuses. For example, 10 columns give RowBytes 2.
  if (Columns >= 1 && Columns <= kMaxColumns) {
    // Room for a row that changes colour at every pixel: Columns changes,
    // the row end, and the row end once more after a one-dimensional row.
    CurrentElements.assign(static_cast<size_t>(Columns) + 2, 0);
    ReferenceElements.assign(static_cast<size_t>(Columns) + 2, 0);
    RowBytes = static_cast<size_t>(Columns + 7) / 8;
  }
}

bool TOPLCCITTDecoder::Usable() const { return !CurrentElements.empty(); }

bool TOPLCCITTDecoder::OutputHoldsRows(const TCCITTByteArray& output) const {
  // With the row count unknown (<= 0), any output size passes; otherwise Rows × RowBytes bytes are
  // needed.
  if (Rows <= 0) return true;
  return static_cast<uint64_t>(output.size()) >= static_cast<uint64_t>(Rows) * RowBytes;
}

// ---------------------------------------------------------------------------
// Bit reading.

void TOPLCCITTDecoder::Restart(const TCCITTByteArray& data) {
  // Positions are kept in 32 bits; longer data is read up to that limit.
  Data = &data;
  ByteIndex = 0;
  BitIndex = 0;
  // ReadEOL can turn fill-bit handling off for one stream, so each restart restores the configured
  // value.
  ActiveFillBits = FillBits;
  ElementCount_ = 0;
  LastElementIndex = 0;
  RecordedCount = 0;
}

int64_t TOPLCCITTDecoder::DataBits() const {
  // The byte count is capped just below 2^31. The byte index that SetBitPosition derives, up to 64
  // bits past the end, therefore still fits in int32.
  constexpr int64_t kMaxBytes = (int64_t{1} << 31) - 16;
  return std::min<int64_t>(static_cast<int64_t>(Data->size()), kMaxBytes) * 8;
}

// Builds a 24-bit window from ByteIndex and the two bytes after it. Bytes past the end read as 0,
// so the end of the data peeks as zeros and decodes as EOL. For example, BitIndex 3 with n 4
// shifts by 17. FillOrder is checked on every peek.
uint32_t TOPLCCITTDecoder::PeekBits(int n) {
  if (FillOrder != 1 && FillOrder != 2) throw EInvalidOperation("tag must be either 1 or 2.");
  const int64_t size = DataBits() / 8;
  const uint8_t* bytes = Data->data();
  uint32_t window = 0;
  for (int i = 0; i < 3; ++i) {
    int64_t index = int64_t{ByteIndex} + i;
    uint8_t b = index < size ? bytes[index] : 0;
    if (FillOrder == 2) b = kReverse[b];
    window = (window << 8) | b;
  }
  return (window >> (24 - BitIndex - n)) & ((1u << n) - 1);
}

void TOPLCCITTDecoder::SetBitPosition(int64_t position) {
  // Reading past the end only ever moves a few codes beyond it; the clamp
  // keeps the byte index inside 32 bits whatever happens.
  position = std::clamp<int64_t>(position, 0, DataBits() + 64);
  ByteIndex = static_cast<int32_t>(position >> 3);
  BitIndex = static_cast<int32_t>(position & 7);
}

void TOPLCCITTDecoder::SkipBits(int n) { SetBitPosition(BitPosition() + n); }
void TOPLCCITTDecoder::RewindBits(int n) { SetBitPosition(BitPosition() - n); }

uint32_t TOPLCCITTDecoder::ReadBits(int n) {
  uint32_t value = PeekBits(n);
  SkipBits(n);
  return value;
}

// Acts only with EncodedByteAlign; for example, bit position 19 moves to 24.
void TOPLCCITTDecoder::AlignToByte() {
  if (EncodedByteAlign && BitIndex != 0) SetBitPosition((BitPosition() + 7) & ~int64_t{7});
}

// ---------------------------------------------------------------------------
// Code look-up. A code uses only its own bits; the rest of the peek stays
// unread. EOL and invalid white codes use none.

const TOPLCCITTDecoder::TCode& TOPLCCITTDecoder::ReadWhiteCode() {
  const TCode& code = Tables().White[PeekBits(kWhitePeek)];
  SkipBits(code.Bits);
  return code;
}

const TOPLCCITTDecoder::TCode& TOPLCCITTDecoder::ReadBlackCode() {
  const TCode& code = Tables().Black[PeekBits(kBlackPeek)];
  SkipBits(code.Bits);
  return code;
}

int TOPLCCITTDecoder::ReadModeCode() {
  uint16_t entry = Tables().Mode[PeekBits(kModePeek)];
  // The code length sits in the high byte; an invalid mode consumes all 7 peeked bits.
  SkipBits(entry >> 8);
  return entry & 0xFF;
}

// Adds up make-up codes until a terminating one, so 1728 followed by 10 gives 1738. EOL and
// invalid codes throw.
int64_t TOPLCCITTDecoder::DecodeWhiteRun() {
  int64_t sum = 0;
  for (;;) {
    const TCode& code = ReadWhiteCode();
    if (code.Kind == kInvalid) throw EInvalidOperation("Invalid code encountered.");
    if (code.Kind == kEOL) throw EInvalidOperation("EOL code word encountered in White run.");
    sum += code.Run;
    if (code.Kind == kTerminating) return sum;
  }
}

// An invalid black code counts as a terminating run of 0 and skips its 4 bits instead of throwing.
int64_t TOPLCCITTDecoder::DecodeBlackRun() {
  int64_t sum = 0;
  for (;;) {
    const TCode& code = ReadBlackCode();
    if (code.Kind == kEOL) throw EInvalidOperation("EOL code word encountered in Black run.");
    sum += code.Run;
    if (code.Kind != kMakeUp) return sum;  // terminating, or invalid as a 0-length run
  }
}

// ---------------------------------------------------------------------------
// Rows.

void TOPLCCITTDecoder::SetBlackRun(size_t rowOffset, int64_t startBit, int64_t count) {
  int64_t start = std::max<int64_t>(startBit, 0);
  int64_t end = std::min<int64_t>(startBit + count, Columns);
  if (end <= start) return;
  uint8_t* row = Out->data() + rowOffset;
  // Leading partial byte.
  while (start < end && (start & 7) != 0) {
    row[start >> 3] |= static_cast<uint8_t>(0x80 >> (start & 7));
    ++start;
  }
  // Whole bytes.
  if (end - start >= 8) {
    int64_t bytes = (end - start) >> 3;
    std::memset(row + (start >> 3), 0xFF, static_cast<size_t>(bytes));
    start += bytes * 8;
  }
  // Trailing partial byte.
  for (; start < end; ++start) row[start >> 3] |= static_cast<uint8_t>(0x80 >> (start & 7));
}

// Stores the column clamped to 0..Columns; returns false once Capacity() is reached.
bool TOPLCCITTDecoder::RecordElement(int64_t column) {
  if (RecordedCount >= Capacity()) return false;
  CurrentElements[static_cast<size_t>(RecordedCount++)] =
      static_cast<int32_t>(std::clamp<int64_t>(column, 0, Columns));
  return true;
}

// Decodes alternating white and black runs from column 0 and records each run end as a changing
// element. An EOL where a white code is expected returns false. An EOL in place of a black code
// returns true and leaves the EOL unread.
bool TOPLCCITTDecoder::DecodeOneDRow(size_t rowOffset) {
  int64_t column = 0;
  RecordedCount = 0;
  auto record = [&](int64_t c) {
    if (!RecordElement(c)) throw EInvalidOperation("Invalid code encountered.");
  };
  for (;;) {
    // White run: codes up to the terminating one.
    for (;;) {
      const TCode& code = ReadWhiteCode();
      if (code.Kind == kEOL) {
        ElementCount_ = RecordedCount;
        return false;
      }
      if (code.Kind == kInvalid) throw EInvalidOperation("Invalid code encountered.");
      column += code.Run;
      if (code.Kind == kTerminating) {
        record(column);
        break;
      }
    }
    // A row ending exactly at Columns is aligned to a byte when EncodedByteAlign is set.
    if (column == Columns) {
      AlignToByte();
      break;
    }
    // Black run (also after a white run that went past the row end).
    for (;;) {
      const TCode& code = ReadBlackCode();
      if (code.Kind == kEOL) {
        // The EOL stays unread: the next row finds it in front of itself.
        ElementCount_ = RecordedCount;
        return true;
      }
      SetBlackRun(rowOffset, column, code.Run);
      column += code.Run;
      if (code.Kind != kMakeUp) {
        record(column);
        break;
      }
    }
    if (column == Columns) {
      AlignToByte();
      break;
    }
    // A black run that overshoots the row ends it without alignment.
    if (column > Columns) break;
  }
  // The end column is recorded once more, so the row end appears twice among the elements.
  record(column);
  ElementCount_ = RecordedCount;
  return true;
}

void TOPLCCITTDecoder::FindB1B2(int32_t a0, bool black, int32_t& b1, int32_t& b2) {
  // The search restarts one before the last element found and keeps to even indices for white
  // (changes to black) or odd indices for black. Missing elements read as Columns. With reference
  // {3,7,10,10} and a0 -1 on white, b1 is 3 and b2 is 7.
  int32_t i = std::max(LastElementIndex - 1, 0);
  if (!black && (i & 1)) --i;
  if (black && !(i & 1)) ++i;
  while (i < ElementCount_ && ReferenceElements[static_cast<size_t>(i)] <= a0) i += 2;
  LastElementIndex = i;
  b1 = i < ElementCount_ ? ReferenceElements[static_cast<size_t>(i)] : Columns;
  b2 = i + 1 < ElementCount_ ? ReferenceElements[static_cast<size_t>(i) + 1] : Columns;
}

TOPLCCITTDecoder::TRowEnd TOPLCCITTDecoder::DecodeTwoDRow(size_t rowOffset, bool group4, int32_t& column) {
  // The row just decoded becomes the reference. a0 starts at -1, before column 0, on white.
  std::swap(ReferenceElements, CurrentElements);
  RecordedCount = 0;
  int32_t a0 = -1;
  bool black = false;
  column = 0;
  LastElementIndex = 0;
  auto invalid = [&]() -> TRowEnd {
    // In Group 3 an invalid code throws. In Group 4 it ends the row with the column set to Columns
    // and reports Invalid.
    if (!group4) throw EInvalidOperation("Invalid code encountered while decoding 2D group 3 compressed data.");
    column = Columns;
    return TRowEnd::Invalid;
  };
  auto advance = [&](int64_t run) {
    column = static_cast<int32_t>(std::min<int64_t>(int64_t{column} + run, Columns));
  };
  while (column < Columns) {
    int32_t b1, b2;
    FindB1B2(a0, black, b1, b2);
    int mode = ReadModeCode();
    switch (mode) {
      case mPass:
        // Pass mode fills up to b2 in the current colour, keeps the colour and records no element.
        if (black) SetBlackRun(rowOffset, column, int64_t{b2} - column);
        column = a0 = std::min(b2, Columns);
        break;
      case mHorizontal: {
        // Horizontal mode reads two runs, the current colour first, and records both run ends.
        int64_t first = black ? DecodeBlackRun() : DecodeWhiteRun();
        if (black) SetBlackRun(rowOffset, column, first);
        advance(first);
        if (!RecordElement(column)) return invalid();
        int64_t second = black ? DecodeWhiteRun() : DecodeBlackRun();
        if (!black) SetBlackRun(rowOffset, column, second);
        advance(second);
        if (!RecordElement(column)) return invalid();
        a0 = column;
        break;
      }
      case mV0:
      case mVR1:
      case mVR2:
      case mVR3:
      case mVL1:
      case mVL2:
      case mVL3: {
        // Offsets follow the TMode order. For example, VL2 with b1 10 gives a1 8, clamped to
        // 0..Columns.
        static constexpr int kOffset[] = {0, 1, 2, 3, -1, -2, -3};
        int32_t a1 = std::clamp(b1 + kOffset[mode - mV0], 0, Columns);
        if (!RecordElement(a1)) return invalid();
        if (black) SetBlackRun(rowOffset, column, int64_t{a1} - column);
        column = a0 = a1;
        black = !black;
        break;
      }
      case mExtension:
        if (!group4) return invalid();
        // The extension code must be followed by the bits 111 before uncompressed data.
        if (ReadBits(3) != 7)
          throw EInvalidOperation("Invalid code encountered while decoding 2D group 4 compressed data.");
        if (!DecodeUncompressed(rowOffset, column, black)) return invalid();
        a0 = column;
        break;
      default:
        return invalid();
    }
  }
  return TRowEnd::Normal;
}

// Reads runs of 0 bits, each ended by a 1. Up to four 0s give that many white pixels and then one
// black, so "0001" gives 3 white and 1 black. Five 0s give five white. Six or more 0s are an exit:
// zeros - 6 white pixels, then one bit giving the colour that coding resumes with. A colour change
// records an element.
bool TOPLCCITTDecoder::DecodeUncompressed(size_t rowOffset, int32_t& column, bool& black) {
  const int64_t end = DataBits();
  // Appends count pixels of one colour, recording a changing element where
  // the colour changes.
  auto emit = [&](int64_t count, bool pixelBlack) {
    if (count <= 0) return true;
    if (pixelBlack != black) {
      if (!RecordElement(column)) return false;
      black = pixelBlack;
    }
    if (pixelBlack) SetBlackRun(rowOffset, column, count);
    column = static_cast<int32_t>(std::min<int64_t>(int64_t{column} + count, Columns));
    return true;
  };
  for (;;) {
    int64_t zeros = 0;
    for (;;) {
      // Running off the end of the data inside uncompressed mode throws.
      if (BitPosition() >= end)
        throw EInvalidOperation("Invalid code encountered while decoding 2D group 4 compressed data.");
      if (ReadBit()) break;
      ++zeros;
    }
    if (zeros <= 4) {
      if (!emit(zeros, false) || !emit(1, true)) return false;
    } else if (zeros == 5) {
      if (!emit(5, false)) return false;
    } else {
      if (!emit(zeros - 6, false)) return false;
      bool next = ReadBit() != 0;
      if (next != black) {
        if (!RecordElement(column)) return false;
        black = next;
      }
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// EOL handling.

bool TOPLCCITTDecoder::SkipEOLIfPresent() {
  // An EOL may carry fill bits (more 0 bits) in front of it; a row never
  // starts with eleven 0 bits otherwise.
  const int64_t start = BitPosition(), end = DataBits();
  int64_t pos = start;
  int64_t zeros = 0;
  while (pos < end) {
    bool one = ReadBit() != 0;
    ++pos;
    if (one) {
      // Eleven or more 0s and a 1 consume the EOL. Anything else restores the position and reports
      // none.
      if (zeros >= kEOLBits - 1) return true;
      break;
    }
    ++zeros;
  }
  SetBitPosition(start);
  return false;
}

// Scans for 11 or more 0s followed by a 1 and stops at the start of the last 11 zeros, consuming
// any extra zeros in front. Returns false at the end of the data.
bool TOPLCCITTDecoder::FindEOL() {
  const int64_t end = DataBits();
  int64_t zeros = 0;
  for (int64_t pos = BitPosition(); pos < end; ++pos) {
    if (ReadBit()) {
      if (zeros >= kEOLBits - 1) {
        SetBitPosition(pos - (kEOLBits - 1));
        return true;
      }
      zeros = 0;
    } else {
      ++zeros;
    }
  }
  return false;
}

// Returns the bit after the EOL, which selects one-dimensional coding (1) or two-dimensional
// coding (0) for the next row. Without fill bits, the 12 EOL bits are skipped. With fill bits, the
// EOL must end on a byte boundary: the rest of the current byte must be zero (plus one more zero
// byte when fewer than 4 bits are left), then zero bytes until the byte 00000001.
int32_t TOPLCCITTDecoder::ReadEOL(bool IsFirst) {
  if (!FindEOL()) throw EInvalidOperation("EOL not found");
  if (!ActiveFillBits) {
    SkipBits(kEOLBits);
    return ReadBit();
  }
  const int left = 8 - BitIndex;
  if (ReadBits(left) != 0) throw EInvalidOperation("All fill bits preceding EOL code must be 0.");
  if (left < 4 && ReadBits(8) != 0) throw EInvalidOperation("All fill bits preceding EOL code must be 0.");
  const int64_t end = DataBits();
  bool first = true;
  for (;;) {
    if (BitPosition() + 8 > end) throw EInvalidOperation("EOL not found");
    uint32_t b = ReadBits(8);
    if (IsFirst && first && (b >> 4) == 1) {
      // The first EOL need not end on a byte boundary; the data then has no
      // fill bits at all.
      ActiveFillBits = false;
      // Rewinding 4 bits leaves the position just after the EOL's 1 bit.
      RewindBits(4);
      return ReadBit();
    }
    first = false;
    if (b == 1) return ReadBit();
    if (b != 0) throw EInvalidOperation("0 bits expected before EOL");
  }
}

// ---------------------------------------------------------------------------
// Operations.

size_t TOPLCCITTDecoder::BeginRow(int64_t Row) {
  // Spends Columns from the decode budget for each row and throws once it is spent. Returns the
  // row's offset in the output (row 3 with RowBytes 2 gives 6), or 0 into the zeroed RowBuffer
  // when a sink is used.
  if (!SpendDecodeBudget(Budget, Columns)) throw EDecodeBudgetSpent(TPDFDecodeBudget::kSpentMessage);
  if (!Sink) return static_cast<size_t>(Row) * RowBytes;
  std::fill(RowBuffer.begin(), RowBuffer.end(), uint8_t{0});
  return 0;
}

void TOPLCCITTDecoder::EndRow(int64_t Row) {
  // Hands the finished row buffer to the sink.
  if (Sink) (*Sink)(Row, RowBuffer.data());
}

void TOPLCCITTDecoder::Start(const TCCITTByteArray& data, TCCITTByteArray* output, const TRowSink* sink) {
  Restart(data);
  Sink = sink;
  if (sink) {
    RowBuffer.assign(RowBytes, 0);
    Out = &RowBuffer;
  } else {
    Out = output;
  }
}

bool TOPLCCITTDecoder::DecodeGroup3OneD(TCCITTByteArray& Output, const TCCITTByteArray& Data) {
  // Returns false for unusable columns or output too small for Rows; RunGroup3OneD turns any
  // Exception into false.
  if (!Usable() || !OutputHoldsRows(Output)) return false;
  Start(Data, &Output, nullptr);
  return RunGroup3OneD();
}

bool TOPLCCITTDecoder::DecodeGroup3OneD(const TCCITTByteArray& Data, const TRowSink& Sink) {
  if (!Usable()) return false;
  Start(Data, nullptr, &Sink);
  return RunGroup3OneD();
}

bool TOPLCCITTDecoder::RunGroup3OneD() {
  try {
    for (int32_t row = 0; row < Rows; ++row) {
      // Each row may start with an EOL. A row meeting an EOL where its first white code should be
      // stops decoding with false.
      SkipEOLIfPresent();
      if (!DecodeOneDRow(BeginRow(row))) return false;
      EndRow(row);
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

void TOPLCCITTDecoder::DecodeGroup3TwoD(TCCITTByteArray& Output, const TCCITTByteArray& Data) {
  // Unlike the other entry points, two-dimensional Group 3 reports failures by throwing.
  if (!Usable()) throw EInvalidOperation("Invalid number of columns.");
  if (!OutputHoldsRows(Output)) throw EInvalidOperation("Output too small for the image.");
  Start(Data, &Output, nullptr);
  RunGroup3TwoD();
}

void TOPLCCITTDecoder::DecodeGroup3TwoD(const TCCITTByteArray& Data, const TRowSink& Sink) {
  if (!Usable()) throw EInvalidOperation("Invalid number of columns.");
  Start(Data, nullptr, &Sink);
  RunGroup3TwoD();
}

void TOPLCCITTDecoder::RunGroup3TwoD() {
  if (Rows <= 0) return;
  // Every row is preceded by an EOL whose tag bit selects the coding, and the first row must be
  // one-dimensional.
  if (ReadEOL(true) != 1) throw EInvalidOperation("First scanline must be 1D encoded.");
  DecodeOneDRow(BeginRow(0));
  EndRow(0);
  for (int32_t row = 1; row < Rows; ++row) {
    const size_t offset = BeginRow(row);
    if (ReadEOL(false) == 1) {
      DecodeOneDRow(offset);
      EndRow(row);
      continue;
    }
    int32_t column;
    DecodeTwoDRow(offset, false, column);
    EndRow(row);
    // After a two-dimensional row, the end column is appended so the next row's reference is
    // closed. A full element array stops decoding early without an error.
    if (RecordedCount >= Capacity()) return;
    CurrentElements[static_cast<size_t>(RecordedCount++)] = column;
    ElementCount_ = RecordedCount;
  }
}

bool TOPLCCITTDecoder::DecodeGroup4(TCCITTByteArray& Output, const TCCITTByteArray& Data) {
  if (!Usable() || !OutputHoldsRows(Output)) return false;
  Start(Data, &Output, nullptr);
  // The row limit comes from the output size, RowBytes per row.
  return RunGroup4(static_cast<int64_t>(Output.size() / RowBytes));
}

bool TOPLCCITTDecoder::DecodeGroup4(const TCCITTByteArray& Data, const TRowSink& Sink, int64_t RowLimit) {
  if (!Usable()) return false;
  Start(Data, nullptr, &Sink);
  // A negative RowLimit means Rows, or 0 when Rows is negative.
  return RunGroup4(RowLimit < 0 ? std::max(Rows, 0) : RowLimit);
}

bool TOPLCCITTDecoder::RunGroup4(int64_t rowsInOutput) {
  // The imaginary all-white row above the first.
  CurrentElements[0] = CurrentElements[1] = Columns;
  ElementCount_ = 2;
  // Rows run from 0 to (Rows - 1) × RowFactor; for example, Rows 10 with RowFactor 2 gives a last
  // row of 18.
  const int64_t lastRow = (int64_t{Rows} - 1) * RowFactor;
  bool result = true;
  try {
    for (int64_t row = 0; row <= lastRow && row < rowsInOutput; ++row) {
      int32_t column;
      TRowEnd end = DecodeTwoDRow(BeginRow(row), true, column);
      AlignToByte();
      EndRow(row);
      bool full = RecordedCount >= Capacity();
      if (!full) CurrentElements[static_cast<size_t>(RecordedCount++)] = column;
      ElementCount_ = RecordedCount;
      // An invalid row or a full element array stops with false; rows already decoded are kept.
      if (end == TRowEnd::Invalid || full) {
        result = false;
        break;
      }
    }
  } catch (const Exception&) {
    // On an exception the direct output is zeroed; rows already handed to a sink stay delivered.
    if (!Sink) std::fill(Out->begin(), Out->end(), uint8_t{0});
    return false;
  }
  return result;
}
