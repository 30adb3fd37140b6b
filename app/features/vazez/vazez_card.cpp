// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_card.h"

#include <QLocale>
#include <QUrl>

#include <cmath>

namespace dadav {

// Whole dollars in US format whatever the system locale: 142.5 becomes "$143" and 1234.4 becomes
// "$1,234". Passing an integer is what keeps decimals out of the currency string.
QString vazezMoney(double amount) {
    const auto whole = static_cast<qlonglong>(std::round(amount)); // std::round: halves away from zero
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toCurrencyString(whole, QStringLiteral("$"));
}

QString vazezBandText(const std::optional<PriceBand>& band) {
    if (!hasBandData(band))
        return {};
    if (band->isRange())
        return vazezMoney(*band->low) + QStringLiteral("\u2013") + vazezMoney(*band->high);
    return vazezMoney(*band->median);
}

// The value is the median; the detail is the range if there is one, else the number of sales. A
// median of 170 with 3 sales and no range gives "$170" and "3 comps"; with no sales the detail
// stays empty.
VazezPriceColumn vazezPriceColumn(const QString& label, const std::optional<PriceBand>& band,
                                  std::uint32_t colour) {
    VazezPriceColumn column{.label = label, .colour = colour};
    if (!hasBandData(band)) {
        column.value = QStringLiteral("\u2014");
        column.detail = vazez_card_text::kNoData;
        return column;
    }
    column.hasValue = true;
    column.value = vazezMoney(*band->median);
    if (band->isRange())
        column.detail = vazezMoney(*band->low) + QStringLiteral("\u2013") + vazezMoney(*band->high);
    else if (band->n >= 1)
        column.detail = QString::number(band->n) + QStringLiteral(" comp") +
                        (band->n == 1 ? QString() : QStringLiteral("s"));
    return column;
}

// Decides everything the card shows. The header falls back from the quote's title to the
// identity's, then to the typed text.
VazezCardModel vazezCardModel(const VazezQuote& quote, const std::optional<VazezIdentity>& identity,
                              const QString& queryText) {
    VazezCardModel model;
    const QString title = quote.title();
    model.header = !title.isEmpty() ? title : identity ? identity->title() : queryText.trimmed();
    model.cached = quote.fromCache();
    model.named = quote.brand && !quote.brand->isEmpty() && quote.model && !quote.model->isEmpty();
    model.hasMarket = hasBandData(quote.market);
    // Asking prices only stand in for missing sold prices, so the two never appear together.
    model.hasAsking = !model.hasMarket && hasBandData(quote.asking);
    model.hasRetail = hasBandData(quote.retail);
    if (model.hasMarket || model.hasAsking || model.hasRetail) {
        if (model.hasMarket)
            model.columns.push_back(
                vazezPriceColumn(vazez_card_text::kMarketSold, quote.market, vazez_colour::kGreen));
        else if (model.hasAsking)
            model.columns.push_back(
                vazezPriceColumn(vazez_card_text::kAsking, quote.asking, vazez_colour::kAmber));
        // Retail joins whichever column came first, even without data, when it shows a dash.
        model.columns.push_back(
            vazezPriceColumn(vazez_card_text::kRetail, quote.retail, vazez_colour::kCyan));
    }
    // Confidence is scored from sold prices alone. Without them the card carries the quote's
    // message and the extension hint instead.
    if (model.hasMarket) {
        const ConfidenceResult confidence =
            scoreConfidence(quote.market ? std::optional<int>(quote.market->n) : std::nullopt,
                            quote.estimate ? PriceSource::Comparable : PriceSource::Exact, quote.confidence);
        model.confidenceColour = confidence.level == ConfidenceLevel::High     ? vazez_colour::kGreen
                                 : confidence.level == ConfidenceLevel::Medium ? vazez_colour::kAmber
                                                                               : vazez_colour::kGrey;
        model.confidence = confidence;
        model.memberEbayLine = quote.soldFromMemberEbay();
    } else {
        model.message = quote.message;
        model.extensionHint = true;
    }
    if (quote.estimate && quote.estimateBasis)
        model.estimateNote = QStringLiteral("Estimate \u2014 based on ") + *quote.estimateBasis +
                             QStringLiteral(", not this exact model.");
    // A count of zero gives no line, the same as an absent count.
    if (quote.watchers && *quote.watchers > 0)
        model.watchersLine = QString::number(*quote.watchers) + QStringLiteral(" watching now");
    model.storeUrl = quote.storeUrl;
    // Unlike the header, this skips the identity's title and falls back directly to the text as
    // typed.
    model.correctionName = !title.isEmpty() ? title : queryText;
    return model;
}

// Encoding each part separately also escapes slashes, so a model such as "A/B" becomes "A%2FB" and
// remains one path segment.
QString vazezMarketLocation(const QString& brand, const QString& model) {
    return QStringLiteral("/market/brands/") + QString::fromLatin1(QUrl::toPercentEncoding(brand)) +
           QStringLiteral("/") + QString::fromLatin1(QUrl::toPercentEncoding(model));
}

} // namespace dadav
