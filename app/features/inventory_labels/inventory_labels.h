// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Box labels for the numbered pieces of the collection: the label items built from the vault's
// items, the labels a selection prints, and the short printed texts of the optional detail values.

#include "data/knife.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace dadav {

// One label: a numbered piece as the labels print it. Built afresh on every rebuild, never stored.
struct InventoryLabelItem {
    QString id;
    std::int64_t inventoryNumber = 0;
    QString brand;
    QString model;
    QString qrUrl;
    std::optional<double> msrp;
    std::optional<double> purchasePrice;
    QString purchaseCurrency = QStringLiteral("USD");
    std::optional<QString> acquiredDate;
    std::optional<QString> variant;
    std::optional<QString> scaleColor;
    std::optional<QString> bladeColor;
    std::optional<QString> bladeSteel;
    std::optional<QString> handleMaterial;
    std::optional<QString> serialNumber;
    std::optional<std::int64_t> yearOfMake;

    // Brand and model, each trimmed, the empty ones dropped, joined by one space.
    [[nodiscard]] QString title() const;

    friend bool operator==(const InventoryLabelItem&, const InventoryLabelItem&) = default;
};

// The optional detail values; the order is the printing order, the names are what the
// preference stores.
enum class InventoryLabelDetailField { price, variant, color, steel, handle, serial, year, cost, acquired };

inline constexpr std::array kInventoryLabelDetailFields{
    InventoryLabelDetailField::price, InventoryLabelDetailField::variant, InventoryLabelDetailField::color,
    InventoryLabelDetailField::steel, InventoryLabelDetailField::handle,  InventoryLabelDetailField::serial,
    InventoryLabelDetailField::year,  InventoryLabelDetailField::cost,    InventoryLabelDetailField::acquired,
};

// "price", "variant", ... as stored.
[[nodiscard]] QString inventoryLabelDetailFieldName(InventoryLabelDetailField field);
[[nodiscard]] std::optional<InventoryLabelDetailField> inventoryLabelDetailFieldFromName(const QString& name);
// "MAP price", "Colorway / variant", ... as the checklist shows them.
[[nodiscard]] QString inventoryLabelDetailFieldLabel(InventoryLabelDetailField field);

using InventoryLabelDetailFields = std::set<InventoryLabelDetailField>;

// The label stock; the sheets first, then the thermal roll.
enum class InventoryLabelFormat { avery5160, avery5163, roll50x30 };

enum class InventoryLabelSelectionMode { all, range, individual };

// The ids of a selection in the order they were added, each once.
class OrderedIdSet {
public:
    OrderedIdSet() = default;
    explicit OrderedIdSet(const QStringList& ids);
    // False when the id was there already.
    bool insert(const QString& id);
    bool erase(const QString& id);
    [[nodiscard]] bool contains(const QString& id) const { return m_ids.contains(id); }
    [[nodiscard]] const QStringList& ids() const { return m_ids; }
    [[nodiscard]] bool empty() const { return m_ids.isEmpty(); }

    friend bool operator==(const OrderedIdSet&, const OrderedIdSet&) = default;

private:
    QStringList m_ids;
};

struct InventoryLabelInitialSelection {
    InventoryLabelSelectionMode mode = InventoryLabelSelectionMode::all;
    OrderedIdSet itemIds;

    friend bool operator==(const InventoryLabelInitialSelection&,
                           const InventoryLabelInitialSelection&) = default;
};

// The label items of the numbered pieces of `items`, in inventory-number order (equal numbers by
// id). `siteOrigin` is the web site's origin; the links go under it with one "/" between.
[[nodiscard]] std::vector<InventoryLabelItem> buildInventoryLabelItems(const std::vector<Knife>& items,
                                                                       const QString& siteOrigin);

// The labels a selection prints, in number order; the input is left as it is.
[[nodiscard]] std::vector<InventoryLabelItem>
selectInventoryLabels(const std::vector<InventoryLabelItem>& labels, InventoryLabelSelectionMode mode,
                      std::optional<std::int64_t> from, std::optional<std::int64_t> through,
                      const OrderedIdSet& selectedIds);

// The labels whose number lies between the two bounds, either given first; none when a bound is
// missing.
[[nodiscard]] std::vector<InventoryLabelItem>
selectInventoryLabelRange(const std::vector<InventoryLabelItem>& labels, std::optional<std::int64_t> from,
                          std::optional<std::int64_t> through);

// The selection a visit starts with: `individual` as soon as either is given.
[[nodiscard]] InventoryLabelInitialSelection
inventoryLabelInitialSelection(const std::optional<QString>& itemId,
                               const std::optional<QStringList>& itemIds);

// How many detail fields a stock prints: 6 on Avery 5163, else 3.
[[nodiscard]] int inventoryLabelDetailCapacity(InventoryLabelFormat stock);

// The checked fields that print on `stock`, in printing order.
[[nodiscard]] std::vector<InventoryLabelDetailField>
effectiveInventoryDetailFields(const InventoryLabelDetailFields& checked, InventoryLabelFormat stock);

// The printed texts of `fields` for one label, in the order of `fields`, the empty ones left out.
[[nodiscard]] QStringList inventoryLabelDetailSegments(const InventoryLabelItem& item,
                                                       const std::vector<InventoryLabelDetailField>& fields);

// What joins the segments on a label and in the preview.
inline const QString kInventoryLabelSegmentSeparator = QStringLiteral(" \u00B7 ");

// The amount with the currency's symbol and grouping; no decimals when whole, else two.
[[nodiscard]] QString inventoryLabelMoney(double amount, const QString& currency);
// "COA" and the amount in cents (halves away from zero): 75.00 gives "COA7500".
[[nodiscard]] QString inventoryLabelCostCode(double amount);

} // namespace dadav
