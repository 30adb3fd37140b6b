// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_records.h"
#include "features/market/ui/market_ui.h"

#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

namespace dadav {

class BrandControlsBar;
class ProviderContainer;
class ProviderSubscription;

using BrandRowsModel = MarketRowsModel<BrandValue>;

// A brand card: the brand in bold over "<sales> sales · <models> models", the median and the
// steadiness badge on the right.
class BrandCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "/market/brands": brands ranked by resale value with a search, a steadiness filter and five
// orders. Keys: "brandsScreen", the controls (BrandControlsBar's), the states "brandsBody"
// ("brandsBodyLoading", "errorState", "brandsBodyMessage") and the list "brandList".
class BrandsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit BrandsScreen(ProviderContainer& container, MarketNavigation navigation = {},
                          QWidget* parent = nullptr);

    [[nodiscard]] BrandRowsModel& model() const { return *m_model; }
    [[nodiscard]] MarketList& list() const { return *m_list; }

private:
    void render();

    ProviderContainer& m_container;
    MarketNavigation m_navigation;
    BrandControlsBar* m_controls = nullptr;
    MarketLoadStates* m_body = nullptr;
    BrandRowsModel* m_model = nullptr;
    MarketList* m_list = nullptr;
    QString m_query;
    QSet<QString> m_filter;
    BrandSort m_sort = BrandSort::Sales;
    bool m_ascending = false;
};

} // namespace dadav
