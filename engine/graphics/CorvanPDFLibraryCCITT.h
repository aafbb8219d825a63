// CCITT fax decoding: ITU-T T.4 one-dimensional (modified Huffman) and mixed
// one-/two-dimensional coding, and T.6 two-dimensional coding (Group 4) with
// its uncompressed mode.
//
// The decoder writes rows of (Columns + 7) / 8 bytes, most significant bit
// first, 1 for black and 0 for white, into an output array that the caller
// allocates and clears. It only ever sets bits; white runs are skipped. It
// never reads outside the coded data nor writes outside the output: an output
// smaller than Rows rows fails the operation before anything is decoded, and
// the extra Group 4 rows of a RowFactor above 1 stop at the output's end.
//
// Each operation also comes in a form that hands the rows over one at a
// time instead: every row is decoded into a cleared buffer of its own and
// given to the sink once decoded, in order (at most Rows rows), so that a
// picture of many rows is never held whole. A row the data does not code is
// not given; the operation's result says whether the data was complete, as
// for the output array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TPDFDecodeBudget;

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

class TOPLCCITTDecoder {
public:
  // Widest row the decoder accepts; wider images fail like damaged data.
  static constexpr int32_t kMaxColumns = 1 << 20;

  TOPLCCITTDecoder(int32_t Columns, int32_t Rows, int32_t FillOrder, bool EncodedByteAlign, bool FillBits,
                   int32_t RowFactor);

  // One-dimensional coding. True when all rows were decoded; never raises.
  bool DecodeGroup3OneD(TCCITTByteArray& Output, const TCCITTByteArray& Data);
  // Mixed one- and two-dimensional coding. Every failure raises
  // EInvalidOperation.
  void DecodeGroup3TwoD(TCCITTByteArray& Output, const TCCITTByteArray& Data);
  // Group 4 coding. True when all rows were decoded without an invalid code;
  // on an exception the whole output is cleared and the result is False.
  bool DecodeGroup4(TCCITTByteArray& Output, const TCCITTByteArray& Data);

  // Row is the row's number, Bits its (Columns + 7) / 8 bytes.
  using TRowSink = std::function<void(int64_t Row, const uint8_t* Bits)>;
  bool DecodeGroup3OneD(const TCCITTByteArray& Data, const TRowSink& Sink);
  void DecodeGroup3TwoD(const TCCITTByteArray& Data, const TRowSink& Sink);
  // Group 4 rows beyond RowLimit (Rows when negative) are not decoded, as
  // rows beyond the end of an output array.
  bool DecodeGroup4(const TCCITTByteArray& Data, const TRowSink& Sink, int64_t RowLimit = -1);

  // Changing elements recorded for the last decoded row.
  int32_t ElementCount() const { return ElementCount_; }

  // Where each row pays for its Columns samples as it starts (not owned);
  // a spent budget stops the decoding as damaged data does. None by
  // default.
  TPDFDecodeBudget* Budget = nullptr;

private:
  // One entry of a code table: the run it stands for, the bits it uses and
  // what kind of code it is.
  struct TCode {
    uint16_t Run;
    uint8_t Bits;
    uint8_t Kind;
  };
  struct TTables;
  static const TTables& Tables();

  // Bit reading.
  void Restart(const TCCITTByteArray& data);
  uint32_t PeekBits(int n);
  uint32_t ReadBits(int n);
  int32_t ReadBit() { return static_cast<int32_t>(ReadBits(1)); }
  void SkipBits(int n);
  void RewindBits(int n);
  int64_t BitPosition() const { return int64_t{ByteIndex} * 8 + BitIndex; }
  void SetBitPosition(int64_t position);
  int64_t DataBits() const;
  void AlignToByte();

  // Code look-up.
  const TCode& ReadWhiteCode();
  const TCode& ReadBlackCode();
  int ReadModeCode();
  int64_t DecodeWhiteRun();
  int64_t DecodeBlackRun();

  // Rows.
  void SetBlackRun(size_t rowOffset, int64_t startBit, int64_t count);
  bool RecordElement(int64_t column);
  bool DecodeOneDRow(size_t rowOffset);
  void FindB1B2(int32_t a0, bool black, int32_t& b1, int32_t& b2);
  enum class TRowEnd { Normal, Invalid };
  TRowEnd DecodeTwoDRow(size_t rowOffset, bool group4, int32_t& column);
  bool DecodeUncompressed(size_t rowOffset, int32_t& column, bool& black);

  // EOL handling.
  bool SkipEOLIfPresent();
  bool FindEOL();
  int32_t ReadEOL(bool IsFirst);

  // Where row Row starts in Out (the row buffer, cleared, when the rows go
  // to a sink), and the hand-over of a decoded row.
  size_t BeginRow(int64_t Row);
  void EndRow(int64_t Row);
  void Start(const TCCITTByteArray& data, TCCITTByteArray* output, const TRowSink* sink);
  bool RunGroup3OneD();
  void RunGroup3TwoD();
  bool RunGroup4(int64_t rowsInOutput);

  bool Usable() const;
  bool OutputHoldsRows(const TCCITTByteArray& output) const;
  int32_t Capacity() const { return static_cast<int32_t>(CurrentElements.size()); }

  int32_t BitIndex = 0;
  int32_t ByteIndex = 0;
  const TCCITTByteArray* Data = nullptr;
  int32_t Columns;
  int32_t Rows;
  int32_t RowFactor;
  bool EncodedByteAlign;
  int32_t FillOrder;
  bool FillBits;
  int32_t ElementCount_ = 0;
  TCCITTIntegerArray ReferenceElements;
  TCCITTIntegerArray CurrentElements;
  int32_t LastElementIndex = 0;

  // Elements recorded in the row being decoded.
  int32_t RecordedCount = 0;
  // FillBits for the running operation (the first EOL may switch it off).
  bool ActiveFillBits = false;
  size_t RowBytes = 0;
  TCCITTByteArray* Out = nullptr;
  const TRowSink* Sink = nullptr;
  TCCITTByteArray RowBuffer;
};
