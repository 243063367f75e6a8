#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cave/cave.h"

namespace korbi {

// The states a cave went through, each change with its label ("Tie A01.3 to B01.0"), to undo and
// redo every kind of change alike. A change made after an undo drops the changes undone.
class CaveHistory {
 public:
  explicit CaveHistory(Cave start);

  const Cave& current() const { return states_[at_]; }

  // `changed` becomes the current state under `label`. A state equal to the current one changes
  // nothing and is not kept; gives whether it was.
  bool record(Cave changed, std::string label);

  bool canUndo() const { return at_ > 0; }
  bool canRedo() const { return at_ + 1 < states_.size(); }
  // The label of the change an undo or redo would take back or make again; "" when none.
  const std::string& undoLabel() const;
  const std::string& redoLabel() const;

  // Steps back or forward and gives the state then current; where there is nothing to undo or
  // redo, the state stays.
  const Cave& undo();
  const Cave& redo();

 private:
  std::vector<Cave> states_;
  std::vector<std::string> labels_;  // labels_[i] made states_[i + 1]
  std::size_t at_ = 0;
};

}  // namespace korbi
