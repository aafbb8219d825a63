// The algorithms of the standard security handler as free functions over
// byte strings, shared by the document and the fast reader: password
// padding, the owner and user values, the file key, the 256-bit password
// hashes and the key of each object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

class TPDFObject;
class TPDFDictionary;

// The 32 bytes that pad a password.
const std::string& PDFPasswordPadding();

// The password cut to 32 bytes and filled up to 32 with the padding.
std::string PadPDFPassword(const std::string& password);

// Password bytes for revisions 2 to 4: the text in the ANSI code page
// (Windows-1252; a character it lacks becomes "?").
std::string PasswordToAnsiBytes(const std::u16string& password);
// A password as the 256-bit revisions take it (SASLprep): non-ASCII spaces
// mapped to a space, characters mapped to nothing dropped, then normalised
// to form KC.
std::u16string SASLPrepPassword(const std::u16string& password);
// Password bytes for the 256-bit revisions: SASLprep, UTF-8, cut to 127
// bytes.
std::string PasswordToUTF8Bytes(const std::u16string& password);

// RC4 key from the owner password (or the user password when there is no
// owner password): MD5 of the padded password, with 50 more rounds in the
// strong form; the first keyLength bytes (at most 16).
std::string ComputeOwnerRC4Key(const std::string& password, int32_t keyLength, bool strong);
// The owner value: RC4 of the padded user password with the owner key, then
// 19 more rounds with the key XOR 1 to 19 in the strong form.
std::string ComputeOwnerValue(const std::string& ownerKey, const std::string& userPassword, bool strong);
// The inverse of the rounds above: the padded user password from an owner
// value and the owner key.
std::string RecoverUserPassword(const std::string& ownerKey, const std::string& ownerValue, bool strong);

// The file key: MD5 of the padded user password, the owner value, the
// permissions (4 bytes, least significant first), the first file identifier
// and, when metadata is not encrypted, 4 bytes FF; in the strong form 50 more
// rounds over the first keyLength bytes. The first keyLength bytes (at most
// 16).
std::string ComputeFileKey(const std::string& userPassword, const std::string& ownerValue, uint32_t permissions,
                           const std::string& id0, bool encryptMetadata, int32_t keyLength, bool strong);
// The user value: in the strong form RC4 of MD5(padding + id0) and 19 more
// rounds, followed by 16 zero bytes; otherwise RC4 of the padding.
std::string ComputeUserValue(const std::string& fileKey, const std::string& id0, bool strong);

// The iterated hash of revision 6 over input (password, salt and, for the
// owner, the 48-byte user value); 32 bytes.
std::string HashRevision6(const std::string& input, const std::string& password, const std::string& userKey);
// The hash of a 256-bit revision: SHA-256 of input for revision 5, the
// iterated hash for revision 6.
std::string HashRevision5Or6(int32_t revision, const std::string& input, const std::string& password,
                             const std::string& userKey);
// AES-256-CBC decryption with a zero vector and no padding removed (the
// encrypted file key and the encrypted permissions); empty when the key is
// not 32 bytes, zeros when data is not whole blocks.
std::string DecryptAES256NoPadding(const std::string& key, const std::string& data);

// The key of one object: MD5 of the file key, the 3 low bytes of the object
// number, the 2 low bytes of the generation and "sAlT" for AES-128, cut to
// the file key's length + 5 (at most 16).
std::string ComputeObjectKey(const std::string& fileKey, int32_t objectNumber, int32_t generation, bool aes128);

// Ciphers of the crypt filters.
constexpr uint8_t PDFCryptNone = 0;  // Identity or None: the data is plain
constexpr uint8_t PDFCryptRC4 = 1;
constexpr uint8_t PDFCryptAESV2 = 2;
constexpr uint8_t PDFCryptAESV3 = 3;

// Which cipher applies to which data of a file.
struct TPDFCryptFilters {
  uint8_t StringMethod = PDFCryptNone;
  uint8_t StreamMethod = PDFCryptNone;
  uint8_t EmbeddedFileMethod = PDFCryptNone;
  bool EncryptMetadata = true;
};

// The strings and streams of one object that could not be decrypted (AES
// data that is no vector and whole blocks, or whose padding does not check
// out), with the bytes as read and the best effort kept in memory: they are
// written back exactly as read while they still hold that best effort.
struct TPDFUndecryptableData {
  std::string Read;
  std::string Kept;
};
using TPDFUndecryptable = std::unordered_map<const TPDFObject*, TPDFUndecryptableData>;

// Decrypts (or encrypts again) every string and stream of obj with the
// object's key: the one walk of the document and the fast reader. Streams
// of type XRef, and of type Metadata when metadata is not encrypted, are
// left alone, their dictionaries too; embedded files take their own filter.
// Decrypting records what fails in undecryptable (when given); encrypting
// puts those bytes back instead of encrypting them. Nothing raises for
// damaged data.
void PDFCryptWalk(const TPDFCryptFilters& filters, const std::string& key, TPDFObject* obj, bool encrypt,
                  TPDFUndecryptable* undecryptable);

// What a value stands for: the object a reference resolves to (nullptr when
// it does not), any other value itself.
using TPDFValueResolver = std::function<TPDFObject*(TPDFObject* value)>;

// An Encrypt dictionary as the standard security handler reads it: the one
// reading of the document and the fast reader.
struct TPDFStandardEncryptValues {
  // The standard handler with a V, R and crypt filters it reads.
  bool Recognised = false;
  // V and R of a recognised dictionary, else 0.
  int32_t Version = 0;
  int32_t Revision = 0;
  // Key length in bits: 40 to 128 for RC4, 128 for AES-128, 256 for AES-256.
  int32_t KeyBits = 0;
  // The cipher the key is made for: 0 RC4, 1 AES-128, 2 AES-256.
  uint8_t CryptMethod = 0;
  // A version 2 dictionary without Length: 40 bits by the standard, though
  // the writers of such files mean 128.
  bool LengthMissing = false;
  // The cipher of strings, streams and embedded files (Identity leaves that
  // kind of data plain), and EncryptMetadata.
  TPDFCryptFilters Filters;
  std::string OwnerValue, UserValue, OwnerKeyValue, UserKeyValue, PermsValue;
  // P's 32 bits (4294967292 and -4 alike) of a recognised dictionary.
  int32_t Permissions = 0;
  // Only embedded files are encrypted (strings and streams Identity), by a
  // filter whose AuthEvent is EFOpen: the password is needed to open an
  // attachment, not the document.
  bool AttachmentsOnly = false;
};

// Reads dict (values resolved through resolve). Versions 1 and 2 (R 2 or 3)
// use RC4 for everything. Versions 4 (R 4) and 5 (R 5 or 6) name a crypt
// filter for strings (StrF), streams (StmF) and embedded files (EFF, StmF's
// by default), each Identity when absent; the filters must be defined in CF
// and agree on one cipher that fits the version (RC4 or AES-128 for 4,
// AES-256 for 5). Anything else is not recognised. Never raises.
void ReadStandardEncryptDictionary(TPDFDictionary* dict, const TPDFValueResolver& resolve,
                                   TPDFStandardEncryptValues& values);

// The key and password steps of the standard security handler over one read
// Encrypt dictionary: the user and owner checks that establish a key
// (Algorithms 2 to 7 and the 256-bit checks), the retry with 128 bits of a
// dictionary that gave no key length, and the key of each object. The
// document and the fast reader each keep one.
class TPDFStandardSecurity {
public:
  // The dictionary as read; the checks of a dictionary not recognised fail.
  TPDFStandardEncryptValues Values;
  // The first file identifier (empty without one).
  std::string FileID;
  // P as the file key takes it: the dictionary's.
  int32_t PermissionFlags = 0;
  // P after the checks: the dictionary's, or the one in Perms once a 256-bit
  // check has decrypted it and found it sound.
  int32_t Permissions = 0;
  // Work fields of the checks of revisions 2 to 4.
  std::string OwnerPassword, UserPassword;
  std::string ComputedOwner, ComputedUser;
  // The key computed by the last check.
  std::string CurrentKey;

  // Takes a dictionary's values and the file identifier; the work fields
  // are wiped.
  void Reset(const TPDFStandardEncryptValues& values, std::string fileID);
  // Whether password is the user (owner) password; CurrentKey is then the
  // file key it opens. A dictionary without a key length is tried with 128
  // bits when its 40 fail, and keeps them when they fit.
  bool CheckUserPassword(const std::u16string& password);
  bool CheckOwnerPassword(const std::u16string& password);
  // The key of one object made from the key of the accepted password: that
  // key itself for AES-256; empty when there is no key.
  std::string ObjectKey(const std::string& fileKey, int32_t objectNumber, int32_t generation) const;
  bool AES256() const { return Values.CryptMethod == 2; }
  // The RC4 and AES-128 key length in bytes.
  int32_t KeyLength() const;
  // The 50 MD5 and 20 RC4 rounds apply (any key but RC4 40-bit of revision 2).
  bool StrongForm() const;
  // Zeroes the passwords and the work fields they passed through.
  void WipePasswords();

private:
  bool CheckWithLengthRetry(const std::u16string& password, bool ownerCheck);
  bool CheckOnce(const std::u16string& password, bool ownerCheck);
  // The 256-bit check: CurrentKey is the decrypted file key when the
  // password validates. Values that are too short fail.
  bool CheckAES256(const std::string& password, bool ownerCheck);
  // Algorithms 2 to 5 over the work fields: when ComputedOwner is empty the
  // owner value is computed from the owner (or user) password (and
  // CurrentKey takes the owner key when ComputedUser is given); then the
  // file key, which CurrentKey takes when still empty, and ComputedUser
  // becomes the user value of that key.
  void ComputeKeys();
  bool UserValueMatches() const;
};
