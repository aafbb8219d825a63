// The engine tests' queue on a print service of the tests' own (see
// LocalPrintService.h).
#pragma once

#include <string>

#include "LocalPrintService.h"

namespace engineprint {

constexpr const char* kQueue = "CorvanEngineQueue";

}  // namespace engineprint
