// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inventory_labels/inventory_labels_screen_state.h"

#include "core/prefs/preferences.h"

#include <QLoggingCategory>

#include <algorithm>

// Turns stored preferences and typed text into label choices, and those choices into the wording
// of the labels screen. The loaders accept missing or unreadable values and fall back to no
// choice, so a bad preference does not stop the screen. Range texts become bounds, which go with
// the mode and the ticked ids into the selection. The remaining functions build strings and the
// field checklist from their arguments alone and keep no state between calls.
Q_LOGGING_CATEGORY(lcInventoryLabels, "dadav.labels")

namespace dadav {

namespace {

// Only exactly 1 takes the singular, so zero reads as "0 labels".
QString plural(qsizetype n, const QString& one, const QString& many) {
    return n == 1 ? one : many;
}

} // namespace

// A missing key or an unknown text leaves that choice empty, for the caller to fill. One try block
// covers both reads: a format of the wrong type also skips the printer, while a format already
// read is kept if the printer's read throws.
InventoryLabelStoredStock loadInventoryLabelStockPreferences(const Preferences& prefs) {
    InventoryLabelStoredStock found;
    try {
        if (const auto text = prefs.readString(kInventoryLabelsFormatKey))
            found.stock = inventoryLabelFormatFromStorage(*text);
        if (const auto text = prefs.readString(kInventoryLabelsRollPrinterKey))
            found.printer = inventoryRollPrinterFromStorage(*text);
    } catch (const PreferencesTypeError& e) {
        qCWarning(lcInventoryLabels) << "A stored label choice was not readable:" << e.what();
    }
    return found;
}

// The result is empty when the key is missing, the list is empty or the stored value has the wrong
// type. Names that match no field are dropped one by one, so the rest of a stored list still
// counts.
InventoryLabelDetailFields loadInventoryLabelDetailFields(const Preferences& prefs) {
    QStringList names;
    try {
        names = prefs.readStringList(kInventoryLabelsDetailFieldsKey).value_or(QStringList());
    } catch (const PreferencesTypeError& e) {
        qCWarning(lcInventoryLabels) << "The stored label fields were not readable:" << e.what();
    }
    InventoryLabelDetailFields fields;
    for (const QString& name : names) {
        if (const auto field = inventoryLabelDetailFieldFromName(name))
            fields.insert(*field);
    }
    return fields;
}

// Names come out in the fixed field order, not in the order of ticking, so the same choice gives
// the same list. loadInventoryLabelDetailFields() reads these names back.
QStringList inventoryLabelDetailFieldNames(const InventoryLabelDetailFields& fields) {
    QStringList names;
    for (InventoryLabelDetailField field : kInventoryLabelDetailFields) {
        if (fields.contains(field))
            names << inventoryLabelDetailFieldName(field);
    }
    return names;
}

// A typed whole number wins as it is, even outside the numbers in the list. Empty text, "12a" or a
// value too large for 64 bits fails to parse and falls back to the lowest or highest number
// present. No value comes back only when there are no labels either.
std::optional<std::int64_t>
inventoryLabelRangeBound(const QString& text, const std::vector<InventoryLabelItem>& labels, bool lowest) {
    bool ok = false;
    const qlonglong typed = text.trimmed().toLongLong(&ok);
    if (ok)
        return typed;
    if (labels.empty())
        return std::nullopt;
    // The empty list has to be ruled out first, because the iterators returned here are
    // dereferenced. The labels need not be sorted: for 7, 3 and 12 the bounds are 3 and 12.
    const auto [low, high] =
        std::minmax_element(labels.begin(), labels.end(), [](const auto& a, const auto& b) {
            return a.inventoryNumber < b.inventoryNumber;
        });
    return lowest ? low->inventoryNumber : high->inventoryNumber;
}

// Bounds are worked out from the full list whatever the mode, and an empty text leaves its end of
// the range open. The mode then decides in selectInventoryLabels() what is used.
std::vector<InventoryLabelItem> inventoryLabelSelection(const std::vector<InventoryLabelItem>& labels,
                                                        const InventoryLabelChoices& choices) {
    return selectInventoryLabels(
        labels, choices.mode, inventoryLabelRangeBound(choices.fromText, labels, true),
        inventoryLabelRangeBound(choices.throughText, labels, false), choices.selectedIds);
}

// The verb and the closing pronoun both follow the count: "1 item is … include it." and "2 items
// are … include them."
QString inventoryLabelsWaitingNotice(int waiting) {
    return QString::number(waiting) + u' ' +
           plural(waiting, QStringLiteral("item is"), QStringLiteral("items are")) +
           QStringLiteral(" waiting for an inventory number. Refresh after syncing to include ") +
           plural(waiting, QStringLiteral("it"), QStringLiteral("them")) + u'.';
}

// A roll page is a single label, so its pages are counted as labels too: "3 labels · 3 labels",
// against "31 labels · 2 sheets" on a sheet stock.
QString inventoryLabelsSummary(int labels, int pages, InventoryLabelFormat stock) {
    const bool roll = stock == InventoryLabelFormat::roll50x30;
    return QString::number(labels) + u' ' +
           plural(labels, QStringLiteral("label"), QStringLiteral("labels")) + QStringLiteral(" \u00B7 ") +
           QString::number(pages) + u' ' +
           (roll ? plural(pages, QStringLiteral("label"), QStringLiteral("labels"))
                 : plural(pages, QStringLiteral("sheet"), QStringLiteral("sheets")));
}

QString inventoryLabelsAllLine(int count) {
    return QString::number(count) + QStringLiteral(" numbered items selected");
}

QString inventoryLabelsPrintText(int labels) {
    return QStringLiteral("Print ") + QString::number(labels) + u' ' +
           plural(labels, QStringLiteral("label"), QStringLiteral("labels"));
}

QString inventoryLabelsShareText(InventoryLabelFormat stock) {
    return stock == InventoryLabelFormat::roll50x30 ? QStringLiteral("Share PDF (NIIMBOT and other apps)")
                                                    : QStringLiteral("Share PDF");
}

QString inventoryLabelsFileName(int labels) {
    return QStringLiteral("dadav-labels-") + QString::number(labels) + QStringLiteral(".pdf");
}

// The product name comes from the stock's details, giving for example "DADAV Avery 5160 inventory
// labels".
QString inventoryLabelsJobName(InventoryLabelFormat stock) {
    return QStringLiteral("DADAV ") + inventoryLabelFormatDetails(stock).productName +
           QStringLiteral(" inventory labels");
}

// Sheet stocks return before the printer kind is looked at, so it matters only for the roll.
// There, a sentence on choosing the driver's media comes first and the advice common to all kinds
// is added after it.
QString inventoryLabelsAdvice(InventoryLabelFormat stock, InventoryRollPrinter printer) {
    if (stock != InventoryLabelFormat::roll50x30)
        return QStringLiteral("Use US Letter paper and print at 100% / Actual Size. Turn off \u201CFit to "
                              "page\u201D so labels align with the sheet.");
    QString sentence;
    switch (printer) {
    case InventoryRollPrinter::standard:
        sentence = QStringLiteral("Pick your printer's own 50 \u00D7 30 mm media \u2014 don't create a "
                                  "custom size.");
        break;
    case InventoryRollPrinter::phomemo:
        sentence = QStringLiteral("Pick the driver's 48 \u00D7 30 mm media (it lists as 58(48mm)x30mm) "
                                  "\u2014 that is the 50 \u00D7 30 label. Don't create a custom size, and "
                                  "don't leave it on the 48 \u00D7 70 mm default.");
        break;
    case InventoryRollPrinter::portrait:
        sentence =
            QStringLiteral("Only use this if your driver already lists the label sideways as 30 \u00D7 50 "
                           "mm. Don't create a custom size to match it \u2014 a hand-made 30 \u00D7 50 "
                           "is 50 mm of feed on stock that advances 30 mm.");
        break;
    }
    return sentence +
           QStringLiteral(" Print at 100% / Actual Size, and turn off \u201CFit to page\u201D. For a "
                          "Bluetooth-only printer such as a NIIMBOT, use Share instead and print from "
                          "its own app.");
}

// The roll case leaves the switch for the return at the end, so the function has a value to return
// on every path. The two printer functions below are built the same way.
QString inventoryLabelFormatLine(InventoryLabelFormat stock) {
    switch (stock) {
    case InventoryLabelFormat::avery5160:
        return QStringLiteral("30 labels \u00B7 2\u215D \u00D7 1 in");
    case InventoryLabelFormat::avery5163:
        return QStringLiteral("10 labels \u00B7 4 \u00D7 2 in");
    case InventoryLabelFormat::roll50x30:
        break;
    }
    return QStringLiteral("One at a time \u00B7 50 \u00D7 30 mm");
}

QString inventoryRollPrinterTitle(InventoryRollPrinter printer) {
    switch (printer) {
    case InventoryRollPrinter::standard:
        return QStringLiteral("Munbyn, Rollo, generic");
    case InventoryRollPrinter::phomemo:
        return QStringLiteral("Phomemo M110 series");
    case InventoryRollPrinter::portrait:
        break;
    }
    return QStringLiteral("Portrait-feed driver");
}

QString inventoryRollPrinterLine(InventoryRollPrinter printer) {
    switch (printer) {
    case InventoryRollPrinter::standard:
        return QStringLiteral("Driver lists the label as 50 \u00D7 30 mm.");
    case InventoryRollPrinter::phomemo:
        return QStringLiteral("Driver prints 48 mm across; pick its 48 \u00D7 30 mm size.");
    case InventoryRollPrinter::portrait:
        break;
    }
    return QStringLiteral("Driver lists the label sideways as 30 \u00D7 50; rotates the artwork 90\u00B0.");
}

// Compares the ticked fields with those effectiveInventoryDetailFields() lets through for this
// stock. A ticked field that does not print stays ticked and is marked, so nothing the user chose
// is changed here.
InventoryLabelFieldChecklist inventoryLabelFieldChecklist(const InventoryLabelDetailFields& checked,
                                                          InventoryLabelFormat stock) {
    const int capacity = inventoryLabelDetailCapacity(stock);
    const std::vector<InventoryLabelDetailField> printed = effectiveInventoryDetailFields(checked, stock);
    const auto checkedCount = static_cast<int>(checked.size());
    const auto printedCount = static_cast<int>(printed.size());
    InventoryLabelFieldChecklist list;
    for (InventoryLabelDetailField field : kInventoryLabelDetailFields) {
        InventoryLabelFieldRow row;
        row.field = field;
        row.title = inventoryLabelDetailFieldLabel(field);
        row.checked = checked.contains(field);
        // A ticked row stays enabled so that it can be unticked, even when the stock is over its
        // capacity. With a capacity of 2 and 3 fields ticked, those 3 can be cleared and the
        // others stay locked until fewer than 2 are ticked.
        row.enabled = row.checked || checkedCount < capacity;
        row.wontFit = row.checked && std::find(printed.begin(), printed.end(), field) == printed.end();
        list.rows.push_back(row);
    }
    // The second number changes its meaning between the branches. When all ticked fields print it
    // is the capacity, as in "1 of 2 extra fields"; otherwise it is the ticked count, as in "2 of
    // 3 checked fields", followed by the 1 that won't print.
    if (printedCount == checkedCount) {
        list.countLine = QString::number(printedCount) + QStringLiteral(" of ") + QString::number(capacity) +
                         QStringLiteral(" extra fields on this stock.");
    } else {
        list.countLineWarns = true;
        list.countLine = QString::number(printedCount) + QStringLiteral(" of ") +
                         QString::number(checkedCount) +
                         QStringLiteral(" checked fields print on this stock; ") +
                         QString::number(checkedCount - printedCount) +
                         QStringLiteral(" won't print. Larger sheets fit more.");
    }
    // Follows the tick alone, so the explanation shows even when the cost field is among those
    // that won't print.
    list.explainsCost = checked.contains(InventoryLabelDetailField::cost);
    return list;
}

} // namespace dadav
