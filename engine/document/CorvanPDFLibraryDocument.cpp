#include "CorvanPDFLibraryDocument.h"

#include <algorithm>

#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryXMP.h"
#include "Files.h"

TPDFDocument::TPDFDocument() : Store(std::make_unique<TPDFStructure>()) {
  Store->OnLookup = [this](TPDFIndRef*, int32_t objectNumber, int32_t, TPDFObject*& obj) {
    obj = LookupIndirectObject(objectNumber);
  };
  Store->OnNewObject = [this](void*, int32_t& objectNumber, TPDFObject* obj, int32_t& generation) {
    RegisterNewObject(obj, objectNumber, generation);
  };
  ParseMode = 2;
  Clear();
}

TPDFDocument::~TPDFDocument() {
  // Objects go with the store; the entries, the page tree and the fonts only
  // point into it.
  PageTree.reset();
  Fonts.clear();
  IndObjs.clear();
  ListedIndObjs.clear();
  ObjectStreams.clear();
}

bool TPDFDocument::FileBytesIntact() {
  if (checkedPage_ || FileData.Unchanged()) return true;
  if (OnFileChanged) OnFileChanged();
  return false;
}

bool TPDFDocument::FileStillItsOwn() {
  if (!FileData.Unchanged()) return false;
  if (FileName.empty() || !FileIdentity.Known) return true;
  // Opened for nothing but asking: it shares everything with everyone.
  HANDLE file = CreateFileW(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  const bool own = FileStillItsOwn(TOrvelPDFFileIdentity::OfHandle(file), file);
  CloseHandle(file);
  return own;
}

bool TPDFDocument::FileStillItsOwn(const TOrvelPDFFileIdentity& Named, HANDLE File) {
  if (!FileData.Unchanged()) return false;
  if (!FileIdentity.Known || !Named.Known || Named == FileIdentity) return true;
  // The file the document reads, under its name again or still: whether
  // its bytes are those read is what FileData found.
  if (savedDigest_.empty() && Named.SameFile(FileData.Identity())) {
    FileIdentity = Named;
    return true;
  }
  if (Named == refusedFile_) return false;
  // Another file, or the file of the last save changed since: the same
  // content is the same document. The file read stands for what the
  // document read, unless its own save wrote another since.
  const uint64_t size = savedDigest_.empty() ? FileData.WholeSize() : savedSize_;
  if (Named.Size != size) {
    refusedFile_ = Named;
    return false;
  }
  const std::string& expected = savedDigest_.empty() ? FileData.Digest() : savedDigest_;
  const std::string digest = DigestOfFile(File);
  if (digest.empty() || digest != expected || TOrvelPDFFileIdentity::OfHandle(File) != Named) {
    refusedFile_ = Named;
    return false;
  }
  FileIdentity = Named;
  return true;
}

void TPDFDocument::Clear() {
  PageTree = std::make_unique<TPDFPageTree>(nullptr);
  Fonts.clear();
  Resources.clear();
  IndObjs.clear();
  ListedIndObjs.clear();
  IndexNumbers.clear();
  indexInListOrder_ = false;
  orderedObjects_ = 0;
  IndexPositions.clear();
  listedEntries_.clear();
  sortedSections_.clear();
  ObjectStreams.clear();
  SeenObjects.Clear();
  XRefEntries.clear();
  XRefCount = 0;
  SectionOffsets.clear();
  Store->Clear();
  Trailer = Store->NewDictionary();
  FileData.clear();
  FileIdentity = TOrvelPDFFileIdentity();
  savedDigest_.clear();
  savedSize_ = 0;
  refusedFile_ = TOrvelPDFFileIdentity();
  for (int i = 0; i < 3; ++i) {
    keywordPositions_[i].clear();
    keywordsIndexed_[i] = false;
  }
  PagesRoot = nullptr;
  parseSpent_ = 0;
  Rebuilt = false;
  Linearized = false;
  // The password state and the encryption state.
  AcceptedPassword.clear();
  UserAccepted = OwnerAccepted = false;
  FileKey.clear();
  PermissionFlags = 0;
  KeyLevel = 0;
  Security.Reset(TPDFStandardEncryptValues(), std::string());
  FullAccess = OpensWithoutPassword = false;
  Undecryptable.clear();
  scanned_ = false;
  scannedObjects_.clear();
  scannedHighest_ = scannedHighestReference_ = 0;
  embeddedFilesFound_ = false;
  embeddedFiles_.clear();
  Encryption = TPDFEncryption();
}

TPDFDictionary* TPDFDocument::GetCatalog() {
  TPDFObject* root = Trailer ? Trailer->FindValue("Root", true) : nullptr;
  if (root && root->KindTag() == 'D') return static_cast<TPDFDictionary*>(root);
  TPDFDictionary* catalog = Store->NewDictionary();
  TPDFIndRef* ref = MakeIndirect(catalog);
  if (!Trailer) Trailer = Store->NewDictionary();
  Trailer->SetValue("Root", ref);
  return catalog;
}

TPDFDictionary* TPDFDocument::GetPagesRoot() {
  TPDFDictionary* catalog = GetCatalog();
  TPDFObject* pages = catalog->FindValue("Pages", true);
  TPDFDictionary* root = pages && pages->KindTag() == 'D' ? static_cast<TPDFDictionary*>(pages) : nullptr;
  if (root) {
    const std::string type = root->TypeName();
    if (type.empty() || type == "Pages") return root;
  }
  // A catalog that names some other dictionary, or none: the root of the
  // page tree is a /Pages dictionary without a /Parent (the last one of the
  // file), else the last /Pages dictionary.
  TPDFDictionary* found = nullptr;
  TPDFDictionary* withoutParent = nullptr;
  for (size_t i = 0; i < IndObjs.size(); ++i) {
    TPDFObject* obj = IndObjs[i]->GetObject();
    if (!obj || obj->KindTag() != 'D' || static_cast<TPDFDictionary*>(obj)->TypeName() != "Pages") continue;
    found = static_cast<TPDFDictionary*>(obj);
    if (!found->FindValue("Parent", false)) withoutParent = found;
  }
  if (withoutParent) found = withoutParent;
  if (found && found->IsIndirect() && !root)
    catalog->SetValue("Pages", Store->NewIndRef(found->ObjectNumber(), found->Generation()));
  return found ? found : root;
}

void TPDFDocument::SetUpPageTree(TPDFDictionary* pagesRoot) {
  PagesRoot = pagesRoot;
  PageTree.reset();
  PageTree = std::make_unique<TPDFPageTree>(
      pagesRoot, [this](TPDFDictionary* page) { return PageNumberOf(page); }, static_cast<int64_t>(IndObjs.size()));
  PageTree->OnReadUncached = UncachedReader();
  PageTree->OnLoadCount = [this] { return loadSerial_; };
  PageTree->OnDropObject = [this](TPDFObject* obj) { DropNewObject(obj); };
  PageTree->OnPageLeft = [this](TPDFDictionary* page, uint64_t since) {
    try {
      ForgetLeftPage(page, since);
    } catch (...) {
      // What could not be let go of stays as it would have.
    }
  };
  PageTree->OnViewOCGStates = [this](TOPLOCGStateList& list) { GetViewOCGStates(list); };
  PageTree->OnFormDictionary = [this]() -> TPDFDictionary* {
    TPDFObject* root = Trailer ? Trailer->FindValue("Root", true) : nullptr;
    if (root == nullptr || root->KindTag() != 'D') return nullptr;
    TPDFObject* form = static_cast<TPDFDictionary*>(root)->FindValue("AcroForm", true);
    return form != nullptr && form->KindTag() == 'D' ? static_cast<TPDFDictionary*>(form) : nullptr;
  };
}

std::function<TPDFObject*(TPDFObject*, TPDFStructure&)> TPDFDocument::UncachedReader() {
  return [this](TPDFObject* ref, TPDFStructure& into) -> TPDFObject* {
    // Only references of the document's own objects name its objects.
    if (ref == nullptr || ref->KindTag() != 'I' || ref->Owner() != Store.get()) return nullptr;
    return ReadObjectUncached(static_cast<TPDFIndRef*>(ref)->RefObjectNumber(), into);
  };
}

int32_t TPDFDocument::PageNumberOf(TPDFDictionary* page) {
  if (!page || !PageTree) return 0;
  // A page needs an object of its own, so a hostile count is cut down to
  // the number of objects.
  const int64_t count = std::min<int64_t>(PageTree->PageCount(), static_cast<int64_t>(IndObjs.size()) + 1);
  for (int32_t n = 1; n <= count; ++n) {
    TPDFDictionary* candidate = PageTree->PageByNumber(n);
    if (!candidate) continue;
    if (candidate == page || (candidate->IsIndirect() && candidate->ObjectNumber() == page->ObjectNumber() &&
                              candidate->Generation() == page->Generation()))
      return n;
  }
  return 0;
}
