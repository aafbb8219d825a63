// Loads arbitrary bytes as an image through the GDI+ layer, with and
// without colour management, walks its frames and saves each as BMP and as
// one-bit Group 4 TIFF.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Classes.h"
#include "ComStreams.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"

namespace {

// Loaded once per process and never freed, so every run reuses the same library; any load result
// but 3 traps.
TCOPLGDIPlus& Library() {
  static TCOPLGDIPlus* gdip = [] {
    auto* g = new TCOPLGDIPlus;
    if (g->Load(nullptr, false) != 3) __builtin_trap();
    return g;
  }();
  return *gdip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCOPLGDIPlus& gdip = Library();
  CLSID bmp, tiff;
  // Both encoders must exist; without them the save checks below would mean nothing.
  if (!gdip.GetEncoderClsid(u"image/bmp", bmp) || !gdip.GetEncoderClsid(u"image/tiff", tiff)) __builtin_trap();
  // Each input is loaded twice, without and then with colour management.
  for (bool icm : {false, true}) {
    // A fresh stream for each pass, so the second load starts at the first byte again.
    TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    TComPtr<IStream> adapter(new TImageBytesStreamAdapter(&stream));
    GpImage* image = nullptr;
    const GpStatus s = icm ? gdip.GdipLoadImageFromStreamICM(adapter.Get(), &image)
                           : gdip.GdipLoadImageFromStream(adapter.Get(), &image);
    // A failed load leaves nothing to dispose, so the pass is skipped.
    if (s != Ok) continue;
    UINT frames = 0;
    GUID dimension{};
    // Only the first frame dimension is asked for, and the status of this call and the next is not
    // checked.
    gdip.GdipImageGetFrameDimensionsList(image, &dimension, 1);
    gdip.GdipImageGetFrameCount(image, &dimension, &frames);
    // At most four frames are saved, so inputs with many frames stay short.
    for (UINT f = 0; f < frames && f < 4; ++f) {
      // Any frame below the reported count must be selectable, and a decoded frame must save as
      // BMP; either failure traps.
      if (gdip.GdipImageSelectActiveFrame(image, &dimension, f) != Ok) __builtin_trap();
      TMemoryStream out;
      TComPtr<IStream> outAdapter(new TImageBytesStreamAdapter(&out));
      if (gdip.GdipSaveImageToStream(image, outAdapter.Get(), &bmp, nullptr) != Ok) __builtin_trap();
      int32_t compression = EncoderValueCompressionCCITT4, depth = 1;
      // EncoderParameters holds room for one parameter, so the buffer adds space for a second one
      // and keeps the struct's alignment.
      alignas(EncoderParameters) unsigned char buffer[sizeof(EncoderParameters) + sizeof(EncoderParameter)];
      auto* params = reinterpret_cast<EncoderParameters*>(buffer);
      params->Count = 2;
      EncoderParameter* list = params->Parameter;
      list[0] = EncoderParameter{EncoderCompression, 1, EncoderParameterValueTypeLong, &compression};
      list[1] = EncoderParameter{EncoderColorDepth, 1, EncoderParameterValueTypeLong, &depth};
      // The TIFF save goes into the same output stream after the BMP, and its result is not
      // checked.
      gdip.GdipSaveImageToStream(image, outAdapter.Get(), &tiff, params);
    }
    // Reached only after a successful load.
    gdip.GdipDisposeImage(image);
  }
  return 0;
}
