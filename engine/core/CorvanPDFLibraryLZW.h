// LZW decoder for LZWDecode data, with the TIFF predictor 2.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
  // exactly 2. Bad data never fails: missing bits read as zeros and a code
  // beyond the table is taken as the next free code. Output stops at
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
