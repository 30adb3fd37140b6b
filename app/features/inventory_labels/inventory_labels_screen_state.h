// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the labels screen shows and remembers, as plain values and texts that tests check without
// a window: the stored choices, the current choices and the selection they make, the counts and
// their sentences, the detail checklist's rows, the print job and the shared file's name.

#include "features/inventory_labels/inventory_labels.h"
#include "features/inventory_labels/inventory_labels_pdf.h"

#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace dadav {

class Preferences;

inline const QString kInventoryLabelsFormatKey = QStringLiteral("dadav.labels.format");
inline const QString kInventoryLabelsRollPrinterKey = QStringLiteral("dadav.labels.rollPrinter");
inline const QString kInventoryLabelsDetailFieldsKey = QStringLiteral("dadav.labels.detailFields");

// The stock and printer kind found in the store; none for a missing key or an unknown value. A
// value of the wrong type ends the reading: on the stock key nothing is found, on the printer key
// the stock still is.
struct InventoryLabelStoredStock {
    std::optional<InventoryLabelFormat> stock;
    std::optional<InventoryRollPrinter> printer;
};
[[nodiscard]] InventoryLabelStoredStock loadInventoryLabelStockPreferences(const Preferences& prefs);
// The checked fields named in the store, in the fixed order; none when the list cannot be read.
[[nodiscard]] InventoryLabelDetailFields loadInventoryLabelDetailFields(const Preferences& prefs);
// The names of the checked fields in the fixed order, as the store keeps them.
[[nodiscard]] QStringList inventoryLabelDetailFieldNames(const InventoryLabelDetailFields& fields);

// The member's choices on the screen.
struct InventoryLabelChoices {
    InventoryLabelFormat stock = InventoryLabelFormat::avery5160;
    InventoryRollPrinter printer = InventoryRollPrinter::standard;
    InventoryLabelSelectionMode mode = InventoryLabelSelectionMode::all;
    QString fromText;
    QString throughText;
    OrderedIdSet selectedIds;
    InventoryLabelDetailFields checkedFields;
};

// The bound a range field gives: its integer, or when empty or not an integer the lowest (`from`)
// or highest number of the labels; none without labels.
[[nodiscard]] std::optional<std::int64_t>
inventoryLabelRangeBound(const QString& text, const std::vector<InventoryLabelItem>& labels, bool lowest);
// The labels the choices select.
[[nodiscard]] std::vector<InventoryLabelItem>
inventoryLabelSelection(const std::vector<InventoryLabelItem>& labels, const InventoryLabelChoices& choices);

// "1 item is waiting for an inventory number. Refresh after syncing to include it."
[[nodiscard]] QString inventoryLabelsWaitingNotice(int waiting);
// "31 labels · 2 sheets"; the roll counts its pages as labels.
[[nodiscard]] QString inventoryLabelsSummary(int labels, int pages, InventoryLabelFormat stock);
// "31 numbered items selected".
[[nodiscard]] QString inventoryLabelsAllLine(int count);
// "Print 1 label", "Print 12 labels".
[[nodiscard]] QString inventoryLabelsPrintText(int labels);
[[nodiscard]] QString inventoryLabelsShareText(InventoryLabelFormat stock);
// "dadav-labels-12.pdf".
[[nodiscard]] QString inventoryLabelsFileName(int labels);
// "DADAV Thermal roll inventory labels".
[[nodiscard]] QString inventoryLabelsJobName(InventoryLabelFormat stock);
// The printing advice under the preview.
[[nodiscard]] QString inventoryLabelsAdvice(InventoryLabelFormat stock, InventoryRollPrinter printer);
// "30 labels · 2⅝ × 1 in" and the like.
[[nodiscard]] QString inventoryLabelFormatLine(InventoryLabelFormat stock);
[[nodiscard]] QString inventoryRollPrinterTitle(InventoryRollPrinter printer);
[[nodiscard]] QString inventoryRollPrinterLine(InventoryRollPrinter printer);

// One row of the detail checklist.
struct InventoryLabelFieldRow {
    InventoryLabelDetailField field = InventoryLabelDetailField::price;
    QString title;
    bool checked = false;
    bool enabled = true;
    bool wontFit = false; // checked, but beyond what the stock prints
};
struct InventoryLabelFieldChecklist {
    std::vector<InventoryLabelFieldRow> rows;
    QString countLine;
    bool countLineWarns = false; // amber: some checked fields won't print
    bool explainsCost = false;
};
[[nodiscard]] InventoryLabelFieldChecklist
inventoryLabelFieldChecklist(const InventoryLabelDetailFields& checked, InventoryLabelFormat stock);

inline const QString kInventoryLabelsCostExplanation = QStringLiteral(
    "Cost prints disguised as a COA number \u2014 the digits are your cost in cents (COA7500 = "
    "$75.00). Only you know the decode.");

} // namespace dadav
