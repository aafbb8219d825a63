// Path construction, painting, clipping and line style. The EPS kind writes
// PostScript in user space; every other kind hands device points to the
// canvas.
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Rtl.h"

void TPDFRenderer::SetCurrentPoint(double X, double Y) {
  Run->State.CurrentX = X;
  Run->State.CurrentY = Y;
}

void TPDFRenderer::BeginPathIfNeeded() {
  if (Run->PathOpen) return;
  Run->PathOpen = true;
  if (OutputKind == 3)
    EPSWriter->WriteNewPath();
  else if (Run->Canvas != nullptr)
    Run->Canvas->NewPath();
}

void TPDFRenderer::PathMoveTo() {
  const double y = PopNumber(), x = PopNumber();
  BeginPathIfNeeded();
  if (OutputKind == 3) {
    EPSWriter->WriteMoveTo(x, y);
    return;
  }
  const TPDFPoint p = TransformPoint(MakePoint(x, y));
  if (Run->Canvas != nullptr) Run->Canvas->MoveTo(p.X, p.Y);
  SetCurrentPoint(p.X, p.Y);
}

void TPDFRenderer::PathLineTo() {
  const double y = PopNumber(), x = PopNumber();
  if (OutputKind == 3) {
    EPSWriter->WriteLineTo(x, y);
    return;
  }
  const TPDFPoint p = TransformPoint(MakePoint(x, y));
  TPDFGraphicsState& s = Run->State;
  if (Run->Canvas != nullptr) {
    // A line of no length still gets its caps: it is made a little long.
    if (p.X == s.CurrentX && p.Y == s.CurrentY)
      Run->Canvas->LineTo(p.X - s.LineWidth / 100, p.Y - s.LineWidth / 100);
    else
      Run->Canvas->LineTo(p.X, p.Y);
  }
  SetCurrentPoint(p.X, p.Y);
}

void TPDFRenderer::PathCurveTo(char Form) {
  const double y3 = PopNumber(), x3 = PopNumber();
  const double yb = PopNumber(), xb = PopNumber();
  double ya = 0, xa = 0;
  if (Form == 'c') {
    ya = PopNumber();
    xa = PopNumber();
  }
  if (OutputKind == 3) {
    if (Form == 'c')
      EPSWriter->WriteCurveTo(xa, ya, xb, yb, x3, y3);
    else if (Form == 'v')
      EPSWriter->WriteCurveToV(xb, yb, x3, y3);
    else
      EPSWriter->WriteCurveToY(xb, yb, x3, y3);
    return;
  }
  const TPDFPoint p3 = TransformPoint(MakePoint(x3, y3));
  const TPDFPoint pb = TransformPoint(MakePoint(xb, yb));
  TPDFPoint p1, p2;
  if (Form == 'c') {
    p1 = TransformPoint(MakePoint(xa, ya));
    p2 = pb;
  } else if (Form == 'v') {
    p1 = MakePoint(Run->State.CurrentX, Run->State.CurrentY);
    p2 = pb;
  } else {
    p1 = pb;
    p2 = p3;
  }
  if (Run->Canvas != nullptr) Run->Canvas->CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
  SetCurrentPoint(p3.X, p3.Y);
}

void TPDFRenderer::PathRectangle() {
  const double h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
  BeginPathIfNeeded();
  if (OutputKind == 3) {
    EPSWriter->WriteMoveTo(x, y);
    EPSWriter->WriteLineTo(x + w, y);
    EPSWriter->WriteLineTo(x + w, y + h);
    EPSWriter->WriteLineTo(x, y + h);
    EPSWriter->WriteClosePath();
    return;
  }
  const TPDFPoint p1 = TransformPoint(MakePoint(x, y));
  if (TPDFPigmora* canvas = Run->Canvas) {
    const TPDFPoint p2 = TransformPoint(MakePoint(x + w, y));
    const TPDFPoint p3 = TransformPoint(MakePoint(x + w, y + h));
    const TPDFPoint p4 = TransformPoint(MakePoint(x, y + h));
    canvas->MoveTo(p1.X, p1.Y);
    canvas->LineTo(p2.X, p2.Y);
    canvas->LineTo(p3.X, p3.Y);
    canvas->LineTo(p4.X, p4.Y);
    canvas->ClosePath();
  }
  SetCurrentPoint(p1.X, p1.Y);
}

void TPDFRenderer::PathClose() {
  if (OutputKind != 3 && Run->Canvas != nullptr) Run->Canvas->ClosePath();
}

void TPDFRenderer::PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) {
  TPDFRenderRun& r = *Run;
  r.PathOpen = false;
  const bool visible = r.ContentVisible;
  if (OutputKind == 3) {
    TPDFEPSExport& eps = *EPSWriter;
    if (Close && Fill) eps.WriteClosePath();
    if (Fill) {
      // A fill consumes the path: the stroke that follows needs it kept.
      const bool keep = Stroke && visible;
      if (keep) eps.WriteSaveState();
      eps.WriteColor(r.State.FillColorText);
      if (visible) eps.WriteFill(Rule == 2);
      if (keep) eps.WriteRestoreState();
    }
    if (Stroke) {
      eps.WriteColor(r.State.StrokeColorText);
      if (Close && !Fill) eps.WriteClosePath();
      if (visible) eps.WriteStroke();
    }
    return;
  }
  TPDFPigmora* canvas = r.Canvas;
  if (canvas == nullptr) return;
  if (Fill && !Stroke && visible && PaintOneCell(Rule)) return;
  if (Stroke) ApplyStrokeStyle();
  if (Fill) ApplyFillStyle(Rule);
  if (Close) canvas->ClosePath();
  const bool blended = visible && BeginBlendLayer(true, Stroke);
  if (!visible)
    canvas->EndPath();
  else if (Fill && Stroke)
    canvas->FillAndStroke();
  else if (Fill)
    canvas->Fill();
  else
    canvas->Stroke();
  if (blended) EndBlendLayer();
}

void TPDFRenderer::EndPathOperator() {
  Run->PathOpen = false;
  if (OutputKind != 3 && Run->Canvas != nullptr) Run->Canvas->EndPath();
}

void TPDFRenderer::ClipOperator(uint8_t Rule) {
  if (OutputKind == 3)
    EPSWriter->WriteClip(Rule == 2);
  else if (Run->Canvas != nullptr)
    Run->Canvas->ClipPath(Rule);
}

void TPDFRenderer::SetLineWidthOperator() {
  const double width = PopNumber();
  if (OutputKind == 3) {
    EPSWriter->WriteLineWidth(width);
    return;
  }
  double& lineWidth = Run->State.LineWidth;
  lineWidth = width;
  // Zero is the thinnest line the device can show: one pixel.
  if (lineWidth == 0) lineWidth = Dpi > 0 ? 72 / Dpi : 1.0;
  // Widths too wide for the page are judged where the line is stroked,
  // under the matrix it is stroked with (ApplyStrokeStyle).
}

void TPDFRenderer::SetLineCapOrJoin(bool Cap) {
  const int32_t value = Round32(PopNumber());
  if (OutputKind == 3) {
    if (Cap)
      EPSWriter->WriteLineCap(static_cast<uint8_t>(value));
    else
      EPSWriter->WriteLineJoin(static_cast<uint8_t>(value));
    return;
  }
  (Cap ? Run->State.LineCap : Run->State.LineJoin) = value;
}

void TPDFRenderer::SetMiterLimitOperator() {
  const double limit = PopNumber();
  if (OutputKind == 3)
    EPSWriter->WriteMiterLimit(limit);
  else
    Run->State.MiterLimit = limit;
}

void TPDFRenderer::SetDashOperator() {
  TPDFRenderRun& r = *Run;
  r.State.DashPhase = PopNumber();
  const int32_t count = std::min<int32_t>(r.ArrayOperandCount, static_cast<int32_t>(r.Operands.size()));
  std::vector<double> items(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = count - 1; i >= 0; --i) items[static_cast<size_t>(i)] = PopNumber();
  // An odd count is repeated once, so that on and off alternate evenly.
  if (count % 2 == 1) items.insert(items.end(), items.begin(), items.end());
  r.State.DashArray = std::move(items);
  r.ArrayOperandCount = 0;
}
