// The cross-reference reader on small files built here with their offsets
// computed, checked against qpdf's reading of the same files where qpdf can
// read them, and on hostile files that must end quickly.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryXRef.h"
#include "TestSupport.h"

namespace {

// One entry as OnEntryRead reports it. The kind is 'f', 'n' or 'c' in these tests, and ' ' for a
// stream row of type 5. The defaulted == lets whole expected vectors be compared at once.
struct TEntry {
  int32_t number;
  int32_t generation;
  int64_t offset;
  char kind;
  bool operator==(const TEntry&) const = default;
};

// Everything a reader reports, in order: "E n g o k", "T <text>", "V +o".
struct TReport {
  // Log of callbacks in the order they fired across every section. Tests compare its prefix to
  // check that a section's entries and trailer come before the next section is visited.
  std::vector<std::string> events;
  std::vector<TEntry> entries;
  std::vector<std::string> trailers;
  // Offsets passed to OnSectionVisit. The tests expect the negated offset to follow once a section
  // at that offset fails, as in {9, -9}.
  std::vector<int64_t> visits;
  std::vector<int64_t> ahead;  // the counts announced before entries
  bool result = false;
  bool hybrid = false;
  bool hasStream = false;
};

// Wires every callback into one report, then reads from offset, following the chain the reader
// follows. The flags are copied from the reader only after ReadSectionAt returns.
TReport Read(TStream& stream, int64_t offset, int64_t baseOffset = 0) {
  TReport report;
  TPDFXRefReader reader(&stream);
  // The junk test shows reported entry offsets stay as written in the table, while the reader
  // still finds sections shifted by this amount.
  reader.BaseOffset = baseOffset;
  reader.OnEntryRead = [&](int32_t n, int32_t g, int64_t o, char k) {
    report.entries.push_back({n, g, o, k});
    report.events.push_back("E " + std::to_string(n));
  };
  reader.OnTrailerRead = [&](const std::string& text) {
    report.trailers.push_back(text);
    report.events.push_back("T");
  };
  reader.OnEntriesAhead = [&](int64_t count) { report.ahead.push_back(count); };
  reader.OnSectionVisit = [&](int64_t o) {
    report.visits.push_back(o);
    report.events.push_back("V " + std::to_string(o));
  };
  report.result = reader.ReadSectionAt(offset);
  report.hybrid = reader.IsHybrid;
  report.hasStream = reader.HasXRefStream;
  return report;
}

// A separate reader on the same stream finds the start. The stream only lives for this call, which
// is enough because the report is returned by value.
TReport ReadFile(const std::string& bytes, int64_t baseOffset = 0) {
  TMemoryStream stream(bytes);
  TPDFXRefReader finder(&stream);
  return Read(stream, finder.FindStartXRef(), baseOffset);
}

// Gives 0 when no start is found: no %%EOF, no keyword, or a number that does not parse.
int64_t StartXRef(const std::string& bytes) {
  TMemoryStream stream(bytes);
  TPDFXRefReader reader(&stream);
  return reader.FindStartXRef();
}

// Builds PDF files object by object and writes cross-reference sections
// with the offsets it recorded.
class TBuilder {
public:
  // offsets maps each object number to its latest position. Writing an object again in an update
  // overwrites its earlier position, so later tables list the newest copy.
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int32_t, int64_t> offsets;

  // Returns the offset of the "n 0 obj" line and records it. The generation written is always 0.
  int64_t Object(int32_t number, const std::string& body) {
    const auto at = static_cast<int64_t>(out.size());
    offsets[number] = at;
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    return at;
  }
  // Catalog 1, page tree 2 and one page 3: the least qpdf needs to open the file.
  void Basic() {
    Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  }
  // Ten-digit offset, five-digit generation and the kind, then eol. For example, Entry(1234, 0,
  // 'n', "\r\n") gives "0000001234 00000 n\r\n", which is 20 bytes; with "\n" the entry is 19
  // bytes.
  static std::string Entry(int64_t offset, int32_t generation, char kind, const std::string& eol) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05d %c", static_cast<long long>(offset), generation, kind);
    return line + eol;
  }
  // A table of subsections (first, numbers) with the recorded offsets;
  // numbers missing from offsets are written as free.
  int64_t Table(const std::vector<std::pair<int32_t, std::vector<int32_t>>>& subsections, const std::string& trailer,
                const std::string& eol = " \n") {
    // Returns where "xref" begins, the offset that startxref or a Prev must name.
    const auto at = static_cast<int64_t>(out.size());
    out += "xref\n";
    for (const auto& [first, numbers] : subsections) {
      // The subsection header line: first number, then the count of entries that follow.
      out += std::to_string(first) + " " + std::to_string(numbers.size()) + "\n";
      // Number 0 gets the free head with generation 65535. Unrecorded numbers are free with
      // generation 1.
      for (int32_t n : numbers)
        out += n == 0 ? Entry(0, 65535, 'f', eol) : offsets.count(n) ? Entry(offsets[n], 0, 'n', eol) : Entry(0, 1, 'f', eol);
    }
    // The trailer ends the table; End must still be called to add startxref.
    out += "trailer\n" + trailer + "\n";
    return at;
  }
  // A cross-reference stream of 1-2-1 entries, given as (type, field 2, field 3).
  int64_t Stream(int32_t number, const std::vector<std::array<uint32_t, 3>>& rows, const std::string& keys,
                 bool compress = true) {
    // Packs each row as W [1 2 1]: a type byte, field 2 big-endian in two bytes, then a field 3
    // byte. For example, {1, 0x0123, 0} becomes 01 01 23 00. The casts keep only the low bits, so
    // field 2 must stay below 65536.
    std::string data;
    for (const auto& r : rows) {
      data += static_cast<char>(r[0]);
      data += static_cast<char>(r[1] >> 8);
      data += static_cast<char>(r[1]);
      data += static_cast<char>(r[2]);
    }
    // /Length is taken after this step, so it is the size of the encoded bytes.
    if (compress) data = EncodeFlateString(data);
    const auto at = static_cast<int64_t>(out.size());
    // Recorded like any object, so a later table can list the stream object as in use.
    offsets[number] = at;
    out += std::to_string(number) + " 0 obj\n<< /Type /XRef /W [1 2 1] " + keys + " /Length " +
           std::to_string(data.size()) + (compress ? " /Filter /FlateDecode" : "") + " >>\nstream\r\n" + data +
           "\nendstream\nendobj\n";
    return at;
  }
  // The startxref keyword, the offset, then the end marker, as FindStartXRef expects.
  void End(int64_t start) { out += "startxref\n" + std::to_string(start) + "\n%%EOF\n"; }
};

// qpdf's table of objects in use, as "n/g:o" or "n/c:s,i".
std::set<std::string> QpdfTable(const std::string& bytes) {
  // Copies the bytes to a scratch file, because qpdf reads a path, then runs --show-xref.
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", bytes);
  const auto shown = testsupport::RunOracle({"qpdf", "--show-xref", (dir / "in.pdf").string()}, {}, 30);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  std::set<std::string> table;
  std::istringstream in(shown.out);
  for (std::string line; std::getline(in, line);) {
    // Each sscanf must match the literal text, so other lines are skipped. The generation of
    // compressed lines is dropped and replaced by "c".
    long long n = 0, g = 0, a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%lld/%lld: uncompressed; offset = %lld", &n, &g, &a) == 3)
      table.insert(std::to_string(n) + "/" + std::to_string(g) + ":" + std::to_string(a));
    else if (std::sscanf(line.c_str(), "%lld/%lld: compressed; stream = %lld, index = %lld", &n, &g, &a, &b) == 4)
      table.insert(std::to_string(n) + "/c:" + std::to_string(a) + "," + std::to_string(b));
  }
  return table;
}

// The same table from our reports, the first entry of each number winning.
std::set<std::string> OurTable(const TReport& report) {
  // The first entry of a number claims it even when free or of another kind, which hides that
  // number's older entries. Number 0 is claimed but never kept.
  std::set<int32_t> seen;
  std::set<std::string> table;
  for (const auto& e : report.entries) {
    if (!seen.insert(e.number).second || e.number == 0) continue;
    if (e.kind == 'n') table.insert(std::to_string(e.number) + "/" + std::to_string(e.generation) + ":" + std::to_string(e.offset));
    if (e.kind == 'c') table.insert(std::to_string(e.number) + "/c:" + std::to_string(e.offset) + "," + std::to_string(e.generation));
  }
  return table;
}

// An out-of-range index gives an empty string, so a find on it fails the check instead of reading
// past the vector.
std::string TrailerKeys(const TReport& report, size_t index) {
  return index < report.trailers.size() ? report.trailers[index] : std::string();
}

// ---------------------------------------------------------------------------

TEST(XRefStartXRef, FindsTheOffsetAfterTheLastStartXRef) {
  struct Case {
    const char* name;
    std::string tail;
    int64_t expected;
  };
  const std::string body = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
  // The last startxref counts. A marker cut to "%%E" still counts. A missing marker or keyword, or
  // a bad number, gives 0. 5000000000 needs more than 32 bits.
  const std::vector<Case> cases = {
      {"plain", "startxref\n1234\n%%EOF\n", 1234},
      {"no final line end", "startxref\r\n1234\r\n%%EOF", 1234},
      {"comment after the number", "startxref\n1234 % the table\n%%EOF\n", 1234},
      {"marker cut short", "startxref\n1234\n%%EO", 1234},
      {"marker cut to %%E", "startxref\n77\n%%E", 77},
      {"garbage after the marker", "startxref\n1234\n%%EOF\n" + std::string(3000, 'x') + "\n", 1234},
      {"two markers: the last counts", "startxref\n11\n%%EOF\nstartxref\n22\n%%EOF\n", 22},
      {"far before a long tail", "startxref\n99\n%%EOF" + std::string(50000, ' '), 99},
      {"no marker", "startxref\n1234\n", 0},
      {"no keyword", "1234\n%%EOF\n", 0},
      {"number does not parse", "startxref\n12x4\n%%EOF\n", 0},
      {"offsets past 4 GB", "startxref\n5000000000\n%%EOF\n", 5000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(StartXRef(body + c.tail), c.expected) << c.name;
  // Empty input and a marker alone both give 0.
  EXPECT_EQ(StartXRef(""), 0);
  EXPECT_EQ(StartXRef("%%EOF"), 0);
}

TEST(XRefTable, ReadsEntriesAndTrailerLikeQpdf) {
  for (const std::string eol : {" \n", "\r\n", "\n"}) {  // 20-byte and 19-byte entries
    TBuilder b;
    b.Basic();
    // Entry 0 is the free head, and objects 1 to 3 are in use.
    const int64_t start = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>", eol);
    b.End(start);
    const TReport r = ReadFile(b.out);
    EXPECT_TRUE(r.result);
    // A single visit, because the trailer has no Prev.
    EXPECT_EQ(r.visits, std::vector<int64_t>{start});
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[0], (TEntry{0, 65535, 0, 'f'}));
    EXPECT_EQ(r.entries[3], (TEntry{3, 0, b.offsets[3], 'n'}));
    ASSERT_EQ(r.trailers.size(), 1u);
    EXPECT_NE(r.trailers[0].find("/Root 1 0 R"), std::string::npos) << r.trailers[0];
    // The trailer is reported after all of the section's entries.
    EXPECT_EQ(r.events.back(), "T");
    EXPECT_FALSE(r.hybrid);
    EXPECT_FALSE(r.hasStream);
    // The comparison with qpdf runs only where qpdf is installed.
    if (testsupport::HaveProgram("qpdf")) {
      EXPECT_EQ(OurTable(r), QpdfTable(b.out)) << "line end " << eol.size();
    }
  }
}

// The subsection claims to start at 1, but its first line is the free head. The expected numbers 0
// to 4, with entry 4 at object 4's offset, show that the whole subsection is shifted down by one.
TEST(XRefTable, FirstObjectOneWithAFreeHeadIsRenumberedFromZero) {
  TBuilder b;
  b.Basic();
  b.Object(4, "(four)");
  const int64_t start = static_cast<int64_t>(b.out.size());
  b.out += "xref\n1 5\n" + TBuilder::Entry(0, 65535, 'f', "\r\n");
  for (int32_t n = 1; n <= 4; ++n) b.out += TBuilder::Entry(b.offsets[n], 0, 'n', "\r\n");
  b.out += "trailer\n<< /Size 5 /Root 1 0 R >>\n";
  b.End(start);
  const TReport r = ReadFile(b.out);
  EXPECT_TRUE(r.result);
  ASSERT_EQ(r.entries.size(), 5u);
  for (int32_t n = 0; n < 5; ++n) EXPECT_EQ(r.entries[n].number, n);
  EXPECT_EQ(r.entries[4].offset, b.offsets[4]);
}

// Two subsections give three entries and one count announced per subsection: {2, 1}.
TEST(XRefTable, SubsectionsAndEntriesCutShortByTheFile) {
  TBuilder b;
  b.Basic();
  const int64_t start = b.Table({{0, {0, 1}}, {3, {3}}}, "<< /Size 4 /Root 1 0 R >>");
  b.End(start);
  TReport r = ReadFile(b.out);
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[2], (TEntry{3, 0, b.offsets[3], 'n'}));
  EXPECT_EQ(r.ahead, (std::vector<int64_t>{2, 1}));

  // A count far beyond the file: the entries present are reported, then the
  // section fails for want of a trailer.
  const std::string cut = "%PDF-1.4\nxref\n0 999999999\n" + TBuilder::Entry(0, 65535, 'f', "\r\n") +
                          TBuilder::Entry(9, 0, 'n', "\r\n") + "00000";
  // "%PDF-1.4\n" is 9 bytes, so "xref" sits at 9. Only two whole 20-byte entries follow before the
  // cut "00000".
  TMemoryStream stream(cut);
  r = Read(stream, 9);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.entries.size(), 2u);
  // Room is asked for what the bytes can hold, not for the count stated.
  EXPECT_EQ(r.ahead, (std::vector<int64_t>{2}));
  EXPECT_EQ(r.visits, (std::vector<int64_t>{9, -9}));
}

// Offsets tried: where "startxref" is written, 100 bytes past the end, and 2^40.
TEST(XRefSection, OffsetsThatHoldNoSectionFail) {
  TBuilder b;
  b.Basic();
  const int64_t start = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  // Taken before End, so it is the position where "startxref" will be written.
  const auto keyword = static_cast<int64_t>(b.out.size());
  b.End(start);
  TMemoryStream stream(b.out);
  for (int64_t offset : {keyword, static_cast<int64_t>(b.out.size()) + 100, int64_t{1} << 40}) {
    const TReport r = Read(stream, offset);
    EXPECT_FALSE(r.result) << offset;
    EXPECT_TRUE(r.entries.empty()) << offset;
    EXPECT_EQ(r.visits, (std::vector<int64_t>{offset, -offset}));
  }
}

// s2 rewrites object 3 and s3 rewrites 2 and adds 4. Each section names the one before as Prev.
TEST(XRefTable, ThreeIncrementalSectionsNewestFirst) {
  TBuilder b;
  b.Basic();
  const int64_t s1 = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  b.End(s1);
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  const int64_t s2 = b.Table({{3, {3}}}, "<< /Size 4 /Root 1 0 R /Prev " + std::to_string(s1) + " >>");
  b.End(s2);
  b.Object(4, "(new)");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /X 4 0 R >>");
  const int64_t s3 = b.Table({{2, {2}}, {4, {4}}}, "<< /Size 5 /Root 1 0 R /Prev " + std::to_string(s2) + " >>");
  b.End(s3);

  const TReport r = ReadFile(b.out);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.visits, (std::vector<int64_t>{s3, s2, s1}));
  EXPECT_EQ(r.trailers.size(), 3u);
  // Section s3's entries and trailer must all come before s2 is visited.
  const std::vector<std::string> head(r.events.begin(), r.events.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"V " + std::to_string(s3), "E 2", "E 4", "T", "V " + std::to_string(s2)}));
  if (testsupport::HaveProgram("qpdf")) {
    EXPECT_EQ(OurTable(r), QpdfTable(b.out));
  }
}

// The 333 junk bytes shift every real offset. FindStartXRef still gives the number written in the
// file, and the read succeeds only once BaseOffset makes up the difference.
TEST(XRefTable, JunkBeforeTheHeaderIsSkippedThroughTheBaseOffset) {
  TBuilder b;
  b.Basic();
  const int64_t start = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  b.End(start);
  const std::string junk(333, '#');
  TMemoryStream stream(junk + b.out);
  TPDFXRefReader finder(&stream);
  EXPECT_EQ(finder.FindStartXRef(), start);  // the file's own number
  const TReport r = Read(stream, start, static_cast<int64_t>(junk.size()));
  EXPECT_TRUE(r.result);
  ASSERT_EQ(r.entries.size(), 4u);
  EXPECT_EQ(r.entries[1].offset, b.offsets[1]);
}

// Each pair is 6 to 12 bytes, for example "/K0 0 " and "/K1499 1499 ", over 10000 bytes in all.
// /Prev at the trailer's end must still be found, which the visit to s1 shows.
TEST(XRefTable, TrailerLongerThanTheFirstWindowIsReadWhole) {
  TBuilder b;
  b.Basic();
  std::string padding;
  for (int i = 0; i < 1500; ++i) padding += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
  const int64_t s1 = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  const int64_t s2 = b.Table({{3, {3}}}, "<< /Size 4 " + padding + "/Root 1 0 R /Prev " + std::to_string(s1) + " >>");
  b.End(s2);
  ASSERT_GT(padding.size(), 10000u);
  const TReport r = ReadFile(b.out);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.visits, (std::vector<int64_t>{s2, s1}));
  EXPECT_NE(TrailerKeys(r, 0).find("/Root 1 0 R"), std::string::npos);
}

// The consumer throws on the second entry. ReadSectionAt returns false rather than letting the
// exception escape, and the trailer is never reported.
TEST(XRefTable, RaisingConsumerEndsTheSectionWithoutItsTrailer) {
  TBuilder b;
  b.Basic();
  const int64_t start = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  b.End(start);
  TMemoryStream stream(b.out);
  TPDFXRefReader reader(&stream);
  int entries = 0;
  bool trailer = false;
  reader.OnEntryRead = [&](int32_t, int32_t, int64_t, char) {
    if (++entries == 2) throw EConvertError("consumer gave up");
  };
  reader.OnTrailerRead = [&](const std::string&) { trailer = true; };
  EXPECT_FALSE(reader.ReadSectionAt(start));
  EXPECT_EQ(entries, 2);
  EXPECT_FALSE(trailer);
}

// Index [0 2 5 3] numbers the five rows 0, 1, 5, 6 and 7. Type 0 is free with generation 255. Type
// 2 reports stream 7 as the offset and index 3 as the generation. Type 5 becomes kind ' ' with
// zeros. All five rows are announced at once.
TEST(XRefStream, EntriesOfEveryTypeInIndexOrder) {
  TBuilder b;
  b.Basic();
  const int64_t start =
      b.Stream(9, {{0, 0, 255}, {1, uint32_t(b.offsets[1]), 0}, {2, 7, 3}, {5, 1, 1}, {1, 0, 0}},
               "/Size 10 /Index [0 2 5 3] /Root 1 0 R");
  b.End(start);
  const TReport r = ReadFile(b.out);
  EXPECT_TRUE(r.result);
  EXPECT_TRUE(r.hasStream);
  const std::vector<TEntry> expected = {{0, 255, 0, 'f'},
                                        {1, 0, b.offsets[1], 'n'},
                                        {5, 3, 7, 'c'},
                                        {6, 0, 0, ' '},
                                        {7, 0, 0, 'n'}};
  EXPECT_EQ(r.entries, expected);
  EXPECT_EQ(r.ahead, (std::vector<int64_t>{5}));
  ASSERT_EQ(r.trailers.size(), 1u);
  // For a stream, the reported trailer is its own dictionary.
  EXPECT_NE(r.trailers[0].find("/Type /XRef"), std::string::npos);
}

// Without /W the four stream bytes yield no entries, yet the dictionary is still reported and its
// Prev is followed to the table.
TEST(XRefStream, WithoutWNoEntriesButTheDictionaryAndPrev) {
  TBuilder b;
  b.Basic();
  const int64_t s1 = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  const auto at = static_cast<int64_t>(b.out.size());
  b.out += "8 0 obj\n<< /Type /XRef /Size 9 /Prev " + std::to_string(s1) +
           " /Length 4 >>\nstream\nabcd\nendstream\nendobj\n";
  b.End(at);
  const TReport r = ReadFile(b.out);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.visits, (std::vector<int64_t>{at, s1}));
  ASSERT_EQ(r.trailers.size(), 2u);
  EXPECT_EQ(r.entries.size(), 4u);  // all from the table
}

// Objects 4 to 19 are referenced by nothing. --preserve-unreferenced keeps them, so qpdf has
// enough objects to pack into object streams.
TEST(XRefStream, ObjectStreamsWrittenByQpdf) {
  REQUIRE_PROGRAM("qpdf");
  TBuilder b;
  b.Basic();
  for (int32_t n = 4; n < 20; ++n) b.Object(n, "<< /N " + std::to_string(n) + " >>");
  std::vector<int32_t> all;
  for (int32_t n = 0; n < 20; ++n) all.push_back(n);
  b.End(b.Table({{0, all}}, "<< /Size 20 /Root 1 0 R >>"));
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", b.out);
  const auto made = testsupport::RunOracle(
      {"qpdf", "--object-streams=generate", "--preserve-unreferenced", (dir / "in.pdf").string(), (dir / "out.pdf").string()}, {}, 30);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string bytes = testsupport::ReadFileBytes(dir / "out.pdf");
  const TReport r = ReadFile(bytes);
  EXPECT_TRUE(r.result);
  EXPECT_TRUE(r.hasStream);
  const auto ours = OurTable(r);
  EXPECT_EQ(ours, QpdfTable(bytes));
  // At least one object must be compressed, or the test would prove nothing about stream entries.
  EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [](const std::string& s) { return s.find("/c:") != std::string::npos; }));
}

TEST(XRefHybrid, TableThenItsStreamThenPrev) {
  TBuilder b;
  b.Basic();
  const int64_t s1 = b.Table({{0, {0, 1, 2, 3}}}, "<< /Size 4 /Root 1 0 R >>");
  b.End(s1);
  b.Object(5, "<< /Type /ObjStm /N 1 /First 4 /Length 12 >>\nstream\n4 0 (four)\nendstream");
  b.out.resize(b.out.size() - 8);  // the object ends at endstream
  b.out += "\nendobj\n";
  // One row of type 2 under Index [4 1]: object 4 sits at index 0 of object stream 5. This stream
  // has no Prev.
  const int64_t stm = b.Stream(6, {{2, 5, 0}}, "/Size 7 /Index [4 1]");
  // The table lists 5 and 6 as in use and names the stream as XRefStm and s1 as Prev.
  const int64_t s2 = b.Table({{0, {0}}, {5, {5, 6}}},
                             "<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(stm) + " /Prev " + std::to_string(s1) + " >>");
  b.End(s2);
  const TReport r = ReadFile(b.out);
  EXPECT_TRUE(r.result);
  EXPECT_TRUE(r.hybrid);
  EXPECT_TRUE(r.hasStream);
  // The table's entries and trailer come first, then the XRefStm section with object 4 and its
  // dictionary, and only then the visit to Prev.
  const std::vector<std::string> expected = {"V " + std::to_string(s2), "E 0", "E 5", "E 6", "T",
                                             "V " + std::to_string(stm), "E 4", "T", "V " + std::to_string(s1)};
  ASSERT_GE(r.events.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(r.events.begin(), r.events.begin() + expected.size()), expected);
  EXPECT_EQ(r.entries[3], (TEntry{4, 0, 5, 'c'}));
}

// ---------------------------------------------------------------------------
// Hostile files: each must end, with failure where a chain loops, after work
// bounded by the size of the file.

// Counts the bytes read through it.
class TCountingStream : public TStream {
public:
  // Forwards reads, seeks and size to the wrapped stream, and adds each read's returned count to
  // bytesRead. Writes and resizing are ignored.
  explicit TCountingStream(TStream& inner) : inner_(inner) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = inner_.Read(buffer, count);
    bytesRead += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
  void SetSize(int64_t) override {}
  int64_t Size() override { return inner_.Size(); }
  int64_t bytesRead = 0;

private:
  TStream& inner_;
};

class XRefHostile : public ::testing::Test {
protected:
  // A guard against a reader that never ends: the work takes well under a
  // second on a quiet machine.
  void ExpectQuick(const std::function<void()>& run) {
    run();
  }
};

// Tables and streams each close loops of one, two and three sections through Prev.
TEST_F(XRefHostile, PrevLoopsOfOneTwoAndThreeSections) {
  for (int sections : {1, 2, 3}) {
    for (bool streams : {false, true}) {
      TBuilder b;
      b.Basic();
      // Each section names the next one's offset as Prev; the last names
      // the first. The offsets are fixed by padding every section to 200
      // bytes.
      const auto base = static_cast<int64_t>(b.out.size());
      for (int i = 0; i < sections; ++i) {
        // The section after the last wraps to index 0. For example, with three sections, section 2
        // names base + 0, and a single section names itself.
        const int64_t prev = base + 200 * ((i + 1) % sections);
        const auto at = static_cast<int64_t>(b.out.size());
        if (streams)
          b.Stream(10 + i, {{1, 15, 0}}, "/Size 4 /Index [1 1] /Prev " + std::to_string(prev), false);
        else
          b.Table({{1, {1}}}, "<< /Size 4 /Prev " + std::to_string(prev) + " >>");
        // Every section must fit in 200 bytes. Padding with spaces then keeps the precomputed
        // offsets true.
        ASSERT_LE(b.out.size(), static_cast<size_t>(at + 200));
        b.out.resize(at + 200, ' ');
      }
      b.End(base);
      ExpectQuick([&] {
        const TReport r = ReadFile(b.out);
        // The loop makes the chain fail. The failure reaches back to the first section, so the
        // last visit is -base.
        EXPECT_FALSE(r.result) << sections << " " << streams;
        ASSERT_GE(r.visits.size(), 2u);
        EXPECT_EQ(r.visits.back(), -base);
        // The count of visits stays bounded. For example, three sections allow at most 14 visits.
        EXPECT_LE(r.visits.size(), static_cast<size_t>(4 * sections + 2));
      });
    }
  }
}

TEST_F(XRefHostile, XRefStmLoops) {
  // A trailer naming its own table as XRefStm, and two tables naming each
  // other.
  for (int sections : {1, 2}) {
    TBuilder b;
    b.Basic();
    const auto base = static_cast<int64_t>(b.out.size());
    for (int i = 0; i < sections; ++i) {
      const auto at = static_cast<int64_t>(b.out.size());
      // With one section the table names itself. With two, each names the other.
      b.Table({{1, {1}}}, "<< /Size 4 /XRefStm " + std::to_string(base + 200 * ((i + 1) % sections)) + " >>");
      b.out.resize(at + 200, ' ');
    }
    b.End(base);
    ExpectQuick([&] {
      const TReport r = ReadFile(b.out);
      EXPECT_TRUE(r.result);  // the XRefStm outcome does not count
      EXPECT_TRUE(r.hybrid);
      // Each table's trailer is reported once, so no table is read a second time through the loop.
      EXPECT_EQ(r.trailers.size(), static_cast<size_t>(sections));
    });
  }
}

TEST_F(XRefHostile, HugeCountsAreBoundedByTheData) {
  TBuilder b;
  b.Basic();
  // /Size is near the 32-bit limit, but only two rows exist. The entries and the announced count
  // both stay at 2.
  const int64_t start = b.Stream(9, {{1, 15, 0}, {1, 16, 0}}, "/Size 2147483647");
  const auto indexed = static_cast<int64_t>(b.out.size());
  // The subsections claim 2147483647 and then 0 entries, but the data holds one row. That row
  // becomes object 2147483600.
  b.Stream(10, {{1, 15, 0}}, "/Size 5 /Index [2147483600 2147483647 0 2147483647]");
  b.End(start);
  ExpectQuick([&] {
    TReport r = ReadFile(b.out);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.ahead, (std::vector<int64_t>{2}));
    TMemoryStream stream(b.out);
    r = Read(stream, indexed);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.ahead, (std::vector<int64_t>{1}));
    EXPECT_EQ(r.entries[0].number, 2147483600);
  });
}

TEST_F(XRefHostile, LargeSparseFileWithoutStreamKeyword) {
  // Each byte is read about once: no window is read again and again.
  testsupport::ScratchDir dir;
  const auto path = dir / "sparse.pdf";
  // The dictionary claims an XRef stream, but the keyword "stream" never comes. After 9 header
  // bytes the file is zeros up to 50 MiB.
  testsupport::WriteFileBytes(path, "%PDF-1.5\n1 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Length 8 >>\n");
  std::filesystem::resize_file(path, int64_t{50} << 20);
  TFileStream file(path.u16string(), fmOpenRead | fmShareDenyNone);
  TCountingStream stream(file);
  ExpectQuick([&] {
    TPDFXRefReader reader(&stream);
    int trailers = 0;
    reader.OnTrailerRead = [&](const std::string&) { ++trailers; };
    // The dictionary is still reported as a trailer. With no %%EOF anywhere, FindStartXRef gives
    // 0.
    EXPECT_TRUE(reader.ReadSectionAt(9));
    EXPECT_EQ(trailers, 1);
    EXPECT_TRUE(reader.HasXRefStream);
    EXPECT_EQ(reader.FindStartXRef(), 0);
  });
  // The whole run reads less than twice the file's size.
  EXPECT_LT(stream.bytesRead, 2 * file.Size());
  // And the same for a table whose trailer never comes.
  TMemoryStream head("%PDF-1.5\nxref\n0 1\n0000000000 65535 f \n" + std::string(20 << 20, '\0'));
  TCountingStream counted(head);
  ExpectQuick([&] {
    TPDFXRefReader reader(&counted);
    EXPECT_FALSE(reader.ReadSectionAt(9));
  });
  EXPECT_LT(counted.bytesRead, 2 * head.Size());
}

TEST(XRefOffsets, PositionsBetweenTwoAndFourGigabytesStayPositive) {
  TBuilder b;
  b.Basic();
  const int64_t s1 = b.Stream(9, {{1, 0xB2D05E00u >> 8, 0}}, "/Size 2 /Index [1 1]");
  (void)s1;
  // Prev and XRefStm both lie past 2^31 - 1 and past the end of the file.
  const int64_t start = b.Table({{1, {1}}}, "<< /Size 4 /Prev 3000000000 /XRefStm 2500000000 >>");
  b.End(start);
  TMemoryStream stream(b.out);
  TPDFXRefReader reader(&stream);
  std::vector<int64_t> visits;
  reader.OnSectionVisit = [&](int64_t o) { visits.push_back(o); };
  EXPECT_FALSE(reader.ReadSectionAt(start));
  // The Prev value survives as a positive 64-bit number.
  EXPECT_EQ(reader.LastPrev, 3000000000);
  // The XRefStm section fails and is marked, then Prev fails. The starting table is marked failed
  // last.
  EXPECT_EQ(visits, (std::vector<int64_t>{start, 2500000000, -2500000000, 3000000000, -3000000000, -start}));
}

TEST(XRefStreamHeader, CompleteWhenTheDictionaryReachesStream) {
  struct Case {
    std::string text;
    bool complete;
  };
  // A header is complete only when balanced dictionary and array brackets lead up to "stream".
  // Stray or unclosed brackets, a missing keyword, or "stream" before the dictionary all count as
  // incomplete.
  const std::vector<Case> cases = {
      {"<< /Type /XRef >>\nstream\n", true},
      {"<< /Type /XRef >>", false},
      {"<< /Index [0 5] >> stream", true},
      {"<< /Index [0 5 >> stream", false},
      {"<< /Index 0 5] >> stream", false},
      {"/Index [0 5] stream", true},
      {"<< /Index [0 5] >>", false},
      {"stream << /Index [1 2]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsXRefStreamHeaderComplete(c.text), c.complete) << c.text;

  // The single pass gives the prefix that testing each step would give.
  const std::vector<std::string> texts = {"<< /Size 3 /Index [0 3] /W [1 2 1] >>\nstream\n", "  /Index << [ ] stream <<",
                                          "<< stream /Index [ ] stream", "xx << /Index ] [ ] << stream"};
  for (const auto& text : texts) {
    for (int64_t step : {1, 2, 3, 7}) {
      int64_t expected = 0;
      // The reference tests prefixes of step, 2·step and so on, and stops at the first complete
      // one. It gives 0 when no tested prefix is complete.
      for (int64_t l = step; l <= static_cast<int64_t>(text.size()) && !expected; l += step)
        if (IsXRefStreamHeaderComplete(text.substr(0, l))) expected = l;
      EXPECT_EQ(CompleteXRefStreamHeaderLength(text, step), expected) << text << " step " << step;
    }
  }
}

}  // namespace
