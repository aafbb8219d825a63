// The engine's in-memory PDF document: the whole file held as bytes, its
// cross-reference data turned into a list of indirect objects parsed on first
// use, damaged tables rebuilt from a raw scan, and the standard security
// handler that decrypts objects as they are loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "LargeBlocks.h"

class TStream;
class TPDFStructure;
class TPDFObject;
class TPDFDictionary;
class TPDFArray;
class TPDFIndRef;
class TPDFStream;
class TPDFDocument;
class TPDFPageTree;
class TPDFFont;
class TCorvanPDFLibraryXMP;
class TOPLOCGStateList;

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

// One entry of the cross-reference table, kept compactly: a long table
// holds tens of thousands of them, and each byte of theirs is memory the
// open touches first. Packed to four bytes (28 an entry rather than 32 with
// the offset's alignment): no reference to the offset is ever taken.
#pragma pack(push, 4)
struct TPDFXRefEntry {
  int64_t Offset = 0;  // 0 for an object in an object stream
  int32_t ObjectNumber = 0;
  int32_t Generation = 0;   // 0 for an object in an object stream
  int32_t StreamNumber = 0;  // the object stream that holds it
  int32_t StreamIndex = 0;   // its index inside that stream
  uint8_t InUse = 0;
  uint8_t Compressed = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPDFXRefEntry) == 28);

// The decoded form of one object stream, kept with the document while it
// is among the most recently used (at most kKeptObjectStreams of them).
struct TPDFObjectStream {
  TPDFObjectStream();
  ~TPDFObjectStream();
  TPDFObjectStream(const TPDFObjectStream&) = delete;
  TPDFObjectStream& operator=(const TPDFObjectStream&) = delete;

  std::string Data;
  // The header's objects live and go with the holder.
  std::unique_ptr<TPDFStructure> HeaderStore;
  TPDFArray* Header = nullptr;  // 2·N numbers, or nullptr
  int32_t First = 0;
  int32_t N = 0;
  int32_t StreamNumber = 0;  // the object stream's own number
  uint64_t LastUse = 0;      // when it last served, in the document's count
};

// How many decoded object streams a document keeps: pages near each other
// mostly take their objects from the same few, and a long document read
// page by page does not keep every one it has passed.
constexpr size_t kKeptObjectStreams = 16;
// Page dictionaries shown or passed through the engine interface that stay
// loaded: the lookup of a page passes those before it in its node of the
// page tree.
constexpr size_t kKeptPassedPages = 64;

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
  // The document's count of loads when the object was last loaded; 0
  // before.
  uint64_t LoadSerial = 0;
  // Whether loading it again reads the same object: it came from an object
  // stream, or its parse ended within the bytes the table gave it (a parse
  // that ran on reads otherwise once the parse budget is spent).
  bool Reloadable = false;
  // Made for an entry of the cross-reference data: it lives in the
  // document's store of listed entries, which frees it.
  bool Listed = false;
  // Length as it was before the last load, which leaves the parse's length
  // there.
  int64_t ListedLength = 0;

  // The object, loaded and decrypted when needed; a null object when it
  // could not be read.
  TPDFObject* GetObject();
  bool IsChanged();
  // "n g obj", LF, the object's text, "endobj" and LF.
  std::string Serialize();
  void Decrypt();
  void Encrypt();
  // The object as the file holds it, parsed into Into and not kept: the
  // loaded object when it is loaded already; nullptr when it is not a plain
  // dictionary standing at its own place in the file (compressed, a stream,
  // encrypted, moved), which only the ordinary load reads.
  TPDFObject* ReadUncached(TPDFStructure& Into);

private:
  void Load();
  // Whether the object header n g obj starts at the 1-based position start;
  // afterKeyword is then the 1-based position after "obj".
  bool MatchHeader(std::string_view text, int64_t start, int64_t& afterKeyword) const;
  // Stream data after a dictionary that ends at the 1-based position pos.
  bool LocateStreamData(TPDFDictionary* dictionary, int64_t pos, std::string_view& data);
};

// Frees an entry of the document's object list. The entries its
// cross-reference data lists live in a store the document holds and are not
// freed one by one. An entry made on its own (an object added later) is.
struct TPDFIndObjDelete {
  TPDFIndObjDelete() = default;
  // Entries made by make_unique come in owned.
  TPDFIndObjDelete(std::default_delete<TPDFIndObj>) {}  // NOLINT: converts on purpose
  void operator()(TPDFIndObj* obj) const;
};
using TPDFIndObjPtr = std::unique_ptr<TPDFIndObj, TPDFIndObjDelete>;

// The document's object list in the order of the objects' offsets. The
// entries its cross-reference data lists come first and are made when one is
// first reached, so that a table of many thousand entries costs no object
// each until it is asked for; entries added later follow them.
class TPDFIndObjList {
public:
  class iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TPDFIndObjPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = TPDFIndObjPtr*;
    using reference = TPDFIndObjPtr&;
    iterator(TPDFIndObjList* list, size_t at) : list_(list), at_(at) {}
    TPDFIndObjPtr& operator*() const { return (*list_)[at_]; }
    TPDFIndObjPtr* operator->() const { return &(*list_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator+(std::ptrdiff_t n) const { return {list_, at_ + static_cast<size_t>(n)}; }
    bool operator==(const iterator& other) const { return at_ == other.at_; }
    size_t Position() const { return at_; }

  private:
    TPDFIndObjList* list_;
    size_t at_;
  };

  explicit TPDFIndObjList(TPDFDocument* document) : document_(document) {}

  size_t size() const { return listed_ + items_.size(); }
  bool empty() const { return size() == 0; }
  // The entry at position i, made first when it is a listed one not made
  // yet.
  TPDFIndObjPtr& operator[](size_t i) { return Slot(i); }
  TPDFIndObjPtr& back() { return (*this)[size() - 1]; }
  // The same for a reader of the list (a made entry is kept for it).
  TPDFIndObj* At(size_t i) const { return Slot(i).get(); }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  void push_back(TPDFIndObjPtr entry) { items_.push_back(std::move(entry)); }
  void pop_back() {
    if (items_.empty()) MakeAll();
    items_.pop_back();
  }
  // Makes every listed entry not made yet; the list then no longer depends
  // on XRefEntries.
  void MakeAll();
  // Every listed entry is made first: the positions after the erased one
  // move.
  iterator erase(iterator at);
  void clear();
  // Starts the list over with count listed entries, none made yet.
  void SetListed(size_t count);
  // The object number at position i, without making the entry.
  int32_t NumberAt(size_t i) const;

private:
  TPDFIndObjPtr& Slot(size_t i) const;

  TPDFDocument* document_;
  // The first listed_ positions hold the listed entries, in blocks of
  // kListedBlock slots made when an entry of theirs is first made: a long
  // table's entries are mostly never made, and blocks of those take no
  // room. items_ holds the positions after them.
  static constexpr size_t kListedBlock = 512;
  TPDFIndObjPtr* ListedSlotIfAny(size_t i) const {
    const auto& block = listedBlocks_[i / kListedBlock];
    return block ? &block[i % kListedBlock] : nullptr;
  }
  mutable std::vector<std::unique_ptr<TPDFIndObjPtr[]>> listedBlocks_;
  mutable std::vector<TPDFIndObjPtr> items_;
  size_t listed_ = 0;
};

// Whether a document has an Encrypt entry and where it stands; what the
// dictionary says is read into the document's TPDFStandardSecurity.
struct TPDFEncryption {
  bool Encrypted = false;
  // Read from the current trailer; cleared by Clear and RemoveEncryption.
  bool EncryptionRead = false;
  // The object number of an indirect Encrypt dictionary, else 0.
  int32_t EncryptObjectNumber = 0;
};

class TPDFDocument {
public:
  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  TOPLSortedUniqueIntegerList SeenObjects;
  // (A long table's entries are written as soon as they are read: their
  // storage lies on large pages.)
  std::vector<TPDFXRefEntry, TLargeBlockAllocator<TPDFXRefEntry>> XRefEntries;
  int32_t XRefCount = 0;
  std::vector<int64_t> SectionOffsets;
  std::vector<std::unique_ptr<TPDFObjectStream>> ObjectStreams;
  std::string Version;
  // The whole file: a read-only view of it where it can be mapped.
  TOrvelPDFFileBytes FileData;
  std::unique_ptr<TPDFStructure> Store;
  TPDFIndObjList IndObjs{this};
  // The listed entries of IndObjs made so far; emptied with it. Entries
  // never move in it.
  std::deque<TPDFIndObj> ListedIndObjs;
  std::vector<int32_t> IndexNumbers, IndexPositions;
  TPDFDictionary* Trailer = nullptr;
  // The pages root the page tree is built over; nullptr without one.
  TPDFDictionary* PagesRoot = nullptr;
  int32_t ParseMode = 2;
  bool Rebuilt = false;
  bool Linearized = false;
  std::u16string FileName;
  // The file FileName gave when the document was read from it, or the file
  // the document's own save over it made; not Known for a document read
  // from another stream.
  TOrvelPDFFileIdentity FileIdentity;
  // Told when a read of an object finds that FileData are no longer the
  // file's bytes (the file changed under the document).
  std::function<void()> OnFileChanged;
  // Whether FileData are still the bytes of the file: the check every read
  // of an object from the file passes first; a failed one tells
  // OnFileChanged. Within a checked page it is the answer of the check
  // made before the page.
  bool FileBytesIntact();
  // A page drawn between two checks of the whole file (FileStillItsOwn
  // before and after it, the page not handed out when the second fails):
  // the reads of its objects ask the system nothing more. Set only after
  // the first check passed.
  void SetCheckedPage(bool checked) { checkedPage_ = checked; }
  // Whether the document's bytes are whole and FileName still gives the
  // file they were read from (or that its own save made). A name that gives
  // no file (the file moved or went) takes nothing from the document: it
  // reads the file it opened. A name that gives another file is judged by
  // that file's content: the same bytes make it the document's file from
  // then on.
  bool FileStillItsOwn();
  // The same for the file a name gives now, seen through a handle opened
  // on it (Named is that handle's identity).
  bool FileStillItsOwn(const TOrvelPDFFileIdentity& Named, HANDLE File);
  // XMP packet object; nullptr until metadata is read or set.
  std::unique_ptr<TCorvanPDFLibraryXMP> Metadata;
  std::unique_ptr<TPDFPageTree> PageTree;
  // The object lists: resources (nothing in this engine adds to it) and the
  // writing fonts.
  std::vector<TPDFObject*> Resources;
  std::vector<std::unique_ptr<TPDFFont>> Fonts;

  // Encryption state and password outcome.
  TPDFEncryption Encryption;
  std::u16string AcceptedPassword;
  bool UserAccepted = false;
  bool OwnerAccepted = false;
  std::string FileKey;
  int32_t PermissionFlags = 0;
  uint8_t KeyLevel = 0;
  // The Encrypt dictionary as read (key bits, revision, version, O, U, OE,
  // UE, Perms, cipher, crypt filters), P after the checks, and the key and
  // password steps with their work fields.
  TPDFStandardSecurity Security;
  bool FullAccess = false;
  bool OpensWithoutPassword = false;
  // Strings and streams that did not decrypt, with their bytes as read.
  TPDFUndecryptable Undecryptable;

  // Why the last load refused the file (empty after a load that succeeded):
  // an English sentence for the caller to show or log.
  std::string LoadError;

  // Loading: 0 loaded, 1 no password fits, 2 not loadable. Never raises.
  // An unsupported security handler or crypt filter gives 2 (the file cannot
  // be read whatever the password) with LoadError saying so.
  int32_t LoadFromStream(TStream& stream, const std::u16string& password);
  int32_t LoadFromData(const std::u16string& password);
  bool ReadHeader();
  bool ReadCrossReference();
  void Clear();

  TPDFDictionary* GetCatalog();
  TPDFDictionary* GetPagesRoot();
  // The 1-based position of the page with page's object and generation
  // numbers; 0 when none has them.
  int32_t PageNumberOf(TPDFDictionary* page);

  // Document information, kept in step with the XMP metadata.
  TPDFDictionary* GetInfo();
  std::string GetInfoValue(const std::string& key);
  std::u16string GetInfoText(const std::string& key);
  void SetInfoValue(const std::string& key, const std::string& bytes);
  void SetInfoText(const std::string& key, const std::u16string& text);
  std::string GetMetadataText();
  void SetMetadataText(const std::string& text);

  // Optional content groups.
  int32_t OCGCount();
  TPDFIndRef* OCGByIndex(int32_t index);
  bool OCGVisible(TPDFIndRef* group, const std::string& event);
  bool OCGVisibleForPrint(TPDFIndRef* group);
  bool OCGVisibleForView(TPDFIndRef* group);
  void GetPrintOCGStates(TOPLOCGStateList& list);
  void GetViewOCGStates(TOPLOCGStateList& list);

  // Writing fonts.
  TPDFFont* AddStandardFont(int32_t index);
  int32_t FontCount() const;
  TPDFFont* FontByIndex(int32_t index) const;
  bool OwnsFont(const TPDFFont* font) const;
  int32_t ResourceCount() const;
  TPDFObject* ResourceByIndex(int32_t index) const;

  // A minimal one-page document; returns 1.
  int32_t NewDocument();
  // The whole document as a new file with one classic cross-reference
  // table; false when a step raised.
  bool SaveToFile(const std::u16string& fileName);
  bool SaveToStream(TStream& stream);

  void XRefEntryRead(int32_t objectNumber, int32_t generation, int64_t offset, char kind);
  void XRefTrailerRead(const std::string& text);
  void XRefSectionVisited(int64_t offset);
  void BuildObjectList();
  // Whether the trailer's Root is a dictionary whose Pages is one.
  bool CatalogReadable();
  // Rebuilds the table from a raw scan of the file: the last header of each
  // number wins, the trailer is the last trailer dictionary (or the last
  // cross-reference stream's dictionary), objects in object streams are
  // indexed and a catalog is looked for when the trailer names none.
  void RebuildFromScan(TStream& stream);
  void IndexObjectStreams();
  void FindCatalog();
  // A trailer from the cross-reference stream the last "startxref" points
  // at, for a rebuilt file in which none was found.
  void TrailerFromStartXRef();
  // A new pages root over the page dictionaries of the file, set as the
  // catalog's Pages.
  TPDFDictionary* RecoverPagesRoot();

  // Indirect objects.
  TPDFIndObj* FindIndObj(int32_t objectNumber) const;
  TPDFObject* LookupIndirectObject(int32_t objectNumber);
  // Object objectNumber read into Into without keeping it in the document
  // (TPDFIndObj::ReadUncached); nullptr where only the ordinary load reads it.
  // Pages read many objects once (their annotations) that need not stay.
  TPDFObject* ReadObjectUncached(int32_t objectNumber, TPDFStructure& Into);
  // Lets go of an object last loaded after the first since loads of the
  // document (0: whenever): it is parsed again from the file when next
  // asked for. Only an object that nothing changed, no container of the
  // store holds and no decoded object stream hangs on goes, and none of an
  // encrypted document (what did not decrypt is known by the object's
  // memory). Returns whether it went; its memory goes back at the store's
  // next release point.
  bool ForgetObject(int32_t objectNumber, uint64_t since);
  // Showing a page: BeginPageObjects before, ForgetPageObjects(page) after
  // lets go of what was loaded in between of the page's content streams, its
  // resources dictionary and the external objects (pictures, forms) listed
  // there, each as ForgetObject allows; the page's dictionary and those of
  // the pages its lookup passed go once kKeptPassedPages others were shown
  // or passed after them. Paging through a long document so holds no more
  // page objects than the pages in use. The selected page stays, and so
  // does everything while a font collection of the page tree knows a font
  // by its dictionary's memory.
  void BeginPageObjects();
  void ForgetPageObjects(int32_t pageNumber);
  // The same for a page the selection left that was put back as it was:
  // what was loaded for it since since goes.
  void ForgetLeftPage(TPDFDictionary* page, uint64_t since);
  // Takes back a new object that nothing refers to any more: its number is
  // given again when it was the newest, else it stays free.
  void DropNewObject(TPDFObject* obj);
  // ReadObjectUncached for a reference of the document's store, as the
  // renderers take it.
  std::function<TPDFObject*(TPDFObject* Ref, TPDFStructure& Into)> UncachedReader();
  TPDFIndObj* AddIndirectObject(TPDFObject* obj, bool reindex);
  TPDFIndRef* MakeIndirect(TPDFObject* obj);
  void RegisterNewObject(TPDFObject* obj, int32_t& objectNumber, int32_t& generation);
  void RebuildObjectIndex();
  // Makes IndexNumbers and IndexPositions hold the index where the list's
  // own order served as it, before they are changed.
  void SpellOutObjectIndex();
  std::string GetObjectText(TPDFIndObj* indObj);
  // The decoded object stream of that object number (kept with the
  // document); nullptr when the object is no object stream.
  TPDFObjectStream* ObjectStreamOf(int32_t streamNumber);
  // Drops the decoded object stream that served longest ago.
  void ForgetObjectStream();
  // Where the raw scan of the file finds the last header of the number
  // (0 when nowhere), and its generation; the scan runs once, on demand.
  int64_t ScannedOffsetOf(int32_t objectNumber, int32_t& generation);
  // Adds every object the raw scan found that the table neither lists nor
  // frees (after a scan has run).
  void AddScannedObjects();

  // Standard security handler.
  void ReadEncryptDictionary();
  int32_t EncryptionStatus();
  // The Encrypt dictionary's handler, version, revision and crypt filters in
  // a few words, for a load that cannot read it.
  std::string DescribeEncryption();
  int32_t EncryptionKeyBits();
  int32_t EncryptionMethod();
  bool IsRevision6();
  bool CanDecrypt();
  bool IsRestricted();
  bool NeedsPassword();
  // Runs both checks; a dictionary without /Length is tried with 128-bit
  // keys when the standard's 40 bits fit no password.
  void CheckPasswords(const std::u16string& password);
  bool CheckUserPassword(const std::u16string& password);
  bool CheckOwnerPassword(const std::u16string& password);
  std::string ObjectKey(int32_t objectNumber, int32_t generation);
  void DecryptObject(const std::string& key, TPDFObject* obj);
  void EncryptObject(const std::string& key, TPDFObject* obj);
  bool RemoveEncryption();
  TPDFArray* GetFileID();

private:
  friend class TPDFIndObj;
  friend class TPDFIndObjList;

  // The listed entry at position i of the object list (XRefEntries ordered
  // by offset, less those the list leaves out), made now.
  TPDFIndObj* MakeListedIndObj(size_t position);
  // The index into XRefEntries of the listed entry at position i.
  size_t ListedEntryIndex(size_t position) const {
    return listedEntries_.empty() ? position : static_cast<size_t>(listedEntries_[position]);
  }
  // Where the object of entry e (of XRefEntries ordered by offset) ends: at
  // the next entry's or section's offset, or the one after it when the next
  // lies at the entry's own offset; the end of the file after the last.
  int64_t ListedEnd(size_t e) const;
  // Indexes into XRefEntries of the listed entries where some are left out
  // (a negative generation); empty when every entry is listed.
  std::vector<int32_t> listedEntries_;
  // The first orderedObjects_ entries of IndObjs are in the order of their
  // numbers and serve as the index, IndexNumbers and IndexPositions being
  // empty: a table written in order needs no index of its own.
  bool indexInListOrder_ = false;
  size_t orderedObjects_ = 0;
  // Whether the list's own order serves as the index for every entry of it.
  bool IndexInStepWithListOrder() const { return indexInListOrder_ && orderedObjects_ == IndObjs.size(); }
  // Fills the index from the first count entries of IndObjs as they stand.
  void FillObjectIndex(size_t count);
  // The section offsets in order, the ends of the objects before them.
  std::vector<int64_t> sortedSections_;

  // Before a save: mends what other readers reject in a copy (the page
  // tree's types, counts and broken kids, page contents that are no
  // streams, generations out of range, an information entry that is no
  // dictionary).
  void MendStructureForSave();
  // Mends the subtree of a pages node; returns its page count. nodes holds
  // the nodes met so far.
  int64_t MendPagesNodeForSave(TPDFDictionary* node, std::unordered_set<TPDFDictionary*>& nodes, int32_t depth);
  void MendPageForSave(TPDFDictionary* page);
  // Replaces the page tree by one over the pages root and selects page 1.
  void SetUpPageTree(TPDFDictionary* pagesRoot);
  bool OCGListed(TPDFDictionary* config, const char* key, TPDFIndRef* group);
  void ReadLinearization();
  // The first file identifier; empty without an ID array.
  std::string FirstFileID();
  TPDFCryptFilters CryptFilters();
  // The filters for one object: an embedded file takes the embedded-file
  // filter.
  TPDFCryptFilters CryptFiltersFor(const TPDFObject* obj);
  // The user or the owner check; false for a dictionary not recognised.
  bool CheckPasswordAs(const std::u16string& password, bool ownerCheck);
  // Zeroes the password and the work fields it passed through; the file key
  // stays (objects are decrypted and encrypted with it).
  void WipePasswords();
  // Positions (0-based) of every occurrence of a keyword in FileData, found
  // once on demand.
  const std::vector<int64_t>& KeywordPositions(int32_t which);
  // Parses the object at the 1-based position start of FileData within the
  // parse budget into the document's store, or into Into when given;
  // spanEnd is the 0-based end of the object's entry.
  TPDFObject* ParseFileObject(int64_t start, int64_t spanEnd, int64_t& consumed, TPDFStructure* Into = nullptr);

  std::vector<int64_t> keywordPositions_[3];
  bool keywordsIndexed_[3] = {false, false, false};
  int32_t loadDepth_ = 0;
  uint64_t loadSerial_ = 0;
  // The numbers of the objects loaded since BeginPageObjects, and the load
  // count then.
  bool notingPageLoads_ = false;
  bool checkedPage_ = false;
  // The digest of the file the document's own save made (FileIdentity then
  // names it): the bytes the document read are not that file's.
  std::string savedDigest_;
  uint64_t savedSize_ = 0;
  // A file the name gave that was judged another file's, so that it is not
  // read again at every call while it stays as it was.
  TOrvelPDFFileIdentity refusedFile_;
  std::vector<int32_t> pageLoads_;
  uint64_t pageLoadsSince_ = 0;
  // The page dictionaries shown or passed, in the order they were, that
  // ForgetPageObjects lets go of beyond the last kKeptPassedPages.
  std::deque<int32_t> passedPages_;
  bool PageObjectsMayGo() const;
  // Sets the trailer's Size.
  void SetTrailerSize(int64_t size);
  void QueuePassedPage(int32_t number);
  // Lets go of the page's content streams, resources and external objects
  // loaded since since, as ForgetObject allows, and queues the page.
  void ForgetObjectsOfPage(TPDFDictionary* page, uint64_t since);
  // Lets go of the queued pages beyond the last kKeptPassedPages.
  void ForgetPassedPages();
  // Free entries of the section being read, and the offset of the stream
  // section its trailer names (XRefStm), while the table is read.
  std::vector<int32_t> pendingFree_;
  int64_t supplementOffset_ = -1;
  bool objectStreamsIndexed_ = false;
  bool scanned_ = false;
  // Uses of decoded object streams so far.
  uint64_t objectStreamUses_ = 0;
  bool embeddedFilesFound_ = false;
  std::unordered_set<int32_t> embeddedFiles_;
  std::unordered_map<int32_t, std::pair<int64_t, int32_t>> scannedObjects_;
  int32_t scannedHighest_ = 0;
  // The highest object number a reference found by a scan of the file
  // names (within what the file could hold).
  int32_t scannedHighestReference_ = 0;
  int64_t parseSpent_ = 0;
};
