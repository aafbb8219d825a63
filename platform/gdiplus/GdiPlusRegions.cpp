// Regions: trees of paths combined by intersection, union, exclusive or,
// exclusion and complement, and their coverage on a device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "GdiPlusObjects.h"

namespace {

using Node = GpRegionNode;
using NodePtr = std::shared_ptr<const GpRegionNode>;

// Coverage of 0 to 255 per pixel, combined as fractions.
using Coverage = std::vector<uint8_t>;

// Product of two 0-255 fractions, rounded to nearest: Mul(255, 255) = 65152/255 = 255 and Mul(128,
// 128) = 16511/255 = 64.
uint8_t Mul(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

void CombineCoverage(Coverage& a, const Coverage& b, CombineMode mode) {
  for (size_t i = 0; i < a.size(); ++i) {
    const uint32_t x = a[i], y = b[i];
    switch (mode) {
      case CombineModeIntersect: a[i] = Mul(x, y); break;
      // Union is x + y - xy: two pixels covered 128 each give 256 - 64 = 192.
      case CombineModeUnion: a[i] = static_cast<uint8_t>(x + y - Mul(x, y)); break;
      case CombineModeXor: a[i] = static_cast<uint8_t>(Mul(x, 255 - y) + Mul(y, 255 - x)); break;
      case CombineModeExclude: a[i] = Mul(x, 255 - y); break;
      // Complement is the part of b outside a, the mirror of Exclude.
      case CombineModeComplement: a[i] = Mul(y, 255 - x); break;
      default: a[i] = static_cast<uint8_t>(y); break;  // replace
    }
  }
}

// The coverage of the device rectangle of width x height pixels at (x, y).
struct Area {
  int32_t x, y, width, height;
  // Widened before multiplying so a large width times height cannot overflow int32_t.
  size_t Pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// The coverage of a path on the area as an A8 surface of the area's size.
cairo_surface_t* PathSurface(const GpPath& path, const Area& area, bool antialias) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, area.width, area.height);
  cairo_t* cr = cairo_create(surface);
  // A failed surface yields a context in an error state, so this one check covers both
  // allocations; the caller owns the returned surface.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    throw std::bad_alloc();
  }
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // Shifting by -x, -y puts device point (x, y) at pixel (0, 0).
  cairo_translate(cr, -area.x, -area.y);
  AppendPath(cr, path);
  cairo_set_fill_rule(cr, path.fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

Coverage PathCoverage(const GpPath& path, const Area& area, bool antialias) {
  const int32_t width = area.width, height = area.height;
  cairo_surface_t* surface = PathSurface(path, area, antialias);
  Coverage out(area.Pixels());
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows are copied one at a time because cairo pads rows: an A8 row of width 5 has stride 8,
  // while Coverage packs rows at exactly width bytes.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * width, data + static_cast<size_t>(y) * stride, width);
  cairo_surface_destroy(surface);
  return out;
}

// The coverage of a subtree. The left spine is walked in a loop, so only
// combined right-hand sides recurse (their nesting is bounded).
Coverage Evaluate(const Node* node, const Area& area, bool antialias) {
  std::vector<const Node*> spine;
  while (node && node->kind == Node::Kind::Combine) {
    spine.push_back(node);
    node = node->left.get();
  }
  Coverage result;
  // A null node stands for the infinite region, as in CombineRegion.
  if (!node || node->kind == Node::Kind::Infinite) {
    result.assign(area.Pixels(), 255);
  } else if (node->kind == Node::Kind::Empty) {
    result.assign(area.Pixels(), 0);
  } else {
    result = PathCoverage(node->path, area, antialias);
  }
  // Reverse order applies the innermost combination first: for ((A op1 B) op2 C), A is rendered,
  // combined with B by op1, then with C by op2.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const Coverage right = Evaluate((*it)->right.get(), area, antialias);
    CombineCoverage(result, right, (*it)->mode);
  }
  return result;
}

}  // namespace

// Succeeds only for a chain of intersections down the left spine whose right sides are leaves,
// returning the path leaves oldest first and whether an Empty leaf empties the result; a null root
// gives true with no paths.
bool RegionPaths(const GpRegion& region, std::vector<const GpPath*>& paths, bool& empty) {
  paths.clear();
  empty = false;
  const Node* node = region.root.get();
  while (node && node->kind == Node::Kind::Combine) {
    if (node->mode != CombineModeIntersect || !node->right) return false;
    // An Infinite side changes nothing in an intersection and is skipped.
    if (node->right->kind == Node::Kind::Infinite) {
    } else if (node->right->kind == Node::Kind::Empty) {
      empty = true;
    } else if (node->right->kind == Node::Kind::Path) {
      paths.push_back(&node->right->path);
    } else {
      return false;
    }
    node = node->left.get();
  }
  if (node && node->kind == Node::Kind::Empty) empty = true;
  if (node && node->kind == Node::Kind::Path) paths.push_back(&node->path);
  std::reverse(paths.begin(), paths.end());
  return true;
}

// A null root or null other stands for the infinite region; nodes are never changed once shared,
// so a new node just points at both existing trees.
GpStatus CombineRegion(GpRegion& target, CombineMode mode, const std::shared_ptr<const GpRegionNode>& other) {
  if (mode < CombineModeReplace || mode > CombineModeComplement) return InvalidParameter;
  if (mode == CombineModeReplace) {
    target.root = other;
    return Ok;
  }
  // Combining with the infinite region: intersection and union keep one
  // side; the others need an explicit node.
  if (!other && mode == CombineModeIntersect) return Ok;
  if (!target.root && mode == CombineModeIntersect) {
    target.root = other;
    return Ok;
  }
  if ((!other || !target.root) && mode == CombineModeUnion) {
    target.root = nullptr;
    return Ok;
  }
  const size_t leftNodes = target.root ? target.root->nodes : 1, rightNodes = other ? other->nodes : 1;
  const size_t rightDepth = other ? other->depth : 1;
  const size_t leftDepth = target.root ? target.root->depth : 1;
  if (leftNodes + rightNodes + 1 > kMaxRegionNodes) return OutOfMemory;
  // Only the right side's depth is limited because Evaluate and MovedRegion recurse only into
  // combined right sides; the left spine is bounded by the node count alone.
  if (other && other->kind == Node::Kind::Combine && rightDepth + 1 > kMaxRegionDepth) return OutOfMemory;
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Combine;
  node->mode = mode;
  node->left = target.root;
  if (other) {
    node->right = other;
  } else {
    auto infinite = std::make_shared<Node>();
    infinite->kind = Node::Kind::Infinite;
    node->right = infinite;
  }
  node->nodes = leftNodes + rightNodes + 1;
  // Depth counts nested right-hand combinations: left depth 3 and a combined right of depth 2 give
  // max(3, 3) = 3; a leaf on the right counts 1.
  node->depth = std::max(leftDepth, (node->right->kind == Node::Kind::Combine ? rightDepth + 1 : 1));
  target.root = node;
  return Ok;
}

std::shared_ptr<const GpRegionNode> PathNode(const GpPath& path, double scale) {
  auto node = std::make_shared<Node>();
  node->kind = Node::Kind::Path;
  // The path is copied into the node; scale 2 turns (3, 4) into (6, 8).
  node->path = path;
  if (scale != 1.0) {
    for (GpPointF& p : node->path.points) {
      p.X = static_cast<REAL>(p.X * scale);
      p.Y = static_cast<REAL>(p.Y * scale);
    }
  }
  return node;
}

namespace {

// A coordinate moved by d. A sum that a float cannot hold is kept on
// cairo's grid of 1/256 pixel, which is all that drawing reads of it (and
// which a float holds exactly within 2^15 pixels of the origin).
REAL Moved(REAL v, double d) {
  // Example: 1.0 + 0.1 is not exact in float, so 1.1 * 256 = 281.6 rounds to 282, giving 282/256 =
  // 1.1015625.
  const double moved = double{v} + d;
  const auto held = static_cast<REAL>(moved);
  if (double{held} == moved) return held;
  return static_cast<REAL>(std::nearbyint(moved * 256) / 256);
}

// A copy of the node to move (it is moved from no other).
std::shared_ptr<Node> CopyToMove(const Node& node) {
  auto copy = std::make_shared<Node>(node);
  // The copy must not inherit the original's back-link and offsets, which record how the original
  // was made.
  copy->movedFrom.reset();
  copy->movedX = copy->movedY = 0;
  return copy;
}

// A leaf moved (empty and infinite ones stay as they are).
NodePtr MovedLeaf(const NodePtr& node, double dx, double dy) {
  // Null, Empty and Infinite leaves come back as the same pointer, which MovedRegion uses to see
  // that nothing changed.
  if (!node || node->kind != Node::Kind::Path) return node;
  auto moved = CopyToMove(*node);
  for (GpPointF& p : moved->path.points) p = GpPointF{Moved(p.X, dx), Moved(p.Y, dy)};
  return moved;
}

}  // namespace

NodePtr MovedRegion(const NodePtr& root, double dx, double dy) {
  if (dx == 0 && dy == 0) return root;
  // Moving back by the opposite offset returns the tree this one was moved from, so a move and its
  // undo give the very same nodes instead of rounding twice.
  if (root && root->movedFrom && root->movedX == -dx && root->movedY == -dy) return root->movedFrom;
  // The left spine from the root down, rebuilt from its foot up; combined
  // right-hand sides recurse (their nesting is bounded).
  std::vector<const Node*> spine;
  const Node* node = root.get();
  while (node && node->kind == Node::Kind::Combine) {
    spine.push_back(node);
    node = node->left.get();
  }
  NodePtr moved = MovedLeaf(spine.empty() ? root : spine.back()->left, dx, dy);
  for (size_t i = spine.size(); i-- > 0;) {
    auto combined = CopyToMove(*spine[i]);
    combined->left = std::move(moved);
    const NodePtr& right = spine[i]->right;
    combined->right = right && right->kind == Node::Kind::Combine ? MovedRegion(right, dx, dy)
                                                                    : MovedLeaf(right, dx, dy);
    moved = std::move(combined);
  }
  // A null root, or a root leaf with nothing to move, comes back unchanged and unmarked.
  if (!moved || moved == root) return moved;
  // (Made here and not yet shared.)
  auto marked = std::const_pointer_cast<Node>(moved);
  // The back-link and offset are what the shortcut at the top checks; the link also keeps the
  // source tree alive while the moved one is.
  marked->movedFrom = root;
  marked->movedX = dx, marked->movedY = dy;
  return moved;
}

namespace {

cairo_surface_t* MaskSurface(const Coverage& coverage, int32_t width, int32_t height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  // The error surface is destroyed before throwing; the caller owns a returned surface.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::bad_alloc();
  }
  // Flushed before the pixels are written directly and marked dirty afterwards, so cairo sees the
  // new contents.
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(data + static_cast<size_t>(row) * stride, coverage.data() + static_cast<size_t>(row) * width, width);
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

cairo_surface_t* RegionMask(const GpRegion& region, int32_t x, int32_t y, int32_t width, int32_t height,
                            bool antialias) {
  // Returns null for an empty area; otherwise the caller owns the mask.
  if (width <= 0 || height <= 0) return nullptr;
  return MaskSurface(Evaluate(region.root.get(), Area{x, y, width, height}, antialias), width, height);
}

cairo_surface_t* PathsMask(const std::vector<const GpPath*>& paths, int32_t x, int32_t y, int32_t width,
                           int32_t height, bool antialias) {
  if (width <= 0 || height <= 0) return nullptr;
  const Area area{x, y, width, height};
  // With no paths nothing restricts the mask, so every pixel is fully covered.
  if (paths.empty()) return MaskSurface(Coverage(area.Pixels(), 255), width, height);
  // The first path's surface is the mask; each further path's coverage is
  // intersected into it where it lies.
  cairo_surface_t* mask = PathSurface(*paths.front(), area, antialias);
  uint8_t* data = cairo_image_surface_get_data(mask);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(mask));
  for (size_t i = 1; i < paths.size(); ++i) {
    cairo_surface_t* other = nullptr;
    // If a later surface fails, the first mask is destroyed before the exception goes on.
    try {
      other = PathSurface(*paths[i], area, antialias);
    } catch (...) {
      cairo_surface_destroy(mask);
      throw;
    }
    const uint8_t* with = cairo_image_surface_get_data(other);
    const size_t withStride = static_cast<size_t>(cairo_image_surface_get_stride(other));
    for (int32_t row = 0; row < height; ++row) {
      uint8_t* out = data + static_cast<size_t>(row) * stride;
      const uint8_t* in = with + static_cast<size_t>(row) * withStride;
      for (int32_t column = 0; column < width; ++column) out[column] = Mul(out[column], in[column]);
    }
    cairo_surface_destroy(other);
  }
  cairo_surface_mark_dirty(mask);
  return mask;
}

GpStatus GdipIsInfiniteRegion(GpRegion* region, GpGraphics* graphics, BOOL* result) {
  GDIP_CHECK(region && graphics && result);
  *result = region->IsInfinite() ? TRUE : FALSE;
  return Ok;
}

namespace {

// The region's one rectangle after the matrix (none when it is empty).
GpStatus RegionScan(const GpRegion& region, const GpMatrix* matrix, GpRectF& rect, INT& count) {
  double x1, y1, x2, y2;
  bool empty = false;
  // A region that is not one rectangle gives NotImplemented; an empty one gives count 0.
  if (!RegionRectangle(region, x1, y1, x2, y2, empty)) return NotImplemented;
  count = empty ? 0 : 1;
  if (matrix) {
    // Only scaling and translation keep the rectangle axis-aligned; a negative scale flips the
    // ends, so x from 0 to 10 with m11 -2 and dx 5 becomes -15 to 5.
    if (matrix->m12 != 0 || matrix->m21 != 0) return NotImplemented;
    const double ax = matrix->m11 * x1 + matrix->dx, bx = matrix->m11 * x2 + matrix->dx;
    const double ay = matrix->m22 * y1 + matrix->dy, by = matrix->m22 * y2 + matrix->dy;
    x1 = std::min(ax, bx), x2 = std::max(ax, bx), y1 = std::min(ay, by), y2 = std::max(ay, by);
  }
  // Non-finite ends, as a large scale can give, return ValueOverflow.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return ValueOverflow;
  rect = GpRectF{static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1)};
  return Ok;
}

}  // namespace

GpStatus GdipGetRegionScansCount(GpRegion* region, UINT* count, GpMatrix* matrix) {
  GDIP_CHECK(region && count);
  GpRectF rect;
  INT n = 0;
  const GpStatus status = RegionScan(*region, matrix, rect, n);
  if (status == Ok) *count = static_cast<UINT>(n);
  return status;
}

GpStatus GdipGetRegionScans(GpRegion* region, GpRectF* rects, INT* count, GpMatrix* matrix) {
  // rects needs room for one rectangle, the most RegionScan yields; an empty region writes none
  // and reports 0.
  GDIP_CHECK(region && rects && count);
  GpRectF rect;
  INT n = 0;
  const GpStatus status = RegionScan(*region, matrix, rect, n);
  if (status != Ok) return status;
  if (n > 0) rects[0] = rect;
  *count = n;
  return Ok;
}
