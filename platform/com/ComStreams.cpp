/*
 * Exposes a TStream through the IStream interface. Each stream call forwards to the wrapped
 * TStream and turns any std::exception into an HRESULT, so no exception crosses the COM boundary.
 * Reference counting is atomic: the last Release deletes the adapter, and the destructor deletes
 * the stream only when it was handed over as owned. CopyTo moves data from the wrapped stream to
 * another IStream in 64 KiB chunks. Commit succeeds without doing anything, while Revert, region
 * locking and Clone are refused.
 */
#include "ComStreams.h"

#include <algorithm>
#include <limits>
#include <string>

#include "Classes.h"

TStreamAdapter::TStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : stream_(stream), ownership_(ownership) {}

TStreamAdapter::~TStreamAdapter() {
  // Only an owned stream is deleted; with soReference the stream must outlive the adapter.
  if (ownership_ == TStreamOwnership::soOwned) delete stream_;
}

HRESULT TStreamAdapter::QueryInterface(const IID& riid, void** object) {
  if (!object) return E_POINTER;
  // All three identities hand out the same IStream pointer, since IStream derives from
  // ISequentialStream and IUnknown; the reference added here belongs to the caller.
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t TStreamAdapter::AddRef() { return ++refCount_; }

uint32_t TStreamAdapter::Release() {
  // The decremented value is read back atomically, so two threads releasing at once cannot both
  // see 0 and delete twice.
  const uint32_t left = --refCount_;
  if (left == 0) delete this;
  return left;
}

HRESULT TStreamAdapter::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
  if (!pv) return STG_E_INVALIDPOINTER;
  try {
    const int64_t n = stream_->Read(pv, cb);
    if (pcbRead) *pcbRead = static_cast<uint32_t>(n);
    return S_OK;
  } catch (const std::exception&) {
    // A failed read reports S_FALSE and leaves *pcbRead untouched.
    return S_FALSE;
  }
}

HRESULT TStreamAdapter::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
  if (!pv) return STG_E_INVALIDPOINTER;
  try {
    const int64_t n = stream_->Write(pv, cb);
    if (pcbWritten) *pcbWritten = static_cast<uint32_t>(n);
    return S_OK;
  } catch (const std::exception&) {
    return STG_E_CANTSAVE;
  }
}

HRESULT TStreamAdapter::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  TSeekOrigin o;
  // Maps the three COM origins onto TSeekOrigin; any other value is rejected before the stream is
  // touched.
  switch (origin) {
    case STREAM_SEEK_SET: o = TSeekOrigin::soBeginning; break;
    case STREAM_SEEK_CUR: o = TSeekOrigin::soCurrent; break;
    case STREAM_SEEK_END: o = TSeekOrigin::soEnd; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  try {
    const int64_t pos = stream_->Seek(move, o);
    if (newPosition) *newPosition = static_cast<uint64_t>(pos);
    return S_OK;
  } catch (const std::exception&) {
    return STG_E_INVALIDFUNCTION;
  }
}

HRESULT TStreamAdapter::SetSize(uint64_t newSize) {
  // TStream::SetSize takes a signed size, so values above the int64_t maximum are refused instead
  // of wrapping to a negative number.
  if (newSize > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return E_INVALIDARG;
  try {
    stream_->SetSize(static_cast<int64_t>(newSize));
    return S_OK;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT TStreamAdapter::CopyTo(IStream* stm, uint64_t cb, uint64_t* cbRead, uint64_t* cbWritten) {
  if (!stm) return STG_E_INVALIDPOINTER;
  uint64_t totalRead = 0, totalWritten = 0;
  std::string buffer(64 * 1024, '\0');
  HRESULT result = S_OK;
  try {
    while (totalRead < cb) {
      // Each pass asks for the smaller of what remains and the 64 KiB buffer; e.g. cb = 100000
      // reads 65536 bytes, then 34464.
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(cb - totalRead, buffer.size()));
      const int64_t got = stream_->Read(buffer.data(), want);
      // A read of zero or less ends the copy with the current result and the totals so far.
      if (got <= 0) break;
      totalRead += static_cast<uint64_t>(got);
      uint32_t written = 0;
      result = stm->Write(buffer.data(), static_cast<uint32_t>(got), &written);
      totalWritten += written;
      // A failed or short write stops the copy; the totals still reach the caller below, so a
      // partial copy shows in cbRead and cbWritten.
      if (FAILED(result) || written != static_cast<uint32_t>(got)) break;
    }
  } catch (const std::exception&) {
    result = E_FAIL;
  }
  // The totals are reported even after an exception.
  if (cbRead) *cbRead = totalRead;
  if (cbWritten) *cbWritten = totalWritten;
  return result;
}

HRESULT TStreamAdapter::Commit(uint32_t) { return S_OK; }
HRESULT TStreamAdapter::Revert() { return STG_E_INVALIDFUNCTION; }
HRESULT TStreamAdapter::LockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }
HRESULT TStreamAdapter::UnlockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT TStreamAdapter::Stat(STATSTG* statstg, uint32_t) {
  if (!statstg) return STG_E_INVALIDPOINTER;
  try {
    *statstg = STATSTG{};
    statstg->type = STGTY_STREAM;
    statstg->cbSize = static_cast<uint64_t>(stream_->Size());
    return S_OK;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT TStreamAdapter::Clone(IStream** stm) {
  if (stm) *stm = nullptr;
  return E_NOTIMPL;
}
