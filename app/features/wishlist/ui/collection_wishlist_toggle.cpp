// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/collection_wishlist_toggle.h"

#include "core/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace dadav {

CollectionWishlistToggle::CollectionWishlistToggle(QString active, QWidget* parent)
    : QWidget(parent)
    , m_active(std::move(active)) {
    setObjectName(QStringLiteral("collectionWishlistToggle"));
    setAccessibleName(QStringLiteral("Collection or wishlist"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::spacing::md);
    for (const auto& [side, text] : {std::pair{QStringLiteral("collection"), QStringLiteral("Collection")},
                                     std::pair{QStringLiteral("wishlist"), QStringLiteral("Wishlist")}}) {
        auto* label = new QLabel(text, this);
        label->setFont(theme::monoFont(12, side == m_active ? QFont::DemiBold : QFont::Normal));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         theme::color(side == m_active ? theme::Role::Accent : theme::Role::MutedText));
        label->setPalette(palette);
        row->addWidget(label);
    }
}

} // namespace dadav
