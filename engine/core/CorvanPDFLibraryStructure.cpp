// PDF objects and the object store: kinds, factories, registry, freeing,
// dictionary and array operations.
#include "CorvanPDFLibraryStructure.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Rtl.h"

namespace {

// The keys that share one name object per store. A key K is common when
// "[" + K + "]" occurs in this text.
constexpr std::string_view CommonKeyList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont]"
    "[PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType]"
    "[WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][Vorq][OrvelPDF]";

// The depth of the walk over nested objects in progress. The engine is used
// by one thread per document, and a walk never leaves its thread.
thread_local int32_t walkDepth = 0;

}  // namespace

// Documents hold millions of numbers and references: their objects stay at
// the header and one double or two integers.
static_assert(sizeof(void*) != 8 || (sizeof(TPDFNumeric) <= 40 && sizeof(TPDFIndRef) <= 40));

// ---------------------------------------------------------------------------
// Walk guard

TPDFWalkGuard::TPDFWalkGuard(TPDFObject* obj) {
  if (obj->walking_) return;
  if (walkDepth >= PDFMaxWalkDepth) throw EStackOverflow("PDF objects nested too deeply");
  obj->walking_ = true;
  ++walkDepth;
  obj_ = obj;
}

TPDFWalkGuard::~TPDFWalkGuard() {
  if (!obj_) return;
  obj_->walking_ = false;
  --walkDepth;
}

// ---------------------------------------------------------------------------
// TPDFObject

TPDFObject::TPDFObject(TPDFStructure* owner, char kindTag) : owner_(owner), kindTag_(kindTag) {}

TPDFObject::~TPDFObject() = default;

void TPDFObject::SetIndirect(int32_t objectNumber, int32_t generation) {
  objectNumber_ = objectNumber;
  generation_ = generation;
  isIndirect_ = true;
}

bool TPDFObject::IsChanged() { return changed_; }

void TPDFObject::HoldAsDictionary(TPDFDictionary* dictionary) const {
  if (dictionary && Registered()) ++dictionary->streamsUsing_;
}

void TPDFObject::UnholdAsDictionary(TPDFDictionary* dictionary) const {
  if (dictionary && Registered() && dictionary->streamsUsing_ > 0) --dictionary->streamsUsing_;
}

void TPDFObject::Release() {
  if (owner_) owner_->FreeObject(this);
}

void TPDFObject::OffsetObjectNumbers(int32_t) {}

bool TPDFObject::References(const TPDFObject*) const { return false; }

void TPDFObject::VisitChildren(const std::function<void(TPDFObject*)>&) const {}

// ---------------------------------------------------------------------------
// Simple kinds

TPDFNull::TPDFNull(TPDFStructure* owner) : TPDFObject(owner, '0') {}

TPDFBoolean::TPDFBoolean(TPDFStructure* owner) : TPDFObject(owner, 'B') {}

TPDFNumeric::TPDFNumeric(TPDFStructure* owner) : TPDFObject(owner, 'n') {}

void TPDFNumeric::SetValue(double value) {
  value_ = value;
  SetSourceText(std::string());
  SetChanged(true);
}

int32_t TPDFNumeric::AsInteger() const {
  if (!std::isfinite(value_)) return 0;
  const double rounded = std::nearbyint(value_);
  // The 64-bit range is [-2^63, 2^63).
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return 0;
  const auto whole = static_cast<int64_t>(rounded);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

TPDFString::TPDFString(TPDFStructure* owner) : TPDFObject(owner, 's') {}

void TPDFString::SetValue(std::string value) {
  value_ = std::move(value);
  SetChanged(true);
}

TPDFName::TPDFName(TPDFStructure* owner) : TPDFObject(owner, 'N') {}

void TPDFName::SetValue(std::string value) {
  value_ = std::move(value);
  SetChanged(true);
  if (Owner()) Owner()->NameChanged();
}

TPDFIndRef::TPDFIndRef(TPDFStructure* owner) : TPDFObject(owner, 'I') {}

void TPDFIndRef::SetRef(int32_t objectNumber, int32_t generation) {
  refObjectNumber_ = objectNumber;
  refGeneration_ = generation;
}

TPDFObject* TPDFIndRef::Resolve() {
  TPDFStructure* store = Owner();
  if (!store || !store->OnLookup) return nullptr;
  TPDFObject* obj = nullptr;
  store->OnLookup(this, refObjectNumber_, refGeneration_, obj);
  return obj;
}

void TPDFIndRef::OffsetObjectNumbers(int32_t delta) {
  refObjectNumber_ = CheckedAdd(refObjectNumber_, delta);
}

// ---------------------------------------------------------------------------
// TPDFArray

TPDFArray::TPDFArray(TPDFStructure* owner) : TPDFObject(owner, 'A') {}

int32_t TPDFArray::Count() const { return static_cast<int32_t>(items_.size()) - spare_; }

TPDFObject* TPDFArray::ItemAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

void TPDFArray::Add(TPDFObject* item) {
  Hold(item);
  if (spare_ > 0) {
    items_[static_cast<size_t>(Count())] = item;
    --spare_;
  } else {
    items_.push_back(item);
  }
  SetChanged(true);
}

void TPDFArray::Reserve(int32_t count) {
  if (spare_ >= count) return;
  const int64_t length = static_cast<int64_t>(Count()) + count;
  if (length > INT32_MAX) throw EOutOfMemory("Array too large");
  items_.resize(static_cast<size_t>(length), nullptr);
  spare_ = count;
}

void TPDFArray::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  if (Owner()) Owner()->FreeObject(items_[static_cast<size_t>(index)]);
  // Asking the store may not change this array, but look again all the same.
  if (index >= Count()) return;
  Unhold(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  items_.push_back(nullptr);
  ++spare_;
  SetChanged(true);
}

void TPDFArray::ReplaceItem(int32_t index, TPDFObject* item) {
  if (index < 0 || index >= Count()) return;
  if (Owner()) Owner()->FreeObject(items_[static_cast<size_t>(index)]);
  if (index >= Count()) return;
  Unhold(items_[static_cast<size_t>(index)]);
  Hold(item);
  items_[static_cast<size_t>(index)] = item;
  SetChanged(true);
}

bool TPDFArray::IsAllNumeric() const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    const TPDFObject* item = items_[static_cast<size_t>(i)];
    if (!item || item->KindTag() != 'n') return false;
  }
  return true;
}

int32_t TPDFArray::IndexOfIndRef(const TPDFIndRef* ref) const {
  if (!ref) return -1;
  // Only a reference writes the text "N G R", so comparing the numbers of the
  // references among the items gives the same answer as comparing texts.
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    const TPDFObject* item = items_[static_cast<size_t>(i)];
    if (!item || item->KindTag() != 'I') continue;
    const auto* other = static_cast<const TPDFIndRef*>(item);
    if (other->RefObjectNumber() == ref->RefObjectNumber() && other->RefGeneration() == ref->RefGeneration())
      return i;
  }
  return -1;
}

bool TPDFArray::IsChanged() {
  if (Changed()) return true;
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return false;
  const int32_t count = Count();
  for (int32_t i = 0; i < count && i < Count(); ++i) {
    TPDFObject* item = items_[static_cast<size_t>(i)];
    if (item && item->IsChanged()) return true;
  }
  return false;
}

void TPDFArray::Release() {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return;
  TPDFStructure* store = Owner();
  SetChanged(true);
  if (!store) return;
  // The array goes first: while another container holds it, its items stay
  // with it; once it is gone, items that nothing else holds go too, with
  // what they in turn hold (an item still held elsewhere stays whole).
  const bool wasRegistered = Registered();
  store->FreeObject(this);
  if (wasRegistered && Registered()) return;
  for (int32_t i = 0; i < Count(); ++i) {
    TPDFObject* item = items_[static_cast<size_t>(i)];
    if (item && item->Holders() == 0) item->Release();
  }
}

void TPDFArray::OffsetObjectNumbers(int32_t delta) {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return;
  for (int32_t i = 0; i < Count(); ++i) {
    TPDFObject* item = items_[static_cast<size_t>(i)];
    if (item) item->OffsetObjectNumbers(delta);
  }
  if (Count() > 0) SetChanged(true);
}

void TPDFArray::VisitChildren(const std::function<void(TPDFObject*)>& visit) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i)
    if (items_[static_cast<size_t>(i)]) visit(items_[static_cast<size_t>(i)]);
}

bool TPDFArray::References(const TPDFObject* obj) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i)
    if (items_[static_cast<size_t>(i)] == obj) return true;
  return false;
}

// ---------------------------------------------------------------------------
// TPDFDictionary

TPDFDictionary::TPDFDictionary(TPDFStructure* owner) : TPDFObject(owner, 'D') {}

TPDFDictionaryEntry TPDFDictionary::EntryAt(int32_t index) const {
  if (index < 0 || index >= Count()) return {};
  return entries_[static_cast<size_t>(index)];
}

int32_t TPDFDictionary::IndexOfKey(std::string_view key) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Key && entries_[i].Key->Value() == key) return static_cast<int32_t>(i);
  return -1;
}

TPDFObject* TPDFDictionary::FindValue(std::string_view key, bool resolve) const {
  const int32_t index = IndexOfKey(key);
  if (index < 0) return nullptr;
  TPDFObject* value = entries_[static_cast<size_t>(index)].Value;
  if (resolve && value && value->KindTag() == 'I') return static_cast<TPDFIndRef*>(value)->Resolve();
  return value;
}

void TPDFDictionary::SetPair(TPDFName* key, TPDFObject* value) {
  if (!key) throw EInvalidOperation("Dictionary key is nil");
  const int32_t index = IndexOfKey(key->Value());
  Hold(key);
  Hold(value);
  if (index >= 0) {
    Unhold(entries_[static_cast<size_t>(index)].Key);
    Unhold(entries_[static_cast<size_t>(index)].Value);
    entries_[static_cast<size_t>(index)] = {key, value};
  } else {
    entries_.push_back({key, value});
  }
  SetChanged(true);
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
  if (value != this && Owner()) SetPair(Owner()->GetCommonName(key), value);
  SetChanged(true);
}

void TPDFDictionary::ExtractKey(std::string_view key) {
  const int32_t index = IndexOfKey(key);
  if (index < 0) return;
  Unhold(entries_[static_cast<size_t>(index)].Key);
  Unhold(entries_[static_cast<size_t>(index)].Value);
  entries_.erase(entries_.begin() + index);
  SetChanged(true);
}

void TPDFDictionary::RemoveKey(std::string_view key) {
  int32_t index = IndexOfKey(key);
  if (index < 0) return;
  TPDFStructure* store = Owner();
  const TPDFDictionaryEntry entry = entries_[static_cast<size_t>(index)];
  if (entry.Value && (entry.Value->KindTag() == 'D' || entry.Value->KindTag() == 'A')) entry.Value->Release();
  if (store && !TPDFStructure::IsCommonKey(key)) store->FreeObject(entry.Key);
  // Releasing the value cannot change this dictionary's entries, but its
  // position is looked up again rather than trusted.
  index = IndexOfKey(key);
  if (index >= 0) {
    Unhold(entries_[static_cast<size_t>(index)].Key);
    Unhold(entries_[static_cast<size_t>(index)].Value);
    entries_.erase(entries_.begin() + index);
  }
  SetChanged(true);
}

void TPDFDictionary::Clear() {
  const std::vector<TPDFDictionaryEntry> entries = entries_;
  for (const TPDFDictionaryEntry& entry : entries) {
    Unhold(entry.Key);
    Unhold(entry.Value);
  }
  entries_.clear();
  if (TPDFStructure* store = Owner()) {
    for (const TPDFDictionaryEntry& entry : entries) {
      store->FreeObject(entry.Key);
      store->FreeObject(entry.Value);
    }
  }
  SetChanged(true);
}

std::string TPDFDictionary::TypeName() const {
  const TPDFObject* value = FindValue("Type", false);
  if (value && value->KindTag() == 'N') return static_cast<const TPDFName*>(value)->Value();
  return {};
}

int32_t TPDFDictionary::IntegerValue(std::string_view key, int32_t defaultValue) const {
  const TPDFObject* value = FindValue(key, true);
  if (value && value->KindTag() == 'n') return static_cast<const TPDFNumeric*>(value)->AsInteger();
  return defaultValue;
}

bool TPDFDictionary::IsChanged() {
  if (Changed()) return true;
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    TPDFObject* value = entries_[i].Value;
    if (value && value->IsChanged()) return true;
  }
  return false;
}

void TPDFDictionary::Release() {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return;
  // Work on a copy: the entries are not changed by asking the store, and a
  // copy keeps it that way whatever the children do.
  const std::vector<TPDFDictionaryEntry> entries = entries_;
  SetChanged(true);
  // The dictionary goes first, then what nothing else holds of its entries.
  const bool wasRegistered = Registered();
  if (Owner()) Owner()->FreeObject(this);
  if (wasRegistered && Registered()) return;
  for (const TPDFDictionaryEntry& entry : entries) {
    if (entry.Key) entry.Key->Release();
    if (entry.Value) entry.Value->Release();
  }
}

void TPDFDictionary::OffsetObjectNumbers(int32_t delta) {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return;
  for (size_t i = 0; i < entries_.size(); ++i) {
    TPDFObject* value = entries_[i].Value;
    if (value) value->OffsetObjectNumbers(delta);
  }
  SetChanged(true);
}

void TPDFDictionary::VisitChildren(const std::function<void(TPDFObject*)>& visit) const {
  for (const TPDFDictionaryEntry& entry : entries_) {
    if (entry.Key) visit(entry.Key);
    if (entry.Value) visit(entry.Value);
  }
}

bool TPDFDictionary::References(const TPDFObject* obj) const {
  for (const TPDFDictionaryEntry& entry : entries_)
    if (entry.Key == obj || entry.Value == obj) return true;
  return false;
}

// ---------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure* owner) : TPDFObject(owner, 'S') {
  if (owner) dictionary_ = owner->NewDictionary();
}

TPDFStream::TPDFStream(TPDFStructure* owner, WithData, TPDFDictionary* dictionary, std::string data)
    : TPDFObject(owner, 'S'), dictionary_(dictionary), data_(std::move(data)) {}

std::unique_ptr<TPDFStream> TPDFStream::CreateWithData(TPDFStructure* owner, TPDFDictionary* dictionary,
                                                       std::string data) {
  if (!dictionary) throw EInvalidOperation("Stream dictionary is nil");
  return std::unique_ptr<TPDFStream>(new TPDFStream(owner, WithData{}, dictionary, std::move(data)));
}

std::unique_ptr<TPDFStream> TPDFStream::CreateWithSharedData(TPDFStructure* owner, TPDFDictionary* dictionary,
                                                             std::shared_ptr<const void> keeper,
                                                             std::string_view data) {
  if (!keeper) return CreateWithData(owner, dictionary, std::string(data));
  std::unique_ptr<TPDFStream> stream = CreateWithData(owner, dictionary, std::string());
  stream->shared_ = std::move(keeper);
  stream->sharedData_ = data;
  return stream;
}

const std::string& TPDFStream::Data() const {
  if (shared_) {
    // Asked for as a string: the bytes become the stream's own.
    data_.assign(sharedData_);
    shared_.reset();
    sharedData_ = std::string_view();
  }
  return data_;
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
  if (!dictionary) throw EInvalidOperation("Stream dictionary is nil");
  TPDFDictionary* old = dictionary_;
  HoldAsDictionary(dictionary);
  UnholdAsDictionary(old);
  dictionary_ = dictionary;
  if (Owner() && old != dictionary) Owner()->FreeObject(old);
  SetChanged(true);
}

void TPDFStream::Release() {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return;
  if (dictionary_) dictionary_->Release();
  if (Owner()) Owner()->FreeObject(this);
}

void TPDFStream::OffsetObjectNumbers(int32_t delta) {
  TPDFWalkGuard guard(this);
  if (!guard.Entered()) return;
  if (dictionary_) dictionary_->OffsetObjectNumbers(delta);
  SetChanged(true);
}

void TPDFStream::VisitChildren(const std::function<void(TPDFObject*)>&) const {
  // A stream does not hold its dictionary for the store's purposes: the
  // dictionary is freed with the stream's Release or when replaced.
}

bool TPDFStream::References(const TPDFObject* obj) const {
  return dictionary_ && dictionary_->References(obj);
}

// ---------------------------------------------------------------------------
// TPDFRectangle

TPDFRectangle::TPDFRectangle(TPDFArray* source) {
  if (!source || source->Count() != 4 || !source->IsAllNumeric()) return;
  Source = source;
  Left = static_cast<TPDFNumeric*>(source->ItemAt(0));
  Bottom = static_cast<TPDFNumeric*>(source->ItemAt(1));
  Right = static_cast<TPDFNumeric*>(source->ItemAt(2));
  Top = static_cast<TPDFNumeric*>(source->ItemAt(3));
  if (Right->Value() < Left->Value()) std::swap(Left, Right);
  if (Top->Value() < Bottom->Value()) std::swap(Bottom, Top);
}

double TPDFRectangle::Width() const { return Source ? Right->Value() - Left->Value() : 0.0; }

double TPDFRectangle::Height() const { return Source ? Top->Value() - Bottom->Value() : 0.0; }

// ---------------------------------------------------------------------------
// TPDFStructure

TPDFStructure::TPDFStructure() { Clear(); }

TPDFStructure::~TPDFStructure() { DeleteAll(); }

void TPDFStructure::Clear() {
  PrecisionPicture = "0.0000";
  Decimals = 4;
  commonNames_.clear();
  DeleteAll();
}

void TPDFStructure::DeleteAll() {
  // A freed object may still have a slot in the registry; it is deleted
  // from the freed list only.
  for (TPDFObject* obj : objects_)
    if (obj && obj->Registered()) delete obj;
  for (TPDFObject* obj : freed_) delete obj;
  objects_.clear();
  spare_ = 0;
  holes_ = 0;
  freed_.clear();
  numberTexts_.clear();
}

TPDFObject* TPDFStructure::AddObject(std::unique_ptr<TPDFObject> obj) {
  if (!obj) return nullptr;
  if (spare_ < 100) Reserve(1000);
  // Reserve made room: nothing below raises.
  TPDFObject* raw = obj.release();
  const size_t index = objects_.size() - static_cast<size_t>(spare_);
  objects_[index] = raw;
  --spare_;
  raw->registered_ = true;
  // Children it was made with count as held from now on.
  raw->VisitChildren([](TPDFObject* child) { ++child->holders_; });
  if (raw->KindTag() == 'S') raw->HoldAsDictionary(static_cast<TPDFStream*>(raw)->Dictionary());
  return raw;
}

void TPDFStructure::Reserve(int32_t count) {
  if (spare_ >= count) return;
  const int64_t length = static_cast<int64_t>(objects_.size()) + count - spare_;
  if (length > INT32_MAX) throw EOutOfMemory("Too many PDF objects");
  objects_.resize(static_cast<size_t>(length), nullptr);
  spare_ = count;
}

void TPDFStructure::FreeObject(TPDFObject* obj) {
  if (!obj || obj->owner_ != this || !obj->Registered()) return;
  if (obj->KindTag() == 'N' && static_cast<TPDFName*>(obj)->IsCommon()) return;
  if (obj->holders_ > 0) return;  // a registered container still holds it
  // The object leaves the registry; its memory stays with the store until
  // a release point, so that pointers held outside the registry stay good
  // for the work in progress. Its slot goes when the slots are squeezed.
  freed_.push_back(obj);
  if (obj->KindTag() == 'S') obj->UnholdAsDictionary(static_cast<TPDFStream*>(obj)->Dictionary());
  obj->registered_ = false;
  ++holes_;
  obj->VisitChildren([](TPDFObject* child) {
    if (child->holders_ > 0) --child->holders_;
  });
  const size_t used = objects_.size() - static_cast<size_t>(spare_);
  if (holes_ > 1024 && holes_ * 2 > used) Compact();
}

void TPDFStructure::FreeIndirect(TPDFObject* obj) {
  if (!obj || obj->owner_ != this || !obj->Registered() || obj->holders_ > 0) return;
  obj->isIndirect_ = false;
  obj->objectNumber_ = 0;
  obj->generation_ = 0;
  obj->Release();
}

void TPDFStructure::Compact() const {
  if (holes_ == 0) return;
  const size_t used = objects_.size() - static_cast<size_t>(spare_);
  size_t kept = 0;
  for (size_t i = 0; i < used; ++i) {
    TPDFObject* obj = objects_[i];
    if (obj && obj->Registered()) objects_[kept++] = obj;
  }
  for (size_t i = kept; i < used; ++i) objects_[i] = nullptr;
  spare_ += static_cast<int32_t>(used - kept);
  holes_ = 0;
}

void TPDFStructure::ReleaseFreed() {
  if (releaseScopes_ > 0 || freed_.empty()) return;
  // Every list below holds at most the freed objects, each once (an object
  // leaves the registry once and never comes back): with room made first,
  // nothing raises while the marks are set.
  std::vector<TPDFObject*> work, kept, doomed;
  work.reserve(freed_.size());
  kept.reserve(freed_.size());
  doomed.reserve(freed_.size());
  // Mark what stays: freed objects that a registered object still points at
  // (a container took one again, or a registered stream uses it as its
  // dictionary), indirect objects, and every freed object that a kept one
  // points at. Registered objects are never in question.
  const std::function<void(TPDFObject*)> keep = [&](TPDFObject* obj) {
    if (obj->owner_ != this || obj->Registered() || obj->keptAtRelease_) return;
    obj->keptAtRelease_ = true;
    work.push_back(obj);
  };
  const auto usedAsDictionary = [](const TPDFObject* obj) {
    return obj->KindTag() == 'D' && static_cast<const TPDFDictionary*>(obj)->streamsUsing_ > 0;
  };
  for (TPDFObject* obj : freed_)
    if (obj->holders_ > 0 || usedAsDictionary(obj) || obj->IsIndirect()) keep(obj);
  while (!work.empty()) {
    TPDFObject* obj = work.back();
    work.pop_back();
    obj->VisitChildren(keep);
    if (obj->KindTag() == 'S') {
      if (TPDFDictionary* dictionary = static_cast<TPDFStream*>(obj)->Dictionary()) keep(dictionary);
    }
  }
  for (TPDFObject* obj : freed_) {
    if (obj->keptAtRelease_) {
      obj->keptAtRelease_ = false;
      kept.push_back(obj);
    } else {
      doomed.push_back(obj);
    }
  }
  freed_.swap(kept);
  // The registry lets go of the doomed objects' slots before any of them is
  // deleted. Objects freed at a release point were mostly made since the
  // last one, at the end of the registry, so the slots are looked for from
  // the end, and only until all are found: a release point after each page
  // of a long document costs what the page made, not the whole registry.
  for (TPDFObject* obj : doomed) obj->keptAtRelease_ = true;  // marks what goes
  size_t left = doomed.size();
  for (size_t i = objects_.size() - static_cast<size_t>(spare_); i > 0 && left > 0; --i) {
    TPDFObject*& slot = objects_[i - 1];
    if (slot && !slot->Registered() && slot->keptAtRelease_) {
      slot = nullptr;
      --left;
    }
  }
  for (TPDFObject* obj : doomed) DeleteObject(obj);
}

void TPDFStructure::DeleteObject(TPDFObject* obj) {
  if (obj->KindTag() == 'n') numberTexts_.erase(static_cast<const TPDFNumeric*>(obj));
  delete obj;
}

TPDFReleaseScope::TPDFReleaseScope(TPDFStructure* store) : store_(store) {
  if (store_) ++store_->releaseScopes_;
}

TPDFReleaseScope::~TPDFReleaseScope() {
  if (!store_) return;
  if (--store_->releaseScopes_ > 0) return;
  try {
    store_->ReleaseFreed();
  } catch (const std::exception&) {
    // Out of memory while marking: the freed objects wait for the next
    // release point.
  }
}

TPDFName* TPDFStructure::FindName(std::string_view value) const {
  const size_t used = objects_.size() - static_cast<size_t>(spare_);
  for (size_t i = 0; i < used; ++i) {
    TPDFObject* obj = objects_[i];
    if (obj && obj->Registered() && obj->KindTag() == 'N' && static_cast<TPDFName*>(obj)->Value() == value)
      return static_cast<TPDFName*>(obj);
  }
  return nullptr;
}

bool TPDFStructure::IsCommonKey(std::string_view key) {
  std::string bracketed;
  bracketed.reserve(key.size() + 2);
  bracketed += '[';
  bracketed += key;
  bracketed += ']';
  return CommonKeyList.find(bracketed) != std::string_view::npos;
}

TPDFName* TPDFStructure::GetCommonName(std::string_view key) {
  TPDFName* name = nullptr;
  const bool common = IsCommonKey(key);
  if (common) {
    // A common name is never freed, and while no name changes its text the
    // oldest name of a text stays the oldest one.
    for (const auto& [text, known] : commonNames_)
      if (text == key) name = known;
    if (!name) name = FindName(key);
  }
  if (!name) name = NewName(std::string(key));
  name->SetIsCommon(true);
  if (common && std::none_of(commonNames_.begin(), commonNames_.end(),
                             [&](const auto& pair) { return pair.second == name; }))
    commonNames_.emplace_back(std::string(key), name);
  return name;
}

TPDFNull* TPDFStructure::NewNull() { return Register(std::make_unique<TPDFNull>(this)); }

TPDFBoolean* TPDFStructure::NewBoolean(bool value) {
  auto obj = std::make_unique<TPDFBoolean>(this);
  obj->SetValue(value);
  return Register(std::move(obj));
}

TPDFNumeric* TPDFStructure::NewNumeric(double value) {
  auto obj = std::make_unique<TPDFNumeric>(this);
  obj->SetValue(value);
  return Register(std::move(obj));
}

TPDFString* TPDFStructure::NewString(std::string value, bool hex) {
  auto obj = std::make_unique<TPDFString>(this);
  obj->SetValue(std::move(value));
  obj->SetIsHex(hex ? 1 : 0);
  return Register(std::move(obj));
}

TPDFName* TPDFStructure::NewName(std::string value) {
  auto obj = std::make_unique<TPDFName>(this);
  TPDFName* raw = obj.get();
  // Set the text before the object joins the store: a new name changes no
  // registered name.
  raw->value_ = std::move(value);
  raw->SetChanged(true);
  return Register(std::move(obj));
}

TPDFArray* TPDFStructure::NewArray() { return Register(std::make_unique<TPDFArray>(this)); }

TPDFArray* TPDFStructure::NewArrayOf(const std::vector<TPDFObject*>& items) {
  auto obj = std::make_unique<TPDFArray>(this);
  for (TPDFObject* item : items) obj->Add(item);
  return Register(std::move(obj));
}

TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<int32_t>& values) {
  auto obj = std::make_unique<TPDFArray>(this);
  for (int32_t value : values) obj->Add(NewNumeric(value));
  return Register(std::move(obj));
}

TPDFArray* TPDFStructure::NewDoubleArray(const std::vector<double>& values) {
  auto obj = std::make_unique<TPDFArray>(this);
  for (double value : values) obj->Add(NewNumeric(value));
  return Register(std::move(obj));
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Register(std::make_unique<TPDFDictionary>(this)); }

TPDFStream* TPDFStructure::NewStreamWithDictionary(std::string data, TPDFDictionary* dictionary) {
  return Register(TPDFStream::CreateWithData(this, dictionary, std::move(data)));
}

TPDFStream* TPDFStructure::NewStreamWithSharedData(std::shared_ptr<const void> keeper, std::string_view data,
                                                   TPDFDictionary* dictionary) {
  return Register(TPDFStream::CreateWithSharedData(this, dictionary, std::move(keeper), data));
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t objectNumber, int32_t generation) {
  auto obj = std::make_unique<TPDFIndRef>(this);
  obj->SetRef(objectNumber, generation);
  return Register(std::move(obj));
}
