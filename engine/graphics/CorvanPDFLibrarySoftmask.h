// The soft-mask dictionary of a graphics state: mask type, backdrop colour
// and transfer function.
#pragma once

#include <cstdint>
#include <memory>

#include "CorvanPDFLibraryFunctions.h"

class TPDFDictionary;
class TPDFColorManager;

class TOPLSoftmask {
public:
  explicit TOPLSoftmask(TPDFColorManager* manager);
  ~TOPLSoftmask();
  TOPLSoftmask(const TOPLSoftmask&) = delete;
  TOPLSoftmask& operator=(const TOPLSoftmask&) = delete;

  void Load(TPDFDictionary* sMask);
  int32_t GetBackdropCount() const;
  // 0 for an index outside the backdrop.
  double GetBackdropComponent(int32_t index) const;
  // The transfer function's first output, or values[0] without one.
  double ApplyTransfer(const TPDFDoubleArray& values);

  TPDFDictionary* Source = nullptr;
  TPDFColorManager* ColorManager = nullptr;
  uint8_t MaskType = 0;  // 0 alpha, 1 luminosity
  TPDFFindObjectEvent OnFindObject;
  std::unique_ptr<TPDFFunction> Transfer;
  TPDFDoubleArray Backdrop;
};
