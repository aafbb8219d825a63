// Helpers shared by the units of the Type 1 and CFF decoder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// A number text as an integer (rounded); defaultValue when it is none.
int32_t Type1TextToInt(const std::string& text, int32_t defaultValue);
// A number text as a double; 0 when it is none or not finite.
double Type1TextToFloat(const std::string& text);
// A number with up to 6 decimals; "0" for a value that is not finite.
std::string Type1FloatText(double value);
// A charstring operand as its text in a command list reads back; Empty for
// the empty text an operator finds below the stack.
struct TCharstringOperand {
  double Value = 0;
  bool Empty = false;
};
// The operand's text in a command list: a number with up to 6 decimals, or
// the empty text.
std::string CharstringOperandText(const TCharstringOperand& op);
// A command-list entry: name(arg1,arg2,...), the name alone when there are
// no arguments, followed by a blank and the tag when one is given.
std::string CharstringEntryText(const char* name, std::initializer_list<TCharstringOperand> args,
                                const char* tag = nullptr);
// A charstring integer of the forms both charstring formats share, starting
// with byte b (32 to 255; data[i] onwards holds the rest; 255 is the Type 1
// 32-bit form); false when its bytes run past the end.
bool ReadCharstringInteger(std::string_view data, size_t& i, uint8_t b, int32_t& value);
// A number token as an integer, as Type1TextToInt reads it (rounded), and
// as TextToIntegerDef reads it (Exact: no fraction allowed); the common
// short forms are read without building a string.
int32_t Type1TokenToInt(std::string_view text, int32_t defaultValue, bool Exact);
