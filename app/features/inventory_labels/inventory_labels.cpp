// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inventory_labels/inventory_labels.h"

#include "data/steels.h"
#include "util/format.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Turns a collection's knives into the data printed on box labels. buildInventoryLabelItems()
// makes one label per numbered knife, selectInventoryLabels() narrows them by mode,
// effectiveInventoryDetailFields() limits the checked details to what the label stock holds, and
// inventoryLabelDetailSegments() turns those into texts. These steps keep no state between calls
// and return new lists, leaving their input alone. The names and captions of the detail fields
// come from one table indexed by the enum.
struct FieldText {
    InventoryLabelDetailField field;
    // The key that inventoryLabelDetailFieldFromName() matches. Changing it means the old name is
    // no longer recognised, while `label` can change freely.
    const char16_t* name;
    const char16_t* label;
};

// Rows must stand in the order of the enum's values, starting at 0, because textsOf() uses the
// value as the index. A new field needs its row at the same position, or other fields get the
// wrong texts.
constexpr FieldText kFieldTexts[] = {
    {InventoryLabelDetailField::price, u"price", u"MAP price"},
    {InventoryLabelDetailField::variant, u"variant", u"Colorway / variant"},
    {InventoryLabelDetailField::color, u"color", u"Color"},
    {InventoryLabelDetailField::steel, u"steel", u"Blade steel"},
    {InventoryLabelDetailField::handle, u"handle", u"Handle material"},
    {InventoryLabelDetailField::serial, u"serial", u"Serial number"},
    {InventoryLabelDetailField::year, u"year", u"Year"},
    {InventoryLabelDetailField::cost, u"cost", u"Cost (coded)"},
    {InventoryLabelDetailField::acquired, u"acquired", u"Date acquired"},
};

const FieldText& textsOf(InventoryLabelDetailField field) {
    return kFieldTexts[static_cast<int>(field)];
}

// Missing and blank text both come out empty, so callers need only one test.
QString trimmed(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

// Letters, digits and - _ . ! ~ * ' ( ) stay; everything else is percent-encoded as UTF-8.
QString uriComponent(const QString& text) {
    // A "/" inside an id becomes "%2F" and so cannot split the path. The encoded result is plain
    // ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

bool byNumber(const InventoryLabelItem& a, const InventoryLabelItem& b) {
    return a.inventoryNumber < b.inventoryNumber;
}

} // namespace

// Blank parts are left out before joining, so a knife with only a brand gets no trailing space.
QString InventoryLabelItem::title() const {
    QStringList parts;
    for (const QString& part : {brand.trimmed(), model.trimmed()}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(u' ');
}

QString inventoryLabelDetailFieldName(InventoryLabelDetailField field) {
    return QString::fromUtf16(textsOf(field).name);
}

// The match is exact, including case; an unknown name gives nullopt.
std::optional<InventoryLabelDetailField> inventoryLabelDetailFieldFromName(const QString& name) {
    for (const FieldText& each : kFieldTexts) {
        if (name == QString::fromUtf16(each.name))
            return each.field;
    }
    return std::nullopt;
}

QString inventoryLabelDetailFieldLabel(InventoryLabelDetailField field) {
    return QString::fromUtf16(textsOf(field).label);
}

// Goes through insert(), so a repeated id keeps its first place: b, a, b becomes b, a.
OrderedIdSet::OrderedIdSet(const QStringList& ids) {
    for (const QString& id : ids)
        insert(id);
}

bool OrderedIdSet::insert(const QString& id) {
    if (m_ids.contains(id))
        return false;
    m_ids << id;
    return true;
}

// Removing one match is enough, since insert() never lets an id in twice. Returns false if the id
// was not there.
bool OrderedIdSet::erase(const QString& id) {
    return m_ids.removeOne(id);
}

std::vector<InventoryLabelItem> buildInventoryLabelItems(const std::vector<Knife>& items,
                                                         const QString& siteOrigin) {
    QString origin = siteOrigin;
    // Strips every trailing slash, so the paths added below, which start with one, do not double
    // it.
    while (origin.endsWith(u'/'))
        origin.chop(1);
    std::vector<InventoryLabelItem> labels;
    for (const Knife& k : items) {
        // A knife without an inventory number gets no label, so the result can be shorter than
        // `items`.
        if (!k.inventoryNo)
            continue;
        InventoryLabelItem label;
        label.id = k.id;
        label.inventoryNumber = *k.inventoryNo;
        label.brand = k.brand;
        label.model = k.model;
        // The label code is preferred; a missing or empty one falls back to the knife's id under
        // another path.
        label.qrUrl = k.labelCode && !k.labelCode->isEmpty()
                          ? origin + QStringLiteral("/i/") + uriComponent(*k.labelCode)
                          : origin + QStringLiteral("/vault/") + uriComponent(k.id);
        label.msrp = k.msrp;
        label.purchasePrice = k.purchasePrice;
        label.purchaseCurrency = k.purchaseCurrency;
        label.acquiredDate = k.acquiredDate;
        label.variant = k.variant;
        label.scaleColor = k.scaleColor;
        label.bladeColor = k.bladeColor;
        label.bladeSteel = k.bladeSteel;
        label.handleMaterial = k.handleMaterial;
        label.serialNumber = k.serialNumber;
        label.yearOfMake = k.yearOfMake;
        labels.push_back(std::move(label));
    }
    // QString's operator< compares UTF-16 code units, as the tie-break wants.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const InventoryLabelItem& a, const InventoryLabelItem& b) {
                         if (a.inventoryNumber != b.inventoryNumber)
                             return a.inventoryNumber < b.inventoryNumber;
                         // Reached only for equal numbers. It gives them a fixed order whatever
                         // the input order was, by characters and not by value: "item-10" comes
                         // before "item-9".
                         return a.id < b.id;
                     });
    return labels;
}

std::vector<InventoryLabelItem> selectInventoryLabelRange(const std::vector<InventoryLabelItem>& labels,
                                                          std::optional<std::int64_t> from,
                                                          std::optional<std::int64_t> through) {
    // Both ends are needed: one missing end selects nothing and does not mean an open range.
    if (!from || !through)
        return {};
    // The ends may come in either order and both are included: 20 to 10 keeps the same labels as
    // 10 to 20.
    const std::int64_t low = std::min(*from, *through);
    const std::int64_t high = std::max(*from, *through);
    std::vector<InventoryLabelItem> kept;
    for (const InventoryLabelItem& label : labels) {
        if (label.inventoryNumber >= low && label.inventoryNumber <= high)
            kept.push_back(label);
    }
    return kept;
}

std::vector<InventoryLabelItem> selectInventoryLabels(const std::vector<InventoryLabelItem>& labels,
                                                      InventoryLabelSelectionMode mode,
                                                      std::optional<std::int64_t> from,
                                                      std::optional<std::int64_t> through,
                                                      const OrderedIdSet& selectedIds) {
    std::vector<InventoryLabelItem> sorted = labels;
    // Compares numbers only. The sort is stable, so labels that share a number keep the order they
    // came in.
    std::stable_sort(sorted.begin(), sorted.end(), byNumber);
    switch (mode) {
    case InventoryLabelSelectionMode::all:
        return sorted;
    case InventoryLabelSelectionMode::range:
        return selectInventoryLabelRange(sorted, from, through);
    case InventoryLabelSelectionMode::individual:
        break;
    }
    // Walks the sorted labels and not the chosen ids, so labels come out by number and not in the
    // order they were picked. An id without a label is ignored.
    std::vector<InventoryLabelItem> picked;
    for (const InventoryLabelItem& label : sorted) {
        if (selectedIds.contains(label.id))
            picked.push_back(label);
    }
    return picked;
}

InventoryLabelInitialSelection inventoryLabelInitialSelection(const std::optional<QString>& itemId,
                                                              const std::optional<QStringList>& itemIds) {
    InventoryLabelInitialSelection selection;
    // An empty list still counts as given: it leads to individual mode with nothing selected, not
    // to all labels.
    selection.mode =
        !itemId && !itemIds ? InventoryLabelSelectionMode::all : InventoryLabelSelectionMode::individual;
    if (itemIds)
        selection.itemIds = OrderedIdSet(*itemIds);
    // Added after the list, so it comes last, or changes nothing if the list already has it.
    if (itemId)
        selection.itemIds.insert(*itemId);
    return selection;
}

int inventoryLabelDetailCapacity(InventoryLabelFormat stock) {
    return stock == InventoryLabelFormat::avery5163 ? 6 : 3;
}

// Picks in the order of kInventoryLabelDetailFields, whatever order the boxes were checked in.
// With room for 3 and five checked, the first three in that order are printed. Room is counted in
// fields before any item is looked at, so a field that is blank on one knife still takes its
// place.
std::vector<InventoryLabelDetailField>
effectiveInventoryDetailFields(const InventoryLabelDetailFields& checked, InventoryLabelFormat stock) {
    std::vector<InventoryLabelDetailField> printed;
    const auto capacity = static_cast<std::size_t>(inventoryLabelDetailCapacity(stock));
    for (InventoryLabelDetailField field : kInventoryLabelDetailFields) {
        if (printed.size() == capacity)
            break;
        if (checked.contains(field))
            printed.push_back(field);
    }
    return printed;
}

QString inventoryLabelMoney(double amount, const QString& currency) {
    return money(amount, currency);
}

// The amount in hundredths after a fixed prefix: 142.5 gives "COA14250". Rounding matters because
// 19.99 * 100 lands just under 1999 as a double, and cutting it off would give 1998.
QString inventoryLabelCostCode(double amount) {
    // std::llround rounds halves away from zero.
    return QStringLiteral("COA") + QString::number(std::llround(amount * 100));
}

// Gives at most one text per field, in the order of `fields`. Fields with nothing to show are
// skipped, so the list can be shorter and positions do not map back to fields.
QStringList inventoryLabelDetailSegments(const InventoryLabelItem& item,
                                         const std::vector<InventoryLabelDetailField>& fields) {
    QStringList segments;
    for (InventoryLabelDetailField field : fields) {
        QString text;
        switch (field) {
        case InventoryLabelDetailField::price:
            if (item.msrp && *item.msrp > 0)
                text = inventoryLabelMoney(*item.msrp, item.purchaseCurrency);
            break;
        case InventoryLabelDetailField::variant:
            text = trimmed(item.variant);
            break;
        case InventoryLabelDetailField::color:
            // The scale colour wins; the blade colour is used only when the scale colour is
            // missing or blank.
            text = trimmed(item.scaleColor);
            if (text.isEmpty())
                text = trimmed(item.bladeColor);
            break;
        case InventoryLabelDetailField::steel:
            text = steelName(trimmed(item.bladeSteel));
            break;
        case InventoryLabelDetailField::handle:
            text = trimmed(item.handleMaterial);
            break;
        case InventoryLabelDetailField::serial:
            // The prefix is added only to a real serial number, since a bare "SN " would pass the
            // empty check below and be printed.
            if (const QString serial = trimmed(item.serialNumber); !serial.isEmpty())
                text = QStringLiteral("SN ") + serial;
            break;
        case InventoryLabelDetailField::year:
            if (item.yearOfMake)
                text = QString::number(*item.yearOfMake);
            break;
        case InventoryLabelDetailField::cost:
            // A price of zero or less counts as unknown, so "COA0" is not printed for it.
            if (item.purchasePrice && *item.purchasePrice > 0)
                text = inventoryLabelCostCode(*item.purchasePrice);
            break;
        case InventoryLabelDetailField::acquired:
            // Ten characters are the length of a YYYY-MM-DD date, so a time after it is cut off;
            // shorter text stays whole.
            text = trimmed(item.acquiredDate).left(10);
            break;
        }
        if (!text.isEmpty())
            segments << text;
    }
    return segments;
}

} // namespace dadav
