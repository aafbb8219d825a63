// The raw scan that rebuilds a damaged table: which object headers it finds
// and which trailer text it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryRebuild.h"

namespace {

// Feeds raw bytes to TOPLRawAnalyser and checks what its scan reports: each object header found,
// as number, generation and offset, and the text it keeps after the last trailer keyword. Scan
// turns the analyser's indexed results into Found triples so whole lists compare with ==. The
// cases fix which blanks may stand before a number, what happens at the file's start and end, how
// a header across a read block is handled, and how far around the "obj" keyword the scan looks.
struct Found {
  int32_t number, generation;
  int64_t offset;
  bool operator==(const Found&) const = default;
};

// Runs one scan over bytes held in memory and returns the headers in the analyser's order; when
// Trailer is given it also receives TrailerText.
std::vector<Found> Scan(const std::string& bytes, std::string* trailer = nullptr) {
  TMemoryStream stream(bytes);
  TOPLRawAnalyser analyser;
  analyser.Scan(stream);
  std::vector<Found> found;
  for (int32_t i = 0; i < analyser.ObjectCount; ++i)
    found.push_back({analyser.ObjectNumberAt(i), analyser.GenerationAt(i), analyser.OffsetAt(i)});
  // Indexes outside 0 to ObjectCount-1 must read as 0; ObjectCount itself and -1 are the probes on
  // both sides.
  EXPECT_EQ(analyser.ObjectNumberAt(analyser.ObjectCount), 0);
  EXPECT_EQ(analyser.OffsetAt(-1), 0);
  if (trailer) *trailer = analyser.TrailerText;
  return found;
}

}  // namespace

// Offsets are those of the object number: in "two headers" the prefix "%PDF-1.4\n" is 9 bytes, and
// "1 0 obj\n<<>>\nendobj\n" adds 20, giving 9 and 29. A number too large to hold comes back as -1.
TEST(RawScan, FindsObjectHeadersWithBlankBeforeTheNumber) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Found> expected;
  } cases[] = {
      {"two headers", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n12 3 obj (x) endobj\n", {{1, 0, 9}, {12, 3, 29}}},
      {"blanks of every kind", "%PDF\r\n 5\t\f\r\n7 " + std::string(1, '\0') + "obj[]", {{5, 7, 7}}},
      {"header at the start of the file", "1 0 obj\n<<>>", {}},
      {"no blank after the generation", "%PDF-1.4\n1 0obj", {}},
      {"word before the number", "%PDF-1.4\nx1 0 obj", {}},
      {"endobj and object are no headers", "%PDF-1.4\n endobj object obj", {}},
      {"obj cut at the end", "%PDF-1.4\n1 0 ob", {}},
      {"one header across a block end", std::string(2040, ' ') + "99 0 obj", {{99, 0, 2040}}},
      {"number too large", "%PDF-1.4\n 99999999999 0 obj", {{-1, 0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.bytes), c.expected);
  }
}

TEST(RawScan, WindowOfFiftyBytesBoundsTheHeader) {
  // The window holds 47 bytes before the "o"; its first byte is never
  // examined, so the object number must begin at its third byte or later.
  const std::string tail = "0 obj";
  // The "o" always lands at offset 1047, so the 47 bytes before it start at 1000 and lead puts the
  // 7 at the window's first, second or third byte; at the second, the '%' before it is no blank.
  auto header = [&](int lead) { return std::string(1000, '%') + std::string(lead, ' ') + "7" + std::string(44 - lead, ' ') + tail; };
  EXPECT_TRUE(Scan(header(0)).empty());
  EXPECT_TRUE(Scan(header(1)).empty());
  EXPECT_EQ(Scan(header(2)).size(), 1u);
}

// The kept text runs from the last trailer's "<<" to the first ">>" after it, so a nested
// dictionary's close ends it early.
TEST(RawScan, TrailerTextIsTheLastTrailerCutAtTheFirstClose) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* trailer;
  } cases[] = {
      {"last trailer", "trailer << /Size 1 >>\ntrailer\n<< /Size 2 /Root 1 0 R >>\n%%EOF", "<< /Size 2 /Root 1 0 R >>"},
      {"nested dictionary cut after its close", "trailer << /Root 1 0 R /Info << /A 1 >> /Size 3 >>",
       "<< /Root 1 0 R /Info << /A 1 >>"},
      {"no close within 2048 bytes", "trailer << /Size 3 " + std::string(2100, ' ') + ">>", ""},
      {"no trailer keyword", "<< /Size 3 >>", ""},
      {"no dictionary after it", "trailer\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string trailer;
    // Only the trailer text is checked here; the header list is dropped.
    Scan(c.bytes, &trailer);
    EXPECT_EQ(trailer, c.trailer);
  }
}
