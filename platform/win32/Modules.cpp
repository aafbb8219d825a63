#include "Modules.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "Rtl.h"

namespace {

std::atomic<UINT> gErrorMode{0};

// Modules stay mapped after their last FreeLibrary: code and data that a
// library handed out (callbacks, static strings) never dangle, and the
// loader's own bookkeeping stays reachable for leak checkers.
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

// Windows library names that our own shared libraries stand in for.
struct MappedName {
  const char* windowsName;
  const char* fileName;
};
constexpr MappedName kMappedNames[] = {
    {"gdiplus.dll", "libcorvan_gdiplus.so"},
};

bool SameNameIgnoringCase(const std::string& a, const char* b) {
  const std::string bs(b);
  return a.size() == bs.size() &&
         std::equal(a.begin(), a.end(), bs.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The UTF-8 name to hand to dlopen, with a provided library's name mapped.
std::string MapName(const WCHAR* name) {
  std::string utf8 = Utf16ToUtf8(std::u16string(name));
  const size_t slash = utf8.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : utf8.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? utf8 : utf8.substr(slash + 1);
  for (const MappedName& m : kMappedNames)
    if (SameNameIgnoringCase(base, m.windowsName)) return dir + m.fileName;
  return utf8;
}

bool IsBareName(const std::string& name) { return name.find('/') == std::string::npos; }

// The program's own file (empty when it cannot be read): it does not move
// while the program runs, so it is read once.
const std::string& ProgramFile() {
  static const std::string file = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
  }();
  return file;
}

const std::string& ProgramFolder() {
  static const std::string folder =
      ProgramFile().empty() ? std::string() : std::filesystem::path(ProgramFile()).parent_path().string();
  return folder;
}

}  // namespace

HMODULE LoadLibraryW(const WCHAR* fileName) {
  if (!fileName || !*fileName) return nullptr;
  try {
    const std::string name = MapName(fileName);
    void* handle = nullptr;
    if (IsBareName(name)) {
      const std::string& folder = ProgramFolder();
      if (!folder.empty()) {
        const std::string beside = folder + "/" + name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(beside, ec)) handle = dlopen(beside.c_str(), kLoadFlags);
      }
    }
    if (!handle) handle = dlopen(name.c_str(), kLoadFlags);
    return static_cast<HMODULE>(handle);
  } catch (const std::exception&) {
    return nullptr;
  }
}

HMODULE GetModuleHandleW(const WCHAR* moduleName) {
  if (!moduleName) return static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
  try {
    const std::string name = MapName(moduleName);
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle && IsBareName(name)) {
      const std::string& folder = ProgramFolder();
      if (!folder.empty()) handle = dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    if (!handle) return nullptr;
    // RTLD_NOLOAD counts as a reference; give it back so that the caller
    // holds a handle without owning a load, as with a looked-up module.
    dlclose(handle);
    return static_cast<HMODULE>(handle);
  } catch (const std::exception&) {
    return nullptr;
  }
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (!module || !procName) return nullptr;
  void* symbol = dlsym(module, procName);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  return dlclose(module) == 0 ? TRUE : FALSE;
}

UINT SetErrorMode(UINT mode) { return gErrorMode.exchange(mode); }

DWORD GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size) {
  if (!fileName || size == 0) return 0;
  std::string path;
  if (module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  }
  if (path.empty()) path = ProgramFile();
  if (path.empty()) return 0;
  std::u16string wide;
  try {
    wide = Utf8ToUtf16(path);
  } catch (const std::exception&) {
    return 0;
  }
  const DWORD n = static_cast<DWORD>(std::min<size_t>(wide.size(), size - 1));
  std::copy_n(wide.begin(), n, fileName);
  fileName[n] = 0;
  return n;
}

HMODULE LoadLibraryQuietly(const WCHAR* fileName) {
  try {
    TErrorModeScope mode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    return LoadLibraryW(fileName);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TRunTimeLibrary::TRunTimeLibrary(const char* fileName) : fileName_(fileName) {
  handle_ = dlopen(fileName, kLoadFlags);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : fileName_ + ": cannot be loaded";
  }
}

void* TRunTimeLibrary::Symbol(const char* name) {
  if (!Complete()) return nullptr;
  void* symbol = dlsym(handle_, name);
  if (!symbol) error_ = fileName_ + " lacks " + name;
  return symbol;
}
