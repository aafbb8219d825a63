// The fast reader's pages: walking page trees by page number (counts,
// nodes without Type, a root that is a page, trees that lead back), the
// page content of several streams, inherited resources and media boxes, the
// page text job, and a form written directly in the catalog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryForm.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "TestSupport.h"
#include "smartaccess_test_files.h"

namespace {

// The data is followed by a line end before endstream that /Length does not count, so
// StreamBody("", "(one) Tj\n") writes /Length 9 and the reader's content ends in exactly those
// nine bytes.
std::string StreamBody(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A reader and a document over the objects given (object i + 1 is
// bodies[i]; object 1 is the catalog).
struct Opened {
  // The members are declared bytes, stream, reader, document, and each is built over the one
  // before it. They are destroyed in reverse order, so the document goes before the reader, and
  // the reader before the stream and bytes it reads.
  explicit Opened(const std::vector<std::string>& bodies) {
    smarttest::FileSpec spec;
    spec.bodies = bodies;
    bytes = smarttest::Build(spec);
    stream = std::make_unique<TMemoryStream>(bytes);
    reader = std::make_unique<TSmartPDFReader>(stream.get());
    document = std::make_unique<TSmartPDFDocument>(reader.get());
  }
  // The object number of the page, 0 when there is none.
  int32_t Page(int32_t number) {
    // PageByNumber answers null when there is no such page; 0 stands for that here, since no real
    // page has object number 0.
    TPDFIndRef* ref = document->PageByNumber(number);
    return ref ? ref->RefObjectNumber() : 0;
  }
  std::string bytes;
  std::unique_ptr<TMemoryStream> stream;
  std::unique_ptr<TSmartPDFReader> reader;
  std::unique_ptr<TSmartPDFDocument> document;
};

}  // namespace

// Each case is walked in order, backwards, and one page per fresh document. The walk must give the
// same objects whichever page is asked first.
TEST(SmartPDFDocument, PagesAreFoundByNumberInTheTree) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::vector<int32_t> expected;  // object of page 1, 2, ...; then one past the end gives 0
  } cases[] = {
      {"flat",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"},
       {3, 4, 5}},
      {"nested, a node without Type counted by its Count, a page known by its Contents",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 5 >>",
        "<< /Type /Page /Parent 2 0 R >>", "<< /Kids [5 0 R 6 0 R 8 0 R] /Count 3 /Parent 2 0 R >>",
        "<< /Type /Page /Parent 4 0 R >>", "<< /Contents 9 0 R /Parent 4 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
        "<< /Type /Page /Parent 4 0 R >>", StreamBody("", "")},
       {3, 5, 6, 8, 7}},
      {"a Count given by reference",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 7 0 R /Parent 2 0 R >>", "<< /Type /Page /Parent 3 0 R >>",
        "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 3 0 R >>", "2"},
       {4, 6, 5}},
      {"items that are no references count nothing",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [null 3 0 R (x) 4 0 R] /Count 2 >>",
        "<< /Type /Page >>", "<< /Type /Page >>"},
       {3, 4}},
  };
  // In the nested case, node 4 has no Type yet is descended into through its Kids, and object 6
  // has no Type but counts as a page through its Contents. So page order is 3, then 4's kids 5, 6,
  // 8, then 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In order (the next kid of the last page), backwards and one by one
    // from fresh documents (the walk) the answers are the same.
    Opened inOrder(c.bodies);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(inOrder.Page(static_cast<int32_t>(i) + 1), c.expected[i]);
    EXPECT_EQ(inOrder.Page(static_cast<int32_t>(c.expected.size()) + 1), 0);
    // Backwards starts from the last page on a document that has walked nothing yet, so no earlier
    // answer can be reused.
    Opened backwards(c.bodies);
    for (size_t i = c.expected.size(); i-- > 0;) EXPECT_EQ(backwards.Page(static_cast<int32_t>(i) + 1), c.expected[i]);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      Opened fresh(c.bodies);
      EXPECT_EQ(fresh.Page(static_cast<int32_t>(i) + 1), c.expected[i]);
    }
    // Numbers below 1 give no page, as does one past the last.
    EXPECT_EQ(inOrder.Page(0), 0);
    EXPECT_EQ(inOrder.Page(-1), 0);
  }
}

// None of these trees may loop or hang. Where the tree cannot be trusted, pages 1 to 3 give
// nothing, except as each case's expected numbers show.
TEST(SmartPDFDocument, HostileAndOddTreesEndTheWalk) {
  // Builds the Kids array that names object 3 a hundred thousand times, each time an empty node
  // padded to 100000 bytes. Page 1 must still be found as object 4 after all of them.
  const auto Repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::vector<int32_t> expected;  // pages 1 to 3
  } cases[] = {
      {"the root is itself a page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Page /Contents 3 0 R >>", StreamBody("", "")}, {2, 2, 2}},
      {"the pages root written directly",
       {"<< /Type /Catalog /Pages << /Type /Pages /Kids [2 0 R] /Count 1 >> >>", "<< /Type /Page >>"}, {0, 0, 0}},
      {"kids leading back to the node just entered",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 3 >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"},
       {0, 0, 0}},
      {"kids leading back up two levels",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 3 >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 3 >>", "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"},
       {0, 0, 0}},
      {"a node without Kids",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
        "<< /Type /Pages /Count 2 >>"},
       {0, 0, 0}},
      {"one node listed many times",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + Repeat("3 0 R ", 100000) + "4 0 R] /Count 1 >>",
        "<< /Type /Pages /Kids [] /Count 0 /Pad (" + std::string(100000, 'x') + ") >>", "<< /Type /Page >>"},
       {4, 0, 0}},
      {"a huge count",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>",
        "<< /Type /Pages /Kids [] /Count 2147483647 >>", "<< /Type /Page >>"},
       {0, 0, 0}},
  };
  // A root that is itself a page answers object 2 for every number asked. The huge Count of
  // 2147483647 and the directly written root give no page at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened opened(c.bodies);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(opened.Page(static_cast<int32_t>(i) + 1), c.expected[i]);
  }
}

// PageContent puts a blank before each stream's decoded data. "(two) Tj\n" is flate-encoded here,
// so its stream is decoded on the way.
TEST(SmartPDFDocument, PageContentJoinsTheStreamsDecoded) {
  const std::string compressed = EncodeFlateString("(two) Tj\n");
  struct Case {
    const char* name;
    std::string contents;
    std::string expected;
  } cases[] = {
      {"three streams in an array", "[4 0 R 5 0 R 6 0 R]", " (one) Tj\n (two) Tj\n (three) Tj"},
      {"items that are no references are skipped", "[4 0 R null (x) 6 0 R]", " (one) Tj\n (three) Tj"},
      // A stream that ends without a line end stays apart from the next.
      {"an array given by reference", "7 0 R", " (three) Tj (one) Tj\n"},
      {"one stream by reference", "5 0 R", " (two) Tj\n"},
      {"a stream written directly", "<< /Length 3 >>", ""},
      {"no contents", "null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page has no Resources or MediaBox of its own. Font F1 (object 8) and the 300 by 400 box
    // come from node 2, so the size checks below exercise inheritance for every contents case.
    Opened opened({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 8 0 R >> >> /MediaBox [0 0 "
                   "300 400] >>",
                   "<< /Type /Page /Parent 2 0 R /Contents " + c.contents + " >>", StreamBody("", "(one) Tj\n"),
                   StreamBody("/Filter /FlateDecode", compressed), StreamBody("", "(three) Tj"),
                   "[6 0 R 4 0 R]", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    // The array given by reference, object 7, lists 6 then 4. Its content is " (three) Tj"
    // followed by " (one) Tj\n", which shows the joined order follows the array, not the object
    // numbers.
    TPDFIndRef* page = opened.document->PageByNumber(1);
    ASSERT_NE(page, nullptr);
    TPDFStructure store;
    EXPECT_EQ(opened.document->PageContent(page, &store), c.expected);
    EXPECT_EQ(opened.document->PageWidth(page), 300);
    EXPECT_EQ(opened.document->PageHeight(page), 400);

    // The page text is made from the content, the inherited resources and
    // the page's size; type 1 arrives as 2, and nothing is made of an empty
    // content.
    for (int32_t type : {0, 1, 2, 5, 8}) {
      TPDFStructure jobStore;
      TSmartPDFPageTextJob job;
      // The job is made only when the content is non-empty; for "null" contents and a directly
      // written dictionary, made is false.
      const bool made = opened.document->PageTextJob(page, type, nullptr, jobStore, job);
      EXPECT_EQ(made, !c.expected.empty());
      if (!made) continue;
      EXPECT_EQ(job.Content, c.expected);
      // Extraction type 1 is stored as 2; the other types 0, 2, 5 and 8 pass through as given.
      EXPECT_EQ(job.ExtractionType, type == 1 ? 2 : type);
      EXPECT_NE(job.Resources, nullptr);
      if (job.Resources) {
        EXPECT_NE(job.Resources->FindValue("Font", false), nullptr);
      }
      EXPECT_EQ(job.MediaWidth, 300);
      EXPECT_EQ(job.MediaHeight, 400);
      // Object 8 is reachable only through the inherited Font entry, so the job's Lookup must
      // resolve references from the resources it took.
      EXPECT_NE(job.Lookup(8), nullptr);
    }
  }
}

// Page 4 has no MediaBox and takes [10 20 110 220] from node 3, not [0 0 612 792] from the root.
// Width 110 - 10 = 100 and height 220 - 20 = 200. Page 5's own box gives 50 by 60.
TEST(SmartPDFDocument, InheritedValuesStopAtTheNearestAncestor) {
  Opened opened({"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [0 0 612 792] /Resources 6 0 R >>",
                 "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Parent 2 0 R /MediaBox [10 20 110 220] >>",
                 "<< /Type /Page /Parent 3 0 R >>",
                 "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 50 60] /Resources << /Own true >> >>",
                 "<< /Inherited true >>"});
  TPDFIndRef* first = opened.document->PageByNumber(1);
  TPDFIndRef* second = opened.document->PageByNumber(2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(opened.document->PageWidth(first), 100);
  EXPECT_EQ(opened.document->PageHeight(first), 200);
  EXPECT_EQ(opened.document->PageWidth(second), 50);
  EXPECT_EQ(opened.document->PageHeight(second), 60);
  EXPECT_TRUE(opened.document->IsPage(first));
  // The catalog reference is no page, so IsPage must look beyond the reference itself.
  EXPECT_FALSE(opened.document->IsPage(opened.reader->TrailerReference("Root")));
}

// The AcroForm dictionary is written directly in the catalog, so it has no object number. The
// document gives it 5, one past the four objects in the file.
TEST(SmartPDFDocument, FormWrittenInTheCatalogGetsANumberOfItsOwn) {
  Opened opened({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf) >> >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
                 "<< /FT /Tx /T (name) /Rect [0 0 10 10] /Subtype /Widget >>"});
  TSmartPDFDocument& document = *opened.document;
  // The catalog's AcroForm entry must become a reference to 5 rather than stay a direct
  // dictionary.
  ASSERT_EQ(document.RegisteredNumbers, (std::vector<int32_t>{5}));
  ASSERT_NE(document.FormDictionary, nullptr);
  TPDFObject* entry = document.Catalog->FindValue("AcroForm", false);
  ASSERT_TRUE(entry && entry->KindTag() == 'I');
  EXPECT_EQ(static_cast<TPDFIndRef*>(entry)->RefObjectNumber(), 5);
  // Without a store, number 5 gives the document's own dictionary. With a store, it gives a
  // separate copy owned by that store, as the next lines check.
  EXPECT_EQ(document.GetObjectByNumber(5, nullptr), document.FormDictionary);
  TPDFStructure store;
  TPDFObject* copy = document.GetObjectByNumber(5, &store);
  ASSERT_TRUE(copy && copy->KindTag() == 'D');
  EXPECT_NE(copy, document.FormDictionary);
  EXPECT_EQ(copy->Owner(), &store);
  EXPECT_EQ(static_cast<TPDFDictionary*>(copy)->StringValue("DA"), "/Helv 0 Tf");
  // The field is found through the form built from that dictionary, with the partial name taken
  // from /T.
  ASSERT_EQ(document.Form->Fields.size(), 1u);
  EXPECT_EQ(document.Form->Fields[0]->PartialName, u"name");
  // Other numbers still come from the file.
  EXPECT_EQ(document.GetObjectByNumber(2, nullptr), document.PagesRoot);
}
