// The TrueType glyph rasterizer: glyph keys resolved to glyph indexes,
// outlines built once from the glyf records and replayed through the
// caller's matrix.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryGlyphOutlines.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "Fonts.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// Dingbat glyph names a<first>..a<last> and the Unicode value of the first.
struct TDingbatRange {
  int16_t First, Last;
  uint16_t Unicode;
};

const TDingbatRange kDingbats[] = {
    {1, 2, 0x2701},     {3, 3, 0x2704},     {4, 4, 0x260E},     {5, 5, 0x2706},     {6, 10, 0x271D},
    {11, 11, 0x261B},   {12, 12, 0x261E},   {13, 16, 0x270C},   {17, 28, 0x2711},   {29, 34, 0x2722},
    {35, 35, 0x2605},   {36, 70, 0x2729},   {71, 71, 0x25CF},   {72, 72, 0x274D},   {73, 73, 0x25A0},
    {74, 74, 0x274F},   {75, 75, 0x2751},   {76, 76, 0x25B2},   {77, 77, 0x25BC},   {78, 78, 0x25C6},
    {79, 79, 0x2756},   {81, 81, 0x25D7},   {82, 84, 0x2758},   {85, 85, 0xF8DE},   {86, 88, 0xF8E0},
    {89, 90, 0xF8D7},   {91, 92, 0xF8DB},   {93, 94, 0xF8D9},   {95, 96, 0xF8E3},   {97, 100, 0x275B},
    {101, 104, 0x2761}, {105, 105, 0x2710}, {106, 108, 0x2765}, {109, 109, 0x2660}, {110, 111, 0x2665},
    {112, 112, 0x2663}, {117, 117, 0x2709}, {118, 118, 0x2708}, {119, 119, 0x2707}, {120, 129, 0x2460},
    {130, 158, 0x2776}, {160, 160, 0x2794}, {161, 161, 0x2192}, {162, 162, 0x27A3}, {163, 164, 0x2194},
    {165, 165, 0x2799}, {166, 173, 0x279B}, {174, 179, 0x27A4}, {180, 180, 0x27AB}, {181, 181, 0x27AD},
    {182, 182, 0x27AF}, {183, 184, 0x27B2}, {185, 185, 0x27B5}, {186, 186, 0x27B8}, {187, 191, 0x27BA},
    {192, 192, 0x279A}, {193, 193, 0x27AA}, {194, 194, 0x27B6}, {195, 195, 0x27B9}, {196, 196, 0x2798},
    {197, 197, 0x27B4}, {198, 198, 0x27B7}, {199, 199, 0x27AC}, {200, 200, 0x27AE}, {201, 201, 0x27B1},
    {202, 202, 0x2703}, {203, 203, 0x2750}, {204, 204, 0x2752}, {205, 205, 0xF8DD}, {206, 206, 0xF8DF},
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Hexadecimal digits, all of them; false for an empty text or a value
// beyond 32 bits.
bool HexValue(const std::string& s, uint32_t& value) {
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// A decimal integer with an optional sign; Default when the text is not one
// or does not fit 32 bits.
int32_t DecimalValue(const std::string& s, int32_t Default) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i >= s.size()) return Default;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return Default;
    v = v * 10 + (s[i] - '0');
    if (v > int64_t{INT32_MAX} + 1) return Default;
  }
  v = negative ? -v : v;
  return v > INT32_MAX ? Default : static_cast<int32_t>(v);
}

}  // namespace

uint16_t DingbatNameToUnicode(const std::string& Name) {
  if (Name.size() < 2 || Name[0] != 'a' || Name[1] == '0' || Name.size() > 4) return 0;
  const int32_t n = DecimalValue(Name.substr(1), -1);
  if (n < 0 || Name[1] == '-' || Name[1] == '+') return 0;
  for (const TDingbatRange& r : kDingbats)
    if (n >= r.First && n <= r.Last) return static_cast<uint16_t>(r.Unicode + (n - r.First));
  return 0;
}

namespace {

// The glyph list and encodings of the glyph-name unit.
TPDFGlyphNameLookups GlyphListLookups() {
  TPDFGlyphNameLookups l;
  l.GlyphNameToUnicode = [](const std::string& Name) { return GlyphNameToUnicode(Name); };
  l.UnicodeToGlyphName = [](uint16_t Unicode, std::string& Name) {
    std::string found;
    UnicodeToGlyphName(Unicode, found);
    if (found.empty()) return false;
    Name = found;
    return true;
  };
  l.MacRomanCode = [](const std::string& Name) -> int32_t {
    if (LatinGlyphIndex(Name) <= 0) return -1;
    static const TGlyphNameTable macRoman = [] {
      TGlyphNameTable names;
      BuildEncodingNames(MacRomanEncodingNumber, names);
      return names;
    }();
    for (int32_t code = 1; code <= 255; ++code)
      if (macRoman[static_cast<size_t>(code)] == Name) return code;
    return -1;
  };
  l.CIDUnicode = [](int32_t CID) { return SubstituteCIDUnicode(CID); };
  return l;
}

}  // namespace

TPDFGlyphNameLookups& GlyphNameLookups() {
  static TPDFGlyphNameLookups lookups = GlyphListLookups();
  return lookups;
}

// One glyph outline being built: the packed outline and what is left of
// its budget.
struct TPDFTrueTypeRasterizer2::TBuild {
  TPDFOutlineWriter* Out = nullptr;
  int64_t Budget = kMaxGlyphCommands;
  std::vector<int32_t> Ancestors;  // composite glyphs being walked
  std::vector<TPDFTTPoint> Queue;  // pending off-curve points
};

TPDFTrueTypeRasterizer2::TPDFTrueTypeRasterizer2()
    : TableReader(std::make_unique<TPDFTrueTypeParser>()),
      SelectorBitmap(std::make_unique<TBitmap>(10, 10, TPixelFormat::pf24bit)),
      outlineFont_(TPDFGlyphOutlineCache::Shared().NewFont()),
      selectorCanvas_(std::make_unique<TBitmapCanvas>(*SelectorBitmap)) {}

TPDFTrueTypeRasterizer2::~TPDFTrueTypeRasterizer2() { TPDFGlyphOutlineCache::Shared().ForgetFont(outlineFont_); }

double TPDFTrueTypeRasterizer2::GetFontMatrixScale() { return 1.0; }

void TPDFTrueTypeRasterizer2::SetSymbolicFlag(uint8_t Flags) { IsSymbolicFont = (Flags & 4) ? 1 : 0; }

TFont& TPDFTrueTypeRasterizer2::InstalledFont() { return selectorCanvas_->Font; }

int32_t TPDFTrueTypeRasterizer2::SearchSubtable(int16_t PlatformID, int16_t EncodingID, uint32_t Code) const {
  // Unicode values are looked up in the Unicode platform's subtable when
  // the font has no (3, 1) one.
  const int32_t index = PlatformID == 3 && EncodingID == 1 ? TableReader->FindUnicodeRecord()
                                                           : TableReader->FindEncodingRecord(PlatformID, EncodingID);
  const TPDFTTEncodingRecord* rec = TableReader->EncodingRecordAt(index);
  if (!rec) return -1;
  for (size_t i = 0; i < rec->Codes.size(); ++i)
    if (rec->Codes[i] == Code) return rec->GlyphIDs[i];
  return -1;
}

// A post name; names are never empty, so an empty text finds nothing.
int32_t TPDFTrueTypeRasterizer2::FindNamedGlyph(const std::string& Name) const {
  return Name.empty() ? -1 : TableReader->FindGlyphName(Name);
}

// The (3, 1) subtable's glyph for a Unicode value; without that subtable,
// the post name of the value's glyph name.
int32_t TPDFTrueTypeRasterizer2::GlyphOfUnicode(uint32_t Code) const {
  int32_t g = Code == 0 ? -1 : SearchSubtable(3, 1, Code);
  if (TableReader->FindUnicodeRecord() < 0 && TableReader->GlyphNameCount() > 0 && Code != 0 &&
      Code <= 0xFFFF) {
    std::string name;
    const auto& lookups = GlyphNameLookups();
    if (lookups.UnicodeToGlyphName && lookups.UnicodeToGlyphName(static_cast<uint16_t>(Code), name)) {
      const int32_t found = FindNamedGlyph(name);
      if (found >= 0) g = found;
    }
  }
  return g;
}

int32_t TPDFTrueTypeRasterizer2::ResolveGlyphIndex(const std::string& Key) const {
  const TPDFTrueTypeParser& t = *TableReader;
  const auto& lookups = GlyphNameLookups();
  int32_t g = -1;
  if (StartsWith(Key, "U+")) {
    uint32_t u = 0;
    if (!HexValue(Key.substr(2, 4), u)) u = 0;
    g = GlyphOfUnicode(u);
  } else if (StartsWith(Key, "PS:")) {
    if (t.GlyphNameCount() > 0) g = FindNamedGlyph(Key.substr(3));
  } else if (StartsWith(Key, "GID:")) {
    g = DecimalValue(Key.substr(4), 0);
  }

  // A symbolic font's codes come as "CID:" keys; a name goes the way of
  // names below.
  if (g == -1 && IsSymbolicFont && StartsWith(Key, "CID:")) {
    const int32_t c = DecimalValue(Key.substr(4), 0);
    // (3, 1) stands for the Unicode subtable, the Unicode platform's when
    // the font has no Windows one.
    const int16_t tables[3][2] = {{3, 0}, {1, 0}, {3, 1}};
    for (const auto& pe : tables) {
      const TPDFTTEncodingRecord* rec = t.EncodingRecordAt(
          pe[0] == 3 && pe[1] == 1 ? t.FindUnicodeRecord() : t.FindEncodingRecord(pe[0], pe[1]));
      if (!rec) continue;
      for (size_t i = 0; i < rec->Codes.size() && g == -1; ++i)
        if ((rec->Codes[i] & 0xFF) == c) g = rec->GlyphIDs[i];
      if (g != -1) break;
    }
  }
  if (g == -1 && lookups.GlyphNameToUnicode) {
    const uint16_t u = lookups.GlyphNameToUnicode(Key);
    if (u != 0) g = SearchSubtable(3, 1, u);
  }
  // A font whose cmap has no Unicode subtable is read through the one it
  // has: the Macintosh one, of whatever size, by the name's Mac Roman code.
  const bool unicodeCmap = t.FindUnicodeRecord() >= 0;
  if (g == -1 && lookups.MacRomanCode) {
    const int32_t code = lookups.MacRomanCode(Key);
    const TPDFTTEncodingRecord* rec = t.EncodingRecordAt(t.FindEncodingRecord(1, 0));
    if (code >= 1 && code <= 255 && rec && (rec->Codes.size() == 256 || !unicodeCmap))
      g = SearchSubtable(1, 0, static_cast<uint32_t>(code));
  }
  if (g == -1 && t.GlyphNameCount() > 0) g = FindNamedGlyph(Key);
  // ... or the symbol one, whose codes are the Latin-1 character codes
  // moved to F000.
  if (g == -1 && !unicodeCmap && lookups.GlyphNameToUnicode) {
    const uint16_t u = lookups.GlyphNameToUnicode(Key);
    if (u > 0 && u < 0x100) {
      g = SearchSubtable(3, 0, 0xF000u + u);
      if (g == -1) g = SearchSubtable(3, 0, u);
    }
  }
  if (g == -1 && (StartsWith(Key, "uni") || StartsWith(Key, "a"))) {
    uint32_t u = 0;
    if (Key[0] == 'a')
      u = DingbatNameToUnicode(Key);
    else if (!HexValue(Key.substr(3), u))
      u = 0;
    g = GlyphOfUnicode(u);
  }
  return g;
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key,
                                        const TPDFMatrix& Matrix, TPDFGenericCanvas& Canvas) {
  (void)Mode;
  if (TableReader->GlyphCount() < 1) return false;
  // An installed face standing in for the document's font draws nothing for
  // a code its encoding leaves without a glyph: the face's own .notdef box
  // is no glyph of that font.
  if (Key == ".notdef" && IsInstalledFont) return true;
  TPDFMatrix m;
  MatrixMultiply(m, TPDFMatrix{1, 0, 0, 1, X, Y}, Matrix);
  if (const double fit = WidthFitOf(Key); fit != 1) MatrixMultiply(m, TPDFMatrix{fit, 0, 0, 1, 0, 0}, m);

  // A glyph number needs no look-up; the glyph other keys name is
  // remembered.
  int32_t g;
  auto remembered = glyphOfKey_.end();
  if (StartsWith(Key, "GID:")) {
    g = ResolveGlyphIndex(Key);
  } else if ((remembered = glyphOfKey_.find(Key)) != glyphOfKey_.end()) {
    g = remembered->second;
  } else {
    g = ResolveGlyphIndex(Key);
    if (glyphOfKey_.size() >= kMaxRememberedKeys) glyphOfKey_.clear();
    glyphOfKey_.emplace(Key, g);
  }
  if (!TableReader->HasGlyph(g)) g = -1;

  // Outlines are kept in font units and drawn in thousandths of an em; a
  // key without a glyph keeps an empty outline.
  TPDFMatrix base{1, 0, 0, 1, 0, 0};
  if (g >= 0) {
    TPDFTTheadTable head;
    TableReader->GetHeadTable(head);
    const double s = FloatDiv(1000.0, head.UnitsPerEm);
    base = TPDFMatrix{s, 0, 0, s, 0, 0};
  }
  TPDFGlyphOutlineCache& store = TPDFGlyphOutlineCache::Shared();
  if (const TPDFGlyphOutlineCache::TOutline kept = store.Find(outlineFont_, g)) {
    DrawPackedOutline(Canvas, kept.Data.get(), kept.Size, base, m);
    return true;
  }

  ++shapesBuilt_;
  TPDFOutlineWriter out;
  out.Clear(base);
  if (g >= 0) {
    TBuild build;
    build.Out = &out;
    BuildGlyph(build, g, base, 0);
    // The outline holds what drawing needs: the glyph records read for it
    // go, so that the font's bytes are all the font keeps of its glyphs.
    TableReader->ReleaseGlyphs();
  }
  DrawPackedOutline(Canvas, out.Bytes.data(), out.Bytes.size(), base, m);
  store.Keep(outlineFont_, g, out.Bytes);
  return true;
}

// A glyph's outline through C: a simple glyph directly, a composite one
// component by component. A component that refers back to a glyph being
// walked, or lies deeper than the nesting limit, is left out.
void TPDFTrueTypeRasterizer2::BuildGlyph(TBuild& B, int32_t GlyphIndex, const TPDFMatrix& C, int32_t Depth) {
  const TPDFTTglyfTable* g = TableReader->GlyphAt(GlyphIndex);
  if (!g || B.Budget <= 0) return;
  if (g->NumberOfContours != 0) {
    BuildSimple(B, *g, C);
    return;
  }
  if (g->Components.empty() || Depth >= kMaxCompositeDepth) return;
  if (std::find(B.Ancestors.begin(), B.Ancestors.end(), GlyphIndex) != B.Ancestors.end()) return;
  B.Ancestors.push_back(GlyphIndex);
  for (const TPDFTTComponent& c : g->Components) {
    // Every component walked counts against the budget, so that deep
    // fan-outs that draw little still end.
    if (--B.Budget <= 0) break;
    TPDFMatrix k{1, 0, 0, 1, 0, 0};
    if (c.Flags & 128) {
      k = TPDFMatrix{c.XScale, c.Scale01, c.Scale10, c.YScale, static_cast<double>(c.Arg1),
                     static_cast<double>(c.Arg2)};
    } else {
      if (c.Flags & 2) {
        k.E = c.Arg1;
        k.F = c.Arg2;
      }
      if (c.Flags & (8 | 64)) {
        k.A = c.XScale;
        k.D = c.YScale;
      }
    }
    TPDFMatrix kc;
    MatrixMultiply(kc, k, C);
    BuildGlyph(B, c.GlyphIndex, kc, Depth + 1);
  }
  B.Ancestors.pop_back();
}

void TPDFTrueTypeRasterizer2::BuildSimple(TBuild& B, const TPDFTTglyfTable& G, const TPDFMatrix& C) {
  TPDFOutlineWriter& out = *B.Out;
  const size_t count = std::min(G.Points.size(), G.Flags.size());
  if (count == 0 || G.EndPoints.empty()) return;
  auto spend = [&B](int64_t n) {
    B.Budget -= n;
    return B.Budget >= 0;
  };
  out.SetMatrix(C);
  std::vector<TPDFTTPoint>& queue = B.Queue;
  // The queued off-curve points as a chain of quadratic curves ending at
  // the on-curve point End.
  auto flush = [&](const TPDFTTPoint& end) {
    if (!spend(static_cast<int64_t>(queue.size()))) return false;
    for (size_t j = 0; j + 1 < queue.size(); ++j)
      out.QuadToMidpoint(queue[j].X, queue[j].Y, queue[j + 1].X, queue[j + 1].Y);
    out.QuadTo(queue.back().X, queue.back().Y, end.X, end.Y);
    queue.clear();
    return true;
  };

  size_t contour = 0, start = 0;
  while (start < count && contour < G.EndPoints.size()) {
    // The contour runs to its end point; an end point that is out of order
    // or beyond the points ends it at the next or the last point.
    const size_t end = std::min<size_t>(std::max<size_t>(G.EndPoints[contour], start), count - 1);
    queue.clear();
    const TPDFTTPoint& first = G.Points[start];
    const TPDFTTPoint& last = G.Points[end];
    TPDFTTPoint startPoint;
    if (!spend(2)) return;
    size_t i = start;
    if (G.Flags[start] & 1) {
      startPoint = first;
    } else {
      startPoint = last;
      queue.push_back(first);
    }
    out.MoveTo(startPoint.X, startPoint.Y);
    ++i;
    for (; i <= end; ++i) {
      const TPDFTTPoint& p = G.Points[i];
      if (!(G.Flags[i] & 1)) {
        queue.push_back(p);
      } else if (queue.empty()) {
        if (!spend(1)) return;
        out.LineTo(p.X, p.Y);
      } else if (!flush(p)) {
        return;
      }
    }
    if (!queue.empty() && !flush(startPoint)) return;
    out.ClosePath();
    start = end + 1;
    ++contour;
  }
}

double TPDFTrueTypeRasterizer2::GlyphAdvance(const std::string& Key) {
  const int32_t g = ResolveGlyphIndex(Key);
  return g >= 0 && g < TableReader->GlyphCount() ? TableReader->GetAdvanceWidth(g) : -1;
}

void TPDFTrueTypeRasterizer2::FillWidthsFromNames(const std::array<std::string, 256>& Names,
                                                   std::array<double, 256>& Widths) {
  // A code takes the width of the glyph its name draws; a name that finds
  // no glyph keeps the width the code had.
  for (int32_t i = 0; i < 256; ++i) {
    const std::string& name = Names[static_cast<size_t>(i)];
    if (name.empty()) continue;
    int32_t g = FindNamedGlyph(name);
    if (g < 0) g = ResolveGlyphIndex(name);
    if (g >= 0 && g < TableReader->GlyphCount()) Widths[static_cast<size_t>(i)] = TableReader->GetAdvanceWidth(g);
  }
}

TPDFInstalledFaceBytes SelectedFaceBytes(HDC Dc) {
  TPDFInstalledFaceBytes face;
  TInstalledFace installed;
  if (!SelectedFaceFile(Dc, installed)) return face;
  TOrvelPDFFileBytes file;
  try {
    TOrvelPDFWideFileStream stream(Utf8ToUtf16(installed.FileName), fmOpenRead | fmShareDenyNone);
    file = TOrvelPDFFileBytes::ReadWhole(stream);
  } catch (const std::exception&) {
    return face;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  auto u32 = [&](size_t at) -> uint32_t {
    if (at > file.size() || file.size() - at < 4) return 0;
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  // A face of a collection starts at its own offset table; its table
  // offsets still count from the start of the file.
  size_t start = 0;
  if (file.size() >= 4 && file.compare(0, 4, "ttcf") == 0) {
    if (installed.Index < 0 || static_cast<uint32_t>(installed.Index) >= u32(8)) return face;
    start = u32(12 + 4 * static_cast<size_t>(installed.Index));
    if (start >= file.size()) return face;
    face.BaseOffset = static_cast<int32_t>(std::min<size_t>(start, INT32_MAX));
  }
  if (file.size() - start >= TPDFTrueTypeRasterizer2::kMaxInstalledFontBytes) {
    face.TooLarge = true;
    face.BaseOffset = 0;
    return face;
  }
  face.Keeper = file.Keeper();
  face.Data = file.data() + start;
  face.Size = file.size() - start;
  return face;
}

void TPDFTrueTypeRasterizer2::LoadInstalledFont() {
  IsInstalledFont = 1;
  TCanvas& canvas = *selectorCanvas_;
  canvas.Lock();
  TPDFInstalledFaceBytes face = SelectedFaceBytes(canvas.Handle());
  if (face.TooLarge) {
    canvas.Font.Name = "Arial";
    face = SelectedFaceBytes(canvas.Handle());
    face.BaseOffset = 0;
  }
  TableReader->BaseOffset = face.BaseOffset;
  canvas.Unlock();
  // The face's file is read where it lies: only the tables and glyphs
  // asked for are ever brought in.
  TableReader->LoadFromBytes(face.Keeper, face.Data, face.Size);
  CFFOutlines = TableReader->CFFTableOffset() > 0 && face.Size > 0 ? 1 : 0;
  InstalledFontBytes.clear();
  if (CFFOutlines) InstalledFontBytes.assign(face.Data, face.Size);
}
