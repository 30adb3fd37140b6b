// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/market/market_records.h"
#include "features/market/ui/market_ui.h"

#include <QStyledItemDelegate>
#include <QToolButton>
#include <QWidget>

class QVBoxLayout;

namespace dadav {

class FollowToggle;
class ModelControlsBar;
class ProviderContainer;

using ModelRowsModel = MarketRowsModel<ModelValue>;

// A model card: the model over "<sales> sales", the median and a chevron.
class ModelCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static constexpr int kHeight = 64;
};

// The brand page's follow button ("followButton"): a spinner before the first answer, nothing
// after a failed one, else "Following" with a check mark or "Follow" with a plus. A tap flips it
// through `FollowToggle`; it stays enabled meanwhile and keeps its face until the new answer.
class FollowButton final : public QToolButton {
    Q_OBJECT
public:
    FollowButton(ProviderContainer& container, const QString& brand, QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    QString m_brand;
    FollowToggle* m_toggle = nullptr;
    QWidget* m_spinner = nullptr;
    bool m_following = false;
};

// "/market/brands/<brand>": the brand's value summary, its follow button and its models with
// their own search and orders. Keys: "brandDetailScreen", "brandBody" (and its states),
// "brandHero", "brandModelsLabel", the model controls, "brandModels" (its states) and the list
// "brandModelList".
class BrandDetailScreen final : public QWidget {
    Q_OBJECT
public:
    BrandDetailScreen(ProviderContainer& container, QString brand, MarketNavigation navigation = {},
                      QWidget* parent = nullptr);

    [[nodiscard]] ModelRowsModel& models() const { return *m_model; }
    [[nodiscard]] MarketList& list() const { return *m_list; }

private:
    void renderBrand();
    void renderModels();

    ProviderContainer& m_container;
    QString m_brand;
    MarketNavigation m_navigation;
    MarketLoadStates* m_body = nullptr;
    QVBoxLayout* m_heroHost = nullptr;
    QWidget* m_hero = nullptr;
    QLabel* m_modelsLabel = nullptr;
    ModelControlsBar* m_controls = nullptr;
    MarketLoadStates* m_modelsBody = nullptr;
    ModelRowsModel* m_model = nullptr;
    MarketList* m_list = nullptr;
    QString m_query;
    ModelSort m_sort = ModelSort::Sales;
    bool m_ascending = false;
};

// A figure of a hero card: its label in capitals over its value.
[[nodiscard]] QWidget* heroStat(const QString& label, const QString& value, const QString& key,
                                QWidget* parent);

} // namespace dadav
