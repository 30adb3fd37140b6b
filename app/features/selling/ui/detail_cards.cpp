// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/detail_cards.h"

#include "core/theme/theme.h"
#include "shared/bottom_sheet.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

ProvenanceChainCard::ProvenanceChainCard(ProviderContainer&, Knife, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("provenanceChainCard"));
    setFixedHeight(0);
}

} // namespace dadav
