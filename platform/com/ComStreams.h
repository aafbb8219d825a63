// COM stream interfaces and the class library's IStream implementation over
// a TStream.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "ComBase.h"

class TStream;

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
constexpr TGUID IID_ISequentialStream{0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {0000000C-0000-0000-C000-000000000046}
constexpr TGUID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {025D1823-6C7D-447B-BBDB-A3CBC3DFA2FC}
constexpr TGUID IID_IImageBytes{0x025D1823, 0x6C7D, 0x447B, {0xBB, 0xDB, 0xA3, 0xCB, 0xC3, 0xDF, 0xA2, 0xFC}};

// Seek origins.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

constexpr uint32_t STGTY_STREAM = 2;

// The status record filled by Stat; TStreamAdapter sets only type and cbSize, leaving pwcsName
// null and grfMode zero.
struct STATSTG {
  char16_t* pwcsName = nullptr;
  uint32_t type = 0;
  uint64_t cbSize = 0;
  uint32_t grfMode = 0;
};

// The sequential read/write half of a stream: each method returns an HRESULT and reports its byte
// count through an optional out-pointer.
class ISequentialStream : public IUnknown {
public:
  virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
};

// Adds positioning, sizing, copying and status to ISequentialStream; Seek takes one of the
// STREAM_SEEK_* origins.
class IStream : public ISequentialStream {
public:
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(uint64_t newSize) = 0;
  virtual HRESULT CopyTo(IStream* stm, uint64_t cb, uint64_t* cbRead, uint64_t* cbWritten) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) = 0;
  virtual HRESULT Stat(STATSTG* statstg, uint32_t statFlag) = 0;
  virtual HRESULT Clone(IStream** stm) = 0;
};

// Direct access to an image's bytes by offset.
class IImageBytes : public IUnknown {
public:
  virtual HRESULT CountBytes(uint32_t* cb) = 0;
  virtual HRESULT LockBytes(uint32_t cb, uint32_t offset, const void** bytes) = 0;
  virtual HRESULT UnlockBytes(const void* bytes, uint32_t cb, uint32_t offset) = 0;
};

// Whether TStreamAdapter deletes its stream when it is destroyed: soOwned does, while soReference
// leaves the stream to the caller.
enum class TStreamOwnership { soReference, soOwned };

// IStream over a TStream. Created with a reference count of 0: the first
// AddRef (or QueryInterface) takes it, the last Release frees the adapter
// (and, when owned, the stream).
class TStreamAdapter : public IStream {
public:
  // Defaults to soReference, so the adapter borrows the stream unless told otherwise.
  explicit TStreamAdapter(TStream* stream, TStreamOwnership ownership = TStreamOwnership::soReference);

  HRESULT QueryInterface(const IID& riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  HRESULT SetSize(uint64_t newSize) override;
  HRESULT CopyTo(IStream* stm, uint64_t cb, uint64_t* cbRead, uint64_t* cbWritten) override;
  HRESULT Commit(uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) override;
  HRESULT UnlockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) override;
  HRESULT Stat(STATSTG* statstg, uint32_t statFlag) override;
  HRESULT Clone(IStream** stm) override;

  // Returns the wrapped stream without a reference of its own. When the adapter owns the stream,
  // the pointer is good only while the adapter lives.
  TStream* Stream() const { return stream_; }

protected:
  // Protected so that outside code cannot delete the adapter directly or create it on the stack;
  // Release ends it.
  ~TStreamAdapter() override;

private:
  TStream* stream_;
  TStreamOwnership ownership_;
  // Atomic, so references may be taken and dropped from several threads.
  std::atomic<uint32_t> refCount_{0};
};

// Holds one reference to a COM object and releases it when it goes.
template <class T>
class TComPtr {
public:
  TComPtr() = default;
  // Takes a reference of its own. An object created at count 0, such as a new TStreamAdapter, is
  // therefore held once and freed when the last TComPtr goes.
  explicit TComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  TComPtr(const TComPtr& o) : TComPtr(o.p_) {}
  // Copy-and-swap: the copy AddRefs o's object first, and its destructor then releases the old
  // one, so assigning a TComPtr to itself never frees the object.
  TComPtr& operator=(const TComPtr& o) {
    TComPtr copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  ~TComPtr() {
    if (p_) p_->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

private:
  T* p_ = nullptr;
};
