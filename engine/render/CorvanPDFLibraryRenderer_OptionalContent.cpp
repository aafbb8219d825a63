// Optional content: marked-content sections tagged /OC switch the run's
// ContentVisible flag by the document's group states; XObjects carry their
// own OC entry.
#include <string>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

std::string ReferenceText(TPDFObject* Ref) {
  std::string text;
  if (Ref != nullptr) Ref->WriteToString(text);
  return text;
}

// How deep a visibility expression may nest; deeper ones (or loops through
// references) are not read.
constexpr int32_t kMaxExpressionDepth = 32;

// A group named by reference is on unless the states hold it off.
bool GroupOn(const TOPLOCGStateList* States, TPDFObject* Group) {
  if (States == nullptr) return true;
  const std::string key = ReferenceText(Group);
  for (const TOPLOCGState& state : States->Items)
    if (state.Group != nullptr && state.Visible == 0 && ReferenceText(state.Group) == key) return false;
  return true;
}

// A visibility expression: a group by reference, or an array of /And, /Or
// or /Not and its operands. -1 where it cannot be read.
int32_t ExpressionVisible(TPDFRenderer& R, const TOPLOCGStateList* States, TPDFObject* Expression,
                                 int32_t Depth) {
  if (Expression == nullptr || Depth > kMaxExpressionDepth) return -1;
  if (Expression->KindTag() == 'I') {
    TPDFObject* target = R.ResolveObject(Expression);
    if (target == nullptr) return -1;
    if (target->KindTag() == 'D') return GroupOn(States, Expression) ? 1 : 0;
    if (target->KindTag() != 'A') return -1;
    Expression = target;
  }
  if (Expression->KindTag() != 'A') return -1;
  auto* array = static_cast<TPDFArray*>(Expression);
  if (array->Count() < 2) return -1;
  TPDFObject* op = R.ResolveObject(array->ItemAt(0));
  if (op == nullptr || op->KindTag() != 'N') return -1;
  const std::string name = static_cast<TPDFName*>(op)->Value();
  if (name == "Not") {
    const int32_t v = ExpressionVisible(R, States, array->ItemAt(1), Depth + 1);
    return v < 0 ? -1 : 1 - v;
  }
  if (name != "And" && name != "Or") return -1;
  const bool all = name == "And";
  bool result = all;
  for (int32_t i = 1; i < array->Count(); ++i) {
    const int32_t v = ExpressionVisible(R, States, array->ItemAt(i), Depth + 1);
    if (v < 0) return -1;
    result = all ? (result && v == 1) : (result || v == 1);
  }
  return result ? 1 : 0;
}

}  // namespace

bool TPDFRenderer::MembershipVisible(TPDFDictionary* Membership) {
  // A visibility expression, where there is one that reads, decides alone.
  if (TPDFObject* ve = Membership->FindValue("VE", false)) {
    const int32_t verdict = ExpressionVisible(*this, OCGStates, ve, 0);
    if (verdict >= 0) return verdict == 1;
  }
  std::vector<TPDFObject*> groups;
  TPDFObject* ocgs = ResolveObject(Membership->FindValue("OCGs", false));
  auto count = [&](TPDFObject* item) {
    if (item == nullptr || item->KindTag() != 'I') return;
    TPDFObject* group = ResolveObject(item);
    if (group != nullptr && group->KindTag() == 'D') groups.push_back(item);
  };
  if (ocgs != nullptr && ocgs->KindTag() == 'A') {
    auto* array = static_cast<TPDFArray*>(ocgs);
    for (int32_t i = 0; i < array->Count(); ++i) count(array->ItemAt(i));
  } else if (ocgs != nullptr && ocgs->KindTag() == 'D') {
    // Resolved already: the entry itself was the reference.
    count(Membership->FindValue("OCGs", false));
  }
  std::string policy = "AnyOn";
  TPDFObject* p = ResolveObject(Membership->FindValue("P", false));
  if (p != nullptr && p->KindTag() == 'N') policy = static_cast<TPDFName*>(p)->Value();

  int32_t on = 0, off = 0;
  for (TPDFObject* group : groups) ++(GroupOn(OCGStates, group) ? on : off);
  const int32_t total = static_cast<int32_t>(groups.size());
  if (policy == "AllOn") return on == total;
  if (policy == "AnyOn") return on > 0;
  if (policy == "AllOff") return off == total;
  if (policy == "AnyOff") return off > 0;
  return false;
}

bool TPDFRenderer::XObjectVisible(TPDFObject* OC, bool Current) {
  if (OC == nullptr) return Current;
  const bool byReference = OC->KindTag() == 'I';
  TPDFObject* target = byReference ? ResolveObject(OC) : OC;
  if (target == nullptr || target->KindTag() != 'D') return Current;
  auto* dict = static_cast<TPDFDictionary*>(target);
  const std::string type = dict->TypeName();
  // A membership dictionary may be written out where it is used; a group
  // is known by its reference only.
  if (type == "OCMD") return MembershipVisible(dict);
  if (type != "OCG" || !byReference || OCGStates == nullptr) return Current;
  const std::string key = ReferenceText(OC);
  bool visible = Current;
  for (const TOPLOCGState& state : OCGStates->Items)
    if (state.Group != nullptr && ReferenceText(state.Group) == key) visible = state.Visible != 0;
  return visible;
}

void TPDFRenderer::BeginMarkedContent(const std::string& Tag, const std::string& Properties) {
  TPDFRenderRun& r = *Run;
  if (r.MarkedContent != nullptr) r.MarkedContent->Add(r.ContentVisible ? "Visible" : "Invisible");
  if (Tag != "/OC" || Properties.size() < 2 || Properties[0] != '/' || r.Resources == nullptr) return;
  TPDFObject* properties = ResolveObject(r.Resources->FindValue("Properties", false));
  if (properties == nullptr || properties->KindTag() != 'D') return;
  TPDFObject* entry = static_cast<TPDFDictionary*>(properties)->FindValue(std::string_view(Properties).substr(1), false);
  if (entry == nullptr || entry->KindTag() != 'I') return;
  TPDFObject* target = ResolveObject(entry);
  if (target == nullptr || target->KindTag() != 'D') return;
  // A group or a membership dictionary can hide, but never reveal, what an
  // enclosing section hides.
  r.ContentVisible = r.ContentVisible && XObjectVisible(entry, true);
}

void TPDFRenderer::EndMarkedContent() {
  TPDFRenderRun& r = *Run;
  TOrvelPDFStringList* stack = r.MarkedContent;
  if (stack == nullptr || stack->GetCount() == 0) {
    r.ContentVisible = true;
    return;
  }
  const int32_t top = stack->GetCount() - 1;
  r.ContentVisible = stack->GetString(top) == "Visible";
  stack->Delete(top);
}
