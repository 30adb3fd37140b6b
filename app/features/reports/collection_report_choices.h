// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the member shapes on the collection report page (columns, sort levels, photos) and what the
// page derives from it (the choices each sort row offers, the preview, the file name), without a
// window.

#include "features/reports/collection_report.h"

#include <QDate>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

inline constexpr int kReportColumnLimit = 10;
inline constexpr int kReportPreviewItems = 6;
inline const QString kReportPrintJobName = QStringLiteral("DADAV collection report");

struct CollectionReportChoices {
    QSet<QString> columns{QStringLiteral("brand"),          QStringLiteral("model"),
                          QStringLiteral("variant"),        QStringLiteral("blade_steel"),
                          QStringLiteral("condition"),      QStringLiteral("quantity"),
                          QStringLiteral("purchase_price"), QStringLiteral("current_value")};
    std::vector<CollectionReportSort> levels{{QStringLiteral("brand"), false},
                                             {QStringLiteral("model"), false}};
    bool includePhotos = true;
};

// The chosen columns in table order, whatever the order they were chosen in.
[[nodiscard]] QStringList reportColumnsInOrder(const QSet<QString>& chosen);
// Adds or removes `key`; adding an eleventh column is refused (false).
bool toggleReportColumn(QSet<QString>& chosen, const QString& key);
// The columns sort level `index` offers: its own and every column no other level uses, in table order.
[[nodiscard]] QStringList reportSortOptions(const std::vector<CollectionReportSort>& levels,
                                            std::size_t index);
// "Then by…": an ascending level on the first unused column; none once every column has a level.
[[nodiscard]] std::optional<CollectionReportSort>
nextReportSortLevel(const std::vector<CollectionReportSort>& levels);
// The heading of a report column ("Paid" for "purchase_price"); the key itself when unknown.
[[nodiscard]] QString reportColumnHeading(const QString& key);
// "dadav-collection-<yyyy-MM-dd>.pdf".
[[nodiscard]] QString collectionReportFileName(QDate localDay);

// One preview entry: "brand model variant" and the chosen cells as "Heading: text" joined by " · ".
struct ReportPreviewLine {
    QString title;
    QString cells;
    friend bool operator==(const ReportPreviewLine&, const ReportPreviewLine&) = default;
};

// The first six items in report order.
[[nodiscard]] std::vector<ReportPreviewLine> collectionReportPreview(const std::vector<Knife>& items,
                                                                     const CollectionReportChoices& choices,
                                                                     const CollectionReportMoney& currency);

} // namespace dadav
