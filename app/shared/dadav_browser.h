// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace dadav {

// Hands an address to the system (the browser, the mail program) and answers whether something
// opened it. Injectable, so tests see what would have been opened.
using UrlOpener = std::function<QCoro::Task<bool>(QUrl)>;
[[nodiscard]] UrlOpener systemUrlOpener();

// `text` as an outside web address: http or https with a host. None for any other scheme (file,
// javascript, a custom handler), a relative address or a blank. Every address that comes from
// outside the app passes here before it is opened.
[[nodiscard]] std::optional<QUrl> webAddress(const QString& text);

// Opens `text` through `opener` only when it is a web address; answers whether it was opened.
// An opener that throws counts as not opened.
QCoro::Task<bool> openWebAddress(QString text, UrlOpener opener = systemUrlOpener());

// `text` as an address on the maker's web site at `siteOrigin`: https only, no user information,
// the site's host in any letter case, the site's port (443 when neither names one). None otherwise.
[[nodiscard]] std::optional<QUrl> dadavBrowserUri(const QString& text, const QUrl& siteOrigin);
// The same against the site origin of this build (AppConfig's site address).
[[nodiscard]] std::optional<QUrl> dadavBrowserUri(const QString& text);

inline const QString kCouldNotOpenBrowser =
    QStringLiteral("Could not open your browser. Copy the link and try it in your browser.");

// Opens `address` in the system browser when it is an address of the site; when it was refused,
// the opener failed or nothing opened, shows kCouldNotOpenBrowser for 4 seconds in the snack bar of
// `context`'s window, provided `context` is still there and shown.
QCoro::Task<void> openDadavBrowser(QWidget* context, QString address, UrlOpener opener = systemUrlOpener());

} // namespace dadav
