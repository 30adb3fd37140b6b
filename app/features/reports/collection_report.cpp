// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_report.h"

#include "data/vocabulary_names.h"
#include "features/reports/collection_csv.h"

#include <QHash>

#include <algorithm>

namespace dadav {

namespace {

// Works out the collection report's values, their printed text and the order of the pieces.
// collectionReportValue is the centre: it converts money, takes the other columns from the CSV
// export's values and swaps vocabulary keys for display names. collectionReportText prints its
// result, and sortedCollectionReport turns the same result into sort keys, so pieces are sorted by
// what the reader sees rather than by the stored key. Null means "no value" throughout: it prints
// as a dash and sorts last.
const QString kNoValueText = QStringLiteral("\u2014");

Json amountOrNull(std::optional<double> amount) {
    return amount ? Json(*amount) : Json(nullptr);
}

// The price decides whether anything was paid: without it the result is empty, even if shipping or
// tax is set. With it, missing parts count as 0, so a price of 100 with shipping of 10 and no tax
// gives 110, converted from the purchase currency in one step.
std::optional<double> paidAmount(const Knife& item, const CollectionReportMoney& currency) {
    if (!item.purchasePrice)
        return std::nullopt;
    const double total = *item.purchasePrice + item.shippingCost.value_or(0) + item.taxPaid.value_or(0);
    return currency.convert(total, item.purchaseCurrency);
}

bool isBlank(const Json& value) {
    if (value.is_null())
        return true;
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>()).trimmed().isEmpty();
    if (value.is_array())
        return value.empty();
    // Numbers and booleans are never blank, so a quantity of 0 or a "has box" of false still
    // counts as a value.
    return false;
}

// A sort key: none, a number, or the lower-cased text (a list joined by "; "). Made once per piece
// and level, so that a comparison converts nothing.
struct ReportSortKey {
    bool none = true;
    bool isNumber = false;
    double number = 0;
    QString text;
};

ReportSortKey reportSortKey(const Json& value) {
    ReportSortKey key;
    key.none = value.is_null();
    if (value.is_number()) {
        key.isNumber = true;
        key.number = value.get<double>();
    } else if (!key.none) {
        // Lower-casing makes "Alpha" and "alpha" equal, which passes the decision to the next sort
        // level. Booleans come here too and sort as "false" before "true".
        key.text = collectionExportText(value).toLower();
    }
    return key;
}

// Numbers by value when both are numbers; otherwise the texts code unit by code unit (UTF-16).
int compareReportKeys(const ReportSortKey& a, const ReportSortKey& b) {
    if (a.isNumber && b.isNumber)
        return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    // When just one side is a number, it is compared by its text, so 95 takes part as "95.0".
    const QString x = a.isNumber ? collectionExportText(Json(a.number)).toLower() : a.text;
    const QString y = b.isNumber ? collectionExportText(Json(b.number)).toLower() : b.text;
    return QString::compare(x, y, Qt::CaseSensitive);
}

} // namespace

const std::vector<CollectionReportColumn>& collectionReportColumns() {
    // Each entry pairs a key with its heading. "delta" has no counterpart in the CSV columns;
    // collectionReportValue computes it.
    static const std::vector<CollectionReportColumn> columns = {
        {QStringLiteral("brand"), QStringLiteral("Brand")},
        {QStringLiteral("model"), QStringLiteral("Model")},
        {QStringLiteral("variant"), QStringLiteral("Variant")},
        {QStringLiteral("category"), QStringLiteral("Category")},
        {QStringLiteral("labels"), QStringLiteral("Labels")},
        {QStringLiteral("blade_steel"), QStringLiteral("Steel")},
        {QStringLiteral("handle_material"), QStringLiteral("Handle")},
        {QStringLiteral("blade_shape"), QStringLiteral("Blade shape")},
        {QStringLiteral("blade_grind"), QStringLiteral("Grind")},
        {QStringLiteral("lock_type"), QStringLiteral("Lock")},
        {QStringLiteral("opener"), QStringLiteral("Opener")},
        {QStringLiteral("bearings"), QStringLiteral("Bearings")},
        {QStringLiteral("condition"), QStringLiteral("Condition")},
        {QStringLiteral("has_box"), QStringLiteral("Has box")},
        {QStringLiteral("box_condition"), QStringLiteral("Box condition")},
        {QStringLiteral("blade_length_mm"), QStringLiteral("Blade length (mm)")},
        {QStringLiteral("blade_thickness_mm"), QStringLiteral("Stock (mm)")},
        {QStringLiteral("weight_g"), QStringLiteral("Weight (g)")},
        {QStringLiteral("quantity"), QStringLiteral("Qty")},
        {QStringLiteral("purchase_price"), QStringLiteral("Paid")},
        {QStringLiteral("current_value"), QStringLiteral("Value")},
        {QStringLiteral("delta"), QStringLiteral("Gain / loss")},
        {QStringLiteral("retail_price"), QStringLiteral("Street price")},
        {QStringLiteral("acquired_from"), QStringLiteral("Purchased from")},
        {QStringLiteral("acquired_date"), QStringLiteral("Acquired")},
        {QStringLiteral("created_at"), QStringLiteral("Added")},
        {QStringLiteral("updated_at"), QStringLiteral("Updated")},
        {QStringLiteral("serial_number"), QStringLiteral("Serial number")},
        {QStringLiteral("reference_number"), QStringLiteral("Order / invoice reference")},
        {QStringLiteral("inventory_no"), QStringLiteral("Inventory #")},
    };
    return columns;
}

bool isCollectionReportMoneyColumn(const QString& key) {
    // These keys must match the money branches of collectionReportValue. A key missing here would
    // be printed as a bare number instead of through the currency's format.
    return key == u"purchase_price" || key == u"current_value" || key == u"retail_price" || key == u"delta";
}

Json collectionReportValue(const Knife& item, const QString& key, const CollectionReportMoney& currency) {
    const QString usd = QStringLiteral("USD");
    // The money keys are answered before the export lookup below, which would give the stored
    // amounts without conversion.
    if (key == u"purchase_price")
        return amountOrNull(paidAmount(item, currency));
    if (key == u"current_value")
        return amountOrNull(currency.convert(item.currentValue, usd));
    if (key == u"retail_price")
        return amountOrNull(currency.convert(item.retailPrice, usd));
    if (key == u"delta") {
        const std::optional<double> value = currency.convert(item.currentValue, usd);
        const std::optional<double> paid = paidAmount(item, currency);
        // With either side missing there is no gain or loss; counting a missing price as 0 would
        // show the whole value as gain. A value of 150 against 110 paid gives 40.
        if (!value || !paid)
            return nullptr;
        return currency.round(*value - *paid);
    }
    Json value = collectionExportValue(item, key);
    // Turns empty text, text of spaces and empty lists into null, so they sort and print like a
    // missing value.
    if (isBlank(value))
        return nullptr;
    // A stored value is often a vocabulary key ("m390", "like_new"); the document shows the name the
    // screens show, and sorts by it.
    if (!isVocabularyColumn(key))
        return value;
    if (value.is_string())
        return itemValueName(key, QString::fromStdString(value.get_ref<const std::string&>())).toStdString();
    if (value.is_array()) {
        // The names keep the order of the stored entries, and an entry that is not a string passes
        // through unchanged.
        Json names = Json::array();
        for (const Json& entry : value)
            names.push_back(
                entry.is_string()
                    ? Json(itemValueName(key, QString::fromStdString(entry.get_ref<const std::string&>()))
                               .toStdString())
                    : entry);
        return names;
    }
    return value;
}

QString collectionReportText(const Knife& item, const QString& key, const CollectionReportMoney& currency) {
    const Json value = collectionReportValue(item, key, currency);
    // Blank stored values are null by now, but a name from itemValueName has not been checked for
    // emptiness, so the empty string is tested here as well.
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()))
        return kNoValueText;
    if (isCollectionReportMoneyColumn(key) && value.is_number()) {
        const double amount = value.get<double>();
        const QString text = currency.format(amount);
        // A gain of 40 gets a plus sign in front; zero, losses and the other money columns keep
        // the text the format gives.
        return key == u"delta" && amount > 0 ? u'+' + text : text;
    }
    // Comes before the export text, which would print true or false as the CSV file does.
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    return collectionExportText(value);
}

std::vector<Knife> sortedCollectionReport(const std::vector<Knife>& items,
                                          const std::vector<CollectionReportSort>& levels,
                                          const CollectionReportMoney& currency) {
    // Keys are computed once per item: conversions are not free and a sort compares often.
    std::vector<std::vector<ReportSortKey>> keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys[i].reserve(levels.size());
        for (const CollectionReportSort& level : levels)
            keys[i].push_back(reportSortKey(collectionReportValue(items[i], level.key, currency)));
    }
    // Indexes are sorted instead of pieces: swaps stay cheap, and each index still finds its row
    // in `keys`, which never moves.
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t l = 0; l < levels.size(); ++l) {
            const ReportSortKey& x = keys[a][l];
            const ReportSortKey& y = keys[b][l];
            if (x.none != y.none)
                return y.none; // pieces without a value go last, whatever the direction
            // Neither piece has a value at this level, so the next one decides.
            if (x.none)
                continue;
            const int result = compareReportKeys(x, y);
            if (result != 0)
                return levels[l].descending ? result > 0 : result < 0;
        }
        // std::sort doesn't keep equal elements in their order, so the id settles ties and pieces
        // with different ids come out the same way each time. With no levels given, this line
        // alone sets the order.
        return QString::compare(items[a].id, items[b].id, Qt::CaseSensitive) < 0;
    });
    std::vector<Knife> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order)
        sorted.push_back(items[i]);
    return sorted;
}

} // namespace dadav
