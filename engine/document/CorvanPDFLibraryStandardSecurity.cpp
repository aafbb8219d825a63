/*
 * Implements the standard PDF password security handler: password padding and encoding, the MD5
 * and RC4 key steps of revisions 2 to 4, the SHA-2 and AES password hashes of revisions 5 and 6,
 * and the key of each object. ReadStandardEncryptDictionary turns an Encrypt dictionary into
 * TPDFStandardEncryptValues, which TPDFStandardSecurity::Reset takes together with the first file
 * identifier. A user or owner check then fills the work fields and leaves the accepted file key in
 * CurrentKey. ObjectKey derives each object's key from it, and PDFCryptWalk uses that key to
 * decrypt or re-encrypt the strings and streams of an object tree. ICU's normaliser is loaded at
 * run time, only when a non-ASCII password is prepared.
 */
#include "CorvanPDFLibraryStandardSecurity.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/unorm2.h>
#include <unicode/uvernum.h>

#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryDigest.h"
#include "CorvanPDFLibraryEncrypt.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryText.h"
#include "Modules.h"
#include "Rtl.h"

namespace {

// MD5 of data returned as a string, so digests can be chained and joined with other byte strings
// in the key steps below.
std::string MD5Bytes(const std::string& data) {
  TMD5Digest digest;
  MD5OfString(data, digest);
  return MD5DigestToString(digest);
}

std::vector<uint8_t> ToVector(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Copies all N digest bytes into a string; HashRevision6 uses the 32-, 48- and 64-byte SHA-256,
// SHA-384 and SHA-512 digests.
template <size_t N>
std::string ToString(const std::array<uint8_t, N>& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), N);
}

// Each byte of key is XORed with the low 8 bits of value: with value 3, the bytes 0x41 0x42 become
// 0x42 0x41. Value 0 returns the key unchanged, which the strong RC4 passes rely on.
std::string XorKey(const std::string& key, int32_t value) {
  std::string result = key;
  for (char& c : result) c = static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(value));
  return result;
}

// Limits a key length in bytes to 1..16: 0 or a negative length gives 1, 40 gives 16, 5 stays 5.
size_t ClampKeyLength(int32_t keyLength) {
  if (keyLength < 1) return 1;
  return keyLength > 16 ? 16 : static_cast<size_t>(keyLength);
}

// Windows-1252 in its 0x80 to 0x9F range; 0 marks an unassigned byte.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Built once on first call; the explicit length of 32 is needed because the bytes contain NULs
// that would otherwise end the literal early.
const std::string& PDFPasswordPadding() {
  static const std::string padding(
      "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
      "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
      32);
  return padding;
}

// Cutting first and then appending the whole padding before resizing gives exactly 32 bytes for
// any input: "abc" becomes "abc" plus the first 29 padding bytes, an empty password becomes the
// padding itself, and a 40-byte password keeps its first 32 bytes.
std::string PadPDFPassword(const std::string& password) {
  std::string padded = password.substr(0, 32);
  padded += PDFPasswordPadding();
  padded.resize(32);
  return padded;
}

// Works one UTF-16 code unit at a time, so each unit gives one byte. ASCII and U+00A0..U+00FF pass
// as their own byte, and code points listed in the table map to 0x80 plus their index (U+20AC
// gives 0x80). Anything else becomes '?', including U+0080..U+009F and each half of a surrogate
// pair.
std::string PasswordToAnsiBytes(const std::u16string& password) {
  std::string bytes;
  bytes.reserve(password.size());
  for (char16_t c : password) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] != 0 && kCp1252High[i] == c) mapped = static_cast<char>(0x80 + i);
    bytes += mapped;
  }
  return bytes;
}

// ICU's normaliser, loaded when a password first needs it rather than
// linked: most documents never ask, and ICU is large. Its entry points carry
// the version in their names, as its headers spell them.
#define CORVAN_ICU_TEXT(x) #x
// The two macro levels make the argument expand before # turns it into a string, so an ICU entry
// point that its headers rename with the version yields the renamed symbol as text.
#define CORVAN_ICU_NAME(x) CORVAN_ICU_TEXT(x)
namespace {

// The pointer types come from the ICU declarations themselves, so a resolved symbol is called with
// exactly the declared signature; both pointers stay null until resolved.
struct TICUNormalizer {
  decltype(&unorm2_getNFKCInstance) GetNFKCInstance = nullptr;
  decltype(&unorm2_normalize) Normalize = nullptr;
};

// Null when ICU cannot be loaded.
const TICUNormalizer* ICUNormalizer() {
  // The library file name carries the ICU major version from the headers compiled in, matching the
  // versioned symbol names resolved from it.
  return RunTimeTable<TICUNormalizer>("libicuuc.so." CORVAN_ICU_NAME(U_ICU_VERSION_MAJOR_NUM),
                                      [](TRunTimeLibrary& library, TICUNormalizer& table) {
                                        library.Resolve(CORVAN_ICU_NAME(unorm2_getNFKCInstance), table.GetNFKCInstance);
                                        library.Resolve(CORVAN_ICU_NAME(unorm2_normalize), table.Normalize);
                                      });
}

}  // namespace

// Every failure path returns the mapped text unnormalised, so an ICU problem never throws and
// never empties the password.
std::u16string SASLPrepPassword(const std::u16string& password) {
  // Mapping: non-ASCII spaces become a space, characters commonly mapped
  // to nothing are dropped.
  std::u16string mapped;
  mapped.reserve(password.size());
  // Each UTF-16 code unit is tested on its own; the space set and the dropped set share no code
  // unit, so the order of the two tests does not matter.
  for (char16_t c : password) {
    const bool space = c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
                       c == 0x3000;
    const bool nothing = c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) ||
                         (c >= 0x200B && c <= 0x200D) || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
    if (nothing) continue;
    mapped += space ? u' ' : c;
  }
  // Normalisation form KC, which leaves ASCII as it is.
  if (std::all_of(mapped.begin(), mapped.end(), [](char16_t c) { return c < 0x80; })) return mapped;
  // Reached only for non-ASCII text, so ICU is loaded only for such passwords.
  const TICUNormalizer* icu = ICUNormalizer();
  if (!icu) return mapped;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = icu->GetNFKCInstance(&status);
  if (U_FAILURE(status)) return mapped;
  const auto* source = reinterpret_cast<const UChar*>(mapped.data());
  // At most 4096 code units are passed to ICU; anything beyond them is left out of the normalised
  // result.
  const auto length = static_cast<int32_t>(std::min<size_t>(mapped.size(), 4096));
  // The buffer allows four code units per input unit plus 16. If NFKC needs more, ICU reports a
  // failure status and the mapped text is returned instead.
  std::u16string result(static_cast<size_t>(length) * 4 + 16, u'\0');
  // Reset before the second ICU call so that a warning left by the first call cannot carry over
  // into the failure test.
  status = U_ZERO_ERROR;
  const int32_t written = icu->Normalize(nfkc, source, length, reinterpret_cast<UChar*>(result.data()),
                                         static_cast<int32_t>(result.size()), &status);
  if (U_FAILURE(status) || written < 0) return mapped;
  // written counts the UTF-16 units actually produced, so the buffer is cut to exactly those
  // units.
  result.resize(static_cast<size_t>(written));
  return result;
}

std::string PasswordToUTF8Bytes(const std::u16string& password) {
  // The limit applies after UTF-8 encoding, so it counts bytes, not characters.
  std::string bytes = WideToUTF8(SASLPrepPassword(password));
  if (bytes.size() > 127) bytes.resize(127);
  return bytes;
}

// Only the first n bytes are returned at the end. The 50 strong rounds each hash the whole
// previous 16-byte digest, unlike ComputeFileKey, whose rounds hash only the first n bytes.
std::string ComputeOwnerRC4Key(const std::string& password, int32_t keyLength, bool strong) {
  const size_t n = ClampKeyLength(keyLength);
  std::string digest = MD5Bytes(PadPDFPassword(password));
  if (strong)
    for (int i = 0; i < 50; ++i) digest = MD5Bytes(digest);
  return digest.substr(0, n);
}

// The first RC4 pass uses the owner key itself; the strong form adds 19 passes with the key XORed
// with 1 to 19, 20 passes in all.
std::string ComputeOwnerValue(const std::string& ownerKey, const std::string& userPassword, bool strong) {
  std::string value = RC4Crypt(ownerKey, PadPDFPassword(userPassword));
  if (strong)
    for (int i = 1; i <= 19; ++i) value = RC4Crypt(XorKey(ownerKey, i), value);
  return value;
}

// RC4 with a given key is its own inverse, so the weak form needs one pass. The strong form undoes
// the passes in reverse order, from key XOR 19 down to XOR 0, which is the plain key.
std::string RecoverUserPassword(const std::string& ownerKey, const std::string& ownerValue, bool strong) {
  if (!strong) return RC4Crypt(ownerKey, ownerValue);
  std::string value = ownerValue;
  for (int i = 19; i >= 0; --i) value = RC4Crypt(XorKey(ownerKey, i), value);
  return value;
}

// The permissions go in least significant byte first: P = -4 adds FC FF FF FF.
std::string ComputeFileKey(const std::string& userPassword, const std::string& ownerValue, uint32_t permissions,
                           const std::string& id0, bool encryptMetadata, int32_t keyLength, bool strong) {
  const size_t n = ClampKeyLength(keyLength);
  std::string input = PadPDFPassword(userPassword) + ownerValue;
  for (int i = 0; i < 4; ++i) input += static_cast<char>((permissions >> (8 * i)) & 0xFF);
  input += id0;
  if (!encryptMetadata) input += std::string(4, '\xFF');
  std::string digest = MD5Bytes(input);
  if (strong)
    for (int i = 0; i < 50; ++i) digest = MD5Bytes(digest.substr(0, n));
  return digest.substr(0, n);
}

// The weak form gives 32 bytes, RC4 of the padding. The strong form gives a 16-byte MD5 passed
// through 20 RC4 rounds plus 16 zero bytes, 32 bytes in all, of which UserValueMatches compares
// only the first 16.
std::string ComputeUserValue(const std::string& fileKey, const std::string& id0, bool strong) {
  if (!strong) return RC4Crypt(fileKey, PDFPasswordPadding());
  std::string value = RC4Crypt(fileKey, MD5Bytes(PDFPasswordPadding() + id0));
  for (int i = 1; i <= 19; ++i) value = RC4Crypt(XorKey(fileKey, i), value);
  return value + std::string(16, '\0');
}

// Starts with K = SHA-256(input). Each round encrypts 64 copies of password + K + userKey with
// AES-128-CBC, using K's first 16 bytes as key and the next 16 as vector. The first 16 bytes of
// that output, taken mod 3, pick the SHA-256, SHA-384 or SHA-512 hash that becomes the next K.
std::string HashRevision6(const std::string& input, const std::string& password, const std::string& userKey) {
  TSHA256Digest first;
  SHA256OfBytes(ToVector(input), first);
  std::string k = ToString(first);
  // The loop ends at round 286 at the latest, when r - 31 reaches 255.
  for (int32_t round = 0;; ++round) {
    std::string unit = password + k + userKey;
    std::string k1;
    // The repeated unit's length times 64 is always a multiple of 16, so the AES input is whole
    // blocks for any password.
    k1.reserve(unit.size() * 64);
    for (int i = 0; i < 64; ++i) k1 += unit;
    std::string e;
    AESEncryptCBCBlocks(k.substr(0, 16), k.substr(16, 16), k1, e);
    // Bytes 0 to 3 of e go big-endian into words[3] and bytes 12 to 15 into words[0]; this is the
    // layout UInt128Mod is given.
    std::array<uint32_t, 4> words{};
    for (int w = 0; w < 4; ++w)
      for (int b = 0; b < 4; ++b)
        words[3 - w] = (words[3 - w] << 8) | static_cast<uint8_t>(e[static_cast<size_t>(w * 4 + b)]);
    switch (UInt128Mod(words, 3)) {
      case 0: {
        TSHA256Digest d;
        SHA256OfBytes(ToVector(e), d);
        k = ToString(d);
        break;
      }
      case 1: {
        TSHA384Digest d;
        SHA384OfBytes(ToVector(e), d);
        k = ToString(d);
        break;
      }
      default: {
        TSHA512Digest d;
        SHA512OfBytes(ToVector(e), d);
        k = ToString(d);
        break;
      }
    }
    // At least 64 rounds run (0 to 63). After that, the last byte of e, read as 0..255, must be at
    // most round - 31: at round 63, at most 32.
    if (round >= 63 && static_cast<int32_t>(static_cast<uint8_t>(e.back())) <= round - 31) break;
  }
  // K can be up to 64 bytes long; only its first 32 bytes form the hash.
  return k.substr(0, 32);
}

// Any revision other than 6 takes the SHA-256 path, where password and userKey are unused and the
// result is 32 bytes.
std::string HashRevision5Or6(int32_t revision, const std::string& input, const std::string& password,
                             const std::string& userKey) {
  if (revision == 6) return HashRevision6(input, password, userKey);
  TSHA256Digest d;
  SHA256OfBytes(ToVector(input), d);
  return ToString(d);
}

// Uses a zero 16-byte vector. A key of any length other than 32 gives an empty string without
// calling AES.
std::string DecryptAES256NoPadding(const std::string& key, const std::string& data) {
  if (key.size() != 32) return std::string();
  std::string result;
  AESDecryptCBC(key, std::string(16, '\0'), data, result);
  return result;
}

// Example: object 0x012345, generation 0, adds the bytes 45 23 01 00 00. A 5-byte file key gives a
// 10-byte object key; file keys of 11 bytes or more give 16.
std::string ComputeObjectKey(const std::string& fileKey, int32_t objectNumber, int32_t generation, bool aes128) {
  std::string input = fileKey;
  const uint32_t number = static_cast<uint32_t>(objectNumber);
  const uint32_t gen = static_cast<uint32_t>(generation);
  input += static_cast<char>(number & 0xFF);
  input += static_cast<char>((number >> 8) & 0xFF);
  input += static_cast<char>((number >> 16) & 0xFF);
  input += static_cast<char>(gen & 0xFF);
  input += static_cast<char>((gen >> 8) & 0xFF);
  // The marker is appended only for AES-128, so the RC4 and AES-128 keys of the same object
  // differ.
  if (aes128) input += "sAlT";
  const size_t n = fileKey.size() + 5 < 16 ? fileKey.size() + 5 : 16;
  return MD5Bytes(input).substr(0, n);
}

namespace {

void CryptWalk(const TPDFCryptFilters& filters, const std::string& key, TPDFObject* obj, bool encrypt,
               TPDFUndecryptable* undecryptable, int32_t depth) {
  // Recursion stops at PDFMaxParseDepth. An empty key makes the whole walk do nothing, so no data
  // is crypted without a key.
  if (!obj || key.empty() || depth > PDFMaxParseDepth) return;
  TPDFWalkGuard guard(obj);
  if (!guard.Entered()) return;
  // The data of one string or stream; false leaves it as it is.
  auto crypt = [&](uint8_t method, const std::string& data, std::string& result) {
    if (method == PDFCryptNone) return false;
    // When re-encrypting, a recorded entry is consumed in either case. If the data still equals
    // what decryption kept, the bytes originally read are put back as they were, so undecryptable
    // data round-trips byte for byte; data changed since then is encrypted normally.
    if (encrypt && undecryptable) {
      auto kept = undecryptable->find(obj);
      if (kept != undecryptable->end()) {
        const bool unchanged = kept->second.Kept == data;
        if (unchanged) result = kept->second.Read;
        undecryptable->erase(kept);
        if (unchanged) return true;
      }
    }
    if (method == PDFCryptRC4) {
      // RC4 encrypts and decrypts with the same call.
      result = RC4Crypt(key, data);
      return true;
    }
    try {
      if (encrypt) {
        result = AESEncryptString(key, data);
        return true;
      }
    } catch (const Exception&) {
      return false;  // a key AES does not take: left as it is
    }
    if (!AESDecryptStringChecked(key, data, result)) {
      if (result.empty()) result = data;  // nothing decrypted: kept as read
      // The entry is keyed by this string or stream, with Read holding the bytes as read and Kept
      // holding what replaces them. True is still returned so the kept bytes take the data's
      // place.
      if (undecryptable) (*undecryptable)[obj] = {data, result};
    }
    return true;
  };
  switch (obj->KindTag()) {
    case 's': {
      auto* s = static_cast<TPDFString*>(obj);
      std::string result;
      // The Changed flag is saved and restored around SetValue, so crypting alone never marks a
      // string as edited.
      const bool changed = s->Changed();
      if (crypt(filters.StringMethod, s->Value(), result)) s->SetValue(std::move(result));
      s->SetChanged(changed);
      break;
    }
    case 'A':
      for (TPDFObject* item : static_cast<TPDFArray*>(obj)->Items())
        CryptWalk(filters, key, item, encrypt, undecryptable, depth + 1);
      break;
    case 'D':
      for (const TPDFDictionaryEntry& entry : static_cast<TPDFDictionary*>(obj)->Entries())
        CryptWalk(filters, key, entry.Value, encrypt, undecryptable, depth + 1);
      break;
    case 'S': {
      auto* stream = static_cast<TPDFStream*>(obj);
      TPDFDictionary* dict = stream->Dictionary();
      const std::string type = dict ? dict->TypeName() : std::string();
      // XRef streams, and Metadata streams when metadata is not encrypted, are skipped together
      // with their dictionaries, whose strings stay as read.
      if (type == "XRef" || (type == "Metadata" && !filters.EncryptMetadata)) break;
      const uint8_t method = type == "EmbeddedFile" ? filters.EmbeddedFileMethod : filters.StreamMethod;
      std::string result;
      const bool changed = stream->Changed();
      const bool dictChanged = dict && dict->Changed();
      // The Length entry and its Changed flag are captured before SetRawData, which can update
      // Length.
      TPDFObject* length = dict ? dict->FindValue("Length", false) : nullptr;
      const bool lengthChanged = length && length->Changed();
      // The stored bytes change, their filters stay; SetRawData keeps Length
      // in step with the bytes, and neither counts as a change.
      if (crypt(method, stream->Data(), result)) stream->SetRawData(std::move(result));
      TPDFObject* newLength = dict ? dict->FindValue("Length", false) : nullptr;
      // A Length object that SetRawData put in place of the old one counts as unchanged; the same
      // object gets back its earlier flag.
      if (newLength) newLength->SetChanged(newLength == length && lengthChanged);
      stream->SetChanged(changed);
      if (dict) {
        dict->SetChanged(dictChanged);
        // The stream dictionary is walked after the data, so strings inside it are crypted as
        // well.
        CryptWalk(filters, key, dict, encrypt, undecryptable, depth + 1);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void PDFCryptWalk(const TPDFCryptFilters& filters, const std::string& key, TPDFObject* obj, bool encrypt,
                  TPDFUndecryptable* undecryptable) {
  CryptWalk(filters, key, obj, encrypt, undecryptable, 0);
}

namespace {

// Zero-pads s to from + count before slicing, so a short value gives NUL bytes instead of an
// out-of-range substr: a 10-byte string sliced at 32 for 8 gives 8 zeros.
std::string SliceOf(const std::string& s, size_t from, size_t count) {
  std::string padded = s;
  if (padded.size() < from + count) padded.resize(from + count, '\0');
  return padded.substr(from, count);
}

}  // namespace

namespace {

// One Encrypt dictionary with the resolver its values go through.
struct TEncryptReader {
  TPDFDictionary* Dict;
  // Held by reference, so the resolver passed in must outlive the reader; within
  // ReadStandardEncryptDictionary it does.
  const TPDFValueResolver& Resolve;

  TPDFObject* Value(TPDFDictionary* dict, std::string_view key) const {
    TPDFObject* value = dict->FindValue(key, false);
    // An empty resolver leaves values as found. A resolver returning null makes the key count as
    // absent in every accessor below.
    return value && Resolve ? Resolve(value) : value;
  }
  std::string Name(TPDFDictionary* dict, std::string_view key) const {
    TPDFObject* value = Value(dict, key);
    // An absent or wrongly typed value gives an empty string here, nullptr from Number and the
    // default from Integer.
    return value && value->KindTag() == 'N' ? static_cast<TPDFName*>(value)->Value() : std::string();
  }
  std::string String(std::string_view key) const {
    TPDFObject* value = Value(Dict, key);
    return value && value->KindTag() == 's' ? static_cast<TPDFString*>(value)->Value() : std::string();
  }
  TPDFNumeric* Number(TPDFDictionary* dict, std::string_view key) const {
    TPDFObject* value = Value(dict, key);
    return value && value->KindTag() == 'n' ? static_cast<TPDFNumeric*>(value) : nullptr;
  }
  int32_t Integer(std::string_view key, int32_t defaultValue) const {
    TPDFNumeric* number = Number(Dict, key);
    return number ? number->AsInteger() : defaultValue;
  }
  // P as its 32 bits: 4294967292 and -4 give the same value.
  int32_t Permissions() const {
    TPDFNumeric* number = Number(Dict, "P");
    // An absent or non-numeric P, or a NaN or infinite one, gives 0.
    if (!number) return 0;
    const double p = number->Value();
    if (!std::isfinite(p)) return 0;
    try {
      // A non-negative value is rounded and only its low 32 bits are kept: 4294967292 is
      // 0xFFFFFFFC, read as -4, and 4294967296 gives 0. Any std::exception from rounding also
      // gives 0.
      if (p >= 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Round(p)) & 0xFFFFFFFFu));
      return Round32(p);
    } catch (const std::exception&) {
      return 0;
    }
  }
  // The crypt filter of that name in CF, or null.
  TPDFDictionary* Filter(const std::string& name) const {
    // CF must resolve to a dictionary, and so must the entry named in it.
    TPDFObject* cf = Value(Dict, "CF");
    if (!cf || cf->KindTag() != 'D') return nullptr;
    TPDFObject* filter = Value(static_cast<TPDFDictionary*>(cf), name);
    return filter && filter->KindTag() == 'D' ? static_cast<TPDFDictionary*>(filter) : nullptr;
  }
  // The cipher of the crypt filter named under key (fallback when absent),
  // with its key length in bytes (0 when it gives none); false for a filter
  // the dictionary does not define or a cipher the handler does not know.
  bool FilterMethod(std::string_view key, const std::string& fallback, uint8_t& method, int32_t& lengthBytes) const {
    // Examples: StrF absent with fallback Identity gives None and true; a name missing from CF
    // gives false; CFM AESV2 with Length 16 gives PDFCryptAESV2 and 16; an absent or unknown CFM
    // gives false.
    std::string name = Name(Dict, key);
    if (name.empty()) name = fallback;
    method = PDFCryptNone;
    lengthBytes = 0;
    if (name == "Identity") return true;
    TPDFDictionary* filterDict = Filter(name);
    if (!filterDict) return false;
    const std::string cfm = Name(filterDict, "CFM");
    if (TPDFNumeric* length = Number(filterDict, "Length")) lengthBytes = length->AsInteger();
    if (cfm == "None") return true;
    if (cfm == "V2")
      method = PDFCryptRC4;
    else if (cfm == "AESV2")
      method = PDFCryptAESV2;
    else if (cfm == "AESV3")
      method = PDFCryptAESV3;
    else
      return false;
    return true;
  }
};

}  // namespace

void ReadStandardEncryptDictionary(TPDFDictionary* dict, const TPDFValueResolver& resolve,
                                   TPDFStandardEncryptValues& values) {
  // The output is reset first, so every early return leaves the defaults with Recognised false.
  values = TPDFStandardEncryptValues();
  if (!dict) return;
  const TEncryptReader in{dict, resolve};
  TPDFStandardEncryptValues& e = values;
  if (in.Name(dict, "Filter") != "Standard") return;
  const int32_t v = in.Integer("V", 0);
  const int32_t r = in.Integer("R", 0);
  // Length defaults to 40 bits when absent.
  const int32_t length = in.Integer("Length", 40);
  if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
    e.Recognised = true;
    e.LengthMissing = v == 2 && !in.Number(dict, "Length");
    // V 1 with R 2 ignores Length and always takes 40 bits.
    e.KeyBits = (v == 2 || (v == 1 && r == 3)) ? length : 40;
    e.Filters.StringMethod = e.Filters.StreamMethod = e.Filters.EmbeddedFileMethod = PDFCryptRC4;
  } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
    TPDFObject* metadata = in.Value(dict, "EncryptMetadata");
    // Only a boolean EncryptMetadata overrides the default of true.
    if (metadata && metadata->KindTag() == 'B') e.Filters.EncryptMetadata = static_cast<TPDFBoolean*>(metadata)->Value();
    // Strings, streams and embedded files may each have their own filter;
    // Identity leaves that kind of data plain.
    const std::string streamFilter = in.Name(dict, "StmF");
    uint8_t methods[3] = {};
    int32_t lengths[3] = {};
    // EFF falls back to StmF's filter name, and to Identity when StmF names none. The && chain
    // stops at the first unknown filter, but known is then false, so the methods left unset do not
    // matter.
    const bool known = in.FilterMethod("StrF", "Identity", methods[0], lengths[0]) &&
                       in.FilterMethod("StmF", "Identity", methods[1], lengths[1]) &&
                       in.FilterMethod("EFF", streamFilter.empty() ? "Identity" : streamFilter, methods[2], lengths[2]);
    // The cipher the key is made for: the one every encrypting filter uses
    // (a dictionary that mixes ciphers is not one this handler reads).
    uint8_t method = PDFCryptNone;
    int32_t bytes = 0;
    bool consistent = known;
    // Example: StrF Identity with StmF and EFF both AESV2 gives AESV2; StrF V2 with StmF AESV2 is
    // inconsistent and not recognised. bytes keeps the last positive Length among the encrypting
    // filters.
    for (int i = 0; i < 3 && consistent; ++i) {
      if (methods[i] == PDFCryptNone) continue;
      if (method != PDFCryptNone && method != methods[i]) consistent = false;
      method = methods[i];
      if (lengths[i] > 0) bytes = lengths[i];
    }
    // When all three filters are Identity, the key is still made for the version's default cipher:
    // AES-256 for V 5, RC4 for V 4.
    if (consistent && method == PDFCryptNone) method = v == 5 ? PDFCryptAESV3 : PDFCryptRC4;
    if (consistent &&
        ((v == 4 && (method == PDFCryptRC4 || method == PDFCryptAESV2)) || (v == 5 && method == PDFCryptAESV3))) {
      e.Recognised = true;
      e.Filters.StringMethod = methods[0];
      e.Filters.StreamMethod = methods[1];
      e.Filters.EmbeddedFileMethod = methods[2];
      // Checked only when strings and streams are plain but embedded files are not.
      if (methods[0] == PDFCryptNone && methods[1] == PDFCryptNone && methods[2] != PDFCryptNone) {
        TPDFDictionary* attachments = in.Filter(in.Name(dict, "EFF").empty() ? streamFilter : in.Name(dict, "EFF"));
        e.AttachmentsOnly = attachments && in.Name(attachments, "AuthEvent") == "EFOpen";
      }
      // A crypt filter's Length counts bytes; some writers put bits there.
      if (bytes > 32 && bytes % 8 == 0) bytes /= 8;
      if (method == PDFCryptAESV2) {
        e.KeyBits = 128;
        e.CryptMethod = 1;
      } else if (method == PDFCryptRC4) {
        // Without a Length of its own the filter takes the dictionary's,
        // else 128 bits.
        e.KeyBits = bytes > 0 ? static_cast<int32_t>(std::min<int64_t>(int64_t{bytes} * 8, INT32_MAX))
                              : (in.Number(dict, "Length") ? length : 128);
      } else {
        // Only the AES-256 branch reads OE, UE and Perms.
        e.OwnerKeyValue = in.String("OE");
        e.UserKeyValue = in.String("UE");
        e.PermsValue = in.String("Perms");
        e.CryptMethod = 2;
        e.KeyBits = 256;
      }
    }
  }
  // Any other V and R pair, an unknown or mixed filter, or a cipher that does not fit the version
  // ends here with the defaults.
  if (!e.Recognised) {
    values = TPDFStandardEncryptValues();
    return;
  }
  e.Revision = r;
  e.Version = v;
  e.OwnerValue = in.String("O");
  e.UserValue = in.String("U");
  // O, U and P are read only for recognised dictionaries.
  e.Permissions = in.Permissions();
}

// ---------------------------------------------------------------------------
// TPDFStandardSecurity

void TPDFStandardSecurity::Reset(const TPDFStandardEncryptValues& values, std::string fileID) {
  // The old passwords and keys are zeroed before the new values replace them, so nothing from a
  // previous dictionary survives.
  WipePasswords();
  Values = values;
  FileID = std::move(fileID);
  // Both start from the dictionary's P; only a successful 256-bit check can later change
  // Permissions.
  PermissionFlags = Permissions = values.Permissions;
}

// Examples: AES-128 gives 16; 40 bits gives 5; 56 bits gives 7; 44 bits gives 5 by integer
// division; 128, 256 or anything below 40 gives 16.
int32_t TPDFStandardSecurity::KeyLength() const {
  if (Values.CryptMethod == 1) return 16;
  if (Values.KeyBits == 40) return 5;
  if (Values.KeyBits > 40 && Values.KeyBits < 128) return Values.KeyBits / 8;
  return 16;
}

// Only RC4 with a 40-bit key and a revision below 3 takes the weak form.
bool TPDFStandardSecurity::StrongForm() const {
  return Values.CryptMethod != 0 || Values.KeyBits != 40 || Values.Revision >= 3;
}

bool TPDFStandardSecurity::CheckUserPassword(const std::u16string& password) {
  return CheckWithLengthRetry(password, false);
}

bool TPDFStandardSecurity::CheckOwnerPassword(const std::u16string& password) {
  return CheckWithLengthRetry(password, true);
}

bool TPDFStandardSecurity::CheckWithLengthRetry(const std::u16string& password, bool ownerCheck) {
  if (CheckOnce(password, ownerCheck)) return true;
  // A dictionary without /Length: 40 bits by the standard, but the files
  // that leave it out were written with 128-bit keys.
  if (!Values.LengthMissing || Values.CryptMethod != 0 || Values.KeyBits == 128) return false;
  const int32_t bits = Values.KeyBits;
  Values.KeyBits = 128;
  if (CheckOnce(password, ownerCheck)) return true;
  // KeyBits is restored when 128 bits fail too, so a failed check leaves Values as it was; a
  // success keeps 128.
  Values.KeyBits = bits;
  return false;
}

bool TPDFStandardSecurity::CheckOnce(const std::u16string& password, bool ownerCheck) {
  if (!Values.Recognised) return false;
  // For AES-256 the password goes through SASLprep and UTF-8 instead of the ANSI code page.
  if (AES256()) return CheckAES256(PasswordToUTF8Bytes(password), ownerCheck);
  if (!ownerCheck) {
    UserPassword = PasswordToAnsiBytes(password);
    // The user path needs no owner password; clearing it drops one left by an earlier owner check.
    OwnerPassword.clear();
  } else {
    // Algorithm 7: the user password recovered from the owner value with
    // the owner's RC4 key, then checked as the user's.
    OwnerPassword = UserPassword = PasswordToAnsiBytes(password);
    // An empty ComputedOwner makes ComputeKeys derive the owner key, and the stored U in
    // ComputedUser makes it keep that key in CurrentKey.
    ComputedOwner.clear();
    ComputedUser = Values.UserValue;
    ComputeKeys();  // leaves the owner's RC4 key in CurrentKey
    // The recovered value is already a 32-byte padded password, which PadPDFPassword leaves
    // unchanged when the file key is computed from it.
    UserPassword = RecoverUserPassword(CurrentKey, Values.OwnerValue, Values.Revision >= 3);
  }
  // With the stored O in place, ComputeKeys skips the owner step and puts the dictionary's owner
  // value into the file key; the cleared ComputedUser then receives the computed user value.
  ComputedOwner = Values.OwnerValue;
  ComputedUser.clear();
  ComputeKeys();
  return UserValueMatches();
}

void TPDFStandardSecurity::ComputeKeys() {
  const bool strong = StrongForm();
  const int32_t keyLength = KeyLength();
  // Cleared first so the file key fills it below, unless the owner key was stored in it on the
  // way.
  CurrentKey.clear();
  if (ComputedOwner.empty()) {
    const std::string ownerKey =
        ComputeOwnerRC4Key(OwnerPassword.empty() ? UserPassword : OwnerPassword, keyLength, strong);
    if (!ComputedUser.empty())
      CurrentKey = ownerKey;
    else
      ComputedUser = UserPassword;
    ComputedOwner = ComputeOwnerValue(ownerKey, ComputedUser, strong);
  }
  // PermissionFlags, the dictionary's P, enters the key even after a 256-bit check has changed
  // Permissions.
  const std::string key = ComputeFileKey(UserPassword, ComputedOwner, static_cast<uint32_t>(PermissionFlags), FileID,
                                         Values.Filters.EncryptMetadata, keyLength, strong);
  if (CurrentKey.empty()) CurrentKey = key;
  ComputedUser = ComputeUserValue(key, FileID, strong);
}

// A computed U value against the stored one: all 32 bytes for 40-bit keys of
// revision 2, else the first 16.
bool TPDFStandardSecurity::UserValueMatches() const {
  // Example: revision 2 with 40 bits compares 32 bytes; revision 3 with 40 or 128 bits compares
  // 16. Either value shorter than n fails.
  const size_t n = Values.KeyBits == 40 && Values.Revision < 3 ? 32 : 16;
  if (ComputedUser.size() < n || Values.UserValue.size() < n) return false;
  return ComputedUser.compare(0, n, Values.UserValue, 0, n) == 0;
}

bool TPDFStandardSecurity::CheckAES256(const std::string& password, bool ownerCheck) {
  const TPDFStandardEncryptValues& v = Values;
  // The values must be whole: 48 bytes of U and O (hash, validation and key
  // salts) and 32 of the encrypted file key. Shorter ones are damaged, not
  // something to pad.
  if (v.UserValue.size() < 48 || (ownerCheck && v.OwnerValue.size() < 48) ||
      (ownerCheck ? v.OwnerKeyValue : v.UserKeyValue).size() < 32)
    return false;
  // value is O for the owner check and U for the user check; the owner hashes also take U's first
  // 48 bytes as extra input.
  const std::string& value = ownerCheck ? v.OwnerValue : v.UserValue;
  const std::string extra = ownerCheck ? SliceOf(v.UserValue, 0, 48) : std::string();
  const std::string validation =
      HashRevision5Or6(v.Revision, password + SliceOf(value, 32, 8) + extra, password, extra);
  // A wrong password returns here without touching CurrentKey or Permissions.
  if (validation != SliceOf(value, 0, 32)) return false;
  const std::string keyHash = HashRevision5Or6(v.Revision, password + SliceOf(value, 40, 8) + extra, password, extra);
  // The 32-byte key hash decrypts the 32-byte OE or UE into the file key.
  CurrentKey = DecryptAES256NoPadding(keyHash, ownerCheck ? v.OwnerKeyValue : v.UserKeyValue);
  // If the decrypted Perms is shorter than 12 bytes or lacks "adb" at bytes 9 to 11, Permissions
  // stays as read from P, and the check still succeeds.
  const std::string perms = DecryptAES256NoPadding(CurrentKey, v.PermsValue);
  if (perms.size() >= 12 && perms.compare(9, 3, "adb") == 0) {
    uint32_t p = 0;
    // Bytes 0 to 3 are read least significant first: FC FF FF FF gives -4.
    for (int i = 3; i >= 0; --i) p = (p << 8) | static_cast<uint8_t>(perms[static_cast<size_t>(i)]);
    Permissions = static_cast<int32_t>(p);
  }
  return true;
}

std::string TPDFStandardSecurity::ObjectKey(const std::string& fileKey, int32_t objectNumber,
                                            int32_t generation) const {
  // AES-256 uses the file key unchanged for every object; an empty key stays empty, so callers see
  // that there is no key.
  if (AES256() || fileKey.empty()) return fileKey;
  return ComputeObjectKey(fileKey, objectNumber, generation, Values.CryptMethod == 1);
}

void TPDFStandardSecurity::WipePasswords() {
  // Each buffer is overwritten with SecureZero before it is cleared, since clear alone does not
  // overwrite the bytes.
  for (std::string* secret : {&UserPassword, &OwnerPassword, &ComputedOwner, &ComputedUser, &CurrentKey}) {
    SecureZero(secret->data(), secret->size());
    secret->clear();
  }
}
