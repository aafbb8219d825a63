// OpenJPEG, which decodes and encodes JPEG 2000 pictures, loaded when one
// is first read or written rather than linked: few documents hold one, and
// a library linked in costs the start of every process. Its entry points
// are called through this table, typed by its own declarations.
#pragma once

#include <openjpeg.h>

#include "Modules.h"

#define CORVAN_OPENJPEG_ENTRY_POINTS(ENTRY)                                                                     \
  ENTRY(opj_create_compress) ENTRY(opj_create_decompress) ENTRY(opj_decode) ENTRY(opj_decode_tile_data)        \
  ENTRY(opj_destroy_codec) ENTRY(opj_destroy_cstr_info) ENTRY(opj_encode) ENTRY(opj_end_compress)              \
  ENTRY(opj_end_decompress) ENTRY(opj_get_cstr_info) ENTRY(opj_image_create) ENTRY(opj_image_destroy)          \
  ENTRY(opj_read_header) ENTRY(opj_read_tile_header) ENTRY(opj_set_decoded_resolution_factor)                  \
  ENTRY(opj_set_default_decoder_parameters) ENTRY(opj_set_default_encoder_parameters)                          \
  ENTRY(opj_set_error_handler) ENTRY(opj_set_info_handler) ENTRY(opj_set_warning_handler)                      \
  ENTRY(opj_setup_decoder) ENTRY(opj_setup_encoder) ENTRY(opj_start_compress) ENTRY(opj_stream_create)         \
  ENTRY(opj_stream_destroy) ENTRY(opj_stream_set_read_function) ENTRY(opj_stream_set_seek_function)            \
  ENTRY(opj_stream_set_skip_function) ENTRY(opj_stream_set_user_data) ENTRY(opj_stream_set_user_data_length)   \
  ENTRY(opj_stream_set_write_function)

struct TOpenJpegLibrary {
  CORVAN_OPENJPEG_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
};

// The loaded library, or null when it cannot be loaded (a JPEG 2000
// picture can then be neither read nor written, as with a file the library
// refuses).
inline const TOpenJpegLibrary* OpenJpegLibrary() {
  return RunTimeTable<TOpenJpegLibrary>("libopenjp2.so.7", [](TRunTimeLibrary& library, TOpenJpegLibrary& table) {
    CORVAN_OPENJPEG_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
  });
}

// The library where a codec, stream or image of it exists, which only
// happens once it loaded.
inline const TOpenJpegLibrary& OpenJpeg() { return *OpenJpegLibrary(); }
