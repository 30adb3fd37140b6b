// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/todays_carry_card.h"

namespace dadav {

TodaysCarryCard::TodaysCarryCard(ProviderContainer&, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("todaysCarryCard"));
    setFixedHeight(0);
}

} // namespace dadav
