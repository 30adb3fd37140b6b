// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_card_text.h"

#include "data/edc_category.h"
#include "data/pretty.h"
#include "data/vocabulary_names.h"
#include "util/format.h"

#include <cmath>

namespace dadav {

namespace {

// A stored value as its name; none stays none.
std::optional<QString> named(QStringView column, const std::optional<QString>& stored) {
    // An absent value is never looked up, so callers can pass the result straight on and have the
    // row dropped.
    return stored ? std::optional<QString>(itemValueName(column, *stored)) : std::nullopt;
}

} // namespace

std::optional<WishlistCardPrice> wishlistCardPrice(const WishlistItem& item) {
    // Tests whether a target is present, not its size: a target of 0 still wins over a retail
    // price of 450.
    if (item.targetPrice)
        return WishlistCardPrice{*item.targetPrice, QStringLiteral("target")};
    if (item.retailPrice)
        return WishlistCardPrice{*item.retailPrice, QStringLiteral("retail")};
    return std::nullopt;
}

QString wishlistWholeDollars(double amount) {
    // std::round halves away from zero, unlike printf's banker's rounding.
    const double rounded = std::round(amount);
    // Digits are taken without the sign so that it can't count towards a group; otherwise -123
    // would come out as "-,123".
    const QString digits = QString::number(std::fabs(rounded), 'f', 0);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in "1235" that is at i =
        // 1, with three left. The i > 0 test keeps "999" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits[i];
    }
    // The sign is judged after rounding, so -0.4 becomes "0" and not "-0".
    return rounded < 0 ? QStringLiteral("-") + grouped : grouped;
}

QString wishlistCardTitle(const WishlistItem& item) {
    const QString title = item.title();
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

std::optional<WishlistHeadline> wishlistHeadline(const WishlistItem& item) {
    const std::optional<WishlistCardPrice> price = wishlistCardPrice(item);
    if (!price)
        return std::nullopt;
    return WishlistHeadline{money(price->amount), price->label};
}

QString wishlistMarketLine(const WishlistItem& item) {
    // The price alone decides whether a check is shown; a check time without a price is ignored.
    if (!item.lastMarketPrice)
        return kWishlistNoMarketCheck;
    QString line = QStringLiteral("Last market check: ") + money(item.lastMarketPrice);
    if (item.lastPriceCheckedAt)
        line += QStringLiteral(" \u00B7 ") + shortDate(item.lastPriceCheckedAt);
    return line;
}

std::vector<SpecRow> wishlistDetailSpecRows(const WishlistItem& item) {
    std::vector<SpecRow> rows;
    const auto add = [&rows](const QString& label, const std::optional<QString>& value) {
        if (!value)
            return;
        // Trimming serves only the emptiness and "—" tests; the row keeps the value as it was
        // passed in.
        const QString text = value->trimmed();
        if (text.isEmpty() || text == kMissingValue)
            return;
        rows.push_back({label, *value});
    };
    // Knives read their own fields in a fixed order and return here, so item.specs adds nothing to
    // their rows.
    if (item.category == u"knife") {
        add(QStringLiteral("Steel"), named(u"blade_steel", item.bladeSteel));
        add(QStringLiteral("Blade shape"), pretty(item.bladeShape));
        add(QStringLiteral("Grind"), pretty(item.bladeGrind));
        if (item.bladeLengthMm)
            add(QStringLiteral("Blade length"), lengthIn(item.bladeLengthMm));
        add(QStringLiteral("Lock"), pretty(item.lockType));
        add(QStringLiteral("Handle"), named(u"handle_material", item.handleMaterial));
        add(QStringLiteral("Opener"), named(u"opener", item.opener));
        // The guard must come before the dereference, and rounding before the cast, which would
        // otherwise cut 98.6 down to 98 instead of giving 99.
        if (item.weightG)
            add(QStringLiteral("Weight"),
                QString::number(static_cast<qint64>(std::round(*item.weightG))) + QStringLiteral(" g"));
        return rows;
    }
    // The row's label depends on the category, for example "Body material" for a pen, and the
    // material is shown as stored rather than through named().
    add(edcCategory(item.category).materialField.toString(), item.handleMaterial);
    // Spec rows go through the same filter, so an empty value leaves no row.
    for (const SpecRow& row : specRowsFor(item.category, item.specs))
        add(row.label, row.value);
    return rows;
}

QString wishlistMoveQuestion(const WishlistItem& item) {
    return QStringLiteral("\u201C") + wishlistCardTitle(item) +
           QStringLiteral("\u201D becomes an owned piece in your vault and is removed from this wishlist.");
}

QString wishlistRemoveQuestion(const WishlistItem& item) {
    return QStringLiteral("\u201C") + wishlistCardTitle(item) + QStringLiteral("\u201D will be removed.");
}

QString sharedListLine(const SharedWishlistRef& ref) {
    return QStringLiteral("%1 \u00B7 %2 item%3")
        .arg(ref.ownerLabel())
        .arg(ref.itemCount)
        .arg(ref.itemCount == 1 ? QString() : QStringLiteral("s"));
}

} // namespace dadav
