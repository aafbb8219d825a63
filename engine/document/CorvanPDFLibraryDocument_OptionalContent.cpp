// Visibility of optional content groups for viewing and printing, and the
// writing fonts the document owns.
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// Returns the object cast to a dictionary only when its kind tag is 'D', and null for a null
// object or any other kind, so callers can chain lookups without separate checks.
TPDFDictionary* AsDictionary(TPDFObject* obj) {
  return obj && obj->KindTag() == 'D' ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

TPDFArray* AsArray(TPDFObject* obj) { return obj && obj->KindTag() == 'A' ? static_cast<TPDFArray*>(obj) : nullptr; }

// Gives the object's written form, or an empty string for null; OCGListed compares entries by this
// text.
std::string TextOf(TPDFObject* obj) {
  std::string text;
  if (obj) obj->WriteToString(text);
  return text;
}

const char* const kStandardFontNames[14] = {
    "Courier",   "Courier-Bold",       "Courier-BoldOblique", "Courier-Oblique",  "Helvetica",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic", "Symbol",              "ZapfDingbats"};

}  // namespace

// The count is the length of the catalog's /OCProperties /OCGs array, and 0 when either level is
// missing or of the wrong kind.
int32_t TPDFDocument::OCGCount() {
  TPDFDictionary* properties = AsDictionary(GetCatalog()->FindValue("OCProperties", true));
  TPDFArray* groups = properties ? AsArray(properties->FindValue("OCGs", true)) : nullptr;
  return groups ? groups->Count() : 0;
}

TPDFIndRef* TPDFDocument::OCGByIndex(int32_t index) {
  TPDFDictionary* properties = AsDictionary(GetCatalog()->FindValue("OCProperties", true));
  TPDFArray* groups = properties ? AsArray(properties->FindValue("OCGs", true)) : nullptr;
  if (!groups) return nullptr;
  // The index is 1-based, so index 1 reads item 0; an item that is not an indirect reference gives
  // null.
  TPDFObject* item = groups->ItemAt(index - 1);
  return item && item->KindTag() == 'I' ? static_cast<TPDFIndRef*>(item) : nullptr;
}

// An entry matches when its written text equals the group's, so two references count as one group
// only if they write out identically.
bool TPDFDocument::OCGListed(TPDFDictionary* config, const char* key, TPDFIndRef* group) {
  TPDFArray* list = AsArray(config->FindValue(key, true));
  if (!list) return false;
  const std::string wanted = TextOf(group);
  for (TPDFObject* item : list->Items())
    if (item && TextOf(item) == wanted) return true;
  return false;
}

bool TPDFDocument::OCGVisible(TPDFIndRef* group, const std::string& event) {
  // An entry that names no group cannot be hidden.
  if (!group) return true;
  TPDFDictionary* properties = AsDictionary(GetCatalog()->FindValue("OCProperties", true));
  if (!properties) return true;
  TPDFDictionary* config = AsDictionary(properties->FindValue("D", true));
  if (!config) return true;
  TPDFObject* base = config->FindValue("BaseState", true);
  // Only a BaseState that is the name OFF turns the base off; a missing value or any other name,
  // such as /Unchanged, counts as on.
  const bool baseOn = !(base && base->KindTag() == 'N' && static_cast<TPDFName*>(base)->Value() == "OFF");
  // With the base on, a group is hidden only if the OFF array lists it; with the base off, it is
  // shown only if the ON array lists it. For example, BaseState OFF with the group in ON gives
  // visible.
  const bool visible = baseOn ? !OCGListed(config, "OFF", group) : OCGListed(config, "ON", group);

  // Usage application: an entry of the configuration's AS array for this
  // event that lists the group (by reference, as groups are identified)
  // applies the state the group's Usage dictionary gives for each of the
  // entry's categories: /Print with /PrintState, /View with /ViewState,
  // /Export with /ExportState. Reading changes nothing in the document.
  TPDFArray* usageArray = AsArray(config->FindValue("AS", true));
  TPDFDictionary* groupDictionary = AsDictionary(group->Resolve());
  TPDFDictionary* usage = groupDictionary ? AsDictionary(groupDictionary->FindValue("Usage", true)) : nullptr;
  if (!usageArray || !usage) return visible;
  bool result = visible;
  for (TPDFObject* item : usageArray->Items()) {
    // AS entries may be direct dictionaries or references to them; each is resolved before its
    // Event is compared.
    TPDFDictionary* entry = AsDictionary(item && item->KindTag() == 'I' ? static_cast<TPDFIndRef*>(item)->Resolve() : item);
    if (!entry || entry->StringValue("Event") != event) continue;
    TPDFArray* groups = AsArray(entry->FindValue("OCGs", true));
    if (!groups) continue;
    bool listed = false;
    // Here membership is decided by object and generation numbers, not by written text as in
    // OCGListed.
    for (TPDFObject* member : groups->Items())
      if (member && member->KindTag() == 'I' &&
          static_cast<TPDFIndRef*>(member)->RefObjectNumber() == group->RefObjectNumber() &&
          static_cast<TPDFIndRef*>(member)->RefGeneration() == group->RefGeneration())
        listed = true;
    if (!listed) continue;
    TPDFArray* categories = AsArray(entry->FindValue("Category", true));
    if (!categories) continue;
    for (TPDFObject* category : categories->Items()) {
      if (!category || category->KindTag() != 'N') continue;
      const std::string name = static_cast<TPDFName*>(category)->Value();
      TPDFDictionary* settings = AsDictionary(usage->FindValue(name, true));
      if (!settings) continue;
      // The state key is the category name plus "State": category Print reads /Usage /Print
      // /PrintState.
      TPDFObject* state = settings->FindValue(name + "State", true);
      if (!state || state->KindTag() != 'N') continue;
      const std::string value = static_cast<TPDFName*>(state)->Value();
      // States are applied in order over every matching entry and category, so the last ON or OFF
      // met wins; any other value leaves the result as it was.
      if (value == "ON") result = true;
      if (value == "OFF") result = false;
    }
  }
  return result;
}

bool TPDFDocument::OCGVisibleForPrint(TPDFIndRef* group) { return OCGVisible(group, "Print"); }
bool TPDFDocument::OCGVisibleForView(TPDFIndRef* group) { return OCGVisible(group, "View"); }

void TPDFDocument::GetPrintOCGStates(TOPLOCGStateList& list) {
  // The list is first filled with one default state per group and then overwritten slot by slot. A
  // slot whose item is not a reference gets a null group, which OCGVisible reports as visible,
  // giving state 1.
  list.Items.assign(static_cast<size_t>(OCGCount()), TOPLOCGState());
  for (int32_t i = 0; i < list.Count(); ++i) {
    // i + 1 because OCGByIndex counts from 1.
    TPDFIndRef* group = OCGByIndex(i + 1);
    list.Items[static_cast<size_t>(i)] = {group, static_cast<uint8_t>(OCGVisibleForPrint(group) ? 1 : 0)};
  }
}

void TPDFDocument::GetViewOCGStates(TOPLOCGStateList& list) {
  list.Items.assign(static_cast<size_t>(OCGCount()), TOPLOCGState());
  for (int32_t i = 0; i < list.Count(); ++i) {
    TPDFIndRef* group = OCGByIndex(i + 1);
    list.Items[static_cast<size_t>(i)] = {group, static_cast<uint8_t>(OCGVisibleForView(group) ? 1 : 0)};
  }
}

// Valid indices run from 0 to 13, one per name in the table, and the font is set up with index +
// 1. For example, index 4 gives "Helvetica" with 5.
TPDFFont* TPDFDocument::AddStandardFont(int32_t index) {
  if (index < 0 || index > 13) throw ERangeError("Standard font index out of range");
  auto font = std::make_unique<TPDFFont>(Store.get(), "OrvelPDFF" + NewUniqueTag());
  font->SetupStandardFont(kStandardFontNames[index], index + 1);
  // The document keeps ownership in Fonts; the returned pointer stays valid only while Fonts holds
  // that font.
  Fonts.push_back(std::move(font));
  return Fonts.back().get();
}

int32_t TPDFDocument::FontCount() const { return static_cast<int32_t>(Fonts.size()); }

TPDFFont* TPDFDocument::FontByIndex(int32_t index) const {
  // Font indices are 0-based, unlike group indices, and an index out of range gives null.
  if (index < 0 || index >= FontCount()) return nullptr;
  return Fonts[static_cast<size_t>(index)].get();
}

// Ownership is judged by pointer identity alone, not by font name or content.
bool TPDFDocument::OwnsFont(const TPDFFont* font) const {
  for (const auto& owned : Fonts)
    if (owned.get() == font) return true;
  return false;
}

int32_t TPDFDocument::ResourceCount() const { return static_cast<int32_t>(Resources.size()); }

// Same 0-based range check as FontByIndex; the stored pointer is returned as it is.
TPDFObject* TPDFDocument::ResourceByIndex(int32_t index) const {
  if (index < 0 || index >= ResourceCount()) return nullptr;
  return Resources[static_cast<size_t>(index)];
}
