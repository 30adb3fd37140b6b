// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/time/local_date.h"

#include "core/time/timestamp.h"

#include <QString>

#include <chrono>
#include <cstdio>

namespace dadav {

namespace {

std::chrono::year_month_day toYmd(int year, int month, int day) {
    return {std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
}

} // namespace

LocalDate::LocalDate(int year, int month, int day)
    : m_year(year)
    , m_month(month)
    , m_day(day) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || !toYmd(year, month, day).ok())
        throw TimestampFormatError("Invalid calendar date");
}

LocalDate LocalDate::parse(std::string_view text) {
    const auto bad = [&] { return TimestampFormatError("Invalid date: \"" + std::string(text) + "\""); };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        throw bad();
    int parts[3] = {0, 0, 0};
    const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < spans[i].second; ++k) {
            const char c = text[spans[i].first + k];
            if (c < '0' || c > '9')
                throw bad();
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    try {
        return LocalDate(parts[0], parts[1], parts[2]);
    } catch (const TimestampFormatError&) {
        throw bad();
    }
}

LocalDate LocalDate::parse(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::optional<LocalDate> LocalDate::tryParse(std::string_view text) noexcept {
    try {
        return parse(text);
    } catch (const TimestampFormatError&) {
        return std::nullopt;
    }
}

std::string LocalDate::toIso() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", m_year, m_month, m_day);
    return buffer;
}

QString LocalDate::toIsoString() const {
    return QString::fromStdString(toIso());
}

LocalDate LocalDate::addDays(int days) const {
    const std::chrono::year_month_day next{std::chrono::sys_days(toYmd(m_year, m_month, m_day)) +
                                           std::chrono::days(days)};
    return LocalDate(int(next.year()), int(unsigned(next.month())), int(unsigned(next.day())));
}

int LocalDate::daysTo(const LocalDate& other) const {
    return int((std::chrono::sys_days(toYmd(other.m_year, other.m_month, other.m_day)) -
                std::chrono::sys_days(toYmd(m_year, m_month, m_day)))
                   .count());
}

} // namespace dadav
