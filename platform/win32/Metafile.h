// Metafile device contexts: a device context that records what GDI draws
// on it (pens, brushes, the path bracket and its painting, lines, stretched
// bitmaps) as an enhanced metafile, and alongside it the same picture as a
// Windows metafile, whose paths become polygons and polylines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GdiDrawing.h"
#include "WinTypes.h"

class TGdiPen;
class TGdiBrush;
struct TGdiPathPoint;

// A finished recording: the enhanced metafile and the records of its
// Windows metafile form.
struct TEnhMetafile {
  std::string Emf;
  std::string Wmf;  // header and records, without the placeable header
  int32_t Width = 0, Height = 0;  // of the picture, in device pixels
  int32_t Dpi = 96;               // of the reference device
};
using HENHMETAFILE = TEnhMetafile*;

// Mapping mode of GetWinMetaFileBits.
constexpr INT MM_ANISOTROPIC = 8;

// A recording device context modelled on dc (null: the screen). frame is
// the picture's rectangle in 0.01 mm (null: what is drawn). Only memory
// recordings are made: fileName must be null.
HDC CreateEnhMetaFileW(HDC reference, const WCHAR* fileName, const RECT* frame, const WCHAR* description);
// Ends the recording and frees the device context.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
// The enhanced metafile's bytes; with data null, only their count.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* data);
// The Windows metafile form (no placeable header) in MM_ANISOTROPIC; with
// data null, only its size.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* data, INT mapMode, HDC reference);

// The recorder behind a metafile device context; the GDI layer calls it.
class TMetafileRecorder {
public:
  // A recording grows to at most this many bytes; what comes later is
  // left out.
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  TMetafileRecorder(HDC reference, const RECT* frame);
  ~TMetafileRecorder();
  TMetafileRecorder(const TMetafileRecorder&) = delete;
  TMetafileRecorder& operator=(const TMetafileRecorder&) = delete;

  void BeginPath();
  void EndPath();
  void CloseFigure();
  // inPath: inside an open path bracket; (fromX, fromY) the current
  // position before the call.
  void MoveTo(INT x, INT y, bool inPath);
  void LineTo(LONG fromX, LONG fromY, INT x, INT y, bool inPath);
  void PolyBezierTo(LONG fromX, LONG fromY, const POINT* points, DWORD count, bool inPath);
  void PaintPath(const std::vector<TGdiPathPoint>& path, bool fill, bool stroke, bool closeForStroke);
  void SelectPen(const TGdiPen& pen, bool stock);
  void SelectBrush(const TGdiBrush& brush, bool stock);
  void SetPolyFillMode(INT mode);
  // The source rectangle of a 24- or 32-bit bitmap stretched into the
  // destination rectangle.
  void StretchBitmap(INT x, INT y, INT width, INT height, const class TBitmap& source, INT sx, INT sy, INT sw,
                     INT sh);
  HENHMETAFILE Finish();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
