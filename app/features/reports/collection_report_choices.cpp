// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_report_choices.h"

#include <algorithm>

namespace dadav {

// Derives the report page's column order, sort choices, file name and preview from what the member
// has chosen, keeping no state of its own. The functions that list columns walk
// collectionReportColumns() instead of the chosen set, because a QSet has no dependable order and
// the table's order must decide. The preview ties them together: it sorts the whole list by the
// chosen levels, puts the chosen keys in table order, then writes a heading and a cell text for
// each key.
QStringList reportColumnsInOrder(const QSet<QString>& chosen) {
    QStringList keys;
    for (const CollectionReportColumn& column : collectionReportColumns()) {
        if (chosen.contains(column.key))
            keys << column.key;
    }
    return keys;
}

bool toggleReportColumn(QSet<QString>& chosen, const QString& key) {
    // QSet::remove tells whether the key was present, so removal is tried before the limit is
    // checked: with ten columns chosen, a chosen one can still be turned off.
    if (chosen.remove(key))
        return true;
    if (chosen.size() >= kReportColumnLimit)
        return false;
    chosen.insert(key);
    return true;
}

QStringList reportSortOptions(const std::vector<CollectionReportSort>& levels, std::size_t index) {
    QStringList keys;
    for (const CollectionReportColumn& column : collectionReportColumns()) {
        bool usedElsewhere = false;
        // Only the other levels exclude a column, so a row's own key stays selectable. With levels
        // brand and model, index 1 loses brand and keeps model.
        for (std::size_t i = 0; i < levels.size(); ++i)
            usedElsewhere = usedElsewhere || (i != index && levels[i].key == column.key);
        if (!usedElsewhere)
            keys << column.key;
    }
    return keys;
}

std::optional<CollectionReportSort> nextReportSortLevel(const std::vector<CollectionReportSort>& levels) {
    for (const CollectionReportColumn& column : collectionReportColumns()) {
        const bool used = std::any_of(levels.begin(), levels.end(), [&](const CollectionReportSort& level) {
            return level.key == column.key;
        });
        if (!used)
            return CollectionReportSort{column.key, false};
    }
    return std::nullopt;
}

QString reportColumnHeading(const QString& key) {
    for (const CollectionReportColumn& column : collectionReportColumns()) {
        if (column.key == key)
            return column.heading;
    }
    return key;
}

QString collectionReportFileName(QDate localDay) {
    return QStringLiteral("dadav-collection-") + localDay.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".pdf");
}

std::vector<ReportPreviewLine> collectionReportPreview(const std::vector<Knife>& items,
                                                       const CollectionReportChoices& choices,
                                                       const CollectionReportMoney& currency) {
    const std::vector<Knife> sorted = sortedCollectionReport(items, choices.levels, currency);
    const QStringList columns = reportColumnsInOrder(choices.columns);
    std::vector<ReportPreviewLine> lines;
    // The cut comes after the full sort, so these are the first pieces of the report, not the
    // first ones passed in.
    for (std::size_t i = 0; i < sorted.size() && i < static_cast<std::size_t>(kReportPreviewItems); ++i) {
        const Knife& item = sorted[i];
        QStringList cells;
        for (const QString& key : columns)
            cells << reportColumnHeading(key) + QStringLiteral(": ") +
                         collectionReportText(item, key, currency);
        // The space after the model is written even without a variant, so such a title ends in
        // one: "Brand A ".
        lines.push_back({item.brand + u' ' + item.model + u' ' + item.variant.value_or(QString()),
                         cells.join(QStringLiteral(" \u00B7 "))});
    }
    return lines;
}

} // namespace dadav
