/*
 * Converts short-cut codes between three forms: the stored "|"-joined Keys text, the 13-slot
 * array, and display text. ReadKeyCodes splits the text on "|" and parses each element with
 * DigitsToInt, JoinKeyCodes writes the slots back in decimal, and ShortCutToText names the key in
 * the low byte and puts the modifier words in front of it.
 */
#include "ShortCutCodes.h"

#include "Rtl.h"

// These are the same 13 codes as kDefaultHotKeys, in the same order, written as a Keys text.
const char16_t kDefaultKeysText[] = u"16451|16472|16457|16467|16453|49239|49232|49221|49238|49218|49217|49225|49219";

int32_t DigitsToInt(const std::u16string& text) {
  int64_t value = 0;
  bool any = false;
  for (char16_t c : text) {
    // Non-digits are skipped anywhere in the text rather than ending the number, so "1a2-3" gives
    // 123.
    if (c < u'0' || c > u'9') continue;
    any = true;
    value = value * 10 + (c - u'0');
    // The check runs after each digit, so the int64 accumulator can never overflow before the
    // throw.
    if (value > INT32_MAX) throw EConvertError("'" + Utf16ToUtf8(text) + "' is not a valid integer value");
  }
  return any ? static_cast<int32_t>(value) : 0;
}

int ReadKeyCodes(const std::u16string& keys, THotKeyCodes& slots) {
  // The appended bar makes the last element end in "|" like the others. For example,
  // "16451||70000" fills slot 0 with 16451, slot 1 with 0 and slot 2 with 0 (70000 is above
  // 0xFFFF), then returns 3.
  std::u16string work = keys + u"|";
  int count = 0;
  while (count < kHotKeySlots) {
    const size_t bar = work.find(u'|');
    if (bar == std::u16string::npos) break;
    // An empty element is a command without a short-cut; the elements after
    // it are read on.
    if (bar == 0 && work.size() == 1) break;
    int64_t code = 0;
    try {
      code = DigitsToInt(work.substr(0, bar));
    } catch (const EConvertError&) {
      code = 0;
    }
    slots[static_cast<size_t>(count++)] = code >= 0 && code <= 0xFFFF ? static_cast<TShortCut>(code) : 0;
    work.erase(0, bar + 1);
  }
  return count;
}

std::u16string JoinKeyCodes(const THotKeyCodes& slots) {
  std::u16string text;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i) text += u'|';
    text += Utf8ToUtf16(IntToStr(slots[i]));
  }
  return text;
}

namespace {

const char* KeyName(uint8_t vk) {
  switch (vk) {
    case 0x08: return "BkSp";
    case 0x09: return "Tab";
    case 0x0D: return "Enter";
    case 0x1B: return "Esc";
    case 0x20: return "Space";
    case 0x21: return "PgUp";
    case 0x22: return "PgDn";
    case 0x23: return "End";
    case 0x24: return "Home";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    case 0x2D: return "Ins";
    case 0x2E: return "Del";
    case 0x6A: return "Num *";
    case 0x6B: return "Num +";
    case 0x6D: return "Num -";
    case 0x6E: return "Num Del";
    case 0x6F: return "Num /";
    case 0xBA: return ";";
    case 0xBB: return "=";
    case 0xBC: return ",";
    case 0xBD: return "-";
    case 0xBE: return ".";
    case 0xBF: return "/";
    case 0xC0: return "`";
    case 0xDB: return "[";
    case 0xDC: return "\\";
    case 0xDD: return "]";
    case 0xDE: return "'";
    default: return nullptr;
  }
}

}  // namespace

std::u16string ShortCutToText(TShortCut code) {
  // Modifier bits above the low byte are dropped to find the key. For example, 0x6074 gives vk
  // 0x74, which is in the F-key range, and the name F5 (0x74 - 0x6F = 5).
  const uint8_t vk = static_cast<uint8_t>(code & 0xFF);
  std::string name;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    name = static_cast<char>(vk);
  } else if (vk >= 0x60 && vk <= 0x69) {
    name = "Num ";
    name += static_cast<char>('0' + vk - 0x60);
  } else if (vk >= 0x70 && vk <= 0x87) {
    name = "F";
    name += IntToStr(vk - 0x6F);
  } else if (const char* n = KeyName(vk)) {
    name = n;
  }
  // A key with no name gives empty text even when modifier bits are set.
  if (name.empty()) return {};
  std::string text;
  // The modifiers are always written in the order Shift, Ctrl, Alt, so 0x6074 reads
  // "Shift+Ctrl+F5".
  if (code & scShift) text += "Shift+";
  if (code & scCtrl) text += "Ctrl+";
  if (code & scAlt) text += "Alt+";
  text += name;
  return Utf8ToUtf16(text);
}
