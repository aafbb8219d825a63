// Module loading: run-time-loaded libraries over dlopen.
//
// A bare module name is looked for first in the folder of the program's own
// file, then along the system's library search path. Names of the Windows
// libraries that we provide ourselves ("gdiplus.dll") are mapped onto our
// shared libraries, also at the end of a path; any other name or path is
// used as it is.
#pragma once

#include <string>

#include "WinTypes.h"

// Error-mode flags.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

HMODULE LoadLibraryW(const WCHAR* fileName);
// The handle of a module already loaded in the process, or null. Does not
// change the module's load count.
HMODULE GetModuleHandleW(const WCHAR* moduleName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
// Sets the process error mode; returns the previous one. There are no
// system error boxes here, so the mode is only kept.
UINT SetErrorMode(UINT mode);
// The full path of the module (of the program's own file for a null
// handle) into buffer, truncated to size characters with a terminating
// zero; returns the number of characters copied without the zero, or 0.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size);

// Restores the process error mode when it goes.
class TErrorModeScope {
public:
  explicit TErrorModeScope(UINT mode) : previous_(SetErrorMode(mode)) {}
  ~TErrorModeScope() { SetErrorMode(previous_); }
  TErrorModeScope(const TErrorModeScope&) = delete;
  TErrorModeScope& operator=(const TErrorModeScope&) = delete;

private:
  UINT previous_;
};

// Loads a library with the system's error boxes off, as the bindings of
// run-time-loaded libraries do; null when it cannot be loaded.
HMODULE LoadLibraryQuietly(const WCHAR* fileName);

// Looks an entry point up by name into a typed function pointer; false (and
// a null pointer) when the library lacks it.
template <class Fn>
bool ResolveProc(HMODULE module, const char* name, Fn& pointer) {
  pointer = reinterpret_cast<Fn>(GetProcAddress(module, name));
  return pointer != nullptr;
}

// The members of a table of entry points (declared by the library's own
// headers) for an X-macro list of their names, and their resolution from a
// TRunTimeLibrary named library into a table named table.
#define CORVAN_RUN_TIME_POINTER(name) decltype(&::name) name = nullptr;
#define CORVAN_RUN_TIME_RESOLVE(name) library.Resolve(#name, table.name);

// A system library that a layer loads when it is first needed, rather than
// linking it, with its entry points resolved by name into a table of typed
// function pointers. It is looked for along the system's library search path
// only, and stays loaded for the life of the process.
class TRunTimeLibrary {
public:
  explicit TRunTimeLibrary(const char* fileName);
  TRunTimeLibrary(const TRunTimeLibrary&) = delete;
  TRunTimeLibrary& operator=(const TRunTimeLibrary&) = delete;

  // Looks name up into pointer; after a failure (the library missing, or an
  // entry point before) it does nothing.
  template <class Fn>
  void Resolve(const char* name, Fn& pointer) {
    pointer = reinterpret_cast<Fn>(Symbol(name));
  }
  // Whether the library loaded and had every entry point asked for.
  bool Complete() const { return handle_ && error_.empty(); }
  // Why it is not complete ("libx.so.1: cannot open shared object file ..."
  // or "libx.so.1 lacks name"), empty when it is.
  const std::string& Error() const { return error_; }

private:
  void* Symbol(const char* name);

  std::string fileName_;
  void* handle_ = nullptr;
  std::string error_;
};

// The table of entry points of fileName that resolve fills, loaded on the
// first call and kept for the life of the process; null when the library or
// one of its entry points is missing.
template <class Table>
const Table* RunTimeTable(const char* fileName, void (*resolve)(TRunTimeLibrary& library, Table& table)) {
  static const Table* const loaded = [&]() -> const Table* {
    TRunTimeLibrary library(fileName);
    static Table table;
    resolve(library, table);
    return library.Complete() ? &table : nullptr;
  }();
  return loaded;
}
