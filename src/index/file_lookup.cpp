/*
 * Implements the open-addressing map. build reserves room for every record, then inserts each
 * record's index. find and insert both rely on probe, which starts at the home slot and steps
 * linearly with wraparound. reserve grows the array to a power of two at least twice the entry
 * count and at least 16, then rehashes.
 */
#include "index/file_lookup.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace tessary {

namespace {
constexpr uint64_t kSpread = 0x9E3779B97F4A7C15ull;  // 2^64 / golden ratio, odd
constexpr size_t kMinSlots = 16;
}  // namespace

FileLookup FileLookup::build(std::span<const FileRecord> files) {
  FileLookup lookup;
  lookup.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) lookup.insert(files[i].path_hash, i);
  return lookup;
}

size_t FileLookup::probe(uint64_t path_hash) const {
  // At most half the slots are used, so the walk ends at an empty slot.
  const size_t mask = slots_.size() - 1;
  // shift_ is 64 minus log2 of the slot count: with 16 slots the shift is 60, so the top 4 bits of
  // the product pick a slot. find returns early on an empty table and insert reserves first, so
  // the shift here is always below 64.
  size_t i = size_t((path_hash * kSpread) >> shift_);
  while (slots_[i].position_plus_one != 0 && slots_[i].path_hash != path_hash) i = (i + 1) & mask;
  return i;
}

std::optional<size_t> FileLookup::find(uint64_t path_hash) const {
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[probe(path_hash)];
  if (slot.position_plus_one == 0) return std::nullopt;
  return slot.position_plus_one - 1;
}

void FileLookup::insert(uint64_t path_hash, size_t position) {
  // 16 slots hold 8 entries; the 9th insert asks for 18 slots, which bit_ceil rounds up to 32.
  if (2 * (count_ + 1) > slots_.size()) reserve(count_ + 1);
  Slot& slot = slots_[probe(path_hash)];
  if (slot.position_plus_one == 0) ++count_;
  slot = {path_hash, position + 1};
}

void FileLookup::reserve(size_t entries) {
  const size_t wanted = std::bit_ceil(std::max(kMinSlots, 2 * entries));
  if (wanted <= slots_.size()) return;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(wanted, Slot{0, 0}));
  shift_ = 64 - std::countr_zero(wanted);
  for (const Slot& s : old) {
    if (s.position_plus_one != 0) slots_[probe(s.path_hash)] = s;
  }
}

}  // namespace tessary
