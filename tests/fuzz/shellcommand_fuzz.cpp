// Registry command texts (stored in the user's registry file) read back as
// argument vectors and written into desktop entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ShellNotify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string command(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> program = CommandProgram(command);
  if (!program.empty()) {
    const std::string entry = DesktopEntryText(command, program, command);
    // One line per key: no text of the command starts a line of its own.
    size_t lines = 0;
    for (char c : entry) lines += c == '\n';
    if (lines != 7) __builtin_trap();
  }
  return 0;
}
