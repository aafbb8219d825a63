// Class registration, the factories and the helpers of the layer.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>

#include "MSXML.h"
#include "MSXML_Internal.h"
#include "Registry.h"

namespace {

constexpr CLSID kDOMDocumentClass{0x5C1A0001, 0x7E21, 0x4B0D, {0x9A, 0x31, 0x1D, 0x02, 0xC0, 0x4F, 0xD4, 0x30}};
constexpr CLSID kSAXXMLReaderClass{0x5C1A0002, 0x7E21, 0x4B0D, {0x9A, 0x31, 0x1D, 0x02, 0xC0, 0x4F, 0xD4, 0x30}};
constexpr CLSID kMXXMLWriterClass{0x5C1A0003, 0x7E21, 0x4B0D, {0x9A, 0x31, 0x1D, 0x02, 0xC0, 0x4F, 0xD4, 0x30}};

void Silent(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

// Registered when the program starts, as installed classes are.
const bool registeredAtStart = (RegisterMSXMLClasses(), true);

void RequireClass(const std::u16string& progID, const CLSID& wanted) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progID.c_str(), &clsid)))
    throw EOleException("Invalid class string");
  if (!(clsid == wanted)) throw EOleException("Class does not support the requested interface");
}

}  // namespace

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

std::unique_ptr<DOMDocument> CreateDOMDocument(const std::u16string& progID) {
  RequireClass(progID, kDOMDocumentClass);
  return std::make_unique<DOMDocument>();
}

std::unique_ptr<SAXXMLReader> CreateSAXXMLReader(const std::u16string& progID) {
  RequireClass(progID, kSAXXMLReaderClass);
  return std::make_unique<SAXXMLReader>();
}

std::unique_ptr<MXXMLWriter> CreateMXXMLWriter(const std::u16string& progID) {
  RequireClass(progID, kMXXMLWriterClass);
  return std::make_unique<MXXMLWriter>();
}

void MSXMLPrepare() {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  // Both handlers are per thread.
  xmlSetGenericErrorFunc(nullptr, Silent);
  xmlSetStructuredErrorFunc(nullptr, SilentStructured);
}

std::string MSXMLToUtf8(const std::u16string& text) { return Utf16ToUtf8(text); }

std::u16string MSXMLFromUtf8(const xmlChar* text) {
  if (!text) return {};
  return Utf8ToUtf16(reinterpret_cast<const char*>(text));
}

bool MSXMLHasDoctype(const std::string& utf8) { return utf8.find("<!DOCTYPE") != std::string::npos; }
