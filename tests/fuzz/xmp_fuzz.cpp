// The XMP object on hostile packets: the input is loaded as a /Metadata
// stream's data, then properties are set and the packet written again,
// which runs the DOM, its queries, the SAX reader and the writer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CorvanPDFLibraryXMP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TCorvanPDFLibraryXMP xmp;
  try {
    xmp.LoadFromString(bytes);
    xmp.SetTitle(u"Title");
    xmp.SetAuthor(xmp.Author() + u"x");
    xmp.SetDCSubject(u"subject");
    xmp.SetModDate(u"D:20200101000000Z");
    const std::string saved = xmp.SaveToString();
    // What we write must load again.
    TCorvanPDFLibraryXMP again;
    again.LoadFromString(saved);
    if (!saved.empty() && again.SaveToString().empty()) std::abort();
  } catch (const std::exception&) {
    // Automation errors reach the caller as exceptions.
  }
  return 0;
}
