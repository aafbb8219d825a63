// The stream filter chain, ASCIIHex and RunLength on hostile data. The first
// byte picks up to four filters, the next eight the Flate and LZW parameters.
// The chain read a piece at a time gives the bytes of the whole decode, and
// the ASCIIHex and RunLength decoders give the bytes of plain models of
// those filters.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// ASCIIHexDecode written plainly: letters and digits count, an odd last one
// is completed with 0, a pair that is not a hex number gives 0.
std::string HexModel(const std::string& text) {
  std::string digits;
  for (unsigned char c : text)
    if (std::isalnum(c)) digits += static_cast<char>(std::toupper(c));
  if (digits.size() % 2 != 0) digits += '0';
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const size_t hi = std::string("0123456789ABCDEF").find(digits[i]);
    const size_t lo = std::string("0123456789ABCDEF").find(digits[i + 1]);
    out += hi == std::string::npos || lo == std::string::npos ? '\0' : static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// RunLengthDecode written plainly, up to the output limit: a run the data
// cuts short gives what is there.
std::string RunLengthModel(const std::string& s, size_t limit) {
  std::string out;
  for (size_t i = 0; i < s.size() && s[i] != '\x80';) {
    const auto n = static_cast<uint8_t>(s[i++]);
    if (n < 128) {
      out += s.substr(i, n + 1u);
      i += n + 1u;
    } else if (i < s.size()) {
      out.append(257u - n, s[i++]);
    } else {
      break;
    }
    if (out.size() >= limit) break;
  }
  return out.substr(0, limit);
}

}  // namespace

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
  if (DecodeASCIIHex("<" + body + ">") != HexModel(body)) std::abort();
  if (DecodeRunLength(body) != RunLengthModel(body, DecodeOutputLimit())) std::abort();
  return 0;
}
