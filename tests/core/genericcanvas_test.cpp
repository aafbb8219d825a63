/*
 * Tests the affine matrix helpers and the replay of generic shapes against a canvas that records
 * each call as text. MatrixMultiply is checked to apply its first operand first and to accept an
 * output that is also one of its inputs. DrawGenericShape is checked to replay the stored commands
 * in order, mapping every point through the given matrix without changing the shape. The shape's
 * command buffer is checked to grow in steps of 20.
 */
#include "CorvanPDFLibraryGenericCanvas.h"
#include "RecordingCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::RecordingCanvas;

constexpr TPDFMatrix kIdentity{1, 0, 0, 1, 0, 0};

// Compares elements A to F in order, and each failure message names the index of the element that
// differs.
void ExpectMatrix(const TPDFMatrix& m, std::initializer_list<double> want) {
  const double got[6] = {m.A, m.B, m.C, m.D, m.E, m.F};
  int i = 0;
  for (double w : want) EXPECT_DOUBLE_EQ(got[i++], w) << "element " << i - 1;
}

// Translate-then-scale sends the origin to (10, 0) and then doubles it to 20. Scale-then-translate
// leaves the origin at 0 and then moves it to 10.
TEST(MatrixTest, MultiplyAppliesFirstOperandFirst) {
  const TPDFMatrix translate{1, 0, 0, 1, 10, 0};
  const TPDFMatrix scale{2, 0, 0, 2, 0, 0};
  TPDFMatrix r;
  TPDFPoint q;
  MatrixMultiply(r, translate, scale);
  MatrixTransformPoint(r, TPDFPoint{0, 0}, q);
  EXPECT_DOUBLE_EQ(q.X, 20);
  EXPECT_DOUBLE_EQ(q.Y, 0);
  MatrixMultiply(r, scale, translate);
  MatrixTransformPoint(r, TPDFPoint{0, 0}, q);
  EXPECT_DOUBLE_EQ(q.X, 10);
  EXPECT_DOUBLE_EQ(q.Y, 0);
}

TEST(MatrixTest, MultiplyFormulaAndInPlaceOperands) {
  const TPDFMatrix a{1, 2, 3, 4, 5, 6};
  const TPDFMatrix b{7, 8, 9, 10, 11, 12};
  TPDFMatrix separate;
  MatrixMultiply(separate, a, b);
  // Each point is treated as a row vector, so E is a.E*b.A + a.F*b.C + b.E, and F is built the
  // same way.
  ExpectMatrix(separate, {1 * 7 + 2 * 9, 1 * 8 + 2 * 10, 3 * 7 + 4 * 9, 3 * 8 + 4 * 10, 5 * 7 + 6 * 9 + 11,
                          5 * 8 + 6 * 10 + 12});
  // current := new x current, in place on the second operand ...
  TPDFMatrix current = b;
  MatrixMultiply(current, a, current);
  ExpectMatrix(current, {separate.A, separate.B, separate.C, separate.D, separate.E, separate.F});
  // ... and on the first.
  TPDFMatrix first = a;
  MatrixMultiply(first, first, b);
  ExpectMatrix(first, {separate.A, separate.B, separate.C, separate.D, separate.E, separate.F});
}

TEST(MatrixTest, TransformPoint) {
  TPDFPoint q;
  // Worked example: x = 2*1 + 0*1 + 10 = 12 and y = 0*1 + (-2)*1 + 100 = 98.
  MatrixTransformPoint(TPDFMatrix{2, 0, 0, -2, 10, 100}, TPDFPoint{1, 1}, q);
  EXPECT_DOUBLE_EQ(q.X, 12);
  EXPECT_DOUBLE_EQ(q.Y, 98);
  // A skew uses both coordinates of the source point.
  TPDFPoint p{3, 5};
  MatrixTransformPoint(TPDFMatrix{1, 2, 3, 4, 5, 6}, p, p);
  EXPECT_DOUBLE_EQ(p.X, 1 * 3 + 3 * 5 + 5);
  EXPECT_DOUBLE_EQ(p.Y, 2 * 3 + 4 * 5 + 6);
}

// On the base canvas, SetMatrix stores nothing, and GetMatrix reports six zeros whatever was set.
TEST(GenericCanvasTest, BaseMatrixSlotIgnoresSetAndReportsZeros) {
  RecordingCanvas canvas;
  canvas.SetMatrix(kIdentity);
  ExpectMatrix(canvas.GetMatrix(), {0, 0, 0, 0, 0, 0});
}

TEST(GenericShapeTest, NewShapeIsEmptyAndReplaysNothing) {
  TPDFGenericShape shape;
  EXPECT_EQ(shape.Capacity, 20);
  EXPECT_EQ(shape.Count, 0);
  RecordingCanvas canvas;
  DrawGenericShape(canvas, shape, kIdentity);
  EXPECT_TRUE(canvas.calls.empty());
}

// Growth happens when a store makes Count reach Capacity: the 20th command raises Capacity to 40
// and the 40th raises it to 60. Count therefore stays below Capacity.
TEST(GenericShapeTest, GrowsBy20WhenTheTwentiethCommandIsStored) {
  TPDFGenericShape shape;
  for (int i = 0; i < 19; ++i) shape.LineTo(i, -i);
  EXPECT_EQ(shape.Capacity, 20);
  shape.LineTo(19, -19);
  EXPECT_EQ(shape.Count, 20);
  EXPECT_EQ(shape.Capacity, 40);
  EXPECT_EQ(shape.Commands.size(), 40u);
  for (int i = 20; i < 40; ++i) shape.LineTo(i, -i);
  EXPECT_EQ(shape.Capacity, 60);
  EXPECT_LT(shape.Count, shape.Capacity);

  RecordingCanvas canvas;
  DrawGenericShape(canvas, shape, kIdentity);
  ASSERT_EQ(canvas.calls.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(canvas.calls[i], "LineTo " + std::to_string(i) + " " + std::to_string(-i));
}

TEST(GenericShapeTest, ReplayMapsEveryPointAndKeepsKinds) {
  TPDFGenericShape shape;
  shape.MoveTo(1, 1);
  shape.LineTo(2, 3);
  shape.CurveTo(0, 0, 1, 0, 0, 1);
  shape.QuadCurveTo(4, 5, 6, 7);
  shape.ClosePath();
  TPDFShapeCommand paint;
  // Six kinds are added, but only four calls follow ClosePath, so two of these kinds replay as
  // nothing.
  for (uint8_t kind : {0, 6, 7, 8, 9, 255}) {
    paint.Kind = kind;
    shape.AddCommand(paint);
  }

  RecordingCanvas identity;
  DrawGenericShape(identity, shape, kIdentity);
  EXPECT_EQ(identity.calls, (std::vector<std::string>{"MoveTo 1 1", "LineTo 2 3", "CurveTo 0 0 1 0 0 1",
                                                      "QuadCurveTo 4 5 6 7", "ClosePath", "NewPath", "Stroke",
                                                      "Fill", "FillAndStroke"}));

  RecordingCanvas mapped;
  DrawGenericShape(mapped, shape, TPDFMatrix{2, 0, 0, -2, 10, 100});
  ASSERT_EQ(mapped.calls.size(), 9u);
  EXPECT_EQ(mapped.calls[0], "MoveTo 12 98");
  EXPECT_EQ(mapped.calls[1], "LineTo 14 94");
  // Under this matrix, (0,0) maps to (10,100), (1,0) to (12,100) and (0,1) to (10,98).
  EXPECT_EQ(mapped.calls[2], "CurveTo 10 100 12 100 10 98");
  // A quadratic stays quadratic: converting it is the canvas's business.
  EXPECT_EQ(mapped.calls[3], "QuadCurveTo 18 90 22 86");

  // Replaying does not change the shape: a second pass gives the same calls.
  RecordingCanvas again;
  DrawGenericShape(again, shape, kIdentity);
  EXPECT_EQ(again.calls, identity.calls);
}

}  // namespace
