// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

namespace dadav {

class BackendClient;

// Units of each currency per one US dollar, by upper-case code; "USD" is always there at 1.0.
using CurrencyRates = QHash<QString, double>;

inline const QString kExchangeRatesUnavailable = QStringLiteral("Exchange rates are unavailable.");
inline const QString kNoSignedInUser = QStringLiteral("No signed-in user.");
inline const QString kProfileCurrencyUnavailable = QStringLiteral("Profile currency is unavailable.");

// The exchange rates (`fx_rates`) and the member's display currency (`profiles.default_currency`).
// It keeps nothing: every call reads the backend, whose failures pass through.
class CurrencyRepository final {
public:
    explicit CurrencyRepository(std::shared_ptr<BackendClient> backend);

    // Throws StateError kExchangeRatesUnavailable when the table holds no usable rate.
    QCoro::Task<CurrencyRates> currencyRates();
    // The member's code, "USD" when the profile names none. Throws StateError kNoSignedInUser when
    // signed out and kProfileCurrencyUnavailable when the member has no profile row.
    QCoro::Task<QString> displayCurrency();

private:
    std::shared_ptr<BackendClient> m_backend;
};

// The rate map of `fx_rates` rows: rows without a code or with a rate that is not a finite number
// above 0 are skipped, a later row of a code replaces an earlier one, and "USD" is set to 1.0.
// Throws StateError kExchangeRatesUnavailable when no row gives a rate, JsonFormatError when `rows`
// is not a list.
[[nodiscard]] CurrencyRates currencyRatesFromRows(const Json& rows);

} // namespace dadav
