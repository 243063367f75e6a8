/*
 * Gives QML access, as named singletons, to objects that C++ has already built. Each struct is
 * only a registration shell: it carries the QML macros for a class registered from outside its own
 * header, and a static create function that the engine calls when QML first needs the name. All of
 * the create functions go through windowObject, which looks the object up among the engine's
 * properties instead of constructing one. The properties must therefore be set before any QML that
 * uses these names is evaluated.
 */
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QJSEngine>
#include <QQmlEngine>

#include "session/cavesession.h"
#include "session/myhomepagestate.h"
#include "window/cavesectionview.h"
#include "window/commandhistory.h"
#include "window/qmlconsolemodel.h"
#include "window/sectioncardmodel.h"
#include "window/sectionviewmodel.h"
#include "window/settingsbackup.h"
#include "window/transferarchivemodel.h"
#include "window/windowmemory.h"

namespace korbi {

// The objects the window was made for, as QML singletons. KorbiWindow stores each one on its
// engine under the singleton's name before the QML loads; the engine never owns them.
template <typename T>
T* windowObject(QQmlEngine* engine, const char* name) {
  // A property that was never set gives an invalid variant, and its value as a QObject pointer is
  // null; an object of another class fails the cast. Both cases end as a null return, not as a
  // newly made object.
  T* object = qobject_cast<T*>(engine->property(name).value<QObject*>());
  // An engine may delete a singleton it got from a create function unless the object is marked as
  // C++-owned. The mark has to be set before the pointer is returned, or the object could be
  // destroyed twice.
  if (object) QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
  return object;
}

// The struct is never instantiated. The string passed in create must match the property name set
// on the engine, and T must match the QML_FOREIGN class, since the lookup casts to it.
struct PageForeign {
  Q_GADGET
  QML_FOREIGN(korbi::MyHomePageState)
  QML_NAMED_ELEMENT(Page)
  QML_SINGLETON

 public:
  static MyHomePageState* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<MyHomePageState>(engine, "Page");
  }
};

// QML sees the element name, not the class name, so renaming the element means changing the string
// below and the property set on the engine as well.
struct SettingsForeign {
  Q_GADGET
  QML_FOREIGN(korbi::InstrumentSettings)
  QML_NAMED_ELEMENT(Settings)
  QML_SINGLETON

 public:
  static InstrumentSettings* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<InstrumentSettings>(engine, "Settings");
  }
};

struct ConsoleLinesForeign {
  Q_GADGET
  QML_FOREIGN(korbi::ConsoleModel)
  QML_NAMED_ELEMENT(ConsoleLines)
  QML_SINGLETON

 public:
  static ConsoleModel* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<ConsoleModel>(engine, "ConsoleLines");
  }
};

struct SectionCardsForeign {
  Q_GADGET
  QML_FOREIGN(korbi::SectionCardModel)
  QML_NAMED_ELEMENT(SectionCards)
  QML_SINGLETON

 public:
  static SectionCardModel* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<SectionCardModel>(engine, "SectionCards");
  }
};

struct RecentTransfersForeign {
  Q_GADGET
  QML_FOREIGN(korbi::TransferArchiveModel)
  QML_NAMED_ELEMENT(RecentTransfers)
  QML_SINGLETON

 public:
  static TransferArchiveModel* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<TransferArchiveModel>(engine, "RecentTransfers");
  }
};

struct RememberedForeign {
  Q_GADGET
  QML_FOREIGN(korbi::WindowMemory)
  QML_NAMED_ELEMENT(Remembered)
  QML_SINGLETON

 public:
  static WindowMemory* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<WindowMemory>(engine, "Remembered");
  }
};

struct SectionViewForeign {
  Q_GADGET
  QML_FOREIGN(korbi::SectionViewModel)
  QML_NAMED_ELEMENT(SectionView)
  QML_SINGLETON

 public:
  static SectionViewModel* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<SectionViewModel>(engine, "SectionView");
  }
};

struct SettingsFileForeign {
  Q_GADGET
  QML_FOREIGN(korbi::SettingsBackup)
  QML_NAMED_ELEMENT(SettingsFile)
  QML_SINGLETON

 public:
  static SettingsBackup* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<SettingsBackup>(engine, "SettingsFile");
  }
};

struct HistoryForeign {
  Q_GADGET
  QML_FOREIGN(korbi::CommandHistory)
  QML_NAMED_ELEMENT(History)
  QML_SINGLETON

 public:
  static CommandHistory* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<CommandHistory>(engine, "History");
  }
};

struct CaveSessionForeign {
  Q_GADGET
  QML_FOREIGN(korbi::CaveSession)
  QML_NAMED_ELEMENT(CaveSession)
  QML_SINGLETON

 public:
  static CaveSession* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<CaveSession>(engine, "CaveSession");
  }
};

struct CaveSectionViewForeign {
  Q_GADGET
  QML_FOREIGN(korbi::CaveSectionView)
  QML_NAMED_ELEMENT(CaveSectionView)
  QML_SINGLETON

 public:
  static CaveSectionView* create(QQmlEngine* engine, QJSEngine*) {
    return windowObject<CaveSectionView>(engine, "CaveSectionView");
  }
};

}  // namespace korbi
