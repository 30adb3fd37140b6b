// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's state, its life cycle, the binding of the active board (channel, polls,
// reconciliation) and the merge of other screens' changes; edits and placements live beside it.
#include "features/live/tier_studio_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/backend/backend_errors.h"
#include "core/config/app_config.h"
#include "core/errors/ui_error_log.h"
#include "features/live/tier_edits.h"
#include "features/live/tier_studio_chain.h"

#include <nlohmann/json.hpp>

#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>

#include <chrono>

namespace dadav {

namespace {

// The poll period is this base plus a jitter of 0 to 9999 ms, so it falls between 15000 and 24999
// ms. bind() draws it once per binding, not once per tick.
constexpr int kBoardPollMs = 15000;
constexpr int kBoardPollJitterMs = 10000;

Clock::Duration millis(int ms) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::milliseconds(ms));
}

// Ticks every `period` until `stop` settles or the controller is gone.
QCoro::Task<void> runPeriodic(QPointer<TierStudioController> owner, Clock* clock, Clock::Duration period,
                              SharedFuture<void> stop, std::function<void()> tick) {
    while (owner) {
        // sleepUnless() gives false when `stop` settled first. The owner is tested again because
        // it may have been destroyed during the sleep, and `tick` and `clock` are used only after
        // such a test.
        const bool elapsed = co_await clock->sleepUnless(period, stop);
        if (!elapsed || !owner)
            co_return;
        tick();
    }
}

} // namespace

void TierStudioController::Timer::cancel() {
    // Completing the future wakes the loop that waits on it, which then ends. Dropping the
    // completer afterwards makes a second cancel() do nothing.
    if (stop)
        stop->complete();
    stop.reset();
}

SharedFuture<void> TierStudioController::Timer::restart() {
    // The earlier wait is called off before a new future is handed out, so one Timer never has two
    // live waits.
    cancel();
    stop.emplace();
    return stop->future();
}

TierStudioController::TierStudioController(std::shared_ptr<TierRepository> repository, Options options,
                                           QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_clock(*options.clock)
    , m_random(std::move(options.random))
    , m_siteBase(options.siteBase.isEmpty() ? AppConfig::current().siteUrl : options.siteBase) {
    // A loop rather than a single chop, so that a base ending in several slashes loses all of
    // them.
    while (m_siteBase.endsWith(u'/'))
        m_siteBase.chop(1);
    if (!m_random)
        m_random = [](int bound) { return static_cast<int>(QRandomGenerator::global()->bounded(bound)); };
}

TierStudioController::~TierStudioController() {
    // Running dispose() here, while the members still exist, lets unsaved fields go out even when
    // the owner never called it. After an explicit dispose() it returns at once.
    dispose();
}

// The pointer leads into m_boards and dangles once that vector is replaced, grows or shrinks. Copy
// what is needed from the row before a co_await.
const TierListRow* TierStudioController::active() const {
    return m_activeId ? board(*m_activeId) : nullptr;
}

const TierListRow* TierStudioController::board(const QString& boardId) const {
    for (const TierListRow& b : m_boards) {
        if (b.id == boardId)
            return &b;
    }
    return nullptr;
}

// Null means that nothing has been fetched for the board, while an empty hash means that
// reconcile() found no vault pieces on it.
const QHash<QString, CurrentKnife>* TierStudioController::currentKnives(const QString& boardId) const {
    const auto it = m_currentKnives.find(boardId);
    return it == m_currentKnives.end() ? nullptr : &it->second;
}

bool TierStudioController::alive() const {
    // Compares the present viewer with the one load() recorded, so an account change ends the
    // session even if nobody has called dispose().
    return !m_disposed && m_repository->viewerId() == m_ownerId;
}

void TierStudioController::notify() {
    if (m_disposed || m_notifyQueued)
        return;
    // Further calls before the queued one runs are folded into it. With `this` as the context
    // object, Qt drops the queued call if the controller is destroyed first.
    m_notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal goes out, so that a slot which changes the state again can
            // queue another notification.
            m_notifyQueued = false;
            if (!m_disposed)
                Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// Screens are notified even when `change` returns the row as it was.
void TierStudioController::mirror(const QString& boardId,
                                  const std::function<TierListRow(const TierListRow&)>& change) {
    for (TierListRow& b : m_boards) {
        if (b.id == boardId)
            b = change(b);
    }
    notify();
}

int TierStudioController::jitter(int bound) const {
    // Keeps an injected source within range: for a bound of 10000, a returned 10000 becomes 9999.
    // The bound must be at least 1, since std::clamp needs its lower limit not to exceed the
    // upper.
    return std::clamp(m_random(bound), 0, bound - 1);
}

QString TierStudioController::redacted(const QString& text) const {
    QString out = text;
    for (const TierListRow& b : m_boards) {
        for (const QString* token : {&b.shareToken, &b.viewToken}) {
            // Replacing an empty string in a QString would insert the placeholder between all the
            // characters, so empty tokens are skipped.
            if (!token->isEmpty())
                out.replace(*token, QStringLiteral("<token>"));
        }
    }
    return out;
}

void TierStudioController::logFailure(const QString& area, const std::exception_ptr& error) const {
    logUiError(area, redacted(describeUiError(error)));
}

QString TierStudioController::friendly(const std::exception_ptr& error) const {
    // Tokens are removed before the text is turned into a sentence, because the result is meant
    // for the screen.
    return friendlySaveError(redacted(messageOf(error)));
}

QString TierStudioController::messageOf(const std::exception_ptr& error) {
    if (!error)
        return QStringLiteral("Unknown error");
    try {
        // Rethrowing is the way to reach the type behind an exception_ptr. The specific handlers
        // must stay above std::exception, which would otherwise take the types derived from it.
        std::rethrow_exception(error);
    } catch (const PostgrestException& e) {
        return e.message();
    } catch (const BackendServiceException& e) {
        return e.message();
    } catch (const RealtimeException& e) {
        return e.message();
    } catch (const ApiException& e) {
        return e.message();
    } catch (const TierVoteException&) {
        return kTierVoteStale;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// ---- loading ----

QCoro::Task<void> TierStudioController::load() {
    QPointer<TierStudioController> self(this);
    // Sets the member whom alive() compares against from here on, and whose unsaved fields
    // dispose() may write.
    m_ownerId = m_repository->viewerId();
    m_loading = true;
    m_loadError = nullptr;
    notify();
    std::vector<TierListRow> boards;
    std::exception_ptr failure;
    try {
        boards = co_await m_repository->listBoards();
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` has to be tested first, as m_disposed may only be read while the controller exists.
    if (!self || m_disposed)
        co_return;
    // Only a successful read replaces the boards and the state kept about them. After a failure
    // the former boards, active id and unsaved fields stay, with m_loadError set beside them.
    if (!failure) {
        m_boards = std::move(boards);
        m_versions.clear();
        for (const TierListRow& b : m_boards)
            m_versions[b.id] = b.updatedAt;
        // Emptying this set lets reconcile() fetch the vault pieces again for boards it has
        // already handled.
        m_reconciled.clear();
        m_currentKnives.clear();
        m_publishedSlugs.clear();
        m_dirty.clear();
        m_pendingExplicit.reset();
        m_failedPlacement.reset();
        m_needsRetry = false;
        m_message.reset();
        m_activeId = m_boards.empty() ? std::nullopt : std::optional<QString>(m_boards.front().id);
    } else {
        logFailure(QStringLiteral("Tier lists load failed"), failure);
        m_loadError = failure;
    }
    m_loading = false;
    bind();
    notify();
}

// ---- binding ----

void TierStudioController::bind() {
    // Marks channel openings still in flight as outdated. If board A opens under generation 1 and
    // a switch to B raises the counter to 2, openChannel() closes A's channel on arrival instead
    // of storing it.
    ++m_bindGeneration;
    if (m_channel) {
        try {
            m_channel->close();
        } catch (...) {
        }
        m_channel.reset();
    }
    // The polls stop before the early return below, so a studio left without an active board has
    // none running.
    m_boardPoll.cancel();
    m_votePoll.cancel();
    m_voting.reset();
    m_voteError.reset();
    const TierListRow* b = active();
    if (!b || m_disposed)
        return;
    // Copies, because the tasks started below outlive this call and the row may move or vanish
    // meanwhile.
    const QString boardId = b->id;
    const QString token = b->shareToken;
    runDetached(openChannel(boardId, token, m_bindGeneration), QStringLiteral("Tier channel open"));

    const Clock::Duration period = millis(kBoardPollMs + jitter(kBoardPollJitterMs));
    QPointer<TierStudioController> self(this);
    runDetached(runPeriodic(self, &m_clock, period, m_boardPoll.restart(),
                            [self, boardId, token] {
                                // The tick starts the read without waiting for it, so a slow
                                // answer does not hold up the loop.
                                if (self)
                                    runDetached(self->pollBoard(boardId, token),
                                                QStringLiteral("Tier board poll"));
                            }),
                QStringLiteral("Tier board poll"));
    scheduleVotePoll(boardId, true);
    runDetached(reconcile(boardId), QStringLiteral("Tier reconciliation"));
}

QCoro::Task<void> TierStudioController::openChannel(QString boardId, QString shareToken, quint64 generation) {
    QPointer<TierStudioController> self(this);
    TierEventHandler handler = [self, boardId](const QString& name, const Json& payload) {
        if (self)
            self->onRemote(boardId, name, payload);
    };
    std::shared_ptr<TierChannel> channel;
    try {
        channel = co_await m_repository->openChannel(shareToken, std::move(handler));
    } catch (...) {
        // m_channel stays null and nothing here tries again before the next bind(); until then the
        // board poll still brings in changes.
        if (self)
            self->logFailure(QStringLiteral("Tier channel open failed"), std::current_exception());
        co_return;
    }
    // The wait may have outlasted the controller, the session or the binding. A channel nobody
    // will store is closed here, since bind() and dispose() only close the one in m_channel.
    if (!self || m_disposed || generation != m_bindGeneration) {
        try {
            channel->close();
        } catch (...) {
        }
        co_return;
    }
    m_channel = std::move(channel);
}

QCoro::Task<void> TierStudioController::pollBoard(QString boardId, QString shareToken) {
    QPointer<TierStudioController> self(this);
    try {
        // The version is read first, and the full board only when that version is newer than the
        // one on record. A board without a record compares as an empty version.
        const std::optional<QString> version = co_await m_repository->publicVersion(shareToken);
        if (!self || !alive() || !version)
            co_return;
        const auto known = m_versions.find(boardId);
        if (!isNewerTierVersion(known == m_versions.end() ? QString() : known->second, *version))
            co_return;
        // Edits that still have to reach the server must not be undone by the server's older rows.
        if (m_pendingExplicit || m_failedPlacement || isDirty(boardId, QStringLiteral("tiers")) ||
            structuralOutstanding(boardId))
            co_return;
        const std::optional<TierListRow> server = co_await m_repository->publicBoard(shareToken);
        if (!self || !alive() || !server || server->updatedAt.isEmpty())
            co_return;
        m_versions[boardId] = server->updatedAt;
        // Looked up after the last wait, so that a title or setting edited during the read still
        // counts as dirty.
        const bool titleDirty = isDirty(boardId, QStringLiteral("title"));
        const bool configDirty = isDirty(boardId, QStringLiteral("config"));
        mirror(boardId, [&](const TierListRow& local) {
            // An event or save may have moved the local row on during the read. If the server's
            // answer carries version 5 and the row is already at 6, the row stays; at equal
            // versions the server's rows are taken.
            if (isNewerTierVersion(server->updatedAt, local.updatedAt))
                return local;
            // Rows and pieces come from the server, but a dirty title or config keeps its local
            // value, which has yet to be saved. With only the title dirty, the server's config is
            // still taken.
            return local.copyWith({.title = titleDirty ? local.title : server->title,
                                   .tiers = server->tiers,
                                   .items = server->items,
                                   .config = configDirty ? local.config : server->config,
                                   .updatedAt = server->updatedAt});
        });
    } catch (...) {
        // The next tick tries again.
    }
}

void TierStudioController::onRemote(const QString& boardId, const QString& name, const Json& payload) {
    const std::optional<TierEvent> event = asTierEvent(name, payload);
    // Messages that do not parse as a tier event, or that arrive after the session has ended,
    // change nothing.
    if (!event || !alive())
        return;
    applyEvent(boardId, *event);
}

void TierStudioController::applyEvent(const QString& boardId, const TierEvent& event) {
    mirror(boardId, [&](const TierListRow& local) {
        TierEventResult next = applyTierEvent(local.tiers, local.items, local.updatedAt, event);
        // An unchanged version means the event was not applied, so the row stays whole. An applied
        // one moves the row's updatedAt but not m_versions, so the next poll may still read the
        // full board.
        if (next.version == local.updatedAt)
            return local;
        return local.copyWith({.tiers = std::move(next.tiers),
                               .items = std::move(next.items),
                               .updatedAt = std::move(next.version)});
    });
}

QCoro::Task<void> TierStudioController::reconcile(QString boardId) {
    if (m_reconciled.contains(boardId))
        co_return;
    // Marked before the wait, so that a second bind() of the same board starts no second fetch.
    // The mark also stays after a failure, and only a successful load() clears it.
    m_reconciled.insert(boardId);
    const TierListRow* b = board(boardId);
    if (!b)
        co_return;
    QStringList ids;
    for (const TierItem& item : b->items) {
        if (!item.knifeId.isEmpty() && !ids.contains(item.knifeId))
            ids << item.knifeId;
    }
    if (ids.isEmpty()) {
        // The empty entry tells currentKnives() callers that the answer is known, not outstanding.
        m_currentKnives[boardId] = {};
        notify();
        co_return;
    }
    QPointer<TierStudioController> self(this);
    try {
        const QHash<QString, CurrentKnife> fetched = co_await m_repository->currentKnives(ids);
        if (!self || !alive())
            co_return;
        // Fetched entries are merged in: the same ids are overwritten and others already known are
        // kept.
        QHash<QString, CurrentKnife>& known = m_currentKnives[boardId];
        for (auto it = fetched.begin(); it != fetched.end(); ++it)
            known.insert(it.key(), it.value());
        notify();
    } catch (...) {
        if (self)
            self->logFailure(QStringLiteral("Tier reconciliation failed"), std::current_exception());
    }
}

// ---- switching, creating, deleting ----

void TierStudioController::switchTo(const QString& boardId) {
    // The delayed save is called off and the unsaved fields of the board being left are queued at
    // once. The save carries that board's id, so the change of m_activeId below does not redirect
    // it.
    m_saveTimer.cancel();
    if (m_activeId && !m_dirty[*m_activeId].empty())
        runDetached(tier_chain::quietly(save(*m_activeId)), QStringLiteral("Tier save"));
    // Retry state and message belong to the board being left and must not show on the next one.
    m_pendingExplicit.reset();
    m_failedPlacement.reset();
    m_needsRetry = false;
    m_message.reset();
    m_activeId = boardId;
    // bind() works on active(), so m_activeId has to be set first. An id that matches no board
    // leaves the studio with no channel or polls.
    bind();
    notify();
}

QCoro::Task<void> TierStudioController::createList(bool duplicate) {
    // A second request is ignored while one is under way. The flag falls again below after success
    // and failure alike.
    if (m_creating || !alive())
        co_return;
    QPointer<TierStudioController> self(this);
    m_creating = true;
    notify();
    try {
        auto op = [this, duplicate] { return createNow(duplicate); };
        co_await serial(std::move(op));
    } catch (...) {
        if (self) {
            logFailure(QStringLiteral("Tier board create failed"), std::current_exception());
            m_message = QStringLiteral("Couldn't create that board: ") +
                        redacted(messageOf(std::current_exception()));
        }
    }
    if (!self)
        co_return;
    m_creating = false;
    notify();
}

QCoro::Task<void> TierStudioController::createNow(bool duplicate) {
    QPointer<TierStudioController> self(this);
    // Chosen when the operation's turn in the chain comes, so a duplicate copies the board active
    // then, with the edits made up to that point.
    const TierListRow* source = duplicate ? active() : nullptr;
    const TierPreset* preset = tierPreset(m_starter);
    if (!preset)
        preset = tierPreset(QStringLiteral("classic"));
    QString title;
    std::vector<TierDef> tiers;
    std::vector<TierItem> items;
    TierListConfig config;
    if (source) {
        title = clip(source->title + QStringLiteral(" copy"), kTierTitleLength);
        tiers = source->tiers;
        items = source->items;
        config = source->config;
    } else {
        title = preset->name + QStringLiteral(" tier list");
        tiers = preset->tiers;
    }
    const TierListRow made = co_await m_repository->createBoard(title, tiers, items, config);
    if (!self || !alive())
        co_return;
    // The row must be in m_boards before switchTo(), whose bind() looks it up there. The insertion
    // invalidates `source`, which is no longer used by then.
    m_versions[made.id] = made.updatedAt;
    m_boards.insert(m_boards.begin(), made);
    switchTo(made.id);
}

QCoro::Task<void> TierStudioController::deleteList() {
    try {
        auto op = [this] { return deleteNow(); };
        // deleteNow() reports a failed deletion itself, so the StateError swallowed here is the
        // chain's refusal after the session has ended.
        co_await serial(std::move(op));
    } catch (const StateError&) {
    }
}

QCoro::Task<void> TierStudioController::deleteNow() {
    const TierListRow* b = active();
    if (!b)
        co_return;
    const QString boardId = b->id;
    QPointer<TierStudioController> self(this);
    try {
        co_await m_repository->deleteBoard(boardId);
    } catch (...) {
        // The board is removed only after the server has confirmed, so a failure leaves it in
        // place with a message.
        if (!self)
            co_return;
        logFailure(QStringLiteral("Tier board delete failed"), std::current_exception());
        m_message =
            QStringLiteral("Couldn't delete that board: ") + redacted(messageOf(std::current_exception()));
        notify();
        co_return;
    }
    if (!self || !alive())
        co_return;
    // A delayed save or leftover dirty names would otherwise aim at a board that no longer exists.
    m_saveTimer.cancel();
    m_dirty.erase(boardId);
    m_pendingExplicit.reset();
    m_failedPlacement.reset();
    m_needsRetry = false;
    m_message.reset();
    std::erase_if(m_boards, [&](const TierListRow& row) { return row.id == boardId; });
    // The first remaining board becomes active, or none when the last one was deleted; bind()
    // handles both.
    m_activeId = m_boards.empty() ? std::nullopt : std::optional<QString>(m_boards.front().id);
    bind();
    notify();
}

void TierStudioController::chooseStarter(const QString& key) {
    // Unknown keys are refused, so m_starter keeps naming a preset that exists. It is also fixed
    // during a creation, because createNow() reads it only when its turn comes.
    if (m_creating || !tierPreset(key))
        return;
    m_starter = key;
    notify();
}

// ---- disposing ----

namespace {

// The last write of a closing studio: nobody waits for it, and it must not touch the controller.
QCoro::Task<void> writeOnce(std::shared_ptr<TierRepository> repository, QString boardId, Json patch) {
    // The parameters are held by value in the coroutine, so the repository and the patch live
    // until the write ends, even if the controller is destroyed.
    try {
        (void)co_await repository->updateBoard(std::move(boardId), std::move(patch), false);
    } catch (...) {
    }
}

} // namespace

void TierStudioController::dispose() {
    if (m_disposed)
        return;
    // Set before anything else: from here alive() is false, notify() is silent and operations
    // still waiting in the chain are refused.
    m_disposed = true;
    m_saveTimer.cancel();
    m_boardPoll.cancel();
    m_votePoll.cancel();
    // Without a recorded owner, or with another member signed in, nothing is written, so one
    // member's edits never go out under another's account.
    if (m_ownerId && m_repository->viewerId() == m_ownerId) {
        // Every board's unsaved fields, not only the active one's: a save queued for a board left
        // behind ends with the session and would otherwise lose them.
        for (auto& [boardId, names] : m_dirty) {
            const TierListRow* b = board(boardId);
            if (!b || names.empty())
                continue;
            // The values are taken from the local row, which already holds the edits; the dirty
            // set only names the fields.
            Json fields = fieldPatch(*b, names);
            names.clear();
            if (!fields.empty())
                runDetached(writeOnce(m_repository, boardId, std::move(fields)), QStringLiteral("Tier save"));
        }
    }
    m_dirty.clear();
    if (m_channel) {
        try {
            m_channel->close();
        } catch (...) {
        }
        m_channel.reset();
    }
}

bool TierStudioController::isDirty(const QString& boardId, const QString& field) const {
    const auto it = m_dirty.find(boardId);
    return it != m_dirty.end() && it->second.contains(field);
}

bool TierStudioController::structuralOutstanding(const QString& boardId) const {
    // A missing entry counts as zero queued writes. The second test covers an explicit write that
    // is still pending for this board, and pollBoard() leaves the board alone in either case.
    const auto queued = m_explicitQueued.find(boardId);
    return (queued != m_explicitQueued.end() && queued->second > 0) ||
           (m_pendingExplicit && m_pendingExplicit->boardId == boardId);
}

} // namespace dadav
