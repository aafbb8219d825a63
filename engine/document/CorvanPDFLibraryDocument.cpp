#include "CorvanPDFLibraryDocument.h"

#include "CorvanPDFLibraryStructure.h"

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
  // Objects go with the store; the entries only point into it.
  IndObjs.clear();
  ObjectStreams.clear();
}

void TPDFDocument::Clear() {
  IndObjs.clear();
  IndexNumbers.clear();
  IndexPositions.clear();
  ObjectStreams.clear();
  SeenObjects.Clear();
  XRefEntries.clear();
  XRefCount = 0;
  SectionOffsets.clear();
  Store->Clear();
  Trailer = Store->NewDictionary();
  FileData.clear();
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
  CurrentKey.clear();
  PermissionFlags = 0;
  KeyLevel = 0;
  OwnerPassword.clear();
  UserPassword.clear();
  ComputedOwner.clear();
  ComputedUser.clear();
  FullAccess = OpensWithoutPassword = false;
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
  TPDFObject* pages = GetCatalog()->FindValue("Pages", true);
  if (!pages || pages->KindTag() != 'D') return nullptr;
  auto* root = static_cast<TPDFDictionary*>(pages);
  const std::string type = root->TypeName();
  if (type.empty() || type == "Pages") return root;
  // A catalog that names some other dictionary: the last /Pages dictionary
  // of the file is taken instead.
  TPDFDictionary* found = nullptr;
  for (size_t i = 0; i < IndObjs.size(); ++i) {
    TPDFObject* obj = IndObjs[i]->GetObject();
    if (obj && obj->KindTag() == 'D' && static_cast<TPDFDictionary*>(obj)->TypeName() == "Pages")
      found = static_cast<TPDFDictionary*>(obj);
  }
  return found ? found : root;
}

void TPDFDocument::SetUpPageTree(TPDFDictionary* pagesRoot) { PagesRoot = pagesRoot; }
