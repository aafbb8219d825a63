// Path construction, painting, clipping and line style: the operands are
// read here, the path goes to the renderer's device.
#include <algorithm>

#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Rtl.h"

void TPDFRenderer::SetCurrentPoint(double X, double Y) {
  Run->State.CurrentX = X;
  Run->State.CurrentY = Y;
}

// Only m and re open a device path: PathOpen stays set until a paint or n clears it, so several
// subpaths built by m and re share one NewPath.
void TPDFRenderer::BeginPathIfNeeded() {
  if (Run->PathOpen) return;
  Run->PathOpen = true;
  Device().NewPath();
}

void TPDFRenderer::PathMoveTo() {
  // Operands come off the stack in reverse, so y, which lies on top, is popped before x.
  const double y = PopNumber(), x = PopNumber();
  BeginPathIfNeeded();
  Device().MoveTo(x, y);
}

void TPDFRenderer::PathLineTo() {
  const double y = PopNumber(), x = PopNumber();
  Device().LineTo(x, y);
}

// The form 'c' takes three points. Any other form takes two, with the first control point left at
// zero, and the device reads Form to place them.
void TPDFRenderer::PathCurveTo(char Form) {
  const double y3 = PopNumber(), x3 = PopNumber();
  const double yb = PopNumber(), xb = PopNumber();
  double ya = 0, xa = 0;
  if (Form == 'c') {
    ya = PopNumber();
    xa = PopNumber();
  }
  Device().CurveTo(Form, xa, ya, xb, yb, x3, y3);
}

void TPDFRenderer::PathRectangle() {
  const double h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
  BeginPathIfNeeded();
  Device().Rectangle(x, y, w, h);
}

void TPDFRenderer::PathClose() { Device().ClosePath(); }

void TPDFRenderer::PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) {
  // Clearing the flag lets the next m or re begin a fresh device path.
  Run->PathOpen = false;
  Device().PaintPath(Fill, Stroke, Close, Rule);
}

void TPDFRenderer::EndPathOperator() {
  Run->PathOpen = false;
  Device().EndPath();
}

// W and W* do not end the path. The paint or n that follows does, and only that clears PathOpen.
void TPDFRenderer::ClipOperator(uint8_t Rule) { Device().Clip(Rule); }

void TPDFRenderer::SetLineWidthOperator() { Device().SetLineWidth(PopNumber()); }

void TPDFRenderer::SetLineCapOrJoin(bool Cap) { Device().SetLineCapOrJoin(Cap, Round32(PopNumber())); }

void TPDFRenderer::SetMiterLimitOperator() { Device().SetMiterLimit(PopNumber()); }

void TPDFRenderer::SetDashOperator() {
  TPDFRenderRun& r = *Run;
  r.State.DashPhase = PopNumber();
  // The count is capped at the operands actually on the stack, so popping never runs past them. A
  // negative count gives an empty array.
  const int32_t count = std::min<int32_t>(r.ArrayOperandCount, static_cast<int32_t>(r.Operands.size()));
  std::vector<double> items(static_cast<size_t>(std::max(count, 0)));
  // The last element lies on top of the stack, so the array is filled from its end: [2 1 4] pops
  // 4, then 1, then 2.
  for (int32_t i = count - 1; i >= 0; --i) items[static_cast<size_t>(i)] = PopNumber();
  // An odd count is repeated once, so that on and off alternate evenly.
  if (count % 2 == 1) items.insert(items.end(), items.begin(), items.end());
  r.State.DashArray = std::move(items);
  // Resetting the count keeps the next operator from reading a stale array length.
  r.ArrayOperandCount = 0;
}
