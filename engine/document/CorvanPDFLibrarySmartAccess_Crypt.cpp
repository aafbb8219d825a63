// The fast reader's encryption: the Encrypt dictionary, the password checks
// and the decryption of the streams a page text needs.
#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibrarySmartAccess.h"
#include "CorvanPDFLibraryStandardSecurity.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// One level of reference resolved through the reader.
TPDFObject* Resolved(TSmartPDFReader* reader, TPDFObject* obj) {
  // Follows at most one reference. An indirect reference ('I') becomes the object the reader
  // returns for its object number, and its generation is not checked. Any other object, null
  // included, comes back unchanged.
  if (obj && obj->KindTag() == 'I') return reader->GetObject(static_cast<TPDFIndRef*>(obj)->RefObjectNumber());
  return obj;
}

// A null dictionary gives null, and a missing key passes null on through Resolved.
TPDFObject* ValueOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key) {
  return dict ? Resolved(reader, dict->FindValue(key, false)) : nullptr;
}

// Gives only numeric ('n') values, after following one reference. Names, strings and missing keys
// give null.
TPDFNumeric* NumberOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key) {
  TPDFObject* value = ValueOf(reader, dict, key);
  return value && value->KindTag() == 'n' ? static_cast<TPDFNumeric*>(value) : nullptr;
}

// Falls back to defaultValue when the key is missing or not a number. For example, a Pages node
// without Count gives 0 in ReadCatalog.
int32_t IntegerOf(TSmartPDFReader* reader, TPDFDictionary* dict, const char* key, int32_t defaultValue) {
  TPDFNumeric* number = NumberOf(reader, dict, key);
  return number ? number->AsInteger() : defaultValue;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSmartPDFCrypt

TSmartPDFCrypt::TSmartPDFCrypt(const TSmartPDFEncryption& encryption, uint8_t encrypted, std::string id0)
    : Encryption(encryption), Encrypted(encrypted), FileID(std::move(id0)) {
  // The key level has to be known before the cipher is picked below, because the AES variant
  // depends on it.
  SetKeyLevel();
  // A fully read dictionary brings its own crypt filters, which may differ for strings, streams
  // and embedded files. Security is only set up from those values and the first file ID in this
  // branch.
  if (Encryption.ValuesRead) {
    filters_ = Encryption.Values.Filters;
    Security.Reset(Encryption.Values, FileID);
  } else {
    // One cipher serves strings, streams and embedded files.
    const uint8_t method =
        Encryption.Algorithm == 0 ? PDFCryptRC4 : (KeyLevel == 3 || KeyLevel == 5 ? PDFCryptAESV3 : PDFCryptAESV2);
    // Example: Algorithm 1 with Length 32 and R 6 gives KeyLevel 5, so all three use
    // PDFCryptAESV3. Algorithm 0 always gives RC4.
    filters_.StringMethod = filters_.StreamMethod = filters_.EmbeddedFileMethod = method;
  }
  // Set in both branches, so the flag from Encryption replaces whatever the read filters held.
  filters_.EncryptMetadata = Encryption.EncryptMetadata;
}

// AES (Algorithm 1) gives 5 for Length 32 with R 6, 3 for Length 32 with any other R, and 2
// otherwise. RC4 gives 0 for 40 bits, 1 below 40 or at 128 and above, and 4 from 41 to 127. For
// example, RC4 with 56 bits gives 4, and with 128 bits gives 1.
void TSmartPDFCrypt::SetKeyLevel() {
  const TSmartPDFEncryption& e = Encryption;
  if (e.Algorithm == 1)
    KeyLevel = e.Length == 32 ? (e.R == 6 ? 5 : 3) : 2;
  else if (e.Length == 40)
    KeyLevel = 0;
  else if (e.Length <= 40 || e.Length >= 128)
    KeyLevel = 1;
  else
    KeyLevel = 4;
}

// Both checks go through CheckPassword, which also updates the permissions and the RC4 key length.
bool TSmartPDFCrypt::CheckUserPassword(const std::u16string& password) { return CheckPassword(password, false); }

bool TSmartPDFCrypt::CheckOwnerPassword(const std::u16string& password) { return CheckPassword(password, true); }

bool TSmartPDFCrypt::CheckPassword(const std::u16string& password, bool ownerCheck) {
  // An unencrypted document accepts only the empty password.
  if (Encrypted == 0) return password.empty();
  // Encrypted 2 means an Encrypt dictionary whose V is missing, zero or not a number, and no
  // password opens it.
  if (Encrypted != 1) return false;
  const bool accepted = ownerCheck ? Security.CheckOwnerPassword(password) : Security.CheckUserPassword(password);
  // Copied after every check, whether it was accepted or not.
  Encryption.P = Security.Permissions;
  // RC4 only. The key length recorded from the dictionary is replaced by the one Security worked
  // with, and the key level is derived again. For example, 40 recorded against 128 used gives
  // Length 128 and KeyLevel 1.
  if (Encryption.Algorithm == 0 && Encryption.Length != Security.Values.KeyBits) {
    // A dictionary without a key length read with 128 bits.
    Encryption.Length = Security.Values.KeyBits;
    SetKeyLevel();
  }
  return accepted;
}

// Tries the user password first and the owner password only if that fails. The key base changes
// only on success, so a wrong password keeps the previous base.
void TSmartPDFCrypt::SetPassword(const std::u16string& password) {
  if (CheckUserPassword(password) || CheckOwnerPassword(password)) ObjectKeyBase = Security.CurrentKey;
}

// The per-object key is built from ObjectKeyBase, so it is meaningful only after a successful
// SetPassword.
std::string TSmartPDFCrypt::ObjectKey(int32_t objectNumber, int32_t generation) const {
  return Security.ObjectKey(ObjectKeyBase, objectNumber, generation);
}

// Works on obj through the filters chosen in the constructor. PageContent decrypts a stream and
// then encrypts it again with the same key.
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
  // Installed first, so that object streams the reader opens are routed here. DecryptObjectStream
  // does nothing until Crypt exists.
  Reader->OnDecryptObjectStream = [this](int32_t objectNumber, TPDFStream* stream) {
    DecryptObjectStream(objectNumber, stream);
  };
  ReadEncryption();
  std::string id0;
  // id0 stays empty when the trailer has no ID array or its first entry is not a string.
  if (Reader->Trailer) {
    TPDFObject* id = Resolved(Reader, Reader->Trailer->FindValue("ID", false));
    if (id && id->KindTag() == 'A') {
      TPDFObject* first = Resolved(Reader, static_cast<TPDFArray*>(id)->ItemAt(0));
      if (first && first->KindTag() == 's') id0 = static_cast<TPDFString*>(first)->Value();
    }
  }
  Crypt = std::make_unique<TSmartPDFCrypt>(Encryption, Encrypted, std::move(id0));
  // Runs whether or not the catalog is read. A wrong password leaves the key base unset.
  Crypt->SetPassword(password);
  // For an encrypted file, the catalog is read only when the password passes or the file encrypts
  // attachments only.
  if (readCatalog && (Encrypted == 0 || Opens(password))) ReadAll();
}

TSmartPDFInfo::~TSmartPDFInfo() {
  // The reader may outlive this object: it must not call back into it.
  Reader->OnDecryptObjectStream = nullptr;
}

void TSmartPDFInfo::ReadEncryption() {
  TSmartPDFEncryption& e = Encryption;
  // Resets every value first, so that a file without Encrypt ends with Encrypted 0 and default
  // values.
  e = TSmartPDFEncryption();
  Encrypted = 0;
  EncryptDictionary = Reader->TrailerDictionary("Encrypt");
  TPDFDictionary* dict = EncryptDictionary;
  if (!dict) return;
  // The document's reading, so that a file opens and decrypts here as it
  // does when loaded: crypt filters for strings, streams and embedded files
  // each (Identity among them), and the same key length.
  TPDFStandardEncryptValues read;
  // Each value in the dictionary is resolved one level through the reader before it is read.
  ReadStandardEncryptDictionary(dict, [this](TPDFObject* value) { return Resolved(Reader, value); }, read);
  // An unrecognised dictionary leaves ValuesRead false, and TSmartPDFCrypt then picks a single
  // cipher from these defaults.
  if (read.Recognised) {
    e.R = read.Revision;
    e.V = read.Version;
    e.O = read.OwnerValue;
    e.U = read.UserValue;
    e.P = read.Permissions;
    e.OE = read.OwnerKeyValue;
    e.UE = read.UserKeyValue;
    e.Perms = read.PermsValue;
    e.EncryptMetadata = read.Filters.EncryptMetadata;
    e.Algorithm = read.CryptMethod == 0 ? 0 : 1;
    // Bits for RC4 and AES-128; 32 marks AES-256.
    e.Length = read.CryptMethod == 2 ? 32 : read.KeyBits;
    e.ValuesRead = true;
    e.Values = read;
  }
  TPDFNumeric* v = NumberOf(Reader, dict, "V");
  // Set from V alone, even when the dictionary was recognised: a nonzero number gives 1, anything
  // else gives 2.
  Encrypted = v && v->Value() != 0 ? 1 : 2;
}

bool TSmartPDFInfo::CheckPassword(const std::u16string& password) {
  return Crypt->CheckUserPassword(password) || Crypt->CheckOwnerPassword(password);
}

// Also true for a file whose Values mark attachments only, whatever the password.
bool TSmartPDFInfo::Opens(const std::u16string& password) {
  return CheckPassword(password) || (Encryption.ValuesRead && Encryption.Values.AttachmentsOnly);
}

void TSmartPDFInfo::SetPassword(const std::u16string& password) {
  Crypt->SetPassword(password);
  // Re-reads the catalog and field count even when the password was rejected.
  ReadAll();
}

void TSmartPDFInfo::ReadCatalog() {
  Catalog = Reader->TrailerDictionary("Root");
  Information = Reader->TrailerDictionary("Info");
  // Cleared first, so a catalog without a Pages dictionary leaves a null root and 0 pages.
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
  // Counts only the top-level entries of the form's Fields array.
  FieldCount = 0;
  TPDFObject* form = ValueOf(Reader, Catalog, "AcroForm");
  if (form && form->KindTag() == 'D') {
    TPDFObject* fields = ValueOf(Reader, static_cast<TPDFDictionary*>(form), "Fields");
    if (fields && fields->KindTag() == 'A') FieldCount = static_cast<TPDFArray*>(fields)->Count();
  }
}

void TSmartPDFInfo::DecryptObjectStream(int32_t objectNumber, TPDFStream* stream) {
  if (Encrypted != 1 || !Crypt) return;
  // Object streams always use generation 0. Calls made before Crypt is built, or for a file that
  // is not Encrypted 1, are skipped.
  Crypt->DecryptObject(Crypt->ObjectKey(objectNumber, 0), stream);
}
