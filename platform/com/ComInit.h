// COM initialisation of the calling thread, counted as the platform does:
// the first call gives S_OK, later ones S_FALSE; each successful call is
// balanced by one CoUninitialize.
#pragma once

#include "ComBase.h"

HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// How many initialisations of this thread are open.
int32_t CoInitializeCount();
