// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_money_text.h"

#include <QLocale>

#include <cmath>

namespace dadav {

namespace {

// The en_US short symbols of the currencies members use most; any other code is written itself.
QString moneySymbolOf(const QString& code) {
    // Codes are matched exactly, letter case included, so "usd" finds no entry and is written as
    // "usd".
    static const struct {
        const char16_t* code;
        const char16_t* symbol;
    } symbols[] = {{u"USD", u"$"},      {u"EUR", u"\u20AC"}, {u"GBP", u"\u00A3"},
                   {u"JPY", u"\u00A5"}, {u"CAD", u"CA$"},    {u"AUD", u"A$"}};
    for (const auto& entry : symbols)
        if (code == QStringView(entry.code))
            return QString::fromUtf16(entry.symbol);
    return code;
}

bool hasNoMinorUnit(const QString& code) {
    static const QStringList codes{QStringLiteral("JPY"), QStringLiteral("KRW"), QStringLiteral("HUF"),
                                   QStringLiteral("IDR"), QStringLiteral("ISK")};
    return codes.contains(code);
}

} // namespace

QString vaultMoneyText(std::optional<double> amount, const QString& code) {
    if (!amount || !std::isfinite(*amount))
        return QStringLiteral("\u2014");
    const double value = *amount;
    // A whole amount loses its decimals in any currency: 1234 gives "$1,234" and 1234.5 gives
    // "$1,234.50". For a currency without a minor unit the formatter rounds any fraction away.
    const int decimals = hasNoMinorUnit(code) || std::floor(value) == value ? 0 : 2;
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The sign is taken off first and put back in front of the symbol, giving "-$5" whatever
    // negative form the locale itself would use.
    const QString magnitude = us.toCurrencyString(std::abs(value), moneySymbolOf(code), decimals);
    return value < 0 ? u'-' + magnitude : magnitude;
}

} // namespace dadav
