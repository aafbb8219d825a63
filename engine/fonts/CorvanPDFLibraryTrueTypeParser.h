// The tables of one sfnt font (TrueType outlines in glyf, or OpenType with a
// CFF table) read into plain records: directory, head, maxp, post, cmap, hhea
// and hmtx, and the vertical forms of GSUB when loading; the glyphs (loca and
// glyf) one at a time and the post names when first asked for. No drawing
// happens here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TStream;

struct TPDFTTDirectoryEntry {
  uint32_t Tag = 0;
  std::string TagText;  // first byte first: "cmap", "CFF "
  uint32_t CheckSum = 0;
  uint32_t Offset = 0;  // from the directory, minus the parser's BaseOffset
  uint32_t Length = 0;
  int64_t OffsetFieldPosition = 0;  // where this entry's offset is stored
};

struct TPDFTTmaxpTable {
  double Version = 0;
  uint32_t NumGlyphs = 0;
};

struct TPDFTTheadTable {
  double Version = 0;
  double FontRevision = 0;
  int16_t Flags = 0;
  uint16_t UnitsPerEm = 2048;
  uint32_t Created = 0;   // low 32 bits of the date
  uint32_t Modified = 0;  // low 32 bits of the date
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t MacStyle = 0;
  int32_t IndexToLocFormat = 0;
  int32_t GlyphDataFormat = 0;
};

struct TPDFTTComponent {
  int32_t Flags = 0;
  int32_t GlyphIndex = 0;
  int32_t Arg1 = 0, Arg2 = 0;
  double XScale = 1, YScale = 1, Scale01 = 0, Scale10 = 0;
};

struct TPDFTTPoint {
  int32_t X = 0, Y = 0;
};

struct TPDFTTglyfTable {
  // 0 for an empty and for a composite glyph.
  int32_t NumberOfContours = 0;
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::vector<uint16_t> EndPoints;
  std::vector<TPDFTTPoint> Points;  // absolute font units
  std::vector<uint8_t> Flags;       // one per point, repeats expanded
  std::vector<TPDFTTComponent> Components;
};

struct TPDFTTpostTable {
  double Version = 0;
  double ItalicAngle = 0;
  int32_t UnderlinePosition = 0;
  int32_t UnderlineThickness = 0;
  uint32_t IsFixedPitch = 0;
  std::vector<std::string> GlyphNames;  // by glyph index; empty when unnamed
};

struct TPDFTTEncodingRecord {
  int16_t PlatformID = 0;
  int16_t EncodingID = 0;
  uint32_t Offset = 0;  // from the start of the cmap table
  int16_t Language = 0;
  int16_t Format = 0;
  std::vector<uint16_t> Codes;  // parallel to GlyphIDs, in subtable order
  std::vector<uint16_t> GlyphIDs;
};

struct TPDFTTcmapTable {
  int16_t Version = 0;
  uint16_t NumTables = 0;
  std::vector<TPDFTTEncodingRecord> EncodingRecords;
};

// Metrics in thousandths of an em, except the caret values and the count.
struct TPDFTThheaTable {
  int32_t Ascender = 0, Descender = 0, LineGap = 0;
  int32_t AdvanceWidthMax = 0;
  int32_t MinLeftSideBearing = 0, MinRightSideBearing = 0, XMaxExtent = 0;
  int16_t CaretSlopeRise = 0, CaretSlopeRun = 0, CaretOffset = 0;
  int32_t NumberOfHMetrics = 0;
};

struct TPDFTThmtxTable {
  // Thousandths of an em. Kept wider than the font's 16 bits so that a
  // small unitsPerEm does not wrap the scaled value.
  std::vector<int32_t> AdvanceWidths;
};

// Hostile-input budgets: a font whose glyf or cmap would expand beyond them
// keeps the glyphs and mappings read until then (the glyph records until
// they are let go, ReleaseGlyphs).
constexpr int64_t kTrueTypeMaxGlyphElements = int64_t{1} << 23;  // points + 8 per component
constexpr int64_t kTrueTypeMaxCmapCodes = int64_t{1} << 21;

class TPDFTrueTypeParser {
public:
  TPDFTrueTypeParser();
  ~TPDFTrueTypeParser();
  TPDFTrueTypeParser(const TPDFTrueTypeParser&) = delete;
  TPDFTrueTypeParser& operator=(const TPDFTrueTypeParser&) = delete;

  // Parses the font from the stream's start; what was found is in the
  // records. Raises EDivByZero when a present head has unitsPerEm 0 and
  // hhea metrics must be scaled. The tables are read at once except the
  // glyphs and the post names, which are read from the font's bytes when
  // first asked for: the parser holds the bytes while it may need them.
  void LoadFromStream(TStream& Stream);
  void LoadFromString(const std::string& Data);
  // The same, taking the bytes over instead of copying them.
  void LoadFromString(std::string&& Data);
  // The same over Size bytes at Data that stay valid while Keeper is held
  // (a view of a font file, say); nothing is copied.
  void LoadFromBytes(std::shared_ptr<const void> Keeper, const char* Data, size_t Size);

  // Index of the first directory entry whose tag text is Tag; -1 when none.
  int32_t FindTable(const std::string& Tag) const;
  void GetHeadTable(TPDFTTheadTable& Head) const;
  int32_t GlyphCount() const;
  // An index outside the glyph array yields an empty record.
  void GetGlyph(int32_t Index, TPDFTTglyfTable& Glyph) const;
  // The record itself, nullptr outside the glyph array.
  const TPDFTTglyfTable* GlyphAt(int32_t Index) const;
  // Whether GlyphAt gives a record for the index, without reading it.
  bool HasGlyph(int32_t Index) const {
    return glyfStart_ >= 0 && Index >= 0 && static_cast<uint32_t>(Index) < Maxp.NumGlyphs;
  }
  // Lets the glyph records read so far go (records handed out become
  // invalid); they are read again when next asked for, and what they took of
  // the budget is given back. The budget bounds the records held at once.
  void ReleaseGlyphs() const;
  int32_t GlyphNameCount() const;
  // The post name of a glyph; empty for an unnamed glyph or an index
  // outside the names.
  std::string GlyphName(int32_t Index) const;
  // All the post names by glyph index, made at the first call.
  const std::vector<std::string>& GlyphNames() const;
  // The highest glyph index with that post name; -1 when none.
  int32_t FindGlyphName(const std::string& Name) const;
  // The last record with that platform and encoding; -1 when none.
  int32_t FindEncodingRecord(int16_t PlatformID, int16_t EncodingID) const;
  // The Unicode subtable: (3, 1), or else the last of the Unicode platform
  // (0, any encoding), which some fonts carry alone; -1 when neither.
  int32_t FindUnicodeRecord() const;
  void GetEncodingRecord(int32_t Index, TPDFTTEncodingRecord& Rec) const;
  // The record itself, nullptr out of range.
  const TPDFTTEncodingRecord* EncodingRecordAt(int32_t Index) const;
  // Thousandths of an em; glyphs beyond the metrics take the last width; a
  // negative index or a font without widths gives 750.
  int32_t GetAdvanceWidth(int32_t GlyphIndex) const;
  // Offset of the CFF table; 0 without one.
  int32_t CFFTableOffset() const;
  // Whether glyph outlines can be drawn from the font as loaded: a head
  // with a sensible unitsPerEm, a maxp with glyphs, and, where the font has
  // glyf, loca and glyf, all within the data. A program cut short, or whose
  // directory points these tables elsewhere, cannot serve; a font without
  // glyf (carrying text for searching only) can, and draws nothing.
  bool OutlinesReadable() const;
  // Rewrites every directory offset of FontData as Offset - Delta (a face cut
  // out of a font collection then counts from its own start).
  void RebaseTableOffsets(std::string& FontData, uint32_t Delta);

  // The 258 standard Macintosh glyph names.
  static const char* MacGlyphName(int32_t Index);

  double SfntVersion = 0;
  std::string SfntVersionText;
  uint16_t NumTables = 0;
  int16_t SearchRange = 0, EntrySelector = 0, RangeShift = 0;
  std::vector<TPDFTTDirectoryEntry> Directory;
  TPDFTTmaxpTable Maxp;
  TPDFTTheadTable Head;
  // The post values; its GlyphNames are filled by the first GlyphNames.
  mutable TPDFTTpostTable Post;
  TPDFTTcmapTable Cmap;
  TPDFTThheaTable Hhea;
  TPDFTThmtxTable Hmtx;
  // Glyph -> its form for vertical writing, from the single substitutions
  // of the GSUB features vrt2, or vert where there is none.
  std::unordered_map<uint16_t, uint16_t> VerticalForms;
  uint8_t DirectoryOnly = 0;
  int32_t BaseOffset = 0;
  // The size of the data last loaded.
  int64_t DataSize = 0;
private:
  class TReader;
  TReader Reader() const;
  // The glyph offset of loca entry Index (0 beyond the entries' format).
  int64_t LocaAt(size_t Index) const;
  void ReadPostNames() const;
  std::string_view NameAt(size_t Index) const;

  // The font's bytes while glyphs or names remain to be read, and what
  // keeps them valid.
  std::shared_ptr<const void> keeper_;
  const char* bytes_ = nullptr;
  size_t size_ = 0;
  int64_t glyfStart_ = -1;  // -1 without glyf
  int64_t locaStart_ = -1;  // -1 without loca
  int64_t postStart_ = -1;  // -1 without post
  bool cmapPresent_ = false;
  int32_t nameCount_ = 0;
  mutable bool namesRead_ = false;
  // The glyph records read so far, by glyph index, and the budget left to
  // the glyphs still to come.
  mutable std::unordered_map<int32_t, TPDFTTglyfTable> glyphs_;
  mutable int64_t glyphBudget_ = 0;
  // The post names, read at the first name asked for: by glyph, the
  // standard name's number (below 258), 258 + the custom name's number, or
  // kNoName; and where each custom name lies in the bytes.
  static constexpr uint32_t kNoName = 0xFFFFFFFF;
  mutable std::vector<uint32_t> nameOf_;
  mutable std::vector<uint32_t> customAt_;
  // Post name -> its highest glyph index, made at the first look-up by name.
  mutable std::unordered_map<std::string_view, int32_t> nameIndex_;
  mutable bool namesIndexed_ = false;
  void Reset();
  void ReadDirectory(TReader& R);
  void ReadHead(TReader& R);
  void ReadMaxp(TReader& R);
  static void ReadGlyph(TReader& R, int64_t Start, int64_t Length, TPDFTTglyfTable& G, int64_t& Budget);
  void ReadPost(TReader& R);
  void ReadCmap(TReader& R);
  void ReadSubtable(TReader& R, int64_t Start, TPDFTTEncodingRecord& Rec, int64_t& Budget);
  void ReadHhea(TReader& R);
  void ReadHmtx(TReader& R);
  void ReadVerticalForms(TReader& R);
  void ReadSingleSubstitution(TReader& R, int64_t Start, int64_t& Budget);
};
