// Helpers of the Type 1 and CFF tests: a canvas that records the path it
// receives, outline normalisation for comparing with other readers, and
// small builders of font program bytes.
#pragma once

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

private:
  void Add(const char* op, std::initializer_list<double> values) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(6);
    s << op;
    for (double v : values) s << ' ' << v;
    Ops.push_back(s.str());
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

}  // namespace type1test
