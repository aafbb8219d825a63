#include "Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Rtl.h"

namespace {

struct FaceMapping {
  const char* windowsName;
  const char* installedFamily;
};

// Windows faces and the installed faces that stand in for them: the
// metric-compatible Liberation and URW faces where there are such, DejaVu,
// IPA and Noto CJK faces otherwise.
constexpr FaceMapping kFaceTable[] = {
    {"Arial", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Helvetica", "Nimbus Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Nimbus Roman"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Nimbus Mono PS"},
    {"Symbol", "Standard Symbols PS"},
    {"Wingdings", "D050000L"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Georgia", "DejaVu Serif"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"MS Mincho", "IPAMincho"},
    {"MS PMincho", "IPAPMincho"},
    {"MS Gothic", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"SimSun", "Noto Serif CJK SC"},
    {"MingLiU", "Noto Serif CJK TC"},
    {"Batang", "Noto Serif CJK KR"},
};

bool SameName(const std::string& a, const char* b) {
  const std::string_view v(b);
  return a.size() == v.size() &&
         std::equal(a.begin(), a.end(), v.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (!logFont) return nullptr;
  LOGFONTW copy = *logFont;
  copy.lfFaceName[LF_FACESIZE - 1] = 0;
  return new TGdiFont(copy);
}

const TGdiFont* SelectedFont(HDC dc) { return dc ? dynamic_cast<const TGdiFont*>(dc->SelectedFont) : nullptr; }

std::string InstalledFamilyFor(const std::u16string& windowsFaceName) {
  const std::string name = Utf16ToUtf8(windowsFaceName);
  for (const FaceMapping& m : kFaceTable)
    if (SameName(name, m.windowsName)) return m.installedFamily;
  return name;
}

namespace {

// fontconfig is started on first use and finished when the process ends, so
// that its caches are released.
bool StartFontconfig() {
  struct Session {
    bool started = FcInit() == FcTrue;
    ~Session() {
      if (started) FcFini();
    }
  };
  static Session session;
  return session.started;
}

}  // namespace

bool FindInstalledFace(const std::u16string& windowsFaceName, bool bold, bool italic, TInstalledFace& face) {
  if (!StartFontconfig()) return false;
  const std::string family = InstalledFamilyFor(windowsFaceName);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* matchedFamily = nullptr;
  int index = 0;
  const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    face.FileName = reinterpret_cast<const char*>(file);
    face.Index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
    face.Family = FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily
                      ? reinterpret_cast<const char*>(matchedFamily)
                      : std::string();
  }
  FcPatternDestroy(match);
  return found;
}

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buffer, DWORD size) {
  constexpr DWORD kError = 0xFFFFFFFF;
  const TGdiFont* font = SelectedFont(dc);
  if (!font || (table != 0 && table != TTCF_TABLE_TAG)) return kError;
  std::u16string name;
  for (INT i = 0; i < LF_FACESIZE && font->LogFont.lfFaceName[i]; ++i) name += font->LogFont.lfFaceName[i];
  TInstalledFace face;
  if (!FindInstalledFace(name, font->LogFont.lfWeight >= FW_SEMIBOLD, font->LogFont.lfItalic != 0, face)) return kError;
  std::ifstream file(face.FileName, std::ios::binary);
  if (!file) return kError;
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (data.size() >= kError) return kError;
  auto u32 = [&data](size_t at) -> uint32_t {
    if (at + 4 > data.size()) return 0;
    return static_cast<uint32_t>(static_cast<uint8_t>(data[at])) << 24 | static_cast<uint8_t>(data[at + 1]) << 16 |
           static_cast<uint8_t>(data[at + 2]) << 8 | static_cast<uint8_t>(data[at + 3]);
  };
  const bool collection = data.compare(0, 4, "ttcf") == 0;
  size_t start = 0, length = data.size();
  if (table == TTCF_TABLE_TAG) {
    if (!collection) return kError;
  } else if (collection) {
    if (face.Index < 0 || static_cast<uint32_t>(face.Index) >= u32(8)) return kError;
    start = u32(12 + 4 * static_cast<size_t>(face.Index));
    if (start >= data.size()) return kError;
    length = data.size() - start;
  }
  if (offset > length) return kError;
  const size_t available = length - offset;
  if (!buffer) return static_cast<DWORD>(available);
  const size_t n = std::min<size_t>(available, size);
  std::memcpy(buffer, data.data() + start + offset, n);
  return static_cast<DWORD>(n);
}
