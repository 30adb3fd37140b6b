// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/steels.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;

namespace dadav {

// The steels of the table whose name, key and aliases (joined by spaces, lower-cased) contain the
// trimmed, lower-cased `filter`, in table order; every steel for a blank filter.
[[nodiscard]] std::vector<const Steel*> steelMatches(const QString& filter);

// The matching steels, one row each, with the selected one marked.
class SteelListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        RangeRole, // "62–64"
        TintRole,  // QColor
        SelectedRole,
    };

    explicit SteelListModel(QObject* parent = nullptr);

    void setSteels(std::vector<const Steel*> steels);
    void setSelected(const std::optional<QString>& key);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<const Steel*> m_steels;
    std::optional<QString> m_selected;
};

// Paints a row: the tint dot, the name, the hardness range; the selected row highlighted with a check.
class SteelRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 36;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A filter field over a list of steels at most 240 pixels high; a tap on a row hands its key to
// `onPick`. The filter text is the list's own and survives changes of the selection.
// Keys: "steelFilterField", "steelFilterRows", "steelFilterEmpty".
class SteelFilterList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxHeight = 240;

    SteelFilterList(std::optional<QString> selected, std::function<void(const QString&)> onPick,
                    QWidget* parent = nullptr);

    void setSelected(const std::optional<QString>& key);
    [[nodiscard]] SteelListModel* model() const { return m_model; }
    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] QListView* rows() const { return m_rows; }

private:
    void applyFilter();

    std::function<void(const QString&)> m_onPick;
    SteelListModel* m_model = nullptr;
    QLineEdit* m_field = nullptr;
    QListView* m_rows = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace dadav
