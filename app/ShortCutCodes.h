// Short-cut codes: a virtual-key code in the low byte plus 0x2000 for Shift,
// 0x4000 for Ctrl and 0x8000 for Alt; 0 is no short-cut. The 13 reassignable
// commands keep theirs as one text of decimal codes joined by "|".
#pragma once

#include <array>
#include <cstdint>
#include <string>

using TShortCut = uint16_t;

constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

constexpr int kHotKeySlots = 13;
using THotKeyCodes = std::array<TShortCut, kHotKeySlots>;

// Slot order: copy as text, copy as image, copy and adjust, save, e-mail,
// Word, PowerPoint, Excel, Visio, Publisher, Photoshop, Illustrator, CorelDRAW.
constexpr THotKeyCodes kDefaultHotKeys = {16451, 16472, 16457, 16467, 16453, 49239, 49232,
                                          49221, 49238, 49218, 49217, 49225, 49219};
extern const char16_t kDefaultKeysText[];

// Trims the text, keeps only the digits and converts them; 0 when none are
// left. Digits beyond the range of a 32-bit integer raise EConvertError.
int32_t DigitsToInt(const std::u16string& text);

// Reads the "|"-separated codes of a Keys text into the slots, from slot 0.
// An empty element reads as 0 (no short-cut) and reading goes on; it stops
// after the last element or after 13 elements; an element that is not a
// 16-bit code (above 65535) reads as 0.
// Returns the number of slots read; the slots not read are left as they are.
int ReadKeyCodes(const std::u16string& keys, THotKeyCodes& slots);

// The 13 codes in decimal, joined by "|".
std::u16string JoinKeyCodes(const THotKeyCodes& slots);

// The text of a short-cut: "Shift+", "Ctrl+", "Alt+" before the key's name
// ("Ctrl+Alt+W", "Ins", "F5"); empty for 0.
std::u16string ShortCutToText(TShortCut code);
