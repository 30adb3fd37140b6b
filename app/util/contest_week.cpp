// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/contest_week.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <optional>

namespace dadav {

namespace {

// The calendar date of a "yyyy-MM-dd" text: its first three "-" parts as whole numbers.
std::optional<QDate> contestWeekDate(const QString& week) {
    const QStringList parts = week.trimmed().split(u'-');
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

QString contestWeekLabel(const QString& week, bool includeYear) {
    const QString prefix = QStringLiteral("Week of ");
    const std::optional<QDate> date = contestWeekDate(week);
    if (!date)
        return prefix + week.trimmed();
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return prefix + us.toString(*date, includeYear ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d"));
}

} // namespace dadav
