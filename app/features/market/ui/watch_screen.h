// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_records.h"
#include "features/market/ui/market_ui.h"

#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dadav {

class FlowLayout;
class ProviderContainer;
class ToggleSwitch;
class WatchAddController;

// What one watch row shows: the label, else the host; in stock or watching; the news sweep.
struct WatchCard {
    QString title;
    bool inStock = false;
    bool news = false;
};
[[nodiscard]] WatchCard watchCard(const ProductFollow& watch);

using WatchRowsModel = MarketRowsModel<ProductFollow>;

// A watch row: the title, the status line and the "Stop" button.
class WatchCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] static QRect stopButton(QSize size);
    static constexpr int kHeight = 72;
};

// "/market/watch" ("My Watch"): start watching a product page, the active watches with "Stop",
// and the followed brands with their delete marks. Keys: "watchScreen", "watchUrl", "watchNews",
// "watchFrequency", "watchAdd", "watchList" (states) with the list "watchRows", "watchBrands"
// (states) with a chip "followedBrand<n>" per brand, and "watchBrowseBrands".
class WatchScreen final : public QWidget {
    Q_OBJECT
public:
    explicit WatchScreen(ProviderContainer& container, MarketNavigation navigation = {},
                         QWidget* parent = nullptr);

    [[nodiscard]] WatchRowsModel& model() const { return *m_model; }
    [[nodiscard]] WatchAddController& adder() const { return *m_adder; }
    // "Stop" on the watch in `row`.
    void stop(int row);

private:
    void renderForm();
    void renderWatches();
    void renderBrands();

    ProviderContainer& m_container;
    MarketNavigation m_navigation;
    WatchAddController* m_adder = nullptr;
    QLineEdit* m_url = nullptr;
    ToggleSwitch* m_news = nullptr;
    QComboBox* m_frequency = nullptr;
    QPushButton* m_add = nullptr;
    QWidget* m_addBusy = nullptr;
    MarketLoadStates* m_watches = nullptr;
    WatchRowsModel* m_model = nullptr;
    MarketList* m_list = nullptr;
    MarketLoadStates* m_brands = nullptr;
    QWidget* m_brandChips = nullptr;
    FlowLayout* m_brandFlow = nullptr;
};

} // namespace dadav
