// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/people_search.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "features/social/social_repository.h"

#include <QPointer>

namespace dadav {

// Turns typing into settled queries. Every search() takes a new number, and a wait applies its
// text only if its number is still the latest, so older waits need no cancelling.
const Provider<Clock*> peopleSearchClockProvider([](Ref&) { return &Clock::system(); },
                                                 {.name = "peopleSearchClockProvider"});

PeopleSearch::PeopleSearch(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

// An empty or immediate text also takes a number, which voids a wait still running.
void PeopleSearch::search(const QString& text, bool immediately) {
    // Each change takes the place of the pending wait.
    const quint64 timer = ++m_timer;
    const QString normalised = normalizePeopleQuery(text);
    if (!normalised.isEmpty() && !immediately) {
        m_searching = true;
        Q_EMIT changed();
        runDetached(debounce(timer, normalised), QStringLiteral("people search"));
        return;
    }
    m_query = normalised;
    m_searching = false;
    Q_EMIT changed();
}

QCoro::Task<void> PeopleSearch::debounce(quint64 timer, QString query) {
    const QPointer<PeopleSearch> self(this);
    Clock& clock = m_clock;
    co_await clock.sleep(kDebounce);
    // After "jan" as 3 and "jane" as 4, wait 3 wakes, finds 4 and ends. `self` is tested first
    // because the object may have been destroyed meanwhile.
    if (!self || timer != self->m_timer)
        co_return;
    self->m_query = std::move(query);
    self->m_searching = false;
    Q_EMIT self->changed();
}

} // namespace dadav
