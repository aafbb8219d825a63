// The stream adapter through which GDI+ reads and writes the engine's
// streams: IStream over a TStream that also hands out copies of byte ranges
// (IImageBytes).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "ComStreams.h"

class TImageBytesStreamAdapter : public TStreamAdapter, public IImageBytes {
public:
  // The stream is referenced, not owned.
  explicit TImageBytesStreamAdapter(TStream* stream);

  HRESULT QueryInterface(const IID& riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT CountBytes(uint32_t* cb) override;
  // Copies Count bytes from Offset into a new buffer that stays valid until
  // it is unlocked or the adapter goes; writing into it does not change the
  // stream.
  HRESULT LockBytes(uint32_t cb, uint32_t offset, const void** bytes) override;
  HRESULT UnlockBytes(const void* bytes, uint32_t cb, uint32_t offset) override;

  // One entry per LockBytes call; an unlocked entry stays, empty. A deque, so
  // that appending never moves the buffers handed out before.
  std::deque<std::string> LockedBuffers;

protected:
  ~TImageBytesStreamAdapter() override = default;
};
