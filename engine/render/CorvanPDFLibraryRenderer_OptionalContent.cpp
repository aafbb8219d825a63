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

}  // namespace

bool TPDFRenderer::MembershipVisible(TPDFDictionary* Membership) {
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
  for (TPDFObject* group : groups) {
    const std::string key = ReferenceText(group);
    bool visible = true;
    if (OCGStates != nullptr)
      for (const TOPLOCGState& state : OCGStates->Items)
        if (state.Group != nullptr && state.Visible == 0 && ReferenceText(state.Group) == key) visible = false;
    ++(visible ? on : off);
  }
  const int32_t total = static_cast<int32_t>(groups.size());
  if (policy == "AllOn") return on == total;
  if (policy == "AnyOn") return on > 0;
  if (policy == "AllOff") return off == total;
  if (policy == "AnyOff") return off > 0;
  return false;
}

bool TPDFRenderer::XObjectVisible(TPDFObject* OC, bool Current) {
  if (OC == nullptr || OC->KindTag() != 'I') return Current;
  TPDFObject* target = ResolveObject(OC);
  if (target == nullptr || target->KindTag() != 'D') return Current;
  auto* dict = static_cast<TPDFDictionary*>(target);
  const std::string type = dict->TypeName();
  if (type == "OCMD") return MembershipVisible(dict);
  if (type != "OCG" || OCGStates == nullptr) return Current;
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
  auto* dict = static_cast<TPDFDictionary*>(target);
  const std::string type = dict->TypeName();
  if (type == "OCG") {
    if (OCGStates == nullptr) return;
    const std::string key = ReferenceText(entry);
    for (const TOPLOCGState& state : OCGStates->Items)
      if (state.Group != nullptr && ReferenceText(state.Group) == key) r.ContentVisible = r.ContentVisible && state.Visible != 0;
  } else if (type == "OCMD") {
    // Like a group, a membership dictionary can hide but never reveal what
    // an enclosing section hides.
    r.ContentVisible = r.ContentVisible && MembershipVisible(dict);
  }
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
