// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"

#include <QAbstractItemView>
#include <QPointer>

#include <functional>

namespace dadav {

// The vault's one vertical scroll: a header widget (banners, bars, controls, or the table) that
// scrolls with the cards, then the cards in as many columns of at most 220 points as fit, 170
// points high and 12 apart, then free room for the floating buttons. Only the cards in view paint.
// To assistive technology it is a list whose cards are items named by the model's accessible text,
// each with a press action that activates it as a click does.
class KnifeGridView final : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kMaxTileWidth = 220;
    static constexpr int kTileHeight = 170;
    static constexpr int kGap = theme::spacing::md;
    static constexpr int kSideMargin = theme::spacing::xxl;
    static constexpr int kBottomRoom = 96;

    explicit KnifeGridView(QWidget* parent = nullptr);

    // Cards of another shape than the vault's (kMaxTileWidth, kTileHeight), for other card grids.
    void setTileSize(int maxWidth, int height);
    // Instead: `columns` of the viewport's width, each card `widthToHeight` as wide as high, within
    // `sideMargin` left and right.
    struct ColumnLayout {
        std::function<int(int width)> columns;
        double widthToHeight = 1.0;
        int sideMargin = kSideMargin;
    };
    void setColumnLayout(ColumnLayout layout);
    [[nodiscard]] int tileHeight() const;

    // The view takes `header` into its viewport and keeps it the viewport's width.
    void setHeader(QWidget* header);
    [[nodiscard]] QWidget* header() const { return m_header; }
    // The same for a footer, which scrolls below the last row of cards.
    void setFooter(QWidget* footer);
    [[nodiscard]] int columnCount() const;
    // Points kept free below the viewport (for a scrollbar the screen lays there) and right of it
    // (for floating buttons, so that they cover neither controls nor cards).
    void setReserves(int bottom, int right);
    [[nodiscard]] QMargins reserves() const { return m_reserves; }
    // Activates the card at `index` as a click on it does.
    void activate(const QModelIndex& index);

    [[nodiscard]] QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    [[nodiscard]] QModelIndex indexAt(const QPoint& point) const override;

Q_SIGNALS:
    // A card was clicked, or Enter or Space pressed on the current one.
    void cardActivated(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    [[nodiscard]] int horizontalOffset() const override { return 0; }
    [[nodiscard]] int verticalOffset() const override;
    [[nodiscard]] bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    struct Grid {
        int columns = 1;
        int tileWidth = kMaxTileWidth;
        int tileHeight = kTileHeight;
        int top = 0; // the first row's top, in content coordinates
    };
    [[nodiscard]] Grid grid() const;
    [[nodiscard]] int heightOf(const QWidget* part) const;
    [[nodiscard]] int sideMargin() const;
    [[nodiscard]] int headerHeight() const;
    [[nodiscard]] int cardsBottom() const;          // in content coordinates
    [[nodiscard]] QRect contentRect(int row) const; // in content coordinates
    void placeHeader();

    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    int m_maxTileWidth = kMaxTileWidth;
    int m_tileHeight = kTileHeight;
    ColumnLayout m_layout;
    QMargins m_reserves;
    QPersistentModelIndex m_pressed;
    // The focus ring shows for keyboard use, not after a click or when the screen opens.
    bool m_keyboardFocus = false;
};

} // namespace dadav
