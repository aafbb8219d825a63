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

// Returns the key's value only when it is numeric (kind tag 'n'); a missing key or a value of any
// other kind gives defaultValue.
int32_t IntegerOf(TPDFDictionary* dict, const char* key, int32_t defaultValue) {
  TPDFObject* value = dict->FindValue(key, true);
  if (!value || value->KindTag() != 'n') return defaultValue;
  return static_cast<TPDFNumeric*>(value)->AsInteger();
}

// A missing key or a non-name value gives an empty string, so DescribeEncryption then prints a
// bare "/Filter /" with nothing after it.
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
  // The Encrypt dictionary's object number is kept so that ObjectKey can give it no key: the
  // strings of that dictionary are never decrypted.
  if (value && value->KindTag() == 'I') {
    e.EncryptObjectNumber = static_cast<TPDFIndRef*>(value)->RefObjectNumber();
    value = LookupIndirectObject(e.EncryptObjectNumber);
  }
  TPDFStandardEncryptValues read;
  if (value && value->KindTag() == 'D') {
    // Entries inside the dictionary that are references are resolved one level by the lambda
    // before the standard values are read from them.
    ReadStandardEncryptDictionary(
        static_cast<TPDFDictionary*>(value),
        [](TPDFObject* v) { return v->KindTag() == 'I' ? static_cast<TPDFIndRef*>(v)->Resolve() : v; }, read);
    PermissionFlags = read.Permissions;
  }
  // Reset runs whether or not a dictionary was found, with the first file identifier that the key
  // computation is tied to.
  Security.Reset(read, FirstFileID());
}

// Builds a line such as "/Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CFM /AESV2" from
// whatever entries are present. The StrF/StmF part appears only when one of them is set, and CFM
// is reported only for the StmF filter.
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

// Returns 0 without an Encrypt entry, 1 when a version was read, and 2 when the entry exists but
// its version is 0. Only status 1 lets passwords be checked or objects be decrypted.
int32_t TPDFDocument::EncryptionStatus() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  if (!Encryption.Encrypted) return 0;
  return Security.Values.Version != 0 ? 1 : 2;
}

int32_t TPDFDocument::EncryptionKeyBits() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  return Security.Values.KeyBits;
}

int32_t TPDFDocument::EncryptionMethod() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  // 0 means no version; otherwise the crypt method read plus one, so method 0 reports 1.
  return Security.Values.Version == 0 ? 0 : Security.Values.CryptMethod + 1;
}

bool TPDFDocument::IsRevision6() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  return Security.Values.Version == 5 && Security.Values.Revision == 6;
}

// All three are false for an unencrypted or unreadable (status 2) document, whatever the flags
// say.
bool TPDFDocument::CanDecrypt() { return EncryptionStatus() == 1 && (UserAccepted || OwnerAccepted); }
bool TPDFDocument::IsRestricted() { return EncryptionStatus() == 1 && !FullAccess; }
bool TPDFDocument::NeedsPassword() { return EncryptionStatus() == 1 && !OpensWithoutPassword; }

namespace {

// Chooses the key level from the method first and the key length second. For example, CryptMethod
// 0 with 128 bits falls past the 40-bit and 41..127 tests and gives 1, while 56 bits gives 5.
uint8_t KeyLevelOf(const TPDFStandardEncryptValues& e) {
  if (e.CryptMethod == 1) return 2;
  if (e.CryptMethod == 2) return e.Revision == 6 ? 6 : 3;
  if (e.KeyBits == 40) return 0;
  if (e.KeyBits >= 41 && e.KeyBits <= 127) return 5;
  return 1;
}

}  // namespace

// Only the first element of the ID array is used, resolved one level when it is a reference. A
// missing ID or a non-string element gives an empty string.
std::string TPDFDocument::FirstFileID() {
  TPDFObject* id = Trailer ? Trailer->FindValue("ID", true) : nullptr;
  if (!id || id->KindTag() != 'A') return std::string();
  TPDFObject* first = static_cast<TPDFArray*>(id)->ItemAt(0);
  if (first && first->KindTag() == 'I') first = static_cast<TPDFIndRef*>(first)->Resolve();
  return first && first->KindTag() == 's' ? static_cast<TPDFString*>(first)->Value() : std::string();
}

bool TPDFDocument::CheckUserPassword(const std::u16string& password) { return CheckPasswordAs(password, false); }

bool TPDFDocument::CheckOwnerPassword(const std::u16string& password) { return CheckPasswordAs(password, true); }

// An unencrypted document accepts only the empty password, and status 2 accepts none. KeyLevel is
// set before the check and again after it, because the check can change Security.Values.
bool TPDFDocument::CheckPasswordAs(const std::u16string& password, bool ownerCheck) {
  const int32_t status = EncryptionStatus();
  if (status == 0) return password.empty();
  if (status != 1) return false;
  KeyLevel = KeyLevelOf(Security.Values);
  const bool accepted = ownerCheck ? Security.CheckOwnerPassword(password) : Security.CheckUserPassword(password);
  // A dictionary without a key length may have been read with 128 bits.
  KeyLevel = KeyLevelOf(Security.Values);
  return accepted;
}

// Both checks always run. When both accept, the owner check runs second, so its CurrentKey is the
// FileKey that remains, and both flags stay true. When neither accepts, the password and key are
// cleared so that no earlier key survives a failed attempt.
void TPDFDocument::CheckPasswords(const std::u16string& password) {
  UserAccepted = OwnerAccepted = false;
  if (CheckUserPassword(password)) {
    UserAccepted = true;
    AcceptedPassword = password;
    FileKey = Security.CurrentKey;
  }
  // An empty owner password is a password like any other: a file whose
  // owner password is empty opens without one, with the owner's rights.
  if (CheckOwnerPassword(password)) {
    OwnerAccepted = true;
    AcceptedPassword = password;
    FileKey = Security.CurrentKey;
  }
  if (!UserAccepted && !OwnerAccepted) {
    AcceptedPassword.clear();
    FileKey.clear();
  }
}

void TPDFDocument::WipePasswords() {
  // clear() alone only shortens the string, so the characters are overwritten first while size()
  // still counts them.
  SecureZero(AcceptedPassword.data(), AcceptedPassword.size() * sizeof(char16_t));
  AcceptedPassword.clear();
  Security.WipePasswords();
}

// The empty string it returns for the Encrypt dictionary's own object tells Decrypt and Encrypt to
// leave that object alone. The key comes from FileKey, so it means nothing until CheckPasswords
// has accepted a password.
std::string TPDFDocument::ObjectKey(int32_t objectNumber, int32_t generation) {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  if (objectNumber == Encryption.EncryptObjectNumber) return std::string();
  return Security.ObjectKey(FileKey, objectNumber, generation);
}

TPDFCryptFilters TPDFDocument::CryptFilters() {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  return Security.Values.Filters;
}

TPDFCryptFilters TPDFDocument::CryptFiltersFor(const TPDFObject* obj) {
  TPDFCryptFilters filters = CryptFilters();
  // Per-object work is needed only when embedded files use a different method than other streams,
  // and only an indirect object can be named by an /EF entry.
  if (filters.EmbeddedFileMethod == filters.StreamMethod || !obj || !obj->IsIndirect()) return filters;
  // Embedded files have a filter of their own: they are the streams that
  // file specifications name under /EF (their /Type is optional).
  if (!embeddedFilesFound_) {
    embeddedFilesFound_ = true;
    for (size_t i = 0; i < IndObjs.size(); ++i) {
      TPDFIndObj& entry = *IndObjs[i];
      if (!entry.Compressed) {
        // An uncompressed object is parsed only if "/EF" occurs in its first min(Length, 4096) raw
        // bytes. For example, Length 10000 searches 4096 bytes, while a negative length searches
        // none, so that entry is skipped. substr also stops at the end of the file data. Objects
        // in compressed streams have no raw bytes of their own, so they are always parsed.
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
  // Only StreamMethod is switched, so the strings inside an embedded file stream keep the
  // document's string method.
  if (embeddedFiles_.count(obj->ObjectNumber())) filters.StreamMethod = filters.EmbeddedFileMethod;
  return filters;
}

void TPDFDocument::DecryptObject(const std::string& key, TPDFObject* obj) {
  // Strings and streams that fail are recorded in Undecryptable rather than stopping the walk.
  PDFCryptWalk(CryptFiltersFor(obj), key, obj, false, &Undecryptable);
}

void TPDFDocument::EncryptObject(const std::string& key, TPDFObject* obj) {
  PDFCryptWalk(CryptFiltersFor(obj), key, obj, true, &Undecryptable);
}

void TPDFIndObj::Decrypt() {
  // Decrypted is set before the work, so every later call returns at once even when the key turns
  // out empty and nothing changed.
  if (!Loaded || !Object || Decrypted || !Document->CanDecrypt()) return;
  Decrypted = true;
  // Strings and streams that do not decrypt are recorded by the walk and
  // written back as they were read.
  const std::string key = Document->ObjectKey(ObjectNumber, Generation);
  if (!key.empty()) Document->DecryptObject(key, Object);
}

void TPDFIndObj::Encrypt() {
  // Only an object that Decrypt has marked is encrypted again. Clearing the flag afterwards lets
  // Decrypt run on it once more.
  if (!Decrypted || !Object) return;
  const std::string key = Document->ObjectKey(ObjectNumber, Generation);
  if (!key.empty()) Document->EncryptObject(key, Object);
  Decrypted = false;
}

bool TPDFDocument::RemoveEncryption() {
  // Removal needs an accepted password, since the objects must be readable in plain text.
  if (EncryptionStatus() != 1 || (!UserAccepted && !OwnerAccepted)) return false;
  for (size_t i = 0; i < IndObjs.size(); ++i) {
    if (IndObjs[i]->Compressed) continue;
    try {
      // Loading each uncompressed object is what brings it into memory before the key disappears.
      // An object that fails to load is passed over, so one damaged object does not stop the
      // removal.
      IndObjs[i]->GetObject();
    } catch (const std::exception&) {
    }
  }
  // With every flag false, a later Encrypt call returns at once, so objects are written as the
  // plain text they now hold.
  for (const auto& entry : IndObjs) entry->Decrypted = false;
  TPDFObject* value = Trailer->FindValue("Encrypt", false);
  Trailer->ExtractKey("Encrypt");
  // When the Encrypt entry was a reference, the reference is freed and the dictionary object
  // itself is dropped from IndObjs. The index is rebuilt only in that case, because positions
  // shifted.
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
  // The next query reads the trailer again, now without Encrypt, and reports status 0.
  Encryption.EncryptionRead = false;
  return true;
}

// An existing ID array is returned untouched. Any ID entry that is not an array is removed and
// replaced by a new array whose two elements are the same string object, built from the MD5 of the
// current time as text.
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
