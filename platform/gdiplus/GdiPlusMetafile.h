// EMF+ recording (library-internal): a metafile image's recorder collects
// the records of the graphics drawing into it and writes the metafile when
// the recording ends.
#pragma once

#include <string>
#include <vector>

#include "GdiPlusObjects.h"

class MetafileRecorder {
public:
  // Records into stream (referenced until the end) or into a file.
  MetafileRecorder(IStream* stream, std::u16string fileName, EmfType type, const GpRectF& frame, REAL dpiX,
                   REAL dpiY);
  ~MetafileRecorder();
  MetafileRecorder(const MetafileRecorder&) = delete;
  MetafileRecorder& operator=(const MetafileRecorder&) = delete;

  void Clear(ARGB color);
  void FillPath(const GpBrush& brush, const GpPath& path, double scale);
  void DrawPath(const GpPen& pen, const GpPath& path, double scale);
  void SetClip(const GpRegion& clip);
  // Records the ARGB32 surface drawn from its source rectangle onto the
  // parallelogram of the three points (device pixels).
  void DrawImage(cairo_surface_t* surface, const GpRectF& source, const GpPointF points[3]);
  // Writes the metafile; later calls do nothing.
  GpStatus Finish();

  const GpRectF& Frame() const { return frame_; }

private:
  void Append(const std::string& records);

  IStream* stream_;
  std::u16string fileName_;
  EmfType type_;
  GpRectF frame_;
  REAL dpiX_, dpiY_;
  std::string body_;  // the EMF+ records after the header, before the end of file
  std::vector<std::string> emfRecords_;  // plain EMF records of a dual metafile
  bool finished_ = false;
};
