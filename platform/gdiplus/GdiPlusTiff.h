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
  CORVAN_TIFF_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
};

// The loaded library, or null when it cannot be loaded (a TIFF then cannot
// be read or written, as with a file the library refuses).
inline const TiffLibrary* Tiff() {
  return RunTimeTable<TiffLibrary>("libtiff.so.6", [](TRunTimeLibrary& library, TiffLibrary& table) {
    CORVAN_TIFF_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
  });
}
