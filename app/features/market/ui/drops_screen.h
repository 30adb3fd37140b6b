// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/market/market_records.h"
#include "features/market/ui/market_ui.h"

#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace dadav {

class Clock;
class ProviderContainer;

// What one drop panel shows.
struct DropCard {
    QString pill;      // the kind label, shown in capitals
    QColor pillColour; // amber restock, green price drop, cyan otherwise
    QString age;       // "5m ago", empty when unknown
    QString source;    // the brand, else the store's label; empty for none
    QString title;     // "Untitled drop" without a title
    QString price;     // empty without a price
    std::optional<QString> image;
    std::optional<QUrl> store; // the "View at store" address: http or https with a host only
};
[[nodiscard]] DropCard dropCard(const DropEvent& drop, const StoreLabels& labels, Timestamp now);

class DropsModel;

// A drop panel: the thumbnail, the kind pill and age, the source, title and price, and the store
// button when the drop has a web address.
class DropCardDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The store button's place in a row `size` big.
    [[nodiscard]] static QRect storeButton(QSize size);
    static constexpr int kHeight = 104;
};

// The drops with their cards and the thumbnails that have arrived.
class DropsModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setCards(std::vector<DropCard> cards);
    [[nodiscard]] const DropCard& card(int row) const { return m_cards.at(std::size_t(row)); }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    void setPicture(const QString& url, const QImage& picture);
    [[nodiscard]] QImage picture(const QString& url) const { return m_pictures.value(url); }

private:
    std::vector<DropCard> m_cards;
    QHash<QString, QImage> m_pictures;
};

struct DropsOptions {
    MarketNavigation navigation;
    // Opens a drop's store page outside the app; empty: the system's browser.
    std::function<void(const QUrl&)> open;
    Clock* clock = nullptr;
};

// "/market/drops": the live feed of new drops, restocks and price cuts at watched stores. Keys:
// "dropsScreen", "dropsBody" (and its states), "dropsDiscord" and the list "dropList".
class DropsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DropsScreen(ProviderContainer& container, DropsOptions options = {}, QWidget* parent = nullptr);

    [[nodiscard]] DropsModel& model() const { return *m_model; }
    [[nodiscard]] MarketList& list() const { return *m_list; }
    // "View at store" on the drop in `row`: only a drop with a web address opens.
    void openStore(int row);

private:
    void render();
    void fetchPictures();

    ProviderContainer& m_container;
    DropsOptions m_options;
    MarketLoadStates* m_body = nullptr;
    DropsModel* m_model = nullptr;
    MarketList* m_list = nullptr;
    QSet<QString> m_asked;
};

} // namespace dadav
