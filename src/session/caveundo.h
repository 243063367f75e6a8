#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cave.h"

namespace korbi {

// The states the open cave went through, each with the change that made it ("tie A01.3 =
// B01.0"), to step back and forth through. The cave session reaches the history through these
// members alone. A step is taken only once the folder holds its state, so a failed write leaves
// the history where it was.
class CaveUndoHistory {
 public:
  // Forgets every change: `opened` is the only state.
  void reset(const Cave& opened) {
    states_.assign(1, {std::string(), opened});
    at_ = 0;
  }
  // A change made `after`; the states it replaces can no longer be redone.
  void record(std::string label, const Cave& after) {
    states_.resize(at_ + 1);
    states_.emplace_back(std::move(label), after);
    if (states_.size() > kLimit) states_.erase(states_.begin());
    at_ = states_.size() - 1;
  }

  const Cave& current() const { return states_[at_].second; }
  bool canUndo() const { return at_ > 0; }
  bool canRedo() const { return at_ + 1 < states_.size(); }
  // The change an undo takes back, and the state it returns to.
  const std::string& undoLabel() const { return states_[at_].first; }
  const Cave& undoTarget() const { return states_[at_ - 1].second; }
  // The change a redo makes again, and the state it leads to.
  const std::string& redoLabel() const { return states_[at_ + 1].first; }
  const Cave& redoTarget() const { return states_[at_ + 1].second; }
  // The folder holds the target now.
  void undone() { --at_; }
  void redone() { ++at_; }

 private:
  static constexpr std::size_t kLimit = 200;
  std::vector<std::pair<std::string, Cave>> states_{{std::string(), Cave{}}};
  std::size_t at_ = 0;
};

}  // namespace korbi
