#pragma once

// The window driven as a user drives it, for the window tests and the window benchmarks: the
// program's page and its real QML window, items found by their object names, clicks and menus
// through the mouse, and the QML dialogs accepted through their buttons.

#include <QtQuickTest/quicktest.h>

#include <QCoreApplication>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QTest>
#include <algorithm>
#include <memory>

#include "session/myhomepagestate.h"
#include "window/window.h"

namespace korbi::testing {

// The item named `name` in the tree of visual items below `root`, `root` included.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// One run of the program: the page finding its instrument as at start-up, and its window of
// `size`.
class WindowDriver {
 public:
  explicit WindowDriver(QSize size) {
    page.initKorbiPort();
    view = std::make_unique<KorbiWindow>(page);
    if (window()) window()->resize(size);
  }

  QQuickWindow* window() const { return view->window(); }
  QQuickItem* item(const QString& name) const { return findItem(window()->contentItem(), name); }
  QString text(const QString& name) const {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
  }
  bool flag(const QString& name, const char* property) const {
    QQuickItem* found = item(name);
    return found && found->property(property).toBool();
  }
  bool shown(const QString& name) const {
    QQuickItem* found = item(name);
    return found && found->isVisible();
  }
  // An object named `name` that belongs to the item `owner` without being one of its visual
  // items: a menu and its entries, a dialog.
  QObject* objectOf(const QString& owner, const char* name) const {
    QQuickItem* found = item(owner);
    return found ? found->findChild<QObject*>(QLatin1String(name)) : nullptr;
  }

  // Lets the page's rebuild reach the screen: its notification, then the layout.
  bool settle() const {
    QCoreApplication::processEvents();
    return QQuickTest::qWaitForPolish(window());
  }
  // Until no command runs, and what it changed is on screen.
  bool waitIdle() const {
    if (!QTest::qWaitFor([&] { return !page.commandRunning(); }, 10000)) return false;
    return settle();
  }

  // Scrolls the innermost list holding the item so that the item is inside it, no further than
  // the list's end: a list scrolled past it springs back and takes the next click to stop.
  void reveal(QQuickItem* target) const {
    for (QQuickItem* list = target->parentItem(); list; list = list->parentItem()) {
      if (!list->inherits("QQuickFlickable")) continue;
      const auto content = list->property("contentItem").value<QQuickItem*>();
      const qreal top = content->mapFromItem(target, QPointF()).y();
      const qreal shownFrom = list->property("contentY").toReal();
      if (top < shownFrom || top + target->height() > shownFrom + list->height()) {
        const qreal last = list->property("originY").toReal() +
                           list->property("contentHeight").toReal() +
                           list->property("bottomMargin").toReal() - list->height();
        list->setProperty("contentY",
                          top < shownFrom ? top : std::max(shownFrom, std::min(top, last)));
      }
      settle();
      return;
    }
  }

  bool clickAt(QQuickItem* target, QPointF at) const {
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, target->mapToScene(at).toPoint());
    return settle();
  }
  // Clicks the middle of a control that is shown and enabled, scrolled into view first. A list
  // makes the delegates past what it shows in later turns of the event loop, so the control is
  // given a moment to be made.
  bool click(const QString& name) const {
    QQuickItem* target = nullptr;
    if (!QTest::qWaitFor([&] { return (target = item(name)) != nullptr; }, 2000)) return false;
    if (!target->isVisible() || !target->isEnabled()) return false;
    reveal(target);
    return clickAt(target, QPointF(target->width() / 2, target->height() / 2));
  }
  // A tab is shown, and made the first time, through its button in the tab bar.
  bool showTab(const QString& tabButton) const { return click(tabButton); }

  // Opens the menu of a button and waits until it is shown.
  bool openMenu(const QString& button, const char* menuName) const {
    QObject* menu = objectOf(button, menuName);
    if (!menu || !click(button)) return false;
    return QTest::qWaitFor([&] { return menu->property("opened").toBool(); });
  }
  // Opens the menu of a button and picks one of its entries.
  bool pick(const QString& button, const char* menuName, const QString& entry) const {
    return openMenu(button, menuName) && click(entry);
  }

  // Accepts a dialog once it is open, through its OK button, and waits until it has gone: while
  // it goes, it still takes the clicks meant for what lies below it.
  bool acceptDialog(QObject* dialog, const QString& okButton) const {
    if (!dialog || !QTest::qWaitFor([&] { return dialog->property("opened").toBool(); })) {
      return false;
    }
    return click(okButton) &&
           QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); });
  }

  MyHomePageState page;
  std::unique_ptr<KorbiWindow> view;
};

}  // namespace korbi::testing
