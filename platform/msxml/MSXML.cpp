// Class registration, the factories and the helpers of the layer.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <mutex>

#include "MSXML.h"
#include "MSXML_Internal.h"
#include "Modules.h"
#include "Registry.h"

namespace {

// The class ids the ProgIDs map to; RequireClass compares the registry's answer against them.
constexpr CLSID kDOMDocumentClass{0x5C1A0001, 0x7E21, 0x4B0D, {0x9A, 0x31, 0x1D, 0x02, 0xC0, 0x4F, 0xD4, 0x30}};
constexpr CLSID kSAXXMLReaderClass{0x5C1A0002, 0x7E21, 0x4B0D, {0x9A, 0x31, 0x1D, 0x02, 0xC0, 0x4F, 0xD4, 0x30}};
constexpr CLSID kMXXMLWriterClass{0x5C1A0003, 0x7E21, 0x4B0D, {0x9A, 0x31, 0x1D, 0x02, 0xC0, 0x4F, 0xD4, 0x30}};

constexpr const char* kXmlLibrary = "libxml2.so.2";

// The table, or null with the reason in error.
const MSXMLLibrary* LoadXml(std::string& error) {
  TRunTimeLibrary library(kXmlLibrary);
  // The table is static, so the pointer returned below stays valid after this function returns.
  static MSXMLLibrary table;
  CORVAN_XML_ENTRY_POINTS(CORVAN_RUN_TIME_RESOLVE)
  library.Resolve("xmlFree", table.Free);
  // When Complete reports false, the message of library.Error() becomes the text that Xml()
  // raises.
  if (!library.Complete()) {
    error = "The XML library cannot be loaded: " + library.Error();
    return nullptr;
  }
  return &table;
}

// No-op handlers that MSXMLPrepare installs so libxml2 prints nothing; failures reach callers
// through well-formedness checks and exceptions instead.
void Silent(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

// Registered when the program starts, as installed classes are.
const bool registeredAtStart = (RegisterMSXMLClasses(), true);

// Raises unless progID leads to exactly the wanted class: a SAXXMLReader ProgID passed to
// CreateDOMDocument raises the second error.
void RequireClass(const std::u16string& progID, const CLSID& wanted) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progID.c_str(), &clsid)))
    throw EOleException("Invalid class string");
  if (!(clsid == wanted)) throw EOleException("Class does not support the requested interface");
}

}  // namespace

// Runs at start-up through registeredAtStart and may run again; each call hands every ProgID to
// RegisterProgID.
void RegisterMSXMLClasses() {
  (void)registeredAtStart;
  const std::pair<const char16_t*, CLSID> classes[] = {
      {u"MSXML2.DOMDocument", kDOMDocumentClass},     {u"MSXML2.DOMDocument.3.0", kDOMDocumentClass},
      {u"MSXML2.DOMDocument.6.0", kDOMDocumentClass}, {u"MSXML2.SAXXMLReader", kSAXXMLReaderClass},
      {u"MSXML2.SAXXMLReader.3.0", kSAXXMLReaderClass}, {u"MSXML2.SAXXMLReader.6.0", kSAXXMLReaderClass},
      {u"MSXML2.MXXMLWriter", kMXXMLWriterClass},     {u"MSXML2.MXXMLWriter.3.0", kMXXMLWriterClass},
      {u"MSXML2.MXXMLWriter.6.0", kMXXMLWriterClass},
  };
  for (const auto& [progID, clsid] : classes) RegisterProgID(progID, clsid);
}

// If loading fails, the null result and its message are kept, so every call raises the same
// EOleException without trying the load again.
const MSXMLLibrary& Xml() {
  // Loaded once for the life of the process.
  static std::string error;
  static const MSXMLLibrary* const library = LoadXml(error);
  if (!library) throw EOleException(error);
  return *library;
}

std::unique_ptr<DOMDocument> CreateDOMDocument(const std::u16string& progID) {
  RequireClass(progID, kDOMDocumentClass);
  // Called only for its throw: a missing libxml2 raises here before any object is made.
  Xml();
  return std::make_unique<DOMDocument>();
}

std::unique_ptr<SAXXMLReader> CreateSAXXMLReader(const std::u16string& progID) {
  RequireClass(progID, kSAXXMLReaderClass);
  Xml();
  return std::make_unique<SAXXMLReader>();
}

std::unique_ptr<MXXMLWriter> CreateMXXMLWriter(const std::u16string& progID) {
  RequireClass(progID, kMXXMLWriterClass);
  Xml();
  return std::make_unique<MXXMLWriter>();
}

void MSXMLPrepare() {
  // xmlInitParser runs once per process, the first time any thread prepares.
  static const bool initialised = (Xml().xmlInitParser(), true);
  (void)initialised;
  // Both handlers are per thread.
  Xml().xmlSetGenericErrorFunc(nullptr, Silent);
  Xml().xmlSetStructuredErrorFunc(nullptr, SilentStructured);
}

std::string MSXMLToUtf8(const std::u16string& text) { return Utf16ToUtf8(text); }

std::u16string MSXMLFromUtf8(const xmlChar* text) {
  if (!text) return {};
  return Utf8ToUtf16(reinterpret_cast<const char*>(text));
}

// A plain substring test on the whole text, so "<!DOCTYPE" inside a comment or a CDATA section
// also refuses the document.
bool MSXMLHasDoctype(const std::string& utf8) { return utf8.find("<!DOCTYPE") != std::string::npos; }
