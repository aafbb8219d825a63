#include "ShellApi.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include "Rtl.h"

extern char** environ;

namespace {

// Children already started are reaped at the next start, so that finished
// openers do not linger.
void ReapChildren() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  ReapChildren();
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0;
}

TShellLauncher& Launcher() {
  static TShellLauncher launcher = SpawnDetached;
  return launcher;
}

std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

TShellLauncher SetShellLauncher(TShellLauncher launcher) {
  TShellLauncher old = std::move(Launcher());
  Launcher() = launcher ? std::move(launcher) : TShellLauncher(SpawnDetached);
  return old;
}

intptr_t ShellExecuteW(void*, const char16_t* operation, const char16_t* file, const char16_t* parameters,
                       const char16_t*, int) {
  const std::u16string op = Text(operation);
  if (!op.empty() && op != u"open") return SE_ERR_NOASSOC;
  if (!Text(parameters).empty()) return SE_ERR_NOASSOC;
  const std::string target = Utf16ToUtf8(Text(file));
  if (target.empty() || target[0] == '-') return SE_ERR_FNF;
  // A program is started itself; anything else goes to the opener.
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(target.c_str(), X_OK) == 0)
    return Launcher()({target}) ? 42 : SE_ERR_NOASSOC;
  return Launcher()({"xdg-open", target}) ? 42 : SE_ERR_NOASSOC;
}

bool ShellLaunch(const std::vector<std::string>& argv) { return !argv.empty() && Launcher()(argv); }
