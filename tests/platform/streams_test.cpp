#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Classes.h"
#include "PixelBlocks.h"
#include "TestSupport.h"

TEST(MemoryStream, ReadWriteSeekAndShortCounts) {
  TMemoryStream s;
  s.WriteString("hello world");
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);
  s.SetPosition(6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  s.SetPosition(8);
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 9);
  // Writing past the end grows the stream with zeros in between.
  s.SetPosition(20);
  s.WriteString("!");
  EXPECT_EQ(s.Size(), 21);
  EXPECT_EQ(s.DataString()[15], '\0');
  s.SetSize(5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.DataString(), "hello");
}

TEST(MemoryStream, WritesOverwriteAndExtend) {
  struct Case {
    int64_t at;
    const char* bytes;
    std::string result;
  } cases[] = {
      {0, "XY", "XYcdef"},           // inside
      {4, "XYZ", "abcdXYZ"},         // across the end
      {6, "XY", "abcdefXY"},         // at the end
      {8, "XY", std::string("abcdef\0\0XY", 10)},  // past the end
  };
  for (const Case& c : cases) {
    TMemoryStream s("abcdef");
    s.SetPosition(c.at);
    s.WriteString(c.bytes);
    EXPECT_EQ(s.DataString(), c.result) << c.at;
    EXPECT_EQ(s.Position(), c.at + static_cast<int64_t>(std::strlen(c.bytes))) << c.at;
  }
}

// A block handed over whole is the content where it lies: reads, writes
// and sizes within its room use it; what needs more room moves the content
// into a string of its own, as does asking for the string.
TEST(MemoryStream, AdoptedBlockIsUsedWhereItLiesUntilItIsOutgrown) {
  // "..abcdef" with room for 4 more bytes after the content.
  auto adopted = [](TMemoryStream& s) {
    TPixelBlock block(new uint8_t[12]);
    std::memcpy(block.get(), "..abcdef????", 12);
    const uint8_t* raw = block.get();
    s.SetPosition(3);
    s.Adopt(std::move(block), 2, 6, 10);
    return reinterpret_cast<const char*>(raw) + 2;
  };
  struct Case {
    const char* what;
    int64_t at;  // -1: SetSize(size) instead of a write
    const char* bytes;
    int64_t size;
    std::string result;
    bool inPlace;
  } cases[] = {
      {"overwrite", 1, "XY", 0, "aXYdef", true},
      {"write across the end", 4, "WXYZ", 0, "abcdWXYZ", true},
      {"write up to the room", 6, "WXYZ", 0, "abcdefWXYZ", true},
      {"write past the end with a gap", 8, "YZ", 0, std::string("abcdef\0\0YZ", 10), true},
      {"write past the room", 7, "WXYZ", 0, std::string("abcdef\0WXYZ", 11), false},
      {"shrink", -1, "", 2, "ab", true},
      {"grow within the room", -1, "", 9, std::string("abcdef\0\0\0", 9), true},
      {"grow past the room", -1, "", 20, std::string("abcdef") + std::string(14, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s;
    const char* lies = adopted(s);
    ASSERT_EQ(s.Position(), 0);
    ASSERT_EQ(s.Size(), 6);
    ASSERT_EQ(s.Memory(), lies);
    char read[8] = {};
    s.SetPosition(2);
    EXPECT_EQ(s.Read(read, 8), 4);
    EXPECT_STREQ(read, "cdef");
    if (c.at >= 0) {
      s.SetPosition(c.at);
      s.WriteString(c.bytes);
      EXPECT_EQ(s.Position(), c.at + static_cast<int64_t>(std::strlen(c.bytes)));
    } else {
      s.SetSize(c.size);
    }
    EXPECT_EQ(s.Size(), static_cast<int64_t>(c.result.size()));
    EXPECT_EQ(s.Memory() == lies, c.inPlace);
    EXPECT_EQ(std::string(s.Memory(), static_cast<size_t>(s.Size())), c.result);
    EXPECT_EQ(s.DataString(), c.result);
    EXPECT_NE(s.Memory(), lies);  // the string has it now
  }
  // Clearing and loading let go of the block; saving writes its content.
  TMemoryStream s;
  adopted(s);
  TMemoryStream copy;
  s.SaveToStream(copy);
  EXPECT_EQ(copy.DataString(), "abcdef");
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  adopted(s);
  copy.SetPosition(2);
  s.LoadFromStream(copy);
  EXPECT_EQ(s.DataString(), "abcdef");
}

TEST(MemoryStream, CopyFromWholeAndPart) {
  TMemoryStream a("abcdef"), b;
  a.SetPosition(3);
  EXPECT_EQ(b.CopyFrom(a, 0), 6);  // 0 = everything from the start
  EXPECT_EQ(b.DataString(), "abcdef");
  a.SetPosition(1);
  b.Clear();
  b.CopyFrom(a, 2);
  EXPECT_EQ(b.DataString(), "bc");
  a.SetPosition(5);
  EXPECT_THROW(b.CopyFrom(a, 2), EReadError);
}

TEST(PointerStream, ReadsTheCallersBytesInPlaceAndNeverWrites) {
  const std::string bytes = "0123456789";
  TPointerStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(s.Memory(), bytes.data());
  EXPECT_EQ(s.Size(), 10);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(s.Read(buf, 16), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(s.Read(buf, 1), 0);
  // Past the end reads nothing; before the start is refused.
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soEnd), 15);
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(s.Position(), 15);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_THROW(s.SetSize(3), EStreamError);
  EXPECT_EQ(bytes, "0123456789");
  TPointerStream empty(nullptr, -5);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.Read(buf, 1), 0);
}

TEST(FileStream, ReadRestReadsALargeFileWhole) {
  testsupport::ScratchDir dir;
  const std::u16string name = Utf8ToUtf16((dir / "large.bin").string());
  // Past the size from which the buffer is asked for large pages.
  std::string bytes(9 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  {
    TFileStream f(name, fmCreate);
    f.WriteString(bytes);
  }
  TFileStream f(name, fmOpenRead);
  EXPECT_EQ(f.ReadRest(), bytes);
  f.SetPosition(static_cast<int64_t>(bytes.size()) - 3);
  EXPECT_EQ(f.ReadRest(), bytes.substr(bytes.size() - 3));
  EXPECT_EQ(f.ReadRest(), "");
}

TEST(FileStream, RoundTripsAcrossFourGibibytes) {
  testsupport::ScratchDir dir;
  const std::u16string name = Utf8ToUtf16((dir / "big \xC3\xA9.bin").string());
  const int64_t far = (int64_t{1} << 32) + 17;  // a sparse file; nothing is written in between
  {
    TFileStream f(name, fmCreate);
    f.SetPosition(far);
    f.WriteString("tail");
    EXPECT_EQ(f.Size(), far + 4);
  }
  TFileStream f(name, fmOpenRead);
  EXPECT_EQ(f.Size(), far + 4);
  EXPECT_EQ(f.Seek(-4, TSeekOrigin::soEnd), far);
  char buf[4];
  f.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "tail");
  EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
  EXPECT_EQ(f.Write("x", 1), 0);  // opened for reading only
}

TEST(FileStream, OpenErrorsRaise) {
  testsupport::ScratchDir dir;
  EXPECT_THROW(TFileStream(Utf8ToUtf16((dir / "missing").string()), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(Utf8ToUtf16((dir / "no/such/dir/file").string()), fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(Utf8ToUtf16(dir.Path().string()), fmOpenRead), EFOpenError);
  TMemoryStream m("data");
  m.SaveToFile(Utf8ToUtf16((dir / "m").string()));
  TMemoryStream n;
  n.LoadFromFile(Utf8ToUtf16((dir / "m").string()));
  EXPECT_EQ(n.DataString(), "data");
}

// A page-sized block that a memory stream lets go is kept for the next block
// of about its size, one at a time; small blocks, and blocks far too large
// or too small for what is asked, are not handed out again.
// A replacing stream leaves the old file as it was until it is committed,
// and nothing beside it when it is given up; committed, the file holds all
// of the new bytes and keeps its mode.
TEST(ReplacingFileStream, ReplacesTheFileOnlyWhenCommitted) {
  testsupport::ScratchDir dir;
  const auto path = dir / "file.txt";
  testsupport::WriteFileBytes(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const std::u16string name = Utf8ToUtf16(path.string());
  {
    TReplacingFileStream stream(name);
    stream.WriteString("half of the new");
    EXPECT_EQ(testsupport::ReadFileBytes(path), "old");
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "old");
  {
    TReplacingFileStream stream(name);
    stream.WriteString("the new text");
    stream.Commit();
    EXPECT_THROW(stream.Commit(), EWriteError);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), "the new text");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) entries += entry.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
  EXPECT_THROW(TReplacingFileStream(Utf8ToUtf16((dir / "no folder" / "x").string())), EFCreateError);
}

// A block of at least about a large page starts on a large page's boundary
// and grows to whole large pages only when it lacks at most three eighths
// of one; a smaller block is as asked, from the heap. Each is written to its
// end and freed as it was made (none is kept).
TEST(PixelBlocks, PageSizedBlocksLieOnLargePages) {
  constexpr size_t kLarge = size_t{2} << 20;
  struct Case {
    const char* what;
    size_t asked, capacity;
    bool aligned;
  };
  const Case cases[] = {
      {"a page at 72 dpi rounds up", 612 * 792 * 4 + 64, kLarge, true},
      {"a slide at 72 dpi rounds up", 720 * 540 * 4 + 64, kLarge, true},
      {"three eighths short of whole large pages", 5 * kLarge - kLarge / 8 * 3, 5 * kLarge, true},
      {"more than three eighths short", kLarge / 8 * 5 - 1, kLarge / 8 * 5 - 1, false},
      {"whole large pages", 2 * kLarge, 2 * kLarge, true},
      {"a page at 150 dpi keeps its size", 1275 * 1650 * 4 + 64, 1275 * 1650 * 4 + 64, true},
      {"a page at 300 dpi keeps its size", 2550 * 3300 * 4 + 64, 2550 * 3300 * 4 + 64, true},
      {"far smaller than a large page", kLarge / 2 + 64, kLarge / 2 + 64, false},
      {"a small block", 4096, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t capacity = 0;
    TPixelBlock block = NewPixelBlock(c.asked, capacity);
    ASSERT_TRUE(block);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(block.get_deleter().alignment, c.aligned ? kLarge : 0u);
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % kLarge, 0u);
    }
    std::memset(block.get(), 0xFF, capacity);
  }
}

TEST(PixelBlocks, TheBlockAStreamLetsGoServesTheNextOfItsSize) {
  constexpr size_t kPage = size_t{8} << 20;
  struct Case {
    const char* what;
    size_t given, asked;
    bool reused;
  };
  const Case cases[] = {
      {"same size", kPage, kPage, true},
      {"a little smaller page", kPage, kPage - 4096, true},
      {"larger than the block", kPage, kPage + 1, false},
      {"far smaller than the block", kPage, kPage / 3, false},
      // A small page at 72 dpi (A5: 420 x 595 pixels at four bytes).
      {"small page", 420 * 595 * 4, 420 * 595 * 4, true},
      {"small blocks are not kept", 64 << 10, 48 << 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t capacity = 0;
    TPixelBlock block = TakePixelBlock(c.given, capacity);
    ASSERT_GE(capacity, c.given);
    uint8_t* const given = block.get();
    {
      TMemoryStream stream;
      stream.Adopt(std::move(block), 16, 100, capacity - 16);
      EXPECT_EQ(stream.Size(), 100);
    }
    size_t again = 0;
    TPixelBlock next = TakePixelBlock(c.asked, again);
    ASSERT_GE(again, c.asked);
    if (c.reused) {
      EXPECT_EQ(next.get(), given);
      EXPECT_EQ(again, capacity);
    } else {
      EXPECT_EQ(again, c.asked);
    }
    next[c.asked - 1] = 1;  // the whole of it is there
    GiveBackPixelBlock(std::move(next), again);
  }
  // A kept block that does not fit goes, so that the next matching take
  // gets a new block and nothing is held beside it.
  size_t capacity = 0;
  GiveBackPixelBlock(TakePixelBlock(kPage, capacity), capacity);
  size_t small = 0;
  TPixelBlock other = TakePixelBlock(kPage / 4, small);
  EXPECT_EQ(small, kPage / 4);
}
