// The COM basics our layers use: result codes, GUIDs and IUnknown with its
// shared reference count.
#pragma once

#include <cstdint>
#include <cstring>

using HRESULT = int32_t;

// SUCCEEDED treats both S_OK and S_FALSE as success because neither is negative. CoInitialize
// returns S_FALSE on its second and later calls.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// Failure codes are written as unsigned hex and cast. Their top bit makes them negative as
// HRESULT, and that is what FAILED tests.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);

// For example, E_FAIL (0x80004005u) is a negative int32_t, so FAILED gives true and SUCCEEDED
// gives false.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A GUID in its Windows memory layout.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  bool operator==(const TGUID& other) const {
    return D1 == other.D1 && D2 == other.D2 && D3 == other.D3 && std::memcmp(D4, other.D4, 8) == 0;
  }
  // True only when every field equals that of a default-constructed TGUID.
  bool IsEmpty() const { return *this == TGUID{}; }
};
using GUID = TGUID;
using IID = TGUID;
using CLSID = TGUID;

// {00000000-0000-0000-C000-000000000046}
constexpr TGUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
public:
  virtual HRESULT QueryInterface(const IID& riid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  // The last Release frees the object.
  virtual uint32_t Release() = 0;

protected:
  // The destructor is protected, so callers cannot delete through an IUnknown pointer and must go
  // through Release.
  virtual ~IUnknown() = default;
};
