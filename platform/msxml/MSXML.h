// The MSXML2 objects the engine uses: the DOM document, the SAX reader and
// the XML writer, reached by ProgID as through late-bound automation.
//
// Documents never reach the network and never expand entities: as with the
// version 6.0 defaults, a document that carries a document type declaration
// is refused by both the DOM and the SAX reader, and text larger than
// MSXMLMaxTextBytes is refused before it is parsed. Automation errors are
// raised as EOleException.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ComObj.h"  // EOleException, the automation layer's server error
#include "Rtl.h"

// Larger documents are refused by loadXML and parse.
constexpr int64_t MSXMLMaxTextBytes = int64_t{64} << 20;

// Node types as the DOM numbers them.
constexpr int32_t NODE_ELEMENT = 1;
constexpr int32_t NODE_ATTRIBUTE = 2;
constexpr int32_t NODE_TEXT = 3;
constexpr int32_t NODE_CDATA_SECTION = 4;
constexpr int32_t NODE_PROCESSING_INSTRUCTION = 7;
constexpr int32_t NODE_COMMENT = 8;
constexpr int32_t NODE_DOCUMENT = 9;

struct MSXMLDocState;
struct _xmlNode;

// A reference to one node of a DOM document; an empty reference stands for
// nil. A reference keeps the tree it belongs to alive, even after the
// document has loaded another one.
class IXMLDOMNode {
public:
  IXMLDOMNode() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const IXMLDOMNode& other) const { return node_ == other.node_; }

  int32_t nodeType() const;
  // The qualified name; "#text", "#comment" and the like for other nodes.
  std::u16string nodeName() const;
  // Text, comment, processing-instruction data and attribute values; empty
  // for elements.
  std::u16string nodeValue() const;
  // All text below the node.
  std::u16string text() const;
  // Replaces the children by one text node (none for an empty value).
  void put_text(const std::u16string& value);
  // The node and its descendants as XML text.
  std::u16string xml() const;

  IXMLDOMNode parentNode() const;
  IXMLDOMNode firstChild() const;
  std::vector<IXMLDOMNode> childNodes() const;
  // (name, value) of the element's attributes in document order, namespace
  // declarations ("xmlns:p") first.
  std::vector<std::pair<std::u16string, std::u16string>> attributes() const;
  // Sets an attribute; "xmlns" and "xmlns:p" declare a namespace.
  void setAttribute(const std::u16string& name, const std::u16string& value);
  // Removes the attribute of that qualified name; nothing when there is none.
  void removeAttribute(const std::u16string& name);

  // Appends newChild (a node of the same document, which leaves its old
  // place) and returns it.
  IXMLDOMNode appendChild(const IXMLDOMNode& newChild);
  // Takes oldChild out of the tree and returns it.
  IXMLDOMNode removeChild(const IXMLDOMNode& oldChild);

  // XPath queries with the document's SelectionNamespaces, relative to this
  // node; an invalid query raises.
  IXMLDOMNode selectSingleNode(const std::u16string& query) const;
  std::vector<IXMLDOMNode> selectNodes(const std::u16string& query) const;

private:
  friend class DOMDocument;
  IXMLDOMNode(std::shared_ptr<MSXMLDocState> state, _xmlNode* node) : state_(std::move(state)), node_(node) {}

  std::shared_ptr<MSXMLDocState> state_;
  _xmlNode* node_ = nullptr;
};

// The DOM document ("MSXML2.DOMDocument" and its versions).
class DOMDocument {
public:
  DOMDocument();
  ~DOMDocument();
  DOMDocument(const DOMDocument&) = delete;
  DOMDocument& operator=(const DOMDocument&) = delete;

  // The document node itself, for queries and appending top-level nodes.
  IXMLDOMNode Node() const;
  IXMLDOMNode documentElement() const;
  IXMLDOMNode appendChild(const IXMLDOMNode& newChild) { return Node().appendChild(newChild); }
  IXMLDOMNode selectSingleNode(const std::u16string& query) const { return Node().selectSingleNode(query); }
  std::vector<IXMLDOMNode> selectNodes(const std::u16string& query) const { return Node().selectNodes(query); }

  // A new element with a qualified name in namespaceURI (none when empty).
  // Only NODE_ELEMENT is made; other types raise.
  IXMLDOMNode createNode(int32_t type, const std::u16string& name, const std::u16string& namespaceURI);
  IXMLDOMNode createElement(const std::u16string& name) { return createNode(NODE_ELEMENT, name, u""); }
  IXMLDOMNode createProcessingInstruction(const std::u16string& target, const std::u16string& data);
  IXMLDOMNode createTextNode(const std::u16string& data);

  // Replaces the content by the parsed text; false (content emptied, the
  // reason in parseErrorReason) when it is not well-formed or refused.
  // White-space-only text between elements is dropped.
  bool loadXML(const std::u16string& text);
  const std::u16string& parseErrorReason() const { return parseError_; }
  // The top-level nodes as XML text, joined by CR LF.
  std::u16string xml() const;

  // "SelectionLanguage" (only "XPath") and "SelectionNamespaces" (a list of
  // xmlns:prefix='uri' declarations); other names raise.
  void setProperty(const std::u16string& name, const std::u16string& value);

private:
  std::shared_ptr<MSXMLDocState> state_;
  std::u16string parseError_;
};

// SAX handler interfaces, as far as the writer implements them.
class ISAXAttributes {
public:
  virtual ~ISAXAttributes() = default;
  virtual int32_t getLength() const = 0;
  virtual std::u16string getQName(int32_t index) const = 0;
  virtual std::u16string getValue(int32_t index) const = 0;
};

class ISAXContentHandler {
public:
  virtual ~ISAXContentHandler() = default;
  virtual void startDocument() = 0;
  virtual void endDocument() = 0;
  virtual void startElement(const std::u16string& namespaceURI, const std::u16string& localName,
                            const std::u16string& qName, const ISAXAttributes& attributes) = 0;
  virtual void endElement(const std::u16string& namespaceURI, const std::u16string& localName,
                          const std::u16string& qName) = 0;
  virtual void characters(const std::u16string& chars) = 0;
  virtual void ignorableWhitespace(const std::u16string& chars) = 0;
  virtual void processingInstruction(const std::u16string& target, const std::u16string& data) = 0;
};

class ISAXLexicalHandler {
public:
  virtual ~ISAXLexicalHandler() = default;
  virtual void comment(const std::u16string& chars) = 0;
  virtual void startCDATA() = 0;
  virtual void endCDATA() = 0;
};

class ISAXDTDHandler {
public:
  virtual ~ISAXDTDHandler() = default;
};
class ISAXDeclHandler {
public:
  virtual ~ISAXDeclHandler() = default;
};
class ISAXErrorHandler {
public:
  virtual ~ISAXErrorHandler() = default;
};

// The XML writer ("MSXML2.MXXMLWriter"): turns SAX events into text.
class MXXMLWriter : public ISAXContentHandler,
                    public ISAXLexicalHandler,
                    public ISAXDTDHandler,
                    public ISAXDeclHandler,
                    public ISAXErrorHandler {
public:
  // Line breaks and tab indentation between elements.
  bool indent = false;
  // standalone="yes" in the declaration, else "no".
  bool standalone = false;
  bool omitXMLDeclaration = false;
  // The text written since the last startDocument.
  const std::u16string& output() const { return output_; }

  void startDocument() override;
  void endDocument() override;
  void startElement(const std::u16string& namespaceURI, const std::u16string& localName,
                    const std::u16string& qName, const ISAXAttributes& attributes) override;
  void endElement(const std::u16string& namespaceURI, const std::u16string& localName,
                  const std::u16string& qName) override;
  void characters(const std::u16string& chars) override;
  void ignorableWhitespace(const std::u16string& chars) override;
  void processingInstruction(const std::u16string& target, const std::u16string& data) override;
  void comment(const std::u16string& chars) override;
  void startCDATA() override;
  void endCDATA() override;

private:
  struct Level {
    bool children = false;
    bool text = false;
  };
  void CloseStartTag();
  void NewLine();

  std::u16string output_;
  std::vector<Level> levels_;
  bool startTagOpen_ = false;
  bool inCDATA_ = false;
};

// Property names of the SAX reader.
inline constexpr char16_t SAXLexicalHandlerProperty[] = u"http://xml.org/sax/properties/lexical-handler";
inline constexpr char16_t SAXDeclarationHandlerProperty[] = u"http://xml.org/sax/properties/declaration-handler";

// The SAX reader ("MSXML2.SAXXMLReader"). The handlers are not owned.
class SAXXMLReader {
public:
  void putContentHandler(ISAXContentHandler* handler) { content_ = handler; }
  void putDTDHandler(ISAXDTDHandler* handler) { dtd_ = handler; }
  void putErrorHandler(ISAXErrorHandler* handler) { error_ = handler; }
  // The lexical-handler and declaration-handler properties; other names
  // raise.
  void putProperty(const std::u16string& name, ISAXLexicalHandler* lexical, ISAXDeclHandler* decl);
  // Reports the document's events to the handlers; raises EOleException
  // when the text is not well-formed or refused (events already reported
  // stay reported).
  void parse(const std::u16string& text);

private:
  ISAXContentHandler* content_ = nullptr;
  ISAXDTDHandler* dtd_ = nullptr;
  ISAXErrorHandler* error_ = nullptr;
  ISAXLexicalHandler* lexical_ = nullptr;
  ISAXDeclHandler* decl_ = nullptr;
};

// The classes under their ProgIDs. The nine ProgIDs (unversioned, "3.0" and
// "6.0" of each class) are registered with the COM class registry when the
// program starts; RegisterMSXMLClasses registers them again (tests remove
// them to stand for a machine without MSXML2).
void RegisterMSXMLClasses();
// Raise EOleException when progID is not registered or names another class.
std::unique_ptr<DOMDocument> CreateDOMDocument(const std::u16string& progID);
std::unique_ptr<SAXXMLReader> CreateSAXXMLReader(const std::u16string& progID);
std::unique_ptr<MXXMLWriter> CreateMXXMLWriter(const std::u16string& progID);
