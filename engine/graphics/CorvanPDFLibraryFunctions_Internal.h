// Helpers shared by the function, colour-space and pattern readers.
#pragma once

#include <string>

class TPDFStream;

// The stream's data decoded through its filter chain.
std::string DecodedFunctionStream(TPDFStream* stream);
