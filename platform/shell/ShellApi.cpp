#include "ShellApi.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Rtl.h"

namespace {

// Starts the program in a session of its own, with the default signal
// dispositions and no signal blocked, whatever this process does with them.
// False when the program could not be started (the system reports a failed
// exec of the new process to posix_spawn). A thread of ours waits for the
// program's end, so that it never lingers as a finished child.
bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;
  std::thread([child] {
    // Where this process ignores SIGCHLD, the system reaps the child and
    // waitpid ends with ECHILD.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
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
