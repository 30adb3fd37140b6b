// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHttpServerRequest>

namespace dadav::devstack {

// The request's method as it stands on the wire ("GET", "PATCH", ...); "UNKNOWN" for one the servers
// never answer. Shared by the local backend and the tests' scripted servers.
[[nodiscard]] QByteArray methodName(QHttpServerRequest::Method method);

} // namespace dadav::devstack
