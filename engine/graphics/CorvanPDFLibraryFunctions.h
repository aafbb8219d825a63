// PDF functions: sampled (type 0), exponential (type 2), stitching (type 3)
// and PostScript calculator (type 4), built by one factory and evaluated
// through one virtual operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPDFObject;
class TPDFDictionary;
class TPDFStream;

using TPDFDoubleArray = std::vector<double>;

// Given an indirect reference, the object it stands for, or nullptr.
using TPDFFindObjectEvent = std::function<TPDFObject*(TPDFObject* obj)>;
// Decrypts (or encrypts back) in place the data of a stream reached through
// the reference ref.
using TPDFStreamCryptEvent = std::function<void(TPDFStream* stream, TPDFObject* ref)>;

// Limits on what a function dictionary may ask for.
// Stitching functions nested deeper than this are not built.
constexpr int32_t PDFMaxFunctionDepth = 16;
// At most this many functions are built for one factory call (subfunctions
// shared between stitching functions count each time they are built).
constexpr int32_t PDFMaxFunctionCount = 4096;
// A sampled function with more inputs than this, or a grid of more samples
// (Size product times outputs), is not evaluated; its outputs are 0 clipped
// to the range.
constexpr int32_t PDFMaxFunctionInputs = 64;
constexpr int64_t PDFMaxFunctionSamples = int64_t{1} << 22;
// Calculator programs: blocks nested deeper than this end compilation, and
// an operand stack that grows beyond this raises EStackOverflow.
constexpr int32_t PDFMaxCalculatorDepth = 100;
constexpr size_t PDFMaxCalculatorStack = 1000;

// The object a reference stands for: through onFindObject when it is set,
// otherwise through the store's lookup. Any other object is returned as it is.
TPDFObject* ResolvePDFReference(TPDFObject* obj, const TPDFFindObjectEvent& onFindObject);

// x raised to n: a whole n of magnitude up to 2147483647 by repeated
// multiplication (a negative n gives the reciprocal, a negative x is allowed),
// otherwise 0 for x = 0 and exp(n ln x). Raises EZeroDivide for 0 to a
// negative whole power, EInvalidOp for a negative x with a fractional n and
// EOverflow for an infinite result.
double PDFFunctionPower(double x, double n);

// Calls the decrypt hook on construction and the encrypt hook on Restore or,
// when an exception leaves the scope first, on destruction. Does nothing
// unless a stream, a reference and a decrypt hook are all given.
class TPDFStreamCryptGuard {
public:
  TPDFStreamCryptGuard(TPDFStream* stream, TPDFObject* ref, const TPDFStreamCryptEvent& onDecrypt,
                       const TPDFStreamCryptEvent& onEncrypt);
  ~TPDFStreamCryptGuard();
  TPDFStreamCryptGuard(const TPDFStreamCryptGuard&) = delete;
  TPDFStreamCryptGuard& operator=(const TPDFStreamCryptGuard&) = delete;
  // Runs the encrypt hook now; its exceptions pass to the caller.
  void Restore();

private:
  TPDFStream* stream_ = nullptr;
  TPDFObject* ref_ = nullptr;
  const TPDFStreamCryptEvent* onEncrypt_ = nullptr;
  bool pending_ = false;
};

struct TPDFFunctionBuild;

class TPDFFunction {
public:
  TPDFFunction(TPDFObject* obj, TPDFFindObjectEvent onFindObject);
  virtual ~TPDFFunction();
  TPDFFunction(const TPDFFunction&) = delete;
  TPDFFunction& operator=(const TPDFFunction&) = delete;

  virtual void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) = 0;

  TPDFObject* ResolveReference(TPDFObject* obj) const;
  // The entry as numbers (non-number items give 0); empty unless an array.
  // Spare values are reserved beyond the array's for the caller to append.
  void ReadNumberArray(std::string_view key, TPDFDoubleArray& values, size_t spare = 0) const;
  double ReadNumber(std::string_view key, double defaultValue) const;
  int32_t ReadInteger(std::string_view key, int32_t defaultValue) const;

  TPDFDictionary* Dictionary = nullptr;
  std::string StreamData;
  TPDFDoubleArray Domain;
  TPDFDoubleArray Range;
  int32_t InputCount = 0;
  int32_t OutputCount = 0;
  int32_t Steps = 2;
  TPDFFindObjectEvent OnFindObject;
};

class TPDFType0Function : public TPDFFunction {
public:
  TPDFType0Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject);
  void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

  TPDFDoubleArray Size;
  int32_t BitsPerSample = 0;
  int32_t Order = 1;
  TPDFDoubleArray Encode;
  TPDFDoubleArray Decode;
  // The grid has been checked against the sample budget and the data.
  bool Unpacked = false;

private:
  void UnpackSamples();
  // Sample index of the grid (outputs vary fastest), read from StreamData
  // where it lies; samples the data lacks read as 0.
  double SampleAt(uint64_t index) const;
  double InterpolateSamples(int32_t d, int64_t base) const;

  bool usable_ = false;
  double maxSample_ = 1.0;
  // How many whole samples StreamData holds, and its length when counted.
  uint64_t available_ = 0;
  size_t dataLength_ = 0;
  uint64_t sampleMask_ = 0;
  std::vector<int64_t> sizes_;
  std::vector<int64_t> strides_;
  std::vector<int64_t> lo_;
  std::vector<int64_t> hi_;
  std::vector<double> fraction_;
};

class TPDFType2Function : public TPDFFunction {
public:
  TPDFType2Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject);
  void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

  TPDFDoubleArray C0;
  TPDFDoubleArray C1;
  double N = 1;
};

class TPDFType3Function : public TPDFFunction {
public:
  TPDFType3Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject);
  TPDFType3Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject, TPDFFunctionBuild& build);
  void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

  // The upper ends of the subdomains, the last the end of the domain.
  // Subdomains in order keep only those that can hold an input: the first
  // and each that ends past the one before.
  TPDFDoubleArray Bounds;
  TPDFDoubleArray Encode;
  // One slot a subdomain kept, nullptr for an item that gave no function;
  // items past the functions one build makes have none.
  std::vector<std::unique_ptr<TPDFFunction>> Functions;
  // The items of Functions in the dictionary, and whether their subdomains
  // are in order.
  size_t Stitched = 0;
  bool Ordered = false;
  // Subdomains in order: the item each kept one is (for its Encode pair).
  std::vector<size_t> Items;

private:
  void LoadFunctions(TPDFFunctionBuild& build);
  // The upper end of subdomain i (of those kept).
  double UpperBound(size_t i) const;
};

struct TPDFCalculatorInstruction {
  uint8_t Kind = 0;  // 0 empty, 2 number, 3 operator, 4 jump target
  double Value = 0;
  uint8_t Operator = 0;
  int32_t Target = 0;
};

class TPDFType4Function : public TPDFFunction {
public:
  TPDFType4Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject);
  void Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) override;

  // The operand stack's room (PDFMaxCalculatorStack values, made once);
  // the stack is its values below top_.
  TPDFDoubleArray Stack;
  std::vector<TPDFCalculatorInstruction> Program;
  int32_t TextLength = 0;

private:
  std::string NextCalculatorToken(const std::string& text, size_t& pos) const;
  bool CompileCalculatorProcedure(const std::string& text, size_t& pos, int32_t depth);
  void ExecuteCalculatorFrom(size_t start);
  // One operator of each family (see ExecuteCalculatorFrom).
  void ExecuteArithmetic(uint8_t op);
  void ExecuteRelational(uint8_t op);
  void ExecuteStackOperator(uint8_t op);
  // (Inline: a shading evaluates the program for every pixel.)
  void Push(double value, bool isBoolean) {
    if (top_ >= PDFMaxCalculatorStack) StackOverflow();
    Stack[top_] = value;
    booleans_[top_++] = isBoolean ? 1 : 0;
  }
  double Pop(bool* isBoolean = nullptr) {
    if (top_ == 0) {
      if (isBoolean != nullptr) *isBoolean = false;
      return 0.0;
    }
    --top_;
    if (isBoolean != nullptr) *isBoolean = booleans_[top_] != 0;
    return Stack[top_];
  }
  [[noreturn]] static void StackOverflow();
  int32_t PopInteger();

  // Parallel to Stack: whether the value is a boolean (true, false and the
  // comparison results), so that "not" negates booleans and complements
  // integers.
  std::vector<uint8_t> booleans_;
  size_t top_ = 0;
};

// The factory: a dictionary or stream of FunctionType 0, 2, 3 or 4 gives
// that function; anything else gives nullptr. The caller owns the result.
std::unique_ptr<TPDFFunction> CreatePDFFunction(TPDFObject* obj, const TPDFFindObjectEvent& onFindObject);
