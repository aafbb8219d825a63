// The SAX reader over libxml2's pull parser, and the XML writer.
#include <libxml/xmlreader.h>

#include "MSXML.h"
#include "MSXML_Internal.h"

namespace {

// NONET keeps the parser from fetching anything over the network; NOERROR and NOWARNING silence
// its reports, so errors reach parse only through NoteError.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Holds the attributes of one start tag as (qualified name, value) pairs in document order; an
// index outside the list throws std::out_of_range through at().
class TReaderAttributes : public ISAXAttributes {
public:
  std::vector<std::pair<std::u16string, std::u16string>> items;
  int32_t getLength() const override { return static_cast<int32_t>(items.size()); }
  std::u16string getQName(int32_t index) const override { return items.at(static_cast<size_t>(index)).first; }
  std::u16string getValue(int32_t index) const override { return items.at(static_cast<size_t>(index)).second; }
};

// Notes any error, namespace errors included, which the reader would
// otherwise pass over.
void NoteError(void* failed, xmlErrorPtr error) {
  // Warnings leave the flag alone; only errors and fatal errors set it, and the read loop in parse
  // stops once it is set.
  if (error && error->level >= XML_ERR_ERROR) *static_cast<bool*>(failed) = true;
}

// The reader is freed through the loaded entry table, since libxml2 is reached only through Xml().
struct ReaderCloser {
  void operator()(xmlTextReaderPtr reader) const { Xml().xmlFreeTextReader(reader); }
};

// Ampersand and angle brackets are always escaped; a double quote only in attribute values, which
// the writer puts in double quotes. For example a<"b" becomes a&lt;&quot;b&quot; as a value and
// a&lt;"b" as text.
std::u16string Escaped(const std::u16string& text, bool attribute) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"':
        if (attribute) out += u"&quot;"; else out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The reader.

void SAXXMLReader::putProperty(const std::u16string& name, ISAXLexicalHandler* lexical, ISAXDeclHandler* decl) {
  // Only these two properties are accepted; any other name throws, and the handler passed for the
  // other property is ignored.
  if (name == SAXLexicalHandlerProperty)
    lexical_ = lexical;
  else if (name == SAXDeclarationHandlerProperty)
    decl_ = decl;
  else
    throw EOleException("The property is not recognized");
}

// Everything is checked before a reader exists: the text is converted, a leading UTF-8 byte order
// mark is removed (the parser is told the text is UTF-8), then the size limit and the document
// type test are applied to what is left.
void SAXXMLReader::parse(const std::u16string& text) {
  MSXMLPrepare();
  std::string utf8 = MSXMLToUtf8(text);
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
  if (static_cast<int64_t>(utf8.size()) > MSXMLMaxTextBytes) throw EOleException("The document is too large");
  if (MSXMLHasDoctype(utf8)) throw EOleException("A document type declaration is not allowed");
  const MSXMLLibrary& xml = Xml();
  std::unique_ptr<xmlTextReader, ReaderCloser> reader(
      xml.xmlReaderForMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kParseOptions));
  if (!reader) throw EOutOfMemory("Out of memory");
  xmlTextReaderPtr r = reader.get();
  bool failed = false;
  // The handler writes into the local flag, which parse checks after every Read and again after
  // the loop.
  xml.xmlTextReaderSetStructuredErrorHandler(r, NoteError, &failed);
  auto str = [](const xmlChar* s) { return MSXMLFromUtf8(s); };

  if (content_) content_->startDocument();
  int status;
  // Read gives 1 for a node, 0 at the end and -1 on error. When it returns 1 but an error was just
  // noted, that node is not dispatched.
  while ((status = xml.xmlTextReaderRead(r)) == 1 && !failed) {
    switch (xml.xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        const std::u16string qName = str(xml.xmlTextReaderConstName(r));
        const std::u16string uri = str(xml.xmlTextReaderConstNamespaceUri(r));
        const std::u16string local = str(xml.xmlTextReaderConstLocalName(r));
        // An empty element such as <a/> produces no END_ELEMENT node, so its endElement is sent
        // right after startElement.
        const bool empty = xml.xmlTextReaderIsEmptyElement(r) == 1;
        TReaderAttributes attributes;
        if (xml.xmlTextReaderMoveToFirstAttribute(r) == 1) {
          do {
            attributes.items.emplace_back(str(xml.xmlTextReaderConstName(r)), str(xml.xmlTextReaderConstValue(r)));
          } while (xml.xmlTextReaderMoveToNextAttribute(r) == 1);
          // Moving back to the element puts the reader where the next Read continues after this
          // element.
          xml.xmlTextReaderMoveToElement(r);
        }
        if (content_) {
          content_->startElement(uri, local, qName, attributes);
          if (empty) content_->endElement(uri, local, qName);
        }
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        if (content_)
          content_->endElement(str(xml.xmlTextReaderConstNamespaceUri(r)), str(xml.xmlTextReaderConstLocalName(r)),
                               str(xml.xmlTextReaderConstName(r)));
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        if (content_) content_->characters(str(xml.xmlTextReaderConstValue(r)));
        break;
      // The lexical handler brackets the section, while the content handler receives its text as
      // ordinary characters.
      case XML_READER_TYPE_CDATA:
        if (lexical_) lexical_->startCDATA();
        if (content_) content_->characters(str(xml.xmlTextReaderConstValue(r)));
        if (lexical_) lexical_->endCDATA();
        break;
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        if (content_)
          content_->processingInstruction(str(xml.xmlTextReaderConstName(r)), str(xml.xmlTextReaderConstValue(r)));
        break;
      case XML_READER_TYPE_COMMENT:
        if (lexical_) lexical_->comment(str(xml.xmlTextReaderConstValue(r)));
        break;
      case XML_READER_TYPE_DOCUMENT_TYPE:
        // A document type that slips past the text check still fails here, after startDocument has
        // already been sent.
        throw EOleException("A document type declaration is not allowed");
      default:
        break;
    }
  }
  // Handlers may already have received events from a document that is then rejected; endDocument
  // is sent only on success.
  if (status != 0 || failed) throw EOleException("The document is not well-formed");
  if (content_) content_->endDocument();
}

// ---------------------------------------------------------------------------
// The writer.

void MXXMLWriter::startDocument() {
  // Each startDocument discards earlier output and state, so one writer can produce several
  // documents in turn.
  output_.clear();
  levels_.clear();
  startTagOpen_ = false;
  inCDATA_ = false;
  if (!omitXMLDeclaration)
    output_ = standalone ? u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>"
                         : u"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"no\"?>";
}

// A start tag that is still open has nothing left to follow it, so it is closed with ">".
void MXXMLWriter::endDocument() { CloseStartTag(); }

void MXXMLWriter::CloseStartTag() {
  // The start tag stays open until something follows it, so endElement can still turn it into
  // "/>".
  if (!startTagOpen_) return;
  output_ += u">";
  startTagOpen_ = false;
}

// A line break and the indentation of the current depth, unless the element
// around holds text (white space would change it).
void MXXMLWriter::NewLine() {
  // No break comes before the first output, as when the declaration is omitted.
  if (!indent || output_.empty()) return;
  if (!levels_.empty() && levels_.back().text) return;
  output_ += u"\r\n";
  // One tab per open element: inside two open elements a child starts with "\r\n\t\t".
  output_.append(levels_.size(), u'\t');
}

void MXXMLWriter::startElement(const std::u16string&, const std::u16string&, const std::u16string& qName,
                               const ISAXAttributes& attributes) {
  CloseStartTag();
  NewLine();
  // The parent is marked so its end tag later goes on its own line.
  if (!levels_.empty()) levels_.back().children = true;
  output_.append(u"<").append(qName);
  for (int32_t i = 0; i < attributes.getLength(); ++i)
    output_.append(u" ")
        .append(attributes.getQName(i))
        .append(u"=\"")
        .append(Escaped(attributes.getValue(i), true))
        .append(u"\"");
  startTagOpen_ = true;
  // Pushed after the tag is written, so the element's own children indent one tab deeper.
  levels_.push_back({});
}

void MXXMLWriter::endElement(const std::u16string&, const std::u16string&, const std::u16string& qName) {
  if (levels_.empty()) throw EOleException("Unbalanced end of element");
  // The level is copied before pop_back, which would destroy it.
  const Level level = levels_.back();
  levels_.pop_back();
  // Nothing came between start and end, so <a> followed by its end is written as <a/>.
  if (startTagOpen_) {
    output_ += u"/>";
    startTagOpen_ = false;
    return;
  }
  // The end tag goes on its own line only when the element held child nodes but no text;
  // indentation uses the depth after the pop, which is the element's own depth.
  if (indent && level.children && !level.text) {
    output_ += u"\r\n";
    output_.append(levels_.size(), u'\t');
  }
  output_ += u"</" + qName + u">";
}

void MXXMLWriter::characters(const std::u16string& chars) {
  CloseStartTag();
  // Marking text stops NewLine and endElement from adding white space inside this element.
  if (!levels_.empty()) levels_.back().text = true;
  // Between startCDATA and endCDATA the characters are written unescaped.
  output_ += inCDATA_ ? chars : Escaped(chars, false);
}

void MXXMLWriter::ignorableWhitespace(const std::u16string& chars) { characters(chars); }

void MXXMLWriter::processingInstruction(const std::u16string& target, const std::u16string& data) {
  CloseStartTag();
  NewLine();
  if (!levels_.empty()) levels_.back().children = true;
  // A space separates target and data only when data is not empty, so "<?t?>" has none.
  output_ += u"<?" + target + (data.empty() ? u"" : u" " + data) + u"?>";
}

void MXXMLWriter::comment(const std::u16string& chars) {
  CloseStartTag();
  NewLine();
  if (!levels_.empty()) levels_.back().children = true;
  output_ += u"<!--" + chars + u"-->";
}

void MXXMLWriter::startCDATA() {
  CloseStartTag();
  output_ += u"<![CDATA[";
  inCDATA_ = true;
}

void MXXMLWriter::endCDATA() {
  output_ += u"]]>";
  inCDATA_ = false;
}
