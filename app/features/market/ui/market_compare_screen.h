// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_controllers.h"
#include "features/market/market_key.h"
#include "features/market/ui/market_ui.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace dadav {

class GlassPanel;
class ProviderContainer;

using CompareRowsModel = MarketRowsModel<ModelValue>;

// One line of the model picker: brand, a blank, model.
class ComparePickDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The picker sheet's content: every model of the list in order, a tap finishing the sheet with
// the row's index. Key: "comparePickList".
[[nodiscard]] QWidget* comparePickerContent(const std::vector<ModelValue>& rows, QWidget* parent = nullptr);

// "/market/compare": two models side by side, with the verdict and the readout once both sides
// are chosen. Keys: "marketCompareScreen", "compareBody" (states), the pickers "compareSideA" and
// "compareSideB" (their model "compareSideAName", "compareSideBName"), "compareVerdict" and
// "compareReadout".
class MarketCompareScreen final : public QWidget {
    Q_OBJECT
public:
    MarketCompareScreen(ProviderContainer& container, std::optional<ModelKey> preselect,
                        QWidget* parent = nullptr);

    [[nodiscard]] const CompareSides& sides() const { return m_sides; }
    // Opens the picker of side A (0) or B (1).
    void pick(int side);
    void choose(int side, const ModelValue& model);

private:
    void render();
    void renderSides();

    ProviderContainer& m_container;
    std::optional<ModelKey> m_preselect;
    CompareSides m_sides;
    std::vector<ModelValue> m_rows;
    MarketLoadStates* m_body = nullptr;
    QLabel* m_sideNames[2] = {nullptr, nullptr};
    QVBoxLayout* m_resultHost = nullptr;
    QWidget* m_result = nullptr;
};

} // namespace dadav
