// Virtual memory calls of the Windows API over anonymous mappings: whole
// pages, cleared, handed out and given back as a block.
#pragma once

#include <cstddef>

#include "WinTypes.h"

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD PAGE_READWRITE = 0x04;

// Reserves and commits Size bytes of cleared read-write memory anywhere
// (Address null, AllocationType MEM_COMMIT | MEM_RESERVE, Protect
// PAGE_READWRITE; other requests fail). Blocks of a few megabytes are asked
// for in large pages where the system offers them, so that filling one
// costs a fault a large page rather than one every small page. Null when
// there is no memory.
void* VirtualAlloc(void* Address, size_t Size, DWORD AllocationType, DWORD Protect);
// Gives back a whole block VirtualAlloc handed out (Size 0, FreeType
// MEM_RELEASE); FALSE for anything else.
BOOL VirtualFree(void* Address, size_t Size, DWORD FreeType);
