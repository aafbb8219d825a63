// The run-time binding of an external renderer library named by path: the
// module handle and one function pointer per CPLR_ entry point, resolved by
// name. The library's functions use the C calling convention; every one but
// the two creators takes the renderer handle first.
//
// Parameter conventions of the library: colours are bytes 0 to 255, alphas
// 0 to 1; matrices are six values a b c d e f; a bounding box is a validity
// flag (x1 > x0 and y1 > y0) and x0 y0 x1 y1; patterns and shadings are
// named by the caller's id; images are rows of Stride bytes with a format
// code (0 four bytes B G R A per pixel, 1 three bytes B G R, 2 one grey
// byte, 3 one bit per pixel from the most significant bit, 4 one palette
// index byte, 5 one palette index bit), palettes four bytes B G R A per
// entry.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "WinTypes.h"

using TCPLRHandle = void*;

// Called back by the library for the colour of a shading point: Context is
// the TOPLPattern, Inputs Count values; R, G, B 0 to 1. Returns 0.
using TCPLRShadingFunction = int (*)(void* Context, const double* Inputs, int Count, double* R, double* G,
                                     double* B);
// Called back by the library for a soft mask's transfer: Context is the
// TOPLSoftmask. Returns non-zero with Result set.
using TCPLRSoftmaskTransfer = int (*)(void* Context, double Value, double* Result);

#define CORVAN_CPLR_ENTRY_POINTS(X)                                                                         \
  X(CPLR_renderer_destroy, void (*)(TCPLRHandle))                                                           \
  X(CPLR_renderer_win32_create, TCPLRHandle (*)(HDC))                                                       \
  X(CPLR_renderer_create, TCPLRHandle (*)(int, int))                                                        \
  X(CPLR_renderer_draw_to_DC, void (*)(TCPLRHandle, HDC))                                                   \
  X(CPLR_renderer_draw_to_memory, void (*)(TCPLRHandle, void*, int, int, int))                              \
  X(CPLR_renderer_group_create, int (*)(TCPLRHandle, int, int))                                             \
  X(CPLR_renderer_blend_group, void (*)(TCPLRHandle, int, double, int))                                     \
  X(CPLR_renderer_clear_surface, void (*)(TCPLRHandle, int, int, int, int))                                 \
  X(CPLR_renderer_set_softmask, void (*)(TCPLRHandle, int, int, int, int, int, TCPLRSoftmaskTransfer, void*)) \
  X(CPLR_renderer_clear_softmask, void (*)(TCPLRHandle))                                                    \
  X(CPLR_renderer_tile_create, TCPLRHandle (*)(TCPLRHandle, int, int))                                      \
  X(CPLR_renderer_tile_copy_buffer, int (*)(TCPLRHandle, void*, int))                                       \
  X(CPLR_renderer_has_softmask, int (*)(TCPLRHandle))                                                       \
  X(CPLR_save, void (*)(TCPLRHandle))                                                                       \
  X(CPLR_restore, void (*)(TCPLRHandle))                                                                    \
  X(CPLR_set_matrix, void (*)(TCPLRHandle, double, double, double, double, double, double))                 \
  X(CPLR_set_page_matrix, void (*)(TCPLRHandle, double, double, double, double, double, double))            \
  X(CPLR_set_clip, void (*)(TCPLRHandle))                                                                   \
  X(CPLR_set_bin_clip, void (*)(TCPLRHandle, const uint8_t*, int, int, int))                                \
  X(CPLR_set_image_clip, void (*)(TCPLRHandle, const uint8_t*, int, int, int, const uint8_t*, int))         \
  X(CPLR_intersect_clip, void (*)(TCPLRHandle, double, double, double, double))                             \
  X(CPLR_has_clip, int (*)(TCPLRHandle))                                                                    \
  X(CPLR_set_text_clip, void (*)(TCPLRHandle))                                                              \
  X(CPLR_add_to_text_clip, void (*)(TCPLRHandle))                                                           \
  X(CPLR_clear_text_clip, void (*)(TCPLRHandle))                                                            \
  X(CPLR_new_path, void (*)(TCPLRHandle))                                                                   \
  X(CPLR_clear_path, void (*)(TCPLRHandle))                                                                 \
  X(CPLR_move_to, void (*)(TCPLRHandle, double, double))                                                    \
  X(CPLR_line_to, void (*)(TCPLRHandle, double, double))                                                    \
  X(CPLR_curve_to, void (*)(TCPLRHandle, double, double, double, double, double, double))                   \
  X(CPLR_rectangle, void (*)(TCPLRHandle, double, double, double, double))                                  \
  X(CPLR_close_path, void (*)(TCPLRHandle))                                                                 \
  X(CPLR_fill_path, void (*)(TCPLRHandle))                                                                  \
  X(CPLR_stroke_path, void (*)(TCPLRHandle))                                                                \
  X(CPLR_stroke_and_fill_path, void (*)(TCPLRHandle))                                                       \
  X(CPLR_draw_image, void (*)(TCPLRHandle, const uint8_t*, int, int, int, int, int, int, int))              \
  X(CPLR_draw_palette_image, void (*)(TCPLRHandle, const uint8_t*, int, int, int, int, const uint8_t*, int, int)) \
  X(CPLR_shading_init, void (*)(TCPLRHandle, int, int))                                                     \
  X(CPLR_shading_set_bBox, void (*)(TCPLRHandle, int, int, double, double, double, double))                 \
  X(CPLR_shading_set_background_color, void (*)(TCPLRHandle, int, double, double, double))                  \
  X(CPLR_shading_set_domain, void (*)(TCPLRHandle, int, double, double, double, double))                    \
  X(CPLR_shading_set_coords, void (*)(TCPLRHandle, int, double, double, double, double, double, double))    \
  X(CPLR_shading_set_extend, void (*)(TCPLRHandle, int, int, int))                                          \
  X(CPLR_shading_set_matrix, void (*)(TCPLRHandle, int, double, double, double, double, double, double))    \
  X(CPLR_shading_set_shading_matrix, void (*)(TCPLRHandle, int, double, double, double, double, double, double)) \
  X(CPLR_shading_set_function, void (*)(TCPLRHandle, int, TCPLRShadingFunction, void*))                     \
  X(CPLR_shading_set_color_components, void (*)(TCPLRHandle, int, int))                                     \
  X(CPLR_shading_set_bitsPerCoordinate, void (*)(TCPLRHandle, int, int))                                    \
  X(CPLR_shading_set_bitsPerComponent, void (*)(TCPLRHandle, int, int))                                     \
  X(CPLR_shading_set_bitsPerFlag, void (*)(TCPLRHandle, int, int))                                          \
  X(CPLR_shading_set_verticesPerRow, void (*)(TCPLRHandle, int, int))                                       \
  X(CPLR_shading_set_decode, void (*)(TCPLRHandle, int, const double*, int))                                \
  X(CPLR_shading_set_buffer, void (*)(TCPLRHandle, int, const uint8_t*, int))                               \
  X(CPLR_draw_shading, void (*)(TCPLRHandle, int))                                                          \
  X(CPLR_pattern_init, void (*)(TCPLRHandle, int, int))                                                     \
  X(CPLR_pattern_set_matrix, void (*)(TCPLRHandle, int, double, double, double, double, double, double))    \
  X(CPLR_pattern_set_bBox, void (*)(TCPLRHandle, int, int, double, double, double, double))                 \
  X(CPLR_pattern_set_stepX, void (*)(TCPLRHandle, int, double))                                             \
  X(CPLR_pattern_set_stepY, void (*)(TCPLRHandle, int, double))                                             \
  X(CPLR_pattern_set_tilingType, void (*)(TCPLRHandle, int, int))                                           \
  X(CPLR_pattern_set_paintType, void (*)(TCPLRHandle, int, int))                                            \
  X(CPLR_pattern_set_tile_buffer, void (*)(TCPLRHandle, int, const uint8_t*, int))                          \
  X(CPLR_pattern_set_tile_size, void (*)(TCPLRHandle, int, int, int))                                       \
  X(CPLR_gState_init, void (*)(TCPLRHandle))                                                                \
  X(CPLR_set_fill_rgba, void (*)(TCPLRHandle, int, int, int, int))                                          \
  X(CPLR_set_stroke_rgba, void (*)(TCPLRHandle, int, int, int, int))                                        \
  X(CPLR_set_line_width, void (*)(TCPLRHandle, double))                                                     \
  X(CPLR_set_line_cap, void (*)(TCPLRHandle, int))                                                          \
  X(CPLR_set_line_join, void (*)(TCPLRHandle, int))                                                         \
  X(CPLR_set_dash, void (*)(TCPLRHandle, const double*, int, double))                                       \
  X(CPLR_set_miter_limit, void (*)(TCPLRHandle, double))                                                    \
  X(CPLR_set_fill_alpha, void (*)(TCPLRHandle, double))                                                     \
  X(CPLR_set_stroke_alpha, void (*)(TCPLRHandle, double))                                                   \
  X(CPLR_set_operator, void (*)(TCPLRHandle, int))                                                          \
  X(CPLR_set_fill_rule, void (*)(TCPLRHandle, int))

class TCorvanPDFLibraryCPLR {
public:
  static constexpr int kEntryPointCount = 75;

  TCorvanPDFLibraryCPLR() = default;
  ~TCorvanPDFLibraryCPLR();
  TCorvanPDFLibraryCPLR(const TCorvanPDFLibraryCPLR&) = delete;
  TCorvanPDFLibraryCPLR& operator=(const TCorvanPDFLibraryCPLR&) = delete;

  // Loads the library at DLLPath and resolves every entry point. False for
  // an empty path, a library that does not load, or one that lacks any of
  // the entry points (the library is then freed again and every pointer is
  // null).
  bool Load(const std::u16string& DLLPath);
  // Blend modes 1 to 15 pass through; anything else is 0 (normal).
  static int BlendModeToOperator(uint8_t BlendMode);

  HMODULE Module = nullptr;
#define CORVAN_CPLR_POINTER(name, ...) std::type_identity_t<__VA_ARGS__> name = nullptr;
  CORVAN_CPLR_ENTRY_POINTS(CORVAN_CPLR_POINTER)
#undef CORVAN_CPLR_POINTER

private:
  void ClearEntryPoints();
};

// The library's call-backs. Neither lets an exception out.
extern "C" int CPLRShadingFunctionCallback(void* Context, const double* Inputs, int Count, double* R, double* G,
                                           double* B);
extern "C" int CPLRSoftmaskTransferCallback(void* Context, double Value, double* Result);
