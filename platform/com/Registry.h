// The class registry of COM: which ProgIDs name an installed class, and new
// GUIDs. Linux has no automation servers, so the registry knows only the
// classes that our own layers (and tests) register; every other ProgID is
// not installed, exactly as on a machine without that program.
#pragma once

#include <string>

#include "ComBase.h"

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// The class of a ProgID (compared without regard to ASCII case);
// CO_E_CLASSSTRING when none is registered.
HRESULT CLSIDFromProgID(const char16_t* lpszProgID, CLSID* lpclsid);

// A new random (version 4) GUID from the system's cryptographic source.
HRESULT CoCreateGuid(GUID* pguid);

// The name with its ASCII capitals made small: ProgIDs and class names are
// compared so.
std::u16string FoldedClassName(const std::u16string& name);

// Registers or removes a class under a ProgID.
void RegisterProgID(const std::u16string& progID, const CLSID& clsid);
void UnregisterProgID(const std::u16string& progID);
