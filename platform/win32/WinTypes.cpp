/*
 * Keeps the last-error code per thread, so each thread sees only its own.
 */
#include "WinTypes.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }
