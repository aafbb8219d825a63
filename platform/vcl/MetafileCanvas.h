// TMetafile: a picture held as an enhanced metafile, saved as an enhanced
// metafile or, when not Enhanced, as a placeable Windows metafile.
// TMetafileCanvas: a canvas whose drawing is recorded into a TMetafile; the
// recording reaches the metafile when the canvas goes.
#pragma once

#include <cstdint>
#include <string>

#include "Canvas.h"
#include "Metafile.h"  // the metafile device contexts of the GDI layer

class TStream;

class TMetafile {
public:
  TMetafile() = default;
  ~TMetafile();
  TMetafile(const TMetafile&) = delete;
  TMetafile& operator=(const TMetafile&) = delete;

  // Drops the picture; the size and Enhanced stay.
  void Clear();
  bool Empty() const { return handle_ == nullptr; }

  // The size in device pixels of the reference device; the millimetre
  // size (in 0.01 mm) follows from the reference device's resolution when
  // the canvas is made.
  int32_t Width = 0;
  int32_t Height = 0;
  bool Enhanced = true;

  // The enhanced metafile, or the placeable Windows metafile when not
  // Enhanced. An empty metafile writes nothing.
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::u16string& fileName) const;

  HENHMETAFILE Handle() const { return handle_; }
  // Takes ownership of a finished recording.
  void SetHandle(HENHMETAFILE handle);

private:
  HENHMETAFILE handle_ = nullptr;
};

class TMetafileCanvas : public TCanvas {
public:
  // Records onto a device context modelled on referenceDevice (null: the
  // screen), framed by the metafile's Width and Height.
  TMetafileCanvas(TMetafile& metafile, HDC referenceDevice);
  ~TMetafileCanvas() override;

private:
  TMetafile& metafile_;
  HDC dc_ = nullptr;
};
