// Message digests for PDF encryption and for the engine's unique tags:
// MD5 (RFC 1321) as plain routines over a context record, and SHA-256,
// SHA-384 and SHA-512 (FIPS 180-4) as a small class tree.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Rtl.h"

class TMemoryStream;

// ---------------------------------------------------------------------------
// MD5

using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context {
  uint32_t State[4];   // A, B, C, D
  uint32_t Count[2];   // message length in bits, low word first
  uint8_t Buffer[64];  // the partial block
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Data, uint32_t Count);
// Writes the digest and wipes the context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
// One compression of a 64-byte block into State.
void MD5Transform(const uint8_t* Block, uint32_t State[4]);

void MD5OfBytes(const std::string& S, TMD5Digest& Digest);
void MD5OfString(const std::string& S, TMD5Digest& Digest);
// The 16-byte digest of the whole stream; DigestText is left as it was for an
// empty stream.
void MD5OfMemoryStream(TMemoryStream& Stream, std::string& DigestText);
// 32 lower-case hexadecimal digits.
std::string MD5DigestToHex(const TMD5Digest& Digest);
// The 16 digest bytes as a byte string.
std::string MD5DigestToString(const TMD5Digest& Digest);

// ---------------------------------------------------------------------------
// SHA-2

CORVAN_DECLARE_EXCEPTION(EDCP_hash, Exception)

class TDCP_hash {
public:
  virtual ~TDCP_hash() = default;
  virtual void Start() = 0;
  // Writes the digest (as many bytes as the class's digest length) and wipes.
  virtual void Finish(void* Digest) = 0;
  virtual void Wipe() = 0;
  virtual void AddData(const void* Data, uint32_t Count) = 0;

  bool Started = false;
};

class TDCP_sha256 : public TDCP_hash {
public:
  ~TDCP_sha256() override { Wipe(); }
  void Start() override;
  void Finish(void* Digest) override;
  void Wipe() override;
  void AddData(const void* Data, uint32_t Count) override;

protected:
  void Compress();

  uint32_t BitCount[2] = {};  // high word first
  uint32_t BlockFill = 0;
  uint32_t HashState[8] = {};
  uint8_t Block[64] = {};
};

class TDCP_sha512base : public TDCP_hash {
public:
  ~TDCP_sha512base() override { Wipe(); }
  void Wipe() override;
  void AddData(const void* Data, uint32_t Count) override;

protected:
  void Compress();
  // Pads, compresses the last block(s) and writes DigestLength bytes.
  void FinishWith(void* Digest, unsigned DigestLength);

  uint64_t BitCount[2] = {};  // high word first
  uint32_t BlockFill = 0;
  uint64_t HashState[8] = {};
  uint8_t Block[128] = {};
};

class TDCP_sha384 : public TDCP_sha512base {
public:
  void Start() override;
  void Finish(void* Digest) override;
};

class TDCP_sha512 : public TDCP_sha512base {
public:
  void Start() override;
  void Finish(void* Digest) override;
};

using TSHA256Digest = std::array<uint8_t, 32>;
using TSHA384Digest = std::array<uint8_t, 48>;
using TSHA512Digest = std::array<uint8_t, 64>;

void SHA256OfBytes(const std::vector<uint8_t>& Data, TSHA256Digest& Digest);
void SHA256OfBytes(std::string_view Data, TSHA256Digest& Digest);
void SHA384OfBytes(const std::vector<uint8_t>& Data, TSHA384Digest& Digest);
void SHA512OfBytes(const std::vector<uint8_t>& Data, TSHA512Digest& Digest);

// Zeroing that the optimiser may not drop, for keys, passwords and digest
// state that must not linger in memory.
void SecureZero(void* p, size_t n);
