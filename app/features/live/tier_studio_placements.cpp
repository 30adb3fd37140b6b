// SPDX-License-Identifier: GPL-3.0-or-later
// Placements: the optimistic move, its write on the chain with the version it expects, the
// server's answer, the repair after a failure, and Retry.
#include "core/async/detached.h"
#include "features/live/tier_edits.h"
#include "features/live/tier_studio_chain.h"
#include "features/live/tier_studio_controller.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace dadav {

// Shows a move at once and settles it with the server afterwards. place() changes the local board
// and queues placeNow() on the write chain, which sends the move with the board's version and
// takes over the accepted place or, on a conflict, the server's board. When the call fails or
// gives no answer, the move is kept for retrySave() and reconcilePlacement() reads the board again
// or puts the old pieces back. The controller may be gone after any await, so its pointer is
// tested before its members are touched.
QCoro::Task<void> TierStudioController::place(QString itemId, std::optional<int> tier, int index) {
    const TierListRow* b = active();
    if (!b)
        co_return;
    const QString boardId = b->id;
    const QString token = b->shareToken;
    std::vector<TierItem> before = b->items;
    mirror(boardId, [&](const TierListRow& board) {
        return board.copyWith({.items = placeItem(board.items, itemId, tier, index)});
    });
    // Named first: a lambda written inside the awaited call would be destroyed twice (GCC 12).
    auto op = [this, boardId, token, itemId, tier, index, before = std::move(before)] {
        return placeNow(boardId, token, itemId, tier, index, before);
    };
    co_await serial(std::move(op));
}

// Looks the board up by id because another one may be active by the time the move's turn comes.
// The texts are taken by value, as the coroutine must own them across its awaits. The pieces in
// before are needed only when the move fails.
QCoro::Task<void> TierStudioController::placeNow(QString boardId, QString shareToken, QString itemId,
                                                 std::optional<int> tier, int index,
                                                 std::vector<TierItem> before) {
    QPointer<TierStudioController> self(this);
    const TierListRow* b = board(boardId);
    if (!b)
        co_return;
    m_saving = true;
    notify();
    // Read now, not when the move was made: every earlier write of the chain has been applied.
    const std::optional<QString> expected =
        b->updatedAt.isEmpty() ? std::nullopt : std::optional<QString>(b->updatedAt);
    // Taken before the await, like the version: the board may be replaced meanwhile, so b is not
    // used after it.
    const int rowCount = static_cast<int>(b->tiers.size());
    const FailedPlacement move{itemId, tier, index};
    std::optional<TierPlacementResult> answer;
    // C++ allows no co_await inside a catch block, so the exception is kept and handled below,
    // where the repair can be awaited.
    std::exception_ptr failure;
    try {
        answer = co_await m_repository->placeItem(shareToken, itemId, tier, index, expected, rowCount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        logFailure(QStringLiteral("Tier placement failed"), failure);
        m_saving = false;
        // Once the session has ended, the failure is logged but neither shown nor repaired.
        if (!alive())
            co_return;
        // Set and announced before the repair, so the member sees the failure without waiting for
        // another read.
        m_failedPlacement = move;
        m_needsRetry = true;
        m_message = friendly(failure);
        notify();
        co_await reconcilePlacement(boardId, shareToken, std::move(before));
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    if (!alive())
        co_return;
    // Without a usable answer it is unknown whether the server made the move, so this takes the
    // same way as a failed call.
    if (!answer) {
        m_failedPlacement = move;
        m_needsRetry = true;
        m_message = kTierMalformedPlacement;
        notify();
        co_await reconcilePlacement(boardId, shareToken, std::move(before));
        co_return;
    }
    if (const auto* conflict = std::get_if<TierPlacementConflict>(&*answer)) {
        mirror(boardId, [&](const TierListRow& local) {
            // A conflict older than the local board is out of date and changes nothing. One of the
            // same or a newer version replaces both pieces and version.
            if (isNewerTierVersion(conflict->version, local.updatedAt))
                return local;
            return local.copyWith({.items = conflict->items, .updatedAt = conflict->version});
        });
        m_message = kTierConflict;
    } else {
        const auto& accepted = std::get<TierPlacementAccepted>(*answer);
        mirror(boardId, [&](const TierListRow& local) {
            // If the local board already has this version or a later one, its pieces stand and the
            // answer must not move them back.
            if (!isNewerTierVersion(local.updatedAt, accepted.version))
                return local;
            // Places the piece where the server put it, which need not be the index asked for.
            return local.copyWith({.items = placeItem(local.items, itemId, accepted.tier, accepted.index),
                                   .updatedAt = accepted.version});
        });
        Json payload = Json::object();
        payload["itemId"] = itemId.toStdString();
        // Null stands for the tray, as an empty tier does in place().
        payload["tier"] = accepted.tier ? Json(*accepted.tier) : Json(nullptr);
        payload["index"] = accepted.index;
        payload["version"] = accepted.version.toStdString();
        announce(boardId, kTierPlaceEvent, std::move(payload));
        // A structural write still waiting for its retry keeps its message and the retry flag; a
        // successful move does not settle it.
        if (!m_pendingExplicit)
            m_message.reset();
    }
    // Also reached after a conflict: the server has answered, so Retry must not send that move
    // again.
    m_failedPlacement.reset();
    if (!m_pendingExplicit)
        m_needsRetry = false;
    notify();
}

// A read that throws and one that finds no board are treated alike: both lead to the pieces from
// before the move.
QCoro::Task<void> TierStudioController::reconcilePlacement(QString boardId, QString shareToken,
                                                           std::vector<TierItem> before) {
    QPointer<TierStudioController> self(this);
    std::optional<TierListRow> server;
    try {
        server = co_await m_repository->publicBoard(shareToken);
    } catch (...) {
        server.reset();
    }
    if (!self || !alive())
        co_return;
    if (server && m_activeId == boardId) {
        mirror(boardId, [&](const TierListRow& local) {
            // An empty version from the server would lose the local one, which the next placement
            // sends as the version it expects.
            return local.copyWith(
                {.items = server->items,
                 .updatedAt = server->updatedAt.isEmpty() ? local.updatedAt : server->updatedAt});
        });
        co_return;
    }
    // Only the pieces go back; the version stays, since no newer one was learned.
    mirror(boardId, [&](const TierListRow& local) { return local.copyWith({.items = before}); });
}

void TierStudioController::unplace(const QString& itemId) {
    const TierListRow* b = active();
    if (!b)
        return;
    // The tray's count serves as the index after its last piece: with pieces at 0, 1 and 2, the
    // new one goes to 3.
    const int trayCount = static_cast<int>(std::count_if(
        b->items.begin(), b->items.end(), [](const TierItem& i) { return !i.tier.has_value(); }));
    runDetached(tier_chain::quietly(place(itemId, std::nullopt, trayCount)),
                QStringLiteral("Tier placement"));
}

void TierStudioController::removePiece(const QString& itemId) {
    const TierListRow* b = active();
    if (!b)
        return;
    setItems(removeItem(b->items, itemId));
}

// Picks one thing to repeat, in a fixed order: the failed move, then a structural write kept for
// this very board, then a plain save of the board. A structural write kept for another board is
// passed over.
void TierStudioController::retrySave() {
    const TierListRow* b = active();
    if (!b)
        return;
    const QString boardId = b->id;
    if (m_failedPlacement) {
        const FailedPlacement move = *m_failedPlacement;
        runDetached(tier_chain::quietly(place(move.itemId, move.tier, move.index)),
                    QStringLiteral("Tier placement"));
        return;
    }
    if (m_pendingExplicit && m_pendingExplicit->boardId == boardId) {
        const ExplicitWrite write = *m_pendingExplicit;
        runDetached(tier_chain::quietly(saveExplicit(boardId, write.items, write.tiers)),
                    QStringLiteral("Tier structural write"));
        return;
    }
    runDetached(tier_chain::quietly(save(boardId)), QStringLiteral("Tier save"));
}

} // namespace dadav
