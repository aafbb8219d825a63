// The parser of CMap text: a tokenizer with a bounded look-ahead and a
// keyword state machine that collects codespace, bf and CID entries.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryExtra.h"

TCorvanPDFLibraryCMapParser::TCorvanPDFLibraryCMapParser() = default;

TCorvanPDFLibraryCMapParser::~TCorvanPDFLibraryCMapParser() = default;

namespace {

// The value of each byte as a hexadecimal digit, -1 for the other bytes.
constexpr std::array<int8_t, 256> kHexDigits = [] {
  std::array<int8_t, 256> digits{};
  for (int c = 0; c < 256; ++c)
    digits[static_cast<size_t>(c)] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                : -1);
  return digits;
}();

int HexDigit(char c) { return kHexDigits[static_cast<uint8_t>(c)]; }

bool IsHexToken(std::string_view token) {
  return token.size() >= 2 && token.front() == '<' && token.back() == '>';
}

// The byte length of a source code as the text wrote it: two hex digits a
// byte, 1 to 4 bytes; 0 for anything else.
uint8_t SourceBytes(std::string_view token) {
  if (!IsHexToken(token)) return 0;
  const size_t digits = token.size() - 2;
  return digits % 2 == 0 && digits >= 2 && digits <= 8 ? static_cast<uint8_t>(digits / 2) : 0;
}

}  // namespace

bool TCorvanPDFLibraryCMapParser::ParseCodeToken(std::string_view token, uint32_t& value) {
  value = 0;
  if (IsHexToken(token)) {
    if (token.size() == 2) return false;
    uint32_t v = 0;
    for (size_t i = 1; i + 1 < token.size(); ++i) {
      const int d = HexDigit(token[i]);
      if (d < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(d);  // wider values keep their low 32 bits
    }
    value = v;
    return true;
  }
  // Plain digits, as nearly every CID is written, are read here; any other
  // token that is no integer (a name where a string belongs, a keyword where
  // the announced count ran out) fails only its own entry.
  if (!token.empty() && token.size() <= 9 &&
      std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    for (char c : token) value = value * 10 + static_cast<uint32_t>(c - '0');
    return true;
  }
  const int64_t v = TextToInt64Def(std::string(token), -1);
  if (v < 0 || v > 0xFFFFFFFF) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// Tokens.

namespace {

// How far the end of a token is looked for: a comment, hex string or word
// that does not end within it ends the text.
constexpr size_t kLookAhead = 1024;
constexpr size_t kNotFound = std::string_view::npos;

// Byte classes, looked up rather than compared one by one.
constexpr uint8_t kWhite = 1, kDelimiter = 2;
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> classes{};
  for (const char c : {'\0', '\t', '\f', ' ', '\n', '\r'}) classes[static_cast<uint8_t>(c)] = kWhite | kDelimiter;
  for (const char c : {'%', '[', ']'}) classes[static_cast<uint8_t>(c)] = kDelimiter;
  return classes;
}();

bool IsWhiteSpace(char c) { return kByteClass[static_cast<uint8_t>(c)] & kWhite; }
bool IsDelimiter(char c) { return kByteClass[static_cast<uint8_t>(c)] & kDelimiter; }

// The offset from at of the first byte within the look-ahead that matches;
// kNotFound when none does.
template <typename Match>
size_t FindAhead(std::string_view text, size_t at, Match match) {
  const size_t end = std::min(text.size(), at + kLookAhead);
  for (size_t i = at; i < end; ++i)
    if (match(text[i])) return i - at;
  return kNotFound;
}

// The CID entries the text's cidrange and cidchar sections announce, at
// most one for every six bytes of text (the shortest entry, "<0> 0" and a
// line end, takes six).
size_t AnnouncedCIDEntries(std::string_view text) {
  constexpr std::string_view kBegin = "begincid";
  size_t total = 0;
  for (size_t at = text.find(kBegin); at != kNotFound; at = text.find(kBegin, at + kBegin.size())) {
    size_t end = at;
    while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
    size_t start = end;
    while (start > 0 && end - start < 9 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    size_t count = 0;
    for (size_t i = start; i < end; ++i) count = count * 10 + static_cast<size_t>(text[i] - '0');
    total += count;
  }
  return std::min(total, text.size() / 6);
}

}  // namespace

std::string_view TCorvanPDFLibraryCMapParser::NextToken() {
  while (position_ < text_.size() && IsWhiteSpace(text_[position_])) ++position_;
  if (position_ >= text_.size()) return {};
  const char c = text_[position_];
  size_t length = 1;
  if (c == '%') {
    length = FindAhead(text_, position_, [](char b) { return b == '\r' || b == '\n'; });
    if (length == kNotFound) return {};
  } else if (c == '<') {
    const size_t end = FindAhead(text_, position_, [](char b) { return b == '>'; });
    // A dictionary opening takes one byte more than its first ">".
    const bool dictionary = position_ + 1 < text_.size() && text_[position_ + 1] == '<';
    if (end != kNotFound) length = end + (dictionary ? 2 : 1);
  } else if (c != '[' && c != ']') {
    length = FindAhead(text_, position_, IsDelimiter);
    if (length == kNotFound || length == 0) return {};
  }
  length = std::min(length, text_.size() - position_);
  const std::string_view token = text_.substr(position_, length);
  position_ += length;
  return token;
}

void TCorvanPDFLibraryCMapParser::PushHistory(std::string_view token) {
  historyStart_ = (historyStart_ - 1) & kHistoryMask;
  history_[historyStart_] = token;
}

// back 0 is the latest token pushed.
std::string_view TCorvanPDFLibraryCMapParser::History(size_t back) const {
  return history_[(historyStart_ + back) & kHistoryMask];
}

// ---------------------------------------------------------------------------
// Entries.

void TCorvanPDFLibraryCMapParser::AddBfEntry(std::string_view low, std::string_view high, std::string_view target,
                                             int32_t sourceBytes) {
  if (low.size() != high.size()) return;
  uint32_t lowValue, highValue;
  if (!ParseCodeToken(low, lowValue) || !ParseCodeToken(high, highValue)) return;
  std::u16string units;
  if (IsHexToken(target)) {
    const size_t digits = target.size() - 2;
    for (size_t i = 0; i + 4 <= digits; i += 4) {
      uint16_t unit = 0;
      for (size_t k = 0; k < 4; ++k) {
        const int d = HexDigit(target[1 + i + k]);
        if (d < 0) {
          units.clear();  // a damaged target maps nothing
          i = digits;
          break;
        }
        unit = static_cast<uint16_t>((unit << 4) | d);
      }
      if (i < digits) units.push_back(static_cast<char16_t>(unit));
    }
  } else {
    uint32_t value;
    if (ParseCodeToken(target, value)) units.push_back(static_cast<char16_t>(value));
  }
  cmap_->AddBfRange(lowValue, highValue, units,
                    sourceBytes >= 0 ? static_cast<uint8_t>(sourceBytes) : SourceBytes(low));
  if (IsHexToken(low) && low.size() == 4) cmap_->IsSingleByte = true;
}

void TCorvanPDFLibraryCMapParser::AddCIDEntry(std::string_view low, std::string_view high, std::string_view cid) {
  if (low.size() != high.size()) return;
  uint32_t lowValue, highValue, cidValue;
  if (!ParseCodeToken(low, lowValue) || !ParseCodeToken(high, highValue)) return;
  if (!ParseCodeToken(cid, cidValue)) return;
  cmap_->AddCidRange(lowValue, highValue, static_cast<uint16_t>(cidValue), SourceBytes(low));
  if (IsHexToken(low) && low.size() == 4) cmap_->IsSingleByte = true;
}

// "lo hi [ t1 t2 ... ]": one target per code. The array's "]" or the end of
// the text also ends it, so a short array neither fails the CMap nor makes
// the reader walk a huge range without input.
void TCorvanPDFLibraryCMapParser::ReadBfArray(std::string_view lowToken, std::string_view highToken) {
  uint32_t low, high;
  bool closed = false;
  if (ParseCodeToken(lowToken, low) && ParseCodeToken(highToken, high)) {
    for (uint64_t code = low; code <= high; ++code) {
      const std::string_view item = NextToken();
      if (item.empty() || item == "]") {
        closed = true;
        break;
      }
      std::string codeToken(1, '<');
      codeToken += IntegerToHexText(static_cast<int64_t>(code), 4);
      codeToken += '>';
      AddBfEntry(codeToken, codeToken, item, SourceBytes(lowToken));
    }
  }
  if (closed) return;
  for (;;) {
    const std::string_view token = NextToken();
    if (token.empty() || token == "]") return;
  }
}

// "<low> <high> cid", the line a cidrange section is made of, read whole
// when it is one: none of its tokens can be a keyword, so it ends as the
// state machine would end it, an entry more and its tokens in the history.
// Anything else is left to the state machine, from where it began.
bool TCorvanPDFLibraryCMapParser::ReadCIDRangeLine() {
  if (ReadPlainCIDRangeLine()) return true;
  const size_t start = position_;
  const std::string_view low = NextToken(), high = NextToken(), cid = NextToken();
  auto code = [](std::string_view token) { return token.size() >= 2 && token[0] == '<' && token[1] != '<'; };
  if (!code(low) || !code(high) || cid.empty() || cid[0] < '0' || cid[0] > '9') {
    position_ = start;
    return false;
  }
  AddCIDEntry(low, high, cid);
  for (const std::string_view token : {low, high, cid}) PushHistory(token);
  return true;
}

// The line as nearly every predefined CMap writes it: two codes of the same
// number of hexadecimal digits (1 to 8) and a decimal CID (1 to 9 digits)
// followed by white space, read in one pass over its bytes. Gives the
// tokens, entry and position that reading it token by token gives; false,
// with nothing read, for any other line.
bool TCorvanPDFLibraryCMapParser::ReadPlainCIDRangeLine() {
  const char* const text = text_.data();
  const size_t size = text_.size();
  size_t at = position_;
  std::string_view tokens[2];
  uint32_t codes[2];
  for (size_t k = 0; k < 2; ++k) {
    while (at < size && IsWhiteSpace(text[at])) ++at;
    if (at >= size || text[at] != '<') return false;
    const size_t begin = at++;
    uint32_t value = 0;
    int digit;
    while (at < size && at - begin <= 8 && (digit = HexDigit(text[at])) >= 0) {
      value = (value << 4) | static_cast<uint32_t>(digit);
      ++at;
    }
    if (at >= size || text[at] != '>' || at == begin + 1) return false;
    tokens[k] = std::string_view(text + begin, ++at - begin);
    codes[k] = value;
  }
  if (tokens[0].size() != tokens[1].size()) return false;
  while (at < size && IsWhiteSpace(text[at])) ++at;
  const size_t begin = at;
  uint32_t cid = 0;
  while (at < size && at - begin < 9 && text[at] >= '0' && text[at] <= '9')
    cid = cid * 10 + static_cast<uint32_t>(text[at++] - '0');
  if (at == begin || at >= size || !IsWhiteSpace(text[at])) return false;
  const std::string_view cidToken(text + begin, at - begin);
  position_ = at;
  cmap_->AddCidRange(codes[0], codes[1], static_cast<uint16_t>(cid), SourceBytes(tokens[0]));
  if (tokens[0].size() == 4) cmap_->IsSingleByte = true;
  // PushHistory of the three tokens, in one step of the ring.
  historyStart_ = (historyStart_ - 3) & kHistoryMask;
  history_[(historyStart_ + 2) & kHistoryMask] = tokens[0];
  history_[(historyStart_ + 1) & kHistoryMask] = tokens[1];
  history_[historyStart_] = cidToken;
  return true;
}

// ---------------------------------------------------------------------------
// The keyword state machine.

namespace {

enum class TSection { None, CMap, Codespace, BfChar, BfRange, CIDChar, CIDRange };

struct TSectionKeyword {
  const char* Begin;
  const char* End;
  TSection Section;
};

constexpr TSectionKeyword kSections[] = {
    {"begincodespacerange", "endcodespacerange", TSection::Codespace},
    {"beginbfchar", "endbfchar", TSection::BfChar},
    {"beginbfrange", "endbfrange", TSection::BfRange},
    {"begincidchar", "endcidchar", TSection::CIDChar},
    {"begincidrange", "endcidrange", TSection::CIDRange},
};

std::string_view EndKeyword(TSection section) {
  for (const auto& k : kSections) {
    if (k.Section == section) return k.End;
  }
  return "";
}

}  // namespace

std::unique_ptr<TCorvanPDFLibraryCMap> TCorvanPDFLibraryCMapParser::Parse(std::string_view text) {
  auto cmap = std::make_unique<TCorvanPDFLibraryCMap>();
  text_ = text;
  position_ = 0;
  cmap_ = cmap.get();
  history_.fill(std::string_view());
  historyStart_ = 0;
  cmap_->ReserveCidRanges(AnnouncedCIDEntries(text));

  TSection state = TSection::None;
  std::string_view endKeyword;  // of the section being read
  int32_t announced = 0;
  int32_t position = 0;
  try {
    for (;;) {
      if (state == TSection::CIDRange && announced > 0 && position == 0 && ReadCIDRangeLine()) {
        --announced;
        continue;
      }
      std::string_view token = NextToken();
      if (token.empty()) break;
      if (token == "/CMapType") {
        token = NextToken();
        if (token.empty()) break;
        if (token == "0" || token == "1") cmap_->MapKind = TCorvanPDFLibraryCMap::kMapKindCID;
        if (token == "2") cmap_->MapKind = TCorvanPDFLibraryCMap::kMapKindUnicode;
      }
      const std::string_view h0 = History(0);
      const std::string_view h1 = History(1);
      if (token == "usecmap") cmap_->UseCMapName = h0.empty() ? std::string() : std::string(h0.substr(1));

      if (token == "begincmap") {
        state = TSection::CMap;
      } else if (state != TSection::None && state != TSection::CMap) {
        if (announced > 0) {
          ++position;
          const bool pairs = state == TSection::Codespace || state == TSection::BfChar || state == TSection::CIDChar;
          if (pairs && position == 2) {
            if (state == TSection::Codespace) {
              uint32_t low, high;
              if (ParseCodeToken(h0, low) && ParseCodeToken(token, high)) {
                cmap_->AddCodespaceRange(low, high, static_cast<int32_t>((h0.size() - 2) / 2));
              }
            } else if (state == TSection::BfChar) {
              AddBfEntry(h0, h0, token);
            } else {
              AddCIDEntry(h0, h0, token);
            }
            position = 0;
            --announced;
          } else if (!pairs && position == 3) {
            if (token != "[") {
              if (state == TSection::BfRange) {
                AddBfEntry(h1, h0, token);
              } else {
                AddCIDEntry(h1, h0, token);
              }
              position = 0;
              --announced;
            } else if (state == TSection::BfRange) {
              ReadBfArray(h1, h0);
              position = 0;
              --announced;
            } else {
              announced = 0;  // arrays end the collection of a cidrange section
            }
          }
        }
        if (token == endKeyword) {
          state = TSection::CMap;
          announced = 0;
        }
      } else if (state == TSection::CMap) {
        for (const auto& k : kSections) {
          if (token == k.Begin) {
            state = k.Section;
            endKeyword = EndKeyword(state);
            announced = TextToIntegerDef(std::string(h0), 0);
            position = 0;
            break;
          }
        }
      }
      PushHistory(token);
      if (token == "endcmap") break;
    }
  } catch (...) {
    text_ = {};
    cmap_ = nullptr;
    throw;
  }
  text_ = {};
  cmap_ = nullptr;
  return cmap;
}

std::unique_ptr<TCorvanPDFLibraryCMap> CMapFromText(const std::string& /*name*/, const std::string& text) {
  TCorvanPDFLibraryCMapParser parser;
  return parser.Parse(text);
}
