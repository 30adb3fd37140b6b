// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/shows_rules.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace dadav {

// The app's date dialog by default; tests answer in its place.
using ShowsDatePicker = std::function<QCoro::Task<std::optional<QDate>>(QWidget* context, QDate first,
                                                                        QDate initial, QDate last)>;

// "Start date" and "End date" side by side: "Choose" in grey while empty, else the day. A click opens
// the picker over the days the form allows; a picked day goes to the form, a dismissed one changes
// nothing. Keys: `key` + "StartDate", `key` + "EndDate".
class ShowDateFields final : public QWidget {
    Q_OBJECT
public:
    struct Form {
        std::function<ShowDatePick()> startPick;
        std::function<ShowDatePick()> endPick;
        std::function<void(const LocalDate&)> pickStart;
        std::function<void(const LocalDate&)> pickEnd;
    };

    ShowDateFields(const QString& key, Form form, QWidget* parent = nullptr);

    // While disabled (a save runs) a click does nothing.
    void render(const ShowDates& dates, bool enabled);
    void setPicker(ShowsDatePicker picker) { m_picker = std::move(picker); }
    [[nodiscard]] QPushButton* startField() const { return m_start; }
    [[nodiscard]] QPushButton* endField() const { return m_end; }

private:
    QCoro::Task<void> pick(bool start);

    Form m_form;
    ShowsDatePicker m_picker;
    QPushButton* m_start = nullptr;
    QPushButton* m_end = nullptr;
};

} // namespace dadav
