// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/show_picker_controller.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/time/zoned_time.h"
#include "features/shows/shows_haptics.h"

#include <QPointer>

namespace dadav {

// Turns typing in the picker's field into delayed directory searches, and ends in one `selected`
// signal that carries either a found show or the draft of a new one. setText publishes the
// searching state at once and starts a detached run, which sleeps, searches and stores the answer
// if the field's text still matches. The form for a new show shares the object: picked dates stay
// in m_dates until useNewShow reads them.
ShowPickerSearch::ShowPickerSearch(ProviderContainer& container, Clock& clock, ShowSearch search,
                                   QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock)
    , m_search(std::move(search)) {}

bool ShowPickerSearch::offersNewShow() const {
    return !m_searching && m_searched && m_results.empty() && !m_describing;
}

void ShowPickerSearch::setText(const QString& text) {
    // Raised even for text too short to search, so a wait still pending from earlier typing ends
    // without a search.
    const std::uint64_t generation = ++m_generation;
    m_error.reset();
    m_text = text.trimmed();
    if (m_text.size() < 2) {
        m_results.clear();
        m_searching = false;
        m_searched = false;
        Q_EMIT changed();
        return;
    }
    // The earlier results stay until the new answer arrives, so m_searched can still be true here;
    // offersNewShow therefore tests m_searching as well.
    m_searching = true;
    Q_EMIT changed();
    runDetached(run(generation, m_text), QStringLiteral("Show picker search"));
}

QCoro::Task<void> ShowPickerSearch::run(std::uint64_t generation, QString text) {
    QPointer<ShowPickerSearch> self(this);
    co_await m_clock.sleep(kDebounce);
    if (!self || generation != m_generation)
        co_return;
    std::vector<Show> answer;
    try {
        // Copied into the coroutine frame, so the function being awaited outlives this object if
        // the picker goes during the search.
        const ShowSearch search = m_search;
        answer = co_await search(text);
    } catch (...) {
        // A failed search reads as one without results; the member can still add the show.
    }
    // Only the answer for what the field holds now counts.
    if (!self || m_text != text)
        co_return;
    // The check above compares texts, not generations: after "bla", "blan" and "bla" again, a late
    // answer to the first "bla" is still accepted.
    m_results = std::move(answer);
    m_searched = true;
    m_searching = false;
    Q_EMIT changed();
}

void ShowPickerSearch::describeNewShow() {
    m_describing = true;
    Q_EMIT changed();
}

ShowDatePick ShowPickerSearch::startPick() const {
    return startDatePick(m_dates, localDateOf(m_clock.nowUtc()));
}

ShowDatePick ShowPickerSearch::endPick() const {
    return endDatePick(m_dates, localDateOf(m_clock.nowUtc()));
}

void ShowPickerSearch::pickStart(const LocalDate& day) {
    m_dates.pickStart(day);
    Q_EMIT changed();
}

void ShowPickerSearch::pickEnd(const LocalDate& day) {
    m_dates.pickEnd(day);
    Q_EMIT changed();
}

void ShowPickerSearch::choose(const Show& show) {
    showsMediumImpact(m_container);
    Q_EMIT selected({.show = show, .draft = std::nullopt});
}

void ShowPickerSearch::useNewShow(const QString& name, const QString& location, const QString& website) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_dates.start) {
        m_error = kNewShowIncomplete;
        Q_EMIT changed();
        return;
    }
    showsMediumImpact(m_container);
    Q_EMIT selected({.show = std::nullopt,
                     .draft = ShowDraft{.name = trimmed,
                                        .location = location,
                                        .startDate = *m_dates.start,
                                        .endDate = m_dates.end,
                                        .url = website}});
}

} // namespace dadav
