// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's board edits: field edits written together after a pause, structural edits written
// at once and announced to the other screens, publishing and the board's links.
#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "features/live/tier_edits.h"
#include "features/live/tier_studio_chain.h"
#include "features/live/tier_studio_controller.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <chrono>

namespace dadav {

namespace {

// The pause between the last field edit and its save. Each patch restarts the timer, so typing a
// title with less than 700 ms between keys ends in one write.
constexpr std::chrono::milliseconds kSaveDelay{700};

// These names mark fields in the dirty sets, and fieldPatch turns them into JSON. A new field
// needs a branch there too, or its edits are mirrored on screen but not sent.
const QString kTitleField = QStringLiteral("title");
const QString kTiersField = QStringLiteral("tiers");
const QString kConfigField = QStringLiteral("config");

} // namespace

// ---- field edits ----

void TierStudioController::patch(const QString& field,
                                 const std::function<TierListRow(const TierListRow&)>& change) {
    // Shared by the field edits below: the field is marked dirty and the local board changes at
    // once, while the write waits for the timer. With no active board nothing is marked or
    // scheduled.
    if (!m_activeId)
        return;
    const QString boardId = *m_activeId;
    // Only the name is kept. saveNow reads the value from the board when it runs, so several edits
    // to one field send just the latest state.
    dirtyOf(boardId).insert(field);
    mirror(boardId, change);
    QPointer<TierStudioController> self(this);
    // The lambda captures nothing and takes its state as parameters. Parameters are copied into
    // the coroutine frame, whereas captures would live in the temporary closure, which is gone
    // before the sleep ends.
    runDetached(
        [](QPointer<TierStudioController> owner, Clock* clock, SharedFuture<void> stop,
           QString id) -> QCoro::Task<void> {
            const bool elapsed =
                co_await clock->sleepUnless(std::chrono::duration_cast<Clock::Duration>(kSaveDelay), stop);
            // A newer edit has stopped this wait, the controller has been destroyed, or another
            // board is active. In the last case no save starts here and the names stay in m_dirty
            // under the old board's id.
            if (!elapsed || !owner || owner->m_activeId != id)
                co_return;
            runDetached(tier_chain::quietly(owner->save(id)), QStringLiteral("Tier save"));
        }(self, &m_clock, m_saveTimer.restart(), boardId),
        QStringLiteral("Tier save"));
}

void TierStudioController::updateTitle(const QString& title) {
    // Capturing by reference works because patch passes the change only to mirror and keeps it out
    // of the delayed task.
    patch(kTitleField, [&](const TierListRow& b) { return b.copyWith({.title = title}); });
}

void TierStudioController::addRow() {
    const TierListRow* b = active();
    if (!b || b->tiers.size() >= static_cast<std::size_t>(kTierMaxRows))
        return;
    patch(kTiersField, [](const TierListRow& board) {
        std::vector<TierDef> rows = board.tiers;
        // Taken before the new row is appended. With 5 rows the new one is labelled "ROW 6" and
        // takes palette entry 5 modulo the palette size, so the colours start over once the
        // palette is used up.
        const auto count = rows.size();
        rows.push_back({QStringLiteral("ROW ") + QString::number(count + 1),
                        tierRowPalette()[count % tierRowPalette().size()]});
        return board.copyWith({.tiers = std::move(rows)});
    });
}

void TierStudioController::updateTier(int index, std::optional<QString> label, std::optional<QString> color) {
    const TierListRow* b = active();
    // A bad index returns before patch, so the board is not marked dirty for an edit that changes
    // nothing.
    if (!b || index < 0 || index >= static_cast<int>(b->tiers.size()))
        return;
    patch(kTiersField, [&](const TierListRow& board) {
        std::vector<TierDef> rows = board.tiers;
        // Checked again against the board handed to the lambda, since that is the one being
        // indexed. An unset label or color leaves that part of the row as it was.
        if (index < static_cast<int>(rows.size())) {
            TierDef& row = rows[static_cast<std::size_t>(index)];
            if (label)
                row.label = *label;
            if (color)
                row.color = *color;
        }
        return board.copyWith({.tiers = std::move(rows)});
    });
}

void TierStudioController::setShowNames(bool show) {
    patch(kConfigField, [&](const TierListRow& b) {
        return b.copyWith({.config = b.config.copyWith(std::nullopt, show)});
    });
}

void TierStudioController::setBoardStyle(const QString& style) {
    patch(kConfigField, [&](const TierListRow& b) {
        return b.copyWith({.config = b.config.copyWith(std::nullopt, std::nullopt, style)});
    });
}

void TierStudioController::setLogo(std::optional<QString> url) {
    patch(kConfigField, [&](const TierListRow& b) {
        // The outer optional is always engaged, so a null url reaches copyWith as a value of its
        // own, distinct from the nullopt that setShowNames passes in the same position.
        return b.copyWith(
            {.config = b.config.copyWith(std::optional<std::optional<QString>>(std::in_place, url))});
    });
}

Json TierStudioController::fieldPatch(const TierListRow& board, const std::set<QString>& names) const {
    Json out = Json::object();
    if (names.contains(kTitleField))
        out["title"] = board.title.toStdString();
    if (names.contains(kTiersField))
        out["tiers"] = tiersToJson(board.tiers);
    if (names.contains(kConfigField))
        out["config"] = board.config.toJson();
    // Rows are never stored without their pieces while a structural write of the board is open:
    // the stored pieces would still lie in the rows before the change.
    if (names.contains(kTiersField) && structuralOutstanding(board.id))
        out["items"] = itemsToJson(board.items);
    return out;
}

// The write goes through serial, as saveExplicit and publishList do, so that writes take turns.
// Code that already runs inside the chain has to call saveNow directly.
QCoro::Task<bool> TierStudioController::save(QString boardId) {
    return serial([this, boardId] { return saveNow(boardId); });
}

QCoro::Task<bool> TierStudioController::saveNow(QString boardId) {
    QPointer<TierStudioController> self(this);
    const auto found = m_dirty.find(boardId);
    // Nothing to write counts as success, which lets publishNow go on when there are no unsaved
    // edits.
    if (found == m_dirty.end() || found->second.empty())
        co_return true;
    // The names leave m_dirty before the request is awaited. An edit made while it runs therefore
    // starts a new set and is not lost when this write succeeds.
    const std::set<QString> names = found->second;
    m_dirty.erase(found);
    const TierListRow* b = board(boardId);
    if (!b)
        co_return true;
    Json changes = fieldPatch(*b, names);
    const bool withItems = changes.contains("items");
    m_saving = true;
    notify();
    TierSaveResult answer;
    try {
        answer = co_await m_repository->updateBoard(boardId, std::move(changes), names.contains(kTiersField));
    } catch (...) {
        // The controller may have been destroyed during the await, so self is checked before any
        // member is touched. The same check follows the other awaits in this class that use
        // members afterwards.
        if (!self)
            co_return false;
        // Merged rather than assigned, because newer edits may have marked fields of this board
        // while the request was running.
        m_dirty[boardId].insert(names.begin(), names.end());
        writeFailed(QStringLiteral("Tier save failed"), std::current_exception());
        co_return false;
    }
    if (!self)
        co_return false;
    if (!alive()) {
        m_saving = false; // the answer belongs to a session that has ended
        notify();
        co_return false;
    }
    // This write carried rows and pieces together, so it also settles an unfinished structural
    // write of the same board. The reset has to come before writeSucceeded, which looks at
    // m_pendingExplicit.
    if (withItems && m_pendingExplicit && m_pendingExplicit->boardId == boardId)
        m_pendingExplicit.reset();
    applySaved(boardId, answer);
    writeSucceeded();
    co_return true;
}

void TierStudioController::writeFailed(const QString& area, const std::exception_ptr& error) {
    logFailure(area, error);
    // m_pendingExplicit is left alone here, so a failed structural write stays on record until a
    // later write covers it.
    m_needsRetry = true;
    m_message = friendly(error);
    m_saving = false;
    notify();
}

void TierStudioController::writeSucceeded() {
    // A title save that succeeds after a failed structural write must not hide that failure, so
    // the retry flag and the message stay while either record is set.
    if (!m_pendingExplicit && !m_failedPlacement) {
        m_needsRetry = false;
        m_message.reset();
    }
    m_saving = false;
    notify();
}

// ---- structural edits ----

void TierStudioController::setStructure(std::vector<TierDef> tiers, std::vector<TierItem> items) {
    const TierListRow* b = active();
    if (!b)
        return;
    const QString boardId = b->id;
    // The board changes locally before the write is queued, because saveExplicitNow takes rows and
    // pieces from the board and not from these arguments.
    mirror(boardId,
           [&](const TierListRow& board) { return board.copyWith({.tiers = tiers, .items = items}); });
    runDetached(tier_chain::quietly(saveExplicit(boardId, true, true)),
                QStringLiteral("Tier structural write"));
}

void TierStudioController::setItems(std::vector<TierItem> items) {
    const TierListRow* b = active();
    if (!b)
        return;
    const QString boardId = b->id;
    mirror(boardId, [&](const TierListRow& board) { return board.copyWith({.items = items}); });
    // Only the pieces are sent. Row edits still waiting in m_dirty are not touched and go out with
    // their own save.
    runDetached(tier_chain::quietly(saveExplicit(boardId, true, false)),
                QStringLiteral("Tier structural write"));
}

void TierStudioController::deleteRow(int index) {
    const TierListRow* b = active();
    if (!b)
        return;
    // Removing a row changes both the row list and the pieces' places in it, so both results go
    // through setStructure into one request.
    TierStructure next = removeTier(b->tiers, b->items, index);
    setStructure(std::move(next.tiers), std::move(next.items));
}

void TierStudioController::moveRow(int from, int to) {
    const TierListRow* b = active();
    if (!b)
        return;
    TierStructure next = moveTier(b->tiers, b->items, from, to);
    setStructure(std::move(next.tiers), std::move(next.items));
}

void TierStudioController::applyPreset(const QString& key) {
    const TierListRow* b = active();
    const TierPreset* preset = tierPreset(key);
    if (!b || !preset)
        return;
    // The pieces are turned into JSON because sanitizeItems takes that form. It is given the
    // preset's row count, not the current board's, since the pieces must fit the rows about to be
    // set.
    std::vector<TierItem> cleaned =
        sanitizeItems(itemsToJson(b->items), static_cast<int>(preset->tiers.size()));
    setStructure(preset->tiers, std::move(cleaned));
}

QCoro::Task<bool> TierStudioController::saveExplicit(QString boardId, bool items, bool tiers) {
    // Counted when the edit is made, not when its turn in the chain comes, so a waiting write is
    // already on record. saveExplicitNow takes it off again.
    ++m_explicitQueued[boardId];
    return serial([this, boardId, items, tiers] { return saveExplicitNow(boardId, items, tiers); });
}

QCoro::Task<bool> TierStudioController::saveExplicitNow(QString boardId, bool items, bool tiers) {
    QPointer<TierStudioController> self(this);
    // This write is no longer waiting. With two queued, the count goes from 2 to 1 on the first
    // run, and the second brings it to 0 and removes the entry.
    if (auto queued = m_explicitQueued.find(boardId);
        queued != m_explicitQueued.end() && --queued->second <= 0)
        m_explicitQueued.erase(queued);
    // The board is read when the write's turn comes, so edits mirrored while it waited are
    // included.
    const TierListRow* b = board(boardId);
    if (!b)
        co_return false;
    Json changes = Json::object();
    if (tiers)
        changes["tiers"] = tiersToJson(b->tiers);
    if (items)
        changes["items"] = itemsToJson(b->items);
    if (tiers) {
        // The rows sent here already contain any pending label or colour edits, so their dirty
        // mark is dropped. If that empties the set, the delayed save finds nothing to do.
        if (auto dirty = m_dirty.find(boardId); dirty != m_dirty.end())
            dirty->second.erase(kTiersField);
    }
    // The number identifies this write, so that its answer clears only its own record in
    // m_pendingExplicit.
    const quint64 serialNumber = ++m_explicitSerial;
    m_pendingExplicit = ExplicitWrite{boardId, tiers, items, serialNumber};
    m_saving = true;
    notify();
    TierSaveResult answer;
    try {
        answer = co_await m_repository->updateBoard(boardId, std::move(changes), true);
    } catch (...) {
        if (!self)
            co_return false;
        writeFailed(QStringLiteral("Tier structural write failed"), std::current_exception());
        co_return false;
    }
    if (!self)
        co_return false;
    if (!alive()) {
        m_saving = false; // the answer belongs to a session that has ended
        notify();
        co_return false;
    }
    if (m_pendingExplicit && m_pendingExplicit->serial == serialNumber)
        m_pendingExplicit.reset();
    applySaved(boardId, answer);
    // The pieces are already stored, so pruning runs detached and its failure is ignored. The task
    // holds its own shared pointer to the repository and does not need the controller to stay
    // alive.
    if (items && m_activeId == boardId) {
        if (const TierListRow* now = board(boardId))
            runDetached(
                [](std::shared_ptr<TierRepository> repository, QString token) -> QCoro::Task<void> {
                    try {
                        co_await repository->pruneVotes(std::move(token));
                    } catch (...) {
                    }
                }(m_repository, now->shareToken),
                QStringLiteral("Tier vote pruning"));
    }
    writeSucceeded();
    co_return true;
}

void TierStudioController::applySaved(const QString& boardId, const TierSaveResult& answer) {
    // An answer with both rows and pieces is applied here as a board event and then announced in
    // the same form. With either one absent, only the version time is updated.
    if (answer.tiers && answer.items) {
        m_versions[boardId] = answer.updatedAt;
        const TierBoardEvent event{answer.updatedAt, 0, *answer.tiers, *answer.items};
        applyEvent(boardId, event);
        announce(boardId, kTierBoardEvent, event.toJson());
        return;
    }
    mirror(boardId, [&](const TierListRow& b) {
        // The time only moves forward: an answer that is not newer than the board leaves it
        // unchanged.
        return isNewerTierVersion(b.updatedAt, answer.updatedAt) ? b.copyWith({.updatedAt = answer.updatedAt})
                                                                 : b;
    });
}

void TierStudioController::announce(const QString& boardId, const QString& event, Json payload) {
    if (m_activeId != boardId || !m_channel)
        return;
    // Incremented before use, so each announcement from this controller carries a different
    // number, even when an earlier send failed.
    payload["nonce"] = ++m_nonce;
    try {
        m_channel->send(event, payload);
    } catch (...) {
        // Other screens catch up through their poll.
    }
}

// ---- publishing and links ----

QCoro::Task<void> TierStudioController::publishList() {
    // publishNow turns failures of the publish call into a message itself. Only a StateError that
    // escapes the chain is dropped here; other exceptions still reach the caller.
    try {
        auto op = [this] { return publishNow(); };
        co_await serial(std::move(op));
    } catch (const StateError&) {
    }
}

QCoro::Task<void> TierStudioController::publishNow() {
    const TierListRow* b = active();
    if (!b)
        co_return;
    const QString boardId = b->id;
    QPointer<TierStudioController> self(this);
    // Every later return with the controller still alive must clear this flag, or the studio would
    // go on showing a publish in progress.
    m_publishing = true;
    notify();
    // This task already holds the chain, so the save runs here rather than behind it.
    const bool saved = co_await saveNow(boardId);
    if (!self)
        co_return;
    // Publishing stops when pending edits could not be written, because the stored board would
    // lack them. After a failed write, writeFailed has already set the message.
    if (!saved) {
        m_publishing = false;
        notify();
        co_return;
    }
    try {
        const QString slug = co_await m_repository->publish(boardId, m_includeRoomPicks);
        if (!self)
            co_return;
        // If the session ended during the request, the slug is dropped, but the flag below is
        // still cleared.
        if (alive()) {
            m_publishedSlugs[boardId] = slug;
            m_message.reset();
        }
    } catch (const ApiException& e) {
        if (!self)
            co_return;
        logFailure(QStringLiteral("Tier publish failed"), std::current_exception());
        // The API's own message is shown after redaction; other failures get a fixed sentence and
        // their detail goes only to the log.
        m_message = redacted(e.message());
    } catch (...) {
        if (!self)
            co_return;
        logFailure(QStringLiteral("Tier publish failed"), std::current_exception());
        m_message = kTierPublishFailed;
    }
    m_publishing = false;
    notify();
}

QString TierStudioController::rankUrl() const {
    const TierListRow* b = active();
    // This link and imageUrl carry shareToken, while voteUrl and qrUrl carry viewToken, so the two
    // must not be swapped. Without an active board the result is an empty string.
    return b ? m_siteBase + QStringLiteral("/rank/") + b->shareToken : QString();
}

QString TierStudioController::voteUrl() const {
    const TierListRow* b = active();
    return b ? m_siteBase + QStringLiteral("/vote/") + b->viewToken : QString();
}

QString TierStudioController::qrUrl() const {
    const TierListRow* b = active();
    return b ? m_siteBase + QStringLiteral("/api/tiers/qr/") + b->viewToken : QString();
}

QString TierStudioController::imageUrl() const {
    const TierListRow* b = active();
    if (!b)
        return {};
    QString url = m_siteBase + QStringLiteral("/api/tiers/") + b->shareToken + QStringLiteral("/image");
    // Room picks are requested only when there are reveals and the option is on. publishNow passes
    // the same option to the repository.
    if (hasReveals() && m_includeRoomPicks)
        url += QStringLiteral("?room=1");
    return url;
}

std::optional<QString> TierStudioController::publishedUrl() const {
    const TierListRow* b = active();
    if (!b)
        return std::nullopt;
    const auto slug = m_publishedSlugs.find(b->id);
    // Null means no slug is held for the active board, which callers can tell apart from a link.
    if (slug == m_publishedSlugs.end())
        return std::nullopt;
    return m_siteBase + QStringLiteral("/t/") + slug->second;
}

bool TierStudioController::hasPlacedPieces() const {
    const TierListRow* b = active();
    // A piece with a tier lies in a row; one without lies in the tray. No board and an empty board
    // both give false.
    return b && std::any_of(b->items.begin(), b->items.end(),
                            [](const TierItem& i) { return i.tier.has_value(); });
}

} // namespace dadav
