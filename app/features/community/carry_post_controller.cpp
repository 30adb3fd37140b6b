// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/carry_post_controller.h"

#include "core/async/clock.h"
#include "core/backend/session_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "features/community/carry_feed_providers.h"
#include "features/daily_carry/daily_carry_choice.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"

#include <QPointer>

namespace dadav {

// Holds the latest vault items, today's carry and profile for a sheet that posts a carry publicly.
// Listeners set up in the constructor store each new value here. Items are then narrowed to
// candidates and filtered by the query, and once all three reads are settled the draft is filled a
// single time. post() checks the draft against the current member and day before it saves. The
// candidates are pointers into the list kept here, so they must be rebuilt whenever that list is
// replaced. An expired draft is not filled again.
struct CarryPostController::Reads {
    AsyncValue<std::vector<Knife>> items;
    AsyncValue<std::optional<DailyCarry>> today;
    AsyncValue<std::optional<Me>> me;
};

namespace {

bool isCandidate(const Knife& item) {
    // Comparing with true lets an item through unless it is expressly hidden.
    return !item.isArchived && !item.soldAt && item.showcaseHidden != true;
}

template <typename T>
bool settled(const AsyncValue<T>& value) {
    // A value that is being read again does not count, so the draft is not filled from data about
    // to be replaced.
    return value.hasValue() && !value.isLoading();
}

} // namespace

CarryPostController::CarryPostController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(*container.read(carryPostNowProvider))
    , m_reads(std::make_unique<Reads>()) {
    // Each callback also runs once while it is being registered, so the order of the calls below
    // is the order in which the state is first filled.
    const ListenOptions now{.fireImmediately = true};
    // The member first: a draft filled by the reads below belongs to them.
    container.listen(
        this, currentUserIdProvider,
        [this](const auto&, const std::optional<QString>& member) { memberChanged(member); }, now);
    container.listen(
        this, vaultListProvider,
        [this](const auto&, const auto& items) {
            // Replacing the list can leave m_candidates pointing at the old one, so takeItems()
            // must follow at once.
            m_reads->items = items;
            takeItems();
        },
        now);
    container.listen(
        this, todaysCarryProvider,
        [this](const auto&, const auto& today) {
            m_reads->today = today;
            fillDraftWhenReady();
            Q_EMIT changed();
        },
        now);
    container.listen(
        this, meProvider,
        [this](const auto&, const auto& me) {
            m_reads->me = me;
            fillDraftWhenReady();
            Q_EMIT changed();
        },
        now);
    container.listen(
        this, isOnlineProvider,
        [this](const auto&, bool online) {
            m_online = online;
            Q_EMIT changed();
        },
        now);
}

// Defined here because destroying the unique_ptr needs the full definition of Reads.
CarryPostController::~CarryPostController() = default;

// Read from the clock on each call, so post() notices when the day has changed since the draft was
// filled.
QString CarryPostController::today() const {
    return localDateKey(m_clock.nowUtc());
}

void CarryPostController::takeItems() {
    // Both lists are filled in step: m_searchTexts[i] belongs to m_candidates[i]. Without a value
    // both stay empty.
    m_candidates.clear();
    m_searchTexts.clear();
    if (const auto* list = m_reads->items.valueOrNull()) {
        m_candidates.reserve(list->size());
        m_searchTexts.reserve(list->size());
        for (const Knife& item : *list) {
            if (!isCandidate(item))
                continue;
            m_candidates.push_back(&item);
            // Prepared once per list instead of at each keystroke. Title "Blue One" and category
            // "Folder" give "blue one folder", so the query "one f" matches across the two.
            m_searchTexts.push_back((item.title() + u' ' + item.category).toLower());
        }
    }
    filter();
    fillDraftWhenReady();
    Q_EMIT changed();
}

void CarryPostController::filter() {
    m_shown.clear();
    if (m_state.query.isEmpty()) {
        m_shown = m_candidates;
    } else {
        for (std::size_t i = 0; i < m_candidates.size(); ++i)
            if (m_searchTexts[i].contains(m_state.query))
                m_shown.push_back(m_candidates[i]);
    }
    Q_EMIT shownChanged();
}

bool CarryPostController::ready() const {
    return settled(m_reads->items) && settled(m_reads->today) && settled(m_reads->me);
}

std::exception_ptr CarryPostController::loadFailure() const {
    return firstError(m_reads->items, m_reads->today, m_reads->me);
}

bool CarryPostController::profileReady() const {
    const auto* me = m_reads->me.valueOrNull();
    // There are two ways to have no profile: the read has no value yet, or its value is an empty
    // optional.
    if (!me || !me->has_value())
        return false;
    const std::optional<QString> handle = (*me)->handle();
    return (*me)->isPublic() && handle && !handle->isEmpty();
}

bool CarryPostController::canPost() const {
    // Asks for candidates, not for shown items, so a search that hides the ticked ones does not
    // block posting.
    return editable() && m_online && profileReady() && !m_state.selectedIds.isEmpty() &&
           !m_candidates.empty();
}

QString CarryPostController::postLabel() const {
    if (m_state.posting)
        return QStringLiteral("Posting\u2026");
    return QStringLiteral("Post to public Rizaz Aviv (%1)").arg(m_state.selectedIds.size());
}

void CarryPostController::fillDraftWhenReady() {
    // Runs after each read but fills only once, so a later refresh does not overwrite what the
    // member has ticked or typed.
    if (m_state.draftFilled || m_state.expiredNotice || loadFailure() || !ready())
        return;
    m_state.draftDate = today();
    const std::optional<DailyCarry>& carry = *m_reads->today.valueOrNull();
    // A carry of another date is not taken over; the draft then starts without ticks or caption
    // but still counts as filled.
    if (carry && carry->carryDate == m_state.draftDate) {
        QSet<QString> candidateIds;
        for (const Knife* item : m_candidates)
            candidateIds.insert(item->id);
        for (const QString& id : carry->itemIds) {
            // Drops items that can no longer be posted, and repeats. With b sold, a, b, a becomes
            // just a.
            if (candidateIds.contains(id) && !m_ticked.contains(id)) {
                m_ticked.insert(id);
                m_state.selectedIds.push_back(id);
            }
        }
        m_state.caption = carry->caption.value_or(QString());
    }
    // Ties the draft to the member it was filled for; memberChanged() and post() compare against
    // this.
    m_state.draftUserId = m_member;
    m_state.draftFilled = true;
}

void CarryPostController::memberChanged(const std::optional<QString>& member) {
    m_member = member;
    if (m_state.draftFilled && member != m_state.draftUserId)
        expire(kCarryPostAccountChanged);
    Q_EMIT changed();
}

void CarryPostController::setCaption(const QString& text) {
    if (!editable() || text == m_state.caption)
        return;
    m_state.caption = text.left(kCarryCaptionMaxLength);
    Q_EMIT changed();
}

void CarryPostController::setQuery(const QString& text) {
    // Lowercased like the search texts. " Blue " and "blue" are the same query, so a space typed
    // at the end does not filter again.
    const QString query = text.trimmed().toLower();
    if (query == m_state.query)
        return;
    m_state.query = query;
    filter();
    Q_EMIT changed();
}

void CarryPostController::setTicked(const QString& id, bool ticked) {
    // m_ticked answers whether an id is chosen and selectedIds keeps the order, so the two must
    // change together. Skipping a tick that is already set keeps each id in the list once, which
    // is why removeOne() is enough below.
    if (!editable() || ticked == m_ticked.contains(id))
        return;
    if (ticked) {
        m_ticked.insert(id);
        m_state.selectedIds.push_back(id);
    } else {
        m_ticked.remove(id);
        m_state.selectedIds.removeOne(id);
    }
    Q_EMIT changed();
}

void CarryPostController::expire(const QString& notice) {
    // The first notice stays, even if a second reason to expire turns up later.
    if (m_state.expiredNotice)
        return;
    m_state.expiredNotice = notice;
    m_state.posting = false;
    m_state.selectedIds.clear();
    m_ticked.clear();
    m_state.caption.clear();
    Q_EMIT changed();
}

void CarryPostController::retry() {
    // The listeners pick up the new values. A draft that is already filled keeps its content.
    m_container.invalidate(vaultListProvider);
    m_container.invalidate(todaysCarryProvider);
    m_container.invalidate(meProvider);
}

QCoro::Task<CarryPostOutcome> CarryPostController::post() {
    if (m_state.expiredNotice)
        co_return CarryPostOutcome::Nothing;
    if (m_member != m_state.draftUserId) {
        expire(kCarryPostAccountChanged);
        co_return CarryPostOutcome::Expired;
    }
    // A draft filled on 2026-01-09 and posted after midnight would be saved under the wrong day,
    // so it expires and the carry is read again.
    if (today() != m_state.draftDate) {
        m_container.invalidate(todaysCarryProvider);
        m_container.invalidate(latestDailyCarryProvider);
        expire(kCarryPostNewDay);
        co_return CarryPostOutcome::Expired;
    }
    if (m_state.posting || !profileReady())
        co_return CarryPostOutcome::Nothing;
    // The vault may have changed since the items were ticked, so an item sold meanwhile is left
    // out. If none remain, nothing is posted.
    QSet<QString> candidateIds;
    for (const Knife* item : m_candidates)
        candidateIds.insert(item->id);
    QStringList ids;
    for (const QString& id : m_state.selectedIds)
        if (candidateIds.contains(id))
            ids.push_back(id);
    if (ids.isEmpty() || !m_online)
        co_return CarryPostOutcome::Nothing;

    // Set before the first wait, so a second call returns at the posting check above.
    m_state.posting = true;
    m_state.postError.reset();
    Q_EMIT changed();

    // From here on only the window's container and what is copied below: the sheet, and this
    // controller with it, may go while the save runs, and the invalidations must still land.
    ProviderContainer& window = m_container;
    const QPointer<CarryPostController> self(this);
    const std::optional<QString> draftUser = m_state.draftUserId;
    const std::optional<DailyCarry> carry = *m_reads->today.valueOrNull();
    QStringList categories;
    QStringList excluded;
    // An existing carry keeps its categories and excluded labels; only its items and caption come
    // from the draft.
    if (carry) {
        categories = carry->categories;
        excluded = carry->excludedLabelIds;
    } else {
        // For a first carry the categories come from the posted items, each key once: two items of
        // one category and one of another give two keys.
        const QSet<QString> posted(ids.begin(), ids.end());
        for (const Knife* item : m_candidates) {
            const QString key = categoryKey(item->category);
            if (posted.contains(item->id) && !categories.contains(key))
                categories.push_back(key);
        }
    }
    const QString caption = m_state.caption;

    std::exception_ptr failure;
    try {
        const auto repository = window.read(dailyCarryRepositoryProvider);
        co_await repository->setTodaysCarry(ids, categories, excluded, caption, true);
        // Placed before the check on self, so that views of these providers are refreshed even
        // when the controller is gone.
        window.invalidate(todaysCarryProvider);
        window.invalidate(latestDailyCarryProvider);
        window.invalidate(carryFeedProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Logged before the pointer check, so the failure is recorded even if the sheet has
        // closed.
        logUiError(QStringLiteral("Post carry failed"), failure);
        if (!self)
            co_return CarryPostOutcome::Failed;
        // The ticks and the caption are left in place, so the member can try again.
        self->m_state.posting = false;
        self->m_state.postError = kCarryPostFailed;
        Q_EMIT self->changed();
        co_return CarryPostOutcome::Failed;
    }
    // The save has succeeded at this point; Stopped only tells that the sheet is closed or the
    // member changed, so there is no one to show it to. self comes first because m_sheetClosed is
    // read through it.
    if (!self || self->m_sheetClosed || readOr(window, currentUserIdProvider, std::nullopt) != draftUser)
        co_return CarryPostOutcome::Stopped;
    self->m_state.posting = false;
    Q_EMIT self->changed();
    co_return CarryPostOutcome::Posted;
}

} // namespace dadav
