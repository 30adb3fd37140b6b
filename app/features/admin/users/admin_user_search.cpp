// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/users/admin_user_search.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"

#include <QPointer>

namespace dadav {

// Turns typing, paging and retries into searches and keeps the page state they produce.
// textChanged() waits in debounce() and then calls search(), which the other entry points call
// directly; run() does the request. Two counters discard outdated work: m_timer for sleeping
// debounces, generation for running requests.
bool AdminUserSearchState::nextEnabled() const {
    if (total)
        return offset + static_cast<std::int64_t>(rows.size()) < *total;
    // Without a total, a full page of 100 is taken to have a successor, which may turn out empty.
    return rows.size() == static_cast<std::size_t>(kAdminUsersPage);
}

QString AdminUserSearchState::pageText() const {
    if (rows.empty())
        return QStringLiteral("No users on this page");
    QString text =
        QString::number(offset + 1) + u'\u2013' + QString::number(offset + static_cast<int>(rows.size()));
    if (total)
        text += QStringLiteral(" of ") + QString::number(*total);
    return text;
}

AdminUserSearch::AdminUserSearch(Search search, Clock& clock, std::function<void()> failed, QObject* parent)
    : QObject(parent)
    , m_search(std::move(search))
    , m_clock(clock)
    , m_failed(std::move(failed)) {}

void AdminUserSearch::textChanged(const QString& text) {
    ++m_timer;
    // Outdates a running search at once, so its late answer cannot end the loading state shown for
    // this keystroke.
    ++m_state.generation;
    m_state.loading = true;
    m_state.error.reset();
    runDetached(debounce(m_timer, text), QStringLiteral("admin member search"));
    Q_EMIT changed();
}

QCoro::Task<void> AdminUserSearch::debounce(quint64 timer, QString text) {
    QPointer<AdminUserSearch> self(this);
    co_await m_clock.sleep(kDebounce);
    if (self && timer == m_timer)
        search(text);
}

void AdminUserSearch::search(const QString& query, int offset) {
    // Makes a sleeping debounce find a different number and do nothing, so it cannot follow this
    // search.
    ++m_timer;
    runDetached(run(query, offset), QStringLiteral("admin member search"));
}

QCoro::Task<void> AdminUserSearch::run(QString query, int offset) {
    QPointer<AdminUserSearch> self(this);
    const quint64 generation = ++m_state.generation;
    m_state.query = query.trimmed();
    m_state.offset = offset;
    m_state.loading = true;
    m_state.error.reset();
    Q_EMIT changed();
    // The copy keeps the callable alive if this object is destroyed during the await.
    const Search search = m_search;
    std::vector<AdminUserRow> rows;
    std::exception_ptr failure;
    try {
        rows = co_await search(m_state.query, offset);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest search decides what shows: an older one's rows, failure and end are dropped.
    if (!self || generation != m_state.generation)
        co_return;
    if (failure) {
        m_state.error = failureText(failure);
        if (m_failed)
            m_failed();
    } else {
        std::optional<std::int64_t> total;
        // The total travels on the rows, so an empty page leaves it unknown; read it before the
        // move below.
        if (!rows.empty())
            total = rows.front().totalCount();
        m_state.rows = std::move(rows);
        m_state.total = total;
    }
    m_state.loading = false;
    Q_EMIT changed();
}

} // namespace dadav
