#pragma once

#include <qcoro/qcorotask.h>

#include <utility>

namespace korbi {

// A QCoro task runs on its own once started; dropping the handle lets it finish by itself. The
// window's controls start the session's operations so, without waiting for them.
template <typename T>
void startDetached(QCoro::Task<T>&& task) {
  QCoro::Task<T> detached = std::move(task);
}

}  // namespace korbi
