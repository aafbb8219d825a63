// Loading a whole document from hostile bytes, with the first bytes choosing
// a password, then touching every object: loading, decryption, object
// streams and the written form of each.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CorvanPDFLibraryImageDecoder.h"
#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images drawn on the way stay within the fuzzer's memory limit.
  static const int64_t pixels = SetImageDecoderMaxPixels(int64_t{1} << 22);
  (void)pixels;
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const char16_t* const passwords[] = {u"", u"user", u"owner", u"view", u"master"};
  const std::u16string password = passwords[size > 0 ? data[size - 1] % 5 : 0];
  TPDFDocument doc;
  TMemoryStream stream(bytes);
  const int32_t result = doc.LoadFromStream(stream, password);
  if (result < 0 || result > 2) std::abort();
  if (result != 0) {
    if (!doc.IndObjs.empty() || !doc.FileData.empty()) std::abort();
    // The tables are also read without the load's checks.
    doc.FileData = bytes;
    if (!doc.ReadCrossReference()) std::abort();
  }
  for (size_t i = 0; i < doc.IndObjs.size(); ++i) {
    TPDFObject* obj = doc.IndObjs[i]->GetObject();
    if (!obj) continue;
    if (obj->KindTag() == 'S') {
      // A filter chain the limits refuse (a predictor row or an output too
      // large) ends in the engine's error, as it does for every reader.
      std::string decoded;
      try {
        static_cast<TPDFStream*>(obj)->Decode(decoded);
      } catch (const Exception&) {
      }
    }
    doc.IndObjs[i]->Serialize();
  }
  doc.EncryptionStatus();
  doc.GetCatalog();
  return 0;
}
