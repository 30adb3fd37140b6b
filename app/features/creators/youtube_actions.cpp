// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/youtube_actions.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"

#include <QPointer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Works out what one viewer may do with one video on YouTube and sends the actions.
// setConnection() stores the latest status; connected() and actionsAllowed() derive from it on
// each call, and buttons() and statusLine() turn them into what the row draws. act() posts a
// request and records its outcome, and every state change ends in `changed`, telling the row to
// read again. Status flags are compared strictly: a missing or non-boolean value is neither true
// nor false.
bool exactly(const std::optional<Json>& object, std::string_view key, bool wanted) {
    if (!object || !object->is_object())
        return false;
    const Json* value = json::member(*object, key);
    return value && value->is_boolean() && value->get<bool>() == wanted;
}

} // namespace

YoutubeActionsController::YoutubeActionsController(Services services, std::optional<QString> viewerId,
                                                   QString videoId, std::optional<QString> channelId,
                                                   std::optional<QUrl> subscribeLink)
    : m_services(std::move(services))
    , m_viewerId(std::move(viewerId))
    , m_videoId(std::move(videoId))
    , m_channelId(std::move(channelId))
    , m_subscribeLink(std::move(subscribeLink)) {}

// An answer without a viewer_id, or one that arrives when nobody is signed in, is dropped too.
// m_reconnectNeeded is left as it is, so a status still claiming "connected" cannot bring the
// action buttons back after the server asked for a reconnect; resumed() clears it.
void YoutubeActionsController::setConnection(std::optional<Json> connection) {
    // Only an answer about this viewer counts.
    if (connection && (!m_viewerId || json::textOrNull(*connection, "viewer_id") != m_viewerId))
        connection.reset();
    m_connection = std::move(connection);
    Q_EMIT changed();
}

bool YoutubeActionsController::connected() const {
    return m_viewerId && exactly(m_connection, "connected", true) && !m_reconnectNeeded;
}

// Only an explicit false blocks actions: `{"connected":true}` allows them, and adding
// `"actions_allowed":false` leaves the viewer connected but without action buttons.
bool YoutubeActionsController::actionsAllowed() const {
    return connected() && !exactly(m_connection, "actions_allowed", false);
}

// Resolves relative to videoSite, whose path should end in a slash or its last segment is
// replaced. For the id "abcdefghijk" the result ends in "watch?v=abcdefghijk".
QUrl YoutubeActionsController::watchLink() const {
    QUrl url = m_services.videoSite.resolved(QUrl(QStringLiteral("watch")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), m_videoId);
    url.setQuery(query);
    return url;
}

// Replaces whatever path makerSite has. The viewer id goes along in the query, so there is no link
// without a viewer.
std::optional<QUrl> YoutubeActionsController::connectLink() const {
    if (!m_viewerId)
        return std::nullopt;
    QUrl url = m_services.makerSite;
    url.setPath(QStringLiteral("/youtube/connect"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("viewer_id"), *m_viewerId);
    url.setQuery(query);
    return url;
}

// The order of the list is the order on screen. With connected true, actions_allowed false and
// configured true it gives youtubeLikeOutside, youtubeSubscribeOutside if there is a subscribe
// link, youtubeComment and youtubeManage.
std::vector<YoutubeActionButton> YoutubeActionsController::buttons() const {
    using Style = YoutubeActionButton::Style;
    std::vector<YoutubeActionButton> out;
    if (actionsAllowed()) {
        // A finished action stays disabled for the life of this controller, and a request in
        // flight disables both action buttons.
        const bool liked = m_done.contains(QStringLiteral("like"));
        out.push_back({.key = QStringLiteral("youtubeLike"),
                       .text = liked ? QStringLiteral("Liked") : QStringLiteral("Like"),
                       .style = Style::Outlined,
                       .enabled = !m_busy && !liked,
                       .action = QStringLiteral("like"),
                       .id = m_videoId});
        // The subscribe action names the channel by id, so without one the button is left out.
        if (m_channelId) {
            const bool subscribed = m_done.contains(QStringLiteral("subscribe"));
            out.push_back({.key = QStringLiteral("youtubeSubscribe"),
                           .text = subscribed ? QStringLiteral("Subscribed") : QStringLiteral("Subscribe"),
                           .style = Style::Filled,
                           .enabled = !m_busy && !subscribed,
                           .action = QStringLiteral("subscribe"),
                           .id = *m_channelId});
        }
    } else {
        // With `action` left empty, a click opens the link, and `enabled` keeps its default of
        // true even while busy.
        out.push_back({.key = QStringLiteral("youtubeLikeOutside"),
                       .text = QStringLiteral("Like on YouTube"),
                       .style = Style::Outlined,
                       .link = watchLink()});
        if (m_subscribeLink)
            out.push_back({.key = QStringLiteral("youtubeSubscribeOutside"),
                           .text = QStringLiteral("Subscribe on YouTube"),
                           .style = Style::Filled,
                           .link = *m_subscribeLink});
    }
    out.push_back({.key = QStringLiteral("youtubeComment"),
                   .text = QStringLiteral("Comment ↗"),
                   .style = Style::Text,
                   .link = watchLink()});
    // Until a status with "configured" set to true has arrived, neither connection button is
    // shown.
    if (const std::optional<QUrl> connect = connectLink();
        connect && exactly(m_connection, "configured", true)) {
        if (connected())
            out.push_back({.key = QStringLiteral("youtubeManage"),
                           .text = QStringLiteral("Manage YouTube connection"),
                           .style = Style::Text,
                           .link = *connect});
        else
            out.push_back({.key = QStringLiteral("youtubeConnect"),
                           .text = QStringLiteral("Connect YouTube"),
                           .style = Style::Tonal,
                           .link = *connect});
    }
    return out;
}

std::optional<QString> YoutubeActionsController::statusLine() const {
    if (!connected())
        return std::nullopt;
    // Dereferencing is fine here: connected() returned true, which requires a stored JSON object.
    const QString account =
        json::textOrNull(*m_connection, "channel_title").value_or(QStringLiteral("your YouTube account"));
    return QStringLiteral("Using ") + account + QStringLiteral(". ") +
           (actionsAllowed()
                ? QStringLiteral("Actions happen only when you tap.")
                : QStringLiteral("Only giveaway verification is enabled. Manage your connection to "
                                 "enable likes and subscriptions."));
}

void YoutubeActionsController::setMessage(std::optional<QString> message) {
    m_message = std::move(message);
    Q_EMIT changed();
}

// Sends one action at a time and does nothing if the signed-in member is no longer this
// controller's viewer. The outcome is recorded only if the controller still exists and the member
// is unchanged once the answer arrives.
QCoro::Task<void> YoutubeActionsController::act(QString action, QString id) {
    if (m_busy || !m_viewerId || m_services.member() != m_viewerId)
        co_return;
    // The controller can be destroyed during the co_await below. After it, `self` has to be tested
    // before any member is touched, including before stillViewer(), which reads m_services through
    // `this`.
    QPointer<YoutubeActionsController> self(this);
    const QString viewer = *m_viewerId;
    m_busy = true;
    m_message.reset();
    // Announced before the request goes out, so the buttons are disabled and the old message is
    // gone while it runs.
    Q_EMIT changed();
    const auto stillViewer = [this, viewer] { return m_services.member() == viewer; };
    try {
        Json body = Json::object();
        body["action"] = toStdString(action);
        body["id"] = toStdString(id);
        body["viewer_id"] = toStdString(viewer);
        HttpRequest request = ApiClient::request("POST", kYoutubeActionPath, std::move(body));
        (void)co_await ApiCall::json(*m_services.api, std::move(request));
        if (self && stillViewer()) {
            m_done.insert(action);
            m_message = action == u"like" ? QStringLiteral("Your YouTube rating was saved.")
                                          : QStringLiteral("Subscribed on YouTube.");
        }
    } catch (const ApiException& e) {
        if (self && stillViewer()) {
            // These three codes mean the account link itself no longer works, so the row falls
            // back to outside links and the status is read again. Any other API error only shows
            // its message.
            if (e.error() == u"reconnect_required" || e.error() == u"not_connected" ||
                e.error() == u"connection_changed") {
                m_reconnectNeeded = true;
                if (m_services.invalidateConnection)
                    m_services.invalidateConnection();
            }
            m_message = e.message();
        }
    } catch (const std::exception&) {
        // Other failures show a fixed sentence instead of the exception's own text.
        if (self && stillViewer())
            m_message = QStringLiteral("YouTube could not complete this request. Try again.");
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, even if the member has changed. After a failed like
    // the button is enabled again, since m_done does not hold "like".
    m_busy = false;
    Q_EMIT changed();
}

void YoutubeActionsController::resumed() {
    // Cleared before the status is read again, because connected() would otherwise stay false
    // whatever the new answer says.
    m_reconnectNeeded = false;
    if (m_services.invalidateConnection)
        m_services.invalidateConnection();
    Q_EMIT changed();
}

} // namespace dadav
