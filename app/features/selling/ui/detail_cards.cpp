// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/detail_cards.h"

#include "core/theme/theme.h"
#include "shared/bottom_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

QCoro::Task<void> EbayListingSheet::show(QWidget* context, ProviderContainer&, Knife item) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ebayListingSheet"));
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Create eBay listing \u00b7 ") + item.title(), content));
    co_await showModalBottomSheet(context, content);
}

} // namespace dadav
