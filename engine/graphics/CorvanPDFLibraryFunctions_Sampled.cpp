// The sampled function (type 0): multilinear interpolation in a grid of
// samples read where they lie in the function stream's data.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CorvanPDFLibraryFunctions.h"
#include "Rtl.h"

TPDFType0Function::TPDFType0Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject)
    : TPDFFunction(obj, std::move(onFindObject)) {
  ReadNumberArray("Size", Size);
  BitsPerSample = ReadInteger("BitsPerSample", 0);
  Order = ReadInteger("Order", 1);
  ReadNumberArray("Encode", Encode);
  if (Encode.empty()) {
    for (int32_t i = 0; i < InputCount; ++i) {
      Encode.push_back(0.0);
      Encode.push_back(static_cast<size_t>(i) < Size.size() ? Size[i] - 1 : 0.0);
    }
  }
  if (!Size.empty()) {
    const double s = Size[0];
    // Beyond the Integer range (or not a number) the count stays at its
    // default; the shading reader bounds it anyway.
    if (s >= -2147483648.0 && s <= 2147483647.0) Steps = Round32(s);
  }
  ReadNumberArray("Decode", Decode);
  if (Decode.empty()) Decode = Range;
}

void TPDFType0Function::UnpackSamples() {
  Unpacked = true;
  usable_ = false;
  if (BitsPerSample == 0) throw EDivByZero("Division by zero");
  const size_t m = static_cast<size_t>(InputCount);
  const size_t n = static_cast<size_t>(OutputCount);
  // The grid must be described in full and stay within the sample budget;
  // samples the data lacks read as 0.
  if (BitsPerSample < 1 || BitsPerSample > 32 || m < 1 || m > PDFMaxFunctionInputs || n < 1 || Size.size() < m ||
      Encode.size() < 2 * m || Decode.size() < 2 * n)
    return;
  sizes_.assign(m, 0);
  strides_.assign(m, 0);
  int64_t total = static_cast<int64_t>(n);
  if (total > PDFMaxFunctionSamples) return;
  for (size_t i = 0; i < m; ++i) {
    if (!(Size[i] >= 1.0 && Size[i] <= static_cast<double>(PDFMaxFunctionSamples))) return;
    sizes_[i] = Round(Size[i]);
    strides_[i] = total;
    total *= sizes_[i];
    if (total > PDFMaxFunctionSamples) return;
  }
  // The samples stay packed in the stream data: each evaluation reads the
  // few it interpolates between.
  dataLength_ = StreamData.size();
  available_ = static_cast<uint64_t>(dataLength_) * 8 / static_cast<uint64_t>(BitsPerSample);
  sampleMask_ = (uint64_t{1} << BitsPerSample) - 1;
  lo_.assign(m, 0);
  hi_.assign(m, 0);
  fraction_.assign(m, 0.0);
  maxSample_ = std::ldexp(1.0, BitsPerSample) - 1.0;
  usable_ = true;
}

double TPDFType0Function::SampleAt(uint64_t index) const {
  if (index >= available_) return 0.0;
  const auto* data = reinterpret_cast<const uint8_t*>(StreamData.data());
  switch (BitsPerSample) {
    case 8:
      return static_cast<double>(data[index]);
    case 16:
      return static_cast<double>(static_cast<uint32_t>(data[2 * index]) << 8 | data[2 * index + 1]);
    case 32: {
      const uint8_t* p = data + 4 * index;
      return static_cast<double>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                 static_cast<uint32_t>(p[2]) << 8 | p[3]);
    }
    default: {
      // The bytes the sample spans (at most five), most significant bit
      // first, shifted down to its last bit.
      const uint64_t first = index * static_cast<uint64_t>(BitsPerSample);
      const uint64_t last = first + static_cast<uint64_t>(BitsPerSample) - 1;
      uint64_t word = 0;
      for (uint64_t byte = first >> 3; byte <= last >> 3; ++byte) word = word << 8 | data[byte];
      return static_cast<double>((word >> (7 - (last & 7))) & sampleMask_);
    }
  }
}

double TPDFType0Function::InterpolateSamples(int32_t d, int64_t base) const {
  const auto i = static_cast<size_t>(d);
  const int64_t a = base + lo_[i] * strides_[i];
  const double first = d == 0 ? SampleAt(static_cast<uint64_t>(a)) : InterpolateSamples(d - 1, a);
  // On a grid line both neighbours are the same point: one visit does.
  if (hi_[i] == lo_[i]) return first;
  const int64_t b = base + hi_[i] * strides_[i];
  const double second = d == 0 ? SampleAt(static_cast<uint64_t>(b)) : InterpolateSamples(d - 1, b);
  return first + (second - first) * fraction_[i];
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
  // Data replaced since the grid was checked is counted again.
  if (!Unpacked || (usable_ && StreamData.size() != dataLength_)) UnpackSamples();
  const size_t n = static_cast<size_t>(OutputCount);
  outputs.assign(n, 0.0);
  if (usable_) {
    const size_t m = static_cast<size_t>(InputCount);
    for (size_t i = 0; i < m; ++i) {
      double x = i < inputs.size() ? inputs[i] : 0.0;
      const double d0 = Domain[2 * i];
      const double d1 = Domain[2 * i + 1];
      if (!(x > d0)) x = d0;
      if (!(x < d1)) x = d1;
      double e = d1 == d0 ? Encode[2 * i] : Encode[2 * i] + (Encode[2 * i + 1] - Encode[2 * i]) * (x - d0) / (d1 - d0);
      const auto top = static_cast<double>(sizes_[i] - 1);
      if (!(e > 0.0)) e = 0.0;
      if (!(e < top)) e = top;
      const double fl = std::floor(e);
      lo_[i] = static_cast<int64_t>(fl);
      hi_[i] = static_cast<int64_t>(std::ceil(e));
      fraction_[i] = e - fl;
    }
    const double maxSample = maxSample_;
    if (m == 1) {
      // One input: the two neighbouring samples of each output, as the
      // general walk below takes them.
      const auto first = static_cast<uint64_t>(lo_[0] * strides_[0]);
      const auto second = static_cast<uint64_t>(hi_[0] * strides_[0]);
      const double f = fraction_[0];
      const bool between = hi_[0] != lo_[0];
      for (size_t k = 0; k < n; ++k) {
        const double a = SampleAt(first + k);
        const double v = between ? a + (SampleAt(second + k) - a) * f : a;
        outputs[k] = Decode[2 * k] + (Decode[2 * k + 1] - Decode[2 * k]) * v / maxSample;
      }
    } else {
      for (size_t k = 0; k < n; ++k) {
        const double v = InterpolateSamples(static_cast<int32_t>(m) - 1, static_cast<int64_t>(k));
        outputs[k] = Decode[2 * k] + (Decode[2 * k + 1] - Decode[2 * k]) * v / maxSample;
      }
    }
  }
  for (size_t k = 0; k < n; ++k) {
    double v = outputs[k];
    if (!(v > Range[2 * k])) v = Range[2 * k];
    if (!(v < Range[2 * k + 1])) v = Range[2 * k + 1];
    outputs[k] = v;
  }
}
