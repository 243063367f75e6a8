#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cave.h"

namespace korbi {

// The states the open cave went through, each change with its label ("tie A01.3 = B01.0"), to
// step back and forth through. The cave session reaches the history through these members
// alone, the same as those of the cave library's history, so that one can take this one's place.
class CaveUndoHistory {
 public:
  explicit CaveUndoHistory(Cave start) : states_{std::move(start)} {}

  const Cave& current() const { return states_[at_]; }

  // `changed` becomes the current state under `label`; the states undone can no longer be redone.
  // A state equal to the current one changes nothing and is not kept; gives whether it was.
  bool record(Cave changed, std::string label) {
    if (changed == current()) return false;
    states_.resize(at_ + 1);
    labels_.resize(at_);
    states_.push_back(std::move(changed));
    labels_.push_back(std::move(label));
    if (states_.size() > kLimit) {
      states_.erase(states_.begin());
      labels_.erase(labels_.begin());
    }
    at_ = states_.size() - 1;
    return true;
  }

  bool canUndo() const { return at_ > 0; }
  bool canRedo() const { return at_ + 1 < states_.size(); }
  // The label of the change an undo or redo would take back or make again; "" when none.
  const std::string& undoLabel() const { return canUndo() ? labels_[at_ - 1] : none_; }
  const std::string& redoLabel() const { return canRedo() ? labels_[at_] : none_; }

  // Steps back or forward and gives the state then current; where there is nothing to undo or
  // redo, the state stays.
  const Cave& undo() {
    if (canUndo()) --at_;
    return current();
  }
  const Cave& redo() {
    if (canRedo()) ++at_;
    return current();
  }

 private:
  static constexpr std::size_t kLimit = 200;
  std::vector<Cave> states_;
  std::vector<std::string> labels_;  // labels_[i] made states_[i + 1]
  std::size_t at_ = 0;
  std::string none_;
};

}  // namespace korbi
