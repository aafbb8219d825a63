// Indirect objects: headers found near a wrong offset, keywords followed
// directly by an object, stream data with right and wrong lengths, objects
// of object streams, new objects and the written form.
#include <gtest/gtest.h>


#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryStructure.h"
#include "document_test_helpers.h"

using namespace doctest;

namespace {

std::vector<std::string> With(std::vector<std::string> extra) {
  std::vector<std::string> objects = MinimalObjects();
  objects.insert(objects.end(), extra.begin(), extra.end());
  return objects;
}

}  // namespace

TEST(DocumentObjects, HeaderIsFoundWithinSixBytesOfItsOffset) {
  // Object 3 is "3 0 obj" followed by a dictionary; its offset is moved.
  struct Case {
    long shift;
    const char* expected;
  } cases[] = {
      {0, "<<\n/K 99\n>>"},  {-6, "<<\n/K 99\n>>"}, {-1, "<<\n/K 99\n>>"},
      {2, "<<\n/K 99\n>>"},  {5, "<<\n/K 99\n>>"},
      // Beyond the six bytes the header the raw scan finds for the number
      // is taken, as other readers do.
      {12, "<<\n/K 99\n>>"}, {100000, "<<\n/K 99\n>>"}, {-100000, "<<\n/K 99\n>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    TPDFDocument doc;
    const std::string bytes =
        MakePdf(With({Obj(3, "<< /K 99 /R [4 0 R 5 0 R] >>")}), "", "%PDF-1.4\n", {{3, c.shift}}).bytes;
    ASSERT_EQ(Load(doc, bytes), 0);
    TPDFObject* obj = doc.LookupIndirectObject(3);
    ASSERT_NE(obj, nullptr);
    const std::string text = Text(obj);
    EXPECT_EQ(text.substr(0, text.find("\n/R")), c.expected == std::string("null") ? "null" : "<<\n/K 99");
    EXPECT_TRUE(obj->IsIndirect());
    EXPECT_EQ(obj->ObjectNumber(), 3);
  }
}

TEST(DocumentObjects, KeywordMayBeFollowedDirectlyByAnObject) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"3 0 obj<< /A 1 >>endobj\n", "<<\n/A 1\n>>"},
      {"3 0 obj[1 2]endobj\n", "[ 1 2 ]"},
      {"3 0 obj(abc)endobj\n", "(abc)"},
      {"3 0 obj/Name endobj\n", "/Name"},
      {"3 0 obj\r\n  42\r\nendobj\n", "42"},
      {"3 0 objx 42 endobj\n", "null"},
      // The table names another generation: the header in the file wins.
      {"3 1 obj 42 endobj\n", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(With({c.text})).bytes), 0);
    EXPECT_EQ(Text(doc.LookupIndirectObject(3)), c.expected);
  }
}

TEST(DocumentObjects, StreamDataFollowsLengthOrTheNextEndstream) {
  const std::string data = "0123456789abcdefghij";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    const char* expected;  // the data, or "dict" for a bare dictionary
  } cases[] = {
      {"right length", {Obj(3, "<< /Length 20 >>\nstream\n" + data + "\nendstream")}, "0123456789abcdefghij"},
      {"CR LF after the keyword", {Obj(3, "<< /Length 20 >>stream \r\n" + data + "\r\nendstream")}, "0123456789abcdefghij"},
      {"length 10 too small", {Obj(3, "<< /Length 10 >>\nstream\n" + data + "\r\nendstream")}, "0123456789abcdefghij"},
      {"length too large", {Obj(3, "<< /Length 30 >>\nstream\n" + data + "\nendstream"), Obj(4, "(x)")},
       "0123456789abcdefghij"},
      // Without "endstream" before "endobj" the data runs to "endobj".
      {"length past endobj without endstream",
       {Obj(3, "<< /Length 200 >>\nstream\n" + data), StreamObj(4, "", "other")}, "0123456789abcdefghij"},
      {"damaged endstream", {Obj(3, "<< /Length 20 >>\nstream\n" + data + "\nendstre\xA7m")},
       "0123456789abcdefghij\nendstre\xA7m"},
      {"no length and no endstream", {Obj(3, "<< >>\nstream\n" + data + "\r\n")}, "0123456789abcdefghij"},
      {"endstream without stream", {Obj(3, "<< /Length 3 >>\nendstream")}, "dict"},
      {"indirect length", {Obj(3, "<< /Length 4 0 R >>\nstream\n" + data + "\nendstream"), Obj(4, "20")},
       "0123456789abcdefghij"},
      // Without a usable Length the data still runs to "endstream".
      {"indirect length to nothing", {Obj(3, "<< /Length 9 0 R >>\nstream\n" + data + "\nendstream")},
       "0123456789abcdefghij"},
      {"length not a number", {Obj(3, "<< /Length /X >>\nstream\n" + data + "\nendstream")},
       "0123456789abcdefghij"},
      {"no length", {Obj(3, "<< >>\nstream\n" + data + "\nendstream")}, "0123456789abcdefghij"},
      {"no line end after stream", {Obj(3, "<< /Length 20 >>\nstream" + data + "\nendstream")}, "dict"},
      {"the word endstream inside the data", {Obj(3, "<< /Length 24 >>\nstream\nabc\nendstream\n0123456789\nendstream")},
       "abc\nendstream\n0123456789"},
      {"length running into the next object",
       {Obj(3, "<< /Length 64 >>\nstream\nabc\nendstream"), StreamObj(4, "", "0123456789")}, "abc"},
      {"stream keyword after endobj", {Obj(3, "<< /Length 3 >>"), StreamObj(4, "", "xyz")}, "dict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(With(c.objects)).bytes), 0);
    TPDFObject* obj = doc.LookupIndirectObject(3);
    ASSERT_NE(obj, nullptr);
    if (std::string(c.expected) == "dict") {
      EXPECT_EQ(obj->KindTag(), 'D');
      continue;
    }
    ASSERT_EQ(obj->KindTag(), 'S');
    auto* stream = static_cast<TPDFStream*>(obj);
    EXPECT_EQ(stream->Data(), c.expected);
    EXPECT_EQ(stream->Dictionary()->IntegerValue("Length", -1), static_cast<int32_t>(stream->Data().size()));
    EXPECT_FALSE(obj->IsChanged());
  }
}

namespace {

// A document whose object 3 is an uncompressed object stream with the given
// dictionary entries and data, and whose entries for the given (number,
// stream, index) triples are added as compressed ones.
void LoadWithObjectStream(TPDFDocument& doc, const std::string& dict, const std::string& data,
                          const std::vector<std::array<int32_t, 3>>& compressed, std::vector<std::string> extra = {}) {
  std::vector<std::string> objects = With({StreamObj(3, "/Type /ObjStm " + dict, data)});
  objects.insert(objects.end(), extra.begin(), extra.end());
  ASSERT_EQ(Load(doc, MakePdf(objects).bytes), 0);
  for (const auto& [number, stream, index] : compressed) {
    auto entry = std::make_unique<TPDFIndObj>(&doc);
    entry->ObjectNumber = number;
    entry->Compressed = true;
    entry->StreamNumber = stream;
    entry->StreamIndex = index;
    doc.IndObjs.push_back(std::move(entry));
  }
  doc.RebuildObjectIndex();
}

}  // namespace

TEST(DocumentObjects, ObjectsOfObjectStreams) {
  const std::string header = "10 0 11 6 12 12 ";
  const std::string body = "(ten) [1 2] << /Twelve 12 >> trailing";
  TPDFDocument doc;
  LoadWithObjectStream(doc, "/N 3 /First " + std::to_string(header.size()), header + body,
                       {{10, 3, 0}, {11, 3, 1}, {12, 3, 2}, {13, 3, 1}, {14, 3, 7}, {15, 3, -1}, {16, 99, 0}});
  struct Case {
    int32_t number;
    const char* expected;
  } cases[] = {
      {10, "(ten)"},
      {11, "[ 1 2 ]"},
      {12, "<<\n/Twelve 12\n>>"},  // the last object runs to the end of the data
      {13, "null"},                // the header names 11 at this index
      {14, "null"},                // index past N
      {15, "null"},
      {16, "null"},                // no such object stream
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TPDFObject* obj = doc.LookupIndirectObject(c.number);
    EXPECT_EQ(Text(obj), c.expected);
    EXPECT_EQ(obj->ObjectNumber(), c.number);
  }
  EXPECT_EQ(doc.ObjectStreams.size(), 1u);
  EXPECT_EQ(doc.GetObjectText(doc.FindIndObj(11)), "11 0 obj\r[1 2] ");
}

TEST(DocumentObjects, AnObjectStreamOfAnotherTypeIsReadWhenItHasTheEntriesOfOne) {
  for (const auto& [dict, expected] : {std::pair{"/Type /Potato /N 1 /First 5", "(x)"},
                                       std::pair{"/Type /Potato /First 5", "null"},
                                       std::pair{"/Type /Potato /N 1", "null"}}) {
    TPDFDocument doc;
    LoadWithObjectStream(doc, dict, "10 0 (x)", {{10, 3, 0}});
    EXPECT_EQ(Text(doc.LookupIndirectObject(10)), expected) << dict;
  }
}

TEST(DocumentObjects, ObjectsReadUncachedStayUnloaded) {
  // 4 a dictionary pointing at 5, 5 a number, 6 a stream, 7 a dictionary
  // loaded before; 10 and 11 objects of the object stream 3.
  const std::string header = "10 0 11 15 ";
  const std::string body = "<< /Ten 5 0 R >> (eleven)";
  TPDFDocument doc;
  LoadWithObjectStream(doc, "/N 2 /First " + std::to_string(header.size()), header + body, {{10, 3, 0}, {11, 3, 1}},
                       {Obj(4, "<< /Type /Annot /Next 5 0 R >>"), Obj(5, "42"), StreamObj(6, "", "data"),
                        Obj(7, "<< /Seven 7 >>")});
  TPDFObject* loaded = doc.LookupIndirectObject(7);
  struct Case {
    int32_t number;
    const char* expected;  // "<nil>": left to the ordinary load
    bool kept;             // the document holds the object afterwards
  } cases[] = {
      {4, "<<\n/Type /Annot\n/Next 5 0 R\n>>", false},
      {10, "<<\n/Ten 5 0 R\n>>", false},
      {6, "<nil>", false},  // a stream
      {11, "<nil>", false},  // not a dictionary
      {7, "<<\n/Seven 7\n>>", true},
      {99, "<nil>", false},  // no such object
  };
  TPDFStructure scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TPDFObject* obj = doc.ReadObjectUncached(c.number, scratch);
    EXPECT_EQ(Text(obj), c.expected);
    TPDFIndObj* entry = doc.FindIndObj(c.number);
    EXPECT_EQ(entry != nullptr && entry->Loaded, c.kept);
    if (obj == nullptr) continue;
    EXPECT_EQ(obj->ObjectNumber(), c.number);
    EXPECT_EQ(obj->Owner(), c.kept ? doc.Store.get() : &scratch);
    if (c.kept) {
      EXPECT_EQ(obj, loaded);
    }
    // References inside resolve to the document's objects.
    if (TPDFObject* next = static_cast<TPDFDictionary*>(obj)->FindValue("Next", false)) {
      EXPECT_EQ(Text(static_cast<TPDFIndRef*>(next)->Resolve()), "42");
    }
  }
  // Encrypted strings need the object's key: an encrypted document reads
  // its objects the ordinary way.
  doc.Encryption.Encrypted = true;
  EXPECT_EQ(doc.ReadObjectUncached(4, scratch), nullptr);
}

TEST(DocumentObjects, HostileObjectStreamsGiveNullObjects) {
  struct Case {
    const char* name;
    std::string dict, data;
  } cases[] = {
      {"huge N", "/N 2000000000 /First 5", "10 0 (x)"},
      {"huge First", "/N 1 /First 2000000000", "10 0 (x)"},
      {"negative First", "/N 1 /First -5", "10 0 (x)"},
      {"offset beyond the data", "/N 1 /First 5", "10 99999999 (x)"},
      {"negative offset", "/N 1 /First 5", "10 -999 (x)"},
      {"header not numbers", "/N 1 /First 5", "/A /B (x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    LoadWithObjectStream(doc, c.dict, c.data, {{10, 3, 0}});
    TPDFObject* obj = doc.LookupIndirectObject(10);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->KindTag(), '0');
  }
}

TEST(DocumentObjects, LoopsAndLongChainsEndInBoundedTime) {
  {
    // Objects 10 and 11 each claim to lie in the other's object stream, and
    // object 12 in itself.
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(MinimalObjects()).bytes), 0);
    for (auto [number, stream] : {std::pair{10, 11}, std::pair{11, 10}, std::pair{12, 12}}) {
      auto entry = std::make_unique<TPDFIndObj>(&doc);
      entry->ObjectNumber = number;
      entry->Compressed = true;
      entry->StreamNumber = stream;
      doc.IndObjs.push_back(std::move(entry));
    }
    doc.RebuildObjectIndex();
    for (int32_t n : {10, 11, 12}) EXPECT_EQ(Text(doc.LookupIndirectObject(n)), "null");
  }
  {
    // Every stream's Length refers to the next stream, 3000 deep, and the
    // last one to the first.
    std::vector<std::string> objects = MinimalObjects();
    const int count = 3000;
    for (int n = 3; n < 3 + count; ++n)
      objects.push_back(Obj(n, "<< /Length " + std::to_string(n + 1 == 3 + count ? 3 : n + 1) +
                                   " 0 R >>\nstream\nabc\nendstream"));
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(objects).bytes), 0);
    TPDFObject* first = doc.LookupIndirectObject(3);
    ASSERT_NE(first, nullptr);
    // A Length beyond reach counts as missing: the data runs to
    // "endstream".
    ASSERT_EQ(first->KindTag(), 'S');
    EXPECT_EQ(static_cast<TPDFStream*>(first)->Data(), "abc");
    for (int n = 3; n < 3 + count; ++n) ASSERT_NE(doc.LookupIndirectObject(n), nullptr);
  }
  {
    // Arrays nested far beyond the parser's limit.
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(With({Obj(3, std::string(100000, '[') + std::string(100000, ']'))})).bytes), 0);
    EXPECT_EQ(Text(doc.LookupIndirectObject(3)), "null");
  }
}

TEST(DocumentObjects, NewObjectsTakeTheNextNumberAndRaiseSize) {
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf(With({Obj(41, "(last)")})).bytes), 0);
  TPDFDictionary* dict = doc.Store->NewDictionary();
  TPDFIndRef* ref = doc.MakeIndirect(dict);
  EXPECT_EQ(Text(ref), "42 0 R");
  EXPECT_EQ(doc.Trailer->IntegerValue("Size", 0), 43);
  EXPECT_EQ(ref->Resolve(), dict);
  EXPECT_EQ(doc.FindIndObj(42)->Serialize(), "42 0 obj\n<<\n>>\nendobj\n");
  EXPECT_EQ(doc.FindIndObj(41)->Serialize(), "41 0 obj\n(last)\nendobj\n");

  int32_t number = 0, generation = -1;
  doc.Store->OnNewObject(nullptr, number, doc.Store->NewNumeric(5), generation);
  EXPECT_EQ(number, 43);
  EXPECT_EQ(generation, 0);
  EXPECT_EQ(Text(doc.LookupIndirectObject(43)), "5");

  // Numbers below the file's Size may be named by references that find no
  // object: a new object never takes them. A Size far beyond the objects is
  // not followed.
  for (const auto& [size, expected] : {std::pair{60, 60}, std::pair{100000, 42}}) {
    TPDFDocument sized;
    ASSERT_EQ(Load(sized, MakePdf(With({Obj(41, "(last)")}), "/Size " + std::to_string(size)).bytes), 0);
    EXPECT_EQ(sized.MakeIndirect(sized.Store->NewNull())->RefObjectNumber(), expected) << size;
    EXPECT_EQ(sized.Trailer->IntegerValue("Size", 0), expected + 1);
  }
}

TEST(DocumentObjects, ObjectsThatNeverEndCostTimeInProportionToTheFile) {
  // 20000 objects each of which runs on to the end of the file: parsing
  // every one from its offset to the end would take quadratic time.
  for (const char* body : {"(", "[ 1 0 R", "<< /A [", "<< /Length 5 >> stream\nabc"}) {
    SCOPED_TRACE(body);
    std::string bytes = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj 2 0 obj << /Type /Pages >> endobj\n";
    for (int n = 3; n < 20003; ++n) bytes += " " + std::to_string(n) + " 0 obj " + body + "\n";
    bytes += "trailer << /Root 1 0 R >>\n";
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, bytes), 0);
    EXPECT_TRUE(doc.Rebuilt);
    for (const auto& entry : doc.IndObjs) ASSERT_NE(entry->GetObject(), nullptr);
    EXPECT_LT(doc.Store->Count(), 2000000);
  }
}

TEST(DocumentObjects, ObjectsTheTableLeavesOutAreFoundInTheFile) {
  // Object 4 is in the file but not in the table; object 5 is listed free
  // by a later section and stays away.
  std::vector<std::string> objects = With({Obj(3, "[4 0 R 5 0 R]")});
  PdfFile file = MakePdf(objects);
  std::string bytes = file.bytes.substr(0, file.xref) + Obj(4, "(four)") + Obj(5, "(five)") + Obj(6, "(six)");
  const size_t xref = bytes.size();
  const std::string table = file.bytes.substr(file.xref);
  bytes += table.substr(0, table.find("trailer")) + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  const size_t update = bytes.size();
  bytes += "xref\n5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(xref) +
           " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, bytes), 0);
  EXPECT_FALSE(doc.Rebuilt);
  EXPECT_EQ(Text(doc.LookupIndirectObject(4)), "(four)");
  EXPECT_EQ(doc.LookupIndirectObject(5), nullptr);
  // A save writes what the scan found even where no reference led yet, and
  // not what a later section freed.
  TMemoryStream saved;
  ASSERT_TRUE(doc.SaveToStream(saved));
  EXPECT_NE(saved.DataString().find("(six)"), std::string::npos);
  EXPECT_EQ(saved.DataString().find("(five)"), std::string::npos);
}

TEST(DocumentObjects, NewObjectsStayClearOfObjectsTheTableLeavesOut) {
  // The table lists objects 1 to 3; objects 4 and 6 are in the file
  // without entries. A new object takes a number above all of them once
  // the raw scan has seen them or the trailer's Size counts them; a Size
  // larger than the file could hold counts for nothing.
  struct Case {
    const char* size;
    bool scanFirst;
    int expected;
  } cases[] = {
      {"4", true, 7}, {"7", false, 7}, {"9", false, 9}, {"2000000000", false, 4}, {"-5", false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    PdfFile file = MakePdf(With({Obj(3, "[4 0 R 6 0 R]")}));
    std::string bytes = file.bytes.substr(0, file.xref) + Obj(4, "(four)") + Obj(6, "(six)");
    const size_t xref = bytes.size();
    const std::string table = file.bytes.substr(file.xref);
    bytes += table.substr(0, table.find("trailer")) + "trailer\n<< /Size " + c.size +
             " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, bytes), 0);
    if (c.scanFirst) {
      EXPECT_EQ(Text(doc.LookupIndirectObject(4)), "(four)");
    }
    TPDFIndRef* ref = doc.MakeIndirect(doc.Store->NewString("new", false));
    EXPECT_EQ(ref->RefObjectNumber(), c.expected);
    if (c.expected > 6) {
      EXPECT_EQ(Text(doc.LookupIndirectObject(4)), "(four)");
      EXPECT_EQ(Text(doc.LookupIndirectObject(6)), "(six)");
    }
    EXPECT_EQ(Text(doc.LookupIndirectObject(c.expected)), "(new)");
  }
}
