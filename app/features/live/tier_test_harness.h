// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/live/tier_events.h"
#include "features/live/tier_repository.h"
#include "testing/held_answers.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav::test {

inline const QString kTierMember = QStringLiteral("member-1");

// A board's channel that records what the studio sends and lets the test deliver messages.
class FakeTierChannel final : public TierChannel {
public:
    explicit FakeTierChannel(TierEventHandler handler)
        : m_handler(std::move(handler)) {}

    void send(const QString& event, const Json& payload) override { sent.emplace_back(event, payload); }
    void close() override { closed = true; }
    // As the relay hands a message of another screen to this one, unwrapped as the real channel does.
    void deliver(const QString& event, const Json& message) {
        if (!closed)
            m_handler(event, unwrapTierMessage(message));
    }

    std::vector<std::pair<QString, Json>> sent;
    bool closed = false;

private:
    TierEventHandler m_handler;
};

// The tier repository as a small server of its own: boards kept in memory with a version that moves
// on every write, placements checked against it as the backend does, and every call recorded.
// Calls can be held (answered when the test says) or made to fail once.
class FakeTierRepository final : public TierRepository {
public:
    struct Update {
        QString boardId;
        Json changes;
        bool structural = false;
    };
    struct Placement {
        QString itemId;
        std::optional<int> tier;
        int index = 0;
        std::optional<QString> expected;
    };

    FakeTierRepository();

    // A stored board with rows and pieces, version and tokens made here; answered by listBoards.
    TierListRow addBoard(const QString& title, std::vector<TierDef> tiers, std::vector<TierItem> items = {});
    // What another screen's write does to the stored board: a new version.
    QString touch(const QString& boardId);
    [[nodiscard]] const TierListRow& stored(const QString& boardId) const { return m_boards.at(boardId); }
    [[nodiscard]] QString nextVersion();

    std::optional<QString> viewer = kTierMember;
    std::exception_ptr listFailure;
    bool holdList = false;
    HeldAnswers<bool> listGate;
    // Writes (updateBoard) wait here while `holdUpdates` is true; failing an answer fails the write.
    bool holdUpdates = false;
    HeldAnswers<bool> updateGate;
    std::exception_ptr updateFailure; // once
    bool holdPlacements = false;
    HeldAnswers<bool> placementGate;
    std::exception_ptr placementFailure; // once
    // Replaces the answer of the next placement (none: a malformed reply).
    std::optional<std::optional<TierPlacementResult>> placementAnswer;
    // Moves the accepted placement to this slot, as a server that clamps.
    std::optional<int> acceptAtIndex;
    bool publicBoardFails = false;
    std::exception_ptr createFailure;
    std::exception_ptr openFailure;
    Json tallies = Json{{"enabled", false}};
    // Tally reads wait here while `holdTallies` is true.
    bool holdTallies = false;
    HeldAnswers<bool> tallyGate;
    // Vote actions ("set_tier_voting true", "reveal_tier_vote a", ...) wait here while `holdVotes`
    // is true; `voteFailure` fails the next one. Opening voting also opens it in `tallies`.
    bool holdVotes = false;
    HeldAnswers<bool> voteGate;
    std::exception_ptr voteFailure; // once
    QStringList voteCalls;
    // Piece photos: each upload is answered a public address of the project's storage, numbered from
    // 1; held while `holdUploads` is true; `uploadFailures` fail the next uploads in turn.
    bool holdUploads = false;
    HeldAnswers<bool> uploadGate;
    std::vector<std::exception_ptr> uploadFailures;
    std::vector<qsizetype> uploadSizes;
    // Called as an upload is answered: what the operator does meanwhile.
    std::function<void()> duringUpload;
    // Awaited with the bytes before an upload is answered: the work a real upload does.
    std::function<QCoro::Task<void>(QByteArray)> uploadWork;
    QHash<QString, CurrentKnife> knives;
    QString slug = QStringLiteral("published-board");

    std::vector<Update> updates;
    std::vector<Placement> placements;
    std::vector<std::shared_ptr<FakeTierChannel>> channels;
    QStringList openedTokens;
    int listCalls = 0;
    int versionCalls = 0;
    int publicBoardCalls = 0;
    int tallyCalls = 0;
    int pruneCalls = 0;
    int deleteCalls = 0;
    std::vector<QStringList> knifeRequests;
    std::vector<std::pair<QString, std::vector<TierDef>>> created;

    [[nodiscard]] std::optional<QString> viewerId() const override { return viewer; }
    [[nodiscard]] QUrl backendOrigin() const override {
        return QUrl(QStringLiteral("https://project.example"));
    }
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
    QCoro::Task<void> pruneVotes(QString) override;
    QCoro::Task<QString> publish(QString boardId, bool includeRoomPicks) override;
    QCoro::Task<QString> uploadPieceImage(QByteArray bytes) override;
    QCoro::Task<QByteArray> fetchBytes(QString) override { co_return QByteArray(); }
    QCoro::Task<std::vector<VaultPickerKnife>> vaultKnives() override { co_return {}; }
    QCoro::Task<std::vector<std::pair<QString, QString>>> subVaults() override { co_return {}; }
    QCoro::Task<QHash<QString, CurrentKnife>> currentKnives(QStringList ids) override;

private:
    [[nodiscard]] TierListRow* byToken(const QString& token);
    QCoro::Task<void> voteCall(QString call);

    std::map<QString, TierListRow> m_boards;
    std::vector<QString> m_order; // listBoards' order: newest first
    int m_counter = 0;
};

// The address the fake answers for its `number`th piece photo.
[[nodiscard]] QString tierUploadUrl(int number);
// Rows of a board for tests: labels "0", "1", ... in white.
[[nodiscard]] std::vector<TierDef> tierRows(int count);
// A piece with an https photo.
[[nodiscard]] TierItem tierPiece(const QString& id, std::optional<int> tier, int order,
                                 const QString& knifeId = {});

} // namespace dadav::test
