// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What members read and type for stored values: measurements are stored in millimetres and grams
// and shown in inches and ounces, money in its currency, dates as short en_US dates. Every screen
// converts through these, so that they agree on the factors and the rounding.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace dadav {

inline constexpr double kMillimetresPerInch = 25.4;
inline constexpr double kGramsPerOunce = 28.349523125;

// What a display helper shows for a missing or unreadable value.
inline const QString kMissingValue = QStringLiteral("\u2014");

// --- display ------------------------------------------------------------------------------------

// Inches with at most 2 decimals and the inch sign: 101.6 mm gives 4".
[[nodiscard]] QString lengthIn(std::optional<double> millimetres);
// Blade stock in inches with exactly 3 decimals and the inch sign: 4 mm gives 0.157".
[[nodiscard]] QString stockIn(std::optional<double> millimetres);
// Ounces with at most 1 decimal: 100 g gives "3.5 oz".
[[nodiscard]] QString weightOz(std::optional<double> grams);

// The symbol shown before an amount in `code`; the code itself for a currency without one.
[[nodiscard]] QString currencySymbol(const QString& code);
// The currencies that printed documents always write and round without decimals: JPY, KRW, HUF,
// IDR and ISK (HUF and IDR although their minor units are 2). `money` writes them so too.
[[nodiscard]] bool isDocumentZeroDecimal(const QString& code);
// The ISO 4217 minor units of `code` as the en_US locale data lists them (0 for JPY, 3 for KWD,
// 4 for CLF); 2 for a code the data does not list.
[[nodiscard]] int currencyFractionDigits(const QString& code);
// The amount in the en_US currency format of `code`, thousands grouped: "$1,234.50". No decimals
// for JPY, KRW, HUF, IDR and ISK or for a whole amount, else `decimals` (listing texts pass the
// currency's own, currencyFractionDigits).
[[nodiscard]] QString money(std::optional<double> amount, const QString& code = QStringLiteral("USD"),
                            int decimals = 2);

// A date or date-time text (parseDateTimeText's forms) as an en_US short date in local time:
// "Mar 14, 2026".
[[nodiscard]] QString shortDate(const std::optional<QString>& text);
// A calendar day in US English by a date pattern of QLocale ("MMM d, yyyy", "MMMM d, yyyy").
[[nodiscard]] QString usDate(const QDate& day, const QString& pattern);

// --- form input -----------------------------------------------------------------------------------

// What a field shows for editing, without the unit: empty when missing.
[[nodiscard]] QString lengthMmToInput(std::optional<double> millimetres); // at most 2 decimals
[[nodiscard]] QString stockMmToInput(std::optional<double> millimetres);  // at most 3 decimals
[[nodiscard]] QString weightGToInput(std::optional<double> grams);        // at most 2 decimals

// What a typed field stores back; none when the trimmed text is not a finite number.
// A typed decimal number (surrounding spaces ignored); text that is not one, or is not finite, gives none.
[[nodiscard]] std::optional<double> typedNumber(const QString& text);
[[nodiscard]] std::optional<double> lengthInputToMm(const QString& inches); // 2 decimals
// A length in inches as the millimetres it is stored as (2 decimals): 3" is 76.2 mm.
[[nodiscard]] double inchesToStoredMm(double inches);
[[nodiscard]] std::optional<double> stockInputToMm(const QString& inches); // 3 decimals
[[nodiscard]] std::optional<double> weightInputToG(const QString& ounces); // 2 decimals

// A money field's text while the member types: digits and one decimal point. A comma counts as the
// decimal point unless the text holds both a comma and a point (then commas are grouping and go).
// The caret moves by the change in length.
struct MoneyInput {
    QString text;
    int caret = 0;
};
[[nodiscard]] MoneyInput formatMoneyInput(const QString& text, int caret);

// --- the item editor's date pickers -------------------------------------------------------------

// The days a date picker offers and the day it opens on.
struct DatePickerBounds {
    QDate first;
    QDate initial;
    QDate last;
    friend bool operator==(const DatePickerBounds&, const DatePickerBounds&) = default;
};

// For "Date sold": from the acquired day (or 1 January 1900) to today. None when the acquired day is
// after today: the member must set the acquired day first.
[[nodiscard]] std::optional<DatePickerBounds> soldDatePickerBounds(const std::optional<QDateTime>& acquired,
                                                                   const std::optional<QDateTime>& sold,
                                                                   const QDateTime& now);
// For "Date acquired": up to the sold day when that is before today, else today; from 1 January
// 1900 or an earlier acquired day.
[[nodiscard]] DatePickerBounds acquiredDatePickerBounds(const std::optional<QDateTime>& acquired,
                                                        const std::optional<QDateTime>& sold,
                                                        const QDateTime& now);

// --- names ----------------------------------------------------------------------------------------

// What an avatar without a picture shows: the first character (grapheme, so that an accented letter
// or an emoji stays whole) of `name` in upper case; "•" for a name with none.
[[nodiscard]] QString nameInitial(const QString& name);

} // namespace dadav
