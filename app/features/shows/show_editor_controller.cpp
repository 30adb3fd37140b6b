// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/show_editor_controller.h"

#include "core/async/clock.h"
#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "core/time/zoned_time.h"
#include "features/shows/shows_haptics.h"
#include "features/shows/shows_providers.h"

#include <QPointer>

#include <exception>

namespace dadav {

// Keeps the state behind the form that adds or corrects a show. The dates live here, while the
// texts stay with the form: they come in with `save` and go out with `filled`. With an id, `load`
// or `reload` has to succeed before `save` does anything; without one, `save` can run at once.
// `load` and `save` are coroutines that may resume after the editor is destroyed, so they check a
// guarded pointer before they touch members again.
ShowEditor::ShowEditor(ProviderContainer& container, std::optional<QString> showId, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_showId(std::move(showId)) {}

LocalDate ShowEditor::today() const {
    // Read afresh on each call, so a form left open past midnight moves on to the new day.
    return localDateOf(showsClock(m_container).nowUtc());
}

ShowDatePick ShowEditor::startPick() const {
    return startDatePick(m_dates, today());
}

ShowDatePick ShowEditor::endPick() const {
    return endDatePick(m_dates, today());
}

void ShowEditor::pickStart(const LocalDate& day) {
    // A running save has already copied the dates into its draft, so a pick made now would show a
    // day that isn't being sent.
    if (m_saving)
        return;
    m_dates.pickStart(day);
    Q_EMIT changed();
}

void ShowEditor::pickEnd(const LocalDate& day) {
    if (m_saving)
        return;
    m_dates.pickEnd(day);
    Q_EMIT changed();
}

void ShowEditor::clearEnd() {
    if (m_saving)
        return;
    m_dates.end.reset();
    Q_EMIT changed();
}

QCoro::Task<void> ShowEditor::load() {
    if (!m_showId)
        co_return;
    QPointer<ShowEditor> self(this);
    ProviderContainer& container = m_container;
    const QString id = *m_showId;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    try {
        const Show show = co_await container.future(showDetailProvider(id));
        if (!self)
            co_return;
        // Dates and `m_loaded` are set before `filled` goes out, so its listeners find the editor
        // already complete.
        m_dates = {.start = show.startDate, .end = show.endDate};
        m_loaded = true;
        Q_EMIT filled({.name = show.name,
                       .location = show.location.value_or(QString()),
                       .website = show.url.value_or(QString())});
    } catch (...) {
        // Logged even when the editor is gone; the message for the form needs it alive.
        logUiError(QStringLiteral("Load show for editing failed"), std::current_exception());
        if (self)
            m_error = kShowEditLoadFailed;
    }
    if (!self)
        co_return;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> ShowEditor::reload() {
    // Without this, `load` could be served the cached answer again.
    if (m_showId)
        m_container.invalidate(showDetailProvider(*m_showId));
    co_await load();
}

QCoro::Task<void> ShowEditor::save(ShowEditorFields fields) {
    if (m_saving)
        co_return;
    // An edit needs a successful load and the staff role at the moment of the tap. Otherwise it
    // ends silently, with no error set.
    if (editing() && (!m_loaded || !m_container.read(isShowAdminProvider)))
        co_return;
    const QString name = fields.name.trimmed();
    const QString website = fields.website.trimmed();
    if (name.isEmpty() || !m_dates.start) {
        m_error = kShowFormIncomplete;
        Q_EMIT changed();
        co_return;
    }
    // An empty website passes and means none. The check's result isn't kept: the draft carries the
    // trimmed text as typed.
    if (!website.isEmpty() && !normalizeShowUrl(website)) {
        m_error = kShowWebsiteUnusable;
        Q_EMIT changed();
        co_return;
    }
    // Set before the first await, so a second tap during the request ends at the check on top.
    m_saving = true;
    m_error.reset();
    Q_EMIT changed();

    QPointer<ShowEditor> self(this);
    // Copied from the members because the failure path uses the container and the id even when the
    // editor is gone.
    ProviderContainer& container = m_container;
    const std::optional<QString> id = m_showId;
    const ShowDraft draft{.name = name,
                          .location = fields.location,
                          .startDate = *m_dates.start,
                          .endDate = m_dates.end,
                          .url = website};
    try {
        const auto repository = container.read(showsRepositoryProvider);
        Show stored;
        if (id)
            stored = co_await repository->updateShow(*id, draft);
        else
            stored = co_await repository->createShow(draft);
        if (!self)
            co_return;
        showsHeavyImpact(container);
        // Caches are dropped before `saved` goes out, so the page it leads to reads the new data.
        // The id comes from the reply, as a new show has none until then.
        container.invalidate(showsBrowseProvider);
        container.invalidate(showDetailProvider(stored.id));
        container.invalidate(upcomingShowsProvider);
        Q_EMIT saved(stored.id);
    } catch (...) {
        showsErrorHaptic(container);
        logUiError(id ? QStringLiteral("Edit show failed") : QStringLiteral("Add show failed"),
                   std::current_exception());
        if (!self)
            co_return;
        m_saving = false;
        m_error = id ? kShowEditFailed : kShowAddFailed;
        Q_EMIT changed();
    }
}

} // namespace dadav
