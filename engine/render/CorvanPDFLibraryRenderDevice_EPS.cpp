// The EPS device: one PostScript line per operator, in user space, through
// the renderer's EPS writer.
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryRenderDevice.h"

// Sends each operator of the run straight to the renderer's EPS writer as it arrives, keeping no
// path or style of its own. Paints take their colour text from the run's current graphics state.
// Text goes through the renderer's ShowText, with the writer itself as the glyph canvas, and the
// gathered glyph outlines are painted by the same fill and stroke routine as any path.
void TPDFEPSDevice::NewPath() { R.EPSWriter->WriteNewPath(); }

void TPDFEPSDevice::MoveTo(double X, double Y) { R.EPSWriter->WriteMoveTo(X, Y); }

void TPDFEPSDevice::LineTo(double X, double Y) { R.EPSWriter->WriteLineTo(X, Y); }

// A Form other than 'c' or 'v' takes the 'y' call; both short forms pass only XB, YB, X3 and Y3,
// so XA and YA reach the writer only for 'c'.
void TPDFEPSDevice::CurveTo(char Form, double XA, double YA, double XB, double YB, double X3, double Y3) {
  if (Form == 'c')
    R.EPSWriter->WriteCurveTo(XA, YA, XB, YB, X3, Y3);
  else if (Form == 'v')
    R.EPSWriter->WriteCurveToV(XB, YB, X3, Y3);
  else
    R.EPSWriter->WriteCurveToY(XB, YB, X3, Y3);
}

// Traced from (X, Y) along the width first: X=10, Y=20, W=5, H=3 gives (10,20), (15,20), (15,23),
// (10,23), then closes; a negative W or H reverses the direction.
void TPDFEPSDevice::Rectangle(double X, double Y, double W, double H) {
  TPDFEPSExport& eps = *R.EPSWriter;
  eps.WriteMoveTo(X, Y);
  eps.WriteLineTo(X + W, Y);
  eps.WriteLineTo(X + W, Y + H);
  eps.WriteLineTo(X, Y + H);
  eps.WriteClosePath();
}

void TPDFEPSDevice::PaintUserPath(bool Fill, bool Stroke, bool Close, bool EvenOdd, bool Visible) {
  TPDFEPSExport& eps = *R.EPSWriter;
  const TPDFGraphicsState& s = R.Run->State;
  // Closing is written once: here when a fill follows, otherwise in the stroke branch after its
  // colour.
  if (Close && Fill) eps.WriteClosePath();
  if (Fill) {
    // A fill consumes the path: the stroke that follows needs it kept.
    const bool keep = Stroke && Visible;
    if (keep) eps.WriteSaveState();
    eps.WriteColor(s.FillColorText);
    if (Visible) eps.WriteFill(EvenOdd);
    if (keep) eps.WriteRestoreState();
  }
  if (Stroke) {
    eps.WriteColor(s.StrokeColorText);
    if (Close && !Fill) eps.WriteClosePath();
    if (Visible) eps.WriteStroke();
  }
}

void TPDFEPSDevice::PaintPath(bool Fill, bool Stroke, bool Close, uint8_t Rule) {
  // Rule 2 selects even-odd and any other value nonzero; whether anything is painted follows the
  // run's ContentVisible.
  PaintUserPath(Fill, Stroke, Close, Rule == 2, R.Run->ContentVisible);
}

void TPDFEPSDevice::Clip(uint8_t Rule) { R.EPSWriter->WriteClip(Rule == 2); }

// The corners are traced in the other turn from Rectangle, and the clip is always nonzero.
void TPDFEPSDevice::ClipRectangle(double X0, double Y0, double X1, double Y1) {
  TPDFEPSExport& eps = *R.EPSWriter;
  eps.WriteMoveTo(X0, Y0);
  eps.WriteLineTo(X0, Y1);
  eps.WriteLineTo(X1, Y1);
  eps.WriteLineTo(X1, Y0);
  eps.WriteClosePath();
  eps.WriteClip(false);
}

// The line style goes to the writer; the run's state keeps what it had.
void TPDFEPSDevice::SetLineWidth(double Width) { R.EPSWriter->WriteLineWidth(Width); }

// Value is narrowed to uint8_t, so 256 arrives as 0.
void TPDFEPSDevice::SetLineCapOrJoin(bool Cap, int32_t Value) {
  if (Cap)
    R.EPSWriter->WriteLineCap(static_cast<uint8_t>(Value));
  else
    R.EPSWriter->WriteLineJoin(static_cast<uint8_t>(Value));
}

void TPDFEPSDevice::SetMiterLimit(double Limit) { R.EPSWriter->WriteMiterLimit(Limit); }

void TPDFEPSDevice::SaveState() { R.EPSWriter->WriteSaveState(); }

void TPDFEPSDevice::RestoreState() { R.EPSWriter->WriteRestoreState(); }

void TPDFEPSDevice::Transform(const TPDFMatrix& M) { R.EPSWriter->WriteConcatMatrix(M); }

void TPDFEPSDevice::ShowText() { R.ShowText(false); }

TPDFGenericCanvas* TPDFEPSDevice::GlyphCanvas() { return R.EPSWriter.get(); }

void TPDFEPSDevice::PaintGlyphs(TPDFGenericCanvas* Target, bool Fill, bool Stroke) {
  // Glyph outlines are painted only when a target exists, never closed, always nonzero, and always
  // visible.
  if (Target != nullptr) PaintUserPath(Fill, Stroke, false, false, true);
}

void TPDFEPSDevice::DrawImage(TPDFImageDecoder& Decoder, const std::string& Key, const TGlyphPicture*) {
  // Nothing is written without a decoded bitmap; the last argument is true only for MaskKind 1.
  if (Decoder.Bitmap) R.EPSWriter->WriteImage(*Decoder.Bitmap, Decoder.MaskBitmap.get(), Key, Decoder.MaskKind == 1);
}

void TPDFEPSDevice::DrawLinkBorder(const double (&Rect)[4], double, const std::vector<double>&) {
  R.EPSWriter->WriteColor(R.Run->State.StrokeColorText);
  ClipRectangle(Rect[0], Rect[1], Rect[2], Rect[3]);
}
