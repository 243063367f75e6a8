#include "window/commandhistory.h"

#include "link/protocol.h"
#include "window/windowmemory.h"

namespace korbi {

CommandHistory::CommandHistory(WindowMemory& memory, QObject* parent)
    : QObject(parent), memory_(&memory), lines_(memory.commandHistory()) {
  if (lines_.size() > kKept) lines_ = lines_.mid(lines_.size() - kKept);
  position_ = lines_.size();
}

void CommandHistory::record(const QString& line) {
  // Trimmed as the line is before it is sent, so what the instrument takes as a password is
  // never kept.
  const QString trimmed = line.trimmed();
  const bool secret = isSecretLine(trimWhiteSpace(line.toStdString()));
  if (!trimmed.isEmpty() && !secret && (lines_.isEmpty() || lines_.last() != line)) {
    lines_.append(line);
    if (lines_.size() > kKept) lines_.removeFirst();
    memory_->setCommandHistory(lines_);
  }
  position_ = lines_.size();
  draft_.clear();
}

QString CommandHistory::older(const QString& current) {
  if (position_ == lines_.size()) draft_ = current;
  if (position_ == 0) return current;
  --position_;
  return lines_.at(position_);
}

QString CommandHistory::newer(const QString& current) {
  if (position_ >= lines_.size()) return current;
  ++position_;
  return position_ == lines_.size() ? draft_ : lines_.at(position_);
}

}  // namespace korbi
