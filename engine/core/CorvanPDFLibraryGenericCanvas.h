// The 2x3 affine matrix, the abstract drawing target that every producer of
// drawing (renderer, font rasterisers) paints through, and a recorded path
// that can be replayed onto any canvas through a matrix.
#pragma once

#include <cstdint>
#include <vector>

class TGraphic;

// The PDF matrix [a b c d e f]. Row-vector convention: a point (x, y) maps to
// (A*x + C*y + E, B*x + D*y + F).
struct TPDFMatrix {
  double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
};

struct TPDFPoint {
  double X = 0, Y = 0;
};

// R := A x B: A is applied first, B second. R may be the same variable as A
// or B (current := new x current is done in place).
void MatrixMultiply(TPDFMatrix& R, const TPDFMatrix& A, const TPDFMatrix& B);

// Q := P mapped through M. Q may be the same variable as P.
void MatrixTransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q);

// One recorded path command. Kind selects the canvas operation on replay:
// 0 NewPath, 1 MoveTo, 2 LineTo, 3 CurveTo, 4 QuadCurveTo, 5 ClosePath,
// 6 Stroke, 7 Fill, 8 FillAndStroke. Values holds the operation's
// coordinates in argument order; unused entries carry no meaning.
struct TPDFShapeCommand {
  uint8_t Kind = 0;
  double Values[6] = {0, 0, 0, 0, 0, 0};
};

// The abstract drawing target. Points arrive already mapped by the caller;
// the canvas itself does not transform. The path operations build one
// current path that Stroke, Fill or FillAndStroke paint and end.
class TPDFGenericCanvas {
public:
  virtual ~TPDFGenericCanvas() = default;

  virtual void NewPath() = 0;
  virtual void MoveTo(double X, double Y) = 0;
  virtual void LineTo(double X, double Y) = 0;
  // Cubic Bezier: two control points, then the end point.
  virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
  // Quadratic Bezier: control point, then the end point.
  virtual void QuadCurveTo(double CX, double CY, double X, double Y) = 0;
  virtual void ClosePath() = 0;
  virtual void Stroke() = 0;
  virtual void Fill() = 0;
  virtual void FillAndStroke() = 0;
  // Draws Image with its upper-left, upper-right and lower-left corners at
  // the three device positions.
  virtual void DrawImage(TGraphic* Image, double X1, double Y1, double X2, double Y2, double X3,
                         double Y3) = 0;
  // The caller's current transformation matrix. The base canvas ignores it
  // and reports all six values as 0.
  virtual void SetMatrix(const TPDFMatrix& M);
  virtual TPDFMatrix GetMatrix();

protected:
  TPDFGenericCanvas() = default;
};

// A recorded path. It only grows; the command array always keeps one free
// entry (Count < Capacity) and grows by 20 entries at a time.
class TPDFGenericShape {
public:
  static constexpr int32_t kCapacityStep = 20;

  TPDFGenericShape();

  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void QuadCurveTo(double CX, double CY, double X, double Y);
  void ClosePath();
  // Appends a copy of Command.
  void AddCommand(const TPDFShapeCommand& Command);

  std::vector<TPDFShapeCommand> Commands;
  int32_t Capacity = 0;
  int32_t Count = 0;
};

// Replays Shape's commands in order onto Canvas, every point mapped through
// M. Commands of an unknown kind are skipped. The replay neither begins nor
// paints a path unless the shape holds those commands.
void DrawGenericShape(TPDFGenericCanvas& Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& M);
