// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testing/widget_test.h"

#include <QList>
#include <QPushButton>
#include <QString>

#include <algorithm>

namespace dadav::test {

// The business screens' widget tests: what is on screen by key. Rebuilt reports leave hidden
// widgets behind until their deletion, so only visible ones count.
class BusinessScreenTest : public WidgetTest {
protected:
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
    }
    [[nodiscard]] QList<QPushButton*> visible(const QString& key) const {
        QList<QPushButton*> shown;
        for (QPushButton* b : root().findChildren<QPushButton*>(key))
            if (b->isVisible())
                shown << b;
        return shown;
    }
};

} // namespace dadav::test
