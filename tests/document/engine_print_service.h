// The engine tests' queue on a print service of the tests' own (see
// LocalPrintService.h).
#pragma once

#include <string>

#include "LocalPrintService.h"

namespace engineprint {

constexpr const char* kQueue = "CorvanEngineQueue";

using testsupport::FindCupsd;

class LocalPrintService : public testsupport::LocalPrintService {
public:
  explicit LocalPrintService(const std::string& cupsd) : testsupport::LocalPrintService(cupsd, kQueue) {}
};

}  // namespace engineprint
