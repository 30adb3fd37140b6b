// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/app_links.h"

#include "core/async/future.h"
#include "desktop/channels/host_channels.h"
#include "engine/method_channel.h"

namespace dadav {

std::optional<QUrl> parseAppLink(const QString& text) {
    QUrl link(text, QUrl::StrictMode);
    if (text.isEmpty() || !link.isValid() || link.scheme().isEmpty())
        return std::nullopt;
    return link;
}

AppLinks::AppLinks(engine::BinaryMessenger& messenger)
    : m_messenger(messenger) {
    // The handler holds its own copy of m_links and does not touch this object.
    engine::MethodChannel(m_messenger, kDeepLinkServiceChannel)
        .setMethodCallHandler(
            [links = m_links](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                if (call.method != QLatin1String("onLink")) {
                    result->notImplemented();
                    return;
                }
                if (const QString* text = call.arguments.get<QString>())
                    if (const auto link = parseAppLink(*text))
                        links.add(*link);
                // A dropped or missing text still counts as a handled call.
                result->success();
            });
}

AppLinks::~AppLinks() {
    // The messenger is held by reference, so it must outlive this object.
    engine::MethodChannel(m_messenger, kDeepLinkServiceChannel).setMethodCallHandler({});
}

QCoro::Task<std::optional<QUrl>> AppLinks::initialLink() {
    const engine::EncodableValue answer =
        co_await callHost(m_messenger, kDeepLinkServiceChannel, QStringLiteral("getInitialLink"), {});
    if (const QString* text = answer.get<QString>())
        co_return parseAppLink(*text);
    co_return std::nullopt;
}

QCoro::Task<void> tellHostReadyForLinks(engine::BinaryMessenger& messenger) {
    try {
        (void)co_await callHost(messenger, kDeepLinksReadyChannel, QStringLiteral("ready"), {});
    } catch (const HostCallError& error) {
        if (error.kind() != HostCallError::Kind::NotImplemented)
            throw;
    }
}

} // namespace dadav
