// Loading a library whose entry points a binding resolves all at once.
#pragma once

#include <string>

#include "Modules.h"

// Loads the library at DLLPath into Module (freeing what Module held) and
// resolves its entry points through ResolveAll(Module), which returns false
// when any is missing. A library without all of them is no use, since the
// callers call them unchecked: it is freed again and ClearAll() empties the
// entry points. True when the library is loaded with every entry point.
template <class ResolveAllFn, class ClearAllFn>
bool LoadBoundLibrary(HMODULE& Module, const std::u16string& DLLPath, ResolveAllFn ResolveAll, ClearAllFn ClearAll) {
  if (Module) FreeLibrary(Module);
  Module = nullptr;
  ClearAll();
  if (DLLPath.empty()) return false;
  Module = LoadLibraryQuietly(DLLPath.c_str());
  if (!Module) return false;
  if (ResolveAll(Module)) return true;
  ClearAll();
  FreeLibrary(Module);
  Module = nullptr;
  return false;
}
