// libtiff for the TIFF decoder and encoder, loaded when a TIFF is first read
// or written rather than linked: it pulls in a handful of compression
// libraries that most drawing never needs. Its entry points are called
// through this table, typed by its own declarations.
#pragma once

#include <tiffio.h>

#include "Modules.h"

#define CORVAN_TIFF_ENTRY_POINTS(ENTRY)                                                                     \
  ENTRY(TIFFClientOpenExt) ENTRY(TIFFClose) ENTRY(TIFFGetField) ENTRY(TIFFGetFieldDefaulted)               \
  ENTRY(TIFFOpenOptionsAlloc) ENTRY(TIFFOpenOptionsFree) ENTRY(TIFFOpenOptionsSetErrorHandlerExtR)         \
  ENTRY(TIFFOpenOptionsSetMaxSingleMemAlloc) ENTRY(TIFFOpenOptionsSetWarningHandlerExtR)                    \
  ENTRY(TIFFRGBAImageOK) ENTRY(TIFFReadDirectory) ENTRY(TIFFReadRGBAImageOriented) ENTRY(TIFFSetField)     \
  ENTRY(TIFFWriteDirectory) ENTRY(TIFFWriteScanline)

struct TiffLibrary {
#define CORVAN_TIFF_POINTER(name) decltype(&::name) name = nullptr;
  CORVAN_TIFF_ENTRY_POINTS(CORVAN_TIFF_POINTER)
#undef CORVAN_TIFF_POINTER
};

// The loaded library, or null when it cannot be loaded (a TIFF then cannot
// be read or written, as with a file the library refuses).
inline const TiffLibrary* Tiff() {
  static const TiffLibrary* const library = []() -> const TiffLibrary* {
    TRunTimeLibrary library("libtiff.so.6");
    static TiffLibrary loaded;
#define CORVAN_TIFF_RESOLVE(name) library.Resolve(#name, loaded.name);
    CORVAN_TIFF_ENTRY_POINTS(CORVAN_TIFF_RESOLVE)
#undef CORVAN_TIFF_RESOLVE
    return library.Complete() ? &loaded : nullptr;
  }();
  return library;
}
