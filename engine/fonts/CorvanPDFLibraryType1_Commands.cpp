// Outline drawing: a glyph's command list becomes a compact outline once,
// and the outline is replayed through the caller's matrix on every call.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "CorvanPDFLibraryType1.h"
#include "CorvanPDFLibraryType1_Internal.h"

// ---------------------------------------------------------------------------
// The compact outline.

namespace {

// The coordinates a path command has: 2 for a move or a line, 6 for a
// curve, none for a close.
size_t CoordinatesOf(uint8_t Kind) { return Kind == 3 ? 6 : Kind == 5 ? 0 : 2; }

// One path command onto the canvas, its points p mapped by M.
void DrawPathCommand(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, uint8_t Kind, const double* p) {
  auto mapX = [&M](const double* q) { return M.A * q[0] + M.C * q[1] + M.E; };
  auto mapY = [&M](const double* q) { return M.B * q[0] + M.D * q[1] + M.F; };
  switch (Kind) {
    case 1:
      Canvas.MoveTo(mapX(p), mapY(p));
      break;
    case 2:
      Canvas.LineTo(mapX(p), mapY(p));
      break;
    case 3:
      Canvas.CurveTo(mapX(p), mapY(p), mapX(p + 2), mapY(p + 2), mapX(p + 4), mapY(p + 4));
      break;
    default:
      Canvas.ClosePath();
      break;
  }
}

}  // namespace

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
  const double* p = Points.data();
  for (const uint8_t kind : Kinds) {
    DrawPathCommand(Canvas, M, kind, p);
    p += CoordinatesOf(kind);
  }
}

size_t TType1GlyphOutline::Bytes() const { return sizeof(*this) + Kinds.capacity() + Points.capacity() * sizeof(double); }

// ---------------------------------------------------------------------------
// The packed outline.

namespace {

// How the coordinates of a packed outline are written.
enum : uint8_t { kWholeDifferences = 0, kFloats = 1, kDoubles = 2 };
// Whole numbers up to this size convert to and from 64-bit integers, and
// their differences too, without loss.
constexpr double kWholeLimit = 1e15;
// The path commands by their two-bit code.
constexpr uint8_t kKindOfCode[4] = {1, 2, 3, 5};

uint8_t CodeOfKind(uint8_t Kind) {
  switch (Kind) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 3;
  }
}

bool IsWhole(double v) {
  return std::fabs(v) <= kWholeLimit && static_cast<double>(static_cast<int64_t>(v)) == v && !(v == 0 && std::signbit(v));
}

bool IsFloat(double v) {
  return std::fabs(v) <= std::numeric_limits<float>::max() && static_cast<double>(static_cast<float>(v)) == v;
}

uint8_t CoordinateForm(const std::vector<double>& Points) {
  if (std::all_of(Points.begin(), Points.end(), IsWhole)) return kWholeDifferences;
  return std::all_of(Points.begin(), Points.end(), IsFloat) ? kFloats : kDoubles;
}

// Small differences of either sign in few bytes: 0, -1, 1, -2, 2 ...
uint64_t ZigZag(int64_t V) { return (static_cast<uint64_t>(V) << 1) ^ static_cast<uint64_t>(V >> 63); }
int64_t UnZigZag(uint64_t V) { return static_cast<int64_t>(V >> 1) ^ -static_cast<int64_t>(V & 1); }

// Seven bits a byte, the lowest first; the top bit says another follows.
size_t VarintSize(uint64_t V) { return (static_cast<size_t>(std::bit_width(V | 1)) + 6) / 7; }

uint8_t* PutVarint(uint8_t* P, uint64_t V) {
  while (V >= 0x80) {
    *P++ = static_cast<uint8_t>(V | 0x80);
    V >>= 7;
  }
  *P++ = static_cast<uint8_t>(V);
  return P;
}

uint64_t TakeVarint(const uint8_t*& P) {
  uint64_t v = *P++;
  if (v < 0x80) return v;
  v &= 0x7F;
  for (int shift = 7;; shift += 7) {
    const uint8_t b = *P++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

template <typename T>
double TakeRaw(const uint8_t*& P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  P += sizeof v;
  return static_cast<double>(v);
}

// The differences of whole coordinates, each from the one before on its
// own axis, in the order they are written.
template <typename F>
void ForEachDifference(const std::vector<double>& Points, F&& Take) {
  int64_t last[2] = {0, 0};
  for (size_t k = 0; k < Points.size(); ++k) {
    const int64_t whole = static_cast<int64_t>(Points[k]);
    Take(ZigZag(whole - last[k % 2]));
    last[k % 2] = whole;
  }
}

}  // namespace

TType1PackedOutline::TType1PackedOutline(const TType1GlyphOutline& Outline) : Ended(Outline.Ended) {
  const std::vector<uint8_t>& kinds = Outline.Kinds;
  const std::vector<double>& points = Outline.Points;
  if (kinds.empty()) return;
  const uint8_t form = CoordinateForm(points);
  size_t size = 1 + VarintSize(kinds.size()) + (kinds.size() + 3) / 4;
  if (form == kWholeDifferences)
    ForEachDifference(points, [&size](uint64_t v) { size += VarintSize(v); });
  else
    size += points.size() * (form == kFloats ? sizeof(float) : sizeof(double));
  data_ = std::make_unique_for_overwrite<uint8_t[]>(size);
  size_ = static_cast<uint32_t>(size);
  uint8_t* p = data_.get();
  *p++ = form;
  p = PutVarint(p, kinds.size());
  for (size_t k = 0; k < kinds.size(); k += 4) {
    uint8_t codes = 0;
    for (size_t j = 0; j < 4 && k + j < kinds.size(); ++j)
      codes |= static_cast<uint8_t>(CodeOfKind(kinds[k + j]) << (2 * j));
    *p++ = codes;
  }
  if (form == kWholeDifferences) {
    ForEachDifference(points, [&p](uint64_t v) { p = PutVarint(p, v); });
  } else if (form == kFloats) {
    for (const double v : points) {
      const float f = static_cast<float>(v);
      std::memcpy(p, &f, sizeof f);
      p += sizeof f;
    }
  } else if (!points.empty()) {
    std::memcpy(p, points.data(), points.size() * sizeof(double));
  }
}

template <typename F>
void TType1PackedOutline::ForEach(F&& Take) const {
  if (size_ == 0) return;
  const uint8_t* p = data_.get();
  const uint8_t form = *p++;
  const uint64_t count = TakeVarint(p);
  const uint8_t* codes = p;
  p += (count + 3) / 4;
  // One walk for each way of writing the coordinates: Read gives the next
  // one on the axis asked for.
  auto walk = [&](auto&& Read) {
    double points[6];
    for (uint64_t k = 0; k < count; ++k) {
      const uint8_t kind = kKindOfCode[(codes[k / 4] >> (2 * (k % 4))) & 3];
      const size_t coordinates = CoordinatesOf(kind);
      for (size_t j = 0; j < coordinates; ++j) points[j] = Read(j % 2);
      Take(kind, static_cast<const double*>(points));
    }
  };
  if (form == kWholeDifferences) {
    int64_t last[2] = {0, 0};
    walk([&](size_t axis) {
      last[axis] += UnZigZag(TakeVarint(p));
      return static_cast<double>(last[axis]);
    });
  } else if (form == kFloats) {
    walk([&](size_t) { return TakeRaw<float>(p); });
  } else {
    walk([&](size_t) { return TakeRaw<double>(p); });
  }
}

void TType1PackedOutline::Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) const {
  ForEach([&](uint8_t kind, const double* p) { DrawPathCommand(Canvas, M, kind, p); });
}

TType1GlyphOutline TType1PackedOutline::Unpack() const {
  TType1GlyphOutline outline;
  outline.Ended = Ended;
  ForEach([&outline](uint8_t kind, const double* p) {
    outline.Kinds.push_back(kind);
    outline.Points.insert(outline.Points.end(), p, p + CoordinatesOf(kind));
  });
  return outline;
}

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
        outline_.Advance = a[Command == TType1GlyphCommand::Sbw ? 2 : 1];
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

// ---------------------------------------------------------------------------
// The outline cache.

size_t TType1OutlineCache::EntryBytes(const std::string& Key, const TType1PackedOutline& Outline) {
  // The outline, its key and the map's node and bucket around them.
  return Outline.Bytes() + Key.capacity() + sizeof(std::string) + 4 * sizeof(void*);
}

const TType1PackedOutline* TType1OutlineCache::Find(const std::string& Key) {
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

const TType1PackedOutline& TType1OutlineCache::Add(const std::string& Key, TType1PackedOutline Outline) {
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

double TPDFType1Decoder::ProgramAdvance(const std::string& Key) {
  if (CharStringFormat != 1) return -1;
  TType1GlyphOutline outline;
  if (!BuildOutline(Key, outline) || outline.Advance < 0 || !std::isfinite(outline.Advance)) return -1;
  return outline.Advance * MatrixScale;
}

bool TPDFType1Decoder::BuildOutline(const std::string& Key, TType1GlyphOutline& Outline) {
  bool found;
  if (CharStringFormat == 2) {
    found = OutlineFromType2(Key, Outline);
  } else {
    // The outline holds all the drawing needs: the command texts are not
    // kept for it, and any kept before go with it.
    CommandCache.erase(Key);
    found = OutlineFromType1(Key, Outline);
  }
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
  if (const TType1PackedOutline* cached = ShapeCache.Find(Key)) {
    cached->Draw(Canvas, m);
    return cached->Ended;
  }
  ++shapesBuilt_;
  TType1GlyphOutline& outline = scratchOutline_;
  outline.Kinds.clear();
  outline.Points.clear();
  outline.Ended = false;
  bool found = false;
  try {
    found = BuildOutline(Key, outline);
  } catch (...) {
    // A key the program cannot look up keeps an empty outline, drawn from
    // then on without being looked up again.
    TType1PackedOutline empty;
    empty.Ended = true;
    ShapeCache.Add(Key, std::move(empty));
    throw;
  }
  if (!outline.Ended && found) BrokenKeys.insert(Key);
  const TType1PackedOutline& kept = ShapeCache.Add(Key, TType1PackedOutline(outline));
  // The room of a glyph far larger than most is let go.
  constexpr size_t kKeptScratch = size_t{1} << 14;
  if (outline.Points.capacity() > kKeptScratch) outline = TType1GlyphOutline();
  kept.Draw(Canvas, m);
  return kept.Ended;
}

bool TPDFType1Decoder::GlyphOutlineFailed(const std::string& Key) { return BrokenKeys.count(Key) != 0; }
