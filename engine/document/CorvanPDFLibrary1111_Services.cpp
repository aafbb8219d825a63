// The engine interface's calls into the page tree, the document information,
// saving, page text, the fast reader and the writing fonts. Each call is one
// place, so that the interface itself does not depend on how these services
// are built. Services still missing from the engine are stand-ins here that
// give the service's failure value (noted on each); they are replaced by the
// service's own call when it exists.
#include <cmath>
#include <unordered_set>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryPageExport.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"

namespace {

// Page size of a document without pages.
constexpr double kDefaultPageWidth = 612, kDefaultPageHeight = 792;
// Pages nodes searched at most this deep.
constexpr int32_t kMaxPagesDepth = 256;

TPDFDictionary* AsDictionary(TPDFObject* obj) {
  return obj != nullptr && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

TPDFObject* Resolved(TPDFObject* obj) {
  if (obj != nullptr && obj->KindTag() == 'I') return static_cast<TPDFIndRef*>(obj)->Resolve();
  return obj;
}

// Page n (1-based) below node: n counts down as leaves are passed.
TPDFDictionary* FindPage(TPDFDictionary* node, int32_t& n, int32_t depth,
                         std::unordered_set<const TPDFDictionary*>& visited) {
  if (node == nullptr || depth > kMaxPagesDepth || !visited.insert(node).second) return nullptr;
  TPDFObject* kidsObj = node->FindValue("Kids", true);
  if (kidsObj == nullptr || kidsObj->KindTag() != 'A') {
    return --n == 0 ? node : nullptr;
  }
  auto* kids = static_cast<TPDFArray*>(kidsObj);
  for (int32_t i = 0; i < kids->Count() && n > 0; ++i) {
    TPDFDictionary* kid = AsDictionary(Resolved(kids->ItemAt(i)));
    if (kid == nullptr) continue;
    if (TPDFDictionary* page = FindPage(kid, n, depth + 1, visited)) return page;
  }
  return nullptr;
}

TPDFDictionary* InfoDictionary(TPDFDocument& document, bool create) {
  if (document.Trailer == nullptr) return nullptr;
  if (TPDFDictionary* info = AsDictionary(document.Trailer->FindValue("Info", true))) return info;
  if (!create) return nullptr;
  TPDFDictionary* info = document.Store->NewDictionary();
  document.Trailer->SetValue("Info", info);
  return info;
}

}  // namespace

// Stand-in until the document makes new documents: the document stays
// without pages (page size 612 x 792).
void TOrvelPDF::ServiceNewDocument(TPDFDocument& /*document*/) {}

// Stand-in until the document keeps its information in step with its
// metadata: the value goes into the Info dictionary only.
void TOrvelPDF::ServiceSetInfoText(TPDFDocument& document, const std::string& key, const std::u16string& text) {
  if (TPDFDictionary* info = InfoDictionary(document, true))
    info->SetValue(key, document.Store->NewString(WideToPDFTextString(text, false), false));
}

std::u16string TOrvelPDF::ServiceGetInfoText(TPDFDocument& document, const std::string& key) {
  TPDFDictionary* info = InfoDictionary(document, false);
  TPDFObject* value = info ? info->FindValue(key, true) : nullptr;
  if (value == nullptr || value->KindTag() != 's') return std::u16string();
  return static_cast<TPDFString*>(value)->TextValue();
}

// Stand-in until the document saves itself: saving fails.
bool TOrvelPDF::ServiceSaveToFile(TPDFDocument& /*document*/, const std::u16string& /*fileName*/) { return false; }

int32_t TOrvelPDF::ServicePageCount(TPDFDocument& document) {
  TPDFDictionary* root = document.PagesRoot;
  const int32_t count = root ? root->IntegerValue("Count", 0) : 0;
  return count < 0 ? 0 : count;
}

TPDFDictionary* TOrvelPDF::ServicePageByNumber(TPDFDocument& document, int32_t page) {
  if (page < 1 || page > ServicePageCount(document)) return nullptr;
  std::unordered_set<const TPDFDictionary*> visited;
  int32_t n = page;
  return FindPage(document.PagesRoot, n, 0, visited);
}

void TOrvelPDF::ServiceSelectPage(TPDFDocument& document, int32_t page) {
  const int32_t count = ServicePageCount(document);
  ViewOf(&document).SelectedPage = page >= 1 && page <= count ? page : (count > 0 ? 1 : 0);
}

int32_t TOrvelPDF::ServiceSelectedPageNumber(TPDFDocument& document) { return ViewOf(&document).SelectedPage; }

void TOrvelPDF::ServiceMediaSize(TPDFDocument& document, double& width, double& height) {
  width = kDefaultPageWidth;
  height = kDefaultPageHeight;
  TPDFDictionary* page = ServicePageByNumber(document, ServiceSelectedPageNumber(document));
  std::unordered_set<const TPDFDictionary*> visited;
  for (int32_t depth = 0; page != nullptr && depth < kMaxPagesDepth && visited.insert(page).second; ++depth) {
    TPDFObject* box = page->FindValue("MediaBox", true);
    if (box != nullptr && box->KindTag() == 'A') {
      auto* array = static_cast<TPDFArray*>(box);
      if (array->Count() < 4) return;
      double v[4];
      for (int32_t i = 0; i < 4; ++i) {
        TPDFObject* item = Resolved(array->ItemAt(i));
        if (item == nullptr || item->KindTag() != 'n') return;
        v[i] = static_cast<TPDFNumeric*>(item)->Value();
      }
      width = std::abs(v[2] - v[0]);
      height = std::abs(v[3] - v[1]);
      return;
    }
    page = AsDictionary(page->FindValue("Parent", true));
  }
}

TPDFPageSource TOrvelPDF::ServicePageSource(TPDFDocument& document) {
  TPDFPageSource source;
  source.Store = document.Store.get();
  // Stand-in until the page tree holds the rendering font collection: the
  // renderer draws without fonts.
  source.FontCollection = nullptr;
  TPDFDocument* d = &document;
  source.PageByNumber = [this, d](int32_t page) { return ServicePageByNumber(*d, page); };
  source.PageCount = [this, d] { return ServicePageCount(*d); };
  return source;
}

// Stand-in until the page services extract text: no text.
std::u16string TOrvelPDF::ServicePageText(TPDFDocument& /*document*/, int32_t /*textKind*/) {
  return std::u16string();
}

// The fast reader opens the file; stand-in until it reads passwords and page
// text: an encrypted file gives the password error, any other no text.
std::u16string TOrvelPDF::ServiceReadFilePageText(TStream& file, const std::u16string& /*password*/,
                                                  int32_t /*page*/, int32_t /*textKind*/) {
  TSmartPDFReader reader(&file);
  if (reader.OpenError != 0) {
    lastError_ = kOrvelErrorStructure;
    return std::u16string();
  }
  if (reader.Encrypted) lastError_ = kOrvelErrorPassword;
  return std::u16string();
}

// Stand-ins until the document has writing fonts and the page a painter:
// no font is made, none is owned, nothing is drawn.
TPDFFont* TOrvelPDF::ServiceAddStandardFont(TPDFDocument& /*document*/, int32_t /*index*/) { return nullptr; }
TPDFFont* TOrvelPDF::ServiceFirstFont(TPDFDocument& /*document*/) { return nullptr; }
bool TOrvelPDF::ServiceOwnsFont(TPDFDocument& /*document*/, TPDFFont* /*font*/) { return false; }
int32_t TOrvelPDF::ServiceWritingFontCount(TPDFDocument& /*document*/) { return 0; }
void TOrvelPDF::ServiceUseFont(TPDFDocument& /*document*/, TPDFFont* /*font*/, double /*size*/) {}
double TOrvelPDF::ServiceTextSize(TPDFDocument& /*document*/) { return 0; }
void TOrvelPDF::ServiceDrawText(TPDFDocument& /*document*/, TPDFFont* /*font*/, double /*x*/, double /*y*/,
                                const std::u16string& /*text*/) {}
