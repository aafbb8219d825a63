// Loading a document: header, cross-reference data, the object list ordered
// by offset, repair by the raw scan, and the linearization dictionary.
#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryRebuild.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryXRef.h"

namespace {

// The header's version: the run of digits and dots at the start of the 10
// bytes after position from; false when there are no bytes or the run is no
// decimal number.
bool VersionAfter(std::string_view data, size_t from, std::string& version) {
  if (from > data.size()) return false;
  const std::string text(data.substr(from, 10));
  if (text.empty()) return false;
  const size_t run = text.find_first_not_of("0123456789.");
  std::string candidate = text.substr(0, run);
  if (!IsDecimalText(candidate)) return false;
  version = std::move(candidate);
  return true;
}

}  // namespace

int32_t TPDFDocument::LoadFromStream(TStream& stream, const std::u16string& password) {
  int32_t result = 2;
  LoadError.clear();
  try {
    Clear();
    // The file is read once (a file is mapped, not copied), straight into
    // the bytes every object is parsed from; the cross-reference reader
    // reads them in place.
    FileData = TOrvelPDFFileBytes::ReadWhole(stream);
    result = LoadFromData(password);
    if (result == 2) {
      const size_t p = FileData.find("%PDF-");
      if (p != std::string::npos && p > 0) {
        // Offsets in such files count from the header: load once more
        // without the bytes before it.
        TOrvelPDFFileBytes rest = std::move(FileData);
        rest.DropFront(p);
        Clear();
        SeenObjects.Clear();
        FileData = std::move(rest);
        result = LoadFromData(password);
      }
    }
  } catch (const std::exception& e) {
    result = 2;
    LoadError = std::string("Unreadable file: ") + e.what();
  }
  if (result != 0) Clear();
  if (result == 0) LoadError.clear();
  return result;
}

int32_t TPDFDocument::LoadFromData(const std::u16string& password) {
  LoadError.clear();
  // A file without a header is read all the same when its structure can be
  // found (other readers do so); it is refused when nothing of it reads.
  const bool header = ReadHeader();
  if (!header) Version = "1.4";
  if (!ReadCrossReference()) {
    LoadError = "Cross-reference data unreadable";
    return 2;
  }

  TPDFObject* encrypt = Trailer ? Trailer->FindValue("Encrypt", false) : nullptr;
  if (encrypt && (encrypt->KindTag() == 'D' || encrypt->KindTag() == 'I')) {
    if (EncryptionStatus() != 1) {
      LoadError = "Unsupported security handler or crypt filter: " + DescribeEncryption();
      return 2;
    }
    CheckPasswords(u"");
    OpensWithoutPassword = UserAccepted;
    CheckPasswords(password);
    FullAccess = OwnerAccepted && UserAccepted;
    // A file whose only encrypted data is its attachments, to be opened
    // with the password, opens without one: its strings and streams are
    // plain, and its attachments stay as they were read.
    if (!UserAccepted && !OwnerAccepted && Security.Values.AttachmentsOnly) {
      OpensWithoutPassword = true;
    } else if (!UserAccepted && !OwnerAccepted) {
      // No key without a password that the dictionary's own checks accept,
      // whatever its crypt filters say: a dictionary whose filters leave
      // the data plain (Identity, or None) may be a damaged one of a file
      // whose data is encrypted.
      WipePasswords();
      LoadError = password.empty() ? "A password is required" : "The password is wrong";
      return 1;
    }
    // The key is derived: the password is not kept in memory any longer.
    WipePasswords();
    // A file without an identifier keeps its encryption: its key is made
    // with an empty identifier, and a copy saved from it is encrypted the
    // same way.
  }

  if (Rebuilt) {
    // Now that the key is known, objects in object streams of a rebuilt
    // encrypted file can be found.
    IndexObjectStreams();
    if (!CatalogReadable()) FindCatalog();
  }
  // Whether anything of a PDF file was found: a header or a catalog.
  const bool structure = (header && !IndObjs.empty()) || Trailer->FindValue("Root", false) != nullptr;
  TPDFDictionary* pagesRoot = structure ? GetPagesRoot() : nullptr;
  if (!pagesRoot && structure) pagesRoot = RecoverPagesRoot();
  if (!pagesRoot) {
    LoadError = header ? "No page tree: the catalog has no /Pages dictionary"
                       : "No PDF header in the first 1024 bytes and no PDF structure";
    return 2;
  }
  SetUpPageTree(pagesRoot);
  ReadLinearization();
  return 0;
}

void TPDFDocument::ReadLinearization() {
  Linearized = false;
  const std::string head = FileData.substr(0, 1024);
  if (head.find("/Linearized") == std::string::npos) return;
  const size_t obj = head.find(" obj");
  if (obj == std::string::npos) return;
  auto digit = [&](int64_t i) { return head[static_cast<size_t>(i)] >= '0' && head[static_cast<size_t>(i)] <= '9'; };
  int64_t i = static_cast<int64_t>(obj) - 1;
  while (i >= 0 && !digit(i)) --i;  // to the generation's last digit
  while (i >= 0 && digit(i)) --i;   // over the generation
  while (i >= 0 && !digit(i)) --i;  // to the object number's last digit
  const int64_t last = i;
  while (i >= 0 && digit(i)) --i;
  if (last < 0) return;
  const int32_t number =
      TextToIntegerDef(head.substr(static_cast<size_t>(i + 1), static_cast<size_t>(last - i)), -1);
  if (number < 0) return;
  TPDFObject* dict = LookupIndirectObject(number);
  if (!dict || dict->KindTag() != 'D') return;
  auto* linearization = static_cast<TPDFDictionary*>(dict);
  if (linearization->IndexOfKey("Linearized") < 0) return;
  Linearized = true;
  // A copy saved from memory must no longer claim linearization.
  linearization->Clear();
}

bool TPDFDocument::ReadHeader() {
  const std::string head = FileData.substr(0, 1024);
  const size_t a = head.find("%PDF-");
  const size_t b = head.find("%!PS-Adobe-");
  if (a == std::string::npos && b == std::string::npos) return false;
  bool ok = false;
  std::string version;
  if (a != std::string::npos && VersionAfter(FileData, a + 5, version)) {
    Version = version;
    ok = true;
  }
  if (b != std::string::npos) {
    const std::string after = FileData.substr(b + 11, 20);
    const size_t pdf = after.find("PDF-");
    if (pdf != std::string::npos && VersionAfter(FileData, b + 11 + pdf + 4, version)) {
      Version = version;
      ok = true;
    }
  }
  return ok;
}

bool TPDFDocument::ReadCrossReference() {
  // The reader reads FileData in place; nothing changes it while it reads.
  TPointerStream stream(FileData.data(), static_cast<int64_t>(FileData.size()));
  TPDFXRefReader reader(&stream);
  reader.OnEntryRead = [this](int32_t n, int32_t g, int64_t o, char k) { XRefEntryRead(n, g, o, k); };
  // Only the first trailer reported, the newest, is used.
  bool firstTrailer = true;
  pendingFree_.clear();
  supplementOffset_ = -1;
  reader.OnTrailerRead = [this, &firstTrailer](const std::string& text) {
    if (firstTrailer) XRefTrailerRead(text);
    firstTrailer = false;
    // A classic trailer's XRefStm names the stream section read next.
    const size_t at = text.find("/XRefStm");
    if (at != std::string::npos) {
      size_t i = at + 8;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r')) ++i;
      size_t end = i;
      while (end < text.size() && end - i < 18 && text[end] >= '0' && text[end] <= '9') ++end;
      if (end > i) supplementOffset_ = TextToInt64Def(text.substr(i, end - i), -1);
    }
  };
  reader.OnSectionVisit = [this](int64_t offset) { XRefSectionVisited(offset); };
  // Room for the entries a section states (as far as its bytes can hold
  // them) before they come, so that a long table is not copied as it grows;
  // room grows at least twofold, so that many short sections do not copy
  // the table each.
  reader.OnEntriesAhead = [this](int64_t count) {
    const size_t wanted = XRefEntries.size() + static_cast<size_t>(std::max<int64_t>(count, 0));
    if (wanted > XRefEntries.capacity()) XRefEntries.reserve(std::max(wanted, 2 * XRefEntries.capacity()));
  };
  Trailer = nullptr;
  XRefEntries.clear();
  XRefCount = 0;

  const int64_t start = static_cast<int32_t>(reader.FindStartXRef());
  bool ok = reader.ReadSectionAt(start);

  // A first subsection that wrongly starts at 1: every number is one too
  // high.
  if (!XRefEntries.empty() && XRefEntries[0].ObjectNumber == 2 && Trailer) {
    TPDFObject* size = Trailer->FindValue("Size", false);
    const int64_t first = XRefEntries[0].Offset;
    if (size && size->KindTag() == 'n' &&
        static_cast<TPDFNumeric*>(size)->Value() == static_cast<double>(XRefEntries.size()) + 1 && first >= 0 &&
        static_cast<uint64_t>(first) < FileData.size() && FileData.compare(static_cast<size_t>(first), 7, "1 0 obj") == 0)
      for (TPDFXRefEntry& entry : XRefEntries) --entry.ObjectNumber;
  }

  BuildObjectList();

  size_t atZero = 0;
  for (const TPDFXRefEntry& entry : XRefEntries)
    if (entry.InUse && entry.Offset == 0) ++atZero;
  if (atZero > 5 && atZero == XRefEntries.size()) ok = false;
  // A chain that reads but lists no object at all is no table either.
  if (XRefEntries.empty()) ok = false;
  // A table that reads as intact but whose catalog or page tree root is not
  // found where it points is as damaged as one that does not read.
  if (ok && !CatalogReadable()) ok = false;

  if (!ok) {
    stream.SetPosition(0);
    RebuildFromScan(stream);
    ok = true;
  }
  if (!Trailer) Trailer = Store->NewDictionary();
  return ok;
}

void TPDFDocument::XRefEntryRead(int32_t objectNumber, int32_t generation, int64_t offset, char kind) {
  if (kind == 'f') {
    // A free entry hides what older sections say of the number. It takes
    // effect when the next section begins, so that the stream section that
    // a hybrid file's table names (XRefStm, read in between) can still give
    // the objects that the table lists as free.
    if (objectNumber > 0 && !SeenObjects.Contains(static_cast<uint32_t>(objectNumber)))
      pendingFree_.push_back(objectNumber);
    return;
  }
  if (kind != 'n' && kind != 'c') return;
  if (!SeenObjects.Add(static_cast<uint32_t>(objectNumber))) return;
  TPDFXRefEntry& entry = XRefEntries.emplace_back();
  entry.ObjectNumber = objectNumber;
  entry.InUse = 1;
  if (kind == 'n') {
    entry.Generation = generation;
    entry.Offset = offset;
  } else {
    entry.Compressed = 1;
    entry.StreamNumber = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    entry.StreamIndex = generation;
  }
  ++XRefCount;
}

bool TPDFDocument::CatalogReadable() {
  if (!Trailer) return false;
  TPDFObject* root = Trailer->FindValue("Root", true);
  if (!root || root->KindTag() != 'D') return false;
  TPDFObject* pages = static_cast<TPDFDictionary*>(root)->FindValue("Pages", true);
  return pages && pages->KindTag() == 'D';
}

namespace {

// Whether word occurs in the first bytes of an object (where its
// dictionary stands), as a cheap test before the object is parsed.
bool ObjectMentions(std::string_view data, const TPDFIndObj& obj, const char* word) {
  if (obj.Compressed || obj.Offset <= 0 || static_cast<uint64_t>(obj.Offset) >= data.size()) return false;
  const auto span = static_cast<size_t>(std::clamp<int64_t>(obj.Length, 0, 4096));
  const std::string_view window = data.substr(static_cast<size_t>(obj.Offset), span);
  return window.find(word) != std::string_view::npos;
}

}  // namespace

void TPDFDocument::RebuildFromScan(TStream& stream) {
  TOPLRawAnalyser analyser;
  analyser.Scan(stream);
  scannedHighestReference_ = std::max(scannedHighestReference_, analyser.HighestReference);
  // Of several headers of one number the last in the file wins: that is
  // where an incremental update put the newest version.
  std::unordered_map<int32_t, size_t> latest;
  XRefEntries.clear();
  for (int32_t i = 0; i < analyser.ObjectCount; ++i) {
    TPDFXRefEntry entry;
    entry.ObjectNumber = analyser.ObjectNumberAt(i);
    entry.Generation = analyser.GenerationAt(i);
    entry.Offset = analyser.OffsetAt(i);
    entry.InUse = 1;
    if (entry.ObjectNumber < 0 || entry.Generation < 0) continue;
    auto [it, added] = latest.try_emplace(entry.ObjectNumber, XRefEntries.size());
    if (added)
      XRefEntries.push_back(entry);
    else if (XRefEntries[it->second].Offset < entry.Offset)
      XRefEntries[it->second] = entry;
  }
  XRefCount = static_cast<int32_t>(XRefEntries.size());
  Rebuilt = true;
  BuildObjectList();

  if (!analyser.TrailerText.empty()) {
    // Read as any trailer: Prev and the stream keys leave it.
    TPDFDictionary* before = Trailer;
    Trailer = nullptr;
    XRefTrailerRead(analyser.TrailerText);
    if (!Trailer) Trailer = before;
  }
  if (!Trailer || !Trailer->FindValue("Root", false)) {
    // No trailer keyword: the last cross-reference stream's dictionary
    // serves as the trailer (the file's own, where it is intact).
    for (size_t i = IndObjs.size(); i-- > 0;) {
      if (!ObjectMentions(FileData, *IndObjs[i], "/XRef")) continue;
      // A stream whose data cannot be found still has its dictionary.
      TPDFObject* obj = IndObjs[i]->GetObject();
      if (!obj || (obj->KindTag() != 'S' && obj->KindTag() != 'D')) continue;
      TPDFDictionary* dict =
          obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj)->Dictionary() : static_cast<TPDFDictionary*>(obj);
      if (!dict || dict->TypeName() != "XRef" || !dict->FindValue("Root", false)) continue;
      std::string text;
      dict->WriteToString(text);
      Trailer = nullptr;
      XRefTrailerRead(text);
      break;
    }
  }
  if (!Trailer || !Trailer->FindValue("Root", false)) TrailerFromStartXRef();
  if (!Trailer) Trailer = Store->NewDictionary();
  // Objects in object streams; for an encrypted file once the key is known.
  objectStreamsIndexed_ = false;
  if (!Trailer->FindValue("Encrypt", false)) IndexObjectStreams();
  if (!CatalogReadable()) FindCatalog();
}

void TPDFDocument::TrailerFromStartXRef() {
  // The number on the line after the last "startxref" (even without an end
  // marker, or with more lines after it) may point at a cross-reference
  // stream whose header the scan does not take for an object's: its
  // dictionary is the trailer.
  const size_t keyword = FileData.rfind("startxref");
  if (keyword == std::string::npos) return;
  size_t i = keyword + 9;
  while (i < FileData.size() && (FileData[i] == ' ' || FileData[i] == '\r' || FileData[i] == '\n')) ++i;
  size_t end = i;
  while (end < FileData.size() && end - i < 18 && FileData[end] >= '0' && FileData[end] <= '9') ++end;
  const int64_t offset = TextToInt64Def(FileData.substr(i, end - i), -1);
  if (offset < 0 || static_cast<uint64_t>(offset) >= FileData.size()) return;
  const size_t obj = FileData.find("obj", static_cast<size_t>(offset));
  if (obj == std::string::npos || obj - static_cast<size_t>(offset) > 40) return;
  int64_t consumed = 0;
  TPDFObject* dict = Store->ParseObject(FileData, consumed, static_cast<int64_t>(obj) + 4);
  if (!dict || dict->KindTag() != 'D' || static_cast<TPDFDictionary*>(dict)->TypeName() != "XRef") return;
  std::string text;
  dict->WriteToString(text);
  TPDFDictionary* before = Trailer;
  Trailer = nullptr;
  XRefTrailerRead(text);
  if (!Trailer || !Trailer->FindValue("Root", false)) Trailer = before;
}

void TPDFDocument::IndexObjectStreams() {
  if (objectStreamsIndexed_ || !Rebuilt) return;
  objectStreamsIndexed_ = true;
  std::unordered_map<int32_t, int64_t> offsets;  // number -> offset of its latest definition
  for (const auto& obj : IndObjs) offsets[obj->ObjectNumber] = obj->Offset;
  std::vector<TPDFXRefEntry> added;
  std::vector<std::pair<int32_t, int64_t>> streams;
  for (const auto& obj : IndObjs)
    if (ObjectMentions(FileData, *obj, "/ObjStm")) streams.push_back({obj->ObjectNumber, obj->Offset});
  // Later object streams first, so that of two that hold a number the later
  // one wins.
  std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [number, streamOffset] : streams) {
    TPDFObjectStream* objects = nullptr;
    try {
      objects = ObjectStreamOf(number);
    } catch (const std::exception&) {
      objects = nullptr;
    }
    if (!objects || !objects->Header || objects->N <= 0) continue;
    const int32_t n = std::min(objects->N, objects->Header->Count() / 2);
    for (int32_t k = 0; k < n; ++k) {
      TPDFObject* item = objects->Header->ItemAt(2 * k);
      if (!item || item->KindTag() != 'n') continue;
      const int32_t objectNumber = static_cast<TPDFNumeric*>(item)->AsInteger();
      if (objectNumber <= 0 || objectNumber == number) continue;
      // A plain object written after the object stream is newer than the
      // stream's copy.
      auto known = offsets.find(objectNumber);
      if (known != offsets.end() && known->second >= streamOffset) continue;
      offsets[objectNumber] = streamOffset;
      TPDFXRefEntry entry;
      entry.ObjectNumber = objectNumber;
      entry.InUse = 1;
      entry.Compressed = 1;
      entry.StreamNumber = number;
      entry.StreamIndex = k;
      added.push_back(entry);
    }
  }
  if (added.empty()) return;
  std::unordered_map<int32_t, int64_t> replaced;
  for (const TPDFXRefEntry& entry : added) replaced[entry.ObjectNumber] = 1;
  std::erase_if(XRefEntries, [&](const TPDFXRefEntry& e) { return replaced.count(e.ObjectNumber) != 0; });
  XRefEntries.insert(XRefEntries.end(), added.begin(), added.end());
  XRefCount = static_cast<int32_t>(XRefEntries.size());
  // Objects loaded so far keep their place: the object streams among them
  // are still needed.
  BuildObjectList();
}

TPDFDictionary* TPDFDocument::RecoverPagesRoot() {
  // No page tree: the page dictionaries of the file, in file order, under a
  // new root (none found gives a document without pages).
  std::vector<TPDFIndObj*> pages;
  for (const auto& entry : IndObjs) {
    if (!entry->Compressed && !ObjectMentions(FileData, *entry, "/Page")) continue;
    TPDFObject* obj = entry->GetObject();
    if (obj && obj->KindTag() == 'D' && static_cast<TPDFDictionary*>(obj)->TypeName() == "Page")
      pages.push_back(entry.get());
  }
  TPDFDictionary* root = Store->NewDictionary();
  TPDFIndRef* rootRef = MakeIndirect(root);
  TPDFArray* kids = Store->NewArray();
  for (TPDFIndObj* page : pages) {
    kids->Add(Store->NewIndRef(page->ObjectNumber, page->Generation));
    static_cast<TPDFDictionary*>(page->Object)->SetValue(
        "Parent", Store->NewIndRef(rootRef->RefObjectNumber(), rootRef->RefGeneration()));
  }
  root->SetValue("Type", Store->NewName("Pages"));
  root->SetValue("Kids", kids);
  root->SetValue("Count", Store->NewNumeric(static_cast<double>(pages.size())));
  GetCatalog()->SetValue("Pages", rootRef);
  return root;
}

void TPDFDocument::FindCatalog() {
  // The last catalog of the file whose Pages is a dictionary.
  for (size_t i = IndObjs.size(); i-- > 0;) {
    TPDFIndObj& entry = *IndObjs[i];
    if (!entry.Compressed && !ObjectMentions(FileData, entry, "/Catalog")) continue;
    TPDFObject* obj = entry.GetObject();
    if (!obj || obj->KindTag() != 'D' || static_cast<TPDFDictionary*>(obj)->TypeName() != "Catalog") continue;
    TPDFObject* pages = static_cast<TPDFDictionary*>(obj)->FindValue("Pages", true);
    if (!pages || pages->KindTag() != 'D') continue;
    Trailer->SetValue("Root", Store->NewIndRef(entry.ObjectNumber, entry.Generation));
    return;
  }
}

void TPDFDocument::XRefTrailerRead(const std::string& text) {
  if (Trailer) return;  // only the newest trailer counts
  TPDFObject* obj = Store->ParseText(text);
  if (!obj || obj->KindTag() != 'D') return;
  Trailer = static_cast<TPDFDictionary*>(obj);
  for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) Trailer->RemoveKey(key);
}

void TPDFDocument::XRefSectionVisited(int64_t offset) {
  if (offset >= 0) {
    // Free entries of the section before hide older sections from here on,
    // unless this is the stream section that its trailer named.
    if (offset != supplementOffset_) {
      for (int32_t number : pendingFree_) SeenObjects.Add(static_cast<uint32_t>(number));
      pendingFree_.clear();
    }
    supplementOffset_ = -1;
    SectionOffsets.push_back(offset);
    return;
  }
  for (int64_t& value : SectionOffsets)
    if (value == -offset) value = 0;
}

void TPDFDocument::BuildObjectList() {
  IndObjs.clear();
  ListedIndObjs.clear();
  listedEntries_.clear();
  // Entries in the order of their offsets, of one offset in the order of
  // their numbers; a file written in order lists them so already. An entry
  // not in use marks no object's end.
  std::erase_if(XRefEntries, [](const TPDFXRefEntry& e) { return !e.InUse; });
  const auto before = [](const TPDFXRefEntry& a, const TPDFXRefEntry& b) {
    return a.Offset != b.Offset ? a.Offset < b.Offset : a.ObjectNumber < b.ObjectNumber;
  };
  if (!std::is_sorted(XRefEntries.begin(), XRefEntries.end(), before))
    std::stable_sort(XRefEntries.begin(), XRefEntries.end(), before);
  XRefCount = static_cast<int32_t>(XRefEntries.size());
  sortedSections_ = SectionOffsets;
  std::sort(sortedSections_.begin(), sortedSections_.end());

  // An entry with a negative generation marks where its neighbour ends but
  // gives no object.
  size_t listed = XRefEntries.size();
  const auto leftOut = [](const TPDFXRefEntry& e) { return e.Generation < 0; };
  if (std::any_of(XRefEntries.begin(), XRefEntries.end(), leftOut)) {
    for (size_t i = 0; i < XRefEntries.size(); ++i)
      if (!leftOut(XRefEntries[i])) listedEntries_.push_back(static_cast<int32_t>(i));
    listed = listedEntries_.size();
  }
  IndObjs.SetListed(listed);
  RebuildObjectIndex();
}

int64_t TPDFDocument::ListedEnd(size_t e) const {
  // Sections at one offset come before the entries there.
  const int64_t offset = XRefEntries[e].Offset;
  size_t entry = e + 1;
  auto section = std::upper_bound(sortedSections_.begin(), sortedSections_.end(), offset);
  int64_t following[2] = {0, 0};
  int found = 0;
  while (found < 2) {
    const bool haveEntry = entry < XRefEntries.size();
    const bool haveSection = section != sortedSections_.end();
    if (!haveEntry && !haveSection) break;
    if (haveSection && (!haveEntry || *section <= XRefEntries[entry].Offset))
      following[found++] = *section++;
    else
      following[found++] = XRefEntries[entry++].Offset;
  }
  if (found == 0) return static_cast<int64_t>(FileData.size());
  return following[0] == offset && found == 2 ? following[1] : following[0];
}

TPDFIndObj* TPDFDocument::MakeListedIndObj(size_t position) {
  const size_t e = ListedEntryIndex(position);
  const TPDFXRefEntry& entry = XRefEntries[e];
  TPDFIndObj& obj = ListedIndObjs.emplace_back(this);
  obj.ObjectNumber = entry.ObjectNumber;
  obj.Offset = entry.Offset;
  obj.Length = ListedEnd(e) - entry.Offset;
  obj.Generation = entry.Generation;
  obj.Compressed = entry.Compressed != 0;
  obj.StreamNumber = entry.StreamNumber;
  obj.StreamIndex = entry.StreamIndex;
  obj.ParseMode = ParseMode;
  obj.Listed = true;
  return &obj;
}

TPDFIndObjPtr& TPDFIndObjList::Slot(size_t i) const {
  if (i >= listed_) return items_[i - listed_];
  auto& block = listedBlocks_[i / kListedBlock];
  if (!block) block = std::make_unique<TPDFIndObjPtr[]>(kListedBlock);
  TPDFIndObjPtr& slot = block[i % kListedBlock];
  if (!slot) slot = TPDFIndObjPtr(document_->MakeListedIndObj(i));
  return slot;
}

int32_t TPDFIndObjList::NumberAt(size_t i) const {
  if (i >= listed_) return items_[i - listed_]->ObjectNumber;
  const TPDFIndObjPtr* slot = ListedSlotIfAny(i);
  if (slot && *slot) return (*slot)->ObjectNumber;
  return document_->XRefEntries[document_->ListedEntryIndex(i)].ObjectNumber;
}

void TPDFIndObjDelete::operator()(TPDFIndObj* obj) const {
  if (!obj->Listed) delete obj;
}

void TPDFIndObjList::SetListed(size_t count) {
  clear();
  listed_ = count;
  listedBlocks_.resize((count + kListedBlock - 1) / kListedBlock);
}

void TPDFIndObjList::clear() {
  listedBlocks_.clear();
  items_.clear();
  listed_ = 0;
}

void TPDFIndObjList::MakeAll() {
  if (listed_ == 0) return;
  std::vector<TPDFIndObjPtr> all;
  all.reserve(listed_ + items_.size() + items_.size() / 4 + 64);
  for (size_t i = 0; i < listed_; ++i) all.push_back(std::move(Slot(i)));
  for (TPDFIndObjPtr& entry : items_) all.push_back(std::move(entry));
  listedBlocks_.clear();
  items_ = std::move(all);
  listed_ = 0;
}

TPDFIndObjList::iterator TPDFIndObjList::erase(iterator at) {
  MakeAll();
  const size_t position = at.Position();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  return {this, position};
}
