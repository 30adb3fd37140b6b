// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace dadav {

// What the date picker of a loan date field opens with: first and last day (1 January 1900 and
// 1 January 2100 when the field names none), and the day it starts on (the value, else `today`),
// clamped into them.
struct LoanPickerRange {
    QDate first;
    QDate initial;
    QDate last;
    friend bool operator==(const LoanPickerRange&, const LoanPickerRange&) = default;
};
[[nodiscard]] LoanPickerRange loanPickerRange(const std::optional<QString>& value,
                                              const std::optional<QString>& firstDate,
                                              const std::optional<QString>& lastDate, QDate today);
// The day as a loan's date text, "YYYY-MM-DD".
[[nodiscard]] QString loanDateText(QDate day);

} // namespace dadav
