// The XMP packet kept in step with the document information: the packet a
// new object writes, property rewriting, date conversion, loading packets
// (hostile ones included) and the object without MSXML2.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CorvanPDFLibraryXMP.h"
#include "MSXML.h"
#include "Registry.h"
#include "TestSupport.h"

namespace {

const std::string kPadding = std::string(1023, ' ') + "\n";

// xmllint's value of an XPath expression over the packet; elements are
// matched by local name so that the oracle needs no namespace set-up.
std::string XPath(const std::string& packet, const std::string& expression) {
  auto r = testsupport::RunOracle({"xmllint", "--xpath", expression, "-"}, packet, 30);
  EXPECT_EQ(r.exitCode, 0) << expression << "\n" << r.err << packet;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::string Prop(const std::string& ns, const std::string& name) {
  return "//*[local-name()='Description']/*[local-name()='" + name + "' and namespace-uri()='" + ns + "']";
}
const std::string kDC = "http://purl.org/dc/elements/1.1/";
const std::string kXMP = "http://ns.adobe.com/xap/1.0/";
const std::string kPDF = "http://ns.adobe.com/pdf/1.3/";

// The local names of a description's children, in order.
std::vector<std::string> Order(const std::string& packet, const std::string& ns) {
  std::vector<std::string> names;
  const int count = std::stoi(XPath(packet, "count(//*[local-name()='Description'][namespace::*='" + ns + "']/*)"));
  for (int i = 1; i <= count; ++i)
    names.push_back(XPath(packet, "local-name(//*[local-name()='Description'][namespace::*='" + ns + "']/*[" +
                                      std::to_string(i) + "])"));
  return names;
}

TEST(XMP, NewPacketCarriesDefaultsAndTheTitle) {
  REQUIRE_PROGRAM("xmllint");
  TCorvanPDFLibraryXMP xmp;
  ASSERT_FALSE(xmp.Unavailable());
  xmp.SetTitle(u"Quarterly \u00e9t\u00e9 & <report>");
  xmp.SetProducer(u"Engine 1.0");
  xmp.SetCreationDate(u"D:20140928120000Z");
  const std::string packet = xmp.SaveToString();

  ASSERT_EQ(packet.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0), 0u) << packet;
  const std::string tail = kPadding + "<?xpacket end=\"w\"?>";
  ASSERT_GE(packet.size(), tail.size());
  EXPECT_EQ(packet.substr(packet.size() - tail.size()), tail);

  EXPECT_EQ(XPath(packet, "string(" + Prop(kDC, "format") + ")"), "application/pdf");
  EXPECT_EQ(XPath(packet, "string(" + Prop(kDC, "title") + "/*[local-name()='Alt']/*[local-name()='li'][@xml:lang='x-default'])"),
            "Quarterly \xC3\xA9t\xC3\xA9 & <report>");
  EXPECT_EQ(XPath(packet, "count(" + Prop(kDC, "creator") + "/*[local-name()='Seq']/*[local-name()='li'])"), "1");
  EXPECT_EQ(XPath(packet, "count(" + Prop(kDC, "subject") + ")"), "0");
  EXPECT_EQ(XPath(packet, "string(" + Prop(kPDF, "Producer") + ")"), "Engine 1.0");
  EXPECT_EQ(XPath(packet, "string(" + Prop(kXMP, "CreateDate") + ")"), "2014-09-28T12:00:00Z");
  EXPECT_EQ(XPath(packet, "string(/*[local-name()='xmpmeta']/namespace::x)"), "adobe:ns:meta/");
  EXPECT_EQ(Order(packet, kDC), (std::vector<std::string>{"format", "creator", "description", "title"}));
  EXPECT_EQ(Order(packet, kXMP), (std::vector<std::string>{"CreatorTool", "ModifyDate", "CreateDate"}));
}

TEST(XMP, OnlyAChangedValueIsRewritten) {
  REQUIRE_PROGRAM("xmllint");
  TCorvanPDFLibraryXMP xmp;
  xmp.SetTitle(u"A");
  xmp.SetAuthor(u"B");
  xmp.SetTitle(u"A");  // unchanged: stays before dc:creator
  std::string packet = xmp.SaveToString();
  EXPECT_EQ(Order(packet, kDC), (std::vector<std::string>{"format", "description", "title", "creator"}));
  xmp.SetTitle(u"C");  // changed: moves to the end
  xmp.SetDCSubject(u"tag");
  packet = xmp.SaveToString();
  EXPECT_EQ(Order(packet, kDC), (std::vector<std::string>{"format", "description", "creator", "title", "subject"}));
  EXPECT_EQ(XPath(packet, "string(" + Prop(kDC, "subject") + "/*[local-name()='Bag']/*[local-name()='li'])"), "tag");
  xmp.SetDCSubject(u"");  // an empty dc:subject has no element
  packet = xmp.SaveToString();
  EXPECT_EQ(XPath(packet, "count(" + Prop(kDC, "subject") + ")"), "0");
  EXPECT_EQ(XPath(packet, "count(//*[local-name()='Description'])"), "3");

  // Characters XML cannot carry are left out; the packet stays readable.
  xmp.SetKeywords(std::u16string(u"a\u0001b\uFFFEc") + char16_t(0xD800) + u"d");
  packet = xmp.SaveToString();
  EXPECT_EQ(XPath(packet, "string(" + Prop(kPDF, "Keywords") + ")"), "abcd");
}

TEST(XMP, PDFDatesBecomeXMPDates) {
  const struct {
    std::u16string pdf, xmp;
  } cases[] = {
      {u"D:20140928120000Z", u"2014-09-28T12:00:00Z"},
      {u"D:20140928120000+02'00'", u"2014-09-28T12:00:00+02:00"},
      {u"D:19991231235959-05'30'", u"1999-12-31T23:59:59-05:30"},
      {u"2014-09-28T12:00:00Z", u"2014-09-28T12:00:00Z"},
      {u"", u""},
      {u"D:2014", u"2014--T:::"},
  };
  for (const auto& c : cases) EXPECT_EQ(TCorvanPDFLibraryXMP::PDFDateToXMPDate(c.pdf), c.xmp);
}

TEST(XMP, LoadedPacketKeepsItsPropertiesAndReadsBackTheAuthor) {
  REQUIRE_PROGRAM("xmllint");
  const std::string packet =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
      " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "  <rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
      "   <dc:creator><rdf:Bag><rdf:li>Bag Author</rdf:li></rdf:Bag></dc:creator>\n"
      "   <dc:creator><rdf:Seq><rdf:li>Seq Author</rdf:li></rdf:Seq></dc:creator>\n"
      "   <dc:subject><rdf:Bag><rdf:li>first</rdf:li><rdf:li>second</rdf:li></rdf:Bag></dc:subject>\n"
      "   <dc:rights>kept</dc:rights>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end='w'?>";
  TCorvanPDFLibraryXMP xmp;
  xmp.LoadFromString(packet);
  EXPECT_EQ(xmp.Author(), u"Seq Author");
  EXPECT_EQ(xmp.DCSubject(), u"first");
  xmp.SetAuthor(u"Seq Author");  // same as read back: nothing rewritten
  xmp.SetProducer(u"P");
  const std::string saved = xmp.SaveToString();
  EXPECT_EQ(XPath(saved, "string(" + Prop(kDC, "rights") + ")"), "kept");
  EXPECT_EQ(XPath(saved, "count(" + Prop(kDC, "creator") + ")"), "2");
  EXPECT_EQ(XPath(saved, "string(" + Prop(kPDF, "Producer") + ")"), "P");
  // The pdf schema got a description of its own, with its declaration.
  EXPECT_EQ(XPath(saved, "count(//*[local-name()='Description'])"), "2");

  // A packet without rdf:RDF gets one; one without the xpacket wrapper
  // is written without it (and without padding).
  TCorvanPDFLibraryXMP bare;
  bare.LoadFromString("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  bare.SetTitle(u"T");
  const std::string bareSaved = bare.SaveToString();
  EXPECT_EQ(bareSaved.rfind("<x:xmpmeta", 0), 0u) << bareSaved;
  EXPECT_EQ(XPath(bareSaved, "normalize-space(//*[local-name()='RDF']/*/*[local-name()='title'])"), "T");
}

// Packets that do not load leave the empty packet in their place, so the
// information set afterwards is still written.
TEST(XMP, UnreadablePacketsGiveWayToTheEmptyPacket) {
  REQUIRE_PROGRAM("xmllint");
  std::string laughs = "<!DOCTYPE x:xmpmeta [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 20; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += i == 1 ? "&a;" : "&a" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><x:xmpmeta xmlns:x='adobe:ns:meta/'>&a19;</x:xmpmeta>";
  const std::string cases[] = {
      laughs,
      "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><x:xmpmeta xmlns:x='adobe:ns:meta/'>&e;</x:xmpmeta>",
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF>",  // cut off
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>",  // no x:xmpmeta
      std::string("\xFF\xFE<\x00x\x00", 6),
  };
  for (const std::string& c : cases) {
    TCorvanPDFLibraryXMP xmp;
    xmp.LoadFromString(c);
    xmp.SetTitle(u"After");
    const std::string saved = xmp.SaveToString();
    EXPECT_EQ(XPath(saved, "string(" + Prop(kDC, "format") + ")"), "application/pdf");
    EXPECT_EQ(XPath(saved, "normalize-space(" + Prop(kDC, "title") + ")"), "After");
    EXPECT_EQ(saved.find("passwd"), std::string::npos);
    EXPECT_TRUE(xmp.Invalid());
  }
}

TEST(XMP, PropertiesInAttributeFormAreReplacedNotDoubled) {
  REQUIRE_PROGRAM("xmllint");
  // The producer as an attribute under a prefix of the file's own choosing.
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:p13='http://ns.adobe.com/pdf/1.3/' p13:Producer='Old' p13:Trapped='False'/>"
      "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  TCorvanPDFLibraryXMP xmp;
  xmp.LoadFromString(packet);
  EXPECT_FALSE(xmp.Invalid());
  xmp.SetProducer(u"New");
  const std::string saved = xmp.SaveToString();
  EXPECT_EQ(saved.find("Old"), std::string::npos) << saved;
  EXPECT_EQ(XPath(saved, "string(" + Prop(kPDF, "Producer") + ")"), "New");
  // Other attributes stay.
  EXPECT_NE(saved.find("Trapped"), std::string::npos) << saved;
}

// The DOM is made when first needed; what was asked of the object before
// then comes out as if each step had been done at once: loads of good and
// unreadable packets, unchanged and changed values, and more steps or
// bytes than are kept waiting.
TEST(XMP, StepsBeforeTheFirstReadEndAsIfDoneAtOnce) {
  const std::string withCreator =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:creator><rdf:Seq><rdf:li>Read Author</rdf:li></rdf:Seq></dc:creator>"
      "<dc:subject><rdf:Bag><rdf:li>read tag</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  using TStep = std::function<void(TCorvanPDFLibraryXMP&)>;
  const TStep load = [&](TCorvanPDFLibraryXMP& x) { x.LoadFromString(withCreator); };
  const TStep broken = [](TCorvanPDFLibraryXMP& x) { x.LoadFromString("<x:xmpmeta"); };
  // A packet padded past what is kept waiting.
  const std::string padded = withCreator + std::string(size_t{1} << 20, ' ');
  const TStep large = [&](TCorvanPDFLibraryXMP& x) { x.LoadFromString(padded); };
  const TStep title = [](TCorvanPDFLibraryXMP& x) { x.SetTitle(u"Title \u00e9"); };
  const TStep author = [](TCorvanPDFLibraryXMP& x) { x.SetAuthor(u"Read Author"); };
  const TStep dates = [](TCorvanPDFLibraryXMP& x) {
    x.SetCreationDate(u"D:20140928120000Z");
    x.SetModDate(u"D:20150101093000+01'00'");
  };
  const TStep rest = [](TCorvanPDFLibraryXMP& x) {
    x.SetSubject(u"S");
    x.SetKeywords(u"K");
    x.SetCreator(u"C");
    x.SetProducer(u"P");
    x.SetDCSubject(u"tag");
  };
  const TStep many = [](TCorvanPDFLibraryXMP& x) {
    for (int i = 0; i < 150; ++i) x.SetModDate(u"D:2015010109" + std::u16string(i % 2 ? u"30" : u"31") + u"00Z");
  };
  const std::vector<std::vector<TStep>> cases = {
      {},
      {title, dates},
      {load},
      {load, author, rest},
      {title, load, title, dates},
      {broken, title},
      {load, broken, author},
      {many, load, rest},
      {title, many, broken, many, title},
      {title, large, rest},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TCorvanPDFLibraryXMP atOnce;
    ASSERT_FALSE(atOnce.Unavailable());  // the DOM is made here
    TCorvanPDFLibraryXMP deferred;
    for (const TStep& step : cases[i]) {
      step(atOnce);
      step(deferred);
    }
    EXPECT_EQ(deferred.Invalid(), atOnce.Invalid()) << "case " << i;
    EXPECT_EQ(deferred.Author(), atOnce.Author()) << "case " << i;
    EXPECT_EQ(deferred.DCSubject(), atOnce.DCSubject()) << "case " << i;
    EXPECT_EQ(deferred.SaveToString(), atOnce.SaveToString()) << "case " << i;
  }
}

// Threads that only read may be the first to ask: the DOM is made once.
TEST(XMP, FirstReadsFromSeveralThreadsSeeOnePacket) {
  TCorvanPDFLibraryXMP xmp;
  xmp.LoadFromString(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:creator><rdf:Seq><rdf:li>Shared</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
  std::vector<std::u16string> seen(4);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i)
    readers.emplace_back([&, i] { seen[i] = xmp.Invalid() ? u"invalid" : xmp.Author(); });
  for (std::thread& t : readers) t.join();
  for (const std::u16string& s : seen) EXPECT_EQ(s, u"Shared");
}

class XMPWithoutMSXML : public ::testing::Test {
protected:
  void TearDown() override { RegisterMSXMLClasses(); }
};

TEST_F(XMPWithoutMSXML, NoDOMMakesTheObjectUnavailable) {
  for (const char16_t* id : {u"MSXML2.DOMDocument.6.0", u"MSXML2.DOMDocument.3.0", u"MSXML2.DOMDocument"})
    UnregisterProgID(id);
  TCorvanPDFLibraryXMP xmp;
  EXPECT_TRUE(xmp.Unavailable());
  xmp.SetTitle(u"T");
  xmp.LoadFromString("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  EXPECT_EQ(xmp.SaveToString(), "");

  // The oldest DOM version alone is enough.
  RegisterMSXMLClasses();
  UnregisterProgID(u"MSXML2.DOMDocument.6.0");
  UnregisterProgID(u"MSXML2.DOMDocument.3.0");
  EXPECT_FALSE(TCorvanPDFLibraryXMP().Unavailable());
}

TEST_F(XMPWithoutMSXML, NoWriterGivesAnEmptyPacket) {
  for (const char16_t* id : {u"MSXML2.MXXMLWriter.6.0", u"MSXML2.MXXMLWriter.3.0", u"MSXML2.MXXMLWriter"})
    UnregisterProgID(id);
  TCorvanPDFLibraryXMP xmp;
  EXPECT_FALSE(xmp.Unavailable());
  xmp.SetTitle(u"T");
  EXPECT_EQ(xmp.SaveToString(), "");
}

}  // namespace
