// The MSXML2 layer: DOM building and queries, loading (hostile documents
// included), the SAX reader feeding the writer, and the ProgID factories.
#include <string>

#include "MSXML.h"
#include "Registry.h"
#include "TestSupport.h"

namespace {

const std::u16string kRDF = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Converts to UTF-8 so the expectations below can be byte strings, which is also the form handed
// to xmllint.
std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Document text through the SAX reader into an indenting writer.
std::u16string Rewritten(const std::u16string& xml, bool indent = true) {
  SAXXMLReader reader;
  MXXMLWriter writer;
  writer.indent = indent;
  // Leaving out the declaration makes the output begin at the document's first node, which the
  // exact-text expectations below rely on.
  writer.omitXMLDeclaration = true;
  reader.putContentHandler(&writer);
  // The writer is also the lexical handler, so comments and CDATA boundaries reach it as well as
  // elements; the indentation test expects both in its output.
  reader.putProperty(SAXLexicalHandlerProperty, &writer, nullptr);
  reader.parse(xml);
  return writer.output();
}

TEST(MSXMLDOM, BuildsNamespacedTreeThatXmllintReadsBack) {
  DOMDocument dom;
  dom.appendChild(dom.createProcessingInstruction(u"xpacket", u"begin=\"\uFEFF\" id=\"abc\""));
  IXMLDOMNode meta = dom.createNode(NODE_ELEMENT, u"x:xmpmeta", u"adobe:ns:meta/");
  dom.appendChild(meta);
  IXMLDOMNode rdf = dom.createNode(NODE_ELEMENT, u"rdf:RDF", kRDF);
  meta.appendChild(rdf);
  IXMLDOMNode description = dom.createNode(NODE_ELEMENT, u"rdf:Description", kRDF);
  // The dc prefix is declared by hand here, so dc:title below must reuse this declaration rather
  // than add its own.
  description.setAttribute(u"xmlns:dc", u"http://purl.org/dc/elements/1.1/");
  rdf.appendChild(description);
  IXMLDOMNode title = dom.createNode(NODE_ELEMENT, u"dc:title", u"http://purl.org/dc/elements/1.1/");
  IXMLDOMNode alt = dom.createNode(NODE_ELEMENT, u"rdf:Alt", kRDF);
  IXMLDOMNode li = dom.createNode(NODE_ELEMENT, u"rdf:li", kRDF);
  li.setAttribute(u"xml:lang", u"x-default");
  li.put_text(u"A & <b> \u00e9\u4e2d");
  alt.appendChild(li);
  title.appendChild(alt);
  description.appendChild(title);
  dom.appendChild(dom.createProcessingInstruction(u"xpacket", u"end=\"w\""));
  // These bindings give the XPath prefixes their meaning; a prefix left unbound makes a query
  // throw, as the unknown:thing query shows.
  dom.setProperty(u"SelectionNamespaces",
                  u"xmlns:x='adobe:ns:meta/' xmlns:rdf='" + kRDF + u"' xmlns:dc='http://purl.org/dc/elements/1.1/'");

  // Each namespace is declared once, where it is first used.
  const std::string xml = Utf8(dom.xml());
  // Equal first and last positions mean the declaration is written at most once.
  EXPECT_EQ(xml.find("xmlns:rdf"), xml.rfind("xmlns:rdf")) << xml;
  EXPECT_EQ(xml.find("xmlns:dc"), xml.rfind("xmlns:dc")) << xml;

  // Queries, attributes with their declarations, and the text.
  IXMLDOMNode found = dom.selectSingleNode(u"/x:xmpmeta/rdf:RDF/rdf:Description/dc:title/rdf:Alt/rdf:li");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.firstChild().nodeValue(), u"A & <b> \u00e9\u4e2d");
  // Namespace declarations are listed as ordinary attributes, in the order they were set.
  EXPECT_EQ(description.attributes().at(0).first, u"xmlns:dc");
  EXPECT_EQ(found.attributes().at(0).first, u"xml:lang");
  EXPECT_FALSE(description.selectSingleNode(u"dc:creator"));
  EXPECT_THROW(dom.selectSingleNode(u"/x:xmpmeta[["), EOleException);
  EXPECT_THROW(dom.selectSingleNode(u"/unknown:thing"), EOleException);

  // xmllint reads the same title from both the DOM's text and the writer's.
  REQUIRE_PROGRAM("xmllint");
  // Both serialisations are checked, the DOM's own and the one rewritten with indentation, so
  // added white space must not change the li's string value.
  for (const std::string& text : {xml, Utf8(Rewritten(dom.xml()))}) {
    auto r = testsupport::RunOracle({"xmllint", "--xpath", "string(//*[local-name()='li'][@xml:lang='x-default'])",
                                     "-"},
                                    text, 30);
    EXPECT_EQ(r.exitCode, 0) << text << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    // The same text given to put_text, unescaped and in UTF-8.
    EXPECT_EQ(r.out, "A & <b> \xC3\xA9\xE4\xB8\xAD") << text;
  }
}

TEST(MSXMLDOM, RemovedAndReplacedNodesStayUsable) {
  DOMDocument dom;
  // Text nodes holding only white space are dropped on load, which leaves the root two children.
  ASSERT_TRUE(dom.loadXML(u"<a xmlns:p='urn:p'>\n  <p:b>one</p:b>\n  <c/>\n</a>"));
  // The query prefix q is bound to the same URI as the document's p, so q:b finds p:b.
  dom.setProperty(u"SelectionNamespaces", u"xmlns:q='urn:p'");
  // The white space between elements is gone.
  EXPECT_EQ(dom.documentElement().childNodes().size(), 2u);
  IXMLDOMNode b = dom.selectSingleNode(u"/a/q:b");
  ASSERT_TRUE(b);
  // The detached node is kept and read again after the document is reloaded.
  IXMLDOMNode removed = dom.documentElement().removeChild(b);
  // The root keeps its xmlns:p declaration although nothing under it uses p any more.
  EXPECT_EQ(Utf8(dom.xml()), "<a xmlns:p=\"urn:p\"><c/></a>");
  // A node that has already been removed cannot be removed again.
  EXPECT_THROW(dom.documentElement().removeChild(b), EOleException);
  // Loading again leaves the old nodes readable.
  ASSERT_TRUE(dom.loadXML(u"<z/>"));
  EXPECT_EQ(removed.text(), u"one");
  // Once detached, the node serialises with the declaration for its prefix, taken from its former
  // ancestor.
  EXPECT_EQ(Utf8(removed.xml()), "<p:b xmlns:p=\"urn:p\">one</p:b>");
  EXPECT_THROW(dom.documentElement().appendChild(removed), EOleException);  // another document's node
  IXMLDOMNode z = dom.documentElement();
  // A node cannot be appended to itself, and the document takes only one root element.
  EXPECT_THROW(z.appendChild(z), EOleException);
  EXPECT_THROW(dom.appendChild(dom.createElement(u"second")), EOleException);
}

TEST(MSXMLWriter, IndentsElementsAndKeepsTextInline) {
  const std::u16string out = Rewritten(
      u"<?pi data?><r a=\"1&amp;&quot;\"><e>t &lt; u</e><f><g/></f><!--c--><h><![CDATA[<x>]]></h></r><?pi end?>");
  // CRLF line ends and one tab per level; elements holding only text or CDATA stay on one line,
  // and entities in attributes and text are escaped again.
  EXPECT_EQ(Utf8(out),
            "<?pi data?>\r\n<r a=\"1&amp;&quot;\">\r\n\t<e>t &lt; u</e>\r\n\t<f>\r\n\t\t<g/>\r\n\t</f>\r\n\t<!--c-->"
            "\r\n\t<h><![CDATA[<x>]]></h>\r\n</r>\r\n<?pi end?>");
  // Without indentation the output is the input unchanged.
  EXPECT_EQ(Utf8(Rewritten(u"<r><e>t</e></r>", false)), "<r><e>t</e></r>");

  MXXMLWriter writer;
  writer.startDocument();
  // With the declaration not omitted, startDocument alone writes one naming UTF-16.
  EXPECT_EQ(Utf8(writer.output()), "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>");
}

// Documents the layer refuses, each quickly and without a crash: entity
// expansion, external entities and DTDs, malformed text, nesting past the
// parser's depth bound, and text past the size bound.
TEST(MSXMLHostile, RefusedByTheDOMAndTheReader) {
  std::u16string laughs = u"<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
  // Each entity l1 to l29 expands to ten of the one before, so &l29; would become 10^29 copies of
  // "ha"; loading must refuse it rather than expand it.
  for (int i = 1; i < 30; ++i)
    laughs += u"<!ENTITY l" + Utf8ToUtf16(std::to_string(i)) + u" \"" +
              [&] {
                std::u16string s;
                for (int k = 0; k < 10; ++k) s += u"&l" + Utf8ToUtf16(std::to_string(i - 1)) + u";";
                return s;
              }() +
              u"\">";
  laughs += u"]><r>&l29;</r>";
  std::u16string deep;
  // The 100000 opening tags pass the depth bound long before the text runs out.
  for (int i = 0; i < 100000; ++i) deep += u"<a>";
  const struct {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"entity expansion", laughs},
      {"external entity", u"<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>"},
      {"external DTD", u"<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r/>"},
      {"unclosed", u"<r><a></r>"},
      {"two roots", u"<r/><s/>"},
      {"empty", u""},
      {"undeclared prefix", u"<p:r/>"},
      {"deep nesting", deep},
      {"too large", u"<r>" + std::u16string(static_cast<size_t>(MSXMLMaxTextBytes), u'x') + u"</r>"},
  };
  // Each case goes through both entry points: the DOM must fail with a reason and no root, and the
  // SAX rewrite must throw.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DOMDocument dom;
    EXPECT_FALSE(dom.loadXML(c.text));
    EXPECT_FALSE(dom.parseErrorReason().empty());
    EXPECT_FALSE(dom.documentElement());
    EXPECT_THROW(Rewritten(c.text), EOleException);
  }
}

TEST(MSXMLClasses, CreatedOnlyUnderTheirOwnProgIDs) {
  EXPECT_TRUE(CreateDOMDocument(u"MSXML2.DOMDocument.6.0"));
  // ProgIDs match without regard to case.
  EXPECT_TRUE(CreateSAXXMLReader(u"msxml2.saxxmlreader.3.0"));
  EXPECT_TRUE(CreateMXXMLWriter(u"MSXML2.MXXMLWriter"));
  // A known ProgID belonging to another class, and an unregistered version, both throw.
  EXPECT_THROW(CreateDOMDocument(u"MSXML2.MXXMLWriter.6.0"), EOleException);
  EXPECT_THROW(CreateDOMDocument(u"MSXML2.DOMDocument.5.0"), EOleException);
  // After unregistering, the factory refuses the name until RegisterMSXMLClasses restores it,
  // which leaves the registration as later tests expect.
  UnregisterProgID(u"MSXML2.DOMDocument.6.0");
  EXPECT_THROW(CreateDOMDocument(u"MSXML2.DOMDocument.6.0"), EOleException);
  RegisterMSXMLClasses();
  EXPECT_TRUE(CreateDOMDocument(u"MSXML2.DOMDocument.6.0"));
  DOMDocument dom;
  // Only the XPath selection language is accepted, DTDs cannot be allowed, and a malformed
  // namespace declaration is refused.
  EXPECT_THROW(dom.setProperty(u"SelectionLanguage", u"XSLPattern"), EOleException);
  EXPECT_THROW(dom.setProperty(u"ProhibitDTD", u"false"), EOleException);
  EXPECT_THROW(dom.setProperty(u"SelectionNamespaces", u"xmlns:a="), EOleException);
}

}  // namespace
