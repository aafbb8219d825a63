// The per-user registry file: values written here are read back by Python's
// configparser, and files that configparser writes are read here.
#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "WinRegistry.h"

namespace {

using testsupport::kPython;

// Each test points XDG_CONFIG_HOME at a fresh scratch directory, so the registry file lives there
// and starts absent.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Whether the variable was set at all is kept, so TearDown can unset it rather than leave it
    // empty.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  // The path follows the environment, so it is meaningful only after SetUp.
  std::string File() const { return TRegistry::FileName().string(); }

  testsupport::ScratchDir dir_;
  std::optional<std::string> saved_;
};

// Prints section, name and value of every entry as configparser reads them.
const char* kDumpScript = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None, delimiters=('=',), comment_prefixes=(';', '#'))
cp.optionxform = str
cp.read(sys.argv[1], encoding='utf-8')
for s in cp.sections():
    for k, v in cp.items(s):
        print(s + '|' + k + '|' + v)
)";

TEST_F(RegistryTest, ValuesWrittenAreReadBackByConfigParser) {
  REQUIRE_PROGRAM(kPython);
  {
    TRegistry reg;
    // A default TRegistry starts at HKEY_CURRENT_USER, whose name begins every section in the
    // file.
    ASSERT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tallowbeck", true));
    reg.WriteString(u"Options", u"01111100011");
    reg.WriteString(u"AutoSaveFolder", u"/home/u/Crops \u00e9t\u00e9");
    reg.WriteInteger(u"NamingLength", 20);
    reg.WriteInteger(u"EmailProgram", -1);
    reg.CloseKey();
  }
  const auto r = testsupport::RunOracle({kPython, "-c", kDumpScript, File()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Strings are quoted and integers written as eight lowercase hex digits after dword: 20 becomes
  // 00000014 and -1 becomes ffffffff.
  EXPECT_EQ(r.out,
            "HKEY_CURRENT_USER\\Software\\Tallowbeck|Options|\"01111100011\"\n"
            "HKEY_CURRENT_USER\\Software\\Tallowbeck|AutoSaveFolder|\"/home/u/Crops \xc3\xa9t\xc3\xa9\"\n"
            "HKEY_CURRENT_USER\\Software\\Tallowbeck|NamingLength|dword:00000014\n"
            "HKEY_CURRENT_USER\\Software\\Tallowbeck|EmailProgram|dword:ffffffff\n");
}

TEST_F(RegistryTest, ReadsWhatConfigParserWrites) {
  REQUIRE_PROGRAM(kPython);
  // configparser writes its default " = " delimiter, unlike the registry's own output.
  const char* script = R"(
import configparser, os, sys
cp = configparser.ConfigParser(interpolation=None)
cp.optionxform = str
cp['HKEY_CURRENT_USER\\Software\\Tallowbeck'] = {'Keys': '"16451|16472"', 'tips': 'dword:0000001E', 'Broken': 'dword:xyz'}
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], 'w') as f:
    cp.write(f)
)";
  const auto r = testsupport::RunOracle({kPython, "-c", script, File()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TRegistry reg(KEY_READ);
  // Key paths match without regard to case, so this opens the section written as
  // Software\Tallowbeck.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\SOFTWARE\\tallowbeck"));
  // The surrounding quotes are removed from the string value.
  EXPECT_EQ(reg.ReadString(u"Keys"), u"16451|16472");
  // 0x1E is 30.
  EXPECT_EQ(reg.ReadInteger(u"Tips"), 30);  // names compare without regard to case
  // A dword with invalid digits is not taken as a value at all.
  EXPECT_FALSE(reg.ValueExists(u"Broken"));
  // A missing string reads as empty, but a missing integer throws, as does reading either type as
  // the other.
  EXPECT_EQ(reg.ReadString(u"Missing"), u"");
  EXPECT_THROW(reg.ReadInteger(u"Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(u"Keys"), ERegistryException);
  EXPECT_THROW(reg.ReadString(u"Tips"), ERegistryException);
  EXPECT_THROW(reg.WriteString(u"Keys", u"x"), ERegistryException);  // opened read-only
}

TEST_F(RegistryTest, KeysAreCreatedOnlyWhenAskedAndPathsMayBeRelative) {
  TRegistry reg;
  // Neither a read-only open nor an open without create makes the key, and the file stays
  // uncreated.
  EXPECT_FALSE(reg.OpenKeyReadOnly(u"\\Software\\Tallowbeck"));
  EXPECT_FALSE(reg.OpenKey(u"\\Software\\Tallowbeck", false));
  EXPECT_FALSE(std::filesystem::exists(File()));
  ASSERT_TRUE(reg.OpenKey(u"\\Software", true));
  ASSERT_TRUE(reg.OpenKey(u"Tallowbeck\\Sub", true));  // below the open key
  // The relative path is joined to the open key, and the result carries no leading backslash.
  EXPECT_EQ(reg.CurrentPath(), u"Software\\Tallowbeck\\Sub");
  reg.WriteInteger(u"", 7);  // the key's default value
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists(u"\\Software\\Tallowbeck"));
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\Software\\Tallowbeck\\Sub"));
  EXPECT_EQ(reg.ReadInteger(u""), 7);
}

TEST_F(RegistryTest, AwkwardNamesAndTextsSurviveTheFile) {
  // The names hold the delimiter, a leading blank, brackets, a comment character, a percent sign,
  // "@" and CJK text, and the key path holds "]" and "="; every one must come back unchanged.
  const std::u16string names[] = {u"a=b", u" lead", u"[x]", u"semi;colon", u"100%", u"@", u"\u4e2d"};
  const std::u16string texts[] = {u"line1\r\nline2", u"\"quoted\" \\back\\", u"  blanks  ", u"tab\there",
                                  u"\x01\x7f", u"", u"\u4e2d\u6587"};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Odd]Key\\x=y", true));
    for (size_t i = 0; i < std::size(names); ++i) reg.WriteString(names[i], texts[i]);
  }  // closing on destruction writes the file
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\Software\\Odd]Key\\x=y"));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(reg.ReadString(names[i]), texts[i]);
  EXPECT_FALSE(reg.ValueExists(u""));  // "@" is a name of its own, not the default value
}

TEST_F(RegistryTest, DamagedOrOversizedFilesNeverBreakReading) {
  std::filesystem::create_directories(std::filesystem::path(File()).parent_path());
  using namespace std::string_literals;
  // The std::string literal keeps the embedded NUL; only D in the \S section is well formed.
  testsupport::WriteFileBytes(File(), "garbage\n[\n[]\n[NOT_A_ROOT\\x]\nA=\"1\"\n[HKEY_CURRENT_USER\\S]\n"
                                      "noequals\nB=\"unterminated\nC=dword:123456789\nD=\"ok\"\n\0\xff=\"z\"\n"s);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\S"));
    EXPECT_FALSE(reg.ValueExists(u"B"));
    EXPECT_FALSE(reg.ValueExists(u"C"));  // more than 32 bits
    EXPECT_EQ(reg.ReadString(u"D"), u"ok");
    // The section under an unknown root does not create a key.
    EXPECT_FALSE(reg.KeyExists(u"\\x"));
  }
  // A file beyond the size limit is neither read nor replaced.
  std::string big(static_cast<size_t>(TRegistry::kMaxFileBytes) + 1, ';');
  testsupport::WriteFileBytes(File(), big);
  TRegistry reg;
  // Opening with create fails instead of overwriting, and the file keeps its size.
  EXPECT_FALSE(reg.OpenKey(u"\\Software\\Tallowbeck", true));
  EXPECT_EQ(std::filesystem::file_size(File()), big.size());
}

TEST(RegistryFile, FormattingIsStableAfterOneRoundTrip) {
  for (const char* text : {"[HKEY_CURRENT_USER\\a\\\\b]\nx = \"a\\\"\nY=dword:1\n", "[hkey_current_user]\n@=\"d\"\n",
                           "[HKEY_LOCAL_MACHINE\\%5Cq%]\n%41=\"\\x4\"\n"}) {
    // One round trip may normalise spacing, case and escapes; a second must then leave the text
    // unchanged.
    const std::string once = RegistryRoundTrip(text);
    EXPECT_EQ(RegistryRoundTrip(once), once) << text;
  }
}

}  // namespace
