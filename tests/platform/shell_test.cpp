// The shell's open operation: what it would start, and what it refuses.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The program is started by a second process that the first one forks: when
// that second fork fails, the start failed. A user with a process limit of
// two can fork once but not twice; with three, both forks go through.
void LaunchUnderProcessLimit(rlim_t limit) {
  // A user that runs no other process: none of this machine's, and none of
  // another run of this test (whose started programs may not have been
  // reaped yet).
  const uid_t user = static_cast<uid_t>(200000 + getpid() % 100000 * 4 + limit);
  if (setgid(user) != 0 || setuid(user) != 0) _exit(3);
  const rlimit bound{limit, limit};
  if (setrlimit(RLIMIT_NPROC, &bound) != 0) _exit(4);
  _exit(ShellLaunch({"/bin/true"}) ? 1 : 0);
}

TEST(ShellLaunch, ReportsAFailedSecondFork) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root, to take another user's process limit";
  SetShellLauncher(nullptr);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(LaunchUnderProcessLimit(3), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(LaunchUnderProcessLimit(2), testing::ExitedWithCode(0), "");
}

}  // namespace
