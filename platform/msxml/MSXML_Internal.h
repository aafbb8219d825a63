// Shared by the files of the MSXML layer only.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MSXML.h"
#include "Modules.h"

// The query settings, kept by the document object across loads.
struct MSXMLSelection {
  std::vector<std::pair<std::string, std::string>> namespaces;  // (prefix, URI), UTF-8
};

// One libxml2 tree and the nodes made for it that are not (or no longer) in
// it; freed when the document and every node reference have let go.
struct MSXMLDocState {
  xmlDocPtr doc = nullptr;
  std::shared_ptr<MSXMLSelection> selection;
  std::unordered_set<xmlNodePtr> detached;
  ~MSXMLDocState();
};

// libxml2 is loaded when an XML service is first created, not linked, so
// that a program that never reads XML maps neither it nor what it pulls in
// (ICU). Its entry points are called through this table, typed by its own
// declarations.
#define CORVAN_XML_ENTRY_POINTS(ENTRY) \
    ENTRY(xmlAddChild) ENTRY(xmlBufferContent) ENTRY(xmlBufferCreate) ENTRY(xmlBufferFree) ENTRY(xmlCtxtReadMemory) \
    ENTRY(xmlDocGetRootElement) ENTRY(xmlFreeDoc) ENTRY(xmlFreeNode) ENTRY(xmlFreeNs) ENTRY(xmlFreeParserCtxt) \
    ENTRY(xmlFreeTextReader) ENTRY(xmlInitParser) ENTRY(xmlNewDoc) ENTRY(xmlNewDocNode) ENTRY(xmlNewDocPI) \
    ENTRY(xmlNewDocText) ENTRY(xmlNewNs) ENTRY(xmlNewParserCtxt) ENTRY(xmlNodeDump) ENTRY(xmlNodeGetContent) \
    ENTRY(xmlReaderForMemory) ENTRY(xmlReconciliateNs) ENTRY(xmlSearchNs) ENTRY(xmlSetGenericErrorFunc) \
    ENTRY(xmlSetNs) ENTRY(xmlSetNsProp) ENTRY(xmlSetProp) ENTRY(xmlSetStructuredErrorFunc) ENTRY(xmlStrEqual) \
    ENTRY(xmlTextReaderConstLocalName) ENTRY(xmlTextReaderConstName) ENTRY(xmlTextReaderConstNamespaceUri) \
    ENTRY(xmlTextReaderConstValue) ENTRY(xmlTextReaderIsEmptyElement) ENTRY(xmlTextReaderMoveToElement) \
    ENTRY(xmlTextReaderMoveToFirstAttribute) ENTRY(xmlTextReaderMoveToNextAttribute) ENTRY(xmlTextReaderNodeType) \
    ENTRY(xmlTextReaderRead) ENTRY(xmlTextReaderSetStructuredErrorHandler) ENTRY(xmlUnlinkNode) \
    ENTRY(xmlUnsetNsProp) ENTRY(xmlUnsetProp) ENTRY(xmlXPathEvalExpression) ENTRY(xmlXPathFreeContext) \
    ENTRY(xmlXPathFreeObject) ENTRY(xmlXPathNewContext) ENTRY(xmlXPathRegisterNs)

struct MSXMLLibrary {
  CORVAN_XML_ENTRY_POINTS(CORVAN_RUN_TIME_POINTER)
  xmlFreeFunc* Free = nullptr;  // the library's deallocator, a variable
};

// The loaded library; throws EOleException, saying why, when it cannot be
// loaded.
const MSXMLLibrary& Xml();
// Frees memory that libxml2 handed out.
inline void XmlFree(void* memory) { (*Xml().Free)(memory); }

// Quiets libxml2's error output on this thread and initialises the library.
void MSXMLPrepare();
std::string MSXMLToUtf8(const std::u16string& text);
std::u16string MSXMLFromUtf8(const xmlChar* text);
// Whether text declares a document type, which is refused.
bool MSXMLHasDoctype(const std::string& utf8);
