// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;

inline const QString kYoutubeActionPath = QStringLiteral("/api/youtube/action");

// One button of the row under the player: it either sends an action through the member's connected
// account or opens a link outside the app.
struct YoutubeActionButton {
    enum class Style { Filled, Outlined, Text, Tonal };
    QString key; // object name
    QString text;
    Style style = Style::Filled;
    bool enabled = true;
    QString action; // "like" or "subscribe"; empty for a link
    QString id;     // the video's or channel's id the action names
    QUrl link;      // opened outside the app when there is no action

    friend bool operator==(const YoutubeActionButton&, const YoutubeActionButton&) = default;
};

// The like, subscribe and comment row for one video and one viewer: what it shows from the
// connection status, and the actions it sends. A new viewer or video takes a new one.
class YoutubeActionsController final : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<ApiClient> api;
        // The member signed in now, or none.
        std::function<std::optional<QString>()> member;
        // Reads the connection status again.
        std::function<void()> invalidateConnection;
        QUrl videoSite; // the video site's web root
        QUrl makerSite; // the maker's web site (the connection page)
    };

    YoutubeActionsController(Services services, std::optional<QString> viewerId, QString videoId,
                             std::optional<QString> channelId, std::optional<QUrl> subscribeLink);

    // The status answer, or none while loading, after a failure or when it names another viewer.
    void setConnection(std::optional<Json> connection);

    [[nodiscard]] bool connected() const;
    [[nodiscard]] bool actionsAllowed() const;
    [[nodiscard]] QUrl watchLink() const;
    [[nodiscard]] std::optional<QUrl> connectLink() const;
    [[nodiscard]] std::vector<YoutubeActionButton> buttons() const;
    // "Using <account>. …" while connected.
    [[nodiscard]] std::optional<QString> statusLine() const;
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] bool busy() const { return m_busy; }
    void setMessage(std::optional<QString> message);

    [[nodiscard]] QCoro::Task<void> act(QString action, QString id);
    // The app is back in front (after connecting the account in the browser, say): read again.
    void resumed();

Q_SIGNALS:
    void changed();

private:
    Services m_services;
    std::optional<QString> m_viewerId;
    QString m_videoId;
    std::optional<QString> m_channelId;
    std::optional<QUrl> m_subscribeLink;
    std::optional<Json> m_connection;
    bool m_busy = false;
    bool m_reconnectNeeded = false;
    QSet<QString> m_done;
    std::optional<QString> m_message;
};

} // namespace dadav
