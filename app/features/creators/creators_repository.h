// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace dadav {

class ApiClient;

// A watch session the player reports: its id and the seconds watched so far.
struct CreatorPlaybackReport {
    QString sessionId;
    int totalSeconds = 0;

    friend bool operator==(const CreatorPlaybackReport&, const CreatorPlaybackReport&) = default;
};

// Every change a member makes to their creators, and the player's two reports, through the web API.
// The four changes fail with ApiException (the server's `error` and `message`); the reports never
// fail.
class CreatorsRepository final {
public:
    explicit CreatorsRepository(std::shared_ptr<ApiClient> api);

    // Follows the channel the server resolves `input` (a channel address, "@handle" or video link) to.
    [[nodiscard]] QCoro::Task<Json> add(QString input);
    [[nodiscard]] QCoro::Task<Json> remove(QString channelId);
    [[nodiscard]] QCoro::Task<Json> setAlerts(QString channelId, bool enabled, QString viewerId);
    [[nodiscard]] QCoro::Task<Json> reorder(QStringList channelIds, QString viewerId);
    // A video opened; every failure is swallowed.
    [[nodiscard]] QCoro::Task<void> recordOpen(QString videoId);
    // A watch session; every failure is swallowed.
    [[nodiscard]] QCoro::Task<void> recordPlayback(QString videoId, CreatorPlaybackReport report);

private:
    QCoro::Task<Json> send(QByteArray method, QString path, Json body);
    QCoro::Task<void> report(QString path, Json body);

    std::shared_ptr<ApiClient> m_api;
};

} // namespace dadav
