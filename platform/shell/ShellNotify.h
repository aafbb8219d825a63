// The shell's change notification. On this desktop, file associations live
// in desktop entries and the user's MIME defaults: when told that
// associations changed, the layer publishes every extension class that the
// registry holds (HKEY_CLASSES_ROOT\.ext names a class whose
// shell\open\command is set) as a desktop entry named after the program,
// with the class's name and icon and its print command as the entry's print
// action, and makes it the default for the extension's MIME type (xdg-mime,
// started with an argument vector).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

constexpr int32_t SHCNE_ASSOCCHANGED = 0x08000000;
constexpr uint32_t SHCNF_IDLIST = 0;

void SHChangeNotify(int32_t eventId, uint32_t flags, const void* item1, const void* item2);

// The parts of the work, for tests.
// The MIME type of each plain "*.ext" pattern of the desktop's MIME
// database (the globs2 files of $XDG_DATA_DIRS), extensions in lower case;
// the first (heaviest) pattern of an extension wins.
std::vector<std::pair<std::string, std::string>> MimeTypesByExtension();
// The program path and the arguments before "%1" of a registry command such
// as C:\Program Files\x.exe "%1" /P (the path may be unquoted and hold
// blanks); empty when the command has no "%1".
std::vector<std::string> CommandProgram(const std::string& command);
// The arguments after "%1" of a registry command (/P of a print command).
std::vector<std::string> CommandArgumentsAfter(const std::string& command);
// What the desktop entry of a program that handles a file type holds.
struct TDesktopProgram {
  std::string Name;        // shown to the user
  std::string Icon;        // a picture file, or empty
  std::vector<std::string> Open, OpenAfter;    // program and arguments before and after the file
  std::vector<std::string> Print, PrintAfter;  // the print action; empty when none
  std::string MimeType;
};
std::string ProgramDesktopEntryText(const TDesktopProgram& entry);
// A desktop entry that opens files of the MIME type with the program.
std::string DesktopEntryText(const std::string& name, const std::vector<std::string>& program,
                             const std::string& mimeType);
// $XDG_DATA_HOME/applications (or ~/.local/share/applications).
std::filesystem::path DesktopEntryFolder();
