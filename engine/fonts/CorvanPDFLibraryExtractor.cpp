// The simple text extractor.
#include "CorvanPDFLibraryExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Rtl.h"

namespace {

// NUL counts as white space here along with the usual PDF white-space characters.
bool IsWhite(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// White space and the delimiters ( / < [ ] end a bare token. ) > { and % do not.
bool EndsRun(char c) { return IsWhite(c) || c == '(' || c == '/' || c == '<' || c == '[' || c == ']'; }

// The next token from Pos (0-based); empty at the end.
std::string ExtractorNextToken(const std::string& text, size_t& pos) {
  // pos is 0-based, and it is left just past the token that is returned.
  const size_t n = text.size();
  while (pos < n && IsWhite(text[pos])) ++pos;
  if (pos >= n) return std::string();
  const size_t start = pos;
  const char c = text[pos];
  // A literal string keeps its parentheses, and nesting is counted. A backslash skips the
  // character after it. Without a matching close, the string runs to the end of the text.
  if (c == '(') {
    int64_t depth = 0;
    while (pos < n) {
      const char d = text[pos];
      if (d == '\\') {
        pos += 2;
        continue;
      }
      ++pos;
      if (d == '(') ++depth;
      if (d == ')' && --depth == 0) break;
    }
    // An escape at the end can step pos past n, so pos is clamped before the substring is taken.
    pos = std::min(pos, n);
    return text.substr(start, pos - start);
  }
  if (c == '<') {
    // The token runs to the first '>'. For example, "<</A 1>>" comes out as "<</A 1>" followed
    // later by ">" as a token of its own.
    const size_t close = text.find('>', pos);
    pos = close == std::string::npos ? n : close + 1;
    return text.substr(start, pos - start);
  }
  // A bracket, or the last character of the content, is a token of one character.
  if (c == '[' || c == ']' || pos + 1 == n) {
    ++pos;
    return text.substr(start, 1);
  }
  // The first character is always taken, even if it is a delimiter, so "/F1 12 Tf" gives "/F1".
  ++pos;
  while (pos < n && !EndsRun(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// Widens each byte to the code unit of the same value, as Latin-1.
std::u16string Ascii(const std::string& s) {
  std::u16string out;
  for (const char c : s) out += static_cast<char16_t>(static_cast<uint8_t>(c));
  return out;
}

bool EndsWithBreak(const std::u16string& s) { return s.size() >= 2 && s.compare(s.size() - 2, 2, u"\r\n") == 0; }

}  // namespace

// Holds the state of one ExtractText pass over one content string.
struct TPDFExtractor::TWalk {
  // 0 writes plain text; any other mode writes one listing line for each shown string. ExtractText
  // accepts only 0 and 2.
  int32_t Mode = 0;
  std::u16string Result;
  // Holds the last six tokens, which are the operands of the current operator. For "1 0 0 1 72 700
  // Tm", when Tm is handled, [0] is "700", [1] is "72" and [5] is "1".
  std::array<std::string, 6> History;  // [0] newest
  // X and Y are the text position, and LineX and LineY are the start of the current line. LastX
  // and LastY are the position after the previous token, which AppendBreaks compares against.
  double X = 0, Y = 0, LineX = 0, LineY = 0, LastX = 0, LastY = 0;
  // Scale comes from a uniform Tm and multiplies Tc, Tw, TL and the Td offsets. Tc and Tw are
  // stored already scaled.
  double Scale = 1.0, Leading = 0, FontSize = 12, Tc = 0, Tw = 0;
  // Widths are per one-byte code in thousandths of the font size. They stay 750 until a font is
  // selected.
  std::array<double, 256> Widths;
  std::array<std::u16string, 256> Unicode;
  // Tw is added only for this code, which SelectFont sets to a code whose Unicode text is a blank.
  int32_t SpaceCode = 32;
  double SpaceWidth = 280;
  // Holds the last decoded string operand until Tj, ' or " uses it.
  std::string Pending;
  // The Unicode text gathered from a TJ array, its blanks included.
  std::u16string ArrayText;
  // The x where the current TJ array started, used for its listing line.
  double ArrayX = 0;
  std::string FontName;
  bool FontSelected = false;
  const std::string* Content = nullptr;
  // The read position in *Content. ReadTextArray and SkipInlineImage move it forward as well as
  // the main loop.
  size_t Pos = 0;

  // Returns History[i] read as a number.
  double H(size_t i) const { return DecimalTextToFloat(History[i]); }
  void Append(const std::u16string& s) {
    if (Result.size() >= kMaxResultLength) return;
    // Stops at kMaxResultLength. For example, when Result is 3 units short of the cap, only the
    // first 3 units of s are added.
    Result.append(s, 0, kMaxResultLength - Result.size());
  }
};

TPDFExtractor::TPDFExtractor(TPDFObject* Resources, TPDFFontCollection* Fonts)
    : fonts_(Fonts), resources_(Resources), store_(Resources ? Resources->Owner() : nullptr) {}

TPDFExtractor::~TPDFExtractor() = default;

// When OnFindObject is set it decides alone. Otherwise a single indirect reference ('I') is
// followed once.
TPDFObject* TPDFExtractor::ResolveObject(TPDFObject* Obj) {
  if (OnFindObject) return OnFindObject(Obj);
  if (Obj && Obj->KindTag() == 'I') return static_cast<TPDFIndRef*>(Obj)->Resolve();
  return Obj;
}

std::string TPDFExtractor::BaseFontOf(const std::string& ResourceName) {
  // The two cache vectors run in parallel. A miss is cached as well, including an empty result.
  for (size_t i = 0; i < cacheNames_.size(); ++i)
    if (cacheNames_[i] == ResourceName) return cacheBaseFonts_[i];
  std::string baseFont;
  if (fontDict_) {
    TPDFObject* font = ResolveObject(fontDict_->FindValue(ResourceName, false));
    if (font && font->KindTag() == 'D') {
      TPDFObject* name = ResolveObject(static_cast<TPDFDictionary*>(font)->FindValue("BaseFont", false));
      if (name && name->KindTag() == 'N') baseFont = static_cast<TPDFName*>(name)->Value();
    }
  }
  cacheNames_.push_back(ResourceName);
  cacheBaseFonts_.push_back(baseFont);
  return baseFont;
}

// Only an indirect reference counts. A direct font dictionary gives nullptr, which SelectFont
// turns into an error.
TPDFObject* TPDFExtractor::FontRefOf(const std::string& ResourceName) {
  if (!fontDict_) return nullptr;
  TPDFObject* value = fontDict_->FindValue(ResourceName, false);
  return value && value->KindTag() == 'I' ? value : nullptr;
}

double TPDFExtractor::ShownTextWidth(const TWalk& W, const std::string& Shown) const {
  double sum = 0;
  for (char c : Shown) {
    const auto code = static_cast<uint8_t>(c);
    sum += W.Widths[code] + W.Tc + (code == W.SpaceCode ? W.Tw : 0);
  }
  // The width is the sum of (width + Tc, plus Tw for the blank code) times FontSize times Scale,
  // divided by 1000. For example, two codes of width 500 at size 12 and scale 1 give 12.
  return sum * W.FontSize * W.Scale / 1000;
}

std::u16string TPDFExtractor::ShownTextToUnicode(const TWalk& W, const std::string& Shown, bool Spaced) {
  // The caller's catch in ExtractText drops only this token when this throws.
  if (!W.FontSelected || !fonts_) throw EInvalidOperation("Text shown before a font was selected");
  std::u16string text, unit;
  bool first = true;
  auto append = [&] {
    // Spaced: a blank between the characters of consecutive codes.
    if (Spaced && !first) text += u' ';
    first = false;
    text += unit;
  };
  // For a composite font, the codes and their lengths come from StringToCodes. For any other font,
  // each byte is a code.
  if (fonts_->CurrentFont && fonts_->CurrentFont->Composite) {
    std::vector<uint32_t> codes;
    std::vector<uint8_t> lengths;
    fonts_->StringToCodes(Shown, codes, &lengths);
    const TPDFFontCollectionData& font = *fonts_->CurrentFont;
    for (size_t k = 0; k < codes.size(); ++k) {
      const uint32_t code = codes[k];
      // Without a ToUnicode map the text comes from the CID.
      int32_t cid = -1;
      // The CID is used only when the font has no ToUnicode entries but does have an encoding
      // CMap. Otherwise the code itself is looked up.
      if (font.ToUnicodeEntries.empty() && font.EncodingCMapIndex != -1)
        cid = fonts_->MapCodeThroughCMap(font.EncodingCMapIndex, code, k < lengths.size() ? lengths[k] : 0);
      fonts_->CodeToUnicode(cid != -1 ? cid : static_cast<int32_t>(code), unit);
      append();
    }
  } else {
    for (char c : Shown) {
      fonts_->CodeToUnicode(static_cast<uint8_t>(c), unit);
      append();
    }
  }
  return text;
}

void TPDFExtractor::AppendListing(TWalk& W, double X, double Y, const std::u16string& Unicode) {
  // Writes x, y, colour and size with two decimals, then the quoted font name and the quoted text,
  // ending in CRLF.
  std::u16string line = Ascii(FormatPDFNumber(X, 2) + "," + FormatPDFNumber(Y, 2) + "," + colorText_ + "," +
                              FormatPDFNumber(W.FontSize, 2) + ",\"");
  line.pop_back();  // the opening quote: the field writes its own
  AppendQuotedField(line, Ascii(W.FontName));
  line += u',';
  // The text is put into LogicalOrder before it is quoted.
  AppendQuotedField(line, LogicalOrder(Unicode));
  line += u"\r\n";
  W.Append(line);
}

void TPDFExtractor::AppendBreaks(TWalk& W, bool EndedWithBreak) {
  // Breaks are added only in plain-text mode, and only when the result does not already end in a
  // line break.
  if (W.Mode != 0 || EndedWithBreak) return;
  // A horizontal jump of at least half a blank adds a space. With SpaceWidth 280, size 12 and
  // scale 1, that is 1.68 units.
  if (std::fabs(W.X - W.LastX) >= W.SpaceWidth / 2 * W.Scale * W.FontSize / 1000) W.Append(u" ");
  const double dy = std::fabs(W.Y - W.LastY);
  // At size 12 and scale 1, a vertical move of 10.2 or more gives one line break, and a move of
  // 20.4 or more gives two.
  if (dy >= W.FontSize * W.Scale * 1.7 / 2) W.Append(u"\r\n");
  if (dy >= W.FontSize * W.Scale * 1.7) W.Append(u"\r\n");
}

// "[": the strings and adjustments of a TJ array up to "]", gathered as
// text while x moves past them.
void TPDFExtractor::ReadTextArray(TWalk& W) {
  W.ArrayX = W.X;
  for (;;) {
    const std::string item = ExtractorNextToken(*W.Content, W.Pos);
    if (item.empty() || item == "]") break;
    if (item[0] == '(' || item[0] == '<') {
      const std::string shown =
          item[0] == '(' ? TPDFStructure::DecodeLiteralString(item) : TPDFStructure::DecodeHexString(item);
      // Wide character spacing shows as a blank between characters; the
      // blank goes in as text, so codes of two bytes stay whole.
      const bool spaced = W.Tc > W.SpaceWidth * W.Scale * W.FontSize / 1000;
      // The cap is checked before each piece, so the last piece may go past it.
      if (W.FontSelected && W.ArrayText.size() < kMaxResultLength)
        W.ArrayText += ShownTextToUnicode(W, shown, spaced);
      W.X += ShownTextWidth(W, shown);
    } else if (IsDecimalText(item)) {
      const double n = DecimalTextToFloat(item);
      // A positive number moves x left. For example, -250 at size 12 and scale 1 adds 3 to X.
      W.X += n * W.Scale * W.FontSize / -1000;
      // A gap wider than half a blank adds one. For example, -250 against SpaceWidth 280 gives 250
      // > 140, so a blank is added.
      if (-n > W.SpaceWidth / 2 && W.ArrayText.size() < kMaxResultLength) W.ArrayText += u' ';
    }
  }
}

// "Tf": the font, its widths and Unicode texts, the size and the code (and
// width) of its blank.
void TPDFExtractor::SelectFont(TWalk& W) {
  // Tf's operands are the name in History[1] and the size in History[0].
  std::string name = W.History[1];
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  // The base font is looked up only in listing mode, where it is written out.
  if (W.Mode == 2) W.FontName = BaseFontOf(name);
  TPDFObject* ref = FontRefOf(name);
  if (!ref || !fonts_) throw EInvalidOperation("Font resource is not an indirect reference");
  fonts_->SelectFontByRef(static_cast<TPDFIndRef*>(ref));
  if (!fonts_->CurrentFont) throw EInvalidOperation("Font cannot be selected");
  W.FontSelected = true;
  W.Widths = fonts_->CurrentFont->CodeWidths;
  // A Type 3 font's widths are in its glyph space: in thousandths of text
  // space through its font matrix, as the drawing measures them.
  if (const auto* type3 = dynamic_cast<const TPDFType3Rasterizer*>(fonts_->CurrentFont->Rasterizer.get())) {
    // For example, a matrix A of 0.001 leaves the widths as they are, and 0.01 multiplies them by
    // 10.
    const double scale = type3->FontMatrix.A * 1000;
    if (std::isfinite(scale) && scale != 0)
      for (double& width : W.Widths) width *= scale;
  }
  W.Unicode = fonts_->CurrentFont->UnicodeTable;
  // A size that is not a number falls back to 12.
  W.FontSize = IsDecimalText(W.History[0]) ? W.H(0) : 12;
  W.SpaceCode = 32;
  // When code 32 is not a blank, the lowest code whose text is a blank is used instead.
  if (W.Unicode[32] != u" ") {
    for (int32_t code = 0; code < 256; ++code)
      if (W.Unicode[static_cast<size_t>(code)] == u" ") {
        W.SpaceCode = code;
        break;
      }
  }
  W.SpaceWidth = 280;
  if (W.Unicode[static_cast<size_t>(W.SpaceCode)] == u" ") {
    const double width = W.Widths[static_cast<size_t>(W.SpaceCode)];
    // 750 is the fill value for codes without a width, so it is treated as unknown and gives 280.
    W.SpaceWidth = width == 750 ? 280 : width;
  }
}

// "ID": the read position moves past the inline image's data.
void TPDFExtractor::SkipInlineImage(TWalk& W) {
  // The data ends at an "EI" that stands as a token of its own: followed
  // by white space, a delimiter or the end of the content.
  size_t at = W.Pos;
  for (;;) {
    at = W.Content->find("EI", at);
    // An "EI" in the last two characters, or no "EI" at all, ends the search.
    if (at == std::string::npos || at + 2 >= W.Content->size()) break;
    const char next = (*W.Content)[at + 2];
    if (std::strchr(" \t\r\n\f/[]<>()%", next) != nullptr || next == '\0') break;
    ++at;
  }
  // Pos is left on the "EI", which is then read as the next token. Without one, Pos goes to the
  // end of the content.
  W.Pos = at == std::string::npos ? W.Content->size() : at;
}

void TPDFExtractor::HandleToken(TWalk& W, const std::string& T) {
  // The token is never empty, because ExtractText stops on an empty token.
  const char first = T[0];
  if (first == '(') {
    W.Pending = TPDFStructure::DecodeLiteralString(T);
    return;
  }
  if (first == '<') {
    W.Pending = TPDFStructure::DecodeHexString(T);
    return;
  }
  if (T == "[") return ReadTextArray(W);
  if (T == "rg") {
    // The packed colour value (red + green * 256 + blue * 65536) in hex,
    // so blue stands first; type 2 listings have always written it so.
    const int64_t r = Round(W.H(2) * 255), g = Round(W.H(1) * 255), b = Round(W.H(0) * 255);
    colorText_ = "#" + IntegerToHexText(b * 65536 + g * 256 + r, 6);
    return;
  }
  if (T == "g") {
    const int64_t v = Round(W.H(0) * 255);
    // A grey level puts the same value in all three channels.
    colorText_ = "#" + IntegerToHexText(v * 65536 + v * 256 + v, 6);
    return;
  }
  if (T == "BT") {
    // Only the line start is reset. X and Y keep their values until Tm or Td.
    W.LineX = W.LineY = 0;
    return;
  }
  if (T == "Tf") return SelectFont(W);
  if (T == "TJ") {
    const std::u16string shown = std::move(W.ArrayText);
    W.ArrayText.clear();
    if (W.Mode == 0)
      W.Append(shown);
    else
      AppendListing(W, W.ArrayX, W.Y, shown);
    return;
  }
  const bool quote = T == "'" || T == "\"";
  // A quote operator starts a new line in plain text unless one has just ended, and then shows
  // Pending as Tj does.
  if (quote && W.Mode == 0 && !EndsWithBreak(W.Result)) W.Append(u"\r\n");
  if (quote || T == "Tj") {
    const std::string shown = std::move(W.Pending);
    W.Pending.clear();
    if (W.Mode == 0)
      W.Append(ShownTextToUnicode(W, shown));
    else
      AppendListing(W, W.X, W.Y, ShownTextToUnicode(W, shown));
    // X moves past the shown string in both modes.
    W.X += ShownTextWidth(W, shown);
    return;
  }
  if (T == "TL") {
    W.Leading = W.H(0) * W.Scale;
    return;
  }
  if (T == "Tw") {
    W.Tw = W.H(0) * W.Scale;
    return;
  }
  if (T == "Tc") {
    W.Tc = W.H(0) * W.Scale;
    return;
  }
  if (T == "Tm") {
    const bool ended = EndsWithBreak(W.Result);
    // Scale changes only when b and c are "0" and a equals d as text. For example, "2 0 0 2 100
    // 500 Tm" gives Scale 2, X 100 and Y 500.
    if (W.History[4] == "0" && W.History[3] == "0" && W.History[5] == W.History[2])
      W.Scale = IsDecimalText(W.History[5]) ? W.H(5) : 1.0;
    // The e and f operands are used as the position without scaling.
    W.X = W.H(1);
    W.Y = W.H(0);
    W.LineX = W.X;
    W.LineY = W.Y;
    AppendBreaks(W, ended);
    return;
  }
  if (T == "Td" || T == "TD") {
    // Taken before the move, so AppendBreaks knows whether a break already ended the text.
    const bool ended = EndsWithBreak(W.Result);
    const double tx = W.H(1), ty = W.H(0);
    // The offset is scaled and added to the line start. For example, a line start of (100, 700)
    // with "0 -14 Td" at scale 1 gives Y 686.
    W.X = tx * W.Scale + W.LineX;
    W.Y = ty * W.Scale + W.LineY;
    W.LineX = W.X;
    W.LineY = W.Y;
    AppendBreaks(W, ended);
    // For example, "0 -14 TD" sets Leading to 14.
    if (T == "TD") W.Leading = IsDecimalText(W.History[0]) ? -ty * W.Scale : 0;
    return;
  }
  if (T == "T*") {
    W.X = W.LineX;
    // Moves down by the leading. Plain-text mode always writes a line break here.
    W.Y -= W.Leading;
    if (W.Mode == 0) W.Append(u"\r\n");
    W.LineY = W.Y;
    return;
  }
  if (T == "ID") SkipInlineImage(W);
}

void TPDFExtractor::ExtractText(const std::string& Content, int32_t Mode, std::u16string& Text) {
  Text.clear();
  // Missing resources or a mode other than 0 or 2 leave Text empty.
  if (!resources_ || (Mode != 0 && Mode != 2)) return;
  TPDFObject* resources = ResolveObject(resources_);
  if (!resources || resources->KindTag() != 'D') return;
  TPDFObject* fonts = ResolveObject(static_cast<TPDFDictionary*>(resources)->FindValue("Font", false));
  fontDict_ = fonts && fonts->KindTag() == 'D' ? static_cast<TPDFDictionary*>(fonts) : nullptr;
  // Until a Tf selects a font, codes map to the text of the standard encoding's glyph names.
  BuildEncodingNames(StandardEncodingNumber, glyphNames_);

  TWalk W;
  W.Mode = Mode;
  W.Content = &Content;
  W.Widths.fill(750);
  TGlyphUnicodeTable chars{};
  GlyphNamesToUnicode(glyphNames_, chars);
  for (size_t i = 0; i < 256; ++i) W.Unicode[i] = std::u16string(1, chars[i]);

  for (;;) {
    const std::string token = ExtractorNextToken(Content, W.Pos);
    if (token.empty()) break;
    try {
      // A token that fails, such as a string shown before any font, loses only its own effect. The
      // position and history updates below still run.
      HandleToken(W, token);
    } catch (const std::exception&) {
      // The token loses only its own effect.
    }
    // Recorded after every token, so AppendBreaks compares against the position before the current
    // operator.
    W.LastX = W.X;
    W.LastY = W.Y;
    // Shifts the history down by one, dropping the oldest token, and puts the newest token at [0].
    for (size_t i = W.History.size() - 1; i > 0; --i) W.History[i] = std::move(W.History[i - 1]);
    W.History[0] = token;
  }

  // Replacing until nothing is left to replace: a new match can only end
  // where the last one was cut, so one pass with the output as a stack does.
  auto collapse = [](const std::u16string& in, const std::u16string& pattern, size_t cut) {
    std::u16string out;
    out.reserve(in.size());
    for (char16_t c : in) {
      out += c;
      if (out.size() >= pattern.size() && out.compare(out.size() - pattern.size(), pattern.size(), pattern) == 0)
        out.erase(out.size() - pattern.size(), cut);
    }
    return out;
  };
  std::u16string r = collapse(W.Result, u"\r\n \r\n", 3);
  r = collapse(r, u"\r\n\r\n\r\n", 4);
  // NUL units become blanks.
  for (char16_t& c : r)
    if (c == u'\0') c = u' ';
  // Each line of plain text in reading order.
  if (Mode == 0) {
    std::u16string lines;
    lines.reserve(r.size());
    for (size_t start = 0;;) {
      const size_t end = std::min(r.find(u"\r\n", start), r.size());
      lines += LogicalOrder(r.substr(start, end - start));
      if (end == r.size()) break;
      lines += u"\r\n";
      start = end + 2;
    }
    r = std::move(lines);
  }
  // Surrounding spaces are trimmed last, after collapsing and reordering.
  Text = TrimWideSpaces(r);
}
