// The Type 2 charstring interpreter: rewrites a CFF glyph's charstring into
// the command list that the outline drawer reads, as texts, or hands each
// entry straight to the outline builder. Operands live on their own stack;
// path operators take them from the bottom and clear the stack, arithmetic
// works at the top.
//
// Operands are numbers, kept as the command list writes them: a result
// with a fraction is cut to the 6 decimals of its text, so an outline built
// straight from the charstring has the very points the texts give.
#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryType1.h"
#include "CorvanPDFLibraryType1_Internal.h"
#include "SysTime.h"

namespace {

// Per-glyph hint record. HintCount counts the stem pairs declared so far and sizes the hintmask
// and cntrmask bytes. WidthPending stays true until the first stem, move or endchar operator, the
// only places where a leading width operand is looked for.
struct THintState {
  int32_t HintCount = 0;
  bool WidthPending = true;
};

// Picks the bias added to a subroutine operand from the size of the list being called. A list of
// 100 entries gives 107, so operand -107 calls entry 0. 2000 entries give 1131, and 40000 give
// 32768.
int32_t SubrBias(size_t count) {
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

// Slots of the transient array used by the put and get escapes; an index outside 0..32 is ignored.
constexpr int32_t kTransientSlots = 33;

// A number as its text reads back: whole numbers as they are, others cut to
// 6 decimals; 0 for what is not finite.
double Type2Round(double v) {
  // Whole numbers below 1e9 skip the text round trip. Other finite values pass through
  // Type1FloatText and are parsed back, so they equal what the command list prints.
  if (v == 0 || !std::isfinite(v)) return 0;
  if (v == std::trunc(v) && std::fabs(v) < 1e9) return v;
  return Type1TextToFloat(Type1FloatText(v));
}

}  // namespace

using TType2Operand = TCharstringOperand;

namespace {

// Computed results are rounded through Type2Round and flagged false, unlike the {0, true} operand
// that stands in for a missing stack entry.
TType2Operand Number(double v) { return TType2Operand{Type2Round(v), false}; }

// An operand as an integer (rounded); defaultValue outside that range.
int32_t IntegerOf(const TType2Operand& o, int32_t defaultValue) {
  // Rounds to the nearest integer. A value beyond int32 gives the caller's default, so 3e9 becomes
  // -1 in seac and 0 in callsubr.
  const double v = std::nearbyint(o.Value);
  if (v < -2147483648.0 || v > 2147483647.0) return defaultValue;
  return static_cast<int32_t>(v);
}

void AddToOutline(TType1OutlineBuilder& outline, TType1GlyphCommand command,
                  std::initializer_list<TType2Operand> args) {
  // The array is zero-filled, so unused argument slots reach the builder as 0. Operands beyond
  // kMaxArguments are dropped, and only the values are passed on.
  double a[TType1OutlineBuilder::kMaxArguments] = {};
  size_t k = 0;
  for (const TType2Operand& o : args)
    if (k < TType1OutlineBuilder::kMaxArguments) a[k++] = o.Value;
  outline.Add(command, a);
}

// kZero fills the implied zero deltas. kFifty is the fixed last argument of every t2flex entry.
const TType2Operand kZero{};
const TType2Operand kFifty{50, false};

}  // namespace

// State of one glyph interpretation, shared by nested subroutine calls and by the base and accent
// parts of seac. It holds one operand stack, one transient array, depth for the nesting limit, and
// steps and entries for the work limits.
struct TPDFType1Decoder::TType2Run {
  std::vector<TType2Operand> stack;
  std::vector<THintState> hints;
  // The record in hints of the glyph charstring being run.
  size_t hintIndex = 0;
  TType2Operand transient[kTransientSlots];
  // Nesting of RunType2, checked against Type1MaxSubrDepth before each level starts.
  int32_t depth = 0;
  // Tokens read over the whole run, all levels together; it is compared with Type1MaxGlyphSteps.
  int64_t steps = 0;
  // Entries of the command list so far.
  size_t entries = 0;
  // Where the entries go when the outline is built straight away; null
  // while the command list is written into Commands.
  TType1OutlineBuilder* outline = nullptr;
  THintState& Hints();
};

// Counts one more entry, which RunType2 checks against Type1MaxCommandEntries in both modes. The
// result tells the caller whether to write text (no builder) or add to the outline.
bool TPDFType1Decoder::Type2Count(TType2Run& run) {
  ++run.entries;
  return run.outline == nullptr;
}

// Writes one entry in whichever form the run uses. The tag only reaches the text form; the outline
// builder gets the command and values.
void TPDFType1Decoder::Type2Entry(TType2Run& run, TType1GlyphCommand command, const char* name,
                                  std::initializer_list<TType2Operand> args, const char* tag) {
  if (!Type2Count(run)) {
    AddToOutline(*run.outline, command, args);
    return;
  }
  PushEntry(CharstringEntryText(name, args, tag));
}

// When CurrentFD is set (>= 0), the list comes from that font dict alone. An FD index out of range
// yields no data rather than falling back to LocalSubrs. Data is left empty on every failure.
bool TPDFType1Decoder::LocalSubrData(int32_t Index, std::string_view& Data) const {
  Data = {};
  if (Index < 0) return false;
  if (CurrentFD >= 0) {
    if (static_cast<size_t>(CurrentFD) >= FDLocalSubrs.size()) return false;
    const std::vector<std::string>& list = FDLocalSubrs[static_cast<size_t>(CurrentFD)];
    if (static_cast<size_t>(Index) >= list.size()) return false;
    Data = list[static_cast<size_t>(Index)];
    return true;
  }
  if (static_cast<size_t>(Index) >= LocalSubrs.size()) return false;
  Data = LocalSubrs[static_cast<size_t>(Index)];
  return true;
}

bool TPDFType1Decoder::GlobalSubrData(int32_t Index, std::string_view& Data) const {
  Data = {};
  if (Index < 0 || static_cast<size_t>(Index) >= GlobalSubrs.size()) return false;
  Data = GlobalSubrs[static_cast<size_t>(Index)];
  return true;
}

// An unknown index leaves Data empty instead of reporting failure, so callers test Data.empty().
void TPDFType1Decoder::GetLocalSubr(int32_t Index, std::string& Data) {
  std::string_view subr;
  LocalSubrData(Index, subr);
  Data.assign(subr);
}

void TPDFType1Decoder::GetGlobalSubr(int32_t Index, std::string& Data) {
  std::string_view subr;
  GlobalSubrData(Index, subr);
  Data.assign(subr);
}

// With no builder attached, every entry of the run is appended to Commands as text.
bool TPDFType1Decoder::InterpretType2(const std::string& Name) {
  Commands.clear();
  TType2Run run;
  return Type2Glyph(run, Name);
}

// The same interpreter with a builder attached, so entries go to Outline and Commands is not
// touched.
bool TPDFType1Decoder::OutlineFromType2(const std::string& Name, TType1GlyphOutline& Outline) {
  TType1OutlineBuilder builder(Outline);
  TType2Run run;
  run.outline = &builder;
  return Type2Glyph(run, Name);
}

bool TPDFType1Decoder::Type2Glyph(TType2Run& run, const std::string& Name) {
  // The hsbw entry is written before the glyph is looked up, so a missing glyph still leaves that
  // one entry and returns false.
  Type2Entry(run, TType1GlyphCommand::Hsbw, "hsbw", {kZero, kZero});
  std::string_view data;
  if (!FindCharStringData(Name, data) || data.empty()) return false;
  run.stack.reserve(48);
  // Run as a glyph, so it gets a fresh hint record of its own.
  RunType2(run, data, true);
  return true;
}

// Handles endchar with four or more operands. Only the top four are kept (adx, ady, base code,
// accent code), and the codes are mapped through StandardEncodingName. The base charstring runs
// first, then a seac entry carrying the accent offset, then the accent charstring. Each part runs
// as a glyph with its own hint record. Returns false when either name or charstring is missing.
bool TPDFType1Decoder::Type2Seac(TType2Run& run) {
  std::vector<TType2Operand>& st = run.stack;
  while (st.size() > 4) st.erase(st.begin());
  const TType2Operand adx = st[0], ady = st[1];
  std::string base = StandardEncodingName(IntegerOf(st[2], -1));
  std::string accent = StandardEncodingName(IntegerOf(st[3], -1));
  st.clear();
  if (base.empty() || accent.empty()) return false;
  std::string_view baseData, accentData;
  FindCharStringData(accent, accentData);
  FindCharStringData(base, baseData);
  if (baseData.empty() || accentData.empty()) return false;
  RunType2(run, baseData, true);
  Type2Entry(run, TType1GlyphCommand::Seac, "seac", {kZero, adx, ady});
  FindCharStringData(accent, accentData);
  RunType2(run, accentData, true);
  return true;
}

// The hint record of the glyph charstring being run; a nested glyph run
// (seac) pushes its own, so the record is found by its index.
THintState& TPDFType1Decoder::TType2Run::Hints() { return hints[hintIndex]; }

// extra says whether the operand count implies a leading width. The width is dropped only while
// WidthPending is set, and pending ends either way. For example, hstem with 5 operands is odd, so
// the first is removed and two pairs remain.
void TPDFType1Decoder::Type2CheckWidth(TType2Run& run, bool extra) {
  std::vector<TType2Operand>& st = run.stack;
  if (run.Hints().WidthPending && extra && !st.empty()) st.erase(st.begin());
  run.Hints().WidthPending = false;
}

// Every full pair adds to HintCount in both modes, since mask sizes depend on it even when no text
// is written; an unpaired last operand is ignored. The text form reads "hstem(a,b,c,d)".
void TPDFType1Decoder::Type2Stems(TType2Run& run, const char* name) {
  std::vector<TType2Operand>& st = run.stack;
  Type2CheckWidth(run, st.size() % 2 == 1);
  const bool text = Type2Count(run);
  std::string entry;
  if (text) entry = std::string(name) + '(';
  for (size_t k = 0; k + 1 < st.size(); k += 2) {
    if (text) {
      if (k > 0) entry += ',';
      entry += CharstringOperandText(st[k]) + "," + CharstringOperandText(st[k + 1]);
    }
    ++run.Hints().HintCount;
  }
  if (text) PushEntry(std::move(entry) + ')');
  st.clear();
}

// Operands left on the stack before a mask are implied vstem pairs and are counted first. The mask
// takes (HintCount + 7) / 8 bytes following the operator. For example, 10 hints take 2 bytes and
// the entry lists 10 bits, most significant first. hintmask takes at least one byte even with no
// hints. Bytes past the end read as 0, and i stops at the end of the data.
void TPDFType1Decoder::Type2Mask(TType2Run& run, const char* name, bool atLeastOne, std::string_view data,
                                 size_t& i) {
  if (!run.stack.empty()) Type2Stems(run, "vstem");
  const size_t n = data.size();
  const int32_t hints = run.Hints().HintCount;
  size_t bytes = (static_cast<size_t>(hints) + 7) / 8;
  if (atLeastOne && bytes == 0) bytes = 1;
  if (Type2Count(run)) {
    std::string entry = name;
    entry += '(';
    for (int32_t h = 0; h < hints; ++h) {
      size_t byteIndex = i + static_cast<size_t>(h / 8);
      int bit = byteIndex < n ? (static_cast<uint8_t>(data[byteIndex]) >> (7 - h % 8)) & 1 : 0;
      if (h > 0) entry += ',';
      entry += bit ? '1' : '0';
    }
    entry += ')';
    PushEntry(std::move(entry));
  }
  i += std::min(bytes, n - i);
}

// hlineto and vlineto: operands alternate between the two axes, starting with the one given.
// hlineto 10 20 30 gives rlineto(10,0), rlineto(0,20), rlineto(30,0).
void TPDFType1Decoder::Type2Lines(TType2Run& run, bool horizontal) {
  std::vector<TType2Operand>& st = run.stack;
  for (size_t k = 0; k < st.size(); ++k) {
    bool h = (k % 2 == 0) == horizontal;
    if (h) Type2Entry(run, TType1GlyphCommand::RLineTo, "rlineto", {st[k], kZero});
    else Type2Entry(run, TType1GlyphCommand::RLineTo, "rlineto", {kZero, st[k]});
  }
  st.clear();
}

// vhcurveto and hvcurveto: curves alternating between a vertical and a
// horizontal start; a fifth operand after the last four is the off-axis
// delta of its end. Tags: 1 vertical start, 2 horizontal start, 3 and 4
// the same with the extra delta. Fewer than four operands draw nothing.
void TPDFType1Decoder::Type2Alternating(TType2Run& run, bool verticalFirst, const char* prefix) {
  std::vector<TType2Operand>& st = run.stack;
  const size_t count = st.size();
  size_t k = 0;
  bool vertical = verticalFirst;
  constexpr TType1GlyphCommand curve = TType1GlyphCommand::RRCurveTo;
  while (k + 4 <= count) {
    // The final group is the one with fewer than 8 operands left. With 9 operands, the group at 0
    // is not last; the group at 4 has 5 left and takes st[8] as its extra. With 6 operands the
    // first group is last, has no extra, and the remaining 2 are ignored.
    bool last = count - k < 8;
    const TType2Operand extra = last && count - k == 5 ? st[k + 4] : kZero;
    const int tagNumber = (vertical ? 1 : 2) + (last && count - k == 5 ? 2 : 0);
    const char tag[4] = {prefix[0], prefix[1], static_cast<char>('0' + tagNumber), 0};
    if (vertical) {
      Type2Entry(run, curve, "rrcurveto", {kZero, st[k], st[k + 1], st[k + 2], st[k + 3], extra}, tag);
    } else {
      Type2Entry(run, curve, "rrcurveto", {st[k], kZero, st[k + 1], st[k + 2], extra, st[k + 3]}, tag);
    }
    k += 4;
    vertical = !vertical;
    if (last) break;
  }
  st.clear();
}

// The path operators that take their operands from the bottom of the stack:
// moves, lines and curves.
bool TPDFType1Decoder::Type2PathOperator(TType2Run& run, uint8_t b) {
  std::vector<TType2Operand>& st = run.stack;
  // A missing operand reads as {0, true}, so a short stack still produces an entry.
  auto arg = [&](size_t k) { return k < st.size() ? st[k] : TType2Operand{0, true}; };
  constexpr TType1GlyphCommand move = TType1GlyphCommand::RMoveTo, line = TType1GlyphCommand::RLineTo,
                               curve = TType1GlyphCommand::RRCurveTo;
  switch (b) {
    case 21:
      // The bottom operand of an odd count goes, width or not.
      if (st.size() % 2 == 1) st.erase(st.begin());
      run.Hints().WidthPending = false;
      Type2Entry(run, move, "rmoveto", {arg(0), arg(1)});
      break;
    case 22:
      // hmoveto: an even, nonzero count means a width comes before the single delta.
      Type2CheckWidth(run, st.size() % 2 == 0 && !st.empty());
      Type2Entry(run, move, "rmoveto", {arg(0), kZero});
      break;
    case 4:
      Type2CheckWidth(run, st.size() % 2 == 0 && !st.empty());
      // vmoveto writes its text entry directly; the outline gets (0, dy).
      if (Type2Count(run)) PushEntry("rmoveto(0, " + CharstringOperandText(arg(0)) + ")");
      else AddToOutline(*run.outline, move, {kZero, arg(0)});
      break;
    case 5:
      // rlineto takes pairs; an odd leftover operand is ignored.
      for (size_t k = 0; k + 1 < st.size(); k += 2) Type2Entry(run, line, "rlineto", {st[k], st[k + 1]});
      break;
    case 6:
    case 7:
      Type2Lines(run, b == 6);
      return true;
    case 8:
      // rrcurveto takes groups of six; fewer than six left over are dropped.
      for (size_t k = 0; k + 6 <= st.size(); k += 6)
        Type2Entry(run, curve, "rrcurveto", {st[k], st[k + 1], st[k + 2], st[k + 3], st[k + 4], st[k + 5]}, "rr");
      break;
    case 24: {
      size_t k = 0;
      // rcurveline: curves are drawn while at least 8 operands remain, then the next two form the
      // line. With 14 operands, curves start at 0 and 6, and the line uses operands 12 and 13.
      for (; st.size() - k >= 8; k += 6)
        Type2Entry(run, curve, "rrcurveto", {st[k], st[k + 1], st[k + 2], st[k + 3], st[k + 4], st[k + 5]});
      Type2Entry(run, line, "rlineto", {arg(k), arg(k + 1)}, "cl");
      break;
    }
    case 25: {
      size_t k = 0;
      // rlinecurve: lines are drawn while at least 8 operands remain, then six form the curve.
      // With 10 operands, lines use (0,1) and (2,3), and the curve uses 4..9.
      for (; st.size() - k >= 8; k += 2) Type2Entry(run, line, "rlineto", {st[k], st[k + 1]});
      Type2Entry(run, curve, "rrcurveto", {arg(k), arg(k + 1), arg(k + 2), arg(k + 3), arg(k + 4), arg(k + 5)}, "lc");
      break;
    }
    case 26:
    case 27: {
      size_t k = 0;
      TType2Operand first = kZero;
      // An odd count puts an extra off-axis delta on the first curve only. hhcurveto 5 10 20 30 40
      // gives rrcurveto(10,5,20,30,40,0).
      if (st.size() % 2 == 1) first = st[k++];
      for (; k + 4 <= st.size(); k += 4) {
        if (b == 26) {
          Type2Entry(run, curve, "rrcurveto", {first, st[k], st[k + 1], st[k + 2], kZero, st[k + 3]}, "vv");
        } else {
          Type2Entry(run, curve, "rrcurveto", {st[k], first, st[k + 1], st[k + 2], st[k + 3], kZero}, "hh");
        }
        first = kZero;
      }
      break;
    }
    case 30:
    case 31:
      Type2Alternating(run, b == 30, b == 30 ? "vh" : "hv");
      return true;
    default:
      return false;
  }
  st.clear();
  return true;
}

// Pops the subroutine number (0 when the stack is empty) and adds the bias for the list the call
// will actually use. The subroutine runs as a non-glyph, so it shares the caller's hint record and
// stack. An index out of range or an empty subroutine is skipped silently.
void TPDFType1Decoder::Type2CallSubr(TType2Run& run, bool local) {
  std::vector<TType2Operand>& st = run.stack;
  TType2Operand top;
  if (!st.empty()) {
    top = st.back();
    st.pop_back();
  }
  int32_t index = IntegerOf(top, 0);
  // Chooses the list size the same way LocalSubrData chooses the list, so the bias matches the
  // lookup.
  size_t count = local ? (CurrentFD >= 0 && static_cast<size_t>(CurrentFD) < FDLocalSubrs.size()
                              ? FDLocalSubrs[static_cast<size_t>(CurrentFD)].size()
                              : (CurrentFD >= 0 ? 0 : LocalSubrs.size()))
                       : GlobalSubrs.size();
  int64_t biased = static_cast<int64_t>(index) + SubrBias(count);
  std::string_view subr;
  // A biased index outside int32 is never looked up, so subr stays empty.
  if (biased >= 0 && biased <= INT32_MAX) {
    if (local)
      LocalSubrData(static_cast<int32_t>(biased), subr);
    else
      GlobalSubrData(static_cast<int32_t>(biased), subr);
  }
  if (!subr.empty()) RunType2(run, subr, false);
}

// The flex operators (12 34 to 12 37): each becomes one t2flex entry.
void TPDFType1Decoder::Type2Flex(TType2Run& run, uint8_t e) {
  std::vector<TType2Operand>& st = run.stack;
  auto arg = [&](size_t k) { return k < st.size() ? st[k] : TType2Operand{0, true}; };
  constexpr TType1GlyphCommand flex = TType1GlyphCommand::T2Flex;
  switch (e) {
    case 35:
      // flex: twelve deltas and the depth operand are passed through as they are.
      Type2Entry(run, flex, "t2flex", {arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8),
                                       arg(9), arg(10), arg(11), arg(12)});
      break;
    case 34:
      // hflex: seven operands are spread over twelve deltas. The only vertical moves are dy2 and
      // its negation, so the end is level with the start. The depth is fixed at 50.
      Type2Entry(run, flex, "t2flex", {arg(0), kZero, arg(1), arg(2), arg(3), kZero, arg(4), kZero, arg(5),
                                       Number(-arg(2).Value), arg(6), kZero, kFifty});
      break;
    case 36: {
      // hflex1: the last vertical delta is minus the sum of the others (dy1, dy2, dy5), so the
      // curve ends at the starting height.
      double sum = arg(1).Value + arg(3).Value + arg(7).Value;
      Type2Entry(run, flex, "t2flex", {arg(0), arg(1), arg(2), arg(3), arg(4), kZero, arg(5), kZero, arg(6), arg(7),
                                       arg(8), Number(-sum), kFifty});
      break;
    }
    case 37: {
      double dx = 0, dy = 0;
      for (size_t k = 0; k < 10; k += 2) {
        dx += arg(k).Value;
        dy += arg(k + 1).Value;
      }
      TType2Operand lastX, lastY;
      // flex1: the deltas of the first five points are summed. If |dx| > |dy|, the last operand is
      // the x delta and y returns by -dy; otherwise the roles swap. For example, dx 100 and dy 10
      // give a last point of (d6, -10).
      if (std::fabs(dx) > std::fabs(dy)) {
        lastX = arg(10);
        lastY = Number(-dy);
      } else {
        lastX = Number(-dx);
        lastY = arg(10);
      }
      Type2Entry(run, flex, "t2flex", {arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8),
                                       arg(9), lastX, lastY, kFifty});
      break;
    }
    default:
      return;
  }
  st.clear();
}

// The escape operators that work at the top of the stack: logic,
// arithmetic, the transient array and stack handling.
void TPDFType1Decoder::Type2StackOperator(TType2Run& run, uint8_t e) {
  std::vector<TType2Operand>& st = run.stack;
  // A pop from an empty stack yields 0 flagged true, so no operator fails on a short stack.
  auto pop = [&]() -> TType2Operand {
    if (st.empty()) return TType2Operand{0, true};
    TType2Operand o = st.back();
    st.pop_back();
    return o;
  };
  auto popNumber = [&]() { return pop().Value; };
  // Arithmetic results are rounded through Number. index, dup, get and ifelse copy operands
  // unchanged.
  auto push = [&](double v) { st.push_back(Number(v)); };
  switch (e) {
    case 3: {
      double b2 = popNumber(), a2 = popNumber();
      push(a2 != 0 && b2 != 0 ? 1 : 0);
      break;
    }
    case 4: {
      double b2 = popNumber(), a2 = popNumber();
      push(a2 != 0 || b2 != 0 ? 1 : 0);
      break;
    }
    case 5:
      push(popNumber() == 0 ? 1 : 0);
      break;
    case 9:
      push(std::fabs(popNumber()));
      break;
    case 10: {
      double b2 = popNumber(), a2 = popNumber();
      push(a2 + b2);
      break;
    }
    case 11: {
      double b2 = popNumber(), a2 = popNumber();
      push(a2 - b2);
      break;
    }
    case 12: {
      double b2 = popNumber(), a2 = popNumber();
      // Division by zero pushes 0.
      push(b2 == 0 ? 0 : a2 / b2);
      break;
    }
    case 14:
      push(-popNumber());
      break;
    case 24: {
      double b2 = popNumber(), a2 = popNumber();
      push(a2 * b2);
      break;
    }
    case 15: {
      double b2 = popNumber(), a2 = popNumber();
      push(a2 == b2 ? 1 : 0);
      break;
    }
    case 18:
      pop();
      break;
    case 20: {
      // put pops the slot index first, then the value. A slot outside the array still consumes
      // both.
      int32_t slot = IntegerOf(pop(), -1);
      TType2Operand value = pop();
      if (slot >= 0 && slot < kTransientSlots) run.transient[slot] = value;
      break;
    }
    case 21: {
      int32_t slot = IntegerOf(pop(), -1);
      if (slot >= 0 && slot < kTransientSlots) st.push_back(run.transient[slot]);
      break;
    }
    case 22: {
      // Expects the stack order s1 s2 u w and pushes s1 unless u > w.
      double w = popNumber(), u = popNumber();
      TType2Operand s2 = pop(), s1 = pop();
      st.push_back(u > w ? s2 : s1);
      break;
    }
    case 23: {
      // Gives a value in (0, 1]; a zero draw becomes 1.
      double r = RandomBelow(1000000) / 1000000.0;
      push(r == 0 ? 1.0 : r);
      break;
    }
    case 26: {
      double v = popNumber();
      push(v < 0 ? 0 : std::sqrt(v));
      break;
    }
    case 27:
      if (!st.empty()) st.push_back(st.back());
      break;
    case 28:
      if (st.size() >= 2) std::swap(st[st.size() - 1], st[st.size() - 2]);
      break;
    case 29: {
      // A negative index copies the top, as 0 does. An index past the bottom pushes a {0, true}
      // operand.
      int32_t k = IntegerOf(pop(), 0);
      if (k < 0) k = 0;
      if (static_cast<size_t>(k) < st.size()) st.push_back(st[st.size() - 1 - static_cast<size_t>(k)]);
      else st.push_back(TType2Operand{0, true});
      break;
    }
    case 30: {
      int32_t j = IntegerOf(pop(), 0);
      int32_t count = IntegerOf(pop(), 0);
      if (count > 0 && static_cast<size_t>(count) <= st.size() && st.size() > 1) {
        // The shift is j taken modulo count. With a b c on the stack, roll 3 1 gives c a b, and
        // roll 3 -1 gives b c a.
        int64_t shift = static_cast<int64_t>(j) % count;
        if (shift < 0) shift += count;
        // Upward: the top moves to the bottom of the group.
        auto first = st.end() - count;
        std::rotate(first, st.end() - shift, st.end());
      }
      break;
    }
    default:
      break;
  }
}

// Interprets one charstring or subroutine level against the shared run. A glyph level pushes a
// hint record, which is removed on exit unless it is the only one. hintIndex is restored
// afterwards, so after a seac part the outer glyph's record is current again.
void TPDFType1Decoder::RunType2(TType2Run& run, std::string_view data, bool glyph) {
  if (run.depth >= Type1MaxSubrDepth) return;
  const TDepthGuard guard(run.depth);
  if (glyph) run.hints.push_back(THintState());
  struct HintGuard {
    std::vector<THintState>& h;
    bool glyph;
    ~HintGuard() {
      // The first record is kept, so Hints() still has a record after the outermost run returns.
      if (glyph && h.size() > 1) h.pop_back();
    }
  } hintGuard{run.hints, glyph};
  // This run's glyph record, kept for the run and given back after it.
  struct HintIndex {
    size_t& index;
    size_t saved;
    ~HintIndex() { index = saved; }
  } hintIndex{run.hintIndex, run.hintIndex};
  run.hintIndex = run.hints.size() - 1;

  std::vector<TType2Operand>& st = run.stack;
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    // Once a limit is passed, each enclosing level also returns at its next token, because the
    // counters are shared.
    if (++run.steps > Type1MaxGlyphSteps || run.entries > Type1MaxCommandEntries) return;
    const uint8_t b = static_cast<uint8_t>(data[i++]);
    // Byte 28 and bytes 32..255 start numbers. A number cut short by the end of the data ends this
    // level.
    if (b == 28 || b >= 32) {
      double number = 0;
      if (!ReadType2Number(data, i, b, number)) return;
      st.push_back(TType2Operand{number, false});
      continue;
    }
    if (Type2PathOperator(run, b)) continue;
    switch (b) {
      case 1:
      case 18:
        Type2Stems(run, "hstem");
        break;
      case 3:
      case 23:
        Type2Stems(run, "vstem");
        break;
      case 19:
        Type2Mask(run, "hintmask", true, data, i);
        break;
      case 20:
        Type2Mask(run, "cntrmask", false, data, i);
        break;
      case 10:
      case 29:
        Type2CallSubr(run, b == 10);
        break;
      // return is ignored; a subroutine level ends when its bytes run out.
      case 11:
        break;
      case 14:
        // endchar ends the width check, and the stack is cleared whether or not seac ran.
        run.Hints().WidthPending = false;
        if (st.size() >= 4) Type2Seac(run);
        st.clear();
        if (Type2Count(run)) PushEntry("endchar");
        else AddToOutline(*run.outline, TType1GlyphCommand::EndChar, {});
        break;
      case 12: {
        // An escape byte at the very end ends this level.
        if (i >= n) return;
        const uint8_t e = static_cast<uint8_t>(data[i++]);
        if (e >= 34 && e <= 37)
          Type2Flex(run, e);
        else
          Type2StackOperator(run, e);
        break;
      }
      default:  // 0, 2, 9, 13, 15, 16, 17
        // Unknown operators become text entries only, but they still count toward the entry limit
        // in outline mode.
        if (Type2Count(run)) PushEntry("Unknown: " + IntegerToText(b));
        break;
    }
  }
}

// Byte 28 is a signed 16-bit big-endian integer. Byte 255 is 16.16 fixed point: bytes 00 01 80 00
// give 1 + 32768/65536 = 1.5. Other bytes go to ReadCharstringInteger. Missing bytes return false
// without advancing i.
bool TPDFType1Decoder::ReadType2Number(std::string_view data, size_t& i, uint8_t b, double& number) {
  const size_t n = data.size();
  auto at = [&](size_t k) { return static_cast<uint8_t>(data[k]); };
  if (b == 28) {
    if (n - i < 2) return false;
    number = static_cast<int16_t>(static_cast<uint16_t>(at(i) << 8 | at(i + 1)));
    i += 2;
    return true;
  }
  if (b == 255) {
    if (n - i < 4) return false;
    int16_t high = static_cast<int16_t>(static_cast<uint16_t>(at(i) << 8 | at(i + 1)));
    uint16_t low = static_cast<uint16_t>(at(i + 2) << 8 | at(i + 3));
    i += 4;
    number = Type2Round(high + low / 65536.0);
    return true;
  }
  int32_t v = 0;
  if (!ReadCharstringInteger(data, i, b, v)) return false;
  number = v;
  return true;
}
