// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;

namespace dadav {

class ProviderContainer;

// The sold items: the record (RecordRole, the id) and each tile's texts computed once per reset.
class SoldModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DetailsRole, ProceedsRole, GainRole, GainColourRole };
    explicit SoldModel(QObject* parent = nullptr);
    void setItems(const std::vector<Knife>& items);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row;
    std::vector<std::shared_ptr<const Row>> m_rows;
};

// A painted sold tile: title and details on the left, proceeds over the gain on the right.
class SoldDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 64;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

inline const QString kSoldLoadFailure = QStringLiteral("Couldn't load your sales.");

// "/vault/sold": the summary of the member's sales over their tiles, newest first; a tile opens
// its item. Key: "soldScreen"; the list "soldList"; summary values "soldPieces", "soldProceeds",
// "soldRealized".
class SoldScreen final : public QWidget {
    Q_OBJECT
public:
    SoldScreen(ProviderContainer& container, std::function<void(const QString&)> push = {},
               QWidget* parent = nullptr);
    [[nodiscard]] SoldModel& model() const { return *m_model; }

private:
    void render();

    ProviderContainer& m_container;
    std::function<void(const QString&)> m_push;
    SoldModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_errorBox = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_pieces = nullptr;
    QLabel* m_proceeds = nullptr;
    QLabel* m_realized = nullptr;
};

} // namespace dadav
