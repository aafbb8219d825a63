#include <gtest/gtest.h>

#include <cstring>

#include "Classes.h"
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
