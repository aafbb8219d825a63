// The function base, the factory and the exponential and stitching functions.
#include "CorvanPDFLibraryFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include "CorvanPDFLibraryFunctions_Internal.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

// What one factory call has built so far: the nesting depth, the objects on
// the path being built (a stitching function that reaches itself is a
// cycle) and the number of functions made.
struct TPDFFunctionBuild {
  // Raised only while a stitching function's subfunctions are built, so it counts the stitching
  // levels above the object being built.
  int32_t Depth = 0;
  // Counts every function the factory makes, of any type, before it is built. A subfunction shared
  // by several stitching functions counts once for each time it is built.
  int32_t Count = 0;
  // Only stitching objects are put here, since only they reach other functions. Each leaves once
  // its subfunctions are built, so two siblings sharing a subfunction are not taken for a cycle.
  std::unordered_set<const TPDFObject*> Path;
};

namespace {

// Returns nullptr for anything but a dictionary or stream, for a FunctionType other than 0, 2, 3
// or 4, once the count or depth limit is reached, or when obj is already on the path. References
// are not followed here: callers pass resolved objects.
std::unique_ptr<TPDFFunction> BuildFunction(TPDFObject* obj, const TPDFFindObjectEvent& onFindObject,
                                            TPDFFunctionBuild& build) {
  if (obj == nullptr || (obj->KindTag() != 'D' && obj->KindTag() != 'S')) return nullptr;
  TPDFDictionary* dict = obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj)->Dictionary()
                                               : static_cast<TPDFDictionary*>(obj);
  // A missing or non-numeric FunctionType, or a stream without a dictionary, leaves -1, which the
  // type check turns away.
  int32_t type = -1;
  if (dict != nullptr) {
    TPDFObject* value = ResolvePDFReference(dict->FindValue("FunctionType", false), onFindObject);
    if (value != nullptr && value->KindTag() == 'n') type = static_cast<TPDFNumeric*>(value)->AsInteger();
  }
  if (type != 0 && type != 2 && type != 3 && type != 4) return nullptr;
  // The limits are checked after the type, so objects that are not functions use none of the
  // budget.
  if (build.Count >= PDFMaxFunctionCount || build.Depth >= PDFMaxFunctionDepth || build.Path.count(obj) != 0)
    return nullptr;
  // Counted before the constructor runs, so a stitching function's subfunctions see it already
  // counted.
  ++build.Count;
  switch (type) {
    case 0:
      return std::make_unique<TPDFType0Function>(obj, onFindObject);
    case 2:
      return std::make_unique<TPDFType2Function>(obj, onFindObject);
    case 3: {
      build.Path.insert(obj);
      ++build.Depth;
      // Leave's destructor lowers the depth and takes obj off the path when this case returns,
      // after the function is built. It does the same when construction throws.
      struct Leave {
        TPDFFunctionBuild& b;
        TPDFObject* o;
        ~Leave() {
          --b.Depth;
          b.Path.erase(o);
        }
      } leave{build, obj};
      return std::make_unique<TPDFType3Function>(obj, onFindObject, build);
    }
    default:
      return std::make_unique<TPDFType4Function>(obj, onFindObject);
  }
}

}  // namespace

// Each call starts a fresh build, so the count and depth limits apply per top-level function.
std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* obj, const TPDFFindObjectEvent& onFindObject) {
  TPDFFunctionBuild build;
  return BuildFunction(obj, onFindObject, build);
}

TPDFObject* ResolvePDFReference(TPDFObject* obj, const TPDFFindObjectEvent& onFindObject) {
  // Only objects tagged 'I' are references; null and every other object come back unchanged.
  if (obj == nullptr || obj->KindTag() != 'I') return obj;
  if (onFindObject) return onFindObject(obj);
  return static_cast<TPDFIndRef*>(obj)->Resolve();
}

double PDFFunctionPower(double x, double n) {
  // A whole exponent takes exponentiation by squaring. A NaN fails the equality test and an
  // infinite one fails the magnitude test, so both go to the exp path. Example, n = 5 (binary
  // 101): result takes x, base becomes x^2 then x^4, and the last bit gives x*x^4 = x^5. An
  // exponent of 0 gives 1, even for x = 0.
  if (n == std::trunc(n) && std::fabs(n) <= 2147483647.0) {
    uint32_t e = static_cast<uint32_t>(std::fabs(n));
    double result = 1.0;
    double base = x;
    while (e != 0) {
      if (e & 1u) result *= base;
      e >>= 1;
      // The square after the last bit would go unused, so it is skipped.
      if (e != 0) base *= base;
    }
    if (n < 0) result = FloatDiv(1.0, result);
    return CheckFloat(result);
  }
  // A fractional n with x = 0 gives 0 whatever the sign of n, without taking the logarithm.
  if (x == 0.0) return 0.0;
  if (std::isnan(n)) throw EInvalidOp("Invalid floating point operation");
  return CheckFloat(std::exp(n * CheckedLn(x)));
}

// ---------------------------------------------------------------------------

TPDFStreamCryptGuard::TPDFStreamCryptGuard(TPDFStream* stream, TPDFObject* ref, const TPDFStreamCryptEvent& onDecrypt,
                                           const TPDFStreamCryptEvent& onEncrypt) {
  // Without all three nothing is decrypted, so nothing is left pending for Restore or the
  // destructor.
  if (stream == nullptr || ref == nullptr || !onDecrypt) return;
  onDecrypt(stream, ref);
  stream_ = stream;
  ref_ = ref;
  if (onEncrypt) {
    // Only the hook's address is kept, so the caller's onEncrypt must outlive the guard.
    onEncrypt_ = &onEncrypt;
    pending_ = true;
  }
}

TPDFStreamCryptGuard::~TPDFStreamCryptGuard() {
  // After Restore has run, pending_ is false and the hook is not called again.
  if (!pending_) return;
  pending_ = false;
  try {
    (*onEncrypt_)(stream_, ref_);
  } catch (...) {
    // Already unwinding from another error, which is the one to report.
  }
}

void TPDFStreamCryptGuard::Restore() {
  if (!pending_) return;
  // Cleared before the call, so a hook that throws here is not run a second time by the
  // destructor.
  pending_ = false;
  (*onEncrypt_)(stream_, ref_);
}

// ---------------------------------------------------------------------------

TPDFFunction::TPDFFunction(TPDFObject* obj, TPDFFindObjectEvent onFindObject) : OnFindObject(std::move(onFindObject)) {
  // A stream gives its dictionary and its decoded data. Any other object leaves Dictionary null,
  // so every later read returns its empty or default value.
  if (obj != nullptr && obj->KindTag() == 'D') {
    Dictionary = static_cast<TPDFDictionary*>(obj);
  } else if (obj != nullptr && obj->KindTag() == 'S') {
    auto* stream = static_cast<TPDFStream*>(obj);
    Dictionary = stream->Dictionary();
    StreamData = DecodedFunctionStream(stream);
  }
  ReadNumberArray("Domain", Domain);
  ReadNumberArray("Range", Range);
  // Domain and Range hold min/max pairs, and an odd trailing value is ignored. Example: a Domain
  // of five numbers gives InputCount 2.
  InputCount = static_cast<int32_t>(std::min<size_t>(Domain.size() / 2, std::numeric_limits<int32_t>::max()));
  OutputCount = static_cast<int32_t>(std::min<size_t>(Range.size() / 2, std::numeric_limits<int32_t>::max()));
}

TPDFFunction::~TPDFFunction() = default;

TPDFObject* TPDFFunction::ResolveReference(TPDFObject* obj) const { return ResolvePDFReference(obj, OnFindObject); }

void TPDFFunction::ReadNumberArray(std::string_view key, TPDFDoubleArray& values, size_t spare) const {
  // Cleared first, so a missing or non-array entry leaves values empty rather than holding an
  // earlier read.
  values.clear();
  if (Dictionary == nullptr) return;
  TPDFObject* value = ResolveReference(Dictionary->FindValue(key, false));
  if (value == nullptr || value->KindTag() != 'A') return;
  auto* array = static_cast<TPDFArray*>(value);
  values.reserve(static_cast<size_t>(array->Count()) + spare);
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFObject* item = array->ItemAt(i);
    // Items are not resolved, so an indirect reference inside the array reads as 0 like any other
    // non-number.
    values.push_back(item != nullptr && item->KindTag() == 'n' ? static_cast<TPDFNumeric*>(item)->Value() : 0.0);
  }
}

double TPDFFunction::ReadNumber(std::string_view key, double defaultValue) const {
  if (Dictionary == nullptr) return defaultValue;
  TPDFObject* value = ResolveReference(Dictionary->FindValue(key, false));
  if (value == nullptr || value->KindTag() != 'n') return defaultValue;
  return static_cast<TPDFNumeric*>(value)->Value();
}

int32_t TPDFFunction::ReadInteger(std::string_view key, int32_t defaultValue) const {
  if (Dictionary == nullptr) return defaultValue;
  TPDFObject* value = ResolveReference(Dictionary->FindValue(key, false));
  if (value == nullptr || value->KindTag() != 'n') return defaultValue;
  return static_cast<TPDFNumeric*>(value)->AsInteger();
}

// ---------------------------------------------------------------------------
// Type 2: exponential interpolation.

TPDFType2Function::TPDFType2Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject)
    : TPDFFunction(obj, std::move(onFindObject)) {
  ReadNumberArray("C0", C0);
  // A missing C0 or C1 becomes [0] or [1], the one-output defaults.
  if (C0.empty()) C0 = {0.0};
  ReadNumberArray("C1", C1);
  if (C1.empty()) C1 = {1.0};
  N = ReadNumber("N", 1.0);
  // Without a Range, the output count comes from C0's length, capped at 65536. C1's length plays
  // no part.
  if (OutputCount == 0) OutputCount = static_cast<int32_t>(std::min<size_t>(C0.size(), 1u << 16));
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
  // Only the first input is used, and neither it nor the outputs are clipped. Example: N = 2, x =
  // 0.5, C0 [0], C1 [1] gives p = 0.25 and output 0.25.
  const double x = inputs.empty() ? 0.0 : inputs[0];
  const double p = PDFFunctionPower(x, N);
  outputs.assign(static_cast<size_t>(OutputCount), 0.0);
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Entries C0 or C1 lacks take their defaults 0 and 1.
    const double c0 = i < C0.size() ? C0[i] : 0.0;
    const double c1 = i < C1.size() ? C1[i] : 1.0;
    outputs[i] = c0 + p * (c1 - c0);
  }
}

// ---------------------------------------------------------------------------
// Type 3: stitching.

TPDFType3Function::TPDFType3Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject)
    : TPDFFunction(obj, std::move(onFindObject)) {
  // Built outside the factory, the object counts itself and stands on the path at depth 1, as the
  // factory would set. A subfunction that refers back to it is therefore refused.
  TPDFFunctionBuild build;
  build.Count = 1;
  build.Depth = 1;
  build.Path.insert(obj);
  LoadFunctions(build);
}

TPDFType3Function::TPDFType3Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject, TPDFFunctionBuild& build)
    : TPDFFunction(obj, std::move(onFindObject)) {
  LoadFunctions(build);
}

void TPDFType3Function::LoadFunctions(TPDFFunctionBuild& build) {
  ReadNumberArray("Encode", Encode);
  // With no Encode, every subdomain maps onto 0 to 1: the first through these defaults, the others
  // through Evaluate's fallback for a missing pair.
  if (Encode.empty()) Encode = {0.0, 1.0};
  TPDFObject* value = Dictionary == nullptr ? nullptr : ResolveReference(Dictionary->FindValue("Functions", false));
  auto* array = value != nullptr && value->KindTag() == 'A' ? static_cast<TPDFArray*>(value) : nullptr;
  // Without a Functions array Stitched is 0, so the array is never read below and there are no
  // subdomains.
  Stitched = array != nullptr ? static_cast<size_t>(array->Count()) : 0;
  // Subdomains in order, as they should be, are found by halving; an empty
  // one after the first then never holds an input (the one before takes
  // it): neither its bound nor its function is kept, so that a million
  // items of one bound cost what two do. The bounds are read where they lie.
  const double d0 = Domain.size() > 1 ? Domain[0] : 0.0;
  const double d1 = Domain.size() > 1 ? Domain[1] : 0.0;
  TPDFObject* boundsValue = Dictionary == nullptr ? nullptr : ResolveReference(Dictionary->FindValue("Bounds", false));
  auto* bounds = boundsValue != nullptr && boundsValue->KindTag() == 'A' ? static_cast<TPDFArray*>(boundsValue) : nullptr;
  const size_t boundCount = bounds != nullptr ? static_cast<size_t>(bounds->Count()) : 0;
  // Gives the upper end of item i as the dictionary states it. The last item, and any item past
  // the Bounds array, ends at the domain's end; a non-number bound reads 0. Example: Domain [0 1],
  // Bounds [0.3 0.6] and three functions give 0.3, 0.6 and 1.
  const auto upper = [&](size_t i) {
    if (i + 1 == Stitched || i >= boundCount) return d1;
    TPDFObject* item = bounds->ItemAt(static_cast<int32_t>(i));
    return item != nullptr && item->KindTag() == 'n' ? static_cast<TPDFNumeric*>(item)->Value() : 0.0;
  };
  // In order means the first upper end is not below the domain start and no upper end falls below
  // the one before.
  Ordered = Stitched > 0 && d0 <= upper(0);
  size_t kept = 1;
  for (size_t i = 1; i < Stitched && Ordered; ++i) {
    Ordered = upper(i - 1) <= upper(i);
    // Counts the upper ends that strictly rise. Example: upper ends 0.3, 0.3, 0.6, 1 keep items 0,
    // 2 and 3. Item 1 spans only 0.3, which item 0 already takes.
    kept += upper(i - 1) < upper(i);
  }
  Items.clear();
  if (Ordered) {
    Bounds.clear();
    Bounds.reserve(kept);
    Items.reserve(kept);
    for (size_t i = 0; i < Stitched; ++i)
      if (i == 0 || upper(i - 1) < upper(i)) {
        Bounds.push_back(upper(i));
        Items.push_back(i);
      }
  } else {
    // Room for the end of the domain, so that a long array is not copied to
    // take one value more.
    ReadNumberArray("Bounds", Bounds, 1);
    // UpperBound still ends the last item at d1, whatever this array holds.
    Bounds.push_back(d1);
  }
  // The stitching function's own cost of 2, plus each built subfunction's Steps. The sum is kept
  // in 64 bits and saturated at the int32 maximum.
  int64_t steps = 2;
  // Items past the number of functions one build makes give none: they are
  // not looked at.
  const size_t subdomains = Ordered ? Items.size() : Stitched;
  Functions.reserve(std::min<size_t>(subdomains, PDFMaxFunctionCount));
  // Stops once the build has made PDFMaxFunctionCount functions, leaving Functions shorter than
  // the subdomains.
  for (size_t k = 0; k < subdomains && build.Count < PDFMaxFunctionCount; ++k) {
    const size_t item = Ordered ? Items[k] : k;
    std::unique_ptr<TPDFFunction> f =
        BuildFunction(ResolveReference(array->ItemAt(static_cast<int32_t>(item))), OnFindObject, build);
    if (f != nullptr) steps += f->Steps;
    // A null result is still pushed, keeping Functions aligned index for index with the
    // subdomains.
    Functions.push_back(std::move(f));
  }
  Steps = static_cast<int32_t>(std::min<int64_t>(steps, std::numeric_limits<int32_t>::max()));
}

double TPDFType3Function::UpperBound(size_t i) const {
  // In order, i indexes the kept bounds, the last of which is d1.
  if (Ordered) return Bounds[i];
  const double d1 = Domain.size() > 1 ? Domain[1] : 0.0;
  // Out of order, the last item always ends at d1, and so does any index past the stored bounds.
  return i + 1 == Stitched ? d1 : (i < Bounds.size() ? Bounds[i] : d1);
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
  // Without a Domain the outputs are left as they were.
  if (Domain.size() < 2) return;
  const double d0 = Domain[0];
  const double d1 = Domain[1];
  double x = inputs.empty() ? 0.0 : inputs[0];
  // Clamped to the Domain; a NaN input fails both comparisons and becomes d0.
  if (!(x > d0)) x = d0;
  if (!(x < d1)) x = d1;
  // The first subdomain holding x; those past the functions built give
  // nothing, whether x falls in them or in none.
  size_t i = 0;
  // Lower-bound search for the first kept subdomain whose upper end is not below x. Example: upper
  // ends 0.3, 0.6, 1 and x = 0.45. Half 1 compares 0.6 and leaves count 1; half 0 compares 0.3 <
  // 0.45 and gives i = 1.
  if (Ordered) {
    size_t count = Bounds.size();
    while (count > 0) {
      const size_t half = count / 2;
      if (UpperBound(i + half) < x) {
        i += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
  }
  // Out-of-order subdomains are scanned from the first. The first closed range holding x wins, so
  // a shared bound goes to the lower subdomain.
  for (; i < Functions.size(); ++i) {
    const double lo = i == 0 ? d0 : UpperBound(i - 1);
    const double hi = UpperBound(i);
    if (!(lo <= x && x <= hi)) continue;
    // A subdomain without its Encode pair maps onto 0 to 1.
    const size_t item = Ordered ? Items[i] : i;
    // The Encode pair is found by dictionary item, not by kept index.
    const double e0 = 2 * item + 1 < Encode.size() ? Encode[2 * item] : 0.0;
    const double e1 = 2 * item + 1 < Encode.size() ? Encode[2 * item + 1] : 1.0;
    // Maps x linearly from [lo, hi] to [e0, e1]; a zero-width subdomain gives e0. Example: x =
    // 0.45 in [0.3, 0.6] with Encode [0 1] gives 0.5.
    const double encoded = hi == lo ? e0 : e0 + (e1 - e0) * (x - lo) / (hi - lo);
    // A null subfunction, or no subdomain holding x, leaves outputs untouched.
    if (Functions[i] != nullptr) Functions[i]->Evaluate(TPDFDoubleArray{encoded}, outputs);
    return;
  }
}

std::string DecodedFunctionStream(TPDFStream* stream) {
  std::string data;
  // A filter the chain cannot apply leaves its encoding in the data, which
  // then reads as it is.
  if (stream != nullptr) stream->Decode(data);
  return data;
}
