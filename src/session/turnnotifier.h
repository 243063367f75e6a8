#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace korbi {

// Groups of properties marked changed during one turn of the event loop, told once at the start
// of the next: `tell` gets every group marked since, so each group's signal is emitted once per
// turn however many fields changed.
class TurnNotifier {
 public:
  TurnNotifier(QObject* owner, std::function<void(unsigned groups)> tell)
      : owner_(owner), tell_(std::move(tell)) {}

  void mark(unsigned groups) {
    const bool scheduled = pending_ != 0;
    pending_ |= groups;
    if (scheduled || groups == 0) return;
    QMetaObject::invokeMethod(
        owner_,
        [this] {
          const unsigned marked = std::exchange(pending_, 0u);
          ++turns_;
          tell_(marked);
        },
        Qt::QueuedConnection);
  }

  // How many turns told a change (tests count the window's rebuilds with it).
  int turns() const { return turns_; }

 private:
  QObject* owner_;
  std::function<void(unsigned)> tell_;
  unsigned pending_ = 0;
  int turns_ = 0;
};

}  // namespace korbi
