// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/table/ui/collection_table_placeholder.h"

#include "core/theme/theme.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace dadav {

namespace {
// As wide as the real table's columns will be, so that the bottom scrollbar has a range to show.
constexpr int kStandInWidth = 2400;
} // namespace

CollectionTable::CollectionTable(const QString& memberId, CollectionTableInputs inputs, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("collection-table-") + memberId);
    setAccessibleName(QStringLiteral("Collection spreadsheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_rows = new QLabel(this);
    m_rows->setFont(theme::monoFont(12, QFont::Normal, true));
    m_rows->setTextFormat(Qt::PlainText);
    theme::setVariant(*m_rows, QStringLiteral("muted"));
    column->addWidget(m_rows);
    setInputs(std::move(inputs));
}

void CollectionTable::setInputs(CollectionTableInputs inputs) {
    m_inputs = std::move(inputs);
    QStringList lines;
    for (const auto& item : m_inputs.items) {
        if (lines.size() == 12)
            break;
        lines << item->title();
    }
    m_rows->setText(QStringLiteral("%1 rows\n").arg(m_inputs.items.size()) + lines.join(u'\n'));
    if (m_inputs.horizontalController)
        m_inputs.horizontalController->setRange(0, qMax(0, kStandInWidth - width()));
}

} // namespace dadav
