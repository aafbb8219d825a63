// Glyph outlines made into an OpenType font program (CFF outlines) held in
// memory, for a device that draws text in fonts: each outline becomes one
// glyph, named after the text it stands for, so that a document written
// from the drawing holds the outline once and its text can be read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GdiPlusFlat.h"

// One glyph: its outline (GDI+ points and point types, in ems, y downwards,
// relative to the glyph's origin, filled by the winding rule), the text it
// stands for and its advance in ems.
struct TGlyphFontGlyph {
  std::vector<GpPointF> Points;
  std::vector<uint8_t> Types;
  std::u16string Text;
  double Advance = 0;
};

// The most glyphs one program holds (glyph 0, the empty .notdef, besides),
// the most points of one outline, and the farthest a point may lie from
// the glyph's origin, in ems.
constexpr size_t kGlyphFontMaxGlyphs = 4096;
constexpr size_t kGlyphFontMaxPoints = size_t{1} << 16;
constexpr double kGlyphFontMaxReach = 16;
// The most points of all outlines of one program.
constexpr size_t kGlyphFontMaxProgramPoints = size_t{1} << 20;
// The most code points of a glyph's text its name spells.
constexpr size_t kGlyphFontMaxTextPoints = 12;

// Whether the outline can be a glyph of a program: its points and types
// agree, each figure is whole and every point lies within reach.
bool GlyphFontOutlineFits(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types);

// The program holding the glyphs (1 .. kGlyphFontMaxGlyphs of them, each
// one that fits), glyph i + 1 being Glyphs[i], in a family of the name
// given (ASCII letters and digits); empty when it cannot be made.
std::string BuildGlyphFont(const std::vector<TGlyphFontGlyph>& Glyphs, const std::string& Family);

// The name of a glyph standing for Text, unique by its number: uniXXXX for
// each character of the Basic Multilingual Plane and uXXXXX for others,
// joined by underscores, then ".Number"; glyphNumber when there is no text
// (or more than kGlyphFontMaxTextPoints characters or a lone surrogate).
std::string GlyphFontGlyphName(const std::u16string& Text, uint32_t Number);
