// Document information, the metadata stream and the visibility of optional
// content groups, over small hand-made files.
#include <gtest/gtest.h>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryXMP.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_test_helpers.h"

using namespace doctest;

namespace {

// The object's text with white space runs as one blank and none inside
// brackets: "[0 0 612 792]", "<< /Type /Page >>".
std::string Flat(TPDFObject* obj) {
  // Walks the text once, keeping at most one blank in a row, none just after '[' or just before
  // ']', and none at either end; only space, newline and carriage return count as blanks. For
  // example "[ 0 0\n612 792 ]" becomes "[0 0 612 792]".
  std::string text = Text(obj), out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r';
    if (blank) {
      // A blank is kept only when something precedes it and that something is neither a blank nor
      // '[', so leading blanks are dropped and "[ 0" becomes "[0".
      if (!out.empty() && out.back() != ' ' && out.back() != '[') out += ' ';
    } else {
      // A blank kept before ']' is taken back, so "792 ]" ends as "792]".
      if (c == ']' && !out.empty() && out.back() == ' ') out.pop_back();
      out += c;
    }
  }
  // A trailing blank has nothing after it to pop it, so it is dropped here.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

namespace {

// Adds objects 2 and 3, a one-page tree. Callers give object 1 as a catalog pointing at "2 0 R"
// and may number their own objects from 4.
std::vector<std::string> WithPages(std::vector<std::string> objects) {
  objects.push_back(Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
  objects.push_back(Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"));
  return objects;
}

}  // namespace

TEST(DocumentInfo, ReadsAndWritesEntriesAsTextStrings) {
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf(WithPages({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                         Obj(4, "<< /Title (Old) /Author 5 0 R /Count 3 /Subject 6 0 R >>"),
                                         StreamObj(5, "", "Streamed author"), Obj(6, "(Indirect subject)")}),
                               "/Info 4 0 R")
                           .bytes),
            0);
  // The Info entries come in different forms: Title is a literal string, Author refers to a
  // stream, Subject refers to a string object and Count is a number.
  EXPECT_EQ(doc.GetInfoText("Title"), u"Old");
  // For a stream entry, GetInfoValue gives the stream's data.
  EXPECT_EQ(doc.GetInfoValue("Author"), "Streamed author");
  EXPECT_EQ(doc.GetInfoText("Subject"), u"Indirect subject");
  // A number is not a text string, so its text reads as empty, the same as a missing key.
  EXPECT_EQ(doc.GetInfoText("Count"), u"");
  EXPECT_EQ(doc.GetInfoText("Missing"), u"");

  // A string keeps its object; a stream is emptied and replaced.
  TPDFObject* title = doc.GetInfo()->FindValue("Title", true);
  // Setting a string entry writes into the object already found, so the pointer taken just before
  // stays valid.
  doc.SetInfoValue("Title", "New");
  EXPECT_EQ(doc.GetInfo()->FindValue("Title", true), title);
  // Object 5 is fetched before Author is replaced so that the emptied stream can still be checked
  // afterwards.
  auto* author = static_cast<TPDFStream*>(doc.LookupIndirectObject(5));
  doc.SetInfoValue("Author", "Plain");
  EXPECT_EQ(author->Data(), "");
  EXPECT_EQ(Flat(doc.GetInfo()->FindValue("Author", false)), "(Plain)");
  // A number entry is replaced by a string, so "7" is saved as "(7)".
  doc.SetInfoValue("Count", "7");
  EXPECT_EQ(Flat(doc.GetInfo()->FindValue("Count", false)), "(7)");

  struct Case {
    std::u16string text;
    std::string bytes;
  };
  // ASCII text is stored as is, and "é" as the single byte 0xE9. Text outside that range is stored
  // as UTF-16BE after the FE FF byte-order mark, so U+4E2D U+6587 becomes FE FF 4E 2D 65 87.
  const std::vector<Case> cases = {
      {u"Plain title", "Plain title"},
      {u"caf\u00e9", "caf\xe9"},
      {u"\u4e2d\u6587", std::string("\xfe\xff\x4e\x2d\x65\x87", 6)},
  };
  // Each case checks both the stored bytes and the round trip back to the same text.
  for (const Case& c : cases) {
    doc.SetInfoText("Title", c.text);
    EXPECT_EQ(doc.GetInfoValue("Title"), c.bytes);
    EXPECT_EQ(doc.GetInfoText("Title"), c.text);
  }
  // The last title set in the loop is the CJK one, and the XMP packet holds it as UTF-8 (E4 B8 AD
  // E6 96 87). Setting Info text therefore also updates the metadata object.
  ASSERT_NE(doc.Metadata, nullptr);
  EXPECT_NE(doc.Metadata->SaveToString().find("\xe4\xb8\xad\xe6\x96\x87"), std::string::npos);

  // dc:subject reaches the XMP object only.
  doc.SetInfoText("dc:subject", u"tags");
  // IndexOfKey returns -1 for a key that is absent.
  EXPECT_EQ(doc.GetInfo()->IndexOfKey("dc:subject"), -1);
  EXPECT_EQ(doc.Metadata->DCSubject(), u"tags");
}

TEST(DocumentInfo, MissingInfoIsCreatedOnFirstUse) {
  TPDFDocument doc;
  // The trailer names object 9 for Info, but no such object exists in the file.
  ASSERT_EQ(Load(doc, MakePdf(WithPages({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")}), "/Info 9 0 R").bytes), 0);
  // Reading an entry is enough to make the document build its Info dictionary.
  EXPECT_EQ(doc.GetInfoText("Title"), u"");
  TPDFObject* info = doc.Trailer->FindValue("Info", false);
  ASSERT_NE(info, nullptr);
  // Kind tag 'I' marks an indirect reference, which makes the cast below valid.
  ASSERT_EQ(info->KindTag(), 'I');
  const int number = static_cast<TPDFIndRef*>(info)->RefObjectNumber();
  // Objects 1 to 3 are taken, so the new Info dictionary must get a higher number.
  EXPECT_GT(number, 3);
  EXPECT_EQ(doc.GetInfo(), doc.LookupIndirectObject(number));
  // A second call returns the same dictionary rather than creating another one.
  EXPECT_EQ(doc.GetInfo(), doc.GetInfo());
}

TEST(DocumentInfo, MetadataStreamIsReadOnlyWhenMarkedAsXML) {
  struct Case {
    const char* dictionary;
    bool read;
  };
  // Subtype is accepted in either spelling. A stream without /Type /Metadata, or with a Subtype
  // other than XML, is not read.
  const std::vector<Case> cases = {
      {"/Type /Metadata /Subtype /XML", true},
      {"/Type /Metadata /SubType /XML", true},
      {"/Type /Metadata /Subtype /Other", false},
      {"/Subtype /XML", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, MakePdf(WithPages({Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>"),
                                           StreamObj(4, c.dictionary, "<x:xmpmeta/>")}))
                             .bytes),
              0);
    // A stream that is not read gives empty text.
    EXPECT_EQ(doc.GetMetadataText(), c.read ? "<x:xmpmeta/>" : "");
  }
}

TEST(DocumentInfo, StoringMetadataWritesTheCatalogStreamOfPlainFilesOnly) {
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir dir;
  const std::string plain = MakePdf(WithPages({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")})).bytes;
  testsupport::WriteFileBytes(dir / "plain.pdf", plain);
  // qpdf writes an encrypted copy of the plain file with user password "user", owner password
  // "owner" and a 256-bit key.
  const auto encrypted = testsupport::RunOracle(
      {"qpdf", "--encrypt", "user", "owner", "256", "--", (dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;

  const std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                             "<?xpacket end='w'?>";
  {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, plain), 0);
    // In a plain file the packet goes into a catalog stream that the catalog reaches by reference,
    // with no Filter, so it is stored unencoded.
    doc.SetMetadataText(packet);
    EXPECT_EQ(doc.GetMetadataText(), packet);
    auto* stream = static_cast<TPDFStream*>(doc.GetCatalog()->FindValue("Metadata", true));
    EXPECT_EQ(stream->Dictionary()->FindValue("Filter", false), nullptr);
    EXPECT_TRUE(doc.GetCatalog()->FindValue("Metadata", false)->KindTag() == 'I');
    ASSERT_NE(doc.Metadata, nullptr);
  }
  {
    TPDFDocument doc;
    // The encrypted copy is opened with its user password.
    ASSERT_EQ(Load(doc, testsupport::ReadFileBytes(dir / "enc.pdf"), u"user"), 0);
    // The flattened catalog is kept so it can be compared after the store; the store must leave it
    // unchanged.
    const std::string before = Flat(doc.GetCatalog());
    doc.SetMetadataText(packet);
    EXPECT_EQ(Flat(doc.GetCatalog()), before);
    // Nothing is written for the encrypted file, so reading still gives empty text, yet the
    // in-memory metadata object still exists.
    EXPECT_EQ(doc.GetMetadataText(), "");
    ASSERT_NE(doc.Metadata, nullptr);
  }
}

TEST(DocumentOptionalContent, VisibilityForViewingAndPrinting) {
  struct Case {
    const char* name;
    std::string properties;
    std::vector<int> view, print;  // per OCGs item: 1 visible, 0 hidden
  };
  const std::string groups = "/OCGs [5 0 R 6 0 R]";
  // The expected vectors follow the OCGs order, 5 then 6. In the case with a direct dictionary
  // item, base state OFF still leaves that item visible. The array given as OCProperties yields no
  // groups at all.
  const std::vector<Case> cases = {
      {"no default configuration", "<< " + groups + " >>", {1, 1}, {1, 1}},
      {"base ON, one group OFF", "<< " + groups + " /D << /OFF [6 0 R] >> >>", {1, 0}, {1, 0}},
      {"base OFF, one group ON", "<< " + groups + " /D << /BaseState /OFF /ON [5 0 R] >> >>", {1, 0}, {1, 0}},
      // Usage application: the group's own Usage states count, for the
      // groups an entry lists by reference, and they may hide as well as
      // show. Being listed alone shows nothing: a group marked off for
      // printing stays off the printed page (UsageStatesAgreeWithMutoolAndGhostscript).
      {"a print usage entry shows a hidden group by its PrintState",
       "<< " + groups +
           " /D << /BaseState /OFF /AS [<< /Event /Print /OCGs [6 0 R] /Category [/Print] >>] >> >>",
       {0, 0},
       {0, 1}},
      {"PrintState OFF hides a visible group for printing only",
       "<< " + groups + " /D << /AS [<< /Event /Print /OCGs [5 0 R] /Category [/Print] >>] >> >>",
       {1, 1},
       {0, 1}},
      {"an entry naming another group", "<< " + groups +
           " /D << /OFF [5 0 R 6 0 R] /AS [<< /Event /View /OCGs [5 0 R] /Category [/View] >>] >> >>",
       {0, 0},
       {0, 0}},
      {"an item that is no reference", "<< /OCGs [5 0 R << /Name (direct) >>] /D << /BaseState /OFF >> >>", {0, 1}, {0, 1}},
      {"no OCProperties dictionary", "[1 2]", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFDocument doc;
    // Group 5 has ViewState OFF and PrintState OFF; group 6 has only PrintState ON. These are the
    // Usage states that the AS cases apply.
    ASSERT_EQ(Load(doc, MakePdf(WithPages({Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties 4 0 R >>"),
                                           Obj(4, c.properties),
                                           Obj(5, "<< /Type /OCG /Name (Base) /Usage << /Print << /PrintState /OFF >> "
                                                  "/View << /ViewState /OFF >> >> >>"),
                                           Obj(6, "<< /Type /OCG /Name (Notes) /Usage << /Print << /PrintState /ON >> >> >>")}))
                             .bytes),
              0);
    // Each case's view vector length is the number of groups the document reports.
    ASSERT_EQ(doc.OCGCount(), static_cast<int>(c.view.size()));
    TOPLOCGStateList view, print;
    doc.GetViewOCGStates(view);
    doc.GetPrintOCGStates(print);
    ASSERT_EQ(view.Count(), doc.OCGCount());
    ASSERT_EQ(print.Count(), doc.OCGCount());
    for (int i = 0; i < view.Count(); ++i) {
      EXPECT_EQ(view.Items[i].Visible, c.view[i]) << "view " << i;
      EXPECT_EQ(print.Items[i].Visible, c.print[i]) << "print " << i;
      // List items follow OCGByIndex, which counts from 1.
      EXPECT_EQ(view.Items[i].Group, doc.OCGByIndex(i + 1));
    }
    // Indexes below 1 or past the count give null.
    EXPECT_EQ(doc.OCGByIndex(0), nullptr);
    EXPECT_EQ(doc.OCGByIndex(doc.OCGCount() + 1), nullptr);
  }
}

// A red square in one group, whose Usage states are applied by AS entries
// for both events, drawn by the engine interface for viewing and by mutool;
// the print states against ghostscript's printed rendering (its older PDF
// interpreter applies a PrintState of OFF, not one of ON). A group listed
// for an event takes the state its Usage gives for it, ON or OFF: being
// listed does not make it visible, so a layer marked off for printing is
// not printed.
TEST(DocumentOptionalContent, UsageStatesAgreeWithMutoolAndGhostscript) {
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("gs");
  struct Case {
    const char* name;
    const char* offList;  // the default configuration's OFF array
    const char* state;    // the group's ViewState and PrintState
    bool visible;
  };
  const Case cases[] = {
      {"on by default, marked off for viewing and printing", "[]", "OFF", false},
      {"off by default, marked on for viewing and printing", "[5 0 R]", "ON", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page content wraps the red square in a BDC/EMC marked-content section whose /oc property
    // resource names group 5. The square covers the page centre (50,50).
    const std::string pdf =
        MakePdf({Obj(1, std::string("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF ") +
                            c.offList +
                            " /AS [<< /Event /View /OCGs [5 0 R] /Category [/View] >> << /Event /Print /OCGs [5 0 R] "
                            "/Category [/Print] >>] >> >> >>"),
                 Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                 Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Properties << /oc 5 0 R "
                        ">> >> /Contents 4 0 R >>"),
                 StreamObj(4, "", "/OC /oc BDC 1 0 0 rg 10 10 80 80 re f EMC"),
                 Obj(5, std::string("<< /Type /OCG /Name (Layer) /Usage << /View << /ViewState /") + c.state +
                            " >> /Print << /PrintState /" + c.state + " >> >> >>")})
            .bytes;
    testsupport::ScratchDir dir;
    const std::string file = (dir / "layer.pdf").string();
    testsupport::WriteFileBytes(file, pdf);
    // A 100-point page drawn at 72 dpi is 100 pixels wide, so pixel (50,50) lies inside the
    // square. It is white when the group is hidden.
    const pigmoratest::RGB red{255, 0, 0}, white{255, 255, 255};
    const pigmoratest::RGB expected = c.visible ? red : white;

    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    TMemoryStream shown;
    ASSERT_EQ(engine.ExportPageToStream(72, 1, 0, shown), 1);
    // The exported bitmap is read back from the start of the stream it was written to.
    shown.SetPosition(0);
    TBitmap view;
    view.LoadFromStream(shown);
    ASSERT_EQ(view.Width(), 100);
    EXPECT_EQ(pigmoratest::At(view, 50, 50), expected) << "view";
    const TBitmap mutool = enginetest::Mutool(file, 1, 72);
    ASSERT_EQ(mutool.Width(), 100);
    EXPECT_EQ(pigmoratest::At(mutool, 50, 50), expected) << "mutool";

    TPDFDocument doc;
    ASSERT_EQ(Load(doc, pdf), 0);
    TOPLOCGStateList print;
    doc.GetPrintOCGStates(print);
    ASSERT_EQ(print.Count(), 1);
    // The print states come from the document model, not from a rendering.
    EXPECT_EQ(print.Items[0].Visible, c.visible ? 1 : 0) << "print";
    if (c.visible) continue;
    // -dPrinted makes ghostscript render with print states, -dNEWPDF=false selects its older
    // interpreter, and ppmraw sends one page to standard output.
    const auto printed = testsupport::RunOracle({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNEWPDF=false",
                                                 "-dPrinted", "-sDEVICE=ppmraw", "-r72", "-o", "-", file});
    const TBitmap sheet = enginetest::ReadPpm(printed.out);
    ASSERT_EQ(sheet.Width(), 100) << printed.err;
    EXPECT_EQ(pigmoratest::At(sheet, 50, 50), expected) << "ghostscript, printed";
  }
}

TEST(DocumentOptionalContent, AskingChangesNothingInTheDocument) {
  TPDFDocument doc;
  // The default configuration /D is indirect object 4 and holds only an Order array, with no
  // BaseState or ON/OFF lists.
  ASSERT_EQ(Load(doc, MakePdf(WithPages({Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D 4 0 R >> >>"),
                                         Obj(4, "<< /Order [5 0 R] >>"), Obj(5, "<< /Type /OCG /Name (A) >>")}))
                           .bytes),
            0);
  // With no OFF list and no base state, the group counts as visible.
  EXPECT_TRUE(doc.OCGVisibleForView(doc.OCGByIndex(1)));
  // Object 4 reads the same after the query, so no default entries were written into it.
  EXPECT_EQ(Flat(doc.LookupIndirectObject(4)), "<< /Order [5 0 R] >>");
}

TEST(DocumentInfo, AnUnreadablePacketIsLeftAsItWasWhenSaving) {
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF>";  // cut off
  TPDFDocument doc;
  // The page tree has no kids; only the catalog, the tree and the cut-off packet exist.
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>"),
                               StreamObj(3, "/Type /Metadata /Subtype /XML", packet)})
                           .bytes),
            0);
  // Changing Info text also updates the metadata, as the first test shows; here the packet cannot
  // be parsed.
  doc.SetInfoText("Title", u"Changed");
  TMemoryStream stream;
  ASSERT_TRUE(doc.SaveToStream(stream));
  // The unparsable packet stays byte for byte, both in memory and in the saved file, while the
  // Info change is still kept.
  EXPECT_EQ(doc.GetMetadataText(), packet);
  EXPECT_NE(stream.DataString().find(packet), std::string::npos);
  EXPECT_EQ(doc.GetInfoText("Title"), u"Changed");
}
