// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/creators_repository.h"

#include "core/api/api_client.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Sends the member's creator changes and the player's reports as JSON to paths under
// /api/creators. The public methods build a body and pass it to one of two helpers: send hands the
// reply or the exception to the caller, while report drops both. The client is the one piece of
// state and nothing is cached, so a change shows once the feed is read again.
Q_LOGGING_CATEGORY(lcCreators, "dadav.creators")

const QString kCreatorsPath = QStringLiteral("/api/creators");
// The server counts this edition's reports with the phones'.
constexpr const char* kReportSource = "mobile";

} // namespace

CreatorsRepository::CreatorsRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

// Besides ApiException a caller can get JsonFormatError, when the reply is not an object. Unlike
// report, this keeps no client of its own across the wait, so the repository must live until the
// task ends.
QCoro::Task<Json> CreatorsRepository::send(QByteArray method, QString path, Json body) {
    Json reply = co_await ApiCall::json(*m_api, ApiClient::request(std::move(method), path, std::move(body)));
    if (!reply.is_object())
        throw JsonFormatError("", "The creators answer must be an object.");
    co_return reply;
}

QCoro::Task<Json> CreatorsRepository::add(QString input) {
    return send("POST", kCreatorsPath, Json{{"input", toStdString(input)}});
}

QCoro::Task<Json> CreatorsRepository::remove(QString channelId) {
    return send("DELETE", kCreatorsPath, Json{{"channel_id", toStdString(channelId)}});
}

// The viewer id lets the server refuse a change meant for another member, with viewer_mismatch.
QCoro::Task<Json> CreatorsRepository::setAlerts(QString channelId, bool enabled, QString viewerId) {
    return send("PATCH", kCreatorsPath + QStringLiteral("/alerts"),
                Json{{"channel_id", toStdString(channelId)},
                     {"enabled", enabled},
                     {"viewer_id", toStdString(viewerId)}});
}

QCoro::Task<Json> CreatorsRepository::reorder(QStringList channelIds, QString viewerId) {
    // Starts as an array so that an empty list is sent as [] and not null; the order of the ids is
    // the order asked for.
    Json ids = Json::array();
    for (const QString& id : channelIds)
        ids.push_back(toStdString(id));
    return send("PATCH", kCreatorsPath + QStringLiteral("/order"),
                Json{{"channel_ids", std::move(ids)}, {"viewer_id", toStdString(viewerId)}});
}

QCoro::Task<void> CreatorsRepository::report(QString path, Json body) {
    // The report may outlive the screen and this repository: it holds its own client.
    const std::shared_ptr<ApiClient> api = m_api;
    // The reply is discarded unread, and the catch covers building the request as well as sending
    // it.
    try {
        (void)co_await api->http().send(ApiClient::request("POST", path, std::move(body)));
    } catch (const std::exception& e) {
        // A lost report costs one count; watching goes on.
        qCDebug(lcCreators) << "report not sent:" << e.what();
    }
}

QCoro::Task<void> CreatorsRepository::recordOpen(QString videoId) {
    return report(kCreatorsPath + QStringLiteral("/open"),
                  Json{{"video_id", toStdString(videoId)}, {"source", kReportSource}});
}

QCoro::Task<void> CreatorsRepository::recordPlayback(QString videoId, CreatorPlaybackReport playback) {
    return report(kCreatorsPath + QStringLiteral("/playback"),
                  Json{{"session_id", toStdString(playback.sessionId)},
                       {"total_seconds", playback.totalSeconds},
                       {"video_id", toStdString(videoId)},
                       {"source", kReportSource}});
}

} // namespace dadav
