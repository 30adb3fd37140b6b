// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/market_controllers.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "features/market/market_providers.h"
#include "features/market/market_repository.h"
#include "features/market/market_rules.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <QSet>

namespace dadav {

namespace {

// Turns taps and form input on the market screens into repository writes, finder queries and
// display states. The coroutines share one path: give feedback where needed, read the repository,
// await the write, check that the owner still exists, then invalidate the providers whose data the
// write changed so that they run again. The container is held by reference across the await, so it
// must outlive the object that guards the coroutine. The filter, follow-face and comparison
// helpers run synchronously on the state they are given.
void playError(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        runDetached(haptics->error(), QStringLiteral("Market error haptic"));
}

void playSelection(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
}

} // namespace

QSet<QString> toggledSteadiness(QSet<QString> filter, const QString& label) {
    if (filter.contains(label))
        filter.remove(label);
    else
        filter.insert(label);
    return filter;
}

const std::optional<QString>& FinderFilters::selection(Choice choice) const {
    switch (choice) {
    case Choice::Brand:
        return m_brand;
    case Choice::Steel:
        return m_steel;
    // Lock leaves the switch for the shared return at the end, so the function returns a reference
    // to a member on every path.
    case Choice::Lock:
        break;
    }
    return m_lock;
}

// Replaces the whole query from the stored state, so choose and setSort also pick up texts typed
// since the last rebuild. For example, typing a maximum price leaves the query as it was, and a
// following setSort brings in both the new sort and that price.
void FinderFilters::rebuild() {
    m_query = FinderQuery{.brand = m_brand,
                          .steel = m_steel,
                          .lock = m_lock,
                          .minIn = typedNumber(text(Field::MinIn)),
                          .maxIn = typedNumber(text(Field::MaxIn)),
                          .maxPrice = typedNumber(text(Field::MaxPrice)),
                          .sort = m_sort};
}

void FinderFilters::choose(Choice choice, std::optional<QString> value) {
    switch (choice) {
    case Choice::Brand:
        m_brand = std::move(value);
        break;
    case Choice::Steel:
        m_steel = std::move(value);
        break;
    case Choice::Lock:
        m_lock = std::move(value);
        break;
    }
    rebuild();
}

void FinderFilters::setSort(FinderSort sort) {
    m_sort = sort;
    rebuild();
}

QStringList finderChoices(const QStringList& facet) {
    QStringList out{kFinderAny};
    out += facet;
    return out;
}

// Affects the display only: a selection that the facet lacks shows as "Any", yet the stored filter
// and the query keep it.
QString finderShownChoice(const std::optional<QString>& selection, const QStringList& facet) {
    return selection && facet.contains(*selection) ? *selection : kFinderAny;
}

// The order of the tests matters. isError comes before the value, so an error state hides the
// button whatever value it may still carry; the later hasError test is reached only by states
// without a value.
FollowFace followFace(const AsyncValue<bool>& state) {
    if (state.isError())
        return FollowFace::Hidden;
    if (const bool* value = state.valueOrNull())
        return *value ? FollowFace::Following : FollowFace::NotFollowing;
    if (state.hasError())
        return FollowFace::Hidden;
    return FollowFace::Pending;
}

FollowToggle::FollowToggle(ProviderContainer& container, QString brand, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_brand(std::move(brand)) {}

QCoro::Task<void> FollowToggle::toggle(bool following) {
    // The object can be destroyed while the write is awaited. The guard and the local container
    // reference and brand let the code after the await run without touching a member.
    QPointer<FollowToggle> self(this);
    ProviderContainer& container = m_container;
    const QString brand = m_brand;
    playSelection(container);
    try {
        const auto repository = container.read(marketRepositoryProvider);
        // The argument is the state shown before the tap, so true sends the unfollow. The reply is
        // discarded, because the new state comes from the invalidated provider.
        QCoro::Task<bool> write =
            following ? repository->unfollowBrand(brand) : repository->followBrand(brand);
        (void)co_await std::move(write);
        if (!self)
            co_return;
        container.invalidate(followingProvider(brand));
        container.invalidate(followedBrandsProvider);
    } catch (const ApiException& failure) {
        if (!self)
            co_return;
        playError(container);
        Q_EMIT self->snackBar(failure.message());
    } catch (...) {
        logUiError(QStringLiteral("Follow brand failed"), std::current_exception());
        if (self)
            playError(container);
    }
}

WatchAddController::WatchAddController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

void WatchAddController::setNews(bool news) {
    if (m_news == news)
        return;
    m_news = news;
    Q_EMIT changed();
}

void WatchAddController::setChecksPerDay(std::optional<int> checks) {
    // None becomes 3 before the comparison, so passing none while 3 is current emits nothing.
    const int next = checks.value_or(kDefaultChecksPerDay);
    if (m_checksPerDay == next)
        return;
    m_checksPerDay = next;
    Q_EMIT changed();
}

QCoro::Task<void> WatchAddController::add(QString fieldText) {
    const QString url = fieldText.trimmed();
    // No suspension lies between this test and setting the flag, so a second call made during an
    // add returns here without sending anything.
    if (url.isEmpty() || m_busy)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    QPointer<WatchAddController> self(this);
    ProviderContainer& container = m_container;
    // Copied before the await so that the confirmation text names the frequency that was sent,
    // even if the form changes meanwhile.
    const int checks = m_checksPerDay;
    try {
        const auto repository = container.read(marketRepositoryProvider);
        QCoro::Task<Json> write = repository->addWatch(url, m_news, checks);
        const Json reply = co_await std::move(write);
        if (!self)
            co_return;
        if (const auto haptics = readOr(container, hapticsProvider, {}))
            haptics->mediumImpact();
        Q_EMIT clearUrl();
        // Written directly, without setNews, because the changed signal at the end announces it
        // together with the busy flag. The chosen frequency is kept for the next add.
        m_news = false;
        container.invalidate(watchesProvider);
        Q_EMIT snackBar(watchAddedText(reply, checks), false);
    } catch (const ApiException& failure) {
        if (self) {
            playError(container);
            Q_EMIT self->snackBar(failure.message(), true);
        }
    } catch (...) {
        logUiError(QStringLiteral("Add watch failed"), std::current_exception());
        if (self)
            playError(container);
    }
    // Success and both kinds of failure meet here, so the form becomes usable again in each case
    // as long as the object lives.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

// The id is taken by value, so it stays valid across the await. The context guards only the
// invalidation: closing the screen does not cancel the write, and a failure is logged either way.
QCoro::Task<void> stopWatch(ProviderContainer& container, QString id, QPointer<QObject> context) {
    playSelection(container);
    try {
        const auto repository = container.read(marketRepositoryProvider);
        QCoro::Task<Json> write = repository->removeWatch(id);
        (void)co_await std::move(write);
        if (context)
            container.invalidate(watchesProvider);
    } catch (...) {
        logUiError(QStringLiteral("Stop watch failed"), std::current_exception());
    }
}

// Follows the same path as stopWatch, with the followed brands as the list to run again; an
// ApiException gets no separate treatment, so its message is only logged.
QCoro::Task<void> unfollowBrand(ProviderContainer& container, QString brand, QPointer<QObject> context) {
    playSelection(container);
    try {
        const auto repository = container.read(marketRepositoryProvider);
        QCoro::Task<bool> write = repository->unfollowBrand(brand);
        (void)co_await std::move(write);
        if (context)
            container.invalidate(followedBrandsProvider);
    } catch (...) {
        logUiError(QStringLiteral("Unfollow brand failed"), std::current_exception());
    }
}

void preselectOnce(CompareSides& sides, const std::vector<ModelValue>& rows,
                   const std::optional<ModelKey>& key) {
    if (sides.preselectionTried)
        return;
    // Set before the key and the rows are looked at, so the first call uses up the attempt even
    // with no key, no rows or no match. Call this only once the rows have loaded; later calls then
    // cannot overwrite a side chosen since.
    sides.preselectionTried = true;
    if (!key)
        return;
    for (const ModelValue& row : rows) {
        if (row.brand() == key->brand && row.model() == key->model) {
            sides.a = row;
            return;
        }
    }
}

} // namespace dadav
