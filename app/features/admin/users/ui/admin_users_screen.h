// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/admin/admin_records.h"

#include <QAbstractListModel>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace dadav {

class AdminUserSearch;
class ProviderContainer;

// The tint of a role: "admin" cyan, "banned" red, every other grey.
[[nodiscard]] QColor adminRoleColour(const QString& role);

// A member's role, upper-cased in the small monospaced style, in its tint.
class AdminRoleBadge final : public QLabel {
public:
    explicit AdminRoleBadge(const QString& role, QWidget* parent = nullptr);
};

// One page of members: name (display name, else handle, else "—"), "@handle", e-mail and role.
class AdminUsersModel final : public QAbstractListModel {
public:
    enum Role { HandleRole = Qt::UserRole + 1, EmailRole, MemberRoleRole, IdRole };
    using QAbstractListModel::QAbstractListModel;
    void setRows(const std::vector<AdminUserRow>& rows);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString id;
        QString name;
        QString handle;
        QString email;
        QString role;
    };
    std::vector<Row> m_rows;
};

class AdminUserDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Users" ("/admin/users"): staff search members page by page and open one. The body waits for
// the admin role and asks nothing without it.
class AdminUsersScreen final : public QWidget {
public:
    AdminUsersScreen(ProviderContainer& container, std::function<void(const QString&)> push,
                     QWidget* parent = nullptr);

    [[nodiscard]] AdminUserSearch* search() const { return m_search; }

private:
    QWidget* buildContent(QWidget* parent);
    void render();

    ProviderContainer& m_container;
    std::function<void(const QString&)> m_push;
    AdminUserSearch* m_search = nullptr;
    QLineEdit* m_field = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_empty = nullptr;
    QListView* m_list = nullptr;
    AdminUsersModel* m_model = nullptr;
    QWidget* m_pager = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_pageText = nullptr;
};

} // namespace dadav
