// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/giveaways/creator_giveaway.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;
class Clock;
class ProviderContainer;

inline const QString kCreatorGiveawaysPath = QStringLiteral("/api/creator-giveaways");
inline const QString kCreatorGiveawayPhotoBucket = QStringLiteral("knife-covers");
inline const QString kCreatorGiveawaySignInToUpload = QStringLiteral("Sign in to upload an image.");

// The giveaways members host: the tables and procedures through the backend client, posting and
// deleting through the web API, and prize photos in storage. Keeps nothing but its two clients;
// every procedure reply that is not an object fails (JsonFormatError), except the candidate's.
class CreatorGiveawaysRepository final {
public:
    CreatorGiveawaysRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api);

    // The undrawn rows (latest draw time first), then the 24 drawn most recently.
    [[nodiscard]] QCoro::Task<std::vector<CreatorGiveaway>> browse();
    // Fails with the backend's exception unless exactly one row has the id.
    [[nodiscard]] QCoro::Task<CreatorGiveaway> byId(QString id);
    // No call for no ids.
    [[nodiscard]] QCoro::Task<QHash<QString, int>> entryCounts(QStringList ids);
    // The signed-in member's entries; empty without a call when signed out.
    [[nodiscard]] QCoro::Task<QSet<QString>> myEntries();
    [[nodiscard]] QCoro::Task<Json> enter(QString id);
    [[nodiscard]] QCoro::Task<Json> draw(QString id, bool redraw);
    [[nodiscard]] QCoro::Task<Json> confirm(QString id);
    [[nodiscard]] QCoro::Task<Json> redrawWinner(QString id);
    // None when the reply is not an object.
    [[nodiscard]] QCoro::Task<std::optional<Json>> candidate(QString id);
    [[nodiscard]] QCoro::Task<Json> claim(QString id);
    // The posted row; ApiException for a refusal, JsonFormatError without a `giveaway` object.
    [[nodiscard]] QCoro::Task<CreatorGiveaway> post(CreatorGiveawayDraft draft);
    [[nodiscard]] QCoro::Task<void> remove(QString id);
    // The public address of the stored photo; `ext` is "png" or "jpg". Signed out: FormatError
    // kCreatorGiveawaySignInToUpload before anything is sent.
    [[nodiscard]] QCoro::Task<QString> uploadImage(QByteArray bytes, QString ext);
    // The id of the conversation with the giveaway's counterpart (the winner for the host, the host
    // for the winner), `body` its newest message.
    [[nodiscard]] QCoro::Task<QString> messageCounterpart(QString id, QString body);

    // Who is signed in on the backend client now.
    [[nodiscard]] std::optional<QString> viewerId() const;

private:
    [[nodiscard]] QCoro::Task<Json> action(QString function, Json params);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<CreatorGiveawaysRepository>> creatorGiveawaysRepositoryProvider;
// A prize photo's bytes, fetched with the app's image client (web addresses only).
[[nodiscard]] QCoro::Task<QByteArray> creatorGiveawayPhotoBytes(ProviderContainer& container, QString url);
// The backend client's clock, which decides what is open and what the countdowns read.
[[nodiscard]] Clock& creatorGiveawaysClock(ProviderContainer& container);
// The hosted list; rebuilt for another member, invalidated by every successful write.
extern const FutureProvider<CreatorGiveawayBrowse> creatorGiveawaysBrowseProvider;
// One giveaway by id with its count, the viewer's entry and a pending candidate.
extern const FutureProviderFamily<CreatorGiveawayDetail, QString> creatorGiveawayDetailProvider;

} // namespace dadav
