// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/collection_grid_painter.h"

#include "core/theme/theme.h"
#include "features/collection_screen/table/collection_table_controller.h"
#include "features/collection_screen/table/ui/collection_table.h"
#include "features/collection_screen/table/ui/collection_table_model.h"
#include "shared/icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QTableView>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace dadav {

namespace {

// Text cells keep this much room on either side.
constexpr int kTextInset = theme::spacing::sm + 2;
// A managed cell's button sits this far inside the cell; its label this far inside the button.
constexpr int kButtonInset = theme::spacing::xs;
constexpr int kButtonPadding = theme::spacing::sm;
constexpr int kButtonRadius = 10;

// The no-photo tile, drawn once per pixel ratio: a field-coloured square and the broken-image mark.
const QPixmap& noPhotoTile(qreal ratio) {
    // One tile is kept between calls and redrawn when the pixel ratio differs from the one it was
    // drawn for, as when the window moves to another screen.
    static QPixmap tile;
    if (tile.isNull() || !qFuzzyCompare(tile.devicePixelRatio(), ratio)) {
        // Adding 0.5 rounds to the nearest pixel: 36 at a ratio of 1.1 is 39.6, which becomes 40
        // instead of 39.
        const int side = int(CollectionGridPainter::kThumbnail * ratio + 0.5);
        tile = QPixmap(side, side);
        // From here on the painter works in logical units, so the box and the icon's margins below
        // are the same numbers at any ratio.
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, CollectionGridPainter::kThumbnail, CollectionGridPainter::kThumbnail);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Role::Field));
        painter.drawRoundedRect(box, 6, 6);
        paintIcon(painter, Icon::BrokenImage, box.adjusted(9, 9, -9, -9),
                  theme::color(theme::Role::MutedText));
    }
    return tile;
}

} // namespace

// Mixes each channel by the alpha of `over`: a channel of 1.0 at 18 % opacity over 0.0 gives 0.18.
// The alpha of `under` is not read, so it has to be opaque for the result to match what a painter
// would show.
QColor blendOver(const QColor& over, const QColor& under) {
    const qreal a = over.alphaF();
    auto mix = [a](qreal top, qreal bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

CollectionGridPainter::CollectionGridPainter(CollectionTable& table, CollectionTableModel& model)
    : m_table(table)
    , m_model(model) {
    // Also loads the fonts, which have no other place where they are set.
    invalidate();
}

void CollectionGridPainter::invalidate() {
    // A change announced while a frame paints (a cover arriving from the cache, say) must not free
    // the looks that frame holds; it takes effect when the frame ends.
    if (m_painting) {
        m_stale = true;
        return;
    }
    // An empty cache no longer matches the model's row count, so rowLook() returns null until
    // paint() has sized it again. The fonts are read anew here too, so that texts laid out
    // afterwards use the theme's current ones.
    m_rows.clear();
    m_textFont = theme::uiFont(13, QFont::Normal);
    m_managedFont = theme::uiFont(13, QFont::DemiBold);
    m_numberFont = theme::monoFont(12, QFont::Medium, true);
}

// Fills one cell's look for the given width. Recording the width is what marks the look as done:
// rowLook() calls again when the column's width differs, and the initial -1 differs from any real
// width.
void CollectionGridPainter::layOut(CellLook& look, int row, int section, int width) const {
    const QModelIndex index = m_model.index(row, section);
    const QString text = index.data().toString();
    const CollectionField* column = m_model.column(section);
    look.width = width;
    look.managed = column && column->cellType == CollectionCellType::Managed;
    look.lines[0].clear();
    look.lines[1].clear();
    if (!look.managed) {
        look.alignment = index.data(Qt::TextAlignmentRole).toInt();
        look.lines[0] = QFontMetrics(m_textFont).elidedText(text, Qt::ElideRight, width - 2 * kTextInset);
        return;
    }
    // A button's label takes at most two lines, the second ending in an ellipsis when it runs on.
    auto& controller = m_table.controller();
    const KnifeRef item = m_model.rowItem(row);
    // Stored with the look, not asked for at each paint, so a change of draft, saving or queued
    // state shows once the row's look has been dropped and laid out again.
    look.enabled = item && !controller.hasDraft() && !controller.saving() && !controller.isQueued(item->id);
    look.alignment = int(Qt::AlignLeft | Qt::AlignVCenter);
    // The label loses the button's inset and its padding on both sides, the same distances that
    // paintText() takes off the cell's box.
    const int room = width - 2 * (kButtonInset + kButtonPadding);
    const QFontMetrics metrics(m_managedFont);
    QTextLayout layout(text, m_managedFont);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(room);
        // Trimmed because the wrapped line may keep the space at which it broke.
        look.lines[0] = text.mid(first.textStart(), first.textLength()).trimmed();
        // The second line takes the whole rest of the text, not just what would wrap onto it, so
        // that the ellipsis shows that more follows. With room for two words, "Add sheath and
        // original box" becomes "Add sheath" and a shortened "and original box".
        if (QTextLine second = layout.createLine(); second.isValid())
            look.lines[1] = metrics.elidedText(text.mid(second.textStart()).trimmed(), Qt::ElideRight, room);
    }
    layout.endLayout();
    if (metrics.horizontalAdvance(look.lines[0]) > room) // one word wider than the button
        look.lines[0] = metrics.elidedText(look.lines[0], Qt::ElideRight, room);
}

// Returns the row's cached look, creating or refreshing it first. The pointer leads into `m_rows`
// and holds until the cache is resized, cleared or that slot reset; paint() keeps such pointers
// for a whole frame, which is why invalidate() waits while a frame is being painted.
const CollectionGridPainter::RowLook* CollectionGridPainter::rowLook(int row, const QTableView& grid) {
    if (row < 0 || row >= m_model.rowCount())
        return nullptr;
    // The cache is sized by paint(), so a different count means that the model has changed since
    // then.
    if (m_rows.size() != size_t(m_model.rowCount()))
        return nullptr;
    std::optional<RowLook>& slot = m_rows[size_t(row)];
    const int first = m_model.firstDataColumn();
    const int columns = m_model.columnCount() - first;
    // A look laid out for another set of columns or another item is stale, whatever announced it.
    if (slot && (slot->cells.size() != size_t(std::max(0, columns)) || slot->row != m_model.rowItem(row)))
        slot.reset();
    if (!slot) {
        RowLook look;
        look.row = m_model.rowItem(row);
        // A row without an item leaves its slot empty, and paint() skips it.
        if (!look.row)
            return nullptr;
        look.selected = m_model.selected(look.row->id);
        look.number = m_model.index(row, m_model.numberColumn()).data().toString();
        look.cells.resize(size_t(std::max(0, columns)));
        slot = std::move(look);
    }
    // Texts are laid out on first sight, and again when their column's width changed.
    for (int c = 0; c < columns; ++c) {
        CellLook& cell = slot->cells[size_t(c)];
        // Checked cell by cell, so resizing one column lays out that column's text again and
        // leaves the rest of the row alone. Hidden columns, with width 0, are passed over until
        // they get a width.
        if (const int width = grid.columnWidth(first + c); cell.width != width && width > 0)
            layOut(cell, row, first + c, width);
    }
    return &*slot;
}

// Paints in layers, and the order matters: tints first, then the grid lines, then the range's
// frames with each cell's content, and the fill handle last. Rows are located by arithmetic from
// the first row's position and height, so the rows have to be equally high.
void CollectionGridPainter::paint(QPainter& painter, const QTableView& grid, const QRect& exposed) {
    const int rows = m_model.rowCount();
    if (rows == 0 || exposed.isEmpty())
        return;
    const int top = grid.rowViewportPosition(0);
    const int height = grid.rowHeight(0);
    if (height <= 0)
        return;
    // With the first row's top at -96 and rows 48 high, an exposed area from 0 to 100 covers rows
    // 96 / 48 = 2 to 196 / 48 = 4.
    const int firstRow = std::clamp((exposed.top() - top) / height, 0, rows - 1);
    const int lastRow = std::clamp((exposed.bottom() - top) / height, 0, rows - 1);
    // The clamping above turns an area beside the rows into the first or last row, so an area
    // entirely above or below them has to be turned away here.
    if (exposed.bottom() < top || exposed.top() >= top + rows * height)
        return;
    // Sized before the looks are collected, since resizing later would move the looks that the
    // frame points at.
    if (m_rows.size() != size_t(rows))
        m_rows.assign(size_t(rows), std::nullopt);
    m_painting = true;
    // Runs on the early return below as well. `m_painting` has to be false before invalidate() is
    // called, or that call would only mark the cache stale again.
    const auto painted = qScopeGuard([this] {
        m_painting = false;
        if (std::exchange(m_stale, false))
            invalidate();
    });

    struct Column {
        int section;
        int left;
        int width;
    };
    std::vector<Column> shown;
    for (int section = 0; section < m_model.columnCount(); ++section) {
        const int left = grid.columnViewportPosition(section);
        const int width = grid.columnWidth(section);
        // QRect's right() is the last pixel inside the area, while left + width is the first pixel
        // after the column; hence one comparison includes equality and the other does not.
        if (width > 0 && left <= exposed.right() && left + width > exposed.left())
            shown.push_back({section, left, width});
    }
    if (shown.empty())
        return;

    auto& controller = m_table.controller();
    const int firstData = m_model.firstDataColumn();
    const bool anyRange = !controller.range().empty();
    const auto& active = controller.activeCell();
    const KnifeRef& editingRow = controller.editingRow();
    const auto& editingKey = controller.editingKey();
    const QColor accent = theme::color(theme::Role::Accent);
    const QColor rowTint = theme::color(theme::Role::Accent, 0.06);
    const QColor rangeTint = theme::color(theme::Role::Accent, 0.10);
    // The grid sits on the window's background; its lines are the translucent outline over it.
    const QColor background = theme::color(theme::Role::Background);
    const QColor line = theme::color(theme::Role::Line, 0.18);
    const QColor lineOnRow = blendOver(line, background);
    // An opaque line replaces the row tint beneath it, so on a selected row the tint has to be
    // mixed into the line's colour first.
    const QColor lineOnSelected = blendOver(line, blendOver(rowTint, background));

    // One entry for each row from `firstRow` on, null where the model has no item; the loops below
    // index it by row - firstRow.
    std::vector<const RowLook*> looks;
    looks.reserve(size_t(lastRow - firstRow + 1));
    for (int row = firstRow; row <= lastRow; ++row)
        looks.push_back(rowLook(row, grid));
    auto rowTop = [&](int row) { return top + row * height; };
    // Without a range the controller is not asked at all, which spares a lookup for each painted
    // cell.
    auto inRange = [&](const RowLook& look, const CollectionField& column) {
        return anyRange && controller.inRange({look.row->id, column.key});
    };

    // Tints under everything: the vault's selected rows, then the selected range.
    const int shownLeft = shown.front().left;
    const int shownRight = shown.back().left + shown.back().width;
    for (int row = firstRow; row <= lastRow; ++row)
        if (const RowLook* look = looks[size_t(row - firstRow)]; look && look->selected)
            painter.fillRect(QRect(shownLeft, rowTop(row), shownRight - shownLeft, height), rowTint);
    if (anyRange)
        for (int row = firstRow; row <= lastRow; ++row) {
            const RowLook* look = looks[size_t(row - firstRow)];
            if (!look)
                continue;
            for (const Column& column : shown)
                if (const CollectionField* field = m_model.column(column.section);
                    field && inRange(*look, *field))
                    painter.fillRect(QRect(column.left, rowTop(row), column.width, height), rangeTint);
        }

    // Every data cell's 1-pixel frame outside the range, as opaque lines: two lines where cells meet.
    // The range's cells have frames of their own.
    std::vector<QRect> plain;
    std::vector<QRect> onSelected;
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowLook* look = looks[size_t(row - firstRow)];
        if (!look)
            continue;
        // Lines are gathered by colour so that each colour needs one brush and one drawRects()
        // call, however many cells are exposed.
        auto& lines = look->selected ? onSelected : plain;
        const int y = rowTop(row);
        for (const Column& column : shown) {
            const CollectionField* field =
                column.section >= firstData ? m_model.column(column.section) : nullptr;
            if (!field || inRange(*look, *field))
                continue;
            lines.emplace_back(column.left, y, column.width, 1);
            lines.emplace_back(column.left, y + height - 1, column.width, 1);
            // The sides start below the top line and stop above the bottom one, so the corners are
            // not covered twice. At a height of 48, the top line is at y, the sides run from y + 1
            // to y + 46, and the bottom line is at y + 47.
            lines.emplace_back(column.left, y + 1, 1, height - 2);
            lines.emplace_back(column.left + column.width - 1, y + 1, 1, height - 2);
        }
    }
    // Without a pen, a rectangle one pixel wide fills exactly that pixel; an outline would make it
    // thicker.
    painter.setPen(Qt::NoPen);
    for (const auto& [rects, colour] : {std::pair{&plain, lineOnRow}, std::pair{&onSelected, lineOnSelected}})
        if (!rects->empty()) {
            painter.setBrush(colour);
            painter.drawRects(rects->data(), int(rects->size()));
        }
    // The range's frames below are drawn with drawRect() and would fill their cells if a brush
    // were still set.
    painter.setBrush(Qt::NoBrush);

    // The range's frames over the lines, then each cell's content.
    std::optional<QRect> handle;
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowLook* look = looks[size_t(row - firstRow)];
        if (!look)
            continue;
        const bool editingThisRow = editingRow && editingRow->id == look->row->id;
        for (const Column& column : shown) {
            const QRect box(column.left, rowTop(row), column.width, height);
            if (column.section == m_model.photoColumn()) {
                paintPhoto(painter, box, *look->row);
                continue;
            }
            if (column.section == m_model.checkColumn()) {
                paintCheck(painter, box, look->selected);
                continue;
            }
            if (column.section == m_model.numberColumn()) {
                painter.setFont(m_numberFont);
                painter.setPen(accent);
                painter.drawText(box, Qt::AlignCenter, look->number);
                continue;
            }
            const CollectionField* field = m_model.column(column.section);
            if (!field)
                continue;
            const bool isActive = active && active->id == look->row->id && active->key == field->key;
            if (inRange(*look, *field)) {
                // The active cell's frame is two pixels wide, the rest of the range has one.
                // Insetting by half the pen's width keeps the stroke inside the cell, so it does
                // not spill onto neighbours that are painted later.
                const int border = isActive ? 2 : 1;
                painter.setPen(QPen(accent, border));
                painter.drawRect(
                    QRectF(box).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0));
            }
            // The open cell's text is left out because its editor lies over it and holds the
            // current text.
            const bool open = editingThisRow && editingKey == field->key;
            if (!open)
                paintText(painter, box, look->cells[size_t(column.section - firstData)]);
            // Kept until the rows are done, so that the cells painted after this one cannot cover
            // it. right() is the last pixel inside, hence the + 1: with a last pixel of 199, a
            // 10-pixel handle covers 190 to 199.
            if (isActive && !open && !controller.saving())
                handle = QRect(box.right() - kFillHandle + 1, box.bottom() - kFillHandle + 1, kFillHandle,
                               kFillHandle);
        }
    }
    if (handle)
        painter.fillRect(*handle, accent);
}

// Draws what layOut() prepared and measures no text widths itself, so `look` has to have been laid
// out for the width of `box`.
void CollectionGridPainter::paintText(QPainter& painter, const QRect& box, const CellLook& look) const {
    if (!look.managed) {
        painter.setFont(m_textFont);
        painter.setPen(theme::color(theme::Role::Text));
        painter.drawText(box.adjusted(kTextInset, 0, -kTextInset, 0), look.alignment, look.lines[0]);
        return;
    }
    // A text button: a soft accent panel with the accent label; a disabled one shows its label muted.
    const QRect button = box.adjusted(kButtonInset, kButtonInset, -kButtonInset, -kButtonInset);
    if (look.enabled) {
        // The saved state confines antialiasing to the rounded panel.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::Role::Accent, 0.08));
        painter.drawRoundedRect(QRectF(button), kButtonRadius, kButtonRadius);
        painter.restore();
    }
    painter.setFont(m_managedFont);
    painter.setPen(look.enabled ? theme::color(theme::Role::Accent) : theme::color(theme::Role::MutedText));
    const QRect label = button.adjusted(kButtonPadding, 0, -kButtonPadding, 0);
    if (look.lines[1].isEmpty()) {
        painter.drawText(label, int(Qt::AlignLeft | Qt::AlignVCenter), look.lines[0]);
        return;
    }
    const int lineHeight = QFontMetrics(m_managedFont).height();
    const int y = label.center().y() - lineHeight + 1;
    painter.drawText(QRect(label.left(), y, label.width(), lineHeight), int(Qt::AlignLeft | Qt::AlignVCenter),
                     look.lines[0]);
    painter.drawText(QRect(label.left(), y + lineHeight, label.width(), lineHeight),
                     int(Qt::AlignLeft | Qt::AlignVCenter), look.lines[1]);
}

void CollectionGridPainter::paintCheck(QPainter& painter, const QRect& box, bool on) const {
    // In a cell of 56 by 48 the 18-pixel mark starts 19 pixels from the left and 15 from the top.
    const QRect mark(box.x() + (box.width() - 18) / 2, box.y() + (box.height() - 18) / 2, 18, 18);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(on ? theme::color(theme::Role::Accent) : theme::color(theme::Role::MutedText), 1.5));
    painter.setBrush(on ? theme::color(theme::Role::Accent) : QColor(Qt::transparent));
    // Half the 1.5-pixel pen, so that the outline stays within the mark's square.
    painter.drawRoundedRect(QRectF(mark).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    if (on)
        paintIcon(painter, Icon::Check, QRectF(mark).adjusted(2, 2, -2, -2),
                  theme::color(theme::Role::Background));
    painter.restore();
}

void CollectionGridPainter::paintPhoto(QPainter& painter, const QRect& box, const Knife& row) const {
    const bool pending = m_model.pending(row.id);
    // A pending row reserves 18 pixels beside the thumbnail for the clock, and the two are centred
    // together: in a cell 56 wide the picture starts at 1, against 10 without the clock.
    const int width = kThumbnail + (pending ? 18 : 0);
    const QRect thumb(box.x() + (box.width() - width) / 2, box.y() + (box.height() - kThumbnail) / 2,
                      kThumbnail, kThumbnail);
    // Stays null when there is no thumbnail service, no cover address or no image from the
    // service; the tile is drawn in each of these cases.
    QImage cover;
    if (KnifeThumbnails* thumbnails = m_table.thumbnails();
        thumbnails && row.coverImageUrl && !row.coverImageUrl->isEmpty())
        cover = thumbnails->cover(*row.coverImageUrl);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!cover.isNull()) {
        // Cropped to cover the square, corners rounded.
        const qreal scale =
            std::max(qreal(thumb.width()) / cover.width(), qreal(thumb.height()) / cover.height());
        // The larger of the two scales fills the square in both directions. A cover of 120 by 60
        // is scaled by 0.6 to 72 by 36, and the clip cuts 18 pixels off each side.
        const QSizeF drawn(cover.width() * scale, cover.height() * scale);
        const QRectF target(QPointF(thumb.center()) - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(thumb), 6, 6);
        // Intersecting keeps the clip that the painter already has, so a partly exposed cell does
        // not draw outside the exposed area.
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.drawImage(target, cover);
    } else {
        painter.drawPixmap(thumb.topLeft(), noPhotoTile(painter.device()->devicePixelRatioF()));
    }
    // Restored before the clock is drawn, since the clock lies outside the thumbnail's clip and
    // would be cut away.
    painter.restore();
    if (pending)
        paintIcon(painter, Icon::Clock, QRectF(thumb.right() + 3, thumb.center().y() - 8, 16, 16),
                  theme::color(theme::Role::MutedText));
}

} // namespace dadav
