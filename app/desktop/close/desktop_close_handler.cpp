// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/close/desktop_close_handler.h"

#include "core/async/detached.h"
#include "engine/method_channel.h"

#include <QDebug>

#include <exception>
#include <memory>

namespace dadav {

namespace {

QCoro::Task<void> answerClose(AppExitRequest exitRequest, std::shared_ptr<bool> running,
                              std::unique_ptr<engine::MethodResult> result) {
    bool exit = false;
    try {
        exit = co_await exitRequest() == AppExitResponse::Exit;
    } catch (const std::exception& error) {
        qWarning().noquote() << "desktop close request failed:" << error.what();
    } catch (...) {
        qWarning().noquote() << "desktop close request failed";
    }
    *running = false;
    result->success(engine::EncodableValue(exit));
}

} // namespace

void registerDesktopCloseHandler(engine::BinaryMessenger& messenger, AppExitRequest exitRequest) {
    auto running = std::make_shared<bool>(false);
    engine::MethodChannel(messenger, kDesktopCloseChannel)
        .setMethodCallHandler(
            [exitRequest = std::move(exitRequest), running](const engine::MethodCall& call,
                                                            std::unique_ptr<engine::MethodResult> result) {
                if (call.method != QLatin1String("requestClose")) {
                    result->notImplemented();
                    return;
                }
                if (!call.arguments.isNull() || *running) {
                    result->success(engine::EncodableValue(false));
                    return;
                }
                *running = true;
                runDetached(answerClose(exitRequest, running, std::move(result)),
                            QStringLiteral("desktop close"));
            });
}

} // namespace dadav
