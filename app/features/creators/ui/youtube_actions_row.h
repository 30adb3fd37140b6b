// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/creators/youtube_actions.h"
#include "shared/dadav_browser.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace dadav {

class ProviderContainer;

// Like, subscribe and comment under the player, with the link to the account connection. Keys: the
// buttons' (`YoutubeActionButton::key`: "youtubeLike", "youtubeSubscribe", "youtubeLikeOutside",
// "youtubeSubscribeOutside", "youtubeComment", "youtubeManage", "youtubeConnect"), the status line
// "youtubeStatus" and the message "youtubeMessage". It starts afresh for another member.
class YoutubeActions final : public QWidget {
    Q_OBJECT

public:
    YoutubeActions(ProviderContainer& container, QString videoId, std::optional<QString> channelId,
                   std::optional<QUrl> subscribeLink, QWidget* parent = nullptr,
                   UrlOpener opener = systemUrlOpener());
    ~YoutubeActions() override;

    [[nodiscard]] YoutubeActionsController& controller() { return *m_controller; }

private:
    void rebuild();
    void render();
    void open(const QUrl& link);

    ProviderContainer& m_container;
    QString m_videoId;
    std::optional<QString> m_channelId;
    std::optional<QUrl> m_subscribeLink;
    UrlOpener m_opener;
    std::optional<QString> m_viewer;
    std::unique_ptr<YoutubeActionsController> m_controller;
    QWidget* m_row = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace dadav
