// The standard security handler of a document: the Encrypt dictionary, the
// password checks, object keys, decrypting and encrypting objects, removing
// the encryption and the file identifier.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <exception>

#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryDigest.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "SysTime.h"

namespace {

int32_t IntegerOf(TPDFDictionary* dict, const char* key, int32_t defaultValue) {
  TPDFObject* value = dict->FindValue(key, true);
  if (!value || value->KindTag() != 'n') return defaultValue;
  return static_cast<TPDFNumeric*>(value)->AsInteger();
}

std::string NameOf(TPDFDictionary* dict, const char* key) {
  TPDFObject* value = dict->FindValue(key, true);
  return value && value->KindTag() == 'N' ? static_cast<TPDFName*>(value)->Value() : std::string();
}

}  // namespace

void TPDFDocument::ReadEncryptDictionary() {
  TPDFEncryption& e = Encryption;
  e = TPDFEncryption();
  e.EncryptionRead = true;
  TPDFObject* value = Trailer ? Trailer->FindValue("Encrypt", false) : nullptr;
  e.Encrypted = value != nullptr;
  if (value && value->KindTag() == 'I') {
    e.EncryptObjectNumber = static_cast<TPDFIndRef*>(value)->RefObjectNumber();
    value = LookupIndirectObject(e.EncryptObjectNumber);
  }
  if (!value || value->KindTag() != 'D') return;
  TPDFStandardEncryptValues read;
  ReadStandardEncryptDictionary(
      static_cast<TPDFDictionary*>(value),
      [](TPDFObject* v) { return v->KindTag() == 'I' ? static_cast<TPDFIndRef*>(v)->Resolve() : v; }, read);
  if (read.Recognised) {
    e.KeyBits = read.KeyBits;
    e.CryptMethod = read.CryptMethod;
    e.LengthMissing = read.LengthMissing;
    e.StringMethod = read.Filters.StringMethod;
    e.StreamMethod = read.Filters.StreamMethod;
    e.EmbeddedFileMethod = read.Filters.EmbeddedFileMethod;
    e.EncryptMetadata = read.Filters.EncryptMetadata;
    e.OwnerKeyValue = read.OwnerKeyValue;
    e.UserKeyValue = read.UserKeyValue;
    e.PermsValue = read.PermsValue;
    e.Revision = read.Revision;
    e.Version = read.Version;
    e.OwnerValue = read.OwnerValue;
    e.UserValue = read.UserValue;
    e.Permissions = read.Permissions;
  }
  PermissionFlags = e.Permissions;
}

std::string TPDFDocument::DescribeEncryption() {
  TPDFObject* value = Trailer ? Trailer->FindValue("Encrypt", true) : nullptr;
  if (!value || value->KindTag() != 'D') return "the Encrypt entry is no dictionary";
  auto* dict = static_cast<TPDFDictionary*>(value);
  std::string text = "/Filter /" + NameOf(dict, "Filter") + " /V " + std::to_string(IntegerOf(dict, "V", 0)) +
                     " /R " + std::to_string(IntegerOf(dict, "R", 0));
  const std::string strf = NameOf(dict, "StrF"), stmf = NameOf(dict, "StmF");
  if (!strf.empty() || !stmf.empty()) text += " /StrF /" + strf + " /StmF /" + stmf;
  TPDFObject* cf = dict->FindValue("CF", true);
  if (cf && cf->KindTag() == 'D' && !stmf.empty()) {
    TPDFObject* filter = static_cast<TPDFDictionary*>(cf)->FindValue(stmf, true);
    if (filter && filter->KindTag() == 'D') text += " /CFM /" + NameOf(static_cast<TPDFDictionary*>(filter), "CFM");
  }
  return text;
}

int32_t TPDFDocument::EncryptionStatus() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  if (!Encryption.Encrypted) return 0;
  return Encryption.Version != 0 ? 1 : 2;
}

int32_t TPDFDocument::EncryptionKeyBits() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  return Encryption.KeyBits;
}

int32_t TPDFDocument::EncryptionMethod() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  return Encryption.Version == 0 ? 0 : Encryption.CryptMethod + 1;
}

bool TPDFDocument::IsRevision6() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  return Encryption.Version == 5 && Encryption.Revision == 6;
}

bool TPDFDocument::CanDecrypt() { return EncryptionStatus() == 1 && (UserAccepted || OwnerAccepted); }
bool TPDFDocument::IsRestricted() { return EncryptionStatus() == 1 && !FullAccess; }
bool TPDFDocument::NeedsPassword() { return EncryptionStatus() == 1 && !OpensWithoutPassword; }

int32_t TPDFDocument::KeyLength() const {
  switch (KeyLevel) {
    case 1:
    case 2:
      return 16;
    case 5:
      return Encryption.KeyBits / 8;
    default:
      return 5;
  }
}

bool TPDFDocument::StrongForm() const { return KeyLevel != 0 || Encryption.Revision >= 3; }

namespace {

uint8_t KeyLevelOf(const TPDFEncryption& e) {
  if (e.CryptMethod == 1) return 2;
  if (e.CryptMethod == 2) return e.Revision == 6 ? 6 : 3;
  if (e.KeyBits == 40) return 0;
  if (e.KeyBits >= 41 && e.KeyBits <= 127) return 5;
  return 1;
}

}  // namespace

std::string TPDFDocument::FirstFileID() {
  TPDFObject* id = Trailer ? Trailer->FindValue("ID", true) : nullptr;
  if (!id || id->KindTag() != 'A') return std::string();
  TPDFObject* first = static_cast<TPDFArray*>(id)->ItemAt(0);
  if (first && first->KindTag() == 'I') first = static_cast<TPDFIndRef*>(first)->Resolve();
  return first && first->KindTag() == 's' ? static_cast<TPDFString*>(first)->Value() : std::string();
}

void TPDFDocument::ComputeKeys() {
  ComputeStandardKeys(OwnerPassword, UserPassword, ComputedOwner, ComputedUser, CurrentKey, KeyLength(), StrongForm(),
                      static_cast<uint32_t>(PermissionFlags), FirstFileID(), Encryption.EncryptMetadata);
}

namespace {

// Whether a computed U value matches the stored one: all 32 bytes for 40-bit
// keys of revision 2, else the first 16.
bool UserValueMatches(const std::string& computed, const std::string& stored, bool whole) {
  const size_t n = whole ? 32 : 16;
  if (computed.size() < n || stored.size() < n) return false;
  return computed.compare(0, n, stored, 0, n) == 0;
}

}  // namespace

bool TPDFDocument::CheckAES256Password(const std::string& password, bool ownerCheck) {
  TPDFEncryption& e = Encryption;
  const TPDFAES256Values values{e.Revision, e.UserValue, e.OwnerValue, e.UserKeyValue, e.OwnerKeyValue, e.PermsValue};
  return ::CheckAES256Password(values, password, ownerCheck, CurrentKey, Encryption.Permissions);
}

bool TPDFDocument::CheckUserPassword(const std::u16string& password) {
  const int32_t status = EncryptionStatus();
  if (status == 0) return password.empty();
  if (status != 1) return false;
  KeyLevel = KeyLevelOf(Encryption);
  if (Encryption.CryptMethod == 2) return CheckAES256Password(PasswordToUTF8Bytes(password), false);
  UserPassword = PasswordToAnsiBytes(password);
  OwnerPassword.clear();
  ComputedOwner = Encryption.OwnerValue;
  ComputedUser.clear();
  ComputeKeys();
  return UserValueMatches(ComputedUser, Encryption.UserValue, Encryption.KeyBits == 40 && Encryption.Revision < 3);
}

bool TPDFDocument::CheckOwnerPassword(const std::u16string& password) {
  const int32_t status = EncryptionStatus();
  if (status == 0) return password.empty();
  if (status != 1) return false;
  KeyLevel = KeyLevelOf(Encryption);
  if (Encryption.CryptMethod == 2) return CheckAES256Password(PasswordToUTF8Bytes(password), true);
  OwnerPassword = UserPassword = PasswordToAnsiBytes(password);
  ComputedOwner.clear();
  ComputedUser = Encryption.UserValue;
  ComputeKeys();  // leaves the owner's RC4 key in CurrentKey
  UserPassword = RecoverUserPassword(CurrentKey, Encryption.OwnerValue, Encryption.Revision >= 3);
  ComputedOwner = Encryption.OwnerValue;
  ComputedUser.clear();
  ComputeKeys();
  return UserValueMatches(ComputedUser, Encryption.UserValue, Encryption.KeyBits == 40 && Encryption.Revision < 3);
}

void TPDFDocument::CheckPasswords(const std::u16string& password) {
  CheckPasswordsOnce(password);
  if (!UserAccepted && !OwnerAccepted && Encryption.LengthMissing && Encryption.KeyBits != 128) {
    // A dictionary without /Length: 40 bits by the standard, but the files
    // that leave it out were written with 128-bit keys.
    const int32_t bits = Encryption.KeyBits;
    Encryption.KeyBits = 128;
    CheckPasswordsOnce(password);
    if (!UserAccepted && !OwnerAccepted) Encryption.KeyBits = bits;
  }
}

void TPDFDocument::CheckPasswordsOnce(const std::u16string& password) {
  UserAccepted = OwnerAccepted = false;
  if (CheckUserPassword(password)) {
    UserAccepted = true;
    AcceptedPassword = password;
    FileKey = CurrentKey;
  }
  // An empty owner password is a password like any other: a file whose
  // owner password is empty opens without one, with the owner's rights.
  if (CheckOwnerPassword(password)) {
    OwnerAccepted = true;
    AcceptedPassword = password;
    FileKey = CurrentKey;
  }
  if (!UserAccepted && !OwnerAccepted) {
    AcceptedPassword.clear();
    FileKey.clear();
  }
}

void TPDFDocument::WipePasswords() {
  SecureZero(AcceptedPassword.data(), AcceptedPassword.size() * sizeof(char16_t));
  AcceptedPassword.clear();
  for (std::string* secret : {&UserPassword, &OwnerPassword, &CurrentKey}) {
    SecureZero(secret->data(), secret->size());
    secret->clear();
  }
}

std::string TPDFDocument::ObjectKey(int32_t objectNumber, int32_t generation) {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  if (objectNumber == Encryption.EncryptObjectNumber) return std::string();
  if (Encryption.CryptMethod == 2) return FileKey;
  if (FileKey.empty()) return std::string();
  return ComputeObjectKey(FileKey, objectNumber, generation, KeyLevel == 2);
}

TPDFCryptFilters TPDFDocument::CryptFilters() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  TPDFCryptFilters filters;
  filters.StringMethod = Encryption.StringMethod;
  filters.StreamMethod = Encryption.StreamMethod;
  filters.EmbeddedFileMethod = Encryption.EmbeddedFileMethod;
  filters.EncryptMetadata = Encryption.EncryptMetadata;
  return filters;
}

TPDFCryptFilters TPDFDocument::CryptFiltersFor(const TPDFObject* obj) {
  TPDFCryptFilters filters = CryptFilters();
  if (filters.EmbeddedFileMethod == filters.StreamMethod || !obj || !obj->IsIndirect()) return filters;
  // Embedded files have a filter of their own: they are the streams that
  // file specifications name under /EF (their /Type is optional).
  if (!embeddedFilesFound_) {
    embeddedFilesFound_ = true;
    for (size_t i = 0; i < IndObjs.size(); ++i) {
      TPDFIndObj& entry = *IndObjs[i];
      if (!entry.Compressed) {
        const auto span = static_cast<size_t>(std::clamp<int64_t>(entry.Length, 0, 4096));
        if (entry.Offset <= 0 || static_cast<uint64_t>(entry.Offset) >= FileData.size() ||
            std::string_view(FileData).substr(static_cast<size_t>(entry.Offset), span).find("/EF") ==
                std::string_view::npos)
          continue;
      }
      TPDFObject* spec = entry.GetObject();
      if (!spec || spec->KindTag() != 'D') continue;
      TPDFObject* ef = static_cast<TPDFDictionary*>(spec)->FindValue("EF", true);
      if (!ef || ef->KindTag() != 'D') continue;
      for (const TPDFDictionaryEntry& file : static_cast<TPDFDictionary*>(ef)->Entries())
        if (file.Value && file.Value->KindTag() == 'I')
          embeddedFiles_.insert(static_cast<TPDFIndRef*>(file.Value)->RefObjectNumber());
    }
  }
  if (embeddedFiles_.count(obj->ObjectNumber())) filters.StreamMethod = filters.EmbeddedFileMethod;
  return filters;
}

void TPDFDocument::DecryptObject(const std::string& key, TPDFObject* obj) {
  PDFCryptWalk(CryptFiltersFor(obj), key, obj, false, &Undecryptable);
}

void TPDFDocument::EncryptObject(const std::string& key, TPDFObject* obj) {
  PDFCryptWalk(CryptFiltersFor(obj), key, obj, true, &Undecryptable);
}

void TPDFIndObj::Decrypt() {
  if (!Loaded || !Object || Decrypted || !Document->CanDecrypt()) return;
  Decrypted = true;
  // Strings and streams that do not decrypt are recorded by the walk and
  // written back as they were read.
  const std::string key = Document->ObjectKey(ObjectNumber, Generation);
  if (!key.empty()) Document->DecryptObject(key, Object);
}

void TPDFIndObj::Encrypt() {
  if (!Decrypted || !Object) return;
  const std::string key = Document->ObjectKey(ObjectNumber, Generation);
  if (!key.empty()) Document->EncryptObject(key, Object);
  Decrypted = false;
}

bool TPDFDocument::RemoveEncryption() {
  if (EncryptionStatus() != 1 || (!UserAccepted && !OwnerAccepted)) return false;
  for (size_t i = 0; i < IndObjs.size(); ++i) {
    if (IndObjs[i]->Compressed) continue;
    try {
      IndObjs[i]->GetObject();
    } catch (const std::exception&) {
    }
  }
  for (const auto& entry : IndObjs) entry->Decrypted = false;
  TPDFObject* value = Trailer->FindValue("Encrypt", false);
  Trailer->ExtractKey("Encrypt");
  if (value && value->KindTag() == 'I') {
    const int32_t number = static_cast<TPDFIndRef*>(value)->RefObjectNumber();
    Store->FreeObject(value);
    TPDFIndObj* entry = FindIndObj(number);
    if (entry && entry->Object && entry->Object->KindTag() == 'D') {
      for (size_t i = 0; i < IndObjs.size(); ++i)
        if (IndObjs[i].get() == entry) {
          IndObjs.erase(IndObjs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      RebuildObjectIndex();
    }
  }
  Encryption.EncryptionRead = false;
  return true;
}

TPDFArray* TPDFDocument::GetFileID() {
  TPDFObject* id = Trailer->FindValue("ID", false);
  if (id && id->KindTag() == 'A') return static_cast<TPDFArray*>(id);
  Trailer->RemoveKey("ID");
  TMD5Digest digest;
  MD5OfString(FloatToLocaleText(Now()), digest);
  TPDFString* text = Store->NewString(MD5DigestToString(digest), true);
  TPDFArray* array = Store->NewArrayOf({text, text});
  Trailer->SetValue("ID", array);
  return array;
}
