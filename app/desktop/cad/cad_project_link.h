// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace dadav {

// A UUID of versions 1 to 8 with the RFC 4122 variant, letters in either case.
[[nodiscard]] bool isCadDrawingId(const std::optional<QString>& text);

// The lower-case drawing id of an https link on the web-site host or of a "dadav" link whose path
// names a drawing (desktop/cad/drawings/<id> or sketch-to-cad/drawings/<id>); none otherwise.
[[nodiscard]] std::optional<QString> cadDrawingIdFromLink(const QUrl& link, const QString& siteHost);
// The first drawing id found in the launch arguments ("--open-drawing <id>", "--open-drawing=<id>",
// or a drawing link among them).
[[nodiscard]] std::optional<QString> cadDrawingIdFromArguments(const QStringList& arguments,
                                                               const QString& siteHost);
// Only "/desktop/cad/drawings/<id>" itself.
[[nodiscard]] std::optional<QString> cadDrawingIdOfWorkspacePath(const QString& path);

struct CadInitialLaunch {
    std::optional<QString> drawingId;
    bool initialLinkFailed = false;
    std::optional<QUrl> link;
};

using InitialLinkLookup = std::function<QCoro::Task<std::optional<QUrl>>()>;

// Never fails: a failing lookup sets `initialLinkFailed` and the arguments are still read. With an
// initial link the caller handles that link and `drawingId` stays none.
QCoro::Task<CadInitialLaunch> resolveCadInitialLaunch(QStringList arguments, InitialLinkLookup initialLink,
                                                      QString siteHost);

// Subscribes `handler` to the stream of links that `openStream` gives, ignoring stream errors.
// Answers none when the stream cannot be had or subscribed (no link service).
// `openStream()` returns a stream whose `listen(onValue, onError)` returns a subscription.
template <typename OpenStream, typename Handler>
auto tryListenForAppLinks(OpenStream openStream, Handler handler)
    -> std::optional<decltype(openStream().listen(handler, [](std::exception_ptr) {}))> {
    try {
        auto stream = openStream();
        return stream.listen(std::move(handler), [](std::exception_ptr) {});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace dadav
