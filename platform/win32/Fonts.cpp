#include "Fonts.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Rtl.h"
#include "Sanitizers.h"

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

// fontconfig with two configurations. The installed fonts alone (the font
// directories of the standard configuration, read from fontconfig's caches
// of them) name the families and answer for a family that is installed, as
// the Windows font mapper answers by name. The full configuration, with the
// system's and the user's rule files, is read only when a family asked for
// is not installed, where its rules choose the family drawn in its place:
// reading those files is most of what starting fontconfig costs, four times
// what reading the caches does. A configuration chosen through the environment is always
// read whole. Both last as long as the process: unmapping fontconfig's
// caches one at a time at exit is a noticeable part of a short run, and
// the system takes them back at once. Only where the leak check runs at
// exit are they released, and fontconfig finished where it was started
// here: the check would report what fontconfig holds where it cannot see
// it.
class TFontconfig {
public:
  static TFontconfig& Get() {
#if defined(CORVAN_ADDRESS_SANITIZER)
    static TFontconfig instance;
    return instance;
#else
    static TFontconfig* const instance = new TFontconfig;
    return *instance;
#endif
  }
  ~TFontconfig() {
    if (installed_) FcConfigDestroy(installed_);
    if (started_) FcFini();
  }
  // The installed fonts alone; null where they cannot be read apart.
  FcConfig* Installed() {
    std::call_once(installedOnce_, [this] { installed_ = ReadInstalled(); });
    return installed_;
  }
  // The full configuration; null when fontconfig cannot start.
  FcConfig* Full() {
    std::call_once(fullOnce_, [this] { started_ = FcInit() == FcTrue; });
    return started_ ? FcConfigGetCurrent() : nullptr;
  }

private:
  TFontconfig() = default;

  static FcConfig* ReadInstalled() {
    for (const char* chosen : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
      if (std::getenv(chosen)) return nullptr;
    static const char kDirectories[] =
        "<?xml version=\"1.0\"?><fontconfig>"
        "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir>"
        "<dir prefix=\"xdg\">fonts</dir><dir>~/.fonts</dir>"
        "<cachedir>/var/cache/fontconfig</cachedir><cachedir prefix=\"xdg\">fontconfig</cachedir>"
        "<cachedir>~/.fontconfig</cachedir></fontconfig>";
    FcConfig* config = FcConfigCreate();
    if (!config) return nullptr;
    FcFontSet* fonts = nullptr;
    if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kDirectories), FcFalse) &&
        FcConfigBuildFonts(config))
      fonts = FcConfigGetFonts(config, FcSetSystem);
    if (!fonts || fonts->nfont == 0) {
      FcConfigDestroy(config);
      return nullptr;
    }
    return config;
  }

  std::once_flag installedOnce_, fullOnce_;
  FcConfig* installed_ = nullptr;
  bool started_ = false;
};

}  // namespace

namespace {

// Family names compare as fontconfig compares them: blanks and case aside.
bool SameFamily(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i < s.size() ? std::tolower(static_cast<unsigned char>(s[i++])) : -1;
  };
  size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// Asks a configuration for the face of a family and style, with the
// configuration's rules or without them. Without them only a face of that
// family is taken.
bool MatchFace(FcConfig* config, bool rules, const std::string& family, bool bold, bool italic,
               TInstalledFace& face) {
  if (!config) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (rules) FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* matchedFamily = nullptr;
  int index = 0;
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found && !rules) {
    bool same = false;
    FcChar8* name = nullptr;
    for (int i = 0; !same && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      same = name && SameFamily(reinterpret_cast<const char*>(name), family);
    found = same;
  }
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

// The installed face of a family and style; where the family is not
// installed, the face the full configuration's rules choose.
bool MatchInstalledFace(const std::string& family, bool bold, bool italic, TInstalledFace& face) {
  TFontconfig& fc = TFontconfig::Get();
  if (!family.empty() && MatchFace(fc.Installed(), false, family, bold, italic, face)) return true;
  return MatchFace(fc.Full(), true, family, bold, italic, face);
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
  TFontconfig& fc = TFontconfig::Get();
  FcConfig* config = fc.Installed();
  if (!config) config = fc.Full();
  if (!config) return families;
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
  FcFontSet* set = objects ? FcFontList(config, pattern, objects) : nullptr;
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
