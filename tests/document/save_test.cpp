// New documents and saving, checked byte by byte where the layout is fixed
// and by qpdf and pdfinfo reading what was written.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "CorvanPDFLibraryPageTree.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

using namespace doctest;

namespace {

// Builds or loads documents, saves them through TPDFDocument, and checks the written bytes
// directly where the layout is fixed or by handing them to qpdf, pdfinfo and pdftotext. Saved is
// the common path: it writes the whole document to a memory stream and returns the bytes, so a
// test can save twice and compare. QpdfChecks and RunOn write those bytes to a scratch file first,
// since the outside programs read files. The cases cover a new document, free entries, object
// streams, encryption, failed saves, duplicate numbers and damaged page trees.
std::string Saved(TPDFDocument& doc) {
  TMemoryStream stream;
  EXPECT_TRUE(doc.SaveToStream(stream));
  return stream.DataString();
}

// qpdf --check of bytes written to a file; the output when it fails.
::testing::AssertionResult QpdfChecks(const std::string& bytes, const std::string& password = "") {
  // Returning an AssertionResult lets EXPECT_TRUE print qpdf's exit code and output when the check
  // fails.
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "out.pdf", bytes);
  std::vector<std::string> argv = {"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back((dir / "out.pdf").string());
  const auto result = testsupport::RunOracle(argv);
  // Exit code 0 means qpdf found neither errors nor warnings.
  if (result.exitCode == 0) return ::testing::AssertionSuccess();
  // Numbers without an object (free in the file read, or an object stream's
  // own) are written as used entries at offset 0, which qpdf warns about.
  if (result.exitCode == 3) {
    bool onlyOffsetZero = true;
    std::string all = result.out + result.err;
    // Each WARNING up to its newline is examined, and one without "object has offset 0" rejects
    // the run; for a last line with no newline, find gives npos and substr takes the rest.
    for (size_t at = all.find("WARNING"); at != std::string::npos; at = all.find("WARNING", at + 1))
      if (all.substr(at, all.find('\n', at) - at).find("object has offset 0") == std::string::npos) onlyOffsetZero = false;
    if (onlyOffsetZero) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "qpdf --check: " << result.exitCode << "\n" << result.out << result.err;
}

// argv is a copy so the file path can be appended last; only standard output comes back, not the
// exit code.
std::string RunOn(const std::string& bytes, std::vector<std::string> argv) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", bytes);
  argv.push_back((dir / "in.pdf").string());
  return testsupport::RunOracle(argv).out;
}

}  // namespace

TEST(DocumentSave, NewDocumentIsAMinimalOnePageFile) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  TPDFDocument doc;
  EXPECT_EQ(doc.NewDocument(), 1);
  ASSERT_NE(doc.PageTree, nullptr);
  EXPECT_EQ(doc.PageTree->PageCount(), 1);
  EXPECT_EQ(doc.PageTree->SelectedPageNumber(), 1);
  const std::string bytes = Saved(doc);

  // The second line holds four bytes above 127, the usual mark of a binary file, and object 1
  // follows it directly.
  const std::string head = std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") + "1 0 obj\n<<\n/Type /Pages\n";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  // Pages, Page, Catalog and Info in that order, then the content stream the
  // selection of page 1 made; a table of one free and five used entries.
  size_t at = 0;
  // Each part is searched from where the previous one ended, so the list fixes the order of the
  // parts as well as their text; object 5 is only located.
  for (const char* part : {"1 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\nendobj\n",
                           "2 0 obj\n<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n"
                           "/CropBox [ 0 0 612 792 ]\n/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n",
                           "3 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n>>\nendobj\n", "4 0 obj\n<<\n>>\nendobj\n",
                           "5 0 obj\n", "\nxref\n0 6\n0000000000 65535 f \n"}) {
    const size_t found = bytes.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << bytes;
    // After the loop, at stands just past object 0's free entry, where the five used entries
    // begin.
    at = found + std::strlen(part);
  }
  // table is the offset of the "xref" keyword, which startxref at the end must name.
  const size_t table = at - std::strlen("xref\n0 6\n0000000000 65535 f \n");
  // Every entry is 20 bytes, ten offset digits, a blank, five generation digits, " n " and a
  // newline, so at steps by 20.
  for (int line = 0; line < 5; ++line, at += 20) {
    const std::string entry = bytes.substr(at, 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n") << entry;
    EXPECT_EQ(entry.find_first_not_of("0123456789"), 10u) << entry;
    // Each offset points at its object.
    const size_t offset = std::stoul(entry.substr(0, 10));
    // Entry i, counting from 1, must point at "i 0 obj\n"; object 1 sits at offset 15, just after
    // the 9-byte version line and the 6-byte binary line.
    EXPECT_EQ(bytes.substr(offset, 8), std::to_string(line + 1) + " 0 obj\n");
  }
  // /ID holds two 32-character strings; the first is read back and the second must repeat it.
  const std::string trailer = "trailer\n<<\n/Size 6\n/Root 3 0 R\n/Info 4 0 R\n/ID [ <";
  ASSERT_EQ(bytes.substr(at, trailer.size()), trailer);
  at += trailer.size();
  const std::string id = bytes.substr(at, 32);
  // The remainder must be exactly the rest of the trailer, startxref naming table, and %%EOF with
  // a newline.
  EXPECT_EQ(bytes.substr(at + 32), "> <" + id + "> ]\n>>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
  EXPECT_TRUE(QpdfChecks(bytes));
  const std::string info = RunOn(bytes, {"pdfinfo", "-box"});
  // pdfinfo pads each field name with blanks to align its values, hence the run of blanks.
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:     1.4"), std::string::npos) << info;
}

TEST(DocumentSave, LoadedFilesAreWrittenWhole) {
  REQUIRE_PROGRAM("qpdf");
  struct Case {
    const char* name;
    std::string header;
    std::vector<std::string> objects;
    std::string trailer;
    std::string expectedVersion;
    std::vector<std::string> tableLines;  // expected lines of the written table
  };
  // Objects 1, 2, 3 and 6 exist, so the table needs the seven numbers 0 to 6, with 4 and 5 free.
  const std::vector<Case> cases = {
      {"version 1.7 and a free entry in the middle",
       "%PDF-1.7\n",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R >>"), StreamObj(6, "/LC /Vorq", "")},
       "",
       "%PDF-1.7\n",
       {"0000000000 00000 f \n", "0000000000 00000 f \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(c.objects, c.trailer, c.header).bytes), 0);
    const std::string bytes = Saved(doc);
    EXPECT_EQ(bytes.substr(0, c.expectedVersion.size()), c.expectedVersion);
    const size_t xref = bytes.rfind("\nxref\n");
    ASSERT_NE(xref, std::string::npos);
    // Objects 4 and 5 have no object and are written as free entries: no
    // entry in use points at offset 0.
    const std::string table = bytes.substr(xref);
    // Object 0 heads the free list with generation 65535 in a single subsection of all seven
    // numbers.
    EXPECT_NE(table.find("0 7\n0000000000 65535 f \n"), std::string::npos) << table;
    for (const std::string& line : c.tableLines) EXPECT_NE(table.find(line), std::string::npos) << table;
    EXPECT_EQ(table.find("0000000000 00000 n"), std::string::npos) << table;
    // No XRefStm entry: the copy carries a plain table only, not a hybrid one.
    EXPECT_EQ(table.find("XRefStm"), std::string::npos);
    // The written file reads back with the same page.
    TPDFDocument again;
    ASSERT_EQ(Load(again, bytes), 0);
    EXPECT_EQ(again.PageTree->PageCount(), 1);
    // The width comes from the MediaBox [0 0 10 10] of the only page.
    EXPECT_DOUBLE_EQ(again.PageTree->PageWidth(), 10);
  }
}

TEST(DocumentSave, ObjectStreamsAreWrittenAsPlainObjects) {
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(
      dir / "plain.pdf",
      MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
               Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>"),
               StreamObj(4, "", "BT /F1 12 Tf 10 10 Td (Hello) Tj ET")},
              "/Info << /Title (Packed) >>")
          .bytes);
  // qpdf packs the plain file's objects into object streams to give the load a file with
  // compressed entries.
  const auto packed = testsupport::RunOracle({"qpdf", "--object-streams=generate", "--qdf", "--",
                                              (dir / "plain.pdf").string(), (dir / "packed.pdf").string()});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const auto packedView = testsupport::RunOracle({"qpdf", "--show-xref", (dir / "packed.pdf").string()});
  // The test means something only if qpdf really made compressed entries, which --show-xref lists
  // as ": compressed".
  ASSERT_NE(packedView.out.find(": compressed"), std::string::npos) << packedView.out;

  TPDFDocument doc;
  ASSERT_EQ(Load(doc, testsupport::ReadFileBytes(dir / "packed.pdf")), 0);
  const std::string bytes = Saved(doc);
  // No /ObjStm in the copy shows every object was written out on its own.
  EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
  EXPECT_TRUE(QpdfChecks(bytes));
  const std::string xref = RunOn(bytes, {"qpdf", "--show-xref"});
  EXPECT_EQ(xref.find(": compressed"), std::string::npos) << xref;
  EXPECT_NE(RunOn(bytes, {"qpdf", "--show-pages"}).find("page 1"), std::string::npos);
  // Saving twice gives the same bytes for an unencrypted file.
  EXPECT_EQ(Saved(doc), bytes);
}

TEST(DocumentSave, EncryptedFilesAreWrittenEncryptedAgain) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftotext");
  testsupport::ScratchDir dir;
  const std::string content = "BT /F1 24 Tf 20 50 Td (Secret words) Tj ET";
  testsupport::WriteFileBytes(
      dir / "plain.pdf",
      MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
               Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
                      "/Resources << /Font << /F1 5 0 R >> >> >>"),
               StreamObj(4, "", content), Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
               Obj(6, "<< /Title (Hidden title) >>")},
              "/Info 6 0 R")
          .bytes);
  struct Case {
    const char* name;
    std::vector<std::string> encrypt;
    bool aes;
  };
  const std::vector<Case> cases = {
      {"RC4 128", {"128", "--use-aes=n"}, false},
      {"AES 128", {"128", "--use-aes=y"}, true},
      {"AES 256", {"256"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // --allow-weak-crypto lets qpdf write RC4 for the first case; "user" and "owner" are the user
    // and owner passwords.
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner"};
    argv.insert(argv.end(), c.encrypt.begin(), c.encrypt.end());
    argv.insert(argv.end(), {"--", (dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
    const auto made = testsupport::RunOracle(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    TPDFDocument doc;
    // The document is opened with the user password.
    ASSERT_EQ(Load(doc, testsupport::ReadFileBytes(dir / "enc.pdf"), u"user"), 0);
    const std::string first = Saved(doc);
    const std::string second = Saved(doc);
    // The content's words must not appear as plain text in the saved bytes.
    EXPECT_EQ(first.find("Secret"), std::string::npos);
    // qpdf must accept the copy under either password.
    for (const char* password : {"user", "owner"}) EXPECT_TRUE(QpdfChecks(first, password));
    testsupport::WriteFileBytes(dir / "saved.pdf", first);
    const auto words =
        testsupport::RunOracle({"pdftotext", "-upw", "user", (dir / "saved.pdf").string(), "-"});
    EXPECT_NE(words.out.find("Secret words"), std::string::npos) << words.out << words.err;
    // The same object order both times; AES strings get new vectors.
    auto numbers = [](const std::string& bytes) {
      std::vector<std::string> list;
      for (size_t at = bytes.find(" 0 obj\n"); at != std::string::npos; at = bytes.find(" 0 obj\n", at + 1)) {
        size_t start = at;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
        list.push_back(bytes.substr(start, at - start));
      }
      return list;
    };
    EXPECT_EQ(numbers(first), numbers(second));
    // RC4 draws no random vector, so its two saves must match byte for byte.
    if (c.aes)
      EXPECT_NE(first, second);
    else
      EXPECT_EQ(first, second);
    // Loaded again, it opens with both passwords and shows the same title.
    for (const std::u16string& password : {std::u16string(u"user"), std::u16string(u"owner")}) {
      TPDFDocument again;
      ASSERT_EQ(Load(again, first, password), 0);
      EXPECT_EQ(again.GetInfoText("Title"), u"Hidden title");
      // The content follows the stream that saves the graphics state for
      // new content.
      ASSERT_GE(again.PageTree->ContentStreams().size(), 2u);
      std::string data;
      // Decode yields the stream's data after decryption and filters, which must equal the content
      // written before encryption.
      again.PageTree->ContentStreams()[1]->Decode(data);
      EXPECT_EQ(data, content);
    }
  }
}

TEST(DocumentSave, SaveToFileReportsFailure) {
  TPDFDocument doc;
  doc.NewDocument();
  // A folder that does not exist makes SaveToFile return false.
  EXPECT_FALSE(doc.SaveToFile(u"/nonexistent-folder/out.pdf"));
  testsupport::ScratchDir dir;
  const std::string path = (dir / "out.pdf").string();
  ASSERT_TRUE(doc.SaveToFile(std::u16string(path.begin(), path.end())));
  // Saving to a file and to a stream must give the same bytes.
  EXPECT_EQ(testsupport::ReadFileBytes(path), Saved(doc));
}

TEST(DocumentSave, AVersionThatIsNoneIsWrittenAsOneFour) {
  for (const char* header : {"%PDF-x\n", "%PDF-1%\n", "%PDF-1.6\n"}) {
    SCOPED_TRACE(header);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(MinimalObjects(), "", header).bytes), 0);
    // Only a readable version is kept; "x" and "1%" are none and become 1.4, compared over the 9
    // bytes of "%PDF-1.4\n".
    const std::string expected = std::string(header) == "%PDF-1.6\n" ? "%PDF-1.6\n" : "%PDF-1.4\n";
    EXPECT_EQ(Saved(doc).substr(0, 9), expected);
  }
}

TEST(DocumentSave, AFailedSaveLeavesTheOldFileAsItWas) {
  testsupport::ScratchDir dir;
  const std::string path = (dir / "out.pdf").string();
  const std::u16string name(path.begin(), path.end());
  testsupport::WriteFileBytes(path, "the old file");
  TPDFDocument doc;
  doc.NewDocument();
  // A number no table can hold makes the save fail part way.
  TPDFIndObj* info = doc.IndObjs[3].get();
  const int32_t number = info->ObjectNumber;
  info->ObjectNumber = 9000000;
  doc.RebuildObjectIndex();
  EXPECT_FALSE(doc.SaveToFile(name));
  // The old file's bytes must survive the failed save unchanged.
  EXPECT_EQ(testsupport::ReadFileBytes(path), "the old file");
  // Nothing is left behind beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
  // With the number restored, the same document must save over the old file.
  info->ObjectNumber = number;
  doc.RebuildObjectIndex();
  ASSERT_TRUE(doc.SaveToFile(name));
  EXPECT_EQ(testsupport::ReadFileBytes(path), Saved(doc));
}

TEST(DocumentSave, ObjectStreamsAndMissingNumbersAreWrittenAsFreeEntries) {
  REQUIRE_PROGRAM("qpdf");
  // Objects 2 and 3 live in object stream 5; number 4 has no object. The
  // copy lists every number in use at its object and the others as free.
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >> ";
  // The stream's header pairs number and offset from /First: object 2 at 0, object 3 at
  // pages.size(), which ends with a blank separating the two objects.
  const std::string inStream = "2 0 3 " + std::to_string(pages.size()) + "\n" + pages +
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";
  // /First is the position of the first '<', where object 2 begins after the header.
  const std::string first = std::to_string(inStream.find('<'));
  std::string bytes = "%PDF-1.5\n";
  const size_t o1 = bytes.size();
  bytes += Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const size_t o5 = bytes.size();
  bytes += StreamObj(5, "/Type /ObjStm /N 2 /First " + first, inStream);
  const size_t o6 = bytes.size();
  std::string rows;
  // Each row is 1, 2 and 1 bytes to match /W [1 2 1]: type, the second field big-endian in 16
  // bits, and the third field; offsets must therefore stay below 65536.
  auto row = [&](int type, size_t field2, int field3) {
    rows += static_cast<char>(type);
    rows += static_cast<char>((field2 >> 8) & 0xFF);
    rows += static_cast<char>(field2 & 0xFF);
    rows += static_cast<char>(field3);
  };
  // Rows for numbers 0 to 6: 0 free, 1 at o1, 2 and 3 as items 0 and 1 of stream 5, 4 free, 5 and
  // 6 at their offsets.
  row(0, 0, 0);
  row(1, o1, 0);
  row(2, 5, 0);
  row(2, 5, 1);
  row(0, 0, 0);
  row(1, o5, 0);
  row(1, o6, 0);
  bytes += StreamObj(6, "/Type /XRef /Size 7 /W [1 2 1] /Root 1 0 R", rows);
  // startxref names the offset of the cross-reference stream itself.
  bytes += "startxref\n" + std::to_string(o6) + "\n%%EOF\n";
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, bytes), 0) << doc.LoadError;
  // Rebuilt false shows the cross-reference stream was read as written, not replaced by a raw
  // scan.
  ASSERT_FALSE(doc.Rebuilt);
  const std::string saved = Saved(doc);
  const std::string table = saved.substr(saved.rfind("\nxref\n"));
  EXPECT_EQ(table.find("0000000000 00000 n"), std::string::npos) << table;
  EXPECT_TRUE(QpdfChecks(saved));
  TPDFDocument again;
  ASSERT_EQ(Load(again, saved), 0);
  EXPECT_EQ(again.PageTree->PageCount(), 1);
  EXPECT_DOUBLE_EQ(again.PageTree->PageWidth(), 10);
}

TEST(DocumentSave, ANumberDefinedTwiceIsWrittenOnceAsTheObjectReferencesFind) {
  REQUIRE_PROGRAM("qpdf");
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                               Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>"),
                               StreamObj(4, "", "0 0 m")})
                        .bytes),
            0);
  // A second entry of number 4, as a damaged file with two definitions
  // leaves behind.
  TPDFIndObj* extra = doc.AddIndirectObject(doc.Store->NewDictionary(), false);
  extra->ObjectNumber = 4;
  doc.RebuildObjectIndex();
  TPDFObject* used = doc.LookupIndirectObject(4);
  ASSERT_NE(used, nullptr);
  const std::string bytes = Saved(doc);
  const size_t first = bytes.find("\n4 0 obj\n");
  ASSERT_NE(first, std::string::npos);
  // Only one "4 0 obj" header may be written.
  EXPECT_EQ(bytes.find("\n4 0 obj\n", first + 1), std::string::npos);
  EXPECT_TRUE(QpdfChecks(bytes));
  TPDFDocument again;
  ASSERT_EQ(Load(again, bytes), 0);
  // Compares the kind of object read back with the kind the lookup chose, which tells the stream
  // from the dictionary.
  EXPECT_EQ(again.LookupIndirectObject(4)->KindTag(), used->KindTag());
}

// In the case of the missing kid, Kids [3 9 4] with no object 9 still gives three pages, the
// middle one blank.
TEST(DocumentSave, DamagedStructureIsWrittenAsOtherReadersRequireIt) {
  REQUIRE_PROGRAM("qpdf");
  const std::string page = "/Parent 2 0 R /MediaBox [0 0 10 10]";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::string trailer;
    int pages;  // as qpdf counts them in the copy
  } cases[] = {
      {"untyped nodes and a wrong count",
       {Obj(1, "<< /Pages 2 0 R >>"), Obj(2, "<< /Kids [3 0 R] /Count 9 >>"), Obj(3, "<< " + page + " >>")}, "", 1},
      {"a single kid without its array",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids 3 0 R >>"),
        Obj(3, "<< /Type /Page " + page + " >>")},
       "",
       1},
      {"a kid that is missing becomes a blank page",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R] /Count 3 >>"),
        Obj(3, "<< /Type /Page " + page + " >>"), Obj(4, "<< /Type /Page " + page + " >>")},
       "",
       3},
      {"a node that holds its own parent",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 1 >>"),
        Obj(3, "<< /Type /Page " + page + " >>"), Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>")},
       "",
       1},
      {"contents that are a bare dictionary",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"),
        Obj(3, "<< /Type /Page " + page + " /Contents << /Length 3 >> >>"),
        Obj(4, "<< /Type /Page " + page + " /Contents 5 0 R >>"), Obj(5, "<< /Length 3 >>")},
       "",
       2},
      {"contents with items that are no streams",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>"),
        Obj(3, "<< /Type /Page " + page + " /Contents [5 0 R 9 0 R 6 0 R] >>"),
        Obj(4, "<< /Type /Page " + page + " /Contents 9 0 R >>"), StreamObj(5, "", "0 0 m"), Obj(6, "(x)")},
       "",
       2},
      {"an information entry that is a string and references to object 0",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        Obj(3, "<< /Type /Page " + page + " /Resources 0 0 R >>"), Obj(4, "(not a dictionary)")},
       "/Info 4 0 R",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(c.objects, c.trailer).bytes), 0);
    const std::string bytes = Saved(doc);
    EXPECT_TRUE(QpdfChecks(bytes));
    // qpdf must count the copy's pages as expected, and the document must read back with the same
    // count.
    EXPECT_EQ(RunOn(bytes, {"qpdf", "--show-npages"}), std::to_string(c.pages) + "\n");
    TPDFDocument again;
    ASSERT_EQ(Load(again, bytes), 0);
    EXPECT_EQ(again.PageTree->PageCount(), c.pages);
  }
}

TEST(DocumentSave, GenerationsOutOfRangeAreWrittenAsZero) {
  // The generation 70000 in object 3's header is beyond the five digits a table entry holds.
  REQUIRE_PROGRAM("qpdf");
  // The table lists object 3 with generation 0; its header says 70000.
  PdfFile file = MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                          "3 70000 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n"});
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, file.bytes), 0);
  ASSERT_EQ(doc.PageTree->PageCount(), 1);
  const std::string bytes = Saved(doc);
  // Object 3 is written with generation 0, matching the table the loaded file carried.
  EXPECT_NE(bytes.find("\n3 0 obj\n"), std::string::npos);
  EXPECT_TRUE(QpdfChecks(bytes));
}
