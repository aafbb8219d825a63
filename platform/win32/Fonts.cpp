#include "Fonts.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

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
    {"Courier New", "Nimbus Mono PS"},
    {"Courier", "Nimbus Mono PS"},
    {"Symbol", "Standard Symbols PS"},
    {"Wingdings", "D050000L"},
    {"ZapfDingbats", "D050000L"},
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

namespace {

// Asks fontconfig for the face of a family and style.
bool MatchInstalledFace(const std::string& family, bool bold, bool italic, TInstalledFace& face) {
  if (!StartFontconfig()) return false;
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

}  // namespace

bool FindInstalledFace(const std::u16string& windowsFaceName, bool bold, bool italic, TInstalledFace& face) {
  // The installed fonts do not change while the program runs: each family
  // and style is matched once (glyph outlines ask for every character).
  struct Found {
    bool found = false;
    TInstalledFace face;
  };
  static std::mutex lock;
  static std::unordered_map<std::string, Found> known;
  constexpr size_t kMaxKnown = 1024;
  const std::string family = InstalledFamilyFor(windowsFaceName);
  const std::string key = family + '\0' + (bold ? 'b' : '-') + (italic ? 'i' : '-');
  std::lock_guard<std::mutex> guard(lock);
  auto hit = known.find(key);
  if (hit == known.end()) {
    Found made;
    made.found = MatchInstalledFace(family, bold, italic, made.face);
    if (known.size() >= kMaxKnown) known.clear();
    hit = known.emplace(key, std::move(made)).first;
  }
  if (hit->second.found) face = hit->second.face;
  return hit->second.found;
}

namespace {

// The language whose coverage stands for a Windows character set; null for
// DEFAULT_CHARSET, SYMBOL_CHARSET and unknown sets.
const char* CharSetLanguage(BYTE charSet) {
  switch (charSet) {
    case ANSI_CHARSET: return "en";
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET:
    case JOHAB_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case VIETNAMESE_CHARSET: return "vi";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case BALTIC_CHARSET: return "lt";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    case EASTEUROPE_CHARSET: return "pl";
    default: return nullptr;
  }
}

// The installed scalable families of a character set, each once.
std::vector<std::string> InstalledFamilies(BYTE charSet) {
  std::vector<std::string> families;
  if (!StartFontconfig()) return families;
  const char* language = CharSetLanguage(charSet);
  if (!language && charSet != DEFAULT_CHARSET && charSet != SYMBOL_CHARSET) return families;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return families;
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (language) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  // Only the symbol set looks at the characters a face covers: asking for
  // them copies every face's character map.
  FcObjectSet* objects = charSet == SYMBOL_CHARSET ? FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr)
                                                   : FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      if (charSet == SYMBOL_CHARSET) {
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars &&
            FcCharSetHasChar(chars, 'A'))
          continue;
      }
      std::string name = reinterpret_cast<const char*>(family);
      if (std::find(families.begin(), families.end(), name) == families.end()) families.push_back(name);
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::sort(families.begin(), families.end());
  return families;
}

}  // namespace

INT EnumFontFamiliesExA(HDC, const LOGFONTA* logFont, FONTENUMPROCA proc, LPARAM lParam, DWORD) {
  if (!logFont || !proc) return 0;
  const std::vector<std::string> installed = InstalledFamilies(logFont->lfCharSet);
  std::vector<std::string> reported = installed;
  for (const FaceMapping& m : kFaceTable) {
    if (std::find(installed.begin(), installed.end(), m.installedFamily) != installed.end() &&
        std::find(reported.begin(), reported.end(), m.windowsName) == reported.end())
      reported.push_back(m.windowsName);
  }
  const std::string wanted(logFont->lfFaceName, strnlen(logFont->lfFaceName, LF_FACESIZE));
  INT result = 0;
  for (const std::string& name : reported) {
    if (!wanted.empty() && !SameName(name, wanted.c_str())) continue;
    LOGFONTA face{};
    face.lfCharSet = logFont->lfCharSet;
    face.lfWeight = FW_NORMAL;
    const size_t n = std::min(name.size(), static_cast<size_t>(LF_FACESIZE - 1));
    std::copy_n(name.begin(), n, face.lfFaceName);
    result = proc(&face, nullptr, TRUETYPE_FONTTYPE, lParam);
    if (result == 0) break;
  }
  return result;
}

bool SelectedFaceFile(HDC dc, TInstalledFace& face) {
  const TGdiFont* font = SelectedFont(dc);
  if (!font) return false;
  std::u16string name;
  for (INT i = 0; i < LF_FACESIZE && font->LogFont.lfFaceName[i]; ++i) name += font->LogFont.lfFaceName[i];
  return FindInstalledFace(name, font->LogFont.lfWeight >= FW_SEMIBOLD, font->LogFont.lfItalic != 0, face);
}

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, void* buffer, DWORD size) {
  constexpr DWORD kError = 0xFFFFFFFF;
  if (table != 0 && table != TTCF_TABLE_TAG) return kError;
  TInstalledFace face;
  if (!SelectedFaceFile(dc, face)) return kError;
  // Only the bytes asked for are read: a size query reads the collection
  // header at most, a copy reads its range straight into the buffer.
  const int fd = open(face.FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kError;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < 0 || static_cast<uint64_t>(info.st_size) >= kError) return kError;
  const auto fileSize = static_cast<size_t>(info.st_size);
  // Reads count bytes at at, all of them or none.
  auto readAt = [fd, fileSize](size_t at, size_t count, void* into) {
    if (at > fileSize || count > fileSize - at) return false;
    auto* out = static_cast<uint8_t*>(into);
    while (count > 0) {
      const ssize_t got = pread(fd, out, count, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      at += static_cast<size_t>(got);
      count -= static_cast<size_t>(got);
    }
    return true;
  };
  auto u32 = [&readAt](size_t at) -> uint32_t {
    uint8_t b[4];
    if (!readAt(at, 4, b)) return 0;
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  };
  char tag[4];
  const bool collection = readAt(0, 4, tag) && std::memcmp(tag, "ttcf", 4) == 0;
  size_t start = 0, length = fileSize;
  if (table == TTCF_TABLE_TAG) {
    if (!collection) return kError;
  } else if (collection) {
    if (face.Index < 0 || static_cast<uint32_t>(face.Index) >= u32(8)) return kError;
    start = u32(12 + 4 * static_cast<size_t>(face.Index));
    if (start >= fileSize) return kError;
    length = fileSize - start;
  }
  if (offset > length) return kError;
  const size_t available = length - offset;
  if (!buffer) return static_cast<DWORD>(available);
  const size_t n = std::min<size_t>(available, size);
  if (!readAt(start + offset, n, buffer)) return kError;
  return static_cast<DWORD>(n);
}
