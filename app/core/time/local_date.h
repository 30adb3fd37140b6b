// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace dadav {

// A calendar day with no time zone attached, written "YYYY-MM-DD": the member's day in their
// local calendar, or a day in a named zone.
class LocalDate final {
public:
    constexpr LocalDate() = default;
    // Throws TimestampFormatError when the day does not exist.
    LocalDate(int year, int month, int day);

    // Strictly "YYYY-MM-DD", with a day that exists.
    [[nodiscard]] static LocalDate parse(std::string_view text);
    [[nodiscard]] static LocalDate parse(const QString& text);
    [[nodiscard]] static std::optional<LocalDate> tryParse(std::string_view text) noexcept;

    [[nodiscard]] std::string toIso() const;
    [[nodiscard]] QString toIsoString() const;

    [[nodiscard]] constexpr int year() const { return m_year; }
    [[nodiscard]] constexpr int month() const { return m_month; }
    [[nodiscard]] constexpr int day() const { return m_day; }

    [[nodiscard]] LocalDate addDays(int days) const;
    // Days from this date to `other` (positive when `other` is later).
    [[nodiscard]] int daysTo(const LocalDate& other) const;

    friend constexpr auto operator<=>(const LocalDate&, const LocalDate&) = default;

private:
    int m_year = 1970;
    int m_month = 1;
    int m_day = 1;
};

} // namespace dadav
