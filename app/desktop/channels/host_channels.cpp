// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/channels/host_channels.h"

#include "core/async/future.h"
#include "core/errors/errors.h"
#include "engine/method_channel.h"

namespace dadav {

const Provider<engine::BinaryMessenger*> hostMessengerProvider(
    [](Ref&) -> engine::BinaryMessenger* { throw StateError("This window has no host channels."); },
    {.name = "hostMessengerProvider"});

const Provider<Clock*> desktopClockProvider([](Ref&) { return &Clock::system(); },
                                            {.name = "desktopClockProvider"});

HostCallError::HostCallError(Kind kind, QString code, QString message)
    : std::runtime_error(QString(code + QStringLiteral(": ") + message).toStdString())
    , m_kind(kind)
    , m_code(std::move(code))
    , m_message(std::move(message)) {}

QCoro::Task<engine::EncodableValue> callHost(engine::BinaryMessenger& messenger, QString channel,
                                             QString method, engine::EncodableValue arguments) {
    // The completer outlives this coroutine when nobody waits any longer: a late reply then goes
    // nowhere.
    Completer<engine::EncodableValue> reply;
    engine::MethodChannel(messenger, std::move(channel))
        .invokeMethod(method, arguments, [reply](const engine::MethodResponse& response) mutable {
            switch (response.kind) {
            case engine::MethodResponse::Kind::Success:
                reply.complete(response.value);
                return;
            case engine::MethodResponse::Kind::Error:
                reply.fail(std::make_exception_ptr(
                    HostCallError(HostCallError::Kind::Error, response.errorCode, response.errorMessage)));
                return;
            case engine::MethodResponse::Kind::NotImplemented:
                reply.fail(std::make_exception_ptr(
                    HostCallError(HostCallError::Kind::NotImplemented, QStringLiteral("not_implemented"),
                                  QStringLiteral("The host does not answer this call."))));
                return;
            }
        });
    co_return co_await reply.future();
}

} // namespace dadav
