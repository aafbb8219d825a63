// The stream filter chain, ASCIIHex and RunLength on hostile data. The first
// byte picks up to four filters, the next eight the Flate and LZW parameters.
// The chain read a piece at a time gives the bytes of the whole decode.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  if (size < 9) return 0;
  static const char* const kNames[8] = {"FlateDecode", "LZWDecode", "ASCII85Decode", "ASCIIHexDecode",
                                        "RunLengthDecode", "Crypt", "DCTDecode", "Fl"};
  TPDFStructure store;
  TPDFArray* filters = store.NewArray();
  TPDFArray* parms = store.NewArray();
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && ((data[0] >> (i * 2)) & 3) == 0) break;
    filters->Add(store.NewName(kNames[(data[0] >> (i * 2) ^ data[1 + i]) & 7]));
    TPDFDictionary* p = store.NewDictionary();
    p->SetValue("Predictor", store.NewNumeric(static_cast<int8_t>(data[5])));
    p->SetValue("Colors", store.NewNumeric(data[6] & 15));
    p->SetValue("BitsPerComponent", store.NewNumeric(data[7] & 31));
    p->SetValue("Columns", store.NewNumeric(data[8]));
    p->SetValue("EarlyChange", store.NewNumeric(data[1] & 1));
    parms->Add(p);
  }
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Filter", filters);
  dict->SetValue("DecodeParms", parms);
  const std::string body(reinterpret_cast<const char*>(data) + 9, size - 9);
  TPDFStream* stream = store.NewStreamWithDictionary(body, dict);
  std::string out;
  bool decoded = true;
  try {
    stream->Decode(out);
  } catch (const Exception&) {
    decoded = false;
  }
  std::string read;
  bool readWhole = true;
  try {
    std::unique_ptr<TByteSource> reader = stream->OpenReader();
    uint8_t buffer[301];
    for (size_t n; (n = reader->Read(buffer, 1 + data[2] % sizeof buffer)) > 0;)
      read.append(reinterpret_cast<const char*>(buffer), n);
  } catch (const Exception&) {
    readWhole = false;
  }
  // Where both give bytes, they are the same bytes.
  if (decoded && readWhole && read != out) std::abort();
  DecodeASCIIHex("<" + body + ">");
  DecodeRunLength(body);
  return 0;
}
