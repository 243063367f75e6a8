/*
 * Finds a model's stations by full name through a hash table of indices into the station vector,
 * probed one slot after another. A station is pushed onto the vector before the table takes it in,
 * so both calls must be given that same vector with its order unchanged. A repeated name keeps its
 * first index, and growth moves the slots by their stored hashes without reading the names again.
 */
#include "geometry/cavernmodel.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>
#include <utility>

namespace korbi {
namespace {

std::uint32_t hashOf(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
}

}  // namespace

std::optional<std::size_t> StationIndex::find(std::string_view name,
                                              const std::vector<ModelStation>& stations) const {
  if (slots_.empty() || name.empty()) return std::nullopt;
  const std::uint32_t hash = hashOf(name);
  const std::size_t mask = slots_.size() - 1;
  // At most half the slots are taken, so the probe meets an empty one. With 16 slots a hash of 31
  // starts at 15 and wraps to 0.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.station == kEmpty) return std::nullopt;
    if (slot.hash == hash && stations[slot.station].name == name) return slot.station;
  }
}

void StationIndex::addLast(const std::vector<ModelStation>& stations) {
  const std::string_view name = stations.back().name;
  if (name.empty()) return;
  if (stations.size() > kEmpty) throw std::length_error("more stations than a model holds");
  // Eight names fill half of 16 slots; a ninth gives 18 > 16 and doubles the table to 32.
  if ((names_ + 1) * 2 > slots_.size()) grow(std::max<std::size_t>(16, slots_.size() * 2));
  const std::uint32_t hash = hashOf(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.station == kEmpty) {
      slot = {static_cast<std::uint32_t>(stations.size() - 1), hash};
      ++names_;
      return;
    }
    if (slot.hash == hash && stations[slot.station].name == name) return;
  }
}

void StationIndex::reserve(std::size_t names) {
  // The mask needs a power of two: 100 names ask for 200 slots and get 256.
  if (names * 2 > slots_.size()) grow(std::bit_ceil(names * 2));
}

void StationIndex::grow(std::size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  const std::size_t mask = slots - 1;
  for (const Slot& slot : old) {
    if (slot.station == kEmpty) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].station != kEmpty) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

const ModelStation* CavernModel::station(std::string_view fullName) const {
  const std::optional<std::size_t> found = names.find(fullName, stations);
  return found ? &stations[*found] : nullptr;
}

void CavernModel::addStation(ModelStation station) {
  stations.push_back(std::move(station));
  names.addLast(stations);
}

}  // namespace korbi
