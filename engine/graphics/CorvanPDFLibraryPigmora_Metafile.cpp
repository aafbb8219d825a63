// EMF+ output: the backend's GDI+ graphics records into a metafile that is
// written to the caller's stream when the recording ends.
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"

void TPDFPigmora::SetEMFPlusTarget(int32_t Width, int32_t Height, TStream* Stream) {
  EMFPlusTarget = true;
  EMFPlusWidth = Width;
  EMFPlusHeight = Height;
  if (EMFPlusStream) EMFPlusStream->Release();
  EMFPlusStream = nullptr;
  // Without a stream the recording cannot start and StartGDIPlus falls back.
  if (Stream) {
    EMFPlusStream = new TImageBytesStreamAdapter(Stream);
    EMFPlusStream->AddRef();
  }
  // A recording already under way stays with the GDI+ start that made it
  // and ends when that start is released.
}

bool TPDFPigmora::StartEMFPlusRecording(HDC ADC) {
  if (Mode != kModeGDIPlus || !GDIPlus || !EMFPlusStream) return false;
  if (EMFPlusWidth <= 0 || EMFPlusHeight <= 0) return false;
  const GpRectF frame{0, 0, static_cast<REAL>(EMFPlusWidth), static_cast<REAL>(EMFPlusHeight)};
  Metafile = nullptr;
  return GDIPlus->GdipRecordMetafileStream(static_cast<IStream*>(EMFPlusStream), ADC, EmfTypeEmfPlusOnly, &frame,
                                           MetafileFrameUnitPixel, nullptr, &Metafile) == Ok &&
         Metafile;
}
