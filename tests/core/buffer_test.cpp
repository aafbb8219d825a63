// The forward byte reader with its 1024-byte look-ahead.
#include <gtest/gtest.h>

#include "CorvanPDFLibraryBuffer.h"

namespace {

// At the end, reads return what is left and then empty results without moving the position; zero
// or negative counts read nothing.
TEST(Buffer, ReadsAtTheEndAreShortThenEmpty) {
  TOPLBuffer buffer;
  buffer.SetSourceString("abc");
  EXPECT_EQ(buffer.Length(), 3);
  EXPECT_EQ(buffer.ReadString(5), "abc");
  EXPECT_EQ(buffer.Position(), 3);
  EXPECT_EQ(buffer.ReadString(1), "");
  EXPECT_EQ(buffer.Position(), 3);

  buffer.Seek(1);
  EXPECT_EQ(buffer.ReadBytes(1), (TOPLByteArray{'b'}));
  EXPECT_TRUE(buffer.ReadBytes(0).empty());
  EXPECT_TRUE(buffer.ReadBytes(-5).empty());
  EXPECT_EQ(buffer.ReadString(-1), "");
  EXPECT_EQ(buffer.Position(), 2);
  // INT32_MAX asks for far more than the source holds; the read is cut to the one remaining byte.
  EXPECT_EQ(buffer.ReadString(INT32_MAX), "c");
}

// Seek accepts 0 through Length inclusive; any other value leaves the position where it was.
TEST(Buffer, SeekIgnoresPositionsOutsideTheSource) {
  TOPLBuffer buffer;
  buffer.SetSourceString("abc");
  buffer.Seek(3);
  EXPECT_EQ(buffer.Position(), 3);
  buffer.Seek(4);
  EXPECT_EQ(buffer.Position(), 3);
  buffer.Seek(-1);
  EXPECT_EQ(buffer.Position(), 3);
  buffer.Seek(0);
  EXPECT_EQ(buffer.Position(), 0);
}

TEST(Buffer, ResetAndNewSourcesStartEmptyOrAtZero) {
  TOPLBuffer buffer;
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_EQ(buffer.ReadString(4), "");
  EXPECT_EQ(buffer.FindByte('a'), -1);
  // The embedded zero byte shows sources are taken by length, and the next SetSourceString resets
  // the position this Seek set.
  buffer.SetSourceString(std::string("x\0y", 3));
  buffer.Seek(2);
  buffer.SetSourceString("hello");
  EXPECT_EQ(buffer.Position(), 0);
  EXPECT_EQ(buffer.Length(), 5);
  buffer.Reset();
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_EQ(buffer.Position(), 0);
  EXPECT_EQ(buffer.ReadString(1), "");
}

TEST(Buffer, LookAheadWindowIs1024Bytes) {
  TOPLBuffer buffer;
  std::string text(2000, 'a');
  text[10 + 1023] = '>';
  text[10 + 1024] = '<';
  buffer.SetSourceString(text);
  buffer.Seek(10);
  // Results are offsets from the current position: '>' at 1033 is 1023 past position 10, the last
  // byte in the window, while '<' at 1034 lies one past it, so -1.
  EXPECT_EQ(buffer.FindByte('>'), 1023);
  EXPECT_EQ(buffer.FindByte('<'), -1);
  EXPECT_EQ(buffer.FindByteIn({'<', '>'}), 1023);
  EXPECT_EQ(buffer.FindByteNotIn({'a'}), 1023);
  EXPECT_EQ(buffer.FindByte('a'), 0);
  EXPECT_EQ(buffer.Position(), 10);
  buffer.Seek(11);
  EXPECT_EQ(buffer.FindByte('<'), 1023);
  // Near the end the window is what is left.
  buffer.Seek(1998);
  // From 1998 the window holds only the two remaining 'a' bytes.
  EXPECT_EQ(buffer.FindByteNotIn({'a'}), -1);
  buffer.Seek(2000);
  EXPECT_EQ(buffer.FindByte('a'), -1);
  EXPECT_EQ(buffer.Position(), 2000);
}

TEST(Buffer, FindByteNotInSkipsBlanks) {
  TOPLBuffer buffer;
  buffer.SetSourceString("x   /Name");
  buffer.Seek(1);
  const TOPLByteArray blanks = {' ', '\t', '\r', '\n'};
  EXPECT_EQ(buffer.FindByteNotIn(blanks), 3);
  EXPECT_EQ(buffer.Position(), 1);
  EXPECT_EQ(buffer.FindByteIn({'/', '['}), 3);
  // An empty set matches nothing for FindByteIn and every byte for FindByteNotIn, so the latter
  // gives 0.
  EXPECT_EQ(buffer.FindByteIn({}), -1);
  EXPECT_EQ(buffer.FindByteNotIn({}), 0);
  EXPECT_EQ(buffer.ReadString(3), "   ");
  EXPECT_EQ(buffer.ReadString(5), "/Name");
}

}  // namespace
