/*
 * Holds process-wide tables of class factories and running objects, keyed by folded class name and
 * guarded by one mutex. OleVariant's Get, Set and Call check that the value holds an object, then
 * forward to its Invoke with the matching dispatch flags. CreateOleObject and GetActiveOleObject
 * first require CLSIDFromProgID to know the name. RegisterAutomationServer registers the name with
 * RegisterProgID; RegisterActiveObject does not.
 */
#include "ComObj.h"

#include <cmath>
#include <map>
#include <mutex>

#include "Registry.h"

namespace {

// Both maps use FoldedClassName keys, so spellings that fold to the same key share one entry.
struct TServers {
  std::mutex lock;
  std::map<std::u16string, TOleClassFactory> factories;                  // by folded class name
  std::map<std::u16string, std::shared_ptr<IDispatchObject>> running;   // by folded class name
};

// Built on first use, so a registration made during another unit's static initialisation finds the
// tables already constructed.
TServers& Servers() {
  static TServers servers;
  return servers;
}

// A name unknown to CLSIDFromProgID fails here with CO_E_CLASSSTRING, before any table is
// searched.
void CheckClassName(const std::u16string& className) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(className.c_str(), &clsid))) throw EOleSysError("Invalid class string", CO_E_CLASSSTRING);
}

IDispatchObject& Target(const OleVariant& value) {
  if (value.Kind() != OleVariant::TKind::Dispatch) throw EVariantError("Invalid variant operation");
  if (!value.AsObject()) throw EAccessViolation("Access violation: call through a nil automation object");
  return *value.AsObject();
}

}  // namespace

bool OleVariant::AsBool() const {
  switch (kind_) {
    case TKind::Bool:
    case TKind::Int: return int_ != 0;
    case TKind::Double: return double_ != 0;
    default: throw EVariantError("Invalid variant type conversion");
  }
}

int32_t OleVariant::AsInteger() const {
  switch (kind_) {
    // A Bool keeps 1 in int_ for true but reads as -1 here and in AsDouble.
    case TKind::Bool: return int_ ? -1 : 0;  // a COM true is all bits set
    case TKind::Int: return int_;
    case TKind::Double:
      // NaN, infinities and magnitudes above 2147483647 are rejected. Values in range are rounded
      // by nearbyint in the current rounding mode; under the default, 2.5 gives 2 and 3.5 gives 4.
      if (!std::isfinite(double_) || std::fabs(double_) > 2147483647.0) throw EVariantError("Invalid variant type conversion");
      return static_cast<int32_t>(std::nearbyint(double_));
    default: throw EVariantError("Invalid variant type conversion");
  }
}

double OleVariant::AsDouble() const {
  switch (kind_) {
    case TKind::Bool: return int_ ? -1.0 : 0.0;
    case TKind::Int: return int_;
    case TKind::Double: return double_;
    default: throw EVariantError("Invalid variant type conversion");
  }
}

std::u16string OleVariant::AsText() const {
  switch (kind_) {
    case TKind::Empty: return {};
    case TKind::Text: return text_;
    // Double and Dispatch values throw here.
    case TKind::Bool: return int_ ? u"True" : u"False";
    case TKind::Int: return Utf8ToUtf16(IntToStr(int_));
    default: throw EVariantError("Invalid variant type conversion");
  }
}

OleVariant OleVariant::Get(const std::u16string& name) const {
  return Target(*this).Invoke(name, DISPATCH_PROPERTYGET, {});
}

OleVariant OleVariant::Get(const std::u16string& name, const std::vector<TOleArg>& args) const {
  // A read with arguments, such as Pages(1), is sent as a method call and a property read
  // together.
  const uint16_t flags = args.empty() ? DISPATCH_PROPERTYGET : (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  return Target(*this).Invoke(name, flags, args);
}

void OleVariant::Set(const std::u16string& name, const OleVariant& value) const {
  Target(*this).Invoke(name, DISPATCH_PROPERTYPUT, {TOleArg(value)});
}

OleVariant OleVariant::Call(const std::u16string& name) const {
  return Target(*this).Invoke(name, DISPATCH_METHOD, {});
}

OleVariant OleVariant::Call(const std::u16string& name, const std::vector<TOleArg>& args) const {
  return Target(*this).Invoke(name, DISPATCH_METHOD, args);
}

bool OleVariant::operator==(const OleVariant& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case TKind::Empty: return true;
    case TKind::Bool:
    case TKind::Int: return int_ == other.int_;
    case TKind::Double: return double_ == other.double_;
    case TKind::Text: return text_ == other.text_;
    // Objects compare equal only when both point at the same instance.
    case TKind::Dispatch: return object_ == other.object_;
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

OleVariant CreateOleObject(const std::u16string& className) {
  CheckClassName(className);
  // The factory is copied out under the lock and called after the lock is released, so a factory
  // that uses these tables itself does not block on the non-recursive mutex.
  TOleClassFactory factory;
  {
    TServers& servers = Servers();
    std::lock_guard<std::mutex> guard(servers.lock);
    auto it = servers.factories.find(FoldedClassName(className));
    if (it != servers.factories.end()) factory = it->second;
  }
  std::shared_ptr<IDispatchObject> object = factory ? factory() : nullptr;
  // Gives the same error whether no factory is registered or the factory returned null.
  if (!object) throw EOleSysError("Class not registered", REGDB_E_CLASSNOTREG);
  return OleVariant(std::move(object));
}

OleVariant GetActiveOleObject(const std::u16string& className) {
  CheckClassName(className);
  TServers& servers = Servers();
  std::lock_guard<std::mutex> guard(servers.lock);
  auto it = servers.running.find(FoldedClassName(className));
  // A null object stored under the name counts as nothing running.
  if (it == servers.running.end() || !it->second) throw EOleSysError("Operation unavailable", MK_E_UNAVAILABLE);
  return OleVariant(it->second);
}

void RegisterAutomationServer(const std::u16string& className, TOleClassFactory factory) {
  CLSID clsid;
  // A name that already has a class id keeps it, and only an unknown name gets a fresh GUID.
  // Registering the same name again replaces the factory.
  if (FAILED(CLSIDFromProgID(className.c_str(), &clsid))) {
    if (FAILED(CoCreateGuid(&clsid))) throw EOleSysError("Cannot create a class id", E_FAIL);
    RegisterProgID(className, clsid);
  }
  TServers& servers = Servers();
  std::lock_guard<std::mutex> guard(servers.lock);
  servers.factories[FoldedClassName(className)] = std::move(factory);
}

void UnregisterAutomationServer(const std::u16string& className) {
  UnregisterProgID(className);
  TServers& servers = Servers();
  std::lock_guard<std::mutex> guard(servers.lock);
  servers.factories.erase(FoldedClassName(className));
  // Clears both tables for the name, so a running object registered under it is released from the
  // table as well.
  servers.running.erase(FoldedClassName(className));
}

void RegisterActiveObject(const std::u16string& className, std::shared_ptr<IDispatchObject> object) {
  TServers& servers = Servers();
  std::lock_guard<std::mutex> guard(servers.lock);
  // Replaces any object already stored under the name. The table keeps a shared_ptr, so the object
  // stays alive until it is revoked or its server is unregistered.
  servers.running[FoldedClassName(className)] = std::move(object);
}

void RevokeActiveObject(const std::u16string& className) {
  TServers& servers = Servers();
  std::lock_guard<std::mutex> guard(servers.lock);
  servers.running.erase(FoldedClassName(className));
}
