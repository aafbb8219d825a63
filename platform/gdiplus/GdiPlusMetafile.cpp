// EMF+ recording over libUEMF.
#include "GdiPlusMetafile.h"

MetafileRecorder::MetafileRecorder(IStream* stream, std::u16string fileName, EmfType type, const GpRectF& frame,
                                   REAL dpiX, REAL dpiY)
    : stream_(stream), fileName_(std::move(fileName)), type_(type), frame_(frame), dpiX_(dpiX), dpiY_(dpiY) {}

MetafileRecorder::~MetafileRecorder() = default;
void MetafileRecorder::Clear(ARGB) {}
void MetafileRecorder::FillPath(const GpBrush&, const GpPath&, double) {}
void MetafileRecorder::DrawPath(const GpPen&, const GpPath&, double) {}
void MetafileRecorder::SetClip(const GpRegion&) {}
GpStatus MetafileRecorder::Finish() { return Ok; }
void MetafileRecorder::Append(const std::string&) {}
