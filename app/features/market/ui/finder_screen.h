// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_controllers.h"
#include "features/market/market_records.h"
#include "features/market/ui/market_ui.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;

namespace dadav {

class MarketChip;
class ProviderContainer;
class ProviderSubscription;

using FinderRowsModel = MarketRowsModel<FinderRow>;

// A finder card's chips: steel, lock, blade length, weight and sales, in order, each only when it applies.
[[nodiscard]] QStringList finderSpecChips(const FinderRow& row);
// The card's price line: the median large in cyan with "street" (and the MSRP), or the grey
// "$<msrp> MSRP · no resale data yet".
struct FinderPriceLine {
    QString price; // empty without a median
    QString note;
};
[[nodiscard]] FinderPriceLine finderPriceLine(const FinderRow& row);

// A finder card: the name (two lines at most) with the retention badge, the price line and the
// chips of its steel, lock, length, weight and sales.
class FinderCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "/market/finder": catalogue values by brand, steel, lock, blade length and street price, in
// four sorts. Keys: "finderScreen", the drop-downs "finderBrand", "finderSteel", "finderLock", the
// fields "finderMinIn", "finderMaxIn", "finderMaxPrice", the chips "finderSortData",
// "finderSortRetention", "finderSortCheap", "finderSortSpendy", the results "finderResults" (and
// its states) with the list "finderList".
class FinderScreen final : public QWidget {
    Q_OBJECT
public:
    explicit FinderScreen(ProviderContainer& container, MarketNavigation navigation = {},
                          QWidget* parent = nullptr);
    ~FinderScreen() override;

    [[nodiscard]] const FinderFilters& filters() const { return m_filters; }
    [[nodiscard]] FinderRowsModel& model() const { return *m_model; }
    [[nodiscard]] MarketList& list() const { return *m_list; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void renderFacets();
    void renderResults();

    ProviderContainer& m_container;
    MarketNavigation m_navigation;
    FinderFilters m_filters;
    std::array<QComboBox*, 3> m_choices{};
    std::array<QLineEdit*, 3> m_fields{};
    std::vector<MarketChip*> m_sorts;
    MarketLoadStates* m_results = nullptr;
    FinderRowsModel* m_model = nullptr;
    MarketList* m_list = nullptr;
    ProviderSubscription* m_resultsSubscription = nullptr;
    FinderQuery m_watched;
};

} // namespace dadav
