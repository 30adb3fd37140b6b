// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/future.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace dadav::detail {

void resumeLater(std::coroutine_handle<> handle) {
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [handle] { handle.resume(); }, Qt::QueuedConnection);
        return;
    }
    handle.resume();
}

} // namespace dadav::detail
