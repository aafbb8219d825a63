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
