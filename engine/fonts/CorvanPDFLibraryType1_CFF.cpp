// Compact Font Format programs: the header, INDEXes, DICTs (rewritten as PDF
// dictionary text and parsed by the decoder's store), charset, encoding,
// FDSelect, FDArray and subroutines. Every offset and count comes from the
// program and is checked against the bytes present.
#include <cmath>
#include <cstring>
#include <iterator>

#include "Classes.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryType1.h"
#include "CorvanPDFLibraryType1_Internal.h"
#include "LargeBlocks.h"
#include "Rtl.h"

namespace {

// Bounds-checked big-endian reads over the program; a read past the end
// sets Failed and gives 0.
struct TCFFReader {
  const std::string& Data;
  size_t Pos = 0;
  bool Failed = false;

  uint32_t Byte() {
    if (Pos >= Data.size()) {
      Failed = true;
      return 0;
    }
    return static_cast<uint8_t>(Data[Pos++]);
  }
  uint32_t Card16() {
    uint32_t hi = Byte();
    return hi << 8 | Byte();
  }
  uint32_t Offset(uint32_t size) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < size; ++k) v = v << 8 | Byte();
    return v;
  }
  bool Seek(int64_t position) {
    if (position < 0 || static_cast<uint64_t>(position) > Data.size()) {
      Failed = true;
      return false;
    }
    Pos = static_cast<size_t>(position);
    return true;
  }
};

// Bytes one load may copy out of INDEXes and convert from DICTs, as a
// multiple of the program's size: every Top DICT may point at the same
// structures again, so a small program could otherwise ask for unbounded
// work.
constexpr int64_t kCFFWorkFactor = 8;
constexpr int64_t kCFFWorkBase = int64_t{1} << 20;

// Reads an INDEX at the reader's position. Objects run one after the other,
// each as long as the difference of its offsets; reading stops at an object
// that runs backwards or past the data. The bytes taken count against work.
void ReadIndex(TCFFReader& r, std::vector<std::string>& objects, int64_t& work) {
  objects.clear();
  const size_t start = r.Pos;
  struct Count {
    TCFFReader& r;
    size_t start;
    int64_t& work;
    ~Count() { work -= static_cast<int64_t>(r.Pos >= start ? r.Pos - start : 0) + 2; }
  } count_{r, start, work};
  if (work < 0) return;
  uint32_t count = r.Card16();
  if (r.Failed || count == 0) return;
  uint32_t offSize = r.Byte();
  if (r.Failed || offSize < 1 || offSize > 4) {
    r.Failed = true;
    return;
  }
  if (static_cast<uint64_t>(count + 1) * offSize > r.Data.size() - r.Pos) {
    r.Failed = true;
    return;
  }
  std::vector<uint32_t> offsets(count + 1);
  for (uint32_t k = 0; k <= count; ++k) offsets[k] = r.Offset(offSize);
  // Every entry is written (a CID font keeps up to 65,535, most empty).
  ReserveToFill(objects, count);
  for (uint32_t k = 0; k < count; ++k) {
    if (offsets[k + 1] < offsets[k] || offsets[k + 1] - offsets[k] > r.Data.size() - r.Pos) {
      r.Failed = true;
      objects.resize(count);
      r.Pos = r.Data.size();
      return;
    }
    size_t length = offsets[k + 1] - offsets[k];
    objects.push_back(r.Data.substr(r.Pos, length));
    r.Pos += length;
  }
}

enum class TOperandKind { Str, Num, Arr, ArrTight, Private, None };

// The key lies in the row, so that the operator tables hold no pointers.
struct TDictOperator {
  int32_t Code;  // escape operators: 1200 + second byte
  char Key[20];  // the longest key, "/UnderlineThickness", and its zero
  TOperandKind Kind;
};

const TDictOperator kTopOperators[] = {
    {0, "/version", TOperandKind::Str},
    {1, "/Notice", TOperandKind::Str},
    {2, "/FullName", TOperandKind::Str},
    {3, "/FamilyName", TOperandKind::Str},
    {4, "/Weight", TOperandKind::Str},
    {5, "/FontBBox", TOperandKind::Arr},
    {1200, "/Copyright", TOperandKind::Str},
    {1201, "/isFixedPitch", TOperandKind::Num},
    {1202, "/italicAngle", TOperandKind::Num},
    {1203, "/UnderlinePosition", TOperandKind::Num},
    {1204, "/UnderlineThickness", TOperandKind::Num},
    {1205, "/PaintType", TOperandKind::Num},
    {1206, "/CharstringType", TOperandKind::Num},
    {1207, "/FontMatrix", TOperandKind::Arr},
    {1208, "/StrokeWidth", TOperandKind::Num},
    {1220, "/SyntheticBase", TOperandKind::Num},
    {1221, "/PostScript", TOperandKind::Str},
    {1222, "/BaseFontName", TOperandKind::Str},
    {1223, "/BaseFontBlend", TOperandKind::ArrTight},
    {1230, "/ROS", TOperandKind::ArrTight},
    {1231, "/CIDFontVersion", TOperandKind::Num},
    {1232, "/CIDFontRevision", TOperandKind::Num},
    {1233, "/CIDFontType", TOperandKind::Num},
    {1234, "/CIDCount", TOperandKind::Num},
    {1235, "/UIDBase", TOperandKind::Num},
    {1236, "/FDArray", TOperandKind::Num},
    {1237, "/FDSelect", TOperandKind::Num},
    {1238, "/FontName", TOperandKind::Str},
    {13, "/UniqueID", TOperandKind::Num},
    {14, "/XUID", TOperandKind::Arr},
    {15, "/charset", TOperandKind::Num},
    {16, "/Encoding", TOperandKind::Num},
    {17, "/CharStrings", TOperandKind::Num},
    {18, "/Private", TOperandKind::Private},
};

const TDictOperator kPrivateOperators[] = {
    {6, "/BlueValues", TOperandKind::Arr},
    {7, "/OtherBlues", TOperandKind::Arr},
    {8, "/FamilyBlues", TOperandKind::Arr},
    {9, "/FamilyOtherBlues", TOperandKind::Arr},
    {10, "/StdHW", TOperandKind::Num},
    {11, "/StdVW", TOperandKind::Num},
    {1209, "/BlueScale", TOperandKind::Num},
    {1210, "/BlueShift", TOperandKind::Num},
    {1211, "/BlueFuzz", TOperandKind::Num},
    {1212, "/StemSnapH", TOperandKind::Arr},
    {1213, "/StemSnapV", TOperandKind::Arr},
    {1214, "/ForceBold", TOperandKind::Num},
    {1217, "/LanguageGroup", TOperandKind::Num},
    {1218, "/ExpansionFactor", TOperandKind::Num},
    {1219, "/initialRandomSeed", TOperandKind::Num},
    {19, "/Subrs", TOperandKind::Num},
    {20, "/defaultWidthX", TOperandKind::Num},
    {21, "/nominalWidthX", TOperandKind::Num},
};

// The text of a DICT real: nibbles of digits, ".", "E", "E-" and "-".
std::string ReadReal(TCFFReader& r) {
  std::string s;
  for (;;) {
    uint32_t b = r.Byte();
    if (r.Failed) return s;
    for (uint32_t nibble : {b >> 4, b & 15}) {
      if (nibble <= 9) s += static_cast<char>('0' + nibble);
      else if (nibble == 10) s += '.';
      else if (nibble == 11) s += 'E';
      else if (nibble == 12) s += "E-";
      else if (nibble == 14) s += '-';
      else if (nibble == 15) return s;
    }
  }
}

// A string of the program as the body of a literal string: its parentheses
// and backslashes escaped, so that licence text such as "1)" stays data.
std::string EscapedLiteral(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

template <size_t N>
std::string ConvertDict(const std::string& bytes, const TDictOperator (&ops)[N],
                        const std::vector<std::string>& strings) {
  std::vector<std::string> stack;
  std::string text = "<< ";
  TCFFReader r{bytes};
  auto pop = [&]() -> std::string {
    if (stack.empty()) return {};
    std::string s = std::move(stack.back());
    stack.pop_back();
    return s;
  };
  auto lookUp = [&](const std::string& sidText) -> std::string {
    int32_t sid = Type1TextToInt(sidText, -1);
    if (sid >= 0 && sid <= 390) return TPDFType1Decoder::CFFStandardString(sid);
    if (sid > 390 && static_cast<size_t>(sid - 391) < strings.size()) return strings[static_cast<size_t>(sid - 391)];
    return {};
  };
  auto joinAll = [&]() {
    std::string s;
    for (size_t k = 0; k < stack.size(); ++k) {
      if (k > 0) s += ' ';
      s += stack[k];
    }
    stack.clear();
    return s;
  };
  while (r.Pos < bytes.size()) {
    uint32_t b = r.Byte();
    if (b <= 21) {
      int32_t code = static_cast<int32_t>(b);
      if (b == 12) {
        uint32_t e = r.Byte();
        if (r.Failed) break;
        code = 1200 + static_cast<int32_t>(e);
      }
      const TDictOperator* op = nullptr;
      for (const TDictOperator& o : ops) {
        if (o.Code == code) {
          op = &o;
          break;
        }
      }
      if (op == nullptr) continue;
      std::string entry = op->Key;
      switch (op->Kind) {
        case TOperandKind::Str:
          entry += " (";
          entry += EscapedLiteral(lookUp(pop()));
          entry += ')';
          break;
        case TOperandKind::Num:
          entry += ' ';
          entry += pop();
          break;
        case TOperandKind::Arr:
          entry += " [ ";
          entry += joinAll();
          entry += " ]";
          break;
        case TOperandKind::ArrTight:
          entry += " [";
          entry += joinAll();
          entry += ']';
          break;
        case TOperandKind::Private: {
          std::string offset = pop();
          std::string size = pop();
          entry += " [ " + offset + " " + size + " ]";
          break;
        }
        case TOperandKind::None:
          break;
      }
      text += entry;
      text += ' ';
      continue;
    }
    if (b == 28) {
      uint32_t v = r.Card16();
      if (r.Failed) break;
      stack.push_back(IntegerToText(static_cast<int16_t>(static_cast<uint16_t>(v))));
    } else if (b == 29) {
      uint32_t v = r.Offset(4);
      if (r.Failed) break;
      stack.push_back(IntegerToText(static_cast<int32_t>(v)));
    } else if (b == 30) {
      stack.push_back(ReadReal(r));
    } else if (b >= 32 && b <= 246) {
      stack.push_back(IntegerToText(static_cast<int32_t>(b) - 139));
    } else if (b >= 247 && b <= 250) {
      uint32_t w = r.Byte();
      if (r.Failed) break;
      stack.push_back(IntegerToText((static_cast<int32_t>(b) - 247) * 256 + static_cast<int32_t>(w) + 108));
    } else if (b >= 251 && b <= 254) {
      uint32_t w = r.Byte();
      if (r.Failed) break;
      stack.push_back(IntegerToText(-(static_cast<int32_t>(b) - 251) * 256 - static_cast<int32_t>(w) - 108));
    }
  }
  text += ">>";
  return text;
}

// The string numbers of the predefined Expert and ExpertSubset charsets,
// by glyph index.
constexpr uint16_t kExpertCharset[] = {
    0,   1,   229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242, 243,
    244, 245, 246, 247, 248, 27,  28,  249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262,
    263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281,
    282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302,
    303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 158, 155, 163, 319, 320,
    321, 322, 323, 324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338,
    339, 340, 341, 342, 343, 344, 345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359,
    360, 361, 362, 363, 364, 365, 366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 378};
constexpr uint16_t kExpertSubsetCharset[] = {
    0,   1,   231, 232, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242, 243, 244, 245, 246, 247,
    248, 27,  28,  249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109,
    110, 267, 268, 269, 270, 272, 300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325,
    326, 150, 164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343,
    344, 345, 346};

// The string number of a glyph in predefined charset 0, 1 or 2; 0 (.notdef)
// beyond the expert tables.
uint32_t PredefinedCharsetSID(int32_t charset, size_t glyph) {
  if (charset == 1) return glyph < std::size(kExpertCharset) ? kExpertCharset[glyph] : 0;
  if (charset == 2) return glyph < std::size(kExpertSubsetCharset) ? kExpertSubsetCharset[glyph] : 0;
  return static_cast<uint32_t>(glyph);
}

// A number entry of a parsed DICT as a 64-bit value; false when it is none.
bool NumberEntry(TPDFDictionary* dict, const char* key, int64_t& value) {
  auto* num = dynamic_cast<TPDFNumeric*>(dict->FindValue(key, false));
  if (num == nullptr || !std::isfinite(num->Value())) return false;
  double d = std::nearbyint(num->Value());
  if (d < -9.0e15 || d > 9.0e15) return false;
  value = static_cast<int64_t>(d);
  return true;
}

// The first number of a DICT's FontMatrix; false without one (or with a 0).
bool FirstMatrixNumber(TPDFDictionary* dict, double& value) {
  auto* matrix = dynamic_cast<TPDFArray*>(dict->FindValue("FontMatrix", false));
  auto* first = matrix != nullptr ? dynamic_cast<TPDFNumeric*>(matrix->ItemAt(0)) : nullptr;
  if (first == nullptr || !std::isfinite(first->Value()) || first->Value() == 0) return false;
  value = first->Value();
  return true;
}

}  // namespace

bool TPDFType1Decoder::LoadCFFStream(TPDFStream* Stream) {
  if (Stream == nullptr) return false;
  std::string data;
  Stream->DecodeUsing(data, ResolveReference);
  // A bare program is read where it was decoded, without a copy; an
  // OpenType wrapper goes through the stream reader, which finds its table.
  if (data.compare(0, 4, "OTTO") != 0) return ReadCFF(data);
  TMemoryStream memory(std::move(data));
  return LoadCFF(memory);
}

void TPDFType1Decoder::SkipToCFFTable(TStream& Stream) {
  // The parser reads the whole stream; without a CFF table the position
  // goes back to where it was.
  const int64_t start = Stream.Position();
  TPDFTrueTypeParser parser;
  try {
    parser.LoadFromStream(Stream);
  } catch (const Exception&) {
    Stream.SetPosition(start);
    return;
  }
  Stream.SetPosition(parser.CFFTableOffset() > 0 ? parser.CFFTableOffset() : start);
}

bool TPDFType1Decoder::LoadCFF(TStream& Stream) {
  int64_t base = Stream.Position();
  char header[4] = {0, 0, 0, 0};
  int64_t got = Stream.Read(header, 4);
  if (got == 4 && std::memcmp(header, "OTTO", 4) == 0) {
    Stream.SetPosition(base);
    SkipToCFFTable(Stream);
    base = Stream.Position();
    got = Stream.Read(header, 4);
    if (got == 4 && std::memcmp(header, "OTTO", 4) == 0) return false;
  }
  Stream.SetPosition(base);
  return ReadCFF(Stream.ReadRest());
}

// What one CFF load works with: the program, its String INDEX and the work
// it may still do.
struct TPDFType1Decoder::TCFFLoad {
  const std::string& Data;
  std::vector<std::string> Strings;
  int64_t Work = 0;

  std::string StringOf(uint32_t sid) const {
    if (sid <= 390) return CFFStandardString(static_cast<int32_t>(sid));
    if (sid - 391 < Strings.size()) return Strings[sid - 391];
    return {};
  }
};

TPDFDictionary* TPDFType1Decoder::CFFParseDict(TCFFLoad& L, const std::string& text) {
  L.Work -= static_cast<int64_t>(text.size());
  if (L.Work < 0) return nullptr;
  return dynamic_cast<TPDFDictionary*>(ObjectStore->ParseText(text));
}

// The Private DICT of a Top or font DICT, and its local subroutines; false
// when it has no Subrs entry.
bool TPDFType1Decoder::CFFReadPrivate(TCFFLoad& L, TPDFDictionary* owner, std::vector<std::string>& subrs) {
  const std::string& data = L.Data;
  auto* priv = dynamic_cast<TPDFArray*>(owner->FindValue("Private", false));
  if (priv == nullptr || priv->Count() != 2 || !priv->IsAllNumeric()) return false;
  double offsetValue = static_cast<TPDFNumeric*>(priv->ItemAt(0))->Value();
  double sizeValue = static_cast<TPDFNumeric*>(priv->ItemAt(1))->Value();
  if (!(sizeValue > 0) || !(offsetValue >= 0) || offsetValue > static_cast<double>(data.size()) ||
      sizeValue > static_cast<double>(data.size()))
    return false;
  size_t offset = static_cast<size_t>(offsetValue);
  size_t size = static_cast<size_t>(sizeValue);
  if (size > data.size() - offset) return false;
  TPDFDictionary* dict = CFFParseDict(L, ConvertDict(data.substr(offset, size), kPrivateOperators, L.Strings));
  if (dict == nullptr) return false;
  int64_t subrsOffset = 0;
  if (!NumberEntry(dict, "Subrs", subrsOffset)) return false;
  subrs.clear();
  TCFFReader sr{data};
  if (sr.Seek(static_cast<int64_t>(offset) + subrsOffset)) ReadIndex(sr, subrs, L.Work);
  return true;
}

// The glyph names by the charset, and the name and charstring lists.
// The charstrings move into the decoder's lists.
void TPDFType1Decoder::CFFReadCharset(TCFFLoad& L, TPDFDictionary* dict, std::vector<std::string>& charStrings) {
  const size_t glyphCount = charStrings.size();
  int64_t charset = 0;
  NumberEntry(dict, "charset", charset);
  // The names by glyph index; the charstrings keep their places.
  std::vector<std::string> names;
  ReserveToFill(names, glyphCount);
  names.resize(glyphCount);
  if (charset >= 0 && charset <= 2) {
    // The predefined charsets: glyph g has string g (ISOAdobe) or the
    // g-th string of the expert tables. Glyph 0 is .notdef, drawn as
    // nothing, in every case.
    names[0] = ".notdef";
    charStrings[0].clear();
    for (size_t g = 1; g < glyphCount; ++g)
      names[g] = L.StringOf(PredefinedCharsetSID(static_cast<int32_t>(charset), g));
  } else {
    std::vector<uint32_t> numbers(glyphCount, 0);
    TCFFReader cs{L.Data};
    if (cs.Seek(charset)) {
      uint32_t format = cs.Byte();
      size_t g = 1;
      if (format == 0) {
        for (; g < glyphCount && !cs.Failed; ++g) numbers[g] = cs.Card16();
      } else if (format == 1 || format == 2) {
        while (g < glyphCount && !cs.Failed) {
          uint32_t first = cs.Card16();
          uint32_t left = format == 1 ? cs.Byte() : cs.Card16();
          if (cs.Failed) break;
          for (uint32_t k = 0; k <= left && g < glyphCount; ++k) numbers[g++] = first + k;
        }
      }
    }
    L.Work -= static_cast<int64_t>(cs.Pos);
    for (size_t g = 0; g < glyphCount; ++g)
      names[g] = IsCIDKeyed ? "CID:" + IntegerToText(numbers[g]) : L.StringOf(numbers[g]);
  }
  L.Work -= static_cast<int64_t>(glyphCount);
  SetCharStrings(std::move(names), std::move(charStrings));
}

// The built-in encoding: the standard one, the expert one (left as it is)
// or a custom one of format 0 or 1.
void TPDFType1Decoder::CFFReadEncoding(TCFFLoad& L, TPDFDictionary* dict, const std::vector<std::string>& glyphNames) {
  int64_t encoding = 0;
  NumberEntry(dict, "Encoding", encoding);
  if (encoding == 0) {
    for (int32_t code = 0; code < 256; ++code) {
      std::string name = StandardEncodingName(code);
      BuiltInEncoding[static_cast<size_t>(code)] = name.empty() ? ".notdef" : name;
    }
    return;
  }
  if (encoding == 1) return;
  BuiltInEncoding.fill(".notdef");
  TCFFReader er{L.Data};
  if (!er.Seek(encoding)) return;
  uint32_t format = er.Byte() & 0x7F;
  auto assign = [&](uint32_t code, size_t glyph) {
    if (code <= 255 && glyph < glyphNames.size()) BuiltInEncoding[code] = glyphNames[glyph];
  };
  if (format == 0) {
    uint32_t codes = er.Byte();
    for (uint32_t k = 0; k < codes && !er.Failed; ++k) {
      uint32_t code = er.Byte();
      if (!er.Failed) assign(code, k + 1);
    }
  } else if (format == 1) {
    uint32_t ranges = er.Byte();
    size_t glyph = 1;
    for (uint32_t k = 0; k < ranges && !er.Failed; ++k) {
      uint32_t first = er.Byte();
      uint32_t left = er.Byte();
      if (er.Failed) break;
      for (uint32_t c = first; c <= first + left; ++c) assign(c, glyph++);
    }
  }
}

// A CID-keyed font's FDSelect and the local subroutines of its font DICTs.
void TPDFType1Decoder::CFFReadFontDicts(TCFFLoad& L, TPDFDictionary* dict) {
  const std::string& data = L.Data;
  GlyphFD.assign(CharStringNames.size(), 0);
  int64_t fdSelect = 0;
  TCFFReader fr{data};
  if (NumberEntry(dict, "FDSelect", fdSelect) && fr.Seek(fdSelect)) {
    uint32_t format = fr.Byte();
    if (format == 0) {
      for (size_t g = 0; g < GlyphFD.size() && !fr.Failed; ++g) {
        uint32_t fd = fr.Byte();
        if (!fr.Failed) GlyphFD[g] = static_cast<uint8_t>(fd);
      }
    } else if (format == 3) {
      uint32_t ranges = fr.Card16();
      uint32_t first = fr.Card16();
      for (uint32_t k = 0; k < ranges && !fr.Failed; ++k) {
        uint32_t fd = fr.Byte();
        uint32_t next = fr.Card16();
        if (fr.Failed) break;
        for (uint32_t g = first; g < next && g < GlyphFD.size(); ++g) GlyphFD[g] = static_cast<uint8_t>(fd);
        first = next;
      }
    }
    L.Work -= static_cast<int64_t>(GlyphFD.size()) + static_cast<int64_t>(fr.Pos);
  }
  FDLocalSubrs.clear();
  FDOutlineScale.clear();
  int64_t fdArray = 0;
  TCFFReader ar{data};
  if (NumberEntry(dict, "FDArray", fdArray) && ar.Seek(fdArray)) {
    std::vector<std::string> fontDicts;
    ReadIndex(ar, fontDicts, L.Work);
    FDLocalSubrs.resize(fontDicts.size());
    FDOutlineScale.assign(fontDicts.size(), 1.0);
    // A CID-keyed font's glyphs are scaled by its font DICT's FontMatrix
    // followed by the Top DICT's; a Top DICT without one adds nothing (its
    // usual font DICTs say [0.001 0 0 0.001 0 0], and units of 1/2048 em
    // say so there too).
    double top = 0;
    const bool topMatrix = FirstMatrixNumber(dict, top);
    for (size_t k = 0; k < fontDicts.size(); ++k) {
      TPDFDictionary* fd = CFFParseDict(L, ConvertDict(fontDicts[k], kTopOperators, L.Strings));
      if (fd == nullptr) continue;
      CFFReadPrivate(L, fd, FDLocalSubrs[k]);
      double own = 0;
      if (!FirstMatrixNumber(fd, own)) continue;
      const double effective = (topMatrix ? own * top : own) * 1000.0;
      const double scale = effective / (topMatrix ? top * 1000.0 : 1.0);
      if (std::isfinite(scale) && scale > 0 && scale < 1e4) FDOutlineScale[k] = scale;
    }
  }
}

bool TPDFType1Decoder::ReadCFF(const std::string& data) {
  TCFFReader r{data};
  const uint32_t major = r.Byte();
  r.Byte();
  uint32_t headerSize = r.Byte();
  r.Byte();
  if (r.Failed) return false;
  // A header that is not a CFF one, or INDEXes that run past the data: the
  // program cannot be read, and its text goes to a stand-in.
  if (major != 1 || headerSize < 4) return false;
  if (headerSize > 4 && !r.Seek(headerSize)) return false;

  TCFFLoad L{data, {}, kCFFWorkBase + kCFFWorkFactor * static_cast<int64_t>(data.size())};
  std::vector<std::string> names, topDicts, globals;
  ReadIndex(r, names, L.Work);
  ReadIndex(r, topDicts, L.Work);
  ReadIndex(r, L.Strings, L.Work);
  ReadIndex(r, globals, L.Work);
  if (r.Failed || topDicts.empty()) return false;
  GlobalSubrs = globals;

  for (const std::string& top : topDicts) {
    if (L.Work < 0) break;
    TPDFDictionary* dict = CFFParseDict(L, ConvertDict(top, kTopOperators, L.Strings));
    if (dict == nullptr) continue;
    FontDict = dict;
    FontBBoxArray = dynamic_cast<TPDFArray*>(dict->FindValue("FontBBox", false));
    IsCIDKeyed = dict->FindValue("ROS", false) != nullptr ? 1 : 0;
    if (auto* matrix = dynamic_cast<TPDFArray*>(dict->FindValue("FontMatrix", false))) {
      if (auto* first = dynamic_cast<TPDFNumeric*>(matrix->ItemAt(0))) {
        double scale = first->Value() * 1000.0;
        MatrixScale = std::isfinite(scale) && scale != 0 ? scale : 1.0;
      }
      SetOutlineMatrix(matrix);
    }
    std::vector<std::string> charStrings;
    int64_t charStringsOffset = 0;
    if (NumberEntry(dict, "CharStrings", charStringsOffset)) {
      TCFFReader cr{data};
      if (cr.Seek(charStringsOffset)) ReadIndex(cr, charStrings, L.Work);
      // Charstrings that run past the data: the program was cut short.
      if (cr.Failed) return false;
    }
    if (!charStrings.empty()) {
      CFFReadCharset(L, dict, charStrings);
      CFFReadEncoding(L, dict, CharStringNames);
    }
    CharStringFormat = 2;
    if (IsCIDKeyed) CFFReadFontDicts(L, dict);
    std::vector<std::string> locals;
    if (CFFReadPrivate(L, dict, locals)) {
      LocalSubrs = std::move(locals);
      LocalSubrNumbers.clear();
    }
  }
  return true;
}
