// libgif for the GIF decoder and encoder, and for the quantiser that brings
// a picture of many colours down to a palette (a GIF, or a TIFF of four or
// eight bits), loaded when it is first needed rather than linked: most
// drawing never meets a GIF, and a library linked in costs the start of
// every process. Its entry points are called through this table, typed by
// its own declarations.
#pragma once

#include <gif_lib.h>

#include "Modules.h"

#define CORVAN_GIF_ENTRY_POINTS(ENTRY)                                                                     \
  ENTRY(DGifCloseFile) ENTRY(DGifExtensionToGCB) ENTRY(DGifGetExtension) ENTRY(DGifGetExtensionNext)       \
  ENTRY(DGifGetImageDesc) ENTRY(DGifGetLine) ENTRY(DGifGetRecordType) ENTRY(DGifOpen) ENTRY(EGifCloseFile) \
  ENTRY(EGifGCBToExtension) ENTRY(EGifOpen) ENTRY(EGifPutExtension) ENTRY(EGifPutImageDesc)                \
  ENTRY(EGifPutLine) ENTRY(EGifPutScreenDesc) ENTRY(EGifSetGifVersion) ENTRY(GifFreeMapObject)             \
  ENTRY(GifMakeMapObject) ENTRY(GifQuantizeBuffer)

struct GifLibrary {
  CORVAN_GIF_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
};

// The loaded library, or null when it cannot be loaded (a GIF then cannot
// be read or written, nor a picture of many colours quantised, as with a
// file the library refuses).
inline const GifLibrary* Gif() {
  return RunTimeTable<GifLibrary>("libgif.so.7", [](TRunTimeLibrary& library, GifLibrary& table) {
    CORVAN_GIF_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
  });
}
