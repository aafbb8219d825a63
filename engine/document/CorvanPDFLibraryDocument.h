// The engine's in-memory PDF document: the whole file held as bytes, its
// cross-reference data turned into a list of indirect objects parsed on first
// use, damaged tables rebuilt from a raw scan, and the standard security
// handler that decrypts objects as they are loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryExtra_Lists.h"

class TStream;
class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFIndRef;
class TPDFStream;
class TPDFDocument;

// Objects whose loading needs further objects (a stream's Length, an object
// stream) nest at most this deep; a deeper object is not loaded for that
// caller.
constexpr int32_t PDFMaxObjectLoadDepth = 64;
// Reading an object header skips at most this many bytes before a number.
constexpr int64_t PDFMaxHeaderSkip = 4096;
// Objects are parsed from the whole file text while the text handed to the
// parser (from each object to the end of the file) stays within
// PDFParseBudgetFactor times the file size plus PDFParseBudgetExtra; after
// that each object is parsed from its own bytes only, up to the next known
// offset but at least PDFMinParseWindow bytes. Objects that never end, parsed
// one after the other, thus cost time in proportion to the file.
constexpr int64_t PDFParseBudgetFactor = 2;
constexpr int64_t PDFParseBudgetExtra = int64_t{1} << 20;
constexpr int64_t PDFMinParseWindow = 4096;

// One entry of the cross-reference table.
struct TPDFXRefEntry {
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  int64_t Offset = 0;  // 0 for an object in an object stream
  uint8_t InUse = 0;
  int32_t StreamNumber = 0;
  int32_t StreamIndex = 0;
  uint8_t Compressed = 0;
};

// The decoded form of one object stream, kept with the document.
struct TPDFObjectStream {
  std::string Data;
  TPDFArray* Header = nullptr;  // 2·N numbers, or nullptr
  int32_t First = 0;
  int32_t N = 0;
};

// One indirect object of a document, parsed when first asked for.
class TPDFIndObj {
public:
  explicit TPDFIndObj(TPDFDocument* document);

  TPDFDocument* Document;  // the owner, not owned
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;
  bool Loaded = false;
  TPDFObject* Object = nullptr;  // belongs to the document's store
  int64_t Offset = 0;
  int64_t Length = 0;
  bool Decrypted = false;
  bool Compressed = false;
  int32_t StreamNumber = 0;
  int32_t StreamIndex = 0;
  int32_t ParseMode = 2;

  // The object, loaded and decrypted when needed; a null object when it
  // could not be read.
  TPDFObject* GetObject();
  bool IsChanged();
  // "n g obj", LF, the object's text, "endobj" and LF.
  std::string Serialize();
  void Decrypt();
  void Encrypt();

private:
  void Load();
  // Whether the object header n g obj starts at the 1-based position start;
  // afterKeyword is then the 1-based position after "obj".
  bool MatchHeader(const std::string& text, int64_t start, int64_t& afterKeyword) const;
  // Stream data after a dictionary that ends at the 1-based position pos.
  bool LocateStreamData(TPDFDictionary* dictionary, int64_t pos, std::string& data);
};

// The standard security handler's state of a document.
struct TPDFEncryption {
  bool Encrypted = false;
  bool EncryptionRead = false;
  int32_t KeyBits = 0;
  int32_t Revision = 0;
  int32_t Version = 0;
  std::string OwnerValue, UserValue;
  std::string OwnerKeyValue, UserKeyValue, PermsValue;
  int32_t Permissions = 0;
  uint8_t CryptMethod = 0;  // 0 RC4, 1 AES-128, 2 AES-256
  int32_t EncryptObjectNumber = 0;
  bool EncryptMetadata = true;
};

class TPDFDocument {
public:
  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  TOPLSortedUniqueIntegerList SeenObjects;
  std::vector<TPDFXRefEntry> XRefEntries;
  int32_t XRefCount = 0;
  std::vector<int64_t> SectionOffsets;
  std::vector<std::unique_ptr<TPDFObjectStream>> ObjectStreams;
  std::string Version;
  std::string FileData;
  std::unique_ptr<TPDFStructure> Store;
  std::vector<std::unique_ptr<TPDFIndObj>> IndObjs;
  std::vector<int32_t> IndexNumbers, IndexPositions;
  TPDFDictionary* Trailer = nullptr;
  // The pages root the page tree is built over; nullptr without one.
  TPDFDictionary* PagesRoot = nullptr;
  int32_t ParseMode = 2;
  bool Rebuilt = false;
  bool Linearized = false;
  std::u16string FileName;

  // Encryption state and password outcome.
  TPDFEncryption Encryption;
  std::u16string AcceptedPassword;
  bool UserAccepted = false;
  bool OwnerAccepted = false;
  std::string FileKey;
  std::string CurrentKey;
  int32_t PermissionFlags = 0;
  uint8_t KeyLevel = 0;
  std::string OwnerPassword, UserPassword;
  std::string ComputedOwner, ComputedUser;
  bool FullAccess = false;
  bool OpensWithoutPassword = false;

  // Loading: 0 loaded, 1 no password fits, 2 not loadable. Never raises.
  int32_t LoadFromStream(TStream& stream, const std::u16string& password);
  int32_t LoadFromData(const std::u16string& password);
  bool ReadHeader();
  bool ReadCrossReference();
  void Clear();

  TPDFDictionary* GetCatalog();
  TPDFDictionary* GetPagesRoot();

  void XRefEntryRead(int32_t objectNumber, int32_t generation, int64_t offset, char kind);
  void XRefTrailerRead(const std::string& text);
  void XRefSectionVisited(int64_t offset);
  void BuildObjectList();

  // Indirect objects.
  TPDFIndObj* FindIndObj(int32_t objectNumber) const;
  TPDFObject* LookupIndirectObject(int32_t objectNumber);
  TPDFIndObj* AddIndirectObject(TPDFObject* obj, bool reindex);
  TPDFIndRef* MakeIndirect(TPDFObject* obj);
  void RegisterNewObject(TPDFObject* obj, int32_t& objectNumber, int32_t& generation);
  void RebuildObjectIndex();
  std::string GetObjectText(TPDFIndObj* indObj);

  // Standard security handler.
  void ReadEncryptDictionary();
  int32_t EncryptionStatus();
  int32_t EncryptionKeyBits();
  int32_t EncryptionMethod();
  bool IsRevision6();
  bool CanDecrypt();
  bool IsRestricted();
  bool NeedsPassword();
  void CheckPasswords(const std::u16string& password);
  bool CheckUserPassword(const std::u16string& password);
  bool CheckOwnerPassword(const std::u16string& password);
  void ComputeKeys();
  std::string ObjectKey(int32_t objectNumber, int32_t generation);
  void DecryptObject(const std::string& key, TPDFObject* obj);
  void EncryptObject(const std::string& key, TPDFObject* obj);
  bool RemoveEncryption();
  TPDFArray* GetFileID();

private:
  friend class TPDFIndObj;

  // Sets up the page tree over the pages root (step 4 of the load). The page
  // tree builds on this hook; until then the document keeps the root.
  void SetUpPageTree(TPDFDictionary* pagesRoot);
  void ReadLinearization();
  // The first file identifier; empty without an ID array.
  std::string FirstFileID();
  // The AES-256 check against the validation and key salts of value (the U
  // or O string); ownerCheck adds the user value to the hash input.
  bool CheckAES256Password(const std::string& password, bool ownerCheck);
  int32_t KeyLength() const;
  bool StrongForm() const;
  void CryptWalk(const std::string& key, TPDFObject* obj, bool encrypt, int32_t depth);
  // Positions (0-based) of every occurrence of a keyword in FileData, found
  // once on demand.
  const std::vector<int64_t>& KeywordPositions(int32_t which);
  // Parses the object at the 1-based position start of FileData within the
  // parse budget; spanEnd is the 0-based end of the object's entry.
  TPDFObject* ParseFileObject(int64_t start, int64_t spanEnd, int64_t& consumed);

  std::vector<int64_t> keywordPositions_[3];
  bool keywordsIndexed_[3] = {false, false, false};
  int32_t loadDepth_ = 0;
  int64_t parseSpent_ = 0;
};
