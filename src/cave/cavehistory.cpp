/*
 * Keeps a cave's states in one list with a cursor that undo and redo move; a newly recorded state
 * first cuts off everything past the cursor.
 */
#include "cave/cavehistory.h"

#include <utility>

namespace korbi {

CaveHistory::CaveHistory(Cave start) { states_.push_back(std::move(start)); }

bool CaveHistory::record(Cave changed, std::string label) {
  if (changed == current()) return false;
  // With four states and at_ at 1, two states and one label stay, so labels remain one fewer.
  states_.resize(at_ + 1);
  labels_.resize(at_);
  states_.push_back(std::move(changed));
  labels_.push_back(std::move(label));
  ++at_;
  return true;
}

const std::string& CaveHistory::undoLabel() const {
  static const std::string none;
  return canUndo() ? labels_[at_ - 1] : none;
}

const std::string& CaveHistory::redoLabel() const {
  static const std::string none;
  return canRedo() ? labels_[at_] : none;
}

const Cave& CaveHistory::undo() {
  if (canUndo()) --at_;
  return current();
}

const Cave& CaveHistory::redo() {
  if (canRedo()) ++at_;
  return current();
}

}  // namespace korbi
