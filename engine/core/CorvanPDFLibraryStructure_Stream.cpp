// Stream data through the Filter chain, storing stream data, and the
// ASCIIHex and RunLength filters.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryAscii85.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryLZW.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

TPDFObject* ResolveWith(TPDFObject* obj, const TPDFResolveEvent& resolver) {
  if (!obj || obj->KindTag() != 'I') return obj;
  auto* ref = static_cast<TPDFIndRef*>(obj);
  return resolver ? resolver(ref) : ref->Resolve();
}

TPDFFlateParms ReadParms(const TPDFDictionary* parms) {
  TPDFFlateParms p;
  p.Colors = parms->IntegerValue("Colors", 1);
  p.BitsPerComponent = parms->IntegerValue("BitsPerComponent", 8);
  p.Columns = parms->IntegerValue("Columns", 1);
  p.Predictor = parms->IntegerValue("Predictor", 1);
  return p;
}

struct TFilterEntry {
  std::string Name;
  TPDFDictionary* Parms = nullptr;
};

// The stream's filters in order, each with its parameters; references in
// Filter, DecodeParms and DP are followed through resolver when it is set.
std::vector<TFilterEntry> FilterChain(TPDFDictionary* dictionary, const TPDFResolveEvent& resolver) {
  std::vector<TFilterEntry> filters;
  if (!dictionary) return filters;
  TPDFObject* filter = ResolveWith(dictionary->FindValue("Filter", false), resolver);
  if (filter && filter->KindTag() == 'N') {
    filters.push_back({static_cast<TPDFName*>(filter)->Value(), nullptr});
  } else if (filter && filter->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(filter);
    for (int32_t i = 0; i < array->Count(); ++i) {
      TPDFObject* item = ResolveWith(array->ItemAt(i), resolver);
      if (item && item->KindTag() == 'N') filters.push_back({static_cast<TPDFName*>(item)->Value(), nullptr});
    }
  }
  if (filters.empty()) return filters;

  TPDFObject* parms = ResolveWith(dictionary->FindValue("DecodeParms", false), resolver);
  if (!parms) parms = ResolveWith(dictionary->FindValue("DP", false), resolver);
  if (parms && parms->KindTag() == 'D') {
    filters[0].Parms = static_cast<TPDFDictionary*>(parms);
  } else if (parms && parms->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(parms);
    for (size_t i = 0; i < filters.size() && i < static_cast<size_t>(array->Count()); ++i) {
      // Items given as references are followed too.
      TPDFObject* item = ResolveWith(array->ItemAt(static_cast<int32_t>(i)), resolver);
      if (item && item->KindTag() == 'D') filters[i].Parms = static_cast<TPDFDictionary*>(item);
    }
  }
  return filters;
}

bool IsFlate(const TFilterEntry& f) { return f.Name == "FlateDecode" || f.Name == "Fl"; }

}  // namespace

bool TPDFStream::Decode(std::string& data) { return DecodeUsing(data, nullptr); }

TPDFStream::TReading TPDFStream::Reading() const {
  const std::vector<TFilterEntry> filters = FilterChain(dictionary_, nullptr);
  if (filters.empty()) return TReading::Stored;
  if (filters.size() == 1 && IsFlate(filters[0]) &&
      (!filters[0].Parms || ReadParms(filters[0].Parms).Predictor < 2))
    return TReading::Inflated;
  return TReading::Whole;
}

namespace {

// What one filter does to the data: decoded (the result in data), passed
// over as a filter that leaves the data as it is, or passed over as one not
// applied here (the data still carries its encoding).
enum class TFilterStep { Decoded, Identity, NotApplied };

TFilterStep ApplyFilter(const TFilterEntry& f, std::string_view in, std::string& data) {
  const std::string& name = f.Name;
  if (IsFlate(f)) {
    if (f.Parms) {
      const TPDFFlateParms p = ReadParms(f.Parms);
      data = p.Predictor < 2 ? DecodeFlateString(in) : DecodeFlateWithPredictor(in, p);
    } else {
      data = DecodeFlateString(in);
    }
  } else if (name == "RunLengthDecode" || name == "RL") {
    data = DecodeRunLength(in);
  } else if (name == "ASCII85Decode" || name == "A85") {
    data = DecodeASCII85(std::string(in));
  } else if (name == "ASCIIHexDecode") {
    std::string text;
    text.reserve(in.size() + 2);
    text.append(1, '<').append(in).append(1, '>');
    data = DecodeASCIIHex(text);
  } else if (name == "LZWDecode") {
    TPDFLZWDecompressor lzw;
    lzw.FillOrder = 1;
    lzw.InitialCodeSize = 9;
    TPDFLZWParms p;
    if (f.Parms) {
      p = ReadParms(f.Parms);
      lzw.EarlyChange = f.Parms->IntegerValue("EarlyChange", 1) == 1;
    } else {
      lzw.EarlyChange = true;
    }
    data = lzw.DecodeWithParms(std::string(in), p);
  } else if (name == "Crypt" && (!f.Parms || f.Parms->FindValue("Name", true) == nullptr ||
                                 f.Parms->StringValue("Name") == "Identity")) {
    // The Identity crypt filter leaves the data as it is.
    return TFilterStep::Identity;
  } else {
    // Not applied here: the data goes on unchanged, and the caller learns
    // that it still carries this encoding.
    return TFilterStep::NotApplied;
  }
  return TFilterStep::Decoded;
}

// A filter that takes its input a byte at a time from the reader before it.
class TByteFilter : public TByteSource {
public:
  explicit TByteFilter(std::unique_ptr<TByteSource> input) : input_(std::move(input)) {}
  size_t StoredConsumed() const override { return input_->StoredConsumed(); }
  bool Damaged() const override { return input_->Damaged(); }

protected:
  // The next input byte; false at the end of the input.
  bool NextByte(uint8_t& b) {
    if (pos_ == end_) {
      if (dry_) return false;
      end_ = input_->Read(buffer_, sizeof buffer_);
      pos_ = 0;
      if (end_ == 0) {
        dry_ = true;
        return false;
      }
    }
    b = buffer_[pos_++];
    return true;
  }

private:
  std::unique_ptr<TByteSource> input_;
  uint8_t buffer_[4096];
  size_t pos_ = 0, end_ = 0;
  bool dry_ = false;
};

// RunLengthDecode a piece at a time: a length byte below 128 copies that
// many bytes and one more, above 128 repeats the next byte 257 minus it
// times, and 128 ends the data, as does a run the data cuts short. Output
// stops at DecodeOutputLimit().
class TRunLengthReader : public TByteFilter {
public:
  using TByteFilter::TByteFilter;
  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    while (done < count && produced_ < limit_) {
      if (copy_ > 0) {
        uint8_t b;
        if (!NextByte(b)) {
          copy_ = 0;
          ended_ = true;
          break;
        }
        out[done++] = b;
        --copy_;
        ++produced_;
      } else if (repeat_ > 0) {
        const size_t n = std::min({repeat_, count - done, limit_ - produced_});
        std::memset(out + done, repeated_, n);
        done += n;
        repeat_ -= n;
        produced_ += n;
      } else {
        uint8_t n;
        if (ended_ || !NextByte(n) || n == 128) {
          ended_ = true;
          break;
        }
        if (n < 128) {
          copy_ = size_t{n} + 1;
        } else if (NextByte(repeated_)) {
          repeat_ = 257 - size_t{n};
        } else {
          ended_ = true;
          break;
        }
      }
    }
    return done;
  }

private:
  size_t copy_ = 0, repeat_ = 0;
  uint8_t repeated_ = 0;
  bool ended_ = false;
  size_t produced_ = 0;
  const size_t limit_ = DecodeOutputLimit();
};

// ASCIIHexDecode a piece at a time: every letter and digit counts, an odd
// last one is completed with 0, and a pair that is not a hex number (a
// letter past F) gives 0.
class TASCIIHexReader : public TByteFilter {
public:
  using TByteFilter::TByteFilter;
  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    uint8_t c;
    while (done < count && !ended_) {
      if (!NextByte(c)) {
        ended_ = true;
        if (pending_ >= 0) out[done++] = Pair(pending_, '0');
        break;
      }
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) continue;
      if (pending_ < 0) {
        pending_ = c;
      } else {
        out[done++] = Pair(pending_, c);
        pending_ = -1;
      }
    }
    return done;
  }

private:
  static uint8_t Pair(int hi, int lo) {
    auto value = [](int d) { return d <= '9' ? d - '0' : d <= 'F' ? d - 'A' + 10 : -1; };
    const int h = value(hi), l = value(lo);
    return h < 0 || l < 0 ? 0 : static_cast<uint8_t>(h * 16 + l);
  }
  int pending_ = -1;
  bool ended_ = false;
};

// The stored bytes, or bytes decoded before the readers, as a source.
class TViewSource : public TByteSource {
public:
  TViewSource(std::string_view view, std::string owned, bool stored)
      : owned_(std::move(owned)), view_(owned_.empty() ? view : std::string_view(owned_)), stored_(stored) {}
  size_t Read(uint8_t* out, size_t count) override {
    const size_t n = std::min(count, view_.size() - pos_);
    if (n > 0) std::memcpy(out, view_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  size_t StoredConsumed() const override { return stored_ ? pos_ : 0; }

private:
  std::string owned_;
  std::string_view view_;
  size_t pos_ = 0;
  bool stored_;
};

// LZW data under the TIFF predictor 2 as the whole decode undoes it: each
// byte of a whole row of Row bytes (Columns x Colors) is added to the byte
// Colors before it; a row cut short by the end of the data stays as it is.
class TDifferencedRows : public TByteSource {
public:
  TDifferencedRows(std::unique_ptr<TByteSource> input, size_t row, size_t colors)
      : input_(std::move(input)), row_(row), colors_(colors) {}
  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    while (done < count) {
      if (pos_ == end_) {
        if (ended_) break;
        end_ = input_->Read(row_.data(), row_.size());
        pos_ = 0;
        if (end_ < row_.size()) ended_ = true;
        else
          for (size_t j = colors_; j < end_; ++j) row_[j] = static_cast<uint8_t>(row_[j] + row_[j - colors_]);
        if (end_ == 0) break;
      }
      const size_t n = std::min(count - done, end_ - pos_);
      std::memcpy(out + done, row_.data() + pos_, n);
      pos_ += n;
      done += n;
    }
    return done;
  }
  size_t StoredConsumed() const override { return input_->StoredConsumed(); }
  bool Damaged() const override { return input_->Damaged(); }

private:
  std::unique_ptr<TByteSource> input_;
  std::vector<uint8_t> row_;
  size_t colors_;
  size_t pos_ = 0, end_ = 0;
  bool ended_ = false;
};

// A content stream's filter as the readers take it.
TPDFReadFilter ReadFilterOf(const TFilterEntry& f) {
  TPDFReadFilter r;
  if (IsFlate(f)) {
    r.Kind = TPDFReadFilterKind::Flate;
    if (f.Parms) r.Parms = ReadParms(f.Parms);
    r.Rows = r.Parms.Predictor >= 2;
  } else if (f.Name == "LZWDecode") {
    r.Kind = TPDFReadFilterKind::LZW;
    if (f.Parms) {
      r.Parms = ReadParms(f.Parms);
      r.EarlyChange = f.Parms->IntegerValue("EarlyChange", 1) == 1;
    }
  } else if (f.Name == "RunLengthDecode" || f.Name == "RL") {
    r.Kind = TPDFReadFilterKind::RunLength;
  } else if (f.Name == "ASCIIHexDecode") {
    r.Kind = TPDFReadFilterKind::ASCIIHex;
  } else if (f.Name == "ASCII85Decode" || f.Name == "A85") {
    r.Kind = TPDFReadFilterKind::ASCII85;
  }
  return r;
}

}  // namespace

std::unique_ptr<TByteSource> TPDFStream::OpenReader() {
  const std::string_view stored = Bytes();
  const std::vector<TFilterEntry> filters = FilterChain(dictionary_, nullptr);
  std::vector<TPDFReadFilter> reading;
  reading.reserve(filters.size());
  for (const TFilterEntry& f : filters) reading.push_back(ReadFilterOf(f));
  // Filters up to the last one no reader takes are applied whole.
  const size_t first = FirstReaderFilter(reading, false);
  std::string data;
  bool decoded = false;
  for (size_t i = 0; i < first; ++i)
    if (ApplyFilter(filters[i], decoded ? std::string_view(data) : stored, data) == TFilterStep::Decoded)
      decoded = true;
  reading.erase(reading.begin(), reading.begin() + static_cast<std::ptrdiff_t>(first));
  if (!decoded) return NewFilterReaders(stored, nullptr, reading);
  return NewFilterReaders({}, std::make_unique<TViewSource>(std::string_view(), std::move(data), false), reading);
}

bool ReaderTakesFilter(const TPDFReadFilter& Filter, bool Bounded) {
  const TPDFFlateParms& p = Filter.Parms;
  switch (Filter.Kind) {
    case TPDFReadFilterKind::ASCII85:
      return false;
    case TPDFReadFilterKind::Flate: {
      if (!Filter.Rows || Bounded) return true;
      if (p.Colors < 0 || p.BitsPerComponent < 0 || p.Columns <= 0) return true;  // raises as the whole decode does
      const int64_t bits = int64_t{p.Colors} * p.BitsPerComponent;
      return bits <= kLongestReadRow * 8 / p.Columns;
    }
    case TPDFReadFilterKind::LZW:
      // The readers undo the TIFF predictor on bytes alone; rows under
      // the PNG filters or of other sample sizes are undone whole.
      if (p.Predictor < 2) return true;
      return p.Predictor == 2 && p.BitsPerComponent == 8 && p.Columns > 0 && p.Colors > 0 &&
             int64_t{p.Columns} * p.Colors <= kLongestReadRow;
    default:
      return true;
  }
}

size_t FirstReaderFilter(const std::vector<TPDFReadFilter>& Filters, bool LastBounded) {
  size_t first = 0;
  for (size_t i = 0; i < Filters.size(); ++i)
    if (!ReaderTakesFilter(Filters[i], LastBounded && i + 1 == Filters.size())) first = i + 1;
  return first;
}

std::unique_ptr<TByteSource> NewFilterReaders(std::string_view Bytes, std::unique_ptr<TByteSource> Source,
                                              const std::vector<TPDFReadFilter>& Filters, size_t Wanted) {
  for (size_t i = 0; i < Filters.size(); ++i) {
    const TPDFReadFilter& f = Filters[i];
    if (f.Kind == TPDFReadFilterKind::Flate) {
      const TPDFFlateParms* rows = f.Rows ? &f.Parms : nullptr;
      const size_t most = i + 1 == Filters.size() ? Wanted : SIZE_MAX;
      // The first reader inflates the bytes where they lie.
      if (Source)
        Source = std::make_unique<TFlateReader>(std::move(Source), rows, most);
      else
        Source = std::make_unique<TFlateReader>(Bytes, rows, most);
      continue;
    }
    // Other kinds pass the bytes on as they are.
    if (f.Kind != TPDFReadFilterKind::LZW && f.Kind != TPDFReadFilterKind::RunLength &&
        f.Kind != TPDFReadFilterKind::ASCIIHex)
      continue;
    if (!Source) Source = NewBytesReader(Bytes);
    if (f.Kind == TPDFReadFilterKind::RunLength) {
      Source = std::make_unique<TRunLengthReader>(std::move(Source));
    } else if (f.Kind == TPDFReadFilterKind::ASCIIHex) {
      Source = std::make_unique<TASCIIHexReader>(std::move(Source));
    } else {
      Source = std::make_unique<TLZWReader>(std::move(Source), f.EarlyChange);
      if (f.Parms.Predictor == 2) {
        const auto colors = static_cast<size_t>(f.Parms.Colors);
        Source = std::make_unique<TDifferencedRows>(std::move(Source), static_cast<size_t>(f.Parms.Columns) * colors,
                                                    colors);
      }
    }
  }
  return Source ? std::move(Source) : NewBytesReader(Bytes);
}

bool TPDFStream::DecodeUsing(std::string& data, const TPDFResolveEvent& resolver) {
  // The first filter reads the stored bytes where they are; data is written
  // once a filter gives a result.
  const std::string_view stored = Bytes();
  bool decoded = false;
  auto finish = [&](bool complete) {
    if (!decoded) data.assign(stored);
    return complete;
  };
  const std::vector<TFilterEntry> filters = FilterChain(dictionary_, resolver);
  if (filters.empty()) return finish(true);

  bool complete = true;
  for (const TFilterEntry& f : filters) {
    const TFilterStep step = ApplyFilter(f, decoded ? std::string_view(data) : stored, data);
    if (step == TFilterStep::NotApplied) complete = false;
    if (step == TFilterStep::Decoded) decoded = true;
  }
  return finish(complete);
}

void TPDFStream::SetRawData(std::string data) {
  data_ = std::move(data);
  shared_.reset();
  sharedData_ = std::string_view();
  if (dictionary_) {
    const double length = static_cast<double>(data_.size());
    TPDFObject* current = dictionary_->FindValue("Length", false);
    if (current && current->KindTag() == 'n')
      static_cast<TPDFNumeric*>(current)->SetValue(length);
    else
      dictionary_->SetValue("Length", Owner()->NewNumeric(length));
  }
  SetChanged(true);
}

void TPDFStream::SetData(const std::string& data, bool compress) {
  std::string encoded;
  if (compress) encoded = EncodeFlateString(data);
  // Data that could not be compressed is stored as it is, never lost.
  const bool compressed = compress && (data.empty() || !encoded.empty());
  SetRawData(compressed ? std::move(encoded) : data);
  if (dictionary_) {
    dictionary_->RemoveKey("Filter");
    // Parameters of the old encoding would apply to the new one.
    dictionary_->RemoveKey("DecodeParms");
    dictionary_->RemoveKey("DP");
    if (compressed) dictionary_->SetValue("Filter", Owner()->NewName("FlateDecode"));
  }
  SetChanged(true);
}

TPDFStream* TPDFStructure::NewStream(const std::string& data, bool compress) {
  TPDFStream* stream = Register(std::make_unique<TPDFStream>(this));
  stream->SetData(data, compress);
  return stream;
}

std::string TPDFStructure::DecodeHexString(std::string_view token) { return DecodeASCIIHex(token); }

std::string DecodeASCIIHex(std::string_view S) {
  if (S.empty() || S.front() != '<' || S.back() != '>') return {};
  const std::string_view inside = S.substr(1, S.size() - 2);
  TASCIIHexReader reader(std::make_unique<TBytesSource>(inside));
  return ReadToEnd(reader, inside.size() / 2 + 1);
}

std::string DecodeRunLength(std::string_view S) {
  TRunLengthReader reader(std::make_unique<TBytesSource>(S));
  return ReadToEnd(reader, S.size() * 2);
}

std::unique_ptr<TByteSource> NewBytesReader(std::string_view Bytes) {
  return std::make_unique<TViewSource>(Bytes, std::string(), true);
}
