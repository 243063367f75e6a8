#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace korbi {

class WindowMemory;

// The command lines sent before, recalled with Up and Down and kept across runs: the last 200,
// never a line that adds a WIFI network (it holds a password).
class CommandHistory : public QObject {
  Q_OBJECT
 public:
  static constexpr int kKept = 200;

  explicit CommandHistory(WindowMemory& memory, QObject* parent = nullptr);

  // A line sent; the recall starts again from the newest line.
  Q_INVOKABLE void record(const QString& line);
  // The line before the one shown (Up); `current` is kept to come back to.
  Q_INVOKABLE QString older(const QString& current);
  // The line after the one shown (Down), ending at what was typed before recalling.
  Q_INVOKABLE QString newer(const QString& current);
  QStringList lines() const { return lines_; }

 private:
  WindowMemory* memory_;
  QStringList lines_;
  qsizetype position_ = 0;  // lines_.size() while the typed line is shown
  QString draft_;
};

}  // namespace korbi
