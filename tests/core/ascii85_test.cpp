/*
 * Checks the ASCII85 codec in three ways. Decoding runs over a table of texts that includes
 * blanks, the z shorthand, short final groups and missing end markers. Encoding is checked for its
 * line layout and its stream form. Both directions are then checked against Python's base64 a85
 * functions.
 */
#include <gtest/gtest.h>

#include "Classes.h"
#include "CorvanPDFLibraryAscii85.h"
#include "TestSupport.h"
#include "stream_test_helpers.h"

// Each case pairs an input text with the exact bytes the decoder must return; an empty expectation
// covers input that yields nothing, such as a text without "~>".
TEST(ASCII85, DecodeCases) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"FCfN8~>", "test"},
      {" F C\r\nf\tN 8 ~>", "test"},
      {"z~>", std::string(4, '\0')},
      {"~>", ""},
      {"FCfN8", ""},               // no end marker
      {"FCfN8~", ""},
      {"s8W-!~>", "\xFF\xFF\xFF\xFF"},
      {"s8W-\"~>", std::string(4, '\0')},  // above 2^32 - 1
      {"F~>", ""},                 // a lone digit gives nothing
      {"FCf~>", "te"},
      {"FCfN~>", "tes"},
      {"zz~> trailing text", std::string(8, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeASCII85(c.text), c.bytes) << c.text;
  }
  // Text after the last "~>" is dropped.
  EXPECT_EQ(DecodeASCII85("FCfN8~>abc"), "test");
}

TEST(ASCII85, EncodeCases) {
  EXPECT_EQ(EncodeASCII85(std::string(4, '\0')), "z~>");
  EXPECT_EQ(EncodeASCII85(std::string(3, '\0')), "!!!!~>");
  EXPECT_EQ(EncodeASCII85(""), "~>");
  EXPECT_EQ(EncodeASCII85("test"), "FCfN8~>");
  // 60 bytes without a zero group: 15 groups of five, one line, then "~>".
  const std::string line = EncodeASCII85(std::string(60, 'x'));
  // 60 bytes make 15 groups of five characters, so 75 characters, followed by a two-character line
  // break and the two-character end marker.
  ASSERT_EQ(line.size(), 75u + 2 + 2);
  EXPECT_EQ(line.substr(75), "\r\n~>");
  // Longer text: every written line holds 71 to 75 characters.
  const std::string text = EncodeASCII85(streamtest::SampleBytes(5000, 2));
  size_t start = 0;
  // Each line break found ends one line, whose length is end minus start; the next line starts two
  // characters later, and text after the last break is not checked.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_GE(end - start, 71u);
    EXPECT_LE(end - start, 75u);
  }
  // The stream form reads its source from the start.
  TMemoryStream source("test"), dest;
  source.SetPosition(4);
  EncodeASCII85Stream(source, dest);
  EXPECT_EQ(dest.DataString(), "FCfN8~>");
}

TEST(ASCII85, AgreesWithPythonBothWays) {
  REQUIRE_PROGRAM(streamtest::kPython);
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{1001}, size_t{40003}}) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::string data = streamtest::SampleBytes(n, static_cast<uint32_t>(n));
    // Zero groups, aligned and not.
    if (n > 100) {
      data.replace(8, 8, std::string(8, '\0'));
      data.replace(41, 6, std::string(6, '\0'));
    }
    const std::string theirs = streamtest::Python(
        "import sys, base64\nsys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(), adobe=True, "
        "wrapcol=64))\n",
        data);
    // Python writes a "<~" opening marker, which DecodeASCII85 does not expect, so it is checked
    // and then cut off.
    ASSERT_EQ(theirs.substr(0, 2), "<~");
    EXPECT_TRUE(DecodeASCII85(theirs.substr(2)) == data);
    const std::string back = streamtest::Python(
        "import sys, base64\nsys.stdout.buffer.write(base64.a85decode(b'<~' + sys.stdin.buffer.read(), "
        "adobe=True))\n",
        EncodeASCII85(data));
    EXPECT_TRUE(back == data);
  }
}
