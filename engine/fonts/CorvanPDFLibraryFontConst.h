// Fixed knowledge about simple fonts: the glyph names of the Latin, expert
// and Symbol character sets with their codes in the built-in encodings, the
// widths and metrics of the fourteen standard fonts, glyph name <-> Unicode
// through the glyph list, the Dingbats stand-in font, and the installed font
// families per character set.
//
// Everything is process-wide and read-only once built (on first use), apart
// from the family cache. Look-ups never raise for unknown input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TPDFArray;
class TOrvelPDFStringList;

// The glyph name of every code of a simple font.
using TGlyphNameTable = std::array<std::string, 256>;
using TGlyphUnicodeTable = std::array<char16_t, 256>;
using TGlyphWidthTable = std::array<double, 256>;

// Built-in encoding numbers.
enum : uint8_t {
  StandardEncodingNumber = 0,
  MacRomanEncodingNumber = 1,
  WinAnsiEncodingNumber = 2,
  PDFDocEncodingNumber = 3,
  MacExpertEncodingNumber = 4,
  SymbolEncodingNumber = 5,
};

// Standard font numbers 1 to 14: Courier, Courier-Bold, Courier-BoldOblique,
// Courier-Oblique, Helvetica, Helvetica-Bold, Helvetica-BoldOblique,
// Helvetica-Oblique, Times-Roman, Times-Bold, Times-Italic, Times-BoldItalic,
// Symbol, ZapfDingbats.
constexpr int32_t StandardFontCount = 14;
constexpr int32_t LatinGlyphCount = 229;
constexpr int32_t ExpertGlyphCount = 93;
constexpr int32_t SymbolGlyphCount = 189;
constexpr int32_t ZapfDingbatsWidthCount = 223;  // codes 32 to 254
constexpr int32_t SubstituteCIDCount = 355;
// The width given to a glyph a standard font does not have.
constexpr double MissingStandardWidth = 750;

// Metrics of one standard font, in thousandths of an em.
struct TStandardFontMetrics {
  int32_t BBox[4] = {};  // left, bottom, right, top
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t CapHeight = 0;
  int32_t XHeight = 0;
  double ItalicAngle = 0;
};

// Glyph name of every code of a built-in encoding (0 to 5); any other number
// gives ".notdef" everywhere.
void BuildEncodingNames(uint8_t Encoding, TGlyphNameTable& Names);
// Empties all names; for encoding 5 each Symbol glyph's code gets "U+" and
// its Unicode value as four upper-case hex digits.
void BuildSymbolUnicodeNames(uint8_t Encoding, TGlyphNameTable& Names);
// Applies a /Differences array: a number sets the running code, a name is
// stored at the running code (when 0..255) and advances it; other items are
// skipped. A null array changes nothing.
void ApplyDifferences(TGlyphNameTable& Names, const TPDFArray* Differences);
// GlyphNameToUnicode of every name (0 where unknown).
void GlyphNamesToUnicode(const TGlyphNameTable& Names, TGlyphUnicodeTable& Chars);
// How many tables of names GlyphNamesToUnicode looked up name by name (a
// table it had looked up lately is taken from what it kept).
int64_t GlyphNameTablesLookedUp();
// The glyph list's value of Name (or, for a name of TeX's math and symbol
// fonts that the list lacks, the character it draws), the number of a "C" + digits name, the
// character of a "uni" + four hex digits or "u" + four to six hex digits
// name (when it is one UTF-16 unit), else 0.
uint16_t GlyphNameToUnicode(std::string_view Name);
// The character a glyph name of the ZapfDingbats font ("a1" ... "a206")
// draws, for the text of that font only (other fonts name their own glyphs
// so); 0 for other names.
uint16_t DingbatGlyphToUnicode(std::string_view Name);
// The text a glyph name stands for: GlyphNameToUnicode's character, all the
// characters of a "uni" name with several groups or of a "u" name beyond
// 16 bits, or for a suffixed name ("a.sc") and a ligature name ("f_f_i")
// the texts of its parts; empty when a part is unknown.
std::u16string GlyphNameToText(std::string_view Name);
// The letters of a Latin ligature character (U+FB00 to U+FB06), empty for
// any other character.
std::u16string LigatureLetters(char16_t Ligature);
// The first Latin name with that Unicode value, else the first Symbol name;
// Name is left as it was when neither has it.
void UnicodeToGlyphName(uint16_t Unicode, std::string& Name);
// 1-based position of Name among the Latin names (case-sensitive), 0 when
// absent.
int32_t LatinGlyphIndex(std::string_view Name);
// Widths of a standard font (1 to 14) by the glyph names of the codes; a name
// the font lacks gets 750. ZapfDingbats sets codes 32 to 254 whatever the
// names. Any other number changes nothing.
void GetStandardFontWidths(int32_t FontNumber, const TGlyphNameTable& Names, TGlyphWidthTable& Widths);
// The ZapfDingbats width of a code 32..254, 0 outside.
int32_t ZapfDingbatsWidth(int32_t Code);
// Metrics of a standard font 1 to 14; null for any other number.
const TStandardFontMetrics* StandardFontMetrics(int32_t FontNumber);
// Unicode value of a CID 0..354 of an Adobe-Identity font drawn without its
// program; -1 for none and for CIDs out of range.
int32_t SubstituteCIDUnicode(int32_t CID);
// The installed family names of a character set, sorted; enumerated on the
// first request and owned by this unit.
TOrvelPDFStringList* InstalledFontFamilies(int32_t CharSet);
