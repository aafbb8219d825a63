// LZW decoder for LZWDecode data, with the TIFF predictor 2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"

// Same fields as the Flate parameters; the decoder reads Predictor, Colors,
// BitsPerComponent and Columns.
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
  // LZW-decoded Data, then its predictor undone: the TIFF predictor 2 on
  // 8-bit samples byte by byte over whole rows (a row cut short stays as it
  // is), any other (PNG row filters, other sample sizes) as UndoPredictor
  // does. The data is a TLZWReader over Data read to its end. Bad data never fails:
  // missing bits read as zeros, and the first code that names no string
  // (past the next free code, or not a literal where one must come) ends the
  // data. Output stops at DecodeOutputLimit(). Raises EDivByZero for
  // Predictor 2 with Columns or Colors 0, what UndoPredictor raises on
  // degenerate parameters of the others, EInvalidOperation for an
  // InitialCodeSize outside 9 to 12.
  std::string DecodeWithParms(const std::string& Data, const TPDFLZWParms& Parms);
};

// LZWDecode data read a piece at a time over the bytes Input gives: codes
// most significant bit first (or least, MSBFirst false) of InitialCodeSize
// bits (9 to 12) after a reset and after a clear code, growing to 12. The
// data stops at damage (the first code that names no string) and at
// DecodeOutputLimit(). The table keeps each string as the code it extends
// and its last byte, so that nothing of the output is held.
class TLZWReader : public TByteSource {
public:
  // Raises EInvalidOperation for an InitialCodeSize outside 9 to 12.
  TLZWReader(std::unique_ptr<TByteSource> Input, bool EarlyChange, bool MSBFirst = true, int32_t InitialCodeSize = 9);
  size_t Read(uint8_t* Out, size_t Count) override;
  size_t StoredConsumed() const override { return input_->StoredConsumed(); }
  // True once the data stopped at a code that names no string.
  bool Damaged() const override { return damaged_ || input_->Damaged(); }

private:
  static constexpr int32_t kTableSize = 4096;
  // The next code, or the end code past the data.
  int32_t ReadCode();
  void SetCodeSize(int32_t size);
  // The table entry the previous string and the string of code make.
  void AddEntry(int32_t code);
  // The string of the next code that has bytes into pending_; false at the
  // end.
  bool NextString();

  std::unique_ptr<TByteSource> input_;
  bool earlyChange_, msbFirst_;
  int32_t initialCodeSize_, clear_, end_;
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
  // length (codes from 256 to below the clear code name empty strings).
  std::array<int16_t, kTableSize> prefix_{};
  std::array<uint8_t, kTableSize> suffix_{}, first_{};
  std::array<uint16_t, kTableSize> length_{};
  std::array<uint8_t, kTableSize> pending_{};
  size_t pendingPos_ = 0, pendingEnd_ = 0;
};
