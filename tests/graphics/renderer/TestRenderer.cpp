// A renderer library for tests: it exports every CPLR_ entry point with C
// linkage, paints nothing, and records each call it receives as one line
// "name arg arg ...", which CPLRTest_Log returns. Numbers are written with
// %g, pointers as "ptr" or "null"; data blocks as their length and byte sum.
// Shading functions and soft-mask transfers are called back once when they
// are handed over, and their results recorded. Built with
// CPLR_TEST_LACKING_ENTRY, it lacks CPLR_set_fill_rule.
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "CorvanPDFLibraryCPLR.h"

// extern "C" keeps each name unmangled, and default visibility keeps it exported even when the
// build hides symbols by default, so lookups by plain name, such as the fixture's GetProcAddress
// calls for CPLRTest_Log and CPLRTest_Clear, find them.
#define CPLR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The record is a function-local static, built on first use and kept while the library stays
// loaded. Every entry point appends to this one string and only CPLRTest_Clear empties it, so
// calls made through different handles interleave in call order.
std::string& Record() {
  static std::string record;
  return record;
}

// Its address is the only handle this library hands out: renderer_win32_create, a successful
// renderer_create and renderer_tile_create all return it, so renderer and tile handles look the
// same in the record.
int rendererToken = 0;

// %g keeps six significant digits, drops trailing zeros and switches to exponent form for very
// small or large values: 595.276 gives " 595.276", 2.0 gives " 2", 0.0000001 gives " 1e-07". The
// leading space separates fields.
void Put(std::string& line, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %g", v);
  line += buffer;
}
// The declared parameter type picks the overload, not the value, so set_line_width(r, 2) still
// goes through %g while int flags print here in plain decimal.
void Put(std::string& line, int v) { line += " " + std::to_string(v); }
// Pointers record only whether they are null, so the record never depends on addresses; HDC
// arguments are cast to const void* at their calls to reach this overload.
void Put(std::string& line, const void* p) { line += p ? " ptr" : " null"; }

// The fold expression appends the arguments left to right, each through the overload its type
// picks, and one newline ends the line; for example Log("move_to", r, 10.0, 20.5) with a non-null
// r records "move_to ptr 10 20.5".
template <class... Args>
void Log(const char* name, Args... args) {
  std::string line = name;
  (Put(line, args), ...);
  Record() += line + "\n";
}

// Bytes are summed as unsigned values. A null pointer still records the given size with sum 0, and
// a size of zero or less sums nothing: bytes {1, 2, 3} with size 3 record " [3:6]", null with size
// 8 records " [8:0]".
void PutBytes(std::string& line, const uint8_t* data, int size) {
  unsigned sum = 0;
  for (int i = 0; data && i < size; ++i) sum += data[i];
  line += " [" + std::to_string(size) + ":" + std::to_string(sum) + "]";
}

}  // namespace

// The pointer is the record's c_str and stays valid only until the next logged call or clear
// changes the string, so a caller copies it at once, as the fixture's Calls does before it clears.
CPLR_EXPORT const char* CPLRTest_Log() { return Record().c_str(); }
CPLR_EXPORT void CPLRTest_Clear() { Record().clear(); }

CPLR_EXPORT void CPLR_renderer_destroy(TCPLRHandle r) { Log("renderer_destroy", r); }
// Creation from a device context always succeeds, even for a null context.
CPLR_EXPORT TCPLRHandle CPLR_renderer_win32_create(HDC dc) {
  Log("renderer_win32_create", static_cast<const void*>(dc));
  return &rendererToken;
}
// Returns null unless both sides are positive; the call is recorded either way, so (0, 10) appears
// in the record and then fails.
CPLR_EXPORT TCPLRHandle CPLR_renderer_create(int w, int h) {
  Log("renderer_create", w, h);
  return w > 0 && h > 0 ? &rendererToken : nullptr;
}
CPLR_EXPORT void CPLR_renderer_draw_to_DC(TCPLRHandle r, HDC dc) {
  Log("renderer_draw_to_DC", r, static_cast<const void*>(dc));
}
CPLR_EXPORT void CPLR_renderer_draw_to_memory(TCPLRHandle r, void* buffer, int w, int h, int bits) {
  Log("renderer_draw_to_memory", r, buffer, w, h, bits);
}
// Every group gets id 1, so blend_group and set_softmask calls that pass the id back name group 1.
CPLR_EXPORT int CPLR_renderer_group_create(TCPLRHandle r, int knockout, int isolated) {
  Log("renderer_group_create", r, knockout, isolated);
  return 1;
}
CPLR_EXPORT void CPLR_renderer_blend_group(TCPLRHandle r, int group, double alpha, int op) {
  Log("renderer_blend_group", r, group, alpha, op);
}
CPLR_EXPORT void CPLR_renderer_clear_surface(TCPLRHandle r, int red, int green, int blue, int alpha) {
  Log("renderer_clear_surface", r, red, green, blue, alpha);
}
CPLR_EXPORT void CPLR_renderer_set_softmask(TCPLRHandle r, int group, int luminosity, int red, int green, int blue,
                                            TCPLRSoftmaskTransfer transfer, void* context) {
  // The transfer is invoked here once, with input 0.25. ok is its return value and result what it
  // wrote; with no callback ok is 0 and result stays -1, so a line ending " 0 -1" can also come
  // from a callback that failed without writing.
  double result = -1;
  const int ok = transfer ? transfer(context, 0.25, &result) : 0;
  Log("renderer_set_softmask", r, group, luminosity, red, green, blue, ok, result);
}
CPLR_EXPORT void CPLR_renderer_clear_softmask(TCPLRHandle r) { Log("renderer_clear_softmask", r); }
CPLR_EXPORT TCPLRHandle CPLR_renderer_tile_create(TCPLRHandle r, int w, int h) {
  Log("renderer_tile_create", r, w, h);
  return &rendererToken;
}
// Nothing is copied into buffer, and every tile copy reports 0 to its caller.
CPLR_EXPORT int CPLR_renderer_tile_copy_buffer(TCPLRHandle r, void* buffer, int size) {
  Log("renderer_tile_copy_buffer", r, buffer, size);
  return 0;
}
// This query and has_clip below answer 0 whatever was set before, so code under test always sees
// no soft mask and no clip.
CPLR_EXPORT int CPLR_renderer_has_softmask(TCPLRHandle r) {
  Log("renderer_has_softmask", r);
  return 0;
}
CPLR_EXPORT void CPLR_save(TCPLRHandle r) { Log("save", r); }
CPLR_EXPORT void CPLR_restore(TCPLRHandle r) { Log("restore", r); }
CPLR_EXPORT void CPLR_set_matrix(TCPLRHandle r, double a, double b, double c, double d, double e, double f) {
  Log("set_matrix", r, a, b, c, d, e, f);
}
CPLR_EXPORT void CPLR_set_page_matrix(TCPLRHandle r, double a, double b, double c, double d, double e, double f) {
  Log("set_page_matrix", r, a, b, c, d, e, f);
}
CPLR_EXPORT void CPLR_set_clip(TCPLRHandle r) { Log("set_clip", r); }
CPLR_EXPORT void CPLR_set_bin_clip(TCPLRHandle r, const uint8_t* data, int w, int h, int stride) {
  Log("set_bin_clip", r, static_cast<const void*>(data), w, h, stride);
}
CPLR_EXPORT void CPLR_set_image_clip(TCPLRHandle r, const uint8_t* data, int w, int h, int stride,
                                     const uint8_t* palette, int entries) {
  std::string line = "set_image_clip";
  Put(line, r);
  Put(line, w);
  Put(line, h);
  Put(line, stride);
  // The clip bytes are summed over stride times h, and the palette over four bytes per entry:
  // stride 4, h 2 and 2 entries give two blocks of 8 bytes each.
  PutBytes(line, data, stride * h);
  PutBytes(line, palette, entries * 4);
  Record() += line + "\n";
}
CPLR_EXPORT void CPLR_intersect_clip(TCPLRHandle r, double x0, double y0, double x1, double y1) {
  Log("intersect_clip", r, x0, y0, x1, y1);
}
CPLR_EXPORT int CPLR_has_clip(TCPLRHandle r) {
  Log("has_clip", r);
  return 0;
}
CPLR_EXPORT void CPLR_set_text_clip(TCPLRHandle r) { Log("set_text_clip", r); }
CPLR_EXPORT void CPLR_add_to_text_clip(TCPLRHandle r) { Log("add_to_text_clip", r); }
CPLR_EXPORT void CPLR_clear_text_clip(TCPLRHandle r) { Log("clear_text_clip", r); }
CPLR_EXPORT void CPLR_new_path(TCPLRHandle r) { Log("new_path", r); }
CPLR_EXPORT void CPLR_clear_path(TCPLRHandle r) { Log("clear_path", r); }
CPLR_EXPORT void CPLR_move_to(TCPLRHandle r, double x, double y) { Log("move_to", r, x, y); }
CPLR_EXPORT void CPLR_line_to(TCPLRHandle r, double x, double y) { Log("line_to", r, x, y); }
CPLR_EXPORT void CPLR_curve_to(TCPLRHandle r, double x1, double y1, double x2, double y2, double x3, double y3) {
  Log("curve_to", r, x1, y1, x2, y2, x3, y3);
}
CPLR_EXPORT void CPLR_rectangle(TCPLRHandle r, double x, double y, double w, double h) {
  Log("rectangle", r, x, y, w, h);
}
CPLR_EXPORT void CPLR_close_path(TCPLRHandle r) { Log("close_path", r); }
CPLR_EXPORT void CPLR_fill_path(TCPLRHandle r) { Log("fill_path", r); }
CPLR_EXPORT void CPLR_stroke_path(TCPLRHandle r) { Log("stroke_path", r); }
CPLR_EXPORT void CPLR_stroke_and_fill_path(TCPLRHandle r) { Log("stroke_and_fill_path", r); }
// The ints are written in declared order and the pixel block comes last, summed over stride times
// h bytes, so a 3-row image with stride 12 is summed over 36 bytes whatever its width and format.
CPLR_EXPORT void CPLR_draw_image(TCPLRHandle r, const uint8_t* data, int w, int h, int stride, int format,
                                 int keyLow, int keyHigh, int interpolate) {
  std::string line = "draw_image";
  Put(line, r);
  Put(line, w);
  Put(line, h);
  Put(line, stride);
  Put(line, format);
  Put(line, keyLow);
  Put(line, keyHigh);
  Put(line, interpolate);
  PutBytes(line, data, stride * h);
  Record() += line + "\n";
}
// Laid out like draw_image, but with the palette entry count in place of the colour keys, and
// followed by two byte blocks: the pixels over stride times h, and the palette over four bytes per
// entry.
CPLR_EXPORT void CPLR_draw_palette_image(TCPLRHandle r, const uint8_t* data, int w, int h, int stride, int format,
                                         const uint8_t* palette, int entries, int interpolate) {
  std::string line = "draw_palette_image";
  Put(line, r);
  Put(line, w);
  Put(line, h);
  Put(line, stride);
  Put(line, format);
  Put(line, entries);
  Put(line, interpolate);
  PutBytes(line, data, stride * h);
  PutBytes(line, palette, entries * 4);
  Record() += line + "\n";
}
CPLR_EXPORT void CPLR_shading_init(TCPLRHandle r, int id, int type) { Log("shading_init", r, id, type); }
CPLR_EXPORT void CPLR_shading_set_bBox(TCPLRHandle r, int id, int valid, double x0, double y0, double x1, double y1) {
  Log("shading_set_bBox", r, id, valid, x0, y0, x1, y1);
}
CPLR_EXPORT void CPLR_shading_set_background_color(TCPLRHandle r, int id, double red, double green, double blue) {
  Log("shading_set_background_color", r, id, red, green, blue);
}
CPLR_EXPORT void CPLR_shading_set_domain(TCPLRHandle r, int id, double a, double b, double c, double d) {
  Log("shading_set_domain", r, id, a, b, c, d);
}
CPLR_EXPORT void CPLR_shading_set_coords(TCPLRHandle r, int id, double a, double b, double c, double d, double e,
                                         double f) {
  Log("shading_set_coords", r, id, a, b, c, d, e, f);
}
CPLR_EXPORT void CPLR_shading_set_extend(TCPLRHandle r, int id, int start, int end) {
  Log("shading_set_extend", r, id, start, end);
}
CPLR_EXPORT void CPLR_shading_set_matrix(TCPLRHandle r, int id, double a, double b, double c, double d, double e,
                                         double f) {
  Log("shading_set_matrix", r, id, a, b, c, d, e, f);
}
CPLR_EXPORT void CPLR_shading_set_shading_matrix(TCPLRHandle r, int id, double a, double b, double c, double d,
                                                 double e, double f) {
  Log("shading_set_shading_matrix", r, id, a, b, c, d, e, f);
}
CPLR_EXPORT void CPLR_shading_set_function(TCPLRHandle r, int id, TCPLRShadingFunction function, void* context) {
  double red = -1, green = -1, blue = -1;
  const double inputs[1] = {0.5};
  // The shading function is evaluated once, for one input of 0.5. Its int return and the three
  // colour outputs are recorded; with no function, result is -1 and the colours stay -1.
  const int result = function ? function(context, inputs, 1, &red, &green, &blue) : -1;
  Log("shading_set_function", r, id, result, red, green, blue);
}
CPLR_EXPORT void CPLR_shading_set_color_components(TCPLRHandle r, int id, int n) {
  Log("shading_set_color_components", r, id, n);
}
CPLR_EXPORT void CPLR_shading_set_bitsPerCoordinate(TCPLRHandle r, int id, int n) {
  Log("shading_set_bitsPerCoordinate", r, id, n);
}
CPLR_EXPORT void CPLR_shading_set_bitsPerComponent(TCPLRHandle r, int id, int n) {
  Log("shading_set_bitsPerComponent", r, id, n);
}
CPLR_EXPORT void CPLR_shading_set_bitsPerFlag(TCPLRHandle r, int id, int n) { Log("shading_set_bitsPerFlag", r, id, n); }
CPLR_EXPORT void CPLR_shading_set_verticesPerRow(TCPLRHandle r, int id, int n) {
  Log("shading_set_verticesPerRow", r, id, n);
}
// The count comes before the values and each value goes through %g; a null array records the count
// alone, e.g. id 7, count 4 and null give "shading_set_decode ptr 7 4".
CPLR_EXPORT void CPLR_shading_set_decode(TCPLRHandle r, int id, const double* values, int count) {
  std::string line = "shading_set_decode";
  Put(line, r);
  Put(line, id);
  Put(line, count);
  for (int i = 0; values && i < count; ++i) Put(line, values[i]);
  Record() += line + "\n";
}
CPLR_EXPORT void CPLR_shading_set_buffer(TCPLRHandle r, int id, const uint8_t* data, int size) {
  std::string line = "shading_set_buffer";
  Put(line, r);
  Put(line, id);
  PutBytes(line, data, size);
  Record() += line + "\n";
}
CPLR_EXPORT void CPLR_draw_shading(TCPLRHandle r, int id) { Log("draw_shading", r, id); }
CPLR_EXPORT void CPLR_pattern_init(TCPLRHandle r, int id, int type) { Log("pattern_init", r, id, type); }
CPLR_EXPORT void CPLR_pattern_set_matrix(TCPLRHandle r, int id, double a, double b, double c, double d, double e,
                                         double f) {
  Log("pattern_set_matrix", r, id, a, b, c, d, e, f);
}
CPLR_EXPORT void CPLR_pattern_set_bBox(TCPLRHandle r, int id, int valid, double x0, double y0, double x1, double y1) {
  Log("pattern_set_bBox", r, id, valid, x0, y0, x1, y1);
}
CPLR_EXPORT void CPLR_pattern_set_stepX(TCPLRHandle r, int id, double v) { Log("pattern_set_stepX", r, id, v); }
CPLR_EXPORT void CPLR_pattern_set_stepY(TCPLRHandle r, int id, double v) { Log("pattern_set_stepY", r, id, v); }
CPLR_EXPORT void CPLR_pattern_set_tilingType(TCPLRHandle r, int id, int v) { Log("pattern_set_tilingType", r, id, v); }
CPLR_EXPORT void CPLR_pattern_set_paintType(TCPLRHandle r, int id, int v) { Log("pattern_set_paintType", r, id, v); }
CPLR_EXPORT void CPLR_pattern_set_tile_buffer(TCPLRHandle r, int id, const uint8_t* data, int size) {
  std::string line = "pattern_set_tile_buffer";
  Put(line, r);
  Put(line, id);
  PutBytes(line, data, size);
  Record() += line + "\n";
}
CPLR_EXPORT void CPLR_pattern_set_tile_size(TCPLRHandle r, int id, int w, int h) {
  Log("pattern_set_tile_size", r, id, w, h);
}
CPLR_EXPORT void CPLR_gState_init(TCPLRHandle r) { Log("gState_init", r); }
CPLR_EXPORT void CPLR_set_fill_rgba(TCPLRHandle r, int red, int green, int blue, int alpha) {
  Log("set_fill_rgba", r, red, green, blue, alpha);
}
CPLR_EXPORT void CPLR_set_stroke_rgba(TCPLRHandle r, int red, int green, int blue, int alpha) {
  Log("set_stroke_rgba", r, red, green, blue, alpha);
}
CPLR_EXPORT void CPLR_set_line_width(TCPLRHandle r, double w) { Log("set_line_width", r, w); }
CPLR_EXPORT void CPLR_set_line_cap(TCPLRHandle r, int v) { Log("set_line_cap", r, v); }
CPLR_EXPORT void CPLR_set_line_join(TCPLRHandle r, int v) { Log("set_line_join", r, v); }
// Count first, then each length, then the phase: lengths {3, 2} with phase 1 record "set_dash ptr
// 2 3 2 1"; with a null array only the count and the phase appear.
CPLR_EXPORT void CPLR_set_dash(TCPLRHandle r, const double* values, int count, double phase) {
  std::string line = "set_dash";
  Put(line, r);
  Put(line, count);
  for (int i = 0; values && i < count; ++i) Put(line, values[i]);
  Put(line, phase);
  Record() += line + "\n";
}
CPLR_EXPORT void CPLR_set_miter_limit(TCPLRHandle r, double v) { Log("set_miter_limit", r, v); }
CPLR_EXPORT void CPLR_set_fill_alpha(TCPLRHandle r, double v) { Log("set_fill_alpha", r, v); }
CPLR_EXPORT void CPLR_set_stroke_alpha(TCPLRHandle r, double v) { Log("set_stroke_alpha", r, v); }
CPLR_EXPORT void CPLR_set_operator(TCPLRHandle r, int v) { Log("set_operator", r, v); }
#ifndef CPLR_TEST_LACKING_ENTRY
// Defining CPLR_TEST_LACKING_ENTRY removes this export, and with it the signature checks below,
// giving a library that lacks one entry point.
CPLR_EXPORT void CPLR_set_fill_rule(TCPLRHandle r, int v) { Log("set_fill_rule", r, v); }

// Every entry point has the type the binding calls it through.
#define CPLR_TEST_CHECK(name, ...) \
  static_assert(std::is_same_v<decltype(&::name), std::type_identity_t<__VA_ARGS__>>, #name);
// The list macro hands over each entry point's name and the type the binding calls it through.
// static_assert compares the type of &::name with that type, so an entry point defined above with
// a different signature stops the build. The type arrives as __VA_ARGS__, so commas inside a
// function type survive.
CORVAN_CPLR_ENTRY_POINTS(CPLR_TEST_CHECK)
#undef CPLR_TEST_CHECK
#endif
