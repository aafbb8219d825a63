// PDF objects in memory and the object store that creates, parses, owns,
// resolves and writes them.
//
// Every object belongs to the TPDFStructure that made it. Code asks the store
// to free an object (FreeObject, or an object's Release) and never deletes one
// itself. The store refuses while another registered object still holds the
// object; an object it does free leaves the registry at once.
//
// When the memory of a freed object goes back. Pointers to objects live in
// many places besides the containers (the document's object list, font and
// image caches, the locals of a page being drawn), so a freed object is not
// deleted on the spot. It waits for a release point: ReleaseFreed, or the end
// of the outermost TPDFReleaseScope on the store (the renderer holds one for
// every page it draws). At a release point the store deletes every freed
// object except
//   - one that a registered object still points at (a container took it
//     again, or a registered stream uses it as its dictionary),
//   - an indirect object (the document's object list keeps a pointer to it),
//   - anything a kept object points at, however deep.
// The rule for code outside the store: after asking for an object to be
// freed, keep no pointer to it, and keep pointers in caches that outlive a
// page only to objects that stay registered. Clear and the destructor free
// everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryFlate.h"

class TByteSource;
class TPDFStructure;
class TPDFName;
class TPDFIndRef;
class TPDFDictionary;

// The parser gives up an object whose containers nest deeper than this, as it
// does with other input it cannot read.
constexpr int32_t PDFMaxParseDepth = 500;
// Walks over nested objects (writing, releasing, change checks, renumbering)
// raise EStackOverflow beyond this depth, which only code can build, and on
// an object that contains itself where the walk cannot simply skip it.
constexpr int32_t PDFMaxWalkDepth = 1000;

// ---------------------------------------------------------------------------
// The common base of the nine object kinds.

class TPDFObject {
public:
  virtual ~TPDFObject();
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  TPDFStructure* Owner() const { return owner_; }
  bool IsIndirect() const { return isIndirect_; }
  int32_t ObjectNumber() const { return objectNumber_; }
  int32_t Generation() const { return generation_; }
  // The object's own flag; IsChanged also asks the children of containers.
  bool Changed() const { return changed_; }
  char KindTag() const { return kindTag_; }

  void SetIndirect(int32_t objectNumber, int32_t generation);
  void SetChanged(bool value) { changed_ = value; }

  // Slot 0: the Changed flag; containers also report changed children.
  virtual bool IsChanged();
  // Slot 1: the object as PDF text.
  virtual void WriteToString(std::string& text) = 0;
  // Slot 3: asks the owner store to free this object (children first for
  // containers).
  virtual void Release();
  // Slot 4: adds delta to the object numbers of every reference inside.
  virtual void OffsetObjectNumbers(int32_t delta);
  // Slot 5: whether obj is a direct child of this object.
  virtual bool References(const TPDFObject* obj) const;
  // Calls visit for every direct child (items, keys and values, a stream's
  // dictionary).
  virtual void VisitChildren(const std::function<void(TPDFObject*)>& visit) const;

  // The store's registry: whether the object is in it, and how many direct
  // children of registered containers it is (a count kept by the containers
  // so that the store decides a free without searching).
  bool Registered() const { return registered_; }
  int32_t Holders() const { return holders_; }

protected:
  TPDFObject(TPDFStructure* owner, char kindTag);
  // A registered container took or dropped child.
  void Hold(TPDFObject* child) const {
    if (child && Registered()) ++child->holders_;
  }
  void Unhold(TPDFObject* child) const {
    if (child && Registered() && child->holders_ > 0) --child->holders_;
  }
  // A registered stream took or dropped dictionary as its dictionary.
  void HoldAsDictionary(TPDFDictionary* dictionary) const;
  void UnholdAsDictionary(TPDFDictionary* dictionary) const;

private:
  friend class TPDFWalkGuard;
  friend class TPDFStructure;
  friend class TPDFParser;

  // The header is kept small: documents hold millions of objects, most of
  // them numbers and references.
  TPDFStructure* owner_;
  int32_t holders_ = 0;
  int32_t objectNumber_ = 0;
  int32_t generation_ = 0;
  char kindTag_;
  uint8_t registered_ : 1 = 0;
  uint8_t isIndirect_ : 1 = 0;
  uint8_t changed_ : 1 = 0;
  uint8_t keptAtRelease_ : 1 = 0;  // work flag of ReleaseFreed
  uint8_t walking_ : 1 = 0;        // on the path of a walk over nested objects

protected:
  // A byte of the header that each kind may use for itself.
  uint8_t kindByte_ = 0;
};

class TPDFNull : public TPDFObject {
public:
  explicit TPDFNull(TPDFStructure* owner);
  void WriteToString(std::string& text) override;
};

class TPDFBoolean : public TPDFObject {
public:
  explicit TPDFBoolean(TPDFStructure* owner);
  bool Value() const { return kindByte_ != 0; }
  // Leaves Changed alone.
  void SetValue(bool value) { kindByte_ = value ? 1 : 0; }
  void WriteToString(std::string& text) override;
};

class TPDFNumeric : public TPDFObject {
public:
  explicit TPDFNumeric(TPDFStructure* owner);
  double Value() const { return value_; }
  // Sets the value and Changed.
  void SetValue(double value);
  // The value rounded to nearest, halves to even, as the low 32 bits of the
  // 64-bit result; 0 when it cannot be rounded (out of range, NaN, infinite).
  int32_t AsInteger() const;
  void WriteToString(std::string& text) override;

private:
  friend class TPDFStructure;
  friend class TPDFParser;

  // The value of a number token as the parser reads it.
  static double ReadToken(const std::string& token);
  // Remembers the token the parser read the number from (see sourceText).
  void SetSourceText(const std::string& token);
  // The number as the parser read it, kept so that writing can reproduce the
  // value exactly when the store's fixed decimals would not; empty for a
  // number set by code. Most tokens are the shortest decimals of the value,
  // perhaps with zeros after them, and are made again from the value; the
  // store keeps the text of the others.
  std::string SourceText() const;

  double value_ = 0;
};

class TPDFString : public TPDFObject {
public:
  explicit TPDFString(TPDFStructure* owner);
  const std::string& Value() const { return value_; }
  // Sets the bytes and Changed.
  void SetValue(std::string value);
  // The bytes read as a PDF text string (PDFDocEncoding or UTF-16 behind a
  // byte-order mark).
  std::u16string TextValue() const;
  // 0: written as a literal string, 1: as a hex string.
  uint8_t IsHex() const { return kindByte_; }
  void SetIsHex(uint8_t value) { kindByte_ = value; }
  void WriteToString(std::string& text) override;

private:
  std::string value_;
};

class TPDFName : public TPDFObject {
public:
  explicit TPDFName(TPDFStructure* owner);
  // The name without "/", escapes resolved.
  const std::string& Value() const { return value_; }
  // Sets the name and Changed.
  void SetValue(std::string value);
  bool IsCommon() const { return isCommon_; }
  void SetIsCommon(bool value) { isCommon_ = value; }
  void WriteToString(std::string& text) override;

private:
  friend class TPDFStructure;

  std::string value_;
  bool isCommon_ = false;
};

class TPDFArray : public TPDFObject {
public:
  explicit TPDFArray(TPDFStructure* owner);

  int32_t Count() const;
  // Empty slots at the end of Items.
  int32_t Spare() const { return spare_; }
  // Every slot, the Spare empty ones at the end included.
  const std::vector<TPDFObject*>& Items() const { return items_; }
  // The item, never resolved; nullptr out of range.
  TPDFObject* ItemAt(int32_t index) const;
  void Add(TPDFObject* item);
  // Makes sure at least count spare slots exist; Changed untouched.
  void Reserve(int32_t count);
  void Delete(int32_t index);
  void ReplaceItem(int32_t index, TPDFObject* item);
  // Every item is a number; true for an empty array.
  bool IsAllNumeric() const;
  // Some item's written text equals text.
  bool ContainsText(std::string_view text);
  // Index of the first item that refers to the same object and generation
  // as ref, -1 when none.
  int32_t IndexOfIndRef(const TPDFIndRef* ref) const;

  bool IsChanged() override;
  void WriteToString(std::string& text) override;
  void Release() override;
  void OffsetObjectNumbers(int32_t delta) override;
  bool References(const TPDFObject* obj) const override;
  void VisitChildren(const std::function<void(TPDFObject*)>& visit) const override;

private:
  int32_t spare_ = 0;
  std::vector<TPDFObject*> items_;
};

struct TPDFDictionaryEntry {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

class TPDFDictionary : public TPDFObject {
  friend class TPDFParser;

public:
  explicit TPDFDictionary(TPDFStructure* owner);

  const std::vector<TPDFDictionaryEntry>& Entries() const { return entries_; }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Key and Value both nullptr out of range.
  TPDFDictionaryEntry EntryAt(int32_t index) const;
  // Index of the entry whose key is key, -1 when none.
  int32_t IndexOfKey(std::string_view key) const;
  // The value or nullptr; with resolve a reference is replaced by what it
  // refers to (nullptr when it does not resolve).
  TPDFObject* FindValue(std::string_view key, bool resolve) const;
  // Replaces the entry whose key has key's text, else appends.
  void SetPair(TPDFName* key, TPDFObject* value);
  // SetPair with the store's key object for key; stores nothing when value
  // is this dictionary.
  void SetValue(std::string_view key, TPDFObject* value);
  // Removes the entry without asking the store to free anything.
  void ExtractKey(std::string_view key);
  // Asks the store to free the key and a dictionary or array value, then
  // removes the entry.
  void RemoveKey(std::string_view key);
  // Asks the store to free every key and value, then empties the entries.
  void Clear();
  // The Type entry when it is a name, else empty.
  std::string TypeName() const;
  // The value (resolved) as an integer, default when it is not a number.
  int32_t IntegerValue(std::string_view key, int32_t defaultValue) const;
  // The value (resolved): a name's text, a string's bytes, an array's
  // written text; empty for anything else.
  std::string StringValue(std::string_view key) const;
  // Takes source's entries: shared when source belongs to the same store,
  // else copied into this store through their written text.
  void CopyFrom(TPDFDictionary* source);

  bool IsChanged() override;
  void WriteToString(std::string& text) override;
  void Release() override;
  void OffsetObjectNumbers(int32_t delta) override;
  bool References(const TPDFObject* obj) const override;
  void VisitChildren(const std::function<void(TPDFObject*)>& visit) const override;

private:
  friend class TPDFObject;
  friend class TPDFStructure;

  std::vector<TPDFDictionaryEntry> entries_;
  // Registered streams whose dictionary this is; they do not count as
  // holders for FreeObject, but keep the memory at a release point.
  int32_t streamsUsing_ = 0;
};

// Finds the object a reference stands for, for callers with their own way of
// finding objects; nullptr when it does not resolve.
using TPDFResolveEvent = std::function<TPDFObject*(TPDFIndRef* ref)>;

class TPDFStream : public TPDFObject {
public:
  // A stream with a new empty dictionary made by owner.
  explicit TPDFStream(TPDFStructure* owner);
  // A stream that takes dictionary and data as they are.
  static std::unique_ptr<TPDFStream> CreateWithData(TPDFStructure* owner, TPDFDictionary* dictionary,
                                                    std::string data);

  // A stream that reads its stored bytes from bytes held elsewhere (the
  // document's file), which keeper keeps alive; they are copied only when
  // asked for as a string (Data) and never changed in place.
  static std::unique_ptr<TPDFStream> CreateWithSharedData(TPDFStructure* owner, TPDFDictionary* dictionary,
                                                          std::shared_ptr<const void> keeper, std::string_view data);

  TPDFDictionary* Dictionary() const { return dictionary_; }
  // The stored bytes, still encoded.
  const std::string& Data() const;
  // The same bytes without a copy; valid until the data is set again.
  std::string_view Bytes() const { return shared_ ? sharedData_ : std::string_view(data_); }
  // Asks the store to free the old dictionary and takes the new one.
  void SetDictionary(TPDFDictionary* dictionary);
  // An object the stream's users hang on it; never freed by the stream.
  void* Attached() const { return attached_; }
  void SetAttached(void* value) { attached_ = value; }

  // The stored data decoded through the Filter chain (FlateDecode, LZWDecode,
  // ASCII85Decode, ASCIIHexDecode, RunLengthDecode and their abbreviations
  // Fl, A85, RL). A filter the chain cannot apply (an image filter, an
  // unknown name, a Crypt filter other than Identity) is passed over and the
  // result is False: the data then still carries that encoding.
  bool Decode(std::string& data);
  // Decode with references in Filter, DecodeParms and DP resolved through
  // resolver when it is set.
  bool DecodeUsing(std::string& data, const TPDFResolveEvent& resolver);
  // How Decode gets the data: the stored bytes as they are (no filter),
  // inflated from them (one FlateDecode without a predictor: a reader can
  // take it a piece at a time), or only by decoding it whole.
  enum class TReading { Stored, Inflated, Whole };
  TReading Reading() const;
  // The bytes Decode gives, read a piece at a time through one reader per
  // filter over the stored bytes, which must stay as they are meanwhile:
  // what is read is never held whole. Filters that no reader takes
  // (ASCII85, which is empty without its end marker, a predictor on LZW
  // data or on rows over a mebibyte) are
  // decoded whole up to the last of them, and the readers take the rest.
  // Raises as Decode does.
  std::unique_ptr<TByteSource> OpenReader();
  // Stores data as it is and sets Length to its byte count.
  void SetRawData(std::string data);
  // Stores data, compressed with Flate when compress is set (and the
  // compression succeeds), with Filter to match and no decode parameters.
  void SetData(const std::string& data, bool compress);

  void WriteToString(std::string& text) override;
  void Release() override;
  void OffsetObjectNumbers(int32_t delta) override;
  bool References(const TPDFObject* obj) const override;
  void VisitChildren(const std::function<void(TPDFObject*)>& visit) const override;

private:
  struct WithData {};
  TPDFStream(TPDFStructure* owner, WithData, TPDFDictionary* dictionary, std::string data);

  TPDFDictionary* dictionary_ = nullptr;
  // Own bytes, or (with shared_ set) a view of bytes that shared_ keeps.
  mutable std::string data_;
  mutable std::shared_ptr<const void> shared_;
  mutable std::string_view sharedData_;
  void* attached_ = nullptr;
};

class TPDFIndRef : public TPDFObject {
public:
  explicit TPDFIndRef(TPDFStructure* owner);
  int32_t RefObjectNumber() const { return refObjectNumber_; }
  int32_t RefGeneration() const { return refGeneration_; }
  void SetRef(int32_t objectNumber, int32_t generation);
  // What the owner store's OnLookup gives for this reference; nullptr
  // without a handler. One level only.
  TPDFObject* Resolve();

  void WriteToString(std::string& text) override;
  void OffsetObjectNumbers(int32_t delta) override;

private:
  int32_t refGeneration_ = 0;
  int32_t refObjectNumber_ = 0;
};

// ---------------------------------------------------------------------------
// A view of a four-number array as a rectangle; the numbers are the array's
// own objects. Source is nullptr when the array is not a rectangle.

class TPDFRectangle {
public:
  explicit TPDFRectangle(TPDFArray* source);
  TPDFArray* Source = nullptr;
  TPDFNumeric* Left = nullptr;
  TPDFNumeric* Bottom = nullptr;
  TPDFNumeric* Right = nullptr;
  TPDFNumeric* Top = nullptr;
  // Right - Left and Top - Bottom; 0 when Source is nullptr.
  double Width() const;
  double Height() const;
};

// Puts an object on the path of a walk over nested objects for the guard's
// lifetime and counts the walk's depth. Raises EStackOverflow beyond
// PDFMaxWalkDepth. Entered() is false when the object already was on the
// path, that is when it contains itself.
class TPDFWalkGuard {
public:
  explicit TPDFWalkGuard(TPDFObject* obj);
  ~TPDFWalkGuard();
  TPDFWalkGuard(const TPDFWalkGuard&) = delete;
  TPDFWalkGuard& operator=(const TPDFWalkGuard&) = delete;
  bool Entered() const { return obj_ != nullptr; }

private:
  TPDFObject* obj_ = nullptr;
};

// ---------------------------------------------------------------------------
// The object store.

using TPDFLookupEvent =
    std::function<void(TPDFIndRef* sender, int32_t objectNumber, int32_t generation, TPDFObject*& obj)>;
using TPDFNewObjectEvent =
    std::function<void(void* sender, int32_t& objectNumber, TPDFObject* obj, int32_t& generation)>;

class TPDFStructure {
public:
  TPDFStructure();
  virtual ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  // Frees every object, empties the registry and resets the number format;
  // the events stay.
  void Clear();

  // Every registered object in creation order, then Spare empty slots.
  const std::vector<TPDFObject*>& Objects() const {
    Compact();
    return objects_;
  }
  int32_t Spare() const {
    Compact();
    return spare_;
  }
  // The number of registered objects.
  int32_t Count() const { return static_cast<int32_t>(objects_.size() - holes_) - spare_; }
  // The number of objects whose memory the store holds: the registered ones
  // and the freed ones not yet given back.
  size_t AllocatedCount() const { return static_cast<size_t>(Count()) + freed_.size(); }

  TPDFLookupEvent OnLookup;
  TPDFNewObjectEvent OnNewObject;
  // Carried for callers beside Decimals; "0.0000" after Clear.
  std::string PrecisionPicture;
  // Decimals of written numbers; 4 after Clear.
  int32_t Decimals = 4;

  TPDFNull* NewNull();
  TPDFBoolean* NewBoolean(bool value);
  TPDFNumeric* NewNumeric(double value);
  TPDFString* NewString(std::string value, bool hex);
  // Always a new, non-common name object.
  TPDFName* NewName(std::string value);
  TPDFArray* NewArray();
  TPDFArray* NewArrayOf(const std::vector<TPDFObject*>& items);
  TPDFArray* NewIntegerArray(const std::vector<int32_t>& values);
  TPDFArray* NewDoubleArray(const std::vector<double>& values);
  TPDFDictionary* NewDictionary();
  // Length is not touched.
  TPDFStream* NewStreamWithDictionary(std::string data, TPDFDictionary* dictionary);
  // A stream over bytes that keeper holds (see TPDFStream::CreateWithSharedData).
  TPDFStream* NewStreamWithSharedData(std::shared_ptr<const void> keeper, std::string_view data,
                                      TPDFDictionary* dictionary);
  TPDFIndRef* NewIndRef(int32_t objectNumber, int32_t generation);

  // Takes ownership of obj and registers it; returns it.
  TPDFObject* AddObject(std::unique_ptr<TPDFObject> obj);
  // Makes sure at least count spare slots exist.
  void Reserve(int32_t count);
  // Frees and unregisters obj unless a registered object holds it or it is a
  // common name; an object that is not registered is ignored.
  void FreeObject(TPDFObject* obj);
  // Frees an indirect object that its document lets go of, with what it
  // holds (as Release does), unless a registered container holds it. It is
  // then no indirect object any more, so that a release point gives its
  // memory back as any freed object's.
  void FreeIndirect(TPDFObject* obj);
  // A release point: gives back the memory of the freed objects that nothing
  // kept points at (see the top of this file). Does nothing while a
  // TPDFReleaseScope on the store is open; the outermost one calls it when it
  // ends.
  void ReleaseFreed();
  // The oldest registered name object whose value is value; nullptr if none.
  TPDFName* FindName(std::string_view value) const;
  // The name object to use as dictionary key key; always common.
  TPDFName* GetCommonName(std::string_view key);
  // Whether key is one of the keys that share one name object per store.
  static bool IsCommonKey(std::string_view key);

  // Parses one object beginning at the 1-based position start (white space
  // and comments before it skipped). consumed is the number of characters
  // from start to just after the object; a new null object and 0 when
  // nothing could be read. Never raises.
  TPDFObject* ParseObject(std::string_view text, int64_t& consumed, int64_t start);
  TPDFObject* ParseText(const std::string& text);
  // The bytes of a literal string token cut out of a content stream,
  // parentheses included.
  static std::string DecodeLiteralString(std::string_view token);

  // A new stream with a new dictionary and data stored by SetData.
  TPDFStream* NewStream(const std::string& data, bool compress);
  // The bytes of a hex string token, angle brackets included.
  static std::string DecodeHexString(std::string_view token);

private:
  friend class TPDFParser;

  template <class T>
  T* Register(std::unique_ptr<T> obj) {
    T* raw = obj.get();
    AddObject(std::move(obj));
    return raw;
  }
  friend class TPDFName;
  // A name object changed its text: the remembered common names are checked
  // afresh.
  void NameChanged() { commonNames_.clear(); }

  // Drops the slots of freed objects from the registry.
  void Compact() const;
  // Deletes an object the store holds the memory of.
  void DeleteObject(TPDFObject* obj);
  // Deletes every object, registered or freed.
  void DeleteAll();

  friend class TPDFNumeric;
  friend class TPDFReleaseScope;
  int32_t releaseScopes_ = 0;
  // Objects freed since the last release point, and those an earlier one
  // kept. The store owns these and the registered objects.
  std::vector<TPDFObject*> freed_;

  mutable int32_t spare_ = 0;
  // Registered objects in creation order. A freed object keeps its slot
  // until the slots are squeezed (when they are many or Objects is asked
  // for) or a release point empties it before giving the memory back.
  mutable std::vector<TPDFObject*> objects_;
  mutable size_t holes_ = 0;
  // The common name object of each key asked for since the last change of
  // any name's text; spares GetCommonName a scan of the whole store.
  std::vector<std::pair<std::string, TPDFName*>> commonNames_;
  // The source text of numbers read from tokens that cannot be made again
  // from their value.
  std::unordered_map<const TPDFNumeric*, std::string> numberTexts_;
};

class TPDFReleaseScope {
public:
  explicit TPDFReleaseScope(TPDFStructure* store);
  ~TPDFReleaseScope();
  TPDFReleaseScope(const TPDFReleaseScope&) = delete;
  TPDFReleaseScope& operator=(const TPDFReleaseScope&) = delete;

private:
  TPDFStructure* store_;
};

// ---------------------------------------------------------------------------
// General stream filters. Neither raises: malformed input gives shorter or
// zero-filled output.

// Hex text between "<" and ">"; empty when S is not so bracketed.
std::string DecodeASCIIHex(std::string_view S);
// Run-length data; the output stops at DecodeOutputLimit() bytes, since each
// pass can multiply the size by 64 and a filter chain may repeat the filter.
std::string DecodeRunLength(std::string_view S);

// Bytes that outlive the reader, as stored data.
std::unique_ptr<TByteSource> NewBytesReader(std::string_view Bytes);

// One filter of a chain as the readers that decode a piece at a time take
// it. The caller names the kind from the filter's name (the names it
// accepts are its own: a content stream's, or also the abbreviations of an
// inline picture's) and reads the parameters, absent ones at their
// defaults.
enum class TPDFReadFilterKind : uint8_t { Flate, LZW, RunLength, ASCIIHex, ASCII85, Other };
struct TPDFReadFilter {
  TPDFReadFilterKind Kind = TPDFReadFilterKind::Other;
  // Flate: the data comes in rows of Parms (its predictor undone, a row cut
  // short dropped), as the whole decode with these parameters gives it.
  bool Rows = false;
  // Predictor, Colors, BitsPerComponent and Columns; an LZW reader undoes
  // the TIFF predictor 2 on 8-bit samples (other predictors under LZW are
  // undone whole).
  TPDFFlateParms Parms;
  // LZW: the code width grows one code early.
  bool EarlyChange = true;
};

// Predictor rows up to this length are read a piece at a time; a longer row
// is left to the whole decode and its bounds.
constexpr int64_t kLongestReadRow = int64_t{1} << 20;

// Whether a reader takes the filter as the whole decode applies it: all but
// ASCII85 (empty without its end marker, so decoded whole) and predictor
// rows longer than kLongestReadRow, unless Bounded (the last filter, of
// which no more is read than the caller wants: its rows are worked out
// only as far as they are read). Kind Other passes the bytes on.
bool ReaderTakesFilter(const TPDFReadFilter& Filter, bool Bounded);
// The index of the first filter from which on readers take every one: the
// filters before it are decoded whole. LastBounded: the caller reads no
// more of the last filter than it wants.
size_t FirstReaderFilter(const std::vector<TPDFReadFilter>& Filters, bool LastBounded);
// A reader per filter over the bytes of the one before, the first over
// Bytes (which outlive the readers, counted as stored data) or over what
// Source gives when it is set. The last filter works out no more than
// Wanted bytes (SIZE_MAX: all it holds).
std::unique_ptr<TByteSource> NewFilterReaders(std::string_view Bytes, std::unique_ptr<TByteSource> Source,
                                              const std::vector<TPDFReadFilter>& Filters, size_t Wanted = SIZE_MAX);
