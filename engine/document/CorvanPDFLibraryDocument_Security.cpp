// The standard security handler of a document: the Encrypt dictionary, the
// password checks, object keys, decrypting and encrypting objects, removing
// the encryption and the file identifier.
#include <cmath>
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

std::string StringOf(TPDFDictionary* dict, const char* key) {
  TPDFObject* value = dict->FindValue(key, true);
  return value && value->KindTag() == 's' ? static_cast<TPDFString*>(value)->Value() : std::string();
}

int32_t IntegerOf(TPDFDictionary* dict, const char* key, int32_t defaultValue) {
  TPDFObject* value = dict->FindValue(key, true);
  if (!value || value->KindTag() != 'n') return defaultValue;
  return static_cast<TPDFNumeric*>(value)->AsInteger();
}

std::string NameOf(TPDFDictionary* dict, const char* key) {
  TPDFObject* value = dict->FindValue(key, true);
  return value && value->KindTag() == 'N' ? static_cast<TPDFName*>(value)->Value() : std::string();
}

// P as its 32 bits: 4294967292 and -4 give the same value.
int32_t PermissionBits(TPDFDictionary* dict) {
  TPDFObject* value = dict->FindValue("P", true);
  if (!value || value->KindTag() != 'n') return 0;
  const double p = static_cast<TPDFNumeric*>(value)->Value();
  if (!std::isfinite(p)) return 0;
  try {
    if (p >= 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Round(p)) & 0xFFFFFFFFu));
    return Round32(p);
  } catch (const std::exception&) {
    return 0;
  }
}

// The crypt filter StdCF of a version 4 or 5 dictionary; nullptr when the
// dictionary does not name it for strings and streams.
TPDFDictionary* StandardCryptFilter(TPDFDictionary* dict) {
  if (NameOf(dict, "StrF") != "StdCF" || NameOf(dict, "StmF") != "StdCF") return nullptr;
  TPDFObject* cf = dict->FindValue("CF", true);
  if (!cf || cf->KindTag() != 'D') return nullptr;
  TPDFObject* std = static_cast<TPDFDictionary*>(cf)->FindValue("StdCF", true);
  return std && std->KindTag() == 'D' ? static_cast<TPDFDictionary*>(std) : nullptr;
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
  auto* dict = static_cast<TPDFDictionary*>(value);
  const std::string filter = NameOf(dict, "Filter");
  const int32_t v = IntegerOf(dict, "V", 0);
  const int32_t r = IntegerOf(dict, "R", 0);
  const int32_t length = IntegerOf(dict, "Length", 40);
  const int32_t permissions = PermissionBits(dict);
  bool recognised = false;
  if (filter == "Standard") {
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
      recognised = true;
      e.KeyBits = (v == 2 || (v == 1 && r == 3)) ? length : 40;
    } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
      TPDFObject* metadata = dict->FindValue("EncryptMetadata", true);
      if (metadata && metadata->KindTag() == 'B') e.EncryptMetadata = static_cast<TPDFBoolean*>(metadata)->Value();
      if (TPDFDictionary* stdcf = StandardCryptFilter(dict)) {
        const std::string method = NameOf(stdcf, "CFM");
        TPDFObject* cfLength = stdcf->FindValue("Length", true);
        const bool hasLength = cfLength && cfLength->KindTag() == 'n';
        const int32_t bytes = hasLength ? static_cast<TPDFNumeric*>(cfLength)->AsInteger() : 0;
        if (v == 4 && method == "AESV2") {
          recognised = true;
          e.KeyBits = hasLength ? CheckedMul(bytes, int32_t{8}) : 128;
          e.CryptMethod = 1;
        } else if (v == 4 && method == "V2") {
          recognised = true;
          e.KeyBits = hasLength ? CheckedMul(bytes, int32_t{8}) : 40;
        } else if (v == 5 && method == "AESV3") {
          recognised = true;
          e.OwnerKeyValue = StringOf(dict, "OE");
          e.UserKeyValue = StringOf(dict, "UE");
          e.PermsValue = StringOf(dict, "Perms");
          e.CryptMethod = 2;
          e.KeyBits = (!hasLength || bytes == 256) ? 256 : CheckedMul(bytes, int32_t{8});
        }
      }
    }
  }
  if (recognised) {
    e.Revision = r;
    e.Version = v;
    e.OwnerValue = StringOf(dict, "O");
    e.UserValue = StringOf(dict, "U");
    e.Permissions = permissions;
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
  CurrentKey.clear();
  const bool strong = StrongForm();
  const int32_t n = KeyLength();
  if (ComputedOwner.empty()) {
    const std::string ownerKey = ComputeOwnerRC4Key(OwnerPassword.empty() ? UserPassword : OwnerPassword, n, strong);
    if (!ComputedUser.empty())
      CurrentKey = ownerKey;
    else
      ComputedUser = UserPassword;
    ComputedOwner = ComputeOwnerValue(ownerKey, ComputedUser, strong);
  }
  const std::string id0 = FirstFileID();
  const std::string key = ComputeFileKey(UserPassword, ComputedOwner, static_cast<uint32_t>(PermissionFlags), id0,
                                         Encryption.EncryptMetadata, n, strong);
  if (CurrentKey.empty()) CurrentKey = key;
  ComputedUser = ComputeUserValue(key, id0, strong);
}

namespace {

// Whether a computed U value matches the stored one: all 32 bytes for 40-bit
// keys of revision 2, else the first 16.
bool UserValueMatches(const std::string& computed, const std::string& stored, bool whole) {
  const size_t n = whole ? 32 : 16;
  if (computed.size() < n || stored.size() < n) return false;
  return computed.compare(0, n, stored, 0, n) == 0;
}

std::string Slice(const std::string& s, size_t from, size_t count) {
  std::string padded = s;
  if (padded.size() < from + count) padded.resize(from + count, '\0');
  return padded.substr(from, count);
}

}  // namespace

bool TPDFDocument::CheckAES256Password(const std::string& password, bool ownerCheck) {
  const TPDFEncryption& e = Encryption;
  const std::string user48 = Slice(e.UserValue, 0, 48);
  const std::string& value = ownerCheck ? e.OwnerValue : e.UserValue;
  const std::string extra = ownerCheck ? user48 : std::string();
  const std::string validation =
      HashRevision5Or6(e.Revision, password + Slice(value, 32, 8) + extra, password, extra);
  if (validation != Slice(value, 0, 32)) return false;
  const std::string keyHash = HashRevision5Or6(e.Revision, password + Slice(value, 40, 8) + extra, password, extra);
  CurrentKey = DecryptAES256NoPadding(keyHash, ownerCheck ? e.OwnerKeyValue : e.UserKeyValue);
  const std::string perms = DecryptAES256NoPadding(CurrentKey, e.PermsValue);
  if (perms.size() >= 12 && perms.compare(9, 3, "adb") == 0) {
    uint32_t p = 0;
    for (int i = 3; i >= 0; --i) p = (p << 8) | static_cast<uint8_t>(perms[static_cast<size_t>(i)]);
    Encryption.Permissions = static_cast<int32_t>(p);
  }
  return true;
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
  UserAccepted = OwnerAccepted = false;
  if (CheckUserPassword(password)) {
    UserAccepted = true;
    AcceptedPassword = password;
    FileKey = CurrentKey;
  }
  if (CheckOwnerPassword(password) && (Encryption.CryptMethod != 2 || !password.empty())) {
    OwnerAccepted = true;
    AcceptedPassword = password;
    FileKey = CurrentKey;
  }
  if (!UserAccepted && !OwnerAccepted) {
    AcceptedPassword.clear();
    FileKey.clear();
  }
}

std::string TPDFDocument::ObjectKey(int32_t objectNumber, int32_t generation) {
  if (!Encryption.EncryptionRead) ReadEncryptDictionary();
  if (objectNumber == Encryption.EncryptObjectNumber) return std::string();
  if (Encryption.CryptMethod == 2) return FileKey;
  if (FileKey.empty()) return std::string();
  return ComputeObjectKey(FileKey, objectNumber, generation, KeyLevel == 2);
}

void TPDFDocument::CryptWalk(const std::string& key, TPDFObject* obj, bool encrypt, int32_t depth) {
  if (!obj || depth > PDFMaxParseDepth) return;
  TPDFWalkGuard guard(obj);
  if (!guard.Entered()) return;
  auto crypt = [&](const std::string& data) {
    if (Encryption.CryptMethod != 0) return encrypt ? AESEncryptString(key, data) : DecryptAESData(key, data);
    return RC4Crypt(key, data);
  };
  switch (obj->KindTag()) {
    case 's': {
      auto* s = static_cast<TPDFString*>(obj);
      const bool changed = s->Changed();
      s->SetValue(crypt(s->Value()));
      s->SetChanged(changed);
      break;
    }
    case 'A':
      for (TPDFObject* item : static_cast<TPDFArray*>(obj)->Items()) CryptWalk(key, item, encrypt, depth + 1);
      break;
    case 'D':
      for (const TPDFDictionaryEntry& entry : static_cast<TPDFDictionary*>(obj)->Entries())
        CryptWalk(key, entry.Value, encrypt, depth + 1);
      break;
    case 'S': {
      auto* stream = static_cast<TPDFStream*>(obj);
      TPDFDictionary* dict = stream->Dictionary();
      const std::string type = dict ? dict->TypeName() : std::string();
      if (type == "XRef" || (type == "Metadata" && !Encryption.EncryptMetadata)) break;
      // The stored bytes change, their filters and Length stay as they are.
      std::string data = crypt(stream->Data());
      const bool changed = stream->Changed();
      const bool dictChanged = dict && dict->Changed();
      TPDFObject* length = dict ? dict->FindValue("Length", false) : nullptr;
      const bool lengthChanged = length && length->Changed();
      // SetRawData keeps Length in step with the bytes; neither counts as a
      // change of the document.
      stream->SetRawData(std::move(data));
      TPDFObject* newLength = dict ? dict->FindValue("Length", false) : nullptr;
      if (newLength) newLength->SetChanged(newLength == length && lengthChanged);
      stream->SetChanged(changed);
      if (dict) {
        dict->SetChanged(dictChanged);
        CryptWalk(key, dict, encrypt, depth + 1);
      }
      break;
    }
    default:
      break;
  }
}

void TPDFDocument::DecryptObject(const std::string& key, TPDFObject* obj) { CryptWalk(key, obj, false, 0); }
void TPDFDocument::EncryptObject(const std::string& key, TPDFObject* obj) { CryptWalk(key, obj, true, 0); }

void TPDFIndObj::Decrypt() {
  if (!Loaded || !Object || Decrypted || !Document->CanDecrypt()) return;
  Decrypted = true;
  try {
    const std::string key = Document->ObjectKey(ObjectNumber, Generation);
    if (!key.empty()) Document->DecryptObject(key, Object);
  } catch (const std::exception&) {
    // What could not be decrypted stays as it was read.
  }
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
