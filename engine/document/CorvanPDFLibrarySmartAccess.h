// The fast reader: reads one PDF file through a stream without loading it as
// a document. Only the cross-reference data and trailers are read at open;
// objects are fetched one by one when asked for. Files whose
// cross-reference data cannot be read are refused, not repaired.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CorvanPDFLibraryStandardSecurity.h"
#include <string_view>
#include <unordered_map>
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
  // Each cached object stream's header (object number, offset pairs) as
  // read once; empty when the stream is not a readable object stream.
  std::vector<std::vector<int64_t>> StreamCacheHeaders;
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
  // How many objects GetObject has parsed from the file: each at most once.
  size_t ObjectsParsed() const { return parsed_.size(); }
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
  // Every object GetObject parsed into Store: one dropped from the cache of
  // recent objects is taken from here again instead of being parsed anew
  // (a copy more in Store each time).
  std::unordered_map<int32_t, TPDFObject*> parsed_;
};

// ---------------------------------------------------------------------------
// Encryption and passwords of a file opened by the fast reader.

class TPDFForm;
class TPDFFontCollection;
struct TPDFTextExtractionSettings;

// The values of the Encrypt dictionary that the password checks and the
// decryption need.
struct TSmartPDFEncryption {
  // The key length: bits for RC4 and AES-128; 32 for AES-256.
  int32_t Length = 0;
  int32_t R = 0;
  int32_t V = 0;
  std::string O;
  std::string U;
  int32_t P = 0;
  bool EncryptMetadata = true;
  // 0 RC4, 1 AES.
  uint8_t Algorithm = 0;
  std::string OE;
  std::string UE;
  std::string Perms;
  // The dictionary as the document reads it, when read from one: its crypt
  // filters give the cipher of strings, streams and embedded files
  // (Identity leaves that data plain), and the password checks take it.
  // Otherwise the one cipher of Algorithm serves all three, and no password
  // check passes.
  bool ValuesRead = false;
  TPDFStandardEncryptValues Values;
};

// Checks passwords and decrypts the streams that a page text needs.
class TSmartPDFCrypt {
public:
  // encrypted as TSmartPDFInfo::Encrypted; id0 the first file identifier.
  TSmartPDFCrypt(const TSmartPDFEncryption& encryption, uint8_t encrypted, std::string id0);
  TSmartPDFCrypt(const TSmartPDFCrypt&) = delete;
  TSmartPDFCrypt& operator=(const TSmartPDFCrypt&) = delete;

  TSmartPDFEncryption Encryption;
  uint8_t Encrypted = 0;
  std::string FileID;
  // 0 RC4 40-bit, 1 RC4 128-bit, 2 AES-128, 3 AES-256, 4 RC4 of 41 to 127
  // bits, 5 AES-256 of the iterated hash.
  uint8_t KeyLevel = 0;
  // The key and password steps, with their work fields (the passwords, the
  // computed O and U values and the key of the last check).
  TPDFStandardSecurity Security;
  // The key of the accepted password, from which object keys are made.
  std::string ObjectKeyBase;

  // The object key base becomes the key of the password when the user or
  // the owner check accepts it; otherwise it stays as it was.
  void SetPassword(const std::u16string& password);
  bool CheckUserPassword(const std::u16string& password);
  bool CheckOwnerPassword(const std::u16string& password);
  std::string ObjectKey(int32_t objectNumber, int32_t generation) const;
  // Decrypt or encrypt a stream's data and the strings of its dictionary
  // (and of any dictionary or array given). Cross-reference streams, and
  // metadata streams of a file whose metadata is not encrypted, stay as
  // they are; so does everything when key is empty.
  void DecryptObject(const std::string& key, TPDFObject* obj);
  void EncryptObject(const std::string& key, TPDFObject* obj);

private:
  void SetKeyLevel();
  // The user or the owner check; a dictionary without a key length may
  // leave it at 128 bits.
  bool CheckPassword(const std::u16string& password, bool ownerCheck);
  // Strings and streams that did not decrypt, put back as read when the
  // streams are encrypted again after use.
  TPDFUndecryptable undecryptable_;
  // The ciphers of strings, streams and embedded files.
  TPDFCryptFilters filters_;
};

// The encryption dictionary of a file opened by the fast reader, with the
// password that opens it, and the few catalog entries it reads.
class TSmartPDFInfo {
public:
  // Installs itself as the reader's object-stream decryption hook, reads
  // the encryption dictionary and gives the password to the crypt; with
  // readCatalog also reads the catalog entries when the password fits.
  TSmartPDFInfo(TSmartPDFReader* reader, bool readCatalog, const std::u16string& password);
  ~TSmartPDFInfo();
  TSmartPDFInfo(const TSmartPDFInfo&) = delete;
  TSmartPDFInfo& operator=(const TSmartPDFInfo&) = delete;

  TSmartPDFReader* Reader = nullptr;
  TPDFDictionary* EncryptDictionary = nullptr;
  std::string Version;
  // 0 no Encrypt dictionary, 1 a dictionary with a non-zero V, 2 one
  // without.
  uint8_t Encrypted = 0;
  TSmartPDFEncryption Encryption;
  std::unique_ptr<TSmartPDFCrypt> Crypt;

  // Catalog entries.
  TPDFDictionary* Catalog = nullptr;
  TPDFDictionary* Information = nullptr;
  TPDFDictionary* PagesRoot = nullptr;
  int32_t PageCount = 0;
  int32_t FieldCount = 0;

  bool CheckPassword(const std::u16string& password);
  // Whether the file opens with the password: one the handler accepts, or
  // any where only the attachments are encrypted, to be opened with it.
  bool Opens(const std::u16string& password);
  void SetPassword(const std::u16string& password);
  void ReadAll();
  void ReadEncryption();

private:
  void ReadCatalog();
  void DecryptObjectStream(int32_t objectNumber, TPDFStream* stream);
};

// ---------------------------------------------------------------------------
// Page lookup and page text.

class TSmartPDFDocument;

// Decrypts (or encrypts back) in place the data of a stream reached through
// the reference ref.
using TPDFStreamCryptEvent = std::function<void(TPDFStream* stream, TPDFObject* ref)>;

// Everything the text of one page is made from, handed to the simple
// extractor (extraction types 0 to 2 and above 8) or to the renderer with
// the text funnel (types 3 to 8).
struct TSmartPDFPageTextJob {
  TSmartPDFDocument* Document = nullptr;
  TPDFDictionary* Page = nullptr;
  // The page's content streams, decoded and joined.
  std::string Content;
  TPDFDictionary* Resources = nullptr;
  // Type 1 arrives as 2.
  int32_t ExtractionType = 0;
  const TPDFTextExtractionSettings* Settings = nullptr;
  double MediaWidth = 0;
  double MediaHeight = 0;
  // Finds an object by its number for fonts, images and forms.
  std::function<TPDFObject*(int32_t objectNumber)> Lookup;
  // Decrypt, and encrypt back after use, a stream the renderer reaches
  // through the reference ref, with the key of ref's numbers; nothing
  // happens for a file that is not encrypted or a stream inside an object
  // stream.
  TPDFStreamCryptEvent DecryptStream;
  TPDFStreamCryptEvent EncryptStream;
};

// Page trees nest at most this deep; deeper nodes are not entered.
constexpr int32_t SmartPDFMaxPageTreeDepth = 256;

class TOPLOCGStateList;

class TSmartPDFDocument {
public:
  // The groups of optional content that the document's default
  // configuration hides from view (/BaseState, /ON and /OFF of /D).
  void ViewOCGStates(TOPLOCGStateList& list);
  explicit TSmartPDFDocument(TSmartPDFReader* reader);
  ~TSmartPDFDocument();
  TSmartPDFDocument(const TSmartPDFDocument&) = delete;
  TSmartPDFDocument& operator=(const TSmartPDFDocument&) = delete;

  // Holds the page references this document hands out.
  std::unique_ptr<TPDFStructure> Store;
  TPDFDictionary* Catalog = nullptr;
  TPDFIndRef* CatalogReference = nullptr;
  TPDFDictionary* Information = nullptr;
  TPDFIndRef* InformationReference = nullptr;
  TPDFIndRef* PagesRootReference = nullptr;
  TPDFDictionary* PagesRoot = nullptr;
  TPDFDictionary* FormDictionary = nullptr;
  TPDFIndRef* FormReference = nullptr;
  TSmartPDFReader* Reader = nullptr;
  // Objects given new object numbers (a form dictionary written directly in
  // the catalog) and those numbers.
  std::vector<TPDFObject*> RegisteredObjects;
  std::vector<int32_t> RegisteredNumbers;
  // Set by the caller; not owned. Without it the file counts as not
  // encrypted.
  TSmartPDFInfo* Info = nullptr;
  int32_t LastPageNumber = 0;
  TPDFIndRef* LastPageReference = nullptr;
  std::unique_ptr<TPDFForm> Form;
  // Page text of one page after the other: the fonts loaded for a page,
  // and the objects they were read from, serve the next pages too (for a
  // bounded number of pages). Off: every page gets fonts of its own.
  bool KeepFonts = false;

  // A registered object (parsed again into store when one is given and it
  // is not a stream), else the reader's object.
  TPDFObject* GetObjectByNumber(int32_t objectNumber, TPDFStructure* store);
  // The page numbered from 1; nullptr when there is none.
  TPDFIndRef* PageByNumber(int32_t pageNumber);
  // The text of the page by extraction type, with the settings (the
  // defaults when null); empty for no page or no content.
  void PageText(TPDFIndRef* page, int32_t extractionType, std::u16string& text,
                const TPDFTextExtractionSettings* settings);
  // What the text of the page is made from, objects parsed into store;
  // false when there is no page or no content.
  bool PageTextJob(TPDFIndRef* page, int32_t extractionType, const TPDFTextExtractionSettings* settings,
                   TPDFStructure& store, TSmartPDFPageTextJob& job);
  bool IsPage(TPDFIndRef* ref);
  double PageWidth(TPDFIndRef* ref);
  double PageHeight(TPDFIndRef* ref);
  // The page's content streams decoded (and decrypted) and joined.
  std::string PageContent(TPDFIndRef* page, TPDFStructure* store);

private:
  // The kept fonts and their objects, and the pages read with them.
  std::unique_ptr<TPDFStructure> keptStore_;
  std::unique_ptr<TPDFFontCollection> keptFonts_;
  int32_t keptPages_ = 0;

  TPDFIndRef* WalkTree(int32_t pageNumber);
  TPDFIndRef* NextKidOfLastPage();
  // The count a kid adds to the walk's total; single marks a page.
  double CountKid(TPDFIndRef* kid, TPDFStructure* store, bool& single);
  // key on the page dictionary or the nearest ancestor that has it.
  TPDFObject* InheritedValue(TPDFDictionary* page, std::string_view key, TPDFStructure* store);
  TPDFDictionary* Dereference(TPDFObject* obj, TPDFStructure* store);
  bool StreamIsEncrypted(int32_t objectNumber) const;
  void CryptStream(TPDFStream* stream, TPDFObject* ref, bool encrypt);
  TPDFIndRef* NewReference(int32_t objectNumber, int32_t generation);
};
