// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/background/desktop_background_client.h"

#include "desktop/channels/host_channels.h"

namespace dadav {

namespace {

const QString kUnavailable = QStringLiteral("unavailable");

QCoro::Task<engine::EncodableValue> callBackground(engine::BinaryMessenger& messenger, QString method,
                                                   engine::EncodableValue arguments) {
    return callHost(messenger, kDesktopBackgroundChannel, std::move(method), std::move(arguments));
}

HostCallError wrongReply(const QString& method) {
    return HostCallError(HostCallError::Kind::WrongReply, QStringLiteral("wrong_reply"),
                         QStringLiteral("The host answered %1 with an unexpected value.").arg(method));
}

bool boolReply(const engine::EncodableValue& value, const QString& method) {
    if (value.isNull())
        return false;
    if (const bool* flag = value.get<bool>())
        return *flag;
    throw wrongReply(method);
}

QString textReply(const engine::EncodableValue& value, const QString& method, const QString& empty) {
    if (value.isNull())
        return empty;
    if (const QString* text = value.get<QString>())
        return *text;
    throw wrongReply(method);
}

} // namespace

QCoro::Task<bool> DesktopBackgroundClient::getEnabled() {
    const QString method = QStringLiteral("getEnabled");
    const engine::EncodableValue none;
    const auto value = co_await callBackground(*m_messenger, method, none);
    co_return boolReply(value, method);
}

QCoro::Task<bool> DesktopBackgroundClient::setEnabled(bool enabled) {
    const QString method = QStringLiteral("setEnabled");
    const engine::EncodableValue argument(enabled);
    const auto value = co_await callBackground(*m_messenger, method, argument);
    // Only a bool tells what the host now does; an empty answer is not one.
    if (const bool* flag = value.get<bool>())
        co_return *flag;
    throw wrongReply(method);
}

QCoro::Task<QString> DesktopBackgroundClient::getLaunchAtLogin() {
    const QString method = QStringLiteral("getLaunchAtLogin");
    const engine::EncodableValue none;
    const auto value = co_await callBackground(*m_messenger, method, none);
    co_return textReply(value, method, kUnavailable);
}

QCoro::Task<QString> DesktopBackgroundClient::setLaunchAtLogin(bool enabled) {
    const QString method = QStringLiteral("setLaunchAtLogin");
    const engine::EncodableValue argument(enabled);
    const auto value = co_await callBackground(*m_messenger, method, argument);
    co_return textReply(value, method, QString());
}

QCoro::Task<void> DesktopBackgroundClient::openLoginSettings() {
    const QString method = QStringLiteral("openLoginSettings");
    const engine::EncodableValue none;
    (void)co_await callBackground(*m_messenger, method, none);
}

QCoro::Task<QString> DesktopBackgroundClient::getUpdateStatus() {
    const QString method = QStringLiteral("getUpdateStatus");
    const engine::EncodableValue none;
    const auto value = co_await callBackground(*m_messenger, method, none);
    co_return textReply(value, method, kUnavailable);
}

QCoro::Task<QString> DesktopBackgroundClient::checkForUpdates() {
    const QString method = QStringLiteral("checkForUpdates");
    const engine::EncodableValue none;
    const auto value = co_await callBackground(*m_messenger, method, none);
    co_return textReply(value, method, QString());
}

} // namespace dadav
