// TCanvas: the class library's drawing surface over a device context, with
// its pen and brush, locking and rectangle copies. TBitmapCanvas is the
// canvas of a TBitmap (24 or 32 bits per pixel).
#pragma once

#include <cstdint>

#include "WinTypes.h"

class TBitmap;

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

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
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
  // null when the canvas has none.
  HDC Handle();
  // Draws on dc from now on; the caller keeps it.
  void SetHandle(HDC dc);

  void Lock() { ++lockCount_; }
  void Unlock() {
    if (lockCount_ > 0) --lockCount_;
  }
  int32_t LockCount() const { return lockCount_; }

  // Copies the source canvas's rectangle into dest, stretching with CopyMode.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  TPen Pen;
  TBrush Brush;
  uint32_t CopyMode = cmSrcCopy;

private:
  void ReleaseObjects();

  HDC dc_ = nullptr;
  HGDIOBJ pen_ = nullptr;    // ours, selected into dc_
  HGDIOBJ brush_ = nullptr;  // ours, selected into dc_
  HGDIOBJ oldPen_ = nullptr;
  HGDIOBJ oldBrush_ = nullptr;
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
