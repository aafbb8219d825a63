// Helpers of the Type 1 and CFF tests: a canvas that records the path it
// receives, outline normalisation for comparing with other readers, and
// small builders of font program bytes.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

namespace type1test {

// Records path operations as "moveTo x y", "lineTo x y", "curveTo x1 y1 x2
// y2 x3 y3" and "closePath".
class TRecordingCanvas : public TPDFGenericCanvas {
public:
  std::vector<std::string> Ops;
  void NewPath() override { Ops.push_back("newPath"); }
  void MoveTo(double X, double Y) override { Add("moveTo", {X, Y}); }
  void LineTo(double X, double Y) override { Add("lineTo", {X, Y}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    Add("curveTo", {X1, Y1, X2, Y2, X3, Y3});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override { Add("qCurveTo", {CX, CY, X, Y}); }
  void ClosePath() override { Ops.push_back("closePath"); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}

protected:
  virtual void Add(const char* op, std::initializer_list<double> values) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(6);
    s << op;
    for (double v : values) s << ' ' << v;
    Ops.push_back(s.str());
  }
};

// Whether two lists hold the same numbers bit for bit (a negative zero is
// not a zero, a NaN equals itself).
inline bool SameBits(const std::vector<double>& A, const std::vector<double>& B) {
  if (A.size() != B.size()) return false;
  for (size_t k = 0; k < A.size(); ++k)
    if (std::bit_cast<uint64_t>(A[k]) != std::bit_cast<uint64_t>(B[k])) return false;
  return true;
}

// Keeps each path operation by name and its coordinates as they came, bit
// for bit: two paths it recorded are equal only when every number is.
class TExactCanvas : public TRecordingCanvas {
public:
  std::vector<uint64_t> Values;
  bool operator==(const TExactCanvas& Other) const { return Ops == Other.Ops && Values == Other.Values; }

protected:
  void Add(const char* op, std::initializer_list<double> values) override {
    Ops.push_back(op);
    for (double v : values) Values.push_back(std::bit_cast<uint64_t>(v));
  }
};

struct TSegment {
  std::string Op;
  std::vector<double> Values;
};
using TContour = std::vector<TSegment>;

// The drawn contours of a list of operations: a contour begins at a move,
// collects lines and curves and ends at a close or the next move; contours
// without a line or curve are dropped, so where a reader closes or moves
// without drawing does not matter.
inline std::vector<TContour> Contours(const std::vector<std::string>& ops) {
  std::vector<TContour> out;
  TContour current;
  auto flush = [&]() {
    bool drawn = false;
    for (const TSegment& s : current) drawn = drawn || s.Op != "moveTo";
    if (drawn) out.push_back(current);
    current.clear();
  };
  for (const std::string& text : ops) {
    std::istringstream in(text);
    TSegment seg;
    in >> seg.Op;
    double v;
    while (in >> v) seg.Values.push_back(v);
    if (seg.Op == "moveTo") {
      flush();
      current.push_back(seg);
    } else if (seg.Op == "lineTo" || seg.Op == "curveTo") {
      current.push_back(seg);
    } else if (seg.Op == "closePath" || seg.Op == "endPath") {
      flush();
    }
  }
  flush();
  return out;
}

// Empty when the outlines agree within tolerance, else what differs first.
inline std::string CompareOutlines(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                                   double tolerance) {
  std::vector<TContour> a = Contours(ours), b = Contours(theirs);
  if (a.size() != b.size())
    return "contour count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size())
      return "contour " + std::to_string(c) + " segment count " + std::to_string(a[c].size()) + " vs " +
             std::to_string(b[c].size());
    for (size_t s = 0; s < a[c].size(); ++s) {
      const TSegment& x = a[c][s];
      const TSegment& y = b[c][s];
      if (x.Op != y.Op || x.Values.size() != y.Values.size())
        return "contour " + std::to_string(c) + " segment " + std::to_string(s) + ": " + x.Op + " vs " + y.Op;
      for (size_t k = 0; k < x.Values.size(); ++k) {
        if (std::fabs(x.Values[k] - y.Values[k]) > tolerance)
          return "contour " + std::to_string(c) + " segment " + std::to_string(s) + " value " + std::to_string(k) +
                 ": " + std::to_string(x.Values[k]) + " vs " + std::to_string(y.Values[k]);
      }
    }
  }
  return {};
}

// Splits "a;b;c" at ";".
inline std::vector<std::string> SplitOps(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Type 1 charstring encryption (r = 4330) with lenIV leading zero bytes, and
// eexec encryption (r = 55665) with four.
inline std::string Encrypt(const std::string& plain, uint16_t key, int lead) {
  std::string in = std::string(static_cast<size_t>(lead), '\0') + plain;
  std::string out;
  uint32_t r = key;
  for (char ch : in) {
    uint32_t c = static_cast<uint8_t>(ch) ^ (r >> 8);
    out.push_back(static_cast<char>(c));
    r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
  }
  return out;
}

// Type 1 charstring number bytes.
inline std::string T1Num(int32_t v) {
  std::string s;
  if (v >= -107 && v <= 107) {
    s.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    s.push_back(static_cast<char>(v / 256 + 247));
    s.push_back(static_cast<char>(v % 256));
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    s.push_back(static_cast<char>(v / 256 + 251));
    s.push_back(static_cast<char>(v % 256));
  } else {
    s.push_back(static_cast<char>(255));
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
  }
  return s;
}

// A Type 1 charstring from text: numbers and operator names separated by
// blanks ("50 500 hsbw 0 0 rmoveto ... endchar"); "raw:N" puts byte N.
inline std::string T1(const std::string& text) {
  static const std::pair<const char*, std::vector<int>> ops[] = {
      {"hstem", {1}},           {"vstem", {3}},     {"vmoveto", {4}},        {"rlineto", {5}},
      {"hlineto", {6}},         {"vlineto", {7}},   {"rrcurveto", {8}},      {"closepath", {9}},
      {"callsubr", {10}},       {"return", {11}},   {"dotsection", {12, 0}}, {"vstem3", {12, 1}},
      {"hstem3", {12, 2}},      {"seac", {12, 6}},  {"sbw", {12, 7}},        {"div", {12, 12}},
      {"callothersubr", {12, 16}}, {"pop", {12, 17}}, {"setcurrentpoint", {12, 33}}, {"hsbw", {13}},
      {"endchar", {14}},        {"rmoveto", {21}},  {"hmoveto", {22}},       {"vhcurveto", {30}},
      {"hvcurveto", {31}}};
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    bool found = false;
    for (const auto& [name, bytes] : ops) {
      if (word == name) {
        for (int b : bytes) out.push_back(static_cast<char>(b));
        found = true;
      }
    }
    if (found) continue;
    if (word.compare(0, 4, "raw:") == 0) {
      out.push_back(static_cast<char>(std::stoi(word.substr(4))));
      continue;
    }
    out += T1Num(std::stoi(word));
  }
  return out;
}

// A Type 2 charstring from text, as T1; "f:1.5" writes a 16.16 number and
// "s:N" the 3-byte form of a 16-bit integer.
inline std::string T2(const std::string& text) {
  static const std::pair<const char*, std::vector<int>> ops[] = {
      {"hstem", {1}},      {"vstem", {3}},        {"vmoveto", {4}},      {"rlineto", {5}},
      {"hlineto", {6}},    {"vlineto", {7}},      {"rrcurveto", {8}},    {"callsubr", {10}},
      {"return", {11}},    {"endchar", {14}},     {"hstemhm", {18}},     {"hintmask", {19}},
      {"cntrmask", {20}},  {"rmoveto", {21}},     {"hmoveto", {22}},     {"vstemhm", {23}},
      {"rcurveline", {24}}, {"rlinecurve", {25}}, {"vvcurveto", {26}},   {"hhcurveto", {27}},
      {"callgsubr", {29}}, {"vhcurveto", {30}},   {"hvcurveto", {31}},   {"and", {12, 3}},
      {"or", {12, 4}},     {"not", {12, 5}},      {"abs", {12, 9}},      {"add", {12, 10}},
      {"sub", {12, 11}},   {"div", {12, 12}},     {"neg", {12, 14}},     {"eq", {12, 15}},
      {"drop", {12, 18}},  {"put", {12, 20}},     {"get", {12, 21}},     {"ifelse", {12, 22}},
      {"random", {12, 23}}, {"mul", {12, 24}},    {"sqrt", {12, 26}},    {"dup", {12, 27}},
      {"exch", {12, 28}},  {"index", {12, 29}},   {"roll", {12, 30}},    {"hflex", {12, 34}},
      {"flex", {12, 35}},  {"hflex1", {12, 36}},  {"flex1", {12, 37}}};
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    bool found = false;
    for (const auto& [name, bytes] : ops) {
      if (word == name) {
        for (int b : bytes) out.push_back(static_cast<char>(b));
        found = true;
      }
    }
    if (found) continue;
    if (word.compare(0, 4, "raw:") == 0) {
      out.push_back(static_cast<char>(std::stoi(word.substr(4))));
    } else if (word.compare(0, 2, "f:") == 0) {
      int32_t fixed = static_cast<int32_t>(std::lround(std::stod(word.substr(2)) * 65536.0));
      out.push_back(static_cast<char>(255));
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>((static_cast<uint32_t>(fixed) >> (8 * k)) & 0xFF));
    } else if (word.compare(0, 2, "s:") == 0) {
      int v = std::stoi(word.substr(2));
      out.push_back(28);
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
      out.push_back(static_cast<char>(v & 0xFF));
    } else {
      int v = std::stoi(word);
      if (v >= -1131 && v <= 1131) {
        out += T1Num(v);
      } else {
        out.push_back(28);
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
        out.push_back(static_cast<char>(v & 0xFF));
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// A small CFF program builder.

inline std::string CFFIndex(const std::vector<std::string>& objects) {
  std::string out;
  out.push_back(static_cast<char>(objects.size() >> 8));
  out.push_back(static_cast<char>(objects.size() & 0xFF));
  if (objects.empty()) return out;
  out.push_back(4);
  uint32_t offset = 1;
  auto put = [&](uint32_t v) {
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  put(offset);
  for (const std::string& o : objects) {
    offset += static_cast<uint32_t>(o.size());
    put(offset);
  }
  for (const std::string& o : objects) out += o;
  return out;
}

// A DICT integer in the 5-byte form, so that offsets keep their size.
inline std::string DictInt(int32_t v) {
  std::string s(1, static_cast<char>(29));
  for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
  return s;
}
// A DICT real number (operator 30) from its decimal text ("-", digits, ".",
// "E", "E-").
inline std::string DictReal(const std::string& text) {
  std::vector<uint8_t> nibbles;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') nibbles.push_back(static_cast<uint8_t>(c - '0'));
    else if (c == '.') nibbles.push_back(0xA);
    else if (c == '-') nibbles.push_back(0xE);
    else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-') nibbles.push_back(0xC), ++i;
    else if (c == 'E') nibbles.push_back(0xB);
  }
  nibbles.push_back(0xF);
  if (nibbles.size() % 2 == 1) nibbles.push_back(0xF);
  std::string s(1, static_cast<char>(30));
  for (size_t i = 0; i < nibbles.size(); i += 2) s.push_back(static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]));
  return s;
}
inline std::string DictOp(int op) {
  if (op >= 1200) return std::string{static_cast<char>(12), static_cast<char>(op - 1200)};
  return std::string(1, static_cast<char>(op));
}

struct TCFFBuilder {
  std::vector<std::string> Strings;      // the String INDEX (SIDs from 391)
  std::vector<std::string> CharStrings;  // glyph 0 first
  std::vector<uint16_t> Charset;         // SIDs or CIDs of glyphs 1.. (custom format 0); empty: charset 0
  std::vector<std::string> GlobalSubrs;
  std::vector<std::string> LocalSubrs;
  std::string TopExtra;                  // more Top DICT bytes (FontMatrix, FontBBox ...)
  std::string EncodingBytes;             // a custom encoding; empty: Encoding 0
  // CID-keyed: FDSelect bytes (format and data) and per font DICT local subrs.
  bool CID = false;
  std::string FDSelectBytes;
  std::vector<std::vector<std::string>> FDSubrs;
  std::vector<std::string> FDExtra;      // more bytes of font DICT k (FontMatrix ...)

  std::string Build() const {
    // Pass 1 with zero offsets fixes every size; pass 2 writes the offsets.
    int32_t charsetOff = 0, encodingOff = 0, charStringsOff = 0, privateOff = 0, privateSize = 0, fdSelectOff = 0,
            fdArrayOff = 0;
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {
      std::string privateDict;
      if (!LocalSubrs.empty()) privateDict = DictInt(0) + DictOp(19);
      // Subrs counts from the Private DICT's start: right after it.
      if (!LocalSubrs.empty()) privateDict = DictInt(static_cast<int32_t>(privateDict.size())) + DictOp(19);
      std::string top;
      if (CID) top += DictInt(391) + DictInt(392) + DictInt(0) + DictOp(1230);
      top += TopExtra;
      if (!Charset.empty()) top += DictInt(charsetOff) + DictOp(15);
      if (!EncodingBytes.empty()) top += DictInt(encodingOff) + DictOp(16);
      top += DictInt(charStringsOff) + DictOp(17);
      top += DictInt(privateSize) + DictInt(privateOff) + DictOp(18);
      if (CID) top += DictInt(fdArrayOff) + DictOp(1236) + DictInt(fdSelectOff) + DictOp(1237);
      out = std::string("\x01\x00\x04\x04", 4);
      out += CFFIndex({"TestFont"});
      out += CFFIndex({top});
      out += CFFIndex(Strings);
      out += CFFIndex(GlobalSubrs);
      if (!Charset.empty()) {
        charsetOff = static_cast<int32_t>(out.size());
        out.push_back(0);
        for (uint16_t sid : Charset) {
          out.push_back(static_cast<char>(sid >> 8));
          out.push_back(static_cast<char>(sid & 0xFF));
        }
      }
      if (!EncodingBytes.empty()) {
        encodingOff = static_cast<int32_t>(out.size());
        out += EncodingBytes;
      }
      if (CID) {
        fdSelectOff = static_cast<int32_t>(out.size());
        out += FDSelectBytes;
      }
      charStringsOff = static_cast<int32_t>(out.size());
      out += CFFIndex(CharStrings);
      privateOff = static_cast<int32_t>(out.size());
      privateSize = static_cast<int32_t>(privateDict.size());
      out += privateDict;
      if (!LocalSubrs.empty()) out += CFFIndex(LocalSubrs);
      if (CID) {
        // Each font DICT's Private DICT and subroutines follow the FDArray.
        std::vector<std::string> fontDicts(FDSubrs.size());
        auto extra = [&](size_t k) { return k < FDExtra.size() ? FDExtra[k] : std::string(); };
        std::vector<std::string> sized(FDSubrs.size());
        for (size_t k = 0; k < sized.size(); ++k) sized[k] = std::string(11 + extra(k).size(), ' ');
        size_t fdArraySize = CFFIndex(sized).size();
        int32_t at = static_cast<int32_t>(out.size() + fdArraySize);
        std::string tail;
        for (size_t k = 0; k < FDSubrs.size(); ++k) {
          std::string priv = FDSubrs[k].empty() ? DictInt(0) + DictOp(21) : DictInt(5 + 1) + DictOp(19);
          fontDicts[k] = extra(k) + DictInt(static_cast<int32_t>(priv.size())) + DictInt(at) + DictOp(18);
          tail += priv;
          at += static_cast<int32_t>(priv.size());
          if (!FDSubrs[k].empty()) {
            std::string subrs = CFFIndex(FDSubrs[k]);
            tail += subrs;
            at += static_cast<int32_t>(subrs.size());
          }
        }
        fdArrayOff = static_cast<int32_t>(out.size());
        out += CFFIndex(fontDicts);
        out += tail;
      }
    }
    return out;
  }
};

}  // namespace type1test
