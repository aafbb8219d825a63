// The rasterizer of font programs with PostScript outlines: Type 1 programs
// (a FontFile stream, or segmented data) and Compact Font Format programs (a
// FontFile3 stream, or the CFF table of an OpenType font).
//
// Loading splits the program, reads its font dictionary into the decoder's
// own object store and collects subroutines and charstrings. A glyph's
// charstring is then rewritten once into a command list, a list of short
// texts such as "rmoveto(10,20)" or "endchar", and the command list is turned
// once into a compact outline that DrawGlyph replays through the caller's
// matrix. A CFF glyph's charstring goes straight into its outline, without
// the texts. Outlines are kept packed, within a memory bound.
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryStructure.h"

class TStream;
// A Type 2 operand (defined with the interpreter).
struct TCharstringOperand;

// The font DICT number of each glyph of a CID-keyed CFF font.
using TFDSelect = std::vector<uint8_t>;
// 256 glyph names by code.
using TType1EncodingNames = std::array<std::string, 256>;

// Bounds on what one glyph may cost. A charstring that calls subroutines
// from loops can ask for far more work than its size suggests; these stop it.
// Calls nest at most this deep; deeper calls are skipped.
constexpr int32_t Type1MaxSubrDepth = 20;
// Operators and numbers one glyph may execute, subroutines included.
constexpr int64_t Type1MaxGlyphSteps = 100000;
// Entries one glyph's command list may hold.
constexpr size_t Type1MaxCommandEntries = 50000;

// What the outline drawer does with an entry of a command list.
enum class TType1GlyphCommand : uint8_t {
  Hsbw,
  Sbw,
  RMoveTo,
  HMoveTo,
  VMoveTo,
  SetCurrentPoint,
  RLineTo,
  RRCurveTo,
  Flex,
  T2Flex,
  ClosePath,
  EndChar,
  Seac,
  Other  // hints, bare numbers and words, unknown operators: nothing
};

// A glyph outline as compact as it is drawn: one byte a path command (the
// kinds of TPDFShapeCommand: 1 move, 2 line, 3 curve, 5 close) and only the
// coordinates that command has, in glyph units.
struct TType1GlyphOutline {
  std::vector<uint8_t> Kinds;
  std::vector<double> Points;
  // The command list ended in endchar.
  bool Ended = false;
  // The advance across that the glyph's hsbw or sbw gave, in glyph units;
  // -1 when it gave none.
  double Advance = -1;
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void ClosePath();
  // Replays the path onto the canvas, every point mapped by M.
  void Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) const;
  // The memory the outline holds.
  size_t Bytes() const;
};

// A glyph outline packed for keeping, in one block: a byte telling how the
// coordinates are written, the count of path commands, the commands two
// bits each, then the coordinates. Whole-number coordinates go as the
// differences from the coordinate before, a byte or two each for most;
// others as floats when a float holds each exactly, as doubles otherwise.
// Unpacked, it gives back the very points it was made from.
class TType1PackedOutline {
public:
  TType1PackedOutline() = default;
  explicit TType1PackedOutline(const TType1GlyphOutline& Outline);
  bool Ended = false;
  // Replays the path onto the canvas, every point mapped by M.
  void Draw(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) const;
  TType1GlyphOutline Unpack() const;
  // The memory the outline holds.
  size_t Bytes() const { return sizeof(*this) + size_; }

private:
  // Hands each path command (its kind and its points) to Take, in order.
  template <typename F>
  void ForEach(F&& Take) const;
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
};

// The outline a glyph's commands draw, built one command at a time: the
// pen, the side bearing and the accent of a seac are kept between them.
class TType1OutlineBuilder {
public:
  static constexpr size_t kMaxArguments = 14;
  explicit TType1OutlineBuilder(TType1GlyphOutline& Outline) : outline_(Outline) {}
  // One command; the arguments it does not get read as 0.
  void Add(TType1GlyphCommand Command, const double (&Args)[kMaxArguments]);

private:
  void Curve(double D1, double D2, double D3, double D4, double D5, double D6);
  TType1GlyphOutline& outline_;
  double x_ = 0, y_ = 0, sbx_ = 0, sby_ = 0;
  bool accent_ = false;
};

// Glyph outlines by key within a memory bound. Outlines go in two
// generations: when the newer one has taken half the budget, the older one
// is let go and the newer becomes the older. An outline found in the older
// generation moves to the newer, so what a document keeps drawing stays.
class TType1OutlineCache {
public:
  static constexpr size_t kDefaultBudget = size_t{2} << 20;
  size_t Budget = kDefaultBudget;
  // Null when the key has no outline kept; valid until the next Add.
  const TType1PackedOutline* Find(const std::string& Key);
  const TType1PackedOutline& Add(const std::string& Key, TType1PackedOutline Outline);
  void Clear();
  size_t Bytes() const { return newerBytes_ + olderBytes_; }
  size_t Count() const { return newer_.size() + older_.size(); }

private:
  using TMap = std::unordered_map<std::string, TType1PackedOutline>;
  static size_t EntryBytes(const std::string& Key, const TType1PackedOutline& Outline);
  void Age();
  TMap newer_, older_;
  size_t newerBytes_ = 0, olderBytes_ = 0;
};

// Byte strings kept as pieces of one buffer: each piece is a range of it,
// read as a view. A Type 1 program's subroutines and charstrings are pieces
// of its one decrypted private part, so that loading a font makes no string
// of its own per piece; CFF's are copied into one buffer. Tables may share a
// buffer: a piece added later goes to its end, and the ranges already given
// stay where they are.
class TType1Pieces {
public:
  TType1Pieces() = default;
  TType1Pieces(std::initializer_list<std::string_view> Items);
  TType1Pieces& operator=(std::initializer_list<std::string_view> Items);
  TType1Pieces& operator=(const std::vector<std::string>& Items);

  size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](size_t Index) const {
    const TSpan& s = spans_[Index];
    return {buffer_->data() + s.Offset, s.Length};
  }
  // The pieces and the buffer (when no other table shares it) go.
  void clear();
  // Appends a copy of Bytes to the buffer as a piece.
  void push_back(std::string_view Bytes);
  // Takes Buffer as the buffer to add pieces of; the pieces held go.
  void SetBuffer(std::shared_ptr<std::string> Buffer);
  const std::shared_ptr<std::string>& Buffer() const { return buffer_; }
  // A range of the buffer as a piece; false (nothing added) when it does not
  // lie inside the buffer.
  bool AddSpan(size_t Offset, size_t Length);
  std::vector<std::string> Strings() const;
  // The memory of the ranges (not of the buffer, which may be shared).
  size_t SpanBytes() const { return spans_.capacity() * sizeof(TSpan); }
  friend bool operator==(const TType1Pieces& A, const std::vector<std::string>& B);

private:
  struct TSpan {
    uint32_t Offset;
    uint32_t Length;
  };
  std::shared_ptr<std::string> buffer_;
  std::vector<TSpan> spans_;
};

// A token of a Type 1 program as the tokenizer reads it: a view into the
// program's bytes. An executable name (a word) is read as "/ps:" followed by
// the word, and a decimal comma between digits as a point; Text() gives that
// form.
struct TType1Token {
  std::string_view Bytes;
  bool Word = false;
  // Where a decimal comma stands in Bytes; npos when none.
  size_t Comma = std::string_view::npos;
  // The token is the raw bytes after an RD token.
  bool Raw = false;
  std::string Text() const;
  void TextInto(std::string& Out) const;
  bool Is(std::string_view Form) const {
    if (Word) return Form.size() == Bytes.size() + 4 && Form.compare(0, 4, "/ps:") == 0 && Form.substr(4) == Bytes;
    if (Form.size() != Bytes.size()) return false;
    return Comma == std::string_view::npos ? Form == Bytes : IsWithComma(Form);
  }

private:
  bool IsWithComma(std::string_view Form) const;
};

class TPDFType1Decoder : public TPDFFontRasterizer {
public:
  TPDFType1Decoder();
  ~TPDFType1Decoder() override;
  TPDFType1Decoder(const TPDFType1Decoder&) = delete;
  TPDFType1Decoder& operator=(const TPDFType1Decoder&) = delete;

  // For Type 1: each subroutine's encrypted bytes, with its number in
  // LocalSubrNumbers at the same index. For CFF: the local subroutine INDEX.
  TType1Pieces LocalSubrs;
  std::vector<int32_t> LocalSubrNumbers;
  // The CFF global subroutine INDEX (empty for Type 1).
  std::vector<std::string> GlobalSubrs;
  // For a CID-keyed CFF font: one subroutine list per font DICT.
  std::vector<std::vector<std::string>> FDLocalSubrs;
  // Per font DICT of a CID-keyed CFF: how much larger its outlines are
  // than MatrixScale alone makes them (its own FontMatrix against the Top
  // DICT's).
  std::vector<double> FDOutlineScale;
  TFDSelect GlyphFD;
  // Parses and owns every dictionary made from the font program.
  std::unique_ptr<TPDFStructure> ObjectStore;
  TPDFDictionary* FontDict = nullptr;
  // The three portions of a Type 1 program.
  std::string ClearText;
  std::string EncryptedPart;
  std::string TrailerPart;
  // The command list of the glyph PrepareGlyph interpreted last.
  std::vector<std::string> Commands;
  // Glyph names and their charstrings, index for index.
  std::vector<std::string> CharStringNames;
  TType1Pieces CharStringData;
  // Font DICT of the glyph being read; -1 when the font is not CID-keyed.
  int32_t CurrentFD = -1;
  // The names the program uses for its read-string, define and put
  // procedures.
  std::string RDName = "RD";
  std::string NDName = "ND";
  std::string NPName = "NP";
  // 1: Type 1 charstrings; 2: Type 2 (set by the CFF loader).
  int32_t CharStringFormat = 1;
  TType1EncodingNames BuiltInEncoding;
  TPDFArray* FontBBoxArray = nullptr;
  // FontMatrix[0] x 1000.
  double MatrixScale = 1.0;
  // What the FontMatrix does beyond MatrixScale (the slant of an oblique
  // face, a stretch, an offset), in glyph units: FontMatrix x 1000 divided
  // by MatrixScale. Glyph outlines pass through it before MatrixScale.
  TPDFMatrix OutlineMatrix{1, 0, 0, 1, 0, 0};
  // Glyph name -> its command list.
  std::map<std::string, std::vector<std::string>> CommandCache;
  // The CFF font has a ROS entry.
  uint8_t IsCIDKeyed = 0;
  // Resolves Length1, Length2 and Length3 when they are indirect.
  TPDFResolveEvent ResolveReference;
  // Random bytes at the start of each decrypted charstring.
  int16_t LenIV = 4;
  // Glyph key -> its outline, within a memory bound; the command list it
  // was made from is dropped once it is built. An outline that did not end
  // in endchar (a glyph without charstring among them) is drawn, and
  // reported as not found.
  TType1OutlineCache ShapeCache;
  // Keys whose charstring broke off before endchar.
  std::set<std::string> BrokenKeys;

  // Builds the outline of the glyph Key from its program into Outline (the
  // form the cache packs); false when it has no charstring.
  bool BuildOutline(const std::string& Key, TType1GlyphOutline& Outline);
  // Outline drawing.
  bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key, const TPDFMatrix& Matrix,
                 TPDFGenericCanvas& Canvas) override;
  double GetFontMatrixScale() override;
  bool GlyphOutlineFailed(const std::string& Key) override;
  // From Advances; -1 when the glyph or its advance is unknown.
  double GlyphAdvance(const std::string& Key) override;
  // The advance of the glyph Key in thousandths of an em as its own Type 1
  // charstring gives it (hsbw or sbw); -1 for a glyph it does not have, for
  // one that gives none, and for CFF programs.
  double ProgramAdvance(const std::string& Key);
  // The advances of the glyphs by charstring index, thousandths of an em,
  // when the program came with metrics of its own (an installed OpenType
  // face's hmtx); glyphs past the end take the last. Empty otherwise.
  std::vector<int32_t> Advances;
  // The charstring index of a glyph name (or of the name of a "U+" value);
  // -1 when none.
  int32_t CharStringIndex(const std::string& Name) const;

  // Type 1 programs.
  bool LoadFontFileStream(TPDFStream* Stream);
  bool LoadSegmentsFromString(const std::string& Data);
  bool ParseFontDictionary();
  bool ParsePrivatePart();
  void GetEncodingNames(TType1EncodingNames& Names) const;
  // Fills Commands with the glyph's command list.
  bool PrepareGlyph(const std::string& Name);
  // Raises EConvertError for a "GID:" key whose rest is not a number when
  // neither the key nor its "CID:" form names a glyph.
  void FindCharString(const std::string& Name, std::string& Data);
  // The same charstring where the decoder keeps it; false when none. The
  // view stays valid while the program stays loaded.
  bool FindCharStringData(const std::string& Name, std::string_view& Data);
  // The decrypted subroutine with that number; empty when none.
  void GetSubr(int32_t Number, std::string& Data);
  bool InterpretType1(const std::string& Name);

  // CFF programs. False for an OpenType font without a CFF table and for a
  // program that cannot be read: a header cut short, charstrings that run
  // past the data.
  bool LoadCFFStream(TPDFStream* Stream);
  bool LoadCFF(TStream& Stream);
  void SkipToCFFTable(TStream& Stream);

  // Type 2 charstrings.
  bool InterpretType2(const std::string& Name);
  void GetLocalSubr(int32_t Index, std::string& Data);
  void GetGlobalSubr(int32_t Index, std::string& Data);

  // The font encryption: r is the initial key; the first Skip plain bytes
  // are dropped (none for a negative Skip). Starts after "eexec" plus one
  // byte when the data holds that text.
  static std::string Decrypt(const std::string& Data, uint16_t Key, int32_t Skip);
  // Decrypt into Out, whose room serves again.
  static void DecryptInto(std::string_view Data, uint16_t Key, int32_t Skip, std::string& Out);
  // The glyph name of a code in the standard encoding; empty when none.
  static std::string StandardEncodingName(int32_t Code);
  // A CFF standard string (0..390); empty outside.
  static std::string CFFStandardString(int32_t SID);

  // The next token of Data from Pos (0-based; moves past it); empty at the
  // end and where no token can start.
  std::string NextToken(const std::string& Data, size_t& Pos) const;
  // NextToken into Token, whose room serves again for the next one; false
  // where NextToken gives the empty token.
  bool NextTokenInto(const std::string& Data, size_t& Pos, std::string& Token) const;
  // Splits a portion into tokens, collecting Type 1 subroutines on the way.
  void Tokenize(const std::string& Data, std::vector<std::string>& Tokens);
  // Tokenize without the list: each token is handed to Take as it is read
  // (raw data as a view into Data).
  void ScanTokens(const std::string& Data, const std::function<void(std::string_view)>& Take);

  // What the loaded program holds in memory: its portions, its decrypted
  // private part, the glyph names and their index, and the command lists
  // and outlines kept.
  size_t ProgramBytes() const;
  // Lets go of everything loading the program and drawing its glyphs made
  // (ProgramBytes), keeping the font dictionary, the built-in encoding and
  // the matrix; the program is then loaded anew to draw again.
  void ReleaseProgram();

private:
  struct TType1Run;
  struct TType2Run;

  // The Type 2 charstring of the glyph straight into Outline.
  bool OutlineFromType2(const std::string& Name, TType1GlyphOutline& Outline);

  // The Type 1 charstring of the glyph straight into Outline: the outline
  // of InterpretType1's command list, without the texts.
  bool OutlineFromType1(const std::string& Name, TType1GlyphOutline& Outline);
  // Runs the glyph's charstring into the run's outline or command list;
  // false when the glyph has no charstring.
  bool Type1Glyph(TType1Run& run, const std::string& Name);
  void RunType1(TType1Run& run, std::string_view data);
  // The next token of Data from Pos; false at the end and where no token can
  // start. The view form of NextTokenInto.
  bool NextTokenView(std::string_view Data, size_t& Pos, TType1Token& Token) const;
  // ScanTokens with the tokens as views; Data must outlive the scan. Raw
  // pieces that are subroutines go to LocalSubrs, as a range of its buffer
  // when Data lies in that buffer.
  template <typename F>
  void ScanTokenViews(std::string_view Data, F&& Take);
  void Type1Seac(TType1Run& run);
  void Type1Escape(TType1Run& run, uint8_t e);
  void Type1OtherSubr(TType1Run& run);
  void RunType2(TType2Run& run, std::string_view data, bool glyph);
  // Runs the glyph's charstring after the hsbw entry that starts every
  // Type 2 command list; false when the glyph has no charstring.
  bool Type2Glyph(TType2Run& run, const std::string& Name);
  // Counts an entry of the command list; true when the list is written as
  // text into Commands (false: into the outline being built).
  static bool Type2Count(TType2Run& run);
  void Type2Entry(TType2Run& run, TType1GlyphCommand command, const char* name,
                  std::initializer_list<TCharstringOperand> args, const char* tag = nullptr);
  // The subroutine with that index of the list in use; false when none.
  bool LocalSubrData(int32_t Index, std::string_view& Data) const;
  bool GlobalSubrData(int32_t Index, std::string_view& Data) const;
  bool Type2Seac(TType2Run& run);
  // Parts of the Type 2 interpreter: the width rule, hints and their masks,
  // path operators, subroutine calls, flex and the stack operators.
  void Type2CheckWidth(TType2Run& run, bool extra);
  void Type2Stems(TType2Run& run, const char* name);
  void Type2Mask(TType2Run& run, const char* name, bool atLeastOne, std::string_view data, size_t& i);
  void Type2Lines(TType2Run& run, bool horizontal);
  void Type2Alternating(TType2Run& run, bool verticalFirst, const char* prefix);
  bool Type2PathOperator(TType2Run& run, uint8_t b);
  void Type2CallSubr(TType2Run& run, bool local);
  void Type2Flex(TType2Run& run, uint8_t e);
  void Type2StackOperator(TType2Run& run, uint8_t e);
  // A Type 2 number starting with byte b (data[i] onwards holds the rest);
  // false when its bytes run past the end.
  static bool ReadType2Number(std::string_view data, size_t& i, uint8_t b, double& number);

  // Appends an entry to the command list.
  void PushEntry(std::string text);

  bool IsRDToken(const std::string& token) const;
  bool IsNDToken(const std::string& token) const;
  bool IsRDToken(const TType1Token& token) const;
  bool IsNDToken(const TType1Token& token) const;
  void AddSubr(int32_t number, std::string_view data);
  void SetCharStrings(std::vector<std::string> names, std::vector<std::string> data);
  void SetOutlineMatrix(TPDFArray* matrix);

  // CFF helpers.
  struct TCFFLoad;
  bool ReadCFF(const std::string& data);
  TPDFDictionary* CFFParseDict(TCFFLoad& L, const std::string& text);
  bool CFFReadPrivate(TCFFLoad& L, TPDFDictionary* owner, std::vector<std::string>& subrs);
  // Names the charstrings by the charset and hands both to SetCharStrings
  // (charStrings is left empty).
  void CFFReadCharset(TCFFLoad& L, TPDFDictionary* dict, std::vector<std::string>& charStrings);
  void CFFReadEncoding(TCFFLoad& L, TPDFDictionary* dict, const std::vector<std::string>& glyphNames);
  void CFFReadFontDicts(TCFFLoad& L, TPDFDictionary* dict);

  // Decrypted charstrings by call depth: their room serves again.
  std::vector<std::string> plainScratch_;
  // The outline being built: its room serves again for the next glyph.
  TType1GlyphOutline scratchOutline_;
  // Subroutine number -> index in LocalSubrs (the first one of a number).
  std::unordered_map<int32_t, size_t> subrIndex_;
  // Glyph name -> index in CharStringNames (the first one of a name): an
  // open-addressed table of indexes into the names, at least twice as many
  // slots as names, so that a font of 65,535 glyphs costs no allocation a
  // name. -1 marks an empty slot.
  std::vector<int32_t> nameSlots_;
  void IndexNames();
  int32_t NameIndexOf(std::string_view Name) const;
};
