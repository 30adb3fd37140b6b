// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault's spreadsheet mode: a paged grid over the collection table's controller, with its
// toolbar, status lines, save buttons and pager. The widget draws the controller's state and
// forwards input to it; only the open cell has an editor widget.

#include "core/json/json.h"
#include "data/knife.h"
#include "features/collection_screen/table/collection_table_controller.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"

#include <QCoroTask>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollBar;
class QTableView;
class QToolButton;

namespace dadav {

class Clock;
class CollectionGridPainter;
class CollectionTableModel;
class Preferences;
class TextClipboard;

struct CollectionTableInputs {
    std::vector<std::shared_ptr<const Knife>> items; // in the screen's order
    // The screen's bottom scrollbar: the table sets its range and follows its value.
    QScrollBar* horizontalController = nullptr;
    std::optional<QStringList> selectedIds; // none outside selection mode
    QSet<QString> pendingIds;
    QHash<QString, QString> subVaultNames;
    // The row and the rows in the table's own order.
    std::function<void(const Knife&, const QStringList&)> onOpen;
    std::function<void(const Knife&)> onToggleSelected;
    std::function<QCoro::Task<std::optional<Knife>>(Knife, Json)> onSaveRow;
    std::function<void(bool)> onEditingChanged;
    std::function<void(const Knife&, const QString&)> onManagedField;
};

// What the table uses beyond its inputs; each left empty takes the application's own (no stored
// preferences, the system clipboard, the system clock).
struct CollectionTableServices {
    std::shared_ptr<Preferences> preferences;
    TextClipboard* clipboard = nullptr;
    Clock* clock = nullptr;
    // The bytes of a cover photo; none: the photo column shows the no-photo mark.
    CoverFetch coverFetch;
};

// Key: "collection-table-" + the member id.
class CollectionTable final : public QWidget {
    Q_OBJECT
public:
    CollectionTable(const QString& memberId, CollectionTableInputs inputs, QWidget* parent = nullptr);
    CollectionTable(const QString& memberId, CollectionTableInputs inputs, CollectionTableServices services,
                    QWidget* parent = nullptr);
    ~CollectionTable() override;

    void setInputs(CollectionTableInputs inputs);
    [[nodiscard]] const CollectionTableInputs& inputs() const { return m_inputs; }

    [[nodiscard]] CollectionTableController& controller() { return *m_controller; }
    [[nodiscard]] CollectionTableModel& model() { return *m_model; }
    [[nodiscard]] QTableView& grid() { return *m_grid; }
    [[nodiscard]] CollectionGridPainter& gridPainter() { return *m_painter; }
    // Data rows, the header row and a dragged header: 48 at the normal text size.
    [[nodiscard]] int rowHeight() const { return m_rowHeight; }
    // The covers of the photo column, decoded 144 pixels wide; null without a cover fetch.
    [[nodiscard]] KnifeThumbnails* thumbnails() const { return m_thumbnails; }
    static constexpr int kCoverDecodeWidth = 144;

    // Moves the active cell by columns and rows, accepting the open editor first.
    void move(int columns, int rows, bool extend = false);
    // Selects the next (or previous) editable cell, accepting the open editor first.
    void tab(bool backward);
    // Pages to the cell's row and scrolls the cell into view.
    void reveal(const CellAddress& cell);

    // The grid's keys that no editor took; true when handled.
    bool gridKey(QKeyEvent& event);
    // Keys of the open editor; true when handled.
    bool editorKey(QKeyEvent& event, bool multiline);
    void cellPressed(const QModelIndex& index, const QPoint& position, Qt::KeyboardModifiers modifiers);
    void cellDragged(const QPoint& position);
    void cellReleased(const QModelIndex& index);
    // The fill handle's square on the active cell, in the grid's viewport; empty when none shows.
    [[nodiscard]] QRect fillHandleRect() const;
    // Ticks of the cell drag's timer; at a page's first or last row for this many, the page turns.
    static constexpr int kEdgeTicks = 6;
    static constexpr std::chrono::milliseconds kDragTick{60};
    // A cell drag this near the window's left or right edge scrolls the grid sideways, and this
    // near its top or bottom the vault page, by a step per tick.
    static constexpr int kEdgeScrollStart = 36;
    static constexpr int kEdgeScrollTop = 100;
    static constexpr int kEdgeScrollBottom = 80;
    static constexpr int kEdgeScrollStep = 24;

private:
    void render();
    void renderStatus();
    void renderPager();
    void syncEditor();
    void focusEditor(bool selectAll);
    void runSave();
    void showEditingRow();
    // Scrolls the grid and every scroll view around the table just enough to show the cell.
    void ensureVisible(const QModelIndex& index);
    // The nearest scroll view around the table that scrolls vertically (the vault page), or null.
    [[nodiscard]] QScrollBar* pageScrollBar() const;
    // Keeps the column headers at the top of the page's view while the page scrolls through the
    // rows, over the rows that went under it, until the last row comes.
    void pinHeader();
    void headerClicked(int section);
    [[nodiscard]] bool busy() const;
    QCoro::Task<void> runDragTimer(int drag);
    void dragTick();
    void stopDrag();
    // Ends the cell drag without its effect (the pointer went to another window or grab).
    void cancelDrag();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Follows the scroll of the page it was placed in.
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QStringList changedIds() const;

    CollectionTableInputs m_inputs;
    std::unique_ptr<TextClipboard> m_ownClipboard;
    CollectionTableController* m_controller = nullptr;
    CollectionTableModel* m_model = nullptr;
    KnifeThumbnails* m_thumbnails = nullptr;
    std::unique_ptr<CollectionGridPainter> m_painter;
    int m_rowHeight = 48;

    QPushButton* m_columns = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_sortLine = nullptr;
    QLabel* m_waitingLine = nullptr;
    QLabel* m_changeLine = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_showEditing = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_queued = nullptr;
    QTableView* m_grid = nullptr;
    // How far the header sits below the grid's top, following the page's scroll.
    int m_headerOffset = 0;
    QLabel* m_pageRange = nullptr;
    QComboBox* m_pageSize = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;

    QPersistentModelIndex m_editorIndex;
    Clock* m_clock = nullptr;
    std::optional<CellAddress> m_pressed;
    bool m_editOnRelease = false;
    // The running cell drag: a selection or a fill, its last global position, its generation.
    bool m_selectingByDrag = false;
    std::optional<QPoint> m_dragPosition;
    int m_drag = 0;
    bool m_dragTimer = false;
    bool m_routeInstalled = false;
    int m_edgeTicks = 0;
};

} // namespace dadav
