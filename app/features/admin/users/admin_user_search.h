// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The staff member search without its widgets: pages of 100 members, the 400 ms typing debounce on
// a Clock timer, and the generation that lets only the newest search decide what shows.

#include "features/admin/admin_records.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class Clock;

inline constexpr int kAdminUsersPage = 100;

struct AdminUserSearchState {
    std::vector<AdminUserRow> rows;
    bool loading = false;
    std::optional<QString> error;
    QString query;
    int offset = 0;
    quint64 generation = 0;
    std::optional<std::int64_t> total;

    // The paging bar shows only while nothing loads and no error is shown.
    [[nodiscard]] bool showsPager() const { return !loading && !error; }
    [[nodiscard]] bool previousEnabled() const { return offset != 0; }
    [[nodiscard]] bool nextEnabled() const;
    // "No users on this page", or "<first>–<last>" with " of <total>" when the total is known.
    [[nodiscard]] QString pageText() const;
};

class AdminUserSearch final : public QObject {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<std::vector<AdminUserRow>>(QString query, int offset)>;
    static constexpr std::chrono::milliseconds kDebounce{400};

    // `failed` plays the error feedback of a failed newest search.
    AdminUserSearch(Search search, Clock& clock, std::function<void()> failed = {},
                    QObject* parent = nullptr);

    [[nodiscard]] const AdminUserSearchState& state() const { return m_state; }

    // The first page of all members.
    void start() { search(QString()); }
    void textChanged(const QString& text);
    void search(const QString& query, int offset = 0);
    // Paging and "Retry" reuse the last query started, not the field's text.
    void previous() { search(m_state.query, m_state.offset - kAdminUsersPage); }
    void next() { search(m_state.query, m_state.offset + kAdminUsersPage); }
    void retry() { search(m_state.query, m_state.offset); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run(QString query, int offset);
    QCoro::Task<void> debounce(quint64 timer, QString text);

    Search m_search;
    Clock& m_clock;
    std::function<void()> m_failed;
    AdminUserSearchState m_state;
    quint64 m_timer = 0;
};

} // namespace dadav
