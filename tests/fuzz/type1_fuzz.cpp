// Type 1 programs: segmented or FontFile-style data, the font dictionary,
// the private part and every glyph's command list and outline. With a first
// byte of 1 the rest is taken as plain charstrings ("|#|" between them: the
// glyph first, then subroutines 0, 1, ...) wrapped into a program whose
// charstrings are not encrypted, so that the interpreter itself is fuzzed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CorvanPDFLibraryType1.h"
#include "Rtl.h"
#include "fuzz_support.h"

namespace {


std::string Encrypt(const std::string& plain) {
  std::string out;
  uint32_t r = 55665;
  for (char ch : std::string(4, '\0') + plain) {
    uint32_t c = static_cast<uint8_t>(ch) ^ (r >> 8);
    out.push_back(static_cast<char>(c));
    r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
  }
  return out;
}

std::string PlainProgram(const std::string& data) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t sep = data.find("|#|", start);
    pieces.push_back(data.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 3;
  }
  std::string s = "/Private 5 dict dup begin /lenIV -1 def /Subrs " + std::to_string(pieces.size() - 1) + " array\n";
  for (size_t k = 1; k < pieces.size(); ++k)
    s += "dup " + std::to_string(k - 1) + " " + std::to_string(pieces[k].size()) + " RD " + pieces[k] + " NP\n";
  s += "ND /CharStrings 3 dict dup begin /A " + std::to_string(pieces[0].size()) + " RD " + pieces[0] + " ND\n";
  s += "/acute 1 RD \x0e ND /Aacute 8 RD \x8b\x8b\x8b\xcc\xf7\x56\x0c\x06 ND end";  // seac of A and acute
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > 200000) return 0;
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  TPDFType1Decoder decoder;
  auto load = [&] {
    if (!data.empty() && data[0] == 1) {
      decoder.ClearText = "/FontMatrix [0.001 0 0 0.001 0 0] /Encoding StandardEncoding";
      decoder.EncryptedPart = Encrypt(PlainProgram(data.substr(1)));
    } else if (!decoder.LoadSegmentsFromString(data)) {
      size_t split = data.find("eexec");
      split = split == std::string::npos ? data.size() / 2 : std::min(split + 6, data.size());
      decoder.ClearText = data.substr(0, split);
      decoder.EncryptedPart = data.substr(split);
    }
    decoder.ParseFontDictionary();
    decoder.ParsePrivatePart();
  };
  load();
  TType1EncodingNames names;
  decoder.GetEncodingNames(names);
  fuzzsupport::NullCanvas canvas;
  const TPDFMatrix m{0.01, 0, 0, 0.01, 1, 2};
  std::vector<std::string> keys(decoder.CharStringNames.begin(),
                                decoder.CharStringNames.begin() +
                                    static_cast<std::ptrdiff_t>(std::min<size_t>(decoder.CharStringNames.size(), 64)));
  keys.push_back("GID:0");
  keys.push_back("GID:x");
  for (const std::string& key : keys) {
    double x = 0, y = 0;
    try {
      decoder.DrawGlyph(x, y, 0, key, m, canvas);
      decoder.DrawGlyph(x, y, 0, key, m, canvas);
    } catch (const EConvertError&) {
      // a "GID:" key that is not a number
    }
  }
  // The program let go and loaded again; the command list of each glyph,
  // then its outline drawn anew.
  decoder.ReleaseProgram();
  load();
  for (const std::string& key : keys) {
    double x = 0, y = 0;
    try {
      decoder.PrepareGlyph(key);
      decoder.DrawGlyph(x, y, 0, key, m, canvas);
    } catch (const EConvertError&) {
    }
  }
  return 0;
}
