/*
 * Exposes an engine TStream to GDI+ as one COM object that answers both IStream, through the
 * TStreamAdapter base, and IImageBytes. IImageBytes reads are copies: LockBytes fills a new buffer
 * kept in LockedBuffers, and UnlockBytes frees it. Each lock seeks and reads the stream, so its
 * position moves. AddRef and Release forward to the base, so both interfaces share one count.
 */
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"

#include <algorithm>
#include <limits>
#include <new>

#include "Classes.h"

TImageBytesStreamAdapter::TImageBytesStreamAdapter(TStream* stream)
    : TStreamAdapter(stream, TStreamOwnership::soReference) {}

HRESULT TImageBytesStreamAdapter::QueryInterface(const IID& riid, void** object) {
  if (object && riid == IID_IImageBytes) {
    *object = static_cast<IImageBytes*>(this);
    AddRef();
    return S_OK;
  }
  return TStreamAdapter::QueryInterface(riid, object);
}

uint32_t TImageBytesStreamAdapter::AddRef() { return TStreamAdapter::AddRef(); }

uint32_t TImageBytesStreamAdapter::Release() { return TStreamAdapter::Release(); }

HRESULT TImageBytesStreamAdapter::CountBytes(uint32_t* cb) {
  if (!cb) return E_POINTER;
  try {
    const int64_t size = Stream()->Size();
    *cb = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<uint32_t>::max()));
  } catch (const std::exception&) {
    *cb = 0;
  }
  return S_OK;
}

HRESULT TImageBytesStreamAdapter::LockBytes(uint32_t cb, uint32_t offset, const void** bytes) {
  if (!bytes) return E_POINTER;
  try {
    LockedBuffers.emplace_back(cb, '\0');
  } catch (const std::bad_alloc&) {
    *bytes = nullptr;
    return E_OUTOFMEMORY;
  }
  std::string& buffer = LockedBuffers.back();
  try {
    Stream()->Seek(offset, TSeekOrigin::soBeginning);
    Stream()->Read(buffer.data(), cb);
  } catch (const std::exception&) {
    // What could not be read stays as allocated.
  }
  *bytes = buffer.data();
  return S_OK;
}

HRESULT TImageBytesStreamAdapter::UnlockBytes(const void* bytes, uint32_t, uint32_t) {
  for (std::string& buffer : LockedBuffers) {
    if (!buffer.empty() && buffer.data() == bytes) {
      // Swapping with an empty string frees the memory, and the emptied entry can never match
      // again. A pointer that was never handed out is ignored.
      std::string().swap(buffer);
      break;
    }
  }
  return S_OK;
}
