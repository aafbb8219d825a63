// Tables shared by the files of the font-constants unit.
#pragma once

#include <cstdint>

#include "CorvanPDFLibraryFontConst.h"

// One glyph of the Latin character set: its name, Unicode value and its codes
// in StandardEncoding, MacRomanEncoding, WinAnsiEncoding and PDFDocEncoding
// (-1 where the encoding lacks it).
struct TLatinGlyph {
  const char* Name;
  uint16_t Unicode;
  int16_t Codes[4];
};

// One glyph of the expert set with its MacExpertEncoding code.
struct TExpertGlyph {
  const char* Name;
  int16_t Code;
};

// In byte order of the names.
extern const TLatinGlyph LatinGlyphs[LatinGlyphCount];
extern const TExpertGlyph ExpertGlyphs[ExpertGlyphCount];
