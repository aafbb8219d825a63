// Late-bound automation: creating objects by class name, the running-object
// table, and calls by name with positional and named arguments.
#include <gtest/gtest.h>

#include "ComObj.h"
#include "Registry.h"

namespace {

// Tests late-bound automation against a fake server. TRecorder is handed out by a factory
// registered under a class name, and it logs every call made on it by name. CodeOf turns a thrown
// EOleSysError into its HRESULT, so each failure can be compared by code. Class names are looked
// up without regard to case. Each test removes what it registered, and checks afterwards that the
// name reports CO_E_CLASSSTRING or MK_E_UNAVAILABLE again.
struct TCall {
  std::u16string name;
  uint16_t flags;
  std::vector<TOleArg> args;
};

class TRecorder : public IDispatchObject {
public:
  // Records the call before checking the name, so a "Fail" call that throws still appears in
  // calls; every other name returns 7.
  OleVariant Invoke(const std::u16string& name, uint16_t flags, const std::vector<TOleArg>& args) override {
    calls.push_back({name, flags, args});
    if (name == u"Fail") throw EOleException("refused");
    return OleVariant(int32_t(7));
  }
  std::vector<TCall> calls;
};

// Returns S_OK when f finishes normally; exceptions other than EOleSysError pass on to the test.
HRESULT CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOleSysError& e) {
    return e.ErrorCode;
  }
  return S_OK;
}

TEST(Automation, ClassesThatNoServerMakesFailAsOnAMachineWithoutTheProgram) {
  EXPECT_EQ(CodeOf([] { CreateOleObject(u"Word.Application"); }), CO_E_CLASSSTRING);
  EXPECT_EQ(CodeOf([] { GetActiveOleObject(u"Word.Application"); }), CO_E_CLASSSTRING);
  // A class name registered without a server: known, but not creatable.
  CLSID clsid;
  ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
  RegisterProgID(u"Outlook.Application", clsid);
  // The lower-case name still finds the registered ProgID, so the error is the missing server
  // rather than an unknown class.
  EXPECT_EQ(CodeOf([] { CreateOleObject(u"outlook.application"); }), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CodeOf([] { GetActiveOleObject(u"Outlook.Application"); }), MK_E_UNAVAILABLE);
  UnregisterProgID(u"Outlook.Application");
  EXPECT_EQ(CodeOf([] { CreateOleObject(u"Outlook.Application"); }), CO_E_CLASSSTRING);
}

TEST(Automation, CallsReachTheServerByNameWithTheirKindAndArguments) {
  auto recorder = std::make_shared<TRecorder>();
  int created = 0;
  // The factory hands back the same recorder each time; created counts how often CreateOleObject
  // runs it.
  RegisterAutomationServer(u"Test.Application", [&] {
    ++created;
    return recorder;
  });
  OleVariant app = CreateOleObject(u"TEST.application");
  EXPECT_EQ(created, 1);
  app.Set(u"Visible", true);
  EXPECT_EQ(app.Get(u"Count").AsInteger(), 7);
  // A Get with arguments is sent as method-or-property-get, which calls[2] checks below.
  app.Get(u"Pages", {2});
  // {u"Left", 30} becomes a named argument, kept after the positional ones in the order given.
  app.Call(u"AddPicture", {u"a.png", false, {u"Left", 30}});
  ASSERT_EQ(recorder->calls.size(), 4u);
  EXPECT_EQ(recorder->calls[0].name, u"Visible");
  EXPECT_EQ(recorder->calls[0].flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(recorder->calls[0].args, (std::vector<TOleArg>{TOleArg(true)}));
  EXPECT_EQ(recorder->calls[1].flags, DISPATCH_PROPERTYGET);
  EXPECT_EQ(recorder->calls[2].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(recorder->calls[2].args, (std::vector<TOleArg>{TOleArg(2)}));
  EXPECT_EQ(recorder->calls[3].flags, DISPATCH_METHOD);
  EXPECT_EQ(recorder->calls[3].args,
            (std::vector<TOleArg>{TOleArg(u"a.png"), TOleArg(false), TOleArg(u"Left", OleVariant(int32_t(30)))}));
  // A server's own error is an EOleException, which is also an EOleSysError.
  EXPECT_THROW(app.Call(u"Fail"), EOleException);
  // The code a server's EOleException carries is DISP_E_EXCEPTION, whatever its message.
  EXPECT_EQ(CodeOf([&] { app.Call(u"Fail"); }), DISP_E_EXCEPTION);

  // The running-object table.
  EXPECT_EQ(CodeOf([] { GetActiveOleObject(u"Test.Application"); }), MK_E_UNAVAILABLE);
  RegisterActiveObject(u"Test.Application", recorder);
  // The active object handed back is the very recorder registered, found under a name in other
  // case.
  EXPECT_EQ(GetActiveOleObject(u"test.APPLICATION").AsObject(), recorder);
  RevokeActiveObject(u"Test.Application");
  EXPECT_EQ(CodeOf([] { GetActiveOleObject(u"Test.Application"); }), MK_E_UNAVAILABLE);
  // Removing the server makes the class name unknown again, not merely uncreatable.
  UnregisterAutomationServer(u"Test.Application");
  EXPECT_EQ(CodeOf([] { CreateOleObject(u"Test.Application"); }), CO_E_CLASSSTRING);
}

TEST(Automation, CallsOnValuesThatAreNoObjectRaise) {
  EXPECT_THROW(OleVariant().Call(u"Add"), EVariantError);
  EXPECT_THROW(OleVariant(u"text").Get(u"Count"), EVariantError);
  // A null object raises an access violation rather than a variant error.
  EXPECT_THROW(OleVariant(std::shared_ptr<IDispatchObject>()).Set(u"Visible", true), EAccessViolation);
  EXPECT_THROW(OleVariant(u"x").AsInteger(), EVariantError);
  // true converts to -1, all bits set, not 1.
  EXPECT_EQ(OleVariant(true).AsInteger(), -1);
  EXPECT_EQ(OleVariant(int32_t(5)).AsText(), u"5");
}

}  // namespace
