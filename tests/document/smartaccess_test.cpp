// The fast reader on small files built here: opening (headers, shifted
// offsets, a table numbered one too high, broken chains), object texts,
// stream lengths that are wrong, object streams, and hostile references.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"
#include "smartaccess_test_files.h"

namespace {

using smarttest::Build;
using smarttest::FileSpec;

// Gives "nil" for null so that a missing object can be compared as text.
std::string Text(TPDFObject* obj) {
  if (!obj) return "nil";
  std::string s;
  obj->WriteToString(s);
  return s;
}

// "<no stream>" marks both a null object and an object that is not a stream.
std::string StreamData(TPDFObject* obj) {
  auto* stream = dynamic_cast<TPDFStream*>(obj);
  return stream ? stream->Data() : "<no stream>";
}

// Build lays out three objects with a cross-reference table. The file starts with the header, so
// HeaderOffset is 0 and nothing needs shifting.
TEST(SmartPDFReader, OpensPlainFilesAndReadsObjects) {
  FileSpec spec;
  spec.bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "(last)"};
  TMemoryStream file(Build(spec));
  TSmartPDFReader reader(&file);
  ASSERT_EQ(reader.OpenError, 0);
  EXPECT_EQ(reader.Version, "1.7");
  EXPECT_EQ(reader.HeaderOffset, 0);
  EXPECT_FALSE(reader.Shifted);
  EXPECT_FALSE(reader.Encrypted);
  EXPECT_EQ(reader.HighestObjectNumber(), 3);
  TPDFDictionary* root = reader.TrailerDictionary("Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->TypeName(), "Catalog");
  EXPECT_EQ(reader.TrailerReference("Root")->RefObjectNumber(), 1);
  EXPECT_EQ(reader.TrailerDictionary("Size"), nullptr);
  EXPECT_EQ(Text(reader.GetObject(1)), Text(root));
  EXPECT_EQ(Text(reader.LoadObjectInto(1, nullptr)), Text(root));
  // The last object runs to the end of the file.
  const std::string last = reader.GetObjectText(3);
  EXPECT_EQ(last.rfind("%%EOF\n"), last.size() - 6);
  EXPECT_EQ(Text(reader.GetObject(3)), "(last)");
  // Zero, a negative number, one past the highest (3) and one far beyond all give null.
  for (int32_t n : {0, -1, 4, 1000}) EXPECT_EQ(reader.GetObject(n), nullptr) << n;

  // An object read again reads as before and is parsed once, however few
  // objects the reader keeps at hand.
  reader.ObjectCacheSize = 2;
  // With room for only two objects, each round of 3, 1, 2 reads an object that has left the cache.
  // ObjectsParsed staying at 3 shows none of the nine reads parsed again.
  const std::vector<std::string> texts = {Text(reader.GetObject(1)), Text(reader.GetObject(2)), Text(reader.GetObject(3))};
  for (int round = 0; round < 3; ++round)
    for (int32_t n : {3, 1, 2}) EXPECT_EQ(Text(reader.GetObject(n)), texts[static_cast<size_t>(n - 1)]) << n;
  EXPECT_EQ(reader.ObjectsParsed(), 3u);
}

TEST(SmartPDFReader, HeadersAndOpenErrors) {
  FileSpec junk;
  junk.bodies = {"<< /Type /Catalog >>"};
  // 600 '#' plus a line end put the header at byte 601. With offsetsFromHeader, every table offset
  // is 601 short, so the reader must retry shifted.
  junk.junk = std::string(600, '#') + "\n";
  junk.offsetsFromHeader = true;
  TMemoryStream shiftedFile(Build(junk));
  TSmartPDFReader shifted(&shiftedFile);
  EXPECT_EQ(shifted.OpenError, 0);
  EXPECT_EQ(shifted.HeaderOffset, 601);
  EXPECT_TRUE(shifted.Shifted);
  EXPECT_EQ(Text(shifted.GetObject(1)), "<<\n/Type /Catalog\n>>\n");

  // Junk whose offsets count from the start of the file needs no shift.
  junk.offsetsFromHeader = false;
  TMemoryStream plainFile(Build(junk));
  TSmartPDFReader plain(&plainFile);
  EXPECT_EQ(plain.OpenError, 0);
  EXPECT_FALSE(plain.Shifted);
  EXPECT_EQ(Text(plain.GetObject(1)), "<<\n/Type /Catalog\n>>\n");

  // A PostScript-style header alone: version found, no shifted retry.
  FileSpec ps = junk;
  ps.junk = "";
  ps.header = "%!PS-Adobe-3.0 PDF-1.3\n";
  ps.offsetsFromHeader = true;
  TMemoryStream psFile(Build(ps));
  TSmartPDFReader psReader(&psFile);
  EXPECT_EQ(psReader.HeaderOffset, -1);
  EXPECT_EQ(psReader.Version, "1.3");
  EXPECT_FALSE(psReader.Shifted);

  // Error 1 covers a missing or unreadable header. A header after 1100 blanks counts as missing,
  // while 601 bytes of junk above was accepted. Error 2 covers a missing or unusable startxref.
  const struct {
    const char* name;
    std::string bytes;
    int error;
  } cases[] = {
      {"no header", "hello world\n", 1},
      {"empty", "", 1},
      {"header far in", std::string(1100, ' ') + Build([] {
         FileSpec one;
         one.bodies = {"1"};
         return one;
       }()), 1},
      {"version with two points", "%PDF-1.2.3\n", 1},
      {"no startxref", "%PDF-1.4\n1 0 obj 1 endobj\n", 2},
      {"startxref to nothing", "%PDF-1.4\nstartxref\n5\n%%EOF\n", 2},
  };
  // A failed open leaves no trailer and answers no object.
  for (const auto& c : cases) {
    TMemoryStream file(c.bytes);
    TSmartPDFReader reader(&file);
    EXPECT_EQ(reader.OpenError, c.error) << c.name;
    EXPECT_EQ(reader.Trailer, nullptr) << c.name;
    EXPECT_EQ(reader.GetObject(1), nullptr) << c.name;
  }
}

// firstNumber 1 makes the table start one number too high. The reader still maps object 1 to the
// catalog and records object number 2 on entry 2.
TEST(SmartPDFReader, TableNumberedOneTooHigh) {
  FileSpec spec;
  spec.bodies = {"<< /Type /Catalog >>", "(two)"};
  spec.firstNumber = 1;
  TMemoryStream file(Build(spec));
  TSmartPDFReader reader(&file);
  ASSERT_EQ(reader.OpenError, 0);
  EXPECT_EQ(Text(reader.GetObject(1)), "<<\n/Type /Catalog\n>>\n");
  EXPECT_EQ(Text(reader.GetObject(2)), "(two)");
  EXPECT_EQ(reader.Entries[2].ObjectNumber, 2);
}

// The /Prev offset 99999 lies past the end of the small file. The reader keeps the section it has
// already read and opens without error.
TEST(SmartPDFReader, BrokenPrevChainKeepsTheSectionsRead) {
  FileSpec spec;
  spec.bodies = {"<< /Type /Catalog >>"};
  spec.trailerExtra = " /Prev 99999";
  TMemoryStream file(Build(spec));
  TSmartPDFReader reader(&file);
  EXPECT_EQ(reader.OpenError, 0);
  ASSERT_NE(reader.Trailer, nullptr);
  EXPECT_EQ(Text(reader.GetObject(1)), "<<\n/Type /Catalog\n>>\n");
}

// Where /Length is wrong, negative or missing from the file, the data runs up to endstream,
// including the line end before it, as "HELLOWORLD\n" and "HELLO\n" show. With no line end after
// "stream", no length, or a length that points at the stream itself, no stream is made.
TEST(SmartPDFReader, StreamLengthsThatAreWrong) {
  const struct {
    const char* name;
    std::string body;
    std::string data;
  } cases[] = {
      {"right", "<< /Length 5 >>\nstream\nHELLO\nendstream", "HELLO"},
      {"right, CR LF", "<< /Length 5 >>\nstream\r\nHELLO\r\nendstream", "HELLO"},
      {"one too long, ends on the n", "<< /Length 6 >>\nstream\nHELLOendstream", "HELLO"},
      {"five too short", "<< /Length 5 >>\nstream\nHELLOWORLD\nendstream", "HELLOWORLD\n"},
      {"far too long", "<< /Length 500 >>\nstream\nHELLO\nendstream", "HELLO\n"},
      {"negative", "<< /Length -3 >>\nstream\nHELLO\nendstream", "HELLO\n"},
      {"blanks after the keyword", "<< /Length 5 >>\nstream \t\nHELLO\nendstream", "HELLO"},
      {"by reference", "<< /Length 2 0 R >>\nstream\nHELLO\nendstream", "HELLO"},
      {"no line end", "<< /Length 5 >>\nstreamHELLO\nendstream", "<no stream>"},
      {"no length", "<< >>\nstream\nHELLO\nendstream", "<no stream>"},
      {"length refers to itself", "<< /Length 1 0 R >>\nstream\nHELLO\nendstream", "<no stream>"},
  };
  for (const auto& c : cases) {
    FileSpec spec;
    // Object 2 is the integer 5, used by the "by reference" case. The "length refers to itself"
    // case names object 1, the stream being read.
    spec.bodies = {c.body, "5"};
    TMemoryStream file(Build(spec));
    TSmartPDFReader reader(&file);
    ASSERT_EQ(reader.OpenError, 0) << c.name;
    EXPECT_EQ(StreamData(reader.GetObject(1)), c.data) << c.name;
  }
}

// A file with a cross-reference stream (fields 1, 2, 1 bytes wide) whose
// entries are given directly: (type, field 2, field 3) for objects 0 on.
std::string BuildWithXRefStream(const std::vector<std::string>& bodies,
                                const std::vector<std::array<int, 3>>& entries) {
  std::string out = "%PDF-1.7\n";
  std::vector<int64_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(static_cast<int64_t>(out.size()));
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const int64_t xref = static_cast<int64_t>(out.size());
  const int xrefNumber = static_cast<int>(entries.size());
  std::string data;
  for (const auto& e : entries) {
    // A negative field 2 of -k stands for the offset of body k. For example, -1 gives offsets[0],
    // where object 1 begins.
    int field2 = e[1] < 0 ? static_cast<int>(offsets.at(static_cast<size_t>(-e[1] - 1))) : e[1];
    if (e[0] == 9) field2 = static_cast<int>(xref);  // the stream itself
    // Each entry is four bytes: the type, field 2 high byte then low byte, and field 3. This
    // matches /W [1 2 1]. Type 9 is written as type 1 pointing at the stream's own offset.
    data += static_cast<char>(e[0] == 9 ? 1 : e[0]);
    data += static_cast<char>((field2 >> 8) & 0xFF);
    data += static_cast<char>(field2 & 0xFF);
    data += static_cast<char>(e[2]);
  }
  out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(entries.size()) +
         " /W [1 2 1] /Root 1 0 R /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(SmartPDFReader, ObjectsInObjectStreams) {
  // Object 2 is an object stream holding 3 and 4; 5 says it is in stream 2
  // at index 0, where 3 stands; 6 and 7 are object streams inside each other.
  const std::string objects = "3 0 4 3 (a) (bb)";
  const std::string objStm = "<< /Type /ObjStm /N 2 /First 8 /Length " + std::to_string(objects.size()) +
                             " >>\nstream\n" + objects + "\nendstream";
  const std::string bodies[] = {"<< /Type /Catalog >>", objStm};
  // Entry 3 is stream 2 at index 0, and entry 4 is index 1. Entry 5 repeats index 0, and entries 6
  // and 7 name each other as their stream. Entry 8 asks for index 5 of a stream with /N 2.
  std::string file = BuildWithXRefStream({bodies[0], bodies[1]},
                                         {{{0, 0, 255}},
                                          {{1, -1, 0}},
                                          {{1, -2, 0}},
                                          {{2, 2, 0}},
                                          {{2, 2, 1}},
                                          {{2, 2, 0}},
                                          {{2, 7, 0}},
                                          {{2, 6, 0}},
                                          {{2, 2, 5}},
                                          {{9, 0, 0}}});
  TMemoryStream stream(file);
  TSmartPDFReader reader(&stream);
  ASSERT_EQ(reader.OpenError, 0);
  EXPECT_TRUE(reader.HasXRefStream);
  EXPECT_TRUE(reader.IsCompressed(3));
  EXPECT_FALSE(reader.IsCompressed(1));
  EXPECT_EQ(Text(reader.GetObject(3)), "(a)");
  EXPECT_EQ(Text(reader.GetObject(4)), "(bb)");
  EXPECT_EQ(reader.GetObject(5), nullptr);  // the header names object 3
  EXPECT_EQ(reader.GetObject(6), nullptr);  // streams inside each other
  EXPECT_EQ(reader.GetObject(8), nullptr);  // index beyond N
  // Only object stream 2 was decoded and kept, since the other lookups end before decoding any
  // stream.
  EXPECT_EQ(reader.StreamCacheNumbers, (std::vector<int32_t>{2}));
}

TEST(SmartPDFReader, HostileCrossReferenceData) {
  // A subsection far up the number range: its entries are passed over.
  std::string huge = "%PDF-1.4\n1 0 obj\n(x)\nendobj\n";
  const size_t xref = huge.size();
  // The second subsection claims object 2000000000. Growing the table to hold it would be huge, so
  // Entries must stay within 65537.
  huge += "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n2000000000 1\n0000000009 00000 n \n";
  huge += "trailer\n<< /Size 2 >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TMemoryStream hugeFile(huge);
  TSmartPDFReader reader(&hugeFile);
  EXPECT_EQ(reader.OpenError, 0);
  EXPECT_LE(reader.Entries.size(), 65537u);
  EXPECT_EQ(Text(reader.GetObject(1)), "(x)");

  // An entry beyond the end of the file stands at offset 0, where nothing
  // can be read.
  FileSpec spec;
  spec.bodies = {"(one)"};
  std::string beyond = Build(spec);
  // Offset 9 is object 1, just after the nine-byte "%PDF-1.7\n" header. Replacing it with 99999999
  // points past the end of the file.
  beyond.replace(beyond.find("0000000009 00000 n"), 10, "0099999999");
  TMemoryStream beyondFile(beyond);
  TSmartPDFReader beyondReader(&beyondFile);
  EXPECT_EQ(beyondReader.OpenError, 0);
  EXPECT_EQ(beyondReader.Entries[1].Offset, 0);
  EXPECT_EQ(beyondReader.GetObject(1), nullptr);
}

}  // namespace
