// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/shows_controllers.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_haptics.h"
#include "features/shows/shows_providers.h"

#include <QPointer>

#include <exception>

namespace dadav {

// Applies the directory's search text after a pause, and runs the confirmed removal of a show and
// deletion of a listing. Both deletions await the dialog, then the repository, then invalidate the
// cached reads that could still show the deleted item. The owning page can go during an await, so
// the coroutines copy what they need before the first one and test a QPointer before they touch
// members or emit.
ShowsDirectorySearch::ShowsDirectorySearch(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

void ShowsDirectorySearch::setText(const QString& text) {
    runDetached(settle(++m_generation, text), QStringLiteral("Shows search debounce"));
}

QCoro::Task<void> ShowsDirectorySearch::settle(std::uint64_t generation, QString text) {
    QPointer<ShowsDirectorySearch> self(this);
    co_await m_clock.sleep(kDebounce);
    // Of several overlapping waits only the newest passes: texts set at 0, 200 and 400 ms lead to
    // one change, at 650 ms.
    if (!self || generation != m_generation)
        co_return;
    const QString trimmed = text.trimmed();
    // Typing a blank after "bla" trims to the text already applied, so no signal goes out.
    if (trimmed == m_applied)
        co_return;
    m_applied = trimmed;
    Q_EMIT appliedChanged(m_applied);
}

ShowRemoval::ShowRemoval(ProviderContainer& container, QString showId, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_showId(std::move(showId)) {}

QCoro::Task<void> ShowRemoval::run(ShowRemovalConfirm confirm) {
    if (m_removing || !m_container.read(isShowAdminProvider))
        co_return;
    // Set before the first suspension, so a second call made while the dialog is open returns at
    // the guard above.
    m_removing = true;
    Q_EMIT changed();
    QPointer<ShowRemoval> self(this);
    ProviderContainer& container = m_container;
    const QString id = m_showId;
    std::exception_ptr failure;
    try {
        const std::optional<bool> answer = co_await confirm();
        // An empty optional is not equal to true, so a dismissed dialog counts as a no.
        if (self && answer == true && container.read(isShowAdminProvider)) {
            const auto repository = container.read(showsRepositoryProvider);
            co_await repository->removeShow(id);
            if (!self)
                co_return;
            container.invalidate(showsBrowseProvider);
            container.invalidate(showDetailProvider(id));
            container.invalidate(showListingsProvider);
            container.invalidate(upcomingShowsProvider);
            showsHeavyImpact(container);
            Q_EMIT removed();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logUiError(QStringLiteral("Remove show failed"), failure);
        if (self)
            Q_EMIT snackBar(kShowRemovalFailed);
    }
    if (!self)
        co_return;
    // Reached after a no, a success and a failure alike, so the page can start another removal.
    m_removing = false;
    Q_EMIT changed();
}

ListingDeletion::ListingDeletion(ProviderContainer& container, ShowListingsKey page, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_page(std::move(page)) {}

QCoro::Task<void> ListingDeletion::run(QString listingId, ListingDeletionConfirm confirm) {
    QPointer<ListingDeletion> self(this);
    ProviderContainer& container = m_container;
    const ShowListingsKey page = m_page;
    if (!co_await confirm())
        co_return;
    try {
        const auto repository = container.read(showsRepositoryProvider);
        co_await repository->deleteListing(listingId);
        container.invalidate(showListingsProvider(page));
        container.invalidate(upcomingShowsProvider);
        showsHeavyImpact(container);
    } catch (...) {
        // The haptic and the log go ahead even when the page is gone; only the signal needs the
        // object.
        showsErrorHaptic(container);
        logUiError(QStringLiteral("Delete show exhibitor listing failed"), std::current_exception());
        if (self)
            Q_EMIT snackBar(kListingDeletionFailed);
    }
}

} // namespace dadav
