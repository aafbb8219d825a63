// Shared by the files of the MSXML layer only.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MSXML.h"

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

// Quiets libxml2's error output on this thread and initialises the library.
void MSXMLPrepare();
std::string MSXMLToUtf8(const std::u16string& text);
std::u16string MSXMLFromUtf8(const xmlChar* text);
// Whether text declares a document type, which is refused.
bool MSXMLHasDoctype(const std::string& utf8);
