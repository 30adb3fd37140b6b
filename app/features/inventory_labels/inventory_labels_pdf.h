// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The label stocks: their fixed geometry, the PDF page, the pages of labels, the layout of one
// label and the PDF of a whole selection. Geometry is in inches (points are inches × 72) measured
// from a page's top-left corner.

#include "core/async/future.h"
#include "features/inventory_labels/inventory_labels.h"
#include "features/reports/documents/document_pdf.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace dadav {

struct InventoryLabelFormatDetails {
    QString productName; // "Avery 5160"
    QString storedValue; // "5160", as "dadav.labels.format" keeps it
};
[[nodiscard]] InventoryLabelFormatDetails inventoryLabelFormatDetails(InventoryLabelFormat stock);
inline constexpr std::array kInventoryLabelFormats{
    InventoryLabelFormat::avery5160, InventoryLabelFormat::avery5163, InventoryLabelFormat::roll50x30};

// The driver kind of a thermal roll printer.
enum class InventoryRollPrinter { standard, phomemo, portrait };
inline constexpr std::array kInventoryRollPrinters{
    InventoryRollPrinter::standard, InventoryRollPrinter::phomemo, InventoryRollPrinter::portrait};
// "standard", "phomemo" or "portrait", as "dadav.labels.rollPrinter" keeps it.
[[nodiscard]] QString inventoryRollPrinterName(InventoryRollPrinter printer);

[[nodiscard]] std::optional<InventoryLabelFormat> inventoryLabelFormatFromStorage(const QString& text);
[[nodiscard]] std::optional<InventoryRollPrinter> inventoryRollPrinterFromStorage(const QString& text);

struct InventoryLabelGeometry {
    int columns = 1;
    int rows = 1;
    double pageWidthIn = 0;
    double pageHeightIn = 0;
    double labelWidthIn = 0;
    double labelHeightIn = 0;
    double leftIn = 0;
    double topIn = 0;
    double columnGapIn = 0;
    double rowGapIn = 0;

    [[nodiscard]] int perPage() const { return columns * rows; }
    friend bool operator==(const InventoryLabelGeometry&, const InventoryLabelGeometry&) = default;
};

struct InventoryLabelTypeGeometry {
    double numberPt = 0;
    double brandPt = 0;
    double brandGapIn = 0;
    int brandMaxLines = 1;
    double modelPt = 0;
    double modelGapIn = 0;
    double detailPt = 0;
    double detailGapIn = 0;
};

struct InventoryLabelContentGeometry {
    double qrIn = 0;
    double paddingXIn = 0;
    double paddingYIn = 0;
    double qrGapIn = 0;
};

// 48 mm: the width the Phomemo driver prints across.
inline constexpr double kPhomemoWidthIn = 1.8897637795275593;

[[nodiscard]] const InventoryLabelGeometry& inventoryLabelGeometry(InventoryLabelFormat stock);
[[nodiscard]] const InventoryLabelTypeGeometry& inventoryLabelTypeGeometry(InventoryLabelFormat stock);
[[nodiscard]] const InventoryLabelContentGeometry& inventoryLabelContentGeometry(InventoryLabelFormat stock);
// The roll geometry as the printer kind's driver lays it out: 48 mm wide for the Phomemo kind.
[[nodiscard]] InventoryLabelGeometry inventoryRollPrinterGeometry(const InventoryLabelGeometry& roll,
                                                                  InventoryRollPrinter printer);
// The geometry a document of `stock` uses on `printer`.
[[nodiscard]] InventoryLabelGeometry inventoryLabelPageGeometry(InventoryLabelFormat stock,
                                                                InventoryRollPrinter printer);

// The page in points, margins 0; the print dialog gets the same size.
[[nodiscard]] QSizeF inventoryLabelPdfPageFormat(InventoryLabelFormat stock, InventoryRollPrinter printer);

// The items cut into pages of the stock's labels per page; none for none.
[[nodiscard]] std::vector<std::vector<InventoryLabelItem>>
paginateInventoryLabels(const std::vector<InventoryLabelItem>& items, InventoryLabelFormat stock);

// The point size of "#<number>": the stock's own unless its estimated width passes the room left
// beside the QR box, then shrunk to fit (to a tenth of a point, at least 11).
[[nodiscard]] double inventoryLabelNumberPt(const InventoryLabelGeometry& geometry,
                                            const InventoryLabelContentGeometry& content,
                                            const InventoryLabelTypeGeometry& type,
                                            std::int64_t inventoryNumber);

// The QR symbol of `text` at level M without a quiet zone: its modules, row by row.
struct InventoryLabelQr {
    int modules = 0;
    std::vector<bool> dark; // modules × modules, row-major

    [[nodiscard]] bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * modules + x)]; }
};
[[nodiscard]] InventoryLabelQr inventoryLabelQrSymbol(const QString& text);
[[nodiscard]] int inventoryLabelQrSymbolModules(const QString& text);
// Four modules' worth of the box: box × 4 / (modules + 8).
[[nodiscard]] double inventoryLabelQrQuietZonePoints(const QString& text, double boxPoints);

// The top-left corner of label `index` on its page, in points.
[[nodiscard]] QPointF inventoryLabelPosition(const InventoryLabelGeometry& geometry, int index);

// The model line: the trimmed model; else nothing beside a brand; else "Untitled item".
[[nodiscard]] QString inventoryLabelModelLine(const InventoryLabelItem& item);

// The PDF of `labels` (already selected and ordered) on `stock`; `fields` are those that print
// (effectiveInventoryDetailFields). Laid out on a worker. An empty list fails with ArgumentError;
// a font, writer or QR failure fails the whole document.
[[nodiscard]] QCoro::Task<QByteArray> buildInventoryLabelsPdf(std::vector<InventoryLabelDetailField> fields,
                                                              InventoryLabelFormat stock,
                                                              std::vector<InventoryLabelItem> labels,
                                                              InventoryRollPrinter printer);
// The same with the given fonts (the documents' Roboto theme, loaded once per process, by default).
[[nodiscard]] QCoro::Task<QByteArray> buildInventoryLabelsPdf(std::vector<InventoryLabelDetailField> fields,
                                                              InventoryLabelFormat stock,
                                                              std::vector<InventoryLabelItem> labels,
                                                              InventoryRollPrinter printer,
                                                              SharedFuture<DocumentTheme> theme);
// The layout itself, on the calling thread.
[[nodiscard]] QByteArray layOutInventoryLabelsPdf(const std::shared_ptr<const pdf::PdfFonts>& fonts,
                                                  const std::vector<InventoryLabelDetailField>& fields,
                                                  InventoryLabelFormat stock,
                                                  const std::vector<InventoryLabelItem>& labels,
                                                  InventoryRollPrinter printer);

} // namespace dadav
