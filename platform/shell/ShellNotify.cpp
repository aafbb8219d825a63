/*
 * Publishes the registry's file associations to the desktop when SHChangeNotify reports that they
 * changed. PublishAssociations takes each extension and its MIME type from MimeTypesByExtension
 * and looks up the extension's class in HKEY_CLASSES_ROOT. It splits the class's open and print
 * commands around "%1" with CommandProgram and CommandArgumentsAfter, writes a desktop entry
 * through ProgramDesktopEntryText into DesktopEntryFolder, and then starts xdg-mime to make that
 * entry the default. The steps share no state between calls, and each notification rebuilds every
 * entry from the registry and the MIME database.
 */
#include "ShellNotify.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "ShellApi.h"
#include "WinRegistry.h"

namespace {

// The user's own folder comes first, then each XDG_DATA_DIRS entry in order, and empty segments
// are dropped: "/a::/b" gives /a/mime and /b/mime. Order counts, because MimeTypesByExtension
// keeps the earlier folder on equal weights.
std::vector<std::filesystem::path> MimeFolders() {
  std::vector<std::filesystem::path> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  if (home && *home) folders.emplace_back(std::filesystem::path(home) / "mime");
  else if (user && *user) folders.emplace_back(std::filesystem::path(user) / ".local/share/mime");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::stringstream parts(list);
  for (std::string dir; std::getline(parts, dir, ':');)
    if (!dir.empty()) folders.emplace_back(std::filesystem::path(dir) / "mime");
  return folders;
}

// ASCII letters only; bytes of UTF-8 characters pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An argument of a desktop entry's Exec key. One without the characters
// that the format reserves is written as it is: the simple launchers (the
// generic mode of xdg-open) split the line at blanks and take the first
// word as the program, quotes and all. Any other is quoted, with the
// characters reserved inside quotes escaped.
std::string ExecArgument(const std::string& arg) {
  // A '%' is doubled because the Exec key starts field codes with it: a%b becomes a%%b. An empty
  // argument takes the quoted branch and becomes "".
  if (!arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos) {
    std::string out;
    for (char c : arg) {
      if (c == '%') out += '%';
      out += c;
    }
    return out;
  }
  std::string out = "\"";
  for (char c : arg) {
    // The string escapes of the file apply first, then those of the
    // quoted argument: a backslash is written four times.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '\\') out += "\\\\\\";
    // A percent sign is doubled inside quotes too.
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Carriage returns and line feeds are dropped, so a value stays on its key's line and cannot add
// keys of its own.
std::string EntryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out;
}

// Registry key names are UTF-16.
std::u16string U(const std::string& text) { return Utf8ToUtf16(text); }

// Empty both when the key is missing and when reading its unnamed value throws, so an empty value
// and an absent one look the same to callers.
std::string DefaultValue(const std::string& key) {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  if (!registry.OpenKeyReadOnly(U(key))) return {};
  try {
    return Utf16ToUtf8(registry.ReadString(u""));
  } catch (const Exception&) {
    return {};
  }
}

// Only names of 1 to 100 characters drawn from ASCII letters, digits, '-', '_' and '.' pass.
bool SafeName(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

// The file name of a program's desktop entry: its own name, in the
// characters that entry names take; empty when none is left.
std::string ProgramEntryName(const std::string& program) {
  // The name is lower-cased and every other character is dropped: "/opt/My-App.bin" gives
  // "my-appbin". It is cut to 64 characters.
  std::string base = std::filesystem::path(program).filename().string();
  std::string name;
  for (char c : Lower(base))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name += c;
  if (name.size() > 64) name.resize(64);
  return name;
}

// The picture file of a DefaultIcon value ("path" or "path,index"); empty
// when it names no picture file that exists.
std::string IconFile(std::string value) {
  // A trailing index is cut only when the text after the last comma is all digits or minus signs:
  // "/x/a.png",-3 becomes /x/a.png once the quotes are also stripped.
  const size_t comma = value.rfind(',');
  if (comma != std::string::npos && value.find_first_not_of("-0123456789", comma + 1) == std::string::npos)
    value.resize(comma);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  const std::string lower = Lower(value);
  const bool picture = lower.size() > 4 && (lower.ends_with(".png") || lower.ends_with(".svg") || lower.ends_with(".xpm"));
  std::error_code error;
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  return picture && std::filesystem::is_regular_file(value, error) ? value : std::string();
}

void PublishAssociations() {
  for (const auto& [extension, mimeType] : MimeTypesByExtension()) {
    const std::string className = DefaultValue("\\." + extension);
    // A class name that begins with a dot is skipped along with one that fails SafeName. Both go
    // into registry paths and into the fallback entry name.
    if (!SafeName(className) || className[0] == '.') continue;
    const std::string openCommand = DefaultValue("\\" + className + "\\shell\\open\\command");
    const std::vector<std::string> program = CommandProgram(openCommand);
    // A class whose open command has no "%1", or no program before it, gets no entry.
    if (program.empty()) continue;
    // The entry carries the program's name: the class's own name (its
    // default value) where one is set, else the program's file name.
    TDesktopProgram entry;
    entry.Name = EntryValue(DefaultValue("\\" + className));
    if (entry.Name.empty()) entry.Name = std::filesystem::path(program[0]).filename().string();
    entry.Icon = IconFile(DefaultValue("\\" + className + "\\DefaultIcon"));
    entry.Open = program;
    for (const auto& arg : CommandArgumentsAfter(openCommand)) entry.OpenAfter.push_back(arg);
    // The print action is optional: a missing print command, or one without "%1", leaves Print
    // empty and adds no action.
    const std::string printCommand = DefaultValue("\\" + className + "\\shell\\print\\command");
    entry.Print = CommandProgram(printCommand);
    entry.PrintAfter = CommandArgumentsAfter(printCommand);
    entry.MimeType = mimeType;
    std::string baseName = ProgramEntryName(program[0]);
    // The entry is named after the program's file, or after the prefixed class name when nothing
    // is left of the program's name.
    const std::string entryName = (baseName.empty() ? "corvan-" + className : baseName) + ".desktop";
    const std::filesystem::path folder = DesktopEntryFolder();
    // Without XDG_DATA_HOME or HOME this returns from the whole walk, so nothing is written for
    // this extension or any later one.
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream(folder / entryName, std::ios::binary | std::ios::trunc) << ProgramDesktopEntryText(entry);
    // The launcher's result is not checked, and the entry stays written even when xdg-mime cannot
    // be started.
    ShellLaunch({"xdg-mime", "default", entryName, mimeType});
  }
}

}  // namespace

// Each globs2 line reads weight:type:pattern, with optional flags after one more colon. The text
// before the first colon is the weight.
std::vector<std::pair<std::string, std::string>> MimeTypesByExtension() {
  std::vector<std::pair<std::string, std::string>> result;
  std::map<std::string, int> best;  // extension -> weight
  std::map<std::string, std::string> types;
  for (const auto& folder : MimeFolders()) {
    std::ifstream in(folder / "globs2");
    int lines = 0;
    // At most 99,999 lines of each file are looked at.
    for (std::string line; std::getline(in, line) && ++lines < 100000;) {
      if (line.empty() || line[0] == '#') continue;
      const size_t a = line.find(':');
      const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const std::string weightText = line.substr(0, a);
      const std::string mimeType = line.substr(a + 1, b - a - 1);
      std::string pattern = line.substr(b + 1);
      const size_t flags = pattern.find(':');
      if (flags != std::string::npos) pattern.resize(flags);
      // Only patterns of the form "*.x", with at least one character after the dot, are kept.
      if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
      const std::string extension = Lower(pattern.substr(2));
      // Extensions that still hold wildcards, a slash or a dot are dropped, so "*.tar.gz" gives
      // nothing. Weights longer than three characters are dropped too.
      if (extension.find_first_of("*?[]/.") != std::string::npos || weightText.size() > 3) continue;
      const int weight = std::atoi(weightText.c_str());
      auto it = best.find(extension);
      // Only a strictly heavier weight replaces an earlier one. Given 50:text/plain:*.txt and then
      // 60:text/x-foo:*.TXT, txt maps to text/x-foo; on equal weights the first line read stays.
      if (it != best.end() && it->second >= weight) continue;
      best[extension] = weight;
      types[extension] = mimeType;
    }
  }
  // The map orders the result by extension.
  for (const auto& [extension, mimeType] : types) result.emplace_back(extension, mimeType);
  return result;
}

// Traced: "C:\P F\x.exe" /a "%1" /P cuts to "C:\P F\x.exe" /a, and the path in quotes plus the
// blank-split rest give {C:\P F\x.exe, /a}.
std::vector<std::string> CommandProgram(const std::string& command) {
  const size_t placeholder = command.find("%1");
  if (placeholder == std::string::npos) return {};
  std::string before = command.substr(0, placeholder);
  // Drop the quote that opens "%1" and the blanks before it.
  if (!before.empty() && before.back() == '"') before.pop_back();
  while (!before.empty() && before.back() == ' ') before.pop_back();
  // A command that begins with "%1" names no program.
  if (before.empty()) return {};
  if (before.front() == '"') {
    const size_t close = before.find('"', 1);
    // An opening quote with no closing quote gives nothing.
    if (close == std::string::npos) return {};
    std::vector<std::string> argv{before.substr(1, close - 1)};
    std::stringstream rest(before.substr(close + 1));
    for (std::string arg; rest >> arg;) argv.push_back(arg);
    return argv;
  }
  // An unquoted program path is taken whole: it may hold blanks.
  return {before};
}

std::vector<std::string> CommandArgumentsAfter(const std::string& command) {
  const size_t placeholder = command.find("%1");
  if (placeholder == std::string::npos) return {};
  // For x.exe "%1" /P the rest is " /P" once the quote that closes "%1" is dropped, giving {/P}.
  // Quotes inside later arguments are kept.
  std::string after = command.substr(placeholder + 2);
  if (!after.empty() && after.front() == '"') after.erase(0, 1);
  std::vector<std::string> args;
  std::stringstream rest(after);
  for (std::string arg; rest >> arg;) args.push_back(arg);
  return args;
}

std::string ProgramDesktopEntryText(const TDesktopProgram& entry) {
  auto exec = [](const std::vector<std::string>& program, const std::vector<std::string>& after) {
    std::string text;
    for (const auto& arg : program) text += ExecArgument(arg) + " ";
    // %f is the field code where the launcher puts the file's path, between the arguments that
    // come before "%1" and those that come after it.
    text += "%f";
    for (const auto& arg : after) text += " " + ExecArgument(arg);
    return EntryValue(text);
  };
  // The MimeType key holds a list, so it ends with a semicolon.
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EntryValue(entry.Name) +
                     "\nExec=" + exec(entry.Open, entry.OpenAfter) + "\nMimeType=" + EntryValue(entry.MimeType) +
                     ";\nTerminal=false\n";
  if (!entry.Icon.empty()) text += "Icon=" + EntryValue(entry.Icon) + "\n";
  if (!entry.Print.empty()) {
    // The name listed in Actions must match the group's name "Desktop Action Print".
    text += "Actions=Print;\n\n[Desktop Action Print]\nName=Print\nExec=" + exec(entry.Print, entry.PrintAfter) + "\n";
  }
  return text;
}

// Has no icon, no print action and no arguments after the file.
std::string DesktopEntryText(const std::string& name, const std::vector<std::string>& program,
                             const std::string& mimeType) {
  TDesktopProgram entry;
  entry.Name = name;
  entry.Open = program;
  entry.MimeType = mimeType;
  return ProgramDesktopEntryText(entry);
}

// Empty when neither variable is set or both are empty; PublishAssociations then writes nothing.
std::filesystem::path DesktopEntryFolder() {
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) return std::filesystem::path(home) / "applications";
  const char* user = std::getenv("HOME");
  if (user && *user) return std::filesystem::path(user) / ".local/share/applications";
  return {};
}

void SHChangeNotify(int32_t eventId, uint32_t, const void*, const void*) {
  // The flags and items are not looked at. Publishing runs synchronously inside the call, and any
  // other event bit does nothing.
  if (eventId & SHCNE_ASSOCCHANGED) PublishAssociations();
}
