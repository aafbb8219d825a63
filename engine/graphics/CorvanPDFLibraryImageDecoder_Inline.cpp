// Inline images: the dictionary between BI and ID, the search for the end
// of the data, and loading the result into a decoder.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// The Flate trials of the EI search inflate at most this much per trial and
// read at most kInlineTrialInputBudget compressed bytes in all; past that
// budget the next plausible EI is taken as the end, as for other filters.
constexpr int64_t kTrialOutputLimit = int64_t{16} << 20;

inline bool IsWhite(uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

// Besides white space, only "(", "/", "<", "[" and "]" end a name or number here, so such a token
// runs on through ")", ">", "{", "}" and "%".
inline bool IsDelimiter(uint8_t b) {
  return IsWhite(b) || b == '(' || b == '/' || b == '<' || b == '[' || b == ']';
}

// Byte at the 1-based position p, where content.Has(p).
inline uint8_t At(const TInlineContent& content, int64_t p) { return content.At(p); }

// Overflow in either direction gives INT64_MAX, so a huge width times height stays a huge size
// instead of wrapping; the callers pass only non-negative factors.
int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

// Restores the process-wide decode limit when it goes.
class TDecodeLimitScope {
public:
  // SetDecodeOutputLimit hands back the limit it replaces, which the destructor puts back when the
  // scope closes. Copying is deleted so that the restore runs only once.
  explicit TDecodeLimitScope(size_t limit) : previous_(SetDecodeOutputLimit(limit)) {}
  ~TDecodeLimitScope() { SetDecodeOutputLimit(previous_); }
  TDecodeLimitScope(const TDecodeLimitScope&) = delete;
  TDecodeLimitScope& operator=(const TDecodeLimitScope&) = delete;

private:
  size_t previous_;
};

// The length RunLengthDecode would give for s, counted up to cap.
int64_t RunLengthDecodedSize(const std::string& s, int64_t cap) {
  // Walks the run-length codes without producing output. A length byte b below 128 gives b+1
  // literal bytes, clamped to what is left. A byte above 128 gives 257-b copies of the next byte.
  // 128 ends the data. Example: 02 'a' 'b' 'c' FE 'x' counts 3 + 3 = 6. The cap is checked only
  // between runs, so the count can pass it by one run.
  int64_t count = 0;
  size_t i = 0;
  while (i < s.size() && count < cap) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b == 128) break;
    if (b < 128) {
      const size_t n = std::min<size_t>(size_t{b} + 1, s.size() - i - 1);
      count += static_cast<int64_t>(n);
      i += size_t{b} + 2;
    } else {
      if (i + 1 < s.size()) count += 257 - b;
      i += 2;
    }
  }
  return count;
}

// Name holds the family name. Base, HighValue and Lookup are filled only for an Indexed space
// taken from the resources.
struct TInlineColorSpace {
  std::string Name;
  std::string Base;
  int32_t HighValue = 255;
  std::string Lookup;
  bool FromResources = false;  // an Indexed space of the resources
};

TInlineColorSpace ResolveColorSpaceDetails(const std::string& name, const TPDFFindObjectEvent& resolver,
                                           TPDFObject* resources) {
  // A directly named device space, or /Indexed, comes back as Name without its slash. Without
  // resources any other name leaves Name empty. With resources, "/DeviceRGB" (slash kept) is the
  // result of any failed lookup step.
  TInlineColorSpace result;
  for (const char* device : {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "/Indexed"}) {
    if (name == device) {
      result.Name = name.substr(1);
      return result;
    }
  }
  if (!resources) return result;
  result.Name = "/DeviceRGB";
  // Only indirect references go through ResolveInlineObject; any other object is used as it is.
  auto resolve = [&](TPDFObject* obj) { return dynamic_cast<TPDFIndRef*>(obj) ? ResolveInlineObject(obj, resolver) : obj; };
  auto* dict = dynamic_cast<TPDFDictionary*>(resolve(resources));
  if (!dict) return result;
  auto* spaces = dynamic_cast<TPDFDictionary*>(resolve(dict->FindValue("ColorSpace", false)));
  if (!spaces || name.size() < 2) return result;
  // The entry is looked up in the resources' /ColorSpace dictionary by the name without its slash,
  // e.g. "/CS0" as "CS0", and must be an array of at least two items.
  auto* array = dynamic_cast<TPDFArray*>(resolve(spaces->FindValue(name.substr(1), false)));
  if (!array || array->Count() <= 1) return result;
  auto* family = dynamic_cast<TPDFName*>(resolve(array->ItemAt(0)));
  if (!family) return result;
  result.Name = family->Value() == "CalRGB" ? std::string("DeviceRGB") : family->Value();
  if (result.Name != "Indexed") return result;
  result.FromResources = true;

  // The base may be a name or an array whose first item is a name, as in [/ICCBased stream];
  // either way only the family name is kept.
  TPDFObject* base = resolve(array->ItemAt(1));
  if (auto* baseName = dynamic_cast<TPDFName*>(base)) {
    result.Base = baseName->Value();
  } else if (auto* baseArray = dynamic_cast<TPDFArray*>(base)) {
    if (auto* first = dynamic_cast<TPDFName*>(resolve(baseArray->ItemAt(0)))) result.Base = first->Value();
  }
  auto* high = dynamic_cast<TPDFNumeric*>(resolve(array->ItemAt(2)));
  // Indexed spaces have at most 256 entries.
  result.HighValue = high ? std::min(high->AsInteger(), 255) : 255;
  TPDFObject* lookup = resolve(array->ItemAt(3));
  if (auto* text = dynamic_cast<TPDFString*>(lookup))
    result.Lookup = text->Value();
  else if (auto* stream = dynamic_cast<TPDFStream*>(lookup))
    stream->Decode(result.Lookup);
  // Lookup tables of RGB and CMYK bases are padded with zero bytes to (HighValue+1) entries. For
  // example, HighValue 15 on DeviceRGB needs 48 bytes. Other bases are left as they are.
  int64_t wanted = 0;
  if (result.Base == "DeviceRGB" || result.Base == "CalRGB")
    wanted = (int64_t{result.HighValue} + 1) * 3;
  else if (result.Base == "DeviceCMYK")
    wanted = (int64_t{result.HighValue} + 1) * 4;
  if (static_cast<int64_t>(result.Lookup.size()) < wanted) result.Lookup.resize(static_cast<size_t>(wanted), '\0');
  return result;
}

// Collects the tokens after "[" up to and including "]" as "[ a b ]".
std::string CollectArray(const TInlineContent& content, int32_t& position, bool expand) {
  // The caller has already read the "[". Tokens are joined with single blanks, so "[/Fl /RL]"
  // becomes "[ /FlateDecode /RunLengthDecode ]" when expand is set. Reaching the end of the
  // content stops the loop with no "]".
  std::string text = "[ ";
  for (;;) {
    std::string token = ReadInlineToken(content, position);
    if (token.empty()) break;
    if (expand) token = ExpandInlineAbbreviation(token);
    text += token + " ";
    if (token == "]") break;
  }
  return TrimText(text);
}

// Calls map on every name of a colour-space text, leaving strings alone.
template <class Map>
std::string MapNames(const std::string& text, Map map) {
  // Strings are copied unchanged and only names reach map, e.g. "[ /I /RGB 1 (a/b) ]" calls map on
  // "/I" and "/RGB" only. A literal string is copied through its balancing ")", and a hex string
  // through its first ">".
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(') {
      const size_t start = i;
      int depth = 0;
      while (i < text.size()) {
        const char d = text[i];
        if (d == '\\') {
          // A backslash skips the byte after it, so an escaped parenthesis neither opens nor
          // closes the string.
          i += 2;
          continue;
        }
        if (d == '(') ++depth;
        if (d == ')' && --depth == 0) {
          ++i;
          break;
        }
        ++i;
      }
      // The escape skip can move i past the end, hence the clamp.
      out.append(text, start, std::min(i, text.size()) - start);
    } else if (c == '<') {
      const size_t end = text.find('>', i);
      const size_t stop = end == std::string::npos ? text.size() : end + 1;
      out.append(text, i, stop - i);
      i = stop;
    } else if (c == '/') {
      size_t j = i + 1;
      while (j < text.size() && !IsDelimiter(static_cast<uint8_t>(text[j]))) ++j;
      out += map(text.substr(i, j - i));
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string ReadInlineToken(const std::string& content, int32_t& position) {
  return ReadInlineToken(TInlineContent(content), position);
}

// position is 1-based and is moved just past the token returned. On an empty result it is left
// unchanged. Positions below 1 are read from 1.
std::string ReadInlineToken(const TInlineContent& content, int32_t& position) {
  int64_t pos = position;
  if (pos < 1) pos = 1;
  // The last byte of the content is a token of its own.
  if (!content.Has(pos + 1)) return {};
  while (content.Has(pos + 1) && IsWhite(At(content, pos))) ++pos;
  if (!content.Has(pos + 1)) {
    position = static_cast<int32_t>(pos + 1);
    return std::string(1, static_cast<char>(At(content, pos)));
  }
  const uint8_t c = At(content, pos);
  // For '<' the token runs to the first '>' and takes every '>' right after it, so both <0A> and
  // <</K -1>> come back whole. '[', ']' and a quote are one byte. Any other token runs to the next
  // delimiter, so "/W 10" gives "/W".
  int64_t q = pos + 1;
  // Depth counts from the opening parenthesis, so the token includes its balancing ")". An
  // unbalanced string runs to the end, and the clamp undoes an escape skip past it.
  if (c == '(') {
    int depth = 0;
    q = pos;
    while (content.Has(q)) {
      const uint8_t d = At(content, q);
      if (d == '\\') {
        q += 2;
        continue;
      }
      if (d == '(') ++depth;
      if (d == ')' && --depth == 0) {
        ++q;
        break;
      }
      ++q;
    }
    if (!content.Has(q)) q = std::min(q, content.Size() + 1);
  } else if (c == '<') {
    while (content.Has(q) && At(content, q) != '>') ++q;
    while (content.Has(q) && At(content, q) == '>') ++q;
  } else if (c == '[' || c == ']' || c == '\'') {
    // one byte
  } else {
    while (content.Has(q) && !IsDelimiter(At(content, q))) ++q;
  }
  position = static_cast<int32_t>(q);
  // The token is the bytes from pos up to, but not including, q, taken at 0-based offset pos-1.
  return content.Bytes().substr(static_cast<size_t>(pos - 1), static_cast<size_t>(q - pos));
}

std::string ExpandInlineAbbreviation(const std::string& token) {
  // Only exact abbreviations are replaced. Full names and unknown tokens come back unchanged.
  static const char* const table[][2] = {
      {"/G", "/DeviceGray"},       {"/RGB", "/DeviceRGB"},       {"/CMYK", "/DeviceCMYK"},
      {"/I", "/Indexed"},          {"/AHx", "/ASCIIHexDecode"},  {"/A85", "/ASCII85Decode"},
      {"/LZW", "/LZWDecode"},      {"/Fl", "/FlateDecode"},      {"/RL", "/RunLengthDecode"},
      {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
  for (const auto& entry : table)
    if (token == entry[0]) return entry[1];
  return token;
}

bool IsPlausibleAfterEI(const std::string& content, int64_t position) {
  return IsPlausibleAfterEI(TInlineContent(content), position);
}

bool IsPlausibleAfterEI(const TInlineContent& content, int64_t position) {
  // The end of the content ends the operator as white space does.
  if (!content.Has(position)) return true;
  // Otherwise the byte right after EI must be white space.
  if (position < 1 || !IsWhite(At(content, position))) return false;
  // With fewer than ten bytes left there is too little to judge, so EI is taken.
  if (!content.Has(position + 10)) return true;
  // The ten bytes after the white space must be printable ASCII up to 'z' or white space. An EI
  // inside binary sample data followed by other bytes is therefore refused.
  for (int64_t q = position + 1; q <= position + 10; ++q) {
    const uint8_t b = At(content, q);
    if (!((b >= 32 && b <= 122) || IsWhite(b))) return false;
  }
  return true;
}

TPDFObject* ResolveInlineObject(TPDFObject* obj, const TPDFFindObjectEvent& resolver) {
  // A supplied resolver gets every object, indirect or not. Without one, only references are
  // resolved.
  if (resolver) return resolver(obj);
  if (auto* ref = dynamic_cast<TPDFIndRef*>(obj)) return ref->Resolve();
  return obj;
}

std::string ResolveInlineColorSpace(const std::string& name, const TPDFFindObjectEvent& resolver,
                                    TPDFObject* resources) {
  // Gives "DeviceRGB"-style names without a slash for device spaces and resource families,
  // "/DeviceRGB" when a resource lookup fails, and an empty string without resources.
  return ResolveColorSpaceDetails(name, resolver, resources).Name;
}

namespace {

// Reads the dictionary between BI and ID into info. True: it ended at ID.
bool ReadInlineDictionary(const TInlineContent& content, int32_t& position, TPDFInlineImage& info,
                          TInlineColorSpace& indexed, const TPDFFindObjectEvent& resolver, TPDFObject* resources) {
  // Returns false if the content runs out before ID. Each listed key reads its value as the next
  // token, and values that are not numbers give 0. Tokens that are not listed keys are passed
  // over.
  for (;;) {
    const std::string token = ReadInlineToken(content, position);
    if (token.empty()) return false;
    if (token == "ID") return true;
    if (token == "/W" || token == "/Width") {
      info.Width = TextToIntegerDef(ReadInlineToken(content, position), 0);
    } else if (token == "/H" || token == "/Height") {
      info.Height = TextToIntegerDef(ReadInlineToken(content, position), 0);
    } else if (token == "/BPC" || token == "/BitsPerComponent") {
      info.BitsPerComponent = TextToIntegerDef(ReadInlineToken(content, position), 0);
    } else if (token == "/IM" || token == "/ImageMask") {
      // Setting the space to "/DeviceGray" can still be overridden by a later /CS, since the last
      // assignment wins.
      info.ImageMask = ReadInlineToken(content, position) == "true";
      if (info.ImageMask) info.ColorSpace = "/DeviceGray";
    } else if (token == "/CS" || token == "/ColorSpace") {
      // "/CS /RGB" expands to "/DeviceRGB" and comes back as "DeviceRGB". A resource name such as
      // "/CS0" becomes its family, e.g. "Indexed", and indexed keeps the table for
      // ParseInlineImage.
      std::string text = ExpandInlineAbbreviation(ReadInlineToken(content, position));
      if (text == "[") text = CollectArray(content, position, true);
      if (TextStartsWith(text, "/")) {
        indexed = ResolveColorSpaceDetails(text, resolver, resources);
        text = indexed.Name;
      }
      info.ColorSpace = text;
    } else if (token == "/D" || token == "/Decode") {
      std::string text = ReadInlineToken(content, position);
      info.Decode = text == "[" ? CollectArray(content, position, false) : text;
    } else if (token == "/DP" || token == "/DecodeParms") {
      std::string text = ReadInlineToken(content, position);
      // A single value such as <</K -1>> is wrapped as "[ <</K -1>> ]", so DecodeParms always has
      // the array form.
      info.DecodeParms = text == "[" ? CollectArray(content, position, false) : "[ " + TrimText(text) + " ]";
    } else if (token == "/F" || token == "/Filter") {
      std::string text = ExpandInlineAbbreviation(ReadInlineToken(content, position));
      // FindInlineDataEnd compares this text exactly, e.g. "[ /FlateDecode /RunLengthDecode ]".
      info.Filter = text == "[" ? CollectArray(content, position, true) : text;
    }
  }
}

// Where the data found ends: End is its last byte (1-based), Resume the
// position the content is read on from, after EI.
struct TInlineDataEnd {
  int64_t End = 0;
  int64_t Resume = 0;
};

// The size of the unfiltered samples the dictionary describes.
int64_t ExpectedInlineSize(const TPDFInlineImage& info, bool withICC) {
  // Rows are rounded up to whole bytes, then scaled by components. Width 10 at 1 bit gives 2 bytes
  // a row; with height 5 and DeviceRGB that is 5 × 2 × 3 = 30. Gray, Indexed and unknown spaces
  // count as one component.
  const int64_t w = std::max(info.Width, 0), h = std::max(info.Height, 0);
  const int64_t bpc = std::max(info.BitsPerComponent, 0);
  int64_t size = SaturatingMul(h, (w * bpc + 7) / 8);
  const std::string& cs = info.ColorSpace;
  if (cs == "RGB" || cs == "DeviceRGB" || (withICC && cs == "ICCBased"))
    size = SaturatingMul(size, 3);
  else if (cs == "CMYK" || cs == "DeviceCMYK")
    size = SaturatingMul(size, 4);
  return size;
}

// Reads tokens from the 1-based position up to EI.
bool TokensReachEI(const TInlineContent& content, int64_t from, TInlineDataEnd& end) {
  // Any tokens before EI are passed over. Resume is set just past EI, and End is left to the
  // caller.
  if (from < 1 || !content.Has(from)) return false;
  int32_t p = static_cast<int32_t>(from);
  for (;;) {
    std::string t = ReadInlineToken(content, p);
    if (t.empty()) return false;
    if (t == "EI") {
      end.Resume = p;
      return true;
    }
  }
}

// DCT data: the JPEG's markers are followed to its end of image, and EI
// must come next.
bool FindJPEGDataEnd(const TInlineContent& content, int64_t s, TInlineDataEnd& end) {
  // The data's first byte is at 1-based s+1 and must begin the JPEG start-of-image marker FF D8.
  if (!(content.Has(s + 2) && At(content, s + 1) == 0xFF && At(content, s + 2) == 0xD8)) return false;
  int64_t p = s + 3;
  bool atEnd = false;
  auto skipToMarker = [&](int64_t from) {
    int64_t q = from;
    while (content.Has(q + 1) && !(At(content, q) == 0xFF && At(content, q + 1) != 0)) ++q;
    return q;
  };
  while (content.Has(p + 1)) {
    // A segment that does not start with FF stops the walk, and the data counts as not found.
    if (At(content, p) != 0xFF) break;
    const uint8_t marker = At(content, p + 1);
    if (marker == 0xD9) {
      atEnd = true;
      break;
    }
    // Restart markers carry no length, so the scan goes on to the next FF followed by a non-zero
    // byte. FF 00 is a stuffed data byte, not a marker.
    if (marker >= 0xD0 && marker <= 0xD7) {
      p = skipToMarker(p + 2);
    } else {
      // The big-endian length counts its own two bytes: FF DB 00 43 moves p 2 + 67 bytes. After a
      // start-of-scan header the entropy-coded data is skipped to the next marker.
      const int64_t length = content.Has(p + 3) ? (int64_t{At(content, p + 2)} << 8) | At(content, p + 3) : 0;
      p += 2 + length;
      if (marker == 0xDA) p = skipToMarker(p);
    }
  }
  if (!atEnd) return false;
  // End is two bytes past the FF of FF D9, or the content size when that lies outside. EI must be
  // the next token after End.
  end.End = content.Has(p + 2) ? p + 2 : content.Size();
  return TokensReachEI(content, end.End + 1, end);
}

// Unfiltered data: the first EI at or past the size the dictionary gives.
bool FindUnfilteredDataEnd(const TInlineContent& content, int64_t s, const TPDFInlineImage& info,
                           TInlineDataEnd& end) {
  // Data larger than the content (its positions are 32-bit) cannot end in it.
  int64_t e = s + std::min<int64_t>(ExpectedInlineSize(info, false), INT32_MAX);
  while (content.Has(e + 2) && !(At(content, e + 1) == 'E' && At(content, e + 2) == 'I')) ++e;
  // The search starts where the expected size ends. For s = 100 and 30 bytes it first checks bytes
  // 131 and 132, and any bytes before EI, such as a newline, stay in the data. Resume is the E
  // itself, so EI is the next token read.
  if (!content.Has(e + 2)) return false;
  end.End = e;
  end.Resume = e + 1;
  return true;
}

// Flate data (run-length within it or not): the first plausible EI before
// which the data inflates to the size the dictionary gives, tried within a
// budget of compressed bytes (counted in info.TrialBytes).
bool FindFlateDataEnd(const TInlineContent& content, int64_t s, TPDFInlineImage& info, TInlineDataEnd& end) {
  // runLength is set only for the two-filter array, the one other text FindInlineDataEnd sends
  // here.
  const bool runLength = info.Filter != "/FlateDecode";
  const int64_t expected = ExpectedInlineSize(info, true);
  // The target sits three bytes under the expected size, e.g. 30 gives 27. When the expected size
  // is 3 or less, the first tried EI always passes.
  const int64_t target = std::min(expected - 3, kTrialOutputLimit);
  int64_t budget = kInlineTrialInputBudget;
  for (int64_t p = s; content.Has(p + 1); ++p) {
    if (!(At(content, p) == 'E' && At(content, p + 1) == 'I' && IsPlausibleAfterEI(content, p + 2))) continue;
    // An EI among the last bytes of the content is taken untried.
    bool accept = !content.Has(p + 4) || budget <= 0;
    if (!accept) {
      // Each trial inflates the data from its start up to this EI, so trials grow longer and the
      // budget shrinks by each trial's full length.
      const int64_t inputSize = p + 1 - s;
      budget -= inputSize;
      info.TrialBytes += inputSize;
      const std::string compressed = content.Bytes().substr(static_cast<size_t>(s), static_cast<size_t>(inputSize));
      int64_t decoded;
      {
        TDecodeLimitScope limit(
            static_cast<size_t>(std::max<int64_t>(runLength ? 2 * std::max<int64_t>(target, 0) + 16 : target, 1)));
        const std::string inflated = DecodeFlateString(compressed);
        decoded = runLength ? RunLengthDecodedSize(inflated, std::max<int64_t>(target, 0))
                            : static_cast<int64_t>(inflated.size());
      }
      accept = decoded >= target;
    }
    if (accept) {
      end.End = p;
      end.Resume = p;
      return true;
    }
  }
  return false;
}

// ASCII85 data: up to its ~>, with EI next.
bool FindASCII85DataEnd(const TInlineContent& content, int64_t s, TInlineDataEnd& end) {
  // End is the '>' of the first "~>" found, and EI must be the next token after it.
  int64_t tilde = std::max<int64_t>(s, 1);
  while (content.Has(tilde + 1) && !(At(content, tilde) == '~' && At(content, tilde + 1) == '>')) ++tilde;
  if (!content.Has(tilde + 1)) return false;
  end.End = tilde + 1;
  return TokensReachEI(content, end.End + 1, end);
}

// Any other data, and data whose own end was not found: the first EI that
// is followed by what may follow it.
bool FindPlausibleEI(const TInlineContent& content, int64_t s, TInlineDataEnd& end) {
  for (int64_t p = s; content.Has(p + 1); ++p) {
    if (At(content, p) == 'E' && At(content, p + 1) == 'I' && IsPlausibleAfterEI(content, p + 2)) {
      end.End = p;
      end.Resume = p;
      return true;
    }
  }
  return false;
}

// Finds the end of the data that starts after the 1-based position s (just
// past ID), by the way its filter lets it be found.
bool FindInlineDataEnd(const TInlineContent& content, int64_t s, TPDFInlineImage& info, TInlineDataEnd& end) {
  // DCT, unfiltered, Flate and ASCII85 data each have their own search. Any other filter, such as
  // LZW or CCITT, and any failed search fall back to the first plausible EI.
  bool found = false;
  if (info.Filter == "/DCTDecode")
    found = FindJPEGDataEnd(content, s, end);
  else if (info.Filter.empty())
    found = FindUnfilteredDataEnd(content, s, info, end);
  else if (info.Filter == "/FlateDecode" || info.Filter == "[ /FlateDecode /RunLengthDecode ]")
    found = FindFlateDataEnd(content, s, info, end);
  else if (info.Filter == "/ASCII85Decode" || TextStartsWith(info.Filter, "[ /ASCII85Decode"))
    found = FindASCII85DataEnd(content, s, end);
  return found || FindPlausibleEI(content, s, end);
}

}  // namespace

bool ParseInlineImage(const std::string& content, int32_t& position, TPDFInlineImage& info,
                      const TPDFFindObjectEvent& resolver, TPDFObject* resources) {
  return ParseInlineImage(TInlineContent(content), position, info, resolver, resources);
}

bool ParseInlineImage(const TInlineContent& content, int32_t& position, TPDFInlineImage& info,
                      const TPDFFindObjectEvent& resolver, TPDFObject* resources) {
  // info is reset first, so fields and TrialBytes from an earlier image never carry over.
  info = TPDFInlineImage();
  // Positions are 32-bit, so content of INT32_MAX bytes or more is refused.
  if (content.Size() >= INT32_MAX) return false;
  TInlineColorSpace indexed;

  const bool atData = ReadInlineDictionary(content, position, info, indexed, resolver, resources);
  // The value "/DeviceGray", with its slash, is set only by /IM true, so only an image mask
  // without /BPC gets 1 bit here.
  if (info.BitsPerComponent == 0 && info.ColorSpace == "/DeviceGray") info.BitsPerComponent = 1;

  bool found = false;
  if (atData) {
    // position is just past the ID token. The single white-space byte after ID is skipped by
    // taking the data from 0-based s, which is 1-based s+1.
    const int64_t s = position;
    TInlineDataEnd end;
    found = FindInlineDataEnd(content, s, info, end);
    if (found) {
      // The clamp keeps the length e - s non-negative and within the content.
      const int64_t e = std::clamp(end.End, s, content.Size());
      info.DataStart = static_cast<int32_t>(s + 1);
      info.DataEnd = static_cast<int32_t>(e);
      info.Data = content.Bytes().substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
      // When no end is found, position stays just past ID and Data stays empty.
      position = static_cast<int32_t>(end.Resume);
    }
  }

  // An Indexed space from the resources is rebuilt as array text, e.g. "[ /Indexed /DeviceRGB 15
  // <lookup> ]", with the table written by a temporary structure's string writer. This runs even
  // when the data end was not found.
  if (info.ColorSpace == "Indexed" && indexed.FromResources) {
    TPDFStructure store;
    std::string lookupText;
    store.NewString(indexed.Lookup, false)->WriteToString(lookupText);
    info.ColorSpace = "[ /Indexed /" + indexed.Base + " " + IntegerToText(indexed.HighValue) + " " + lookupText + " ]";
  }
  return found;
}

void TPDFImageDecoder::LoadInlineImage(const TPDFInlineImage& info, TPDFStructure* structure) {
  Structure = structure;
  Width = info.Width;
  Height = info.Height;
  BitsPerComponent = info.BitsPerComponent;
  Filter = info.Filter;
  Data = info.Data;
  DecodeParms = info.DecodeParms;
  Decode = info.Decode;
  // Abbreviations are expanded first. A ColorSpaceObject then replaces the text, and finally every
  // name loses its slash: "[ /I /RGB 1 <...> ]" becomes "[ Indexed DeviceRGB 1 <...> ]".
  ColorSpace = MapNames(info.ColorSpace, [](const std::string& name) {
    if (name == "/G") return std::string("/DeviceGray");
    if (name == "/RGB") return std::string("/DeviceRGB");
    if (name == "/CMYK") return std::string("/DeviceCMYK");
    if (name == "/I") return std::string("/Indexed");
    return name;
  });
  if (info.ColorSpaceObject) {
    ColorSpace.clear();
    ReadColorSpace(info.ColorSpaceObject, ColorSpace);
  }
  if (info.ImageMask) MaskKind = 1;
  ColorSpace = MapNames(ColorSpace, [](const std::string& name) { return name.substr(1); });

  if (TextStartsWith(ColorSpace, "[ Indexed ") && ColorSpace.size() >= 12) {
    // Offset 10 drops "[ Indexed " and the last 2 bytes drop " ]". "[ Indexed DeviceRGB 1
    // <FF000000FF00> ]" gives base DeviceRGB, HighValue 1 and a 6-byte table from the hex text.
    std::string rest = ColorSpace.substr(10, ColorSpace.size() - 12);
    size_t blank = rest.find(' ');
    BaseColorSpace = rest.substr(0, blank);
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    blank = rest.find(' ');
    HighValue = TextToIntegerDef(rest.substr(0, blank), 0);
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    if (TextStartsWith(rest, "<"))
      LookupTable = DecodeASCIIHex(rest);
    else if (TextStartsWith(rest, "("))
      LookupTable = TPDFStructure::DecodeLiteralString(rest);
    else
      LookupTable = rest;
    ColorSpace = "Indexed";
  }
  IsInline = true;
  // ApplyFilters is called only after Data, Filter, DecodeParms and the colour space fields are
  // set.
  ApplyFilters();
}
