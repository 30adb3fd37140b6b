// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/show_date_fields.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/date_picker_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace dadav {

namespace {

// Two buttons show a start and an end day and open a date picker on click; the chosen day is not
// kept here. A click runs pick, which asks the form for the allowed range, awaits the picker and
// hands the day back through pickStart or pickEnd. The buttons change only through render, so a
// picked day shows once the owner renders it.
QDate showsCalendarDate(const LocalDate& day) {
    return QDate(day.year(), day.month(), day.day());
}

QPushButton* dateField(const QString& key, const QString& label, QWidget* parent, QHBoxLayout& row) {
    auto* field = new QPushButton(parent);
    field->setObjectName(key);
    field->setCursor(Qt::PointingHandCursor);
    row.addLayout(showsLabelled(label, field, parent), 1);
    return field;
}

// Text, accessible name and colour all follow from whether `day` holds a value: an empty start
// date is announced as "Start date: Choose" and drawn in the muted colour.
void showDay(QPushButton& field, const QString& label, const std::optional<LocalDate>& day, bool enabled) {
    const QString text = day ? showDayText(*day) : QStringLiteral("Choose");
    field.setText(text);
    field.setAccessibleName(label + QStringLiteral(": ") + text);
    field.setEnabled(enabled);
    using theme::Role;
    const QColor colour = theme::color(day ? Role::Text : Role::MutedText);
    // Each arg call fills the lowest markers still open, so the chain has to keep the order of %1
    // to %7.
    theme::setOwnStyleSheet(field, QStringLiteral("QPushButton { text-align: left; padding: %1px %2px; "
                                                  "background: %3; border: 1px solid %4; "
                                                  "border-radius: %5px; font-weight: 400; color: %6; } "
                                                  "QPushButton:focus { border-color: %7; }")
                                       .arg(theme::spacing::md + 1)
                                       .arg(theme::spacing::lg + 1)
                                       .arg(theme::color(Role::Field).name(), theme::color(Role::Line).name())
                                       .arg(theme::radius::field)
                                       .arg(colour.name(), theme::color(Role::Accent).name()));
}

} // namespace

ShowDateFields::ShowDateFields(const QString& key, Form form, QWidget* parent)
    : QWidget(parent)
    , m_form(std::move(form))
    , m_picker(showDatePickerDialog) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::spacing::md);
    m_start = dateField(key + QStringLiteral("StartDate"), QStringLiteral("Start date"), this, *row);
    m_end = dateField(key + QStringLiteral("EndDate"), QStringLiteral("End date"), this, *row);
    connect(m_start, &QPushButton::clicked, this,
            [this] { runDetached(pick(true), QStringLiteral("Show start date")); });
    connect(m_end, &QPushButton::clicked, this,
            [this] { runDetached(pick(false), QStringLiteral("Show end date")); });
    // Gives both buttons their text and style before the owner first renders.
    render({}, true);
}

void ShowDateFields::render(const ShowDates& dates, bool enabled) {
    showDay(*m_start, QStringLiteral("Start date"), dates.start, enabled);
    showDay(*m_end, QStringLiteral("End date"), dates.end, enabled);
}

QCoro::Task<void> ShowDateFields::pick(bool start) {
    // The widget can be destroyed while the picker is open; this pointer then turns null.
    QPointer<ShowDateFields> self(this);
    const ShowDatePick range = start ? m_form.startPick() : m_form.endPick();
    // A copy in the coroutine frame keeps the callable alive across the await, even if setPicker
    // replaces m_picker meanwhile.
    const ShowsDatePicker picker = m_picker;
    const std::optional<QDate> day =
        co_await picker(this, showsCalendarDate(range.first), showsCalendarDate(range.initial),
                        showsCalendarDate(range.last));
    // Has to come before m_form is touched, since that is a member of the widget.
    if (!self || !day || !day->isValid())
        co_return;
    const LocalDate picked(day->year(), day->month(), day->day());
    if (start)
        m_form.pickStart(picked);
    else
        m_form.pickEnd(picked);
}

} // namespace dadav
