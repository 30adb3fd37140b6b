// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loan_date_range.h"

#include "core/time/local_date.h"
#include "data/show.h"

namespace dadav {

namespace {

// Turns a loan field's optional date texts into a picker range, and a picked day back into text.
// Absent and unparseable text are treated alike: both give way to the fallback day.
QDate parsedOr(const std::optional<QString>& text, QDate fallback) {
    if (!text)
        return fallback;
    const QDate day = QDate::fromString(*text, Qt::ISODate);
    return day.isValid() ? day : fallback;
}

} // namespace

LoanPickerRange loanPickerRange(const std::optional<QString>& value, const std::optional<QString>& firstDate,
                                const std::optional<QString>& lastDate, QDate today) {
    LoanPickerRange range;
    range.first = parsedOr(firstDate, QDate(1900, 1, 1));
    range.last = parsedOr(lastDate, QDate(2100, 1, 1));
    range.initial = parsedOr(value, today);
    // Clamps after all three days are parsed: a value of 2026-11-01 with a first day of 2026-11-05
    // starts on 5 November.
    if (range.initial < range.first)
        range.initial = range.first;
    if (range.initial > range.last)
        range.initial = range.last;
    return range;
}

QString loanDateText(QDate day) {
    return dateOnlyText(LocalDate(day.year(), day.month(), day.day()));
}

} // namespace dadav
