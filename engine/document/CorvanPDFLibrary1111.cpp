#include "CorvanPDFLibrary1111.h"

#include <algorithm>

#include "Classes.h"
#include "ComInit.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryText.h"
#include "Printers.h"

const char16_t* const kOrvelProductText = u"Corvan Orvel PDF Library 11.11 (https://corvan.example/orvel)";
const char* const kOrvelDefaultPrintTitle = "Orvel PDF Library Document";

namespace {

// Open mode for reading with writing by others denied.
constexpr uint16_t kReadDenyWrite = 0x20;
// Handle bits: the marker and the list position.
constexpr int32_t kHandleIndexMask = 0x7FFFFFF;

// The tail of a normalised date after "D:" and the year.
const std::u16string kDateTemplate = u"0101000000-00'00'";
constexpr size_t kNormalisedDateLength = 23;

std::u16string NormaliseDate(std::u16string date, bool& ok) {
  if (date.compare(0, 2, u"D:") != 0) date.insert(0, u"D:");
  const size_t length = date.size();
  if (length > 5 && length < kNormalisedDateLength) date += kDateTemplate.substr(length - 6);
  ok = date.size() == kNormalisedDateLength;
  return ok ? date : std::u16string();
}

}  // namespace

TOrvelPDF::TOrvelPDF() {
  // Every process that writes through the engine: a write beyond the
  // file-size limit fails and is cleaned up rather than ending the process.
  IgnoreFileSizeSignal();
  InitGDIPlusSettings(renderingSettings_);
  const HRESULT hr = CoInitialize(nullptr);
  comInitialised_ = hr == S_OK || hr == S_FALSE;

  auto document = std::make_unique<TPDFDocument>();
  document->ParseMode = documentParseMode_;
  document->NewDocument();
  document->SetInfoText("Producer", kOrvelProductText);
  document->SetInfoText("Creator", kOrvelProductText);
  const std::u16string now = AsciiToWide(CurrentPDFDateString());
  document->SetInfoText("CreationDate", now);
  document->SetInfoText("ModDate", now);
  TPDFDocument* created = document.get();
  documents_.push_back(std::move(document));
  ViewOf(created);
  selectedDocument_ = created;
  SelectDocumentHandle(HandleOf(created, true, nullptr));
  SetCurrentPage(1);
}

TOrvelPDF::~TOrvelPDF() {
  try {
    currentFont_ = nullptr;
    documents_.clear();
  } catch (...) {
    // Freeing a document is not allowed to stop the rest of the clean-up.
  }
  handles_.clear();
  ownPrinter_.reset();
  if (comInitialised_) CoUninitialize();
}

// ---------------------------------------------------------------------------
// Handles.

int32_t TOrvelPDF::HandleOf(const void* object, bool isDocument, const TPDFDocument* owner) {
  if (object == nullptr) return 0;
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i].Object == object) return static_cast<int32_t>(i) + kOrvelHandleBase;
  // The position must stay inside the handle's index bits.
  if (handles_.size() > static_cast<size_t>(kHandleIndexMask)) throw EListError("Handle list full");
  handles_.push_back(THandleEntry{object, isDocument, owner, false});
  return static_cast<int32_t>(handles_.size() - 1) + kOrvelHandleBase;
}

int32_t TOrvelPDF::HandleOfObject(TPDFDocument* document) {
  const int32_t handle = HandleOf(document, true, nullptr);
  if (handle != 0) handles_[static_cast<size_t>(handle & kHandleIndexMask)].HandedOut = true;
  return handle;
}

int32_t TOrvelPDF::HandleOfObject(TPDFFont* font) {
  // The handle remembers the font's document, so that it goes with it.
  const TPDFDocument* owner = nullptr;
  for (const std::unique_ptr<TPDFDocument>& d : documents_)
    if (d->OwnsFont(font)) owner = d.get();
  return HandleOf(font, false, owner);
}

const void* TOrvelPDF::ObjectFromHandle(int32_t handle) const {
  if ((handle & kOrvelHandleBase) != kOrvelHandleBase) return nullptr;
  const size_t index = static_cast<size_t>(handle & kHandleIndexMask);
  return index < handles_.size() ? handles_[index].Object : nullptr;
}

TPDFDocument* TOrvelPDF::DocumentFromHandle(int32_t handle) const {
  const void* object = ObjectFromHandle(handle);
  if (object == nullptr || !handles_[static_cast<size_t>(handle & kHandleIndexMask)].IsDocument) return nullptr;
  return static_cast<TPDFDocument*>(const_cast<void*>(object));
}

TPDFFont* TOrvelPDF::FontFromHandle(int32_t handle) const {
  const void* object = ObjectFromHandle(handle);
  if (object == nullptr || handles_[static_cast<size_t>(handle & kHandleIndexMask)].IsDocument) return nullptr;
  return static_cast<TPDFFont*>(const_cast<void*>(object));
}

// ---------------------------------------------------------------------------
// Documents.

TOrvelPDF::TDocumentView& TOrvelPDF::ViewOf(TPDFDocument* document) {
  for (TDocumentView& view : views_)
    if (view.Document == document) return view;
  TDocumentView view;
  view.Document = document;
  views_.push_back(view);
  return views_.back();
}

TOrvelPDF::TDocumentView& TOrvelPDF::View() { return ViewOf(selectedDocument_); }

TPDFPageTree& TOrvelPDF::Tree() { return *selectedDocument_->PageTree; }

void TOrvelPDF::AddDocument(std::unique_ptr<TPDFDocument> document) {
  TPDFDocument* replaced = selectedDocument_;
  TPDFDocument* added = document.get();
  // A read of the document that finds its file changed reports it, in
  // whichever call the read happens.
  added->OnFileChanged = [this] { lastError_ = kOrvelErrorFileChanged; };
  documents_.push_back(std::move(document));
  ViewOf(added);
  SelectDocumentHandle(HandleOf(added, true, nullptr));
  // The default document stays; an opened one goes once it is replaced,
  // unless the caller holds its handle.
  if (replaced == documents_.front().get()) return;
  for (const THandleEntry& entry : handles_)
    if (entry.Object == replaced && entry.HandedOut) return;
  ReleaseDocument(replaced);
}

void TOrvelPDF::ReleaseDocument(TPDFDocument* document) {
  for (THandleEntry& entry : handles_)
    if (entry.Object == document || entry.Owner == document) entry = THandleEntry();
  views_.erase(std::remove_if(views_.begin(), views_.end(),
                              [document](const TDocumentView& v) { return v.Document == document; }),
               views_.end());
  if (currentFont_ != nullptr && document->OwnsFont(currentFont_)) currentFont_ = nullptr;
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                  [document](const std::unique_ptr<TPDFDocument>& d) { return d.get() == document; }),
                   documents_.end());
}

int32_t TOrvelPDF::SelectDocumentHandle(int32_t handle) {
  TPDFDocument* document = DocumentFromHandle(handle);
  if (document == nullptr) return 0;
  const bool listed = std::any_of(documents_.begin(), documents_.end(),
                                  [document](const std::unique_ptr<TPDFDocument>& d) { return d.get() == document; });
  if (!listed) return 0;
  selectedDocument_ = document;
  currentFont_ = document->FontByIndex(0);
  return 1;
}

int32_t TOrvelPDF::OpenDocumentFile(const std::u16string& fileName, const std::u16string& password) {
  lastError_ = 0;
  if (!WideFileExists(fileName)) {
    lastError_ = kOrvelErrorFile;
    return 0;
  }
  std::unique_ptr<TStream> file;
  try {
    file = OpenWideFileStream(fileName, kReadDenyWrite);
  } catch (const std::exception&) {
    // A file that exists but cannot be opened cannot be read either.
    lastError_ = kOrvelErrorFile;
    return 0;
  }
  int32_t result = 0;
  try {
    result = OpenDocumentStream(*file, password);
  } catch (const std::exception&) {
    lastError_ = kOrvelErrorFile;
    result = 0;
  }
  try {
    file.reset();
  } catch (...) {
    // A failing close changes nothing: the document reads the file through
    // its own view of it (a mapping, or the bytes of a small file), which
    // outlives this stream.
  }
  if (result == 1) {
    selectedDocument_->FileName = fileName;
    selectedDocument_->FileIdentity = selectedDocument_->FileData.Identity();
  }
  return result;
}

int32_t TOrvelPDF::OpenDocumentStream(TStream& stream, const std::u16string& password) {
  lastError_ = 0;
  try {
    auto document = std::make_unique<TPDFDocument>();
    document->ParseMode = documentParseMode_;
    const int32_t loaded = document->LoadFromStream(stream, password);
    if (loaded != 0) {
      lastError_ = loaded == 1 ? kOrvelErrorPassword : kOrvelErrorFile;
      return 0;
    }
    AddDocument(std::move(document));
  } catch (const std::exception&) {
    lastError_ = kOrvelErrorFile;
    return 0;
  }
  return 1;
}

int32_t TOrvelPDF::SaveDocumentFile(const std::u16string& fileName) {
  lastError_ = 0;
  currentFont_ = nullptr;
  // A document whose file changed can no longer be written as it was
  // opened: its objects would be read from the other file.
  if (FileChanged()) return 0;
  bool saved = false;
  try {
    selectedDocument_->SetInfoText("ModDate", AsciiToWide(CurrentPDFDateString()));
    saved = selectedDocument_->SaveToFile(fileName);
  } catch (const std::exception&) {
    saved = false;
  }
  // A save that read a file changed meanwhile was not committed; a file
  // that could not be written is reported like one that cannot be opened.
  if (!saved && !FileChanged()) lastError_ = kOrvelErrorFile;
  return saved ? 1 : 0;
}

bool TOrvelPDF::FileChanged() {
  if (selectedDocument_->FileStillItsOwn()) return false;
  lastError_ = kOrvelErrorFileChanged;
  return true;
}

TPDFDocument* TOrvelPDF::DocumentOfFile(const std::u16string& fileName) const {
  if (fileName.empty()) return nullptr;
  if (selectedDocument_->FileName == fileName) return selectedDocument_;
  for (auto it = documents_.rbegin(); it != documents_.rend(); ++it)
    if ((*it)->FileName == fileName) return it->get();
  return nullptr;
}

std::u16string TOrvelPDF::GetDocumentInfoItem(int32_t item) {
  lastError_ = 0;
  static const char* const keys[] = {nullptr, "Author", "Title", "Subject", "Keywords",
                                     "Creator", "Producer", "CreationDate", "ModDate"};
  if (item == 0) return AsciiToWide(selectedDocument_->Version);
  if (item < 1 || item > 8) return std::u16string();
  std::u16string value = selectedDocument_->GetInfoText(keys[item]);
  if (item == 7 || item == 8) {
    bool ok = false;
    value = NormaliseDate(value, ok);
    if (!ok && lastError_ == 0) lastError_ = kOrvelErrorDate;
  }
  return value;
}

int32_t TOrvelPDF::GetEncryptionKind() { return selectedDocument_->EncryptionStatus() & 0x7F; }

int32_t TOrvelPDF::GetEncryptionKeyBits() { return selectedDocument_->EncryptionKeyBits(); }

int32_t TOrvelPDF::GetLinearizedFlag() {
  lastError_ = 0;
  return selectedDocument_->Linearized ? 1 : 0;
}

int32_t TOrvelPDF::QuerySecurityItem(int32_t item) {
  lastError_ = 0;
  TPDFDocument& document = *selectedDocument_;
  const int32_t status = document.EncryptionStatus();
  if (status == 0) {
    switch (item) {
      case 0:
      case 13: return 0;
      case 1:
      case 2:
      case 11:
      case 12: return 2;
      case 3: return 4;
      case 4: case 5: case 6: case 7: case 8: case 9: return 6;
      default: return 11;
    }
  }
  if (status == 2) return 9;
  if (status != 1) return 11;
  const int32_t p = document.Security.Permissions;
  const int32_t bits = document.EncryptionKeyBits();
  const auto allowed = [p](int32_t flag) { return (p & flag) != 0 ? 6 : 5; };
  // The permissions of the stronger handlers hold for 256-bit keys as well.
  const auto allowed128 = [p, bits](int32_t flag) { return (bits == 128 || bits == 256) && (p & flag) != 0 ? 6 : 5; };
  switch (item) {
    case 0: return 1;
    case 1: return document.NeedsPassword() ? 3 : 2;
    case 2: return document.IsRestricted() ? 3 : 2;
    case 3:
      if ((p & 0x4) == 0) return 5;
      return bits == 40 || (p & 0x800) != 0 ? 4 : 10;
    case 4: return allowed(0x8);
    case 5: return allowed(0x10);
    case 6: return allowed(0x20);
    case 7: return allowed128(0x100);
    case 8: return allowed128(0x200);
    case 9: return allowed128(0x400);
    case 10:
      if (bits == 40) return 7;
      if (bits == 128) return document.EncryptionMethod() == 2 ? 12 : 8;
      if (bits == 256) return document.IsRevision6() ? 15 : 13;
      return bits > 40 && bits < 128 ? 14 : 11;
    case 11: return document.UserAccepted ? 3 : 2;
    case 12: return document.OwnerAccepted ? 3 : 2;
    case 13: return bits > 40 && bits < 128 ? bits : 0;
    default: return 11;
  }
}

int32_t TOrvelPDF::TakeLastError() {
  const int32_t code = lastError_;
  lastError_ = 0;
  return code;
}
