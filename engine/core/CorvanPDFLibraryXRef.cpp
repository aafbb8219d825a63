// Reading classic cross-reference tables, cross-reference streams and their
// chains of earlier sections.
#include "CorvanPDFLibraryXRef.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

constexpr size_t npos = std::string::npos;

// The number in the count bytes of text from at, when they are all digits
// (as every entry of a table written as the standard describes has them):
// read in place, without a string of their own. False otherwise.
bool ReadDigits(std::string_view text, size_t at, size_t count, int64_t& value) {
  int64_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// Windows of the file the reader looks at.
constexpr int64_t kSectionWindow = 40;
constexpr int64_t kSectionLead = 10;
constexpr int64_t kHeaderWindow = 20;
constexpr int64_t kEntryLength = 20;
constexpr int64_t kTrailerStep = 2048;
constexpr int32_t kTrailerAttempts = 5;
constexpr int64_t kStreamHeaderStep = 20480;
constexpr int64_t kSearchChunk = 65536;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : 0;
  return r;
}

TPDFNumeric* DirectNumber(const TPDFDictionary* dict, std::string_view key) {
  return dynamic_cast<TPDFNumeric*>(dict->FindValue(key, false));
}

// A byte position held in a dictionary number. Positions past 2 GB keep
// their value instead of wrapping to a negative 32-bit number.
int64_t NumberAsOffset(const TPDFNumeric* number) {
  const double r = std::nearbyint(number->Value());
  if (!(r >= -9.2e18 && r <= 9.2e18)) return 0;
  return static_cast<int64_t>(r);
}

int32_t NumberOrZero(TPDFObject* obj) {
  auto* number = dynamic_cast<TPDFNumeric*>(obj);
  return number ? number->AsInteger() : 0;
}

std::string WrittenText(TPDFObject* obj) {
  std::string text;
  obj->WriteToString(text);
  return text;
}

}  // namespace

TPDFXRefReader::TPDFXRefReader(TStream* stream) : stream_(stream) {}

int64_t TPDFXRefReader::StreamSize() {
  size_ = stream_ ? stream_->Size() : 0;
  auto* memory = dynamic_cast<TPointerStream*>(stream_);
  memory_ = memory ? memory->Memory() : nullptr;
  return size_;
}

std::string_view TPDFXRefReader::BytesAt(int64_t count, int64_t position, std::string& holder) {
  if (!memory_) {
    holder = ReadBytes(count, position);
    return holder;
  }
  int64_t pos = SaturatingAdd(position, BaseOffset);
  if (pos < 0) pos = 0;
  if (count <= 0 || pos >= size_) return {};
  return {memory_ + pos, static_cast<size_t>(std::min(count, size_ - pos))};
}

std::string TPDFXRefReader::ReadBytes(int64_t count, int64_t position) {
  int64_t pos = SaturatingAdd(position, BaseOffset);
  if (pos < 0) pos = 0;
  if (count <= 0 || pos >= size_) return {};
  count = std::min(count, size_ - pos);
  std::string s(static_cast<size_t>(count), '\0');
  stream_->Seek(pos, TSeekOrigin::soBeginning);
  int64_t got = 0;
  while (got < count) {
    const int64_t n = stream_->Read(s.data() + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  s.resize(static_cast<size_t>(got));
  return s;
}

// ---------------------------------------------------------------------------
// startxref

// Windows that overlap by one byte less than the pattern see every
// occurrence whole, and the first window from the end that holds one holds
// the last; so larger windows find what 1 KB windows find, in fewer reads.
int64_t TPDFXRefReader::FindLast(const std::string& pattern, int64_t end) {
  const auto length = static_cast<int64_t>(pattern.size());
  for (int64_t high = end; high >= length;) {
    const int64_t low = std::max<int64_t>(high - kSearchChunk, 0);
    const std::string window = ReadBytes(high - low, low);
    // Forward searches skip to candidate first bytes fast, where a backward
    // search compares at every position.
    size_t found = npos;
    for (size_t at = window.find(pattern); at != npos; at = window.find(pattern, at + 1)) found = at;
    if (found != npos) return low + static_cast<int64_t>(found);
    if (low == 0) break;
    high = low + length - 1;
  }
  return -1;
}

int64_t TPDFXRefReader::FindStartXRef() {
  const int64_t size = StreamSize();
  if (size <= 0) return 0;

  // The end of the region to search: the last "%%EOF", or a marker cut
  // short at the very end of the file.
  int64_t end = -1;
  const int64_t tailStart = std::max<int64_t>(size - 10, 0);
  const std::string tail = ReadBytes(10, tailStart);
  const size_t cut = tail.find("%%E");
  if (cut != npos && tail.compare(cut, 5, "%%EOF") != 0) {
    end = tailStart + static_cast<int64_t>(tail.rfind("%%E"));
  } else {
    end = FindLast("%%EOF", size);
    if (end < 0) return 0;
  }

  const int64_t keyword = FindLast("startxref", end);
  if (keyword < 0) return 0;

  const std::string text = ReadBytes(end - (keyword + 9), keyword + 9);
  int64_t result = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto isBreak = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    while (i < text.size() && isBreak(text[i])) ++i;
    if (i >= text.size()) break;
    const size_t lineStart = i;
    while (i < text.size() && !isBreak(text[i])) ++i;
    std::string line = text.substr(lineStart, i - lineStart);
    const size_t comment = line.find('%');
    if (comment != npos) line.resize(comment);
    result = TextToInt64Def(TrimText(line), 0);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Sections and chains

bool TPDFXRefReader::ReadSectionAt(int64_t offset) {
  // Sections already read in this chain are remembered across the Prev and
  // XRefStm branches; a fresh call from the caller starts a fresh chain.
  if (depth_ == 0) {
    visited_.clear();
    StreamSize();
  }
  return ReadChain(offset);
}

bool TPDFXRefReader::ReadChain(int64_t offset) {
  TDepthGuard guard(depth_);
  // Prev is followed in this loop rather than by recursion, so a long chain
  // of incremental updates costs no stack.
  std::vector<int64_t> chain;
  bool ok = true;
  int64_t current = offset;
  for (;;) {
    if (OnSectionVisit) OnSectionVisit(current);
    chain.push_back(current);
    if (depth_ > PDFMaxXRefNesting || !visited_.insert(current).second) {
      ok = false;
      break;
    }
    bool follow = false;
    int64_t next = 0;
    if (!ReadSection(current, follow, next)) {
      ok = false;
      break;
    }
    if (!follow) break;
    current = next;
  }
  if (!ok && OnSectionVisit) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) OnSectionVisit(-*it);
  }
  return ok;
}

bool TPDFXRefReader::ReadSection(int64_t offset, bool& follow, int64_t& next) {
  const int64_t start = offset < kSectionLead ? 0 : offset - kSectionLead;
  const std::string window = ReadBytes(kSectionWindow, start);
  const size_t startKeyword = window.find("txref");
  size_t table = window.find("xref");
  const size_t object = window.find(" obj");
  // The "xref" at the end of a "startxref" keyword is no table.
  if (table != npos && startKeyword != npos && table == startKeyword + 1) table = npos;
  if (table == npos && object != npos)
    return ReadXRefStream(start + static_cast<int64_t>(object) + 4, follow, next);
  if (table != npos && (object == npos || table < object))
    return ReadXRefTable(start + static_cast<int64_t>(table) + 4, follow, next);
  return false;
}

bool TPDFXRefReader::AcceptPrev(int64_t prev) {
  if (prev == LastPrev) return false;
  LastPrev = prev;
  return true;
}

// ---------------------------------------------------------------------------
// Classic tables

bool TPDFXRefReader::ReadSubsectionHeader(int64_t& position, int32_t& first, int32_t& count) {
  const std::string header = ReadBytes(kHeaderWindow, position);
  if (header.substr(0, 3).find('%') != npos || header.find("trailer") != npos) return false;
  size_t i = 0;
  while (i < header.size() && !IsDigit(header[i])) ++i;
  size_t from = i;
  while (i < header.size() && IsDigit(header[i])) ++i;
  const std::string firstText = header.substr(from, i - from);
  while (i < header.size() && !IsDigit(header[i])) ++i;
  from = i;
  while (i < header.size() && IsDigit(header[i])) ++i;
  const std::string countText = header.substr(from, i - from);
  while (i < header.size() && !IsDigit(header[i])) ++i;
  position += static_cast<int64_t>(i);
  first = TextToIntegerDef(firstText, -1);
  count = TextToIntegerDef(countText, 0);
  return first >= 0 && count > 0;
}

int64_t TPDFXRefReader::SkipToTrailer(int64_t position) {
  // The first "trailer" at or after position; the end of the file without
  // one. Read in chunks that overlap by the keyword's length less one.
  if (SaturatingAdd(position, BaseOffset) < 0) position = -BaseOffset;
  for (;;) {
    const std::string chunk = ReadBytes(kSearchChunk, position);
    const size_t found = chunk.find("trailer");
    if (found != npos) return position + static_cast<int64_t>(found);
    if (static_cast<int64_t>(chunk.size()) < kSearchChunk) return position + static_cast<int64_t>(chunk.size());
    position += kSearchChunk - 6;
  }
}

bool TPDFXRefReader::ReadXRefTable(int64_t position, bool& follow, int64_t& next) {
  int32_t first = 0;
  int32_t count = 0;
  while (ReadSubsectionHeader(position, first, count)) {
    // One read per subsection. The file may hold fewer bytes than the count
    // promises: entries stop where the bytes do.
    std::string holder;
    const std::string_view entries = BytesAt(int64_t{count} * kEntryLength, position, holder);
    const size_t present = entries.size();
    // An entry takes at least 18 bytes.
    if (OnEntriesAhead) OnEntriesAhead(std::min<int64_t>(count, static_cast<int64_t>(present / 18)));
    if (first == 1 && present >= 18 && TextToInt64Def(std::string(entries.substr(0, 10)), 0) == 0 &&
        TextToIntegerDef(std::string(entries.substr(11, 5)), 0) == 65535)
      first = 0;
    size_t e = 0;
    try {
      for (int64_t k = 0; k < count; ++k) {
        if (e + 18 > present) break;
        const int64_t objectNumber = int64_t{first} + k;
        if (objectNumber > std::numeric_limits<int32_t>::max()) break;
        // Fields of other forms (spaces, signs, damage) are read as any
        // number text is.
        int64_t offset = 0, digits = 0;
        if (!ReadDigits(entries, e, 10, offset)) offset = TextToInt64Def(std::string(entries.substr(e, 10)), 0);
        const int32_t generation = ReadDigits(entries, e + 11, 5, digits)
                                       ? static_cast<int32_t>(digits)
                                       : TextToIntegerDef(std::string(entries.substr(e + 11, 5)), 0);
        const char kind = entries[e + 17];
        if (OnEntryRead) OnEntryRead(static_cast<int32_t>(objectNumber), generation, offset, kind);
        e += 18;
        while (e < present && (entries[e] == ' ' || entries[e] == '\r' || entries[e] == '\n')) ++e;
      }
    } catch (const std::exception&) {
      return false;
    }
    position += static_cast<int64_t>(e);
  }

  position = SkipToTrailer(position);

  // The trailer dictionary: windows of 2 KB up to 10 KB as long as no
  // dictionary can be read, and then larger ones for as long as the
  // dictionary runs on to the end of the window.
  int64_t window = kTrailerStep;
  for (int32_t attempt = 1;; ++attempt) {
    const std::string text = ReadBytes(window, position);
    const bool atEnd = static_cast<int64_t>(text.size()) < window;
    bool grow = false;
    const size_t keyword = text.find("trailer");
    if (keyword != npos) {
      const std::string rest = text.substr(keyword + 7);
      const bool opens = rest.find("<<") != npos;
      if (opens && rest.find(">>") != npos) {
        TPDFStructure store;
        int64_t consumed = 0;
        auto* dict = dynamic_cast<TPDFDictionary*>(store.ParseObject(rest, consumed, 1));
        if (dict) {
          const auto used = static_cast<size_t>(std::max<int64_t>(consumed, 0));
          const bool closed = used >= 2 && used < rest.size() && rest.compare(used - 2, 2, ">>") == 0;
          if (closed || atEnd || window >= PDFMaxTrailerWindow) {
            if (OnTrailerRead) OnTrailerRead(WrittenText(dict));
            if (TPDFNumeric* stm = DirectNumber(dict, "XRefStm")) {
              IsHybrid = true;
              // The stream supplements this section only: the table's own
              // Prev goes on with the chain, so the stream's Prev (which
              // names the same section in files written as the standard
              // describes) is not followed.
              const bool wasSupplement = readingSupplement_;
              readingSupplement_ = true;
              ReadSectionAt(NumberAsOffset(stm));
              readingSupplement_ = wasSupplement;
            }
            if (TPDFNumeric* prev = DirectNumber(dict, "Prev")) {
              const int64_t prevOffset = NumberAsOffset(prev);
              if (!AcceptPrev(prevOffset)) return false;
              follow = true;
              next = prevOffset;
            }
            return true;
          }
          grow = true;
        }
      } else if (opens) {
        grow = window < PDFMaxTrailerWindow;
      }
    }
    if (atEnd || (!grow && attempt >= kTrailerAttempts)) return false;
    window = attempt < kTrailerAttempts ? window + kTrailerStep : std::min(window * 2, PDFMaxTrailerWindow);
  }
}

// ---------------------------------------------------------------------------
// Cross-reference streams

bool IsXRefStreamHeaderComplete(const std::string& text) {
  const size_t open = text.find("<<");
  if (open != npos && text.find("stream") != npos && text.find("/Index") == npos) return true;
  const size_t index = text.find("/Index", open == npos ? 0 : open + 2);
  if (index == npos) return false;
  const size_t bracket = text.find('[', index + 6);
  if (bracket == npos) return false;
  const size_t close = text.find(']', bracket + 1);
  if (close == npos) return false;
  return text.find("stream", close + 1) != npos;
}

int64_t CompleteXRefStreamHeaderLength(const std::string& text, int64_t step) {
  if (step <= 0) return 0;
  // A keyword lies inside a prefix when it ends there; the first occurrence
  // in a prefix is the first in the whole text when it fits at all.
  auto endOf = [](size_t at, size_t length) { return at == npos ? npos : at + length; };
  auto indexChainEnd = [&](size_t from) {
    const size_t index = text.find("/Index", from);
    if (index == npos) return npos;
    const size_t bracket = text.find('[', index + 6);
    if (bracket == npos) return npos;
    const size_t close = text.find(']', bracket + 1);
    if (close == npos) return npos;
    return endOf(text.find("stream", close + 1), 6);
  };
  const size_t openPos = text.find("<<");
  const size_t openEnd = endOf(openPos, 2);
  const size_t streamEnd = endOf(text.find("stream"), 6);
  const size_t indexEnd = endOf(text.find("/Index"), 6);
  const size_t chainFromStart = indexChainEnd(0);
  const size_t chainFromOpen = openPos == npos ? npos : indexChainEnd(openPos + 2);
  const auto size = static_cast<int64_t>(text.size());
  for (int64_t length = step; length <= size; length += step) {
    const auto l = static_cast<size_t>(length);
    const bool hasOpen = openEnd != npos && openEnd <= l;
    const bool hasStream = streamEnd != npos && streamEnd <= l;
    const bool hasIndex = indexEnd != npos && indexEnd <= l;
    if (hasOpen && hasStream && !hasIndex) return length;
    const size_t chain = hasOpen ? chainFromOpen : chainFromStart;
    if (chain != npos && chain <= l) return length;
  }
  return 0;
}

std::string TPDFXRefReader::ReadXRefStreamHeader(int64_t position) {
  // The window grows in 20 KB steps until it holds the whole dictionary or
  // reaches the end of the file (or the size limit). Reading ever larger
  // chunks and finding the step at which the window would have been complete
  // gives the same window in linear time.
  int64_t chunk = kStreamHeaderStep;
  for (;;) {
    std::string text = ReadBytes(chunk, position);
    const int64_t complete = CompleteXRefStreamHeaderLength(text, kStreamHeaderStep);
    if (complete > 0) {
      text.resize(static_cast<size_t>(complete));
      return text;
    }
    if (static_cast<int64_t>(text.size()) < chunk || chunk >= PDFMaxXRefStreamHeader) return text;
    chunk = std::min(chunk * 2, PDFMaxXRefStreamHeader);
  }
}

bool TPDFXRefReader::ReadXRefStream(int64_t position, bool& follow, int64_t& next) {
  HasXRefStream = true;
  const std::string window = ReadXRefStreamHeader(position);
  TPDFStructure store;
  int64_t consumed = 0;
  auto* dict = dynamic_cast<TPDFDictionary*>(store.ParseObject(window, consumed, 1));
  if (!dict || dict->TypeName() != "XRef") return false;

  // The stream's own object number, from the text "N 0 obj" before position.
  std::string head = ReadBytes(21, position - 20);
  for (const char* suffix : {"obj", "0", " "})
    while (!head.empty() && !TextEndsWith(head, suffix)) head.pop_back();
  while (!head.empty() && head.back() == ' ') head.pop_back();
  size_t digits = head.size();
  while (digits > 0 && IsDigit(head[digits - 1])) --digits;
  const int32_t ownNumber = TextToIntegerDef(head.substr(digits), 0);

  TPDFNumeric* size = DirectNumber(dict, "Size");
  if (!size) return false;
  std::vector<std::pair<int32_t, int32_t>> subsections;
  if (auto* index = dynamic_cast<TPDFArray*>(dict->FindValue("Index", false))) {
    for (int32_t i = 0; i + 1 < index->Count(); i += 2)
      subsections.emplace_back(NumberOrZero(index->ItemAt(i)), NumberOrZero(index->ItemAt(i + 1)));
  } else {
    subsections.emplace_back(0, size->AsInteger());
  }
  const TPDFNumeric* prevNumber = DirectNumber(dict, "Prev");
  const int64_t prev = prevNumber ? NumberAsOffset(prevNumber) : 0;

  // Field widths; a width outside 1 to 8 reads nothing and gives 0.
  std::string data;
  int64_t dataPosition = 0;
  int32_t widths[3] = {0, 0, 0};
  bool haveEntries = false;
  auto* w = dynamic_cast<TPDFArray*>(dict->FindValue("W", false));
  if (w && w->Count() >= 3) {
    for (int32_t f = 0; f < 3; ++f) {
      const int32_t width = NumberOrZero(w->ItemAt(f));
      widths[f] = width >= 1 && width <= 8 ? width : 0;
    }
    // The data follows the first "stream" keyword that is not preceded by a
    // ">>" the parser left over.
    size_t cursor = static_cast<size_t>(std::clamp<int64_t>(consumed, 0, static_cast<int64_t>(window.size())));
    const size_t keyword = window.find("stream", cursor);
    size_t close = window.find(">>", cursor);
    while (close != npos && keyword != npos && close < keyword) {
      cursor = close + 2;
      close = window.find(">>", cursor);
    }
    auto* length = DirectNumber(dict, "Length");
    if (keyword != npos && length) {
      size_t p = keyword + 6;
      while (p < window.size() && (window[p] == '\0' || window[p] == '\t' || window[p] == '\f' || window[p] == ' '))
        ++p;
      bool eol = true;
      if (window.compare(p, 2, "\r\n") == 0)
        p += 2;
      else if (p < window.size() && (window[p] == '\r' || window[p] == '\n'))
        p += 1;
      else
        eol = false;
      if (eol) {
        dataPosition = position + static_cast<int64_t>(p);
        TPDFStream* stream = store.NewStreamWithDictionary(ReadBytes(length->AsInteger(), dataPosition), dict);
        try {
          stream->Decode(data);
        } catch (const Exception&) {
          data.clear();
        }
        haveEntries = true;
      }
    }
  }

  if (haveEntries) {
    const size_t entryWidth = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
    size_t at = 0;
    // Most significant byte first.
    auto field = [&](int32_t width) {
      uint64_t value = 0;
      for (int32_t b = 0; b < width; ++b) value = (value << 8) | static_cast<uint8_t>(data[at++]);
      return value;
    };
    auto low32 = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    // Entries are read while a whole entry is left in the data; Size and
    // Index cannot promise more than the stream holds.
    bool more = entryWidth > 0;
    if (more && OnEntriesAhead) {
      int64_t stated = 0;
      for (const auto& subsection : subsections) stated += std::max(subsection.second, 0);
      OnEntriesAhead(std::min<int64_t>(stated, static_cast<int64_t>(data.size() / entryWidth)));
    }
    for (const auto& [first, count] : subsections) {
      for (int64_t j = first; more && j < int64_t{first} + count; ++j) {
        if (data.size() - at < entryWidth || j > std::numeric_limits<int32_t>::max()) {
          more = false;
          break;
        }
        const uint64_t f1 = field(widths[0]);
        const uint64_t f2 = field(widths[1]);
        const uint64_t f3 = field(widths[2]);
        const uint32_t type = widths[0] == 0 ? 1 : static_cast<uint32_t>(f1);
        int64_t offset = 0;
        int32_t generation = 0;
        char kind = ' ';
        if (type == 0 || type == 2) {
          kind = type == 0 ? 'f' : 'c';
          offset = low32(f2);
          generation = low32(f3);
        } else if (type == 1) {
          kind = 'n';
          offset = static_cast<int64_t>(std::min<uint64_t>(f2, std::numeric_limits<int64_t>::max()));
          generation = low32(f3);
          if (ownNumber > 0 && j == ownNumber && offset == j) {
            const std::string number = IntegerToText(j);
            if (ReadBytes(static_cast<int64_t>(number.size()), offset) != number) offset = dataPosition;
          }
        }
        if (OnEntryRead) OnEntryRead(static_cast<int32_t>(j), generation, offset, kind);
      }
      if (!more) break;
    }
  }

  if (OnTrailerRead) OnTrailerRead(WrittenText(dict));
  if (prev > 0 && !readingSupplement_) {
    if (!AcceptPrev(prev)) return false;
    follow = true;
    next = prev;
  }
  return true;
}
