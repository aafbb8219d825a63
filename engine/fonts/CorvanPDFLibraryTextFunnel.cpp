#include "CorvanPDFLibraryTextFunnel.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "CorvanPDFLibraryExtra.h"

namespace {

// A gap between a block and the piece that follows it of this share of the
// join distance (the font size, with the default gap factor) or more is a
// word break, however the line was set: tightly justified lines leave about
// a tenth of the font size between words.
constexpr double WordBreakShare = 0.1;
// Rows of the line table, one per point from the top of the page.
constexpr int32_t LineTableRows = 10000;
// Blocks taller than this open no line.
constexpr int32_t MaxLineOpenerHeight = 175;
// Budgets of the layout text: characters per line, the deepest grid row and
// the whole text. Pages and grids of any real document stay far below them;
// beyond them characters, empty rows and further lines are left out.
constexpr int64_t MaxLayoutLineLength = 16384;
constexpr int64_t MaxLayoutRow = 100000;
constexpr size_t MaxLayoutTextLength = size_t{1} << 26;

TPDFPoint Map(const TPDFMatrix& m, double x, double y) {
  return {m.A * x + m.C * y + m.E, m.B * x + m.D * y + m.F};
}

bool Finite(const TPDFPoint& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// Nearest integer, halves to even, saturated to a range that later integer
// arithmetic cannot overflow; NaN gives 0.
int64_t RoundSaturated(double v, int64_t limit) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  if (r >= static_cast<double>(limit)) return limit;
  if (r <= -static_cast<double>(limit)) return -limit;
  return static_cast<int64_t>(r);
}

int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void AppendBytes(std::u16string& out, const std::string& bytes) {
  for (unsigned char c : bytes) out += static_cast<char16_t>(c);
}

void AppendAscii(std::u16string& out, const std::string& ascii) {
  for (char c : ascii) out += static_cast<char16_t>(c);
}

void AppendNumber(std::u16string& out, double value, int32_t decimals) {
  AppendAscii(out, FormatPDFNumber(value, decimals));
}

// Letters with one accent: (base letter, combining accent, the letter that
// holds both), sorted by base and accent.
struct TAccented {
  char16_t Base, Mark, Letter;
};
constexpr TAccented kAccented[] = {
    {0x0041, 0x0300, 0x00C0},
    {0x0041, 0x0301, 0x00C1},
    {0x0041, 0x0302, 0x00C2},
    {0x0041, 0x0303, 0x00C3},
    {0x0041, 0x0304, 0x0100},
    {0x0041, 0x0306, 0x0102},
    {0x0041, 0x0307, 0x0226},
    {0x0041, 0x0308, 0x00C4},
    {0x0041, 0x030A, 0x00C5},
    {0x0041, 0x030C, 0x01CD},
    {0x0041, 0x0328, 0x0104},
    {0x0042, 0x0307, 0x1E02},
    {0x0043, 0x0301, 0x0106},
    {0x0043, 0x0302, 0x0108},
    {0x0043, 0x0307, 0x010A},
    {0x0043, 0x030C, 0x010C},
    {0x0043, 0x0327, 0x00C7},
    {0x0044, 0x0307, 0x1E0A},
    {0x0044, 0x030C, 0x010E},
    {0x0044, 0x0327, 0x1E10},
    {0x0045, 0x0300, 0x00C8},
    {0x0045, 0x0301, 0x00C9},
    {0x0045, 0x0302, 0x00CA},
    {0x0045, 0x0303, 0x1EBC},
    {0x0045, 0x0304, 0x0112},
    {0x0045, 0x0306, 0x0114},
    {0x0045, 0x0307, 0x0116},
    {0x0045, 0x0308, 0x00CB},
    {0x0045, 0x030C, 0x011A},
    {0x0045, 0x0327, 0x0228},
    {0x0045, 0x0328, 0x0118},
    {0x0046, 0x0307, 0x1E1E},
    {0x0047, 0x0301, 0x01F4},
    {0x0047, 0x0302, 0x011C},
    {0x0047, 0x0304, 0x1E20},
    {0x0047, 0x0306, 0x011E},
    {0x0047, 0x0307, 0x0120},
    {0x0047, 0x030C, 0x01E6},
    {0x0047, 0x0327, 0x0122},
    {0x0048, 0x0302, 0x0124},
    {0x0048, 0x0307, 0x1E22},
    {0x0048, 0x0308, 0x1E26},
    {0x0048, 0x030C, 0x021E},
    {0x0048, 0x0327, 0x1E28},
    {0x0049, 0x0300, 0x00CC},
    {0x0049, 0x0301, 0x00CD},
    {0x0049, 0x0302, 0x00CE},
    {0x0049, 0x0303, 0x0128},
    {0x0049, 0x0304, 0x012A},
    {0x0049, 0x0306, 0x012C},
    {0x0049, 0x0307, 0x0130},
    {0x0049, 0x0308, 0x00CF},
    {0x0049, 0x030C, 0x01CF},
    {0x0049, 0x0328, 0x012E},
    {0x004A, 0x0302, 0x0134},
    {0x004B, 0x0301, 0x1E30},
    {0x004B, 0x030C, 0x01E8},
    {0x004B, 0x0327, 0x0136},
    {0x004C, 0x0301, 0x0139},
    {0x004C, 0x030C, 0x013D},
    {0x004C, 0x0327, 0x013B},
    {0x004D, 0x0301, 0x1E3E},
    {0x004D, 0x0307, 0x1E40},
    {0x004E, 0x0300, 0x01F8},
    {0x004E, 0x0301, 0x0143},
    {0x004E, 0x0303, 0x00D1},
    {0x004E, 0x0307, 0x1E44},
    {0x004E, 0x030C, 0x0147},
    {0x004E, 0x0327, 0x0145},
    {0x004F, 0x0300, 0x00D2},
    {0x004F, 0x0301, 0x00D3},
    {0x004F, 0x0302, 0x00D4},
    {0x004F, 0x0303, 0x00D5},
    {0x004F, 0x0304, 0x014C},
    {0x004F, 0x0306, 0x014E},
    {0x004F, 0x0307, 0x022E},
    {0x004F, 0x0308, 0x00D6},
    {0x004F, 0x030B, 0x0150},
    {0x004F, 0x030C, 0x01D1},
    {0x004F, 0x0328, 0x01EA},
    {0x0050, 0x0301, 0x1E54},
    {0x0050, 0x0307, 0x1E56},
    {0x0052, 0x0301, 0x0154},
    {0x0052, 0x0307, 0x1E58},
    {0x0052, 0x030C, 0x0158},
    {0x0052, 0x0327, 0x0156},
    {0x0053, 0x0301, 0x015A},
    {0x0053, 0x0302, 0x015C},
    {0x0053, 0x0307, 0x1E60},
    {0x0053, 0x030C, 0x0160},
    {0x0053, 0x0327, 0x015E},
    {0x0054, 0x0307, 0x1E6A},
    {0x0054, 0x030C, 0x0164},
    {0x0054, 0x0327, 0x0162},
    {0x0055, 0x0300, 0x00D9},
    {0x0055, 0x0301, 0x00DA},
    {0x0055, 0x0302, 0x00DB},
    {0x0055, 0x0303, 0x0168},
    {0x0055, 0x0304, 0x016A},
    {0x0055, 0x0306, 0x016C},
    {0x0055, 0x0308, 0x00DC},
    {0x0055, 0x030A, 0x016E},
    {0x0055, 0x030B, 0x0170},
    {0x0055, 0x030C, 0x01D3},
    {0x0055, 0x0328, 0x0172},
    {0x0056, 0x0303, 0x1E7C},
    {0x0057, 0x0300, 0x1E80},
    {0x0057, 0x0301, 0x1E82},
    {0x0057, 0x0302, 0x0174},
    {0x0057, 0x0307, 0x1E86},
    {0x0057, 0x0308, 0x1E84},
    {0x0058, 0x0307, 0x1E8A},
    {0x0058, 0x0308, 0x1E8C},
    {0x0059, 0x0300, 0x1EF2},
    {0x0059, 0x0301, 0x00DD},
    {0x0059, 0x0302, 0x0176},
    {0x0059, 0x0303, 0x1EF8},
    {0x0059, 0x0304, 0x0232},
    {0x0059, 0x0307, 0x1E8E},
    {0x0059, 0x0308, 0x0178},
    {0x005A, 0x0301, 0x0179},
    {0x005A, 0x0302, 0x1E90},
    {0x005A, 0x0307, 0x017B},
    {0x005A, 0x030C, 0x017D},
    {0x0061, 0x0300, 0x00E0},
    {0x0061, 0x0301, 0x00E1},
    {0x0061, 0x0302, 0x00E2},
    {0x0061, 0x0303, 0x00E3},
    {0x0061, 0x0304, 0x0101},
    {0x0061, 0x0306, 0x0103},
    {0x0061, 0x0307, 0x0227},
    {0x0061, 0x0308, 0x00E4},
    {0x0061, 0x030A, 0x00E5},
    {0x0061, 0x030C, 0x01CE},
    {0x0061, 0x0328, 0x0105},
    {0x0062, 0x0307, 0x1E03},
    {0x0063, 0x0301, 0x0107},
    {0x0063, 0x0302, 0x0109},
    {0x0063, 0x0307, 0x010B},
    {0x0063, 0x030C, 0x010D},
    {0x0063, 0x0327, 0x00E7},
    {0x0064, 0x0307, 0x1E0B},
    {0x0064, 0x030C, 0x010F},
    {0x0064, 0x0327, 0x1E11},
    {0x0065, 0x0300, 0x00E8},
    {0x0065, 0x0301, 0x00E9},
    {0x0065, 0x0302, 0x00EA},
    {0x0065, 0x0303, 0x1EBD},
    {0x0065, 0x0304, 0x0113},
    {0x0065, 0x0306, 0x0115},
    {0x0065, 0x0307, 0x0117},
    {0x0065, 0x0308, 0x00EB},
    {0x0065, 0x030C, 0x011B},
    {0x0065, 0x0327, 0x0229},
    {0x0065, 0x0328, 0x0119},
    {0x0066, 0x0307, 0x1E1F},
    {0x0067, 0x0301, 0x01F5},
    {0x0067, 0x0302, 0x011D},
    {0x0067, 0x0304, 0x1E21},
    {0x0067, 0x0306, 0x011F},
    {0x0067, 0x0307, 0x0121},
    {0x0067, 0x030C, 0x01E7},
    {0x0067, 0x0327, 0x0123},
    {0x0068, 0x0302, 0x0125},
    {0x0068, 0x0307, 0x1E23},
    {0x0068, 0x0308, 0x1E27},
    {0x0068, 0x030C, 0x021F},
    {0x0068, 0x0327, 0x1E29},
    {0x0069, 0x0300, 0x00EC},
    {0x0069, 0x0301, 0x00ED},
    {0x0069, 0x0302, 0x00EE},
    {0x0069, 0x0303, 0x0129},
    {0x0069, 0x0304, 0x012B},
    {0x0069, 0x0306, 0x012D},
    {0x0069, 0x0308, 0x00EF},
    {0x0069, 0x030C, 0x01D0},
    {0x0069, 0x0328, 0x012F},
    {0x006A, 0x0302, 0x0135},
    {0x006A, 0x030C, 0x01F0},
    {0x006B, 0x0301, 0x1E31},
    {0x006B, 0x030C, 0x01E9},
    {0x006B, 0x0327, 0x0137},
    {0x006C, 0x0301, 0x013A},
    {0x006C, 0x030C, 0x013E},
    {0x006C, 0x0327, 0x013C},
    {0x006D, 0x0301, 0x1E3F},
    {0x006D, 0x0307, 0x1E41},
    {0x006E, 0x0300, 0x01F9},
    {0x006E, 0x0301, 0x0144},
    {0x006E, 0x0303, 0x00F1},
    {0x006E, 0x0307, 0x1E45},
    {0x006E, 0x030C, 0x0148},
    {0x006E, 0x0327, 0x0146},
    {0x006F, 0x0300, 0x00F2},
    {0x006F, 0x0301, 0x00F3},
    {0x006F, 0x0302, 0x00F4},
    {0x006F, 0x0303, 0x00F5},
    {0x006F, 0x0304, 0x014D},
    {0x006F, 0x0306, 0x014F},
    {0x006F, 0x0307, 0x022F},
    {0x006F, 0x0308, 0x00F6},
    {0x006F, 0x030B, 0x0151},
    {0x006F, 0x030C, 0x01D2},
    {0x006F, 0x0328, 0x01EB},
    {0x0070, 0x0301, 0x1E55},
    {0x0070, 0x0307, 0x1E57},
    {0x0072, 0x0301, 0x0155},
    {0x0072, 0x0307, 0x1E59},
    {0x0072, 0x030C, 0x0159},
    {0x0072, 0x0327, 0x0157},
    {0x0073, 0x0301, 0x015B},
    {0x0073, 0x0302, 0x015D},
    {0x0073, 0x0307, 0x1E61},
    {0x0073, 0x030C, 0x0161},
    {0x0073, 0x0327, 0x015F},
    {0x0074, 0x0307, 0x1E6B},
    {0x0074, 0x0308, 0x1E97},
    {0x0074, 0x030C, 0x0165},
    {0x0074, 0x0327, 0x0163},
    {0x0075, 0x0300, 0x00F9},
    {0x0075, 0x0301, 0x00FA},
    {0x0075, 0x0302, 0x00FB},
    {0x0075, 0x0303, 0x0169},
    {0x0075, 0x0304, 0x016B},
    {0x0075, 0x0306, 0x016D},
    {0x0075, 0x0308, 0x00FC},
    {0x0075, 0x030A, 0x016F},
    {0x0075, 0x030B, 0x0171},
    {0x0075, 0x030C, 0x01D4},
    {0x0075, 0x0328, 0x0173},
    {0x0076, 0x0303, 0x1E7D},
    {0x0077, 0x0300, 0x1E81},
    {0x0077, 0x0301, 0x1E83},
    {0x0077, 0x0302, 0x0175},
    {0x0077, 0x0307, 0x1E87},
    {0x0077, 0x0308, 0x1E85},
    {0x0077, 0x030A, 0x1E98},
    {0x0078, 0x0307, 0x1E8B},
    {0x0078, 0x0308, 0x1E8D},
    {0x0079, 0x0300, 0x1EF3},
    {0x0079, 0x0301, 0x00FD},
    {0x0079, 0x0302, 0x0177},
    {0x0079, 0x0303, 0x1EF9},
    {0x0079, 0x0304, 0x0233},
    {0x0079, 0x0307, 0x1E8F},
    {0x0079, 0x0308, 0x00FF},
    {0x0079, 0x030A, 0x1E99},
    {0x007A, 0x0301, 0x017A},
    {0x007A, 0x0302, 0x1E91},
    {0x007A, 0x0307, 0x017C},
    {0x007A, 0x030C, 0x017E}
};

// The combining accent a spacing accent stands for, 0 for other characters.
char16_t CombiningAccent(char16_t c) {
  switch (c) {
    case 0x00B4: case 0x02CA: return 0x0301;  // acute
    case 0x0060: case 0x02CB: return 0x0300;  // grave
    case 0x00A8: return 0x0308;               // diaeresis
    case 0x02C6: return 0x0302;               // circumflex
    case 0x02DC: return 0x0303;               // tilde
    case 0x00B8: return 0x0327;               // cedilla
    case 0x02DA: return 0x030A;               // ring
    case 0x02C7: return 0x030C;               // caron
    case 0x00AF: case 0x02C9: return 0x0304;  // macron
    case 0x02D8: return 0x0306;               // breve
    case 0x02D9: return 0x0307;               // dot above
    case 0x02DB: return 0x0328;               // ogonek
    case 0x02DD: return 0x030B;               // double acute
    default: return 0;
  }
}

// The letter that is Base with the spacing accent Accent on it, 0 when
// there is none. A dotless i takes accents as an i.
char16_t AccentedLetter(char16_t Base, char16_t Accent) {
  const char16_t mark = CombiningAccent(Accent);
  if (mark == 0) return 0;
  if (Base == 0x0131) Base = u'i';
  const auto* end = kAccented + std::size(kAccented);
  const auto* it = std::lower_bound(kAccented, end, std::make_pair(Base, mark), [](const TAccented& a, const auto& key) {
    return a.Base < key.first || (a.Base == key.first && a.Mark < key.second);
  });
  return it != end && it->Base == Base && it->Mark == mark ? it->Letter : 0;
}

// Whether a character is written right to left (Hebrew, Arabic, Syriac,
// Thaana, NKo and their presentation forms), or left to right (any other
// letter or digit); the rest (blanks, punctuation) takes its neighbours'
// direction.
bool RightToLeft(char16_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool LeftToRight(char16_t c) {
  if (RightToLeft(c)) return false;
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0x00C0 && c != 0x00D7 && c != 0x00F7 && !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) &&
          !(c >= 0xFE30 && c <= 0xFE6F) && !(c >= 0xFF00 && c <= 0xFF0F));
}

// Reverses every run of text that starts and ends with a character inRun
// takes, with the characters of neither direction between them; a
// character of the opposite direction ends a run. The positions in order
// are reversed with the characters.
void ReverseRuns(std::u16string& text, std::vector<size_t>& order, bool (*inRun)(char16_t),
                 bool (*opposite)(char16_t)) {
  size_t k = 0;
  while (k < text.size()) {
    if (!inRun(text[k])) {
      ++k;
      continue;
    }
    size_t last = k;
    for (size_t end = k + 1; end < text.size() && !opposite(text[end]); ++end)
      if (inRun(text[end])) last = end;
    const auto from = static_cast<std::ptrdiff_t>(k), to = static_cast<std::ptrdiff_t>(last + 1);
    std::reverse(text.begin() + from, text.begin() + to);
    std::reverse(order.begin() + from, order.begin() + to);
    k = last + 1;
  }
}

// Plain text: a CR inside a block becomes a blank; nothing else changes.
void AppendPlain(std::u16string& out, const std::u16string& text) {
  for (char16_t c : text) out += c == u'\r' ? u' ' : c;
}

// Keeps characters f..l of a piece: its width, start and offsets follow.
void CutPiece(std::u16string& text, std::vector<double>& rel, double& x, double& width, size_t f, size_t l) {
  const bool lastKept = l + 1 == text.size();
  width = lastKept ? width - rel[f] : rel[l + 1] - rel[f];
  x += rel[f];
  const double base = rel[f];
  std::vector<double> kept;
  kept.reserve(l - f + 1);
  for (size_t k = f; k <= l; ++k) kept.push_back(rel[k] - base);
  rel = std::move(kept);
  text = text.substr(f, l - f + 1);
}

// The bounds of no character, and the bounds of two.
constexpr std::array<double, 4> kNoBox{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
std::array<double, 4> Union(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

bool AllOf(const std::u16string& text, char16_t c) {
  return std::all_of(text.begin(), text.end(), [c](char16_t x) { return x == c; });
}

}  // namespace

std::vector<size_t> LogicalOrderPositions(const std::u16string& Text) {
  size_t rtl = 0, ltr = 0;
  for (char16_t c : Text) {
    if (RightToLeft(c)) ++rtl;
    else if (LeftToRight(c)) ++ltr;
  }
  std::vector<size_t> order(Text.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  if (rtl == 0) return order;
  std::u16string logical = Text;
  if (rtl >= ltr) {
    std::reverse(logical.begin(), logical.end());
    std::reverse(order.begin(), order.end());
    ReverseRuns(logical, order, LeftToRight, RightToLeft);
  } else {
    ReverseRuns(logical, order, RightToLeft, LeftToRight);
  }
  return order;
}

std::u16string LogicalOrder(const std::u16string& Text) {
  std::u16string logical;
  logical.reserve(Text.size());
  for (size_t k : LogicalOrderPositions(Text)) logical += Text[k];
  return logical;
}

TPDFTextFunnel::TPDFTextFunnel() = default;
TPDFTextFunnel::~TPDFTextFunnel() = default;

void TPDFTextFunnel::Clear() {
  blocks_.clear();
  sortList_.clear();
  byBaseline_.clear();
  BlankBefore = false;
}

void TPDFTextFunnel::SetArea(double Left, double Top, double Width, double Height) {
  HasCaptureArea = true;
  CaptureLeft = Left;
  CaptureTop = Top;
  CaptureRight = Left + Width;
  CaptureBottom = Top - Height;
}

void TPDFTextFunnel::IndexBlock(int32_t Index) {
  byBaseline_.emplace(blocks_[static_cast<size_t>(Index)].Corner2.Y, Index);
}

void TPDFTextFunnel::UnindexBlock(int32_t Index) {
  auto range = byBaseline_.equal_range(blocks_[static_cast<size_t>(Index)].Corner2.Y);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == Index) {
      byBaseline_.erase(it);
      return;
    }
  }
}

// Whether an upright piece from P up to Top stands within the line an
// upright block ends in: the two overlap vertically by at least a third of
// the lower of them (a raised or lowered index does, also when the boxes
// start at the baseline; the next line does not).
bool TPDFTextFunnel::WithinLine(const TPDFTextFunnelBlock& Block, const TPDFPoint& P, double Top, bool Upright,
                                double FontSize, const std::string& FontName) const {
  if (!JoinAcrossRuns || !Upright || Block.Corner2.X != Block.Corner3.X) return false;
  const double blockHeight = Block.Corner3.Y - Block.Corner2.Y, pieceHeight = Top - P.Y;
  if (!(blockHeight > 0) || !(pieceHeight > 0)) return false;
  // Text in the font and size of the block's last piece whose baseline
  // lies more than half that size above or below the line's is another
  // line (labels set at one point with different alignments), however
  // their boxes overlap, as pdftotext reads it: what is raised or lowered
  // farther within a line is an index or a small capital, of another
  // size, or a symbol of another font (a large operator hangs from a
  // baseline of its own).
  const double size = std::max(std::fabs(FontSize), std::fabs(Block.LastFontSize));
  if (FontName == Block.LastFontName && std::fabs(FontSize - Block.LastFontSize) <= size / 10 &&
      std::fabs(pieceBaseline_ - Block.BaselineY) > size / 2)
    return false;
  const double overlap = std::min(Block.Corner3.Y, Top) - std::max(Block.Corner2.Y, P.Y);
  return overlap >= std::min(blockHeight, pieceHeight) / 3;
}

// The first block in arrival order that the piece continues (pass 1) or, when
// none, follows on its baseline (pass 2); -1 when none. Only blocks whose
// Corner2 lies near P's baseline can succeed, so only those are examined.
int32_t TPDFTextFunnel::FindJoinCandidate(const TPDFPoint& P, double Top, bool Upright, double FontSize,
                                          const std::string& FontName, const std::string& ColourText,
                                          const std::string& MatrixKey, bool& FirstPass) const {
  const auto fits = [&](const TPDFTextFunnelBlock& b) {
    return JoinAcrossRuns ||
           ((JoinAnyFont || b.FontName == FontName) && (JoinAnyColour || b.ColourText == ColourText) &&
            (JoinAnyMatrix || b.MatrixKey == MatrixKey));
  };
  const double gap = FontSize * GapFactor / 0.7;
  const auto pass1 = [&](const TPDFTextFunnelBlock& b) {
    double d = std::hypot(b.Corner2.X - P.X, b.Corner2.Y - P.Y);
    if (b.Corner1.X < P.X && P.X < b.Corner2.X && b.Corner2.Y == P.Y) d = 0;
    return fits(b) && d < FontSize / 10;
  };
  const auto pass2 = [&](const TPDFTextFunnelBlock& b) {
    const double d = std::hypot(b.Corner2.X - P.X, b.Corner2.Y - P.Y);
    return fits(b) && (std::fabs(b.Corner2.Y - P.Y) < 2 || WithinLine(b, P, Top, Upright, FontSize, FontName)) &&
           d < gap;
  };

  if (LastBlockOnly) {
    if (blocks_.empty()) return -1;
    const auto last = static_cast<int32_t>(blocks_.size() - 1);
    if (pass1(blocks_.back())) {
      FirstPass = true;
      return last;
    }
    if (pass2(blocks_.back())) {
      FirstPass = false;
      return last;
    }
    return -1;
  }

  // Pass 1 needs |dy| < FontSize / 10 (or dy = 0), pass 2 |dy| < 2; the
  // window is widened a little so that rounding cannot hide a candidate.
  // A piece within the line (WithinLine) starts less than the join
  // distance from the block's end.
  double reach = std::max(2.0, std::fabs(FontSize) / 10);
  if (JoinAcrossRuns) reach = std::max(reach, std::fabs(gap));
  const double slack = reach * 1e-9 + std::fabs(P.Y) * 1e-12 + 1e-9;
  auto from = byBaseline_.lower_bound(P.Y - reach - slack);
  auto to = byBaseline_.upper_bound(P.Y + reach + slack);
  int32_t best1 = -1, best2 = -1;
  for (auto it = from; it != to; ++it) {
    const int32_t i = it->second;
    const TPDFTextFunnelBlock& b = blocks_[static_cast<size_t>(i)];
    if ((best1 < 0 || i < best1) && pass1(b)) best1 = i;
    if (best1 < 0 && (best2 < 0 || i < best2) && pass2(b)) best2 = i;
  }
  if (best1 >= 0) {
    FirstPass = true;
    return best1;
  }
  FirstPass = false;
  return best2;
}

// The filters a piece passes: blanks around it, runs of underscores, the capture
// area and pieces over existing blocks. False drops the piece; what is kept
// of it is cut in place.
bool TPDFTextFunnel::FilterPiece(const TPDFMatrix& Matrix, std::u16string& text, std::vector<double>& rel, double& X,
                                 double Y, double& Width, double Height) const {
  // Blanks around the piece are cut off.
  if (TrimBlanks) {
    const size_t f = text.find_first_not_of(u' ');
    if (f == std::u16string::npos) return false;
    const size_t l = text.find_last_not_of(u' ');
    CutPiece(text, rel, X, Width, f, l);
  }

  // A piece of underscores alone (a line to fill in) is dropped.
  if (DropUnderscoreRuns && AllOf(text, u'_')) return false;

  // The capture area: a character lies in it when the middle of its box
  // does, that is when it lies at least half inside across and up the
  // page, whichever way the page is turned. The characters from the first
  // to the last inside stay. Taken in whole words, every piece stays until
  // the words are known (KeepWholeWordsInArea).
  if (HasCaptureArea && !WholeWordsInArea) {
    size_t f = std::u16string::npos, l = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      const double right = k + 1 < text.size() ? rel[k + 1] : Width;
      const TPDFPoint c = Map(Matrix, X + (rel[k] + right) / 2, Y + Height / 2);
      if (CaptureLeft <= c.X && c.X <= CaptureRight && CaptureBottom <= c.Y && c.Y <= CaptureTop) {
        if (f == std::u16string::npos) f = k;
        l = k;
      }
    }
    if (f == std::u16string::npos) return false;
    CutPiece(text, rel, X, Width, f, l);
  }

  // A piece over a block already made is dropped (only a repeat of its text with DropOnlyDuplicates).
  if (DropOverlaps) {
    if (AllOf(text, u' ')) return false;
    const TPDFPoint c = Map(Matrix, X + Width / 2, Y + Height / 2);
    for (const TPDFTextFunnelBlock& b : blocks_) {
      if (b.Corner1.X <= c.X && c.X <= b.Corner3.X && b.Corner1.Y <= c.Y && c.Y <= b.Corner3.Y) {
        if (!DropOnlyDuplicates || b.Text == text) return false;
      }
    }
  }

  return true;
}

// Blanks between the block's last word and the piece's first that take no
// room on the page: drawn back over the glyph before them (over a
// ligature), or with the glyph after them drawn over them from where the
// word ends (an invisible blank between the pieces of one word). Such
// blanks are cut from both; true when any were.
bool TPDFTextFunnel::DropBlanksWithoutRoom(int32_t target, std::u16string& text, std::vector<double>& xs,
                                           double FontSize) {
  TPDFTextFunnelBlock& b = blocks_[static_cast<size_t>(target)];
  if (b.CharX.size() != b.Text.size() || xs.size() != text.size()) return false;
  size_t keep = b.Text.size();
  while (keep > 0 && b.Text[keep - 1] == u' ') --keep;
  size_t first = 0;
  while (first < text.size() && text[first] == u' ') ++first;
  if (keep == 0 || first == text.size() || (keep == b.Text.size() && first == 0)) return false;
  const bool trailing = keep < b.Text.size();
  // The blanks run from blankStart to blankEnd; the word before them ends
  // at wordEnd, the piece's first glyph starts at nextStart.
  const double blankStart = trailing ? b.CharX[keep] : xs[0];
  const double blankEnd = first > 0 ? xs[first] : b.Corner2.X;
  const double wordEnd = trailing ? b.CharX[keep] : b.Corner2.X;
  const double nextStart = xs[first];
  const double size = std::max(std::fabs(FontSize), std::fabs(b.FontSize));
  const double room = nextStart - wordEnd;
  // Drawn back over the glyph before, in less room than a word gap; or
  // with the next glyph starting where the word ends (a blank kerned
  // tightly, with some room left, still parts words, as pdftotext reads
  // it).
  const bool overGlyph = blankStart < wordEnd - size / 100 && room < WordBreakShare * size * GapFactor / 0.7;
  const bool noRoom = blankEnd > nextStart && room < size / 20;
  if (!overGlyph && !noRoom) return false;
  b.Text.erase(keep);
  b.CharX.erase(b.CharX.begin() + static_cast<std::ptrdiff_t>(keep), b.CharX.end());
  text.erase(0, first);
  xs.erase(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(first));
  return true;
}

// Adds the piece to block target, found by the first pass or
// following it (wordGap: far enough for a blank between them).
void TPDFTextFunnel::JoinBlock(int32_t target, const std::u16string& text, const std::vector<double>& xs,
                               const TPDFPoint& c2, const TPDFPoint& c3, bool firstPass, bool wordGap,
                               bool keepBaseline) {
  TPDFTextFunnelBlock& b = blocks_[static_cast<size_t>(target)];
  const double oldRight = b.Corner2.X;
  // Words the content separated by a blank stay apart even where their
  // glyphs touch or overlap (kerned back, or the blank shown elsewhere).
  const bool blankShown =
      BlankBefore && !wordGap && !b.Text.empty() && b.Text.back() != u' ' && !text.empty() && text[0] != u' ';
  if (blankShown) wordGap = true;
  // An accent drawn as a glyph of its own over the letter before or after
  // it (the piece starts inside the block's last character) makes one
  // accented letter with it. An accent raised a little off the baseline
  // leaves the letter kerned back under it farther from the block's end
  // than a near join allows; overlapping so, it is no word gap either.
  char16_t letter = 0;
  bool accentFirst = false;
  if (!blankShown && (firstPass || !KeepWordsApart) && !b.Text.empty() && !text.empty() && !b.CharX.empty()) {
    // The spans of the block's last character and the piece's first.
    const double lastLeft = b.CharX.back(), lastRight = oldRight;
    const double firstLeft = xs[0], firstRight = xs.size() > 1 ? xs[1] : c2.X;
    const auto within = [](double x, double left, double right) { return left <= x && x < right; };
    if (within((firstLeft + firstRight) / 2, lastLeft, lastRight))
      letter = AccentedLetter(b.Text.back(), text[0]);  // a letter, then its accent
    if (letter == 0 && within((lastLeft + lastRight) / 2, firstLeft, firstRight)) {
      letter = AccentedLetter(text[0], b.Text.back());  // an accent, then its letter
      accentFirst = letter != 0;
    }
    if (letter != 0) wordGap = false;
  }
  if (!wordGap && (firstPass || !KeepWordsApart)) {
    size_t skip = 0;
    if (letter != 0) {
      if (accentFirst) b.CharX.back() = xs[0];
      b.Text.back() = letter;
      skip = 1;
    }
    b.Text.append(text, skip, std::u16string::npos);
    b.CharX.insert(b.CharX.end(), xs.begin() + static_cast<std::ptrdiff_t>(std::min(skip, xs.size())), xs.end());
  } else if (wordGap) {
    b.Text += u' ';
    b.Text += text;
    b.CharX.push_back(oldRight);
    b.CharX.insert(b.CharX.end(), xs.begin(), xs.end());
  } else {  // near, words kept apart
    b.Text += text;
    if (!xs.empty()) {
      b.CharX.push_back(oldRight);
      b.CharX.insert(b.CharX.end(), xs.begin() + 1, xs.end());
    }
  }
  UnindexBlock(target);
  if (keepBaseline) {
    // A raised or lowered piece: the block stays on its line and reaches
    // as high as the highest of its pieces.
    b.Corner2.X = c2.X;
    b.Corner3 = {c3.X, std::max(b.Corner3.Y, c3.Y)};
  } else {
    b.Corner2 = c2;
    b.Corner3 = c3;
    b.BaselineY = pieceBaseline_;
  }
  b.LastFontName = pieceFontName_;
  b.LastFontSize = pieceFontSize_;
  IndexBlock(target);
}

void TPDFTextFunnel::AddText(const TPDFMatrix& Matrix, const std::u16string& Text, const TPDFTextColor& Colour,
                             const std::string& FontName, double FontSize, double X, double Y, double Width,
                             double Height, const std::vector<double>& CharOffsets) {
  // A piece whose numbers are not finite has no place on the page.
  const double numbers[] = {Matrix.A, Matrix.B, Matrix.C, Matrix.D, Matrix.E, Matrix.F,
                            FontSize, X,        Y,        Width,    Height};
  for (double v : numbers)
    if (!std::isfinite(v)) return;
  for (double v : CharOffsets)
    if (!std::isfinite(v)) return;

  std::u16string text = Text;
  // Offsets relative to the first character (one per character; missing
  // ones repeat the last).
  std::vector<double> rel(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const double offset = k < CharOffsets.size() ? CharOffsets[k] : (CharOffsets.empty() ? 0 : CharOffsets.back());
    rel[k] = offset - (CharOffsets.empty() ? 0 : CharOffsets[0]);
  }

  // The matrix key says which blocks the piece may join.
  // Pieces of one text run share their matrix: its key is made once.
  const std::array<double, 4> linear{Matrix.A, Matrix.B, Matrix.C, Matrix.D};
  if (!keyCached_ || linear != keyMatrix_) {
    keyText_.clear();
    for (double v : linear) keyText_ += FormatPDFNumber(v, 4);
    keyMatrix_ = linear;
    keyCached_ = true;
  }
  const std::string& key = keyText_;

  // Rotated pieces are left out when asked.
  if (SkipRotated && (Matrix.B != 0 || Matrix.C != 0)) return;

  if (!FilterPiece(Matrix, text, rel, X, Y, Width, Height)) return;

  // Corners and character positions (computed before choosing a block so
  // that a piece mapped out of range is dropped without changing anything).
  const TPDFPoint c1 = Map(Matrix, X, Y), c2 = Map(Matrix, X + Width, Y), c3 = Map(Matrix, X + Width, Y + Height),
                  c4 = Map(Matrix, X, Y + Height);
  if (!Finite(c1) || !Finite(c2) || !Finite(c3) || !Finite(c4)) return;
  std::vector<double> xs(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    xs[k] = rel[k] * Matrix.A + c1.X;
    if (!std::isfinite(xs[k])) return;
  }

  // The baseline the piece's pen runs on (its rise left out), its font and
  // size.
  pieceBaseline_ = Map(Matrix, X, 0).Y;
  pieceFontName_ = FontName;
  pieceFontSize_ = FontSize;

  // The block the piece joins, when the last piece left the way open.
  int32_t target = -1;
  bool firstPass = false;
  bool wordGap = false;
  bool keepBaseline = false;
  const bool upright = Matrix.B == 0 && Matrix.C == 0 && Matrix.A > 0 && Matrix.D > 0;
  if (JoinNext) {
    target = FindJoinCandidate(c1, c4.Y, upright, FontSize, FontName, Colour.ColourText, key, firstPass);
    if (target >= 0 && !firstPass) {
      const TPDFTextFunnelBlock& b = blocks_[static_cast<size_t>(target)];
      keepBaseline = !(std::fabs(b.Corner2.Y - c1.Y) < 2);
      // Across runs of upright text only the horizontal gap tells words
      // apart (pieces of other sizes start their boxes at other depths),
      // measured by the larger of the block's size and the piece's.
      const bool across = JoinAcrossRuns && upright;
      const double gap = (across ? std::max(FontSize, b.FontSize) : FontSize) * GapFactor / 0.7;
      const double distance = across ? c1.X - b.Corner2.X : std::hypot(b.Corner2.X - c1.X, b.Corner2.Y - c1.Y);
      wordGap = !(distance < WordBreakShare * gap);
      if (wordGap && KeepWordsApart) target = -1;
    }
  }

  // The bounds of every character, for taking whole words.
  const bool trackBoxes = HasCaptureArea && WholeWordsInArea;
  std::vector<std::array<double, 4>> boxes;
  if (trackBoxes) {
    boxes.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
      const double left = X + rel[k], right = X + (k + 1 < text.size() ? rel[k + 1] : Width);
      std::array<double, 4> box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (const TPDFPoint& p : {Map(Matrix, left, Y), Map(Matrix, right, Y), Map(Matrix, right, Y + Height),
                                 Map(Matrix, left, Y + Height)})
        box = {std::min(box[0], p.X), std::min(box[1], p.Y), std::max(box[2], p.X), std::max(box[3], p.Y)};
      boxes.push_back(box);
    }
  }

  if (target >= 0 && upright) {
    const size_t pieceLength = text.size();
    if (DropBlanksWithoutRoom(target, text, xs, FontSize)) {
      wordGap = false;
      BlankBefore = false;
      // The blanks dropped from the piece's front take their bounds along.
      if (trackBoxes) boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(pieceLength - text.size()));
    }
  }
  if (target >= 0) {
    TPDFTextFunnelBlock& joined = blocks_[static_cast<size_t>(target)];
    const size_t before = joined.Text.size();
    JoinBlock(target, text, xs, c2, c3, firstPass, wordGap, keepBaseline);
    if (trackBoxes) {
      // The join appended the piece's characters, after a blank or with the
      // first one merged into the block's last (an accent on its letter).
      std::vector<std::array<double, 4>>& have = joined.CharBoxes;
      have.resize(before, kNoBox);
      const size_t grown = joined.Text.size() - std::min(joined.Text.size(), before);
      if (grown == boxes.size()) {
        have.insert(have.end(), boxes.begin(), boxes.end());
      } else if (grown == boxes.size() + 1) {
        have.push_back(kNoBox);
        have.insert(have.end(), boxes.begin(), boxes.end());
      } else if (grown + 1 == boxes.size() && !have.empty()) {
        have.back() = Union(have.back(), boxes.front());
        have.insert(have.end(), boxes.begin() + 1, boxes.end());
      } else {
        std::array<double, 4> all = kNoBox;
        for (const auto& box : boxes) all = Union(all, box);
        have.resize(joined.Text.size(), all);
      }
    }
  } else {
    // The piece starts a block of its own.
    TPDFTextFunnelBlock b;
    b.Corner1 = c1;
    b.Corner2 = c2;
    b.Corner3 = c3;
    b.Corner4 = c4;
    b.Text = text;
    b.CharX = std::move(xs);
    b.FontName = FontName;
    b.MatrixKey = key;
    b.ColourText = Colour.ColourText;
    b.FontSize = FontSize;
    b.ColourComponents = Colour.ColourComponents;
    b.CharBoxes = std::move(boxes);
    b.BaselineY = pieceBaseline_;
    b.LastFontName = FontName;
    b.LastFontSize = FontSize;
    blocks_.push_back(std::move(b));
    IndexBlock(static_cast<int32_t>(blocks_.size() - 1));
  }
  // The next piece may join this one, after a blank when this one was all blanks.
  JoinNext = true;
  BlankBefore = !text.empty() && AllOf(text, u' ');
}

// The capture area in whole words: a word (a run of characters between
// blanks) stays when at least half of its box lies inside the area, else it
// is left out; blocks left without words go. Words kept stay the same when
// asked again, so every output may call this.
void TPDFTextFunnel::KeepWholeWordsInArea() {
  const double areaLeft = std::min(CaptureLeft, CaptureRight), areaRight = std::max(CaptureLeft, CaptureRight);
  const double areaBottom = std::min(CaptureBottom, CaptureTop), areaTop = std::max(CaptureBottom, CaptureTop);
  const auto halfInside = [&](const std::array<double, 4>& box) {
    const double width = box[2] - box[0], height = box[3] - box[1];
    if (!(width >= 0) || !(height >= 0)) return false;
    const double insideWidth = std::min(box[2], areaRight) - std::max(box[0], areaLeft);
    const double insideHeight = std::min(box[3], areaTop) - std::max(box[1], areaBottom);
    if (insideWidth < 0 || insideHeight < 0) return false;
    // A box without area (a line of no height) counts by its middle.
    if (!(width * height > 0)) {
      const double x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2;
      return areaLeft <= x && x <= areaRight && areaBottom <= y && y <= areaTop;
    }
    return insideWidth * insideHeight >= 0.5 * width * height;
  };
  const auto blank = [](char16_t c) { return c <= u' ' || c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B); };
  std::vector<TPDFTextFunnelBlock> kept;
  kept.reserve(blocks_.size());
  for (TPDFTextFunnelBlock& b : blocks_) {
    const size_t n = b.Text.size();
    if (b.CharBoxes.size() != n || b.CharX.size() != n) {
      // Without the characters' bounds the block is one word.
      std::array<double, 4> box = kNoBox;
      for (const TPDFPoint* p : {&b.Corner1, &b.Corner2, &b.Corner3, &b.Corner4})
        box = {std::min(box[0], p->X), std::min(box[1], p->Y), std::max(box[2], p->X), std::max(box[3], p->Y)};
      if (halfInside(box)) kept.push_back(std::move(b));
      continue;
    }
    std::u16string text;
    std::vector<double> xs;
    std::vector<std::array<double, 4>> boxes;
    std::array<double, 4> all = kNoBox;
    bool changed = false;
    for (size_t k = 0; k < n;) {
      if (blank(b.Text[k])) {
        ++k;
        continue;
      }
      size_t end = k;
      std::array<double, 4> word = kNoBox;
      while (end < n && !blank(b.Text[end])) word = Union(word, b.CharBoxes[end++]);
      if (halfInside(word)) {
        if (!text.empty()) {
          // One blank between kept words, where the one before ends.
          text += u' ';
          xs.push_back(boxes.back()[2] >= boxes.back()[0] ? boxes.back()[2] : xs.back());
          boxes.push_back(kNoBox);
        }
        text.append(b.Text, k, end - k);
        xs.insert(xs.end(), b.CharX.begin() + static_cast<std::ptrdiff_t>(k),
                  b.CharX.begin() + static_cast<std::ptrdiff_t>(end));
        boxes.insert(boxes.end(), b.CharBoxes.begin() + static_cast<std::ptrdiff_t>(k),
                     b.CharBoxes.begin() + static_cast<std::ptrdiff_t>(end));
        all = Union(all, word);
      } else {
        changed = true;
      }
      k = end;
    }
    if (text.empty()) continue;
    if (changed || text != b.Text) {
      // An upright block's box shrinks to the words kept.
      if (b.Corner1.Y == b.Corner2.Y && b.Corner1.X <= b.Corner2.X && all[0] <= all[2]) {
        b.Corner1.X = b.Corner4.X = all[0];
        b.Corner2.X = b.Corner3.X = all[2];
      }
      b.Text = std::move(text);
      b.CharX = std::move(xs);
      b.CharBoxes = std::move(boxes);
    }
    kept.push_back(std::move(b));
  }
  blocks_ = std::move(kept);
  byBaseline_.clear();
  for (size_t i = 0; i < blocks_.size(); ++i) IndexBlock(static_cast<int32_t>(i));
}

void TPDFTextFunnel::PrepareBlocks() {
  if (HasCaptureArea && WholeWordsInArea) KeepWholeWordsInArea();
  constexpr int64_t limit = INT32_MAX;
  sortList_.clear();
  sortList_.reserve(blocks_.size());
  for (size_t i = 0; i < blocks_.size(); ++i) {
    TPDFTextFunnelBlock& b = blocks_[i];
    b.BoxLeft = Saturate32(RoundSaturated(b.Corner1.X, limit));
    b.BoxTop = Saturate32(RoundSaturated(MediaHeight - b.Corner3.Y, limit));
    b.BoxRight = Saturate32(RoundSaturated(b.Corner3.X, limit));
    b.BoxBottom = Saturate32(RoundSaturated(MediaHeight - b.Corner1.Y, limit));
    b.BoxWidth = Saturate32(int64_t{b.BoxRight} - b.BoxLeft);
    b.BoxHeight = Saturate32(int64_t{b.BoxBottom} - b.BoxTop);
    b.MidY = Saturate32(b.BoxTop + RoundSaturated(b.BoxHeight / 2.0, limit));
    b.PrevInLine = -1;
    b.NextInLine = -1;
    sortList_.push_back(static_cast<int32_t>(i));
  }
}

void TPDFTextFunnel::SortForReading() {
  std::stable_sort(sortList_.begin(), sortList_.end(), [this](int32_t a, int32_t b) {
    const TPDFTextFunnelBlock& x = blocks_[static_cast<size_t>(a)];
    const TPDFTextFunnelBlock& y = blocks_[static_cast<size_t>(b)];
    return x.BoxTop != y.BoxTop ? x.BoxTop < y.BoxTop : x.BoxLeft < y.BoxLeft;
  });
}

void TPDFTextFunnel::GetTextListing(std::u16string& Text) {
  PrepareBlocks();
  if (ReadingOrder) SortForReading();
  std::u16string out;
  out.reserve(1024);
  const bool flipX = OriginCorner == 2 || OriginCorner == 3;
  const bool flipY = OriginCorner == 1 || OriginCorner == 2;
  const auto appendX = [&](double x) {
    AppendNumber(out, flipX ? MediaWidth * UnitScale - x * UnitScale : x * UnitScale, 4);
  };
  const auto appendY = [&](double y) {
    AppendNumber(out, flipY ? MediaHeight * UnitScale - y * UnitScale : y * UnitScale, 4);
  };
  for (int32_t index : sortList_) {
    const TPDFTextFunnelBlock& b = blocks_[static_cast<size_t>(index)];
    std::u16string fontName;
    AppendBytes(fontName, b.FontName);
    AppendQuotedField(out, fontName);
    out += u',';
    AppendBytes(out, b.ColourText);
    out += u',';
    AppendNumber(out, b.FontSize, 2);
    for (const TPDFPoint* corner : {&b.Corner1, &b.Corner2, &b.Corner3, &b.Corner4}) {
      out += u',';
      appendX(corner->X);
      out += u',';
      appendY(corner->Y);
    }
    out += u',';
    AppendQuotedField(out, LogicalOrder(b.Text));
    out += u"\r\n";
    if (ListCharWidths) {
      // A block without characters has an empty widths line. The widths
      // stand in the order of the text's characters.
      std::vector<double> widths(b.CharX.size());
      for (size_t k = 0; k < b.CharX.size(); ++k)
        widths[k] = (k + 1 < b.CharX.size() ? b.CharX[k + 1] : b.Corner3.X) - b.CharX[k];
      if (widths.size() == b.Text.size()) {
        const std::vector<size_t> order = LogicalOrderPositions(b.Text);
        std::vector<double> visual = std::move(widths);
        widths.clear();
        for (size_t k : order) widths.push_back(visual[k]);
      }
      for (size_t k = 0; k < widths.size(); ++k) {
        if (k > 0) out += u',';
        AppendNumber(out, widths[k] * UnitScale, 4);
      }
      out += u"\r\n";
    }
  }
  Text = std::move(out);
}

void TPDFTextFunnel::GetPlainText(std::u16string& Text) {
  PrepareBlocks();
  if (ReadingOrder) SortForReading();
  std::u16string out;
  out.reserve(1024);
  for (int32_t index : sortList_) {
    // A block of blanks alone is no line of text.
    const std::u16string& text = blocks_[static_cast<size_t>(index)].Text;
    if (AllOf(text, u' ') && !text.empty()) continue;
    AppendPlain(out, LogicalOrder(text));
    out += u"\r\n";
  }
  Text = std::move(out);
}

void TPDFTextFunnel::LinkBlocksIntoLines() {
  PrepareBlocks();
  std::stable_sort(sortList_.begin(), sortList_.end(), [this](int32_t a, int32_t b) {
    const TPDFTextFunnelBlock& x = blocks_[static_cast<size_t>(a)];
    const TPDFTextFunnelBlock& y = blocks_[static_cast<size_t>(b)];
    return x.BoxLeft != y.BoxLeft ? x.BoxLeft < y.BoxLeft : x.BoxTop < y.BoxTop;
  });
  const auto count = static_cast<int32_t>(sortList_.size());
  const auto at = [this](int32_t position) -> TPDFTextFunnelBlock& {
    return blocks_[static_cast<size_t>(sortList_[static_cast<size_t>(position)])];
  };

  // Rows claimed by the blocks that open lines; a line is (middle y, opener).
  std::vector<bool> claimed(LineTableRows, false);
  struct Line {
    int32_t MidY;
    int32_t Opener;
  };
  std::vector<Line> lines;
  for (int32_t i = 0; i < count; ++i) {
    const TPDFTextFunnelBlock& b = at(i);
    if (b.BoxHeight > MaxLineOpenerHeight) continue;
    const int32_t first = std::max(b.BoxTop, 0);
    const int32_t last = std::min(b.BoxBottom, LineTableRows - 1);
    int32_t rows = 0;
    for (int32_t y = first; y <= last; ++y) {
      if (!claimed[static_cast<size_t>(y)]) {
        claimed[static_cast<size_t>(y)] = true;
        ++rows;
      }
    }
    if (rows > 0 && rows > b.BoxHeight / 2.0) lines.push_back({b.MidY, i});
  }

  // The nearest line by middle y (the first line wins ties), found through
  // the lines sorted by middle y.
  std::vector<int32_t> byMid(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) byMid[k] = static_cast<int32_t>(k);
  std::stable_sort(byMid.begin(), byMid.end(), [&](int32_t a, int32_t b) {
    return lines[static_cast<size_t>(a)].MidY < lines[static_cast<size_t>(b)].MidY;
  });
  const auto nearestLine = [&](int32_t mid) -> int32_t {
    auto it = std::lower_bound(byMid.begin(), byMid.end(), mid, [&](int32_t k, int32_t value) {
      return lines[static_cast<size_t>(k)].MidY < value;
    });
    int32_t best = -1;
    int64_t bestDistance = 0;
    // The first (lowest-index) line of each neighbouring middle value.
    const auto consider = [&](std::vector<int32_t>::iterator group) {
      const int64_t distance = std::llabs(int64_t{lines[static_cast<size_t>(*group)].MidY} - mid);
      if (distance >= 9999) return;
      if (best < 0 || distance < bestDistance || (distance == bestDistance && *group < best)) {
        best = *group;
        bestDistance = distance;
      }
    };
    if (it != byMid.end()) consider(it);
    if (it != byMid.begin()) {
      const int32_t below = lines[static_cast<size_t>(*(it - 1))].MidY;
      auto group = std::lower_bound(byMid.begin(), it, below, [&](int32_t k, int32_t value) {
        return lines[static_cast<size_t>(k)].MidY < value;
      });
      consider(group);
    }
    return best;
  };

  for (int32_t i = 0; i < count; ++i) {
    TPDFTextFunnelBlock& bi = at(i);
    const int32_t line = nearestLine(bi.MidY);
    if (line < 0) continue;
    int32_t p = lines[static_cast<size_t>(line)].Opener;
    if (p == i) continue;
    // Walk right along the line; a walk longer than the list is a loop.
    for (int32_t steps = 0; steps < count; ++steps) {
      const int32_t n = at(p).NextInLine;
      if (n < 0 || at(n).PrevInLine != p) break;
      p = n;
    }
    if (p == i) continue;  // i already ends this line: no link to itself
    TPDFTextFunnelBlock& bp = at(p);
    if (bp.NextInLine == i || int64_t{bp.BoxRight} >= int64_t{bi.BoxLeft} + 5) continue;
    if (bp.NextInLine < 0) {
      bp.NextInLine = i;
      if (bi.PrevInLine < 0) bi.PrevInLine = p;
    } else {
      TPDFTextFunnelBlock& bn = at(bp.NextInLine);
      if (std::llabs(int64_t{bi.MidY} - bp.MidY) < std::llabs(int64_t{bn.MidY} - bp.MidY)) {
        bn.PrevInLine = -1;
        bi.PrevInLine = p;
        bp.NextInLine = i;
      }
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = at(i).NextInLine;
    if (n >= 0) at(n).PrevInLine = i;
  }
}

void TPDFTextFunnel::GetLayoutText(std::u16string& Text) {
  const auto count = static_cast<int32_t>(sortList_.size());
  const auto at = [this](int32_t position) -> TPDFTextFunnelBlock& {
    return blocks_[static_cast<size_t>(sortList_[static_cast<size_t>(position)])];
  };
  // One line of the layout: four characters a grid cell across the page.
  const double cells = MediaWidth / GridCellWidth;
  const int64_t length =
      std::isnan(cells) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(std::trunc(cells), -1e15, 1e15)) * 4,
                                                   0, MaxLayoutLineLength);
  std::u16string buffer(static_cast<size_t>(length), u' ');

  // The blocks that start a line, top to bottom.
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < count; ++i) {
    at(i).Placed = false;
    if (at(i).PrevInLine == -1) starts.push_back(i);
  }
  std::stable_sort(starts.begin(), starts.end(), [&](int32_t a, int32_t b) { return at(a).BoxTop < at(b).BoxTop; });

  // One text line for each line start, with empty lines for rows between.
  std::u16string out;
  out.reserve(static_cast<size_t>(length));
  constexpr int64_t limit = int64_t{1} << 40;
  int64_t r = 1;
  for (int32_t s : starts) {
    if (out.size() > MaxLayoutTextLength) break;
    int64_t row = std::min(RoundSaturated(at(s).BoxTop / GridCellHeight, limit), MaxLayoutRow);
    if (r < row) {
      for (int64_t k = 0; k < row - r - 1; ++k) out += u"\r\n";
      r = row;
    }
    int64_t last = -1, prevRight = -1;
    int32_t b = s;
    for (int32_t steps = 0; b >= 0 && b < count && steps < count; ++steps) {
      TPDFTextFunnelBlock& block = at(b);
      int64_t col = RoundSaturated(block.BoxLeft / GridCellWidth, limit);
      if (last + 1 >= col) col = block.BoxHeight / GridCellWidth >= double(block.BoxLeft - prevRight) ? last + 1 : last + 2;
      if (!block.Placed) {
        const std::u16string text = LogicalOrder(block.Text);
        const auto textLength = static_cast<int64_t>(text.size());
        for (int64_t k = 1; k <= textLength; ++k) {
          const int64_t position = col + k;
          // Positions left of the line or beyond its end are dropped.
          if (position >= 0 && position < length)
            buffer[static_cast<size_t>(position)] = text[static_cast<size_t>(k - 1)];
        }
        last = col + textLength;
        block.Placed = true;
      }
      prevRight = block.BoxRight;
      b = block.NextInLine;
    }
    size_t end = buffer.size();
    while (end > 0 && buffer[end - 1] <= u' ') --end;
    out.append(buffer, 0, end);
    out += u"\r\n";
    ++r;
    std::fill(buffer.begin(), buffer.end(), u' ');
  }
  Text = std::move(out);
}

void AppendQuotedField(std::u16string& Out, const std::u16string& Text) {
  Out += u'"';
  for (char16_t c : Text) {
    if (c == u'\r' || c == u'\n') {
      Out += u' ';
    } else if (c == u'"' || c == u'\\') {
      Out += u'\\';
      Out += c;
    } else {
      Out += c;
    }
  }
  Out += u'"';
}
