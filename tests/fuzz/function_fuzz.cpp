// The function factory and evaluation on a hostile dictionary given as
// numbers: the fuzzer chooses the type, entries and sample data.
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryFunctions.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// Cursor over the fuzzer's bytes; once they run out every read yields zero, so building a function
// always finishes.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() { return n ? (--n, *p++) : 0; }
  // A signed byte divided by a value from 1 to 8, so every number lies between -128 and 127 and
  // many are fractional.
  double Number() { return static_cast<int8_t>(Byte()) / (Byte() % 8 + 1.0); }
  std::vector<double> Numbers() {
    // From zero to eight entries, so empty arrays are reached too.
    std::vector<double> v(Byte() % 9);
    for (double& x : v) x = Number();
    return v;
  }
};

// Every key is set whatever the type, so each function type meets entries that belong to other
// types as well as its own malformed ones.
TPDFObject* Build(TPDFStructure& store, Reader& r, int depth) {
  TPDFDictionary* dict = store.NewDictionary();
  // Covers the PDF function types 0, 2, 3 and 4, plus 1, which PDF does not define.
  const int type = r.Byte() % 5;
  dict->SetValue("FunctionType", store.NewNumeric(type));
  dict->SetValue("Domain", store.NewDoubleArray(r.Numbers()));
  if (r.Byte() & 1) dict->SetValue("Range", store.NewDoubleArray(r.Numbers()));
  dict->SetValue("Size", store.NewDoubleArray(r.Numbers()));
  // Ranges from 0 to 33, so it includes values PDF does not allow.
  dict->SetValue("BitsPerSample", store.NewNumeric(r.Byte() % 34));
  if (r.Byte() & 1) dict->SetValue("Encode", store.NewDoubleArray(r.Numbers()));
  if (r.Byte() & 1) dict->SetValue("Decode", store.NewDoubleArray(r.Numbers()));
  dict->SetValue("C0", store.NewDoubleArray(r.Numbers()));
  dict->SetValue("C1", store.NewDoubleArray(r.Numbers()));
  dict->SetValue("N", store.NewNumeric(r.Number()));
  dict->SetValue("Bounds", store.NewDoubleArray(r.Numbers()));
  // Type 3 nesting stops at depth 4, which bounds the recursion however the bytes chain.
  if (type == 3 && depth < 4) {
    TPDFArray* functions = store.NewArray();
    const int count = r.Byte() % 4;
    for (int i = 0; i < count; ++i) functions->Add(Build(store, r, depth + 1));
    dict->SetValue("Functions", functions);
  }
  if (type == 0 || type == 4) {
    // The length is clamped to the bytes that remain, so the pointer never moves past the input.
    const size_t len = std::min<size_t>(r.Byte(), r.n);
    std::string data(reinterpret_cast<const char*>(r.p), len);
    r.p += len;
    r.n -= len;
    return store.NewStreamWithDictionary(data, dict);
  }
  return dict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFStructure store;
  Reader r{data, size};
  // The dictionary is built before the call, so a stream's data is already taken from the input
  // and the four sample inputs come from the bytes after it.
  auto f = CreatePDFFunction(Build(store, r, 0), nullptr);
  if (f == nullptr) return 0;
  TPDFDoubleArray in, out;
  // Four inputs are given whatever the Domain's size, so the count and the domain can disagree.
  for (int i = 0; i < 4; ++i) in.push_back(r.Number());
  try {
    // A second evaluation with the same output array meets whatever the first left behind; only
    // Exception is caught, so anything else that escapes stops the run.
    f->Evaluate(in, out);
    f->Evaluate(in, out);
  } catch (const Exception&) {
  }
  return 0;
}
