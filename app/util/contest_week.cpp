// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/contest_week.h"

#include "core/time/timestamp.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <chrono>
#include <optional>

namespace dadav {

namespace {

// The calendar date of a "yyyy-MM-dd" text: its first three "-" parts as whole numbers.
std::optional<QDate> contestWeekDate(const QString& week) {
    const QStringList parts = week.trimmed().split(u'-');
    // Parts after the third are ignored, so "2026-12-07-x" still reads as December 7.
    if (parts.size() < 3)
        return std::nullopt;
    bool okYear = false;
    bool okMonth = false;
    bool okDay = false;
    const QDate date(parts[0].toInt(&okYear), parts[1].toInt(&okMonth), parts[2].toInt(&okDay));
    if (!okYear || !okMonth || !okDay || !date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString contestWeekStart(const Timestamp& now) {
    using namespace std::chrono;
    // Rounds down, not toward zero: 1969-12-31T23:00Z is one hour before the epoch and must stay
    // on December 31, not become January 1.
    const sys_days day = floor<days>(sys_time<microseconds>(now.sinceEpoch()));
    // The ISO number runs from 1 for Monday to 7 for Sunday. Sunday 2026-12-13 therefore goes back
    // 6 days to 2026-12-07, and a Monday goes back none.
    const sys_days monday = day - days(weekday(day).iso_encoding() - 1);
    const year_month_day date(monday);
    return QString::asprintf("%04d-%02u-%02u", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

QString contestWeekLabel(const QString& week, bool includeYear) {
    const QString prefix = QStringLiteral("Week of ");
    const std::optional<QDate> date = contestWeekDate(week);
    if (!date)
        return prefix + week.trimmed();
    // A fixed locale keeps the month names English whatever the device's language.
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return prefix + us.toString(*date, includeYear ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d"));
}

} // namespace dadav
