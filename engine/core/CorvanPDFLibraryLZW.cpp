// LZW decoder. Table strings are kept as ranges of the decoded output: every
// string the table makes is the previous code's output followed by one byte,
// and both already stand in the output.
#include "CorvanPDFLibraryLZW.h"

#include <algorithm>
#include <cstring>

#include "Rtl.h"

std::string TPDFLZWDecompressor::Decode(const std::string& Data) {
  TPDFLZWParms parms;
  parms.Predictor = 0;
  return DecodeWithParms(Data, parms);
}

void TPDFLZWDecompressor::SetCodeSize(int32_t size) {
  codeSize_ = size;
  bitMask_ = (1u << size) - 1;
  changeCode_ = (1 << size) - (EarlyChange ? 2 : 1);
}

void TPDFLZWDecompressor::Reset() {
  if (InitialCodeSize < 9 || InitialCodeSize > 12) throw EInvalidOperation("Invalid LZW code size");
  output_.clear();
  output_.reserve(4096);
  full_ = false;
  inputPos_ = 0;
  bitPos_ = 0;
  SetCodeSize(InitialCodeSize);
  clearCode_ = 1 << (codeSize_ - 1);
  endCode_ = clearCode_ + 1;
  nextCode_ = clearCode_ + 2;
  table_.fill(TEntry{});
}

int32_t TPDFLZWDecompressor::ReadCodeMSBFirst() {
  if (inputPos_ >= dataLength_ + 1) return endCode_;
  const auto* in = reinterpret_cast<const uint8_t*>(input_.data());
  const uint32_t w = (uint32_t{in[inputPos_]} << 16) | (uint32_t{in[inputPos_ + 1]} << 8) | in[inputPos_ + 2];
  return static_cast<int32_t>((w >> (24 - bitPos_ - codeSize_)) & bitMask_);
}

int32_t TPDFLZWDecompressor::ReadCodeLSBFirst() {
  if (inputPos_ >= dataLength_ + 2) return endCode_;
  const auto* in = reinterpret_cast<const uint8_t*>(input_.data());
  auto at = [&](size_t i) -> uint32_t { return i < input_.size() ? in[i] : 0; };
  const uint32_t w = at(inputPos_) | (at(inputPos_ + 1) << 8) | (at(inputPos_ + 2) << 16);
  return static_cast<int32_t>((w >> bitPos_) & bitMask_);
}

int32_t TPDFLZWDecompressor::ReadCode() {
  const int32_t code = FillOrder != 0 ? ReadCodeMSBFirst() : ReadCodeLSBFirst();
  bitPos_ += codeSize_;
  while (bitPos_ > 7) {
    ++inputPos_;
    bitPos_ -= 8;
  }
  return code;
}

bool TPDFLZWDecompressor::AppendOutput(size_t start, size_t count) {
  const size_t room = limit_ - output_.size();
  if (count > room) {
    count = room;
    full_ = true;
  }
  if (output_.capacity() - output_.size() < count)
    output_.reserve(std::max(output_.capacity() * 2, output_.size() + count));
  // No reallocation can happen now, so the source stays valid.
  output_.append(output_.data() + start, count);
  return !full_;
}

bool TPDFLZWDecompressor::AppendByte(uint8_t b) {
  if (output_.size() >= limit_) {
    full_ = true;
    return false;
  }
  output_.push_back(static_cast<char>(b));
  return true;
}

std::string TPDFLZWDecompressor::DecodeWithParms(const std::string& Data, const TPDFLZWParms& Parms) {
  const bool predict = Parms.Predictor == 2;
  if (predict && (Parms.Columns == 0 || Parms.Colors == 0)) throw EDivByZero("Division by zero");

  input_ = Data;
  input_.append(3, '\0');
  dataLength_ = Data.size();
  limit_ = DecodeOutputLimit();
  Reset();

  // Where the previous code's string was written, and its length.
  size_t prevStart = 0, prevLength = 0;
  // Writes the string of a code below the next free code.
  auto emit = [&](int32_t code) {
    const size_t start = output_.size();
    if (code < 256) {
      AppendByte(static_cast<uint8_t>(code));
    } else {
      const TEntry& e = table_[static_cast<size_t>(code)];
      AppendOutput(e.Start, e.Length);
    }
    return start;
  };

  // The data starts with a literal, after any clear codes; a code that
  // names no string yet (anything else, or later a code past the next free
  // one) is damage, and decoding stops there with what came before, as the
  // other readers of such data do: taking it for the next free code made
  // every following code a new string one byte longer, so that a small
  // damaged stream decoded to gigabytes.
  int32_t code = ReadCode();
  while (code == clearCode_) code = ReadCode();
  if (code < clearCode_) {
    prevStart = emit(code);
    prevLength = output_.size() - prevStart;
    for (;;) {
      if (full_) break;
      code = ReadCode();
      if (code == endCode_) break;
      if (code == clearCode_) {
        SetCodeSize(InitialCodeSize);
        nextCode_ = clearCode_ + 1;
        continue;
      }
      if (code > nextCode_) break;
      size_t start;
      if (code < nextCode_) {
        start = emit(code);
      } else {
        // The previous string followed by its own first byte.
        start = output_.size();
        AppendOutput(prevStart, prevLength);
        if (prevLength > 0) AppendByte(static_cast<uint8_t>(output_[prevStart]));
      }
      const size_t length = output_.size() - start;
      // A new entry: the previous string and the first byte of this one. A
      // full table takes no more entries.
      if (nextCode_ < kTableSize) {
        table_[static_cast<size_t>(nextCode_)] =
            TEntry{prevStart, static_cast<uint32_t>(prevLength + (length > 0 ? 1 : 0))};
        if (nextCode_ == changeCode_ && codeSize_ < 12) SetCodeSize(codeSize_ + 1);
        ++nextCode_;
      }
      prevStart = start;
      prevLength = length;
    }
  }

  std::string result = std::move(output_);
  output_ = std::string();
  input_ = std::string();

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

TLZWReader::TLZWReader(std::unique_ptr<TByteSource> Input, bool EarlyChange)
    : input_(std::move(Input)), earlyChange_(EarlyChange), limit_(DecodeOutputLimit()) {
  for (int32_t i = 0; i < 256; ++i) {
    prefix_[static_cast<size_t>(i)] = -1;
    suffix_[static_cast<size_t>(i)] = first_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    length_[static_cast<size_t>(i)] = 1;
  }
  SetCodeSize(9);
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
  // Past the data by two bytes or more: the end, as the whole decode has it.
  if (dry_ && inputPos_ >= inEnd_ + 1) return kEnd;
  auto at = [&](uint64_t i) -> uint32_t { return i < inEnd_ ? in_[static_cast<size_t>(i - base_)] : 0; };
  const uint32_t w = (at(inputPos_) << 16) | (at(inputPos_ + 1) << 8) | at(inputPos_ + 2);
  const auto code = static_cast<int32_t>((w >> (24 - bitPos_ - codeSize_)) & bitMask_);
  bitPos_ += codeSize_;
  inputPos_ += static_cast<uint64_t>(bitPos_ / 8);
  bitPos_ %= 8;
  return code;
}

bool TLZWReader::NextString() {
  if (ended_) return false;
  int32_t code = ReadCode();
  if (!started_) {
    while (code == kClear) code = ReadCode();
    started_ = true;
    if (code >= kClear) {
      ended_ = true;
      damaged_ = code != kEnd;
      return false;
    }
  } else {
    for (;;) {
      if (code == kEnd) break;
      if (code != kClear) break;
      SetCodeSize(9);
      nextCode_ = kEnd;
      code = ReadCode();
    }
    if (code == kEnd || code > nextCode_) {
      ended_ = true;
      damaged_ = code != kEnd;
      return false;
    }
    // A new entry: the previous string and the first byte of this one (of
    // itself, for the code being made now).
    if (nextCode_ < kTableSize) {
      const auto n = static_cast<size_t>(nextCode_), p = static_cast<size_t>(prevCode_);
      const uint8_t firstOfThis = code == nextCode_ ? first_[p] : first_[static_cast<size_t>(code)];
      prefix_[n] = static_cast<int16_t>(prevCode_);
      suffix_[n] = firstOfThis;
      first_[n] = first_[p];
      length_[n] = static_cast<uint16_t>(std::min<int32_t>(length_[p] + 1, kTableSize - 1));
      if (nextCode_ == changeCode_ && codeSize_ < 12) SetCodeSize(codeSize_ + 1);
      ++nextCode_;
    }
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
  return length > 0;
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
