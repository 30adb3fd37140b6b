// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/knife_labels.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

namespace dadav {

KnifeLabelsRow::KnifeLabelsRow(ProviderContainer&, Knife item, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("knifeLabelsRow"));
    QStringList names;
    for (const auto& label : item.labels)
        names << label.name;
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Labels \u00b7 ") + item.title(), this));
    column->addWidget(new QLabel(names.join(QStringLiteral(", ")), this));
}

} // namespace dadav
