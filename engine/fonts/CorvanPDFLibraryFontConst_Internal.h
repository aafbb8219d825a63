// Tables shared by the files of the font-constants unit.
#pragma once

#include <cstdint>

#include "CorvanPDFLibraryFontConst.h"

// One glyph of the Latin character set: its name, Unicode value and its codes
// in StandardEncoding, MacRomanEncoding, WinAnsiEncoding and PDFDocEncoding
// (-1 where the encoding lacks it). The names lie in the rows themselves, so
// the tables hold no pointers and the loader has nothing to fix up in them;
// a name longer than its array does not compile.
struct TLatinGlyph {
  char Name[15];  // the longest name, "guillemotright", and its zero
  uint16_t Unicode;
  int16_t Codes[4];
};

// One glyph of the expert set with its MacExpertEncoding code.
struct TExpertGlyph {
  char Name[20];  // the longest name, "threequartersemdash", and its zero
  int16_t Code;
};

// In byte order of the names.
extern const TLatinGlyph LatinGlyphs[LatinGlyphCount];
extern const TExpertGlyph ExpertGlyphs[ExpertGlyphCount];
