// Automation servers for the tests: every call on a recording object (and on
// the objects its calls return) is written to one shared log as
// "Path.Name(args)" for methods and property reads with arguments,
// "Path.Name" for property reads and "Path.Name=value" for writes. Answers
// and errors are set per call name (the last part of the path, without
// regard to case); by default a method or property read returns a new
// recording object named after it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ComObj.h"
#include "Rtl.h"

namespace recording {

struct TLog {
  std::vector<std::string> calls;
  // name (lower case) -> answer; the answer may throw.
  std::map<std::string, std::function<OleVariant(const std::vector<TOleArg>&)>> answers;
};

inline std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline std::string ValueText(const OleVariant& v) {
  switch (v.Kind()) {
    case OleVariant::TKind::Empty: return "<empty>";
    case OleVariant::TKind::Bool: return v.AsBool() ? "true" : "false";
    case OleVariant::TKind::Int: return IntToStr(v.AsInteger());
    case OleVariant::TKind::Double: return std::to_string(v.AsDouble());
    case OleVariant::TKind::Text: return "\"" + Utf16ToUtf8(v.AsText()) + "\"";
    case OleVariant::TKind::Dispatch: return v.AsObject() ? "<object>" : "<nil>";
  }
  return "?";
}

class TRecordingObject : public IDispatchObject {
public:
  TRecordingObject(std::shared_ptr<TLog> log, std::string path) : log_(std::move(log)), path_(std::move(path)) {}

  OleVariant Invoke(const std::u16string& name, uint16_t flags, const std::vector<TOleArg>& args) override {
    const std::string n = Utf16ToUtf8(name);
    std::string entry = path_ + "." + n;
    if (flags == DISPATCH_PROPERTYPUT) {
      entry += "=" + ValueText(args.at(0).Value);
    } else if (flags & DISPATCH_METHOD) {
      entry += "(";
      for (size_t i = 0; i < args.size(); ++i) {
        if (i) entry += ", ";
        if (!args[i].Name.empty()) entry += Utf16ToUtf8(args[i].Name) + "=";
        entry += ValueText(args[i].Value);
      }
      entry += ")";
    }
    log_->calls.push_back(entry);
    auto it = log_->answers.find(Lower(n));
    if (it != log_->answers.end()) return it->second(args);
    if (flags == DISPATCH_PROPERTYPUT) return {};
    return OleVariant(std::make_shared<TRecordingObject>(log_, n));
  }

private:
  std::shared_ptr<TLog> log_;
  std::string path_;
};

// Registers a server under the class name whose objects record into log
// under the path name; unregisters when it goes.
class TServer {
public:
  TServer(std::u16string className, std::shared_ptr<TLog> log, std::string path) : className_(std::move(className)) {
    RegisterAutomationServer(className_, [log, path] {
      log->calls.push_back("new " + path);
      return std::make_shared<TRecordingObject>(log, path);
    });
  }
  ~TServer() { UnregisterAutomationServer(className_); }
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

private:
  std::u16string className_;
};

// An answer that fails as an automation server reports an error.
inline OleVariant ServerError(const std::vector<TOleArg>&) { throw EOleException("The server refused", "Server"); }

}  // namespace recording
