/*
 * Holds the process-wide link maker; setting one returns the previous maker, and without one
 * MakeEngineLink gives null.
 */
#include "EngineLink.h"

namespace {

TEngineLinkMaker& Maker() {
  static TEngineLinkMaker maker;
  return maker;
}

}  // namespace

TEngineLinkMaker SetEngineLinkMaker(TEngineLinkMaker maker) {
  TEngineLinkMaker old = std::move(Maker());
  Maker() = std::move(maker);
  return old;
}

std::unique_ptr<TEngineLink> MakeEngineLink() { return Maker() ? Maker()() : nullptr; }
