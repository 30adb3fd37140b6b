// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/dbus_call.h"

#include "core/async/future.h"

#include <QDBusPendingCallWatcher>

namespace dadav {

QCoro::Task<QDBusMessage> callDbus(QDBusConnection bus, QDBusMessage call, int timeoutMs) {
    Completer<QDBusMessage> done;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done]() mutable {
        done.complete(watcher->reply());
        watcher->deleteLater();
    });
    co_return co_await done.future();
}

} // namespace dadav
