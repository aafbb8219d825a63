/*
 * Tests the UTF-16 file helpers and a few utilities next to them. These cover splitting names into
 * name, folder and extension, and the full life of files with non-ASCII names. They also cover the
 * open-mode bits and sharing between open streams, system errors on reads and writes, 64-bit
 * positions on a sparse file, the temporary folder, ProgID registration, inserting text into a
 * memory stream, and random tags. Tests that touch the disk work inside a scratch folder. The
 * TMPDIR test puts back any earlier value, and the registration test unregisters what it added.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <set>
#include <string>

#include "CorvanPDFLibraryExtra_Files.h"
#include "Files.h"
#include "Registry.h"
#include "TestSupport.h"

namespace {

// Converts the narrow path through Utf8ToUtf16, so the wide functions get the same name that
// std::filesystem uses.
std::u16string Wide(const std::filesystem::path& p) { return Utf8ToUtf16(p.string()); }

}  // namespace

TEST(WideFileNames, Pieces) {
  // The folder part keeps its trailing '/' and the extension keeps its dot. Only '/' splits folder
  // from name, and the last dot starts the extension: "/dir/a.b.pdf" gives "a.b.pdf" and ".pdf". A
  // name made only of ".hidden" counts as all extension.
  struct Case { std::u16string in, name, path, ext; };
  const Case cases[] = {
      {u"/dir/a.b.pdf", u"a.b.pdf", u"/dir/", u".pdf"},
      {u"dir/file", u"file", u"dir/", u""},
      {u"name", u"name", u"", u""},
      {u"/dir.x/file", u"file", u"/dir.x/", u""},
      {u"/dir/", u"", u"/dir/", u""},
      {u"C:file", u"C:file", u"", u""},          // ":" is an ordinary character here
      {u"/a\\b.c", u"a\\b.c", u"/", u".c"},      // and so is "\"
      {u".hidden", u".hidden", u"", u".hidden"},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    // The input is printed as UTF-8 so a failing row can be identified.
    EXPECT_EQ(ExtractWideFileName(c.in), c.name) << Utf16ToUtf8(c.in);
    EXPECT_EQ(ExtractWideFilePath(c.in), c.path) << Utf16ToUtf8(c.in);
    EXPECT_EQ(ExtractWideFileExt(c.in), c.ext) << Utf16ToUtf8(c.in);
  }
}

// A name with accents, CJK and a character outside the BMP (a surrogate pair
// in UTF-16) is created, found, read and deleted.
TEST(WideFileStream, NonAsciiNamesRoundTrip) {
  testsupport::ScratchDir dir;
  // In a u"" literal the \U escape becomes two char16_t units, so the name holds a surrogate pair.
  const std::u16string leaf = u"r\u00e9sum\u00e9 \u4e2d\u6587 \U0001F600.pdf";
  const std::u16string name = Wide(dir.Path()) + u"/" + leaf;
  // The scratch folder is new and empty, so the name cannot exist yet.
  EXPECT_FALSE(WideFileExists(name));
  {
    // The stream lives only inside the braces, so the file is closed before the checks and the
    // reopen below.
    auto stream = OpenWideFileStream(name, kWideFileCreate);
    stream->WriteString("%PDF-1.7\n");
    // "%PDF-1.7\n" is 9 bytes; Size counts them before the stream is closed.
    EXPECT_EQ(stream->Size(), 9);
  }
  // On disk the name is UTF-8.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / std::filesystem::path(Utf16ToUtf8(leaf))));
  EXPECT_TRUE(WideFileExists(name));
  WIN32_FIND_DATAW data;
  // The folder holds only the one file, so the first "*.pdf" match must be it, and its name must
  // come back in UTF-16 unchanged.
  HANDLE find = FindFirstFileW((Wide(dir.Path()) + u"/*.pdf").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), leaf);
  // Ends the search and releases its handle.
  FindClose(find);
  {
    // Opening for reading while denying writers to others; ReadRest returns everything from
    // position 0 to the end.
    auto stream = OpenWideFileStream(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(stream->ReadRest(), "%PDF-1.7\n");
  }
  EXPECT_TRUE(DeleteWideFile(name));
  EXPECT_FALSE(WideFileExists(name));
  // A second delete finds nothing and reports false rather than throwing.
  EXPECT_FALSE(DeleteWideFile(name));
  EXPECT_FALSE(WideFileExists(Wide(dir.Path())));  // a folder is not a file
}

TEST(WideFileStream, OpenModes) {
  testsupport::ScratchDir dir;
  const auto path = dir / "f.bin";
  testsupport::WriteFileBytes(path, "content");
  const std::u16string name = Wide(path);
  // Invalid access or sharing: refused without touching the file.
  for (uint16_t mode : {uint16_t(3), uint16_t(0x50), uint16_t(0xF2)}) {
    // Any mode that opens counts as a failure; a refusal must raise EFCreateError with the message
    // "Error".
    try {
      OpenWideFileStream(name, mode);
      ADD_FAILURE() << "mode " << mode << " opened";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Error");
    }
  }
  // The refused opens left the bytes as written.
  EXPECT_EQ(testsupport::ReadFileBytes(path), "content");
  // Mode 0 opens for reading and never creates, so a missing file throws.
  EXPECT_THROW(OpenWideFileStream(Wide(dir / "missing"), 0), EFCreateError);
  // The handle form reports the same refusal by returning INVALID_HANDLE_VALUE instead of
  // throwing.
  EXPECT_EQ(OpenWideFileHandle(name, 3), INVALID_HANDLE_VALUE);

  // Bits 2, 3 and 8 to 15 are ignored: 0x0F0C reads, sharing nothing.
  {
    // 0x0F0C leaves bits 0, 1 and 4 to 7 at zero, so it reads and shares nothing.
    auto s = OpenWideFileStream(name, 0x0F0C);
    EXPECT_EQ(s->ReadRest(), "content");
    EXPECT_THROW(s->WriteString("x"), EWriteError);  // opened for reading only
    EXPECT_THROW(s->SetSize(2), EOSError);
    // A second open is refused even though it offers to share everything, because the first holder
    // shares nothing.
    EXPECT_THROW(OpenWideFileStream(name, 0x40), EFCreateError);  // exclusive holder
  }
  {
    // 2 asks for read and write, and 0x40 lets others do the same.
    auto s = OpenWideFileStream(name, 2 | 0x40);  // read and write, shared with all
    // Position 7 is just past the end of "content", so the "!" is appended. SetSize(4) then cuts
    // the file to "cont" and pulls the position back from 8 to 4.
    s->SetPosition(7);
    s->WriteString("!");
    s->SetSize(4);
    EXPECT_EQ(s->Position(), 4);
    // 4 - 5 would be -1; Seek answers -1 and leaves the position where it was.
    EXPECT_EQ(s->Seek(-5, TSeekOrigin::soCurrent), -1);  // refused, position kept
    EXPECT_EQ(s->Position(), 4);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "cont");
  // Create mode empties an existing file.
  { auto s = OpenWideFileStream(name, kWideFileCreate); }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "");
  // Creating over an existing file gives a valid handle, which the caller must close.
  HANDLE h = CreateWideFileHandle(name);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
}

// Saving over a document that is still open for reading must not destroy it.
TEST(WideFileStream, SaveOverOpenDocumentIsRefused) {
  testsupport::ScratchDir dir;
  const auto path = dir / "doc.pdf";
  testsupport::WriteFileBytes(path, "%PDF-1.4 the document");
  // The reader denies write access to others; every attempt below to replace or remove the file
  // must fail while it stays open.
  auto reader = OpenWideFileStream(Wide(path), fmOpenRead | fmShareDenyWrite);
  EXPECT_THROW(OpenWideFileStream(Wide(path), kWideFileCreate), EFCreateError);
  EXPECT_THROW(OpenWideFileStream(Wide(path), fmOpenWrite | fmShareDenyNone), EFCreateError);
  EXPECT_FALSE(DeleteWideFile(Wide(path)));
  EXPECT_EQ(reader->ReadRest(), "%PDF-1.4 the document");
  // A second reader asks only to read and also denies writers, which fits the first reader's
  // sharing.
  auto secondReader = OpenWideFileStream(Wide(path), fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(secondReader->ReadRest(), "%PDF-1.4 the document");
  // Only after both readers are closed can the file be created again, which truncates it before
  // "new" is written.
  reader.reset();
  secondReader.reset();
  auto writer = OpenWideFileStream(Wide(path), kWideFileCreate);
  writer->WriteString("new");
  writer.reset();
  EXPECT_EQ(testsupport::ReadFileBytes(path), "new");
}

// Read and write failures raise instead of passing for the end of the file.
TEST(WideFileStream, SystemErrorsAreNotEndOfFile) {
  std::error_code ec;
  // Each system device is tried only where it exists, so the test still runs on systems without
  // them.
  if (std::filesystem::exists("/dev/full", ec)) {
    auto full = OpenWideFileStream(u"/dev/full", fmOpenWrite | fmShareDenyNone);
    char block[4096] = {};
    // Writes to /dev/full fail for lack of space; both a full block and a single byte must throw.
    EXPECT_THROW(full->Write(block, sizeof block), EWriteError);
    EXPECT_THROW(full->WriteBuffer(block, 1), EWriteError);
  }
  // Reading the process's memory at address 0 is an I/O error, not an end.
  if (std::filesystem::exists("/proc/self/mem", ec)) {
    auto mem = OpenWideFileStream(u"/proc/self/mem", fmOpenRead | fmShareDenyNone);
    char buffer[16];
    EXPECT_THROW(mem->Read(buffer, sizeof buffer), EReadError);
  }
  // The end of a file is a short count.
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "short", "abc");
  auto s = OpenWideFileStream(Wide(dir / "short"), 0);
  char buffer[10];
  // "abc" gives 3 of the 10 bytes asked for, then 0 at the end, with no exception.
  EXPECT_EQ(s->Read(buffer, 10), 3);
  EXPECT_EQ(s->Read(buffer, 10), 0);
}

// Positions beyond 4 GiB on a sparse file.
TEST(WideFileStream, SeeksBeyondFourGiB) {
  testsupport::ScratchDir dir;
  const auto path = dir / "sparse.bin";
  auto s = OpenWideFileStream(Wide(path), kWideFileCreate);
  // far is 5 × 2^30 + 123 = 5368709243, above any 32-bit position.
  const int64_t far = (int64_t(5) << 30) + 123;
  try {
    // Growing the file leaves a hole; a file system that refuses makes the test skip rather than
    // fail.
    s->SetSize(far + 3);
  } catch (const EOSError& e) {
    GTEST_SKIP() << "the scratch file system cannot hold a 5 GiB sparse file: " << e.Message();
  }
  EXPECT_EQ(s->Size(), far + 3);
  EXPECT_EQ(s->Seek(far, TSeekOrigin::soBeginning), far);
  s->WriteString("xyz");
  // -3 from the end of the far + 3 bytes lands on far, where "xyz" starts.
  EXPECT_EQ(s->Seek(-3, TSeekOrigin::soEnd), far);
  char back[8] = {};
  EXPECT_EQ(s->Read(back, 8), 3);
  EXPECT_EQ(std::string(back, 3), "xyz");
  // 4 GiB lies inside the hole, which reads back as zero bytes.
  EXPECT_EQ(s->Seek(int64_t(4) << 30, TSeekOrigin::soBeginning), int64_t(4) << 30);
  EXPECT_EQ(s->Read(back, 2), 2);
  EXPECT_EQ(back[0], 0);
  // After 2 bytes are read the position is 4 GiB + 2; adding far - 4 GiB gives far + 2.
  EXPECT_EQ(s->Seek(far - (int64_t(4) << 30), TSeekOrigin::soCurrent), far + 2);
  EXPECT_EQ(std::filesystem::file_size(path), uint64_t(far + 3));
}

TEST(WideTempPath, AlwaysEndsWithSeparator) {
  // Saves the caller's TMPDIR so it can be put back at the end; if it was unset, it is left unset.
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp/corvan", 1);
  // A '/' is appended when TMPDIR lacks one, and not doubled when it has one. Without TMPDIR the
  // answer is "/tmp/".
  EXPECT_EQ(GetWideTempPath(), u"/var/tmp/corvan/");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(GetWideTempPath(), u"/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetWideTempPath(), u"/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(ProgIDRegistered, OnlyRegisteredClasses) {
  // The ProgID counts as registered only between RegisterProgID and UnregisterProgID, and an empty
  // ProgID never does. Unregistering leaves the table as the test found it.
  EXPECT_FALSE(ProgIDRegistered(u"Excel.Application"));
  EXPECT_FALSE(ProgIDRegistered(u""));
  RegisterProgID(u"Excel.Application", CLSID{1, 2, 3, {}});
  EXPECT_TRUE(ProgIDRegistered(u"Excel.Application"));
  UnregisterProgID(u"Excel.Application");
  EXPECT_FALSE(ProgIDRegistered(u"Excel.Application"));
}

TEST(InsertTextIntoStream, MovesTheTailAndThePosition) {
  struct Case { int64_t at, position; std::string text, result; int64_t newPosition; };
  // Inserting at 2 with the position at 4 gives "ab" + "xy" + "cdef", and the position moves 2
  // bytes to 6. Inserting at the end (6) appends, and a position before the insert point stays
  // put.
  const Case cases[] = {
      {2, 4, "xy", "abxycdef", 6},
      {6, 4, "xy", "abcdefxy", 4},
      {2, 1, "xy", "abxycdef", 1},
      {2, 2, "xy", "abxycdef", 4},   // at the position: the position moves with its byte
      {0, 0, "xy", "xyabcdef", 2},
      {3, 5, "", "abcdef", 5},       // empty text: nothing happens
  };
  for (const Case& c : cases) {
    TMemoryStream s(std::string("abcdef"));
    s.SetPosition(c.position);
    InsertTextIntoStream(s, c.text, c.at);
    EXPECT_EQ(s.DataString(), c.result) << c.at;
    EXPECT_EQ(s.Position(), c.newPosition) << c.at;
  }
  TMemoryStream s(std::string("abcdef"));
  // An offset past the end (7 of 6) or below zero throws EStreamError and leaves the data as it
  // was; an offset equal to the size is allowed.
  EXPECT_THROW(InsertTextIntoStream(s, "xy", 7), EStreamError);
  EXPECT_THROW(InsertTextIntoStream(s, "xy", -1), EStreamError);
  EXPECT_EQ(s.DataString(), "abcdef");
}

TEST(InsertTextIntoStream, TailsLongerThanOneBlock) {
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // Starting at 65536 the tail is 134464 bytes, and starting at 134463 it is 65537 bytes. The ends
  // of the data are tried too, each with a 1-byte and a 70000-byte insert.
  for (int64_t at : {int64_t(0), int64_t(1), int64_t(65536), int64_t(134463), int64_t(199999)}) {
    for (std::string text : {std::string("Q"), std::string(70000, 'Z')}) {
      TMemoryStream s(data);
      InsertTextIntoStream(s, text, at);
      std::string expected = data;
      expected.insert(static_cast<size_t>(at), text);
      // The strings are compared with ==, so a failure prints only the offset and size, not 200000
      // bytes of data.
      EXPECT_EQ(s.DataString() == expected, true) << at << " " << text.size();
    }
  }
}

TEST(NewUniqueTag, EightHexDigitsAndDifferent) {
  std::set<std::string> tags;
  for (int i = 0; i < 200; ++i) {
    std::string tag = NewUniqueTag();
    ASSERT_EQ(tag.size(), 8u);
    // A tag is accepted only if it has exactly 8 characters, all lowercase hex digits.
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), 200u);  // a clash among 200 draws of 32 bits is about 1 in 10^5
}
