// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/cross_post_sheet.h"

#include "shared/bottom_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

QCoro::Task<void> CrossPostSheet::show(QWidget* context, ProviderContainer&, Knife knife,
                                       std::optional<CaseListingValues>, bool,
                                       std::function<void(const CaseListingValues&)>) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("crossPostSheet"));
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Sell / List \u00b7 ") + knife.title(), content));
    co_await showModalBottomSheet(context, content);
}

} // namespace dadav
