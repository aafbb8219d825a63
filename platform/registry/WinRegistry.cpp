/*
 * Keeps a registry of keys and values for the current user in one INI-style text file under the
 * user's configuration directory. Opening a key loads the whole file into a TStore, whose keys are
 * sections named by root and path and are matched without regard to ASCII case. Reads and writes
 * act on that in-memory copy; a change sets changed_, and CloseKey writes the whole store back
 * through a temporary file and a rename. CloseKey is also run by opening another key, by changing
 * the root and by the destructor. Text values are stored as escaped quoted UTF-8 and integers as
 * dword:hex; other lines are ignored when read and so are lost on the next save.
 */
#include "WinRegistry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

struct TValue {
  std::string name;  // UTF-8, as first written
  TRegDataType type = TRegDataType::rdString;
  std::string text;  // UTF-8
  uint32_t dword = 0;
};

struct TKey {
  std::string path;  // root name, "\" and the path below it
  std::vector<TValue> values;
};

// Only ASCII letters are folded, so the UTF-8 bytes of accented letters must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithText(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Any other handle gives null, which OpenKey and KeyExists treat as failure.
const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    default: return nullptr;
  }
}

bool KnownRoot(const std::string& name) {
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (SameText(name, RootName(root))) return true;
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char kHex[] = "0123456789ABCDEF";

// Names keep letters, digits, a few signs, inner blanks and non-ASCII bytes;
// everything else (the INI syntax characters among them) becomes %XX.
std::string EscapeName(const std::string& name, bool keyPath) {
  // An empty value name is written as "@". The '@' sign is not a plain character, so a value
  // really named "@" is written %40 and the two never collide.
  if (name.empty() && !keyPath) return "@";
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '.' || c == '-' || c == '(' || c == ')' || c >= 0x80 || (keyPath && c == '\\') ||
                       (c == ' ' && i != 0 && i + 1 != name.size());
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each escaped byte becomes two upper-case hex digits, so '=' becomes %3D.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UnescapeName(const std::string& text) {
  if (text == "@") return {};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept as it stands, so %G1 stays %G1.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Backslash, quote, newline, carriage return and tab get short escapes; other control bytes become
// \xHH. Bytes of 0x80 and above pass through, so UTF-8 text is kept.
std::string QuoteText(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string UnquoteText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
          out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
          i += 2;
        } else {
          // A \x without two hex digits after it yields the letter x.
          out += 'x';
        }
        break;
      default: out += e;  // \\ and \" and anything unknown
    }
  }
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Splits a key path at "\" and drops empty parts.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    // Repeated and trailing separators vanish: "A\\\\B\\" gives A and B.
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The parts of the key named by text: below the open key current (none
// where null) unless the text starts at the root with a backslash.
std::vector<std::string> KeyParts(const std::string& text, const std::string* current) {
  std::vector<std::string> parts = SplitPath(text);
  // With current Software\A, text B gives Software, A, B, while \B gives just B.
  if (current == nullptr || text.starts_with("\\")) return parts;
  std::vector<std::string> base = SplitPath(*current);
  base.insert(base.end(), parts.begin(), parts.end());
  return base;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// The full path of a key: the root's name, then the path below it.
std::string KeyPath(const char* root, const std::string& below) {
  std::string path = root;
  if (!below.empty()) {
    path += '\\';
    path += below;
  }
  return path;
}

}  // namespace

struct TRegistry::TStore {
  std::vector<TKey> keys;

  TKey* Find(const std::string& path) {
    for (auto& k : keys)
      if (SameText(k.path, path)) return &k;
    return nullptr;
  }
  // A key also exists when only keys below it are stored. The added "\\" keeps ...\Soft from
  // matching ...\Software.
  bool Exists(const std::string& path) {
    for (auto& k : keys)
      if (SameText(k.path, path) || StartsWithText(k.path, path + "\\")) return true;
    return false;
  }
  // The reference stays valid only until a new key is added, since keys is a vector; Parse resets
  // current at every section, so it never keeps a stale one.
  TKey& Add(const std::string& path) {
    if (TKey* k = Find(path)) return *k;
    keys.push_back(TKey{path, {}});
    return keys.back();
  }

  void Parse(const std::string& text) {
    keys.clear();
    TKey* current = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line[0] == '[') {
        // Reset first, so values under a skipped section are dropped and do not land in the
        // previous key.
        current = nullptr;
        const size_t close = line.rfind(']');
        if (close == std::string::npos || close == 0) continue;
        auto parts = SplitPath(UnescapeName(line.substr(1, close - 1)));
        if (parts.empty() || !KnownRoot(parts[0])) continue;
        // JoinPath removes empty parts. A section repeated in another case merges into the first,
        // keeping its spelling.
        current = &Add(JoinPath(parts));
        continue;
      }
      // Names escape '=', so the first '=' is the separator.
      const size_t eq = line.find('=');
      if (current == nullptr || eq == std::string::npos) continue;
      TValue value;
      value.name = UnescapeName(Trim(line.substr(0, eq)));
      const std::string data = Trim(line.substr(eq + 1));
      if (data.size() >= 2 && data.front() == '"' && data.back() == '"') {
        value.type = TRegDataType::rdString;
        value.text = UnquoteText(data.substr(1, data.size() - 2));
      } else if (StartsWithText(data, "dword:") && data.size() > 6 && data.size() <= 14) {
        uint32_t v = 0;
        bool ok = true;
        for (size_t i = 6; i < data.size() && ok; ++i) {
          const int d = HexDigit(data[i]);
          ok = d >= 0;
          v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        // A non-hex digit drops the whole line.
        if (!ok) continue;
        value.type = TRegDataType::rdInteger;
        value.dword = v;
      } else {
        continue;  // a type this registry does not keep
      }
      // A later line for the same name overwrites the earlier value in place.
      bool replaced = false;
      for (auto& old : current->values)
        if (SameText(old.name, value.name)) {
          old = value;
          replaced = true;
          break;
        }
      if (!replaced) current->values.push_back(std::move(value));
    }
  }

  std::string Format() const {
    std::string out = "; Registry of the current user. Keys are sections; text values are quoted,\n"
                      "; integer values written as dword:hexadecimal.\n";
    for (const auto& key : keys) {
      // Keys without values still get a section, so they keep existing after a save.
      out += "\n[" + EscapeName(key.path, true) + "]\n";
      for (const auto& v : key.values) {
        out += EscapeName(v.name, false) + "=";
        if (v.type == TRegDataType::rdInteger) {
          char buf[16];
          // Always eight lower-case digits: 42 is written dword:0000002a.
          std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
          out += buf;
        } else {
          out += QuoteText(v.text);
        }
        out += "\n";
      }
    }
    return out;
  }
};

// Gives the normal form a save would write: comments, duplicates, sections under unknown roots and
// value types that are not kept are all removed.
std::string RegistryRoundTrip(const std::string& fileText) {
  TRegistry::TStore store;
  store.Parse(fileText);
  return store.Format();
}

std::filesystem::path TRegistry::FileName() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only as an absolute path; otherwise $HOME/.config is used.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    // An empty path makes LoadStore fail and SaveStore do nothing.
    return {};
  }
  return base / "corvan" / "registry.ini";
}

TRegistry::TRegistry(uint32_t access) : access_(access) {}

// Pending changes are written when the object is destroyed.
TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  // The open path is relative to the root, so the old key is closed and saved before the root
  // changes.
  CloseKey();
  rootKey_ = root;
}

namespace {

// Reads the registry file into the store. A missing file is an empty
// registry; an unreadable or oversized one gives false.
bool LoadStore(TRegistry::TStore& store) {
  const auto file = TRegistry::FileName();
  if (file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    store.keys.clear();
    // A missing file is a success unless the existence check itself failed.
    return !ec;
  }
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > static_cast<uintmax_t>(TRegistry::kMaxFileBytes)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  store.Parse(text);
  return true;
}

void SaveStore(const TRegistry::TStore& store) {
  const auto file = TRegistry::FileName();
  if (file.empty()) return;
  std::error_code ec;
  // A directory error is not checked here; the open of the temporary file below fails instead.
  std::filesystem::create_directories(file.parent_path(), ec);
  auto temp = file;
  // The process id keeps concurrent writers off each other's temporary file, and the rename
  // replaces the file in one step, so the old text stays until the new one is complete.
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << store.Format();
    out.close();
    // Checked after close so that errors while flushing count too.
    if (!out) {
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::filesystem::rename(temp, file, ec);
  // If the rename fails, the temporary file is removed and the previous file is left untouched.
  if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace

bool TRegistry::OpenKey(const std::u16string& key, bool canCreate) {
  const char* root = RootName(rootKey_);
  if (root == nullptr) return false;
  // The path is resolved before CloseKey, which clears currentKey_.
  std::vector<std::string> parts = KeyParts(Utf16ToUtf8(key), open_ ? &currentKey_ : nullptr);
  CloseKey();
  auto store = std::make_unique<TStore>();
  // The file is reread on every open. If it cannot be read, the key stays closed.
  if (!LoadStore(*store)) return false;
  const std::string full = KeyPath(root, JoinPath(parts));
  // Only the bits of KEY_WRITE that are not in KEY_READ make a key writable.
  const bool writable = (access_ & KEY_WRITE & ~KEY_READ) != 0;
  if (!store->Exists(full)) {
    if (!canCreate || !writable) return false;
    store->Add(full);
    // Marked changed, so a newly created key is saved at close even if it gets no values.
    changed_ = true;
  }
  store_ = std::move(store);
  // The root name is left out here and added back by KeyPath when needed.
  currentKey_ = JoinPath(parts);
  open_ = true;
  writable_ = writable;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::u16string& key) {
  const uint32_t saved = access_;
  // With access_ at KEY_READ, OpenKey can neither create the key nor make it writable.
  access_ = KEY_READ;
  const bool ok = OpenKey(key, false);
  access_ = saved;
  return ok;
}

void TRegistry::CloseKey() {
  // Only an open key with changes causes a save.
  if (open_ && changed_ && store_) SaveStore(*store_);
  store_.reset();
  currentKey_.clear();
  open_ = false;
  writable_ = false;
  changed_ = false;
}

bool TRegistry::KeyExists(const std::u16string& key) {
  const char* root = RootName(rootKey_);
  if (root == nullptr) return false;
  std::vector<std::string> parts = KeyParts(Utf16ToUtf8(key), open_ ? &currentKey_ : nullptr);
  TStore fresh;
  // An open store is used as it is, unsaved additions included; otherwise the file is read into a
  // temporary store.
  TStore* store = store_.get();
  if (store == nullptr) {
    if (!LoadStore(fresh)) return false;
    store = &fresh;
  }
  return store->Exists(KeyPath(root, JoinPath(parts)));
}

std::u16string TRegistry::CurrentPath() const { return Utf8ToUtf16(currentKey_); }

namespace {

const TValue* FindValue(TRegistry::TStore* store, HKEY root, const std::string& key, const std::string& name) {
  if (store == nullptr) return nullptr;
  // A key that exists only through keys below it has no section of its own, so it has no values.
  TKey* k = store->Find(KeyPath(RootName(root), key));
  if (k == nullptr) return nullptr;
  for (const auto& v : k->values)
    if (SameText(v.name, name)) return &v;
  return nullptr;
}

}  // namespace

bool TRegistry::ValueExists(const std::u16string& name) const {
  return FindValue(store_.get(), rootKey_, currentKey_, Utf16ToUtf8(name)) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::u16string& name) const {
  const TValue* v = FindValue(store_.get(), rootKey_, currentKey_, Utf16ToUtf8(name));
  return v ? v->type : TRegDataType::rdUnknown;
}

std::u16string TRegistry::ReadString(const std::u16string& name) const {
  const TValue* v = FindValue(store_.get(), rootKey_, currentKey_, Utf16ToUtf8(name));
  if (v == nullptr) return {};
  // A missing value reads as an empty string, but a value of the wrong type throws.
  if (v->type != TRegDataType::rdString) throw ERegistryException("Invalid data type for '" + Utf16ToUtf8(name) + "'");
  return Utf8ToUtf16(v->text);
}

int32_t TRegistry::ReadInteger(const std::u16string& name) const {
  const TValue* v = FindValue(store_.get(), rootKey_, currentKey_, Utf16ToUtf8(name));
  // Unlike ReadString, a missing value throws here.
  if (v == nullptr || v->type != TRegDataType::rdInteger)
    throw ERegistryException("Invalid data type for '" + Utf16ToUtf8(name) + "'");
  // The stored bits are read back as signed: ffffffff gives -1.
  return static_cast<int32_t>(v->dword);
}

namespace {

TValue& PutValue(TRegistry::TStore& store, HKEY root, const std::string& key, const std::string& name) {
  // Add gives a key that exists only implicitly its own section. A new value starts as an empty
  // string until the caller sets its type.
  TKey& k = store.Add(KeyPath(RootName(root), key));
  for (auto& v : k.values)
    if (SameText(v.name, name)) return v;
  k.values.push_back(TValue{name, TRegDataType::rdString, {}, 0});
  return k.values.back();
}

}  // namespace

void TRegistry::WriteString(const std::u16string& name, const std::u16string& value) {
  if (!open_ || !writable_) throw ERegistryException("Failed to set data for '" + Utf16ToUtf8(name) + "'");
  TValue& v = PutValue(*store_, rootKey_, currentKey_, Utf16ToUtf8(name));
  v.type = TRegDataType::rdString;
  v.text = Utf16ToUtf8(value);
  changed_ = true;
}

void TRegistry::WriteInteger(const std::u16string& name, int32_t value) {
  if (!open_ || !writable_) throw ERegistryException("Failed to set data for '" + Utf16ToUtf8(name) + "'");
  TValue& v = PutValue(*store_, rootKey_, currentKey_, Utf16ToUtf8(name));
  v.type = TRegDataType::rdInteger;
  // Stored as its bit pattern: -1 is saved as dword:ffffffff.
  v.dword = static_cast<uint32_t>(value);
  changed_ = true;
}

bool TRegistry::DeleteValue(const std::u16string& name) {
  // Returns false when no key is open, when the key is read-only, or when the key or value is not
  // found.
  if (!open_ || !writable_) return false;
  TKey* k = store_->Find(KeyPath(RootName(rootKey_), currentKey_));
  if (k == nullptr) return false;
  const std::string n = Utf16ToUtf8(name);
  for (auto it = k->values.begin(); it != k->values.end(); ++it)
    if (SameText(it->name, n)) {
      // Only the first match is erased; Parse and PutValue keep each name unique within a key.
      k->values.erase(it);
      changed_ = true;
      return true;
    }
  return false;
}
