// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/zoned_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>

namespace dadav {

namespace {

CivilTime civil(Timestamp instant, const QTimeZone& zone) {
    // The offset comes from Qt's zone data; the arithmetic stays in microseconds.
    const int offset = zone.offsetFromUtc(instant.toQDateTime());
    const auto shifted = instant + std::chrono::seconds(offset);
    const auto iso = shifted.toIso(Timestamp::Precision::Micros); // YYYY-MM-DDTHH:MM:SS.ffffffZ
    CivilTime out;
    out.date = LocalDate::parse(std::string_view(iso).substr(0, 10));
    out.hour = std::stoi(iso.substr(11, 2));
    out.minute = std::stoi(iso.substr(14, 2));
    out.second = std::stoi(iso.substr(17, 2));
    out.microsecond = std::stoi(iso.substr(20, 6));
    out.offsetSeconds = offset;
    return out;
}

} // namespace

CivilTime toZone(Timestamp instant, const QByteArray& ianaZoneId) {
    const QTimeZone zone(ianaZoneId);
    if (!zone.isValid())
        throw TimestampFormatError("Unknown time zone: " + ianaZoneId.toStdString());
    return civil(instant, zone);
}

CivilTime toLocalTime(Timestamp instant) {
    return civil(instant, QTimeZone::systemTimeZone());
}

CivilTime toUsCentral(Timestamp instant) {
    return toZone(instant, QByteArray(kUsCentralZone));
}

Timestamp usCentral(Timestamp instant) {
    using namespace std::chrono;
    // The year's two switches, kept for the next call: labels and lists ask about nearby instants.
    struct YearRule {
        std::int64_t from = 1;
        std::int64_t to = 0; // the year's first and past-the-last microsecond
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    thread_local YearRule rule;
    const std::int64_t at = instant.micros();
    if (at < rule.from || at >= rule.to) {
        const year y = year_month_day(floor<days>(sys_time<microseconds>(instant.sinceEpoch()))).year();
        const auto micros = [](sys_time<microseconds> t) { return t.time_since_epoch().count(); };
        rule.from = micros(sys_days(y / January / 1));
        rule.to = micros(sys_days((y + years(1)) / January / 1));
        rule.start = micros(sys_days(y / March / Sunday[2]) + hours(8));
        rule.end = micros(sys_days(y / November / Sunday[1]) + hours(7));
    }
    const bool daylight = at >= rule.start && at < rule.end;
    return instant - hours(daylight ? 5 : 6);
}

LocalDate localDateOf(Timestamp instant) {
    return toLocalTime(instant).date;
}

} // namespace dadav
