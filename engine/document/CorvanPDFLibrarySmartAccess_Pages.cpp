// The fast reader's pages: the catalog, finding a page by its number in the
// page tree, the page's content streams and its text.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryForm.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageText.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTextFunnel.h"

namespace {

// An object number and generation as one set key.
uint64_t NodeKey(int32_t objectNumber, int32_t generation) {
  // The object number goes in the high 32 bits and the generation in the low 32. The cast through
  // uint32_t keeps a negative number from spilling into the other half. For example, object 5,
  // generation 0 gives 0x0000000500000000.
  return (static_cast<uint64_t>(static_cast<uint32_t>(objectNumber)) << 32) | static_cast<uint32_t>(generation);
}

// A null on either side never matches.
bool SameObject(const TPDFIndRef* a, const TPDFIndRef* b) {
  return a && b && a->RefObjectNumber() == b->RefObjectNumber() && a->RefGeneration() == b->RefGeneration();
}

// These helpers check only the kind tag and do not follow references.
TPDFIndRef* AsReference(TPDFObject* obj) {
  return obj && obj->KindTag() == 'I' ? static_cast<TPDFIndRef*>(obj) : nullptr;
}

TPDFDictionary* AsDictionary(TPDFObject* obj) {
  return obj && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

TPDFArray* AsArray(TPDFObject* obj) { return obj && obj->KindTag() == 'A' ? static_cast<TPDFArray*>(obj) : nullptr; }

}  // namespace

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader* reader)
    : Store(std::make_unique<TPDFStructure>()), Reader(reader) {
  CatalogReference = Reader->TrailerReference("Root");
  Catalog = Reader->TrailerDictionary("Root");
  InformationReference = Reader->TrailerReference("Info");
  Information = Reader->TrailerDictionary("Info");
  if (Catalog) {
    // Pages is followed only when it is an indirect reference. A direct Pages dictionary leaves
    // PagesRoot null, and page lookups then return null.
    if (TPDFIndRef* pages = AsReference(Catalog->FindValue("Pages", false))) {
      PagesRootReference = pages;
      PagesRoot = AsDictionary(GetObjectByNumber(pages->RefObjectNumber(), nullptr));
    }
    TPDFObject* form = Catalog->FindValue("AcroForm", false);
    if (TPDFIndRef* ref = AsReference(form)) {
      FormReference = ref;
      FormDictionary = AsDictionary(GetObjectByNumber(ref->RefObjectNumber(), nullptr));
    } else if (TPDFDictionary* direct = AsDictionary(form)) {
      // A form written directly in the catalog gets an object number of its
      // own, above every number in use.
      int32_t number = Reader->HighestObjectNumber();
      // For example, a highest reader number of 120 with nothing registered gives 121. Taking the
      // maximum over registered numbers keeps later registrations from reusing one.
      for (int32_t n : RegisteredNumbers) number = std::max(number, n);
      ++number;
      RegisteredObjects.push_back(direct);
      RegisteredNumbers.push_back(number);
      // The direct entry is swapped for a reference to the new number, which GetObjectByNumber
      // answers from RegisteredObjects.
      Catalog->ExtractKey("AcroForm");
      FormReference = Catalog->Owner()->NewIndRef(number, 0);
      Catalog->SetValue("AcroForm", FormReference);
      FormDictionary = direct;
    }
  }
  Form = std::make_unique<TPDFForm>();
  // Lookups from the form go through GetObjectByNumber, so the registered form dictionary resolves
  // as well.
  Form->OnFindObject = [this](TPDFIndRef* ref) { return GetObjectByNumber(ref->RefObjectNumber(), nullptr); };
  if (FormDictionary) Form->Load(FormDictionary);
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

// Registered objects are matched by number only, ignoring generation. Without a store, or for a
// stream, the registered object itself is returned. Otherwise it is written out as text and parsed
// into store as a copy. Numbers that are not registered are loaded by the reader.
TPDFObject* TSmartPDFDocument::GetObjectByNumber(int32_t objectNumber, TPDFStructure* store) {
  for (size_t i = 0; i < RegisteredNumbers.size(); ++i) {
    if (RegisteredNumbers[i] != objectNumber) continue;
    TPDFObject* obj = RegisteredObjects[i];
    if (!store || obj->KindTag() == 'S') return obj;
    std::string text;
    obj->WriteToString(text);
    return store->ParseText(text);
  }
  return Reader->LoadObject(objectNumber, store);
}

TPDFIndRef* TSmartPDFDocument::NewReference(int32_t objectNumber, int32_t generation) {
  return Store->NewIndRef(objectNumber, generation);
}

TPDFDictionary* TSmartPDFDocument::Dereference(TPDFObject* obj, TPDFStructure* store) {
  if (TPDFIndRef* ref = AsReference(obj)) obj = GetObjectByNumber(ref->RefObjectNumber(), store);
  // A stream is refused even though it has a dictionary, so it never counts as a tree node.
  if (obj && obj->KindTag() == 'S') return nullptr;
  return AsDictionary(obj);
}

bool TSmartPDFDocument::IsPage(TPDFIndRef* ref) {
  if (!ref) return false;
  TPDFDictionary* page = AsDictionary(GetObjectByNumber(ref->RefObjectNumber(), nullptr));
  // Either Type Page or a Contents entry is enough, so an untyped leaf with content still counts
  // as a page.
  return page && (page->TypeName() == "Page" || page->FindValue("Contents", false) != nullptr);
}

// Asking for N+1 right after N first tries the sibling after the last page. For example, 4 then 5
// takes the fast path, while 4 then 7 walks the tree. The number and result are stored even on
// failure, so a null result turns off the fast path for the next call.
TPDFIndRef* TSmartPDFDocument::PageByNumber(int32_t pageNumber) {
  TPDFIndRef* result = nullptr;
  if (pageNumber >= 1) {
    if (pageNumber == LastPageNumber + 1 && LastPageReference) result = NextKidOfLastPage();
    if (!result) result = WalkTree(pageNumber);
  }
  LastPageNumber = pageNumber;
  LastPageReference = result;
  return result;
}

// Finds the last page in its parent's Kids and returns the next entry if that entry is a page. A
// last page at the end of its parent's Kids gives null, and PageByNumber then walks the tree. The
// loop stops one short of Count, so i + 1 is always in range. The result is a fresh reference in
// Store.
TPDFIndRef* TSmartPDFDocument::NextKidOfLastPage() {
  TPDFDictionary* page = AsDictionary(GetObjectByNumber(LastPageReference->RefObjectNumber(), nullptr));
  TPDFIndRef* parentRef = page ? AsReference(page->FindValue("Parent", false)) : nullptr;
  TPDFDictionary* parent = parentRef ? AsDictionary(GetObjectByNumber(parentRef->RefObjectNumber(), nullptr)) : nullptr;
  if (!parent) return nullptr;
  TPDFObject* kidsObject = parent->FindValue("Kids", false);
  if (TPDFIndRef* ref = AsReference(kidsObject)) kidsObject = GetObjectByNumber(ref->RefObjectNumber(), nullptr);
  TPDFArray* kids = AsArray(kidsObject);
  if (!kids) return nullptr;
  for (int32_t i = 0; i + 1 < kids->Count(); ++i) {
    if (!SameObject(AsReference(kids->ItemAt(i)), LastPageReference)) continue;
    TPDFIndRef* next = AsReference(kids->ItemAt(i + 1));
    if (next && IsPage(next)) return NewReference(next->RefObjectNumber(), next->RefGeneration());
    return nullptr;
  }
  return nullptr;
}

// Returns how many pages a kid stands for, with single set for a leaf. Type Pages gives its Count,
// and a missing, non-numeric or non-finite Count gives 0. Type Page gives 1. An untyped dictionary
// with Count is treated as a node, one with Contents as a leaf, and anything else gives 0.
double TSmartPDFDocument::CountKid(TPDFIndRef* kid, TPDFStructure* store, bool& single) {
  single = false;
  TPDFDictionary* dict = Dereference(kid, store);
  if (!dict) return 0;
  auto countOf = [&]() -> double {
    TPDFObject* count = dict->FindValue("Count", false);
    if (TPDFIndRef* ref = AsReference(count)) count = GetObjectByNumber(ref->RefObjectNumber(), store);
    if (!count || count->KindTag() != 'n') return 0;
    const double value = static_cast<TPDFNumeric*>(count)->Value();
    return std::isfinite(value) ? value : 0;
  };
  const std::string type = dict->TypeName();
  if (type == "Pages") return countOf();
  if (type == "Page") {
    single = true;
    return 1;
  }
  if (dict->FindValue("Count", false)) return countOf();
  if (dict->FindValue("Contents", false)) {
    single = true;
    return 1;
  }
  return 0;
}

// Adds kid counts to a running total until it reaches n. A node that crosses n has its count taken
// back off and is entered, and a leaf must land exactly on n. Example: root Kids [A (Count 3), B
// (Count 4)] with n = 5. A brings the total to 3 and B to 7, so B is entered with the total back
// at 3. B's leaves then bring it to 4 and 5, giving B's second leaf.
TPDFIndRef* TSmartPDFDocument::WalkTree(int32_t pageNumber) {
  if (!PagesRoot || !PagesRootReference) return nullptr;
  // The root is itself a page: it is every page.
  if (!PagesRoot->FindValue("Kids", false) && PagesRoot->FindValue("Contents", false))
    return NewReference(PagesRootReference->RefObjectNumber(), PagesRootReference->RefGeneration());

  // Objects parsed during the walk live here and are freed on return. The result is therefore made
  // in Store, so that it outlives them.
  TPDFStructure temporary;
  const double n = pageNumber;
  double total = 0;
  TPDFDictionary* node = PagesRoot;
  TPDFIndRef* nodeRef = PagesRootReference;
  // Nodes entered so far: a tree whose kids lead back up is not walked in
  // circles.
  std::unordered_set<uint64_t> entered = {NodeKey(nodeRef->RefObjectNumber(), nodeRef->RefGeneration())};
  // Count and leaf flag for each kid already counted, keyed by NodeKey.
  std::unordered_map<uint64_t, std::pair<double, bool>> counted;
  // Depth is bounded by SmartPDFMaxPageTreeDepth, and a deeper tree gives null.
  for (int32_t depth = 0; depth < SmartPDFMaxPageTreeDepth; ++depth) {
    TPDFObject* kidsObject = node->FindValue("Kids", false);
    if (TPDFIndRef* ref = AsReference(kidsObject)) kidsObject = GetObjectByNumber(ref->RefObjectNumber(), &temporary);
    TPDFArray* kids = AsArray(kidsObject);
    if (!kids) return nullptr;
    int32_t i = -1;
    double count = 0;
    bool single = false;
    // Stops as soon as the total reaches n, so i ends on the kid that crossed it.
    for (int32_t k = 0; k < kids->Count() && total < n; ++k) {
      TPDFIndRef* kid = AsReference(kids->ItemAt(k));
      single = false;
      // A kid that is not a reference counts 0, but it can still become i.
      count = 0;
      if (kid) {
        // A kid listed many times is read once.
        const uint64_t key = NodeKey(kid->RefObjectNumber(), kid->RefGeneration());
        auto known = counted.find(key);
        if (known == counted.end()) {
          count = CountKid(kid, &temporary, single);
          counted.emplace(key, std::make_pair(count, single));
        } else {
          count = known->second.first;
          single = known->second.second;
        }
      }
      total += count;
      i = k;
    }
    // Empty Kids give null.
    if (i < 0) return nullptr;
    TPDFIndRef* kid = AsReference(kids->ItemAt(i));
    if (total >= n && !single) {
      total -= count;
      // A kid that points back to its own node, or to a node already entered, ends the walk with
      // null.
      if (!kid || SameObject(kid, nodeRef)) return nullptr;
      if (!entered.insert(NodeKey(kid->RefObjectNumber(), kid->RefGeneration())).second) return nullptr;
      TPDFDictionary* next = Dereference(kid, &temporary);
      if (!next) return nullptr;
      node = next;
      nodeRef = kid;
      continue;
    }
    // Reached when the kids ran out below n, meaning the page is past the end, or when a leaf
    // crossed n. Only an exact hit is accepted.
    if (total != n || !kid) return nullptr;
    // A kid that is a node after all stands for its first kid.
    if (TPDFDictionary* dict = Dereference(kid, &temporary)) {
      TPDFObject* inner = dict->FindValue("Kids", false);
      if (TPDFIndRef* ref = AsReference(inner)) inner = GetObjectByNumber(ref->RefObjectNumber(), &temporary);
      TPDFArray* innerKids = AsArray(inner);
      if (dict->TypeName() == "Pages" || (dict->FindValue("Contents", false) && innerKids)) {
        TPDFIndRef* first = innerKids ? AsReference(innerKids->ItemAt(0)) : nullptr;
        if (first) kid = first;
      }
    }
    // Made in Store, since kid may belong to the temporary store.
    return NewReference(kid->RefObjectNumber(), kid->RefGeneration());
  }
  return nullptr;
}

// Walks from the page up through its Parent chain, and the first node holding key wins. A
// reference value is resolved into store, while parents are loaded without one. A repeated
// dictionary or the depth limit ends the walk with null.
TPDFObject* TSmartPDFDocument::InheritedValue(TPDFDictionary* page, std::string_view key, TPDFStructure* store) {
  std::unordered_set<TPDFDictionary*> seen;
  TPDFDictionary* node = page;
  for (int32_t depth = 0; node && depth < SmartPDFMaxPageTreeDepth && seen.insert(node).second; ++depth) {
    if (TPDFObject* value = node->FindValue(key, false)) {
      if (TPDFIndRef* ref = AsReference(value)) return GetObjectByNumber(ref->RefObjectNumber(), store);
      return value;
    }
    TPDFIndRef* parent = AsReference(node->FindValue("Parent", false));
    node = parent ? AsDictionary(GetObjectByNumber(parent->RefObjectNumber(), nullptr)) : nullptr;
  }
  return nullptr;
}

double TSmartPDFDocument::PageWidth(TPDFIndRef* ref) {
  TPDFDictionary* page = ref ? AsDictionary(GetObjectByNumber(ref->RefObjectNumber(), nullptr)) : nullptr;
  if (!page) return 0;
  // MediaBox may come from an ancestor. A missing page gives 0.
  return TPDFRectangle(AsArray(InheritedValue(page, "MediaBox", nullptr))).Width();
}

double TSmartPDFDocument::PageHeight(TPDFIndRef* ref) {
  TPDFDictionary* page = ref ? AsDictionary(GetObjectByNumber(ref->RefObjectNumber(), nullptr)) : nullptr;
  if (!page) return 0;
  return TPDFRectangle(AsArray(InheritedValue(page, "MediaBox", nullptr))).Height();
}

bool TSmartPDFDocument::StreamIsEncrypted(int32_t objectNumber) const {
  // Objects inside compressed object streams are not decrypted on their own, because their
  // container is decrypted when it is opened.
  return Info && Info->Encrypted == 1 && Info->Crypt && !Reader->IsCompressed(objectNumber);
}

void TSmartPDFDocument::CryptStream(TPDFStream* stream, TPDFObject* ref, bool encrypt) {
  TPDFIndRef* reference = AsReference(ref);
  // Does nothing for a null stream, a ref that is not an indirect reference, or an unencrypted
  // stream. The key uses the reference's number and generation.
  if (!stream || !reference || !StreamIsEncrypted(reference->RefObjectNumber())) return;
  const std::string key = Info->Crypt->ObjectKey(reference->RefObjectNumber(), reference->RefGeneration());
  if (encrypt)
    Info->Crypt->EncryptObject(key, stream);
  else
    Info->Crypt->DecryptObject(key, stream);
}

// Contents may be a stream reference, a reference to an array, or a direct array. Only indirect
// references to streams are read, in order.
std::string TSmartPDFDocument::PageContent(TPDFIndRef* pageRef, TPDFStructure* store) {
  std::string content;
  TPDFDictionary* page = pageRef ? AsDictionary(GetObjectByNumber(pageRef->RefObjectNumber(), nullptr)) : nullptr;
  if (!page) return content;
  std::vector<TPDFIndRef*> refs;
  TPDFObject* contents = page->FindValue("Contents", false);
  TPDFArray* array = AsArray(contents);
  if (TPDFIndRef* ref = AsReference(contents)) {
    TPDFObject* target = GetObjectByNumber(ref->RefObjectNumber(), store);
    if (target && target->KindTag() == 'S') refs.push_back(ref);
    array = AsArray(target);
  }
  if (array)
    for (TPDFObject* item : array->Items())
      if (TPDFIndRef* ref = AsReference(item)) refs.push_back(ref);

  // Objects needed while decoding are looked up without a store.
  const TPDFResolveEvent resolver = [this](TPDFIndRef* ref) {
    return GetObjectByNumber(ref->RefObjectNumber(), nullptr);
  };
  for (TPDFIndRef* ref : refs) {
    TPDFObject* obj = GetObjectByNumber(ref->RefObjectNumber(), store);
    if (!obj || obj->KindTag() != 'S') continue;
    auto* stream = static_cast<TPDFStream*>(obj);
    std::string data;
    if (StreamIsEncrypted(ref->RefObjectNumber())) {
      const std::string key = Info->Crypt->ObjectKey(ref->RefObjectNumber(), ref->RefGeneration());
      // Decrypted just long enough to decode, then encrypted again, so the object stays as it was
      // loaded for later readers.
      Info->Crypt->DecryptObject(key, stream);
      stream->DecodeUsing(data, resolver);
      Info->Crypt->EncryptObject(key, stream);
    } else {
      stream->DecodeUsing(data, resolver);
    }
    // The joined content keeps to the budget of one decoded stream. Each
    // stream is preceded by a blank, so that the last token of one and the
    // first of the next stay apart.
    const size_t limit = DecodeOutputLimit();
    // For example, with a limit of 100, content at 60 and a stream of 80 bytes, the blank brings
    // content to 61 and 39 bytes are appended to reach 100. The next stream then stops the loop.
    if (content.size() + 1 >= limit) break;
    content += ' ';
    content.append(data, 0, std::min(data.size(), limit - content.size()));
  }
  return content;
}

bool TSmartPDFDocument::PageTextJob(TPDFIndRef* page, int32_t extractionType,
                                    const TPDFTextExtractionSettings* settings, TPDFStructure& store,
                                    TSmartPDFPageTextJob& job) {
  job = TSmartPDFPageTextJob();
  if (!page) return false;
  TPDFDictionary* pageDictionary = AsDictionary(GetObjectByNumber(page->RefObjectNumber(), nullptr));
  if (!pageDictionary) return false;
  job.Content = PageContent(page, &store);
  // A page without decodable content gives no job, so it gets no text at all.
  if (job.Content.empty()) return false;
  job.Document = this;
  job.Page = pageDictionary;
  TPDFObject* resources = InheritedValue(pageDictionary, "Resources", &store);
  job.Resources = resources && resources->KindTag() == 'D' ? static_cast<TPDFDictionary*>(resources) : nullptr;
  // Type 1 is handled as type 2.
  job.ExtractionType = extractionType == 1 ? 2 : extractionType;
  job.Settings = settings;
  job.MediaWidth = PageWidth(page);
  job.MediaHeight = PageHeight(page);
  // These callbacks capture this document, so the job must not outlive it.
  job.Lookup = [this](int32_t objectNumber) { return GetObjectByNumber(objectNumber, nullptr); };
  job.DecryptStream = [this](TPDFStream* stream, TPDFObject* ref) { CryptStream(stream, ref, false); };
  job.EncryptStream = [this](TPDFStream* stream, TPDFObject* ref) { CryptStream(stream, ref, true); };
  return true;
}

// Reads the default configuration (D) of OCProperties. BaseState counts as OFF only when it is the
// name OFF. With base ON, a group is hidden if it appears in OFF. With base OFF, a group is shown
// only if it appears in ON. Hidden groups are added with state 0, and a missing OCGs or D leaves
// the list empty.
void TSmartPDFDocument::ViewOCGStates(TOPLOCGStateList& list) {
  list.Items.clear();
  const auto resolve = [this](TPDFObject* obj) -> TPDFObject* {
    TPDFIndRef* ref = AsReference(obj);
    return ref ? GetObjectByNumber(ref->RefObjectNumber(), nullptr) : obj;
  };
  TPDFDictionary* properties = Catalog ? AsDictionary(resolve(Catalog->FindValue("OCProperties", false))) : nullptr;
  TPDFArray* groups = properties ? AsArray(resolve(properties->FindValue("OCGs", false))) : nullptr;
  TPDFDictionary* config = properties ? AsDictionary(resolve(properties->FindValue("D", false))) : nullptr;
  if (!groups || !config) return;
  TPDFObject* base = resolve(config->FindValue("BaseState", false));
  const bool baseOn = !(base && base->KindTag() == 'N' && static_cast<TPDFName*>(base)->Value() == "OFF");
  const auto listed = [&](const char* key, TPDFIndRef* group) {
    TPDFArray* list = AsArray(resolve(config->FindValue(key, false)));
    if (!list) return false;
    for (TPDFObject* item : list->Items())
      if (TPDFIndRef* ref = AsReference(item);
          ref && ref->RefObjectNumber() == group->RefObjectNumber() && ref->RefGeneration() == group->RefGeneration())
        return true;
    return false;
  };
  // Only the groups the configuration hides matter: every other group is
  // shown.
  constexpr int32_t kMaxGroups = 1 << 16;
  for (int32_t i = 0; i < groups->Count() && i < kMaxGroups; ++i) {
    TPDFIndRef* group = AsReference(groups->ItemAt(i));
    if (!group) continue;
    const bool visible = baseOn ? !listed("OFF", group) : listed("ON", group);
    if (!visible) list.Items.push_back({group, 0});
  }
}

void TSmartPDFDocument::PageText(TPDFIndRef* page, int32_t extractionType, std::u16string& text,
                                 const TPDFTextExtractionSettings* settings) {
  text.clear();
  // Kept fonts serve this many pages; then they and their objects are let
  // go, so that what is kept stays bounded.
  constexpr int32_t kKeptFontPages = 256;
  // The first call creates the kept objects. keptPages_ then counts pages 1 to 256, and the 257th
  // call starts a fresh set. Fonts are released before the store is replaced, so the collection
  // never outlives the store it read from.
  if (KeepFonts && (keptStore_ == nullptr || ++keptPages_ > kKeptFontPages)) {
    keptFonts_.reset();
    keptStore_ = std::make_unique<TPDFStructure>();
    keptFonts_ = std::make_unique<TPDFFontCollection>();
    keptPages_ = 1;
  }
  TPDFStructure temporary;
  TSmartPDFPageTextJob job;
  // The job's content and resources live in the kept store, or in this call's temporary one.
  if (!PageTextJob(page, extractionType, settings, KeepFonts ? *keptStore_ : temporary, job)) return;

  // A font collection of this page only (or the kept one), reading objects
  // through the reader and streams through the decryption.
  TPDFFontCollection pageFonts;
  TPDFFontCollection& fonts = KeepFonts ? *keptFonts_ : pageFonts;
  fonts.LoadFontPrograms = true;
  // A page starts without a font, as with a collection of its own.
  fonts.CurrentFont = nullptr;
  const auto lookup = job.Lookup;
  // References are resolved by number through the document, and any other object passes through
  // unchanged.
  fonts.OnFindObject = [lookup](TPDFObject* obj) -> TPDFObject* {
    TPDFIndRef* ref = AsReference(obj);
    return ref ? lookup(ref->RefObjectNumber()) : obj;
  };
  fonts.OnDecryptStream = job.DecryptStream;
  fonts.OnEncryptStream = job.EncryptStream;

  TPDFPageTextSource source;
  source.Page = job.Page;
  source.Resources = job.Resources;
  source.Content = &job.Content;
  source.Fonts = &fonts;
  // What the default configuration of optional content hides is left out
  // of the rendered text, as the drawing leaves it out; field values without
  // an appearance are drawn from the form's defaults.
  TOPLOCGStateList states;
  // Optional content is consulted only for types 3 to 8. Other types get no state list.
  if (job.ExtractionType >= 3 && job.ExtractionType <= 8) {
    ViewOCGStates(states);
    source.OCGStates = &states;
  }
  source.OnFormDictionary = [this]() { return FormDictionary; };
  source.OnFindObject = fonts.OnFindObject;
  source.OnDecryptStream = job.DecryptStream;
  source.OnEncryptStream = job.EncryptStream;
  const int32_t type = job.ExtractionType;
  // Types outside 3 to 8 are extracted without a funnel.
  if (type < 3 || type > 8) {
    PageTextByType(source, type, nullptr, text, true);
    return;
  }
  TPDFTextFunnel funnel;
  funnel.MediaWidth = job.MediaWidth;
  funnel.MediaHeight = job.MediaHeight;
  // Null settings are replaced by a default-constructed set.
  ApplyTextExtractionSettings(funnel, settings ? *settings : TPDFTextExtractionSettings(), type, false);
  PageTextByType(source, type, &funnel, text, true);
}
