// The calculator function on hostile program text.
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryFunctions.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("FunctionType", store.NewNumeric(4));
  // The low two bits choose zero to three inputs, each with Domain [-10, 10].
  const int inputs = data[0] & 3;
  std::vector<double> domain, range;
  for (int i = 0; i < inputs; ++i) domain.insert(domain.end(), {-10, 10});
  // Bits 2 and 3 choose one to four outputs, each with a wide Range.
  for (int i = 0; i < 1 + ((data[0] >> 2) & 3); ++i) range.insert(range.end(), {-1e9, 1e9});
  dict->SetValue("Domain", store.NewDoubleArray(domain));
  dict->SetValue("Range", store.NewDoubleArray(range));
  TPDFStream* stream = store.NewStreamWithDictionary(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), dict);
  auto f = CreatePDFFunction(stream, nullptr);
  // A null result ends the run before any evaluation.
  if (f == nullptr) return 0;
  // Three inputs are always passed, so the function may receive more than its Domain declares.
  TPDFDoubleArray in{0.5, -2, 7}, out;
  try {
    f->Evaluate(in, out);
  } catch (const Exception&) {
  }
  return 0;
}
