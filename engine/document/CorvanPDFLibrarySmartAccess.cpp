/*
 * Reads objects of a PDF file on demand instead of loading the whole document. The constructor
 * calls Open, which finds the header and follows the cross-reference chain through TPDFXRefReader;
 * its callbacks fill Entries, the sorted Offsets and Trailers. GetObjectText then cuts an object's
 * text either from the file, between its offset and the next recorded offset, or from a decoded
 * object stream kept in StreamCache. LoadObjectInto parses that text and attaches stream data
 * found by FindStreamData. GetObject adds a small first-in first-out cache and the parsed_ map,
 * and loading_ stops references that lead back to an object still being loaded.
 */
#include "CorvanPDFLibrarySmartAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Classes.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryXRef.h"

namespace {

// Entries with numbers up to the file's size are always kept, below this
// even in the smallest file.
constexpr int32_t kMinObjectNumberBound = 65536;

// Carriage return and line feed are left out so that the line end after "stream" can be told apart
// from the blanks before it.
bool IsBlankByte(char c) { return c == '\0' || c == '\t' || c == '\f' || c == ' '; }

// The version run at the start of the ten bytes after "%PDF-"; false when
// those bytes are missing or the run is no decimal number.
bool VersionAfter(const std::string& head, int64_t position, std::string& version) {
  const std::string ten = CopySubstring(head, position, 10);
  if (ten.empty()) return false;
  size_t run = 0;
  while (run < ten.size() && ((ten[run] >= '0' && ten[run] <= '9') || ten[run] == '.')) ++run;
  const std::string candidate = ten.substr(0, run);
  // A run such as "1.4.2", with two dots, is refused.
  if (std::count(candidate.begin(), candidate.end(), '.') > 1) return false;
  version = candidate;
  return true;
}

// A number item of an object stream's header as a 64-bit value; 0 for
// anything else.
int64_t ItemValue(TPDFArray* array, int32_t index) {
  auto* number = dynamic_cast<TPDFNumeric*>(array->ItemAt(index));
  if (!number) return 0;
  // Values outside ±9e15 are past the range where a double holds every integer exactly, so they
  // count as 0.
  const double v = std::nearbyint(number->Value());
  if (!(v > -9.0e15 && v < 9.0e15)) return 0;
  return static_cast<int64_t>(v);
}

// Removes an object number from the set of objects being loaded.
class TLoadingGuard {
public:
  // The number is marked on construction and unmarked on destruction, so every return path of
  // LoadObjectInto clears it.
  TLoadingGuard(std::unordered_set<int32_t>& set, int32_t number) : set_(set), number_(number) { set_.insert(number); }
  ~TLoadingGuard() { set_.erase(number_); }
  TLoadingGuard(const TLoadingGuard&) = delete;
  TLoadingGuard& operator=(const TLoadingGuard&) = delete;

private:
  std::unordered_set<int32_t>& set_;
  int32_t number_;
};

}  // namespace

TSmartPDFReader::TSmartPDFReader(TStream* stream) : Stream(stream), Store(std::make_unique<TPDFStructure>()) {
  Open();
}

TSmartPDFReader::~TSmartPDFReader() = default;

std::string TSmartPDFReader::ReadAt(int64_t position, int64_t count) {
  // Empty for a negative position, a position at or past the end, or a count of zero or less;
  // otherwise the read is cut at the end of the file.
  if (position < 0 || position >= fileSize_ || count <= 0) return {};
  count = std::min(count, fileSize_ - position);
  std::string bytes(static_cast<size_t>(count), '\0');
  Stream->SetPosition(position);
  const int64_t read = Stream->Read(bytes.data(), count);
  bytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
  return bytes;
}

void TSmartPDFReader::EntryRead(int32_t objectNumber, int32_t generation, int64_t offset, char kind) {
  // Numbers above maxObjectNumber_ are dropped, so a single entry cannot grow Entries past that
  // bound.
  if (objectNumber < 0 || objectNumber > maxObjectNumber_) return;
  if (Entries.size() < static_cast<size_t>(objectNumber) + 1) Entries.resize(static_cast<size_t>(objectNumber) + 1);
  const int64_t base = Shifted ? HeaderOffset : 0;
  // An offset outside the file becomes an in-use entry at offset 0, which GetObjectText treats as
  // having no text.
  if (offset < 0 || offset > fileSize_ - base) {
    kind = 'n';
    offset = 0;
    generation = 0;
  }
  // Every in-use offset is recorded, even for object 0 or a number already set, because each one
  // bounds the slice of the object before it.
  if (kind == 'n') Offsets.Add(offset);
  ++entriesReported_;
  // Only the first report of a number is kept; the chain starts at the newest section, so later,
  // older sections cannot override it.
  if (objectNumber == 0 || Entries[static_cast<size_t>(objectNumber)].Kind != '\0') return;
  Entries[static_cast<size_t>(objectNumber)] = {objectNumber, kind, offset, generation};
}

bool TSmartPDFReader::ReadChain(int64_t startXRef, int64_t baseOffset) {
  TPDFXRefReader reader(Stream);
  reader.BaseOffset = baseOffset;
  // The reader reports entries and trailers through callbacks instead of returning them.
  reader.OnEntryRead = [this](int32_t n, int32_t g, int64_t offset, char kind) { EntryRead(n, g, offset, kind); };
  reader.OnTrailerRead = [this](const std::string& text) {
    if (auto* trailer = dynamic_cast<TPDFDictionary*>(Store->ParseText(text))) Trailers.push_back(trailer);
  };
  reader.OnSectionVisit = [](int64_t) {};
  const bool ok = reader.ReadSectionAt(startXRef);
  // Combined with the earlier value, because Open may call ReadChain twice.
  HasXRefStream = HasXRefStream || reader.HasXRefStream;
  return ok;
}

void TSmartPDFReader::Open() {
  fileSize_ = Stream->Size();
  // A 10,000-byte file gets a bound of 65536; a 20,000,000-byte file is held to
  // SmartPDFMaxObjectNumber, 8388607.
  maxObjectNumber_ = static_cast<int32_t>(
      std::min<int64_t>(SmartPDFMaxObjectNumber, std::max<int64_t>(kMinObjectNumberBound, fileSize_)));

  // Header.
  const std::string head = ReadAt(0, 1024);
  const int64_t a = FindSubstring("%PDF-", head);
  const int64_t b = FindSubstring("%!PS-Adobe-", head);
  // FindSubstring counts positions from 1 and gives 0 when nothing is found, so a - 1 is the
  // zero-based offset; with only the PostScript header, a is 0 and HeaderOffset becomes -1.
  if (a > 0 || b > 0) HeaderOffset = static_cast<int32_t>(a - 1);
  bool found = a > 0 && VersionAfter(head, a + 5, Version);
  if (b > 0) {
    // Looks for "PDF-" within the 20 bytes after "%!PS-Adobe-". Position b + 11 + p - 1 is where
    // it starts, and + 4 skips it.
    const std::string twenty = CopySubstring(head, b + 11, 20);
    const int64_t p = FindSubstring("PDF-", twenty);
    if (p > 0 && VersionAfter(head, b + 11 + p - 1 + 4, Version)) found = true;
  }
  if (!found) {
    OpenError = 1;
    return;
  }

  // Cross-reference data.
  int64_t s = 0;
  try {
    TPDFXRefReader finder(Stream);
    s = finder.FindStartXRef();
  } catch (const std::exception&) {
    s = 0;
  }
  StartXRef = s;
  bool ok = false;
  if (s > 0) ok = ReadChain(s, 0);
  // A chain that yielded no entries is read again with offsets counted from the header; Trailers
  // is emptied first so that the first pass adds no trailer.
  if (entriesReported_ == 0 && HeaderOffset > 0 && s > 0) {
    // Offsets counted from the header, as written by a tool that did not
    // know about the bytes in front of it.
    Trailers.clear();
    Shifted = true;
    ok = ReadChain(s, HeaderOffset);
    // If the second pass also found nothing, offsets are counted from the file start again.
    if (entriesReported_ == 0) Shifted = false;
  }

  // A first table subsection numbered one too high.
  if (Entries.size() > 2 && Entries[0].Offset == 0 && Entries[0].Generation == 0 && Entries[1].Offset == 0 &&
      Entries[1].Generation == 65535 &&
      ReadAt(Entries[2].Offset + (Shifted ? HeaderOffset : 0), 7) == "1 0 obj") {
    for (size_t i = 0; i + 1 < Entries.size(); ++i) {
      Entries[i] = Entries[i + 1];
      Entries[i].ObjectNumber -= 1;
    }
  }

  // FindNextAbove in GetObjectText needs the offsets sorted.
  Offsets.Sort();
  // A chain broken further back still leaves the newest sections and their
  // trailer: those are used (what older sections would have added is
  // missing, as in other readers).
  if (!Trailers.empty() && (ok || entriesReported_ > 0)) {
    Trailer = Trailers.front();
  } else {
    OpenError = 2;
  }
  // Encrypted is checked only on the chosen trailer, and is false when there is none.
  Encrypted = Trailer && Trailer->FindValue("Encrypt", false) != nullptr;
}

std::string TSmartPDFReader::GetObjectText(int32_t objectNumber) {
  if (objectNumber <= 0 || static_cast<size_t>(objectNumber) >= Entries.size()) return {};
  const TSmartPDFXRefEntry entry = Entries[static_cast<size_t>(objectNumber)];
  if (entry.Kind == 'c') {
    // For kind 'c' the Offset field holds the object stream's number, so it must fit an int32.
    if (entry.Offset <= 0 || entry.Offset > std::numeric_limits<int32_t>::max()) return {};
    return ObjectStreamText(objectNumber, static_cast<int32_t>(entry.Offset), entry.Generation);
  }
  // Free entries, and entries of no kind we know, have no text; nor has an
  // entry at offset 0, where the header stands.
  if (entry.Kind != 'n' || entry.Offset <= 0) return {};

  const int64_t base = Shifted ? HeaderOffset : 0;
  // Example: with offsets 15, 200 and 480, the object at 200 reads 280 bytes; the last object
  // reads up to the end of the file.
  const int64_t next = Offsets.FindNextAbove(entry.Offset);
  const int64_t count = next > entry.Offset ? next - entry.Offset : fileSize_ - (entry.Offset + base);
  std::string text = ReadAt(entry.Offset + base, count);

  const size_t end = text.find("endobj");
  size_t obj = text.find("obj");
  // The first "obj" found is then the one inside "endobj".
  if (end != std::string::npos && obj == end + 3) {
    // The read began inside the end of the object before.
    text.erase(0, end + 6);
    obj = text.find("obj");
  }
  if (obj == std::string::npos) return {};
  // The returned text starts right after "obj", with the object's generation and number already
  // cut away.
  text.erase(0, obj + 3);
  return text;
}

// An object stream's /First followed by its first /N number pairs, or
// nothing when the dictionary or the header is not that of an object stream.
static std::vector<int64_t> ObjectStreamHeader(TPDFStream* stream) {
  TPDFDictionary* dictionary = stream->Dictionary();
  // Only a dictionary typed ObjStm with a positive N and a finite First is read as an object
  // stream.
  if (!dictionary || dictionary->TypeName() != "ObjStm") return {};
  auto* n = dynamic_cast<TPDFNumeric*>(dictionary->FindValue("N", false));
  auto* first = dynamic_cast<TPDFNumeric*>(dictionary->FindValue("First", false));
  if (!n || !first || !(n->Value() > 0) || !std::isfinite(first->Value())) return {};
  const std::string& data = stream->Data();
  const double firstValue = std::nearbyint(first->Value());
  // First must lie within the decoded data, because it marks where the header numbers end.
  if (firstValue < 0 || firstValue > static_cast<double>(data.size())) return {};
  const int64_t firstOffset = static_cast<int64_t>(firstValue);

  TPDFStructure temporary;
  auto* header = dynamic_cast<TPDFArray*>(
      temporary.ParseText("[ " + data.substr(0, static_cast<size_t>(firstOffset)) + " ]"));
  if (!header || !(header->Count() >= 2.0 * n->Value())) return {};
  // At most N pairs are taken, fewer if the array is shorter.
  const int32_t pairs = static_cast<int32_t>(std::min<double>(n->Value(), header->Count() / 2));
  std::vector<int64_t> values{firstOffset};
  values.reserve(1 + 2 * static_cast<size_t>(pairs));
  for (int32_t i = 0; i < 2 * pairs; ++i) values.push_back(ItemValue(header, i));
  return values;
}

std::string TSmartPDFReader::ObjectStreamText(int32_t objectNumber, int32_t streamNumber, int32_t index) {
  // Object streams are found by a linear search and are never removed from the cache.
  size_t slot = StreamCacheNumbers.size();
  for (size_t i = 0; i < StreamCacheNumbers.size(); ++i)
    if (StreamCacheNumbers[i] == streamNumber) {
      slot = i;
      break;
    }
  if (slot == StreamCacheNumbers.size()) {
    auto* stream = dynamic_cast<TPDFStream*>(LoadObject(streamNumber, nullptr));
    if (!stream) return {};
    StreamCache.push_back(stream);
    StreamCacheNumbers.push_back(streamNumber);
    // The hook runs before decoding, because the data must be decrypted before the filters are
    // applied.
    if (Encrypted && OnDecryptObjectStream) OnDecryptObjectStream(streamNumber, stream);
    std::string data;
    try {
      // Indirect values that the filters need are fetched through GetObject.
      stream->DecodeUsing(data, [this](TPDFIndRef* ref) { return GetObject(ref->RefObjectNumber()); });
    } catch (const std::exception&) {
      data.clear();
    }
    // A failed decode leaves empty data, so every object in that stream then yields empty text.
    stream->SetData(data, false);
    StreamCacheHeaders.push_back(ObjectStreamHeader(stream));
  }
  // The header: the offset of the first object, then a number and an
  // offset for each object.
  const std::vector<int64_t>& header = StreamCacheHeaders[slot];
  // The header holds First and then two numbers per object, so (size - 1) / 2 is the number of
  // pairs.
  if (header.empty() || index < 0 || static_cast<size_t>(index) >= (header.size() - 1) / 2) return {};
  const std::string& data = StreamCache[slot]->Data();
  const int64_t firstOffset = header[0];
  // The pair at that index must name the asked object; otherwise the entry points elsewhere and no
  // text is returned.
  if (header[1 + 2 * static_cast<size_t>(index)] != objectNumber) return {};
  // Example: First 30 with pairs (5, 0) and (6, 42) gives object 5 the bytes from 30 to 72; the
  // last object runs to the end of the data.
  const int64_t start = firstOffset + header[2 + 2 * static_cast<size_t>(index)];
  const int64_t size = static_cast<int64_t>(data.size());
  const size_t next = 2 * static_cast<size_t>(index) + 4;
  const int64_t stop = next < header.size() ? firstOffset + header[next] : size;
  if (start < 0 || start > size) return {};
  const int64_t end = std::clamp<int64_t>(stop, start, size);
  return data.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

bool TSmartPDFReader::FindStreamData(const std::string& text, std::string& data) {
  if (text.find("stream") == std::string::npos) return false;
  TPDFStructure temporary;
  int64_t consumed = 0;
  // consumed receives how many bytes of text the dictionary took up.
  auto* dictionary = dynamic_cast<TPDFDictionary*>(temporary.ParseObject(text, consumed, 1));
  if (!dictionary) return false;
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t pos = consumed;
  if (size - pos < 13) return false;

  // The keyword, blanks, then one line end.
  size_t keyword = text.find("stream", static_cast<size_t>(pos));
  if (keyword == std::string::npos) return false;
  pos = static_cast<int64_t>(keyword) + 6;
  while (pos < size && IsBlankByte(text[static_cast<size_t>(pos)])) ++pos;
  if (pos < size && text[static_cast<size_t>(pos)] == '\r') {
    ++pos;
    if (pos < size && text[static_cast<size_t>(pos)] == '\n') ++pos;
  } else if (pos < size && text[static_cast<size_t>(pos)] == '\n') {
    ++pos;
  } else {
    return false;
  }

  TPDFObject* lengthObject = dictionary->FindValue("Length", false);
  // A Length given by reference is loaded through LoadObject, so a Length that refers to the
  // object itself is stopped by loading_.
  if (auto* ref = dynamic_cast<TPDFIndRef*>(lengthObject)) lengthObject = LoadObject(ref->RefObjectNumber(), nullptr);
  auto* length = dynamic_cast<TPDFNumeric*>(lengthObject);
  if (!length || !std::isfinite(length->Value())) return false;
  const double rounded = std::nearbyint(length->Value());
  // A length that cannot be right is treated as one past the text.
  int64_t len = rounded < 0 || rounded > static_cast<double>(size) ? size + 1 : static_cast<int64_t>(rounded);

  int64_t e = pos + len;
  if (e > size) {
    e = -1;
    // Only the last 20 bytes of the text are searched for "endstream".
    for (int64_t p = size - 9; p >= std::max<int64_t>(0, size - 20); --p)
      if (text.compare(static_cast<size_t>(p), 9, "endstream") == 0) {
        e = p;
        break;
      }
    if (e < pos) return false;
    len = e - pos;
  }

  int64_t q = e;
  if (q < size && IsBlankByte(text[static_cast<size_t>(q)])) ++q;
  if (q < size && text[static_cast<size_t>(q)] == 'n') {
    // Length one byte too long: the data ended on the "n" of "endstream".
    --q;
    if (q < e) len = q - pos;
  }
  if (q < size && text[static_cast<size_t>(q)] == '\r') ++q;
  if (q < size && text[static_cast<size_t>(q)] == '\n') ++q;
  // When extra bytes stand between the computed end and "endstream", they are added to the length.
  const size_t h = text.find("endstream", static_cast<size_t>(q));
  if (h != std::string::npos) {
    len += static_cast<int64_t>(h) - q;  // up to "endstream" when Length is short
  } else {
    bool found = false;
    // With no "endstream" from q on, one must start within the 20 bytes before q.
    for (int64_t p = q; p >= 0 && p >= q - 20 && !found; --p)
      found = text.compare(static_cast<size_t>(p), 9, "endstream") == 0;
    if (!found) return false;
  }
  len = std::clamp<int64_t>(len, 0, size - pos);
  data = text.substr(static_cast<size_t>(pos), static_cast<size_t>(len));
  return true;
}

TPDFObject* TSmartPDFReader::LoadObjectInto(int32_t objectNumber, TPDFStructure* store) {
  if (!store) store = Store.get();
  // A reference that leads back to an object being loaded (a stream whose
  // Length is itself, object streams inside each other) gives nothing.
  if (loading_.count(objectNumber) || static_cast<int32_t>(loading_.size()) >= SmartPDFMaxLoadDepth) return nullptr;
  TLoadingGuard guard(loading_, objectNumber);
  const std::string text = GetObjectText(objectNumber);
  if (text.empty()) return nullptr;
  TPDFObject* object = store->ParseText(text);
  if (auto* dictionary = dynamic_cast<TPDFDictionary*>(object)) {
    std::string data;
    // A dictionary followed by stream data is replaced by a stream object built around that
    // dictionary.
    if (FindStreamData(text, data)) object = store->NewStreamWithDictionary(std::move(data), dictionary);
  }
  return object;
}

TPDFObject* TSmartPDFReader::GetObject(int32_t objectNumber) {
  for (size_t i = 0; i < ObjectCacheNumbers.size(); ++i)
    if (ObjectCacheNumbers[i] == objectNumber) return ObjectCache[i];
  TPDFObject* object = nullptr;
  // parsed_ keeps every parsed object, so a number that has dropped out of the cache is never
  // parsed into Store a second time.
  if (auto known = parsed_.find(objectNumber); known != parsed_.end()) {
    object = known->second;
  } else {
    object = LoadObjectInto(objectNumber, Store.get());
    if (!object) return nullptr;
    parsed_.emplace(objectNumber, object);
  }
  // The oldest entry is dropped first. With ObjectCacheSize at 0 or less, the cache still holds
  // the last object fetched.
  if (static_cast<int32_t>(ObjectCache.size()) >= ObjectCacheSize && !ObjectCache.empty()) {
    ObjectCache.erase(ObjectCache.begin());
    ObjectCacheNumbers.erase(ObjectCacheNumbers.begin());
  }
  ObjectCache.push_back(object);
  ObjectCacheNumbers.push_back(objectNumber);
  return object;
}

TPDFObject* TSmartPDFReader::LoadObject(int32_t objectNumber, TPDFStructure* store) {
  // With a store, the object is parsed afresh into it on every call; without one, the reader's
  // cache serves it.
  return store ? LoadObjectInto(objectNumber, store) : GetObject(objectNumber);
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view key) {
  std::vector<TPDFDictionary*> order;
  if (Trailer) order.push_back(Trailer);
  for (TPDFDictionary* t : Trailers)
    if (t != Trailer) order.push_back(t);
  // The first trailer that has the key decides, even when its value is not a dictionary; the
  // newest trailer is tried first.
  for (TPDFDictionary* t : order) {
    TPDFObject* value = t->FindValue(key, false);
    if (!value) continue;
    if (auto* ref = dynamic_cast<TPDFIndRef*>(value)) value = GetObject(ref->RefObjectNumber());
    return dynamic_cast<TPDFDictionary*>(value);
  }
  return nullptr;
}

TPDFIndRef* TSmartPDFReader::TrailerReference(std::string_view key) {
  std::vector<TPDFDictionary*> order;
  if (Trailer) order.push_back(Trailer);
  for (TPDFDictionary* t : Trailers)
    if (t != Trailer) order.push_back(t);
  for (TPDFDictionary* t : order)
    if (TPDFObject* value = t->FindValue(key, false)) return dynamic_cast<TPDFIndRef*>(value);
  return nullptr;
}

bool TSmartPDFReader::IsCompressed(int32_t objectNumber) const {
  return objectNumber > 0 && static_cast<size_t>(objectNumber) < Entries.size() &&
         Entries[static_cast<size_t>(objectNumber)].Kind == 'c';
}
