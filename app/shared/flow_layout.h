// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLayout>
#include <QList>

namespace dadav {

// Lays its items out left to right and wraps onto new lines when the width runs out (chips, tiles);
// an item wider than the line is narrowed to it, so nothing is cut. Its height follows its width
// (heightForWidth), so it sits in any vertical layout. With `uniformWidth` set every item takes that
// width and the items of a line share the spare room evenly, so that a grid of equal tiles fills the
// width.
class FlowLayout final : public QLayout {
public:
    // `spacing` between items and between lines; theme::spacing::sm when negative.
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = -1);
    FlowLayout(QWidget* parent, int horizontalGap, int verticalGap);
    ~FlowLayout() override;

    void setUniformItemWidth(int width) { m_uniformWidth = width; }
    // The size hint is all the items on one line (a row that asks for the room it would like)
    // rather than the widest item.
    void setOneLineSizeHint(bool oneLine) { m_oneLineSizeHint = oneLine; }

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override { return static_cast<int>(m_items.size()); }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // Removes and deletes every item and its widget.
    void clear();

private:
    int arrange(const QRect& rect, bool apply) const;
    [[nodiscard]] int horizontalGap() const;
    [[nodiscard]] int verticalGap() const;

    QList<QLayoutItem*> m_items;
    int m_horizontalGap;
    int m_verticalGap;
    int m_uniformWidth = 0;
    bool m_oneLineSizeHint = false;
};

} // namespace dadav
