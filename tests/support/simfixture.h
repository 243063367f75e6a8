#pragma once

// Helpers shared by the page-state tests: the stand-in serial library the port layer loaded,
// save, open and folder dialogs that answer from the test, and running one operation to its end.

#include <dlfcn.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "port/serialport.h"
#include "session/folderdialog.h"
#include "session/myhomepagestate.h"
#include "session/opendialog.h"
#include "session/savedialog.h"
#include "sim/standin.h"

namespace korbi::testing {

// The stand-in instance behind the port layer: the library is loaded through LIBSERIALPORT_PATH
// first, then found again by the same path.
inline sim::StandIn& standIn() {
  ensureSerialLibraryLoaded();
  const char* path = std::getenv("LIBSERIALPORT_PATH");
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) qFatal("stand-in serial library not loaded: %s", path);
  using Entry = sim::StandIn* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "korbisim_standin"));
  if (entry == nullptr) qFatal("korbisim_standin missing");
  return *entry();
}

inline sim::Instrument& instrument() { return standIn().instrument(); }

inline std::string transcriptText() {
  const auto& bytes = instrument().transcript();
  return std::string(bytes.begin(), bytes.end());
}

// A file dialog whose answer the test sets beforehand; it records the titles it was asked with.
class ScriptedAnswer {
 public:
  std::optional<QString> answer;
  QStringList titles;

 protected:
  // Returns a copy of the answer: QCoro moves from an lvalue given to co_return.
  std::optional<QString> answerTo(const QString& title) {
    titles.append(title);
    return answer;
  }
};

// It also records each request in full: the name offered, the extension and the filters.
class AnsweringSaveDialog : public SaveFileDialog, public ScriptedAnswer {
 public:
  std::vector<SaveRequest> requests;
  QCoro::Task<std::optional<QString>> getSavePath(SaveRequest request) override {
    requests.push_back(request);
    co_return answerTo(request.title);
  }
};

class AnsweringOpenDialog : public OpenFileDialog, public ScriptedAnswer {
 public:
  QCoro::Task<std::optional<QString>> getOpenPath(QString title) override {
    co_return answerTo(title);
  }
};

class AnsweringFolderDialog : public FolderDialog, public ScriptedAnswer {
 public:
  QCoro::Task<std::optional<QString>> getFolder(QString title) override {
    co_return answerTo(title);
  }
};

// Runs a task of the page to its end, with the event loop turning as in the program, and gives
// its value.
template <typename T>
T run(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// Awaits a settings operation started by its caller, as the window starts it.
inline void run(const SettingsOperation& operation) { QCoro::waitFor(operation); }

// A page connected to the stand-in's first instrument port, without the start-up name query.
inline void connectPage(MyHomePageState& page) {
  page.initKorbiPort(QString(), false);
  QVERIFY(page.korbiDetected());
  QCoreApplication::processEvents();
}

}  // namespace korbi::testing
