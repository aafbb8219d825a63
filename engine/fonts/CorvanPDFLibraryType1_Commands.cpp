// Outline drawing: a glyph's command list becomes a compact outline once,
// and the outline is replayed through the caller's matrix on every call.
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

struct TCommandName {
  const char* Name;
  TType1GlyphCommand Command;
};

constexpr TCommandName kCommandNames[] = {
    {"rlineto", TType1GlyphCommand::RLineTo},     {"rrcurveto", TType1GlyphCommand::RRCurveTo},
    {"rmoveto", TType1GlyphCommand::RMoveTo},     {"hsbw", TType1GlyphCommand::Hsbw},
    {"sbw", TType1GlyphCommand::Sbw},             {"hmoveto", TType1GlyphCommand::HMoveTo},
    {"vmoveto", TType1GlyphCommand::VMoveTo},     {"setcurrentpoint", TType1GlyphCommand::SetCurrentPoint},
    {"flex", TType1GlyphCommand::Flex},           {"t2flex", TType1GlyphCommand::T2Flex},
    {"closepath", TType1GlyphCommand::ClosePath}, {"endchar", TType1GlyphCommand::EndChar},
    {"seac", TType1GlyphCommand::Seac},
};

// The command an entry names: the text before its first "(" (the whole
// entry when there is none).
TType1GlyphCommand CommandOf(const std::string& entry, size_t length) {
  for (const TCommandName& c : kCommandNames)
    if (std::strlen(c.Name) == length && entry.compare(0, length, c.Name) == 0) return c.Command;
  return TType1GlyphCommand::Other;
}

}  // namespace

// ---------------------------------------------------------------------------
// The compact outline.

void TType1GlyphOutline::MoveTo(double X, double Y) {
  Kinds.push_back(1);
  Points.insert(Points.end(), {X, Y});
}

void TType1GlyphOutline::LineTo(double X, double Y) {
  Kinds.push_back(2);
  Points.insert(Points.end(), {X, Y});
}

void TType1GlyphOutline::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Kinds.push_back(3);
  Points.insert(Points.end(), {X1, Y1, X2, Y2, X3, Y3});
}

void TType1GlyphOutline::ClosePath() { Kinds.push_back(5); }

void TType1GlyphOutline::Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) const {
  auto mapX = [&M](const double* p) { return M.A * p[0] + M.C * p[1] + M.E; };
  auto mapY = [&M](const double* p) { return M.B * p[0] + M.D * p[1] + M.F; };
  const double* p = Points.data();
  for (const uint8_t kind : Kinds) {
    switch (kind) {
      case 1:
        Canvas.MoveTo(mapX(p), mapY(p));
        p += 2;
        break;
      case 2:
        Canvas.LineTo(mapX(p), mapY(p));
        p += 2;
        break;
      case 3:
        Canvas.CurveTo(mapX(p), mapY(p), mapX(p + 2), mapY(p + 2), mapX(p + 4), mapY(p + 4));
        p += 6;
        break;
      default:
        Canvas.ClosePath();
        break;
    }
  }
}

size_t TType1GlyphOutline::Bytes() const { return sizeof(*this) + Kinds.capacity() + Points.capacity() * sizeof(double); }

// ---------------------------------------------------------------------------
// Commands into the outline.

void TType1OutlineBuilder::Curve(double D1, double D2, double D3, double D4, double D5, double D6) {
  const double x1 = x_ + D1, y1 = y_ + D2;
  const double x2 = x1 + D3, y2 = y1 + D4;
  x_ = x2 + D5;
  y_ = y2 + D6;
  outline_.CurveTo(x1, y1, x2, y2, x_, y_);
}

void TType1OutlineBuilder::Add(TType1GlyphCommand Command, const double (&a)[kMaxArguments]) {
  switch (Command) {
    case TType1GlyphCommand::Hsbw:
    case TType1GlyphCommand::Sbw:
      sbx_ = a[0];
      sby_ = Command == TType1GlyphCommand::Sbw ? a[1] : sby_;
      if (!accent_) {
        x_ = sbx_;
        y_ = Command == TType1GlyphCommand::Sbw ? sby_ : 0;
      }
      break;
    case TType1GlyphCommand::RMoveTo:
    case TType1GlyphCommand::HMoveTo:
    case TType1GlyphCommand::VMoveTo:
      outline_.ClosePath();
      if (Command != TType1GlyphCommand::VMoveTo) x_ += a[0];
      if (Command != TType1GlyphCommand::HMoveTo) y_ += a[Command == TType1GlyphCommand::RMoveTo ? 1 : 0];
      outline_.MoveTo(x_, y_);
      break;
    case TType1GlyphCommand::SetCurrentPoint:
      x_ = a[0];
      y_ = a[1];
      break;
    case TType1GlyphCommand::RLineTo:
      x_ += a[0];
      y_ += a[1];
      outline_.LineTo(x_, y_);
      break;
    case TType1GlyphCommand::RRCurveTo:
      Curve(a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    case TType1GlyphCommand::Flex:
      Curve(a[0] + a[2], a[1] + a[3], a[4], a[5], a[6], a[7]);
      Curve(a[8], a[9], a[10], a[11], a[12], a[13]);
      break;
    case TType1GlyphCommand::T2Flex:
      Curve(a[0], a[1], a[2], a[3], a[4], a[5]);
      Curve(a[6], a[7], a[8], a[9], a[10], a[11]);
      break;
    case TType1GlyphCommand::ClosePath:
      outline_.ClosePath();
      break;
    case TType1GlyphCommand::EndChar:
      outline_.Ended = true;
      break;
    case TType1GlyphCommand::Seac:
      // asb (a[0]) is not used.
      accent_ = true;
      x_ = sbx_ + a[1];
      y_ = sby_ + a[2];
      break;
    case TType1GlyphCommand::Other:
      break;
  }
}

void TPDFType1Decoder::OutlineFromCommands(TType1GlyphOutline& Outline) const {
  TType1OutlineBuilder builder(Outline);
  for (const std::string& entry : Commands) {
    const size_t paren = entry.find('(');
    const TType1GlyphCommand command = CommandOf(entry, paren == std::string::npos ? entry.size() : paren);
    if (command == TType1GlyphCommand::Other) continue;
    TArgumentReader reader(entry, paren == std::string::npos ? entry.size() : paren + 1);
    double a[TType1OutlineBuilder::kMaxArguments];
    for (double& v : a) v = reader.Next();
    builder.Add(command, a);
  }
}

// ---------------------------------------------------------------------------
// The outline cache.

size_t TType1OutlineCache::EntryBytes(const std::string& Key, const TType1GlyphOutline& Outline) {
  // The outline, its key and the map's node and bucket around them.
  return Outline.Bytes() + Key.capacity() + sizeof(std::string) + 4 * sizeof(void*);
}

const TType1GlyphOutline* TType1OutlineCache::Find(const std::string& Key) {
  if (auto it = newer_.find(Key); it != newer_.end()) return &it->second;
  auto it = older_.find(Key);
  if (it == older_.end()) return nullptr;
  const size_t bytes = EntryBytes(it->first, it->second);
  olderBytes_ -= bytes;
  newerBytes_ += bytes;
  auto moved = newer_.insert(older_.extract(it)).position;
  return &moved->second;
}

void TType1OutlineCache::Age() {
  older_ = std::move(newer_);
  newer_.clear();
  olderBytes_ = newerBytes_;
  newerBytes_ = 0;
}

TType1GlyphOutline& TType1OutlineCache::Add(const std::string& Key, TType1GlyphOutline Outline) {
  if (auto it = older_.find(Key); it != older_.end()) {
    olderBytes_ -= EntryBytes(it->first, it->second);
    older_.erase(it);
  }
  if (auto it = newer_.find(Key); it != newer_.end()) {
    newerBytes_ -= EntryBytes(it->first, it->second);
    newer_.erase(it);
  }
  const size_t bytes = EntryBytes(Key, Outline);
  if (newerBytes_ + bytes > Budget / 2) Age();
  newerBytes_ += bytes;
  return newer_.emplace(Key, std::move(Outline)).first->second;
}

void TType1OutlineCache::Clear() {
  newer_.clear();
  older_.clear();
  newerBytes_ = olderBytes_ = 0;
}

// ---------------------------------------------------------------------------
// Drawing.

double TPDFType1Decoder::GetFontMatrixScale() { return MatrixScale; }

bool TPDFType1Decoder::BuildOutline(const std::string& Key, TType1GlyphOutline& Outline) {
  bool found;
  if (CharStringFormat == 2) {
    found = OutlineFromType2(Key, Outline);
  } else {
    found = PrepareGlyph(Key);
    OutlineFromCommands(Outline);
    // The outline holds all the drawing needs: the texts go.
    CommandCache.erase(Key);
    Commands.clear();
  }
  Outline.Kinds.shrink_to_fit();
  Outline.Points.shrink_to_fit();
  // A CID-keyed glyph takes the scale of its font DICT with it into the
  // cache.
  if (IsCIDKeyed && CurrentFD >= 0 && static_cast<size_t>(CurrentFD) < FDOutlineScale.size()) {
    const double outline = FDOutlineScale[static_cast<size_t>(CurrentFD)];
    if (outline != 1.0)
      for (double& v : Outline.Points) v *= outline;
  }
  // The slant or stretch of the font matrix goes with the outline into the
  // cache too.
  const TPDFMatrix& g = OutlineMatrix;
  if (g.A != 1 || g.B != 0 || g.C != 0 || g.D != 1 || g.E != 0 || g.F != 0)
    for (size_t k = 0; k + 1 < Outline.Points.size(); k += 2) {
      TPDFPoint p{Outline.Points[k], Outline.Points[k + 1]};
      MatrixTransformPoint(g, p, p);
      Outline.Points[k] = p.X;
      Outline.Points[k + 1] = p.Y;
    }
  return found;
}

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
  MatrixMultiply(m, translate, m);
  if (const TType1GlyphOutline* cached = ShapeCache.Find(Key)) {
    cached->Draw(Canvas, m);
    return cached->Ended;
  }
  ++shapesBuilt_;
  TType1GlyphOutline outline;
  bool found = false;
  try {
    found = BuildOutline(Key, outline);
  } catch (...) {
    // A key the program cannot look up keeps an empty outline, drawn from
    // then on without being looked up again.
    TType1GlyphOutline empty;
    empty.Ended = true;
    ShapeCache.Add(Key, std::move(empty));
    throw;
  }
  if (!outline.Ended && found) BrokenKeys.insert(Key);
  const TType1GlyphOutline& kept = ShapeCache.Add(Key, std::move(outline));
  kept.Draw(Canvas, m);
  return kept.Ended;
}

bool TPDFType1Decoder::GlyphOutlineFailed(const std::string& Key) { return BrokenKeys.count(Key) != 0; }
