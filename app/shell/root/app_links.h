// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/value_stream.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

inline const QString kDeepLinkServiceChannel = QStringLiteral("dadav.plugins/deep_link");
inline const QString kDeepLinksReadyChannel = QStringLiteral("app.dadav/deep_links");

// The stream of links that the host hands over after start ("onLink"), as tryListenForAppLinks
// subscribes to it.
class AppLinkStream final {
public:
    using Subscription = ValueStream<QUrl>::Subscription;

    explicit AppLinkStream(ValueStream<QUrl> stream)
        : m_stream(std::move(stream)) {}

    [[nodiscard]] Subscription listen(std::function<void(const QUrl&)> onLink,
                                      std::function<void(std::exception_ptr)> onError) const {
        return m_stream.subscribe(std::move(onLink), std::move(onError));
    }

private:
    ValueStream<QUrl> m_stream;
};

// The link service of one window's engine: the link the app was started with, and the links
// handed over later. A text that is no valid address is dropped.
class AppLinks final {
public:
    explicit AppLinks(engine::BinaryMessenger& messenger);
    ~AppLinks();
    AppLinks(const AppLinks&) = delete;
    AppLinks& operator=(const AppLinks&) = delete;

    // The launch link, or none. Fails when the host gives no answer to the lookup.
    [[nodiscard]] QCoro::Task<std::optional<QUrl>> initialLink();
    [[nodiscard]] AppLinkStream stream() const { return AppLinkStream(m_links.stream()); }

private:
    engine::BinaryMessenger& m_messenger;
    ValueStreamSource<QUrl> m_links;
};

// A link text as an address, or none when it is not a valid one.
[[nodiscard]] std::optional<QUrl> parseAppLink(const QString& text);

// Tells the host that links handed over by another copy may come now ("ready"). A host without
// the handler answers "not implemented", which counts as done; any other failure is thrown.
[[nodiscard]] QCoro::Task<void> tellHostReadyForLinks(engine::BinaryMessenger& messenger);

} // namespace dadav
