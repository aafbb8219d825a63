// The page tree over small hand-made files: page lookup through flat and
// nested trees with broken entries, page sizes, page selection and the
// content stream that receives new content.
#include <gtest/gtest.h>

#include <set>

#include "CorvanPDFLibraryAnnots.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryPainter.h"
#include "document_test_helpers.h"

using namespace doctest;

namespace {

// The object's text with white space runs as one blank and none inside
// brackets: "[0 0 612 792]", "<< /Type /Page >>".
std::string Flat(TPDFObject* obj) {
  std::string text = Text(obj), out;
  // Trace for "[ 0 0 612\n792 ]": the '[' is copied, the blank after it is dropped, each run
  // between numbers becomes one blank and the blank before ']' is removed, giving "[0 0 612 792]".
  for (char c : text) {
    // Only space, line feed and carriage return count as white space; a tab is copied as it
    // stands.
    const bool blank = c == ' ' || c == '\n' || c == '\r';
    if (blank) {
      // A blank is written only after a character that is neither a blank nor '[', so runs
      // collapse to one and leading white space vanishes; after "<<" the blank stays.
      if (!out.empty() && out.back() != ' ' && out.back() != '[') out += ' ';
    } else {
      if (c == ']' && !out.empty() && out.back() == ' ') out.pop_back();
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

namespace {

// A page dictionary's text with an optional extra entry.
std::string Page(int parent, const std::string& extra = "") {
  // With no extra entry the text holds two blanks before ">>", which Flat collapses, so
  // comparisons through Flat are unaffected.
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + extra + " >>";
}

// -1 for a null object, the same mark the case table uses for a page that lookup does not find.
int ObjNum(TPDFObject* obj) { return obj ? obj->ObjectNumber() : -1; }

TPDFPageTree& Tree(TPDFDocument& doc) { return *doc.PageTree; }

}  // namespace

// Each case loads a file built from its objects, looks its pages up in the given order and checks
// every page; the two nested cases share their objects and differ only in order, so the order of
// lookups must not change which page a number gives.
TEST(PageTree, FlatAndNestedTreesWithBrokenEntries) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<int> lookupOrder;
    std::vector<int> expected;  // object number per page; 0 a new blank page, -1 none
  };
  // In a nested tree the broken kid becomes a blank page reported as page 3, while in a flat tree
  // it stays missing; a node without /Type but with /Kids and /Count is still searched, and a
  // typeless dictionary with /Contents counts as a page.
  const std::vector<Case> cases = {
      {"flat tree",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"),
        Obj(3, Page(2)), Obj(4, Page(2)), Obj(5, Page(2))},
       {2, 1, 3},
       {3, 4, 5}},
      {"nested tree with a broken first kid, looked up in order",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"),
        Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [99 0 R 4 0 R 5 0 R] /Count 3 >>"), Obj(4, Page(3)),
        Obj(5, Page(3))},
       {1, 2, 3},
       {4, 5, 0}},
      {"nested tree with a broken first kid, looked up backwards",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"),
        Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [99 0 R 4 0 R 5 0 R] /Count 3 >>"), Obj(4, Page(3)),
        Obj(5, Page(3))},
       {3, 2, 1},
       {4, 5, 0}},
      {"flat tree with a broken reference",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 99 0 R 5 0 R] /Count 3 >>"),
        Obj(3, Page(2)), Obj(5, Page(2))},
       {1, 2, 3},
       {3, -1, 5}},
      {"counts skip whole subtrees",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 >>"),
        Obj(3, "<< /Kids [4 0 R 5 0 R] /Count 2 /Parent 2 0 R >>"), Obj(4, Page(3)), Obj(5, Page(3)),
        Obj(6, Page(2))},
       {3, 2, 1},
       {4, 5, 6}},
      {"a flat tree takes a typeless page with contents and searches a Pages kid",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"),
        Obj(3, "<< /Type /Pages /Kids [5 0 R] /Count 1 /Parent 2 0 R >>"), Obj(4, "<< /Parent 2 0 R /Contents [] >>"),
        Obj(5, Page(3))},
       {2, 1},
       {5, 4}},
      // A loop leads to no page: its entry is repaired like a broken one.
      {"a Pages node among its own kids gives a blank page",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"),
        Obj(3, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>"), Obj(4, Page(3))},
       {1, 2},
       {4, 0}},
      {"the pages root among its own kids gives a blank page",
       {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"),
        Obj(3, Page(2))},
       {2, 1},
       {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(c.objects).bytes), 0);
    TPDFPageTree& tree = Tree(doc);
    // The count matches the expected list even with broken entries: the flat tree with reference
    // 99 still has three pages, its second being null.
    ASSERT_EQ(tree.PageCount(), static_cast<int>(c.expected.size()));
    std::vector<TPDFDictionary*> found(c.expected.size());
    // lookupOrder holds 1-based numbers, so found keeps each result by page whatever order the
    // lookups ran in.
    for (int n : c.lookupOrder) found[n - 1] = tree.PageByNumber(n);
    // A blank page is a new object: its number is none of the file's
    // objects and not the broken reference's.
    std::set<int> taken = {99};
    // Takes the leading integer of each object's text as its number; with 99 added, a blank page
    // must carry a number outside this set.
    for (const std::string& text : c.objects) taken.insert(std::stoi(text));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      // Looking up again gives the same page.
      EXPECT_EQ(tree.PageByNumber(static_cast<int>(i + 1)), found[i]);
      // -1 expects no page, 0 a blank page with the default box [0 0 612 792] and /Type /Page, and
      // any other value that object number.
      if (c.expected[i] == -1) {
        EXPECT_EQ(found[i], nullptr);
      } else if (c.expected[i] == 0) {
        ASSERT_NE(found[i], nullptr);
        EXPECT_EQ(Flat(found[i]->FindValue("MediaBox", false)), "[0 0 612 792]");
        EXPECT_EQ(found[i]->TypeName(), "Page");
        EXPECT_EQ(taken.count(ObjNum(found[i])), 0u) << ObjNum(found[i]);
      } else {
        EXPECT_EQ(ObjNum(found[i]), c.expected[i]);
      }
    }
  }
}

// The blank page that repairs reference 99 takes its slot in node 3's Kids, keeping the array's
// order, and gets /Parent 3 0 R, /Rotate 0 and a CropBox equal to the default MediaBox.
TEST(PageTree, BrokenKidIsReplacedByABlankPageInTheKidsArray) {
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 3 >>"),
                               Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [99 0 R 4 0 R 5 0 R] /Count 3 >>"),
                               Obj(4, Page(3)), Obj(5, Page(3))})
                        .bytes),
            0);
  TPDFDictionary* blank = Tree(doc).PageByNumber(3);
  ASSERT_NE(blank, nullptr);
  auto* kids = static_cast<TPDFArray*>(static_cast<TPDFDictionary*>(doc.LookupIndirectObject(3))->FindValue("Kids", true));
  EXPECT_EQ(Flat(kids), "[" + std::to_string(blank->ObjectNumber()) + " 0 R 4 0 R 5 0 R]");
  EXPECT_EQ(Flat(blank->FindValue("Parent", false)), "3 0 R");
  EXPECT_EQ(Flat(blank->FindValue("Rotate", false)), "0");
  EXPECT_EQ(Flat(blank->FindValue("CropBox", false)), "[0 0 612 792]");
  // The page lookup leaves where it found the page.
  EXPECT_EQ(Tree(doc).LastKids(), kids);
  // LastHolder is the Pages node owning that Kids array, object 3, not the root.
  EXPECT_EQ(ObjNum(Tree(doc).LastHolder()), 3);
}

// Each case puts page 3 under Pages node 2; mediaBoxAfter is the page's own /MediaBox text after
// the size was read, showing whether the default was written into the page.
TEST(PageTree, PageSizeWalksTheParentChain) {
  struct Case {
    const char* name;
    std::string pages, page;
    double width, height;
    // The own-box case shows the size is the absolute extent: |110 - 10| = 100 wide, |-180 - 20| =
    // 200 high.
    std::string mediaBoxAfter;
  };
  const std::vector<Case> cases = {
      {"own box", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(2, "/MediaBox [10 20 110 -180]"), 100, 200,
       "[10 20 110 -180]"},
      {"inherited box", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>", Page(2), 300, 400, "<nil>"},
      {"no box anywhere", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(2), 612, 792, "[0 0 612 792]"},
      // A box without area is no box: the default size applies, as in other
      // readers.
      {"a box item that is no number counts as 0", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       Page(2, "/MediaBox [0 0 /W 50]"), 612, 792, "[0 0 612 792]"},
      {"an empty box", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(2, "/MediaBox []"), 612, 792,
       "[0 0 612 792]"},
      {"a zero box", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(2, "/MediaBox [0 0 0 0]"), 612, 792,
       "[0 0 612 792]"},
      {"a zero box over a parent's box", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>",
       Page(2, "/MediaBox [5 5 5 5]"), 300, 400, "[5 5 5 5]"},
      {"looping parents", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
       612, 792, "[0 0 612 792]"},
  };
  // An inherited box leaves the page without its own /MediaBox, and a zero box on the page stays
  // in place while the parent's 300 x 400 gives the size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, c.pages), Obj(3, c.page)}).bytes),
              0);
    // PageWidth and PageHeight act on the selected page, which after loading is page 1.
    EXPECT_DOUBLE_EQ(Tree(doc).PageWidth(), c.width);
    EXPECT_DOUBLE_EQ(Tree(doc).PageHeight(), c.height);
    EXPECT_EQ(Flat(Tree(doc).SelectedPage()->FindValue("MediaBox", false)), c.mediaBoxAfter);
  }
}

// A flat tree whose middle kid is broken: selecting it, or any number outside 1 to 3, must leave
// the earlier selection, its size and its prepared content in place.
TEST(PageTree, SelectionKeepsTheCurrentPageForNumbersOutOfRange) {
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [3 0 R 99 0 R 4 0 R] /Count 3 >>"),
                               Obj(3, Page(2, "/MediaBox [0 0 100 100]")), Obj(4, Page(2, "/MediaBox [0 0 200 300]"))})
                        .bytes),
            0);
  TPDFPageTree& tree = Tree(doc);
  EXPECT_EQ(tree.SelectedPageNumber(), 1);
  tree.SelectPage(3);
  EXPECT_EQ(tree.SelectedPageNumber(), 3);
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 200);
  // Zero, a negative number, one past the count and a far larger number are all rejected alike.
  for (int n : {0, -5, 4, 1000000}) {
    tree.SelectPage(n);
    EXPECT_EQ(tree.SelectedPageNumber(), 3) << n;
    EXPECT_EQ(ObjNum(tree.SelectedPage()), 4) << n;
  }
  // The broken page of a flat tree is unavailable: the page selected
  // before stays selected, with its number, size and content.
  tree.SelectPage(2);
  EXPECT_EQ(tree.SelectedPageNumber(), 3);
  EXPECT_EQ(ObjNum(tree.SelectedPage()), 4);
  EXPECT_DOUBLE_EQ(tree.PageWidth(), 200);
  EXPECT_TRUE(tree.Prepared());
  // A valid selection still works after the failed one: page 1 reports its own 100-point height.
  tree.SelectPage(1);
  EXPECT_DOUBLE_EQ(tree.PageHeight(), 100);
  EXPECT_TRUE(tree.Prepared());
}

// Each case gives page 3 some /Contents and checks the stream the painter writes into, which is
// the last one ContentStreams lists; in these cases content from elsewhere gets a q stream before
// it and a new stream after it.
TEST(PageTree, SelectedPageGetsAContentStreamForNewContent) {
  // Bodies on either side of the size at which an own stream stops being reused: 400,000 bytes are
  // reused, 600,000 are not.
  const std::string big400(400000, ' ');
  const std::string big600(600000, ' ');
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> extra;
    // Whether that last stream was created by the selection rather than taken from the file.
    bool newStream;
    int streamCount;
    // With N for the new stream's number and W for the number of the stream
    // that saves the graphics state before earlier content.
    std::string contentsAfter;
  };
  const std::vector<Case> cases = {
      {"no contents", Page(2), {}, true, 1, "[N 0 R]"},
      {"single foreign stream by reference", Page(2, "/Contents 4 0 R"), {StreamObj(4, "", "0 0 m")}, true, 3,
       "[W 0 R 4 0 R N 0 R]"},
      {"own stream of 400,000 bytes is reused", Page(2, "/Contents [4 0 R 5 0 R]"),
       {StreamObj(4, "", "q"), StreamObj(5, "/LC /Vorq", big400)}, false, 2, "[4 0 R 5 0 R]"},
      {"own stream of 600,000 bytes is not", Page(2, "/Contents [5 0 R]"), {StreamObj(5, "/LC /Vorq", big600)}, true, 3,
       "[W 0 R 5 0 R N 0 R]"},
      {"contents through a reference to an array", Page(2, "/Contents 6 0 R"),
       {StreamObj(5, "/LC /Vorq", "BT ET"), Obj(6, "[5 0 R]")}, false, 1, "6 0 R"},
      {"an item that is no stream is replaced", Page(2, "/Contents [7 0 R 5 0 R]"),
       {StreamObj(5, "/LC /Vorq", "x"), Obj(7, "42")}, false, 2, "[N 0 R 5 0 R]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                        Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"), Obj(3, c.page)};
    objects.insert(objects.end(), c.extra.begin(), c.extra.end());
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(objects).bytes), 0);
    TPDFPageTree& tree = Tree(doc);
    ASSERT_TRUE(tree.Prepared());
    ASSERT_EQ(static_cast<int>(tree.ContentStreams().size()), c.streamCount);
    // PainterStreamIndex equals the stream count in every case here.
    EXPECT_EQ(tree.PainterStreamIndex(), c.streamCount);
    TPDFStream* last = tree.ContentStreams().back();
    const bool wrapped = c.contentsAfter.find('W') != std::string::npos;
    std::string expected = c.contentsAfter;
    // The substitutions rely on the selection appending W, when there is one, and then N, so N is
    // the last indirect object and W the one before it.
    for (size_t at = expected.find('N'); at != std::string::npos; at = expected.find('N'))
      expected.replace(at, 1, std::to_string(doc.IndObjs.back()->ObjectNumber));
    if (wrapped) expected.replace(expected.find('W'), 1, std::to_string(doc.IndObjs[doc.IndObjs.size() - 2]->ObjectNumber));
    TPDFObject* contents = tree.SelectedPage()->FindValue("Contents", false);
    EXPECT_EQ(Flat(contents), expected);
    // A new stream is empty unless earlier content was wrapped, when it holds the closing Q and
    // the first stream the q; it carries /LC /Vorq.
    if (c.newStream) {
      // Content of others is enclosed in q ... Q.
      EXPECT_EQ(last->Data(), wrapped ? "Q\n" : "");
      if (wrapped) {
        EXPECT_EQ(tree.ContentStreams().front()->Data(), "q\n");
      }
      EXPECT_EQ(Flat(last->Dictionary()->FindValue("LC", false)), "/Vorq");
      EXPECT_EQ(last->ObjectNumber(), doc.IndObjs.back()->ObjectNumber);
    }
    // The painter starts from the stream's content and writes it back.
    std::string before;
    last->Decode(before);
    // Drawing empty text at (200, 660) must append a whole text object after the earlier content
    // while the stream stays unfiltered.
    tree.Painter()->DrawText(u"", 200, 660);
    std::string after;
    last->Decode(after);
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_NE(after.find("BT\n1 0 0 1 200 660 Tm\n()Tj\nET\n"), std::string::npos);
    EXPECT_EQ(tree.ContentStreamText(), after);
    EXPECT_EQ(last->Dictionary()->FindValue("Filter", false), nullptr);
  }
}

// The own stream arrives flate-compressed: the painter works on the decoded text and, after
// writing, the stream loses /Filter and /Length becomes the plain data size.
TEST(PageTree, CompressedOwnStreamIsDecodedForThePainterAndWrittenBackPlain) {
  // "q\n" deflated.
  const std::string deflated("\x78\x9c\x2b\xe4\x02\x00\x00\xee\x00\x7d", 10);
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                               Obj(3, Page(2, "/Contents 4 0 R /Annots [5 0 R]")),
                               StreamObj(4, "/LC /Vorq /Filter /FlateDecode", deflated), Obj(5, "<< /Subtype /Text >>")})
                        .bytes),
            0);
  TPDFPageTree& tree = Tree(doc);
  ASSERT_EQ(tree.ContentStreams().size(), 1u);
  EXPECT_EQ(Flat(tree.Annots()->Annots()), "[5 0 R]");
  // The page's /Annots array is read as the file gives it, with no annotation current yet.
  EXPECT_EQ(tree.Annots()->CurrentIndex(), -1);
  tree.Painter()->DrawText(u"", 1, 2);
  // The decoded q line comes first, then the blank the loaded content is followed by, then the
  // painter's 0 Tr, hence "q\n 0 T".
  EXPECT_EQ(tree.ContentStreams()[0]->Data().substr(0, 6), "q\n 0 T");
  EXPECT_EQ(tree.ContentStreams()[0]->Dictionary()->FindValue("Filter", false), nullptr);
  EXPECT_EQ(Flat(tree.ContentStreams()[0]->Dictionary()->FindValue("Length", false)),
            std::to_string(tree.ContentStreams()[0]->Data().size()));
}

TEST(PageTree, PageTextReadsAnnotationsWithoutKeepingThem) {
  // A Link without an appearance and a FreeText whose appearance shows a
  // word; the page shows another.
  const std::string font = "/Resources << /Font << /F1 8 0 R >> >>";
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                               Obj(3, Page(2, "/MediaBox [0 0 300 300] /Contents 4 0 R /Annots [5 0 R 6 0 R] " + font)),
                               StreamObj(4, "", "BT /F1 12 Tf 20 250 Td (Body) Tj ET"),
                               Obj(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] >>"),
                               Obj(6, "<< /Type /Annot /Subtype /FreeText /Rect [20 100 120 130] /AP << /N 7 0 R >> >>"),
                               StreamObj(7, "/Type /XObject /Subtype /Form /BBox [0 0 100 30] " + font,
                                         "BT /F1 10 Tf 2 10 Td (Noted) Tj ET"),
                               Obj(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")})
                        .bytes),
            0);
  TPDFPageTree& tree = Tree(doc);
  tree.SelectPage(1);
  // A second run must give the same text and still leave objects 5 and 6 unloaded.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::u16string text;
    tree.PageText(8, nullptr, text);
    // The Link has no appearance and adds nothing; the FreeText adds "Noted" from its appearance
    // after the page's "Body", each line ending in CR LF.
    EXPECT_EQ(text, u"Body\r\nNoted\r\n");
    EXPECT_FALSE(doc.FindIndObj(5)->Loaded);
    EXPECT_FALSE(doc.FindIndObj(6)->Loaded);
  }
}

TEST(PageTree, HostileTreesStayBounded) {
  std::string numbers, broken;
  // Builds 5,000 numbers and 5,000 references to object 9999, which none of these files holds.
  for (int i = 0; i < 5000; ++i) {
    numbers += "1 ";
    broken += "9999 0 R ";
  }
  {
    SCOPED_TRACE("contents of 5,000 numbers make no stream of their own");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                 Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                                 Obj(3, "<< /Type /Page /Parent 2 0 R /Contents [" + numbers + "] >>")})
                          .bytes),
              0);
    // The numbers show nothing and are left out where the earlier content
    // is enclosed in q ... Q.
    EXPECT_EQ(doc.PageTree->ContentStreams().size(), 2u);
    // Five indirect objects in all: the 5,000 numbers create none.
    EXPECT_EQ(doc.IndObjs.size(), 5u);
    EXPECT_NE(doc.PageTree->ContentStreams()[0], doc.PageTree->ContentStreams()[1]);
  }
  {
    SCOPED_TRACE("5,000 broken kids");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                 Obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 5001 >>"),
                                 Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [" + broken + " 5 0 R] /Count 5001 >>"),
                                 Obj(5, "<< /Type /Page /Parent 4 0 R >>")})
                          .bytes),
              0);
    // The broken kids before object 5 do not take page numbers: page 1 is object 5.
    EXPECT_EQ(ObjNum(doc.PageTree->PageByNumber(1)), 5);
    // However many kids are broken, the new objects stay within PDFMaxRepairedPages plus two
    // beyond the file's four.
    EXPECT_LE(doc.IndObjs.size(), 4u + PDFMaxRepairedPages + 2);
    // A count beyond the file's objects is the pages present.
    EXPECT_EQ(doc.PageTree->PageCount(), 1);
    EXPECT_EQ(doc.PageTree->PageByNumber(5001), nullptr);
  }
  {
    SCOPED_TRACE("a count of 2^31 - 1 and Pages nested 400 deep");
    std::vector<std::string> objects = {Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                        Obj(2, "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2147483647 >>"),
                                        Obj(3, "<< /Type /Page /Parent 2 0 R >>")};
    // Nodes 10 to 409 form a chain, each with one kid and /Count 5, so page 410 sits 400 levels
    // below node 10.
    for (int n = 10; n < 410; ++n)
      objects.push_back(Obj(n, "<< /Type /Pages /Count 5 /Kids [" + std::to_string(n + 1) + " 0 R] >>"));
    objects.push_back(Obj(410, "<< /Type /Page >>"));
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(objects).bytes), 0);
    TPDFPageTree& tree = *doc.PageTree;
    // The count is the pages within reach: the page nested beyond the depth
    // limit is not among them.
    EXPECT_EQ(tree.PageCount(), 1);
    EXPECT_EQ(tree.PageByNumber(2), nullptr);
    tree.SelectPage(2147483647);
    EXPECT_EQ(tree.SelectedPageNumber(), 1);
    EXPECT_EQ(ObjNum(tree.SelectedPage()), 3);
    // PageNumberOf gives 1 for the reachable page and 0 for object 410, beyond the depth limit.
    EXPECT_EQ(doc.PageNumberOf(tree.PageByNumber(1)), 1);
    EXPECT_EQ(doc.PageNumberOf(static_cast<TPDFDictionary*>(doc.LookupIndirectObject(410))), 0);
  }
}
