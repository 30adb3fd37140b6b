// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The labels screen's own pieces: a choice tile, the piece checklist's model and the sheet preview.

#include "features/inventory_labels/inventory_labels.h"
#include "features/inventory_labels/inventory_labels_pdf.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

namespace dadav {

// A tile of a one-of choice: a radio mark, a title and a line; the current one has a filled mark,
// a check mark and an accent border. Checkable and exclusive within its button group.
class LabelChoiceTile final : public QAbstractButton {
    Q_OBJECT
public:
    LabelChoiceTile(QString title, QString line, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_line;
};

// The numbered pieces as checkable rows "#<number>  <title>"; a row is checked when its id is
// selected. Toggling a row calls `onToggle` with its id; the screen then refreshes the checks.
class LabelPieceModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole + 1;

    explicit LabelPieceModel(std::function<void(const QString& id)> onToggle, QObject* parent = nullptr);
    void setLabels(std::vector<InventoryLabelItem> labels, OrderedIdSet selected);
    void setSelected(OrderedIdSet selected);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    std::function<void(const QString&)> m_onToggle;
    std::vector<InventoryLabelItem> m_labels;
    OrderedIdSet m_selected;
};

// A white sheet with the first page's labels in the stock's grid, each cell in the label's
// proportions: the number, the title, the detail line and the label's own QR symbol, made by the
// PDF's encoder. The same for every printer kind.
class LabelSheetPreview final : public QWidget {
    Q_OBJECT
public:
    explicit LabelSheetPreview(QWidget* parent = nullptr);
    void show(std::vector<InventoryLabelItem> labels, InventoryLabelFormat stock,
              std::vector<InventoryLabelDetailField> fields);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    // The labels the sheet shows (the first page's).
    [[nodiscard]] int shownLabels() const { return static_cast<int>(m_labels.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int sheetWidth(int available) const;

    std::vector<InventoryLabelItem> m_labels;
    InventoryLabelFormat m_stock = InventoryLabelFormat::avery5160;
    std::vector<InventoryLabelDetailField> m_fields;
    QHash<QString, QImage> m_symbols; // by address, one pixel per module
};

} // namespace dadav
