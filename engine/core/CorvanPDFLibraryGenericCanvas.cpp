/*
 * Records path commands into a growing array and replays them onto an abstract canvas, mapping
 * each point through a row-vector affine matrix. The shape's methods all funnel into AddCommand,
 * which keeps a free slot ready. DrawGenericShape then walks only the first Count entries, so the
 * spare slots are never replayed.
 */
#include "CorvanPDFLibraryGenericCanvas.h"

#include <initializer_list>

#include "Rtl.h"

void MatrixMultiply(TPDFMatrix& R, const TPDFMatrix& A, const TPDFMatrix& B) {
  // Every product is formed before anything is stored, so R may alias A or B.
  const double ra = A.A * B.A + A.B * B.C;
  const double rb = A.A * B.B + A.B * B.D;
  const double rc = A.C * B.A + A.D * B.C;
  const double rd = A.C * B.B + A.D * B.D;
  // The translation terms pick up B's offset after A's. For example, if A translates by (1, 2) and
  // B scales by 2, then re = 1*2 + 2*0 + 0 = 2 and rf = 4.
  const double re = A.E * B.A + A.F * B.C + B.E;
  const double rf = A.E * B.B + A.F * B.D + B.F;
  R.A = ra;
  R.B = rb;
  R.C = rc;
  R.D = rd;
  R.E = re;
  R.F = rf;
}

// Both coordinates are computed before either is stored, which is what lets Q be the same variable
// as P.
void MatrixTransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q) {
  const double x = M.A * P.X + M.C * P.Y + M.E;
  const double y = M.B * P.X + M.D * P.Y + M.F;
  Q.X = x;
  Q.Y = y;
}

void TPDFGenericCanvas::SetMatrix(const TPDFMatrix&) {}

TPDFMatrix TPDFGenericCanvas::GetMatrix() { return TPDFMatrix{}; }

// The array starts with kCapacityStep default entries, so the first AddCommand can write at index
// 0 without resizing.
TPDFGenericShape::TPDFGenericShape() : Commands(kCapacityStep), Capacity(kCapacityStep), Count(0) {}

namespace {

// Values beyond those listed stay 0; at most six are ever passed.
TPDFShapeCommand MakeCommand(uint8_t kind, std::initializer_list<double> values) {
  TPDFShapeCommand c;
  c.Kind = kind;
  int i = 0;
  for (double v : values) c.Values[i++] = v;
  return c;
}

}  // namespace

void TPDFGenericShape::MoveTo(double X, double Y) { AddCommand(MakeCommand(1, {X, Y})); }

void TPDFGenericShape::LineTo(double X, double Y) { AddCommand(MakeCommand(2, {X, Y})); }

void TPDFGenericShape::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  AddCommand(MakeCommand(3, {X1, Y1, X2, Y2, X3, Y3}));
}

void TPDFGenericShape::QuadCurveTo(double CX, double CY, double X, double Y) {
  AddCommand(MakeCommand(4, {CX, CY, X, Y}));
}

void TPDFGenericShape::ClosePath() { AddCommand(MakeCommand(5, {})); }

void TPDFGenericShape::AddCommand(const TPDFShapeCommand& Command) {
  // Writes into the free slot. When the twentieth command lands, Count reaches Capacity (20), the
  // array grows to 40, and Count < Capacity holds again.
  Commands.at(static_cast<size_t>(Count)) = Command;
  ++Count;
  if (Count == Capacity) {
    Capacity = CheckedAdd(Capacity, kCapacityStep);
    Commands.resize(static_cast<size_t>(Capacity));
  }
}

void DrawGenericShape(TPDFGenericCanvas& Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& M) {
  auto mapX = [&M](double x, double y) { return M.A * x + M.C * y + M.E; };
  auto mapY = [&M](double x, double y) { return M.B * x + M.D * y + M.F; };
  // Count rather than Commands.size() bounds the loop, because the spare default entries have Kind
  // 0 and would otherwise replay as NewPath.
  const int32_t count = Shape.Count;
  for (int32_t i = 0; i < count; ++i) {
    const TPDFShapeCommand& c = Shape.Commands.at(static_cast<size_t>(i));
    const double* v = c.Values;
    switch (c.Kind) {
      case 0: Canvas.NewPath(); break;
      case 1: Canvas.MoveTo(mapX(v[0], v[1]), mapY(v[0], v[1])); break;
      case 2: Canvas.LineTo(mapX(v[0], v[1]), mapY(v[0], v[1])); break;
      case 3:
        Canvas.CurveTo(mapX(v[0], v[1]), mapY(v[0], v[1]), mapX(v[2], v[3]), mapY(v[2], v[3]),
                       mapX(v[4], v[5]), mapY(v[4], v[5]));
        break;
      case 4:
        Canvas.QuadCurveTo(mapX(v[0], v[1]), mapY(v[0], v[1]), mapX(v[2], v[3]), mapY(v[2], v[3]));
        break;
      case 5: Canvas.ClosePath(); break;
      case 6: Canvas.Stroke(); break;
      case 7: Canvas.Fill(); break;
      case 8: Canvas.FillAndStroke(); break;
      default: break;
    }
  }
}
