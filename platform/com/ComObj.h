// Late-bound automation: objects created or found by class name (ProgID),
// and method calls and property reads and writes by name, with positional
// and named arguments. Linux has no automation servers: a class name is
// installed only when something in this process registers a server for it
// (tests register recording servers), so creating any other fails exactly
// as on a machine where that program is not installed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComBase.h"
#include "Rtl.h"

constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);

constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;

// Failures of automation: EOleSysError carries the result code of a failed
// system call (a class that cannot be created, a name the object lacks);
// EOleException is an error that the automation server itself reported.
CORVAN_DECLARE_EXCEPTION(EOleError, Exception)
class EOleSysError : public EOleError {
public:
  EOleSysError(std::string message, HRESULT errorCode) : EOleError(std::move(message)), ErrorCode(errorCode) {}
  HRESULT ErrorCode;
};
class EOleException : public EOleSysError {
public:
  EOleException(std::string message, std::string source = {})
      : EOleSysError(std::move(message), DISP_E_EXCEPTION), Source(std::move(source)) {}
  std::string Source;
};
// An operation on a value that is not an object (or not the type asked).
CORVAN_DECLARE_EXCEPTION(EVariantError, Exception)

class IDispatchObject;
struct TOleArg;

// A value of a late-bound call: empty, a COM boolean, an integer, a double,
// a text or an automation object (which may be nil).
class OleVariant {
public:
  enum class TKind { Empty, Bool, Int, Double, Text, Dispatch };

  OleVariant() = default;
  OleVariant(bool value) : kind_(TKind::Bool), int_(value ? 1 : 0) {}
  OleVariant(int32_t value) : kind_(TKind::Int), int_(value) {}
  OleVariant(double value) : kind_(TKind::Double), double_(value) {}
  OleVariant(const char16_t* value) : kind_(TKind::Text), text_(value ? value : u"") {}
  OleVariant(std::u16string value) : kind_(TKind::Text), text_(std::move(value)) {}
  OleVariant(std::shared_ptr<IDispatchObject> value) : kind_(TKind::Dispatch), object_(std::move(value)) {}

  TKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == TKind::Empty; }
  // Conversions; EVariantError when the value cannot be converted.
  bool AsBool() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  std::u16string AsText() const;
  const std::shared_ptr<IDispatchObject>& AsObject() const { return object_; }

  // Late-bound calls on an object value. A value that is not an object
  // raises EVariantError; a nil object raises EAccessViolation.
  OleVariant Get(const std::u16string& name) const;
  OleVariant Get(const std::u16string& name, const std::vector<TOleArg>& args) const;
  void Set(const std::u16string& name, const OleVariant& value) const;
  OleVariant Call(const std::u16string& name) const;
  OleVariant Call(const std::u16string& name, const std::vector<TOleArg>& args) const;

  bool operator==(const OleVariant& other) const;

private:
  TKind kind_ = TKind::Empty;
  int32_t int_ = 0;
  double double_ = 0;
  std::u16string text_;
  std::shared_ptr<IDispatchObject> object_;
};

// One argument: positional when Name is empty, else passed by name.
struct TOleArg {
  TOleArg(OleVariant value) : Value(std::move(value)) {}
  TOleArg(bool value) : Value(value) {}
  TOleArg(int32_t value) : Value(value) {}
  TOleArg(const char16_t* value) : Value(value) {}
  TOleArg(std::u16string value) : Value(std::move(value)) {}
  TOleArg(std::u16string name, OleVariant value) : Name(std::move(name)), Value(std::move(value)) {}
  std::u16string Name;
  OleVariant Value;
  bool operator==(const TOleArg&) const = default;
};

// An automation object: Invoke runs a method (DISPATCH_METHOD), reads a
// property (DISPATCH_PROPERTYGET; a call with arguments such as Pages(1)
// is sent as DISPATCH_METHOD | DISPATCH_PROPERTYGET) or writes one
// (DISPATCH_PROPERTYPUT, the value as the one argument). Names are sent as
// the caller wrote them; a server compares them without regard to case.
class IDispatchObject {
public:
  virtual ~IDispatchObject() = default;
  virtual OleVariant Invoke(const std::u16string& name, uint16_t flags, const std::vector<TOleArg>& args) = 0;
};

// Creates a new object of the class; EOleSysError when the class name is
// unknown ("Invalid class string") or no server can make it.
OleVariant CreateOleObject(const std::u16string& className);
// The running object registered under the class name; EOleSysError when the
// name is unknown or nothing of that class runs.
OleVariant GetActiveOleObject(const std::u16string& className);

// Servers: a factory under a class name (the name is registered with a new
// class id), and running objects as the running-object table holds them.
using TOleClassFactory = std::function<std::shared_ptr<IDispatchObject>()>;
void RegisterAutomationServer(const std::u16string& className, TOleClassFactory factory);
void UnregisterAutomationServer(const std::u16string& className);
void RegisterActiveObject(const std::u16string& className, std::shared_ptr<IDispatchObject> object);
void RevokeActiveObject(const std::u16string& className);
