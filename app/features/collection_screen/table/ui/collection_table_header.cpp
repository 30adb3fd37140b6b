// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/collection_table_header.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/theme/palette_helpers.h"
#include "core/theme/theme.h"
#include "features/collection_screen/table/collection_sort.h"
#include "features/collection_screen/table/collection_table_controller.h"
#include "features/collection_screen/table/ui/collection_table_model.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <map>

namespace dadav {

namespace {
// Lets the user reorder the table's columns by dragging their headers, and offers the same moves
// to assistive technology as actions. A press remembers the column's key, a move beyond the start
// distance runs a QDrag carrying that key, and the drop passes the dragged and target keys to the
// controller's moveColumn(). While a drag is over the header, a timer coroutine scrolls the grid
// at its edges and the hovered section is marked. Columns are remembered by key between events,
// and the counter m_drag ends a coroutine left over from an earlier drag.
constexpr int kHoverLine = 3;
constexpr qreal kPanelRadius = 6;
// A raised panel's two shadows: a soft wide one and a closer key one.
const theme::Shadow kRaised[2] = {
    {.color = QColor(0, 0, 0, 90), .offset = {0, 6}, .blurRadius = 18, .spread = 0},
    {.color = QColor(0, 0, 0, 110), .offset = {0, 2}, .blurRadius = 6, .spread = 0},
};

// One section of the header to assistive technology: its label and help, and the move actions.
class HeaderSectionAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HeaderSectionAccessible(CollectionTableHeader* header, int section)
        : m_header(header)
        , m_section(section) {}

    // The column count can shrink while a client still holds this interface; a section past the
    // end then answers as invalid.
    [[nodiscard]] bool isValid() const override { return m_header && m_section < m_header->count(); }
    // A section has no QObject of its own, so window() and parent() answer through the header.
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return m_header ? m_header->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return m_header ? QAccessible::queryAccessibleInterface(m_header.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (!isValid() || !m_header->model())
            return {};
        // The name comes from the header label and the description from its tooltip; other kinds
        // of text are empty.
        const int role = kind == QAccessible::Name          ? Qt::DisplayRole
                         : kind == QAccessible::Description ? Qt::ToolTipRole
                                                            : -1;
        return role < 0 ? QString()
                        : m_header->model()->headerData(m_section, Qt::Horizontal, role).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override {
        if (!isValid())
            return {};
        // sectionViewportPosition() follows the scroll, so the box is right for the current scroll
        // position once it is mapped to the screen.
        const QRect box(m_header->sectionViewportPosition(m_section), 0, m_header->sectionSize(m_section),
                        m_header->height());
        return QRect(m_header->viewport()->mapToGlobal(box.topLeft()), box.size());
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    [[nodiscard]] QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base and lies at a different
        // address than this, and the caller receives an untyped pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override {
        return isValid() ? m_header->columnActions(m_section) : QStringList();
    }
    void doAction(const QString& action) override {
        // No check of the action is needed here, since runColumnAction() ignores one that the
        // section does not offer at that moment.
        if (isValid())
            m_header->runColumnAction(m_section, action);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Assistive technology may keep the interface longer than the header lives; the pointer then
    // reads null and isValid() turns false.
    QPointer<CollectionTableHeader> m_header;
    int m_section;
};

// The header with a child per section. Section interfaces are registered once and dropped with it.
class HeaderAccessible final : public QAccessibleWidget {
public:
    explicit HeaderAccessible(CollectionTableHeader* header)
        : QAccessibleWidget(header, QAccessible::List) {}
    ~HeaderAccessible() override {
        // Registering an interface hands it to Qt's cache, which keeps it until it is deleted by
        // its id.
        for (const auto& [section, id] : m_sections)
            QAccessible::deleteAccessibleInterface(id);
    }

    [[nodiscard]] int childCount() const override { return header()->count(); }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Made on first request and then reused. An interface stands for a position, not a column:
        // after a reorder, child 2 describes whichever column is now at section 2.
        auto it = m_sections.find(index);
        if (it == m_sections.end())
            it = m_sections
                     .emplace(index, QAccessible::registerAccessibleInterface(
                                         new HeaderSectionAccessible(header(), index)))
                     .first;
        return QAccessible::accessibleInterface(it->second);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // Knows just the sections that child() has already created; for others the answer is -1.
        for (const auto& [section, id] : m_sections)
            if (QAccessible::accessibleInterface(id) == child)
                return section;
        return -1;
    }

private:
    [[nodiscard]] CollectionTableHeader* header() const {
        return static_cast<CollectionTableHeader*>(widget());
    }

    // Mutable because child() is const in Qt's interface but fills this map.
    mutable std::map<int, QAccessible::Id> m_sections;
};

// Returns null for other classes so that Qt goes on to its other factories.
QAccessibleInterface* headerAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(CollectionTableHeader::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new HeaderAccessible(static_cast<CollectionTableHeader*>(object));
    return nullptr;
}
} // namespace

CollectionTableHeader::CollectionTableHeader(CollectionTableController& controller,
                                             CollectionTableModel& model, Clock& clock, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_controller(controller)
    , m_model(model)
    , m_owner(QString::number(reinterpret_cast<quintptr>(&controller), 16))
    , m_clock(clock) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A header created outside QTableView is not clickable by default, and without this it would
    // not emit sectionClicked.
    setSectionsClickable(true);
    // mouseMoveEvent() sets the grab cursor on moves with no button held, which Qt delivers only
    // with mouse tracking on.
    setMouseTracking(true);
    // The static initializer installs the factory once per process, however many headers are
    // created.
    static const bool installed = [] {
        QAccessible::installFactory(headerAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// Offers only moves that have a neighbour to swap towards: of three columns, the first gets right,
// the middle both and the last left. A single column, or one the controller does not list (index
// -1), gets none.
QStringList CollectionTableHeader::columnActions(int section) const {
    const CollectionField* field = m_model.column(section);
    if (!field || !movable())
        return {};
    const int index = m_controller.columnIndex(field->key);
    const int last = static_cast<int>(m_controller.columns().size()) - 1;
    QStringList actions;
    if (index > 0)
        actions << kMoveColumnLeft;
    if (index >= 0 && index < last)
        actions << kMoveColumnRight;
    return actions;
}

void CollectionTableHeader::runColumnAction(int section, const QString& action) {
    // Asking columnActions() again is also the bounds check: left needs an index above 0 and right
    // one below the last, so the field exists and the neighbour's index is valid. Moving index 2
    // left targets the column at index 1.
    if (!columnActions(section).contains(action))
        return;
    const QString key = m_model.column(section)->key;
    const int index = m_controller.columnIndex(key) + (action == kMoveColumnLeft ? -1 : 1);
    m_controller.moveColumn(key, m_controller.columns()[static_cast<std::size_t>(index)].key);
}

// The one rule behind the grab cursor, the press, the drop and the accessibility actions: columns
// stay put while a save runs or a cell is being edited.
bool CollectionTableHeader::movable() const {
    return !m_controller.saving() && !m_controller.editingKey();
}

QByteArray CollectionTableHeader::payload(const QString& key) const {
    // The key and the controller's address in hexadecimal, split by a line break. The address
    // makes acceptedKey() turn away a column dragged from another table.
    return (key + u'\n' + m_owner).toUtf8();
}

// Empty when the model has no field for the section under the point, which callers treat as no
// column to drag or drop on.
std::optional<QString> CollectionTableHeader::keyAt(const QPoint& position) const {
    const int section = logicalIndexAt(position);
    const CollectionField* field = m_model.column(section);
    return field ? std::optional<QString>(field->key) : std::nullopt;
}

std::optional<QString> CollectionTableHeader::acceptedKey(const QMimeData* data) const {
    // Asked on enter, on each move and again on the drop, because a save can begin while the drag
    // is under way.
    if (!data || !data->hasFormat(kCollectionColumnMime) || !movable())
        return std::nullopt;
    const QStringList parts = QString::fromUtf8(data->data(kCollectionColumnMime)).split(u'\n');
    // The index check refuses a column that has left the table since the drag began.
    if (parts.size() != 2 || parts[1] != m_owner || m_controller.columnIndex(parts[0]) < 0)
        return std::nullopt;
    return parts[0];
}

void CollectionTableHeader::setHover(std::optional<QString> key) {
    // Stands before the early return so that the dragged column is forgotten even when no section
    // was marked.
    if (!key)
        m_dragged.reset();
    if (m_hover == key)
        return;
    m_hover = std::move(key);
    viewport()->update();
}

void CollectionTableHeader::mousePressEvent(QMouseEvent* event) {
    m_pressAt.reset();
    m_pressKey.reset();
    if (event->button() == Qt::LeftButton && movable()) {
        // The position is set only together with a key, which lets mouseMoveEvent() read the key
        // after checking the position alone. The base class still gets the press, for clicks and
        // resizing.
        m_pressKey = keyAt(event->position().toPoint());
        if (m_pressKey)
            m_pressAt = event->position().toPoint();
    }
    QHeaderView::mousePressEvent(event);
}

void CollectionTableHeader::mouseMoveEvent(QMouseEvent* event) {
    // A movable header shows the grab cursor.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (movable() && keyAt(event->position().toPoint()))
            viewport()->setCursor(Qt::OpenHandCursor);
        else
            viewport()->unsetCursor();
    }
    // The distance is the sum of both axes: 4 right and 3 down counts as 7, which is still a click
    // when the start distance is 10.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        QHeaderView::mouseMoveEvent(event);
        return;
    }
    // The key is copied and the press forgotten before exec() runs its own event loop, so the same
    // press cannot start a second drag.
    const QString key = *m_pressKey;
    m_pressAt.reset();
    m_pressKey.reset();
    auto* data = new QMimeData;
    data->setData(kCollectionColumnMime, payload(key));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // columnIndex() counts data columns only. With one column in front of them, index 2 is section
    // 3.
    const int section = m_controller.columnIndex(key) + m_model.firstDataColumn();
    QPoint hotSpot;
    drag->setPixmap(dragImage(section, &hotSpot));
    drag->setHotSpot(hotSpot);
    // Set before exec(), which returns only when the drag has ended; the drop on this header is
    // handled inside that call.
    m_controller.setDraggedColumn(key);
    drag->exec(Qt::MoveAction);
    // Runs however the drag ended, so a cancelled one leaves no scroll timer, dragged column or
    // marked section behind.
    stopDrag();
    m_controller.setDraggedColumn(std::nullopt);
    setHover(std::nullopt);
}

QPixmap CollectionTableHeader::dragImage(int section, QPoint* hotSpot) const {
    const QRect panel(0, 0, sectionSize(section), height());
    // Room for the wider of the two shadows, rounded up so that neither is cut off.
    const int margin =
        int(std::ceil(std::max(theme::shadowExtent(kRaised[0]), theme::shadowExtent(kRaised[1]))));
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, then painted in logical ones: a 120 by 48 panel with a margin of 24
    // is 168 by 96, and 336 by 192 pixels at a ratio of 2.
    QPixmap image((panel.size() + QSize(2 * margin, 2 * margin)) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(panel.translated(margin, margin));
    theme::paintShadows(painter, shape, kPanelRadius, {kRaised[0], kRaised[1]});
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(theme::Role::SnackBar));
    painter.drawRoundedRect(shape, kPanelRadius, kPanelRadius);
    painter.setPen(theme::color(theme::Role::Text));
    // The label as the header sections draw theirs.
    const QFont label = theme::monoFont(11);
    painter.setFont(label);
    const auto alignment =
        Qt::Alignment(m_model.headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    painter.drawText(
        shape.adjusted(theme::spacing::sm, 0, -theme::spacing::sm, 0), int(alignment),
        fontMetrics().elidedText(m_model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(),
                                 Qt::ElideRight, panel.width() - 2 * theme::spacing::sm));
    painter.end();
    if (hotSpot)
        *hotSpot = QPoint(margin, margin);
    return image;
}

void CollectionTableHeader::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the move events that follow only if the enter event is accepted.
    if (acceptedKey(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CollectionTableHeader::dragMoveEvent(QDragMoveEvent* event) {
    const auto dragged = acceptedKey(event->mimeData());
    if (!dragged) {
        event->ignore();
        return;
    }
    trackDrag(event->position().toPoint(), *dragged);
    event->acceptProposedAction();
}

// Keeps the position for the timer, which must go on scrolling while the pointer rests at an edge.
// Over its own column the drag marks nothing.
void CollectionTableHeader::trackDrag(const QPoint& position, const QString& dragged) {
    m_dragAt = position;
    m_dragged = dragged;
    const auto target = keyAt(position);
    setHover(target != dragged ? target : std::nullopt);
    // Moves arrive in quick succession, so the flag keeps it to one coroutine per drag.
    if (!m_edgeTimer) {
        m_edgeTimer = true;
        runDetached(runEdgeScroll(m_drag), QStringLiteral("collection header drag"));
    }
}

void CollectionTableHeader::stopDrag() {
    m_dragAt.reset();
    m_edgeTimer = false;
    // The coroutine is not cancelled but outdated: one started with 4 wakes, finds 5 and returns,
    // even if a new drag has begun in the meantime.
    ++m_drag;
}

QCoro::Task<void> CollectionTableHeader::runEdgeScroll(int drag) {
    // The header can be destroyed during the sleep, so after each wait the guarded pointer is
    // checked before any member is read, and the clock is held by a local reference.
    QPointer<CollectionTableHeader> self(this);
    Clock& clock = m_clock;
    while (true) {
        co_await clock.sleep(kEdgeTick);
        if (!self || self->m_drag != drag || !self->m_dragAt)
            co_return;
        // What now lies under the pointer is the drop target.
        if (self->edgeScroll() && self->m_dragged) {
            const auto target = self->keyAt(*self->m_dragAt);
            self->setHover(target != self->m_dragged ? target : std::nullopt);
        }
    }
}

// Scrolls by as much as a box centred on the pointer sticks out of the view. With a box of 40, x =
// 5 gives -15, and x = 590 in a view 600 wide gives 10; in between the step is 0.
bool CollectionTableHeader::edgeScroll() {
    auto* grid = qobject_cast<QAbstractScrollArea*>(parentWidget());
    if (!grid || !m_dragAt)
        return false;
    QScrollBar* bar = grid->horizontalScrollBar();
    const int left = m_dragAt->x() - kEdgeBox / 2;
    const int right = m_dragAt->x() + kEdgeBox / 2;
    const int step = left < 0 ? left : right > viewport()->width() ? right - viewport()->width() : 0;
    const int before = bar->value();
    bar->setValue(std::clamp(before + step, 0, bar->maximum()));
    // False at the end of the range too, so the caller looks for a new target only when the
    // columns have moved.
    return bar->value() != before;
}

void CollectionTableHeader::dragLeaveEvent(QDragLeaveEvent* event) {
    // Coming back over the header starts a new coroutine with the next move event.
    stopDrag();
    setHover(std::nullopt);
    QHeaderView::dragLeaveEvent(event);
}

void CollectionTableHeader::dropEvent(QDropEvent* event) {
    // Both keys are read before the drag state is cleared and the columns change, as the target
    // depends on what lies under the pointer now.
    const auto dragged = acceptedKey(event->mimeData());
    const auto target = keyAt(event->position().toPoint());
    stopDrag();
    setHover(std::nullopt);
    if (!dragged || !target) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_controller.moveColumn(*dragged, *target);
}

void CollectionTableHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The base class sets an indicator only for the sorted section. It is swapped for an arrow in
    // the label, so "Brand" sorted ascending reads "Brand ↑".
    if (option->sortIndicator == QStyleOptionHeader::None)
        return;
    option->sortIndicator = QStyleOptionHeader::None;
    option->text += u' ' + collectionSortArrow(sortIndicatorOrder() == Qt::AscendingOrder);
}

void CollectionTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // The section is drawn first and the faint tint laid over it, so the label stays readable.
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const CollectionField* field = m_model.column(logicalIndex);
    if (!field || !m_hover || *m_hover != field->key)
        return;
    painter->save();
    painter->fillRect(rect, theme::color(theme::Role::Accent, 0.12));
    // A column dragged from the right lands before this one, from the left after it.
    const bool before =
        m_dragged && m_controller.columnIndex(*m_dragged) > m_controller.columnIndex(field->key);
    // With columns A, B, C and D, dragging D over B marks B's left edge and dragging A over C
    // marks C's right edge. QRect::right() is the last pixel inside, hence the + 1: for a section
    // from 100 to 179 the line covers 177 to 179.
    const QRect line = before ? QRect(rect.left(), rect.top(), kHoverLine, rect.height())
                              : QRect(rect.right() - kHoverLine + 1, rect.top(), kHoverLine, rect.height());
    painter->fillRect(line, theme::color(theme::Role::Accent));
    painter->restore();
}

} // namespace dadav
