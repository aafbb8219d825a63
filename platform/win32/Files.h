// File calls of the Windows API over POSIX. Names are UTF-16 and become UTF-8
// on disk; "/" separates folders. Share modes are enforced between the
// handles of this process as Windows enforces them: an open that conflicts
// with a handle already open on the same file fails with
// ERROR_SHARING_VIOLATION before it changes anything, so a file being read
// cannot be truncated by a second open for writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "WinTypes.h"

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// Move methods of SetFilePointerEx.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MAX_PATH = 260;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  int64_t ftCreationTime;
  int64_t ftLastAccessTime;
  int64_t ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char16_t cFileName[MAX_PATH];
};

// lpSecurityAttributes and hTemplateFile are accepted and ignored.
HANDLE CreateFileW(const char16_t* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped);
BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
               DWORD* lpNumberOfBytesWritten, void* lpOverlapped);
BOOL SetFilePointerEx(HANDLE hFile, int64_t liDistanceToMove, int64_t* lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL CloseHandle(HANDLE hObject);

// Read-only views of a file. A mapping is made of the file's size when it is
// created (an empty file cannot be mapped: ERROR_FILE_INVALID); a view of
// it shows the whole file from offset 0 (only FILE_MAP_READ, with offset 0
// and size 0, is supported) and stays valid after the mapping handle and
// the file's handle are closed, until UnmapViewOfFile. Where the file is cut
// short by another program while a view is open, the view reads zeros
// beyond the new end instead of faulting.
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD FILE_MAP_READ = 0x0004;
HANDLE CreateFileMappingW(HANDLE hFile, void* lpFileMappingAttributes, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, const char16_t* lpName);
void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, size_t dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(const void* lpBaseAddress);
// Within a view of a file: takes the pages of the range (whole pages inside
// it) out of the process's working set, as for memory that is not locked,
// and fails with ERROR_NOT_LOCKED. The file's pages stay in the system's
// cache and are read again when touched. Memory that is no file's view is
// left as it is (ERROR_INVALID_PARAMETER).
constexpr DWORD ERROR_NOT_LOCKED = 158;
BOOL VirtualUnlock(const void* lpAddress, size_t dwSize);
// Gives a view bytes of its own: what it shows now stays at the same
// addresses, no longer tied to the file, so that a later write to the file
// does not show through. The bytes are a copy of the file in an unnamed
// file of its folder (or of the temporary folder), made by the system and
// costing no memory of the process; only where no such file can be had are
// they copied into memory. Other file calls go on while the copy is made.
// The view is unmapped as before (not while it is being detached).
BOOL DetachViewOfFile(const void* lpBaseAddress);
// The size of the file behind a file handle; of a mapping handle, the size
// its views show.
BOOL GetFileSizeEx(HANDLE hFile, int64_t* lpFileSize);

// What identifies a file as it is now: its volume (device), index (inode),
// size and last write time (100 ns units since 1601); the creation time is
// the time the file's inode last changed (its contents, times, links or
// mode), which no program can set. Of a mapping handle, the file it maps,
// as that file is now (not as its views show it).
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  int64_t ftCreationTime;
  int64_t ftLastAccessTime;
  int64_t ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
BOOL GetFileInformationByHandle(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* lpFileInformation);

// Watches the file behind a file or mapping handle for changes, as the
// system reports them: writes, a cut, new times, mode or links, a move.
// Fails where the system gives no watch (too many watched files); the
// file's identity is then all there is to go by.
BOOL WatchFileChanges(HANDLE hFile);
// The writes (a cut included) reported of a watched handle's file since the
// watch began or the count was last reset (bReset resets it after
// reading); 0 for a handle not watched. A report the system lost counts as
// a write.
DWORD GetFileChangeCount(HANDLE hFile, BOOL bReset);
// What the watch of a handle's file reported: the writes as above, the
// other changes (mode, owner, times, links, a move, the last name gone:
// none changes a byte), and whether the watch still reports (the system
// may end it, as when the file goes). bReset resets both counts after
// reading them. Fails for a handle that is no file or mapping.
struct FILE_CHANGE_COUNTS {
  DWORD Writes;
  DWORD Others;
  BOOL Watched;
};
BOOL GetFileChangeCounts(HANDLE hFile, FILE_CHANGE_COUNTS* lpCounts, BOOL bReset);

// The bus errors that reads of a view met since it was mapped: pages of a
// file cut short under the view, which read as zeros. 0 for memory that is
// no view.
DWORD GetViewFaultCount(const void* lpBaseAddress);

// Finds entries of a folder; "*" and "?" in the last part of the name match
// as wildcards.
HANDLE FindFirstFileW(const char16_t* lpFileName, WIN32_FIND_DATAW* lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW* lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// Fails with ERROR_SHARING_VIOLATION while a handle of this process that does
// not share deletion is open on the file.
BOOL DeleteFileW(const char16_t* lpFileName);

// The temporary folder: $TMPDIR, else /tmp, as the environment names it.
// Returns the length written without the terminating zero, or the size needed
// including it when nBufferLength is too small, or 0 on failure.
DWORD GetTempPathW(DWORD nBufferLength, char16_t* lpBuffer);

// The text of a system error code.
const char* SystemErrorText(DWORD code);
