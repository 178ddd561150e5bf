// Nine reusable buffers per compression call. A holder allocates on its
// first request and hands the same buffer back afterwards; asking a holder
// for more than it first got is a programming error. Everything is released
// with the slots at the end of the call.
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
  size_t size = 0;
};

struct ScratchSlots {
  static constexpr int kCount = 9;
  static constexpr int kEntropyOnlySlot = 2;

  ScratchSlot slots[kCount];

  uint8_t* Get(int index, size_t wanted_size) {
    assert(index >= 0 && index < kCount);
    ScratchSlot& slot = slots[index];
    if (!slot.data) {
      slot.data.reset(new uint8_t[wanted_size ? wanted_size : 1]);
      slot.size = wanted_size;
    }
    assert(wanted_size <= slot.size);
    return slot.data.get();
  }

  size_t SizeOf(int index) const { return slots[index].size; }
};

}  // namespace tess
