// The PostScript calculator function (type 4): the program is compiled once
// into a flat array whose conditionals carry their jump targets, and each
// evaluation runs that array on the operand stack.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <utility>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFunctions.h"
#include "Rtl.h"

namespace {

// Operator codes. The first forty follow OperatorWords, so a word's row number is its code. opIf,
// opIfElse and opReturn have no words: the compiler makes them from if, ifelse and closing braces.
enum : uint8_t {
  opAbs, opAdd, opAnd, opAtan, opBitshift, opCeiling, opCopy, opCos, opCvi, opCvr,
  opDiv, opDup, opEq, opExch, opExp, opFalse, opFloor, opGe, opGt, opIdiv,
  opIndex, opLe, opLn, opLog, opLt, opMod, opMul, opNe, opNeg, opNot,
  opOr, opPop, opRoll, opRound, opSin, opSqrt, opSub, opTrue, opTruncate, opXor,
  opIf, opIfElse, opReturn
};

// kindEmpty is what Program.resize leaves in a conditional's unused slot. The runner stops on any
// kind other than number or operator.
enum : uint8_t { kindEmpty = 0, kindNumber = 2, kindOperator = 3, kindTarget = 4 };

// The operator words in code order (alphabetical), one fixed-width row each
// so that the table holds no pointers.
constexpr char OperatorWords[][9] = {
    "abs",   "add",   "and",      "atan", "bitshift", "ceiling", "copy", "cos",  "cvi",      "cvr",
    "div",   "dup",   "eq",       "exch", "exp",      "false",   "floor", "ge",  "gt",       "idiv",
    "index", "le",    "ln",       "log",  "lt",       "mod",     "mul",  "ne",   "neg",      "not",
    "or",    "pop",   "roll",     "round", "sin",     "sqrt",    "sub",  "true", "truncate", "xor"};
// Keeps the word table and the enum the same length, so the row found maps to the matching code.
static_assert(std::size(OperatorWords) == opXor + 1);

// NUL counts as white space, along with tab, line feed, form feed, carriage return and space.
bool IsCalculatorSpace(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Calculator angles are in degrees; this converts to and from the radians the C library uses.
constexpr double DegreesPerRadian = 180.0 / std::numbers::pi;

// Which of the operator functions carries out each operator.
enum : uint8_t { familyArithmetic, familyRelational, familyStack, familyControl };
// Built at compile time. Every operator not listed falls to the arithmetic family.
constexpr std::array<uint8_t, opReturn + 1> OperatorFamilies = [] {
  std::array<uint8_t, opReturn + 1> families{};
  for (uint8_t op = 0; op <= opReturn; ++op) {
    switch (op) {
      case opAnd: case opBitshift: case opEq: case opFalse: case opGe: case opGt:
      case opLe: case opLt: case opNe: case opNot: case opOr: case opTrue: case opXor:
        families[op] = familyRelational;
        break;
      case opCopy: case opDup: case opExch: case opIndex: case opPop: case opRoll:
        families[op] = familyStack;
        break;
      case opIf: case opIfElse: case opReturn:
        families[op] = familyControl;
        break;
      default:
        families[op] = familyArithmetic;
        break;
    }
  }
  return families;
}();

}  // namespace

TPDFType4Function::TPDFType4Function(TPDFObject* obj, TPDFFindObjectEvent onFindObject)
    : TPDFFunction(obj, std::move(onFindObject)), Stack(PDFMaxCalculatorStack), booleans_(PDFMaxCalculatorStack) {
  std::string text = StreamData;
  // The program's outer braces are dropped; white space before the opening
  // one is passed over first.
  size_t first = 0;
  while (first < text.size() && IsCalculatorSpace(text[first])) ++first;
  // The leading brace is removed only when it is the first non-space character; otherwise the text
  // is kept whole.
  if (first < text.size() && text[first] == '{') text.erase(0, first + 1);
  const size_t last = text.rfind('}');
  // Everything from the last closing brace on is dropped. Example: '{ 2 mul }' leaves ' 2 mul '.
  if (last != std::string::npos) text.resize(last);
  TextLength = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  size_t pos = 0;
  CompileCalculatorProcedure(text, pos, 0);
}

std::string TPDFType4Function::NextCalculatorToken(const std::string& text, size_t& pos) const {
  while (pos < text.size() && IsCalculatorSpace(text[pos])) ++pos;
  // An empty string marks the end of the text, which the compiler takes as the end of the program.
  if (pos >= text.size()) return {};
  // Braces are tokens on their own even with no space around them, so '{1}' gives three tokens.
  if (text[pos] == '{' || text[pos] == '}') return std::string(1, text[pos++]);
  const size_t start = pos;
  while (pos < text.size() && !IsCalculatorSpace(text[pos]) && text[pos] != '{' && text[pos] != '}') ++pos;
  return text.substr(start, pos - start);
}

// A conditional takes three slots ahead of its blocks: the if or ifelse operator, the else block's
// start, and the index just past the blocks. Each block ends with opReturn from its closing brace.
// Example: '0.5 gt {1} {0} ifelse' gives number, gt, ifelse, target 7 and target 9. Then come 1
// and return at 5 and 6, and 0 and return at 7 and 8.
bool TPDFType4Function::CompileCalculatorProcedure(const std::string& text, size_t& pos, int32_t depth) {
  auto append = [this](uint8_t kind, double value, uint8_t op, int32_t target) {
    TPDFCalculatorInstruction ins;
    ins.Kind = kind;
    ins.Value = value;
    ins.Operator = op;
    ins.Target = target;
    Program.push_back(ins);
  };
  for (;;) {
    std::string token = NextCalculatorToken(text, pos);
    // Running out of text ends the procedure successfully, so an unclosed block is accepted.
    if (token.empty()) return true;
    if (token == "{") {
      // Nesting past PDFMaxCalculatorDepth ends compilation. This also bounds the recursion when
      // the program runs.
      if (depth >= PDFMaxCalculatorDepth) return false;
      const size_t i = Program.size();
      // Three placeholder slots, filled in once the blocks after them are compiled and their
      // extent is known.
      Program.resize(i + 3);
      if (!CompileCalculatorProcedure(text, pos, depth + 1)) return false;
      token = NextCalculatorToken(text, pos);
      size_t elseStart = 0;
      bool twoBlocks = false;
      if (token == "{") {
        elseStart = Program.size();
        twoBlocks = true;
        if (!CompileCalculatorProcedure(text, pos, depth + 1)) return false;
        token = NextCalculatorToken(text, pos);
      }
      const auto next = static_cast<int32_t>(Program.size());
      // if needs exactly one block and ifelse exactly two; anything else ends compilation. For if,
      // the middle slot stays empty.
      if (token == "if" && !twoBlocks) {
        Program[i].Kind = kindOperator;
        Program[i].Operator = opIf;
        Program[i + 2].Kind = kindTarget;
        Program[i + 2].Target = next;
      } else if (token == "ifelse" && twoBlocks) {
        Program[i].Kind = kindOperator;
        Program[i].Operator = opIfElse;
        Program[i + 1].Kind = kindTarget;
        Program[i + 1].Target = static_cast<int32_t>(elseStart);
        Program[i + 2].Kind = kindTarget;
        Program[i + 2].Target = next;
      } else {
        return false;
      }
      continue;
    }
    if (token == "}") {
      // This also happens at the top level, where a stray closing brace ends the program.
      append(kindOperator, 0, opReturn, 0);
      return true;
    }
    // Any token not starting with a lowercase letter is read as a number, such as 3, -1 or .5.
    if (token[0] < 'a' || token[0] > 'z') {
      append(kindNumber, DecimalTextToFloat(token), 0, 0);
      continue;
    }
    const auto* found = std::find_if(std::begin(OperatorWords), std::end(OperatorWords),
                                     [&token](const char* w) { return token == w; });
    // An unknown word ends compilation.
    if (found == std::end(OperatorWords)) return false;
    append(kindOperator, 0, static_cast<uint8_t>(found - std::begin(OperatorWords)), 0);
  }
}

void TPDFType4Function::StackOverflow() { throw EStackOverflow("Calculator stack overflow"); }

// An empty stack gives 0, which rounds to 0.
int32_t TPDFType4Function::PopInteger() { return Round32(Pop()); }

// Arithmetic operators.
void TPDFType4Function::ExecuteArithmetic(uint8_t op) {
  // Every operand comes from Pop, which yields 0 on an empty stack. Every result is pushed as a
  // number, never a boolean.
  switch (op) {
    case opAbs:
      Push(std::fabs(Pop()), false);
      break;
    case opAdd: {
      const double b = Pop();
      const double a = Pop();
      Push(CheckFloat(a + b), false);
      break;
    }
    case opAtan: {
      const double den = Pop();
      const double num = Pop();
      // The result is in degrees in [0, 360). Example: num -1 with den 0 gives -90, moved to 270.
      double angle = std::atan2(num, den) * DegreesPerRadian;
      if (angle < 0) angle += 360.0;
      Push(angle, false);
      break;
    }
    case opCeiling:
      Push(std::ceil(Pop()), false);
      break;
    case opCos:
      Push(std::cos(Pop() / DegreesPerRadian), false);
      break;
    // Truncates toward zero but keeps a double, so 3.7 gives 3 and -3.7 gives -3.
    case opCvi:
    case opTruncate:
      Push(std::trunc(Pop()), false);
      break;
    case opCvr:
      Push(Pop(), false);
      break;
    case opDiv: {
      const double b = Pop();
      const double a = Pop();
      Push(FloatDiv(a, b), false);
      break;
    }
    case opExp: {
      const double e = Pop();
      const double base = Pop();
      Push(PDFFunctionPower(base, e), false);
      break;
    }
    case opFloor:
      Push(std::floor(Pop()), false);
      break;
    case opIdiv: {
      // Both operands are rounded to 32-bit integers first, so 7.6 2 idiv divides 8 by 2.
      const int32_t j = PopInteger();
      const int32_t i = PopInteger();
      Push(CheckedDiv(i, j), false);
      break;
    }
    case opMod: {
      const int32_t j = PopInteger();
      const int32_t i = PopInteger();
      Push(CheckedMod(i, j), false);
      break;
    }
    case opLn:
      Push(CheckedLn(Pop()), false);
      break;
    case opLog: {
      const double x = Pop();
      // Called only for its checks on x; log10 gives the pushed value.
      CheckedLn(x);
      Push(std::log10(x), false);
      break;
    }
    case opMul: {
      const double b = Pop();
      const double a = Pop();
      Push(CheckFloat(a * b), false);
      break;
    }
    case opNeg:
      Push(-Pop(), false);
      break;
    case opRound:
      // Uses the current rounding mode. In the default mode halves go to the even neighbour, so
      // 2.5 gives 2.
      Push(std::nearbyint(Pop()), false);
      break;
    case opSin:
      Push(std::sin(Pop() / DegreesPerRadian), false);
      break;
    case opSqrt:
      Push(CheckedSqrt(Pop()), false);
      break;
    case opSub: {
      const double b = Pop();
      const double a = Pop();
      Push(CheckFloat(a - b), false);
      break;
    }
    default:
      break;
  }
}

// Relational, boolean and bitwise operators.
void TPDFType4Function::ExecuteRelational(uint8_t op) {
  switch (op) {
    case opAnd:
    case opOr:
    case opXor: {
      bool bb = false;
      bool ba = false;
      // Operands are rounded to 32-bit integers. The result is a boolean only when both operands
      // were, so true false and is the boolean false, while 6 3 and is the number 2.
      const int32_t j = Round32(Pop(&bb));
      const int32_t i = Round32(Pop(&ba));
      const int32_t r = op == opAnd ? (i & j) : op == opOr ? (i | j) : (i ^ j);
      Push(r, ba && bb);
      break;
    }
    case opBitshift: {
      const int32_t s = PopInteger();
      const auto i = static_cast<uint32_t>(PopInteger());
      uint32_t r = 0;
      // Shifts of 32 or more either way give 0. A negative shift moves right on the unsigned
      // value, filling with zeros, so -8 -1 bitshift gives 2147483644.
      if (s >= 0 && s < 32) r = i << s;
      else if (s < 0 && s > -32) r = i >> -s;
      Push(static_cast<int32_t>(r), false);
      break;
    }
    case opEq:
    case opGe:
    case opGt:
    case opLe:
    case opLt:
    case opNe: {
      const double b = Pop();
      const double a = Pop();
      bool r = false;
      switch (op) {
        case opEq: r = a == b; break;
        case opGe: r = a >= b; break;
        case opGt: r = a > b; break;
        case opLe: r = a <= b; break;
        case opLt: r = a < b; break;
        default: r = a != b; break;
      }
      // Results are booleans stored as 1 and 0, and booleans are compared as those numbers.
      Push(r ? 1.0 : 0.0, true);
      break;
    }
    case opFalse:
      Push(0.0, true);
      break;
    case opTrue:
      Push(1.0, true);
      break;
    case opNot: {
      bool isBoolean = false;
      const double x = Pop(&isBoolean);
      // Example: 5 not gives -6, and true not gives false.
      if (isBoolean) Push(x == 0.0 ? 1.0 : 0.0, true);
      else Push(~Round32(x), false);
      break;
    }
    default:
      break;
  }
}

// Stack operators.
void TPDFType4Function::ExecuteStackOperator(uint8_t op) {
  switch (op) {
    case opCopy: {
      // Copies as many of the n values as the stack holds.
      const int32_t n = PopInteger();
      if (n <= 0) break;
      // Example: with 4 5 6 on the stack, 2 copy gives 4 5 6 5 6. Each copy keeps its boolean
      // flag, and Push raises EStackOverflow if room runs out.
      const size_t count = std::min(static_cast<size_t>(n), top_);
      const size_t from = top_ - count;
      for (size_t k = 0; k < count; ++k) Push(Stack[from + k], booleans_[from + k] != 0);
      break;
    }
    case opDup: {
      bool isBoolean = false;
      // On an empty stack Pop gives 0, so dup pushes two zeros.
      const double x = Pop(&isBoolean);
      Push(x, isBoolean);
      Push(x, isBoolean);
      break;
    }
    case opExch: {
      bool bb = false;
      bool ba = false;
      const double b = Pop(&bb);
      const double a = Pop(&ba);
      Push(b, bb);
      Push(a, ba);
      break;
    }
    case opIndex: {
      // A position below the bottom of the stack gives 0.
      const int32_t n = PopInteger();
      if (n < 0 || static_cast<size_t>(n) >= top_) {
        Push(0.0, false);
      } else {
        // 0 index copies the top value; with 4 5 6 on the stack, 2 index pushes 4.
        const size_t at = top_ - 1 - static_cast<size_t>(n);
        Push(Stack[at], booleans_[at] != 0);
      }
      break;
    }
    case opPop:
      Pop();
      break;
    case opRoll: {
      // Rolls as many of the n values as the stack holds; a turn count
      // beyond n is taken modulo n.
      const int32_t j = PopInteger();
      const int32_t n = PopInteger();
      if (n <= 0) break;
      const size_t count = std::min(static_cast<size_t>(n), top_);
      if (count < 2) break;
      // Brings j into [0, count) in 64 bits, so a negative j becomes a left rotation: -1 with
      // count 3 gives 2 turns.
      const auto turns = static_cast<size_t>(((static_cast<int64_t>(j) % static_cast<int64_t>(count)) +
                                              static_cast<int64_t>(count)) % static_cast<int64_t>(count));
      if (turns == 0) break;
      double* const values = Stack.data() + (top_ - count);
      uint8_t* const kinds = booleans_.data() + (top_ - count);
      // j > 0 moves the top value down: a right rotation of the range.
      std::rotate(values, values + (count - turns), values + count);
      // The flags turn with their values. Example: 1 2 3 with 3 1 roll gives 3 1 2.
      std::rotate(kinds, kinds + (count - turns), kinds + count);
      break;
    }
    default:
      break;
  }
}

// Runs from start until the end of Program, an opReturn, an instruction that is neither number nor
// operator, or a conditional without its slots. A conditional runs its chosen block by recursion,
// then jumps past both blocks.
void TPDFType4Function::ExecuteCalculatorFrom(size_t start) {
  for (size_t index = start; index < Program.size(); ++index) {
    const TPDFCalculatorInstruction& ins = Program[index];
    if (ins.Kind == kindNumber) {
      Push(ins.Value, false);
      continue;
    }
    if (ins.Kind != kindOperator || ins.Operator > opReturn) return;
    switch (OperatorFamilies[ins.Operator]) {
      case familyArithmetic:
        ExecuteArithmetic(ins.Operator);
        continue;
      case familyRelational:
        ExecuteRelational(ins.Operator);
        continue;
      case familyStack:
        ExecuteStackOperator(ins.Operator);
        continue;
      default:
        break;
    }
    switch (ins.Operator) {
      case opIf:
      case opIfElse: {
        // The end target always lies past the conditional's three slots, so stepping back one from
        // it cannot wrap.
        if (index + 2 >= Program.size() || Program[index + 2].Kind != kindTarget) return;
        const double c = Pop();
        // Only the value 1 is true; any other value, 2 included, takes the else block or skips the
        // block.
        if (c == 1.0) {
          ExecuteCalculatorFrom(index + 3);
        } else if (ins.Operator == opIfElse && Program[index + 1].Kind == kindTarget) {
          ExecuteCalculatorFrom(static_cast<size_t>(Program[index + 1].Target));
        }
        // The loop's increment lands on the target.
        index = static_cast<size_t>(Program[index + 2].Target) - 1;
        break;
      }
      default:
        return;  // opReturn
    }
  }
}

void TPDFType4Function::Evaluate(const TPDFDoubleArray& inputs, TPDFDoubleArray& outputs) {
  // The stack is emptied on each call, so nothing carries over between evaluations.
  top_ = 0;
  // InputCount values are pushed, a missing input reading 0. Inputs are not clipped to the Domain.
  for (int32_t i = 0; i < InputCount; ++i) Push(static_cast<size_t>(i) < inputs.size() ? inputs[i] : 0.0, false);
  ExecuteCalculatorFrom(0);
  outputs.assign(static_cast<size_t>(OutputCount), 0.0);
  // Outputs are popped from the top, so the last output is the value on top. A short stack gives 0
  // before clipping.
  for (size_t k = outputs.size(); k-- > 0;) {
    double v = Pop();
    // Clipped to the output's Range pair, which exists because OutputCount came from Range's
    // length. A NaN result becomes the lower end.
    if (!(v > Range[2 * k])) v = Range[2 * k];
    if (!(v < Range[2 * k + 1])) v = Range[2 * k + 1];
    outputs[k] = v;
  }
}
