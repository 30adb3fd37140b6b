// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/creators/creator_player.h"
#include "features/creators/creator_records.h"
#include "shared/dadav_browser.h"

#include <QByteArray>
#include <QCoroTask>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace dadav {

class ProviderContainer;
class Router;

// One creator video in the embedded player page, with the actions row under it. Keys: the app-bar
// actions "creatorVazez" ("Vazez video area") and "creatorWatchOnYoutube", the view "webView", the
// row "youtubeActions", and "creatorInvalidVideo" for an id that cannot be a video.
class CreatorPlayerScreen final : public QWidget {
    Q_OBJECT

public:
    // The screen's region of the desktop as PNG bytes, or none when cancelled.
    using Capture = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    struct Services {
        Capture capture; // default: the desktop's screen clip, the window left shown
        UrlOpener opener = systemUrlOpener();
    };

    CreatorPlayerScreen(ProviderContainer& container, QString videoId, QString title,
                        std::optional<CreatorChannel> channel, QWidget* parent, Services services);
    CreatorPlayerScreen(ProviderContainer& container, QString videoId, QString title,
                        std::optional<CreatorChannel> channel, QWidget* parent = nullptr);
    ~CreatorPlayerScreen() override;

    [[nodiscard]] CreatorPlayerController* controller() { return m_controller.get(); }

private:
    QCoro::Task<void> vazezVideoArea();
    bool routeCurrent() const;
    void openOutside(const QUrl& url);

    ProviderContainer& m_container;
    QString m_videoId;
    Services m_services;
    std::weak_ptr<Router> m_router;
    std::uint64_t m_pageId = 0; // the router's page that shows this screen
    std::unique_ptr<WebView> m_view;
    std::unique_ptr<CreatorPlayerController> m_controller;
    QPushButton* m_vazez = nullptr;
};

} // namespace dadav
