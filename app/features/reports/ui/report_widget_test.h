// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The report pages' widget tests look their controls up among the visible ones: a page drawn again
// keeps its old content hidden until the next turn deletes it.

#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QList>

#include <algorithm>
#include <stdexcept>

namespace dadav::test {

class ReportWidgetTest : public WidgetTest {
protected:
    ~ReportWidgetTest() override { drainEvents(); }

    // A few turns, so that a rebuilt page and its deferred deletes are done.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            drainEvents();
    }
    [[nodiscard]] bool has(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(),
                           [](QWidget* w) { return w->isVisibleTo(w->window()); });
    }
    template <typename W>
    [[nodiscard]] W& shown(const QString& key) const {
        for (W* w : root().findChildren<W*>(key)) {
            if (w->isVisibleTo(w->window()))
                return *w;
        }
        throw std::runtime_error("no visible " + key.toStdString());
    }
    [[nodiscard]] QString textOf(const QString& key) const { return shown<QLabel>(key).text(); }
};

} // namespace dadav::test
