// The shell's open operation: what it would start, and what it refuses.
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
