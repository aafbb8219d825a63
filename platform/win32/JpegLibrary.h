// libjpeg (the 6b interface), which decodes and encodes JPEG pictures,
// loaded when a JPEG is first read or written rather than linked: many
// documents hold none, and a library linked in costs the start of every
// process. Its entry points are called through this table, typed by its own
// declarations; jpeg_create_compress and jpeg_create_decompress, macros
// over the library's constructors, are CreateCompress and CreateDecompress
// here.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "Modules.h"

#define CORVAN_JPEG_ENTRY_POINTS(ENTRY)                                                                         \
  ENTRY(jpeg_CreateCompress) ENTRY(jpeg_CreateDecompress) ENTRY(jpeg_destroy_compress)                          \
  ENTRY(jpeg_destroy_decompress) ENTRY(jpeg_finish_compress) ENTRY(jpeg_finish_decompress)                      \
  ENTRY(jpeg_has_multiple_scans) ENTRY(jpeg_mem_dest) ENTRY(jpeg_mem_src) ENTRY(jpeg_read_header)               \
  ENTRY(jpeg_read_icc_profile) ENTRY(jpeg_read_scanlines) ENTRY(jpeg_resync_to_restart) ENTRY(jpeg_save_markers) \
  ENTRY(jpeg_set_defaults) ENTRY(jpeg_set_quality) ENTRY(jpeg_start_compress) ENTRY(jpeg_start_decompress)      \
  ENTRY(jpeg_std_error) ENTRY(jpeg_write_scanlines)

struct TJpegLibrary {
  CORVAN_JPEG_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)

  void CreateCompress(j_compress_ptr info) const {
    jpeg_CreateCompress(info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
  }
  void CreateDecompress(j_decompress_ptr info) const {
    jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  }
};

// The loaded library, or null when it cannot be loaded (a JPEG can then be
// neither read nor written, as with a file the library refuses).
inline const TJpegLibrary* Jpeg() {
  return RunTimeTable<TJpegLibrary>("libjpeg.so.62", [](TRunTimeLibrary& library, TJpegLibrary& table) {
    CORVAN_JPEG_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
  });
}
