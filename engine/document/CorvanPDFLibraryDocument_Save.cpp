// A new one-page document, and the whole document written as a new file with
// one classic cross-reference table.
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <unordered_set>

#include "Classes.h"
#include "CorvanPDFLibraryDigest.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryXMP.h"
#include "Files.h"
#include "Rtl.h"
#include "SysTime.h"

namespace {

// The current date and time as the run-time writes a float in general form.
std::string NowText() {
  char text[64];
  std::snprintf(text, sizeof text, "%.15G", Now());
  return text;
}

// A classic table lists every number from 0 to the highest; higher numbers
// than PDF allows are refused rather than written as millions of lines.
constexpr int32_t kMaxSavedObjectNumber = 8388607;

// A row of the table written: free unless an object was written for the
// number, so that every entry in use points at its object.
struct TTableEntry {
  int64_t Offset = 0;
  int32_t Generation = 0;
  bool InUse = false;
};

// Page-tree nodes deeper than this are not followed when the tree is
// mended for saving.
constexpr int32_t kMaxPageTreeDepth = 1024;

bool IsStream(TPDFObject* obj) { return obj && obj->KindTag() == 'S'; }

// Whether a page-tree dictionary is an intermediate node: its type says so,
// or it has no type of a page and holds a Kids array.
bool IsPagesNode(TPDFDictionary* dict) {
  const std::string type = dict->TypeName();
  if (type == "Pages") return true;
  if (type == "Page") return false;
  TPDFObject* kids = dict->FindValue("Kids", true);
  return kids && kids->KindTag() == 'A';
}

}  // namespace

void TPDFDocument::MendPageForSave(TPDFDictionary* page) {
  if (page->TypeName() != "Page") page->SetValue("Type", Store->NewName("Page"));
  // Content that is neither a stream nor an array of streams shows nothing:
  // it is left out rather than written as a page other readers reject.
  TPDFObject* contents = page->FindValue("Contents", true);
  if (!contents || IsStream(contents)) return;
  if (contents->KindTag() != 'A') {
    page->RemoveKey("Contents");
    return;
  }
  auto* array = static_cast<TPDFArray*>(contents);
  for (int32_t i = array->Count(); i-- > 0;) {
    TPDFObject* item = array->ItemAt(i);
    TPDFObject* stream = item && item->KindTag() == 'I' ? static_cast<TPDFIndRef*>(item)->Resolve() : item;
    if (!IsStream(stream)) array->Delete(i);
  }
}

int64_t TPDFDocument::MendPagesNodeForSave(TPDFDictionary* node, std::unordered_set<TPDFDictionary*>& nodes,
                                           int32_t depth) {
  if (node->TypeName() != "Pages") node->SetValue("Type", Store->NewName("Pages"));
  TPDFObject* kidsValue = node->FindValue("Kids", true);
  TPDFArray* kids = nullptr;
  if (kidsValue && kidsValue->KindTag() == 'A') {
    kids = static_cast<TPDFArray*>(kidsValue);
  } else {
    // A single kid given without its array (a damaged bracket) is put
    // into one.
    TPDFObject* single = node->FindValue("Kids", false);
    kids = Store->NewArray();
    if (single && single->KindTag() == 'I' && kidsValue && kidsValue->KindTag() == 'D')
      kids->Add(Store->NewIndRef(static_cast<TPDFIndRef*>(single)->RefObjectNumber(),
                                 static_cast<TPDFIndRef*>(single)->RefGeneration()));
    node->SetValue("Kids", kids);
  }
  int64_t pages = 0;
  for (int32_t i = 0; i < kids->Count(); ++i) {
    TPDFObject* item = kids->ItemAt(i);
    if (!item || item->KindTag() != 'I') {
      if (item && item->KindTag() == 'D' && !IsPagesNode(static_cast<TPDFDictionary*>(item))) {
        MendPageForSave(static_cast<TPDFDictionary*>(item));
        ++pages;
      } else {
        kids->Delete(i--);
      }
      continue;
    }
    TPDFObject* kid = static_cast<TPDFIndRef*>(item)->Resolve();
    if (!kid || kid->KindTag() != 'D') {
      // A kid that is no dictionary becomes a blank page, as the page
      // lookup repairs it, so that the pages after it keep their numbers.
      TPDFDictionary* blank = Store->NewDictionary();
      blank->SetValue("Type", Store->NewName("Page"));
      if (node->IsIndirect()) blank->SetValue("Parent", Store->NewIndRef(node->ObjectNumber(), node->Generation()));
      blank->SetValue("Resources", Store->NewDictionary());
      blank->SetValue("MediaBox", Store->NewIntegerArray({0, 0, 612, 792}));
      kids->ReplaceItem(i, MakeIndirect(blank));
      ++pages;
      continue;
    }
    auto* dict = static_cast<TPDFDictionary*>(kid);
    if (!IsPagesNode(dict)) {
      MendPageForSave(dict);
      ++pages;
    } else if (depth < kMaxPageTreeDepth && nodes.insert(dict).second) {
      pages += MendPagesNodeForSave(dict, nodes, depth + 1);
    } else {
      // A node met before (a cycle, or a subtree hung in twice) or too deep.
      kids->Delete(i--);
    }
  }
  // A count is what readers take the page count from, even where the tree
  // holds another number of pages; it is kept unless no file of this many
  // objects could hold that many pages (readers refuse such a count).
  TPDFObject* count = node->FindValue("Count", true);
  const double value = count && count->KindTag() == 'n' ? static_cast<TPDFNumeric*>(count)->Value() : -1;
  if (!(value >= 0 && value <= static_cast<double>(IndObjs.size()) && value == std::floor(value)) &&
      value != static_cast<double>(pages))
    node->SetValue("Count", Store->NewNumeric(static_cast<double>(pages)));
  return pages;
}

void TPDFDocument::MendStructureForSave() {
  // The page tree as other readers require it: every node typed, every
  // count the number of pages below it, every kid a dictionary.
  if (PagesRoot && IsPagesNode(PagesRoot)) {
    std::unordered_set<TPDFDictionary*> nodes{PagesRoot};
    MendPagesNodeForSave(PagesRoot, nodes, 0);
  }
  // Generations run from 0 to 65535; an object read with another is
  // written with 0, the number every lookup here finds it by.
  for (const auto& entry : IndObjs) {
    if (entry->Generation >= 0 && entry->Generation <= 65535) continue;
    TPDFObject* obj = entry->GetObject();
    entry->Generation = 0;
    if (obj) obj->SetIndirect(entry->ObjectNumber, 0);
  }
  // An information entry that is no dictionary carries no information.
  if (Trailer->FindValue("Info", false)) {
    TPDFObject* info = Trailer->FindValue("Info", true);
    if (!info || info->KindTag() != 'D') Trailer->RemoveKey("Info");
  }
}

int32_t TPDFDocument::NewDocument() {
  Clear();
  Version = "1.4";
  TPDFDictionary* info = Store->NewDictionary();
  TPDFDictionary* catalog = Store->NewDictionary();
  TPDFDictionary* pages = Store->NewDictionary();
  TPDFDictionary* page = Store->NewDictionary();
  TPDFDictionary* resources = Store->NewDictionary();

  TPDFIndRef* pagesRef = MakeIndirect(pages);
  page->SetValue("Type", Store->NewName("Page"));
  page->SetValue("Parent", Store->NewIndRef(pagesRef->RefObjectNumber(), pagesRef->RefGeneration()));
  page->SetValue("MediaBox", Store->NewIntegerArray({0, 0, 612, 792}));
  page->SetValue("CropBox", Store->NewIntegerArray({0, 0, 612, 792}));
  TPDFArray* procSet = Store->NewArray();
  for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) procSet->Add(Store->NewName(name));
  resources->SetValue("ProcSet", procSet);
  page->SetValue("Resources", resources);

  pages->SetValue("Type", Store->NewName("Pages"));
  pages->SetValue("Count", Store->NewNumeric(1));
  TPDFArray* kids = Store->NewArray();
  kids->Add(MakeIndirect(page));
  pages->SetValue("Kids", kids);

  catalog->SetValue("Type", Store->NewName("Catalog"));
  catalog->SetValue("Pages", pagesRef);

  const std::string now = NowText();
  TMD5Context context;
  TMD5Digest digest;
  MD5Init(context);
  MD5Update(context, now.data(), static_cast<uint32_t>(now.size()));
  MD5Final(context, digest);
  TPDFString* id = Store->NewString(std::string(digest.begin(), digest.end()), true);
  TPDFArray* ids = Store->NewArray();
  ids->Add(id);
  ids->Add(id);

  Trailer->SetValue("Root", MakeIndirect(catalog));
  Trailer->SetValue("Info", MakeIndirect(info));
  Trailer->SetValue("ID", ids);
  SetUpPageTree(pages);
  return 1;
}

bool TPDFDocument::SaveToFile(const std::u16string& fileName) {
  // The document is written to a new file beside the file the name gives
  // (through symbolic links) and moved over it only when complete: a failed
  // save leaves the old file as it was (the document may well have been
  // loaded from it).
  try {
    TReplacingFileStream stream(fileName);
    if (!SaveToStream(stream)) return false;
    // What was written was read from the file opened, unless that file
    // changed meanwhile: then the copy is not the document, and the old
    // file stays.
    if (!FileData.Unchanged()) return false;
    // A file of several names is written in place: the bytes the document
    // reads must not change with it. The file to be written is the one
    // that the commit looked at, told before a byte of it changes.
    stream.OnWriteInPlace = [this](uint64_t device, uint64_t index) {
      const TOrvelPDFFileIdentity& read = FileData.Identity();
      if (FileData.Mapped() && read.Known && read.Index == index && read.Volume == static_cast<uint32_t>(device))
        FileData.Detach();
    };
    stream.Commit();
    // The file replaced, as the commit saw it: the document's own when it
    // is the file its name gave it or the file its bytes were read from.
    const auto replaced = [&](const TOrvelPDFFileIdentity& file) {
      return stream.Replaced() && file.Known && file.Index == stream.ReplacedIndex() &&
             file.Volume == static_cast<uint32_t>(stream.ReplacedDevice());
    };
    const bool own = FileIdentity.Known && (replaced(FileIdentity) || replaced(FileData.Identity()));
    if (own) {
      // The document's own save is no change of its file: the file the name
      // now gives is the document's, and its content what was written.
      FileData.Renew();
      HANDLE file = CreateFileW(fileName.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        const TOrvelPDFFileIdentity now = TOrvelPDFFileIdentity::OfHandle(file);
        if (now.Known && now.Index == stream.CommittedIndex() &&
            now.Volume == static_cast<uint32_t>(stream.CommittedDevice())) {
          const std::string digest = DigestOfFile(file);
          if (!digest.empty()) {
            FileIdentity = now;
            savedDigest_ = digest;
            savedSize_ = now.Size;
            refusedFile_ = TOrvelPDFFileIdentity();
          }
        }
        CloseHandle(file);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPDFDocument::SaveToStream(TStream& stream) {
  const int32_t selected = PageTree ? PageTree->SelectedPageNumber() : 0;
  bool result = true;
  try {
    // A packet that could not be read is left as it is in the file, and an
    // empty serialisation is never stored.
    if (Metadata && !Metadata->Invalid() && !Metadata->Unavailable()) {
      const std::string packet = Metadata->SaveToString();
      if (!packet.empty()) SetMetadataText(packet);
    }
    for (const auto& font : Fonts) font->UpdateFontObjects();
    MendStructureForSave();

    // A header without a version read (or with none at all) is written as
    // the version this engine writes, so that the copy has a valid header.
    const size_t dot = Version.find('.');
    const bool versionValid = dot != std::string::npos && dot > 0 && dot + 1 < Version.size() &&
                              Version.find_first_not_of("0123456789.") == std::string::npos &&
                              Version.find('.', dot + 1) == std::string::npos;
    stream.WriteString("%PDF-" + (versionValid ? Version : std::string("1.4")) + "\n");
    stream.WriteString(std::string("%\xE2\xE3\xCF\xD3\n"));

    // Objects the raw scan found beside the table (looked up one by one as
    // references reached them) are all written, not only those reached.
    AddScannedObjects();

    int32_t highest = 0;
    std::set<int32_t> objectStreams;
    for (const auto& entry : IndObjs) {
      highest = std::max(highest, entry->ObjectNumber);
      if (entry->Compressed) objectStreams.insert(entry->StreamNumber);
    }
    if (highest > kMaxSavedObjectNumber) throw EWriteError("Object number too large to save");
    std::vector<TTableEntry> table(static_cast<size_t>(highest) + 1);
    table[0] = {0, 65535, false};

    const bool encrypted = EncryptionStatus() == 1;
    if (IndexNumbers.size() != IndObjs.size()) RebuildObjectIndex();
    for (size_t i = 0; i < IndObjs.size(); ++i) {
      TPDFIndObj* entry = IndObjs[i].get();
      // Number 0 heads the free list: an object a damaged file gives that
      // number cannot be written.
      if (entry->ObjectNumber <= 0) continue;
      if (objectStreams.count(entry->ObjectNumber)) continue;
      // A number a damaged file defines twice is written once, as the object
      // that references to it find; the table could point at only one.
      if (FindIndObj(entry->ObjectNumber) != entry) continue;
      std::string text;
      if (encrypted) {
        entry->GetObject();
        if (entry->ObjectNumber == Encryption.EncryptObjectNumber) {
          text = entry->Serialize();
        } else {
          entry->Encrypt();
          try {
            text = entry->Serialize();
          } catch (...) {
            entry->Decrypt();
            throw;
          }
          entry->Decrypt();
        }
      } else {
        text = entry->Serialize();
      }
      TTableEntry& row = table[static_cast<size_t>(entry->ObjectNumber)];
      if (text.empty()) continue;  // nothing written: the number stays free
      if (text.back() != '\n' && text.back() != '\r') text += '\n';
      row.Offset = stream.Position();
      row.Generation = std::max(entry->Generation, 0);
      row.InUse = true;
      stream.WriteString(text);
    }

    const int64_t xref = stream.Position();
    std::string section = "xref\n0 " + std::to_string(table.size()) + "\n";
    IndObjs.MakeAll();
    XRefEntries.clear();
    for (size_t number = 0; number < table.size(); ++number) {
      const TTableEntry& row = table[number];
      const uint32_t low = row.Offset < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(row.Offset));
      char line[32];
      std::snprintf(line, sizeof line, "%010u %05d %c \n", low, row.Generation % 100000, row.InUse ? 'n' : 'f');
      section += line;
      TPDFXRefEntry written;
      written.ObjectNumber = static_cast<int32_t>(number);
      written.Generation = row.Generation;
      written.Offset = row.Offset;
      written.InUse = row.InUse ? 1 : 0;
      XRefEntries.push_back(written);
    }
    XRefCount = static_cast<int32_t>(XRefEntries.size());
    stream.WriteString(section);

    // The file written has one section: nothing may point at another.
    Trailer->RemoveKey("XRefStm");
    Trailer->RemoveKey("Prev");
    // The table just written decides the size, whatever the file read said.
    TPDFObject* size = Trailer->FindValue("Size", false);
    if (!size || size->KindTag() != 'n' || static_cast<TPDFNumeric*>(size)->Value() != static_cast<double>(table.size()))
      Trailer->SetValue("Size", Store->NewNumeric(static_cast<double>(table.size())));
    std::string trailer;
    Trailer->WriteToString(trailer);
    stream.WriteString("trailer\n" + trailer);
    if (trailer.empty() || trailer.back() != '\n') stream.WriteString("\n");
    stream.WriteString("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
  } catch (const std::exception&) {
    result = false;
  }
  if (PageTree && selected > 0) PageTree->SelectPage(selected);
  return result;
}
