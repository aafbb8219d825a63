// The run-time binding of a cairo library named by path: the module handle
// and one function pointer per entry point, resolved by name. Only the
// types that the backend passes through are declared here; the library's
// own headers are never needed.
//
// Device contexts here are memory device contexts over a bitmap, and the
// library has no Windows surfaces: the backend paints into an image surface
// over its own pixel buffer, which it copies from and back into the device
// context's bitmap. The three Windows surface functions of the list are
// therefore bound as their image-surface counterparts, in the same places.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "WinTypes.h"

class TStream;

// Opaque library objects.
struct TCairoContext;
struct TCairoSurface;
struct TCairoPattern;
using cairo_t = TCairoContext;
using cairo_surface_t = TCairoSurface;
using cairo_pattern_t = TCairoPattern;

// The library's affine matrix: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct cairo_matrix_t {
  double xx, yx, xy, yy, x0, y0;
};

// Enumerations travel as int.
using cairo_status_t = int;
using cairo_format_t = int;
using cairo_content_t = int;
using cairo_operator_t = int;
using cairo_fill_rule_t = int;
using cairo_extend_t = int;
using cairo_line_cap_t = int;
using cairo_line_join_t = int;
using cairo_read_func_t = cairo_status_t (*)(void* closure, unsigned char* data, unsigned int length);

// The entry points in binding order: function name and type.
#define CORVAN_CAIRO_ENTRY_POINTS(X)                                                                                 \
  X(cairo_image_surface_create, cairo_surface_t* (*)(cairo_format_t, int, int))                                      \
  X(cairo_create, cairo_t* (*)(cairo_surface_t*))                                                                    \
  X(cairo_set_source_rgba, void (*)(cairo_t*, double, double, double, double))                                       \
  X(cairo_paint, void (*)(cairo_t*))                                                                                 \
  X(cairo_move_to, void (*)(cairo_t*, double, double))                                                               \
  X(cairo_line_to, void (*)(cairo_t*, double, double))                                                               \
  X(cairo_close_path, void (*)(cairo_t*))                                                                            \
  X(cairo_fill, void (*)(cairo_t*))                                                                                  \
  X(cairo_destroy, void (*)(cairo_t*))                                                                               \
  X(cairo_image_surface_get_data, unsigned char* (*)(cairo_surface_t*))                                              \
  X(cairo_surface_destroy, void (*)(cairo_surface_t*))                                                               \
  X(cairo_image_surface_create_for_data, cairo_surface_t* (*)(unsigned char*, cairo_format_t, int, int, int))        \
  X(cairo_new_path, void (*)(cairo_t*))                                                                              \
  X(cairo_stroke, void (*)(cairo_t*))                                                                                \
  X(cairo_curve_to, void (*)(cairo_t*, double, double, double, double, double, double))                              \
  X(cairo_set_line_width, void (*)(cairo_t*, double))                                                                \
  X(cairo_set_line_cap, void (*)(cairo_t*, cairo_line_cap_t))                                                        \
  X(cairo_set_line_join, void (*)(cairo_t*, cairo_line_join_t))                                                      \
  X(cairo_set_dash, void (*)(cairo_t*, const double*, int, double))                                                  \
  X(cairo_set_miter_limit, void (*)(cairo_t*, double))                                                               \
  X(cairo_image_surface_create_from_png_stream, cairo_surface_t* (*)(cairo_read_func_t, void*))                      \
  X(cairo_set_source_surface, void (*)(cairo_t*, cairo_surface_t*, double, double))                                  \
  X(cairo_rectangle, void (*)(cairo_t*, double, double, double, double))                                             \
  X(cairo_set_matrix, void (*)(cairo_t*, const cairo_matrix_t*))                                                     \
  X(cairo_identity_matrix, void (*)(cairo_t*))                                                                       \
  X(cairo_transform, void (*)(cairo_t*, const cairo_matrix_t*))                                                      \
  X(cairo_image_surface_get_width, int (*)(cairo_surface_t*))                                                        \
  X(cairo_image_surface_get_height, int (*)(cairo_surface_t*))                                                       \
  X(cairo_push_group, void (*)(cairo_t*))                                                                            \
  X(cairo_pop_group_to_source, void (*)(cairo_t*))                                                                   \
  X(cairo_paint_with_alpha, void (*)(cairo_t*, double))                                                              \
  X(cairo_set_operator, void (*)(cairo_t*, cairo_operator_t))                                                        \
  X(cairo_surface_create_similar, cairo_surface_t* (*)(cairo_surface_t*, cairo_content_t, int, int))                 \
  X(cairo_mask_surface, void (*)(cairo_t*, cairo_surface_t*, double, double))                                        \
  X(cairo_pattern_create_linear, cairo_pattern_t* (*)(double, double, double, double))                               \
  X(cairo_pattern_add_color_stop_rgb, void (*)(cairo_pattern_t*, double, double, double, double))                    \
  X(cairo_set_source, void (*)(cairo_t*, cairo_pattern_t*))                                                          \
  X(cairo_pattern_set_matrix, void (*)(cairo_pattern_t*, const cairo_matrix_t*))                                     \
  X(cairo_matrix_invert, cairo_status_t (*)(cairo_matrix_t*))                                                        \
  X(cairo_save, void (*)(cairo_t*))                                                                                  \
  X(cairo_restore, void (*)(cairo_t*))                                                                               \
  X(cairo_fill_preserve, void (*)(cairo_t*))                                                                         \
  X(cairo_status, cairo_status_t (*)(cairo_t*))                                                                      \
  X(cairo_clip, void (*)(cairo_t*))                                                                                  \
  X(cairo_clip_preserve, void (*)(cairo_t*))                                                                         \
  X(cairo_set_fill_rule, void (*)(cairo_t*, cairo_fill_rule_t))                                                      \
  X(cairo_stroke_preserve, void (*)(cairo_t*))                                                                       \
  X(cairo_clip_extents, void (*)(cairo_t*, double*, double*, double*, double*))                                      \
  X(cairo_surface_status, cairo_status_t (*)(cairo_surface_t*))                                                      \
  X(cairo_pattern_set_extend, void (*)(cairo_pattern_t*, cairo_extend_t))                                            \
  X(cairo_pattern_destroy, void (*)(cairo_pattern_t*))

class TCairoDLL {
public:
  // Library values the backend uses.
  static constexpr cairo_status_t kStatusSuccess = 0;
  static constexpr cairo_status_t kStatusNoMemory = 1;
  static constexpr cairo_status_t kStatusReadError = 10;
  static constexpr cairo_format_t kFormatARGB32 = 0;
  static constexpr cairo_format_t kFormatRGB24 = 1;
  static constexpr cairo_content_t kContentColor = 0x1000;
  static constexpr cairo_content_t kContentAlpha = 0x2000;
  static constexpr cairo_content_t kContentColorAlpha = 0x3000;
  static constexpr cairo_operator_t kOperatorClear = 0;
  static constexpr cairo_operator_t kOperatorSource = 1;
  static constexpr cairo_operator_t kOperatorOver = 2;
  static constexpr cairo_operator_t kOperatorMultiply = 14;
  static constexpr cairo_fill_rule_t kFillRuleWinding = 0;
  static constexpr cairo_fill_rule_t kFillRuleEvenOdd = 1;
  static constexpr cairo_extend_t kExtendNone = 0;
  static constexpr cairo_extend_t kExtendPad = 3;
  static constexpr int kEntryPointCount = 51;

  TCairoDLL() = default;
  ~TCairoDLL();
  TCairoDLL(const TCairoDLL&) = delete;
  TCairoDLL& operator=(const TCairoDLL&) = delete;

  // Loads the library at DLLPath and resolves every entry point. False for
  // an empty path, a library that does not load, or one that lacks any of
  // the entry points (the library is then freed again and every pointer is
  // null).
  bool Load(const std::u16string& DLLPath);
  // Blend modes 1 to 15 (Multiply ... Luminosity) as the operators 14 to 28
  // in the same order; anything else is OVER.
  static cairo_operator_t BlendModeToOperator(uint8_t BlendMode);

  HMODULE Module = nullptr;
#define CORVAN_CAIRO_POINTER(name, ...) std::type_identity_t<__VA_ARGS__> name = nullptr;
  CORVAN_CAIRO_ENTRY_POINTS(CORVAN_CAIRO_POINTER)
#undef CORVAN_CAIRO_POINTER

private:
  void ClearEntryPoints();
};

// The library's read function for PNG streams: Closure is a TStream. Reads
// Length bytes into Data; 0 (success) when all of them came, else 10 (read
// error).
extern "C" cairo_status_t CairoReadStreamCallback(void* Closure, unsigned char* Data, unsigned int Length);
