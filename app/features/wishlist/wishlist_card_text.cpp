// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_card_text.h"

#include <cmath>

namespace dadav {

std::optional<WishlistCardPrice> wishlistCardPrice(const WishlistItem& item) {
    if (item.targetPrice)
        return WishlistCardPrice{*item.targetPrice, QStringLiteral("target")};
    if (item.retailPrice)
        return WishlistCardPrice{*item.retailPrice, QStringLiteral("retail")};
    return std::nullopt;
}

QString wishlistWholeDollars(double amount) {
    // std::round halves away from zero, unlike printf's banker's rounding.
    const double rounded = std::round(amount);
    const QString digits = QString::number(std::fabs(rounded), 'f', 0);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits[i];
    }
    return rounded < 0 ? QStringLiteral("-") + grouped : grouped;
}

QString wishlistCardTitle(const WishlistItem& item) {
    const QString title = item.title();
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

QString sharedListLine(const SharedWishlistRef& ref) {
    return QStringLiteral("%1 \u00B7 %2 item%3")
        .arg(ref.ownerLabel())
        .arg(ref.itemCount)
        .arg(ref.itemCount == 1 ? QString() : QStringLiteral("s"));
}

} // namespace dadav
