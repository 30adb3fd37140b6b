// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The collection report (a landscape table of chosen columns, sorted, optionally with a cover
// photo per line) and the insurance schedule ("Schedule of Personal Property").

#include "core/async/future.h"
#include "data/knife.h"
#include "features/reports/collection_report.h"
#include "features/reports/documents/document_pdf.h"
#include "features/reports/documents/schedule_cover_loader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QStringList>

#include <optional>
#include <vector>

namespace dadav {

// The report's page, landscape US Letter in points: what a printer is asked for.
inline const QSizeF kCollectionReportPageSize{792, 612};

inline const QString kReportColumnsRefused = QStringLiteral("Choose between 1 and 10 report columns.");

// The fixed width of a report column in points; none for a column that shares the rest.
[[nodiscard]] std::optional<double> collectionColumnWidth(const QString& key);

// Throws the currency's StateError, or ArgumentError kReportColumnsRefused, before anything is
// fetched; a failed theme or a row taller than a page fails too. Photos never fail it.
[[nodiscard]] QCoro::Task<QByteArray> buildCollectionReportPdf(CollectionReportCurrency currency,
                                                               QStringList columns, CoverSource photos,
                                                               bool includePhotos, QString dateText,
                                                               std::vector<Knife> items,
                                                               std::vector<CollectionReportSort> sort);

struct InsuranceScheduleInput {
    QString currency;
    bool includePhotos = false;
    QString valuationDate;
    std::vector<ScheduleLine> lines;
    QString ownerName;
    ScheduleTotals totals;
};

[[nodiscard]] QCoro::Task<QByteArray> buildInsuranceSchedulePdf(InsuranceScheduleInput input,
                                                                CoverSource photos);

// The same with the theme given (for tests of a failing theme).
[[nodiscard]] QCoro::Task<QByteArray> buildInsuranceSchedulePdf(InsuranceScheduleInput input,
                                                                CoverSource photos,
                                                                SharedFuture<DocumentTheme> theme);

} // namespace dadav
