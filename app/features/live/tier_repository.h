// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/live/tier_channel.h"
#include "features/live/tier_pieces.h"
#include "features/live/tier_records.h"
#include "features/live/tier_votes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;

inline const QString kTierPublishFailed =
    QStringLiteral("Couldn't publish that board right now. Nothing changed \u2014 try again.");

// The answer to a board update: the new version, and the stored rows and pieces of a structural write.
struct TierSaveResult {
    QString updatedAt;
    std::optional<std::vector<TierDef>> tiers;
    std::optional<std::vector<TierItem>> items;
};

// The placement was applied at the server's row (none: the tray) and index.
struct TierPlacementAccepted {
    QString version;
    std::optional<int> tier;
    int index = 0;
};
// The expected version was stale; nothing changed; the board's current pieces.
struct TierPlacementConflict {
    QString version;
    std::vector<TierItem> items;
};
using TierPlacementResult = std::variant<TierPlacementAccepted, TierPlacementConflict>;

// The present state of one vault piece on a board.
struct CurrentKnife {
    QString id;
    std::optional<QString> coverImageUrl;
    std::optional<QString> deletedAt;
    bool archived = false;
    std::optional<QString> soldAt;
};

// The placement procedure's reply; none for a malformed one. A conflict's pieces are cleaned
// against `rowCount`.
[[nodiscard]] std::optional<TierPlacementResult> tierPlacementResult(const Json& reply, int rowCount);
// The sentence the studio shows for a failed save of that message.
[[nodiscard]] QString friendlySaveError(const QString& message);

// The tier studio's one door to the outside: the member's boards, the public and voting procedures
// of a share token, its realtime channel, publishing, piece photos and the vault reads of the
// picker. No state between calls; failures pass through as the clients raise them.
class TierRepository {
public:
    virtual ~TierRepository() = default;

    // The member signed in now, or none.
    [[nodiscard]] virtual std::optional<QString> viewerId() const = 0;
    // The backend project's own address, for the share-safe photo rule.
    [[nodiscard]] virtual QUrl backendOrigin() const = 0;

    // Most recently updated first; empty without a request while signed out.
    virtual QCoro::Task<std::vector<TierListRow>> listBoards() = 0;
    virtual QCoro::Task<TierListRow> createBoard(QString title, std::vector<TierDef> tiers,
                                                 std::vector<TierItem> items, TierListConfig config) = 0;
    // `changes` holds any of "title", "tiers", "items", "config"; a structural write answers the
    // stored rows and pieces.
    virtual QCoro::Task<TierSaveResult> updateBoard(QString boardId, Json changes, bool structural) = 0;
    virtual QCoro::Task<void> deleteBoard(QString boardId) = 0;

    virtual QCoro::Task<std::optional<TierListRow>> publicBoard(QString shareToken) = 0;
    virtual QCoro::Task<std::optional<QString>> publicVersion(QString shareToken) = 0;
    virtual QCoro::Task<std::optional<TierPlacementResult>> placeItem(QString shareToken, QString itemId,
                                                                      std::optional<int> tier, int index,
                                                                      std::optional<QString> expectVersion,
                                                                      int rowCount) = 0;
    virtual QCoro::Task<std::shared_ptr<TierChannel>> openChannel(QString shareToken,
                                                                  TierEventHandler handler) = 0;

    virtual QCoro::Task<std::optional<TierVotingState>> voteTallies(QString shareToken, QStringList itemIds,
                                                                    int rowCount) = 0;
    virtual QCoro::Task<void> setVoting(QString shareToken, bool enabled) = 0;
    // TierVoteException when the piece changed before the reveal.
    virtual QCoro::Task<void> reveal(QString shareToken, QString itemId) = 0;
    virtual QCoro::Task<void> resetPiece(QString shareToken, QString itemId) = 0;
    virtual QCoro::Task<void> resetAllVotes(QString shareToken) = 0;
    virtual QCoro::Task<void> pruneVotes(QString shareToken) = 0;

    // The published page's slug.
    virtual QCoro::Task<QString> publish(QString boardId, bool includeRoomPicks) = 0;
    virtual QCoro::Task<QString> uploadPieceImage(QByteArray bytes) = 0;
    virtual QCoro::Task<QByteArray> fetchBytes(QString address) = 0;

    // At most 3000 pieces, in pages of 200.
    virtual QCoro::Task<std::vector<VaultPickerKnife>> vaultKnives() = 0;
    // (id, name) pairs.
    virtual QCoro::Task<std::vector<std::pair<QString, QString>>> subVaults() = 0;
    virtual QCoro::Task<QHash<QString, CurrentKnife>> currentKnives(QStringList ids) = 0;
};

class SupabaseTierRepository final : public TierRepository {
public:
    static constexpr int kVaultPage = 200;
    static constexpr int kVaultMost = 3000;

    SupabaseTierRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api);

    [[nodiscard]] std::optional<QString> viewerId() const override;
    [[nodiscard]] QUrl backendOrigin() const override;

    QCoro::Task<std::vector<TierListRow>> listBoards() override;
    QCoro::Task<TierListRow> createBoard(QString title, std::vector<TierDef> tiers,
                                         std::vector<TierItem> items, TierListConfig config) override;
    QCoro::Task<TierSaveResult> updateBoard(QString boardId, Json changes, bool structural) override;
    QCoro::Task<void> deleteBoard(QString boardId) override;
    QCoro::Task<std::optional<TierListRow>> publicBoard(QString shareToken) override;
    QCoro::Task<std::optional<QString>> publicVersion(QString shareToken) override;
    QCoro::Task<std::optional<TierPlacementResult>> placeItem(QString shareToken, QString itemId,
                                                              std::optional<int> tier, int index,
                                                              std::optional<QString> expectVersion,
                                                              int rowCount) override;
    QCoro::Task<std::shared_ptr<TierChannel>> openChannel(QString shareToken,
                                                          TierEventHandler handler) override;
    QCoro::Task<std::optional<TierVotingState>> voteTallies(QString shareToken, QStringList itemIds,
                                                            int rowCount) override;
    QCoro::Task<void> setVoting(QString shareToken, bool enabled) override;
    QCoro::Task<void> reveal(QString shareToken, QString itemId) override;
    QCoro::Task<void> resetPiece(QString shareToken, QString itemId) override;
    QCoro::Task<void> resetAllVotes(QString shareToken) override;
    QCoro::Task<void> pruneVotes(QString shareToken) override;
    QCoro::Task<QString> publish(QString boardId, bool includeRoomPicks) override;
    QCoro::Task<QString> uploadPieceImage(QByteArray bytes) override;
    QCoro::Task<QByteArray> fetchBytes(QString address) override;
    QCoro::Task<std::vector<VaultPickerKnife>> vaultKnives() override;
    QCoro::Task<std::vector<std::pair<QString, QString>>> subVaults() override;
    QCoro::Task<QHash<QString, CurrentKnife>> currentKnives(QStringList ids) override;

private:
    QCoro::Task<Json> call(QString function, Json params);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
};

} // namespace dadav
