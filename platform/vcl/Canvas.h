// TCanvas: the class library's drawing surface over a device context, with
// its pen and brush, locking and rectangle copies. TBitmapCanvas is the
// canvas of a TBitmap (24 or 32 bits per pixel).
#pragma once

#include <cstdint>
#include <string>

#include "Rect.h"
#include "WinTypes.h"

class TBitmap;
class TGraphic;

// A colour value 0x00BBGGRR.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};


// The canvas font, as far as resolution goes: a height in pixels and the
// resolution that turns it into a size in points (8 points at 96 pixels per
// inch to begin with).
constexpr uint8_t fsBold = 1, fsItalic = 2;

class TFont {
public:
  int32_t PixelsPerInch = 96;
  // The face the canvas selects into its device context; none while empty.
  std::string Name;
  uint8_t Style = 0;    // fsBold | fsItalic
  uint8_t Charset = 1;  // DEFAULT_CHARSET
  int32_t Height() const { return height_; }
  void SetHeight(int32_t value) { height_ = value; }
  // Points: -Height x 72 / PixelsPerInch, rounded.
  int32_t Size() const;
  void SetSize(int32_t points);

private:
  int32_t height_ = -11;
};

// Copy modes (raster operations).
constexpr uint32_t cmSrcCopy = 0x00CC0020;

class TCanvas {
public:
  TCanvas() = default;
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The device context with the current Pen and Brush selected into it;
  // a canvas without one first asks CreateHandle; null when it still has
  // none.
  HDC Handle();
  // Draws on dc from now on; the caller keeps it.
  virtual void SetHandle(HDC dc);
  bool HandleAllocated() const { return dc_ != nullptr; }
  // Pen and brush are selected afresh at the next use.
  void Refresh();

  void Lock() { ++lockCount_; }
  void Unlock() {
    if (lockCount_ > 0) --lockCount_;
  }
  int32_t LockCount() const { return lockCount_; }

  // Copies the source canvas's rectangle into dest, stretching with CopyMode.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
  // Draws the picture stretched into rect (the picture's own Draw).
  void StretchDraw(const TRect& rect, TGraphic& graphic);
  // Draws a bitmap of any pixel format stretched into rect, by nearest pixel.
  void StretchDraw(const TRect& rect, const TBitmap& bitmap);
  // Draws the picture at its own size with its top left corner at (x, y).
  void Draw(int32_t x, int32_t y, TGraphic& graphic);
  // Fills the rectangle with Brush.
  void FillRect(const TRect& rect);

  TPen Pen;
  TBrush Brush;
  TFont Font;
  uint32_t CopyMode = cmSrcCopy;

protected:
  // Called by Handle when the canvas has no device context.
  virtual void CreateHandle() {}
  // Called before every drawing operation.
  virtual void Changing() {}

private:
  void ReleaseObjects();

  HDC dc_ = nullptr;
  HGDIOBJ pen_ = nullptr;    // ours, selected into dc_
  HGDIOBJ brush_ = nullptr;  // ours, selected into dc_
  HGDIOBJ oldPen_ = nullptr;
  HGDIOBJ oldBrush_ = nullptr;
  HGDIOBJ font_ = nullptr;  // ours, selected into dc_ while Font.Name is set
  HGDIOBJ oldFont_ = nullptr;
  std::string realisedFontName_;
  uint8_t realisedFontStyle_ = 0, realisedFontCharset_ = 0;
  int32_t realisedFontHeight_ = 0;
  TPen realisedPen_;
  TBrush realisedBrush_;
  int32_t lockCount_ = 0;
};

// The canvas of a bitmap: a memory device context with the bitmap selected.
// The bitmap must outlive the canvas.
class TBitmapCanvas : public TCanvas {
public:
  explicit TBitmapCanvas(TBitmap& bitmap);
  ~TBitmapCanvas() override;

private:
  HDC ownDc_ = nullptr;
  HGDIOBJ bitmapObject_ = nullptr;
};
