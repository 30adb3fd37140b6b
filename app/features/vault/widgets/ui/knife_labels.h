// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QWidget>

namespace dadav {

class ProviderContainer;

// The labels row of one item with its label picker. For now a stand-in listing the item's label
// names. Key: "knifeLabelsRow".
class KnifeLabelsRow final : public QWidget {
    Q_OBJECT
public:
    KnifeLabelsRow(ProviderContainer& container, Knife item, QWidget* parent = nullptr);
};

} // namespace dadav
