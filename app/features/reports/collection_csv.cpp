// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_csv.h"

#include "data/record_reads.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>

#include <cmath>

namespace dadav {

namespace {

// Turns pieces into CSV text and gives the collection report its single values.
// collectionExportValues lays the export overrides over a piece's write map, and collectionCsv
// sends each entry of that map through collectionCsvCell into its column's slot.
// collectionExportValue answers one column through the directReads table and builds the whole map
// when the table lacks the column. Both paths share the override functions, and the remaining
// direct reads must agree with the write map, or the report and the file would show different
// values.
const QString kListSeparator = QStringLiteral("; ");

// A cell a spreadsheet would read as a formula (or a control character that hides one) gets an
// apostrophe in front, which spreadsheets show as plain text.
// The pattern "^[\t\r\n]|^\s*[=+\-@]", by hand: a file of ten thousand pieces has six hundred
// thousand cells.
bool needsFormulaGuard(const QString& text) {
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first == u'\t' || first == u'\r' || first == u'\n')
        return true;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // The first character that is no space decides: "  @cmd" is guarded and "a=b" is not. Text
        // made up of spaces alone leaves the loop unguarded.
        return c == u'=' || c == u'+' || c == u'-' || c == u'@';
    }
    return false;
}

} // namespace

// The position in this list is the cell's position in every line, since collectionCsv builds its
// slot table from it. A name here without an entry in the export map gives an empty column, and a
// map key that is not listed here is left out of the file.
const QStringList& collectionCsvColumns() {
    static const QStringList columns = {
        QStringLiteral("category"),
        QStringLiteral("brand"),
        QStringLiteral("model"),
        QStringLiteral("variant"),
        QStringLiteral("quantity"),
        QStringLiteral("serial_number"),
        QStringLiteral("blade_steel"),
        QStringLiteral("blade_shape"),
        QStringLiteral("blade_grind"),
        QStringLiteral("blade_length_mm"),
        QStringLiteral("blade_thickness_mm"),
        QStringLiteral("handle_material"),
        QStringLiteral("lock_type"),
        QStringLiteral("opener"),
        QStringLiteral("bearings"),
        QStringLiteral("weight_g"),
        QStringLiteral("condition"),
        QStringLiteral("has_box"),
        QStringLiteral("box_condition"),
        QStringLiteral("purchase_price"),
        QStringLiteral("shipping_cost"),
        QStringLiteral("tax_paid"),
        QStringLiteral("purchase_currency"),
        QStringLiteral("current_value"),
        QStringLiteral("current_value_low"),
        QStringLiteral("current_value_high"),
        QStringLiteral("retail_price"),
        QStringLiteral("acquired_date"),
        QStringLiteral("acquired_from"),
        QStringLiteral("year_of_make"),
        QStringLiteral("notes"),
        QStringLiteral("cover_image_url"),
        QStringLiteral("created_at"),
        QStringLiteral("sold_at"),
        QStringLiteral("sold_price"),
        QStringLiteral("sold_currency"),
        QStringLiteral("sold_to"),
        QStringLiteral("sold_via"),
        QStringLiteral("sold_fees"),
        QStringLiteral("sold_shipping"),
        QStringLiteral("sold_notes"),
        QStringLiteral("labels"),
        QStringLiteral("reference_number"),
        QStringLiteral("inventory_no"),
        QStringLiteral("label_code"),
        QStringLiteral("msrp"),
        QStringLiteral("handle_length_mm"),
        QStringLiteral("blade_finish"),
        QStringLiteral("blade_color"),
        QStringLiteral("scale_color"),
        QStringLiteral("damascus_pattern"),
        QStringLiteral("pocket_clip"),
        QStringLiteral("clip_material"),
        QStringLiteral("backspacer_material"),
        QStringLiteral("pivot_collar_material"),
        QStringLiteral("inlay_material"),
        QStringLiteral("source_url"),
        QStringLiteral("receipt_url"),
        QStringLiteral("is_favorite"),
        QStringLiteral("updated_at"),
        QStringLiteral("current_value_currency"),
    };
    return columns;
}

namespace {

using ExportRead = Json (*)(const Knife&);

// The entries the export adds to or replaces in the write map.
const std::vector<std::pair<const char*, ExportRead>>& exportOverrides() {
    using json::fromText;
    // The lambdas capture nothing, so they convert to plain function pointers and depend on the
    // piece they are given alone.
    static const std::vector<std::pair<const char*, ExportRead>> overrides = {
        {"quantity", [](const Knife& k) { return Json(k.quantity); }},
        {"current_value_low", [](const Knife& k) { return records::fromNumber(k.currentValueLow); }},
        {"current_value_high", [](const Knife& k) { return records::fromNumber(k.currentValueHigh); }},
        {"created_at", [](const Knife& k) { return fromText(k.createdAt); }},
        {"updated_at", [](const Knife& k) { return fromText(k.updatedAt); }},
        {"labels",
         [](const Knife& k) {
             QStringList names;
             for (const KnifeLabel& label : k.labels)
                 names << label.name;
             // Two labels "EDC" and "Safe" give "EDC; Safe". A piece without labels gives an empty
             // string rather than null, and isBlank in the report treats the two alike.
             return Json(names.join(kListSeparator).toStdString());
         }},
        {"inventory_no", [](const Knife& k) { return records::fromWhole(k.inventoryNo); }},
        {"label_code", [](const Knife& k) { return fromText(k.labelCode); }},
        {"clip_material", [](const Knife& k) { return fromText(k.clipMaterial); }},
        {"backspacer_material", [](const Knife& k) { return fromText(k.backspacerMaterial); }},
        {"pivot_collar_material", [](const Knife& k) { return fromText(k.pivotCollarMaterial); }},
        {"inlay_material", [](const Knife& k) { return fromText(k.inlayMaterial); }},
        {"current_value_currency", [](const Knife&) { return Json("USD"); }},
    };
    return overrides;
}

// Write-map entries that the report sorts and prints, read straight from the record: a report of
// ten thousand pieces sorted on three levels cannot afford a whole write map per piece. The
// export test holds every one of them equal to the write map's entry.
const QHash<QString, ExportRead>& directReads() {
    using json::fromText;
    // Filled once, on the first call, and then shared by every lookup.
    static const QHash<QString, ExportRead> reads = [] {
        QHash<QString, ExportRead> r;
        // The overrides go in first, and QHash::insert replaces the value of an existing key, so
        // an insert below that repeated an override's key would win over it. The keys below are
        // therefore kept apart from the override keys.
        for (const auto& [key, read] : exportOverrides())
            r.insert(QString::fromLatin1(key), read);
        r.insert(QStringLiteral("category"), [](const Knife& k) { return Json(k.category.toStdString()); });
        r.insert(QStringLiteral("brand"), [](const Knife& k) { return Json(k.brand.toStdString()); });
        r.insert(QStringLiteral("model"), [](const Knife& k) { return Json(k.model.toStdString()); });
        r.insert(QStringLiteral("variant"), [](const Knife& k) { return fromText(k.variant); });
        r.insert(QStringLiteral("blade_steel"),
                 [](const Knife& k) { return Json(k.bladeSteel.toStdString()); });
        r.insert(QStringLiteral("handle_material"),
                 [](const Knife& k) { return fromText(k.handleMaterial); });
        r.insert(QStringLiteral("blade_shape"), [](const Knife& k) { return fromText(k.bladeShape); });
        r.insert(QStringLiteral("blade_grind"), [](const Knife& k) { return fromText(k.bladeGrind); });
        r.insert(QStringLiteral("lock_type"), [](const Knife& k) { return fromText(k.lockType); });
        // The record holds the openers as one comma-separated string. The report needs the list,
        // because it looks up a display name for each entry.
        r.insert(QStringLiteral("opener"), [](const Knife& k) { return toTextArray(k.opener); });
        r.insert(QStringLiteral("bearings"), [](const Knife& k) { return fromText(k.bearings); });
        r.insert(QStringLiteral("condition"), [](const Knife& k) { return fromText(k.condition); });
        r.insert(QStringLiteral("has_box"), [](const Knife& k) { return Json(k.hasBox); });
        r.insert(QStringLiteral("box_condition"), [](const Knife& k) { return fromText(k.boxCondition); });
        r.insert(QStringLiteral("blade_length_mm"),
                 [](const Knife& k) { return records::fromNumber(k.bladeLengthMm); });
        r.insert(QStringLiteral("blade_thickness_mm"),
                 [](const Knife& k) { return records::fromNumber(k.bladeThicknessMm); });
        r.insert(QStringLiteral("weight_g"), [](const Knife& k) { return records::fromNumber(k.weightG); });
        r.insert(QStringLiteral("acquired_from"), [](const Knife& k) { return fromText(k.acquiredFrom); });
        r.insert(QStringLiteral("acquired_date"), [](const Knife& k) { return fromText(k.acquiredDate); });
        r.insert(QStringLiteral("serial_number"), [](const Knife& k) { return fromText(k.serialNumber); });
        r.insert(QStringLiteral("reference_number"),
                 [](const Knife& k) { return fromText(k.referenceNumber); });
        return r;
    }();
    return reads;
}

} // namespace

Json collectionExportValues(const Knife& item) {
    Json values = item.toWrite();
    // Runs after toWrite() so that an override replaces the write map's entry where both have the
    // key.
    for (const auto& [key, read] : exportOverrides())
        values[key] = read(item);
    return values;
}

Json collectionExportValue(const Knife& item, const QString& column) {
    // A column in the table costs one hash lookup and one read. Others, such as "notes", pay for a
    // whole map on each call, so a column that the report sorts by belongs in directReads.
    if (const auto it = directReads().constFind(column); it != directReads().cend())
        return (*it)(item);
    const Json values = collectionExportValues(item);
    const Json* value = json::member(values, column.toStdString());
    // The pointer leads into the local map, so the value is copied out before the map goes away.
    return value ? *value : Json(nullptr);
}

QString collectionCsvCell(const Json& value) {
    if (value.is_null())
        return {};
    QString text = collectionExportText(value);
    // Numbers skip the guard: -5.0 starts with a minus but has to stay a number in the
    // spreadsheet, while the text "-" becomes "'-". The guard comes before the quoting below, so
    // the apostrophe lands inside the quotes and is part of the value.
    if (!value.is_number() && needsFormulaGuard(text))
        text.prepend(u'\'');
    if (text.contains(u'"') || text.contains(u',') || text.contains(u'\r') || text.contains(u'\n')) {
        // Inner quotes are doubled before the outer pair is added; the other way round, the outer
        // pair would be doubled too. The text a "b" becomes "a ""b""".
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        // The import reads CR LF as LF, inside quotes too; a CR before an LF is written twice so
        // that the value reads back as it is.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\r\r\n"));
        text = u'"' + text + u'"';
    }
    return text;
}

QString collectionExportText(const Json& value) {
    return jsonValueText(value, kListSeparator);
}

QString collectionCsv(const std::vector<Knife>& items, const std::optional<QSet<QString>>& selected) {
    const QStringList& columns = collectionCsvColumns();
    // Each map entry goes to its column's slot in one pass, rather than a search per column.
    static const std::unordered_map<std::string, std::size_t> slots = [&columns] {
        // Keyed by std::string because the JSON map's keys have that type, which spares a
        // conversion for each entry of each piece.
        std::unordered_map<std::string, std::size_t> map;
        for (qsizetype i = 0; i < columns.size(); ++i)
            map.emplace(columns[i].toStdString(), static_cast<std::size_t>(i));
        return map;
    }();
    // The header is joined without collectionCsvCell, which works because the column names hold no
    // comma, quote or line break.
    QStringList lines{columns.join(u',')};
    std::vector<QString> cells(static_cast<std::size_t>(columns.size()));
    for (const Knife& item : items) {
        // Without a selection every piece is written. A selection that is given but empty leaves
        // out every piece, so the header stands alone.
        if (selected && !selected->contains(item.id))
            continue;
        // The cells are reused from piece to piece. Without this reset, a key missing from one
        // piece's map would leave the previous piece's text in its column.
        std::fill(cells.begin(), cells.end(), QString());
        const Json values = collectionExportValues(item);
        for (const auto& [key, value] : values.items()) {
            // The order of the map's entries doesn't matter, since the slot fixes the place.
            if (const auto slot = slots.find(key); slot != slots.end())
                cells[slot->second] = collectionCsvCell(value);
        }
        QString line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // A comma goes before each cell but the first, and empty cells count too, so 61
            // columns always give 60 separators.
            if (i > 0)
                line += u',';
            line += cells[i];
        }
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace dadav
