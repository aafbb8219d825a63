// Loading whole documents: header forms, bytes before the header, tables
// that must be rebuilt or renumbered, incremental updates and linearization.
#include <gtest/gtest.h>

#include <cstdio>

#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryStructure.h"
#include "document_test_helpers.h"

using namespace doctest;

TEST(DocumentLoad, HeaderFormsDecideResultAndVersion) {
  struct Case {
    const char* name;
    std::string header;
    int32_t result;
    const char* version;
  } cases[] = {
      {"plain", "%PDF-1.4\n", 0, "1.4"},
      {"PostScript line naming PDF", "%!PS-Adobe-3.0 PDF-1.3\n", 0, "1.3"},
      {"non-digit after header", "%PDF-x\n", 0, ""},
      {"two dots are no version", "%PDF-1.4.5\n", 0, "1.4"},
      // Without a header the file is read all the same when its structure
      // is found, as other readers do.
      {"no header", "%XYZ-1.4\n", 0, "1.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, MakePdf(MinimalObjects(), "", c.header).bytes), c.result);
    if (c.result == 0) {
      EXPECT_EQ(doc.Version, c.version);
      EXPECT_EQ(doc.GetPagesRoot()->TypeName(), "Pages");
    }
  }
}

TEST(DocumentLoad, BytesBeforeTheHeaderAreCutOff) {
  // Offsets count from the header. A short prefix leaves the header within
  // reach and the objects are found again; a long one hides the header and
  // the second attempt without the prefix succeeds.
  for (size_t junk : {size_t{100}, size_t{3000}}) {
    SCOPED_TRACE(junk);
    TPDFDocument doc;
    const std::string bytes = std::string(junk, 'j') + MakePdf(MinimalObjects()).bytes;
    ASSERT_EQ(Load(doc, bytes), 0);
    EXPECT_EQ(Text(doc.LookupIndirectObject(2)).substr(0, 2), "<<");
    EXPECT_EQ(doc.GetPagesRoot()->TypeName(), "Pages");
  }
}

TEST(DocumentLoad, FailuresLeaveTheDocumentCleared) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no header and nothing of a PDF file", "hello world, no objects here"},
      {"header only", "%PDF-1.7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, c.bytes), 2);
    EXPECT_TRUE(doc.IndObjs.empty());
    EXPECT_TRUE(doc.FileData.empty());
    EXPECT_FALSE(doc.Rebuilt);
  }
}

// Six or more entries all at offset 0 make a table unreadable and it is
// rebuilt; with fewer, the objects are found in the file one by one.
TEST(DocumentLoad, TablesWithEveryEntryAtZeroAreRebuiltOrRepaired) {
  for (int count : {5, 6}) {
    SCOPED_TRACE(count);
    std::vector<std::string> objects = MinimalObjects();
    std::map<int, long> shift;
    for (int n = 3; n <= count; ++n) objects.push_back(Obj(n, "(s" + std::to_string(n) + ")"));
    PdfFile file = MakePdf(objects);
    for (auto& [number, offset] : file.offsets) shift[number] = -static_cast<long>(offset);
    file = MakePdf(objects, "", "%PDF-1.4\n", shift);
    TPDFDocument doc;
    doc.FileData = file.bytes;
    ASSERT_TRUE(doc.ReadHeader());
    ASSERT_TRUE(doc.ReadCrossReference());
    EXPECT_EQ(doc.Rebuilt, count == 6);
    EXPECT_EQ(Text(doc.LookupIndirectObject(3)), "(s3)");
  }
}

TEST(DocumentLoad, FirstSubsectionStartingAtOneIsRenumbered) {
  // The table was written for "0 4" but says "1 4": its free head entry
  // stands for object 1 and every object is reported one too high.
  PdfFile file = MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>"),
                          Obj(3, "(three)")});
  const size_t at = file.bytes.find("xref\n0 4\n");
  ASSERT_NE(at, std::string::npos);
  file.bytes.replace(at, 9, "xref\n1 4\n");
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, file.bytes), 0);
  EXPECT_FALSE(doc.Rebuilt);
  EXPECT_EQ(Text(doc.LookupIndirectObject(3)), "(three)");
  EXPECT_EQ(doc.LookupIndirectObject(4), nullptr);
}

// The entries of a long table are made only when their objects are asked
// for, whether the file holds its objects in the order of their numbers or
// the other way round; every object is found where the table says, also
// where an entry's fields carry spaces, and walking the whole list makes
// every entry with the length up to the next object.
TEST(DocumentLoad, EntriesOfALongTableAreMadeWhenReached) {
  constexpr int kObjects = 3000;
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "objects written last to first" : "objects written in order");
    std::vector<std::string> objects = MinimalObjects();
    for (int i = 0; i < kObjects; ++i) {
      const int number = reversed ? 2 + kObjects - i : 3 + i;
      objects.push_back(Obj(number, "(" + std::to_string(number) + ")"));
    }
    PdfFile file = MakePdf(objects);
    // Object 3's generation written with a leading space instead of a zero.
    const size_t entry = file.xref + std::string("xref\n0 3003\n").size() + 3 * 20;
    ASSERT_EQ(file.bytes.compare(entry + 11, 5, "00000"), 0);
    file.bytes[entry + 11] = ' ';
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, file.bytes), 0);
    EXPECT_FALSE(doc.Rebuilt);
    ASSERT_EQ(doc.IndObjs.size(), static_cast<size_t>(kObjects + 2));
    EXPECT_LT(doc.ListedIndObjs.size(), 10u);
    for (int number = 3; number < 3 + kObjects; number += 7)
      EXPECT_EQ(Text(doc.LookupIndirectObject(number)), "(" + std::to_string(number) + ")");
    EXPECT_EQ(Text(doc.LookupIndirectObject(3)), "(3)");
    int64_t previous = -1;
    for (const auto& listed : doc.IndObjs) {
      ASSERT_GT(listed->Offset, previous);
      previous = listed->Offset;
      const std::string_view text(file.bytes.data() + listed->Offset, 
                                  static_cast<size_t>(listed->ListedLength > 0 ? listed->ListedLength : listed->Length));
      EXPECT_EQ(text.substr(0, text.find(" 0 obj")), std::to_string(listed->ObjectNumber));
      EXPECT_EQ(text.substr(text.size() - 7), "endobj\n");
    }
    EXPECT_EQ(doc.ListedIndObjs.size(), doc.IndObjs.size());
  }
}

// An object ends where the next entry or section begins; of two entries at
// one offset each ends at the key after the pair, and an entry with a
// negative generation gives no object but still marks an end.
TEST(DocumentLoad, ListedObjectsEndAtTheNextOffset) {
  std::vector<std::string> objects = MinimalObjects();
  for (int number : {3, 4, 5}) objects.push_back(Obj(number, "(" + std::to_string(number) + ")"));
  PdfFile file = MakePdf(objects);
  const size_t table = file.xref + std::string("xref\n0 6\n").size();
  char offset[11];
  std::snprintf(offset, sizeof offset, "%010zu", file.offsets[3]);
  file.bytes.replace(table + 4 * 20, 10, offset);  // object 4 listed where object 3 stands
  file.bytes.replace(table + 5 * 20 + 11, 5, "-0001");  // object 5: a negative generation
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, file.bytes), 0);
  ASSERT_EQ(doc.IndObjs.size(), 4u);
  const int64_t three = static_cast<int64_t>(file.offsets[3]);
  const int64_t five = static_cast<int64_t>(file.offsets[5]);
  for (const auto& listed : doc.IndObjs) {
    if (listed->ObjectNumber < 3) continue;
    SCOPED_TRACE(listed->ObjectNumber);
    EXPECT_EQ(listed->Offset, three);
    EXPECT_EQ(listed->Length, five - three);
  }
  EXPECT_EQ(doc.IndObjs.back()->ObjectNumber, 4);
  EXPECT_EQ(doc.LookupIndirectObject(5), nullptr);
}

TEST(DocumentLoad, NewestUpdateOfAnObjectWins) {
  std::vector<std::string> objects = MinimalObjects();
  objects.push_back(Obj(7, "(first)"));
  PdfFile base = MakePdf(objects);
  std::string bytes = base.bytes;
  const size_t offset = bytes.size();
  bytes += Obj(7, "(second)");
  const size_t xref = bytes.size();
  char line[40];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  bytes += "xref\n7 1\n" + std::string(line) + "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(base.xref) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, bytes), 0);
  EXPECT_EQ(Text(doc.LookupIndirectObject(7)), "(second)");
  EXPECT_EQ(doc.Trailer->FindValue("Prev", false), nullptr);
  EXPECT_EQ(doc.SectionOffsets.size(), 2u);
}

TEST(DocumentLoad, DamagedTablesAreRebuiltByTheRawScan) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no startxref", MakePdf(MinimalObjects()).bytes.substr(0, MakePdf(MinimalObjects()).xref) +
                           "trailer\n<< /Root 1 0 R /Size 3 /Prev 5 >>\n%%EOF\n"},
      {"startxref past the end", [] {
         std::string b = MakePdf(MinimalObjects()).bytes;
         b.replace(b.rfind("startxref\n") + 10, b.rfind("\n%%EOF") - b.rfind("startxref\n") - 10, "999999");
         return b;
       }()},
      {"garbage table", [] {
         std::string b = MakePdf(MinimalObjects()).bytes;
         const size_t x = b.find("xref\n");
         b.replace(x + 5, 10, "garbage!!!");
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, c.bytes), 0);
    EXPECT_TRUE(doc.Rebuilt);
    EXPECT_EQ(doc.GetPagesRoot()->TypeName(), "Pages");
    // The trailer found by the scan points at no other section.
    EXPECT_EQ(doc.Trailer->FindValue("Prev", false), nullptr);
  }
}

TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
  std::vector<std::string> objects = {Obj(3, "<< /Linearized 1 /L 999 /O 1 >>")};
  for (const std::string& o : MinimalObjects()) objects.push_back(o);
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf(objects).bytes), 0);
  EXPECT_TRUE(doc.Linearized);
  EXPECT_EQ(Text(doc.LookupIndirectObject(3)), "<<\n>>");

  TPDFDocument plain;
  ASSERT_EQ(Load(plain, MakePdf(MinimalObjects()).bytes), 0);
  EXPECT_FALSE(plain.Linearized);
}

TEST(DocumentLoad, CatalogIsCreatedWhenRootIsMissing) {
  TPDFDocument doc;
  doc.FileData = MakePdf(MinimalObjects()).bytes;
  ASSERT_TRUE(doc.ReadHeader());
  ASSERT_TRUE(doc.ReadCrossReference());
  doc.Trailer->RemoveKey("Root");
  TPDFDictionary* catalog = doc.GetCatalog();
  EXPECT_EQ(catalog->Count(), 0);
  EXPECT_EQ(Text(doc.Trailer->FindValue("Root", false)), "3 0 R");
  EXPECT_EQ(doc.GetCatalog(), catalog);
}

TEST(DocumentLoad, PagesRootOfAnotherTypeFallsBackToTheLastPagesDictionary) {
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Page >>"),
                               Obj(3, "<< /Type /Pages /Count 0 /Kids [] /Mark 3 >>"),
                               Obj(4, "<< /Type /Pages /Count 0 /Kids [] /Mark 4 >>")})
                           .bytes),
            0);
  EXPECT_EQ(doc.PagesRoot->IntegerValue("Mark", 0), 4);
}

TEST(DocumentLoad, FreeEntryOfANewerSectionHidesOlderOnes) {
  std::vector<std::string> objects = MinimalObjects();
  objects.push_back(Obj(7, "(old)"));
  PdfFile base = MakePdf(objects);
  std::string bytes = base.bytes;
  const size_t xref = bytes.size();
  bytes += "xref\n7 1\n0000000000 00001 f \ntrailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(base.xref) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, bytes), 0);
  EXPECT_EQ(doc.FindIndObj(7), nullptr);
  EXPECT_FALSE(doc.Rebuilt);
}

TEST(DocumentLoad, TablesThatPointNowhereAreRebuilt) {
  // Two entries only, both in use but off by more than the header search
  // reaches: the table reads, yet neither catalog nor pages are there.
  // The catalog is looked for before anything else: when even the raw scan
  // finds none where the table points, the table is rebuilt.
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf(MinimalObjects(), "", "%PDF-1.4\n", {{1, 25}, {2, 25}}).bytes), 0);
  EXPECT_EQ(doc.GetPagesRoot()->TypeName(), "Pages");
}

TEST(DocumentLoad, RebuildFindsTrailerCatalogAndObjectStreams) {
  const std::string header = "%PDF-1.5\n";
  const std::string catalog = Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::string pagesInStream = "2 0 << /Type /Pages /Kids [] /Count 0 /Mark 9 >>";
  const std::string objStm = StreamObj(5, "/Type /ObjStm /N 1 /First 4", pagesInStream);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      // No "trailer" keyword: the cross-reference stream's dictionary names
      // the root; the pages root lies in an object stream.
      {"xref stream dictionary", header + catalog + objStm +
                                     StreamObj(6, "/Type /XRef /Size 7 /Root 1 0 R /W [1 2 1]", "garbage") +
                                     "startxref\n99999\n%%EOF\n"},
      // Neither trailer nor cross-reference stream: the catalog is found.
      {"catalog only", header + catalog + objStm + "%%EOF\n"},
      // A cross-reference stream whose header the scan cannot read (its
      // number is a long run of zeros) and whose stream keyword is damaged,
      // pointed at by the last "startxref" of a file without an end marker:
      // its dictionary names the root, a catalog without a type.
      {"startxref to an unreadable xref stream", [&] {
         std::string bytes = header + Obj(1, "<< /Pages 2 0 R >>") + objStm;
         const size_t at = bytes.size();
         bytes += std::string(40, '0') + "6 0 obj<</Type/XRef/Size 7/W[1 2 1]/Root 1 0 R>>stream";
         bytes += std::string(1, '\0') + "000\nendobj\nstartxref\n" + std::to_string(at) + "\n0";
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, c.bytes), 0) << doc.LoadError;
    EXPECT_TRUE(doc.Rebuilt);
    EXPECT_EQ(doc.PagesRoot->IntegerValue("Mark", 0), 9);
  }
}

TEST(DocumentLoad, RebuildTakesTheLastHeaderOfANumber) {
  // Without a usable table the update written last wins, whatever the order
  // of numbers and generations.
  std::string bytes = MakePdf(MinimalObjects()).bytes;
  bytes = bytes.substr(0, bytes.find("xref\n"));
  bytes += Obj(7, "(first)") + "7 0 obj\n(second)\nendobj\n" + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, bytes), 0);
  EXPECT_TRUE(doc.Rebuilt);
  EXPECT_EQ(Text(doc.LookupIndirectObject(7)), "(second)");
}

TEST(DocumentLoad, PagesRootIsTheNodeWithoutParent) {
  // The catalog names no pages: of the /Pages dictionaries the one without
  // /Parent is the root, though another comes after it.
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog >>"),
                               Obj(3, "<< /Type /Pages /Count 1 /Kids [4 0 R] /Mark 3 >>"),
                               Obj(4, "<< /Type /Pages /Parent 3 0 R /Count 1 /Kids [5 0 R] /Mark 4 >>"),
                               Obj(5, "<< /Type /Page /Parent 4 0 R >>")})
                           .bytes),
            0);
  EXPECT_EQ(doc.PagesRoot->IntegerValue("Mark", 0), 3);
  EXPECT_EQ(doc.PageTree->PageCount(), 1);
}

TEST(DocumentLoad, RefusalsSayWhy) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t result;
    const char* reason;
  } cases[] = {
      {"no header", "hello world", 2, "No PDF header"},
      {"unsupported handler",
       MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>"),
                Obj(3, "<< /Filter /Other /V 1 /R 2 >>")},
               "/Encrypt 3 0 R /ID [<00><00>]")
           .bytes,
       2, "Unsupported security handler or crypt filter: /Filter /Other /V 1 /R 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, c.bytes), c.result);
    EXPECT_NE(doc.LoadError.find(c.reason), std::string::npos) << doc.LoadError;
  }
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf(MinimalObjects()).bytes), 0);
  EXPECT_TRUE(doc.LoadError.empty());
}

TEST(DocumentLoad, WithoutAPageTreeThePagesOfTheFileAreGathered) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    int32_t pages;
  } cases[] = {
      {"catalog without pages",
       {Obj(1, "<< /Type /Catalog >>"), Obj(3, "<< /Type /Page /MediaBox [0 0 50 60] >>"),
        Obj(4, "<< /Type /Page /MediaBox [0 0 70 80] >>")},
       2},
      {"pages root no dictionary", {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "[1 2]")}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(c.objects).bytes), 0) << doc.LoadError;
    EXPECT_EQ(doc.PageTree->PageCount(), c.pages);
    if (c.pages > 0) {
      doc.PageTree->SelectPage(2);
      EXPECT_DOUBLE_EQ(doc.PageTree->PageWidth(), 70);
    }
  }
}
