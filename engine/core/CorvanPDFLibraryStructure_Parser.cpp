// Reading PDF object syntax into objects of the store.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

bool IsPDFWhiteSpace(unsigned char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool IsPDFDelimiter(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '/': case '%': case '{':
      return true;
    default:
      return false;
  }
}

bool IsDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool IsOctalDigit(unsigned char c) { return c >= '0' && c <= '7'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An array whose first item is a reference is given room for as many items
// as there are "R" characters up to its closing bracket. The count is a size
// hint only, so it is bounded: hostile text must not make nested arrays
// reserve memory for the same characters over and over. Arrays that do not
// end in a bracket (one closed by the end of its dictionary, say) would each
// scan the same characters again, so one parse scans at most the length of
// its text plus one window in all; arrays beyond that get no hint.
constexpr int32_t MaxReservedItems = 8192;
constexpr size_t MaxReserveScan = 64 * 1024;

// Whether a value read from a file can be a reference's object or
// generation number.
bool IsReferenceNumber(double value) { return value >= 0 && value < 2147483648.0; }

}  // namespace

double TPDFNumeric::ReadToken(const std::string& token) {
  double value;
  if (token.find('E') != std::string::npos)
    value = ExponentTextToFloat(token);
  else if (token.find('.') == std::string::npos && token.size() < 9)
    value = TextToIntegerDef(token, 0);
  else
    value = DecimalTextToFloat(token);
  // A number too large for a Double stops the whole parse.
  return CheckFloat(value);
}

// The shortest plain decimal text (no exponent) that reads back as value.
std::string PlainDecimalText(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}

// kindByte_ of a number: no source text, the text kept by the store, or the
// value's shortest decimals followed by (kindByte_ - MadeAgain) zeros, with
// a "." before them when the decimals have none.
namespace {
constexpr uint8_t KeptByStore = 1;
constexpr uint8_t MadeAgain = 2;
}  // namespace

void TPDFNumeric::SetSourceText(const std::string& token) {
  if (kindByte_ == KeptByStore && Owner()) Owner()->numberTexts_.erase(this);
  kindByte_ = 0;
  if (token.empty()) return;
  const std::string plain = PlainDecimalText(value_);
  if (!plain.empty() && token.starts_with(plain)) {
    std::string_view zeros = std::string_view(token).substr(plain.size());
    const bool dotAdded = plain.find('.') == std::string::npos && zeros.starts_with('.');
    if (dotAdded) zeros.remove_prefix(1);
    const bool madeAgain = (!dotAdded || !zeros.empty()) && zeros.find_first_not_of('0') == std::string_view::npos;
    if (madeAgain && zeros.size() <= size_t{UINT8_MAX - MadeAgain}) {
      kindByte_ = static_cast<uint8_t>(MadeAgain + zeros.size());
      return;
    }
  }
  if (!Owner()) return;
  Owner()->numberTexts_[this] = token;
  kindByte_ = KeptByStore;
}

std::string TPDFNumeric::SourceText() const {
  if (kindByte_ == 0) return std::string();
  if (kindByte_ == KeptByStore) {
    if (!Owner()) return std::string();
    const auto found = Owner()->numberTexts_.find(this);
    return found == Owner()->numberTexts_.end() ? std::string() : found->second;
  }
  std::string text = PlainDecimalText(value_);
  const size_t zeros = kindByte_ - MadeAgain;
  if (zeros > 0 && text.find('.') == std::string::npos) text += '.';
  text.append(zeros, '0');
  return text;
}

// One call of ParseObject: the text, the position and the store.
class TPDFParser {
public:
  TPDFParser(TPDFStructure& store, std::string_view text, size_t position)
      : store_(store), text_(text), length_(text.size()), p_(position), reserveScanBudget_(length_ + MaxReserveScan) {}

  size_t Position() const { return p_; }

  // Skips white space and comments, never past the last character.
  void SkipPDFWhiteSpace() {
    while (p_ + 1 < length_) {
      const unsigned char c = At(p_);
      if (IsPDFWhiteSpace(c)) {
        ++p_;
      } else if (c == '%') {
        while (p_ + 1 < length_ && At(p_) != '\r' && At(p_) != '\n') ++p_;
      } else {
        break;
      }
    }
  }

  // The object at the position, or nullptr when none can be read there.
  TPDFObject* ParsePDFToken(int32_t depth) {
    if (p_ >= length_) return nullptr;
    const unsigned char c = At(p_);
    const size_t rest = length_ - 1 - p_;  // characters after the current one
    if (rest >= 3 && c == '<' && At(p_ + 1) == '<') return ParseDictionary(Deeper(depth));
    if (rest >= 1 && c == '[') return ParseArray(Deeper(depth));
    if (MatchPDFKeyword("true")) return Keyword(store_.NewBoolean(true), 4);
    if (MatchPDFKeyword("null")) return Keyword(store_.NewNull(), 4);
    if (MatchPDFKeyword("false")) return Keyword(store_.NewBoolean(false), 5);
    if (c == '-' || c == '+' || c == '.' || IsDecimalDigit(c)) return ParseNumberOrReference();
    if (rest >= 1 && c == '(') return ParseLiteralString();
    if (rest >= 1 && c == '<') return ParseHexString();
    if (rest >= 1 && c == '/') return ParseName();
    return nullptr;
  }

private:
  // The depth of a container inside one at depth. Nesting beyond the limit
  // gives up the whole object, as other unreadable input inside does.
  static int32_t Deeper(int32_t depth) {
    if (depth >= PDFMaxParseDepth) throw EStackOverflow("PDF objects nested too deeply");
    return depth + 1;
  }

  unsigned char At(size_t i) const { return static_cast<unsigned char>(text_[i]); }

  // The keyword stands at the position and ends the text or is followed by
  // white space or a delimiter.
  bool MatchPDFKeyword(std::string_view keyword) const {
    if (length_ - p_ < keyword.size() || text_.compare(p_, keyword.size(), keyword) != 0) return false;
    const size_t after = p_ + keyword.size();
    return after == length_ || IsPDFWhiteSpace(At(after)) || IsPDFDelimiter(At(after));
  }

  // Moves past a run of regular characters that is no token and no keyword
  // of the file structure, when white space and a name follow it; false
  // (the position unchanged) otherwise.
  bool SkipBareWordBeforeKey() {
    size_t end = p_;
    while (end < length_ && !IsPDFWhiteSpace(At(end)) && !IsPDFDelimiter(At(end))) ++end;
    if (end == p_) return false;
    const std::string_view word(text_.data() + p_, end - p_);
    for (const char* keyword : {"obj", "endobj", "stream", "endstream", "R", "trailer", "xref", "startxref"})
      if (word == keyword) return false;
    size_t next = end;
    while (next < length_ && IsPDFWhiteSpace(At(next))) ++next;
    if (next == end || next >= length_ || At(next) != '/') return false;
    p_ = next;
    return true;
  }

  TPDFObject* Keyword(TPDFObject* obj, size_t length) {
    obj->SetChanged(false);
    p_ += length;
    return obj;
  }

  TPDFObject* ParseDictionary(int32_t depth) {
    p_ += 2;
    TPDFDictionary* dict = store_.NewDictionary();
    // Keys are unique by text; an index spares large dictionaries a linear
    // search per key.
    std::unordered_map<std::string_view, size_t> index;
    for (;;) {
      SkipPDFWhiteSpace();
      TPDFObject* key = ParsePDFToken(depth);
      // A bare word where a key belongs and another key follows, as a name
      // written with a blank in it leaves ("/BaseFont /Arial,Unicode MS
      // /Subtype ..."), is passed over: the entries after it still count.
      // Keywords of the file structure end the dictionary as before.
      if (!key && SkipBareWordBeforeKey()) continue;
      SkipPDFWhiteSpace();
      TPDFObject* value = ParsePDFToken(depth);
      if (!value || !key || key->KindTag() != 'N') break;
      auto* name = static_cast<TPDFName*>(key);
      // The index points at the text of the key objects, which do not change
      // while the dictionary is read.
      auto [it, added] = index.try_emplace(name->Value(), dict->entries_.size());
      dict->Hold(name);
      dict->Hold(value);
      if (added) {
        dict->entries_.push_back({name, value});
      } else {
        dict->Unhold(dict->entries_[it->second].Key);
        dict->Unhold(dict->entries_[it->second].Value);
        dict->entries_[it->second] = {name, value};
      }
    }
    dict->SetChanged(false);
    if (p_ + 1 < length_ && At(p_) == '>' && At(p_ + 1) == '>') p_ += 2;
    return dict;
  }

  TPDFObject* ParseArray(int32_t depth) {
    p_ += 1;
    TPDFArray* array = store_.NewArray();
    for (;;) {
      SkipPDFWhiteSpace();
      TPDFObject* item = ParsePDFToken(depth);
      if (!item) break;
      array->Add(item);
      if (array->Count() == 1 && item->KindTag() == 'I' && p_ + 1 < length_ && At(p_) != ']') {
        int32_t count = 0;
        const size_t end = p_ + 1 + std::min({length_ - p_ - 1, MaxReserveScan, reserveScanBudget_});
        size_t i = p_ + 1;
        for (; i < end && At(i) != ']' && count < MaxReservedItems; ++i)
          if (At(i) == 'R') ++count;
        reserveScanBudget_ -= i - (p_ + 1);
        array->Reserve(count);
      }
    }
    array->SetChanged(false);
    if (p_ < length_ && At(p_) == ']') ++p_;
    return array;
  }

  // A number token from the position, in the form the value is read from:
  // an optional sign ("+", "-", or a doubled "--" read as one minus, as PDF
  // readers do), digits and one "."; with an exponent ("E" or "e", which PDF
  // itself lacks but producers write) also further signs, points and
  // exponent letters. A leading or trailing "." gets a "0"; a lone sign
  // reads as 0. The second number of a reference takes no sign or exponent.
  std::string ScanNumber(bool allowSignAndExponent, bool& sawDot, bool& sawExponent) {
    sawDot = false;
    sawExponent = false;
    size_t end = p_;
    std::string sign;
    if (allowSignAndExponent && end < length_) {
      if (At(end) == '+') {
        ++end;
      } else if (At(end) == '-') {
        sign = "-";
        ++end;
        if (end < length_ && At(end) == '-') ++end;
      }
    }
    const size_t body = end;
    auto isExponent = [](unsigned char c) { return c == 'E' || c == 'e'; };
    // A lower-case "e" counts only with digits after it ("5e2", "5e-2"), so
    // that a keyword glued to a number ("5endobj") is not taken in.
    auto startsExponent = [&](size_t i) {
      if (At(i) == 'E') return true;
      if (At(i) != 'e') return false;
      size_t j = i + 1;
      if (j < length_ && (At(j) == '-' || At(j) == '+')) ++j;
      return j < length_ && IsDecimalDigit(At(j));
    };
    while (end < length_) {
      const unsigned char c = At(end);
      if (IsDecimalDigit(c) || (allowSignAndExponent && end > body && startsExponent(end))) {
        if (isExponent(c)) sawExponent = true;
        ++end;
      } else if (c == '.' && !sawDot) {
        sawDot = true;
        ++end;
      } else {
        break;
      }
    }
    if (sawExponent) {
      end = body;
      while (end < length_) {
        const unsigned char c = At(end);
        if (!(IsDecimalDigit(c) || c == '.' || c == '-' || c == '+' || isExponent(c))) break;
        ++end;
      }
    }
    std::string token;
    token.reserve(end - body + 2);
    for (size_t i = body; i < end; ++i) {
      const unsigned char c = At(i);
      if (c == '+') continue;  // only an exponent's sign can stand here
      token += isExponent(c) ? 'E' : static_cast<char>(c);
    }
    if (token.empty()) token = "0";
    if (token.front() == '.') token.insert(token.begin(), '0');
    if (token.back() == '.') token += '0';
    p_ = end;
    return sign + token;
  }

  TPDFObject* ParseNumberOrReference() {
    bool sawDot = false, sawExponent = false;
    const std::string token = ScanNumber(true, sawDot, sawExponent);
    const double value = TPDFNumeric::ReadToken(token);
    const size_t remembered = p_;
    if (!sawDot) {
      SkipPDFWhiteSpace();
      if (p_ < length_ && IsDecimalDigit(At(p_))) {
        bool secondDot = false, unused = false;
        const std::string second = ScanNumber(false, secondDot, unused);
        const double generation = secondDot ? DecimalTextToFloat(second) : TextToIntegerDef(second, 0);
        SkipPDFWhiteSpace();
        // A reference needs numbers that fit its fields: a negative or huge
        // first number is a plain number followed by others.
        if (p_ < length_ && At(p_) == 'R' && IsReferenceNumber(value) && IsReferenceNumber(generation)) {
          TPDFIndRef* ref = store_.NewIndRef(static_cast<int32_t>(std::trunc(value)),
                                             static_cast<int32_t>(std::trunc(generation)));
          ref->SetChanged(false);
          ++p_;
          return ref;
        }
      }
    }
    p_ = remembered;
    // A number with an exponent (which PDF lacks) is kept in plain decimals,
    // and takes the value those decimals read back as, so that writing and
    // reading it again changes nothing.
    std::string source = token;
    double kept = value;
    if (sawExponent) {
      source = PlainDecimalText(value);
      if (!source.empty()) kept = TPDFNumeric::ReadToken(source);
    }
    TPDFNumeric* number = store_.NewNumeric(kept);
    number->SetSourceText(source);
    number->SetChanged(false);
    return number;
  }

  TPDFObject* ParseLiteralString() {
    int32_t depth = 1;
    size_t i = p_ + 1;
    while (i < length_) {
      const unsigned char c = At(i);
      if (c == '\\' && i + 2 < length_ && (At(i + 1) == '(' || At(i + 1) == ')' || At(i + 1) == '\\')) {
        i += 2;
        continue;
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) break;
      }
      ++i;
    }
    if (depth != 0) return nullptr;
    const std::string_view content(text_.data() + p_ + 1, i - p_ - 1);
    p_ = i + 1;

    std::string bytes;
    bytes.reserve(content.size());
    const size_t n = content.size();
    size_t j = 0;
    while (j < n) {
      const unsigned char c = static_cast<unsigned char>(content[j]);
      if (c == '\r') {
        bytes += '\n';
        ++j;
        if (j < n && content[j] == '\n') ++j;
        continue;
      }
      if (c != '\\' || j + 1 >= n) {
        bytes += static_cast<char>(c);
        ++j;
        continue;
      }
      const unsigned char d = static_cast<unsigned char>(content[j + 1]);
      if (IsOctalDigit(d)) {
        unsigned value = d - '0';
        size_t k = j + 2;
        for (int digits = 1; digits < 3 && k < n && IsOctalDigit(static_cast<unsigned char>(content[k])); ++digits, ++k)
          value = value * 8 + static_cast<unsigned>(content[k] - '0');
        bytes += static_cast<char>(value & 255);
        j = k;
        continue;
      }
      switch (d) {
        case '\n':
          j += 2;
          continue;
        case '\r':
          j += 2;
          if (j < n && content[j] == '\n') ++j;
          continue;
        case '(': case ')': case '\\':
          bytes += static_cast<char>(d);
          j += 2;
          continue;
        case 'b': bytes += '\b'; j += 2; continue;
        case 'f': bytes += '\f'; j += 2; continue;
        case 'n': bytes += '\n'; j += 2; continue;
        case 'r': bytes += '\r'; j += 2; continue;
        case 't': bytes += '\t'; j += 2; continue;
        default:
          // An unknown escape keeps its backslash; the character after it is
          // read as any other.
          bytes += '\\';
          ++j;
          continue;
      }
    }
    TPDFString* str = store_.NewString(std::move(bytes), false);
    str->SetChanged(false);
    return str;
  }

  TPDFObject* ParseHexString() {
    size_t end = text_.find('>', p_ + 1);
    size_t next;
    if (end == std::string::npos) {
      // Without ">" the last character is taken to be it.
      end = length_ - 1;
      next = length_;
    } else {
      next = end + 1;
    }
    std::string digits;
    for (size_t i = p_ + 1; i < end; ++i)
      if (HexValue(At(i)) >= 0) digits += static_cast<char>(At(i));
    if (digits.size() % 2 != 0) digits += '0';
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2)
      bytes += static_cast<char>(HexValue(static_cast<unsigned char>(digits[i])) * 16 +
                                 HexValue(static_cast<unsigned char>(digits[i + 1])));
    p_ = next;
    TPDFString* str = store_.NewString(std::move(bytes), true);
    str->SetChanged(false);
    return str;
  }

  TPDFObject* ParseName() {
    size_t end = p_ + 1;
    while (end < length_ && !IsPDFWhiteSpace(At(end)) && !IsPDFDelimiter(At(end))) ++end;
    std::string name;
    name.reserve(end - p_ - 1);
    for (size_t i = p_ + 1; i < end; ++i) {
      // "#00" stays as it is: a name cannot hold the byte 0, and other
      // readers refuse a name that is written with it.
      if (At(i) == '#' && i + 2 < end && HexValue(At(i + 1)) >= 0 && HexValue(At(i + 2)) >= 0 &&
          HexValue(At(i + 1)) + HexValue(At(i + 2)) > 0) {
        name += static_cast<char>(HexValue(At(i + 1)) * 16 + HexValue(At(i + 2)));
        i += 2;
      } else {
        name += static_cast<char>(At(i));
      }
    }
    p_ = end;
    TPDFName* obj = store_.NewName(std::move(name));
    obj->SetChanged(false);
    return obj;
  }

  TPDFStructure& store_;
  const std::string_view text_;
  const size_t length_;
  size_t p_;
  size_t reserveScanBudget_;  // characters the reference counts may still look at
};

TPDFObject* TPDFStructure::ParseObject(std::string_view text, int64_t& consumed, int64_t start) {
  consumed = 0;
  try {
    if (text.empty() || start < 1 || static_cast<uint64_t>(start) > text.size()) return NewNull();
    const size_t from = static_cast<size_t>(start - 1);
    TPDFParser parser(*this, text, from);
    parser.SkipPDFWhiteSpace();
    TPDFObject* obj = parser.ParsePDFToken(0);
    if (!obj) return NewNull();
    consumed = static_cast<int64_t>(parser.Position() - from);
    return obj;
  } catch (...) {
    consumed = 0;
    return NewNull();
  }
}

TPDFObject* TPDFStructure::ParseText(const std::string& text) {
  int64_t consumed = 0;
  return ParseObject(text, consumed, 1);
}

std::string TPDFStructure::DecodeLiteralString(std::string_view token) {
  std::string bytes;
  // The first and the last character are taken to be the parentheses; an
  // escape may still read the last one.
  if (token.size() < 2) return bytes;
  const size_t last = token.size() - 1;
  bytes.reserve(token.size());
  size_t i = 1;
  while (i < last) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c != '\\') {
      bytes += static_cast<char>(c);
      ++i;
      continue;
    }
    const unsigned char d = static_cast<unsigned char>(token[i + 1]);
    switch (d) {
      case 'b': bytes += '\b'; i += 2; continue;
      case 't': bytes += '\t'; i += 2; continue;
      case 'n': bytes += '\n'; i += 2; continue;
      case 'f': bytes += '\f'; i += 2; continue;
      case 'r': bytes += '\r'; i += 2; continue;
      case '(': case ')': case '\\':
        bytes += static_cast<char>(d);
        i += 2;
        continue;
      case '\r':
        i += 2;
        if (i < token.size() && token[i] == '\n') ++i;
        continue;
      case '\n':
        i += 2;
        continue;
      default:
        break;
    }
    // One to three octal digits, as many as stand there.
    size_t k = i + 1;
    unsigned value = 0;
    while (k < token.size() && k < i + 4 && IsOctalDigit(static_cast<unsigned char>(token[k]))) {
      value = value * 8 + static_cast<unsigned>(token[k] - '0');
      ++k;
    }
    if (k > i + 1) {
      bytes += static_cast<char>(value & 255);
      i = k;
      continue;
    }
    // An unknown escape: the backslash is dropped.
    ++i;
  }
  return bytes;
}
