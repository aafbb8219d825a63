// Indirect objects: the object index, loading an object from its offset or
// its object stream, stream data after a dictionary, new objects and the
// written form of an object.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryRebuild.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// Blanks that may follow "stream" before its line end, and end the data.
bool IsPadding(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\0'; }
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The shortest indirect object a file can hold ("1 0 obj 1 endobj" less a
// few blanks): bounds how many objects a trailer's Size may claim.
constexpr double kSmallestObjectBytes = 14;

const char* const kKeywords[3] = {"stream", "endobj", "endstream"};
enum { kStream = 0, kEndObj = 1, kEndStream = 2 };

// The first position at or after from in a sorted list; -1 when none.
int64_t FirstAtOrAfter(const std::vector<int64_t>& positions, int64_t from) {
  auto it = std::lower_bound(positions.begin(), positions.end(), from);
  return it == positions.end() ? -1 : *it;
}

// Whether an object ends between from and to: an "endstream" there followed,
// after white space, by "endobj". Data whose Length runs on into the next
// object holds one; data that merely contains the word "endstream" (a
// comment, a string) does not.
bool EndsObjectWithin(std::string_view file, int64_t from, int64_t to) {
  const int64_t size = static_cast<int64_t>(file.size());
  if (from < 0 || from >= size) return false;
  // Only the bytes of the span are searched (the data is read anyway).
  for (size_t at = file.find("endstream", static_cast<size_t>(from));
       at != std::string_view::npos && static_cast<int64_t>(at) < to; at = file.find("endstream", at + 1)) {
    int64_t i = static_cast<int64_t>(at) + 9;
    for (int n = 0; n < 64 && i < size && IsBlank(file[static_cast<size_t>(i)]); ++n) ++i;
    if (file.compare(static_cast<size_t>(std::min(i, size)), 6, "endobj") == 0) return true;
  }
  return false;
}

// Where the next "N G obj" header after from begins (the first digit of
// N); -1 when none follows.
int64_t NextObjectHeader(std::string_view file, int64_t from) {
  const int64_t size = static_cast<int64_t>(file.size());
  for (size_t at = file.find("obj", static_cast<size_t>(from)); at != std::string_view::npos;
       at = file.find("obj", at + 1)) {
    int64_t i = static_cast<int64_t>(at);
    if (i + 3 < size && !IsBlank(file[static_cast<size_t>(i + 3)]) && file[static_cast<size_t>(i + 3)] != '<' &&
        file[static_cast<size_t>(i + 3)] != '[' && file[static_cast<size_t>(i + 3)] != '(' &&
        file[static_cast<size_t>(i + 3)] != '/')
      continue;
    // Blanks, the generation, blanks, the number, then a blank or the start.
    const auto digitsBack = [&]() {
      const int64_t end = i;
      while (i > from && file[static_cast<size_t>(i - 1)] >= '0' && file[static_cast<size_t>(i - 1)] <= '9' &&
             end - i < 11)
        --i;
      return i < end;
    };
    const auto blanksBack = [&]() {
      const int64_t end = i;
      while (i > from && IsBlank(file[static_cast<size_t>(i - 1)]) && end - i < 64) --i;
      return i < end;
    };
    if (!blanksBack() || !digitsBack() || !blanksBack() || !digitsBack()) continue;
    if (i > from && !IsBlank(file[static_cast<size_t>(i - 1)])) continue;
    return i;
  }
  return -1;
}

}  // namespace

TPDFIndObj::TPDFIndObj(TPDFDocument* document) : Document(document) {}

TPDFObject* TPDFIndObj::GetObject() {
  if (!Loaded) {
    // Loading one object may load others (a stream's Length, an object
    // stream); a chain of them is cut off at a fixed depth.
    if (Document->loadDepth_ >= PDFMaxObjectLoadDepth) return nullptr;
    ++Document->loadDepth_;
    Load();
    --Document->loadDepth_;
    LoadSerial = ++Document->loadSerial_;
    if (Document->notingPageLoads_) Document->pageLoads_.push_back(ObjectNumber);
  }
  if (Object && !Decrypted) Decrypt();
  return Object;
}

bool TPDFIndObj::IsChanged() { return Object && Object->IsChanged(); }

std::string TPDFIndObj::Serialize() {
  // A loaded object is written as it stands: saving an encrypted document
  // encrypts it just before and must not see it decrypted again here.
  TPDFObject* obj = Loaded ? Object : GetObject();
  std::string body;
  if (obj)
    obj->WriteToString(body);
  else
    body = "null";
  std::string text = IntegerToText(ObjectNumber) + " " + IntegerToText(Generation) + " obj\n" + body;
  if (text.back() != '\n') text += '\n';
  text += "endobj\n";
  return text;
}

bool TPDFIndObj::MatchHeader(std::string_view text, int64_t start, int64_t& afterKeyword) const {
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t i = start - 1;
  auto readNumber = [&](int32_t& value) {
    const int64_t limit = std::min(size, i + PDFMaxHeaderSkip);
    while (i < limit && !IsNumberChar(text[static_cast<size_t>(i)])) ++i;
    if (i >= limit) return false;
    const int64_t from = i;
    while (i < size && i - from < 32 && IsNumberChar(text[static_cast<size_t>(i)])) ++i;
    value = TextToIntegerDef(std::string(text.substr(static_cast<size_t>(from), static_cast<size_t>(i - from))), 0);
    return true;
  };
  int32_t number = 0, generation = 0;
  if (i < 0 || !readNumber(number) || !readNumber(generation)) return false;
  if (number != ObjectNumber || generation != Generation) return false;
  const int64_t limit = std::min(size, i + PDFMaxHeaderSkip);
  while (i < limit && IsBlank(text[static_cast<size_t>(i)])) ++i;
  if (i + 3 > size || text.compare(static_cast<size_t>(i), 3, "obj") != 0) return false;
  // The keyword ends at white space or the end; an object may follow it
  // directly when it begins with "(", "<<", "[" or "/".
  if (i + 3 < size) {
    const char next = text[static_cast<size_t>(i + 3)];
    const bool direct = next == '(' || next == '[' || next == '/' ||
                        (next == '<' && i + 4 < size && text[static_cast<size_t>(i + 4)] == '<');
    if (!IsBlank(next) && !direct) return false;
  }
  afterKeyword = i + 3 + 1;
  return true;
}

void TPDFIndObj::Load() {
  Loaded = true;
  TPDFStructure* store = Document->Store.get();
  // Nothing is read of a file that changed under the document: it would be
  // another file's object.
  if (!Document->FileBytesIntact()) {
    Object = store->NewNull();
    Object->SetIndirect(ObjectNumber, Generation);
    return;
  }
  try {
    std::string text;
    const bool fromText = Compressed;
    if (fromText) text = Document->GetObjectText(this);
    Object = nullptr;
    // An object of an object stream was decrypted with its stream.
    if (Compressed) Decrypted = true;

    int64_t afterKeyword = 0;
    bool match = false;
    if (fromText) {
      match = MatchHeader(text, 1, afterKeyword);
    } else {
      const int64_t p = Offset > 0 ? Offset : 1;
      match = MatchHeader(Document->FileData, p, afterKeyword);
      // Offsets a few bytes off are found again.
      for (int64_t q = Offset - 6; !match && q <= Offset + 5; ++q)
        match = MatchHeader(Document->FileData, std::max<int64_t>(q, 1), afterKeyword);
    }
    if (!match && !fromText && !Document->Rebuilt) {
      // The table points elsewhere or names another generation: the header
      // the raw scan finds for the number is taken instead.
      int32_t generation = 0;
      const int64_t offset = Document->ScannedOffsetOf(ObjectNumber, generation);
      if (offset > 0) {
        const int32_t listed = Generation;
        Generation = generation;
        match = MatchHeader(Document->FileData, offset, afterKeyword);
        if (match) {
          Offset = offset;
          Length = static_cast<int64_t>(Document->FileData.size()) - offset;
        } else {
          Generation = listed;
        }
      }
    }
    if (!match) {
      Object = store->NewNull();
    } else if (fromText) {
      int64_t consumed = 0;
      Object = store->ParseObject(text, consumed, afterKeyword);
      Reloadable = true;
    } else {
      int64_t consumed = 0;
      ListedLength = Length;
      Object = Document->ParseFileObject(afterKeyword, Offset + Length, consumed);
      Length = consumed;
      Reloadable = afterKeyword + consumed <= Offset + ListedLength + 1;
      std::string_view data;
      if (Object->KindTag() == 'D' &&
          LocateStreamData(static_cast<TPDFDictionary*>(Object), afterKeyword + consumed, data)) {
        auto* dictionary = static_cast<TPDFDictionary*>(Object);
        const double length = static_cast<double>(data.size());
        // The data stays in the file's bytes (a mapped file gives back the
        // pages read after each page drawn) until someone asks for a copy.
        TPDFStream* stream = store->NewStreamWithSharedData(Document->FileData.Keeper(), data, dictionary);
        // The Length read (a number or a reference) gives way to the data's
        // byte count; the objects that stood there go with it.
        const TPDFDictionaryEntry read = dictionary->EntryAt(dictionary->IndexOfKey("Length"));
        dictionary->SetValue("Length", store->NewNumeric(length));
        if (read.Key != nullptr) store->FreeObject(read.Key);
        if (read.Value != nullptr) read.Value->Release();
        dictionary->SetChanged(false);
        stream->SetChanged(false);
        Object = stream;
      }
    }
  } catch (const std::exception&) {
    Object = nullptr;
  }
  if (!Object) Object = store->NewNull();
  Object->SetIndirect(ObjectNumber, Generation);
}

TPDFObject* TPDFIndObj::ReadUncached(TPDFStructure& Into) {
  if (Loaded) return GetObject();
  // Encrypted strings would need the object's key, and an object the table
  // places wrongly the document's own ways of finding it: those are loaded
  // as ever.
  if (Document->Encryption.Encrypted || !Document->FileBytesIntact()) return nullptr;
  try {
    int64_t afterKeyword = 0, consumed = 0;
    TPDFObject* obj = nullptr;
    if (Compressed) {
      // Its text comes from the object stream, which stays decoded; an
      // object there is never a stream.
      const std::string text = Document->GetObjectText(this);
      if (!MatchHeader(text, 1, afterKeyword)) return nullptr;
      obj = Into.ParseObject(text, consumed, afterKeyword);
      if (obj == nullptr || obj->KindTag() != 'D') return nullptr;
    } else {
      if (Offset <= 0 || !MatchHeader(Document->FileData, Offset, afterKeyword)) return nullptr;
      obj = Document->ParseFileObject(afterKeyword, Offset + Length, consumed, &Into);
      if (obj == nullptr || obj->KindTag() != 'D') return nullptr;
      // Only "endobj" may follow: a dictionary followed by stream data is a
      // stream, which the ordinary load assembles.
      const std::string_view file = Document->FileData.View();
      const int64_t size = static_cast<int64_t>(file.size());
      int64_t q = afterKeyword - 1 + consumed;
      for (int n = 0; n < 64 && q < size && IsBlank(file[static_cast<size_t>(q)]); ++n) ++q;
      if (q < 0 || file.compare(static_cast<size_t>(std::min(q, size)), 6, "endobj") != 0) return nullptr;
    }
    // Its references resolve through the document as the store's own do.
    if (!Into.OnLookup) Into.OnLookup = Document->Store->OnLookup;
    obj->SetIndirect(ObjectNumber, Generation);
    return obj;
  } catch (const std::exception&) {
    return nullptr;
  }
}

TPDFObject* TPDFDocument::ReadObjectUncached(int32_t objectNumber, TPDFStructure& Into) {
  TPDFIndObj* entry = FindIndObj(objectNumber);
  return entry != nullptr ? entry->ReadUncached(Into) : nullptr;
}

bool TPDFDocument::ForgetObject(int32_t objectNumber, uint64_t since) {
  if (Encryption.Encrypted) return false;
  TPDFIndObj* entry = FindIndObj(objectNumber);
  if (entry == nullptr || !entry->Loaded || !entry->Reloadable || entry->LoadSerial <= since ||
      entry->Object == nullptr)
    return false;
  TPDFObject* obj = entry->Object;
  if (obj->Owner() != Store.get() || !obj->Registered() || obj->Holders() > 0 || obj->IsChanged()) return false;
  if (obj->KindTag() == 'S' && static_cast<TPDFStream*>(obj)->Attached() != nullptr) return false;
  entry->Object = nullptr;
  entry->Loaded = false;
  entry->Decrypted = false;
  entry->Reloadable = false;
  // The next load reads the bytes the first one read.
  if (!entry->Compressed) entry->Length = entry->ListedLength;
  Store->FreeIndirect(obj);
  return true;
}

void TPDFDocument::BeginPageObjects() {
  pageLoads_.clear();
  pageLoadsSince_ = loadSerial_;
  notingPageLoads_ = true;
}

void TPDFDocument::ForgetPageObjects(int32_t pageNumber) {
  notingPageLoads_ = false;
  std::vector<int32_t> loaded;
  loaded.swap(pageLoads_);
  if (!PageTree || !PageObjectsMayGo()) return;
  TPDFDictionary* page = PageTree->CachedPage(pageNumber);
  if (page != nullptr && page != PageTree->SelectedPage()) ForgetObjectsOfPage(page, pageLoadsSince_);
  // So do the pages the lookup passed on its way to this one.
  for (const int32_t number : loaded) {
    TPDFIndObj* entry = FindIndObj(number);
    if (entry != nullptr && entry->Loaded && entry->Object != nullptr && entry->Object->KindTag() == 'D' &&
        static_cast<TPDFDictionary*>(entry->Object)->TypeName() == "Page")
      QueuePassedPage(number);
  }
  ForgetPassedPages();
}

void TPDFDocument::ForgetLeftPage(TPDFDictionary* page, uint64_t since) {
  if (!PageTree || !PageObjectsMayGo() || page == nullptr || page == PageTree->SelectedPage()) return;
  ForgetObjectsOfPage(page, since);
  ForgetPassedPages();
}

bool TPDFDocument::PageObjectsMayGo() const {
  return !Encryption.Encrypted && !PageTree->RenderingFonts().KnowsDirectFonts() &&
         !PageTree->ExtractionFonts().KnowsDirectFonts();
}

void TPDFDocument::QueuePassedPage(int32_t number) {
  // Page dictionaries wait in a short queue before they go: the lookup of
  // the next pages passes the pages before them in their node again.
  if (std::find(passedPages_.begin(), passedPages_.end(), number) == passedPages_.end())
    passedPages_.push_back(number);
}

void TPDFDocument::ForgetObjectsOfPage(TPDFDictionary* page, uint64_t since) {
  if (!page->IsIndirect()) return;
  // What the page names by reference: its content streams (one, an array
  // of them or an array object of them), its resources and the external
  // objects they list (pictures and forms).
  std::vector<int32_t> numbers;
  // Notes a reference and gives what it stands for when that is loaded;
  // anything else is given as it is.
  const auto note = [&](TPDFObject* obj) -> TPDFObject* {
    if (obj == nullptr || obj->KindTag() != 'I') return obj;
    numbers.push_back(static_cast<TPDFIndRef*>(obj)->RefObjectNumber());
    TPDFIndObj* entry = FindIndObj(numbers.back());
    return entry != nullptr && entry->Loaded ? entry->Object : nullptr;
  };
  TPDFObject* contents = note(page->FindValue("Contents", false));
  if (contents != nullptr && contents->KindTag() == 'A')
    for (TPDFObject* item : static_cast<TPDFArray*>(contents)->Items()) note(item);
  TPDFObject* resources = note(page->FindValue("Resources", false));
  TPDFObject* xobjects = resources != nullptr && resources->KindTag() == 'D'
                             ? note(static_cast<TPDFDictionary*>(resources)->FindValue("XObject", false))
                             : nullptr;
  if (xobjects != nullptr && xobjects->KindTag() == 'D')
    for (const TPDFDictionaryEntry& entry : static_cast<TPDFDictionary*>(xobjects)->Entries()) note(entry.Value);
  const int32_t pageObject = page->ObjectNumber();
  const TPDFDictionary* selected = PageTree->SelectedPage();
  const int32_t selectedObject = selected != nullptr && selected->IsIndirect() ? selected->ObjectNumber() : 0;
  for (const int32_t number : numbers)
    if (number != pageObject && number != selectedObject) ForgetObject(number, since);
  // The page's dictionary goes whenever it was loaded (the lookup of an
  // earlier page may have passed it): nothing but the tree keeps it.
  QueuePassedPage(pageObject);
}

void TPDFDocument::ForgetPassedPages() {
  TPDFDictionary* const selected = PageTree->SelectedPage();
  while (passedPages_.size() > kKeptPassedPages) {
    TPDFIndObj* entry = FindIndObj(passedPages_.front());
    passedPages_.pop_front();
    TPDFObject* passed = entry != nullptr && entry->Loaded ? entry->Object : nullptr;
    if (passed == nullptr || passed == selected || passed->KindTag() != 'D' || !passed->IsIndirect()) continue;
    if (ForgetObject(passed->ObjectNumber(), 0)) PageTree->ForgetPage(static_cast<TPDFDictionary*>(passed));
  }
  Store->ReleaseFreed();
}

void TPDFDocument::DropNewObject(TPDFObject* obj) {
  if (obj == nullptr || !obj->IsIndirect()) return;
  const int32_t number = obj->ObjectNumber();
  TPDFIndObj* entry = FindIndObj(number);
  if (entry == nullptr || entry->Object != obj) return;
  const bool ordered = IndexInStepWithListOrder();
  if (!ordered) SpellOutObjectIndex();
  const bool indexed =
      ordered || (IndexNumbers.size() == IndObjs.size() && IndexPositions.size() == IndObjs.size());
  if (indexed && !IndObjs.empty() && IndObjs.back().get() == entry &&
      (ordered || (IndexNumbers.back() == number &&
                   IndexPositions.back() == static_cast<int32_t>(IndObjs.size() - 1)))) {
    // The newest object: its number is given to the next new one.
    IndObjs.pop_back();
    if (ordered) {
      --orderedObjects_;
    } else {
      IndexNumbers.pop_back();
      IndexPositions.pop_back();
    }
    TPDFObject* size = Trailer->FindValue("Size", false);
    if (size != nullptr && size->KindTag() == 'n' &&
        static_cast<TPDFNumeric*>(size)->Value() == static_cast<double>(number) + 1)
      SetTrailerSize(number);
  } else {
    // Else the number stays, standing for nothing.
    entry->Object = nullptr;
  }
  Store->FreeIndirect(obj);
}

bool TPDFIndObj::LocateStreamData(TPDFDictionary* dictionary, int64_t pos, std::string_view& data) {
  const std::string_view file = Document->FileData.View();
  const int64_t size = static_cast<int64_t>(file.size());
  int64_t q = pos - 1;  // 0-based, just after the dictionary
  if (q < 0 || size - q < 13) return false;
  // The "stream" keyword must come before any "endobj". Where either
  // follows the dictionary after white space alone it is the first of both;
  // only other bytes there need the keyword index of the whole file.
  int64_t next = q;
  while (next < size && IsBlank(file[static_cast<size_t>(next)])) ++next;
  int64_t keyword = -1;
  if (file.compare(static_cast<size_t>(next), 6, "stream") == 0) {
    keyword = next;
  } else if (file.compare(static_cast<size_t>(next), 6, "endobj") == 0) {
    return false;
  } else {
    keyword = FirstAtOrAfter(Document->KeywordPositions(kStream), q);
    const int64_t endObj = FirstAtOrAfter(Document->KeywordPositions(kEndObj), q);
    if (keyword < 0 || (endObj >= 0 && endObj < keyword)) return false;
  }
  // The end of an "endstream" is no stream keyword.
  if (keyword >= 3 && file.compare(static_cast<size_t>(keyword - 3), 3, "end") == 0) return false;
  q = keyword + 6;
  while (q < size && IsPadding(file[static_cast<size_t>(q)])) ++q;
  if (q < size && file[static_cast<size_t>(q)] == '\r') {
    ++q;
    if (q < size && file[static_cast<size_t>(q)] == '\n') ++q;
  } else if (q < size && file[static_cast<size_t>(q)] == '\n') {
    ++q;
  } else {
    return false;
  }

  TPDFObject* length = dictionary->FindValue("Length", false);
  if (length && length->KindTag() == 'I')
    length = Document->LookupIndirectObject(static_cast<TPDFIndRef*>(length)->RefObjectNumber());
  // Without a usable Length the data runs to the next "endstream", as for
  // a wrong one: other readers recover such streams, and dropping the data
  // would lose the page's content.
  // Dictionaries of the document structure are never streams: one whose
  // parse stopped at a misplaced "stream" keyword stays a dictionary.
  if (!length || length->KindTag() != 'n') {
    const std::string type = dictionary->TypeName();
    if (type == "Page" || type == "Pages" || type == "Catalog") return false;
  }
  const double value = length && length->KindTag() == 'n' ? static_cast<TPDFNumeric*>(length)->Value() : -1;

  if (std::isfinite(value) && value >= 0 && value <= static_cast<double>(size - q)) {
    const int64_t end = q + Round(value);
    int64_t e = end;
    if (e < size && file[static_cast<size_t>(e)] == '\n') {
      ++e;
    } else if (e < size && file[static_cast<size_t>(e)] == '\r') {
      ++e;
      if (e < size && file[static_cast<size_t>(e)] == '\n') ++e;
    }
    for (int n = 0; n < 50 && e < size && IsPadding(file[static_cast<size_t>(e)]); ++n) ++e;
    if (file.compare(static_cast<size_t>(std::min(e, size)), 9, "endstream") == 0 &&
        !EndsObjectWithin(file, q, end)) {
      data = file.substr(static_cast<size_t>(q), static_cast<size_t>(end - q));
      return true;
    }
  }
  // A wrong Length: the data runs to the next "endstream" before "endobj".
  // Without an "endstream" there it runs to the "endobj": a stream whose
  // end keyword is missing or damaged keeps its data, as other readers
  // recover it.
  const int64_t firstEndStream = FirstAtOrAfter(Document->KeywordPositions(kEndStream), q);
  const int64_t endObjAfter = FirstAtOrAfter(Document->KeywordPositions(kEndObj), q);
  int64_t dataEnd = firstEndStream;
  if (firstEndStream < 0 || (endObjAfter >= 0 && endObjAfter < firstEndStream)) dataEnd = endObjAfter;
  if (dataEnd < 0) {
    // Neither keyword follows: the file was cut short inside the data. The
    // data runs to the end of the file, or to the next object's header
    // where one follows, so that what can be read of it is still drawn.
    const int64_t header = NextObjectHeader(file, q);
    data = file.substr(static_cast<size_t>(q), static_cast<size_t>((header >= 0 ? header : size) - q));
    return true;
  }
  while (dataEnd > q && IsPadding(file[static_cast<size_t>(dataEnd - 1)])) --dataEnd;
  if (dataEnd != firstEndStream)  // up to "endobj": every line end before it goes
    while (dataEnd > q && IsBlank(file[static_cast<size_t>(dataEnd - 1)])) --dataEnd;
  if (dataEnd > q && file[static_cast<size_t>(dataEnd - 1)] == '\n') {
    --dataEnd;
    if (dataEnd > q && file[static_cast<size_t>(dataEnd - 1)] == '\r') --dataEnd;
  } else if (dataEnd > q && file[static_cast<size_t>(dataEnd - 1)] == '\r') {
    --dataEnd;
  }
  data = file.substr(static_cast<size_t>(q), static_cast<size_t>(dataEnd - q));
  return true;
}

TPDFObject* TPDFDocument::ParseFileObject(int64_t start, int64_t spanEnd, int64_t& consumed, TPDFStructure* Into) {
  TPDFStructure* store = Into != nullptr ? Into : Store.get();
  const int64_t size = static_cast<int64_t>(FileData.size());
  const int64_t budget = PDFParseBudgetFactor * size + PDFParseBudgetExtra;
  if (parseSpent_ < budget) {
    // The parser may look as far as the end of the file, whatever it takes.
    parseSpent_ += size - start + 1;
    return store->ParseObject(FileData, consumed, start);
  }
  // The budget is spent: only the object's own bytes (up to the next known
  // offset, at least PDFMinParseWindow) are read.
  const int64_t from = std::max<int64_t>(start - 1, 0);
  const int64_t end = std::min(size, std::max(spanEnd, from + PDFMinParseWindow));
  if (from >= end) {
    consumed = 0;
    return store->NewNull();
  }
  const std::string_view window = FileData.View().substr(static_cast<size_t>(from), static_cast<size_t>(end - from));
  return store->ParseObject(window, consumed, 1);
}

const std::vector<int64_t>& TPDFDocument::KeywordPositions(int32_t which) {
  std::vector<int64_t>& positions = keywordPositions_[which];
  if (!keywordsIndexed_[which]) {
    keywordsIndexed_[which] = true;
    const std::string keyword = kKeywords[which];
    for (size_t at = FileData.find(keyword); at != std::string::npos; at = FileData.find(keyword, at + 1))
      positions.push_back(static_cast<int64_t>(at));
  }
  return positions;
}

void TPDFDocument::FillObjectIndex(size_t count) {
  // Room for objects added later, as the list has.
  IndexNumbers.reserve(count + count / 4 + 64);
  IndexPositions.reserve(count + count / 4 + 64);
  IndexNumbers.resize(count);
  IndexPositions.resize(count);
  for (size_t i = 0; i < count; ++i) {
    IndexNumbers[i] = IndObjs.NumberAt(i);
    IndexPositions[i] = static_cast<int32_t>(i);
  }
}

void TPDFDocument::SpellOutObjectIndex() {
  if (!indexInListOrder_) return;
  indexInListOrder_ = false;
  FillObjectIndex(orderedObjects_);
}

void TPDFDocument::RebuildObjectIndex() {
  const size_t count = IndObjs.size();
  IndexNumbers.clear();
  IndexPositions.clear();
  // Numbers in order already (as a table lists them) would not move: the
  // list is its own index.
  bool inOrder = true;
  for (size_t i = 1; i < count && inOrder; ++i) inOrder = IndObjs.NumberAt(i - 1) <= IndObjs.NumberAt(i);
  indexInListOrder_ = inOrder;
  orderedObjects_ = inOrder ? count : 0;
  if (inOrder) return;
  FillObjectIndex(count);
  // Shell sort with the gap sequence n/2, then gap / 2.2 rounded; entries of
  // one number keep the order it leaves them in.
  for (size_t gap = count / 2; gap > 0; gap = static_cast<size_t>(Round(static_cast<double>(gap) / 2.2))) {
    for (size_t i = gap; i < count; ++i) {
      const int32_t number = IndexNumbers[i];
      const int32_t position = IndexPositions[i];
      size_t j = i;
      while (j >= gap && IndexNumbers[j - gap] > number) {
        IndexNumbers[j] = IndexNumbers[j - gap];
        IndexPositions[j] = IndexPositions[j - gap];
        j -= gap;
      }
      IndexNumbers[j] = number;
      IndexPositions[j] = position;
    }
  }
}

TPDFIndObj* TPDFDocument::FindIndObj(int32_t objectNumber) const {
  if (indexInListOrder_) {
    // The first entry of the number, as the index gives it.
    size_t low = 0, high = std::min(orderedObjects_, IndObjs.size());
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (IndObjs.NumberAt(middle) < objectNumber)
        low = middle + 1;
      else
        high = middle;
    }
    if (low >= std::min(orderedObjects_, IndObjs.size()) || IndObjs.NumberAt(low) != objectNumber) return nullptr;
    return IndObjs.At(low);
  }
  size_t low = 0, high = IndexNumbers.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (IndexNumbers[middle] < objectNumber)
      low = middle + 1;
    else
      high = middle;
  }
  if (low >= IndexNumbers.size() || IndexNumbers[low] != objectNumber) return nullptr;
  const size_t position = static_cast<size_t>(IndexPositions[low]);
  return position < IndObjs.size() ? IndObjs.At(position) : nullptr;
}

TPDFObject* TPDFDocument::LookupIndirectObject(int32_t objectNumber) {
  TPDFIndObj* entry = FindIndObj(objectNumber);
  // A number the table does not list (and did not free) may still be in
  // the file: a damaged entry, or one left out. The raw scan finds it.
  if (!entry && !Rebuilt && !FileData.empty() && objectNumber > 0 &&
      !SeenObjects.Contains(static_cast<uint32_t>(objectNumber))) {
    int32_t generation = 0;
    const int64_t offset = ScannedOffsetOf(objectNumber, generation);
    if (offset > 0) {
      SeenObjects.Add(static_cast<uint32_t>(objectNumber));
      auto added = std::make_unique<TPDFIndObj>(this);
      added->ObjectNumber = objectNumber;
      added->Generation = generation;
      added->Offset = offset;
      added->Length = static_cast<int64_t>(FileData.size()) - offset;
      added->ParseMode = ParseMode;
      entry = added.get();
      SpellOutObjectIndex();
      IndObjs.push_back(std::move(added));
      if (IndexNumbers.size() + 1 == IndObjs.size()) {
        const auto at = std::upper_bound(IndexNumbers.begin(), IndexNumbers.end(), objectNumber);
        const auto index = at - IndexNumbers.begin();
        IndexNumbers.insert(at, objectNumber);
        IndexPositions.insert(IndexPositions.begin() + index, static_cast<int32_t>(IndObjs.size() - 1));
      } else {
        RebuildObjectIndex();
      }
    }
  }
  return entry ? entry->GetObject() : nullptr;
}

void TPDFDocument::AddScannedObjects() {
  if (!scanned_ || Rebuilt) return;
  std::vector<int32_t> numbers;
  for (const auto& [number, place] : scannedObjects_)
    if (!SeenObjects.Contains(static_cast<uint32_t>(number))) numbers.push_back(number);
  std::sort(numbers.begin(), numbers.end());
  for (int32_t number : numbers) LookupIndirectObject(number);
}

int64_t TPDFDocument::ScannedOffsetOf(int32_t objectNumber, int32_t& generation) {
  if (!scanned_) {
    scanned_ = true;
    TPointerStream stream(FileData.data(), static_cast<int64_t>(FileData.size()));
    TOPLRawAnalyser analyser;
    analyser.Scan(stream);
    for (int32_t i = 0; i < analyser.ObjectCount; ++i) {
      if (analyser.ObjectNumberAt(i) <= 0 || analyser.GenerationAt(i) < 0) continue;
      // The last header of a number is its newest version.
      scannedObjects_[analyser.ObjectNumberAt(i)] = {analyser.OffsetAt(i), analyser.GenerationAt(i)};
      scannedHighest_ = std::max(scannedHighest_, analyser.ObjectNumberAt(i));
    }
    scannedHighestReference_ = std::max(scannedHighestReference_, analyser.HighestReference);
  }
  auto found = scannedObjects_.find(objectNumber);
  if (found == scannedObjects_.end()) return 0;
  generation = found->second.second;
  return found->second.first;
}

TPDFObjectStream::TPDFObjectStream() : HeaderStore(std::make_unique<TPDFStructure>()) {}

TPDFObjectStream::~TPDFObjectStream() = default;

TPDFObjectStream* TPDFDocument::ObjectStreamOf(int32_t streamNumber) {
  TPDFIndObj* holder = FindIndObj(streamNumber);
  if (!holder) return nullptr;
  TPDFObject* obj = holder->GetObject();
  if (!obj || obj->KindTag() != 'S') return nullptr;
  auto* stream = static_cast<TPDFStream*>(obj);
  // The cross-reference data names this stream as an object stream: with a
  // wrong type but the entries of one (N and First) it is read as one, as
  // other readers do.
  TPDFDictionary* dict = stream->Dictionary();
  if (!dict) return nullptr;
  if (dict->TypeName() != "ObjStm") {
    TPDFObject* n = dict->FindValue("N", true);
    TPDFObject* first = dict->FindValue("First", true);
    if (!n || n->KindTag() != 'n' || !first || first->KindTag() != 'n') return nullptr;
  }

  auto* objects = static_cast<TPDFObjectStream*>(stream->Attached());
  if (!objects) {
    if (ObjectStreams.size() >= kKeptObjectStreams) ForgetObjectStream();
    auto holderData = std::make_unique<TPDFObjectStream>();
    holderData->StreamNumber = streamNumber;
    holderData->First = stream->Dictionary()->IntegerValue("First", 0);
    holderData->N = stream->Dictionary()->IntegerValue("N", 0);
    stream->DecodeUsing(holderData->Data, [this](TPDFIndRef* ref) -> TPDFObject* {
      return LookupIndirectObject(ref->RefObjectNumber());
    });
    const size_t headerLength = static_cast<size_t>(std::max(0, holderData->First));
    TPDFObject* header = holderData->HeaderStore->ParseText("[ " + holderData->Data.substr(0, headerLength) + " ]");
    if (header && header->KindTag() == 'A') holderData->Header = static_cast<TPDFArray*>(header);
    objects = holderData.get();
    stream->SetAttached(objects);
    ObjectStreams.push_back(std::move(holderData));
  }
  objects->LastUse = ++objectStreamUses_;
  return objects;
}

void TPDFDocument::ForgetObjectStream() {
  auto oldest = std::min_element(ObjectStreams.begin(), ObjectStreams.end(),
                                 [](const auto& a, const auto& b) { return a->LastUse < b->LastUse; });
  if (oldest == ObjectStreams.end()) return;
  TPDFObjectStream* objects = oldest->get();
  // Its stream decodes it again when one of its objects is next asked for;
  // the stream object itself is read again then too.
  TPDFIndObj* holder = FindIndObj(objects->StreamNumber);
  if (holder != nullptr && holder->Loaded && holder->Object != nullptr && holder->Object->KindTag() == 'S') {
    auto* stream = static_cast<TPDFStream*>(holder->Object);
    if (stream->Attached() == objects) {
      stream->SetAttached(nullptr);
      ForgetObject(objects->StreamNumber, 0);
    }
  }
  ObjectStreams.erase(oldest);
}

std::string TPDFDocument::GetObjectText(TPDFIndObj* indObj) {
  const std::string head = IntegerToText(indObj->ObjectNumber) + " " + IntegerToText(indObj->Generation) + " obj\r";
  std::string text = head + "null\rendobj";
  if (!indObj->Compressed) {
    if (indObj->Offset > 0 && indObj->Offset < static_cast<int64_t>(FileData.size()) && indObj->Length > 0)
      text = FileData.substr(static_cast<size_t>(indObj->Offset), static_cast<size_t>(indObj->Length));
    return text;
  }
  TPDFObjectStream* objects = ObjectStreamOf(indObj->StreamNumber);
  if (!objects) return text;

  const int64_t index = indObj->StreamIndex;
  const int64_t n = objects->N;
  if (objects->First <= 0 || n <= 0 || index < 0 || index >= n || !objects->Header ||
      objects->Header->Count() < 2 * n)
    return text;
  TPDFObject* number = objects->Header->ItemAt(static_cast<int32_t>(2 * index));
  TPDFObject* startItem = objects->Header->ItemAt(static_cast<int32_t>(2 * index + 1));
  if (!number || number->KindTag() != 'n' || static_cast<TPDFNumeric*>(number)->AsInteger() != indObj->ObjectNumber ||
      !startItem || startItem->KindTag() != 'n')
    return text;
  const int64_t dataSize = static_cast<int64_t>(objects->Data.size());
  const int64_t start = static_cast<TPDFNumeric*>(startItem)->AsInteger();
  int64_t end = dataSize;
  if (index + 1 < n) {
    TPDFObject* next = objects->Header->ItemAt(static_cast<int32_t>(2 * index + 3));
    if (next && next->KindTag() == 'n') end = static_cast<TPDFNumeric*>(next)->AsInteger();
  }
  const int64_t from = static_cast<int64_t>(objects->First) + start;
  if (from < 0 || from > dataSize || end <= start) return head;
  return head + objects->Data.substr(static_cast<size_t>(from), static_cast<size_t>(end - start));
}

TPDFIndObj* TPDFDocument::AddIndirectObject(TPDFObject* obj, bool reindex) {
  TPDFObject* size = Trailer->FindValue("Size", false);
  if (!size || size->KindTag() != 'n') Trailer->SetValue("Size", Store->NewNumeric(1));
  // With the index in step with the list its last number is the highest;
  // scanning and re-sorting for every new object would make adding many
  // objects quadratic.
  const bool ordered = IndexInStepWithListOrder();
  if (!ordered) SpellOutObjectIndex();
  const bool indexed =
      ordered || (IndexNumbers.size() == IndObjs.size() && IndexPositions.size() == IndObjs.size());
  int32_t highest = 0;
  if (ordered && !IndObjs.empty())
    highest = std::max(0, IndObjs.NumberAt(IndObjs.size() - 1));
  else if (indexed && !IndexNumbers.empty())
    highest = std::max(0, IndexNumbers.back());
  else
    for (const auto& entry : IndObjs) highest = std::max(highest, entry->ObjectNumber);
  // A damaged table may leave out objects that the file holds and that a
  // later lookup finds by the raw scan, and references may name numbers
  // below the file's Size that no object has: a new object must be found by
  // none of them. So the numbers the scan found count too, and those below
  // the Size as far as it is plausible: not far above the objects, or no
  // more objects than the file has room for. Nor may a new object take the
  // number of one that the file refers to but lacks (a damaged file): the
  // reference would find the new object instead of nothing. Where the
  // file was scanned, the numbers its references name count as well.
  highest = std::max({highest, scannedHighest_, scannedHighestReference_});
  size = Trailer->FindValue("Size", false);
  if (size && size->KindTag() == 'n') {
    const double count = static_cast<TPDFNumeric*>(size)->Value();
    const double plausible = std::max(2.0 * static_cast<double>(highest) + 1024.0,
                                      static_cast<double>(FileData.size()) / kSmallestObjectBytes);
    if (count - 1 > static_cast<double>(highest) && count <= plausible &&
        count <= static_cast<double>(std::numeric_limits<int32_t>::max()))
      highest = static_cast<int32_t>(count) - 1;
  }
  const int32_t number = CheckedAdd(highest, int32_t{1});
  auto entry = std::make_unique<TPDFIndObj>(this);
  entry->ObjectNumber = number;
  entry->Generation = 0;
  entry->Object = obj;
  if (obj) obj->SetIndirect(number, 0);
  entry->Loaded = true;
  entry->Decrypted = true;
  TPDFIndObj* result = entry.get();
  IndObjs.push_back(std::move(entry));
  if (reindex) {
    if (ordered) {
      // Above every other number: the list stays in order.
      ++orderedObjects_;
    } else if (indexed) {
      // The new number is above every other: it goes at the end.
      IndexNumbers.push_back(number);
      IndexPositions.push_back(static_cast<int32_t>(IndObjs.size() - 1));
    } else {
      RebuildObjectIndex();
    }
  }
  SetTrailerSize(static_cast<int64_t>(number) + 1);
  return result;
}

void TPDFDocument::SetTrailerSize(int64_t size) {
  // The number in place where the trailer alone holds it: a new number
  // for every new object would stay in the store for the document's life.
  TPDFObject* held = Trailer->FindValue("Size", false);
  if (held != nullptr && held->KindTag() == 'n' && held->Holders() <= 1)
    static_cast<TPDFNumeric*>(held)->SetValue(static_cast<double>(size));
  else
    Trailer->SetValue("Size", Store->NewNumeric(static_cast<double>(size)));
}

TPDFIndRef* TPDFDocument::MakeIndirect(TPDFObject* obj) {
  TPDFIndObj* entry = AddIndirectObject(obj, true);
  return Store->NewIndRef(entry->ObjectNumber, entry->Generation);
}

void TPDFDocument::RegisterNewObject(TPDFObject* obj, int32_t& objectNumber, int32_t& generation) {
  TPDFIndObj* entry = AddIndirectObject(obj, true);
  objectNumber = entry->ObjectNumber;
  generation = entry->Generation;
}
