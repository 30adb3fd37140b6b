// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/currency_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <utility>

namespace dadav {

namespace {

// Reads exchange rates and a member's display currency from the backend and turns loosely typed
// rows into clean values. Both paths run their codes through currencyCode, so a display currency
// can be looked up in the rate map by the same spelling.
const QString kUsd = QStringLiteral("USD");

// The code a row names, as text whatever JSON type it came as, trimmed and upper-cased; none for
// null or blank.
std::optional<QString> currencyCode(const Json* value) {
    // A null pointer stands for a field the row does not have.
    if (!value || value->is_null())
        return std::nullopt;
    // A string is taken by value because its JSON text would keep the quotes. With the trimming
    // below, " eur " becomes EUR.
    const QString text =
        value->is_string() ? toQString(value->get<std::string>()) : toQString(dumpJsonText(*value));
    QString code = text.trimmed().toUpper();
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

} // namespace

CurrencyRates currencyRatesFromRows(const Json& rows) {
    if (!rows.is_array())
        throw JsonFormatError("", "exchange rates are not a list");
    CurrencyRates rates;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const std::optional<QString> code = currencyCode(json::member(row, "currency"));
        const Json* rate = json::member(row, "per_usd");
        if (!code || !rate || !rate->is_number())
            continue;
        const double perUsd = rate->get<double>();
        if (!std::isfinite(perUsd) || perUsd <= 0)
            continue;
        rates.insert(*code, perUsd);
    }
    // This has to come before USD is added, since the map is never empty after that.
    if (rates.isEmpty())
        throw StateError(kExchangeRatesUnavailable);
    // Set last so that it replaces whatever rate the rows gave for USD: a row saying 0.99 still
    // ends as 1.0.
    rates.insert(kUsd, 1.0);
    return rates;
}

CurrencyRepository::CurrencyRepository(std::shared_ptr<BackendClient> backend)
    : m_backend(std::move(backend)) {}

QCoro::Task<CurrencyRates> CurrencyRepository::currencyRates() {
    auto query = m_backend->from(QStringLiteral("fx_rates"));
    query.select(QStringLiteral("currency,per_usd"));
    const PostgrestResponse response = co_await query.execute();
    co_return currencyRatesFromRows(response.data);
}

QCoro::Task<QString> CurrencyRepository::displayCurrency() {
    // Checked before the query is built, so a signed-out call sends no request.
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        throw StateError(kNoSignedInUser);
    auto query = m_backend->from(QStringLiteral("profiles"));
    query.select(QStringLiteral("default_currency")).eq(QStringLiteral("id"), *member).maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // Only a missing profile fails here; a profile with a null or blank code goes on to the USD
    // fallback.
    if (!response.data.is_object())
        throw StateError(kProfileCurrencyUnavailable);
    co_return currencyCode(json::member(response.data, "default_currency")).value_or(kUsd);
}

} // namespace dadav
