// Reading the sfnt tables of a TrueType or OpenType font. All reads go over
// the font's bytes, in memory or a view of its file; a read beyond the end
// gives zero bytes.
#include "CorvanPDFLibraryTrueTypeParser.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "Classes.h"
#include "Rtl.h"

namespace {

// The 258 standard Macintosh glyph names, one fixed-width row each (the
// longest, "nonmarkingreturn", and its zero) so that the table holds no
// pointers.
constexpr char kMacGlyphNames[][17] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
    "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C",
    "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "Adieresis", "Aring",
    "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave", "acircumflex",
    "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave", "ecircumflex", "edieresis",
    "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute", "ograve", "ocircumflex",
    "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger", "degree", "cent",
    "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright", "trademark",
    "acute", "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal",
    "greaterequal", "yen", "mu", "partialdiff", "summation", "product", "pi", "integral",
    "ordfeminine", "ordmasculine", "Omega", "ae", "oslash", "questiondown", "exclamdown", "logicalnot",
    "radical", "florin", "approxequal", "Delta", "guillemotleft", "guillemotright", "ellipsis",
    "nonbreakingspace", "Agrave", "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft",
    "quotedblright", "quoteleft", "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis",
    "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl",
    "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex",
    "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute",
    "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex",
    "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron",
    "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute",
    "yacute", "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior",
    "onehalf", "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat"
};
// The count is fixed at 258 so that MacGlyphName's bound and NameAt's test of k <= 257 index
// inside the table.
static_assert(std::size(kMacGlyphNames) == 258);

}  // namespace

// Big-endian reads at a position over the font bytes; beyond the end every
// byte reads as 0 and the position still moves.
class TPDFTrueTypeParser::TReader {
public:
  // The size is kept signed so that it compares directly with Pos, which callers set freely and
  // may put before the start or past the end.
  TReader(const char* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
  int64_t Size() const { return size_; }
  int64_t Pos = 0;

  // Pos moves even for a zero byte, so a run of reads past the end still returns values of the
  // right width and leaves later fields at their usual distances.
  uint8_t U8() {
    const int64_t p = Pos++;
    return p >= 0 && p < size_ ? static_cast<uint8_t>(data_[p]) : 0;
  }
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    // The high byte is read in its own statement: within one expression the two U8 calls may be
    // evaluated in either order. Bytes 0x01 0x02 give 0x0102, 258.
    const uint16_t hi = U8();
    return static_cast<uint16_t>(hi << 8 | U8());
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    // Same order rule as U16; bytes 00 01 00 00 give 0x00010000.
    const uint32_t hi = U16();
    return hi << 16 | U16();
  }
  // A 16.16 value read signed: 0x00018000 gives 1.5 and 0xFFFF0000 gives -1.0.
  double Fixed() { return static_cast<int32_t>(U32()) / 65536.0; }
  // A 2.14 value: 0x4000 gives 1.0 and 0xC000 gives -1.0.
  double F2Dot14() { return S16() / 16384.0; }
  // No bound here; reads after a skip past the end give zeros.
  void Skip(int64_t n) { Pos += n; }

private:
  const char* data_;
  int64_t size_;
};

const char* TPDFTrueTypeParser::MacGlyphName(int32_t Index) {
  // Out of range it returns a string literal, so the pointer is never null and stays valid.
  return Index >= 0 && Index < 258 ? kMacGlyphNames[Index] : "";
}

TPDFTrueTypeParser::TPDFTrueTypeParser() = default;
TPDFTrueTypeParser::~TPDFTrueTypeParser() = default;

// Puts every field back to its starting value except DirectoryOnly and BaseOffset, which are
// settings kept from one load to the next; keeper_.reset() lets go of the bytes of the previous
// load.
void TPDFTrueTypeParser::Reset() {
  SfntVersion = 0;
  SfntVersionText.clear();
  NumTables = 0;
  SearchRange = EntrySelector = RangeShift = 0;
  Directory.clear();
  DataSize = 0;
  Maxp = TPDFTTmaxpTable();
  Head = TPDFTTheadTable();
  keeper_.reset();
  bytes_ = nullptr;
  size_ = 0;
  glyfStart_ = locaStart_ = postStart_ = -1;
  cmapPresent_ = false;
  nameCount_ = 0;
  namesRead_ = false;
  glyphs_.clear();
  glyphBudget_ = 0;
  nameOf_.clear();
  customAt_.clear();
  nameIndex_.clear();
  namesIndexed_ = false;
  Post = TPDFTTpostTable();
  Cmap = TPDFTTcmapTable();
  Hhea = TPDFTThheaTable();
  Hmtx = TPDFTThmtxTable();
  VerticalForms.clear();
}

// Each reader starts at position 0 over the bytes held now; once they are let go (null, size 0),
// every read gives zeros.
TPDFTrueTypeParser::TReader TPDFTrueTypeParser::Reader() const { return TReader(bytes_, size_); }

// The copy made here is handed to the moving overload.
void TPDFTrueTypeParser::LoadFromString(const std::string& Data) { LoadFromString(std::string(Data)); }

void TPDFTrueTypeParser::LoadFromString(std::string&& Data) {
  auto held = std::make_shared<const std::string>(std::move(Data));
  // The pointer and size are taken before the move because the order in which the call's arguments
  // are evaluated is unspecified, and a moved-from held would yield null.
  const char* data = held->data();
  const size_t size = held->size();
  LoadFromBytes(std::move(held), data, size);
}

void TPDFTrueTypeParser::LoadFromStream(TStream& Stream) {
  // Rewinds so that the whole font is read wherever the stream stood.
  Stream.SetPosition(0);
  LoadFromString(Stream.ReadRest());
}

void TPDFTrueTypeParser::LoadFromBytes(std::shared_ptr<const void> Keeper, const char* Data, size_t Size) {
  // Reset comes first so that no table of an earlier font survives a load that fails early;
  // DataSize is set even for empty input, which returns with everything else at its starting
  // value.
  Reset();
  DataSize = static_cast<int64_t>(Size);
  if (Size == 0 || Data == nullptr) return;
  keeper_ = std::move(Keeper);
  bytes_ = Data;
  size_ = Size;
  TReader r = Reader();
  const uint32_t version = r.U32();
  // The tag is read as unsigned 16.16: 0x00010000 gives 1.0, while a tag such as "OTTO" gives a
  // large number of no meaning.
  SfntVersion = version / 65536.0;
  SfntVersionText.clear();
  // First byte first: 0x4F54544F gives "OTTO".
  for (int shift = 24; shift >= 0; shift -= 8) SfntVersionText += static_cast<char>(version >> shift & 0xFF);
  const bool accepted =
      version == 0x00010000 || SfntVersionText == "true" || SfntVersionText == "typ1" || SfntVersionText == "OTTO";
  // The reader is at position 4 here, where the table directory begins. An unaccepted version
  // leaves the directory empty, so every table stays at its starting value.
  if (accepted) ReadDirectory(r);
  // With DirectoryOnly set, only the directory is read, as RebaseTableOffsets needs.
  if (accepted && !DirectoryOnly) {
    // head comes first because hhea and hmtx scale by its unitsPerEm, and maxp before post and
    // cmap because both size their names by NumGlyphs; hhea must come before hmtx, which reads
    // NumberOfHMetrics entries.
    ReadHead(r);
    ReadMaxp(r);
    // Glyphs are read from glyf through loca when they are first asked for.
    const int32_t loca = FindTable("loca"), glyf = FindTable("glyf");
    if (loca >= 0) locaStart_ = Directory[static_cast<size_t>(loca)].Offset;
    if (glyf >= 0) glyfStart_ = Directory[static_cast<size_t>(glyf)].Offset;
    // Every glyph read after this load draws on this one allowance.
    glyphBudget_ = kTrueTypeMaxGlyphElements;
    ReadPost(r);
    // cmap follows post so that a cmap's name count replaces the 0 that a version 3 post sets.
    ReadCmap(r);
    ReadHhea(r);
    ReadHmtx(r);
    ReadVerticalForms(r);
  }
  // The bytes stay only while something may still be read from them.
  if (glyfStart_ < 0 && (postStart_ < 0 || namesRead_)) {
    // After a fresh load namesRead_ is always false, so the bytes are let go only when the font
    // has neither glyf nor post, or when only the directory was read.
    keeper_.reset();
    bytes_ = nullptr;
    size_ = 0;
  }
}

void TPDFTrueTypeParser::ReadDirectory(TReader& R) {
  NumTables = R.U16();
  SearchRange = R.S16();
  EntrySelector = R.S16();
  RangeShift = R.S16();
  // Entries past the end of the data would all read as zeros.
  const int64_t present = std::max<int64_t>(0, (R.Size() - R.Pos + 15) / 16);
  // The entry count is capped at the number of 16-byte entries the remaining bytes begin. With 12
  // bytes left, (12 + 15) / 16 gives 1 entry. A count of 65535 over 100 bytes allocates at most 7.
  Directory.resize(static_cast<size_t>(std::min<int64_t>(NumTables, present)));
  for (TPDFTTDirectoryEntry& e : Directory) {
    e.Tag = R.U32();
    e.TagText.clear();
    for (int shift = 24; shift >= 0; shift -= 8) e.TagText += static_cast<char>(e.Tag >> shift & 0xFF);
    e.CheckSum = R.U32();
    // The position is taken before the offset is read so that RebaseTableOffsets can write the
    // offset back in place.
    e.OffsetFieldPosition = R.Pos;
    // The subtraction is modulo 2^32, so an offset below BaseOffset becomes a large value, and
    // reads from it give zeros.
    e.Offset = R.U32() - static_cast<uint32_t>(BaseOffset);
    e.Length = R.U32();
  }
}

bool TPDFTrueTypeParser::OutlinesReadable() const {
  auto whole = [this](const char* tag) {
    const int32_t t = FindTable(tag);
    if (t < 0) return false;
    const TPDFTTDirectoryEntry& e = Directory[static_cast<size_t>(t)];
    // The sum is formed in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 4294967312, which
    // cannot wrap below DataSize.
    return static_cast<int64_t>(e.Offset) + e.Length <= DataSize;
  };
  if (!whole("head") || Head.UnitsPerEm < 16 || Head.UnitsPerEm > 16384) return false;
  if (!whole("maxp") || Maxp.NumGlyphs == 0) return false;
  // A font without glyf passes this test whatever loca holds.
  if (FindTable("glyf") >= 0 && (!whole("glyf") || !whole("loca"))) return false;
  return true;
}

int32_t TPDFTrueTypeParser::FindTable(const std::string& Tag) const {
  // The first match wins, so every reader ignores any later entry with the same tag.
  for (size_t i = 0; i < Directory.size(); ++i)
    if (Directory[i].TagText == Tag) return static_cast<int32_t>(i);
  return -1;
}

void TPDFTrueTypeParser::ReadHead(TReader& R) {
  const int32_t t = FindTable("head");
  if (t < 0) return;
  // Without a head every field keeps its starting value, unitsPerEm 2048 among them.
  R.Pos = Directory[static_cast<size_t>(t)].Offset;
  Head.Version = R.Fixed();
  Head.FontRevision = R.Fixed();
  R.Skip(8);  // checkSumAdjustment, magicNumber
  Head.Flags = R.S16();
  Head.UnitsPerEm = R.U16();
  // Skips the high half of the 64-bit creation date; the skip before Modified does the same for
  // that date.
  R.Skip(4);
  Head.Created = R.U32();
  R.Skip(4);
  Head.Modified = R.U32();
  Head.XMin = R.S16();
  Head.YMin = R.S16();
  Head.XMax = R.S16();
  Head.YMax = R.S16();
  Head.MacStyle = R.U16();
  R.Skip(4);  // lowestRecPPEM, fontDirectionHint
  Head.IndexToLocFormat = R.S16();
  Head.GlyphDataFormat = R.S16();
}

void TPDFTrueTypeParser::GetHeadTable(TPDFTTheadTable& H) const { H = Head; }

void TPDFTrueTypeParser::ReadMaxp(TReader& R) {
  const int32_t t = FindTable("maxp");
  if (t < 0) return;
  R.Pos = Directory[static_cast<size_t>(t)].Offset;
  Maxp.Version = R.Fixed();
  // numGlyphs is a 16-bit field, so NumGlyphs never exceeds 65535.
  Maxp.NumGlyphs = R.U16();
}

int64_t TPDFTrueTypeParser::LocaAt(size_t Index) const {
  TReader r = Reader();
  const int32_t format = Head.IndexToLocFormat;
  if (format == 0) {
    // Format 0 stores each offset halved in 16 bits: an entry of 0x0100 gives glyph offset 512.
    r.Pos = locaStart_ + static_cast<int64_t>(Index) * 2;
    return int64_t{r.U16()} * 2;
  }
  // Formats 1 and 256 both read 32-bit entries.
  if (format == 1 || format == 256) {
    r.Pos = locaStart_ + static_cast<int64_t>(Index) * 4;
    // An offset past what 32 signed bits hold lies beyond any data read.
    return std::min<int64_t>(r.U32(), INT32_MAX);
  }
  // Any other format puts every glyph at offset 0 with length 0, so GlyphAt leaves every record
  // empty.
  return 0;
}

void TPDFTrueTypeParser::ReadGlyph(TReader& R, int64_t Start, int64_t Length, TPDFTTglyfTable& G,
                                   int64_t& Budget) {
  R.Pos = Start;
  const int16_t contours = R.S16();
  G.XMin = R.S16();
  G.YMin = R.S16();
  G.XMax = R.S16();
  G.YMax = R.S16();
  // A glyph no longer than its 10-byte header keeps only its bounding box.
  if (R.Pos >= Start + Length) return;

  // Only a positive contour count is read as an outline; zero or a negative count takes the
  // composite path below.
  if (contours >= 1) {
    G.EndPoints.resize(static_cast<size_t>(contours));
    for (uint16_t& e : G.EndPoints) e = R.U16();
    // The point count comes from the last end point alone: end points {3, 7} give 8 points.
    const int64_t count = int64_t{G.EndPoints.back()} + 1;
    // The check comes before any flags or points are read. Over budget, the end points are dropped
    // and the budget goes to 0, so NumberOfContours stays 0 here and every later glyph that needs
    // points or components reads empty.
    if (count > Budget) {
      G.EndPoints.clear();
      Budget = 0;
      return;
    }
    Budget -= count;
    G.NumberOfContours = contours;
    // The length word says how many instruction bytes to step over.
    R.Skip(R.U16());  // instructions
    const auto n = static_cast<size_t>(count);
    G.Flags.reserve(n);
    // Flag bit 8 means the next byte repeats the flag that many more times. Flag 0x09 followed by
    // 3 gives four entries. Repeats stop at the point count so that a count running past the last
    // point adds nothing.
    while (G.Flags.size() < n) {
      const uint8_t flag = R.U8();
      G.Flags.push_back(flag);
      if (flag & 8) {
        for (int repeat = R.U8(); repeat > 0 && G.Flags.size() < n; --repeat) G.Flags.push_back(flag);
      }
    }
    G.Points.resize(n);
    int32_t v = 0;
    // Coordinates are deltas summed into absolute values. Bit 2 marks a one-byte delta whose sign
    // bit 16 makes positive. Without bit 2, bit 16 means the same as the previous point, and
    // otherwise a signed 16-bit delta follows. Flags 0x12 with byte 5, then 0x02 with byte 3, give
    // X 5 and then 2.
    for (size_t i = 0; i < n; ++i) {
      const uint8_t f = G.Flags[i];
      if (f & 2)
        v += f & 16 ? R.U8() : -R.U8();
      else if (!(f & 16))
        v += R.S16();
      G.Points[i].X = v;
    }
    // The y deltas follow all the x deltas and use bits 4 and 32 in the same way.
    v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t f = G.Flags[i];
      if (f & 4)
        v += f & 32 ? R.U8() : -R.U8();
      else if (!(f & 32))
        v += R.S16();
      G.Points[i].Y = v;
    }
    return;
  }

  // Composite: components while the last flags ask for more.
  uint16_t flags = 0;
  // Each component costs 8 of the budget. The loop runs while flag bit 32 asks for another
  // component; components read before the budget runs out are kept.
  do {
    if (Budget < 8) {
      Budget = 0;
      return;
    }
    Budget -= 8;
    TPDFTTComponent c;
    flags = R.U16();
    c.Flags = flags;
    c.GlyphIndex = R.U16();
    // Flag bit 1 makes both arguments 16-bit; otherwise they are signed bytes.
    if (flags & 1) {
      c.Arg1 = R.S16();
      c.Arg2 = R.S16();
    } else {
      c.Arg1 = R.S8();
      c.Arg2 = R.S8();
    }
    // Bit 8 gives one scale for both axes, bit 64 gives separate x and y scales, and bit 128 gives
    // a 2x2 matrix; with none of them the scales keep 1 and 0.
    if (flags & 8) {
      c.XScale = c.YScale = R.F2Dot14();
    } else if (flags & 64) {
      c.XScale = R.F2Dot14();
      c.YScale = R.F2Dot14();
    } else if (flags & 128) {
      c.XScale = R.F2Dot14();
      c.Scale01 = R.F2Dot14();
      c.Scale10 = R.F2Dot14();
      c.YScale = R.F2Dot14();
    }
    G.Components.push_back(c);
  } while (flags & 32);
}

int32_t TPDFTrueTypeParser::GlyphCount() const { return static_cast<int32_t>(Maxp.NumGlyphs); }

const TPDFTTglyfTable* TPDFTrueTypeParser::GlyphAt(int32_t Index) const {
  // Without glyf there is no record at all. HasGlyph applies the same test.
  if (glyfStart_ < 0 || Index < 0 || static_cast<uint32_t>(Index) >= Maxp.NumGlyphs) return nullptr;
  auto known = glyphs_.find(Index);
  // Pointers into the unordered_map stay valid when other glyphs are added, so a record handed out
  // lasts until ReleaseGlyphs or the next load.
  if (known != glyphs_.end()) return &known->second;
  // The entry is made before reading, so a glyph that reads as empty is kept as empty and not read
  // again.
  TPDFTTglyfTable& g = glyphs_[Index];
  // Glyphs are read within one budget for the whole font, in the order
  // they are asked for; without loca every glyph is empty.
  if (locaStart_ >= 0) {
    const auto i = static_cast<size_t>(Index);
    TReader r = Reader();
    // Entry Index + 1 gives the glyph's end, so the last glyph needs NumGlyphs + 1 entries.
    const int64_t from = LocaAt(i), to = LocaAt(i + 1);
    const int64_t start = glyfStart_ + from;
    // The magnitude makes decreasing loca entries still give a length: from 120 to 100 reads 20
    // bytes starting at 120.
    const int64_t length = std::llabs(to - from);
    // Which glyphs come out empty once the budget runs out depends on the order in which they are
    // asked for.
    if (length != 0 && start < r.Size()) ReadGlyph(r, start, length, g, glyphBudget_);
  }
  return &g;
}

void TPDFTrueTypeParser::ReleaseGlyphs() const {
  // With no records held the budget is left as it stands.
  if (glyphs_.empty()) return;
  glyphs_.clear();
  glyphBudget_ = kTrueTypeMaxGlyphElements;
}

void TPDFTrueTypeParser::GetGlyph(int32_t Index, TPDFTTglyfTable& Glyph) const {
  const TPDFTTglyfTable* g = GlyphAt(Index);
  // The record is copied, so the caller's copy outlives ReleaseGlyphs.
  Glyph = g ? *g : TPDFTTglyfTable();
}

void TPDFTrueTypeParser::ReadPost(TReader& R) {
  const int32_t t = FindTable("post");
  if (t < 0) return;
  postStart_ = Directory[static_cast<size_t>(t)].Offset;
  R.Pos = postStart_;
  const uint32_t version = R.U32();
  // Read as unsigned 16.16: version 0x00025000 gives 2.3125.
  Post.Version = version / 65536.0;
  Post.ItalicAngle = R.Fixed();
  Post.UnderlinePosition = R.S16();
  Post.UnderlineThickness = R.S16();
  Post.IsFixedPitch = R.U32();
  // The names are read when a look-up first needs them.
  nameCount_ = version == 0x00030000 ? 0 : static_cast<int32_t>(Maxp.NumGlyphs);
}

void TPDFTrueTypeParser::ReadPostNames() const {
  if (namesRead_) return;
  // The flag is set first, so one attempt is final even when it finds no names.
  namesRead_ = true;
  const size_t numGlyphs = Maxp.NumGlyphs;
  if (postStart_ >= 0) {
    TReader r = Reader();
    r.Pos = postStart_;
    const uint32_t version = r.U32();
    // Skips the rest of the 32-byte header, so the reader stands at the glyph count.
    r.Skip(28);
    nameOf_.assign(numGlyphs, kNoName);
    if (version == 0x00010000) {
      // Version 1 gives the first 258 glyphs the standard names in order; any glyph beyond stays
      // unnamed.
      for (size_t i = 0; i < std::min<size_t>(numGlyphs, 258); ++i) nameOf_[i] = static_cast<uint32_t>(i);
    } else if (version == 0x00020000) {
      // The table's glyph count may differ from maxp's; only indexes for glyphs that maxp counts
      // are kept.
      const uint16_t total = r.U16();
      const size_t count = std::min<size_t>(total, numGlyphs);
      int64_t highest = -1;
      for (size_t i = 0; i < count; ++i) {
        nameOf_[i] = r.U16();
        // Numbers from 258 up refer to custom names; highest keeps the largest such number less
        // 258.
        if (nameOf_[i] > 257) highest = std::max<int64_t>(highest, int64_t{nameOf_[i]} - 258);
      }
      // The custom names follow the indexes of all the glyphs the table
      // counts: as many are found as the glyphs refer to.
      r.Pos = postStart_ + 34 + 2 * int64_t{total};
      // The Pascal strings begin after the 32-byte header, the count word and all total index
      // words. Indexes {0, 258, 260} give highest 2 and three slots, the middle one located though
      // no glyph uses it.
      customAt_.resize(static_cast<size_t>(highest + 1));
      for (uint32_t& at : customAt_) {
        // Past 4 GiB (no font's data reaches that far) a name reads empty.
        at = static_cast<uint32_t>(std::min<int64_t>(r.Pos, UINT32_MAX));
        // Each string is a length byte followed by that many bytes.
        r.Skip(r.U8());
      }
    } else if (version == 0x00025000) {
      const size_t count = std::min<size_t>(r.U16(), numGlyphs);
      for (size_t d = 0; d < count; ++d) {
        // Version 2.5 stores a signed byte offset per glyph: glyph 5 with offset 3 takes standard
        // name 8. Sums outside 1 to 257 leave the glyph unnamed.
        const int32_t k = static_cast<int32_t>(d) + r.S8();
        if (k > 0 && k <= 257) nameOf_[d] = static_cast<uint32_t>(k);
      }
    } else if (version == 0x00030000) {
      // Version 3 carries no names; any other version leaves NumGlyphs unnamed entries.
      nameOf_.clear();
    }
  }
  // A font with a cmap names every glyph, unnamed ones by empty names.
  if (cmapPresent_) nameOf_.resize(numGlyphs, kNoName);
}

std::string_view TPDFTrueTypeParser::NameAt(size_t Index) const {
  const uint32_t k = nameOf_[Index];
  if (k == kNoName) return {};
  // Standard names come from the static table and never need the font's bytes.
  if (k <= 257) return kMacGlyphNames[k];
  // Custom slots exist only when post was found, and then the bytes were still held after loading,
  // so bytes_ is set here.
  const int64_t at = customAt_[k - 258u];
  if (at >= static_cast<int64_t>(UINT32_MAX)) return {};
  // A name cut off by the end of the data reads as empty, as a length of 0.
  if (at >= static_cast<int64_t>(size_)) return {};
  // The first byte is the length, and the text follows it. With size_ 100, at 95 and length 6,
  // only 4 bytes remain, so the name reads empty.
  const auto length = static_cast<uint8_t>(bytes_[at]);
  if (static_cast<int64_t>(size_) - at - 1 < length) return {};
  // The view points into bytes_ and stays valid only while keeper_ holds them, until the next
  // load.
  return std::string_view(bytes_ + at + 1, length);
}

std::string TPDFTrueTypeParser::GlyphName(int32_t Index) const {
  ReadPostNames();
  if (Index < 0 || static_cast<size_t>(Index) >= nameOf_.size()) return std::string();
  return std::string(NameAt(static_cast<size_t>(Index)));
}

const std::vector<std::string>& TPDFTrueTypeParser::GlyphNames() const {
  ReadPostNames();
  // The names are built once. The sizes differ only before the first build, since the names are
  // read only once for a load.
  if (Post.GlyphNames.size() != nameOf_.size()) {
    Post.GlyphNames.resize(nameOf_.size());
    for (size_t i = 0; i < nameOf_.size(); ++i) Post.GlyphNames[i] = NameAt(i);
  }
  return Post.GlyphNames;
}

int32_t TPDFTrueTypeParser::GlyphNameCount() const {
  // Before the names are read, this gives the count set while loading: NumGlyphs, or 0 for a
  // version 3 post without cmap.
  return namesRead_ ? static_cast<int32_t>(nameOf_.size()) : nameCount_;
}

int32_t TPDFTrueTypeParser::FindGlyphName(const std::string& Name) const {
  ReadPostNames();
  if (Name.empty()) {
    // Unnamed glyphs carry the empty name: the highest of them.
    for (size_t i = nameOf_.size(); i-- > 0;)
      if (NameAt(i).empty()) return static_cast<int32_t>(i);
    return -1;
  }
  // The names point into the font's bytes and the standard table.
  if (!namesIndexed_) {
    // Entries are added in rising index order, and a later one overwrites an earlier one, so a
    // name shared by several glyphs maps to the highest index. The keys view the static table and
    // the font's bytes.
    namesIndexed_ = true;
    nameIndex_.reserve(nameOf_.size());
    for (size_t i = 0; i < nameOf_.size(); ++i)
      if (const std::string_view name = NameAt(i); !name.empty()) nameIndex_[name] = static_cast<int32_t>(i);
  }
  // The std::string is looked up as a string_view, so no key is built.
  const auto found = nameIndex_.find(Name);
  return found != nameIndex_.end() ? found->second : -1;
}

void TPDFTrueTypeParser::ReadCmap(TReader& R) {
  const int32_t t = FindTable("cmap");
  if (t < 0) return;
  cmapPresent_ = true;
  // With a cmap every glyph counts as named, matching the resize in ReadPostNames.
  nameCount_ = static_cast<int32_t>(Maxp.NumGlyphs);
  const int64_t base = Directory[static_cast<size_t>(t)].Offset;
  R.Pos = base;
  Cmap.Version = R.S16();
  Cmap.NumTables = R.U16();
  const int64_t present = std::max<int64_t>(0, (R.Size() - R.Pos + 7) / 8);
  // The encoding records are capped as the directory entries are, 8 bytes each, so a large
  // NumTables over little data allocates little.
  Cmap.EncodingRecords.resize(static_cast<size_t>(std::min<int64_t>(Cmap.NumTables, present)));
  for (TPDFTTEncodingRecord& rec : Cmap.EncodingRecords) {
    rec.PlatformID = R.S16();
    rec.EncodingID = R.S16();
    rec.Offset = R.U32();
  }
  // One allowance covers all subtables, so later ones may stop early or stay empty.
  int64_t budget = kTrueTypeMaxCmapCodes;
  for (TPDFTTEncodingRecord& rec : Cmap.EncodingRecords) {
    // The subtable offsets count from the start of cmap.
    ReadSubtable(R, base + rec.Offset, rec, budget);
    // Kept for the font's life: no room left over from growing.
    rec.Codes.shrink_to_fit();
    rec.GlyphIDs.shrink_to_fit();
  }
}

void TPDFTrueTypeParser::ReadVerticalForms(TReader& R) {
  const int32_t t = FindTable("GSUB");
  if (t < 0) return;
  const int64_t base = Directory[static_cast<size_t>(t)].Offset;
  // Past the 4-byte version and the script list offset lie the offsets of the feature list and the
  // lookup list, both from the start of GSUB.
  R.Pos = base + 6;
  const int64_t features = base + R.U16();
  const int64_t lookups = base + R.U16();
  // The lookups of the vrt2 features (forms made for vertical setting), or
  // of the vert features where there is none.
  std::vector<uint16_t> chosen;
  int64_t budget = kTrueTypeMaxCmapCodes;
  for (const char* wanted : {"vrt2", "vert"}) {
    R.Pos = features;
    const uint16_t count = R.U16();
    // Each feature record visited and each lookup index taken costs one from the budget; what is
    // left is shared with the substitutions below.
    for (uint16_t i = 0; i < count && budget > 0; ++i, --budget) {
      // Feature records are 6 bytes: a 4-byte tag and a 16-bit offset from the feature list.
      R.Pos = features + 2 + int64_t{i} * 6;
      std::string tag;
      for (int k = 0; k < 4; ++k) tag += static_cast<char>(R.U8());
      const int64_t feature = features + R.U16();
      if (tag != wanted) continue;
      // Skips the feature parameters offset to reach the lookup index count.
      R.Pos = feature + 2;
      const uint16_t indexes = R.U16();
      for (uint16_t k = 0; k < indexes && budget > 0; ++k, --budget) chosen.push_back(R.U16());
    }
    // vert is searched only when vrt2 gave no lookups.
    if (!chosen.empty()) break;
  }
  std::sort(chosen.begin(), chosen.end());
  // A lookup listed by several features is read only once, in rising index order.
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  R.Pos = lookups;
  const uint16_t lookupCount = R.U16();
  for (const uint16_t index : chosen) {
    if (index >= lookupCount) continue;
    R.Pos = lookups + 2 + int64_t{index} * 2;
    const int64_t lookup = lookups + R.U16();
    R.Pos = lookup;
    // The lookup flag after the type is skipped, so it has no effect on what is read.
    const uint16_t type = R.U16();
    R.Skip(2);
    const uint16_t subtables = R.U16();
    for (uint16_t k = 0; k < subtables && budget > 0; ++k) {
      R.Pos = lookup + 6 + int64_t{k} * 2;
      int64_t subtable = lookup + R.U16();
      // An extension subtable points on to a subtable of its own type.
      if (type == 7) {
        R.Pos = subtable;
        // The extension is used only when its own format is 1 and it wraps a single substitution;
        // its 32-bit offset counts from the extension subtable.
        if (R.U16() != 1 || R.U16() != 1) continue;
        subtable += R.U32();
      } else if (type != 1) {
        continue;
      }
      ReadSingleSubstitution(R, subtable, budget);
    }
  }
}

void TPDFTrueTypeParser::ReadSingleSubstitution(TReader& R, int64_t Start, int64_t& Budget) {
  R.Pos = Start;
  const uint16_t format = R.U16();
  const int64_t coverage = Start + R.U16();
  // In format 1, delta is added to the glyph modulo 65536: glyph 10 with 0xFFFE gives 8.
  const uint16_t delta = R.U16();  // format 1; the count of substitutes in format 2
  if (format != 1 && format != 2) return;
  // Each glyph the coverage lists, with its place in the list.
  auto substitute = [&](uint32_t glyph, uint32_t place) {
    // Each glyph tried costs one from the budget, even one left without a substitute.
    if (glyph > 0xFFFF || Budget-- <= 0) return false;
    uint16_t target = static_cast<uint16_t>(glyph + delta);
    if (format == 2) {
      // In format 2 a place at or past the substitute count is skipped, and the coverage reading
      // goes on.
      if (place >= delta) return true;
      // The position is saved and restored because the coverage loop reads its entries one after
      // another.
      const int64_t back = R.Pos;
      R.Pos = Start + 6 + int64_t{place} * 2;
      target = R.U16();
      R.Pos = back;
    }
    // emplace keeps an existing entry, so the first substitution found for a glyph wins, in lookup
    // index order.
    VerticalForms.emplace(static_cast<uint16_t>(glyph), target);
    return true;
  };
  R.Pos = coverage;
  const uint16_t coverageFormat = R.U16();
  const uint16_t count = R.U16();
  if (coverageFormat == 1) {
    // Format 1 lists glyphs, each in its own place.
    for (uint32_t i = 0; i < count; ++i)
      if (!substitute(R.U16(), i)) return;
  } else if (coverageFormat == 2) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t first = R.U16(), last = R.U16(), place = R.U16();
      // Format 2 lists ranges, each with its first place: first 20, last 22, place 5 gives places
      // 5, 6 and 7.
      for (uint32_t g = first; g <= last; ++g)
        if (!substitute(g, place + g - first)) return;
    }
  }
}

void TPDFTrueTypeParser::ReadSubtable(TReader& R, int64_t Start, TPDFTTEncodingRecord& Rec, int64_t& Budget) {
  R.Pos = Start;
  Rec.Format = R.S16();
  // The length feeds only format 4's glyph array size.
  const uint16_t length = R.U16();
  Rec.Language = R.S16();
  auto add = [&](uint16_t code, uint16_t glyph) {
    if (Budget <= 0) return false;
    --Budget;
    Rec.Codes.push_back(code);
    Rec.GlyphIDs.push_back(glyph);
    return true;
  };

  if (Rec.Format == 0) {
    // Format 0 maps codes 0 to 255 through one byte each.
    for (int c = 0; c < 256; ++c)
      if (!add(static_cast<uint16_t>(c), R.U8())) return;
  } else if (Rec.Format == 4) {
    // The count is stored doubled; the 6 bytes skipped after it are the search fields.
    const int32_t segCount = R.U16() / 2;
    R.Skip(6);
    std::vector<uint16_t> endCode(static_cast<size_t>(segCount)), startCode(endCode.size()),
        idRangeOffset(endCode.size());
    std::vector<int16_t> idDelta(endCode.size());
    for (uint16_t& v : endCode) v = R.U16();
    // Skips the padding word between the end and start codes.
    R.Skip(2);
    for (uint16_t& v : startCode) v = R.U16();
    for (int16_t& v : idDelta) v = R.S16();
    for (uint16_t& v : idRangeOffset) v = R.U16();
    // The glyph array fills what follows the 16 header bytes and the four segment arrays of 2 *
    // segCount bytes each. Length 56 with 4 segments gives (56 - 16 - 32) / 2 = 4 entries; a
    // smaller length gives none.
    const int64_t arrayCount = std::max<int64_t>(0, (int64_t{length} - 16 - 8 * int64_t{segCount}) / 2);
    std::vector<uint16_t> glyphArray(static_cast<size_t>(arrayCount));
    for (uint16_t& v : glyphArray) v = R.U16();
    // The codes of the segments, counted first so that the arrays are
    // allocated once at their size.
    int64_t codes = 0;
    for (int32_t s = 0; s < segCount; ++s) {
      const size_t i = static_cast<size_t>(s);
      if (endCode[i] != 0xFFFF && endCode[i] >= startCode[i]) codes += int64_t{endCode[i]} - startCode[i] + 1;
    }
    // The reservation is capped at the remaining budget, so a subtable claiming many codes
    // allocates no more than can be added.
    const auto room = static_cast<size_t>(std::clamp<int64_t>(codes, 0, std::max<int64_t>(Budget, 0)));
    Rec.Codes.reserve(room);
    Rec.GlyphIDs.reserve(room);
    for (int32_t s = 0; s < segCount; ++s) {
      const size_t i = static_cast<size_t>(s);
      // A segment ending at 0xFFFF is skipped whole, as is one whose end lies before its start.
      if (endCode[i] == 0xFFFF || endCode[i] < startCode[i]) continue;
      for (int32_t c = startCode[i]; c <= endCode[i]; ++c) {
        uint16_t glyph;
        if (idRangeOffset[i] == 0) {
          // Modulo 65536: code 65 with delta -29 gives glyph 36.
          glyph = static_cast<uint16_t>(c + idDelta[i]);
        } else {
          // idRangeOffset counts bytes from its own slot, so its half, less the slots left in that
          // array, indexes the glyph array: segCount 2, segment 0, offset 4, first code gives 2 +
          // 0 - 2 = 0.
          const int64_t k = idRangeOffset[i] / 2 + int64_t{c - startCode[i]} - (segCount - s);
          glyph = k >= 0 && k < arrayCount ? glyphArray[static_cast<size_t>(k)] : 0;
          // Glyph 0 stays 0; any other gets the delta added modulo 65536.
          if (glyph != 0) glyph = static_cast<uint16_t>(glyph + idDelta[i]);
        }
        if (!add(static_cast<uint16_t>(c), glyph)) return;
      }
    }
  } else if (Rec.Format == 6) {
    // Format 6 maps a run of consecutive codes from the first one; codes past 0xFFFF wrap. Any
    // other format leaves the record without codes.
    const uint16_t first = R.U16();
    const uint16_t count = R.U16();
    for (uint32_t j = 0; j < count; ++j)
      if (!add(static_cast<uint16_t>(first + j), R.U16())) return;
  }
}

int32_t TPDFTrueTypeParser::FindEncodingRecord(int16_t PlatformID, int16_t EncodingID) const {
  // The search runs from the last record down, so the last match wins.
  for (size_t i = Cmap.EncodingRecords.size(); i-- > 0;)
    if (Cmap.EncodingRecords[i].PlatformID == PlatformID && Cmap.EncodingRecords[i].EncodingID == EncodingID)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t TPDFTrueTypeParser::FindUnicodeRecord() const {
  // A (3, 1) record is taken before any record of platform 0, wherever it lies.
  const int32_t windows = FindEncodingRecord(3, 1);
  if (windows >= 0) return windows;
  for (size_t i = Cmap.EncodingRecords.size(); i-- > 0;)
    if (Cmap.EncodingRecords[i].PlatformID == 0) return static_cast<int32_t>(i);
  return -1;
}

const TPDFTTEncodingRecord* TPDFTrueTypeParser::EncodingRecordAt(int32_t Index) const {
  return Index >= 0 && static_cast<size_t>(Index) < Cmap.EncodingRecords.size()
             ? &Cmap.EncodingRecords[static_cast<size_t>(Index)]
             : nullptr;
}

void TPDFTrueTypeParser::GetEncodingRecord(int32_t Index, TPDFTTEncodingRecord& Rec) const {
  const TPDFTTEncodingRecord* r = EncodingRecordAt(Index);
  if (r) {
    Rec = *r;
  } else {
    // Only the platform and encoding are cleared; the other fields of Rec are left as they were.
    Rec.PlatformID = 0;
    Rec.EncodingID = 0;
  }
}

void TPDFTrueTypeParser::ReadHhea(TReader& R) {
  const int32_t t = FindTable("hhea");
  if (t < 0) return;
  R.Pos = Directory[static_cast<size_t>(t)].Offset;
  // Any version other than 1.0 leaves all of hhea at its starting values, so hmtx is not read
  // either.
  if (R.U32() != 0x00010000) return;
  const int32_t upem = Head.UnitsPerEm;
  // Each metric is scaled to thousandths of an em by CheckedDiv: ascender 1854 at 2048 units per
  // em gives 1854000 / 2048, just above 905. v * 1000 stays within 32 bits for any 16-bit value.
  auto scale = [upem](int32_t v) { return CheckedDiv<int32_t>(v * 1000, upem); };
  Hhea.Ascender = scale(R.S16());
  Hhea.Descender = scale(R.S16());
  Hhea.LineGap = scale(R.S16());
  Hhea.AdvanceWidthMax = scale(R.U16());
  Hhea.MinLeftSideBearing = scale(R.S16());
  Hhea.MinRightSideBearing = scale(R.S16());
  Hhea.XMaxExtent = scale(R.S16());
  Hhea.CaretSlopeRise = R.S16();
  Hhea.CaretSlopeRun = R.S16();
  Hhea.CaretOffset = R.S16();
  R.Skip(10);  // four reserved words, metricDataFormat
  Hhea.NumberOfHMetrics = R.U16();
}

// Without metrics the widths stay empty, and GetAdvanceWidth gives 750.
void TPDFTrueTypeParser::ReadHmtx(TReader& R) {
  const int32_t t = FindTable("hmtx");
  if (t < 0 || Hhea.NumberOfHMetrics <= 0) return;
  R.Pos = Directory[static_cast<size_t>(t)].Offset;
  const int32_t upem = Head.UnitsPerEm;
  Hmtx.AdvanceWidths.resize(static_cast<size_t>(Hhea.NumberOfHMetrics));
  // Each entry is an advance width followed by a left side bearing, which is skipped; only
  // NumberOfHMetrics entries are read.
  for (int32_t& w : Hmtx.AdvanceWidths) {
    w = CheckedDiv<int32_t>(R.U16() * 1000, upem);
    R.Skip(2);
  }
}

int32_t TPDFTrueTypeParser::GetAdvanceWidth(int32_t GlyphIndex) const {
  if (GlyphIndex < 0 || Hmtx.AdvanceWidths.empty()) return 750;
  // Glyphs past the last entry take its width, so a monospaced font can list one width for all its
  // glyphs.
  const size_t i = std::min(static_cast<size_t>(GlyphIndex), Hmtx.AdvanceWidths.size() - 1);
  return Hmtx.AdvanceWidths[i];
}

int32_t TPDFTrueTypeParser::CFFTableOffset() const {
  const int32_t t = FindTable("CFF ");
  // A table at offset 0 cannot be told from no table.
  return t < 0 ? 0 : static_cast<int32_t>(Directory[static_cast<size_t>(t)].Offset);
}

void TPDFTrueTypeParser::RebaseTableOffsets(std::string& FontData, uint32_t Delta) {
  // DirectoryOnly stays set afterwards, so later loads through this parser also read only the
  // directory. The load works on a copy, so FontData can be written below.
  DirectoryOnly = 1;
  LoadFromString(FontData);
  for (const TPDFTTDirectoryEntry& e : Directory) {
    // Offsets were already lessened by BaseOffset, and the result is modulo 2^32: 0x1000 with
    // BaseOffset 0 and Delta 0x200 is written as 0x0E00.
    const uint32_t v = e.Offset - Delta;
    // A field not wholly inside the data is left alone.
    if (e.OffsetFieldPosition < 0 || e.OffsetFieldPosition + 4 > static_cast<int64_t>(FontData.size())) continue;
    // Written high byte first, in place of the old field.
    for (int i = 0; i < 4; ++i)
      FontData[static_cast<size_t>(e.OffsetFieldPosition) + static_cast<size_t>(i)] =
          static_cast<char>(v >> (24 - 8 * i) & 0xFF);
  }
}
