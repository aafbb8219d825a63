// The per-user registry: keys with named text and integer values, kept in
// one INI-format file per user ($XDG_CONFIG_HOME/corvan/registry.ini, or
// ~/.config/... when XDG_CONFIG_HOME is not set).
//
// Each key is a section named by its full path ("[HKEY_CURRENT_USER\Software\X]");
// each value a line "Name=...": text as "..." with backslash escapes,
// integers as dword:XXXXXXXX (hexadecimal), as registry export files write
// them. The file is read when a key is opened and written back, replacing
// it whole, when a key that was changed is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Rtl.h"

CORVAN_DECLARE_EXCEPTION(ERegistryException, Exception)

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

enum class TRegDataType { rdUnknown, rdString, rdInteger };

class TRegistry {
public:
  // Files larger than this are not read; keys then cannot be opened.
  static constexpr int64_t kMaxFileBytes = 16 << 20;

  explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return rootKey_; }
  void SetRootKey(HKEY root);

  // A key path that starts with "\" is taken from the root; otherwise from
  // the key that is open. Key and value names compare without regard to
  // ASCII case. False when the key does not exist (and may not be created)
  // or the registry file cannot be read.
  bool OpenKey(const std::u16string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::u16string& key);
  // Writes the file when the open key was changed. A failed write is
  // dropped silently, as a registry that cannot be written keeps its old
  // contents.
  void CloseKey();
  bool KeyExists(const std::u16string& key);
  // The open key's full path below its root, without a leading "\".
  std::u16string CurrentPath() const;

  bool ValueExists(const std::u16string& name) const;
  TRegDataType GetDataType(const std::u16string& name) const;
  // A missing value reads as an empty text; a value of another type raises
  // ERegistryException.
  std::u16string ReadString(const std::u16string& name) const;
  // A missing value or a value of another type raises ERegistryException.
  int32_t ReadInteger(const std::u16string& name) const;
  // Writing needs a key opened with write access; ERegistryException
  // otherwise.
  void WriteString(const std::u16string& name, const std::u16string& value);
  void WriteInteger(const std::u16string& name, int32_t value);
  bool DeleteValue(const std::u16string& name);

  // The file that holds the current user's registry; empty when neither
  // XDG_CONFIG_HOME nor HOME names a folder.
  static std::filesystem::path FileName();

  struct TStore;  // the parsed file

private:
  uint32_t access_;
  HKEY rootKey_ = HKEY_CURRENT_USER;
  std::unique_ptr<TStore> store_;
  std::string currentKey_;  // UTF-8, below the root
  bool open_ = false;
  bool writable_ = false;
  bool changed_ = false;
};

// Parsing and writing of the file's text, for tests and fuzzing: Parse
// never raises; Format(Parse(Format(s))) equals Format(s).
std::string RegistryRoundTrip(const std::string& fileText);
