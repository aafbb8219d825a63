// LZW decoder for LZWDecode data, with the TIFF predictor 2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"

// Same fields as the Flate parameters; the decoder reads Predictor, Colors
// and Columns.
using TPDFLZWParms = TPDFFlateParms;

class TPDFLZWDecompressor {
public:
  TPDFLZWDecompressor() = default;

  // Bit order of the codes: non-zero = most significant bit first (PDF),
  // 0 = least significant bit first.
  uint8_t FillOrder = 1;
  // The code width grows one code early.
  bool EarlyChange = false;
  // Code width after a reset and after a clear code, 9 to 12.
  int32_t InitialCodeSize = 9;

  // DecodeWithParms with Predictor 0.
  std::string Decode(const std::string& Data);
  // LZW-decoded Data, then the TIFF predictor 2 (on bytes) when Predictor is
  // exactly 2. Bad data never fails: missing bits read as zeros, and the
  // first code that names no string (past the next free code, or not a
  // literal where one must come) ends the data. Output stops at
  // DecodeOutputLimit(). Raises EDivByZero for Predictor 2 with Columns or
  // Colors 0, EInvalidOperation for an InitialCodeSize outside 9 to 12.
  std::string DecodeWithParms(const std::string& Data, const TPDFLZWParms& Parms);

private:
  static constexpr int32_t kTableSize = 4096;
  // A table string: its offset and length in the decoded output, which holds
  // every string the table ever refers to.
  struct TEntry {
    size_t Start = 0;
    uint32_t Length = 0;
  };

  void Reset();
  int32_t ReadCode();
  int32_t ReadCodeMSBFirst();
  int32_t ReadCodeLSBFirst();
  void SetCodeSize(int32_t size);
  // Appends count bytes of the output from start (or the single byte of a
  // literal code) behind the output; False once the limit is reached.
  bool AppendOutput(size_t start, size_t count);
  bool AppendByte(uint8_t b);

  int32_t codeSize_ = 9;
  std::string input_;
  size_t inputPos_ = 0;    // current byte, from 0
  int32_t bitPos_ = 0;     // bits of the current byte already used
  uint32_t bitMask_ = 0;
  size_t dataLength_ = 0;  // input bytes without the three zero bytes
  int32_t endCode_ = 257;
  int32_t clearCode_ = 256;
  int32_t nextCode_ = 258;
  int32_t changeCode_ = 511;
  std::string output_;
  size_t limit_ = 0;
  bool full_ = false;      // output reached the limit
  std::array<TEntry, kTableSize> table_{};
};

// LZWDecode data read a piece at a time over the bytes Input gives (most
// significant bit first, codes of 9 to 12 bits), as DecodeWithParms decodes
// it without a predictor: the same bytes, the same stop at damage and at
// DecodeOutputLimit(), with a table of its own instead of the whole output.
class TLZWReader : public TByteSource {
public:
  TLZWReader(std::unique_ptr<TByteSource> Input, bool EarlyChange);
  size_t Read(uint8_t* Out, size_t Count) override;
  size_t StoredConsumed() const override { return input_->StoredConsumed(); }
  // True once the data stopped at a code that names no string.
  bool Damaged() const override { return damaged_ || input_->Damaged(); }

private:
  static constexpr int32_t kTableSize = 4096;
  static constexpr int32_t kClear = 256, kEnd = 257;
  // The next code, or kEnd past the data.
  int32_t ReadCode();
  void SetCodeSize(int32_t size);
  // The string of the next code into pending_; false at the end.
  bool NextString();

  std::unique_ptr<TByteSource> input_;
  bool earlyChange_;
  // Input from byte base_ on; the byte the next code starts in and the bits
  // of it already used.
  std::vector<uint8_t> in_;
  uint64_t base_ = 0, inEnd_ = 0, inputPos_ = 0;
  int32_t bitPos_ = 0;
  bool dry_ = false, ended_ = false, started_ = false, damaged_ = false;
  int32_t codeSize_ = 9, changeCode_ = 510, nextCode_ = 258, prevCode_ = -1;
  uint32_t bitMask_ = 511;
  size_t produced_ = 0, limit_ = 0;
  // Each table string: the code it extends, its last byte, first byte and
  // length.
  std::array<int16_t, kTableSize> prefix_{};
  std::array<uint8_t, kTableSize> suffix_{}, first_{};
  std::array<uint16_t, kTableSize> length_{};
  std::array<uint8_t, kTableSize> pending_{};
  size_t pendingPos_ = 0, pendingEnd_ = 0;
};
