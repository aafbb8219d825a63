// Module loading: run-time-loaded libraries over dlopen.
//
// A bare module name is looked for first in the folder of the program's own
// file, then along the system's library search path. Names of the Windows
// libraries that we provide ourselves ("gdiplus.dll") are mapped onto our
// shared libraries, also at the end of a path; any other name or path is
// used as it is.
#pragma once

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
