/*
 * Reads a form dictionary into TPDFForm::Fields. Load resolves the Fields array and calls
 * ReadField for each reference in it. ReadField descends depth-first, creating a TPDFField per
 * dictionary and calling its Load, which finds the widget, kind, rectangle and partial name.
 * References are resolved through OnFindObject when set. The read_ set stops a dictionary from
 * being read twice. Loading also changes the document: it adds missing Fields, CO and DR entries
 * and drops the Parent entry of top-level fields.
 */
#include "CorvanPDFLibraryForm.h"

#include <algorithm>

namespace {

// Parent chains longer than this are taken as loops.
constexpr int32_t kMaxParentChain = 1000;

// Only a reference is resolved, and only one level; every other object is returned as is.
TPDFObject* ResolveWith(const TPDFResolveEvent& hook, TPDFObject* obj) {
  auto* ref = dynamic_cast<TPDFIndRef*>(obj);
  if (!ref) return obj;
  return hook ? hook(ref) : ref->Resolve();
}

// A reference is not resolved here, so an indirect number in Rect counts as 0.
double NumberOrZero(TPDFObject* obj) {
  auto* number = dynamic_cast<TPDFNumeric*>(obj);
  return number ? number->Value() : 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields.

TPDFField::TPDFField(TPDFResolveEvent onFindObject) : OnFindObject(std::move(onFindObject)) {}

TPDFObject* TPDFField::Resolve(TPDFObject* obj) const { return ResolveWith(OnFindObject, obj); }

TPDFObject* TPDFField::InheritedValue(TPDFDictionary* dictionary, std::string_view key) {
  // A cycle in the Parent chain ends after 1000 steps with nullptr. The value found is returned
  // unresolved, so callers must resolve it.
  for (int32_t step = 0; dictionary && step < kMaxParentChain; ++step) {
    if (TPDFObject* value = dictionary->FindValue(key, false)) return value;
    dictionary = dynamic_cast<TPDFDictionary*>(Resolve(dictionary->FindValue("Parent", false)));
  }
  return nullptr;
}

void TPDFField::Load(TPDFObject* reference) {
  // These are reset so that a reused field recomputes its kind. A non-dictionary leaves
  // FieldReference and the other pointers as they were.
  Parent = nullptr;
  HasKids = false;
  kind_ = -1;
  auto* dictionary = dynamic_cast<TPDFDictionary*>(Resolve(reference));
  if (!dictionary) return;
  FieldReference = reference;
  FieldDictionary = dictionary;

  // The widget: the only kid when it is a widget annotation.
  WidgetReference = reference;
  WidgetDictionary = dictionary;
  WidgetIsField = true;
  TPDFObject* kids = dictionary->FindValue("Kids", false);
  TPDFObject* candidate = nullptr;
  // When Kids is a reference to something other than an array, that reference is itself tried as
  // the widget.
  if (dynamic_cast<TPDFIndRef*>(kids)) {
    TPDFObject* resolved = Resolve(kids);
    if (dynamic_cast<TPDFArray*>(resolved))
      kids = resolved;
    else
      candidate = kids;
  }
  if (auto* array = dynamic_cast<TPDFArray*>(kids))
    if (array->Count() == 1 && dynamic_cast<TPDFIndRef*>(array->ItemAt(0))) candidate = array->ItemAt(0);
  if (candidate) {
    auto* widget = dynamic_cast<TPDFDictionary*>(Resolve(candidate));
    auto* subtype = widget ? dynamic_cast<TPDFName*>(widget->FindValue("Subtype", false)) : nullptr;
    if (subtype && subtype->Value() == "Widget") {
      WidgetReference = candidate;
      WidgetDictionary = widget;
      WidgetIsField = false;
    }
  }

  Store = dictionary->Owner();
  // Called for its effect: it fills kind_ and, for buttons, HasKids.
  Kind();

  // The rectangle comes from the field's own dictionary, with corners in any order. For example,
  // [100 200 50 300] gives Left 50, Width 50, Height 100 and Top 300. Without a four-element Rect,
  // the previous values stay (0 for a new field).
  if (auto* rect = dynamic_cast<TPDFArray*>(Resolve(dictionary->FindValue("Rect", false)));
      rect && rect->Count() == 4) {
    const double x1 = NumberOrZero(rect->ItemAt(0)), y1 = NumberOrZero(rect->ItemAt(1));
    const double x2 = NumberOrZero(rect->ItemAt(2)), y2 = NumberOrZero(rect->ItemAt(3));
    Left = std::min(x1, x2);
    Width = std::max(x1, x2) - Left;
    Height = std::max(y1, y2) - std::min(y1, y2);
    Top = std::max(y1, y2);
  }
  // T must be a direct string; a reference gives an empty name.
  auto* name = dynamic_cast<TPDFString*>(dictionary->FindValue("T", false));
  PartialName = name ? name->TextValue() : std::u16string();
}

int32_t TPDFField::InheritedFlags() {
  auto* flags = dynamic_cast<TPDFNumeric*>(Resolve(InheritedValue(FieldDictionary, "Ff")));
  return flags ? flags->AsInteger() : 0;
}

// kind_ is computed once, but the fkNode answer follows HasKids on every call. It can therefore
// change after ReadField sets HasKids.
uint8_t TPDFField::Kind() {
  if (kind_ < 0 && FieldDictionary) {
    auto* type = dynamic_cast<TPDFName*>(Resolve(InheritedValue(FieldDictionary, "FT")));
    const std::string ft = type ? type->Value() : std::string();
    if (ft == "Tx") {
      kind_ = fkText;
    } else if (ft == "Ch") {
      kind_ = fkChoice;
    } else if (ft == "Sig") {
      kind_ = fkSignature;
    } else if (ft == "Btn") {
      int32_t flags = InheritedFlags();
      // Flag 0x10000 marks a push button and 0x8000 a radio button. A Btn field with neither flag
      // is a check box.
      if (flags & 0x10000) {
        kind_ = fkPushButton;
      } else if (flags & 0x8000) {
        kind_ = fkRadioButton;
        HasKids = FieldDictionary->IndexOfKey("Kids") >= 0;
      } else {
        kind_ = fkCheckBox;
        // Any Kids entry that resolves to something marks the check box as having kids, even when
        // that entry is no array.
        if (TPDFObject* kids = Resolve(FieldDictionary->FindValue("Kids", false))) {
          HasKids = true;
          // The first kid's own flags decide when it has them.
          auto* array = dynamic_cast<TPDFArray*>(kids);
          auto* first = array ? dynamic_cast<TPDFDictionary*>(Resolve(array->ItemAt(0))) : nullptr;
          auto* kidFlags = first ? dynamic_cast<TPDFNumeric*>(first->FindValue("Ff", false)) : nullptr;
          if (kidFlags) {
            // The first kid's own flags replace the inherited ones. For example, a kid Ff of
            // 0x8000 turns the field into a radio button.
            flags = kidFlags->AsInteger();
            if (flags & 0x10000) {
              kind_ = fkPushButton;
            } else if (!(flags & 0x8000)) {
              kind_ = fkCheckBox;
            } else {
              kind_ = fkRadioButton;
              HasKids = FieldDictionary->IndexOfKey("Kids") >= 0;
            }
          }
        }
      }
    } else {
      kind_ = fkUnknown;
    }
  }
  // A field that was never loaded (no FieldDictionary) reports fkUnknown.
  const uint8_t kind = kind_ < 0 ? uint8_t{fkUnknown} : static_cast<uint8_t>(kind_);
  if ((kind == fkUnknown || kind == fkText) && HasKids) return fkNode;
  return kind;
}

// ---------------------------------------------------------------------------
// The form.

TPDFForm::TPDFForm() = default;
TPDFForm::~TPDFForm() = default;

TPDFObject* TPDFForm::Resolve(TPDFObject* obj) const { return ResolveWith(OnFindObject, obj); }

void TPDFForm::Load(TPDFDictionary* formDictionary) {
  if (!formDictionary) return;
  Store = formDictionary->Owner();
  FormDictionary = formDictionary;
  // Clearing the set lets a second Load read every field again.
  read_.clear();

  TPDFObject* fields = formDictionary->FindValue("Fields", false);
  // A missing Fields entry is added as an empty array, so the form dictionary always has one
  // afterwards.
  if (!fields) {
    fields = Store->NewArray();
    formDictionary->SetValue("Fields", fields);
  } else {
    fields = Resolve(fields);
  }
  if (auto* array = dynamic_cast<TPDFArray*>(fields)) {
    FieldsArray = array;
    // Fields is emptied only when Fields resolves to an array. Only indirect entries are read;
    // direct dictionaries in the array are skipped.
    Fields.clear();
    for (int32_t i = 0; i < array->Count(); ++i)
      if (dynamic_cast<TPDFIndRef*>(array->ItemAt(i))) ReadField(array->ItemAt(i), nullptr, 0);
  }

  TPDFObject* co = formDictionary->FindValue("CO", false);
  if (!co) {
    co = Store->NewArray();
    formDictionary->SetValue("CO", co);
  }
  // CO and DR are set only when the entry resolves to the right kind; otherwise they keep their
  // earlier values.
  if (auto* array = dynamic_cast<TPDFArray*>(Resolve(co))) CO = array;

  TPDFObject* dr = formDictionary->FindValue("DR", false);
  if (!dr) {
    dr = Store->NewDictionary();
    formDictionary->SetValue("DR", dr);
  }
  if (auto* dictionary = dynamic_cast<TPDFDictionary*>(Resolve(dr))) DR = dictionary;
}

void TPDFForm::ReadField(TPDFObject* reference, TPDFField* parent, int32_t depth) {
  auto* dictionary = dynamic_cast<TPDFDictionary*>(Resolve(reference));
  // Reading stops at a non-dictionary, at depth PDFMaxFieldDepth, or at a dictionary already read.
  if (!dictionary || depth >= PDFMaxFieldDepth || !read_.insert(dictionary).second) return;
  // The field is added before its kids are read, so a parent always precedes its kids in Fields.
  Fields.push_back(std::make_unique<TPDFField>(OnFindObject));
  TPDFField* field = Fields.back().get();
  field->Load(reference);
  field->Form = this;
  field->Parent = parent;
  // Removing a top-level field's Parent entry makes inheritance stop at that field.
  if (!parent) dictionary->ExtractKey("Parent");
  const uint8_t kind = field->Kind();
  // HasKids for text and unknown nodes is set only here, so their fkNode kind appears only after
  // this point.
  if (kind == fkCheckBox || kind == fkRadioButton) return;  // their kids are widgets
  if (auto* kids = dynamic_cast<TPDFArray*>(Resolve(dictionary->FindValue("Kids", false)))) {
    field->HasKids = true;
    for (int32_t i = 0; i < kids->Count(); ++i)
      if (dynamic_cast<TPDFIndRef*>(kids->ItemAt(i))) ReadField(kids->ItemAt(i), field, depth + 1);
  }
}
