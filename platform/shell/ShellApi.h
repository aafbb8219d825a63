// The shell's open operation: documents, web pages and mail links are handed
// to the desktop's opener (xdg-open), started with an argument vector, never
// through a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int SW_SHOWNORMAL = 1;
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_NOASSOC = 31;

// Opens a file or a link; an executable file is started. Operation "open" (or none) is understood; the
// result is above 32 when the opener was started, SE_ERR_FNF for an empty
// target or one the opener would take for an option, SE_ERR_NOASSOC for any
// other operation, for parameters, or when the opener cannot be started.
// The window, folder and show arguments are accepted and not used.
intptr_t ShellExecuteW(void* hwnd, const char16_t* operation, const char16_t* file, const char16_t* parameters,
                       const char16_t* directory, int showCmd);

// Starts a program from an argument vector without waiting for it; true
// when it was started. Tests replace it to record what would be started.
using TShellLauncher = std::function<bool(const std::vector<std::string>& argv)>;
TShellLauncher SetShellLauncher(TShellLauncher launcher);
// Starts a program through the launcher.
bool ShellLaunch(const std::vector<std::string>& argv);
