// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/knife_grid_view.h"

#include "features/collection_screen/ui/knife_grid_model.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>

#include <cmath>

namespace dadav {

namespace {

// One card to assistive technology: a list item named by the model's accessible text, pressed as
// a click on it. It holds its model index, so it stops being valid when the row goes.
class KnifeCardAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    KnifeCardAccessible(KnifeGridView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index) {}

    // KnifeGridAccessible compares this with the model's present index to decide whether the card
    // may be kept.
    [[nodiscard]] const QPersistentModelIndex& index() const { return m_index; }
    [[nodiscard]] KnifeGridView* view() const { return m_view; }

    // Assistive technology may hold on to the interface after the view or the row has gone, so the
    // methods that need either check here first.
    [[nodiscard]] bool isValid() const override { return m_view && m_index.isValid(); }
    // A card is painted, not a widget, so there is no object. cardOf() uses this to tell cards
    // from the grid's widgets.
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return m_view ? m_view->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return m_index.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // visualRect() is in viewport coordinates and already scrolled; the answer has to be in screen
    // coordinates.
    [[nodiscard]] QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = m_view->visualRect(m_index);
        return {m_view->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        // A card counts as on screen as soon as any part of it lies in the viewport.
        s.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(m_index));
        // Selection mode: the card's tick box.
        if (m_index.data(KnifeGridModel::SelectionModeRole).toBool()) {
            s.checkable = true;
            s.checked = m_index.data(KnifeGridModel::SelectedRole).toBool();
        }
        return s;
    }
    // Announces the press action; other optional interfaces are not offered.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Goes through activate(), so that a press ends in the same cardActivated signal as a
        // click. A disabled view ignores it.
        if (action == pressAction() && isValid() && m_view->isEnabled())
            m_view->activate(m_index);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the view is destroyed, which a plain pointer would not.
    QPointer<KnifeGridView> m_view;
    // Follows its item when rows move and turns invalid when the row is removed or the model is
    // reset.
    QPersistentModelIndex m_index;
};

// The grid: its widgets (the viewport with the header's controls, the scrollbars) and then one
// child per card. A card's interface is kept while its row holds the same index, so that assistive
// technology sees the same object for the same card.
class KnifeGridAccessible final : public QAccessibleWidget {
public:
    explicit KnifeGridAccessible(KnifeGridView* view)
        : QAccessibleWidget(view, QAccessible::List) {}
    // The cards were registered by card() and belong to this object through their ids, so they are
    // deleted here with it.
    ~KnifeGridAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_cards))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Widgets come first, then the cards. With 3 widgets and 10 cards, children 0 to 2 are widgets
    // and 3 to 12 are the cards of rows 0 to 9. child(), indexOfChild() and cardChild() all keep
    // to this order.
    [[nodiscard]] int childCount() const override { return widgetChildren() + rows(); }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        const int widgets = widgetChildren();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        return card(index - widgets);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // A card whose row has gone is still recognised as ours but has no place any more, hence
        // -1.
        if (const auto* card = cardOf(child))
            return card->isValid() ? widgetChildren() + card->index().row() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates. Where no card lies, as over the header or in a
        // gap, the base class looks among the widgets.
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        if (at.isValid())
            return card(at.row());
        return QAccessibleWidget::childAt(x, y);
    }
    [[nodiscard]] QAccessibleInterface* focusChild() const override {
        // The view holds the keyboard focus for all its cards, so the current card is reported as
        // the focused child.
        if (view()->hasFocus() && view()->currentIndex().isValid())
            return card(view()->currentIndex().row());
        return QAccessibleWidget::focusChild();
    }

    // The child index of the card in `row`, for focus events.
    [[nodiscard]] int cardChild(int row) const { return widgetChildren() + row; }

private:
    [[nodiscard]] KnifeGridView* view() const { return static_cast<KnifeGridView*>(widget()); }
    // Qualified on purpose: the unqualified call would reach the override above, which calls this
    // method again.
    [[nodiscard]] int widgetChildren() const { return QAccessibleWidget::childCount(); }
    [[nodiscard]] int rows() const {
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    [[nodiscard]] const KnifeCardAccessible* cardOf(const QAccessibleInterface* child) const {
        if (!child || child->object())
            return nullptr;
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        // The id proves that card() made this interface; without it the cast could hit some other
        // interface that has no object.
        return m_ids.contains(id) ? static_cast<const KnifeCardAccessible*>(child) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* card(int row) const {
        if (row < 0 || row >= rows())
            return nullptr;
        const QModelIndex index = view()->model()->index(row, 0, view()->rootIndex());
        // A kept card is reused only while its index still equals the row's present one. After a
        // reset the persistent index is invalid, so the comparison fails and the card is replaced
        // under the same row.
        if (const auto kept = m_cards.constFind(row); kept != m_cards.cend()) {
            auto* card = static_cast<KnifeCardAccessible*>(QAccessible::accessibleInterface(*kept));
            if (card && card->index() == index)
                return card;
            m_ids.remove(*kept);
            QAccessible::deleteAccessibleInterface(*kept);
        }
        auto* card = new KnifeCardAccessible(view(), index);
        // Registering gives the card an id and places it in Qt's cache, from where it is removed
        // and deleted by that id.
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(card);
        m_cards.insert(row, id);
        m_ids.insert(id);
        return card;
    }

    mutable QHash<int, QAccessible::Id> m_cards; // by row
    mutable QSet<QAccessible::Id> m_ids;
};

QAccessibleInterface* accessibleGrid(const QString& className, QObject* object) {
    // Qt asks factories by class name. Null for any other name leaves the object to the remaining
    // factories.
    if (className != QLatin1String(KnifeGridView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<KnifeGridView*>(object);
    return view ? new KnifeGridAccessible(view) : nullptr;
}

} // namespace

KnifeGridView::KnifeGridView(QWidget* parent)
    : QAbstractItemView(parent) {
    // A static local, so the factory is installed once, with the first grid, and not again for
    // later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleGrid);
        return true;
    }();
    (void)accessible;
    // Ticked cards come from the model's SelectedRole, not from Qt's selection model, which stays
    // unused.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // In pixels, as the view scrolls per pixel.
    verticalScrollBar()->setSingleStep(48);
}

void KnifeGridView::setHeader(QWidget* header) {
    if (m_header)
        m_header->removeEventFilter(this);
    m_header = header;
    if (header) {
        // One made in the viewport stays put: moving a finished tree restyles every widget in it.
        if (header->parentWidget() != viewport())
            header->setParent(viewport());
        // Lets eventFilter() hear when the header's own layout changes, so that the cards below it
        // move along.
        header->installEventFilter(this);
        header->show();
    }
    updateGeometries();
}

void KnifeGridView::setFooter(QWidget* footer) {
    if (m_footer)
        m_footer->removeEventFilter(this);
    m_footer = footer;
    if (footer) {
        footer->setParent(viewport());
        footer->installEventFilter(this);
        // Changing a widget's parent hides it, so it has to be shown again.
        footer->show();
    }
    updateGeometries();
}

void KnifeGridView::setReserves(int bottom, int right) {
    // QMargins takes left, top, right and bottom, an order unlike this method's own parameters.
    const QMargins reserves(0, 0, right, bottom);
    if (reserves == m_reserves)
        return;
    m_reserves = reserves;
    setViewportMargins(reserves);
}

void KnifeGridView::activate(const QModelIndex& index) {
    // An index of another model is ignored, as its row would mean a different card here.
    if (!index.isValid() || index.model() != model())
        return;
    // Made current before the signal, so that receivers already find the card as currentIndex().
    setCurrentIndex(index);
    Q_EMIT cardActivated(index);
}

void KnifeGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    if (!QAccessible::isActive() || !hasFocus() || !current.isValid())
        return;
    // The card the keyboard moved to, for screen readers.
    if (auto* grid = dynamic_cast<KnifeGridAccessible*>(QAccessible::queryAccessibleInterface(this))) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The event names the child by its place among all children, so the row is shifted by the
        // number of widgets before the cards.
        event.setChild(grid->cardChild(current.row()));
        QAccessible::updateAccessibility(&event);
    }
}

// The larger of the height for the viewport's width and the size hint. The -1 lets the hint win
// for a part whose height does not depend on its width; no part takes no height.
int KnifeGridView::heightOf(const QWidget* part) const {
    if (!part)
        return 0;
    const int width = viewport()->width();
    const int height = part->hasHeightForWidth() ? part->heightForWidth(width) : -1;
    return qMax(height, part->sizeHint().height());
}

int KnifeGridView::headerHeight() const {
    return heightOf(m_header);
}

int KnifeGridView::cardsBottom() const {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const Grid g = grid();
    // Rounds up so that a partly filled last line counts: 7 cards in 3 columns give 9 / 3 = 3
    // lines, hence three tile heights and two gaps. Without cards the bottom is the header's.
    const int lines = (rows + g.columns - 1) / g.columns;
    return g.top + (lines > 0 ? lines * g.tileHeight + (lines - 1) * kGap : 0);
}

void KnifeGridView::setColumnLayout(ColumnLayout layout) {
    m_layout = std::move(layout);
    updateGeometries();
    // The tiles may change while the scroll range stays the same, so the repaint is asked for
    // explicitly.
    viewport()->update();
}

int KnifeGridView::sideMargin() const {
    return m_layout.columns ? m_layout.sideMargin : kSideMargin;
}

int KnifeGridView::tileHeight() const {
    return grid().tileHeight;
}

void KnifeGridView::setTileSize(int maxWidth, int height) {
    // At least 1 for both, so that a size of zero or less cannot upset the divisions in the
    // layout.
    m_maxTileWidth = qMax(1, maxWidth);
    m_tileHeight = qMax(1, height);
    updateGeometries();
    viewport()->update();
}

// The one source of the layout: painting, hit testing, scrolling and key steps all derive from it.
// It is worked out anew on each call from the viewport's width and the header's height, so there
// is nothing to invalidate.
KnifeGridView::Grid KnifeGridView::grid() const {
    Grid g;
    const int available = qMax(1, viewport()->width() - 2 * sideMargin());
    // Without a column callback, takes the fewest columns that keep tiles within the maximum
    // width. One gap is added on both sides of the division because n tiles have n - 1 gaps. Were
    // the gap 10, an available 700 and a maximum of 220 would give 710 / 230, rounded up to 4
    // columns, each (700 - 30) / 4 = 167 wide.
    g.columns = m_layout.columns
                    ? qMax(1, m_layout.columns(viewport()->width()))
                    : qMax(1, int(std::ceil(double(available + kGap) / double(m_maxTileWidth + kGap))));
    g.tileWidth = qMax(1, (available - kGap * (g.columns - 1)) / g.columns);
    // With a column layout the height follows the width: 200 at a ratio of 1.25 gives 160.
    // Otherwise it is the fixed one from setTileSize().
    g.tileHeight =
        m_layout.columns ? qMax(1, int(std::lround(g.tileWidth / m_layout.widthToHeight))) : m_tileHeight;
    g.top = headerHeight();
    return g;
}

int KnifeGridView::columnCount() const {
    return grid().columns;
}

QRect KnifeGridView::contentRect(int row) const {
    const Grid g = grid();
    const int r = row / g.columns;
    const int c = row % g.columns;
    return {sideMargin() + c * (g.tileWidth + kGap), g.top + r * (g.tileHeight + kGap), g.tileWidth,
            g.tileHeight};
}

int KnifeGridView::verticalOffset() const {
    return verticalScrollBar()->value();
}

QRect KnifeGridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || !model())
        return {};
    return contentRect(index.row()).translated(0, -verticalOffset());
}

// The inverse of visualRect(): undoes the scrolling, then divides by tile plus gap.
QModelIndex KnifeGridView::indexAt(const QPoint& point) const {
    if (!model())
        return {};
    const Grid g = grid();
    const QPoint at = point + QPoint(0, verticalOffset());
    const int y = at.y() - g.top;
    const int x = at.x() - sideMargin();
    // Has to come before the divisions. They round towards zero, so a point just above or left of
    // the cards would otherwise land in the first line or column.
    if (y < 0 || x < 0)
        return {};
    const int r = y / (g.tileHeight + kGap);
    const int c = x / (g.tileWidth + kGap);
    // A remainder beyond the tile's own size means the point is in a gap, which belongs to no
    // card.
    if (c >= g.columns || y % (g.tileHeight + kGap) >= g.tileHeight ||
        x % (g.tileWidth + kGap) >= g.tileWidth)
        return {};
    const int row = r * g.columns + c;
    // The last line may be partly empty, so a valid cell can still lie past the last row.
    return row < model()->rowCount(rootIndex()) ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void KnifeGridView::scrollTo(const QModelIndex& index, ScrollHint) {
    if (!index.isValid())
        return;
    // Content coordinates, compared directly with the scrollbar's value. A card in full view does
    // not scroll; otherwise the view moves just far enough to show it with a gap beside it. The
    // hint is not used.
    const QRect rect = contentRect(index.row());
    QScrollBar* bar = verticalScrollBar();
    if (rect.top() < bar->value())
        bar->setValue(rect.top() - kGap);
    else if (rect.bottom() > bar->value() + viewport()->height())
        bar->setValue(rect.bottom() - viewport()->height() + kGap);
}

QModelIndex KnifeGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    if (!model())
        return {};
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return {};
    const int columns = grid().columns;
    // -1 stands for no current card. Left, right and up then end at the first card, and down has
    // its own case, since -1 + columns would start further along the line.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int next = current;
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        next = current - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = current + 1;
        break;
    case MoveUp:
        next = current - columns;
        break;
    case MoveDown:
        next = current < 0 ? 0 : current + columns;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    case MovePageUp:
        // A page is as many lines as go into the viewport's height, and at least one, so that the
        // key still moves in a very low window.
        next = current - columns * qMax(1, viewport()->height() / (grid().tileHeight + kGap));
        break;
    case MovePageDown:
        next = current + columns * qMax(1, viewport()->height() / (grid().tileHeight + kGap));
        break;
    }
    // Steps past either end stop at the first or last card. With 7 cards in 3 columns, down from
    // row 5 aims at 8 and lands on 6.
    return model()->index(qBound(0, next, rows - 1), 0, rootIndex());
}

void KnifeGridView::updateGeometries() {
    placeHeader();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int footer = heightOf(m_footer);
    // The whole scrollable height. The footer brings its own gap, and the room at the bottom is
    // added only when there are cards.
    const int height = cardsBottom() + (footer > 0 ? kGap + footer : 0) + (rows > 0 ? kBottomRoom : 0);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content lower than the viewport gives an empty range rather than a negative one.
    bar->setRange(0, qMax(0, height - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

// Header and footer are real widgets in the viewport, not painted, so they have to be moved by
// hand to scroll along with the cards.
void KnifeGridView::placeHeader() {
    if (m_header)
        m_header->setGeometry(0, -verticalOffset(), viewport()->width(), headerHeight());
    if (m_footer)
        m_footer->setGeometry(0, cardsBottom() + kGap - verticalOffset(), viewport()->width(),
                              heightOf(m_footer));
}

void KnifeGridView::scrollContentsBy(int, int) {
    placeHeader();
    // Repaints the viewport instead of shifting its pixels, so the distances are not needed.
    viewport()->update();
}

void KnifeGridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // A new width may change the column count, and with it the height to scroll.
    updateGeometries();
}

bool KnifeGridView::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest tells that the header's or footer's content wants another size. The event is
    // passed on, not swallowed.
    if ((watched == m_header || watched == m_footer) && event->type() == QEvent::LayoutRequest)
        updateGeometries();
    return QAbstractItemView::eventFilter(watched, event);
}

void KnifeGridView::paintEvent(QPaintEvent* event) {
    if (!model() || !itemDelegate())
        return;
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return;
    QPainter painter(viewport());
    const Grid g = grid();
    const QRect area = event->rect().translated(0, verticalOffset());
    const int step = g.tileHeight + kGap;
    const int firstLine = qMax(0, (area.top() - g.top) / step);
    const int lastLine = qMax(0, (area.bottom() - g.top) / step);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    for (int line = firstLine; line <= lastLine; ++line) {
        for (int c = 0; c < g.columns; ++c) {
            const int row = line * g.columns + c;
            if (row >= rows)
                return;
            const QModelIndex index = model()->index(row, 0, rootIndex());
            option.rect = visualRect(index);
            // The option is shared by all cards of the loop, so its state starts afresh for each
            // one.
            option.state = QStyle::State_Enabled;
            // The focus frame appears only while the keyboard is in use; a click makes a card
            // current without it.
            if (index == current && hasFocus() && m_keyboardFocus)
                option.state |= QStyle::State_HasFocus;
            if (option.rect.contains(viewport()->mapFromGlobal(QCursor::pos())) && underMouse())
                option.state |= QStyle::State_MouseOver;
            itemDelegate()->paint(&painter, option, index);
        }
    }
}

void KnifeGridView::mousePressEvent(QMouseEvent* event) {
    m_keyboardFocus = false;
    // Remembered for the release, as an index that turns invalid if the model is reset in between.
    m_pressed = indexAt(event->position().toPoint());
    if (m_pressed.isValid())
        setCurrentIndex(m_pressed);
    QAbstractItemView::mousePressEvent(event);
}

void KnifeGridView::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractItemView::mouseReleaseEvent(event);
    const QModelIndex released = indexAt(event->position().toPoint());
    // A click counts when the left button goes up over the card it went down on. Dragging off to
    // another card, or into a gap, activates nothing.
    if (event->button() == Qt::LeftButton && released.isValid() && released == m_pressed)
        Q_EMIT cardActivated(released);
    m_pressed = QPersistentModelIndex();
}

void KnifeGridView::focusInEvent(QFocusEvent* event) {
    // Focus that arrives by Tab or Backtab shows the frame; focus gained by other means waits for
    // a key press.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractItemView::focusInEvent(event);
}

void KnifeGridView::keyPressEvent(QKeyEvent* event) {
    m_keyboardFocus = true;
    // Handled here and not passed to the base class, so these keys have one effect. The other keys
    // go on to it, which calls moveCursor() for the arrows.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        Q_EMIT cardActivated(currentIndex());
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

} // namespace dadav
