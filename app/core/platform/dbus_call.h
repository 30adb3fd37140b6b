// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>

namespace dadav {

// The reply of `call` on `bus` once it is in, without blocking the event loop: the answer, or the
// error message the bus or the service sent (a disconnected bus answers one too). `timeoutMs` is
// the bus's own limit (-1: its default of about 25 s; INT_MAX: none, for a prompt the member answers).
[[nodiscard]] QCoro::Task<QDBusMessage> callDbus(QDBusConnection bus, QDBusMessage call, int timeoutMs = -1);

} // namespace dadav
