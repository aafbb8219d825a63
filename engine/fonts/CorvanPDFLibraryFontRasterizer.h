// Glyph rasterizers: the abstract base every font kind derives from, and the
// Type 3 rasterizer that holds the glyph procedures of a Type 3 font.
//
// A rasterizer turns one glyph, named by a key, into path segments on a
// canvas; the caller fills, strokes or clips the path and advances the pen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

class TPDFObject;
class TPDFStream;
class TPDFDictionary;
class TPDFImageDecoder;
class TOrvelPDFCaseSensitiveStringList;

// The same hooks the image decoder takes: resolve a reference (any other
// object passes through), and decrypt / re-encrypt a stream around reading
// its data (stream, the reference it was reached through).
using TPDFFindObjectEvent = std::function<TPDFObject*(TPDFObject* obj)>;
using TPDFStreamCryptEvent = std::function<void(TPDFStream* stream, TPDFObject* ref)>;

class TPDFFontRasterizer {
public:
  virtual ~TPDFFontRasterizer();
  TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
  TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;

  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;
  // The text rendering mode, set by the caller before drawing.
  int32_t TextRenderMode = 0;

  // Appends the outline of the glyph named Key to the canvas's current path,
  // placed at (X, Y) in glyph space and mapped by Matrix. True when the glyph
  // was found.
  virtual bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key,
                         const TPDFMatrix& Matrix, TPDFGenericCanvas& Canvas) = 0;
  // The factor between the font's glyph units and thousandths of text space.
  virtual double GetFontMatrixScale() = 0;
  // Lets a rasterizer prepare for the output canvas; the base does nothing.
  virtual void AttachCanvas(TPDFGenericCanvas* Canvas);
  // True when the program holds the glyph Key names but could not give its
  // outline (its charstring breaks off): the caller draws the glyph with a
  // stand-in then. The base: false.
  virtual bool GlyphOutlineFailed(const std::string& Key);
  // The advance of the glyph Key in thousandths of an em; negative when the
  // rasterizer does not know it. The base: -1.
  virtual double GlyphAdvance(const std::string& Key);

  // An installed face standing in for a missing program draws each glyph
  // scaled across by the factor its key has here, so that it keeps within
  // the width the document gives it; keys without a factor are drawn as
  // they are.
  std::unordered_map<std::string, double> WidthFit;
  double WidthFitOf(const std::string& Key) const;

  // Through the find-object hook when it is set, else a reference resolves
  // itself; other objects pass through.
  TPDFObject* ResolveObject(TPDFObject* Obj);

  // What caches of drawn glyphs know the font by: a number no other
  // rasterizer of the process has had (NewSerial), or that of another
  // rasterizer that draws the same outline for every key.
  uint64_t Serial;
  static uint64_t NewSerial();

  // How many glyph outlines the rasterizer has built from its program: a
  // glyph drawn again from the outline it kept is not counted.
  int64_t ShapesBuilt() const { return shapesBuilt_; }

protected:
  TPDFFontRasterizer();
  int64_t shapesBuilt_ = 0;
};

// The glyph procedures of a Type 3 font. The text-showing operators run a
// procedure through the full content interpreter (GetCharProc); DrawGlyph
// itself draws a procedure with a small operator set: m l c h f cm and
// inline images.
class TPDFType3Rasterizer : public TPDFFontRasterizer {
public:
  TPDFType3Rasterizer();
  ~TPDFType3Rasterizer() override;

  bool DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key, const TPDFMatrix& Matrix,
                 TPDFGenericCanvas& Canvas) override;
  double GetFontMatrixScale() override;

  // Reads /FontMatrix and /CharProcs of the font dictionary.
  void LoadFont(TPDFDictionary* FontDict);
  // The procedure text of the glyph; empty when the name is not in CharProcs.
  void GetCharProc(const std::string& GlyphName, std::string& Proc) const;

  TPDFDictionary* FontDictionary = nullptr;  // not owned
  // CharProcs keys, each carrying (as its object) its position in CharProcs
  // order; sorted after loading.
  std::unique_ptr<TOrvelPDFCaseSensitiveStringList> GlyphNameList;
  std::vector<std::string> GlyphProcList;
  // Packed colour of stencil inline images.
  int32_t FillColor = 0;
  // Glyph name -> the decoder of the glyph's inline image (owned).
  std::unique_ptr<TOrvelPDFCaseSensitiveStringList> InlineImageCache;
  TPDFMatrix FontMatrix{1, 0, 0, 1, 0, 0};

private:
  void DrawInlineImage(const std::string& Key, const std::string& Proc, size_t& Pos,
                       const TPDFMatrix& G, TPDFGenericCanvas& Canvas);
};

// ---------------------------------------------------------------------------
// The font collection: the fonts of one document as the renderer and the
// extractors use them.

class TCorvanPDFLibraryCMap;
class TCorvanPDFLibraryCMapList;
class TOPLWordPairList;
class TOrvelPDFStringList;
class TPDFArray;
class TPDFIndRef;

// The target values of a ToUnicode entry, one per UTF-16 unit.
using TResultCodes = std::vector<int32_t>;

// One ToUnicode range: a code c in Low..High maps to the UTF-16 units
// (target + c - Low) of ResultCodes.
struct TPDFCMapEntry {
  uint16_t Low = 0;
  uint16_t High = 0;
  TResultCodes ResultCodes;
};
using TPDFCMap = std::vector<TPDFCMapEntry>;

// The widths of a CID font: ranges of CIDs that share one width, and the
// default width. Where ranges overlap, the one added later wins.
class TPDFCIDWidths {
public:
  void Clear();
  void SetDefault(int32_t Width);
  void AddRange(int32_t First, int32_t Last, int32_t Width);
  // The width of a CID's range; false when no range holds it.
  bool Find(int32_t CID, int32_t& Width) const;
  // The default width; false when none was set.
  bool FindDefault(int32_t& Width) const;
  size_t RangeCount() const { return ranges_.size(); }

private:
  // First CID -> (last CID, width).
  std::map<int32_t, std::pair<int32_t, int32_t>> ranges_;
  bool hasDefault_ = false;
  int32_t default_ = 0;
};

// One W2 record of a CID font.
struct TPDFVertMetric {
  int32_t FirstCID = 0;
  int32_t LastCID = 0;
  int32_t Advance = 0;
  int32_t VX = 0;
  int32_t VY = 0;
};

// Style bits of an installed font.
constexpr uint8_t InstalledStyleBold = 1, InstalledStyleItalic = 2;

// The installed font chosen to stand in for a font without its program: the
// face name, the style bits and the character set whose families it came
// from.
struct TInstalledFontChoice {
  std::string Name;
  uint8_t Style = 0;
  int32_t CharSet = 1;
};

// Descriptor flag bits.
constexpr int32_t FontFlagFixedPitch = 1, FontFlagSerif = 2, FontFlagSymbolic = 4, FontFlagScript = 8,
                  FontFlagItalic = 64;

// Installed-font substitution. The family lists are those of
// InstalledFontFamilies; callers may hand in their own.
//
// The face and style that stand in for a PDF font name with these
// descriptor flags, chosen among Families (character set 1); never empty.
void ChooseInstalledFont(const std::string& FontName, int32_t Flags, const TOrvelPDFStringList* Families,
                         TInstalledFontChoice& Font);
// The standard font number (1 to 14) whose alias list holds Name, the last
// one when several do; 0 for none.
int32_t StandardFontNumberOf(const std::string& Name);
// The name set as font name for a standard font 1 to 14; empty otherwise.
std::string StandardSubstituteName(int32_t FontNumber);
// The character set of a CJK encoding CMap name and CID ordering (128, 134,
// 129, 136), 0 when neither tells.
int32_t CJKCharSetOf(const std::string& EncodingCMapName, const std::string& Ordering);
// The code page of the CID-to-Unicode table of a CJK character set; 0 for
// any other character set.
int32_t CJKCodePageOf(int32_t CharSet);
// The preferred installed face of a CJK font without a program, from its
// name, Panose bytes and flags; TrueType selects the first rule list, else
// the second. CharSet may be forced to 128 by the name.
std::string PreferredCJKFace(const std::string& FontName, const std::string& Panose, int32_t Flags,
                             bool TrueType, int32_t& CharSet);
// The face and style of a CJK stand-in: the preferred face when installed
// among Families (that character set's), else its local name, else the
// general substitution when Families is not empty; false (Font untouched
// but for the style) when nothing was chosen.
// DefaultFamilies are those of character set 1, for the general
// substitution.
bool ChooseCJKFace(const std::string& FontName, int32_t Flags, const std::string& PreferredFace,
                   const TOrvelPDFStringList* Families, const TOrvelPDFStringList* DefaultFamilies,
                   TInstalledFontChoice& Font);

class TPDFFontCollectionData {
public:
  TPDFFontCollectionData();
  ~TPDFFontCollectionData();
  TPDFFontCollectionData(const TPDFFontCollectionData&) = delete;
  TPDFFontCollectionData& operator=(const TPDFFontCollectionData&) = delete;

  int32_t ObjNum = 0;
  std::array<double, 256> CodeWidths{};
  int32_t VertDefault[2] = {880, -1000};
  std::vector<TPDFVertMetric> VertMetrics;
  std::string FontName = "Arial";
  std::unique_ptr<TPDFFontRasterizer> Rasterizer;
  std::array<std::string, 256> GlyphNames;
  bool Composite = false;
  // The CID widths, by ranges, and the default width.
  std::unique_ptr<TPDFCIDWidths> CIDWidthList;
  double Ascent = 0;
  double Descent = 0;
  int32_t BBox[4] = {};  // left, top, right, bottom
  std::array<std::u16string, 256> UnicodeTable;
  TPDFCMap ToUnicodeEntries;
  int32_t FirstCode = 0;
  int32_t LastCode = 0;
  // CID -> glyph (owned when read from a stream), or the shared
  // CID-to-Unicode table of a CJK stand-in (not owned).
  TOPLWordPairList* GlyphMap = nullptr;
  std::unique_ptr<TOPLWordPairList> OwnedGlyphMap;
  bool GlyphMapRead = false;
  bool EncodingCMapEmbedded = false;
  int32_t EncodingCMapIndex = -1;
  std::unique_ptr<TCorvanPDFLibraryCMap> UnicodeCMap;
  bool SingleByteCodes = false;
  std::string EncodingCMapName;
  std::string CIDOrdering;
  // The shared CID-to-Unicode table of the Adobe character collection that
  // CIDOrdering names (Japan1, GB1, CNS1, Korea1), else nullptr: the text of
  // a CID when the font has no ToUnicode map.
  TOPLWordPairList* CollectionUnicode = nullptr;
  bool IdentitySubstitute = false;
  std::string PanoseBytes;
  bool ProgramEmbedded = false;
  // The embedded program could not be read: its glyphs are drawn by the
  // installed stand-in (InstalledFont), composite fonts' by character.
  bool ProgramUnusable = false;
  bool IsSubset = false;
  std::string FontKind;
  // The installed font chosen for a font drawn without its own program;
  // empty name when none was chosen.
  TInstalledFontChoice InstalledFont;
  // The standard font number (1 to 14) of a font without descriptor, else 0.
  int32_t StandardFontNumber = 0;
  // The descriptor's Flags.
  int32_t DescriptorFlags = 0;
  // The installed font that draws the glyphs whose outline the program
  // could not give (TPDFFontCollection::GlyphStandIn); made on first need.
  std::unique_ptr<TPDFFontRasterizer> StandIn;
  bool StandInMade = false;
  // The Type 1 program of a simple font may be let go between pages and
  // loaded again: the descriptor's key it was read from ("FontFile" or
  // "FontFile2"), empty for any other font.
  std::string ProgramKey;
  // The program was let go (its rasterizer holds only the font dictionary
  // and the encoding) and is loaded again when the font is next selected.
  bool ProgramReleased = false;
  // The page (TPDFFontCollection::BeginPage) that last selected the font.
  uint64_t LastUsedPage = 0;

  // The width of a CID from CIDWidthList (the default when it has none).
  int32_t CIDWidth(int32_t CID) const;
};

class TPDFFontCollection {
public:
  // Limits on what one font dictionary may make the collection do.
  static constexpr int32_t kMaxCIDWidthRange = 65536;
  static constexpr int32_t kMaxFonts = 1 << 16;
  // A stand-in glyph whose advance exceeds its width by no more than this
  // share is drawn as it is.
  static constexpr double kWidthFitTolerance = 0.01;

  // The programs of fonts no page has used for a while are let go when
  // all that loaded programs hold passes this many bytes.
  static constexpr size_t kKeptProgramBytes = size_t{8} << 20;

  TPDFFontCollection();
  ~TPDFFontCollection();
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  TPDFFindObjectEvent OnFindObject;
  TPDFStreamCryptEvent OnDecryptStream;
  TPDFStreamCryptEvent OnEncryptStream;
  TPDFFontCollectionData* CurrentFont = nullptr;
  bool LoadFontPrograms = false;
  bool TextExtractionRun = false;
  // The bytes the programs of loaded fonts may hold between pages.
  size_t KeptProgramBudget = kKeptProgramBytes;

  // A page begins: fonts of earlier pages whose programs could be loaded
  // again are let go, least recently used first, until what the programs
  // hold is within KeptProgramBudget. A font the page selects is never let
  // go before the next page begins; one let go is loaded again when a page
  // selects it.
  void BeginPage();
  // What the programs of the loaded fonts hold now, in bytes.
  size_t ProgramBytes() const;
  // How many programs were let go, and loaded again, so far.
  int64_t ProgramsReleased() const { return programsReleased_; }
  int64_t ProgramsReloaded() const { return programsReloaded_; }

  void SelectFontByRef(TPDFIndRef* Ref);
  void SelectFontByObjNum(int32_t ObjNum);
  void SelectFontDictionary(TPDFDictionary* Font);
  // Whether a font dictionary that is no object of its own was loaded: such
  // a font is known by the dictionary's memory.
  bool KnowsDirectFonts() const { return !directFonts_.empty(); }
  // Codes of a string shown with the current (composite) font; Lengths,
  // when given, receives the byte count of each code.
  int32_t StringToCodes(const std::string& Text, std::vector<uint32_t>& Codes,
                        std::vector<uint8_t>* Lengths = nullptr);
  void CodeToUnicode(int32_t Code, std::u16string& Text);

  // Bytes: the length Code was read with, 0 when not known.
  int32_t MapCodeThroughCMap(int32_t Index, uint32_t Code, int32_t Bytes = 0) const;
  int32_t AddCMapFromText(const std::string& Name, const std::string& Text);
  int32_t LoadPredefinedCMap(const std::string& Name);
  bool SplitCodesThroughCMap(int32_t Index, const std::string& Text, std::vector<uint32_t>& Codes) const;
  TCorvanPDFLibraryCMapList& CMaps() { return *cmaps_; }

  TPDFObject* ResolveObject(TPDFObject* Obj);

  // The installed font, chosen by the font's name and descriptor flags,
  // that draws a glyph its own program could not give the outline of:
  // glyphs by name for simple fonts, characters by "GID:" + Unicode value
  // for composite ones. Null when none could be made.
  TPDFFontRasterizer* GlyphStandIn(TPDFFontCollectionData& Font);

  // The font data of an object number, nullptr when not loaded.
  TPDFFontCollectionData* FindFont(int32_t ObjNum) const;
  int32_t FontCount() const { return static_cast<int32_t>(fonts_.size()); }
  // How many installed faces the collection has read: each once, whatever
  // the number of fonts it stands in for.
  int32_t InstalledFacesRead() const { return static_cast<int32_t>(installedFaces_.size()); }
  TPDFFontCollectionData* FontAt(int32_t Index) const;

  // Reading of font dictionary parts, also used on their own.
  static void ParseCIDWidths(TPDFArray* W, int32_t DefaultWidth, TPDFCIDWidths& List,
                             const TPDFFindObjectEvent& Resolve);
  static void ParseToUnicodeEntries(const std::string& Text, TPDFCMap& Entries, bool& SingleByte);
  static void ApplyToUnicodeEntries(const TPDFCMap& Entries, std::array<std::u16string, 256>& Table);
  // Registry + "-" + Ordering + "-" + Supplement of a CIDSystemInfo
  // dictionary (each part as its text, name or integer; empty when
  // absent).
  std::string CIDSystemInfoText(TPDFDictionary* Info);
  // The built-in width list of the HeiseiKakuGo-W5 font; false (List
  // untouched) while the built-in block holds no widths.
  static bool BuiltInCIDWidths(int32_t DefaultWidth, TPDFCIDWidths& List);

private:
  struct TLoad;
  // A stream decrypted through the owner's hook while it is read; its
  // stored bytes are put back when this goes.
  class TPlainStream {
  public:
    TPlainStream(TPDFFontCollection& Owner, TPDFStream* Stream, TPDFObject* Ref);
    ~TPlainStream();
    TPlainStream(const TPlainStream&) = delete;
    TPlainStream& operator=(const TPlainStream&) = delete;

  private:
    TPDFStream* stream_;
    std::string stored_;
    bool changed_ = false;
  };
  // Loads a font not yet in the collection and makes it current; Remember
  // records the new record (also when loading raised after adding it).
  void LoadAndSelect(TPDFObject* Font, const std::function<void()>& Remember);
  std::unique_ptr<class TPDFType1Decoder> NewDecoder();
  // A decoder of CFF (or OpenType CFF) data; null when it does not load.
  std::unique_ptr<class TPDFType1Decoder> CFFDecoder(const std::string& Data);
  void LoadFont(TPDFObject* Font, TPDFDictionary* Parent);
  void LoadTrueTypeBranch(TLoad& L);
  void LoadType1Branch(TLoad& L);
  void InstalledFontStep(TLoad& L);
  // The rasterizer of an installed face: its TrueType outlines, or a CFF
  // decoder of its CFF table.
  std::unique_ptr<TPDFFontRasterizer> InstalledRasterizer(const TInstalledFontChoice& Choice);
  // The stand-in of the ZapfDingbats font: the installed dingbats face.
  std::unique_ptr<TPDFFontRasterizer> DingbatsRasterizer();
  // Fits the glyphs of an installed stand-in to the widths of the font
  // dictionary (TPDFFontRasterizer::WidthFit).
  void FitStandInWidths(TLoad& L);
  void WidthSteps(TLoad& L);
  void ToUnicodeStepFor(TLoad& L, TPDFFontCollectionData& Data, TPDFDictionary* FontDict);
  // A symbolic TrueType program without ToUnicode: each code's text from the
  // post name of the glyph its cmap gives (codes the Differences name
  // keep theirs).
  void ProgramNamesToUnicode(TLoad& L, TPDFFontCollectionData& Data);
  void ReadVerticalMetrics(TLoad& L);
  void SelectCJKCollection(TPDFFontCollectionData& Data, const std::string& EncodingCMapName,
                           const std::string& Ordering, int32_t& CharSet);
  void SelectCJKFont(TLoad& L, int32_t CharSet, const std::string& PreferredFace);
  std::string StreamText(TPDFObject* Obj, TPDFObject* Ref);
  size_t StatedProgramLength(TPDFStream* Stream);
  void RebuildIndex();
  // The font is selected by the page: its program is loaded again when it
  // was let go (Font: the font dictionary, or the reference to it).
  void UseFont(TPDFFontCollectionData& Data, TPDFObject* Font);
  void ReloadProgram(TPDFFontCollectionData& Data, TPDFObject* Font);
  uint64_t pageSerial_ = 0;
  int64_t programsReleased_ = 0;
  int64_t programsReloaded_ = 0;

  // The installed faces loaded so far, by face name, style and character
  // set: their tables, and the data of those with CFF outlines. Every font
  // that an installed face stands in for shares what the face's first load
  // read.
  struct TInstalledFaceData {
    std::shared_ptr<class TPDFTrueTypeParser> Tables;
    std::string CFFData;
    bool CFF = false;
    // The serial that rasterizers of the face drawing its glyphs as they
    // are share; 0 until the first is made.
    uint64_t Serial = 0;
  };
  std::map<std::string, TInstalledFaceData> installedFaces_;
  // The face's serial and the factors of its narrowed glyphs -> the serial
  // of the fonts that narrow them so.
  std::map<std::string, uint64_t> fittedSerials_;
  // Direct font dictionaries already loaded -> their position.
  std::map<const TPDFDictionary*, int32_t> directFonts_;
  std::vector<int32_t> indexObjNums_;
  std::vector<int32_t> indexPositions_;
  std::vector<std::unique_ptr<TPDFFontCollectionData>> fonts_;
  std::unique_ptr<TCorvanPDFLibraryCMapList> cmaps_;
  // Font files placed in the system; nothing adds to it.
  std::vector<std::string> placedFontFiles_;
  int32_t loadDepth_ = 0;
};
