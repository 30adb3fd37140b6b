// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/date_picker_dialog.h"

#include "core/theme/theme.h"
#include "shared/dadav_dialog.h"
#include "shared/icons.h"

#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <QTransform>

namespace dadav {

// Shows a calendar or a time field as the body of a DadavDialog and answers the picked value, or
// nothing when the dialog is cancelled or dismissed. Both functions follow one path: build the
// widget, mirror its value into a shared `chosen` through its change signal, hand the widget over
// as content.body, then wait for the result. The dialog owns the widget from then on, so the code
// after the wait reads `chosen` and leaves the widget alone.
QCoro::Task<std::optional<QDate>> showDatePickerDialog(QWidget* context, QDate first, QDate initial,
                                                       QDate last) {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("editorDatePicker"));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The toolkit's navigation bar takes the accent as its fill, which leaves its texts unreadable.
    calendar->setStyleSheet(QStringLiteral(
        "QWidget#qt_calendar_navigationbar { background: #1E222D; border-radius: 8px; } "
        "QToolButton { color: #E6E9EF; background: transparent; font-weight: 600; } "
        "QAbstractItemView { background: #12141A; color: #E6E9EF; selection-background-color: #00E5FF; "
        "selection-color: #0A0B0E; }"));
    // The month arrows in the app's own icon and accent, not the platform theme's; named for
    // assistive technology, which otherwise finds two nameless buttons.
    const struct {
        // These are the object names QCalendarWidget gives its own arrow buttons, which is how
        // findChild() reaches them.
        const char* key;
        QString name;
        bool back;
    } arrows[] = {{"qt_calendar_prevmonth", QStringLiteral("Previous month"), true},
                  {"qt_calendar_nextmonth", QStringLiteral("Next month"), false}};
    for (const auto& arrow : arrows) {
        auto* button = calendar->findChild<QToolButton*>(QString::fromLatin1(arrow.key));
        // The names are internal to the toolkit; if one is not found, that arrow keeps its stock
        // look and the dialog still works.
        if (!button)
            continue;
        QPixmap chevron = iconPixmap(Icon::ChevronRight, theme::color(theme::Role::Accent), 20,
                                     calendar->devicePixelRatioF());
        // Both arrows come from the one right-pointing chevron; half a turn makes it point left.
        if (arrow.back)
            chevron = chevron.transformed(QTransform().rotate(180));
        button->setIcon(QIcon(chevron));
        button->setIconSize(QSize(20, 20));
        button->setAccessibleName(arrow.name);
        button->setToolTip(arrow.name);
        button->setCursor(Qt::PointingHandCursor);
    }
    // Replaces the red that QCalendarWidget uses for weekends by default.
    QTextCharFormat weekend;
    weekend.setForeground(QColor(0x8A, 0x90, 0x9C));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // Shared between the signal handler and this coroutine, so the day outlives the calendar.
    auto chosen = std::make_shared<QDate>(initial);
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, calendar,
                     [calendar, chosen] { *chosen = calendar->selectedDate(); });
    DialogContent content;
    content.title = QStringLiteral("Select date");
    content.body = calendar;
    content.buttons.push_back({QStringLiteral("Cancel"), QStringLiteral("editorDatePickerCancel"), false});
    content.buttons.push_back(
        {QStringLiteral("OK"), QStringLiteral("editorDatePickerOk"), true, DialogButton::Kind::Filled});
    content.defaultButton = 1;
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    // A dismissal has no result and Cancel holds false; either way no date is answered.
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<std::optional<QTime>> showTimePickerDialog(QWidget* context, QTime initial) {
    // Rebuilt from hour and minute to drop the seconds: 14:30:45 starts the field at 14:30:00.
    auto* field = new QTimeEdit(QTime(initial.hour(), initial.minute()));
    field->setObjectName(QStringLiteral("timePicker"));
    field->setAccessibleName(QStringLiteral("Time"));
    field->setDisplayFormat(QStringLiteral("h:mm AP"));
    // timeChanged fires only on a change, so the starting value is what OK answers when the field
    // was not touched.
    auto chosen = std::make_shared<QTime>(field->time());
    QObject::connect(field, &QTimeEdit::timeChanged, field, [chosen](QTime time) { *chosen = time; });
    DialogContent content;
    content.title = QStringLiteral("Select time");
    content.body = field;
    content.buttons.push_back({QStringLiteral("Cancel"), QStringLiteral("timePickerCancel"), false});
    content.buttons.push_back(
        {QStringLiteral("OK"), QStringLiteral("timePickerOk"), true, DialogButton::Kind::Filled});
    // The second button pushed, OK, is the default.
    content.defaultButton = 1;
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return QTime(chosen->hour(), chosen->minute());
}

} // namespace dadav
