// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/tutorials/tutorial_catalog.h"
#include "features/tutorials/tutorial_player.h"
#include "shared/dadav_browser.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace dadav {

class AppLifecycle;
class WebView;
class WebViewFactory;

// Opens a video's watch page outside the app; when nothing opened it, says so in `context`'s
// snack bar for 4 seconds.
QCoro::Task<void> openTutorialVideo(QPointer<QWidget> context, QUrl watchPage, UrlOpener opener);

// One tutorial playing in the site's player page inside the app. The page is told whether it is
// visible (the app in front and this page on top) after it loads, on every lifecycle change, when
// the page is shown or covered, and once more as it closes, so that playback pauses out of sight.
// The web view never leaves the player page: anything else opens the video's watch page outside.
class TutorialPlayerScreen final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<WebViewFactory> webViews;
        std::shared_ptr<AppLifecycle> lifecycle;
        UrlOpener opener;
        QUrl site;
        QString embedOrigin;
    };
    TutorialPlayerScreen(TutorialVideo video, Services services, QWidget* parent = nullptr);
    ~TutorialPlayerScreen() override;

    [[nodiscard]] const TutorialPlayback& playback() const { return m_playback; }
    [[nodiscard]] WebView* webView() const { return m_view.get(); }
    // Tells the page it is hidden and stops following the app's lifecycle; the screen goes next.
    void closePlayer();

Q_SIGNALS:
    // The app bar's back control was pressed.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tell();
    void openVideo();

    TutorialVideo m_video;
    Services m_services;
    TutorialPlayback m_playback;
    std::unique_ptr<WebView> m_view;
    bool m_closed = false;
};

} // namespace dadav
