/*
 * Keeps a process-wide map from case-folded ProgIDs to CLSIDs. RegisterProgID fills it,
 * UnregisterProgID removes from it and CLSIDFromProgID reads it, with one mutex guarding every
 * access. The same code also makes random version 4 GUIDs. The registry is a function-local
 * static, so it is built on first use whatever the order of static initialisation.
 */
#include "Registry.h"

#include <map>
#include <mutex>

#include "SysTime.h"

namespace {

struct ClassRegistry {
  std::mutex lock;
  std::map<std::u16string, CLSID> classes;  // by folded ProgID
};

ClassRegistry& Classes() {
  static ClassRegistry registry;
  return registry;
}

}  // namespace

HRESULT CLSIDFromProgID(const char16_t* lpszProgID, CLSID* lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  ClassRegistry& registry = Classes();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Folding both here and at registration makes lookup ignore ASCII case, so "Foo.Bar" and
  // "FOO.BAR" find the same entry.
  auto it = registry.classes.find(FoldedClassName(lpszProgID));
  if (it == registry.classes.end()) return CO_E_CLASSSTRING;
  *lpclsid = it->second;
  return S_OK;
}

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  uint8_t bytes[16];
  try {
    RandomBytes(bytes, sizeof bytes);
  } catch (...) {
    return E_FAIL;
  }
  // Bytes 6 and 7 become D3 low byte first below, so the version nibble set in byte 7 lands in the
  // top nibble of D3 (0x4xxx).
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 in Data3
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  // All three leading fields are assembled little-endian from the random bytes.
  pguid->D1 = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
  pguid->D2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  pguid->D3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 8; ++i) pguid->D4[i] = bytes[8 + i];
  return S_OK;
}

void RegisterProgID(const std::u16string& progID, const CLSID& clsid) {
  ClassRegistry& registry = Classes();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.classes[FoldedClassName(progID)] = clsid;
}

void UnregisterProgID(const std::u16string& progID) {
  ClassRegistry& registry = Classes();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.classes.erase(FoldedClassName(progID));
}

std::u16string FoldedClassName(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}
