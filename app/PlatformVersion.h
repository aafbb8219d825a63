// The platform's version information as the window's version tests read it.
// This desktop offers what the version 6.1 platform offers (no open-with
// chooser program); tests set other versions.
#pragma once

#include <cstdint>
#include <optional>

constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct TOSVersionInfo {
  uint32_t PlatformId = VER_PLATFORM_WIN32_NT;
  uint32_t MajorVersion = 6;
  uint32_t MinorVersion = 1;
};

TOSVersionInfo GetPlatformVersion();
void SetPlatformVersionForTesting(std::optional<TOSVersionInfo> version);
