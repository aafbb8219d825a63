// The font collection: loads the font dictionaries of one document once each,
// works out widths, glyph names and Unicode texts per code, picks the glyph
// rasterizer, and answers per-code questions about the current font.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "CorvanPDFLibraryType1.h"
#include "Classes.h"
#include "Canvas.h"

namespace {

template <class T>
T* As(TPDFObject* obj, char tag) {
  return obj && obj->KindTag() == tag ? static_cast<T*>(obj) : nullptr;
}
TPDFDictionary* AsDictionary(TPDFObject* obj) { return As<TPDFDictionary>(obj, 'D'); }
TPDFArray* AsArray(TPDFObject* obj) { return As<TPDFArray>(obj, 'A'); }
TPDFName* AsName(TPDFObject* obj) { return As<TPDFName>(obj, 'N'); }
TPDFNumeric* AsNumber(TPDFObject* obj) { return As<TPDFNumeric>(obj, 'n'); }
TPDFStream* AsStream(TPDFObject* obj) { return As<TPDFStream>(obj, 'S'); }
TPDFString* AsString(TPDFObject* obj) { return As<TPDFString>(obj, 's'); }

bool IsSubsetName(const std::string& name) { return name.size() > 7 && name[6] == '+'; }

// A descriptor metric: the integer value, or the real value x 1000 when it
// lies between -1 and 1.
double MetricValue(TPDFNumeric* number) {
  if (!number) return 0;
  const double value = number->Value();
  if (value > -1 && value < 1) return value * 1000;
  return number->AsInteger();
}

// The value of a "U+" and four hex digits name; 0 for other names.
uint16_t UnicodeNameValue(const std::string& name) {
  if (name.size() != 6 || name[0] != 'U' || name[1] != '+') return 0;
  uint16_t value = 0;
  for (size_t i = 2; i < 6; ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return 0;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

int32_t RoundedWidth(double value) {
  if (!(value > -2147483648.0 && value < 2147483647.0)) return 0;
  return static_cast<int32_t>(std::nearbyint(value));
}

// A TrueType rasterizer over the installed font of choice.
std::unique_ptr<TPDFTrueTypeRasterizer2> InstalledTrueType(const TInstalledFontChoice& choice) {
  auto rasterizer = std::make_unique<TPDFTrueTypeRasterizer2>();
  TFont& font = rasterizer->InstalledFont();
  font.Name = choice.Name;
  font.Style = choice.Style;
  font.Charset = static_cast<uint8_t>(choice.CharSet);
  rasterizer->LoadInstalledFont();
  return rasterizer;
}

// The ZapfDingbats font's built-in encoding: the glyph names of codes 32 to
// 254, "-" where a code has none.
constexpr const char* kZapfDingbatsNames =
    "space a1 a2 a202 a3 a4 a5 a119 a118 a117 a11 a12 a13 a14 a15 a16 a105 a17 a18 a19 a20 a21 a22 "
    "a23 a24 a25 a26 a27 a28 a6 a7 a8 a9 a10 a29 a30 a31 a32 a33 a34 a35 a36 a37 a38 a39 a40 a41 a42 "
    "a43 a44 a45 a46 a47 a48 a49 a50 a51 a52 a53 a54 a55 a56 a57 a58 a59 a60 a61 a62 a63 a64 a65 a66 "
    "a67 a68 a69 a70 a71 a72 a73 a74 a203 a75 a204 a76 a77 a78 a79 a81 a82 a83 a84 a97 a98 a99 a100 "
    "- a89 a90 a93 a94 a91 a92 a205 a85 a206 a86 a87 a88 a95 a96 - - - - - - - - - - - - - - - - - - "
    "- a101 a102 a103 a104 a106 a107 a108 a112 a111 a110 a109 a120 a121 a122 a123 a124 a125 a126 "
    "a127 a128 a129 a130 a131 a132 a133 a134 a135 a136 a137 a138 a139 a140 a141 a142 a143 a144 a145 "
    "a146 a147 a148 a149 a150 a151 a152 a153 a154 a155 a156 a157 a158 a159 a160 a161 a163 a164 a196 "
    "a165 a192 a166 a167 a168 a169 a170 a171 a172 a173 a162 a174 a175 a176 a177 a178 a179 a193 a180 "
    "a199 a181 a200 a182 - a201 a183 a184 a197 a185 a194 a198 a186 a195 a187 a188 a189 a190 a191";

void BuildZapfDingbatsNames(TGlyphNameTable& names) {
  names.fill(".notdef");
  std::string_view text = kZapfDingbatsNames;
  for (size_t code = 32; code < 255 && !text.empty(); ++code) {
    const size_t blank = text.find(' ');
    const std::string_view name = text.substr(0, blank);
    if (name != "-") names[code] = std::string(name);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
}

// A name the ZapfDingbats font goes by when it is not embedded: its own, a
// maker's form of it ("ZapfDingbatsITC", "ZapfDingbatsStd") or the clone's
// "Dingbats", with or without a subset tag.
bool IsDingbatsFontName(std::string name) {
  if (IsSubsetName(name)) name.erase(0, 7);
  return name.rfind("ZapfDingbats", 0) == 0 || name == "ITCZapfDingbats" || name == "Dingbats" ||
         name.rfind("Dingbats-", 0) == 0;
}

}  // namespace

// Working values of one font while it loads.
struct TPDFFontCollection::TLoad {
  TPDFDictionary* Font = nullptr;
  TPDFDictionary* Parent = nullptr;
  TPDFDictionary* Descriptor = nullptr;
  std::unique_ptr<TPDFFontCollectionData> D;
  std::string Subtype;
  uint8_t EncodingNumber = StandardEncodingNumber;
  std::string EncodingName;
  TPDFArray* Differences = nullptr;
  bool DifferencesApplied = false;
  // Symbolic TrueType fonts whose glyphs are taken by code keep their
  // Differences for the Unicode texts.
  bool NamedByCode = false;
  double MissingWidth = 0;
  int32_t Flags = 0;
  int32_t StandardNumber = 0;
  // The font dictionary's FirstChar, LastChar and Widths set the widths.
  bool WidthsGiven = false;
  // A font program was found in the document.
  bool ProgramFound = false;
  // ... but it could not be read: its glyphs are drawn by a stand-in.
  bool ProgramFailed = false;
  // The CJK rules chose the stand-in (or found no family to choose from).
  bool CJKChosen = false;
  // The ZapfDingbats font without a program: the dingbats face draws it and
  // its glyph names a1 ... a206 give its text.
  bool DingbatGlyphs = false;
};

TPDFFontCollectionData::TPDFFontCollectionData() {
  BuildEncodingNames(StandardEncodingNumber, GlyphNames);
  CIDWidthList = std::make_unique<TPDFCIDWidths>();
}

TPDFFontCollectionData::~TPDFFontCollectionData() = default;

int32_t TPDFFontCollectionData::CIDWidth(int32_t CID) const {
  int32_t width = 0;
  if (!CIDWidthList) return 0;
  if (!CIDWidthList->Find(CID, width)) CIDWidthList->FindDefault(width);
  return width;
}

void TPDFCIDWidths::Clear() {
  ranges_.clear();
  hasDefault_ = false;
  default_ = 0;
}

void TPDFCIDWidths::SetDefault(int32_t Width) {
  hasDefault_ = true;
  default_ = Width;
}

void TPDFCIDWidths::AddRange(int32_t First, int32_t Last, int32_t Width) {
  if (Last < First) return;
  // A range that starts before First and reaches into the new one keeps
  // what lies outside it.
  auto it = ranges_.lower_bound(First);
  if (it != ranges_.begin()) {
    auto before = std::prev(it);
    if (before->second.first >= First) {
      const auto [oldLast, oldWidth] = before->second;
      before->second.first = First - 1;
      if (oldLast > Last) ranges_.emplace(Last + 1, std::make_pair(oldLast, oldWidth));
    }
  }
  // Ranges that start inside the new one go, but for what lies beyond it.
  it = ranges_.lower_bound(First);
  while (it != ranges_.end() && it->first <= Last) {
    const auto [oldLast, oldWidth] = it->second;
    it = ranges_.erase(it);
    if (oldLast > Last) {
      ranges_.emplace(Last + 1, std::make_pair(oldLast, oldWidth));
      break;
    }
  }
  ranges_[First] = {Last, Width};
}

bool TPDFCIDWidths::Find(int32_t CID, int32_t& Width) const {
  auto it = ranges_.upper_bound(CID);
  if (it == ranges_.begin()) return false;
  --it;
  if (CID > it->second.first) return false;
  Width = it->second.second;
  return true;
}

bool TPDFCIDWidths::FindDefault(int32_t& Width) const {
  if (hasDefault_) Width = default_;
  return hasDefault_;
}

TPDFFontCollection::TPDFFontCollection() : cmaps_(std::make_unique<TCorvanPDFLibraryCMapList>()) {}

TPDFFontCollection::~TPDFFontCollection() {
  // Rasterizers go with their records; the CMap list frees its CMaps.
  fonts_.clear();
  cmaps_.reset();
}

TPDFObject* TPDFFontCollection::ResolveObject(TPDFObject* Obj) {
  if (OnFindObject) return OnFindObject(Obj);
  if (auto* ref = As<TPDFIndRef>(Obj, 'I')) return ref->Resolve();
  return Obj;
}

TPDFFontCollectionData* TPDFFontCollection::FontAt(int32_t Index) const {
  if (Index < 0 || Index >= FontCount()) return nullptr;
  return fonts_[static_cast<size_t>(Index)].get();
}

TPDFFontCollectionData* TPDFFontCollection::FindFont(int32_t ObjNum) const {
  const auto it = std::lower_bound(indexObjNums_.begin(), indexObjNums_.end(), ObjNum);
  if (it == indexObjNums_.end() || *it != ObjNum) return nullptr;
  return FontAt(indexPositions_[static_cast<size_t>(it - indexObjNums_.begin())]);
}

void TPDFFontCollection::RebuildIndex() {
  // Records that are not yet in the index are those past its length that
  // carry an object number.
  std::vector<bool> indexed(fonts_.size(), false);
  for (int32_t position : indexPositions_) indexed[static_cast<size_t>(position)] = true;
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (indexed[i] || fonts_[i]->ObjNum == 0) continue;
    indexObjNums_.push_back(fonts_[i]->ObjNum);
    indexPositions_.push_back(static_cast<int32_t>(i));
  }
  // Shell sort by object number, gaps from (count - 1) div 2 halving to 1.
  const int64_t count = static_cast<int64_t>(indexObjNums_.size());
  for (int64_t gap = std::max<int64_t>((count - 1) / 2, 1); gap >= 1; gap /= 2) {
    for (int64_t i = gap; i < count; ++i) {
      const int32_t num = indexObjNums_[static_cast<size_t>(i)], pos = indexPositions_[static_cast<size_t>(i)];
      int64_t j = i;
      while (j >= gap && indexObjNums_[static_cast<size_t>(j - gap)] > num) {
        indexObjNums_[static_cast<size_t>(j)] = indexObjNums_[static_cast<size_t>(j - gap)];
        indexPositions_[static_cast<size_t>(j)] = indexPositions_[static_cast<size_t>(j - gap)];
        j -= gap;
      }
      indexObjNums_[static_cast<size_t>(j)] = num;
      indexPositions_[static_cast<size_t>(j)] = pos;
    }
    if (gap == 1) break;
  }
}

void TPDFFontCollection::LoadAndSelect(TPDFObject* Font, const std::function<void()>& Remember) {
  if (FontCount() >= kMaxFonts) return;
  const size_t before = fonts_.size();
  // A font that raises while loading is remembered all the same, so that
  // the next selection does not load it again.
  try {
    LoadFont(Font, nullptr);
  } catch (...) {
    if (fonts_.size() != before) Remember();
    throw;
  }
  if (fonts_.size() == before) return;
  Remember();
  CurrentFont = fonts_.back().get();
}

void TPDFFontCollection::SelectFontByRef(TPDFIndRef* Ref) {
  if (!Ref) return;
  const int32_t objNum = Ref->RefObjectNumber();
  if (TPDFFontCollectionData* found = FindFont(objNum)) {
    CurrentFont = found;
    UseFont(*found, Ref);
    return;
  }
  LoadAndSelect(Ref, [&] {
    fonts_.back()->ObjNum = objNum;
    fonts_.back()->LastUsedPage = pageSerial_;
    RebuildIndex();
  });
}

void TPDFFontCollection::UseFont(TPDFFontCollectionData& Data, TPDFObject* Font) {
  Data.LastUsedPage = pageSerial_;
  if (Data.ProgramReleased) ReloadProgram(Data, Font);
}

void TPDFFontCollection::SelectFontByObjNum(int32_t ObjNum) {
  // (A font selected again by its number was selected by this page before:
  // its program is loaded.)
  if (TPDFFontCollectionData* found = FindFont(ObjNum)) {
    CurrentFont = found;
    found->LastUsedPage = pageSerial_;
  }
}

void TPDFFontCollection::SelectFontDictionary(TPDFDictionary* Font) {
  if (!Font) return;
  // A direct dictionary is loaded once, like a font by reference: the
  // store keeps it for the document's life.
  if (const auto it = directFonts_.find(Font); it != directFonts_.end()) {
    CurrentFont = FontAt(it->second);
    return;
  }
  LoadAndSelect(Font, [&] { directFonts_.emplace(Font, static_cast<int32_t>(fonts_.size() - 1)); });
}

TPDFFontCollection::TPlainStream::TPlainStream(TPDFFontCollection& Owner, TPDFStream* Stream, TPDFObject* Ref)
    : stream_(Stream) {
  if (!stream_ || !Owner.OnDecryptStream) return;
  // The stored bytes are kept and put back afterwards: encrypting the
  // plain text again would not give them back (a new initialisation vector)
  // and would cost a cipher run per read.
  stored_ = std::string(stream_->Bytes());
  changed_ = true;
  Owner.OnDecryptStream(stream_, Ref);
}

TPDFFontCollection::TPlainStream::~TPlainStream() {
  if (changed_ && stream_->Bytes() != stored_) stream_->SetRawData(std::move(stored_));
}

std::string TPDFFontCollection::CIDSystemInfoText(TPDFDictionary* Info) {
  auto text = [&](std::string_view key) -> std::string {
    TPDFObject* v = Info ? ResolveObject(Info->FindValue(key, false)) : nullptr;
    if (TPDFString* s = AsString(v)) return s->Value();
    if (TPDFNumeric* n = AsNumber(v)) return IntegerToText(n->AsInteger());
    if (TPDFName* nm = AsName(v)) return nm->Value();
    return std::string();
  };
  return text("Registry") + "-" + text("Ordering") + "-" + text("Supplement");
}

// The most a font's stream (its program, an encoding or a character map)
// decodes to. The largest font programs, of many thousand glyphs, come to
// some tens of megabytes; a few kilobytes of nested Flate layers can ask
// for a gigabyte, which would be decoded and copied before its first table
// is read. Decodes stop one byte past it, so that a stream that goes past
// is told from one that fills it.
constexpr size_t kMaxFontStreamBytes = size_t{64} << 20;

// The length a font program stored under one Flate filter without
// parameters says it inflates to (the sum of its Length1 to Length3); 0
// when it says none or is stored otherwise.
size_t TPDFFontCollection::StatedProgramLength(TPDFStream* Stream) {
  TPDFDictionary* dict = Stream->Dictionary();
  if (!dict) return 0;
  TPDFName* filter = AsName(ResolveObject(dict->FindValue("Filter", false)));
  if (!filter || filter->Value() != "FlateDecode") return 0;
  for (std::string_view key : {"DecodeParms", "DP"})
    if (dict->FindValue(key, false)) return 0;
  double stated = 0;
  for (std::string_view key : {"Length1", "Length2", "Length3"}) {
    const TPDFNumeric* length = AsNumber(ResolveObject(dict->FindValue(key, false)));
    if (length && length->Value() > 0) stated += length->Value();
  }
  return stated >= 1 && stated <= static_cast<double>(kMaxFontStreamBytes) ? static_cast<size_t>(stated) : 0;
}

// A stream that decodes to more than a font's stream holds is refused
// whole: what was decoded of it is dropped at once rather than copied into
// the decoders as a cut program.
std::string TPDFFontCollection::StreamText(TPDFObject* Obj, TPDFObject* Ref) {
  TPDFStream* stream = AsStream(Obj);
  if (!stream) return std::string();
  std::string text;
  TPlainStream plain(*this, stream, Ref);
  // A stated length is only a hint: the buffer starts that large, so that a
  // large program is inflated once, and the bytes are the same without it.
  // The program is read once: its file's pages leave memory as it is
  // inflated rather than with the document.
  const size_t stated = StatedProgramLength(stream);
  if (stated > 0)
    text = DecodeFlateStringReadOnce(stream->Bytes(), DecodeOutputLimit(), stated);
  else if (!stream->DecodeUsing(text, [this](TPDFIndRef* ref) { return ResolveObject(ref); }))
    std::string().swap(text);
  if (text.size() > kMaxFontStreamBytes) std::string().swap(text);
  return text;
}

void TPDFFontCollection::LoadFont(TPDFObject* Font, TPDFDictionary* Parent) {
  const TDecodeOutputCap cap(kMaxFontStreamBytes + 1);
  TLoad L;
  L.Font = AsDictionary(ResolveObject(Font));
  if (!L.Font) return;
  L.Parent = Parent;
  L.D = std::make_unique<TPDFFontCollectionData>();
  TPDFFontCollectionData& D = *L.D;
  auto value = [this](TPDFDictionary* dict, std::string_view key) -> TPDFObject* {
    return dict ? ResolveObject(dict->FindValue(key, false)) : nullptr;
  };

  L.Descriptor = AsDictionary(value(L.Font, "FontDescriptor"));
  if (TPDFNumeric* missing = AsNumber(value(L.Descriptor, "MissingWidth"))) L.MissingWidth = missing->Value();
  D.CodeWidths.fill(L.MissingWidth);

  if (TPDFName* baseFont = AsName(value(L.Font, "BaseFont"))) {
    D.FontName = baseFont->Value();
    D.IsSubset = IsSubsetName(D.FontName);
  }

  auto encodingNumber = [](const std::string& name) -> uint8_t {
    if (name == "WinAnsiEncoding") return WinAnsiEncodingNumber;
    if (name == "MacRomanEncoding") return MacRomanEncodingNumber;
    if (name == "PDFDocEncoding") return PDFDocEncodingNumber;
    if (name == "MacExpertEncoding") return MacExpertEncodingNumber;
    return StandardEncodingNumber;
  };
  TPDFObject* encoding = value(L.Font, "Encoding");
  if (TPDFName* name = AsName(encoding)) {
    L.EncodingName = name->Value();
  } else if (TPDFDictionary* dict = AsDictionary(encoding)) {
    if (TPDFName* base = AsName(value(dict, "BaseEncoding"))) L.EncodingName = base->Value();
    L.Differences = AsArray(value(dict, "Differences"));
  }
  L.EncodingNumber = encodingNumber(L.EncodingName);
  BuildEncodingNames(L.EncodingNumber, D.GlyphNames);

  auto readBBox = [&](TPDFDictionary* dict) {
    TPDFArray* box = AsArray(value(dict, "FontBBox"));
    if (!box || box->Count() != 4) return;
    int32_t v[4];
    for (int32_t i = 0; i < 4; ++i) {
      TPDFNumeric* n = AsNumber(ResolveObject(box->ItemAt(i)));
      if (!n) return;
      v[i] = n->AsInteger();
    }
    D.BBox[0] = v[0];
    D.BBox[1] = v[3];
    D.BBox[2] = v[2];
    D.BBox[3] = v[1];
  };
  readBBox(L.Font);

  TPDFName* subtype = AsName(value(L.Font, "Subtype"));
  L.Subtype = subtype ? subtype->Value() : std::string();
  D.FontKind = L.Subtype;
  const bool cidFont = L.Subtype == "CIDFontType0" || L.Subtype == "CIDFontType2";

  if (cidFont) {
    if (TPDFDictionary* info = AsDictionary(value(L.Font, "CIDSystemInfo"))) {
      D.CIDOrdering = CIDSystemInfoText(info);
      auto text = [&](std::string_view key) -> std::string {
        TPDFObject* v = value(info, key);
        if (TPDFString* s = AsString(v)) return s->Value();
        if (TPDFName* nm = AsName(v)) return nm->Value();
        return std::string();
      };
      if (text("Registry") == "Adobe") {
        const std::string ordering = text("Ordering");
        const int32_t codePage = ordering == "Japan1"   ? 932
                                 : ordering == "GB1"    ? 936
                                 : ordering == "Korea1" ? 949
                                 : ordering == "CNS1"   ? 950
                                                        : 0;
        if (codePage != 0) D.CollectionUnicode = &GetCIDToUnicodeTable(codePage);
      }
    }
    TPDFObject* parentEncodingRef = L.Parent ? L.Parent->FindValue("Encoding", false) : nullptr;
    TPDFObject* parentEncoding = ResolveObject(parentEncodingRef);
    if (TPDFName* name = AsName(parentEncoding)) {
      D.EncodingCMapName = name->Value();
    } else if (TPDFStream* stream = AsStream(parentEncoding)) {
      std::string cmapName;
      if (TPDFName* n = AsName(value(stream->Dictionary(), "CMapName"))) cmapName = n->Value();
      const std::string text = StreamText(stream, parentEncodingRef);
      AddCMapFromText(cmapName, text);
      D.EncodingCMapEmbedded = true;
      D.EncodingCMapName = cmapName;
    }
    if (!D.EncodingCMapName.empty()) D.EncodingCMapIndex = LoadPredefinedCMap(D.EncodingCMapName);
    if (TPDFDictionary* style = AsDictionary(value(L.Descriptor, "Style")))
      if (TPDFString* panose = AsString(value(style, "Panose"))) D.PanoseBytes = panose->Value();
  }

  if (L.Subtype == "Type0") {
    TPDFArray* descendants = AsArray(value(L.Font, "DescendantFonts"));
    // A descendant is a CID font; a Type0 below a Type0 is not followed.
    if (!descendants || descendants->Count() != 1 || L.Parent) return;
    const size_t before = fonts_.size();
    LoadFont(descendants->ItemAt(0), L.Font);
    if (fonts_.size() == before) return;
    TPDFFontCollectionData& added = *fonts_.back();
    added.Composite = true;
    if (TCorvanPDFLibraryCMap* cmap = cmaps_->Item(added.EncodingCMapIndex); cmap && cmap->IsSingleByte)
      added.SingleByteCodes = true;
    TLoad composite;
    composite.Font = L.Font;
    composite.EncodingNumber = StandardEncodingNumber;
    ToUnicodeStepFor(composite, added, L.Font);
    return;
  }

  if (L.Subtype == "Type3" && LoadFontPrograms) {
    auto type3 = std::make_unique<TPDFType3Rasterizer>();
    type3->OnFindObject = OnFindObject;
    type3->OnDecryptStream = OnDecryptStream;
    type3->OnEncryptStream = OnEncryptStream;
    type3->LoadFont(L.Font);
    D.Rasterizer = std::move(type3);
  }
  if (L.Subtype == "TrueType" || L.Subtype == "CIDFontType2") {
    LoadTrueTypeBranch(L);
  } else if (L.Subtype == "Type1" || L.Subtype == "MMType1" || L.Subtype == "CIDFontType0") {
    // A font of these kinds whose only program is under the TrueType key,
    // or whose program under its own key cannot be read as one of its own
    // (a TrueType program there), is read as the program it holds.
    auto program = [&](std::string_view key) { return L.Descriptor && AsStream(value(L.Descriptor, key)); };
    if (LoadFontPrograms && program("FontFile2") && !program("FontFile") && !program("FontFile3")) {
      LoadTrueTypeBranch(L);
    } else {
      LoadType1Branch(L);
      if (LoadFontPrograms && L.ProgramFailed && !L.D->Rasterizer) {
        L.ProgramFound = L.ProgramFailed = false;
        LoadTrueTypeBranch(L);
        // Neither reading served: the stand-in draws, as before.
        if (!L.ProgramFound) L.ProgramFound = L.ProgramFailed = true;
      }
    }
  }

  InstalledFontStep(L);
  WidthSteps(L);
  FitStandInWidths(L);
  D.DescriptorFlags = L.Flags;
  fonts_.push_back(std::move(L.D));
  ToUnicodeStepFor(L, *fonts_.back(), L.Font);
}

namespace {

// The descriptor's Ascent, Descent and CapHeight.
struct TDescriptorMetrics {
  double Ascent = 0, Descent = 0, CapHeight = 0;
};

std::string CourierStdName(const std::string& name) {
  if (name == "CourierStd-Bold") return "Courier,Bold";
  if (name == "CourierStd-BoldOblique") return "Courier,BoldItalic";
  if (name == "CourierStd-Oblique") return "Courier,Italic";
  if (name == "CourierStd") return "Courier";
  return name;
}

}  // namespace

std::unique_ptr<TPDFType1Decoder> TPDFFontCollection::NewDecoder() {
  auto decoder = std::make_unique<TPDFType1Decoder>();
  decoder->OnFindObject = OnFindObject;
  decoder->ResolveReference = [this](TPDFIndRef* ref) { return ResolveObject(ref); };
  return decoder;
}

std::unique_ptr<TPDFType1Decoder> TPDFFontCollection::CFFDecoder(const std::string& Data) {
  auto decoder = NewDecoder();
  TMemoryStream stream(Data);
  if (!decoder->LoadCFF(stream)) return nullptr;
  return decoder;
}

void TPDFFontCollection::LoadTrueTypeBranch(TLoad& L) {
  TPDFFontCollectionData& D = *L.D;
  if (!L.Descriptor) return;
  auto value = [this](TPDFDictionary* dict, std::string_view key) -> TPDFObject* {
    return dict ? ResolveObject(dict->FindValue(key, false)) : nullptr;
  };
  double ascent = MetricValue(AsNumber(value(L.Descriptor, "Ascent")));
  double descent = MetricValue(AsNumber(value(L.Descriptor, "Descent")));
  const double capHeight = MetricValue(AsNumber(value(L.Descriptor, "CapHeight")));
  if (ascent < descent || (ascent == 0 && descent == 0)) {
    ascent = capHeight - ascent;
    descent = -descent;
  }
  D.Ascent = ascent;
  D.Descent = descent == 0 ? 0 : descent;
  L.Flags = L.Descriptor->IntegerValue("Flags", 0);

  if (LoadFontPrograms) {
    // The program under its own key, or under another where a writer put
    // it (its bytes say what it is).
    TPDFObject* programRef = nullptr;
    for (std::string_view key : {"FontFile2", "FontFile", "FontFile3"}) {
      programRef = L.Descriptor->FindValue(key, false);
      if (AsStream(ResolveObject(programRef))) break;
    }
    if (TPDFStream* program = AsStream(ResolveObject(programRef))) {
      std::string data = StreamText(program, programRef);
      D.ProgramEmbedded = true;
      L.ProgramFound = true;
      const std::string head = data.substr(0, 100);
      if (head.find("!PS-AdobeFont") != std::string::npos || head.find("!FontType1") != std::string::npos) {
        // A Type 1 program under the TrueType key, in segments or split
        // where its encrypted part begins.
        auto decoder = NewDecoder();
        bool loaded = false;
        {
          TPlainStream plain(*this, program, programRef);
          loaded = decoder->LoadFontFileStream(program);
        }
        if (loaded && decoder->ParseFontDictionary() && decoder->ParsePrivatePart()) {
          if (L.EncodingName.empty() || (L.Flags & FontFlagSymbolic)) decoder->GetEncodingNames(D.GlyphNames);
          D.Rasterizer = std::move(decoder);
          if (!D.Composite)
            for (const char* key : {"FontFile2", "FontFile", "FontFile3"})
              if (programRef == L.Descriptor->FindValue(key, false)) {
                D.ProgramKey = key;
                break;
              }
        }
      } else {
        auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
        trueType->OnFindObject = OnFindObject;
        // The parser keeps the program's bytes to read glyphs from: they are
        // handed over, not copied.
        const auto held = std::make_shared<const std::string>(std::move(data));
        bool read = true;
        try {
          trueType->TableReader->LoadFromBytes(held, held->data(), held->size());
        } catch (const EDivByZero&) {
          read = false;  // a head with unitsPerEm 0
        }
        if (read && trueType->TableReader->CFFTableOffset() > 0) {
          D.Rasterizer = CFFDecoder(*held);
        } else if (read && trueType->TableReader->OutlinesReadable()) {
          trueType->SetSymbolicFlag(static_cast<uint8_t>(L.Flags));
          const TPDFTrueTypeParser& tables = *trueType->TableReader;
          const bool unicodeCmap = tables.FindUnicodeRecord() >= 0;
          const bool symbolCmap = tables.FindEncodingRecord(3, 0) >= 0;
          const bool macCmap = tables.FindEncodingRecord(1, 0) >= 0;
          // A font whose cmap cannot be read by Unicode is read by code as
          // a symbolic one is, whatever its flags say: through its symbol
          // subtable under any encoding, through its Macintosh one when the
          // PDF gives no encoding (the names of the encoding would pick
          // other glyphs than the codes).
          if (!trueType->IsSymbolicFont && L.Subtype == "TrueType" && !unicodeCmap &&
              (symbolCmap || (macCmap && L.EncodingName.empty() && !L.Differences)))
            trueType->IsSymbolicFont = 1;
          if (trueType->IsSymbolicFont) {
            // Glyphs of a symbolic font are taken by code.
            for (int32_t code = 0; code < 256; ++code)
              D.GlyphNames[static_cast<size_t>(code)] = "CID:" + IntegerToText(code);
            L.NamedByCode = true;
            // A font that cannot be read by code (no symbol or Macintosh
            // cmap, perhaps no cmap at all): a code its cmap does not hold,
            // which the Differences name, is taken by that name through
            // the Unicode cmap or the glyph names, as for a font that is
            // not symbolic.
            if (L.Differences && !symbolCmap && !macCmap) {
              std::array<bool, 256> held{};
              if (const TPDFTTEncodingRecord* unicode = tables.EncodingRecordAt(tables.FindUnicodeRecord()))
                for (size_t i = 0; i < unicode->Codes.size() && i < unicode->GlyphIDs.size(); ++i)
                  if (unicode->Codes[i] < held.size() && unicode->GlyphIDs[i] != 0) held[unicode->Codes[i]] = true;
              TGlyphNameTable named;
              ApplyDifferences(named, L.Differences);
              for (size_t code = 0; code < named.size(); ++code)
                if (!named[code].empty() && !held[code]) D.GlyphNames[code] = named[code];
            }
          }
          D.Rasterizer = std::move(trueType);
        } else if (!read || !trueType->TableReader->OutlinesReadable()) {
          // Not TrueType at all: a bare CFF program perhaps.
          D.Rasterizer = CFFDecoder(*held);
        }
      }
      L.ProgramFailed = !D.Rasterizer;
    }
  }

  if (!L.ProgramFound && !D.EncodingCMapName.empty()) {
    int32_t charSet = 0;
    SelectCJKCollection(D, D.EncodingCMapName, D.CIDOrdering, charSet);
    const std::string face = PreferredCJKFace(D.FontName, D.PanoseBytes, L.Flags, true, charSet);
    SelectCJKFont(L, charSet, face);
  }

  if (L.Subtype == "CIDFontType2" && D.CIDOrdering == "Adobe-Identity-0" && !L.ProgramFound) {
    D.IdentitySubstitute = true;
    D.FontName = CourierStdName(D.FontName);
    const std::string bare = D.IsSubset ? D.FontName.substr(7) : D.FontName;
    if (bare.rfind("DFKaiShu", 0) == 0) D.FontName = "DFKai-SB";
    int32_t charSet = 0;
    SelectCJKCollection(D, D.EncodingCMapName, D.CIDOrdering, charSet);
    SelectCJKFont(L, charSet, D.FontName);
  }
}

void TPDFFontCollection::LoadType1Branch(TLoad& L) {
  TPDFFontCollectionData& D = *L.D;
  auto value = [this](TPDFDictionary* dict, std::string_view key) -> TPDFObject* {
    return dict ? ResolveObject(dict->FindValue(key, false)) : nullptr;
  };
  if (L.Descriptor) {
    D.Ascent = MetricValue(AsNumber(value(L.Descriptor, "Ascent")));
    D.Descent = MetricValue(AsNumber(value(L.Descriptor, "Descent")));
    if (TPDFArray* box = AsArray(value(L.Descriptor, "FontBBox")); box && box->Count() == 4) {
      int32_t v[4] = {};
      bool all = true;
      for (int32_t i = 0; i < 4; ++i) {
        TPDFNumeric* n = AsNumber(ResolveObject(box->ItemAt(i)));
        if (!n) all = false;
        else v[i] = n->AsInteger();
      }
      if (all) {
        D.BBox[0] = v[0];
        D.BBox[1] = v[3];
        D.BBox[2] = v[2];
        D.BBox[3] = v[1];
      }
    }
    L.Flags = L.Descriptor->IntegerValue("Flags", 0);
    if (LoadFontPrograms) {
      TPDFObject* fileRef = L.Descriptor->FindValue("FontFile", false);
      TPDFObject* file3Ref = L.Descriptor->FindValue("FontFile3", false);
      if (TPDFStream* file = AsStream(ResolveObject(fileRef))) {
        auto decoder = NewDecoder();
        bool whole = false, parsed = false;
        {
          TPlainStream plain(*this, file, fileRef);
          whole = decoder->LoadFontFileStream(file);
          // A program whose encrypted part is gone still names its codes
          // in the clear text, for the stand-in and the text.
          parsed = decoder->ParseFontDictionary();
        }
        if (parsed) {
          if (L.EncodingName.empty()) decoder->GetEncodingNames(D.GlyphNames);
          if (whole && decoder->ParsePrivatePart()) {
            D.Rasterizer = std::move(decoder);
            if (!D.Composite) D.ProgramKey = "FontFile";
          }
        }
        D.ProgramEmbedded = true;
        L.ProgramFound = true;
        L.ProgramFailed = !D.Rasterizer;
      } else if (TPDFStream* file3 = AsStream(ResolveObject(file3Ref))) {
        auto decoder = NewDecoder();
        bool loaded = false;
        {
          TPlainStream plain(*this, file3, file3Ref);
          loaded = decoder->LoadCFFStream(file3);
        }
        if (loaded) {
          if (L.EncodingName.empty()) decoder->GetEncodingNames(D.GlyphNames);
          D.Rasterizer = std::move(decoder);
        }
        D.ProgramEmbedded = true;
        L.ProgramFound = true;
        L.ProgramFailed = !D.Rasterizer;
      }
    }
    if (!L.ProgramFound && !D.Rasterizer && !D.EncodingCMapName.empty()) {
      int32_t charSet = 0;
      SelectCJKCollection(D, D.EncodingCMapName, D.CIDOrdering, charSet);
      const std::string face = PreferredCJKFace(D.FontName, D.PanoseBytes, L.Flags, false, charSet);
      SelectCJKFont(L, charSet, face);
    }
    if (L.Subtype == "CIDFontType0" && D.CIDOrdering == "Adobe-Identity-0" && !L.ProgramFound) {
      D.IdentitySubstitute = true;
      D.FontName = CourierStdName(D.FontName);
      int32_t charSet = 0;
      SelectCJKCollection(D, D.EncodingCMapName, D.CIDOrdering, charSet);
      SelectCJKFont(L, charSet, D.FontName);
    }
    return;
  }

  // A standard font.
  std::string name = D.FontName;
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "MT") == 0) name.resize(name.size() - 2);
  if (const size_t at = name.find("MT-"); at != std::string::npos) name.erase(at, 3);
  L.StandardNumber = StandardFontNumberOf(name);
  D.StandardFontNumber = L.StandardNumber;
  if (L.StandardNumber == 0) return;
  if (const TStandardFontMetrics* metrics = StandardFontMetrics(L.StandardNumber)) {
    D.Ascent = metrics->Ascent;
    D.Descent = metrics->Descent;
  }
  if (L.StandardNumber == 13) {
    L.EncodingNumber = SymbolEncodingNumber;
    BuildSymbolUnicodeNames(SymbolEncodingNumber, D.GlyphNames);
  }
  if (!LoadFontPrograms) return;
  if (L.StandardNumber == 14) {
    L.DingbatGlyphs = true;
    D.FontName = "CVNDingbats";
    // Without an encoding of its own the font's built-in one names the
    // glyphs (Differences still apply on top).
    if (L.EncodingName.empty()) BuildZapfDingbatsNames(D.GlyphNames);
    D.Rasterizer = DingbatsRasterizer();
    return;
  }
  D.FontName = StandardSubstituteName(L.StandardNumber);
  ChooseInstalledFont(D.FontName, L.Flags, InstalledFontFamilies(1), D.InstalledFont);
  D.InstalledFont.CharSet = 1;
  D.Rasterizer = InstalledRasterizer(D.InstalledFont);
}

void TPDFFontCollection::InstalledFontStep(TLoad& L) {
  TPDFFontCollectionData& D = *L.D;
  if (L.ProgramFailed && LoadFontPrograms && !D.Rasterizer) {
    // An embedded program that cannot be read leaves its glyphs to the
    // stand-in that the descriptor chooses, as for a font without one.
    D.ProgramUnusable = true;
    if (L.Subtype == "CIDFontType0" || L.Subtype == "CIDFontType2") {
      // Composite fonts: the stand-in draws the character of each code.
      int32_t charSet = 0;
      SelectCJKCollection(D, D.EncodingCMapName, D.CIDOrdering, charSet);
      if (charSet == 0)
        SelectCJKFont(L, 1, D.FontName);
      else
        SelectCJKFont(L, charSet, PreferredCJKFace(D.FontName, D.PanoseBytes, L.Flags, L.Subtype == "CIDFontType2",
                                                   charSet));
      return;
    }
  } else if (!LoadFontPrograms || D.Rasterizer || L.ProgramFound || L.CJKChosen || !D.InstalledFont.Name.empty()) {
    return;
  }
  if (L.StandardNumber == 14) return;
  if (IsDingbatsFontName(D.FontName)) {
    // The dingbats face draws them, as it does for the standard font
    // without a descriptor.
    L.DingbatGlyphs = true;
    if (L.EncodingName.empty()) BuildZapfDingbatsNames(D.GlyphNames);
    D.Rasterizer = DingbatsRasterizer();
    return;
  }
  ChooseInstalledFont(D.FontName, L.Flags, InstalledFontFamilies(1), D.InstalledFont);
  D.InstalledFont.CharSet = 1;
  D.Rasterizer = InstalledRasterizer(D.InstalledFont);
  auto* trueType = dynamic_cast<TPDFTrueTypeRasterizer2*>(D.Rasterizer.get());
  if (trueType == nullptr) return;
  if (L.Differences && !L.NamedByCode) {
    ApplyDifferences(D.GlyphNames, L.Differences);
    L.DifferencesApplied = true;
  }
  trueType->FillWidthsFromNames(D.GlyphNames, D.CodeWidths);
}

std::unique_ptr<TPDFFontRasterizer> TPDFFontCollection::DingbatsRasterizer() {
  // The installed dingbats face names its glyphs a1 to a206 with the
  // standard font's widths; it is read where it is installed, like every
  // other stand-in face.
  return InstalledRasterizer(TInstalledFontChoice{"ZapfDingbats", 0, 1});
}

std::unique_ptr<TPDFFontRasterizer> TPDFFontCollection::InstalledRasterizer(const TInstalledFontChoice& Choice) {
  const std::string key = Choice.Name + '\0' + std::to_string(Choice.Style) + '\0' + std::to_string(Choice.CharSet);
  auto face = installedFaces_.find(key);
  if (face == installedFaces_.end()) {
    auto loaded = InstalledTrueType(Choice);
    TInstalledFaceData data;
    data.Tables = loaded->TableReader;
    data.CFF = loaded->CFFOutlines != 0;
    data.CFFData = std::move(loaded->InstalledFontBytes);
    face = installedFaces_.emplace(key, std::move(data)).first;
  }
  TInstalledFaceData& data = face->second;
  std::unique_ptr<TPDFFontRasterizer> made;
  if (data.CFF) {
    // An installed face with CFF outlines (the Symbol stand-in is one) is
    // drawn by a CFF decoder, which takes the face's advances along.
    auto decoder = CFFDecoder(data.CFFData);
    if (!decoder) return nullptr;
    decoder->Advances = data.Tables->Hmtx.AdvanceWidths;
    made = std::move(decoder);
  } else {
    auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
    TFont& font = trueType->InstalledFont();
    font.Name = Choice.Name;
    font.Style = Choice.Style;
    font.Charset = static_cast<uint8_t>(Choice.CharSet);
    trueType->TableReader = data.Tables;
    trueType->IsInstalledFont = 1;
    made = std::move(trueType);
  }
  // Glyphs of one face look the same whichever font they stand in for, so
  // the masks drawn for one serve all (FitStandInWidths gives a font whose
  // glyphs it narrows a serial of its own).
  if (data.Serial == 0) data.Serial = made->Serial;
  made->Serial = data.Serial;
  return made;
}

void TPDFFontCollection::FitStandInWidths(TLoad& L) {
  TPDFFontCollectionData& D = *L.D;
  TPDFFontRasterizer* r = D.Rasterizer.get();
  if (r == nullptr || D.ProgramEmbedded || L.Subtype == "Type3" || L.Subtype == "CIDFontType0" ||
      L.Subtype == "CIDFontType2" || !L.WidthsGiven)
    return;
  // A glyph wider than the width the document gives it is narrowed to that
  // width, so that a wider stand-in does not pile its glyphs onto each
  // other; a narrower one keeps its shape and the pen spaces it out, as the
  // peer readers draw it. The first code that names a glyph decides its
  // factor.
  for (int32_t code = std::max(D.FirstCode, 0); code <= D.LastCode && code < 256; ++code) {
    const auto c = static_cast<size_t>(code);
    const std::string& key = D.GlyphNames[c];
    const double width = D.CodeWidths[c];
    if (key.empty() || !(width > 0) || r->WidthFit.count(key) != 0) continue;
    const double advance = r->GlyphAdvance(key);
    if (!(advance > 0)) continue;
    const double fit = width / advance;
    if (fit < 1 - kWidthFitTolerance) r->WidthFit.emplace(key, fit);
  }
  if (r->WidthFit.empty()) return;
  // Fonts that narrow the same glyphs of a face alike draw them alike.
  std::map<std::string, double> sorted(r->WidthFit.begin(), r->WidthFit.end());
  std::string signature = std::to_string(r->Serial);
  for (const auto& [key, fit] : sorted) signature += '\0' + key + '\0' + std::to_string(fit);
  const auto shared = fittedSerials_.emplace(std::move(signature), 0).first;
  if (shared->second == 0) shared->second = TPDFFontRasterizer::NewSerial();
  r->Serial = shared->second;
}

TPDFFontRasterizer* TPDFFontCollection::GlyphStandIn(TPDFFontCollectionData& Font) {
  if (Font.StandInMade) return Font.StandIn.get();
  Font.StandInMade = true;
  TInstalledFontChoice choice;
  if (Font.Composite) {
    // Characters, from the families of the character collection's
    // character set when the font names one.
    const int32_t charSet = CJKCharSetOf(Font.EncodingCMapName, Font.CIDOrdering);
    choice.CharSet = charSet != 0 ? charSet : 1;
    std::string face = Font.FontName;
    if (charSet != 0)
      face = PreferredCJKFace(Font.FontName, Font.PanoseBytes, Font.DescriptorFlags, Font.FontKind == "CIDFontType2",
                              choice.CharSet);
    if (!ChooseCJKFace(Font.FontName, Font.DescriptorFlags, face, InstalledFontFamilies(choice.CharSet),
                       InstalledFontFamilies(1), choice))
      return nullptr;
    auto simple = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
    TFont& font = simple->InstalledFont();
    font.Name = choice.Name;
    font.Style = choice.Style;
    font.Charset = static_cast<uint8_t>(choice.CharSet);
    simple->Vertical = TextEndsWith(Font.EncodingCMapName, "-V");
    Font.StandIn = std::move(simple);
    return Font.StandIn.get();
  }
  ChooseInstalledFont(Font.FontName, Font.DescriptorFlags, InstalledFontFamilies(1), choice);
  choice.CharSet = 1;
  Font.StandIn = InstalledRasterizer(choice);
  return Font.StandIn.get();
}

void TPDFFontCollection::WidthSteps(TLoad& L) {
  TPDFFontCollectionData& D = *L.D;
  auto value = [this](TPDFDictionary* dict, std::string_view key) -> TPDFObject* {
    return dict ? ResolveObject(dict->FindValue(key, false)) : nullptr;
  };
  if (L.Differences && !L.DifferencesApplied && (!L.NamedByCode || TextExtractionRun)) {
    ApplyDifferences(D.GlyphNames, L.Differences);
    L.DifferencesApplied = true;
  }
  if (L.StandardNumber == 13) {
    TGlyphNameTable symbolNames;
    BuildEncodingNames(SymbolEncodingNumber, symbolNames);
    // Codes the Differences name take the widths of those glyphs, which are
    // the ones drawn for them.
    if (L.Differences) ApplyDifferences(symbolNames, L.Differences);
    GetStandardFontWidths(13, symbolNames, D.CodeWidths);
  } else if (L.StandardNumber > 0) {
    GetStandardFontWidths(L.StandardNumber, D.GlyphNames, D.CodeWidths);
  }

  const bool cidFont = L.Subtype == "CIDFontType0" || L.Subtype == "CIDFontType2";
  if (!cidFont) {
    TPDFNumeric* first = AsNumber(value(L.Font, "FirstChar"));
    TPDFNumeric* last = AsNumber(value(L.Font, "LastChar"));
    TPDFArray* widths = AsArray(value(L.Font, "Widths"));
    if (first) D.FirstCode = first->AsInteger();
    if (last) D.LastCode = std::min(last->AsInteger(), 255);
    if (first && last && widths) {
      L.WidthsGiven = true;
      D.CodeWidths.fill(L.MissingWidth);
      const int64_t firstCode = D.FirstCode, lastCode = D.LastCode;
      for (int32_t i = 0; i < widths->Count(); ++i) {
        const int64_t code = firstCode + i;
        if (code > lastCode) break;
        if (code < 0) continue;
        TPDFNumeric* w = AsNumber(ResolveObject(widths->ItemAt(i)));
        D.CodeWidths[static_cast<size_t>(code)] = w ? w->Value() : 0;
      }
    } else if (L.StandardNumber == 0 && D.ProgramEmbedded) {
      // A font that gives no widths of its own takes those of its Type 1
      // program, or of its TrueType program's glyphs by name: left at
      // nothing, every glyph of a line would be drawn on the first.
      if (auto* program = dynamic_cast<TPDFType1Decoder*>(D.Rasterizer.get())) {
        for (size_t code = 0; code < D.CodeWidths.size(); ++code) {
          if (D.GlyphNames[code].empty()) continue;
          const double advance = program->ProgramAdvance(D.GlyphNames[code]);
          if (advance >= 0) D.CodeWidths[code] = advance;
        }
      } else if (auto* trueType = dynamic_cast<TPDFTrueTypeRasterizer2*>(D.Rasterizer.get());
                 trueType != nullptr && !L.NamedByCode && trueType->TableReader != nullptr) {
        trueType->FillWidthsFromNames(D.GlyphNames, D.CodeWidths);
      }
    }
    return;
  }

  int32_t defaultWidth = 1000;
  if (TPDFNumeric* dw = AsNumber(value(L.Font, "DW"))) defaultWidth = dw->AsInteger();
  // The built-in widths of HeiseiKakuGo-W5 hold no data yet: until they
  // do, such a font keeps its own /W.
  const bool builtIn = L.Subtype == "CIDFontType0" && D.FontName.rfind("HeiseiKakuGo-W5", 0) == 0 &&
                       BuiltInCIDWidths(defaultWidth, *D.CIDWidthList);
  if (!builtIn) {
    D.CIDWidthList->Clear();
    D.CIDWidthList->SetDefault(defaultWidth);
    if (TPDFArray* w = AsArray(value(L.Font, "W")))
      ParseCIDWidths(w, defaultWidth, *D.CIDWidthList, [this](TPDFObject* obj) { return ResolveObject(obj); });
  }
  ReadVerticalMetrics(L);
  // A CIDFontType0 font whose program is a CFF font without CIDs (an
  // OpenType font, as a rule) takes its glyphs by a CIDToGIDMap stream too.
  auto* cff = dynamic_cast<TPDFType1Decoder*>(D.Rasterizer.get());
  const bool glyphsByGID = L.Subtype == "CIDFontType0" && D.ProgramEmbedded && cff && !cff->IsCIDKeyed;
  if (L.Subtype != "CIDFontType2" && !glyphsByGID) return;
  TPDFObject* mapRef = L.Font->FindValue("CIDToGIDMap", false);
  TPDFObject* map = ResolveObject(mapRef);
  if (TPDFStream* stream = AsStream(map)) {
    const std::string bytes = StreamText(stream, mapRef);
    D.OwnedGlyphMap = std::make_unique<TOPLWordPairList>();
    // CIDs are 16-bit: pairs past CID 65535 could not be asked for.
    const size_t pairs = std::min<size_t>(bytes.size() / 2, 65536);
    for (size_t i = 0; i < pairs; ++i)
      D.OwnedGlyphMap->Add(static_cast<uint16_t>(i), static_cast<uint16_t>(
                                                         (static_cast<uint8_t>(bytes[2 * i]) << 8) |
                                                         static_cast<uint8_t>(bytes[2 * i + 1])));
    D.OwnedGlyphMap->Sort();
    D.GlyphMap = D.OwnedGlyphMap.get();
    D.GlyphMapRead = true;
  } else if (TPDFName* name = AsName(map); name && D.EncodingCMapName.empty() && L.Subtype == "CIDFontType2") {
    D.EncodingCMapName = name->Value();
  }
}

void TPDFFontCollection::ParseCIDWidths(TPDFArray* W, int32_t DefaultWidth, TPDFCIDWidths& List,
                                        const TPDFFindObjectEvent& Resolve) {
  List.Clear();
  List.SetDefault(DefaultWidth);
  auto item = [&](TPDFArray* a, int32_t i) -> TPDFObject* {
    TPDFObject* obj = a ? a->ItemAt(i) : nullptr;
    return Resolve ? Resolve(obj) : obj;
  };
  // CIDs are 16-bit; a range is cut to them.
  auto add = [&](int64_t first, int64_t last, int32_t width) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, kMaxCIDWidthRange - 1);
    if (first <= last) List.AddRange(static_cast<int32_t>(first), static_cast<int32_t>(last), width);
  };
  const int32_t count = W ? W->Count() : 0;
  int32_t i = 0;
  while (i < count) {
    TPDFNumeric* first = AsNumber(item(W, i));
    if (!first || first->Value() < 0) break;
    TPDFObject* next = item(W, i + 1);
    if (TPDFArray* list = AsArray(next)) {
      const int64_t c = first->AsInteger();
      // Neighbouring CIDs of one width make one range; an item that is not
      // a number leaves its CID as it was.
      int64_t runStart = -1;
      int32_t runWidth = 0;
      int32_t k = 0;
      for (; k < list->Count() && c + k < kMaxCIDWidthRange; ++k) {
        TPDFNumeric* w = AsNumber(item(list, k));
        if (w && runStart >= 0 && RoundedWidth(w->Value()) == runWidth) continue;
        if (runStart >= 0) add(runStart, c + k - 1, runWidth);
        runStart = w ? c + k : -1;
        if (w) runWidth = RoundedWidth(w->Value());
      }
      if (runStart >= 0) add(runStart, c + k - 1, runWidth);
      i += 2;
    } else if (TPDFNumeric* second = AsNumber(next)) {
      TPDFNumeric* w = AsNumber(item(W, i + 2));
      if (!w) break;
      add(first->AsInteger(), second->AsInteger(), RoundedWidth(w->Value()));
      i += 3;
    } else {
      break;
    }
  }
}

void TPDFFontCollection::ReadVerticalMetrics(TLoad& L) {
  TPDFFontCollectionData& D = *L.D;
  auto number = [this](TPDFObject* obj, int32_t& out) {
    TPDFNumeric* n = AsNumber(ResolveObject(obj));
    if (n) out = n->AsInteger();
    return n != nullptr;
  };
  if (TPDFArray* dw2 = AsArray(ResolveObject(L.Font->FindValue("DW2", false))); dw2 && dw2->Count() == 2) {
    int32_t a = 0, b = 0;
    if (number(dw2->ItemAt(0), a) && number(dw2->ItemAt(1), b)) {
      D.VertDefault[0] = a;
      D.VertDefault[1] = b;
    }
  }
  TPDFArray* w2 = AsArray(ResolveObject(L.Font->FindValue("W2", false)));
  const int32_t count = w2 ? w2->Count() : 0;
  int32_t i = 0;
  while (i < count) {
    int32_t c1 = 0;
    if (!number(w2->ItemAt(i), c1)) break;
    if (TPDFArray* triples = AsArray(ResolveObject(w2->ItemAt(i + 1)))) {
      for (int32_t k = 0; k + 2 < triples->Count(); k += 3) {
        TPDFVertMetric m;
        if (!number(triples->ItemAt(k), m.Advance) || !number(triples->ItemAt(k + 1), m.VX) ||
            !number(triples->ItemAt(k + 2), m.VY))
          break;
        const int64_t cid = int64_t{c1} + k / 3;
        if (cid > INT32_MAX) break;
        m.FirstCID = m.LastCID = static_cast<int32_t>(cid);
        D.VertMetrics.push_back(m);
      }
      i += 2;
      continue;
    }
    TPDFVertMetric m;
    m.FirstCID = c1;
    if (!number(w2->ItemAt(i + 1), m.LastCID) || !number(w2->ItemAt(i + 2), m.Advance) ||
        !number(w2->ItemAt(i + 3), m.VX) || !number(w2->ItemAt(i + 4), m.VY))
      break;
    D.VertMetrics.push_back(m);
    i += 5;
  }
}

void TPDFFontCollection::ToUnicodeStepFor(TLoad& L, TPDFFontCollectionData& D, TPDFDictionary* FontDict) {
  TPDFObject* ref = FontDict->FindValue("ToUnicode", false);
  TPDFObject* toUnicode = ResolveObject(ref);
  const bool isStream = AsStream(toUnicode) != nullptr;
  const bool isName = AsName(toUnicode) != nullptr;
  std::string text;
  if (isStream) text = StreamText(toUnicode, ref);
  if (isName) text = AsName(toUnicode)->Value();

  auto namesToUnicodeFrom = [&D, &L](const TGlyphNameTable& names) {
    TGlyphUnicodeTable chars{};
    GlyphNamesToUnicode(names, chars);
    // The dingbats' own names are read as dingbats in their font only.
    if (L.DingbatGlyphs)
      for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i] == 0) chars[i] = static_cast<char16_t>(DingbatGlyphToUnicode(names[i]));
    for (size_t i = 0; i < 256; ++i) {
      // A name repeated from the code before has its text (a composite font's
      // table is one name throughout).
      if (i > 0 && names[i] == names[i - 1]) {
        chars[i] = chars[i - 1];
        D.UnicodeTable[i] = D.UnicodeTable[i - 1];
        continue;
      }
      // Symbol glyphs are named by their Unicode value.
      if (chars[i] == 0) chars[i] = static_cast<char16_t>(UnicodeNameValue(names[i]));
      D.UnicodeTable[i] = std::u16string(1, chars[i]);
      // "uni" names of several characters, suffixed and ligature names.
      if (chars[i] == 0 && !names[i].empty())
        if (std::u16string text = GlyphNameToText(names[i]); !text.empty()) D.UnicodeTable[i] = std::move(text);
      // A ligature known by its glyph name is written as its letters.
      if (std::u16string letters = LigatureLetters(chars[i]); !letters.empty()) D.UnicodeTable[i] = std::move(letters);
    }
  };
  auto namesToUnicode = [&] { namesToUnicodeFrom(D.GlyphNames); };
  auto withToUnicode = [&](bool identityForName) {
    if (identityForName && isName) {
      D.UnicodeCMap = std::make_unique<TCorvanPDFLibraryCMap>();
      D.UnicodeCMap->SetIdentityMapping();
    } else {
      D.UnicodeCMap = CMapFromText("", text);
    }
    ParseToUnicodeEntries(text, D.ToUnicodeEntries, D.SingleByteCodes);
    namesToUnicode();
    ApplyToUnicodeEntries(D.ToUnicodeEntries, D.UnicodeTable);
  };

  if (D.Composite || L.NamedByCode) {
    if (isStream || isName) {
      withToUnicode(true);
    } else {
      // A font drawn by code although it is not flagged symbolic keeps the
      // text of its encoding, as when it was drawn by name.
      const bool encodingText = L.NamedByCode && !(L.Flags & FontFlagSymbolic);
      if (L.NamedByCode && (L.Differences || encodingText)) {
        // The Unicode texts come from the encoding's names; the glyph names
        // stay the code keys the glyphs are drawn by.
        TGlyphNameTable names;
        BuildEncodingNames(L.EncodingNumber, names);
        if (L.Differences) ApplyDifferences(names, L.Differences);
        namesToUnicodeFrom(names);
      } else {
        namesToUnicode();
      }
      if (L.NamedByCode && !encodingText) ProgramNamesToUnicode(L, D);
    }
  } else if (isStream || isName) {
    withToUnicode(false);
  } else {
    namesToUnicode();
  }
}

void TPDFFontCollection::ProgramNamesToUnicode(TLoad& L, TPDFFontCollectionData& D) {
  auto* trueType = dynamic_cast<TPDFTrueTypeRasterizer2*>(D.Rasterizer.get());
  if (trueType == nullptr || !trueType->TableReader) return;
  const TPDFTrueTypeParser& t = *trueType->TableReader;
  // The names of the 256 glyphs at most that codes reach are read, not the
  // font's whole list.
  const int32_t nameCount = t.GlyphNameCount();
  if (nameCount <= 0) return;
  // Codes the Differences name keep the text of those names.
  TGlyphNameTable differenced{};
  if (L.Differences) ApplyDifferences(differenced, L.Differences);
  // The subtables a symbolic font's glyphs are taken from by code, in the
  // order the glyphs are drawn by: the code's low byte finds the entry.
  std::array<int32_t, 256> glyphs;
  glyphs.fill(-1);
  const int16_t tables[3][2] = {{3, 0}, {1, 0}, {3, 1}};
  for (const auto& pe : tables) {
    const TPDFTTEncodingRecord* rec =
        t.EncodingRecordAt(pe[0] == 3 && pe[1] == 1 ? t.FindUnicodeRecord() : t.FindEncodingRecord(pe[0], pe[1]));
    if (rec == nullptr) continue;
    std::array<int32_t, 256> own;
    own.fill(-1);
    for (size_t i = 0; i < rec->Codes.size(); ++i) {
      int32_t& slot = own[rec->Codes[i] & 0xFF];
      if (slot == -1) slot = rec->GlyphIDs[i];
    }
    for (size_t c = 0; c < 256; ++c)
      if (glyphs[c] == -1) glyphs[c] = own[c];
  }
  for (size_t c = 0; c < 256; ++c) {
    if (!differenced[c].empty() || glyphs[c] < 0 || glyphs[c] >= nameCount) continue;
    std::u16string text = GlyphNameToText(t.GlyphName(glyphs[c]));
    if (text.size() == 1)
      if (std::u16string letters = LigatureLetters(text[0]); !letters.empty()) text = std::move(letters);
    if (!text.empty()) D.UnicodeTable[c] = std::move(text);
  }
}

namespace {

// A reader of ToUnicode text by keywords.
class TToUnicodeReader {
public:
  TToUnicodeReader(const std::string& text, size_t begin, size_t end) : text_(text), pos_(begin), end_(end) {}

  void SkipWhite() {
    while (pos_ < end_) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0')
        ++pos_;
      else
        break;
    }
  }
  // The hex digits of the next "<...>" token (white space inside dropped);
  // false when the next token is not one.
  bool HexToken(std::string& digits) {
    SkipWhite();
    if (pos_ >= end_ || text_[pos_] != '<') return false;
    const size_t close = text_.find('>', pos_);
    if (close == std::string::npos || close >= end_) return false;
    digits.clear();
    for (size_t i = pos_ + 1; i < close; ++i) {
      const char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
      digits += c;
    }
    pos_ = close + 1;
    return true;
  }
  // A code: -1 when the token is not a hex code that fits.
  int64_t Code() {
    std::string digits;
    if (!HexToken(digits)) return -1;
    return TextToInt64Def("$" + digits, -1);
  }
  // A target: one value per four hex digits (one value for up to four),
  // or one decimal value (the CID sections write them so).
  bool Target(std::vector<int32_t>& values) {
    std::string digits;
    if (!Peek('<')) return Decimal(values);
    if (!HexToken(digits) || digits.empty()) return false;
    values.clear();
    for (size_t at = 0; at < digits.size(); at += 4) {
      const int32_t v = TextToIntegerDef("$" + digits.substr(at, 4), -1);
      values.push_back(v);
    }
    return true;
  }
  bool Decimal(std::vector<int32_t>& values) {
    SkipWhite();
    size_t at = pos_;
    while (at < end_ && at - pos_ < 10 && text_[at] >= '0' && text_[at] <= '9') ++at;
    if (at == pos_) return false;
    values.assign(1, TextToIntegerDef(text_.substr(pos_, at - pos_), -1));
    pos_ = at;
    return values[0] >= 0;
  }
  bool Peek(char c) {
    SkipWhite();
    return pos_ < end_ && text_[pos_] == c;
  }
  void Skip() { ++pos_; }
  bool AtEnd() const { return pos_ >= end_; }

private:
  const std::string& text_;
  size_t pos_;
  size_t end_;
};

}  // namespace

void TPDFFontCollection::ParseToUnicodeEntries(const std::string& Text, TPDFCMap& Entries, bool& SingleByte) {
  Entries.clear();
  // The codespace, wherever it stands, tells only whether codes are single
  // bytes; entries are read with or without it.
  const size_t csBegin = Text.find("begincodespacerange");
  const size_t csEnd = csBegin == std::string::npos ? std::string::npos : Text.find("endcodespacerange", csBegin);
  if (csEnd != std::string::npos) {
    TToUnicodeReader r(Text, csBegin + 19, csEnd);
    std::string first, second;
    if (r.HexToken(first) && r.HexToken(second) && TextToInt64Def("$" + first, -1) >= 0 &&
        TextToInt64Def("$" + second, -1) >= 0 && !SingleByte)
      SingleByte = first.size() == 2;
  }

  struct TSectionWords {
    const char* Begin;
    const char* End;
    bool Range;
  };
  static constexpr TSectionWords kWords[] = {{"beginbfrange", "endbfrange", true},
                                             {"beginbfchar", "endbfchar", false},
                                             {"begincidrange", "endcidrange", true},
                                             {"begincidchar", "endcidchar", false}};
  size_t pos = 0;
  for (;;) {
    // The earliest section opening from here on.
    const TSectionWords* words = nullptr;
    size_t at = std::string::npos;
    for (const TSectionWords& w : kWords) {
      const size_t found = Text.find(w.Begin, pos);
      if (found < at) {
        at = found;
        words = &w;
      }
    }
    if (words == nullptr) return;
    const size_t start = at + std::char_traits<char>::length(words->Begin);
    size_t end = Text.find(words->End, start);
    if (end == std::string::npos) end = Text.find("endcmap", start);
    if (end == std::string::npos) end = Text.size();
    TToUnicodeReader r(Text, start, end);
    if (words->Range) {
      for (;;) {
        const int64_t low = r.Code(), high = r.Code();
        if (low < 0 || high < 0) break;
        if (r.Peek('[')) {
          r.Skip();
          int64_t code = low;
          while (!r.Peek(']') && !r.AtEnd()) {
            std::vector<int32_t> item;
            if (!r.Target(item)) break;
            if (code <= 0xFFFF && code <= high && item[0] >= 0)
              Entries.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), std::move(item)});
            ++code;
          }
          if (r.Peek(']')) r.Skip();
          continue;
        }
        std::vector<int32_t> targets;
        if (!r.Target(targets)) break;
        if (low <= 0xFFFF && high <= 0xFFFF && low <= high && targets[0] >= 0)
          Entries.push_back({static_cast<uint16_t>(low), static_cast<uint16_t>(high), std::move(targets)});
      }
    } else {
      for (;;) {
        const int64_t code = r.Code();
        std::vector<int32_t> targets;
        if (code < 0 || !r.Target(targets)) break;
        if (code <= 0xFFFF && targets[0] >= 0)
          Entries.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(code), std::move(targets)});
      }
    }
    if (end >= Text.size()) return;
    pos = end + 1;
  }
}

namespace {

// The units of an entry for a code it holds: the target counted on by the
// code's distance from Low (on its last character).
std::u16string EntryUnits(const TPDFCMapEntry& entry, int32_t code) {
  std::vector<uint16_t> units;
  units.reserve(entry.ResultCodes.size());
  for (const int32_t unit : entry.ResultCodes) units.push_back(static_cast<uint16_t>(static_cast<uint32_t>(unit) & 0xFFFF));
  if (!AddToLastCharacter(units.data(), units.size(), static_cast<uint32_t>(code - entry.Low))) return {};
  return std::u16string(units.begin(), units.end());
}

}  // namespace

void TPDFFontCollection::ApplyToUnicodeEntries(const TPDFCMap& Entries, std::array<std::u16string, 256>& Table) {
  // The first entry that holds a code wins, as in the CMap look-ups.
  std::array<bool, 256> set{};
  for (const TPDFCMapEntry& entry : Entries) {
    const int32_t low = entry.Low, high = std::min<int32_t>(entry.High, 255);
    for (int32_t code = low; code <= high; ++code) {
      if (set[static_cast<size_t>(code)]) continue;
      set[static_cast<size_t>(code)] = true;
      Table[static_cast<size_t>(code)] = EntryUnits(entry, code);
    }
  }
}

int32_t TPDFFontCollection::StringToCodes(const std::string& Text, std::vector<uint32_t>& Codes,
                                          std::vector<uint8_t>* Lengths) {
  Codes.clear();
  if (Lengths) Lengths->clear();
  if (Text.empty() || !CurrentFont) return 0;
  if (!CurrentFont->CIDOrdering.empty() &&
      cmaps_->SplitCodesThroughCMap(CurrentFont->EncodingCMapIndex, Text, Codes, Lengths))
    return static_cast<int32_t>(Codes.size());
  // No encoding CMap to cut by: two bytes per code.
  Codes.clear();
  for (size_t i = 0; i + 1 < Text.size(); i += 2)
    Codes.push_back(static_cast<uint32_t>((static_cast<uint8_t>(Text[i]) << 8) | static_cast<uint8_t>(Text[i + 1])));
  if (Lengths) Lengths->assign(Codes.size(), 2);
  return static_cast<int32_t>(Codes.size());
}

void TPDFFontCollection::CodeToUnicode(int32_t Code, std::u16string& Text) {
  Text.clear();
  if (!CurrentFont) return;
  const TPDFFontCollectionData& D = *CurrentFont;
  if (D.Composite) {
    if (!D.ToUnicodeEntries.empty()) {
      for (const TPDFCMapEntry& entry : D.ToUnicodeEntries)
        if (entry.Low <= Code && Code <= entry.High) {
          Text = EntryUnits(entry, Code);
          return;
        }
      return;
    }
    if (D.CIDOrdering.empty() || Code < 0 || Code > 0xFFFF) return;
    // A CID of a known character collection: its table's character (none
    // for a CID the table lacks); any other ordering gives the code itself.
    if (D.CollectionUnicode != nullptr) {
      const uint16_t value = D.CollectionUnicode->Lookup(static_cast<uint16_t>(Code));
      if (value != 0 && value != 0xFFFD) Text = std::u16string(1, static_cast<char16_t>(value));
      return;
    }
    Text = std::u16string(1, static_cast<char16_t>(Code));
    return;
  }
  if (Code < 0 || Code > 255) return;
  Text = D.UnicodeTable[static_cast<size_t>(Code)];
  if (Text.size() == 1 && Text[0] == u'\0') Text[0] = static_cast<char16_t>(Code);
}

int32_t TPDFFontCollection::MapCodeThroughCMap(int32_t Index, uint32_t Code, int32_t Bytes) const {
  return cmaps_->MapCodeThroughCMap(Index, Code, Bytes);
}

int32_t TPDFFontCollection::AddCMapFromText(const std::string& Name, const std::string& Text) {
  return cmaps_->AddCMapFromText(Name, Text);
}

int32_t TPDFFontCollection::LoadPredefinedCMap(const std::string& Name) { return cmaps_->LoadPredefinedCMap(Name); }

bool TPDFFontCollection::SplitCodesThroughCMap(int32_t Index, const std::string& Text,
                                               std::vector<uint32_t>& Codes) const {
  return cmaps_->SplitCodesThroughCMap(Index, Text, Codes);
}

void TPDFFontCollection::SelectCJKCollection(TPDFFontCollectionData& Data, const std::string& EncodingCMapName,
                                             const std::string& Ordering, int32_t& CharSet) {
  Data.EncodingCMapIndex = EncodingCMapName.empty() ? -1 : LoadPredefinedCMap(EncodingCMapName);
  CharSet = CJKCharSetOf(EncodingCMapName, Ordering);
  const int32_t codePage = CJKCodePageOf(CharSet);
  if (codePage != 0 && !Data.GlyphMapRead) Data.GlyphMap = &GetCIDToUnicodeTable(codePage);
}

void TPDFFontCollection::SelectCJKFont(TLoad& L, int32_t CharSet, const std::string& PreferredFace) {
  TPDFFontCollectionData& D = *L.D;
  D.Rasterizer.reset();
  L.CJKChosen = true;
  TInstalledFontChoice choice;
  choice.CharSet = CharSet;
  if (ChooseCJKFace(D.FontName, L.Flags, PreferredFace, InstalledFontFamilies(CharSet), InstalledFontFamilies(1),
                    choice))
    D.InstalledFont = choice;
  else
    D.InstalledFont = TInstalledFontChoice{std::string(), choice.Style, CharSet};
  D.InstalledFont.CharSet = CharSet;
  if (!LoadFontPrograms) return;
  // Without a family of the character set the face stays empty and glyphs
  // draw nothing.
  auto simple = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
  TFont& font = simple->InstalledFont();
  font.Name = D.InstalledFont.Name;
  font.Style = D.InstalledFont.Style;
  font.Charset = static_cast<uint8_t>(CharSet);
  simple->Vertical = TextEndsWith(D.EncodingCMapName, "-V");
  D.Rasterizer = std::move(simple);
}

void TPDFFontCollection::ReloadProgram(TPDFFontCollectionData& Data, TPDFObject* Font) {
  // Tried once a selection: a program that no longer loads leaves the
  // font without glyphs until the next page asks again.
  auto* decoder = dynamic_cast<TPDFType1Decoder*>(Data.Rasterizer.get());
  if (decoder == nullptr || Data.ProgramKey.empty()) return;
  TPDFDictionary* font = AsDictionary(ResolveObject(Font));
  TPDFDictionary* descriptor = font ? AsDictionary(ResolveObject(font->FindValue("FontDescriptor", false))) : nullptr;
  TPDFObject* fileRef = descriptor ? descriptor->FindValue(Data.ProgramKey, false) : nullptr;
  TPDFStream* file = AsStream(ResolveObject(fileRef));
  if (file == nullptr) return;
  const TDecodeOutputCap cap(kMaxFontStreamBytes + 1);
  bool loaded = false;
  {
    TPlainStream plain(*this, file, fileRef);
    loaded = decoder->LoadFontFileStream(file) && decoder->ParseFontDictionary();
  }
  if (loaded && decoder->ParsePrivatePart()) {
    Data.ProgramReleased = false;
    ++programsReloaded_;
  } else {
    // Whatever a part load left goes again.
    decoder->ReleaseProgram();
  }
}

size_t TPDFFontCollection::ProgramBytes() const {
  size_t bytes = 0;
  for (const auto& font : fonts_)
    if (const auto* decoder = dynamic_cast<const TPDFType1Decoder*>(font->Rasterizer.get()))
      bytes += decoder->ProgramBytes();
  return bytes;
}

void TPDFFontCollection::BeginPage() {
  ++pageSerial_;
  struct TCandidate {
    uint64_t lastUsed;
    size_t bytes;
    TPDFFontCollectionData* font;
  };
  std::vector<TCandidate> candidates;
  size_t total = 0;
  for (const auto& font : fonts_) {
    const auto* decoder = dynamic_cast<const TPDFType1Decoder*>(font->Rasterizer.get());
    if (decoder == nullptr) continue;
    const size_t bytes = decoder->ProgramBytes();
    total += bytes;
    // Only a font known by its object can be found again to load it anew.
    if (!font->ProgramKey.empty() && !font->ProgramReleased && font->ObjNum > 0)
      candidates.push_back({font->LastUsedPage, bytes, font.get()});
  }
  if (total <= KeptProgramBudget) return;
  std::sort(candidates.begin(), candidates.end(),
            [](const TCandidate& a, const TCandidate& b) { return a.lastUsed < b.lastUsed; });
  for (const TCandidate& c : candidates) {
    if (total <= KeptProgramBudget) break;
    static_cast<TPDFType1Decoder*>(c.font->Rasterizer.get())->ReleaseProgram();
    c.font->ProgramReleased = true;
    ++programsReleased_;
    total -= std::min(total, c.bytes);
  }
}
