// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The people search's typing without its widgets: the normalised query results are shown for, and
// the one 300 ms debounce on a Clock that a run of keystrokes restarts.

#include "core/state/provider.h"

#include <QObject>
#include <QString>

#include <chrono>

namespace dadav {

class Clock;

// The clock the people search waits on (the system clock; tests put a manual one in).
extern const Provider<Clock*> peopleSearchClockProvider;

class PeopleSearch final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};

    explicit PeopleSearch(Clock& clock, QObject* parent = nullptr);

    // The normalised text results are shown for; empty in the opening state.
    [[nodiscard]] const QString& query() const { return m_query; }
    // A typed change waits out its debounce.
    [[nodiscard]] bool searching() const { return m_searching; }

    // A change of the field (`immediately` false) or its submission: an empty normalised text, or
    // an immediate one, applies at once; otherwise 300 ms after the last change.
    void search(const QString& text, bool immediately = false);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> debounce(quint64 timer, QString query);

    Clock& m_clock;
    QString m_query;
    bool m_searching = false;
    quint64 m_timer = 0;
};

} // namespace dadav
