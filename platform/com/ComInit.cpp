/*
 * Keeps a per-thread count of open CoInitialize calls, and extra CoUninitialize calls never take
 * it below zero.
 */
#include "ComInit.h"

namespace {
thread_local int32_t initCount = 0;
}

HRESULT CoInitialize(void* /*reserved*/) {
  ++initCount;
  return initCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (initCount > 0) --initCount;
}

int32_t CoInitializeCount() { return initCount; }
