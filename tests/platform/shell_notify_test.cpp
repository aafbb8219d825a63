// Publishing file associations to the desktop: registry commands read back
// as argument vectors, desktop entries that the desktop's own launcher
// (gio) starts with the right arguments, and the MIME defaults set with
// xdg-mime.
#include <cstdlib>

#include "Rtl.h"
#include "ShellApi.h"
#include "ShellNotify.h"
#include "TestSupport.h"
#include "WinRegistry.h"

namespace {

using testsupport::kPython;

TEST(ShellNotify, RegistryCommandsBecomeArgumentVectors) {
  const struct {
    const char* command;
    std::vector<std::string> program;
  } cases[] = {
      {"/opt/Lumbrafold Reader/lumbrafold \"%1\"", {"/opt/Lumbrafold Reader/lumbrafold"}},
      {"/opt/x/lumbrafold \"%1\" /P", {"/opt/x/lumbrafold"}},
      {"\"/opt/a b/prog\" -view \"%1\"", {"/opt/a b/prog", "-view"}},
      {"/opt/x/prog %1", {"/opt/x/prog"}},
      {"/opt/x/prog", {}},
      {"\"%1\"", {}},
      {"\"/opt/unclosed %1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandProgram(c.command), c.program) << c.command;
}

TEST(ShellNotify, TheMimeDatabaseNamesPdfAsPythonDoes) {
  const auto types = MimeTypesByExtension();
  auto find = [&](const std::string& ext) {
    for (const auto& [e, m] : types)
      if (e == ext) return m;
    return std::string();
  };
  for (const char* ext : {"pdf", "png", "txt"}) {
    const auto r = testsupport::RunOracle(
        {kPython, "-c", "import mimetypes,sys;print(mimetypes.guess_type('a.'+sys.argv[1])[0])", ext});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(find(ext) + "\n", r.out) << ext;
  }
}

class ShellNotifyPublish : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = {Env("XDG_CONFIG_HOME"), Env("XDG_DATA_HOME")};
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
  }
  void TearDown() override {
    SetShellLauncher(nullptr);
    Restore("XDG_CONFIG_HOME", saved_[0]);
    Restore("XDG_DATA_HOME", saved_[1]);
  }
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "\x01";
  }
  static void Restore(const char* name, const std::string& v) {
    if (v == "\x01") ::unsetenv(name);
    else ::setenv(name, v.c_str(), 1);
  }
  void Write(const std::u16string& key, const std::string& value) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(u"", Utf8ToUtf16(value));
  }

  testsupport::ScratchDir dir_;
  std::vector<std::string> saved_;
  std::vector<std::vector<std::string>> started_;
};

TEST_F(ShellNotifyPublish, RegisteredOpenCommandsBecomeTheDesktopDefault) {
  // A program whose path holds characters that desktop entries and shells
  // treat specially; it records the arguments it is started with.
  const std::filesystem::path folder = dir_ / "my progs $HOME";
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "view \"it\" `now`";
  const std::filesystem::path out = dir_ / "args.txt";
  testsupport::WriteFileBytes(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                           out.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  Write(u"\\.pdf", "pdffile");
  Write(u"\\pdffile\\shell\\open\\command", program.string() + " \"%1\"");
  // A class without an open command is not published.
  Write(u"\\.png", "pngfile");

  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);

  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-mime", "default", "viewitnow.desktop", "application/pdf"}));
  const std::filesystem::path entry = dir_ / "data" / "applications" / "viewitnow.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(testsupport::ReadFileBytes(entry).find("MimeType=application/pdf;\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "applications" / "corvan-pngfile.desktop"));

  // The desktop's launcher starts the program with the document as one argument.
  REQUIRE_PROGRAM("gio");
  const std::string document = (dir_ / "a b.pdf").string();
  testsupport::WriteFileBytes(document, "%PDF-1.4\n");
  const auto r = testsupport::RunOracle({"gio", "launch", entry.string(), document});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The launcher returns before the program has run; its record is waited
  // for whole (the file is there before the line is written).
  EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadFileBytes(out) == document + "\n"; }))
      << testsupport::ReadFileBytes(out);
}

}  // namespace
