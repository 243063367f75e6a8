#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace korbi {

// Items 0 to count - 1 joined into groups (union-find); a group is known by its smallest item.
class JoinedGroups {
 public:
  explicit JoinedGroups(std::size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  std::size_t groupOf(std::size_t item) {
    while (parent_[item] != item) {
      parent_[item] = parent_[parent_[item]];
      item = parent_[item];
    }
    return item;
  }
  void join(std::size_t a, std::size_t b) {
    a = groupOf(a);
    b = groupOf(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace korbi
