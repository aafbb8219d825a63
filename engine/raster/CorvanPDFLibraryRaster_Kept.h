// Working storage kept by a thread from one call to the next: a glyph's
// outline, figure or edges after another's then allocates nothing.
#pragma once

#include <utility>

namespace raster {

// Lends the thread's kept Store when it is free, else a Store of its own.
// The kept one goes back emptied (Store::Empty) when the lease ends, unless
// it grew past what is worth keeping (Store::Keepable false), in which case
// it goes with the lease. Store is movable and default-constructible.
template <typename Store>
class KeptLease {
public:
  KeptLease() {
    TSlot& slot = Slot();
    if (slot.lent) return;
    slot.lent = kept_ = true;
    store_ = std::move(slot.store);
  }
  ~KeptLease() {
    if (!kept_) return;
    TSlot& slot = Slot();
    slot.lent = false;
    if (!store_.Keepable()) return;
    store_.Empty();
    slot.store = std::move(store_);
  }
  KeptLease(const KeptLease&) = delete;
  KeptLease& operator=(const KeptLease&) = delete;

  Store& Get() { return store_; }

private:
  struct TSlot {
    Store store;
    bool lent = false;
  };
  static TSlot& Slot() {
    thread_local TSlot slot;
    return slot;
  }
  Store store_;
  bool kept_ = false;
};

}  // namespace raster
