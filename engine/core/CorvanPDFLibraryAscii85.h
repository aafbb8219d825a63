// ASCII85 decoding and encoding.
#pragma once

#include <string>

class TStream;

// The bytes of ASCII85 text ending in "~>". Blanks and other bytes outside
// "!".."u" are ignored, "z" stands for four zero bytes, a group whose value
// does not fit 32 bits gives zero bytes, and text without "~>" gives an empty
// result. Never raises.
std::string DecodeASCII85(const std::string& S);

// Writes the ASCII85 text of the whole of Source (read from its start) to
// Dest: lines of 71 to 75 characters ended by CR LF, then "~>".
void EncodeASCII85Stream(TStream& Source, TStream& Dest);

// The text EncodeASCII85Stream writes for S.
std::string EncodeASCII85(const std::string& S);
