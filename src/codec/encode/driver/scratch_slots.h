// Nine reusable buffers per compression call. A holder allocates on its
// first request of the call and hands the same buffer back afterwards;
// asking a holder for more than it first got is a programming error.
//
// The slots may outlive the call (a compression context keeps them for the
// next one): StartCall() then makes every holder unrequested again, keeping
// its memory, and a holder's first request of the new call reuses that
// memory when it is large enough. A call sees its buffers exactly as if they
// were new: the same sizes (those of its own first requests), contents
// unspecified until written.
//
// Holder 2 is the driver's: the entropy-only alternative of a slice. The
// codec encoders use the others.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tess {

struct ScratchSlot {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;      // the size of this call's first request
  size_t capacity = 0;  // what data holds, kept from call to call
  bool requested = false;
};

struct ScratchSlots {
  static constexpr int kCount = 9;
  static constexpr int kEntropyOnlySlot = 2;

  ScratchSlot slots[kCount];

  uint8_t* Get(int index, size_t wanted_size) {
    assert(index >= 0 && index < kCount);
    ScratchSlot& slot = slots[index];
    if (!slot.requested) {
      if (!slot.data || slot.capacity < wanted_size) {
        slot.data.reset();
        slot.data.reset(new uint8_t[wanted_size ? wanted_size : 1]);
        slot.capacity = wanted_size;
      }
      slot.size = wanted_size;
      slot.requested = true;
    }
    assert(wanted_size <= slot.size);
    return slot.data.get();
  }

  size_t SizeOf(int index) const { return slots[index].size; }

  void StartCall() {
    for (ScratchSlot& slot : slots) {
      slot.requested = false;
      slot.size = 0;
    }
  }
};

}  // namespace tess
