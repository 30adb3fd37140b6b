// SPDX-License-Identifier: GPL-3.0-or-later
// Room voting in the studio: the poll that keeps the active board's tallies fresh, and the vote
// actions, which queue behind the board's writes on the chain.
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "features/live/tier_studio_chain.h"
#include "features/live/tier_studio_controller.h"

#include <QPointer>

#include <chrono>

namespace dadav {

namespace {

// Keeps the active board's tallies fresh and runs the vote actions. votePoll() waits, reads
// through refreshVotes() and starts over until it is stopped, the board changes or the session
// ends. The actions go through voteAction(), which queues them on the same chain as the board's
// writes; voteActionNow() then makes the call and reads the tallies at once. Both ways share
// m_voting, which also sets the poll's pace and decides whether a reveal is allowed.
constexpr int kVotePollOpenMs = 850;
constexpr int kVotePollClosedMs = 4000;
// Added on top of the pace, never taken off: a closed room with a draw of 120 is read after 4120
// ms.
constexpr int kVotePollJitterMs = 300;

Clock::Duration votePollDelay(int ms) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::milliseconds(ms));
}

} // namespace

// The restart supplies the stop signal that belongs to this poll alone.
void TierStudioController::scheduleVotePoll(const QString& boardId, bool immediate) {
    runDetached(votePoll(boardId, immediate, m_votePoll.restart()), QStringLiteral("Tier vote poll"));
}

QCoro::Task<void> TierStudioController::votePoll(QString boardId, bool immediate, SharedFuture<void> stop) {
    QPointer<TierStudioController> self(this);
    Clock* clock = &m_clock;
    bool first = immediate;
    while (self) {
        int delay = 0;
        // The pace is chosen before the wait, so a room opened during a closed wait of 4120 ms
        // still sees it out; only the next one is 850 ms plus jitter. A poll started as immediate
        // waits 0 ms the first time.
        if (!first)
            delay = (m_voting && m_voting->enabled ? kVotePollOpenMs : kVotePollClosedMs) +
                    jitter(kVotePollJitterMs);
        first = false;
        const bool elapsed = co_await clock->sleepUnless(votePollDelay(delay), stop);
        if (!elapsed || !self)
            co_return;
        // The read of the board bound before may still be on its way: the poll never has two.
        const SharedFuture<void> previous = m_pollRead;
        co_await previous;
        // The stop may have come while the earlier read was awaited, so it is tested again before
        // a new one starts.
        if (!self || stop.isReady())
            co_return;
        // Kept in the member so that a poll started later can wait for this read. The local copy
        // below keeps the future alive during the await.
        m_pollRead = share(refreshVotes());
        const SharedFuture<void> read = m_pollRead;
        co_await read;
        if (!self || !alive() || m_activeId != boardId || stop.isReady())
            co_return;
    }
}

QCoro::Task<void> TierStudioController::refreshVotes() {
    const TierListRow* b = active();
    if (!b)
        co_return;
    const QString boardId = b->id;
    // The board's id alone cannot tell a rebind to the same board, so the generation is remembered
    // as well.
    const quint64 generation = m_bindGeneration;
    QStringList ids;
    for (const TierItem& item : b->items)
        ids << item.id;
    QPointer<TierStudioController> self(this);
    try {
        std::optional<TierVotingState> state =
            co_await m_repository->voteTallies(b->shareToken, ids, static_cast<int>(b->tiers.size()));
        // A rebind in between (even back to this board) cleared the tallies; this answer is older.
        if (!self || !alive() || m_activeId != boardId || m_bindGeneration != generation || !state)
            co_return;
        m_voting = std::move(state);
        notify();
    } catch (...) {
        // The last tallies stay.
    }
}

// ---- vote actions ----

QCoro::Task<void> TierStudioController::voteAction(QString label, VoteCall action) {
    // Without a board nothing is queued. voteActionNow() tests again, because the board may go
    // while the action waits its turn.
    if (!active())
        co_return;
    try {
        auto op = [this, label = std::move(label), action = std::move(action)] {
            return voteActionNow(label, action);
        };
        co_await serial(std::move(op));
    } catch (const StateError&) {
        // The studio closed before the action's turn: nothing to show.
    }
}

QCoro::Task<void> TierStudioController::voteActionNow(QString label, VoteCall action) {
    const TierListRow* b = active();
    if (!b)
        co_return;
    // Read when the action's turn comes, so it is sent to the board active then.
    const QString token = b->shareToken;
    QPointer<TierStudioController> self(this);
    // Set together with clearing the last error, so a running action never stands beside an
    // earlier one's message.
    m_voteBusy = label;
    m_voteError.reset();
    notify();
    try {
        // The tallies are read only if the action succeeded. refreshVotes() swallows its own
        // failures, so an error shown below comes from the action.
        co_await action(token);
        if (self && alive())
            co_await refreshVotes();
    } catch (...) {
        if (!self)
            co_return;
        logFailure(QStringLiteral("Tier vote action failed"), std::current_exception());
        if (alive())
            m_voteError = redacted(messageOf(std::current_exception()));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, even when the session has ended, so the busy label
    // cannot stick.
    m_voteBusy.clear();
    notify();
}

QCoro::Task<void> TierStudioController::setVotingEnabled(bool enabled) {
    // The call holds the repository itself and not the controller, so it does not depend on the
    // controller's lifetime.
    std::shared_ptr<TierRepository> repository = m_repository;
    VoteCall call = [repository, enabled](QString token) { return repository->setVoting(token, enabled); };
    co_await voteAction(QStringLiteral("toggle"), std::move(call));
}

QCoro::Task<void> TierStudioController::revealTile(QString itemId) {
    // The room's pick exists only while the room is voting.
    if (!m_voting || !m_voting->enabled)
        co_return;
    std::shared_ptr<TierRepository> repository = m_repository;
    VoteCall call = [repository, itemId](QString token) { return repository->reveal(token, itemId); };
    co_await voteAction(QStringLiteral("reveal"), std::move(call));
}

// Unlike a reveal, a reset does not ask for an open room.
QCoro::Task<void> TierStudioController::resetPiece(QString itemId) {
    std::shared_ptr<TierRepository> repository = m_repository;
    VoteCall call = [repository, itemId](QString token) { return repository->resetPiece(token, itemId); };
    co_await voteAction(QStringLiteral("reset"), std::move(call));
}

QCoro::Task<void> TierStudioController::resetAllVotes() {
    std::shared_ptr<TierRepository> repository = m_repository;
    VoteCall call = [repository](QString token) { return repository->resetAllVotes(token); };
    co_await voteAction(QStringLiteral("reset-all"), std::move(call));
}

// Changes only the studio's own state; nothing is sent to the repository.
void TierStudioController::setIncludeRoomPicks(bool include) {
    m_includeRoomPicks = include;
    notify();
}

} // namespace dadav
