#include "CorvanPDFLibraryPageTree.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryAnnots.h"
#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPainter.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

TPDFDictionary* AsDictionary(TPDFObject* obj) {
  return obj && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

TPDFArray* AsArray(TPDFObject* obj) { return obj && obj->KindTag() == 'A' ? static_cast<TPDFArray*>(obj) : nullptr; }

TPDFStream* AsStream(TPDFObject* obj) {
  return obj && obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj) : nullptr;
}

TPDFObject* Resolve(TPDFObject* obj) {
  if (obj && obj->KindTag() == 'I') return static_cast<TPDFIndRef*>(obj)->Resolve();
  return obj;
}

// A font collection of the tree: font programs and installed fonts loaded,
// references resolved through the document.
std::unique_ptr<TPDFFontCollection> NewFontCollection() {
  auto fonts = std::make_unique<TPDFFontCollection>();
  fonts->LoadFontPrograms = true;
  fonts->OnFindObject = [](TPDFObject* obj) { return Resolve(obj); };
  return fonts;
}

// Sets dictionary's entry for key, keeping the key it has; a new key is
// the dictionary's own, freed with its entry.
void SetEntry(TPDFDictionary* dictionary, std::string_view key, TPDFObject* value) {
  const int32_t index = dictionary->IndexOfKey(key);
  TPDFName* name = index >= 0 ? dictionary->EntryAt(index).Key : nullptr;
  dictionary->SetPair(name != nullptr ? name : dictionary->Owner()->NewName(std::string(key)), value);
}

// The object as it would be written; references are not followed.
std::string WrittenText(TPDFObject* obj) {
  std::string text;
  if (obj != nullptr) obj->WriteToString(text);
  return text;
}

double NumberOrZero(TPDFObject* obj) {
  obj = Resolve(obj);
  return obj && obj->KindTag() == 'n' ? static_cast<TPDFNumeric*>(obj)->Value() : 0.0;
}

}  // namespace

struct TPDFPageTree::TSearch {
  int32_t running = 0;
  int32_t depth = 0;
  // Pages nodes on the path of the descent, so that a node among its own
  // descendants is not entered again.
  std::vector<TPDFDictionary*> path;
  // A blank page put in place of a broken entry, the result unless a later
  // page matches.
  TPDFDictionary* provisional = nullptr;
};

TPDFPageTree::TPDFPageTree(TPDFDictionary* pagesRoot, TPDFPageNumberEvent pageNumberOf, int64_t objectCount)
    : pagesRoot_(pagesRoot), pageNumberOf_(std::move(pageNumberOf)), objectCount_(objectCount) {
  painter_ = std::make_unique<TPDFPainter>();
  painter_->OnWriteBack = [this] { WritePainterContent(); };
  annots_ = std::make_unique<TPDFAnnots>();
  renderingFonts_ = NewFontCollection();
  extractionFonts_ = NewFontCollection();
  if (pagesRoot_) {
    store_ = pagesRoot_->Owner();
    painter_->Precision = store_->Decimals;
    SelectPage(1);
  } else {
    painter_->Precision = 4;
  }
}

TPDFPageTree::~TPDFPageTree() = default;

int32_t TPDFPageTree::PageCount() {
  int32_t count = 0;
  if (pagesRoot_) {
    TPDFObject* value = pagesRoot_->FindValue("Count", true);
    if (value && value->KindTag() == 'n') {
      const double raw = static_cast<TPDFNumeric*>(value)->Value();
      const bool impossible = !(raw <= static_cast<double>(INT32_MAX)) ||
                              (objectCount_ >= 0 && raw > static_cast<double>(objectCount_));
      if (impossible && raw > 0) {
        // A count the file cannot hold: the pages actually present.
        if (raw != recountedValue_) {
          recountedPages_ = CountPresentPages();
          recountedValue_ = raw;
        }
        count = recountedPages_;
      } else {
        count = std::max(0, static_cast<TPDFNumeric*>(value)->AsInteger());
      }
    }
  }
  if (count != cachedCount_) {
    for (auto it = pageCache_.begin(); it != pageCache_.end();) {
      if (it->first >= count)
        it = pageCache_.erase(it);
      else
        ++it;
    }
    cachedCount_ = count;
  }
  return count;
}

int32_t TPDFPageTree::CountPresentPages() {
  if (!pagesRoot_) return 0;
  std::unordered_set<const TPDFObject*> seen{pagesRoot_};
  std::vector<std::pair<TPDFArray*, int32_t>> stack;  // Kids array and depth
  if (TPDFArray* kids = AsArray(pagesRoot_->FindValue("Kids", true))) stack.push_back({kids, 1});
  int64_t pages = 0;
  while (!stack.empty() && pages < INT32_MAX) {
    const auto [kids, depth] = stack.back();
    stack.pop_back();
    for (int32_t i = 0; i < kids->Count(); ++i) {
      TPDFDictionary* node = AsDictionary(Resolve(kids->ItemAt(i)));
      if (!node || !seen.insert(node).second) continue;
      TPDFArray* children = AsArray(node->FindValue("Kids", true));
      const std::string type = node->TypeName();
      if (type == "Pages" || (type.empty() && children)) {
        if (children && depth < PDFMaxPageTreeDepth) stack.push_back({children, depth + 1});
      } else if (type == "Page" || !children) {
        ++pages;
      }
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(pages, INT32_MAX));
}

TPDFIndRef* TPDFPageTree::MakeIndirect(TPDFObject* obj) {
  int32_t number = 0, generation = 0;
  if (store_->OnNewObject) store_->OnNewObject(this, number, obj, generation);
  return store_->NewIndRef(number, generation);
}

void TPDFPageTree::Remember(TPDFObject* item, TPDFArray* kids) {
  lastRef_ = item;
  lastKids_ = kids;
  if (item && item->KindTag() == 'I') {
    auto* ref = static_cast<TPDFIndRef*>(item);
    lastObjectNumber_ = ref->RefObjectNumber();
    lastGeneration_ = ref->RefGeneration();
  } else {
    lastObjectNumber_ = lastGeneration_ = 0;
  }
}

TPDFDictionary* TPDFPageTree::RepairedPage(TPDFArray* kids, int32_t index, TPDFDictionary* holder) {
  TPDFDictionary* page = store_->NewDictionary();
  page->SetValue("Type", store_->NewName("Page"));
  TPDFIndRef* parent = nullptr;
  if (holder && holder->IsIndirect()) parent = store_->NewIndRef(holder->ObjectNumber(), holder->Generation());
  if (parent) page->SetValue("Parent", parent);
  page->SetValue("Resources", store_->NewDictionary());
  page->SetValue("MediaBox", store_->NewIntegerArray({0, 0, 612, 792}));
  page->SetValue("CropBox", store_->NewIntegerArray({0, 0, 612, 792}));
  page->SetValue("Rotate", store_->NewNumeric(0));
  TPDFIndRef* ref = MakeIndirect(page);
  kids->ReplaceItem(index, ref);
  repairedPages_.insert(page);
  return page;
}

TPDFDictionary* TPDFPageTree::SearchKids(TPDFArray* kids, TPDFDictionary* holder, int32_t n, TSearch& search) {
  const int32_t count = kids->Count();
  for (int32_t i = 0; i < count; ++i) {
    TPDFObject* item = kids->ItemAt(i);
    if (!item || item->KindTag() != 'I') continue;
    Remember(item, kids);
    TPDFDictionary* node = AsDictionary(static_cast<TPDFIndRef*>(item)->Resolve());
    if (!node) {
      if (static_cast<int32_t>(repairedPages_.size()) < PDFMaxRepairedPages)
        search.provisional = RepairedPage(kids, i, holder);
      continue;
    }
    if (repairedPages_.count(node)) {
      // Stands in for a broken entry found before: still not a page of its
      // own.
      search.provisional = node;
      continue;
    }
    const std::string type = node->TypeName();
    if (type == "Pages" || (type.empty() && node->IndexOfKey("Kids") >= 0)) {
      TPDFObject* countValue = node->FindValue("Count", true);
      const int32_t nodeCount =
          countValue && countValue->KindTag() == 'n' ? static_cast<TPDFNumeric*>(countValue)->AsInteger() : 0;
      if (static_cast<int64_t>(n) > static_cast<int64_t>(search.running) + nodeCount) {
        search.running = static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(search.running) + nodeCount, 0, INT32_MAX));
        continue;
      }
      TPDFArray* nodeKids = AsArray(node->FindValue("Kids", true));
      if (!nodeKids) continue;
      // A tree nested too deep ends the search without a page.
      if (search.depth >= PDFMaxPageTreeDepth) return search.provisional;
      if (std::find(search.path.begin(), search.path.end(), node) != search.path.end()) {
        // A node among its own ancestors leads to no page of its own: the
        // entry is repaired like one that leads nowhere, so that the page
        // it stands for is a blank page that selects, draws and reads
        // alike, and the tree has no loop left.
        if (static_cast<int32_t>(repairedPages_.size()) < PDFMaxRepairedPages)
          search.provisional = RepairedPage(kids, i, holder);
        continue;
      }
      lastHolder_ = node;
      search.path.push_back(node);
      ++search.depth;
      TPDFDictionary* found = SearchKids(nodeKids, node, n, search);
      --search.depth;
      search.path.pop_back();
      return found;
    }
    if (type == "Page") {
      if (search.running + 1 == n) return node;
      ++search.running;
    }
  }
  return search.provisional;
}

TPDFDictionary* TPDFPageTree::PageByNumber(int32_t n) {
  const int32_t count = PageCount();
  if (n < 1 || n > count || !pagesRoot_) return nullptr;
  lastHolder_ = pagesRoot_;
  TPDFDictionary* result = nullptr;
  TPDFArray* kids = AsArray(pagesRoot_->FindValue("Kids", true));
  bool searchTree = kids != nullptr;
  if (kids && kids->Count() == count) {
    TPDFObject* item = kids->ItemAt(n - 1);
    Remember(item, kids);
    TPDFObject* resolved = Resolve(item);
    if (TPDFDictionary* node = AsDictionary(resolved)) {
      if (node->TypeName() == "Page" || (node->TypeName() != "Pages" && node->IndexOfKey("Contents") >= 0)) {
        result = node;
        searchTree = false;
      }
    } else {
      // A broken reference of a flat tree makes the page unavailable; an
      // array in place of a page is searched through the tree.
      searchTree = AsArray(resolved) != nullptr;
    }
  }
  if (searchTree) {
    lastHolder_ = pagesRoot_;
    TSearch search;
    search.path.push_back(pagesRoot_);
    result = SearchKids(kids, pagesRoot_, n, search);
  }
  if (result)
    pageCache_[n - 1] = result;
  else
    pageCache_.erase(n - 1);
  return result;
}

TPDFDictionary* TPDFPageTree::CachedPage(int32_t n) const {
  const auto found = pageCache_.find(n - 1);
  return found != pageCache_.end() ? found->second : nullptr;
}

void TPDFPageTree::ForgetPage(const TPDFDictionary* page) {
  // A hostile tree may list one page under several numbers.
  for (auto it = pageCache_.begin(); it != pageCache_.end();)
    it = it->second == page ? pageCache_.erase(it) : std::next(it);
  if (pictureRenderer_ && pictureRenderer_->PageDictionary == page) pictureRenderer_->PageDictionary = nullptr;
}

size_t TPDFPageTree::HeldObjectCount() const {
  return (store_ ? store_->AllocatedCount() : 0) + (pictureRenderer_ ? pictureRenderer_->HeldObjectCount() : 0);
}

void TPDFPageTree::MeasurePage() {
  double width = 0, height = 0;
  TPDFArray* box = nullptr;
  TPDFDictionary* node = selectedPage_;
  // A box without four items or without area (as empty and zero boxes are)
  // counts as none: the default size then applies, as in other readers.
  auto usable = [](TPDFArray* candidate) {
    if (!candidate || candidate->Count() < 4) return false;
    const double w = NumberOrZero(candidate->ItemAt(2)) - NumberOrZero(candidate->ItemAt(0));
    const double h = NumberOrZero(candidate->ItemAt(3)) - NumberOrZero(candidate->ItemAt(1));
    return std::isfinite(w) && std::isfinite(h) && w != 0 && h != 0;
  };
  for (int32_t steps = 0; node && steps < PDFMaxPageTreeDepth; ++steps) {
    box = AsArray(node->FindValue("MediaBox", true));
    if (usable(box)) break;
    box = nullptr;
    node = AsDictionary(node->FindValue("Parent", true));
  }
  if (box) {
    width = std::fabs(NumberOrZero(box->ItemAt(2)) - NumberOrZero(box->ItemAt(0)));
    height = std::fabs(NumberOrZero(box->ItemAt(3)) - NumberOrZero(box->ItemAt(1)));
  } else {
    defaultWidth_ = 612;
    defaultHeight_ = 792;
    if (pagesRoot_) {
      if (TPDFArray* rootBox = AsArray(pagesRoot_->FindValue("MediaBox", true)); usable(rootBox)) {
        defaultWidth_ = std::fabs(NumberOrZero(rootBox->ItemAt(2)) - NumberOrZero(rootBox->ItemAt(0)));
        defaultHeight_ = std::fabs(NumberOrZero(rootBox->ItemAt(3)) - NumberOrZero(rootBox->ItemAt(1)));
      }
    }
    selectedPage_->RemoveKey("MediaBox");
    selectedPage_->SetValue("MediaBox", store_->NewDoubleArray({0, 0, defaultWidth_, defaultHeight_}));
    width = defaultWidth_;
    height = defaultHeight_;
  }
  cachedWidth_ = width;
  cachedHeight_ = height;
  widthValid_ = heightValid_ = true;
}

double TPDFPageTree::PageWidth() {
  if (widthValid_ || !selectedPage_) return cachedWidth_;
  MeasurePage();
  return cachedWidth_;
}

double TPDFPageTree::PageHeight() {
  if (heightValid_ || !selectedPage_) return cachedHeight_;
  MeasurePage();
  return cachedHeight_;
}

TPDFStream* TPDFPageTree::NewContentStream(bool marked) {
  TPDFStream* stream = store_->NewStream(std::string(), false);
  if (marked) SetEntry(stream->Dictionary(), "LC", store_->NewName("Vorq"));
  return stream;
}

void TPDFPageTree::SelectPage(int32_t n) {
  const uint64_t loadsBefore = OnLoadCount ? OnLoadCount() : 0;
  if (!pagesRoot_) {
    widthValid_ = heightValid_ = false;
    prepared_ = false;
    return;
  }
  if (n < 1 || n > PageCount()) n = selectedPageNumber_;
  TPDFDictionary* page = nullptr;
  auto cached = pageCache_.find(n - 1);
  if (cached != pageCache_.end()) page = cached->second;
  if (!page) page = PageByNumber(n);
  // A page that is not there leaves the selection as it was, so that the
  // selected number, its size, its text and its drawing stay one page.
  if (!page) return;
  // Leaving a page only looked at puts it back as it was; the document
  // may then let go of what it read for it.
  TPDFDictionary* left = nullptr;
  uint64_t leftSince = 0;
  const bool entering = page != selectedPage_;
  if (entering) {
    const uint64_t since = preparation_.Since;
    if (selectedPage_ != nullptr && UndoPreparation()) {
      left = selectedPage_;
      leftSince = since;
    }
    preparation_ = TPreparation();
    preparation_.Page = page;
    preparation_.Since = loadsBefore;
    preparation_.Active = page->IsIndirect() && !page->IsChanged();
  }
  TPreparation& noted = preparation_;
  // Selecting the selected page again prepares nothing new; where it does
  // (its stream grew too long to reuse) the page stays as it then is.
  const auto changing = [&noted, entering] {
    if (!entering) noted.Active = false;
  };
  widthValid_ = heightValid_ = false;
  prepared_ = false;
  selectedPage_ = page;
  selectedPageNumber_ = n;
  contentStreams_.clear();
  painterStreamIndex_ = 0;

  if (TPDFArray* annots = AsArray(page->FindValue("Annots", true)))
    annots_->SetAnnots(annots);
  else
    annots_->Clear();
  if (left != nullptr && OnPageLeft) OnPageLeft(left, leftSince);

  TPDFObject* contents = page->FindValue("Contents", false);
  // What the page's /Contents has to be put back as when it is changed.
  const TPreparation::TContents changedAs = !contents                     ? TPreparation::TContents::Absent
                                            : contents->KindTag() == 'I' ? TPreparation::TContents::Reference
                                                                         : TPreparation::TContents::Array;
  if (!contents) {
    changing();
    noted.Contents = TPreparation::TContents::Absent;
    TPDFArray* array = store_->NewArray();
    TPDFStream* fresh = NewContentStream(true);
    array->Add(MakeIndirect(fresh));
    noted.Made.emplace_back(fresh, std::string());
    SetEntry(page, "Contents", array);
    contents = array;
  } else if (contents->KindTag() == 'I') {
    auto* ref = static_cast<TPDFIndRef*>(contents);
    if (entering) noted.References.assign(1, {ref->RefObjectNumber(), ref->RefGeneration()});
    TPDFObject* target = ref->Resolve();
    if (TPDFArray* array = AsArray(target)) {
      contents = array;
      // Its own array object is changed in place when it is empty.
      if (array->Count() == 0) noted.Active = false;
    } else {
      changing();
      noted.Contents = TPreparation::TContents::Reference;
      TPDFArray* wrapper = store_->NewArray();
      wrapper->Add(contents);
      SetEntry(page, "Contents", wrapper);
      contents = wrapper;
    }
  } else if (TPDFArray* items = entering ? AsArray(contents) : nullptr) {
    for (TPDFObject* item : items->Items()) {
      if (item == nullptr || item->KindTag() != 'I') {
        noted.Active = false;
        break;
      }
      noted.References.emplace_back(static_cast<TPDFIndRef*>(item)->RefObjectNumber(),
                                     static_cast<TPDFIndRef*>(item)->RefGeneration());
    }
  }
  TPDFArray* array = AsArray(contents);
  if (array) {
    TPDFStream* last = array->Count() > 0 ? AsStream(Resolve(array->ItemAt(array->Count() - 1))) : nullptr;
    bool reuse = false;
    if (last) {
      TPDFObject* marker = last->Dictionary()->FindValue("LC", true);
      reuse = marker && marker->KindTag() == 'N' && static_cast<TPDFName*>(marker)->Value() == "Vorq" &&
              static_cast<int64_t>(last->Bytes().size()) <= PDFMaxReusedContentSize;
    }
    if (!reuse) {
      changing();
      // Content of others may leave a matrix, a colour or a clip behind:
      // it is enclosed in q ... Q, so that new content starts from the
      // page's initial graphics state.
      TPDFStream* fresh = NewContentStream(true);
      if (array->Count() > 0) {
        TPDFArray* replaced = array;
        array = WrapContents(replaced);
        SetEntry(page, "Contents", array);
        // The array replaced goes unless it is an object of its own.
        if (!replaced->IsIndirect()) replaced->Release();
        noted.Contents = changedAs;
        fresh->SetData("Q\n", false);
        if (TPDFStream* saving = AsStream(Resolve(array->ItemAt(0)))) noted.Made.emplace_back(saving, saving->Data());
      }
      // An array of the page's own is changed in place when it is empty.
      if (noted.Contents == TPreparation::TContents::Unchanged) noted.Contents = changedAs;
      array->Add(MakeIndirect(fresh));
      noted.Made.emplace_back(fresh, fresh->Data());
    }
    CollectContentStreams(*array);
  }
  LoadPainter();
  if (entering && noted.Active) {
    noted.Painted = contentStreams_.empty() ? nullptr : contentStreams_.back();
    if (noted.Painted != nullptr) noted.PaintedData = noted.Painted->Data();
    noted.PageText = WrittenText(page);
  }
}

void TPDFPageTree::CollectContentStreams(TPDFArray& array) {
  // Items that are no stream all get the same new empty stream: one new
  // object per page however many such items a hostile array holds.
  TPDFStream* emptyStream = nullptr;
  TPDFIndRef* emptyRef = nullptr;
  for (int32_t i = 0; i < array.Count(); ++i) {
    TPDFStream* stream = AsStream(Resolve(array.ItemAt(i)));
    if (!stream) {
      // The page names content that is not in the file (a damaged file):
      // it is drawn without it, and reported as drawn incompletely.
      pagesMissingContent_.insert(selectedPageNumber_);
      preparation_.Active = false;
      if (!emptyStream) {
        emptyStream = NewContentStream(false);
        emptyRef = MakeIndirect(emptyStream);
        array.ReplaceItem(i, emptyRef);
      } else {
        array.ReplaceItem(i, store_->NewIndRef(emptyRef->RefObjectNumber(), emptyRef->RefGeneration()));
      }
      stream = emptyStream;
    }
    contentStreams_.push_back(stream);
  }
}

void TPDFPageTree::LoadPainter() {
  painter_->Precision = store_->Decimals;
  auto hook = std::move(painter_->OnWriteBack);
  painter_->OnWriteBack = nullptr;
  painter_->Reset();
  painter_->OnWriteBack = std::move(hook);
  std::string content;
  if (!contentStreams_.empty()) contentStreams_.back()->Decode(content);
  painter_->LoadContent(content);
  painterStreamIndex_ = static_cast<int32_t>(contentStreams_.size());
  prepared_ = true;
}

bool TPDFPageTree::UndoPreparation() {
  TPreparation& noted = preparation_;
  TPDFDictionary* page = selectedPage_;
  if (!noted.Active || noted.Page != page || page == nullptr || !page->IsIndirect()) return false;
  // Nothing written on it and nothing changed in it since.
  if (noted.Painted != nullptr && noted.Painted->Bytes() != noted.PaintedData) return false;
  for (const auto& [stream, data] : noted.Made)
    if (stream->Bytes() != data || stream->Holders() > 0) return false;
  for (const TFontEntries& entries : noted.Fonts)
    if (WrittenText(entries.Fonts) != entries.Text) return false;
  if (WrittenText(page) != noted.PageText) return false;
  if (noted.Contents == TPreparation::TContents::Reference && noted.References.size() != 1) return false;

  for (const TFontEntries& entries : noted.Fonts) {
    for (const std::string& name : entries.Names) {
      const TPDFDictionaryEntry entry = entries.Fonts->EntryAt(entries.Fonts->IndexOfKey(name));
      entries.Fonts->ExtractKey(name);
      if (entry.Key != nullptr) store_->FreeObject(entry.Key);
      if (entry.Value != nullptr) entry.Value->Release();
    }
    entries.Fonts->SetChanged(entries.OwnChanged);
  }
  if (noted.Contents != TPreparation::TContents::Unchanged) {
    TPDFObject* made = page->FindValue("Contents", false);
    const auto reference = [this](const std::pair<int32_t, int32_t>& item) {
      TPDFIndRef* ref = store_->NewIndRef(item.first, item.second);
      ref->SetChanged(false);
      return ref;
    };
    if (noted.Contents == TPreparation::TContents::Reference) {
      SetEntry(page, "Contents", reference(noted.References.front()));
    } else if (noted.Contents == TPreparation::TContents::Array) {
      TPDFArray* items = store_->NewArray();
      for (const auto& item : noted.References) items->Add(reference(item));
      items->SetChanged(false);
      SetEntry(page, "Contents", items);
    } else {
      const TPDFDictionaryEntry entry = page->EntryAt(page->IndexOfKey("Contents"));
      page->ExtractKey("Contents");
      if (entry.Key != nullptr) store_->FreeObject(entry.Key);
    }
    if (made != nullptr) made->Release();
  }
  // The streams made go, the last made first, so that their numbers are
  // given again.
  contentStreams_.clear();
  painterStreamIndex_ = 0;
  for (auto made = noted.Made.rbegin(); made != noted.Made.rend(); ++made)
    if (OnDropObject) OnDropObject(made->first);
  page->SetChanged(false);
  noted = TPreparation();
  return true;
}

TPDFArray* TPDFPageTree::WrapContents(TPDFArray* contents) {
  TPDFArray* wrapped = store_->NewArray();
  wrapped->Add(MakeIndirect(store_->NewStream("q\n", false)));
  // Items that are no reference show nothing and are left out.
  for (TPDFObject* item : contents->Items())
    if (item && item->KindTag() == 'I') {
      auto* ref = static_cast<TPDFIndRef*>(item);
      wrapped->Add(store_->NewIndRef(ref->RefObjectNumber(), ref->RefGeneration()));
    }
  return wrapped;
}

TPDFObject* TPDFPageTree::InheritedResources(TPDFDictionary* node) {
  std::unordered_set<const TPDFDictionary*> visited;
  for (int32_t steps = 0; node && steps < PDFMaxPageTreeDepth && visited.insert(node).second; ++steps) {
    if (TPDFObject* value = node->FindValue("Resources", false)) return value;
    node = AsDictionary(node->FindValue("Parent", true));
  }
  return nullptr;
}

TPDFDictionary* TPDFPageTree::PageResources() {
  if (!selectedPage_) return nullptr;
  TPDFObject* value = InheritedResources(selectedPage_);
  if (!value) {
    // A page whose /Parent leads nowhere: the Pages node that holds it.
    PageByNumber(selectedPageNumber_);
    if (lastHolder_) value = InheritedResources(lastHolder_);
  }
  if (TPDFDictionary* resources = AsDictionary(Resolve(value))) return resources;
  if (selectedPage_->IndexOfKey("Resources") >= 0) selectedPage_->RemoveKey("Resources");
  TPDFDictionary* resources = store_->NewDictionary();
  selectedPage_->SetValue("Resources", resources);
  return resources;
}

void TPDFPageTree::AddFontResource(TPDFFont* font) {
  TPreparation& noted = preparation_;
  // Only an entry added to a font dictionary the page had is noted to be
  // taken out again; anything else keeps the page as changed.
  const bool noting = noted.Active && noted.Page == selectedPage_ && selectedPage_ != nullptr;
  if (noting && !AsDictionary(Resolve(InheritedResources(selectedPage_)))) noted.Active = false;
  TPDFDictionary* resources = PageResources();
  if (!resources || !font) return;
  TPDFDictionary* fonts = AsDictionary(Resolve(resources->FindValue("Font", false)));
  if (!fonts) {
    noted.Active = false;
    if (resources->IndexOfKey("Font") >= 0) resources->RemoveKey("Font");
    fonts = store_->NewDictionary();
    resources->SetValue("Font", fonts);
  }
  TPDFIndRef* reference = font->Reference();
  if (!reference) return;
  TPDFObject* existing = fonts->FindValue(font->ResourceName(), false);
  if (!existing) {
    const bool ownChanged = fonts->Changed();
    SetEntry(fonts, font->ResourceName(), store_->NewIndRef(reference->RefObjectNumber(), reference->RefGeneration()));
    if (noted.Active && noting) {
      auto entries = std::find_if(noted.Fonts.begin(), noted.Fonts.end(),
                                  [fonts](const TFontEntries& e) { return e.Fonts == fonts; });
      if (entries == noted.Fonts.end()) {
        noted.Fonts.push_back(TFontEntries{fonts, ownChanged, {}, {}});
        entries = std::prev(noted.Fonts.end());
      }
      entries->Names.push_back(font->ResourceName());
      entries->Text = WrittenText(fonts);
      noted.PageText = WrittenText(selectedPage_);
    }
  } else if (existing->KindTag() == 'I') {
    auto* ref = static_cast<TPDFIndRef*>(existing);
    if (ref->RefObjectNumber() != reference->RefObjectNumber() ||
        ref->RefGeneration() != reference->RefGeneration()) {
      noted.Active = false;
      ref->SetRef(reference->RefObjectNumber(), reference->RefGeneration());
    }
  }
}

void TPDFPageTree::WritePainterContent() {
  if (painterStreamIndex_ < 1 || painterStreamIndex_ > static_cast<int32_t>(contentStreams_.size())) return;
  contentStreams_[painterStreamIndex_ - 1]->SetData(painter_->GetContent(), false);
}

std::string TPDFPageTree::ContentStreamText() {
  std::string data;
  if (painterStreamIndex_ < 1 || painterStreamIndex_ > static_cast<int32_t>(contentStreams_.size())) return data;
  contentStreams_[painterStreamIndex_ - 1]->Decode(data);
  return data;
}
