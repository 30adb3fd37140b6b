// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/insurance_schedule.h"

namespace dadav {

// Turns a member's items into what the schedule screen shows. The view is built in one direction:
// the by-value copy of the items is sorted, lines are made from it and the totals are taken from
// those lines, so the sort has to come first. The text functions keep no state and take the
// valuation date as a finished string, so title and file name can share one date.
InsuranceScheduleView insuranceScheduleView(std::vector<Knife> items, ScheduleSort order,
                                            const QString& currency, const CurrencyRates& rates) {
    sortForSchedule(items, order);
    InsuranceScheduleView view;
    view.lines = buildScheduleLines(items, currency, rates);
    view.totals = scheduleTotals(view.lines);
    return view;
}

QString scheduleOwnerName(const std::optional<Me>& me) {
    return memberDocumentName(me);
}

QString scheduleValuationDate(const QDateTime& now) {
    const QDate day = now.toUTC().date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QChar(u'0'))
        .arg(day.month(), 2, 10, QChar(u'0'))
        .arg(day.day(), 2, 10, QChar(u'0'));
}

QString scheduleFileName(const QString& valuationDate) {
    return QStringLiteral("dadav-insurance-schedule-") + valuationDate + QStringLiteral(".pdf");
}

QString scheduleSubtitle(const QString& owner, const QString& valuationDate, const QString& currency) {
    QString text;
    if (!owner.isEmpty())
        text = owner + QStringLiteral(" \u00B7 ");
    return text + QStringLiteral("Valued ") + valuationDate + QStringLiteral(" \u00B7 All figures in ") +
           currency;
}

QString scheduleUnvaluedNotice(const ScheduleTotals& totals) {
    // Zero also covers an empty schedule; with 2 unvalued units of 5 the text begins "2 of 5
    // units".
    if (totals.unvaluedUnits <= 0)
        return {};
    return QStringLiteral(
               "%1 of %2 units carry no valuation and contribute nothing to the total value above. "
               "They stay listed below with a dash.")
        .arg(totals.unvaluedUnits)
        .arg(totals.units);
}

} // namespace dadav
