// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/json/json.h"
#include "features/live/tier_events.h"
#include "features/live/tier_pieces.h"
#include "features/live/tier_records.h"
#include "features/live/tier_repository.h"
#include "features/live/tier_votes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace dadav {

inline const QString kTierSessionEnded = QStringLiteral("This studio session has ended.");
inline const QString kTierConflict =
    QStringLiteral("Another screen moved the board first. It has been refreshed \u2014 try that move again.");
inline const QString kTierMalformedPlacement = QStringLiteral(
    "Couldn't save: the placement reply was malformed. It's still on screen \u2014 press Retry.");

inline constexpr int kTierUploadBatch = 24;
inline constexpr qsizetype kTierUploadMaxBytes = 26214400;
inline const QString kTierUploadNoBoard = QStringLiteral("Open a board before uploading a piece.");
inline const QString kTierUploadSignIn = QStringLiteral("Sign in to upload a piece.");
inline const QString kTierUploadFull =
    QStringLiteral("A board holds 300 pieces. Remove one before uploading another.");
inline const QString kTierPicksNoBoard = QStringLiteral("Open a board before adding pieces.");
inline const QString kTierPicksPresent = QStringLiteral("Those pieces are already on this board.");
inline const QString kTierPhotoNotSaved = QStringLiteral("Could not save that photo. Try again.");

// An image file to upload as a piece: its name as the drop zone or chooser gave it, and its bytes.
struct TierUploadFile {
    QString name;
    QByteArray bytes;
};

// The whole working state of the tier studio for one signed-in member: the boards, the active one,
// the writes still on their way (one chain, in the operator's order) and the active board's channel,
// polls and tallies. Screens follow `changed` (coalesced per event-loop turn) and call the
// operations; tests drive it without a window, on a manual clock with a pinned random source.
class TierStudioController final : public QObject {
    Q_OBJECT
public:
    // A whole number from 0 to bound - 1.
    using RandomSource = std::function<int(int bound)>;

    struct Options {
        Clock* clock = &Clock::system();
        // The polls' jitter; the process's random source when empty.
        RandomSource random;
        // The origin of the maker's web site for the studio's links; AppConfig's site address when empty.
        QString siteBase;
    };

    TierStudioController(std::shared_ptr<TierRepository> repository, Options options,
                         QObject* parent = nullptr);
    explicit TierStudioController(std::shared_ptr<TierRepository> repository)
        : TierStudioController(std::move(repository), Options()) {}
    ~TierStudioController() override;

    // ---- state ----
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] std::exception_ptr loadError() const { return m_loadError; }
    [[nodiscard]] const std::vector<TierListRow>& boards() const { return m_boards; }
    [[nodiscard]] const std::optional<QString>& activeId() const { return m_activeId; }
    // The first board whose id is the active id, or null.
    [[nodiscard]] const TierListRow* active() const;
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool creating() const { return m_creating; }
    [[nodiscard]] const QString& starter() const { return m_starter; }
    [[nodiscard]] bool needsRetry() const { return m_needsRetry; }
    [[nodiscard]] bool publishing() const { return m_publishing; }
    [[nodiscard]] bool uploading() const { return m_uploading; }
    [[nodiscard]] bool includeRoomPicks() const { return m_includeRoomPicks; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] const std::optional<TierVotingState>& voting() const { return m_voting; }
    [[nodiscard]] const QString& voteBusy() const { return m_voteBusy; }
    [[nodiscard]] const std::optional<QString>& voteError() const { return m_voteError; }
    [[nodiscard]] bool hasReveals() const { return m_voting && m_voting->hasReveals(); }
    // The current state of the vault pieces on a board, once fetched.
    [[nodiscard]] const QHash<QString, CurrentKnife>* currentKnives(const QString& boardId) const;
    // Whether the channel of the active board is open.
    [[nodiscard]] bool channelOpen() const { return m_channel != nullptr; }

    // ---- boards ----
    QCoro::Task<void> load();
    void switchTo(const QString& boardId);
    QCoro::Task<void> createList(bool duplicate = false);
    QCoro::Task<void> deleteList();
    void chooseStarter(const QString& key);
    // Ends everything: timers stop, queued writes fail with kTierSessionEnded, the dirty fields are
    // written once more while the member who loaded is still signed in. Nothing notifies afterwards.
    void dispose();

    // ---- field edits (written together 700 ms after the last one) ----
    void updateTitle(const QString& title);
    void addRow();
    void updateTier(int index, std::optional<QString> label, std::optional<QString> color);
    void setShowNames(bool show);
    void setBoardStyle(const QString& style);
    void setLogo(std::optional<QString> url);

    // ---- structural edits (written at once, announced as "board") ----
    void deleteRow(int index);
    void moveRow(int from, int to);
    void applyPreset(const QString& key);
    void setStructure(std::vector<TierDef> tiers, std::vector<TierItem> items);

    // ---- publishing and links ----
    QCoro::Task<void> publishList();
    [[nodiscard]] QString rankUrl() const;
    [[nodiscard]] QString voteUrl() const;
    [[nodiscard]] QString qrUrl() const;
    [[nodiscard]] QString imageUrl() const;
    [[nodiscard]] std::optional<QString> publishedUrl() const;
    [[nodiscard]] bool hasPlacedPieces() const;

    // ---- placements ----
    QCoro::Task<void> place(QString itemId, std::optional<int> tier, int index);
    void unplace(const QString& itemId);
    void removePiece(const QString& itemId);
    void retrySave();

    // ---- room voting (the actions queue behind the board's writes) ----
    QCoro::Task<void> setVotingEnabled(bool enabled);
    // Reads the tallies now; failures and empty answers keep the last ones.
    QCoro::Task<void> refreshVotes();
    // Freezes the room's pick for the piece; does nothing unless the room is voting.
    QCoro::Task<void> revealTile(QString itemId);
    QCoro::Task<void> resetPiece(QString itemId);
    QCoro::Task<void> resetAllVotes();
    // Whether publishing and the board image include the room's revealed picks.
    void setIncludeRoomPicks(bool include);

    // ---- pieces (new ones start in the tray) ----
    // Uploads the files one after another, each written as a piece before the next is sent; the
    // outcome is told in `message`. The typed name names the piece of a batch of one.
    QCoro::Task<void> uploadPieces(std::vector<TierUploadFile> files, QString typedName);
    // Snapshots of the picks not yet on the board; a sentence for the snack bar when nothing is added.
    [[nodiscard]] std::optional<QString> addFromVault(const std::vector<VaultPickerKnife>& picks);
    QCoro::Task<void> replacePieceImage(QString itemId, QByteArray bytes);
    void renameItem(const QString& itemId, const QString& name);
    // Removes every piece that is not in a row.
    void clearTray();
    // Pieces take the current share-safe cover photos of their vault pieces.
    void refreshPhotos();
    // Pieces of available vault pieces whose cover photo has changed since, in board order.
    [[nodiscard]] std::vector<TierItem> stalePhotoItems() const;
    // Vault pieces on the board that are gone, archived or sold.
    [[nodiscard]] std::set<QString> unavailableKnifeIds() const;
    QCoro::Task<QByteArray> fetchBytes(QString address);
    QCoro::Task<std::vector<std::pair<QString, QString>>> subVaults();
    QCoro::Task<std::vector<VaultPickerKnife>> vaultKnives();

    // The plain sentence of a failure, as every part of the studio shows it.
    [[nodiscard]] static QString messageOf(const std::exception_ptr& error);

Q_SIGNALS:
    void changed();

private:
    struct ExplicitWrite {
        QString boardId;
        bool tiers = false;
        bool items = false;
        quint64 serial = 0;
    };
    struct FailedPlacement {
        QString itemId;
        std::optional<int> tier;
        int index = 0;
    };
    // A one-shot or periodic wait on the clock that a restart or cancel calls off.
    struct Timer {
        std::optional<Completer<void>> stop;
        void cancel();
        [[nodiscard]] SharedFuture<void> restart();
    };

    [[nodiscard]] bool alive() const;
    void notify();
    void mirror(const QString& boardId, const std::function<TierListRow(const TierListRow&)>& change);
    [[nodiscard]] const TierListRow* board(const QString& boardId) const;
    // Appends `op` (a callable giving a task) to the write chain; refused with kTierSessionEnded
    // without running when its turn comes after disposal or an account change.
    template <typename Op>
    auto serial(Op op) -> decltype(op());
    [[nodiscard]] int jitter(int bound) const;
    // The failure as text without any board's share or view token.
    [[nodiscard]] QString redacted(const QString& text) const;
    void logFailure(const QString& area, const std::exception_ptr& error) const;
    [[nodiscard]] QString friendly(const std::exception_ptr& error) const;

    void bind();
    QCoro::Task<void> openChannel(QString boardId, QString shareToken, quint64 generation);
    QCoro::Task<void> pollBoard(QString boardId, QString shareToken);
    void onRemote(const QString& boardId, const QString& name, const Json& payload);
    void applyEvent(const QString& boardId, const TierEvent& event);
    QCoro::Task<void> reconcile(QString boardId);
    void scheduleVotePoll(const QString& boardId, bool immediate);
    QCoro::Task<void> votePoll(QString boardId, bool immediate, SharedFuture<void> stop);
    using VoteCall = std::function<QCoro::Task<void>(QString shareToken)>;
    QCoro::Task<void> voteAction(QString label, VoteCall action);
    QCoro::Task<void> voteActionNow(QString label, VoteCall action);
    QCoro::Task<void> createNow(bool duplicate);
    QCoro::Task<void> deleteNow();

    [[nodiscard]] std::set<QString>& dirtyOf(const QString& boardId) { return m_dirty[boardId]; }
    [[nodiscard]] bool isDirty(const QString& boardId, const QString& field) const;
    // A structural write of the board is queued, in flight or failed.
    [[nodiscard]] bool structuralOutstanding(const QString& boardId) const;
    void patch(const QString& field, const std::function<TierListRow(const TierListRow&)>& change);
    QCoro::Task<bool> save(QString boardId);
    QCoro::Task<bool> saveNow(QString boardId);
    QCoro::Task<bool> saveExplicit(QString boardId, bool items, bool tiers);
    QCoro::Task<bool> saveExplicitNow(QString boardId, bool items, bool tiers);
    void applySaved(const QString& boardId, const TierSaveResult& answer);
    // A failed write shows its sentence with Retry; a successful one clears them once nothing is
    // left to resend.
    void writeFailed(const QString& area, const std::exception_ptr& error);
    void writeSucceeded();
    void announce(const QString& boardId, const QString& event, Json payload);
    void setItems(std::vector<TierItem> items);
    QCoro::Task<void> publishNow();
    [[nodiscard]] Json fieldPatch(const TierListRow& board, const std::set<QString>& names) const;

    // The summary of an upload batch, none when everything given was added.
    [[nodiscard]] static std::optional<QString> uploadSummary(int added, int batch, int given,
                                                              const QStringList& skipped);

    QCoro::Task<void> placeNow(QString boardId, QString shareToken, QString itemId, std::optional<int> tier,
                               int index, std::vector<TierItem> before);
    QCoro::Task<void> reconcilePlacement(QString boardId, QString shareToken, std::vector<TierItem> before);

    std::shared_ptr<TierRepository> m_repository;
    Clock& m_clock;
    RandomSource m_random;
    QString m_siteBase;

    bool m_loading = true;
    std::exception_ptr m_loadError;
    std::vector<TierListRow> m_boards;
    std::optional<QString> m_activeId;
    bool m_saving = false;
    bool m_creating = false;
    QString m_starter = QStringLiteral("classic");
    bool m_needsRetry = false;
    bool m_publishing = false;
    bool m_uploading = false;
    bool m_includeRoomPicks = true;
    std::optional<QString> m_message;
    std::optional<TierVotingState> m_voting;
    QString m_voteBusy;
    std::optional<QString> m_voteError;

    std::map<QString, QString> m_publishedSlugs;
    std::map<QString, QHash<QString, CurrentKnife>> m_currentKnives;
    std::set<QString> m_reconciled;
    // Dirty field names per board, so that a save queued for one board writes only its own.
    std::map<QString, std::set<QString>> m_dirty;
    std::optional<ExplicitWrite> m_pendingExplicit;
    std::map<QString, int> m_explicitQueued;
    quint64 m_explicitSerial = 0;
    std::optional<FailedPlacement> m_failedPlacement;
    std::map<QString, QString> m_versions;
    Timer m_saveTimer;
    Timer m_boardPoll;
    Timer m_votePoll;
    // The poll's read in flight, which the next poll waits for.
    SharedFuture<void> m_pollRead = SharedFuture<void>::ready();
    std::shared_ptr<TierChannel> m_channel;
    quint64 m_bindGeneration = 0;
    qint64 m_nonce = 0;
    // Shared with the running chain tasks, which may outlive the controller.
    std::shared_ptr<SerialQueue<int>> m_chain = std::make_shared<SerialQueue<int>>();
    std::optional<QString> m_ownerId;
    bool m_disposed = false;
    bool m_notifyQueued = false;
};

} // namespace dadav
