// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_key.h"
#include "features/market/ui/market_ui.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// The bar that places the typical range and the median between the lowest and the highest sale
// (`rangeBarGeometry`), with its three figures below; it shows nothing without a range.
class RangeBar final : public QWidget {
    Q_OBJECT
public:
    RangeBar(std::optional<double> low, std::optional<double> high, std::optional<double> q1,
             std::optional<double> q3, std::optional<double> median, QWidget* parent = nullptr);
    [[nodiscard]] bool hasRange() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> m_low, m_high, m_q1, m_q3, m_median;
};

// "/market/brands/<brand>/<model>": what one model resells for. Keys: "modelValueScreen",
// "modelBody" (and its states), "modelBrand", "modelName", "modelMedian", "modelRangeBar", the tiles
// "modelTypicalRange", "modelRecentSales", "modelFloor", "modelCeiling" (each value "<key>Value"),
// and "modelCompare".
class ModelValueScreen final : public QWidget {
    Q_OBJECT
public:
    ModelValueScreen(ProviderContainer& container, ModelKey key, MarketNavigation navigation = {},
                     QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    ModelKey m_key;
    MarketNavigation m_navigation;
    MarketLoadStates* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace dadav
