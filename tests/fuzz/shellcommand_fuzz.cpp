// Registry command texts (stored in the user's registry file) read back as
// argument vectors and written into desktop entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ShellNotify.h"

namespace {

// The entry with every field taken from the command.
std::string EntryFor(const std::string& command, const std::vector<std::string>& program) {
  TDesktopProgram entry;
  entry.Name = command;
  entry.Open = program;
  entry.OpenAfter = {command};
  entry.MimeType = command;
  entry.Icon = command;
  entry.Print = program;
  entry.PrintAfter = {command};
  return ProgramDesktopEntryText(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string command(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> program = CommandProgram(command);
  if (!program.empty()) {
    // One line per key: no text of the command starts a line of its own.
    static const size_t plainLines = [] {
      const std::string plain = EntryFor("a", {"a"});
      return static_cast<size_t>(std::count(plain.begin(), plain.end(), '\n'));
    }();
    const std::string entry = EntryFor(command, program);
    if (static_cast<size_t>(std::count(entry.begin(), entry.end(), '\n')) != plainLines) __builtin_trap();
  }
  return 0;
}
