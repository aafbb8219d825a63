/*
 * Converts between PDF text strings, wide (UTF-16) strings and UTF-8. Each transcoder pairs a
 * decoder, which reads one character per call and advances an index, with a Writer. The Writer
 * checks each value, applies the byte-order-mark and error modes, and appends the value to a
 * UTF-16 or UTF-8 sink. The PDF text string helpers choose PDFDocEncoding or UTF-16 from a leading
 * mark, using a table computed at compile time; nothing else is shared. Wide text has any length
 * prefix stripped before it is encoded.
 */
#include "CorvanPDFLibraryText.h"

#include <algorithm>
#include <array>

#include "CorvanPDFLibraryStructure.h"

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

// The table starts as the identity, and listed ranges and single codes are then overwritten. The
// 32-entry list fills 0x80 to 0x9F in order, so its last entry sets 0x9F.
constexpr std::array<uint16_t, 256> MakePDFDocEncodingTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(i);
  t[0x16] = 0x0017;
  const uint16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int i = 0; i < 8; ++i) t[0x18 + i] = accents[i];
  t[0x7F] = kReplacement;
  const uint16_t high[32] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                             0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                             0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                             0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kReplacement};
  for (int i = 0; i < 32; ++i) t[0x80 + i] = high[i];
  t[0xA0] = 0x20AC;
  t[0xAD] = kReplacement;
  return t;
}

constexpr std::array<uint16_t, 256> kPDFDocEncoding = MakePDFDocEncodingTable();

// Characters the transcoders treat as invalid: U+FFFD itself, values above
// the target's maximum, surrogate code points, U+FDD0 to U+FDEF and the last
// two code points of every plane.
bool IsInvalid(uint32_t v, uint32_t maximum) {
  // The mask test catches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, so
  // U+1FFFF is invalid. U+FFFD already in the input goes through the error mode like any invalid
  // value.
  return v == kReplacement || v > maximum || (v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF) ||
         (v & 0xFFFE) == 0xFFFE;
}

// Exchanges the two bytes of a unit: 0x1234 becomes 0x3412.
inline char16_t Swap(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

struct UTF16Sink {
  std::u16string& out;
  bool swap;
  void Put(uint32_t v) {
    if (v < 0x10000) {
      Unit(static_cast<char16_t>(v));
    } else {
      // Splits the value into a surrogate pair. For U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and
      // 0xF600 & 0x3FF = 0x200 gives 0xDE00.
      v -= 0x10000;
      Unit(static_cast<char16_t>(0xD800 + (v >> 10)));
      Unit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  // The swap applies per unit after any split, so a big-endian target holds byte-swapped units in
  // memory.
  void Unit(char16_t u) { out.push_back(swap ? Swap(u) : u); }
  size_t Size() const { return out.size(); }
  void Truncate(size_t n) { out.resize(n); }
};

struct UTF8Sink {
  std::string& out;
  void Put(uint32_t v) {
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (v >> 18)));
      out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  }
  size_t Size() const { return out.size(); }
  void Truncate(size_t n) { out.resize(n); }
};

// Applies the byte-order-mark and error rules to each decoded value.
template <typename Sink>
class Writer {
public:
  Writer(Sink sink, uint32_t maximum, int32_t bomMode, int32_t errorMode)
      : sink_(sink), maximum_(maximum), bomMode_(bomMode), errorMode_(errorMode) {
    // The mark goes through Put directly rather than Emit, so it is never rejected. markSize_
    // records its length, so that kErrorStopEmpty cuts the output back to just the mark: one unit
    // for UTF-16, three bytes for UTF-8.
    if (bomMode_ == kBOMWrite) {
      sink_.Put(0xFEFF);
      markSize_ = sink_.Size();
    }
  }

  // False when the conversion stops here.
  bool Emit(uint32_t v) {
    // The default case falls through to Put, writing the invalid value unchanged.
    if (IsInvalid(v, maximum_)) {
      switch (errorMode_) {
        case kErrorStopEmpty: sink_.Truncate(markSize_); return false;
        case kErrorStopKeep: return false;
        case kErrorDrop: return true;
        case kErrorReplace: v = kReplacement; break;
        default: break;  // written as it is
      }
    } else if (v == 0xFEFF && bomMode_ == kBOMDrop && sink_.Size() == 0) {
      return true;
    }
    sink_.Put(v);
    return true;
  }

private:
  Sink sink_;
  uint32_t maximum_;
  int32_t bomMode_;
  int32_t errorMode_;
  size_t markSize_ = 0;
};

inline bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Decodes one UTF-8 sequence at s[i]; a malformed one gives U+FFFD and
// consumes the bytes the rules say.
uint32_t NextUTF8(const std::string& s, size_t& i) {
  const size_t n = s.size();
  const uint8_t b0 = static_cast<uint8_t>(s[i]);
  // left is the number of bytes after the lead byte.
  const size_t left = n - i - 1;
  auto at = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  // Lead bytes C0 and C1 could only start overlong forms, and those above F4 could only start
  // values past U+10FFFF; each consumes one byte.
  if (b0 < 0xC2 || b0 > 0xF4) {
    i += 1;
    return kReplacement;
  }
  if (b0 <= 0xDF) {
    if (left < 1) { i += 1; return kReplacement; }
    // A bad second byte is consumed together with the lead byte.
    if (!InRange(at(1), 0x80, 0xBF)) { i += 2; return kReplacement; }
    uint32_t v = (uint32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
    i += 2;
    return v;
  }
  if (b0 <= 0xEF) {
    if (left < 2) { i += 1; return kReplacement; }
    // After E0 the second byte must be A0 to BF, which excludes overlong forms; after ED it must
    // be 80 to 9F, which excludes surrogates.
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!InRange(at(1), lo, hi)) { i += 2; return kReplacement; }
    if (!InRange(at(2), 0x80, 0xBF)) { i += 3; return kReplacement; }
    // Example: E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = U+20AC.
    uint32_t v = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    i += 3;
    return v;
  }
  if (left < 3) {
    // A cut-off four-byte sequence consumes two bytes when two remain after the lead byte, else
    // one.
    i += left == 2 ? 2 : 1;
    return kReplacement;
  }
  // After F0 the floor 0x90 excludes overlong forms; after F4 the ceiling 0x8F keeps the result at
  // or below U+10FFFF.
  const uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  if (!InRange(at(1), lo, hi)) { i += 2; return kReplacement; }
  if (!InRange(at(2), 0x80, 0xBF)) { i += 3; return kReplacement; }
  if (!InRange(at(3), 0x80, 0xBF)) { i += 4; return kReplacement; }
  uint32_t v = (uint32_t(b0 & 0x07) << 18) | (uint32_t(at(1) & 0x3F) << 12) | (uint32_t(at(2) & 0x3F) << 6) |
               (at(3) & 0x3F);
  i += 4;
  return v;
}

// Decodes one character of UTF-16 or UCS-2 input at s[i]. An invalid unit
// is returned as it is (a surrogate value, which the writer rejects).
uint32_t NextUTF16(const std::u16string& s, size_t& i, int32_t form) {
  // Big-endian forms are stored byte-swapped in memory, so each unit is swapped back before it is
  // read.
  const bool swap = form == kUTF16BE || form == kUCS2BE;
  auto unit = [&](size_t k) -> uint32_t { return swap ? Swap(s[k]) : s[k]; };
  const uint32_t u = unit(i);
  i += 1;
  // UCS-2 forms never pair, so a surrogate passes out alone and the writer treats it as invalid.
  if ((form == kUTF16LE || form == kUTF16BE) && u >= 0xD800 && u <= 0xDBFF) {
    if (i >= s.size()) return u;
    const uint32_t next = unit(i);
    i += 1;  // consumed whether or not it completes the pair
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (next >= 0xDC00 && next <= 0xDFFF) return 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
    return u;
  }
  return u;
}

// Relies on the source and target forms being the contiguous values 1 to 4.
bool ValidUTF16Form(int32_t form) { return form >= kUTF16LE && form <= kUCS2BE; }

// UCS-2 targets treat anything above U+FFFF as invalid, so characters beyond that range go through
// the error mode.
uint32_t TargetMaximum(int32_t form) { return form == kUCS2LE || form == kUCS2BE ? 0xFFFF : 0x10FFFF; }

}  // namespace

constexpr std::array<uint16_t, 256> PDFDocEncodingTable = kPDFDocEncoding;

bool TranscodeUTF8ToUTF16(const std::string& Source, std::u16string& Result, bool Stop, int32_t TargetForm,
                          int32_t BOMMode, int32_t ErrorMode) {
  Result.clear();
  // A set Stop flag returns false with an empty Result before any input is read.
  if (Stop || !ValidUTF16Form(TargetForm)) return false;
  // The reservation is only an estimate (input size plus a tenth plus 40), not a limit.
  Result.reserve(Source.size() + Source.size() / 10 + 40);
  Writer<UTF16Sink> writer(UTF16Sink{Result, TargetForm == kUTF16BE || TargetForm == kUCS2BE},
                           TargetMaximum(TargetForm), BOMMode, ErrorMode);
  // Each decoder call consumes at least one byte, so the loop always ends.
  for (size_t i = 0; i < Source.size();)
    if (!writer.Emit(NextUTF8(Source, i))) return false;
  return true;
}

bool TranscodeUTF16ToUTF16(const std::u16string& Source, std::u16string& Result, int32_t SourceForm,
                           int32_t TargetForm, int32_t BOMMode, int32_t ErrorMode) {
  Result.clear();
  if (!ValidUTF16Form(SourceForm) || !ValidUTF16Form(TargetForm)) return false;
  Result.reserve(Source.size() + Source.size() / 10 + 40);
  Writer<UTF16Sink> writer(UTF16Sink{Result, TargetForm == kUTF16BE || TargetForm == kUCS2BE},
                           TargetMaximum(TargetForm), BOMMode, ErrorMode);
  for (size_t i = 0; i < Source.size();)
    if (!writer.Emit(NextUTF16(Source, i, SourceForm))) return false;
  return true;
}

bool TranscodeUTF16ToUTF8(const std::u16string& Source, std::string& Result, int32_t SourceForm, bool Stop,
                          int32_t BOMMode, int32_t ErrorMode) {
  Result.clear();
  if (Stop || !ValidUTF16Form(SourceForm)) return false;
  Result.reserve(Source.size() + Source.size() / 10 + 40);
  Writer<UTF8Sink> writer(UTF8Sink{Result}, 0x10FFFF, BOMMode, ErrorMode);
  for (size_t i = 0; i < Source.size();)
    if (!writer.Emit(NextUTF16(Source, i, SourceForm))) return false;
  return true;
}

std::u16string PDFTextStringToWide(const std::string& Bytes) {
  const size_t n = Bytes.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(Bytes[i]); };
  std::u16string out;
  // The mark becomes the first unit and turns into U+FEFF after the swap, which kBOMDrop removes.
  // Example: FE FF 00 41 gives units 0xFFFE and 0x4100, swapped to FEFF and 0041, so the result is
  // "A".
  if (n >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    // The units as they lie in memory, so that the big-endian source form
    // reads them in the right order; an odd last byte is the high byte of a
    // last unit.
    std::u16string units((n + 1) / 2, u'\0');
    for (size_t i = 0; i < n; i += 2)
      units[i / 2] = static_cast<char16_t>(byte(i) | (i + 1 < n ? byte(i + 1) << 8 : 0));
    TranscodeUTF16ToUTF16(units, out, kUTF16BE, kUTF16LE, kBOMDrop, kErrorReplace);
    return out;
  }
  // The mark is skipped and the units are taken unchecked, with no surrogate pairing; an odd last
  // byte is dropped, so FF FE 41 00 gives "A".
  if (n >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    out.reserve((n - 2) / 2);
    for (size_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(byte(i) | byte(i + 1) << 8));
    return out;
  }
  out.resize(n);
  // One unit per byte; input with fewer than two bytes always takes this path.
  for (size_t i = 0; i < n; ++i) out[i] = kPDFDocEncoding[byte(i)];
  return out;
}

int32_t UnicodeToPDFDocCode(char16_t Ch) {
  // Most codes map to themselves, so the low byte is tried first. U+20AC misses there, because
  // table[0xAC] is 0xAC, and the scan finds 0xA0. U+FFFD matches first at 0x7F.
  if (kPDFDocEncoding[Ch & 0xFF] == Ch) return Ch & 0xFF;
  for (int i = 0; i < 256; ++i)
    if (kPDFDocEncoding[i] == Ch) return i;
  return -1;
}

std::string WideToPDFTextString(const std::u16string& Text, bool ForceUnicode) {
  const std::u16string text = StripWideLengthPrefix(Text);
  // Empty text gives empty bytes, with no mark even when ForceUnicode is set.
  if (text.empty()) return std::string();
  if (!ForceUnicode) {
    std::string bytes(text.size(), '\0');
    bool all = true;
    // Stops at the first character without a code and falls through to UTF-16.
    for (size_t i = 0; i < text.size() && all; ++i) {
      int32_t code = UnicodeToPDFDocCode(text[i]);
      if (code < 0) all = false;
      else bytes[i] = static_cast<char>(code);
    }
    if (all) return bytes;
  }
  std::u16string units;
  // kBOMWrite adds the mark, and kErrorReplace turns unpaired surrogates into U+FFFD, so this
  // never stops.
  TranscodeUTF16ToUTF16(text, units, kUTF16LE, kUTF16BE, kBOMWrite, kErrorReplace);
  // The swapped units lie in memory as big-endian bytes.
  std::string bytes(units.size() * 2, '\0');
  // Storing the low byte of each swapped unit first gives big-endian bytes: 'A' is unit 0x4100,
  // giving 00 41, and the mark FEFF gives FE FF.
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

std::u16string AsciiToWide(const std::string& Bytes) {
  std::u16string out(Bytes.size(), u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(Bytes[i]);
    out[i] = b < 127 ? b : kReplacement;
  }
  return out;
}

std::u16string UTF8ToWide(const std::string& Bytes) {
  std::u16string out;
  // A leading mark is dropped and malformed sequences become U+FFFD; with Stop false and the
  // replace mode, this always converts all the input.
  TranscodeUTF8ToUTF16(Bytes, out, false, kUTF16LE, kBOMDrop, kErrorReplace);
  return out;
}

std::string WideToUTF8(const std::u16string& Text) {
  std::string out;
  // The length prefix is stripped first, and unpaired surrogates become U+FFFD.
  TranscodeUTF16ToUTF8(StripWideLengthPrefix(Text), out, kUTF16LE, false, kBOMDrop, kErrorReplace);
  return out;
}

std::u16string StripWideLengthPrefix(const std::u16string& Text) {
  if (Text.size() < 2 || (Text[0] >> 8) != 0xE7 || (Text[1] >> 8) != 0xF8) return Text;
  // The count comes from the low bytes, the first one least significant: 0xE705, 0xF800 gives 5.
  // It is bounded by the units actually present.
  const size_t count = (Text[0] & 0xFF) | (Text[1] & 0xFF) << 8;
  return Text.substr(2, std::min(count, Text.size() - 2));
}

std::u16string TPDFString::TextValue() const { return PDFTextStringToWide(Value()); }
