// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/date_time_text.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace dadav {

namespace {

// Converts between date texts and instants. Parsing matches the text against one pattern, checks
// the captured numbers as a real date and time, and then takes one of two paths: a text without a
// zone goes through the device's local time, one with a zone through plain day arithmetic. Both
// end in whole seconds, to which the microseconds are added. Writing goes the other way, through
// local time and a fixed English locale.
constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kSecondsPerDay = 86'400;
// The Julian day number QDate gives 1970-01-01; subtracting it leaves days since the epoch.
constexpr qint64 kUnixEpochJulianDay = 2'440'588;
constexpr int kFractionDigits = 6;

// Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the whole zone, 9 the offset's
// sign, and 10 and 11 its hours and minutes. The parser relies on these numbers.
const QRegularExpression& dateTimePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                       // date
                       R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));           // zone
    return pattern;
}

// A part left out counts as zero, so "09:30" has 0 seconds and "+02" has 0 minutes.
int capturedInt(const QRegularExpressionMatch& match, int group) {
    return match.hasCaptured(group) ? match.captured(group).toInt() : 0;
}

} // namespace

std::optional<Timestamp> parseDateTimeText(const QString& text) {
    const QRegularExpressionMatch match = dateTimePattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(capturedInt(match, 4), capturedInt(match, 5), capturedInt(match, 6));
    // The pattern checks digits, not ranges; February 30 and 25:00 are refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString fraction = match.captured(7).left(kFractionDigits);
    // Pads on the right, since the digits are decimals: "25" becomes "250000", a quarter of a
    // second.
    const qint64 micros = fraction.isEmpty() ? 0 : fraction.leftJustified(kFractionDigits, u'0').toLongLong();

    qint64 seconds = 0;
    if (!match.hasCaptured(8)) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        seconds = local.toSecsSinceEpoch();
    } else {
        qint64 offset = 0;
        // "Z" fills group 8 but not group 9, so its offset stays 0.
        if (match.hasCaptured(9)) {
            const int hours = capturedInt(match, 10);
            const int minutes = capturedInt(match, 11);
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offset = (hours * 60 + minutes) * 60;
            if (match.captured(9) == u"-")
                offset = -offset;
        }
        // The offset is subtracted to reach UTC: 09:30 at -0530 has an offset of -19800 seconds
        // and becomes 15:00.
        seconds = (date.toJulianDay() - kUnixEpochJulianDay) * kSecondsPerDay +
                  time.msecsSinceStartOfDay() / 1000 - offset;
    }
    return Timestamp::fromMicros(seconds * kMicrosPerSecond + micros);
}

QString localDateTimeText(Timestamp instant, LocalDateTimeForm form) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = instant.toQDateTime().toLocalTime();
    switch (form) {
    case LocalDateTimeForm::MonthDayYear:
        return english.toString(local, QStringLiteral("MMM d, yyyy"));
    case LocalDateTimeForm::FullMonthDayYear:
        return english.toString(local, QStringLiteral("MMMM d, yyyy"));
    case LocalDateTimeForm::MonthDayAtTime:
        return english.toString(local, QStringLiteral("M/d 'at' h:mm AP"));
    case LocalDateTimeForm::Precise: {
        QString text = english.toString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // "zzz" stops at milliseconds, so the last three digits are added by hand. Before 1970 the
        // remainder can be negative; adding 1000 turns -1 into 999.
        const qint64 micros = instant.sinceEpoch().count() % 1000;
        if (micros != 0)
            text += QStringLiteral("%1").arg((micros + 1000) % 1000, 3, 10, QLatin1Char('0'));
        return text;
    }
    }
    return {};
}

} // namespace dadav
