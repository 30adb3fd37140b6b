// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/admin/admin_records.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QLabel;
class QListView;
class QStackedLayout;

namespace dadav {

class ProviderContainer;

// Every member's items, one row each: the name, the value as money, the category and the owner.
class AdminKnivesModel final : public QAbstractListModel {
public:
    enum Role { ValueRole = Qt::UserRole + 1, CategoryRole, OwnerRole };
    using QAbstractListModel::QAbstractListModel;
    void setKnives(const std::vector<AdminKnife>& knives);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString name;
        QString value;
        QString category;
        QString owner;
    };
    std::vector<Row> m_rows;
};

class AdminKnifeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Knives" ("/admin/knives"): all members' items with the server's total, read-only. The body waits
// for the admin role and watches nothing without it.
class AdminKnivesScreen final : public QWidget {
public:
    explicit AdminKnivesScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();

    ProviderContainer& m_container;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_failure = nullptr;
    QWidget* m_list = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_listed = nullptr;
    QLabel* m_empty = nullptr;
    QListView* m_view = nullptr;
    AdminKnivesModel* m_model = nullptr;
};

} // namespace dadav
