// Outline drawing: a glyph's command list becomes a recorded path once, and
// the path is replayed through the caller's matrix on every call.
#include <cstring>

#include "CorvanPDFLibraryType1.h"
#include "CorvanPDFLibraryType1_Internal.h"

namespace {

// Reads the arguments of one command-list entry, one at a time: each runs
// to the next "," or ")"; missing arguments read as 0.
class TArgumentReader {
public:
  explicit TArgumentReader(const std::string& entry, size_t start) : entry_(entry), pos_(start) {}
  double Next() {
    if (pos_ >= entry_.size()) return 0;
    size_t end = entry_.find_first_of(",)", pos_);
    std::string arg = entry_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
    pos_ = end == std::string::npos ? entry_.size() : end + 1;
    return Type1TextToFloat(arg);
  }

private:
  const std::string& entry_;
  size_t pos_;
};

}  // namespace

double TPDFType1Decoder::GetFontMatrixScale() { return MatrixScale; }

bool TPDFType1Decoder::DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key, const TPDFMatrix& Matrix,
                                 TPDFGenericCanvas& Canvas) {
  (void)Mode;
  TPDFMatrix m = Matrix;
  if (MatrixScale != 1.0) {
    TPDFMatrix scale{MatrixScale, 0, 0, MatrixScale, 0, 0};
    MatrixMultiply(m, scale, m);
  }
  // The glyph scaled across to its fitted width, then placed.
  const TPDFMatrix translate{WidthFitOf(Key), 0, 0, 1, X, Y};
  auto cached = ShapeCache.find(Key);
  if (cached != ShapeCache.end()) {
    MatrixMultiply(m, translate, m);
    DrawGenericShape(Canvas, *cached->second, m);
    return UnendedKeys.count(Key) == 0;
  }
  TPDFGenericShape& shape = *ShapeCache.emplace(Key, std::make_unique<TPDFGenericShape>()).first->second;
  ++shapesBuilt_;
  bool ended = false;
  const bool found = PrepareGlyph(Key);
  {
    double x = 0, y = 0, sbx = 0, sby = 0;
    bool accent = false;
    auto curve = [&](double d1, double d2, double d3, double d4, double d5, double d6) {
      double x1 = x + d1, y1 = y + d2;
      double x2 = x1 + d3, y2 = y1 + d4;
      x = x2 + d5;
      y = y2 + d6;
      shape.CurveTo(x1, y1, x2, y2, x, y);
    };
    for (const std::string& entry : Commands) {
      size_t paren = entry.find('(');
      const std::string command = paren == std::string::npos ? entry : entry.substr(0, paren);
      TArgumentReader a(entry, paren == std::string::npos ? entry.size() : paren + 1);
      if (command == "hsbw") {
        sbx = a.Next();
        if (!accent) {
          x = sbx;
          y = 0;
        }
      } else if (command == "sbw") {
        sbx = a.Next();
        sby = a.Next();
        if (!accent) {
          x = sbx;
          y = sby;
        }
      } else if (command == "rmoveto") {
        shape.ClosePath();
        x += a.Next();
        y += a.Next();
        shape.MoveTo(x, y);
      } else if (command == "hmoveto") {
        shape.ClosePath();
        x += a.Next();
        shape.MoveTo(x, y);
      } else if (command == "vmoveto") {
        shape.ClosePath();
        y += a.Next();
        shape.MoveTo(x, y);
      } else if (command == "setcurrentpoint") {
        x = a.Next();
        y = a.Next();
      } else if (command == "rlineto") {
        x += a.Next();
        y += a.Next();
        shape.LineTo(x, y);
      } else if (command == "rrcurveto") {
        double d[6];
        for (double& v : d) v = a.Next();
        curve(d[0], d[1], d[2], d[3], d[4], d[5]);
      } else if (command == "flex") {
        double d[14];
        for (double& v : d) v = a.Next();
        curve(d[0] + d[2], d[1] + d[3], d[4], d[5], d[6], d[7]);
        curve(d[8], d[9], d[10], d[11], d[12], d[13]);
      } else if (command == "t2flex") {
        double d[12];
        for (double& v : d) v = a.Next();
        curve(d[0], d[1], d[2], d[3], d[4], d[5]);
        curve(d[6], d[7], d[8], d[9], d[10], d[11]);
      } else if (command == "closepath") {
        shape.ClosePath();
      } else if (command == "endchar") {
        ended = true;
      } else if (command == "seac") {
        a.Next();  // asb
        double adx = a.Next();
        double ady = a.Next();
        accent = true;
        x = sbx + adx;
        y = sby + ady;
      }
    }
    // A CID-keyed glyph takes the scale of its font DICT with it into the
    // cache.
    if (IsCIDKeyed && CurrentFD >= 0 && static_cast<size_t>(CurrentFD) < FDOutlineScale.size()) {
      const double outline = FDOutlineScale[static_cast<size_t>(CurrentFD)];
      if (outline != 1.0)
        for (int32_t i = 0; i < shape.Count; ++i)
          for (double& v : shape.Commands[static_cast<size_t>(i)].Values) v *= outline;
    }
    // The slant or stretch of the font matrix goes with the outline into
    // the cache too.
    const TPDFMatrix& g = OutlineMatrix;
    if (g.A != 1 || g.B != 0 || g.C != 0 || g.D != 1 || g.E != 0 || g.F != 0)
      for (int32_t i = 0; i < shape.Count; ++i)
        for (size_t k = 0; k < 6; k += 2) {
          double* v = shape.Commands[static_cast<size_t>(i)].Values;
          TPDFPoint p{v[k], v[k + 1]};
          MatrixTransformPoint(g, p, p);
          v[k] = p.X;
          v[k + 1] = p.Y;
        }
    MatrixMultiply(m, translate, m);
    DrawGenericShape(Canvas, shape, m);
  }
  if (!ended) UnendedKeys.insert(Key);
  if (!ended && found) BrokenKeys.insert(Key);
  return ended;
}

bool TPDFType1Decoder::GlyphOutlineFailed(const std::string& Key) { return BrokenKeys.count(Key) != 0; }
