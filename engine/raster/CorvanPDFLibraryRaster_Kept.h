// Working storage kept by a thread from one call to the next: a glyph's
// outline, figure or edges after another's then allocates nothing.
#pragma once

#include <utility>

namespace raster {

// The one Store of each kind a thread keeps. Take lends it out (a new Store
// while none is kept or it is out already); GiveBack keeps a Store, emptied
// (Store::Empty), in place of any kept before, unless it grew past what is
// worth keeping (Store::Keepable false), in which case it is freed. Store is
// movable and default-constructible without allocating. Stores that leave
// the call which took them (a page handed out with its picture) use these
// two; those used within one call take a KeptLease.
template <typename Store>
class Kept {
public:
  static Store Take() {
    Store& kept = Slot();
    Store store = std::move(kept);
    kept = Store();
    return store;
  }
  static void GiveBack(Store store) {
    if (!store.Keepable()) return;
    store.Empty();
    Slot() = std::move(store);
  }

private:
  static Store& Slot() {
    thread_local Store slot;
    return slot;
  }
};

// Lends the thread's kept Store for the lease's life and gives it back as
// it ends.
template <typename Store>
class KeptLease {
public:
  KeptLease() : store_(Kept<Store>::Take()) {}
  ~KeptLease() { Kept<Store>::GiveBack(std::move(store_)); }
  KeptLease(const KeptLease&) = delete;
  KeptLease& operator=(const KeptLease&) = delete;

  Store& Get() { return store_; }

private:
  Store store_;
};

}  // namespace raster
