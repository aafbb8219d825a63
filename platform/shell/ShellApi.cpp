#include "ShellApi.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include "Rtl.h"

namespace {

// Starts the program detached: an intermediate child starts it and ends at
// once, so the program becomes a child of the system's reaper and never
// lingers as a finished child of ours. False when the program could not be
// started: a failed fork, in either generation, or a failed exec, whose
// error comes back through a pipe closed on exec. Between fork and exec the
// children do only async-signal-safe work (the argument vector is built
// before).
bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(status[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      ::execvp(args[0], args.data());
      const int error = errno;
      (void)!::write(status[1], &error, sizeof error);
      ::_exit(127);
    }
    if (grandchild < 0) {
      const int error = errno;
      (void)!::write(status[1], &error, sizeof error);
      ::_exit(126);
    }
    ::_exit(0);
  }
  ::close(status[1]);
  if (child < 0) {
    ::close(status[0]);
    return false;
  }
  int childStatus = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &childStatus, 0)) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n = 0;
  while ((n = ::read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  // Anything read is an error number; nothing read means exec went ahead.
  return waited == child && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 && n == 0;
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
