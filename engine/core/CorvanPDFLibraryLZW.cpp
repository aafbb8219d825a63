// LZW decoder. The whole decode and the stream chain read the same reader:
// its table keeps each string as the code it extends and its last byte, so
// a string is written back to front from its code.
#include "CorvanPDFLibraryLZW.h"

#include <algorithm>
#include <cstring>

#include "Rtl.h"

std::string TPDFLZWDecompressor::Decode(const std::string& Data) {
  TPDFLZWParms parms;
  parms.Predictor = 0;
  return DecodeWithParms(Data, parms);
}

std::string TPDFLZWDecompressor::DecodeWithParms(const std::string& Data, const TPDFLZWParms& Parms) {
  const bool predict = Parms.Predictor == 2 && Parms.BitsPerComponent == 8;
  if (predict && (Parms.Columns == 0 || Parms.Colors == 0)) throw EDivByZero("Division by zero");

  TLZWReader reader(std::make_unique<TBytesSource>(Data), EarlyChange, FillOrder != 0, InitialCodeSize);
  std::string result = ReadToEnd(reader, Data.size() * 2);
  // The PNG row filters, and the TIFF predictor on samples of other than
  // eight bits, are undone as under Flate.
  if (Parms.Predictor >= 2 && !predict) return UndoPredictor(result, Parms);

  if (predict && Parms.Columns > 0 && Parms.Colors > 0) {
    // Byte-wise horizontal differencing, whole rows only.
    const size_t colors = static_cast<size_t>(Parms.Colors);
    const uint64_t rowSize = uint64_t{static_cast<uint32_t>(Parms.Columns)} * colors;
    const size_t rows = static_cast<size_t>(result.size() / rowSize);
    auto* p = reinterpret_cast<uint8_t*>(result.data());
    for (size_t r = 0; r < rows; ++r) {
      uint8_t* row = p + r * rowSize;
      for (size_t j = colors; j < rowSize; ++j) row[j] = static_cast<uint8_t>(row[j] + row[j - colors]);
    }
  }
  return result;
}

TLZWReader::TLZWReader(std::unique_ptr<TByteSource> Input, bool EarlyChange, bool MSBFirst, int32_t InitialCodeSize)
    : input_(std::move(Input)),
      earlyChange_(EarlyChange),
      msbFirst_(MSBFirst),
      initialCodeSize_(InitialCodeSize),
      limit_(DecodeOutputLimit()) {
  if (InitialCodeSize < 9 || InitialCodeSize > 12) throw EInvalidOperation("Invalid LZW code size");
  clear_ = 1 << (InitialCodeSize - 1);
  end_ = clear_ + 1;
  nextCode_ = clear_ + 2;
  prefix_.fill(-1);
  for (int32_t i = 0; i < 256; ++i) {
    suffix_[static_cast<size_t>(i)] = first_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    length_[static_cast<size_t>(i)] = 1;
  }
  SetCodeSize(InitialCodeSize);
}

void TLZWReader::SetCodeSize(int32_t size) {
  codeSize_ = size;
  bitMask_ = (1u << size) - 1;
  changeCode_ = (1 << size) - (earlyChange_ ? 2 : 1);
}

int32_t TLZWReader::ReadCode() {
  constexpr size_t kPiece = size_t{1} << 16;
  // The code lies in the current byte and the next two.
  while (!dry_ && inEnd_ < inputPos_ + 3) {
    const size_t keep = static_cast<size_t>(inEnd_ - std::min(inEnd_, inputPos_));
    if (keep > 0) std::memmove(in_.data(), in_.data() + (inEnd_ - keep - base_), keep);
    base_ = inEnd_ - keep;
    in_.resize(keep + kPiece);
    const size_t got = input_->Read(in_.data() + keep, kPiece);
    in_.resize(keep + got);
    inEnd_ += got;
    if (got == 0) dry_ = true;
  }
  // Past the data by two bytes or more (three, least significant bit first):
  // the end. Missing bits before that read as zeros.
  if (dry_ && inputPos_ >= inEnd_ + (msbFirst_ ? 1 : 2)) return end_;
  auto at = [&](uint64_t i) -> uint32_t { return i < inEnd_ ? in_[static_cast<size_t>(i - base_)] : 0; };
  const uint32_t w = msbFirst_ ? (at(inputPos_) << 16) | (at(inputPos_ + 1) << 8) | at(inputPos_ + 2)
                               : at(inputPos_) | (at(inputPos_ + 1) << 8) | (at(inputPos_ + 2) << 16);
  const auto code =
      static_cast<int32_t>((msbFirst_ ? w >> (24 - bitPos_ - codeSize_) : w >> bitPos_) & bitMask_);
  bitPos_ += codeSize_;
  inputPos_ += static_cast<uint64_t>(bitPos_ / 8);
  bitPos_ %= 8;
  return code;
}

void TLZWReader::AddEntry(int32_t code) {
  // A full table takes no more entries.
  if (nextCode_ >= kTableSize) return;
  const auto n = static_cast<size_t>(nextCode_), p = static_cast<size_t>(prevCode_);
  // The string of code: the previous string followed by its own first byte
  // when code is the one being made now.
  const size_t thisLength = code == nextCode_ ? (length_[p] > 0 ? 1 : 0) : length_[static_cast<size_t>(code)];
  if (thisLength > 0) {
    // The previous string and the first byte of this one.
    const uint8_t firstOfThis = code == nextCode_ ? first_[p] : first_[static_cast<size_t>(code)];
    prefix_[n] = static_cast<int16_t>(prevCode_);
    suffix_[n] = firstOfThis;
    first_[n] = length_[p] > 0 ? first_[p] : firstOfThis;
    length_[n] = static_cast<uint16_t>(std::min<int32_t>(length_[p] + 1, kTableSize - 1));
  } else {
    // An empty string adds nothing to the previous one.
    prefix_[n] = prefix_[p];
    suffix_[n] = suffix_[p];
    first_[n] = first_[p];
    length_[n] = length_[p];
  }
  if (nextCode_ == changeCode_ && codeSize_ < 12) SetCodeSize(codeSize_ + 1);
  ++nextCode_;
}

bool TLZWReader::NextString() {
  while (!ended_) {
    int32_t code = ReadCode();
    if (!started_) {
      // The data starts with a literal, after any clear codes.
      while (code == clear_) code = ReadCode();
      started_ = true;
      if (code >= clear_) {
        ended_ = true;
        damaged_ = code != end_;
        return false;
      }
    } else {
      while (code == clear_) {
        SetCodeSize(initialCodeSize_);
        nextCode_ = end_;
        code = ReadCode();
      }
      // A code past the next free one names no string: the data ends there
      // with what came before, rather than being taken for the next free
      // code, which made every following code a new string one byte longer
      // (a small damaged stream decoded to gigabytes).
      if (code == end_ || code > nextCode_) {
        ended_ = true;
        damaged_ = code != end_;
        return false;
      }
      AddEntry(code);
    }
    prevCode_ = code;
    // The string written back to front from its last byte.
    size_t length = length_[static_cast<size_t>(code)];
    if (produced_ + length > limit_) length = limit_ - produced_;
    size_t pos = length_[static_cast<size_t>(code)];
    int32_t c = code;
    while (c >= 0 && pos > 0) {
      --pos;
      if (pos < length) pending_[pos] = suffix_[static_cast<size_t>(c)];
      c = prefix_[static_cast<size_t>(c)];
    }
    pendingPos_ = 0;
    pendingEnd_ = length;
    produced_ += length;
    if (produced_ >= limit_) ended_ = true;
    if (length > 0) return true;
  }
  return false;
}

size_t TLZWReader::Read(uint8_t* Out, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    if (pendingPos_ == pendingEnd_ && !NextString()) break;
    const size_t n = std::min(Count - done, pendingEnd_ - pendingPos_);
    std::memcpy(Out + done, pending_.data() + pendingPos_, n);
    pendingPos_ += n;
    done += n;
  }
  return done;
}
