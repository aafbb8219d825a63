// A document's interactive form (the catalog's AcroForm dictionary) read
// into a tree of fields: each field's kind, partial name, rectangle and
// widget annotation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "CorvanPDFLibraryStructure.h"

// Field trees nest at most this deep; deeper kids are not read.
constexpr int32_t PDFMaxFieldDepth = 100;

class TPDFForm;

// Field kinds.
enum : uint8_t {
  fkUnknown = 0,
  fkText = 1,
  fkPushButton = 2,
  fkCheckBox = 3,
  fkRadioButton = 4,
  fkChoice = 5,
  fkSignature = 6,
  fkNode = 7,  // a field of kind 0 or 1 with kid fields
};

class TPDFField {
public:
  explicit TPDFField(TPDFResolveEvent onFindObject);
  TPDFField(const TPDFField&) = delete;
  TPDFField& operator=(const TPDFField&) = delete;

  // Resolves references for the field; TPDFIndRef::Resolve when not set.
  TPDFResolveEvent OnFindObject;
  TPDFObject* FieldReference = nullptr;
  TPDFDictionary* FieldDictionary = nullptr;
  // The field's only kid when that kid is a widget annotation, else the
  // field itself.
  TPDFObject* WidgetReference = nullptr;
  TPDFDictionary* WidgetDictionary = nullptr;
  bool WidgetIsField = true;
  TPDFForm* Form = nullptr;
  TPDFField* Parent = nullptr;
  bool HasKids = false;
  // From Rect, in points.
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::u16string PartialName;
  TPDFStructure* Store = nullptr;

  void Load(TPDFObject* reference);
  // Computed once; a text or unknown field with kid fields reports fkNode.
  uint8_t Kind();
  // The value of key in dictionary or, when it is missing there, in the
  // nearest dictionary up the Parent chain that has it; nullptr when none.
  TPDFObject* InheritedValue(TPDFDictionary* dictionary, std::string_view key);

private:
  TPDFObject* Resolve(TPDFObject* obj) const;
  int32_t InheritedFlags();

  int16_t kind_ = -1;  // not computed yet
};

class TPDFForm {
public:
  TPDFForm();
  ~TPDFForm();
  TPDFForm(const TPDFForm&) = delete;
  TPDFForm& operator=(const TPDFForm&) = delete;

  // Resolves references for the form and its fields; TPDFIndRef::Resolve
  // when not set.
  TPDFResolveEvent OnFindObject;
  TPDFStructure* Store = nullptr;
  TPDFDictionary* FormDictionary = nullptr;
  // Every field read, parents before their kids, in reading order.
  std::vector<std::unique_ptr<TPDFField>> Fields;
  TPDFArray* FieldsArray = nullptr;
  TPDFArray* CO = nullptr;
  TPDFDictionary* DR = nullptr;

  void Load(TPDFDictionary* formDictionary);

private:
  TPDFObject* Resolve(TPDFObject* obj) const;
  void ReadField(TPDFObject* reference, TPDFField* parent, int32_t depth);

  // Field dictionaries already read: a field met again (a cycle, or a kid
  // shared by two parents) is not read a second time.
  std::unordered_set<TPDFDictionary*> read_;
};
