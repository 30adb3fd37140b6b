// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/collection_photo_consent.h"

#include "shared/bottom_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

QCoro::Task<void> showCollectionPhotoConsent(QWidget* context, ProviderContainer&, Knife item) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("collectionPhotoConsent"));
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Photo sharing \u00b7 ") + item.title(), content));
    co_await showModalBottomSheet(context, content);
}

} // namespace dadav
