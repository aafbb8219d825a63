// The DOM document over a libxml2 tree.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>

#include "MSXML.h"
#include "MSXML_Internal.h"

namespace {

// NONET keeps the parser off the network, NOERROR and NOWARNING keep it quiet, and NOCDATA turns
// CDATA sections into text nodes, so a loaded tree holds no NODE_CDATA_SECTION nodes.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

// X and C only reinterpret the pointer between char and xmlChar; the string must outlive every use
// of the result.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Each state owns one new libxml2 document; selection is passed in, so a DOMDocument can keep its
// SelectionNamespaces across loadXML.
std::shared_ptr<MSXMLDocState> NewState(std::shared_ptr<MSXMLSelection> selection) {
  auto state = std::make_shared<MSXMLDocState>();
  state->doc = Xml().xmlNewDoc(X("1.0"));
  if (!state->doc) throw EOutOfMemory("Out of memory");
  state->selection = std::move(selection);
  return state;
}

// Splits at the first colon: "a:b:c" gives prefix "a" and local "b:c"; a name with no colon gives
// an empty prefix.
void SplitQName(const std::string& name, std::string& prefix, std::string& local) {
  const size_t colon = name.find(':');
  if (colon == std::string::npos) {
    prefix.clear();
    local = name;
  } else {
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
  }
}

// Every node of the subtree below root (root included), without recursion.
template <class F>
void WalkTree(xmlNodePtr root, F&& visit) {
  // Pre-order walk: it descends into an element's children, else climbs until a node with a next
  // sibling is found. Only element children are entered, so attribute nodes are never visited.
  xmlNodePtr node = root;
  while (node) {
    visit(node);
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
    }
    while (node && node != root && !node->next) node = node->parent;
    // Climbing back to root ends the walk, so root's own siblings are never visited.
    if (!node || node == root) break;
    node = node->next;
  }
}

// After child moved under parent: a namespace declaration in child's subtree
// that repeats one already in scope is dropped, and the nodes that used it
// use the one in scope. Keeps the written text free of repeated
// declarations, as a DOM writes it.
void DropRepeatedDeclarations(xmlDocPtr doc, xmlNodePtr child) {
  // Only elements whose parent is an element are checked. If child declares p='u' and the new
  // parent already has p='u' in scope, the child's declaration is freed and its p-names use the
  // parent's.
  WalkTree(child, [&](xmlNodePtr element) {
    if (element->type != XML_ELEMENT_NODE || !element->parent || element->parent->type != XML_ELEMENT_NODE) return;
    // link holds the address of the pointer to the current declaration, so a freed one is spliced
    // out of nsDef without tracking the one before it.
    xmlNsPtr* link = &element->nsDef;
    while (*link) {
      xmlNsPtr ns = *link;
      xmlNsPtr inScope = Xml().xmlSearchNs(doc, element->parent, ns->prefix);
      if (inScope && inScope->href && ns->href && Xml().xmlStrEqual(inScope->href, ns->href)) {
        // Every element and attribute below that points at the repeated declaration is moved to
        // the one in scope before xmlFreeNs runs.
        WalkTree(element, [&](xmlNodePtr n) {
          if (n->type != XML_ELEMENT_NODE) return;
          if (n->ns == ns) n->ns = inScope;
          for (xmlAttrPtr a = n->properties; a; a = a->next)
            if (a->ns == ns) a->ns = inScope;
        });
        *link = ns->next;
        ns->next = nullptr;
        Xml().xmlFreeNs(ns);
      } else {
        // A declaration with a different URI, or with no match in scope, stays.
        link = &ns->next;
      }
    }
  });
}

// Only space, tab, CR and LF count; null content counts as blank.
bool IsBlank(const xmlChar* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// A DOM that does not preserve white space drops text nodes that hold
// nothing else.
void DropBlankText(xmlDocPtr doc) {
  // Blank nodes are collected first and freed afterwards, because unlinking during the walk would
  // break the links it follows.
  std::vector<xmlNodePtr> blanks;
  for (xmlNodePtr top = doc->children; top; top = top->next)
    if (top->type == XML_ELEMENT_NODE)
      WalkTree(top, [&](xmlNodePtr n) {
        if (n->type == XML_TEXT_NODE && IsBlank(n->content)) blanks.push_back(n);
      });
  for (xmlNodePtr n : blanks) {
    Xml().xmlUnlinkNode(n);
    Xml().xmlFreeNode(n);
  }
}

// Reads blank-separated xmlns:prefix='uri' items: "xmlns:a='u1' xmlns:b=\"u2\"" gives (a, u1) and
// (b, u2). A default "xmlns='u'" or any malformed item raises.
std::vector<std::pair<std::string, std::string>> ParseSelectionNamespaces(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> result;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    const size_t eq = text.find('=', i);
    // An item with no '=', or with '=' as its last character, raises.
    if (eq == std::string::npos || eq + 1 >= text.size()) throw EOleException("Invalid namespace declaration");
    const std::string name = text.substr(i, eq - i);
    const char quote = text[eq + 1];
    if (quote != '\'' && quote != '"') throw EOleException("Invalid namespace declaration");
    // The value runs to the next matching quote; a missing closing quote raises.
    const size_t end = text.find(quote, eq + 2);
    if (end == std::string::npos) throw EOleException("Invalid namespace declaration");
    // The prefix must not be empty: "xmlns:" alone, size 6, raises.
    if (name.rfind("xmlns:", 0) != 0 || name.size() <= 6) throw EOleException("Invalid namespace declaration");
    result.emplace_back(name.substr(6), text.substr(eq + 2, end - eq - 2));
    i = end + 1;
  }
  return result;
}

}  // namespace

// Nodes in the tree go with doc; nodes that were created but never appended, or that were removed,
// are in detached and are freed here.
MSXMLDocState::~MSXMLDocState() {
  // Only the roots of detached subtrees are freed: a detached node that was
  // put under another detached node goes with it.
  std::vector<xmlNodePtr> roots;
  for (xmlNodePtr n : detached)
    if (!n->parent) roots.push_back(n);
  for (xmlNodePtr n : roots) Xml().xmlFreeNode(n);
  if (doc) Xml().xmlFreeDoc(doc);
}

// ---------------------------------------------------------------------------
// Nodes.

int32_t IXMLDOMNode::nodeType() const {
  // An empty reference raises instead of dereferencing null; nodeName, nodeValue, put_text and the
  // attribute methods rely on this check through nodeType.
  if (!node_) throw EOleException("Object required");
  switch (node_->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    // Any other libxml2 node type, such as a DTD node, maps to 0.
    default: return 0;
  }
}

// Processing instructions and attributes fall through to the name part, giving the PI target or
// the attribute name.
std::u16string IXMLDOMNode::nodeName() const {
  switch (nodeType()) {
    case NODE_TEXT: return u"#text";
    case NODE_CDATA_SECTION: return u"#cdata-section";
    case NODE_COMMENT: return u"#comment";
    case NODE_DOCUMENT: return u"#document";
    default: break;
  }
  std::string name;
  // The prefix comes from the node's namespace, as in "p:item"; a default namespace has no prefix
  // and gives "item".
  if (node_->ns && node_->ns->prefix) name = std::string(C(node_->ns->prefix)) + ":";
  if (node_->name) name += C(node_->name);
  return Utf8ToUtf16(name);
}

std::u16string IXMLDOMNode::nodeValue() const {
  switch (nodeType()) {
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
      return MSXMLFromUtf8(node_->content);
    // An attribute keeps its value in child text nodes, so the value is read through text().
    case NODE_ATTRIBUTE: return text();
    default: return {};
  }
}

std::u16string IXMLDOMNode::text() const {
  if (!node_) throw EOleException("Object required");
  // xmlNodeGetContent joins all descendant text into a copy the caller owns, hence the XmlFree
  // below.
  xmlChar* content = Xml().xmlNodeGetContent(node_);
  std::u16string result = MSXMLFromUtf8(content);
  XmlFree(content);
  return result;
}

void IXMLDOMNode::put_text(const std::u16string& value) {
  if (nodeType() != NODE_ELEMENT) throw EOleException("This operation is not supported on this node type");
  // Each child is unlinked but not freed, because a reference may still hold it; the state frees
  // it later through detached.
  while (xmlNodePtr child = node_->children) {
    Xml().xmlUnlinkNode(child);
    state_->detached.insert(child);
  }
  // An empty value leaves the element with no children.
  if (value.empty()) return;
  xmlNodePtr text = Xml().xmlNewDocText(state_->doc, X(MSXMLToUtf8(value)));
  if (!text) throw EOutOfMemory("Out of memory");
  Xml().xmlAddChild(node_, text);
}

std::u16string IXMLDOMNode::xml() const {
  if (!node_) throw EOleException("Object required");
  // Each top-level node is dumped on its own and the pieces are joined by CR LF, with no XML
  // declaration added; a PI and a root give "<?a b?>\r\n<r/>".
  if (node_->type == XML_DOCUMENT_NODE) {
    std::u16string result;
    for (xmlNodePtr top = node_->children; top; top = top->next) {
      if (!result.empty()) result += u"\r\n";
      result += IXMLDOMNode(state_, top).xml();
    }
    return result;
  }
  xmlBufferPtr buffer = Xml().xmlBufferCreate();
  if (!buffer) throw EOutOfMemory("Out of memory");
  // Level 0 and format 0: no indentation and no added line breaks.
  Xml().xmlNodeDump(buffer, state_->doc, node_, 0, 0);
  std::u16string result = MSXMLFromUtf8(Xml().xmlBufferContent(buffer));
  Xml().xmlBufferFree(buffer);
  return result;
}

IXMLDOMNode IXMLDOMNode::parentNode() const {
  if (!node_) throw EOleException("Object required");
  return node_->parent ? IXMLDOMNode(state_, node_->parent) : IXMLDOMNode();
}

IXMLDOMNode IXMLDOMNode::firstChild() const {
  if (!node_) throw EOleException("Object required");
  // Text, comment, PI and attribute nodes report no children, although libxml2 keeps an
  // attribute's value as children.
  if (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE) return {};
  return node_->children ? IXMLDOMNode(state_, node_->children) : IXMLDOMNode();
}

std::vector<IXMLDOMNode> IXMLDOMNode::childNodes() const {
  std::vector<IXMLDOMNode> result;
  // Follows the next links from firstChild, so only elements and the document yield children.
  for (IXMLDOMNode child = firstChild(); child; child = child.node_->next ? IXMLDOMNode(state_, child.node_->next)
                                                                          : IXMLDOMNode())
    result.push_back(child);
  return result;
}

std::vector<std::pair<std::u16string, std::u16string>> IXMLDOMNode::attributes() const {
  std::vector<std::pair<std::u16string, std::u16string>> result;
  if (nodeType() != NODE_ELEMENT) return result;
  // libxml2 keeps namespace declarations in nsDef, apart from properties; they are listed first as
  // "xmlns" or "xmlns:p".
  for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
    std::string name = ns->prefix ? std::string("xmlns:") + C(ns->prefix) : std::string("xmlns");
    result.emplace_back(Utf8ToUtf16(name), MSXMLFromUtf8(ns->href));
  }
  for (xmlAttrPtr a = node_->properties; a; a = a->next) {
    std::string name;
    if (a->ns && a->ns->prefix) name = std::string(C(a->ns->prefix)) + ":";
    name += C(a->name);
    // The attribute is passed as a node so that xmlNodeGetContent reads its value; the returned
    // copy is freed after conversion.
    xmlChar* value = Xml().xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    result.emplace_back(Utf8ToUtf16(name), MSXMLFromUtf8(value));
    XmlFree(value);
  }
  return result;
}

void IXMLDOMNode::setAttribute(const std::u16string& name, const std::u16string& value) {
  if (nodeType() != NODE_ELEMENT) throw EOleException("This operation is not supported on this node type");
  const std::string n = MSXMLToUtf8(name);
  const std::string v = MSXMLToUtf8(value);
  if (n.empty()) throw EOleException("Invalid attribute name");
  // Namespace declarations go to nsDef, not to properties.
  if (n == "xmlns" || n.rfind("xmlns:", 0) == 0) {
    const std::string prefix = n == "xmlns" ? std::string() : n.substr(6);
    // Declaring the same prefix again with the same URI does nothing; a different URI raises.
    for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
      const bool same = prefix.empty() ? ns->prefix == nullptr : (ns->prefix && prefix == C(ns->prefix));
      if (same) {
        if (ns->href && v != C(ns->href)) throw EOleException("The namespace declaration cannot be changed");
        return;
      }
    }
    if (!Xml().xmlNewNs(node_, X(v), prefix.empty() ? nullptr : X(prefix)))
      throw EOleException("Invalid namespace declaration");
    return;
  }
  std::string prefix, local;
  SplitQName(n, prefix, local);
  // The prefix must be declared on this element or an ancestor; if it is not found, "p:x" is
  // stored whole as a name with no namespace.
  xmlNsPtr ns = prefix.empty() ? nullptr : Xml().xmlSearchNs(state_->doc, node_, X(prefix));
  xmlAttrPtr attr = ns ? Xml().xmlSetNsProp(node_, ns, X(local), X(v)) : Xml().xmlSetProp(node_, X(n), X(v));
  if (!attr) throw EOleException("Invalid attribute");
}

void IXMLDOMNode::removeAttribute(const std::u16string& name) {
  if (nodeType() != NODE_ELEMENT) throw EOleException("This operation is not supported on this node type");
  const std::string n = MSXMLToUtf8(name);
  std::string prefix, local;
  SplitQName(n, prefix, local);
  // The same lookup as setAttribute, so the attribute removed is the one setAttribute would have
  // set under that name.
  xmlNsPtr ns = prefix.empty() ? nullptr : Xml().xmlSearchNs(state_->doc, node_, X(prefix));
  if (ns)
    Xml().xmlUnsetNsProp(node_, ns, X(local));
  else
    Xml().xmlUnsetProp(node_, X(n));
}

IXMLDOMNode IXMLDOMNode::appendChild(const IXMLDOMNode& newChild) {
  if (!node_ || !newChild.node_) throw EOleException("Object required");
  // References are matched by their shared state, so a node of another document, or one taken
  // before this document's last loadXML, is refused.
  if (newChild.state_ != state_) throw EOleException("The node belongs to another document");
  if (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE)
    throw EOleException("This operation is not supported on this node type");
  // A node cannot go below itself.
  for (xmlNodePtr up = node_; up; up = up->parent)
    if (up == newChild.node_) throw EOleException("The node cannot be inserted below itself");
  // Appending a second element to the document raises; appending the current root again is allowed
  // and only moves it to the end.
  if (node_->type == XML_DOCUMENT_NODE && newChild.node_->type == XML_ELEMENT_NODE &&
      Xml().xmlDocGetRootElement(state_->doc) && Xml().xmlDocGetRootElement(state_->doc) != newChild.node_)
    throw EOleException("Only one top level element is allowed in an XML document");
  xmlNodePtr child = newChild.node_;
  // A node without a parent is one that was created or removed; a node with one is moved from its
  // old place.
  if (child->parent) Xml().xmlUnlinkNode(child);
  // Once in the tree, the node is freed with the document rather than by the state's destructor.
  state_->detached.erase(child);
  // xmlAddChild merges adjacent text nodes into one and frees the second.
  xmlNodePtr added;
  // Text under an element is linked by hand, so child is never merged away and freed; the returned
  // newChild still points at it.
  if (node_->type == XML_DOCUMENT_NODE || child->type != XML_TEXT_NODE) {
    added = Xml().xmlAddChild(node_, child);
  } else {
    child->parent = node_;
    child->prev = node_->last;
    if (node_->last) node_->last->next = child; else node_->children = child;
    node_->last = child;
    added = child;
  }
  // Only the xmlAddChild path can give null.
  if (!added) throw EOleException("The node cannot be inserted");
  // Runs after linking, so the search sees the new parent's declarations.
  DropRepeatedDeclarations(state_->doc, child);
  return newChild;
}

IXMLDOMNode IXMLDOMNode::removeChild(const IXMLDOMNode& oldChild) {
  if (!node_ || !oldChild.node_) throw EOleException("Object required");
  // Only a direct child may be removed; a grandchild raises.
  if (oldChild.node_->parent != node_) throw EOleException("The node to remove is not a child of this node");
  Xml().xmlUnlinkNode(oldChild.node_);
  // Declarations the subtree used from above are declared on it.
  if (oldChild.node_->type == XML_ELEMENT_NODE) Xml().xmlReconciliateNs(state_->doc, oldChild.node_);
  // The removed subtree stays alive in detached until it is appended again or the state is
  // destroyed.
  state_->detached.insert(oldChild.node_);
  return oldChild;
}

std::vector<IXMLDOMNode> IXMLDOMNode::selectNodes(const std::u16string& query) const {
  if (!node_) throw EOleException("Object required");
  // Installs the silent handlers on this thread before evaluation.
  MSXMLPrepare();
  xmlXPathContextPtr context = Xml().xmlXPathNewContext(state_->doc);
  if (!context) throw EOutOfMemory("Out of memory");
  // The context is made for each call, so the SelectionNamespaces prefixes are bound for this
  // query only.
  for (const auto& [prefix, uri] : state_->selection->namespaces) Xml().xmlXPathRegisterNs(context, X(prefix), X(uri));
  // A relative query such as "item" starts at this node; an absolute one such as "/r/item" starts
  // at the document.
  context->node = node_;
  const std::string q = MSXMLToUtf8(query);
  xmlXPathObjectPtr result = Xml().xmlXPathEvalExpression(X(q), context);
  Xml().xmlXPathFreeContext(context);
  // A query that fails to compile or to evaluate gives null.
  if (!result) throw EOleException("Invalid XPath expression: " + q);
  // A query such as "count(x)" yields a number, not a node set, and raises.
  if (result->type != XPATH_NODESET) {
    Xml().xmlXPathFreeObject(result);
    throw EOleException("Expression does not return a DOM node");
  }
  std::vector<IXMLDOMNode> nodes;
  if (result->nodesetval)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = result->nodesetval->nodeTab[i];
      // Namespace nodes of a query result are copies that die with it.
      if (n && n->type != XML_NAMESPACE_DECL) nodes.push_back(IXMLDOMNode(state_, n));
    }
  Xml().xmlXPathFreeObject(result);
  return nodes;
}

IXMLDOMNode IXMLDOMNode::selectSingleNode(const std::u16string& query) const {
  std::vector<IXMLDOMNode> nodes = selectNodes(query);
  // The first node of the set; no match gives an empty reference, not an error.
  return nodes.empty() ? IXMLDOMNode() : nodes.front();
}

// ---------------------------------------------------------------------------
// The document.

DOMDocument::DOMDocument() {
  // Raises here if libxml2 cannot be loaded, before any libxml2 call.
  MSXMLPrepare();
  // Each new document starts with its own empty selection namespaces.
  state_ = NewState(std::make_shared<MSXMLSelection>());
}

DOMDocument::~DOMDocument() = default;

// An xmlDoc starts with the same fields as an xmlNode, so the document is referenced as a node of
// type XML_DOCUMENT_NODE.
IXMLDOMNode DOMDocument::Node() const {
  return IXMLDOMNode(state_, reinterpret_cast<xmlNodePtr>(state_->doc));
}

IXMLDOMNode DOMDocument::documentElement() const {
  xmlNodePtr root = Xml().xmlDocGetRootElement(state_->doc);
  return root ? IXMLDOMNode(state_, root) : IXMLDOMNode();
}

IXMLDOMNode DOMDocument::createNode(int32_t type, const std::u16string& name, const std::u16string& namespaceURI) {
  if (type != NODE_ELEMENT) throw EOleException("This node type is not supported");
  const std::string n = MSXMLToUtf8(name);
  std::string prefix, local;
  SplitQName(n, prefix, local);
  // Rejects "", "p:" and ":x"; "a:b:c" passes, with prefix "a" and local "b:c".
  if (local.empty() || (n.find(':') != std::string::npos && prefix.empty()))
    throw EOleException("Invalid element name");
  const std::string uri = MSXMLToUtf8(namespaceURI);
  // Without a namespace URI, the whole qualified name is the name, so "p:x" has no namespace. With
  // one, the name is the local part and the prefix goes to the declaration below.
  xmlNodePtr node = Xml().xmlNewDocNode(state_->doc, nullptr, X(uri.empty() ? n : local), nullptr);
  if (!node) throw EOutOfMemory("Out of memory");
  // Recorded before the namespace step, so if that step raises, the node is still freed with the
  // state.
  state_->detached.insert(node);
  if (!uri.empty()) {
    // Declared on the new element itself, so it holds wherever the element is appended;
    // DropRepeatedDeclarations removes it there if the parent already declares the same.
    xmlNsPtr ns = Xml().xmlNewNs(node, X(uri), prefix.empty() ? nullptr : X(prefix));
    if (!ns) throw EOleException("Invalid namespace");
    Xml().xmlSetNs(node, ns);
  }
  return IXMLDOMNode(state_, node);
}

IXMLDOMNode DOMDocument::createProcessingInstruction(const std::u16string& target, const std::u16string& data) {
  const std::string t = MSXMLToUtf8(target);
  if (t.empty()) throw EOleException("Invalid processing instruction target");
  xmlNodePtr node = Xml().xmlNewDocPI(state_->doc, X(t), X(MSXMLToUtf8(data)));
  if (!node) throw EOutOfMemory("Out of memory");
  state_->detached.insert(node);
  return IXMLDOMNode(state_, node);
}

IXMLDOMNode DOMDocument::createTextNode(const std::u16string& data) {
  xmlNodePtr node = Xml().xmlNewDocText(state_->doc, X(MSXMLToUtf8(data)));
  if (!node) throw EOutOfMemory("Out of memory");
  state_->detached.insert(node);
  return IXMLDOMNode(state_, node);
}

bool DOMDocument::loadXML(const std::u16string& text) {
  MSXMLPrepare();
  parseError_.clear();
  // The new state shares selection, so SelectionNamespaces survive the load. It replaces state_
  // even on failure, which empties the content and cuts every old reference off from appendChild
  // into the new tree.
  auto fresh = NewState(state_->selection);
  std::string utf8 = MSXMLToUtf8(text);
  // A leading U+FEFF converts to these three bytes; they are removed before the size check and the
  // parse.
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
  // The limit is 64 MiB, counted in UTF-8 bytes after conversion.
  if (static_cast<int64_t>(utf8.size()) > MSXMLMaxTextBytes) {
    parseError_ = u"The document is too large";
  } else if (MSXMLHasDoctype(utf8)) {
    parseError_ = u"A document type declaration is not allowed";
  } else {
    xmlParserCtxtPtr context = Xml().xmlNewParserCtxt();
    if (!context) throw EOutOfMemory("Out of memory");
    xmlDocPtr doc =
        Xml().xmlCtxtReadMemory(context, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kParseOptions);
    // Namespace errors count as errors.
    const bool wellFormed = context->wellFormed && context->nsWellFormed;
    Xml().xmlFreeParserCtxt(context);
    // A tree with no root element, or with any DTD subset, is also refused.
    if (!doc || !wellFormed || !Xml().xmlDocGetRootElement(doc) || doc->intSubset || doc->extSubset) {
      if (doc) Xml().xmlFreeDoc(doc);
      parseError_ = u"The document is not well-formed";
    } else {
      // Blank text is dropped only from parsed text, not from nodes created later.
      DropBlankText(doc);
      // The empty document made by NewState is freed and replaced by the parsed one.
      Xml().xmlFreeDoc(fresh->doc);
      fresh->doc = doc;
    }
  }
  state_ = std::move(fresh);
  return parseError_.empty();
}

std::u16string DOMDocument::xml() const { return Node().xml(); }

// Sets the selection that loadXML passes on, so the namespaces hold for later queries on any
// loaded tree; a malformed list raises and leaves the previous namespaces in place.
void DOMDocument::setProperty(const std::u16string& name, const std::u16string& value) {
  if (name == u"SelectionLanguage") {
    if (value != u"XPath") throw EOleException("Unsupported selection language");
  } else if (name == u"SelectionNamespaces") {
    state_->selection->namespaces = ParseSelectionNamespaces(MSXMLToUtf8(value));
  } else {
    throw EOleException("Unknown property");
  }
}
