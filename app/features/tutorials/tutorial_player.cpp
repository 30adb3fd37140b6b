// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/tutorial_player.h"

#include "features/tutorials/tutorial_catalog.h"

#include <QUrlQuery>

namespace dadav {

namespace {

// Builds the player page's address, the script that tells the page whether it is visible, and the
// decision on where its web view may go. The address and the navigation check share this path, so
// the page that is opened is also the one the top level may stay on.
const QString kPlayerPath = QStringLiteral("/creator-embed.html");

} // namespace

QUrl tutorialPlayerAddress(const QUrl& site, const TutorialVideo& video, bool visible) {
    // The leading slash makes the path replace any path `site` has.
    QUrl url = site.resolved(QUrl(kPlayerPath));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), video.videoId());
    query.addQueryItem(QStringLiteral("active"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("visible"), visible ? QStringLiteral("1") : QStringLiteral("0"));
    url.setQuery(query);
    return url;
}

QString tutorialPlaybackScript(bool visible, const QString& embedOrigin) {
    const QString flag = visible ? QStringLiteral("true") : QStringLiteral("false");
    // The globals are set as well as the function called: `?.` skips the call when the page has no
    // `dadavPlayback` yet, and the globals still hold the state.
    QString script = QStringLiteral("window.dadavPlaybackActive=false;window.dadavPlaybackVisible=") + flag +
                     QStringLiteral(";window.dadavPlayback?.setActive(false,") + flag + QStringLiteral(");");
    // The browser delivers the message only if the frame's origin equals `embedOrigin`.
    if (!visible)
        script +=
            QStringLiteral("document.querySelector('iframe')?.contentWindow.postMessage(JSON.stringify({"
                           "event:'command',func:'pauseVideo',args:[]}), '") +
            embedOrigin + QStringLiteral("');");
    return script;
}

TutorialNavigation tutorialNavigation(const QUrl& site, const QUrl& target, bool isMainFrame) {
    if (!isMainFrame)
        return TutorialNavigation::Allow;
    // Has to come before the comparison, or an empty address would end as `RefuseAndOpenVideo`.
    if (target.isEmpty())
        return TutorialNavigation::Refuse;
    const bool onSite =
        target.scheme() == site.scheme() && target.host() == site.host() &&
        target.port(site.scheme() == u"https" ? 443 : 80) == site.port(site.scheme() == u"https" ? 443 : 80);
    // The query is not compared, so any `v` is accepted.
    if (onSite && target.path() == kPlayerPath)
        return TutorialNavigation::Allow;
    return TutorialNavigation::RefuseAndOpenVideo;
}

} // namespace dadav
