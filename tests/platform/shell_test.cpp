// The shell's open operation: what it would start, and what it refuses.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "Rtl.h"
#include "ShellApi.h"
#include "TestSupport.h"

namespace {

TEST(ShellExecuteW, OpensTargetsWithXdgOpenAsOneArgument) {
  std::vector<std::vector<std::string>> started;
  SetShellLauncher([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  // Blanks, quotes and shell signs stay inside the one argument.
  EXPECT_GT(ShellExecuteW(nullptr, u"open", u"/tmp/a b;$(x)'.pdf", nullptr, nullptr, SW_SHOWNORMAL), 32);
  EXPECT_GT(ShellExecuteW(nullptr, nullptr, u"https://example.org/\u00e9", u"", nullptr, SW_SHOWNORMAL), 32);
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", u"--help", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  EXPECT_EQ(ShellExecuteW(nullptr, u"print", u"/tmp/a.pdf", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", u"/tmp/a", u"-x", nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  SetShellLauncher([](const std::vector<std::string>&) { return false; });
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", u"/tmp/a.pdf", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  SetShellLauncher(nullptr);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "/tmp/a b;$(x)'.pdf"}));
  EXPECT_EQ(started[1], (std::vector<std::string>{"xdg-open", "https://example.org/\xc3\xa9"}));
}

}  // namespace

namespace {

// A started program is reported as started; one whose start fails in the
// new process (an interpreter that does not exist) is not.
TEST(ShellLaunch, ReportsWhetherTheProgramStarted) {
  SetShellLauncher(nullptr);
  testsupport::ScratchDir dir;
  const auto good = dir / "good.sh";
  const auto bad = dir / "bad.sh";
  testsupport::WriteFileBytes(good, "#!/bin/sh\nexit 0\n");
  testsupport::WriteFileBytes(bad, "#!/nonexistent/interpreter\n");
  ASSERT_EQ(chmod(good.c_str(), 0755), 0);
  ASSERT_EQ(chmod(bad.c_str(), 0755), 0);
  EXPECT_TRUE(ShellLaunch({good.string()}));
  EXPECT_FALSE(ShellLaunch({bad.string()}));
  EXPECT_FALSE(ShellLaunch({(dir / "missing").string()}));
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", Utf8ToUtf16(good.string()).c_str(), nullptr, nullptr, SW_SHOWNORMAL), 42);
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", Utf8ToUtf16(bad.string()).c_str(), nullptr, nullptr, SW_SHOWNORMAL),
            SE_ERR_NOASSOC);
}

// What a started program saw of its own process: its /proc stat line and
// status, written by the program itself when it ran.
struct StartedProcess {
  std::string stat, status;
};

// A signal set of /proc/PID/status (bit n - 1 for signal n).
unsigned long long SignalSet(const std::string& status, const std::string& field) {
  const size_t at = status.find(field);
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + field.size()), nullptr, 16);
}

StartedProcess LaunchReporter(const testsupport::ScratchDir& dir, bool& started) {
  const auto script = dir / "report.sh";
  const auto out = dir / "report";
  // Only built-ins read the files: a shell blocks every signal around the
  // start of a command of its own, and a command that read this process's
  // status could see it in that moment.
  testsupport::WriteFileBytes(script,
                              "#!/bin/sh\n"
                              "while IFS= read -r l; do printf '%s\\n' \"$l\"; done < /proc/$$/stat > \"$1.stat\"\n"
                              "while IFS= read -r l; do printf '%s\\n' \"$l\"; done < /proc/$$/status > \"$1.status\"\n"
                              "mv \"$1.stat\" \"$1\"\n");
  EXPECT_EQ(chmod(script.c_str(), 0755), 0);
  started = ShellLaunch({script.string(), out.string()});
  StartedProcess seen;
  // The program runs on its own; its report is there once it has written it.
  if (started) testsupport::WaitUntil([&] { return std::filesystem::exists(out); });
  seen.stat = testsupport::ReadFileBytes(out);
  seen.status = testsupport::ReadFileBytes(out.string() + ".status");
  return seen;
}

// A program is started in a session of its own, with every signal at its
// default and none blocked, and reported as started, also when this process
// ignores SIGCHLD (its finished children are then never there to wait for).
TEST(ShellLaunch, StartsProgramsInASessionOfTheirOwnWhateverSignalsDo) {
  SetShellLauncher(nullptr);
  for (bool ignoreChildren : {false, true}) {
    SCOPED_TRACE(ignoreChildren ? "SIGCHLD ignored" : "SIGCHLD default");
    struct sigaction original {}, ignore {};
    ignore.sa_handler = ignoreChildren ? SIG_IGN : SIG_DFL;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &original), 0);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    testsupport::ScratchDir dir;
    bool started = false;
    const StartedProcess seen = LaunchReporter(dir, started);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(sigaction(SIGCHLD, &original, nullptr), 0);
    EXPECT_TRUE(started);
    // The stat line: pid (name) state ppid pgrp session ...
    const size_t name = seen.stat.rfind(')');
    ASSERT_NE(name, std::string::npos) << seen.stat;
    std::istringstream fields(seen.stat.substr(name + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    EXPECT_EQ(session, std::stol(seen.stat));
    EXPECT_NE(session, static_cast<long>(getsid(0)));
    // The signals of the system (the C library keeps two real-time ones of
    // its own ignored across the start).
    EXPECT_EQ(SignalSet(seen.status, "SigBlk:") & 0xFFFFFFFFu, 0u) << seen.status;
    EXPECT_EQ(SignalSet(seen.status, "SigIgn:") & 0x7FFFFFFFu, 0u) << seen.status;
  }
}

}  // namespace
