// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"
#include "engine/encodable_value.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

// The main window's end of the engine's messenger, over which the app calls the host. Start-up
// overrides it with its engine's messenger; without that (a test, a presentation window) reading it
// throws StateError, so every host call fails as a call without a host would.
extern const Provider<engine::BinaryMessenger*> hostMessengerProvider;

// The clock that bounds host calls and paces the desktop's timers; tests override it with a manual
// one.
extern const Provider<Clock*> desktopClockProvider;

// A host call that did not succeed: the host's error reply (its code and message), no handler for
// the method ("not implemented"), or a reply of another type than the method answers.
class HostCallError : public std::runtime_error {
public:
    enum class Kind { Error, NotImplemented, WrongReply };

    HostCallError(Kind kind, QString code, QString message);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    Kind m_kind;
    QString m_code;
    QString m_message;
};

// Calls `method` on the host's `channel` and gives the success value. An error reply or "not
// implemented" fails with HostCallError. Waits as long as the host takes; bound it with
// withTimeout where a method has a limit.
[[nodiscard]] QCoro::Task<engine::EncodableValue> callHost(engine::BinaryMessenger& messenger,
                                                           QString channel, QString method,
                                                           engine::EncodableValue arguments);

} // namespace dadav
