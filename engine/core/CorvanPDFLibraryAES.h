// AES (FIPS-197) in CBC mode over byte buffers and byte strings, with and
// without the PDF convention of a leading initialisation vector and trailing
// padding. Keys are 16, 24 or 32 bytes; vectors and blocks 16 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "Rtl.h"

// A string-level operation whose key, length or padding is wrong.
CORVAN_DECLARE_EXCEPTION(EAESError, Exception)

// Buffer-level CBC. Status 0 for success, 1 when InputLength is not a
// multiple of 16 or KeyLength is not 16, 24 or 32. IV is 16 bytes and is
// not changed.
int32_t AESEncryptCBCBuffer(const uint8_t* Input, uint32_t InputLength, const uint8_t* Key,
                            uint32_t KeyLength, const uint8_t* IV, uint8_t* Output);
int32_t AESDecryptCBCBuffer(const uint8_t* Input, uint32_t InputLength, const uint8_t* Key,
                            uint32_t KeyLength, const uint8_t* IV, uint8_t* Output);

// CBC over a whole byte string, without padding. Result always has the length
// of Data; on status 1 it holds zeros.
int32_t AESEncryptCBC(const std::string& Key, const std::string& IV, const std::string& Data,
                      std::string& Result);
int32_t AESDecryptCBC(const std::string& Key, const std::string& IV, const std::string& Data,
                      std::string& Result);
// The same as AESEncryptCBC, for the hash rounds of the 256-bit password
// algorithm.
int32_t AESEncryptCBCBlocks(const std::string& Key, const std::string& IV, const std::string& Data,
                            std::string& Result);

// A fresh random vector, then the CBC ciphertext of Data padded with n bytes
// of value n (1 to 16). Raises EAESError for a key of the wrong length.
std::string AESEncryptString(const std::string& Key, const std::string& Data);
// The data of an encrypted string. Data of 16 bytes or fewer (a vector and
// nothing else, or an empty string) gives an empty result. Raises EAESError
// for a wrong key length, a ciphertext that is not whole blocks, or padding
// that does not check out (which is also what a wrong key gives).
std::string AESDecryptString(const std::string& Key, const std::string& Data);
// The one decryption of encrypted strings and streams, for callers that go
// on past damaged data: true when Data is a vector and whole blocks whose
// padding checks out (Plain is then the data without padding; 16 bytes or
// fewer give an empty Plain). False for a wrong key length, a cut vector,
// or a bad padding; Plain then holds the whole blocks decrypted with the
// padding bytes kept (empty when nothing could be decrypted), and the caller
// decides whether to use it. AESDecryptString is its strict form.
bool AESDecryptStringChecked(const std::string& Key, const std::string& Data, std::string& Plain);
