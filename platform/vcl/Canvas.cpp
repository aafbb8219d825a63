/*
 * Draws through a device context whose pen, brush and font objects are created lazily by Handle,
 * only when the public Pen, Brush and Font differ from the copies last realised. The first object
 * each kind replaces in the context is remembered, so that ReleaseObjects can select it back
 * before deleting the canvas's own objects. Each drawing operation calls Changing and then Handle
 * before drawing. TBitmapCanvas builds a memory context holding its bitmap and hands it to the
 * base class.
 */
#include "Canvas.h"

#include <cstdlib>

#include "DeviceContext.h"
#include "Fonts.h"
#include "Graphics.h"
#include "GraphicsRegistry.h"
#include "GdiDrawing.h"
#include "Rtl.h"

namespace {

// a x b / c rounded half away from zero, as the platform's MulDiv.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // A zero divisor, or a result outside int32_t, gives -1. Traced: MulDiv(-11, 72, 96) makes a
  // product of -792, then (792 + 48) / 96 = 8, negated to -8.
  if (c == 0) return -1;
  const int64_t product = int64_t{a} * b;
  const int64_t q = (std::llabs(product) + std::llabs(c) / 2) / std::llabs(c);
  const int64_t r = (product < 0) != (c < 0) ? -q : q;
  return r > INT32_MAX || r < INT32_MIN ? -1 : static_cast<int32_t>(r);
}

}  // namespace

// With the default height -11 at 96 pixels per inch this gives 8 points, and SetSize(8) gives
// -((768 + 36) / 72) = -11 back.
int32_t TFont::Size() const { return -MulDiv(height_, 72, PixelsPerInch); }
void TFont::SetSize(int32_t points) { height_ = -MulDiv(points, PixelsPerInch, 72); }

TCanvas::~TCanvas() { ReleaseObjects(); }

void TCanvas::Refresh() { ReleaseObjects(); }

// The context's original objects go back in before the canvas's own are deleted, so no deleted
// object stays selected. The cleared handles make the next Handle create everything again.
void TCanvas::ReleaseObjects() {
  if (dc_) {
    if (oldPen_) SelectObject(dc_, oldPen_);
    if (oldBrush_) SelectObject(dc_, oldBrush_);
    if (font_) SelectObject(dc_, oldFont_);
  }
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  if (font_) DeleteObject(font_);
  pen_ = brush_ = oldPen_ = oldBrush_ = font_ = oldFont_ = nullptr;
}

void TCanvas::SetHandle(HDC dc) {
  // The same context keeps the realised objects. A new one first has the old context's originals
  // restored.
  if (dc == dc_) return;
  ReleaseObjects();
  dc_ = dc;
}

HDC TCanvas::Handle() {
  if (!dc_) CreateHandle();
  if (!dc_) return nullptr;
  const bool penChanged = !pen_ || Pen.Color != realisedPen_.Color || Pen.Width != realisedPen_.Width ||
                          Pen.Style != realisedPen_.Style;
  if (penChanged) {
    // Only psClear differs: every other pen style is created as PS_SOLID. Colours keep their low
    // 24 bits.
    const INT style = Pen.Style == TPenStyle::psClear ? PS_NULL : PS_SOLID;
    HGDIOBJ pen = CreatePen(style, Pen.Width, static_cast<COLORREF>(Pen.Color) & 0xFFFFFF);
    HGDIOBJ previous = SelectObject(dc_, pen);
    // Only the first replaced object is kept, because that is the context's own. Later ones are
    // the canvas's pens, each deleted just after its successor has been selected.
    if (!oldPen_) oldPen_ = previous;
    if (pen_) DeleteObject(pen_);
    pen_ = pen;
    realisedPen_ = Pen;
  }
  const bool brushChanged = !brush_ || Brush.Color != realisedBrush_.Color || Brush.Style != realisedBrush_.Style;
  if (brushChanged) {
    LOGBRUSH lb;
    lb.lbStyle = Brush.Style == TBrushStyle::bsClear ? BS_NULL : BS_SOLID;
    lb.lbColor = static_cast<COLORREF>(Brush.Color) & 0xFFFFFF;
    HGDIOBJ brush = CreateBrushIndirect(&lb);
    HGDIOBJ previous = SelectObject(dc_, brush);
    if (!oldBrush_) oldBrush_ = previous;
    if (brush_) DeleteObject(brush_);
    brush_ = brush;
    realisedBrush_ = Brush;
  }
  const bool fontChanged = Font.Name != realisedFontName_ || Font.Style != realisedFontStyle_ ||
                           Font.Charset != realisedFontCharset_ || Font.Height() != realisedFontHeight_;
  // While Name is empty no font is created.
  if (!Font.Name.empty() && (!font_ || fontChanged)) {
    LOGFONTW lf;
    lf.lfHeight = Font.Height();
    lf.lfWeight = (Font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (Font.Style & fsItalic) ? 1 : 0;
    lf.lfCharSet = Font.Charset;
    const std::u16string name = Utf8ToUtf16(Font.Name);
    for (size_t i = 0; i < name.size() && i + 1 < static_cast<size_t>(LF_FACESIZE); ++i) lf.lfFaceName[i] = name[i];
    HGDIOBJ font = CreateFontIndirectW(&lf);
    HGDIOBJ previous = SelectObject(dc_, font);
    // Only the first font selection records the context's original font.
    if (!font_) oldFont_ = previous;
    if (font_) DeleteObject(font_);
    font_ = font;
    realisedFontName_ = Font.Name;
    realisedFontStyle_ = Font.Style;
    realisedFontCharset_ = Font.Charset;
    realisedFontHeight_ = Font.Height();
  }
  return dc_;
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  Changing();
  HDC target = Handle();
  HDC from = source.Handle();
  if (!target || !from) return;
  // Both canvases are realised before copying, and the sizes are taken as Right - Left and Bottom
  // - Top.
  StretchBlt(target, dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top, from, sourceRect.Left,
             sourceRect.Top, sourceRect.Right - sourceRect.Left, sourceRect.Bottom - sourceRect.Top, CopyMode);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& bitmap) {
  const int64_t width = int64_t{rect.Right} - rect.Left, height = int64_t{rect.Bottom} - rect.Top;
  // Width and height are worked out in 64 bits: Left -2,000,000,000 and Right 2,000,000,000 give
  // 4,000,000,000, which is over INT32_MAX, so nothing is drawn.
  if (width < INT32_MIN || width > INT32_MAX || height < INT32_MIN || height > INT32_MAX) return;
  Changing();
  HDC target = Handle();
  if (!target) return;
  StretchBitmapBlt(target, rect.Left, rect.Top, static_cast<INT>(width), static_cast<INT>(height), bitmap, 0, 0,
                   bitmap.Width(), bitmap.Height(), CopyMode);
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic& graphic) {
  const int64_t right = int64_t{x} + graphic.GetWidth(), bottom = int64_t{y} + graphic.GetHeight();
  // A picture whose right or bottom edge would pass INT32_MAX is not drawn.
  if (right > INT32_MAX || bottom > INT32_MAX) return;
  graphic.Draw(*this, TRect{x, y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)});
}

void TCanvas::FillRect(const TRect& rect) {
  Changing();
  HDC dc = Handle();
  // Changing and Handle still run for an empty or inverted rectangle, which then draws nothing.
  if (!dc || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  // The rectangle is traced as a closed path and filled with the selected brush. FillPath does not
  // stroke it, so the pen leaves no outline.
  BeginPath(dc);
  MoveToEx(dc, rect.Left, rect.Top, nullptr);
  LineTo(dc, rect.Right, rect.Top);
  LineTo(dc, rect.Right, rect.Bottom);
  LineTo(dc, rect.Left, rect.Bottom);
  CloseFigure(dc);
  EndPath(dc);
  FillPath(dc);
}

TBitmapCanvas::TBitmapCanvas(TBitmap& bitmap) {
  // The bitmap object is selected into the memory context before SetHandle, so that the canvas's
  // pen, brush and font are selected on top of it later.
  ownDc_ = CreateCompatibleDC(nullptr);
  bitmapObject_ = CreateBitmapObject(&bitmap);
  SelectObject(ownDc_, bitmapObject_);
  SetHandle(ownDc_);
}

TBitmapCanvas::~TBitmapCanvas() {
  // Releasing the canvas objects first restores the originals while the context still exists. The
  // context is deleted before the bitmap object, so the bitmap is no longer selected when it is
  // deleted.
  SetHandle(nullptr);
  DeleteDC(ownDc_);
  DeleteObject(bitmapObject_);
}
