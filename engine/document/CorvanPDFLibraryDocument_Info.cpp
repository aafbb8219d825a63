// The document information dictionary, the catalog's metadata stream and the
// XMP object kept in step with both.
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryXMP.h"

// Looks up the trailer's Info entry and returns it when it is a dictionary; otherwise a new
// dictionary is made indirect and replaces the entry, so callers always get a dictionary they can
// write to.
TPDFDictionary* TPDFDocument::GetInfo() {
  TPDFObject* info = Trailer->FindValue("Info", true);
  if (info && info->KindTag() == 'D') return static_cast<TPDFDictionary*>(info);
  TPDFDictionary* created = Store->NewDictionary();
  TPDFIndRef* ref = MakeIndirect(created);
  Trailer->SetValue("Info", ref);
  return created;
}

// Gives the raw bytes of a string value, or the decoded data of a stream value; a missing key and
// a value of any other kind both give an empty string, so the two cannot be told apart.
std::string TPDFDocument::GetInfoValue(const std::string& key) {
  TPDFObject* value = GetInfo()->FindValue(key, true);
  if (!value) return std::string();
  if (value->KindTag() == 's') return static_cast<TPDFString*>(value)->Value();
  if (value->KindTag() == 'S') {
    std::string data;
    static_cast<TPDFStream*>(value)->Decode(data);
    return data;
  }
  return std::string();
}

std::u16string TPDFDocument::GetInfoText(const std::string& key) { return PDFTextStringToWide(GetInfoValue(key)); }

void TPDFDocument::SetInfoValue(const std::string& key, const std::string& bytes) {
  TPDFDictionary* info = GetInfo();
  TPDFObject* value = info->FindValue(key, true);
  // An existing string is edited in place, so any other holder of that object sees the new bytes.
  if (value && value->KindTag() == 's') {
    static_cast<TPDFString*>(value)->SetValue(bytes);
    return;
  }
  // A stream value has its data emptied before the key is pointed at a new string.
  if (value && value->KindTag() == 'S') static_cast<TPDFStream*>(value)->SetData(std::string(), false);
  info->SetValue(key, Store->NewString(bytes, false));
}

void TPDFDocument::SetInfoText(const std::string& key, const std::u16string& text) {
  // The XMP object is loaded from the catalog's packet before the first edit, so that the edit is
  // applied on top of what the file already holds.
  if (!Metadata) {
    Metadata = std::make_unique<TCorvanPDFLibraryXMP>();
    Metadata->LoadFromString(GetMetadataText());
  }
  // "dc:subject" goes only to the XMP object, the eight Info keys go to both, and any other key
  // goes only to the Info dictionary.
  if (key != "dc:subject") SetInfoValue(key, WideToPDFTextString(text, false));
  if (key == "Title")
    Metadata->SetTitle(text);
  else if (key == "Author")
    Metadata->SetAuthor(text);
  else if (key == "Subject")
    Metadata->SetSubject(text);
  else if (key == "Keywords")
    Metadata->SetKeywords(text);
  else if (key == "Creator")
    Metadata->SetCreator(text);
  else if (key == "Producer")
    Metadata->SetProducer(text);
  else if (key == "CreationDate")
    Metadata->SetCreationDate(text);
  else if (key == "ModDate")
    Metadata->SetModDate(text);
  else if (key == "dc:subject")
    Metadata->SetDCSubject(text);
}

std::string TPDFDocument::GetMetadataText() {
  TPDFObject* metadata = GetCatalog()->FindValue("Metadata", true);
  if (!metadata || metadata->KindTag() != 'S') return std::string();
  auto* stream = static_cast<TPDFStream*>(metadata);
  TPDFDictionary* dictionary = stream->Dictionary();
  if (!dictionary || dictionary->TypeName() != "Metadata") return std::string();
  auto isXML = [dictionary](const char* key) {
    TPDFObject* subtype = dictionary->FindValue(key, true);
    return subtype && subtype->KindTag() == 'N' && static_cast<TPDFName*>(subtype)->Value() == "XML";
  };
  // Both spellings of the subtype key are accepted; the value must be the name XML.
  if (!isXML("Subtype") && !isXML("SubType")) return std::string();
  std::string data;
  stream->Decode(data);
  return data;
}

void TPDFDocument::SetMetadataText(const std::string& text) {
  // An empty text is no packet: the stream keeps what it holds.
  if (EncryptionStatus() == 0 && !text.empty()) {
    // Writing needs an unencrypted file and a non-empty packet; an existing stream is reused,
    // otherwise a new indirect stream is linked from the catalog.
    TPDFDictionary* catalog = GetCatalog();
    TPDFObject* metadata = catalog->FindValue("Metadata", true);
    TPDFStream* stream = nullptr;
    if (metadata && metadata->KindTag() == 'S') {
      stream = static_cast<TPDFStream*>(metadata);
    } else {
      stream = Store->NewStream(std::string(), false);
      catalog->SetValue("Metadata", MakeIndirect(stream));
    }
    stream->Dictionary()->SetValue("Type", Store->NewName("Metadata"));
    stream->Dictionary()->SetValue("Subtype", Store->NewName("XML"));
    stream->SetData(text, false);
  }
  // The packet text may be the current object's own: it is copied first.
  const std::string packet = text;
  // The XMP object is rebuilt from the packet even when the stream was left unchanged, for example
  // for an encrypted file.
  Metadata = std::make_unique<TCorvanPDFLibraryXMP>();
  Metadata->LoadFromString(packet);
}
