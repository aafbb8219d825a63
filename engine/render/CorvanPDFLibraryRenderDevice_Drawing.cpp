// The drawing device: every point goes through the renderer's matrix into
// device space and onto the run's canvas, the painting backend.
#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryRenderDevice.h"

namespace {

// Every entry is compared exactly, so any difference, even a rounding one, makes FollowMatrix
// rebuild the path.
bool SameMatrix(const TPDFMatrix& A, const TPDFMatrix& B) {
  return A.A == B.A && A.B == B.B && A.C == B.C && A.D == B.D && A.E == B.E && A.F == B.F;
}

}  // namespace

// Keeps a device-space copy of each path command so FollowMatrix can replay it under a new matrix.
// Once the record reaches kRendererMaxPathRecord it is cleared and marked lost, and later calls
// add nothing until NewPath, PaintPath or EndPath reset the flag.
void TPDFDrawingDevice::RecordPath(char Op, double X0, double Y0, double X1, double Y1, double X2, double Y2) {
  TPDFRenderRun& r = *R.Run;
  if (r.PathRecordLost) return;
  if (r.PathRecord.size() >= kRendererMaxPathRecord) {
    r.PathRecordLost = true;
    r.PathRecord.clear();
    return;
  }
  TPDFPathCommand c;
  c.Op = Op;
  c.V[0] = X0, c.V[1] = Y0, c.V[2] = X1, c.V[3] = Y1, c.V[4] = X2, c.V[5] = Y2;
  r.PathRecord.push_back(c);
}

// Handles a matrix change in the middle of a path. The recorded device points are rewritten in
// place for the current matrix, and the canvas path is rebuilt from them. When the record is empty
// or lost, there is no canvas, or the old matrix cannot be inverted, only PathMatrix is updated
// and the canvas keeps the points it already has.
void TPDFDrawingDevice::FollowMatrix() {
  TPDFRenderRun& r = *R.Run;
  if (SameMatrix(r.PathMatrix, R.Matrix)) return;
  const TPDFMatrix& old = r.PathMatrix;
  const double det = old.A * old.D - old.B * old.C;
  TPDFPigmora* canvas = r.Canvas;
  if (r.PathRecord.empty() || r.PathRecordLost || canvas == nullptr || !(std::fabs(det) > 1e-12) ||
      !std::isfinite(det)) {
    // Nothing built yet, or nothing that can be taken back to user space.
    r.PathMatrix = R.Matrix;
    return;
  }
  // Device points under the old matrix back to user space, then through
  // the current one.
  const TPDFMatrix inverse{old.D / det,  -old.B / det, -old.C / det, old.A / det,
                           (old.C * old.F - old.D * old.E) / det, (old.B * old.E - old.A * old.F) / det};
  // For example, with an old uniform scale of 2 and a new one of 3, the device point (4, 6) goes
  // back to (2, 3) and then on to (6, 9).
  TPDFMatrix map;
  MatrixMultiply(map, inverse, R.Matrix);
  auto moved = [&map](double& x, double& y) {
    TPDFPoint p{x, y};
    MatrixTransformPoint(map, p, p);
    x = p.X, y = p.Y;
  };
  // The canvas path is thrown away and replayed command by command from the rewritten record.
  canvas->NewPath();
  for (TPDFPathCommand& c : r.PathRecord) {
    switch (c.Op) {
      case 'm':
        moved(c.V[0], c.V[1]);
        canvas->MoveTo(c.V[0], c.V[1]);
        break;
      case 'l':
        moved(c.V[0], c.V[1]);
        canvas->LineTo(c.V[0], c.V[1]);
        break;
      case 'c':
        moved(c.V[0], c.V[1]);
        moved(c.V[2], c.V[3]);
        moved(c.V[4], c.V[5]);
        canvas->CurveTo(c.V[0], c.V[1], c.V[2], c.V[3], c.V[4], c.V[5]);
        break;
      // Any op other than 'm', 'l' or 'c' is replayed as a close.
      default: canvas->ClosePath(); break;
    }
  }
  // The current point is also kept in device space, so it moves with the path; 'v' curves and the
  // zero-length test in LineTo compare against it.
  moved(r.State.CurrentX, r.State.CurrentY);
  r.PathMatrix = R.Matrix;
}

// Starts a new record under the current matrix, so FollowMatrix has nothing to remap until the
// matrix changes.
void TPDFDrawingDevice::NewPath() {
  R.Run->PathRecord.clear();
  R.Run->PathRecordLost = false;
  R.Run->PathMatrix = R.Matrix;
  if (R.Run->Canvas != nullptr) R.Run->Canvas->NewPath();
}

// The point is recorded only when a canvas exists, but the current point is always updated, so
// later curves and lines still have a start.
void TPDFDrawingDevice::MoveTo(double X, double Y) {
  FollowMatrix();
  const TPDFPoint p = R.TransformPoint(TPDFRenderer::MakePoint(X, Y));
  if (R.Run->Canvas != nullptr) {
    R.Run->Canvas->MoveTo(p.X, p.Y);
    RecordPath('m', p.X, p.Y);
  }
  R.SetCurrentPoint(p.X, p.Y);
}

void TPDFDrawingDevice::LineTo(double X, double Y) {
  FollowMatrix();
  const TPDFPoint p = R.TransformPoint(TPDFRenderer::MakePoint(X, Y));
  const TPDFGraphicsState& s = R.Run->State;
  if (TPDFPigmora* canvas = R.Run->Canvas) {
    // A line of no length still gets its caps: it is made a little long.
    if (p.X == s.CurrentX && p.Y == s.CurrentY) {
      // The nudge is in device units and scales with the width. A width of 1 moves the end 0.01
      // left and 0.01 up.
      canvas->LineTo(p.X - s.LineWidth / 100, p.Y - s.LineWidth / 100);
      RecordPath('l', p.X - s.LineWidth / 100, p.Y - s.LineWidth / 100);
    } else {
      canvas->LineTo(p.X, p.Y);
      RecordPath('l', p.X, p.Y);
    }
  }
  R.SetCurrentPoint(p.X, p.Y);
}

// For 'c' both control points are given. For 'v' the first control point is the current point,
// which is already in device space and so is not transformed. Any other form uses B as the first
// control point and the end point as the second, and ignores XA and YA.
void TPDFDrawingDevice::CurveTo(char Form, double XA, double YA, double XB, double YB, double X3, double Y3) {
  FollowMatrix();
  const TPDFPoint p3 = R.TransformPoint(TPDFRenderer::MakePoint(X3, Y3));
  const TPDFPoint pb = R.TransformPoint(TPDFRenderer::MakePoint(XB, YB));
  TPDFPoint p1, p2;
  if (Form == 'c') {
    p1 = R.TransformPoint(TPDFRenderer::MakePoint(XA, YA));
    p2 = pb;
  } else if (Form == 'v') {
    p1 = TPDFRenderer::MakePoint(R.Run->State.CurrentX, R.Run->State.CurrentY);
    p2 = pb;
  } else {
    p1 = pb;
    p2 = p3;
  }
  if (R.Run->Canvas != nullptr) {
    R.Run->Canvas->CurveTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
    RecordPath('c', p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
  }
  R.SetCurrentPoint(p3.X, p3.Y);
}

// The four corners are transformed one by one, so a rotated or sheared matrix gives a
// parallelogram. The current point is left at the first corner.
void TPDFDrawingDevice::Rectangle(double X, double Y, double W, double H) {
  FollowMatrix();
  const TPDFPoint p1 = R.TransformPoint(TPDFRenderer::MakePoint(X, Y));
  if (TPDFPigmora* canvas = R.Run->Canvas) {
    const TPDFPoint p2 = R.TransformPoint(TPDFRenderer::MakePoint(X + W, Y));
    const TPDFPoint p3 = R.TransformPoint(TPDFRenderer::MakePoint(X + W, Y + H));
    const TPDFPoint p4 = R.TransformPoint(TPDFRenderer::MakePoint(X, Y + H));
    canvas->MoveTo(p1.X, p1.Y);
    canvas->LineTo(p2.X, p2.Y);
    canvas->LineTo(p3.X, p3.Y);
    canvas->LineTo(p4.X, p4.Y);
    canvas->ClosePath();
    RecordPath('m', p1.X, p1.Y);
    RecordPath('l', p2.X, p2.Y);
    RecordPath('l', p3.X, p3.Y);
    RecordPath('l', p4.X, p4.Y);
    RecordPath('h');
  }
  R.SetCurrentPoint(p1.X, p1.Y);
}

void TPDFDrawingDevice::ClosePath() {
  if (R.Run->Canvas != nullptr) {
    R.Run->Canvas->ClosePath();
    RecordPath('h');
  }
}

// With neither fill nor stroke, the path is ended without painting.
void TPDFDrawingDevice::PaintOnCanvas(TPDFPigmora& Canvas, bool Fill, bool Stroke) {
  if (Fill && Stroke)
    Canvas.FillAndStroke();
  else if (Fill)
    Canvas.Fill();
  else if (Stroke)
    Canvas.Stroke();
  else
    Canvas.EndPath();
}

// FollowMatrix runs before the record is cleared, so the canvas path matches the current matrix.
// The single-cell shortcut is tried only for a visible fill without a stroke. Hidden content still
// gets its styles and ends its path, but paints nothing and opens no blend layer.
void TPDFDrawingDevice::PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) {
  TPDFPigmora* canvas = R.Run->Canvas;
  if (canvas == nullptr) return;
  FollowMatrix();
  R.Run->PathRecord.clear();
  R.Run->PathRecordLost = false;
  const bool visible = R.Run->ContentVisible;
  if (Fill && !Stroke && visible && R.PaintOneCell(Rule)) return;
  if (Stroke) ApplyStrokeStyle();
  if (Fill) ApplyFillStyle(Rule);
  if (Close) canvas->ClosePath();
  const bool blended = visible && R.BeginBlendLayer(true, Stroke);
  PaintOnCanvas(*canvas, visible && Fill, visible && Stroke);
  if (blended) R.EndBlendLayer();
}

void TPDFDrawingDevice::EndPath() {
  if (R.Run->Canvas == nullptr) return;
  FollowMatrix();
  R.Run->PathRecord.clear();
  R.Run->PathRecordLost = false;
  R.Run->Canvas->EndPath();
}

// The record is kept, so a paint operator after the clip can still follow a matrix change.
void TPDFDrawingDevice::Clip(uint8_t Rule) {
  if (R.Run->Canvas == nullptr) return;
  FollowMatrix();
  R.Run->Canvas->ClipPath(Rule);
}

// The corners go (X0,Y0), (X0,Y1), (X1,Y1), (X1,Y0). They are added to the canvas path only, not
// to the record.
void TPDFDrawingDevice::RectangleOnCanvas(TPDFPigmora& Canvas, double X0, double Y0, double X1, double Y1) {
  const TPDFPoint p1 = R.TransformPoint(TPDFRenderer::MakePoint(X0, Y0));
  const TPDFPoint p2 = R.TransformPoint(TPDFRenderer::MakePoint(X0, Y1));
  const TPDFPoint p3 = R.TransformPoint(TPDFRenderer::MakePoint(X1, Y1));
  const TPDFPoint p4 = R.TransformPoint(TPDFRenderer::MakePoint(X1, Y0));
  Canvas.MoveTo(p1.X, p1.Y);
  Canvas.LineTo(p2.X, p2.Y);
  Canvas.LineTo(p3.X, p3.Y);
  Canvas.LineTo(p4.X, p4.Y);
  Canvas.ClosePath();
}

void TPDFDrawingDevice::ClipRectangle(double X0, double Y0, double X1, double Y1) {
  TPDFPigmora* canvas = R.Run->Canvas;
  if (canvas == nullptr) return;
  RectangleOnCanvas(*canvas, X0, Y0, X1, Y1);
  canvas->ClipPath(2);
  canvas->EndPath();
}

// With no open path or no canvas, an empty aside is returned.
TPDFPigmora::TPathAside TPDFDrawingDevice::SetPathAside() {
  if (!R.Run->PathOpen || R.Run->Canvas == nullptr) return {};
  return R.Run->Canvas->SetPathAside();
}

void TPDFDrawingDevice::PutPathBack(TPDFPigmora::TPathAside& Aside) { R.Run->Canvas->PutPathBack(Aside); }

// Zero becomes one device pixel in user units: at 144 dpi that is 72/144 = 0.5. The Hairline flag
// lets ApplyStrokeStyle give GDI+ its zero-width pen.
void TPDFDrawingDevice::SetLineWidth(double Width) {
  double& lineWidth = R.Run->State.LineWidth;
  lineWidth = Width;
  R.Run->State.Hairline = Width == 0;
  // Zero is the thinnest line the device can show: one pixel.
  if (lineWidth == 0) lineWidth = R.Dpi > 0 ? 72 / R.Dpi : 1.0;
  // Widths too wide for the page are judged where the line is stroked,
  // under the matrix it is stroked with (ApplyStrokeStyle).
}

void TPDFDrawingDevice::SetLineCapOrJoin(bool Cap, int32_t Value) {
  (Cap ? R.Run->State.LineCap : R.Run->State.LineJoin) = Value;
}

void TPDFDrawingDevice::SetMiterLimit(double Limit) { R.Run->State.MiterLimit = Limit; }

// Only the clip region is captured here. The matrix is stored into the state by ConcatMatrix.
void TPDFDrawingDevice::SaveState() {
  if (R.Run->Canvas != nullptr) R.Run->State.ClipRegion = R.Run->Canvas->SaveClipRegion();
}

// The clip region is restored first, then the matrix. The soft mask is synced after the matrix, so
// it sees the restored matrix.
void TPDFDrawingDevice::RestoreState() {
  TPDFRenderRun& r = *R.Run;
  if (r.Canvas != nullptr) r.Canvas->RestoreClipRegion(r.State.ClipRegion);
  R.Matrix = r.State.Matrix;
  R.SyncSoftMask();
}

// Unlike Transform, this also stores the result in the state, so RestoreState can bring it back.
void TPDFDrawingDevice::ConcatMatrix(const TPDFMatrix& M) {
  Transform(M);
  R.Run->State.Matrix = R.Matrix;
}

// M is applied before the existing matrix. The state is not updated, so the next RestoreState
// undoes the change.
void TPDFDrawingDevice::Transform(const TPDFMatrix& M) { MatrixMultiply(R.Matrix, M, R.Matrix); }

void TPDFDrawingDevice::ShowText() { R.ShowText(false); }

TPDFGenericCanvas* TPDFDrawingDevice::GlyphCanvas() { return R.Run->Canvas; }

// Paints only when the target is this run's canvas; any other target is ignored.
void TPDFDrawingDevice::PaintGlyphs(TPDFGenericCanvas* Target, bool Fill, bool Stroke) {
  TPDFPigmora* canvas = R.Run->Canvas;
  if (canvas == nullptr || Target != canvas) return;
  // A hairline around glyphs filled in the same breath lies on the fill's
  // own edge pixels: the glyphs are shown filled, as the peers show them,
  // not eaten into by a pixel of the stroke colour all round.
  if (Fill && Stroke && R.Run->State.Hairline) Stroke = false;
  // The clipping modes clip at the end of the text object, with the outlines
  // of all its glyphs.
  if (Stroke) ApplyStrokeStyle();
  // Glyph fills always use fill rule 1.
  if (Fill) ApplyFillStyle(1);
  const bool blended = (Fill || Stroke) && R.BeginBlendLayer(true, Stroke);
  PaintOnCanvas(*canvas, Fill, Stroke);
  if (blended) R.EndBlendLayer();
}

// Outlines are already in device coordinates and are not transformed. Quadratic segments ('q') are
// accepted here, unlike in FollowMatrix.
void TPDFDrawingDevice::ClipToGlyphs(const std::vector<TPDFPathCommand>& Outlines) {
  TPDFPigmora* canvas = R.Run->Canvas;
  if (canvas == nullptr) return;
  canvas->NewPath();
  for (const TPDFPathCommand& c : Outlines) {
    switch (c.Op) {
      case 'm': canvas->MoveTo(c.V[0], c.V[1]); break;
      case 'l': canvas->LineTo(c.V[0], c.V[1]); break;
      case 'c': canvas->CurveTo(c.V[0], c.V[1], c.V[2], c.V[3], c.V[4], c.V[5]); break;
      case 'q': canvas->QuadCurveTo(c.V[0], c.V[1], c.V[2], c.V[3]); break;
      default: canvas->ClosePath(); break;
    }
  }
  canvas->ClipPath(1);
  canvas->EndPath();
}

// The string argument is unused. The canvas gets the current matrix before the image drawing
// matrix is built.
void TPDFDrawingDevice::DrawImage(TPDFImageDecoder& Decoder, const std::string&, const TGlyphPicture* Glyph) {
  TPDFRenderRun& r = *R.Run;
  TPDFPigmora* canvas = r.Canvas;
  if (canvas == nullptr) return;
  canvas->SetMatrix(R.Matrix);
  double m[6];
  R.ImageDrawingMatrix(m);
  canvas->SetFillAlpha(r.State.FillAlpha);
  const bool blended = R.BeginImageBlendLayer();
  GpRect bounds;
  std::vector<uint8_t> coverage;
  int32_t stride = 0;
  bool painted = false;
  // A Type 3 glyph's stencil is painted as coverage in the fill colour.
  if (Glyph != nullptr && !blended && PictureCoverage(*Glyph, m, bounds, coverage, stride)) {
    canvas->SetFillColor(r.State.FillColor);
    const TCoverageMask mask{coverage.data(), stride, bounds.X, bounds.Y, bounds.Width, bounds.Height};
    // An empty coverage box counts as painted, so the decoder is not called for a glyph with
    // nothing to show.
    painted = bounds.Width <= 0 || bounds.Height <= 0 || canvas->FillCoverage(&mask, 1);
  }
  if (!painted) Decoder.DrawToCanvas(*canvas, m, r.State.FillColor);
  if (blended) R.EndBlendLayer();
}

bool TPDFDrawingDevice::DecodesForPixels() const { return R.Run->Canvas != nullptr; }

// Fills the whole clip area inside a blend layer when one is needed. Hidden content paints
// nothing.
void TPDFDrawingDevice::PaintClipArea() {
  if (!R.Run->ContentVisible || R.Run->Canvas == nullptr) return;
  const bool blended = R.BeginBlendLayer();
  R.Run->Canvas->FillClipBounds();
  if (blended) R.EndBlendLayer();
}

// Dash lengths are cut to whole numbers and held within ±1e6. An odd count is repeated once, so
// [3] becomes [3, 3] and [3, 1, 2] becomes [3, 1, 2, 3, 1, 2]. Stroke alpha is forced to 1.
void TPDFDrawingDevice::DrawLinkBorder(const double (&Rect)[4], double Width, const std::vector<double>& Dash) {
  TPDFPigmora* canvas = R.Run->Canvas;
  if (canvas == nullptr) return;
  canvas->SetStrokeColor(R.Run->State.StrokeColor);
  canvas->SetStrokeAlpha(1.0);
  canvas->SetLineWidth(Width);
  TGPDashArray dashes;
  for (double d : Dash) {
    const double whole = std::clamp(std::trunc(d), -1e6, 1e6);
    dashes.push_back(static_cast<float>(whole));
  }
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
  canvas->SetGDIPlusDash(dashes, 0);
  RectangleOnCanvas(*canvas, Rect[0], Rect[1], Rect[2], Rect[3]);
  // The border is clipped to its own rectangle before stroking. A width of 0 only ends the path.
  canvas->ClipPath(2);
  if (Width != 0)
    canvas->Stroke();
  else
    canvas->EndPath();
}

// Passes true where the drawing device passes false, so the renderer can tell the two devices
// apart.
void TPDFTextDevice::ShowText() { R.ShowText(true); }
