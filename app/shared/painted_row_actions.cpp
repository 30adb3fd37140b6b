// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/painted_row_actions.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace dadav {

namespace {

// Carries a view's actions, as a child of the view, so that they live and go with it.
class PaintedRowActionsSource final : public QObject {
public:
    PaintedRowActionsSource(PaintedRowActions actions, QObject* parent)
        : QObject(parent)
        , m_actions(std::move(actions)) {
        // sourceOf looks for this exact name, so the two strings must change together.
        setObjectName(QStringLiteral("paintedRowActions"));
    }

    [[nodiscard]] std::vector<PaintedRowAction> actionsOf(const QModelIndex& index) const {
        // Calling an empty std::function throws, so a source without a callback answers with no
        // buttons.
        return m_actions ? m_actions(index) : std::vector<PaintedRowAction>{};
    }

private:
    PaintedRowActions m_actions;
};

// Found by name: the class has no meta-object of its own for findChild to tell it by.
PaintedRowActionsSource* sourceOf(const QObject* view) {
    // Callers may pass a guarded pointer that has been cleared because the view is gone.
    if (!view)
        return nullptr;
    // Only direct children are searched, which is where exposePaintedRowActions puts the source.
    // The cast still checks the type, in case another child bears the same name.
    for (QObject* child : view->children())
        if (child->objectName() == u"paintedRowActions")
            if (auto* source = dynamic_cast<PaintedRowActionsSource*>(child))
                return source;
    return nullptr;
}

QRect globalRect(const QAbstractItemView& view, const QRect& inViewport) {
    // Only the corner is mapped; the size is the same in viewport and screen coordinates.
    return {view.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size()};
}

class RowAccessible;

// One painted button of a row.
class RowActionAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps just the row and a zero-based position, never the action itself, so that name, place
    // and enabled state are looked up afresh on each read. The reference stays good because the
    // row deletes its buttons in its own destructor.
    RowActionAccessible(RowAccessible& row, int number)
        : m_row(row)
        , m_number(number) {}

    // A button turns invalid when its row goes, or when the row now offers too few actions to
    // reach its number.
    [[nodiscard]] bool isValid() const override { return action().has_value(); }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override;
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        const auto found = action();
        return found && t == QAccessible::Name ? found->name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Button; }
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] void* interface_cast(QAccessible::InterfaceType type) override {
        // Assistive technology reaches doAction through this cast; without it the button could be
        // read but not pressed.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Asks for the action at the moment of the press, so one that was disabled or withdrawn since
    // it was read does nothing. `found` is a local copy, which keeps the callback alive even if
    // pressing it removes the row and this object with it.
    void doAction(const QString& name) override {
        const auto found = action();
        if (name == pressAction() && found && found->enabled && found->press)
            found->press();
    }

private:
    [[nodiscard]] std::optional<PaintedRowAction> action() const;

    RowAccessible& m_row;
    int m_number = 0;
};

// One row of the view, the parent of its painted buttons.
class RowAccessible final : public QAccessibleInterface {
public:
    RowAccessible(QAbstractItemView& view, const QModelIndex& index)
        : m_view(&view)
        , m_index(index) {}
    ~RowAccessible() override {
        // Registered interfaces belong to Qt's accessibility cache. Deleting them by id removes
        // both the object and its cache entry, where a plain delete would leave the entry pointing
        // at freed memory.
        for (QAccessibleInterface* action : std::as_const(m_actions))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(action));
    }
    RowAccessible(const RowAccessible&) = delete;
    RowAccessible& operator=(const RowAccessible&) = delete;

    [[nodiscard]] bool isValid() const override { return m_view && m_index.isValid(); }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return m_view ? m_view->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        // The first button in reading order wins where two rectangles overlap.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* found = child(i); found && found->rect().contains(x, y))
                return found;
        return nullptr;
    }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    [[nodiscard]] QAccessibleInterface* child(int number) const override {
        if (number < 0 || number >= childCount())
            return nullptr;
        // The subscript adds a null entry for a number not seen before, and the reference lets the
        // code below fill it in place. Repeated reads then give the same object, so its identity
        // holds for as long as the row's does.
        RowActionAccessible*& made = m_actions[number];
        if (!made) {
            made = new RowActionAccessible(const_cast<RowAccessible&>(*this), number);
            // Registering gives the interface its id and hands it to Qt's cache, which is why the
            // destructor deletes it by id.
            QAccessible::registerAccessibleInterface(made);
        }
        return made;
    }
    // Asks the callback each time, so the count follows the row's present state. Buttons made
    // earlier stay in the hash when the count shrinks, but child() no longer gives them out.
    [[nodiscard]] int childCount() const override { return int(actions().size()); }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches just the buttons already made; one that child() never returned cannot be asked
        // about.
        for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
            if (it.value() == child)
                return it.key();
        return -1;
    }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override {
        return isValid() ? globalRect(*m_view, m_view->visualRect(m_index)) : QRect();
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.offscreen =
            !m_view->viewport()->rect().intersects(m_view->visualRect(m_index)) || !m_view->isVisible();
        state.invisible = !m_view->isVisible();
        state.disabled = !(m_index.flags() & Qt::ItemIsEnabled) || !m_view->isEnabled();
        state.focusable = true;
        // The current row counts as focused only while the view itself has the keyboard focus.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        state.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        return state;
    }

    [[nodiscard]] std::vector<PaintedRowAction> actions() const {
        if (!isValid())
            return {};
        // Looked up on every call rather than stored, since a second exposePaintedRowActions
        // deletes the old source.
        const PaintedRowActionsSource* source = sourceOf(m_view);
        return source ? source->actionsOf(m_index) : std::vector<PaintedRowAction>{};
    }
    [[nodiscard]] QAbstractItemView* view() const { return m_view; }
    // Tells whether this object still describes the given row. The persistent index follows its
    // item: one made for row 2 reads row 1 after row 0 is removed, so it no longer stands for 2.
    // The model is compared too, because the view may have been given another.
    [[nodiscard]] bool stands(const QAbstractItemView& view, int row) const {
        return m_view == &view && m_index.isValid() && m_index.row() == row &&
               m_index.model() == view.model();
    }

private:
    // Assistive technology can hold a row longer than the view lives, so the pointer must clear
    // itself.
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    mutable QHash<int, RowActionAccessible*> m_actions;
};

QWindow* RowActionAccessible::window() const {
    return m_row.window();
}

QAccessibleInterface* RowActionAccessible::parent() const {
    return &m_row;
}

std::optional<PaintedRowAction> RowActionAccessible::action() const {
    std::vector<PaintedRowAction> all = m_row.actions();
    // The row may have fewer actions than when this button was made: with two left, number 1 is
    // still found and number 2 is not.
    if (m_number >= int(all.size()))
        return std::nullopt;
    // The list is a local copy, so moving one entry out of it disturbs nothing else.
    return std::move(all[std::size_t(m_number)]);
}

QRect RowActionAccessible::rect() const {
    const auto found = action();
    return found && m_row.view() ? globalRect(*m_row.view(), found->rect) : QRect();
}

QAccessible::State RowActionAccessible::state() const {
    // Starts from the row's state, so a button in a hidden, scrolled-away or disabled row reports
    // the same. Focus and selection are then cleared, as they belong to the row alone.
    QAccessible::State state = m_row.state();
    state.focusable = false;
    state.focused = false;
    state.selectable = false;
    state.selected = false;
    const auto found = action();
    state.disabled = state.disabled || !found || !found->enabled;
    return state;
}

// The view: its rows are its children, as for Qt's own lists; its scroll bars are not.
class PaintedListAccessible final : public QAccessibleWidget {
public:
    explicit PaintedListAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List) {}
    ~PaintedListAccessible() override {
        // Deleting a row also deletes its buttons, through the row's own destructor.
        for (RowAccessible* row : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(row));
    }
    PaintedListAccessible(const PaintedListAccessible&) = delete;
    PaintedListAccessible& operator=(const PaintedListAccessible&) = delete;

    [[nodiscard]] int childCount() const override {
        const QAbstractItemModel* model = view()->model();
        // Rows are counted under the view's root index, the same parent that child() uses to make
        // an index, so the numbers agree.
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    [[nodiscard]] QAccessibleInterface* child(int number) const override {
        if (number < 0 || number >= childCount())
            return nullptr;
        RowAccessible*& made = m_rows[number];
        // A row that moved or went since it was read is read afresh.
        if (made && !made->stands(*view(), number)) {
            // The row's buttons go with it, so a caller must fetch them again after rows have
            // moved.
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            made = nullptr;
        }
        if (!made) {
            made = new RowAccessible(*view(), view()->model()->index(number, 0, view()->rootIndex()));
            QAccessible::registerAccessibleInterface(made);
        }
        return made;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (it.value() == child)
                return it.key();
        return -1;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates, while indexAt expects the viewport's. A point
        // over no row gives an invalid index, and so no child.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // The cast holds because paintedListFactory makes this object only for a QAbstractItemView.
    [[nodiscard]] QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    mutable QHash<int, RowAccessible*> m_rows;
};

QAccessibleInterface* paintedListFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // Null leaves the object to the other factories, so views without painted actions keep Qt's
    // own interface.
    return view && sourceOf(view) ? new PaintedListAccessible(view) : nullptr;
}

} // namespace

void exposePaintedRowActions(QAbstractItemView& view, PaintedRowActions actions) {
    // The factory serves every view in the process, so the static initialiser installs it on the
    // first call only.
    static const bool installed = [] {
        QAccessible::installFactory(paintedListFactory);
        return true;
    }();
    (void)installed;
    // Leaves a single source per view, so a repeated call replaces the actions; deleting null is
    // harmless on the first one.
    delete sourceOf(&view);
    // The view owns the source. It must be attached before the query below, because the factory
    // looks for it to decide whether the view is ours.
    new PaintedRowActionsSource(std::move(actions), &view);
    // An interface read before now is Qt's own list; the next read makes ours.
    QAccessibleInterface* earlier = QAccessible::queryAccessibleInterface(&view);
    // The query may itself have just made our interface, in which case it stays. A different one
    // is dropped from the cache, or later queries would keep returning it.
    if (earlier && !dynamic_cast<PaintedListAccessible*>(earlier))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(earlier));
}

} // namespace dadav
