// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/dadav_browser.h"

#include "core/config/app_config.h"
#include "shared/snack_bar.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWidget>

namespace dadav {

namespace {

constexpr int kHttpsPort = 443;

QCoro::Task<bool> openWithSystem(QUrl url) {
    co_return QDesktopServices::openUrl(url);
}

} // namespace

UrlOpener systemUrlOpener() {
    return &openWithSystem;
}

std::optional<QUrl> webAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

QCoro::Task<bool> openWebAddress(QString text, UrlOpener opener) {
    const std::optional<QUrl> url = webAddress(text);
    if (!url || !opener)
        co_return false;
    try {
        QCoro::Task<bool> opening = opener(*url);
        co_return co_await std::move(opening);
    } catch (...) {
        co_return false;
    }
}

std::optional<QUrl> dadavBrowserUri(const QString& text, const QUrl& siteOrigin) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || !siteOrigin.isValid())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
        return std::nullopt;
    if (url.host().compare(siteOrigin.host(), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    if (url.port(kHttpsPort) != siteOrigin.port(kHttpsPort))
        return std::nullopt;
    return url;
}

std::optional<QUrl> dadavBrowserUri(const QString& text) {
    return dadavBrowserUri(text, QUrl(AppConfig::current().siteUrl));
}

QCoro::Task<void> openDadavBrowser(QWidget* context, QString address, UrlOpener opener) {
    QPointer<QWidget> screen(context);
    bool opened = false;
    if (const std::optional<QUrl> url = dadavBrowserUri(address); url && opener) {
        try {
            QCoro::Task<bool> opening = opener(*url);
            opened = co_await std::move(opening);
        } catch (...) {
            opened = false;
        }
    }
    if (opened || !screen || !screen->isVisible())
        co_return;
    showSnackBar(screen, SnackBarRequest{.text = kCouldNotOpenBrowser, .duration = std::chrono::seconds(4)});
}

} // namespace dadav
