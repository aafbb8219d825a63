// The Type 2 charstring interpreter: rewrites a CFF glyph's charstring into
// the command list that the outline drawer reads. Operands live on their own
// stack; path operators take them from the bottom and clear the stack,
// arithmetic works at the top.
#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryType1.h"
#include "CorvanPDFLibraryType1_Internal.h"
#include "SysTime.h"

namespace {

struct THintState {
  int32_t HintCount = 0;
  bool WidthPending = true;
};

int32_t SubrBias(size_t count) {
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

constexpr int32_t kTransientSlots = 33;

}  // namespace

struct TPDFType1Decoder::TType2Run {
  std::vector<std::string> stack;
  std::vector<THintState> hints;
  // The record in hints of the glyph charstring being run.
  size_t hintIndex = 0;
  std::string transient[kTransientSlots];
  int32_t depth = 0;
  int64_t steps = 0;
  THintState& Hints();
};

void TPDFType1Decoder::GetLocalSubr(int32_t Index, std::string& Data) {
  const std::vector<std::string>* list = &LocalSubrs;
  if (CurrentFD >= 0) {
    if (static_cast<size_t>(CurrentFD) >= FDLocalSubrs.size()) {
      Data.clear();
      return;
    }
    list = &FDLocalSubrs[static_cast<size_t>(CurrentFD)];
  }
  if (Index < 0 || static_cast<size_t>(Index) >= list->size()) {
    Data.clear();
    return;
  }
  Data = (*list)[static_cast<size_t>(Index)];
}

void TPDFType1Decoder::GetGlobalSubr(int32_t Index, std::string& Data) {
  if (Index < 0 || static_cast<size_t>(Index) >= GlobalSubrs.size()) {
    Data.clear();
    return;
  }
  Data = GlobalSubrs[static_cast<size_t>(Index)];
}

bool TPDFType1Decoder::InterpretType2(const std::string& Name) {
  Commands.clear();
  operandCount_ = 0;
  PushEntry(Type1Entry("hsbw", {"0", "0"}));
  std::string data;
  FindCharString(Name, data);
  if (data.empty()) return false;
  TType2Run run;
  RunType2(run, data, true);
  return true;
}

bool TPDFType1Decoder::Type2Seac(TType2Run& run) {
  std::vector<std::string>& st = run.stack;
  while (st.size() > 4) st.erase(st.begin());
  std::string adx = st[0], ady = st[1];
  std::string base = StandardEncodingName(Type1TextToInt(st[2], -1));
  std::string accent = StandardEncodingName(Type1TextToInt(st[3], -1));
  st.clear();
  if (base.empty() || accent.empty()) return false;
  std::string baseData, accentData;
  FindCharString(accent, accentData);
  FindCharString(base, baseData);
  if (baseData.empty() || accentData.empty()) return false;
  RunType2(run, baseData, true);
  PushEntry(Type1Entry("seac", {"0", adx, ady}));
  FindCharString(accent, accentData);
  RunType2(run, accentData, true);
  return true;
}

// The hint record of the glyph charstring being run; a nested glyph run
// (seac) pushes its own, so the record is found by its index.
THintState& TPDFType1Decoder::TType2Run::Hints() { return hints[hintIndex]; }

void TPDFType1Decoder::Type2CheckWidth(TType2Run& run, bool extra) {
  std::vector<std::string>& st = run.stack;
  if (run.Hints().WidthPending && extra && !st.empty()) st.erase(st.begin());
  run.Hints().WidthPending = false;
}

void TPDFType1Decoder::Type2Stems(TType2Run& run, const char* name) {
  std::vector<std::string>& st = run.stack;
  Type2CheckWidth(run, st.size() % 2 == 1);
  std::string entry = name;
  entry += '(';
  for (size_t k = 0; k + 1 < st.size(); k += 2) {
    if (k > 0) entry += ',';
    entry += st[k] + "," + st[k + 1];
    ++run.Hints().HintCount;
  }
  entry += ')';
  PushEntry(std::move(entry));
  st.clear();
}

void TPDFType1Decoder::Type2Mask(TType2Run& run, const char* name, bool atLeastOne, const std::string& data,
                                 size_t& i) {
  if (!run.stack.empty()) Type2Stems(run, "vstem");
  const size_t n = data.size();
  const int32_t hints = run.Hints().HintCount;
  size_t bytes = (static_cast<size_t>(hints) + 7) / 8;
  if (atLeastOne && bytes == 0) bytes = 1;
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
  i += std::min(bytes, n - i);
}

void TPDFType1Decoder::Type2Lines(TType2Run& run, bool horizontal) {
  std::vector<std::string>& st = run.stack;
  for (size_t k = 0; k < st.size(); ++k) {
    bool h = (k % 2 == 0) == horizontal;
    PushEntry(h ? Type1Entry("rlineto", {st[k], "0"}) : Type1Entry("rlineto", {"0", st[k]}));
  }
  st.clear();
}

// vhcurveto and hvcurveto: curves alternating between a vertical and a
// horizontal start; a fifth operand after the last four is the off-axis
// delta of its end. Tags: 1 vertical start, 2 horizontal start, 3 and 4
// the same with the extra delta. Fewer than four operands draw nothing.
void TPDFType1Decoder::Type2Alternating(TType2Run& run, bool verticalFirst, const char* prefix) {
  std::vector<std::string>& st = run.stack;
  const size_t count = st.size();
  size_t k = 0;
  bool vertical = verticalFirst;
  while (k + 4 <= count) {
    bool last = count - k < 8;
    std::string extra = last && count - k == 5 ? st[k + 4] : std::string("0");
    int tagNumber = (vertical ? 1 : 2) + (last && count - k == 5 ? 2 : 0);
    std::string tag = prefix + std::to_string(tagNumber);
    if (vertical) {
      PushEntry(Type1Entry("rrcurveto", {"0", st[k], st[k + 1], st[k + 2], st[k + 3], extra}, tag.c_str()));
    } else {
      PushEntry(Type1Entry("rrcurveto", {st[k], "0", st[k + 1], st[k + 2], extra, st[k + 3]}, tag.c_str()));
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
  std::vector<std::string>& st = run.stack;
  auto arg = [&](size_t k) -> std::string { return k < st.size() ? st[k] : std::string(); };
  switch (b) {
    case 21:
      // The bottom operand of an odd count goes, width or not.
      if (st.size() % 2 == 1) st.erase(st.begin());
      run.Hints().WidthPending = false;
      PushEntry(Type1Entry("rmoveto", {arg(0), arg(1)}));
      break;
    case 22:
      Type2CheckWidth(run, st.size() % 2 == 0 && !st.empty());
      PushEntry(Type1Entry("rmoveto", {arg(0), "0"}));
      break;
    case 4:
      Type2CheckWidth(run, st.size() % 2 == 0 && !st.empty());
      PushEntry("rmoveto(0, " + arg(0) + ")");
      break;
    case 5:
      for (size_t k = 0; k + 1 < st.size(); k += 2) PushEntry(Type1Entry("rlineto", {st[k], st[k + 1]}));
      break;
    case 6:
    case 7:
      Type2Lines(run, b == 6);
      return true;
    case 8:
      for (size_t k = 0; k + 6 <= st.size(); k += 6)
        PushEntry(Type1Entry("rrcurveto", {st[k], st[k + 1], st[k + 2], st[k + 3], st[k + 4], st[k + 5]}, "rr"));
      break;
    case 24: {
      size_t k = 0;
      for (; st.size() - k >= 8; k += 6)
        PushEntry(Type1Entry("rrcurveto", {st[k], st[k + 1], st[k + 2], st[k + 3], st[k + 4], st[k + 5]}));
      PushEntry(Type1Entry("rlineto", {arg(k), arg(k + 1)}, "cl"));
      break;
    }
    case 25: {
      size_t k = 0;
      for (; st.size() - k >= 8; k += 2) PushEntry(Type1Entry("rlineto", {st[k], st[k + 1]}));
      PushEntry(Type1Entry("rrcurveto", {arg(k), arg(k + 1), arg(k + 2), arg(k + 3), arg(k + 4), arg(k + 5)}, "lc"));
      break;
    }
    case 26:
    case 27: {
      size_t k = 0;
      std::string first = "0";
      if (st.size() % 2 == 1) first = st[k++];
      for (; k + 4 <= st.size(); k += 4) {
        if (b == 26) {
          PushEntry(Type1Entry("rrcurveto", {first, st[k], st[k + 1], st[k + 2], "0", st[k + 3]}, "vv"));
        } else {
          PushEntry(Type1Entry("rrcurveto", {st[k], first, st[k + 1], st[k + 2], st[k + 3], "0"}, "hh"));
        }
        first = "0";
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

void TPDFType1Decoder::Type2CallSubr(TType2Run& run, bool local) {
  std::vector<std::string>& st = run.stack;
  std::string top;
  if (!st.empty()) {
    top = std::move(st.back());
    st.pop_back();
  }
  int32_t index = Type1TextToInt(top, 0);
  std::string subr;
  size_t count = local ? (CurrentFD >= 0 && static_cast<size_t>(CurrentFD) < FDLocalSubrs.size()
                              ? FDLocalSubrs[static_cast<size_t>(CurrentFD)].size()
                              : (CurrentFD >= 0 ? 0 : LocalSubrs.size()))
                       : GlobalSubrs.size();
  int64_t biased = static_cast<int64_t>(index) + SubrBias(count);
  if (biased >= 0 && biased <= INT32_MAX) {
    if (local) GetLocalSubr(static_cast<int32_t>(biased), subr);
    else GetGlobalSubr(static_cast<int32_t>(biased), subr);
  }
  if (!subr.empty()) RunType2(run, subr, false);
}

// The flex operators (12 34 to 12 37): each becomes one t2flex entry.
void TPDFType1Decoder::Type2Flex(TType2Run& run, uint8_t e) {
  std::vector<std::string>& st = run.stack;
  auto arg = [&](size_t k) -> std::string { return k < st.size() ? st[k] : std::string(); };
  switch (e) {
    case 35:
      PushEntry(Type1Entry("t2flex", {arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8),
                                      arg(9), arg(10), arg(11), arg(12)}));
      break;
    case 34: {
      std::string negDy2 = Type1FloatText(-Type1TextToFloat(arg(2)));
      PushEntry(Type1Entry("t2flex", {arg(0), "0", arg(1), arg(2), arg(3), "0", arg(4), "0", arg(5), negDy2,
                                      arg(6), "0", "50"}));
      break;
    }
    case 36: {
      double sum = Type1TextToFloat(arg(1)) + Type1TextToFloat(arg(3)) + Type1TextToFloat(arg(7));
      PushEntry(Type1Entry("t2flex", {arg(0), arg(1), arg(2), arg(3), arg(4), "0", arg(5), "0", arg(6), arg(7),
                                      arg(8), Type1FloatText(-sum), "50"}));
      break;
    }
    case 37: {
      double dx = 0, dy = 0;
      for (size_t k = 0; k < 10; k += 2) {
        dx += Type1TextToFloat(arg(k));
        dy += Type1TextToFloat(arg(k + 1));
      }
      std::string lastX, lastY;
      if (std::fabs(dx) > std::fabs(dy)) {
        lastX = arg(10);
        lastY = Type1FloatText(-dy);
      } else {
        lastX = Type1FloatText(-dx);
        lastY = arg(10);
      }
      PushEntry(Type1Entry("t2flex", {arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8),
                                      arg(9), lastX, lastY, "50"}));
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
  std::vector<std::string>& st = run.stack;
  auto pop = [&]() -> std::string {
    if (st.empty()) return {};
    std::string s = std::move(st.back());
    st.pop_back();
    return s;
  };
  auto popNumber = [&]() { return Type1TextToFloat(pop()); };
  auto push = [&](double v) { st.push_back(Type1FloatText(v)); };
  switch (e) {
    case 3: {
      double b2 = popNumber(), a2 = popNumber();
      st.push_back(a2 != 0 && b2 != 0 ? "1" : "0");
      break;
    }
    case 4: {
      double b2 = popNumber(), a2 = popNumber();
      st.push_back(a2 != 0 || b2 != 0 ? "1" : "0");
      break;
    }
    case 5:
      st.push_back(popNumber() == 0 ? "1" : "0");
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
      st.push_back(a2 == b2 ? "1" : "0");
      break;
    }
    case 18:
      pop();
      break;
    case 20: {
      int32_t slot = Type1TextToInt(pop(), -1);
      std::string value = pop();
      if (slot >= 0 && slot < kTransientSlots) run.transient[slot] = value;
      break;
    }
    case 21: {
      int32_t slot = Type1TextToInt(pop(), -1);
      if (slot >= 0 && slot < kTransientSlots) st.push_back(run.transient[slot]);
      break;
    }
    case 22: {
      double w = popNumber(), u = popNumber();
      std::string s2 = pop(), s1 = pop();
      st.push_back(u > w ? s2 : s1);
      break;
    }
    case 23: {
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
      int32_t k = Type1TextToInt(pop(), 0);
      if (k < 0) k = 0;
      if (static_cast<size_t>(k) < st.size()) st.push_back(st[st.size() - 1 - static_cast<size_t>(k)]);
      else st.push_back(std::string());
      break;
    }
    case 30: {
      int32_t j = Type1TextToInt(pop(), 0);
      int32_t count = Type1TextToInt(pop(), 0);
      if (count > 0 && static_cast<size_t>(count) <= st.size() && st.size() > 1) {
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

void TPDFType1Decoder::RunType2(TType2Run& run, const std::string& data, bool glyph) {
  if (run.depth >= Type1MaxSubrDepth) return;
  struct DepthGuard {
    int32_t& d;
    explicit DepthGuard(int32_t& v) : d(v) { ++d; }
    ~DepthGuard() { --d; }
  } guard(run.depth);
  if (glyph) run.hints.push_back(THintState());
  struct HintGuard {
    std::vector<THintState>& h;
    bool glyph;
    ~HintGuard() {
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

  std::vector<std::string>& st = run.stack;
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    if (++run.steps > Type1MaxGlyphSteps || Commands.size() > Type1MaxCommandEntries) return;
    const uint8_t b = static_cast<uint8_t>(data[i++]);
    if (b == 28 || b >= 32) {
      std::string number;
      if (!ReadType2Number(data, i, b, number)) return;
      st.push_back(std::move(number));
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
      case 11:
        break;
      case 14:
        run.Hints().WidthPending = false;
        if (st.size() >= 4) Type2Seac(run);
        st.clear();
        PushEntry("endchar");
        break;
      case 12: {
        if (i >= n) return;
        const uint8_t e = static_cast<uint8_t>(data[i++]);
        if (e >= 34 && e <= 37)
          Type2Flex(run, e);
        else
          Type2StackOperator(run, e);
        break;
      }
      default:  // 0, 2, 9, 13, 15, 16, 17
        PushEntry("Unknown: " + IntegerToText(b));
        break;
    }
  }
}

bool TPDFType1Decoder::ReadType2Number(const std::string& data, size_t& i, uint8_t b, std::string& number) {
  const size_t n = data.size();
  auto at = [&](size_t k) { return static_cast<uint8_t>(data[k]); };
  if (b == 28) {
    if (n - i < 2) return false;
    number = IntegerToText(static_cast<int16_t>(static_cast<uint16_t>(at(i) << 8 | at(i + 1))));
    i += 2;
    return true;
  }
  if (b == 255) {
    if (n - i < 4) return false;
    int16_t high = static_cast<int16_t>(static_cast<uint16_t>(at(i) << 8 | at(i + 1)));
    uint16_t low = static_cast<uint16_t>(at(i + 2) << 8 | at(i + 3));
    i += 4;
    number = Type1FloatText(high + low / 65536.0);
    return true;
  }
  int32_t v = 0;
  if (!ReadCharstringInteger(data, i, b, v)) return false;
  number = IntegerToText(v);
  return true;
}
