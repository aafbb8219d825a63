// The fast reader's encryption: the Encrypt dictionary, the password checks
// and the decryption of the streams a page text needs.
#include <cmath>
#include <exception>

#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// One level of reference resolved through the reader.
TPDFObject* Resolved(TSmartPDFReader* reader, TPDFObject* obj) {
  if (obj && obj->KindTag() == 'I') return reader->GetObject(static_cast<TPDFIndRef*>(obj)->RefObjectNumber());
  return obj;
}

TPDFObject* ValueOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key) {
  return dict ? Resolved(reader, dict->FindValue(key, false)) : nullptr;
}

std::string NameOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key) {
  TPDFObject* value = ValueOf(reader, dict, key);
  return value && value->KindTag() == 'N' ? static_cast<TPDFName*>(value)->Value() : std::string();
}

std::string StringOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key) {
  TPDFObject* value = ValueOf(reader, dict, key);
  return value && value->KindTag() == 's' ? static_cast<TPDFString*>(value)->Value() : std::string();
}

TPDFNumeric* NumberOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key) {
  TPDFObject* value = ValueOf(reader, dict, key);
  return value && value->KindTag() == 'n' ? static_cast<TPDFNumeric*>(value) : nullptr;
}

int32_t IntegerOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key, int32_t defaultValue) {
  TPDFNumeric* number = NumberOf(reader, dict, key);
  return number ? number->AsInteger() : defaultValue;
}

// P as its 32 bits: 4294967292 and -4 give the same value.
int32_t PermissionBits(TSmartPDFReader* reader, TPDFDictionary* dict) {
  TPDFNumeric* number = NumberOf(reader, dict, "P");
  if (!number) return 0;
  const double p = number->Value();
  if (!std::isfinite(p)) return 0;
  try {
    if (p >= 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Round(p)) & 0xFFFFFFFFu));
    return Round32(p);
  } catch (const std::exception&) {
    return 0;
  }
}

// The StdCF crypt filter when it serves both strings and streams.
TPDFDictionary* StandardCryptFilter(TSmartPDFReader* reader, TPDFDictionary* dict) {
  if (NameOf(reader, dict, "StrF") != "StdCF" || NameOf(reader, dict, "StmF") != "StdCF") return nullptr;
  TPDFObject* cf = ValueOf(reader, dict, "CF");
  if (!cf || cf->KindTag() != 'D') return nullptr;
  TPDFObject* stdcf = ValueOf(reader, static_cast<TPDFDictionary*>(cf), "StdCF");
  return stdcf && stdcf->KindTag() == 'D' ? static_cast<TPDFDictionary*>(stdcf) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSmartPDFCrypt

TSmartPDFCrypt::TSmartPDFCrypt(const TSmartPDFEncryption& encryption, uint8_t encrypted, std::string id0)
    : Encryption(encryption), Encrypted(encrypted), FileID(std::move(id0)), PermissionFlags(encryption.P) {
  const TSmartPDFEncryption& e = Encryption;
  if (e.Algorithm == 1)
    KeyLevel = e.Length == 32 ? (e.R == 6 ? 5 : 3) : 2;
  else if (e.Length == 40)
    KeyLevel = 0;
  else if (e.Length <= 40 || e.Length >= 128)
    KeyLevel = 1;
  else
    KeyLevel = 4;
  // One cipher serves strings, streams and embedded files here.
  const uint8_t method = e.Algorithm == 0 ? PDFCryptRC4 : (KeyLevel == 3 || KeyLevel == 5 ? PDFCryptAESV3 : PDFCryptAESV2);
  filters_.StringMethod = filters_.StreamMethod = filters_.EmbeddedFileMethod = method;
  filters_.EncryptMetadata = e.EncryptMetadata;
}

int32_t TSmartPDFCrypt::KeyLength() const {
  switch (KeyLevel) {
    case 1:
    case 2:
      return 16;
    case 4:
      return Encryption.Length / 8;
    default:
      return 5;
  }
}

bool TSmartPDFCrypt::StrongForm() const { return KeyLevel != 0 || Encryption.R >= 3; }

void TSmartPDFCrypt::ComputeKeys() {
  ComputeStandardKeys(OwnerPassword, UserPassword, ComputedOwner, ComputedUser, CurrentKey, KeyLength(), StrongForm(),
                      static_cast<uint32_t>(PermissionFlags), FileID, Encryption.EncryptMetadata);
}

bool TSmartPDFCrypt::UserValueMatches() const {
  const size_t n = Encryption.Length == 40 && Encryption.R < 3 ? 32 : 16;
  if (ComputedUser.size() < n || Encryption.U.size() < n) return false;
  return ComputedUser.compare(0, n, Encryption.U, 0, n) == 0;
}

bool TSmartPDFCrypt::CheckAES256Password(const std::string& password, bool ownerCheck) {
  TSmartPDFEncryption& e = Encryption;
  const TPDFAES256Values values{e.R, e.U, e.O, e.UE, e.OE, e.Perms};
  return ::CheckAES256Password(values, password, ownerCheck, CurrentKey, e.P);
}

bool TSmartPDFCrypt::CheckUserPassword(const std::u16string& password) {
  if (Encrypted == 0) return password.empty();
  if (Encrypted != 1) return false;
  if (KeyLevel == 3 || KeyLevel == 5) return CheckAES256Password(PasswordToUTF8Bytes(password), false);
  UserPassword = PasswordToAnsiBytes(password);
  OwnerPassword.clear();
  ComputedOwner = Encryption.O;
  ComputedUser.clear();
  ComputeKeys();
  return UserValueMatches();
}

bool TSmartPDFCrypt::CheckOwnerPassword(const std::u16string& password) {
  if (Encrypted == 0) return password.empty();
  if (Encrypted != 1) return false;
  if (KeyLevel == 3 || KeyLevel == 5) return CheckAES256Password(PasswordToUTF8Bytes(password), true);
  OwnerPassword = UserPassword = PasswordToAnsiBytes(password);
  ComputedOwner.clear();
  ComputedUser = Encryption.U;
  ComputeKeys();  // leaves the owner's RC4 key in CurrentKey
  UserPassword = RecoverUserPassword(CurrentKey, Encryption.O, Encryption.R >= 3);
  ComputedOwner = Encryption.O;
  ComputedUser.clear();
  ComputeKeys();
  return UserValueMatches();
}

void TSmartPDFCrypt::SetPassword(const std::u16string& password) {
  if (CheckUserPassword(password) || CheckOwnerPassword(password)) ObjectKeyBase = CurrentKey;
}

std::string TSmartPDFCrypt::ObjectKey(int32_t objectNumber, int32_t generation) const {
  if (KeyLevel == 3 || KeyLevel == 5) return ObjectKeyBase;
  if (ObjectKeyBase.empty()) return std::string();
  return ComputeObjectKey(ObjectKeyBase, objectNumber, generation, Encryption.Algorithm == 1);
}

void TSmartPDFCrypt::DecryptObject(const std::string& key, TPDFObject* obj) {
  PDFCryptWalk(filters_, key, obj, false, &undecryptable_);
}

void TSmartPDFCrypt::EncryptObject(const std::string& key, TPDFObject* obj) {
  PDFCryptWalk(filters_, key, obj, true, &undecryptable_);
}

// ---------------------------------------------------------------------------
// TSmartPDFInfo

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader* reader, bool readCatalog, const std::u16string& password)
    : Reader(reader), Version(reader->Version) {
  Reader->OnDecryptObjectStream = [this](int32_t objectNumber, TPDFStream* stream) {
    DecryptObjectStream(objectNumber, stream);
  };
  ReadEncryption();
  std::string id0;
  if (Reader->Trailer) {
    TPDFObject* id = Resolved(Reader, Reader->Trailer->FindValue("ID", false));
    if (id && id->KindTag() == 'A') {
      TPDFObject* first = Resolved(Reader, static_cast<TPDFArray*>(id)->ItemAt(0));
      if (first && first->KindTag() == 's') id0 = static_cast<TPDFString*>(first)->Value();
    }
  }
  Crypt = std::make_unique<TSmartPDFCrypt>(Encryption, Encrypted, std::move(id0));
  Crypt->SetPassword(password);
  if (readCatalog && (Encrypted == 0 || CheckPassword(password))) ReadAll();
}

TSmartPDFInfo::~TSmartPDFInfo() {
  // The reader may outlive this object: it must not call back into it.
  Reader->OnDecryptObjectStream = nullptr;
}

void TSmartPDFInfo::ReadEncryption() {
  TSmartPDFEncryption& e = Encryption;
  e = TSmartPDFEncryption();
  Encrypted = 0;
  EncryptDictionary = Reader->TrailerDictionary("Encrypt");
  TPDFDictionary* dict = EncryptDictionary;
  if (!dict) return;
  const std::string filter = NameOf(Reader, dict, "Filter");
  TPDFNumeric* vNumber = NumberOf(Reader, dict, "V");
  const int32_t v = IntegerOf(Reader, dict, "V", 0);
  const int32_t r = IntegerOf(Reader, dict, "R", 0);
  const int32_t length = IntegerOf(Reader, dict, "Length", 40);
  auto store = [&]() {
    e.R = r;
    e.V = v;
    e.O = StringOf(Reader, dict, "O");
    e.U = StringOf(Reader, dict, "U");
    e.P = PermissionBits(Reader, dict);
  };
  if (filter == "Standard") {
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
      store();
      e.Length = (v == 2 || (v == 1 && r == 3)) ? length : 40;
    } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
      if (v == 4) {
        TPDFObject* metadata = ValueOf(Reader, dict, "EncryptMetadata");
        if (metadata && metadata->KindTag() == 'B') e.EncryptMetadata = static_cast<TPDFBoolean*>(metadata)->Value();
      }
      if (TPDFDictionary* stdcf = StandardCryptFilter(Reader, dict)) {
        const std::string method = NameOf(Reader, stdcf, "CFM");
        TPDFNumeric* cfNumber = NumberOf(Reader, stdcf, "Length");
        const int32_t cfLength = cfNumber ? cfNumber->AsInteger() : 0;
        if (v == 4 && method == "AESV2") {
          store();
          e.Algorithm = 1;
          e.Length = cfNumber ? cfLength : 128;
        } else if (v == 4 && method == "V2") {
          store();
          // The crypt filter counts bytes. 5 to 15 bytes stand for the keys
          // of 40 to 120 bits the document uses as well; as a bit count
          // they would ask for a 16-byte key that opens nothing.
          e.Length = !cfNumber ? 40 : (cfLength >= 5 && cfLength < 16 ? cfLength * 8 : cfLength);
        } else if (v == 5 && method == "AESV3") {
          store();
          e.OE = StringOf(Reader, dict, "OE");
          e.UE = StringOf(Reader, dict, "UE");
          e.Perms = StringOf(Reader, dict, "Perms");
          e.Algorithm = 1;
          e.Length = !cfNumber || cfLength == 256 ? 32 : cfLength;
        }
      }
    }
  }
  Encrypted = vNumber && vNumber->Value() != 0 ? 1 : 2;
}

bool TSmartPDFInfo::CheckPassword(const std::u16string& password) {
  return Crypt->CheckUserPassword(password) || Crypt->CheckOwnerPassword(password);
}

void TSmartPDFInfo::SetPassword(const std::u16string& password) {
  Crypt->SetPassword(password);
  ReadAll();
}

void TSmartPDFInfo::ReadCatalog() {
  Catalog = Reader->TrailerDictionary("Root");
  Information = Reader->TrailerDictionary("Info");
  PagesRoot = nullptr;
  PageCount = 0;
  TPDFObject* pages = ValueOf(Reader, Catalog, "Pages");
  if (pages && pages->KindTag() == 'D') {
    PagesRoot = static_cast<TPDFDictionary*>(pages);
    PageCount = IntegerOf(Reader, PagesRoot, "Count", 0);
  }
}

void TSmartPDFInfo::ReadAll() {
  ReadCatalog();
  FieldCount = 0;
  TPDFObject* form = ValueOf(Reader, Catalog, "AcroForm");
  if (form && form->KindTag() == 'D') {
    TPDFObject* fields = ValueOf(Reader, static_cast<TPDFDictionary*>(form), "Fields");
    if (fields && fields->KindTag() == 'A') FieldCount = static_cast<TPDFArray*>(fields)->Count();
  }
}

void TSmartPDFInfo::DecryptObjectStream(int32_t objectNumber, TPDFStream* stream) {
  if (Encrypted != 1 || !Crypt) return;
  Crypt->DecryptObject(Crypt->ObjectKey(objectNumber, 0), stream);
}
