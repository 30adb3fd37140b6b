// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace dadav {

class TutorialVideo;

// Whether the player page should be playing: the app in the foreground and the player the top page.
struct TutorialPlayback {
    bool appActive = true;
    bool routeCurrent = true;
    [[nodiscard]] bool visible() const { return appActive && routeCurrent; }
};

// The player page for `video`: the site's "/creator-embed.html" with `v`, `active` and `visible`.
[[nodiscard]] QUrl tutorialPlayerAddress(const QUrl& site, const TutorialVideo& video, bool visible);

// What the page is told whenever its visibility may have changed; a hidden page is also told to
// pause the frame's video (posted to `embedOrigin`). It never asks the video to play.
[[nodiscard]] QString tutorialPlaybackScript(bool visible, const QString& embedOrigin);

enum class TutorialNavigation {
    Allow,
    Refuse,
    // Refused, and the video's watch page opens outside the app instead.
    RefuseAndOpenVideo,
};

// The player's navigation policy: frames go anywhere, the top level stays on the site's player page.
[[nodiscard]] TutorialNavigation tutorialNavigation(const QUrl& site, const QUrl& target, bool isMainFrame);

} // namespace dadav
