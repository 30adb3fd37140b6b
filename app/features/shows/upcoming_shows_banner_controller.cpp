// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/upcoming_shows_banner_controller.h"

#include "core/async/clock.h"
#include "core/backend/session_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/time/zoned_time.h"
#include "features/shows/shows_haptics.h"
#include "features/shows/shows_providers.h"

#include <QDateTime>

#include <algorithm>
#include <exception>

namespace dadav {

namespace {

// Picks the one show the vault should remind of and turns it into a ready line. The constructor
// loads the dismissed ids and then listens to the list of upcoming shows, passing each change on
// as changed(). Receivers answer by calling view(), which is worked out anew each time from the
// list, the dismissed ids and the clock. dismiss() adds the shown id to that set, so the following
// view() moves on to the next show.
QDateTime localMidnight(const LocalDate& day) {
    return QDateTime(QDate(day.year(), day.month(), day.day()), QTime(0, 0));
}

} // namespace

int showBannerDays(const LocalDate& today, const LocalDate& start) {
    constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
    // Elapsed time, so a day that daylight saving shortens counts as less than a whole one.
    const qint64 days = localMidnight(today).msecsTo(localMidnight(start)) / kDayMs;
    // A start in the past gives a negative count and becomes 0, which reads as today; a start 61
    // days off becomes 30.
    return static_cast<int>(std::clamp<qint64>(days, 0, 30));
}

QString showBannerLine(int days, std::int64_t exhibitors) {
    QString line = days == 0 ? QStringLiteral("is today")
                             : QStringLiteral("is in ") + QString::number(days) +
                                   (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
    line += QStringLiteral(" \u2014 ") + QString::number(exhibitors) +
            (exhibitors == 1 ? QStringLiteral(" exhibitor") : QStringLiteral(" exhibitors")) +
            QStringLiteral(" listed");
    return line;
}

UpcomingShowsBannerController::UpcomingShowsBannerController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {
    if (const auto preferences = readOr(container, preferencesProvider, std::shared_ptr<Preferences>())) {
        const QStringList stored =
            preferences->getStringList(kDismissedShowBannersKey).value_or(QStringList());
        // Repeated ids in the stored list are taken once, and the order of dismissal is kept.
        for (const QString& id : stored) {
            if (!m_dismissed.contains(id))
                m_dismissed << id;
        }
    }
    // view() answers nothing before this. It is set only when the stored ids are in place, so a
    // show dismissed earlier can't appear for a moment.
    m_loaded = true;
    container.listen(this, upcomingShowsProvider,
                     [this](const auto&, const AsyncValue<std::vector<UpcomingShow>>& shows) {
                         // The owner is noted only when data has arrived. During a reload it
                         // therefore still names the member the old list was loaded for, which is
                         // what view() compares.
                         if (shows.isData())
                             m_valueMember = m_container.read(currentUserIdProvider);
                         Q_EMIT changed();
                     },
                     {.fireImmediately = true});
}

std::optional<ShowBannerView> UpcomingShowsBannerController::view() const {
    if (!m_loaded)
        return std::nullopt;
    const AsyncValue<std::vector<UpcomingShow>> shows = m_container.read(upcomingShowsProvider);
    // An error hides the banner even if an older list is at hand.
    if (shows.isError() || !shows.hasValue())
        return std::nullopt;
    // Reloading for another member: the list in hand is not theirs.
    if (shows.isLoading() && m_valueMember != m_container.read(currentUserIdProvider))
        return std::nullopt;
    // Pointers into the list, to avoid copying each show; the local `shows` must outlive them. The
    // list's own order is kept, so the front one is the next to show.
    std::vector<const UpcomingShow*> remaining;
    for (const UpcomingShow& upcoming : *shows.valueOrNull()) {
        if (!m_dismissed.contains(upcoming.show.id))
            remaining.push_back(&upcoming);
    }
    if (remaining.empty())
        return std::nullopt;
    const UpcomingShow& first = *remaining.front();
    const LocalDate today = localDateOf(showsClock(m_container).nowUtc());
    // The show is copied, so the view stays valid after the list changes. Three shows remaining
    // give `more` = 2.
    return ShowBannerView{
        .show = first.show,
        .line = showBannerLine(showBannerDays(today, first.show.startDate), first.exhibitorCount),
        .more = static_cast<int>(remaining.size()) - 1};
}

void UpcomingShowsBannerController::dismiss() {
    // Asks view() again, so it dismisses whichever show is first now; two calls in a row dismiss
    // two shows, and a call with nothing shown does nothing.
    const std::optional<ShowBannerView> shown = view();
    if (!shown)
        return;
    showsSelection(m_container);
    m_dismissed << shown->show.id;
    // Emitted before the write, so the banner moves on at once and a failing store can't hold it
    // back.
    Q_EMIT changed();
    try {
        if (const auto preferences = readOr(m_container, preferencesProvider, std::shared_ptr<Preferences>()))
            preferences->setStringList(kDismissedShowBannersKey, m_dismissed);
    } catch (...) {
        // Hidden for now; it shows again after a restart.
        logUiError(QStringLiteral("Dismiss show banner failed"), std::current_exception());
    }
}

} // namespace dadav
