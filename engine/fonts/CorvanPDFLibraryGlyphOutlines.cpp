// Packed glyph outlines and the store all fonts share.
#include "CorvanPDFLibraryGlyphOutlines.h"

#include <algorithm>
#include <cstring>

namespace {

// Verb bytes. A byte outside these ends drawing.
enum : uint8_t { kMove = 1, kLine = 2, kQuad = 3, kQuadMid = 4, kClose = 5, kMatrix = 6 };

// A signed difference as an unsigned varint: low bit the sign, then seven
// bits a byte, lowest first.
void PutDelta(std::vector<uint8_t>& out, int64_t delta) {
  // Zigzag form: -3 becomes 5 (one byte 0x05), and 70 becomes 140, written as 0x8C then 0x01.
  uint64_t v = (static_cast<uint64_t>(delta) << 1) ^ static_cast<uint64_t>(delta >> 63);
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// The comparison is bytewise, so 0.0 and -0.0 count as different and the matrix is written again.
bool SameMatrix(const TPDFMatrix& a, const TPDFMatrix& b) {
  return std::memcmp(&a, &b, sizeof(TPDFMatrix)) == 0;
}

// Reads what the writer wrote; a run cut short reads as zeros and ends.
struct TReader {
  const uint8_t* At;
  const uint8_t* End;
  int64_t X = 0, Y = 0;

  // Undoes PutDelta: 0x8C 0x01 gives 140, and 140 with a clear low bit gives 70. The shift stops
  // at 64, so an overlong run cannot shift further.
  int64_t Delta() {
    uint64_t v = 0;
    for (int shift = 0; At < End && shift < 64; shift += 7) {
      const uint8_t b = *At++;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // The next point through C, as the glyph builder mapped it.
  TPDFPoint Point(const TPDFMatrix& C) {
    X += Delta();
    Y += Delta();
    // The running sums are cut to 32 bits, matching the writer's int32 points, before the matrix
    // is applied.
    TPDFPoint p{static_cast<double>(static_cast<int32_t>(X)), static_cast<double>(static_cast<int32_t>(Y))};
    MatrixTransformPoint(C, p, p);
    return p;
  }
};

}  // namespace

void TPDFOutlineWriter::Clear(const TPDFMatrix& Base) {
  Bytes.clear();
  matrix_ = Base;
  // Both writer and reader start from the origin, so the first point is written as its distance
  // from (0, 0).
  lastX_ = lastY_ = 0;
}

void TPDFOutlineWriter::SetMatrix(const TPDFMatrix& C) {
  // A matrix is written only when it changes, as the verb and its raw bytes, which the reader
  // copies back bit for bit.
  if (SameMatrix(C, matrix_)) return;
  matrix_ = C;
  Bytes.push_back(kMatrix);
  const auto* raw = reinterpret_cast<const uint8_t*>(&C);
  Bytes.insert(Bytes.end(), raw, raw + sizeof(TPDFMatrix));
}

void TPDFOutlineWriter::Point(int32_t X, int32_t Y) {
  // X is widened to int64 before subtracting, so even INT32_MIN after INT32_MAX does not overflow.
  PutDelta(Bytes, X - lastX_);
  PutDelta(Bytes, Y - lastY_);
  lastX_ = X;
  lastY_ = Y;
}

void TPDFOutlineWriter::MoveTo(int32_t X, int32_t Y) {
  Bytes.push_back(kMove);
  Point(X, Y);
}

void TPDFOutlineWriter::LineTo(int32_t X, int32_t Y) {
  Bytes.push_back(kLine);
  Point(X, Y);
}

void TPDFOutlineWriter::QuadTo(int32_t CX, int32_t CY, int32_t X, int32_t Y) {
  Bytes.push_back(kQuad);
  Point(CX, CY);
  Point(X, Y);
}

void TPDFOutlineWriter::QuadToMidpoint(int32_t CX, int32_t CY, int32_t NX, int32_t NY) {
  Bytes.push_back(kQuadMid);
  Point(CX, CY);
  Point(NX, NY);
}

void TPDFOutlineWriter::ClosePath() { Bytes.push_back(kClose); }

void DrawPackedOutline(TPDFGenericCanvas& Canvas, const uint8_t* Data, size_t Size, const TPDFMatrix& Base,
                       const TPDFMatrix& M) {
  // The same mapping as the replay of a recorded path.
  auto mapX = [&M](double x, double y) { return M.A * x + M.C * y + M.E; };
  auto mapY = [&M](double x, double y) { return M.B * x + M.D * y + M.F; };
  TReader r{Data, Data + Size};
  // Each draw starts again from Base, so a matrix an outline sets applies only to the points after
  // it.
  TPDFMatrix c = Base;
  while (r.At < r.End) {
    switch (*r.At++) {
      case kMove: {
        const TPDFPoint p = r.Point(c);
        Canvas.MoveTo(mapX(p.X, p.Y), mapY(p.X, p.Y));
        break;
      }
      case kLine: {
        const TPDFPoint p = r.Point(c);
        Canvas.LineTo(mapX(p.X, p.Y), mapY(p.X, p.Y));
        break;
      }
      case kQuad: {
        const TPDFPoint q = r.Point(c);
        const TPDFPoint p = r.Point(c);
        Canvas.QuadCurveTo(mapX(q.X, q.Y), mapY(q.X, q.Y), mapX(p.X, p.Y), mapY(p.X, p.Y));
        break;
      }
      case kQuadMid: {
        const TPDFPoint q = r.Point(c);
        const TPDFPoint n = r.Point(c);
        // The halfway point is taken after both points went through c, then mapped through M.
        const double x = (q.X + n.X) / 2, y = (q.Y + n.Y) / 2;
        Canvas.QuadCurveTo(mapX(q.X, q.Y), mapY(q.X, q.Y), mapX(x, y), mapY(x, y));
        break;
      }
      case kClose: Canvas.ClosePath(); break;
      case kMatrix:
        // A matrix cut short ends the drawing.
        if (static_cast<size_t>(r.End - r.At) < sizeof(TPDFMatrix)) return;
        std::memcpy(&c, r.At, sizeof(TPDFMatrix));
        r.At += sizeof(TPDFMatrix);
        break;
      default: return;
    }
  }
}

TPDFGlyphOutlineCache& TPDFGlyphOutlineCache::Shared() {
  // Never destroyed: fonts held by objects that outlive main still forget
  // their outlines here.
  static auto* shared = new TPDFGlyphOutlineCache();
  return *shared;
}

uint64_t TPDFGlyphOutlineCache::NewFont() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbering starts at 1 and Clear leaves the counter alone, so no number is given twice.
  return nextFont_++;
}

TPDFGlyphOutlineCache::TOutline TPDFGlyphOutlineCache::Find(uint64_t Font, int32_t Glyph) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = byKey_.find(KeyOf(Font, Glyph));
  // Two pairs can share a key, because a font number's top 32 bits shift out, so the entry itself
  // is checked. A hit is spliced to the front, the most recently used end.
  if (found == byKey_.end() || found->second->Font != Font || found->second->Glyph != Glyph) return {};
  order_.splice(order_.begin(), order_, found->second);
  return found->second->Outline;
}

void TPDFGlyphOutlineCache::EraseLocked(std::list<TEntry>::iterator At) {
  // The mutex must already be held. This undoes Keep's bookkeeping, and it drops a font's count at
  // zero so that ForgetFont can return early.
  bytes_ -= CostOf(At->Outline.Size);
  auto count = countByFont_.find(At->Font);
  if (count != countByFont_.end() && --count->second <= 0) countByFont_.erase(count);
  byKey_.erase(KeyOf(At->Font, At->Glyph));
  order_.erase(At);
}

void TPDFGlyphOutlineCache::Trim() {
  while (bytes_ > budget_ && !order_.empty()) EraseLocked(std::prev(order_.end()));
}

TPDFGlyphOutlineCache::TOutline TPDFGlyphOutlineCache::Keep(uint64_t Font, int32_t Glyph,
                                                           const std::vector<uint8_t>& Bytes) {
  // One block holds the bytes and what counts their users.
  std::shared_ptr<uint8_t[]> data = std::make_shared_for_overwrite<uint8_t[]>(std::max<size_t>(Bytes.size(), 1));
  if (!Bytes.empty()) std::memcpy(data.get(), Bytes.data(), Bytes.size());
  TOutline outline{std::move(data), Bytes.size()};
  const int64_t cost = CostOf(outline.Size);
  std::lock_guard<std::mutex> lock(mutex_);
  // An outline costing more than the whole budget is returned before any entry is touched.
  if (cost > budget_) return outline;
  auto found = byKey_.find(KeyOf(Font, Glyph));
  // An entry already under this key is replaced, not duplicated.
  if (found != byKey_.end()) EraseLocked(found->second);
  order_.push_front(TEntry{Font, Glyph, outline});
  byKey_[KeyOf(Font, Glyph)] = order_.begin();
  ++countByFont_[Font];
  bytes_ += cost;
  Trim();
  return outline;
}

void TPDFGlyphOutlineCache::ForgetFont(uint64_t Font) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A font with nothing kept returns without walking the list. Otherwise the next iterator is
  // taken first, because erasing invalidates the current one.
  if (countByFont_.find(Font) == countByFont_.end()) return;
  for (auto it = order_.begin(); it != order_.end();) {
    auto next = std::next(it);
    if (it->Font == Font) EraseLocked(it);
    it = next;
  }
}

void TPDFGlyphOutlineCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  order_.clear();
  byKey_.clear();
  countByFont_.clear();
  bytes_ = 0;
}

int64_t TPDFGlyphOutlineCache::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t TPDFGlyphOutlineCache::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

int64_t TPDFGlyphOutlineCache::Budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

void TPDFGlyphOutlineCache::SetBudget(int64_t Budget) {
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = Budget;
  // Lowering the budget evicts at once, under the same lock.
  Trim();
}
