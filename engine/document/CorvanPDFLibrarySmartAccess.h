// The fast reader: reads one PDF file through a stream without loading it as
// a document. Only the cross-reference data and trailers are read at open;
// objects are fetched one by one when asked for. Files whose
// cross-reference data cannot be read are refused, not repaired.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CorvanPDFLibraryExtra_Lists.h"

class TStream;
class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;

// Object numbers from this on are passed over when the cross-reference data
// is read (with a lower bound for small files, see the reader), so that a
// hostile entry cannot make the entry table huge.
constexpr int32_t SmartPDFMaxObjectNumber = 8388607;
// Object streams that are themselves in object streams, and stream lengths
// given by references, are followed at most this deep.
constexpr int32_t SmartPDFMaxLoadDepth = 32;

struct TSmartPDFXRefEntry {
  int32_t ObjectNumber = 0;
  // 'n', 'f' or 'c'; '\0' for a number no section reported.
  char Kind = '\0';
  // For kind 'c' the number of the object stream.
  int64_t Offset = 0;
  // For kind 'c' the index in the object stream.
  int32_t Generation = 0;
};

// Called with (object number, stream) when an object stream of an encrypted
// file is loaded, before it is decoded.
using TSmartPDFDecryptStreamEvent = std::function<void(int32_t objectNumber, TPDFStream* stream)>;

class TSmartPDFReader {
public:
  // Opens the file in stream, which stays the caller's.
  explicit TSmartPDFReader(TStream* stream);
  ~TSmartPDFReader();
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  std::string Version;
  TStream* Stream = nullptr;
  std::unique_ptr<TPDFStructure> Store;
  // The newest trailer; nullptr when the file did not open.
  TPDFDictionary* Trailer = nullptr;
  // 0 opened, 1 no PDF header, 2 cross-reference data unreadable or no
  // trailer.
  uint8_t OpenError = 0;
  std::vector<TPDFStream*> StreamCache;
  std::vector<int32_t> StreamCacheNumbers;
  int64_t StartXRef = 0;
  TSmartPDFDecryptStreamEvent OnDecryptObjectStream;
  bool Encrypted = false;
  std::vector<TSmartPDFXRefEntry> Entries;
  TOPLSortedInt64List Offsets;
  std::vector<TPDFDictionary*> Trailers;
  std::vector<TPDFObject*> ObjectCache;
  std::vector<int32_t> ObjectCacheNumbers;
  int32_t ObjectCacheSize = 100;
  bool HasXRefStream = false;
  // Where "%PDF-" begins; -1 when only a PostScript-style header was found.
  int32_t HeaderOffset = 0;
  // Offsets in the cross-reference data count from the header.
  bool Shifted = false;

  int32_t HighestObjectNumber() const { return static_cast<int32_t>(Entries.size()) - 1; }
  // The object's text after its "obj" keyword; empty when there is none.
  std::string GetObjectText(int32_t objectNumber);
  // The object parsed into store (the reader's own when nullptr); nullptr
  // when it has no text.
  TPDFObject* LoadObjectInto(int32_t objectNumber, TPDFStructure* store);
  // The object in the reader's store, through the cache of recent objects.
  TPDFObject* GetObject(int32_t objectNumber);
  TPDFObject* LoadObject(int32_t objectNumber, TPDFStructure* store);
  // The first trailer entry key that is (or refers to) a dictionary.
  TPDFDictionary* TrailerDictionary(std::string_view key);
  // The first trailer entry key, when it is a reference.
  TPDFIndRef* TrailerReference(std::string_view key);
  bool IsCompressed(int32_t objectNumber) const;

private:
  void Open();
  bool ReadChain(int64_t startXRef, int64_t baseOffset);
  void EntryRead(int32_t objectNumber, int32_t generation, int64_t offset, char kind);
  std::string ReadAt(int64_t position, int64_t count);
  std::string ObjectStreamText(int32_t objectNumber, int32_t streamNumber, int32_t index);
  // The stream data after the dictionary at the start of text; false when
  // the text holds no stream.
  bool FindStreamData(const std::string& text, std::string& data);

  int64_t fileSize_ = 0;
  int64_t entriesReported_ = 0;
  int32_t maxObjectNumber_ = 0;
  // Object numbers being loaded, against references that lead back.
  std::unordered_set<int32_t> loading_;
};
