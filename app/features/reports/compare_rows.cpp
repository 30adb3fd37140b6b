// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/compare_rows.h"

#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "data/pretty.h"
#include "data/steels.h"
#include "features/vault/vault_currency.h"
#include "util/format.h"

#include <QHash>
#include <QSet>

#include <array>

namespace dadav {

namespace {

using Text = std::optional<QString>;

// The current value, its range and the retail price are converted from US dollars, whatever
// currency the piece was bought in.
const QString kUsd = QStringLiteral("USD");
// The material row's caption when the pieces do not agree on one.
const QString kDefaultMaterialCaption = QStringLiteral("Material");

// The stored text unless it is missing or only white space.
Text unlessBlank(const Text& text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // Trimming serves only the test. The text goes out with its outer spaces, so two texts that
    // differ only there do not count as identical.
    return text;
}

Text unlessBlank(const QString& text) {
    // The explicit Text picks the overload for optional texts; passing the plain string would make
    // this function call itself without end.
    return unlessBlank(Text(text));
}

// Tests only for a missing text. A blank one still goes through pretty(), unlike in unlessBlank().
Text wordsOf(const Text& text) {
    if (!text)
        return std::nullopt;
    return pretty(text);
}

// Runs the formatter only when there is a value, so the formatters passed in need not handle a
// missing one.
template <typename T, typename F>
Text mapped(const std::optional<T>& value, F&& format) {
    if (!value)
        return std::nullopt;
    return format(*value);
}

// A row of one optional text per piece; none when no piece has a text.
std::optional<CompareRow> compareRow(const QString& label, const std::vector<Text>& texts,
                                     std::optional<std::vector<std::optional<QString>>> tones = {}) {
    // none_of is also true for an empty list, so no pieces means no row, and constFirst() below
    // has an element to return.
    if (std::none_of(texts.begin(), texts.end(), [](const Text& t) { return t.has_value(); }))
        return std::nullopt;
    CompareRow row;
    row.label = label;
    row.values.reserve(qsizetype(texts.size()));
    for (const Text& t : texts)
        row.values.append(t.value_or(kMissingValue));
    // Compares the texts as shown, placeholder included: one piece with a text and one without are
    // not identical, while a row of a single piece is.
    row.identical = std::all_of(row.values.cbegin(), row.values.cend(),
                                [&](const QString& v) { return v == row.values.constFirst(); });
    row.tones = std::move(tones);
    return row;
}

QString materialCaption(const std::vector<Knife>& items) {
    QSet<QString> captions;
    for (const Knife& item : items)
        captions.insert(edcCategory(item.category).materialField.toString());
    // Two different captions, or no pieces at all, give a size other than 1 and so the default
    // caption.
    return captions.size() == 1 ? *captions.cbegin() : kDefaultMaterialCaption;
}

struct Amounts {
    std::optional<double> paid;
    std::optional<double> value;
    std::optional<double> gain;
};

// Shipping and tax count only beside a purchase price, and a missing one adds 0: price 200 and
// shipping 17 without tax are converted as a single 217. The gain needs both amounts, so it stays
// empty when either is missing.
Amounts amountsOf(const Knife& item, const QString& currency, const CurrencyRates& rates) {
    Amounts a;
    if (item.purchasePrice)
        a.paid =
            convertCurrency(item.purchaseCurrency, currency, rates,
                            *item.purchasePrice + item.shippingCost.value_or(0) + item.taxPaid.value_or(0));
    if (item.currentValue)
        a.value = convertCurrency(kUsd, currency, rates, *item.currentValue);
    if (a.paid && a.value)
        a.gain = *a.value - *a.paid;
    return a;
}

QString openerWords(const QString& opener) {
    QStringList words;
    // Without the trim, the second key of "thumb_stud, flipper_tab" would reach pretty() with a
    // leading space.
    for (const QString& piece : opener.split(u','))
        words.append(pretty(piece.trimmed()));
    return words.join(QStringLiteral(", "));
}

// fixedTexts() and fixedLabels() must each list this many entries in the same order, because
// compareRows() pairs them by index. An array accepts a shorter list and fills the end with empty
// entries, so a forgotten one would not stop the build but would put texts under wrong captions.
constexpr int kFixedRowCount = 41;
using FixedTexts = std::array<Text, kFixedRowCount>;

// One piece's texts for the fixed rows, in table order.
FixedTexts fixedTexts(const Knife& k, const QString& currency, const CurrencyRates& rates) {
    const Amounts a = amountsOf(k, currency, rates);
    const auto inCurrency = [&](std::optional<double> amount) -> Text {
        if (!amount)
            return std::nullopt;
        return money(*amount, currency);
    };
    const auto converted = [&](std::optional<double> amount, const QString& from) -> std::optional<double> {
        if (!amount)
            return std::nullopt;
        return convertCurrency(from, currency, rates, *amount);
    };

    // The MSRP takes precedence and is read in the purchase currency, the retail price in dollars.
    // When an MSRP is present but yields no amount, the cell stays empty and the retail price is
    // not tried.
    Text retail;
    if (k.msrp)
        retail = inCurrency(converted(k.msrp, k.purchaseCurrency));
    else
        retail = inCurrency(converted(k.retailPrice, kUsd));

    // Both ends are required; a lone low or high value shows nothing.
    Text range;
    if (k.currentValueLow && k.currentValueHigh)
        range = money(converted(k.currentValueLow, kUsd), currency) + QStringLiteral(" \u2013 ") +
                money(converted(k.currentValueHigh, kUsd), currency);

    // Needs both the for-sale mark and a price. The amount is read in the asking currency, or in
    // the purchase currency when none is set, and a kind that is not blank follows it.
    Text asking;
    if (k.forSaleAt && k.askPrice) {
        asking = money(converted(k.askPrice, k.askCurrency.value_or(k.purchaseCurrency)), currency);
        if (const Text kind = unlessBlank(k.askKind))
            *asking += QStringLiteral(" \u00B7 ") + *kind;
    }

    // The sign is written here, so a loss is negated before formatting: -58.5 becomes a minus sign
    // followed by the money text of 58.5. Zero takes the plus.
    Text gain;
    if (a.gain)
        gain = *a.gain >= 0 ? QStringLiteral("+") + money(*a.gain, currency)
                            : QStringLiteral("\u2212") + money(-*a.gain, currency);

    // Entries must stay in the order of fixedLabels(). No box, a quantity of 1 and a piece that is
    // not a favorite give no text, so such a row disappears when that holds for all the pieces.
    return {
        Text(edcCategory(k.category).label.toString()),
        unlessBlank(k.brand),
        unlessBlank(k.model),
        unlessBlank(k.variant),
        mapped(k.yearOfMake, [](std::int64_t y) { return QString::number(y); }),
        unlessBlank(k.serialNumber),
        steelDisplay(k.bladeSteel),
        wordsOf(k.bladeShape),
        wordsOf(k.bladeGrind),
        mapped(k.bladeLengthMm, [](double mm) { return lengthIn(mm); }),
        mapped(k.bladeThicknessMm, [](double mm) { return stockIn(mm); }),
        mapped(k.handleLengthMm, [](double mm) { return lengthIn(mm); }),
        mapped(k.weightG, [](double g) { return weightOz(g); }),
        wordsOf(k.lockType),
        mapped(k.opener, openerWords),
        wordsOf(k.bearings),
        unlessBlank(k.bladeFinish),
        unlessBlank(k.bladeColor),
        unlessBlank(k.damascusPattern),
        unlessBlank(k.handleMaterial),
        unlessBlank(k.scaleColor),
        unlessBlank(k.clipMaterial),
        unlessBlank(k.backspacerMaterial),
        unlessBlank(k.pivotCollarMaterial),
        unlessBlank(k.inlayMaterial),
        unlessBlank(k.pocketClip),
        wordsOf(k.condition),
        k.hasBox ? Text(k.boxCondition ? pretty(k.boxCondition) + QStringLiteral(" box")
                                       : QStringLiteral("Included"))
                 : std::nullopt,
        k.quantity > 1 ? Text(QString::number(k.quantity)) : std::nullopt,
        unlessBlank(k.acquiredDate),
        unlessBlank(k.acquiredFrom),
        unlessBlank(k.referenceNumber),
        k.tags.isEmpty() ? std::nullopt : Text(k.tags.join(QStringLiteral(", "))),
        k.isFavorite ? Text(QStringLiteral("\u2605 Yes")) : std::nullopt,
        unlessBlank(k.bestInShowWeek),
        inCurrency(a.paid),
        retail,
        inCurrency(a.value),
        range,
        asking,
        gain,
    };
}

// The captions of the fixed rows; the material row's depends on the pieces.
std::array<QString, kFixedRowCount> fixedLabels(const QString& material) {
    // The material caption stands at index 19, opposite handleMaterial in fixedTexts().
    return {
        QStringLiteral("Type"),          QStringLiteral("Brand"),
        QStringLiteral("Model"),         QStringLiteral("Variant"),
        QStringLiteral("Year"),          QStringLiteral("Serial"),
        QStringLiteral("Steel"),         QStringLiteral("Blade shape"),
        QStringLiteral("Grind"),         QStringLiteral("Blade length"),
        QStringLiteral("Stock"),         QStringLiteral("Handle length"),
        QStringLiteral("Weight"),        QStringLiteral("Lock"),
        QStringLiteral("Opener"),        QStringLiteral("Bearings"),
        QStringLiteral("Blade finish"),  QStringLiteral("Blade color"),
        QStringLiteral("Damascus"),      material,
        QStringLiteral("Handle color"),  QStringLiteral("Clip material"),
        QStringLiteral("Backspacer"),    QStringLiteral("Pivot collar"),
        QStringLiteral("Inlay"),         QStringLiteral("Pocket clip"),
        QStringLiteral("Condition"),     QStringLiteral("Box"),
        QStringLiteral("Quantity"),      QStringLiteral("Acquired"),
        QStringLiteral("Acquired from"), QStringLiteral("Reference"),
        QStringLiteral("Tags"),          QStringLiteral("Favorite"),
        QStringLiteral("Best in Show"),  QStringLiteral("Paid"),
        QStringLiteral("Retail / MSRP"), QStringLiteral("Value now"),
        QStringLiteral("Value range"),   QStringLiteral("Asking"),
        QStringLiteral("Gain / loss"),
    };
}

// The gain row is found by its position, so it must stay the last fixed row, or the tones would
// land on another one.
constexpr int kGainRow = kFixedRowCount - 1;

} // namespace

// Builds the texts piece by piece, then reads them across the pieces row by row. Fixed rows come
// first, followed by the category details in the order their labels first appear. A row for which
// no piece has a text is left out, and the rest hold one value per piece in the order of `items`.
std::vector<CompareRow> compareRows(const std::vector<Knife>& items, const QString& currency,
                                    const CurrencyRates& rates) {
    std::vector<FixedTexts> texts;
    texts.reserve(items.size());
    for (const Knife& item : items)
        texts.push_back(fixedTexts(item, currency, rates));

    std::vector<CompareRow> rows;
    const auto labels = fixedLabels(materialCaption(items));
    for (int r = 0; r < kFixedRowCount; ++r) {
        std::vector<Text> cells;
        cells.reserve(items.size());
        for (const FixedTexts& t : texts)
            cells.push_back(t[size_t(r)]);
        std::optional<std::vector<std::optional<QString>>> tones;
        if (r == kGainRow) {
            // Only this row carries tones, one entry per piece to stay in step with the values. An
            // unknown gain has none, and zero counts as up, matching its plus sign.
            tones.emplace();
            for (const Knife& item : items) {
                const std::optional<double> gain = amountsOf(item, currency, rates).gain;
                tones->push_back(gain ? Text(*gain >= 0 ? kCompareToneUp : kCompareToneDown) : std::nullopt);
            }
        }
        if (auto row = compareRow(labels[size_t(r)], cells, std::move(tones)))
            rows.push_back(std::move(*row));
    }

    // Rows of the pieces' category details (`specs`): a later entry of one piece replaces an earlier one
    // of the same label.
    QStringList specLabels;
    std::vector<QHash<QString, QString>> specTexts;
    specTexts.reserve(items.size());
    for (const Knife& item : items) {
        QHash<QString, QString>& byLabel = specTexts.emplace_back();
        for (const SpecRow& spec : specRowsFor(edcCategory(item.category).key, item.specs)) {
            byLabel.insert(spec.label, spec.value);
            // The list keeps the labels in first-seen order, which the hashes cannot provide, and
            // the check keeps a label shared by several pieces to one row.
            if (!specLabels.contains(spec.label))
                specLabels.append(spec.label);
        }
    }
    for (const QString& label : std::as_const(specLabels)) {
        std::vector<Text> cells;
        cells.reserve(items.size());
        for (const auto& byLabel : specTexts) {
            const auto it = byLabel.constFind(label);
            // A piece without this label gets no text here, and compareRow() puts the placeholder
            // in its cell.
            cells.push_back(it == byLabel.cend() ? std::nullopt : Text(*it));
        }
        if (auto row = compareRow(label, cells))
            rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace dadav
