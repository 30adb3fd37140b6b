// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/qt_tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QDBusServiceWatcher>
#include <QMenu>

// Resources of a static library are registered by hand, or the linker drops them.
static void initHostResources() {
    Q_INIT_RESOURCE(host);
}

namespace dadav::host::platform {

QIcon applicationIcon() {
    // A static local is initialised once per process, so the first call registers the resources
    // before the path below is looked up, and later calls skip that step.
    static const bool registered = (initHostResources(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/dadav/host/icon101.svg"));
}

void useApplicationIcon() {
    // An icon that is already set stays, which also keeps repeated calls cheap.
    if (QGuiApplication::windowIcon().isNull())
        QApplication::setWindowIcon(applicationIcon());
}

QtTrayIcon::QtTrayIcon() = default;

QtTrayIcon::QtTrayIcon(const QDBusConnection& bus)
    : m_bus(bus) {}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::add(QObject* window, WindowMessageId callbackMessage, const QString& tip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    auto icon = std::make_unique<QSystemTrayIcon>(applicationIcon());
    icon->setToolTip(tip);
    QPointer<QObject> target(window);
    // The icon is the connection's context, so deleting it ends the connection; the QPointer
    // covers the other case, a window destroyed while the icon still lives.
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                     [target, callbackMessage](QSystemTrayIcon::ActivationReason reason) {
                         if (!target)
                             return;
                         int event = 0;
                         // A click and a double click both arrive as kNinSelect; a middle click
                         // falls through to the last branch and posts nothing.
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                             event = kNinSelect;
                         else if (reason == QSystemTrayIcon::Context)
                             event = static_cast<int>(kWmContextMenu);
                         else
                             return;
                         QCoreApplication::postEvent(target, new HostMessageEvent(callbackMessage, 1, event));
                     });
    icon->show();
    // Replaces the icon of an earlier add, which is destroyed here together with its connection.
    m_icon = std::move(icon);
    return true;
}

void QtTrayIcon::remove() {
    m_icon.reset();
}

WindowMessageId QtTrayIcon::registerTaskbarCreatedMessage(QObject* window) {
    auto watcher = std::make_unique<QDBusServiceWatcher>(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                         m_bus ? *m_bus : QDBusConnection::sessionBus(),
                                                         QDBusServiceWatcher::WatchForRegistration);
    QPointer<QObject> target(window);
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceRegistered, watcher.get(), [target] {
        if (target)
            QCoreApplication::postEvent(target, new HostMessageEvent(kTaskbarCreatedMessage, 0, 0));
    });
    // Only a registration from now on posts the message, not a tray host that is already running.
    // A second call replaces the watcher, so just the latest window is told.
    m_watcher = std::move(watcher);
    return kTaskbarCreatedMessage;
}

int QtTrayIcon::trackMenu(const std::vector<std::pair<int, QString>>& items) {
    QMenu menu;
    for (const auto& [id, text] : items) {
        if (id == 0)
            menu.addSeparator();
        else
            menu.addAction(text)->setData(id);
    }
    // Blocks in a nested event loop until the menu closes, and gives null when it is dismissed.
    // With ids 1, 0 and 2, choosing the last entry returns 2; 0 can stand for no choice because
    // that id makes a separator, never an action.
    QAction* chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace dadav::host::platform
