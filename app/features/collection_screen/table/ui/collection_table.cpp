// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/collection_table.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/platform/desktop_edition.h"
#include "core/theme/theme.h"
#include "features/collection_screen/table/ui/collection_column_chooser.h"
#include "features/collection_screen/table/ui/collection_grid_painter.h"
#include "features/collection_screen/table/ui/collection_table_header.h"
#include "features/collection_screen/table/ui/collection_table_model.h"
#include "features/collection_screen/table/ui/qt_text_clipboard.h"
#include "features/vault/vault_errors.h"
#include "shared/icons.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

// Shared by the check, photo and number columns, whose widths render() sets itself; the data
// columns take theirs from the controller.
constexpr int kFixedColumnWidth = 56;
constexpr int kFooterHeight = 56;
// The painter's own size, so that the rectangle computed by fillHandleRect() matches the handle
// that is drawn.
constexpr int kFillHandle = CollectionGridPainter::kFillHandle;

const QString kToolbarHint = QStringLiteral("Drag headers to reorder · Click cells to select · Type to edit");
const QString kKeysTooltip = onDesktop(
    {.windows =
         u"F2 or click again: edit\nTab / Shift+Tab: next / previous cell\nEnter: accept and move down\n"
         u"Shift+Enter: newline\n⌘/Ctrl+C / V: copy / paste\n⌘/Ctrl+Enter: save changes\nEscape: cancel the "
         u"active edit",
     .linuxDesktop =
         u"F2 or click again: edit\nTab / Shift+Tab: next / previous cell\nEnter: accept and move down\n"
         u"Shift+Enter: newline\nCtrl+C / V: copy / paste\nCtrl+Enter: save changes\nEscape: cancel the "
         u"active edit"});
const QString kQueuedNote =
    QStringLiteral("Changes saved on this device. Refresh to load these pieces before editing them again.");

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A key for which the controller holds no text reads as empty, so an editor can be filled without
// a check first.
QString editorText(const CollectionTableController& controller, const QString& key) {
    const QString* text = controller.editorTexts().find(key);
    return text ? *text : QString();
}

// Either modifier counts. On macOS, Qt reports the Command key as ControlModifier and the Control
// key as MetaModifier, so both work there.
bool commandHeld(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

// The screen hands the names over unordered; the choices list them by name.
std::vector<std::pair<QString, QString>> orderedNames(const QHash<QString, QString>& names) {
    std::vector<std::pair<QString, QString>> ordered;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        ordered.emplace_back(it.key(), it.value());
    // Compared by the locale's rules, so accented letters fall where a reader expects them and not
    // after z.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second.localeAwareCompare(b.second) < 0; });
    return ordered;
}

// Draws each cell from the controller's state; creates the one open cell's editor.
class CollectionCellDelegate final : public QStyledItemDelegate {
public:
    CollectionCellDelegate(CollectionTable& table, CollectionTableModel& model)
        : QStyledItemDelegate(&table)
        , m_table(table)
        , m_model(model) {}

    // The grid paints its frames itself; a cell painted alone goes the same way.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Takes the cell's rectangle as the exposed area. Selection, range and text come from the
        // painter's own lookups, so the style option's state is not used.
        m_table.gridPainter().paint(*painter, m_table.grid(), option.rect);
    }

    // Builds the widget that suits the field's type and fills it from the controller's text. Each
    // kind writes the user's changes straight back through setEditorText() under the field's key,
    // so the controller holds the current text at any moment and closing the editor has nothing to
    // commit. A cell without a field gets no editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto& controller = m_table.controller();
        const auto cell = m_model.address(index);
        const std::optional<CollectionField> field = cell ? controller.field(*cell) : std::nullopt;
        if (!field)
            return nullptr;
        const QString key = field->key;
        const QString text = editorText(controller, key);
        QWidget* editor = nullptr;
        if (field->cellType == CollectionCellType::Toggle) {
            auto* box = new QCheckBox(parent);
            // Set before the connection, so that filling the box does not count as an edit.
            box->setChecked(text == u"true");
            QObject::connect(box, &QCheckBox::toggled, &controller, [&controller, key](bool on) {
                controller.setEditorText(key, on ? QStringLiteral("true") : QStringLiteral("false"));
            });
            editor = box;
        } else if (field->cellType == CollectionCellType::Choice) {
            auto* combo = new QComboBox(parent);
            combo->setFrame(false);
            // An optional field can be emptied through this first entry, whose data is an empty
            // string; a required one has no such entry.
            if (!field->required)
                combo->addItem(key == u"sub_vault_id" ? QStringLiteral("Collection")
                                                      : QStringLiteral("Not set"),
                               QString());
            const std::vector<std::pair<QString, QString>> options =
                key == u"sub_vault_id" ? orderedNames(m_table.inputs().subVaultNames) : field->options;
            const bool known = std::any_of(options.begin(), options.end(),
                                           [&](const auto& option) { return option.first == text; });
            // A stored value that is missing from the options gets an entry of its own. Without it
            // the box would show some other choice for a cell that holds this value.
            if (!text.isEmpty() && !known)
                combo->addItem(text, text);
            for (const auto& [value, label] : options)
                combo->addItem(label, value);
            // findData() returns -1 when nothing matches, and the first entry is shown then.
            combo->setCurrentIndex(std::max(0, combo->findData(text)));
            // activated() comes from the user's choice and not from setCurrentIndex(), so the
            // selection made above is not written back.
            QObject::connect(combo, &QComboBox::activated, &controller,
                             [&controller, combo, key](int chosen) {
                                 controller.setEditorText(key, combo->itemData(chosen).toString());
                             });
            editor = combo;
        } else if (field->multiline) {
            auto* area = new QPlainTextEdit(parent);
            area->setFrameShape(QFrame::NoFrame);
            area->setPlainText(text);
            // Read again by eventFilter(), which tells editorKey() whether Shift+Enter belongs to
            // the text.
            area->setProperty("multiline", true);
            QObject::connect(area, &QPlainTextEdit::textChanged, &controller, [&controller, area, key] {
                controller.setEditorText(key, area->toPlainText());
            });
            editor = area;
        } else {
            auto* line = new QLineEdit(parent);
            line->setFrame(false);
            line->setText(text);
            const bool numeric = field->cellType == CollectionCellType::Number ||
                                 field->cellType == CollectionCellType::Integer;
            if (numeric) {
                line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            }
            if (field->cellType == CollectionCellType::Date)
                line->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
            // textEdited() is emitted for typing but not for setText(), so a text restored by
            // setEditorData() does not come back as an edit.
            QObject::connect(
                line, &QLineEdit::textEdited, &controller,
                [&controller, key](const QString& typed) { controller.setEditorText(key, typed); });
            editor = line;
        }
        editor->setObjectName(QStringLiteral("collection-edit-") + key);
        editor->setAccessibleName(field->label);
        // An opaque background keeps the grid lines beneath from showing through the frameless
        // editors.
        editor->setAutoFillBackground(true);
        // The delegate's eventFilter() sees the editor's keys before the widget does. The cast is
        // needed because createEditor() is const and a filter object must not be.
        editor->installEventFilter(const_cast<CollectionCellDelegate*>(this));
        return editor;
    }

    // The controller holds the editor's text; only a change made elsewhere (a restored text) is
    // written back, so that typing keeps its caret.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The editor's index is translated to an item and a column key, because the controller
        // stores texts by key and knows nothing of model indexes.
        const auto cell = m_model.address(index);
        if (!cell)
            return;
        const QString text = editorText(m_table.controller(), cell->key);
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && line->text() != text)
            line->setText(text);
        else if (auto* area = qobject_cast<QPlainTextEdit*>(editor); area && area->toPlainText() != text)
            area->setPlainText(text);
        else if (auto* box = qobject_cast<QCheckBox*>(editor); box && box->isChecked() != (text == u"true"))
            box->setChecked(text == u"true");
    }
    // Left empty on purpose: the text has already reached the controller through setEditorText()
    // as it was typed.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        // Two pixels of the cell stay free around the editor, which is the width of the active
        // cell's frame.
        editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
    }

protected:
    // Replaces the base class's filter without calling it, so the standard handling of Tab, Enter
    // and lost focus does not close the editor; the table alone decides that.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            auto& key = static_cast<QKeyEvent&>(*event);
            const bool multiline = watched->property("multiline").toBool();
            // Qt asks with ShortcutOverride before it tries shortcuts. Accepting it makes Escape,
            // Tab and Enter arrive as ordinary key presses, even where a shortcut in the window
            // uses the same key.
            if (event->type() == QEvent::ShortcutOverride) {
                if (key.key() == Qt::Key_Escape || key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab ||
                    isEnter(key.key())) {
                    event->accept();
                    return true;
                }
                return false;
            }
            // True keeps the key from the editor widget; false lets it type or move its caret as
            // usual.
            return m_table.editorKey(key, multiline);
        }
        return false;
    }

private:
    CollectionTable& m_table;
    CollectionTableModel& m_model;
};

// The grid: every press and key goes to the table, none to the view's own selection or editing.
class CollectionGridView final : public QTableView {
public:
    CollectionGridView(CollectionTable& table, QWidget* parent)
        : QTableView(parent)
        , m_table(table) {}

protected:
    // Only the cells that meet the exposed rectangle are painted.
    void paintEvent(QPaintEvent* event) override {
        // An item view draws on its viewport, so the painter opens there. The base paintEvent() is
        // not called; open editors are child widgets and paint themselves.
        QPainter painter(viewport());
        m_table.gridPainter().paint(painter, *this, event->rect());
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto& key = static_cast<QKeyEvent&>(*event);
            // Tab is caught here because QWidget's event() uses it to move the focus before
            // keyPressEvent() would see it. When gridKey() declines, during a save for instance,
            // the base class moves the focus as usual.
            if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && m_table.gridKey(key))
                return true;
        }
        return QTableView::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // An ignored key goes on to the parent widgets, so their own handling still works.
        if (!m_table.gridKey(*event))
            event->ignore();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        // Focus moves to the grid before the press is handled, so an editor that the press opens
        // can take it over afterwards.
        setFocus(Qt::MouseFocusReason);
        m_table.cellPressed(indexAt(event->position().toPoint()), event->position().toPoint(),
                            event->modifiers());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_table.cellReleased(indexAt(event->position().toPoint()));
    }
    // The second press of a double click arrives as this event instead of a press. Passing it on
    // lets two quick clicks select a cell and then open it, like two slow ones.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // The position may lie outside the viewport, since the pressed widget keeps the mouse
        // until the button is released; the table uses this to scroll.
        if (event->buttons() & Qt::LeftButton)
            m_table.cellDragged(event->position().toPoint());
    }

private:
    CollectionTable& m_table;
};

QLabel* smallLine(QWidget* parent, const QString& key) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setFont(theme::uiFont(12));
    // Plain text shows a label that contains markup characters as it is written, instead of
    // rendering it.
    label->setTextFormat(Qt::PlainText);
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

} // namespace

CollectionTable::CollectionTable(const QString& memberId, CollectionTableInputs inputs, QWidget* parent)
    : CollectionTable(memberId, std::move(inputs), CollectionTableServices{}, parent) {}

// Builds from the inside out: the controller, the model that reads it, the painter that reads
// both, then the widgets. After that the controller's changed() signal is tied to render(), so a
// change made anywhere reaches the screen by one route, and a first render() fills the widgets in.
CollectionTable::CollectionTable(const QString& memberId, CollectionTableInputs inputs,
                                 CollectionTableServices services, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("collection-table-") + memberId);
    setAccessibleName(QStringLiteral("Collection spreadsheet"));
    // Room for two lines of text plus 12 pixels, but at least 48. A font pixel size of 14 gives 40
    // and is raised to 48; a size of 20 gives 52.
    m_rowHeight = std::max(48, int(theme::uiFont(14).pixelSize()) * 2 + 12);

    TextClipboard* clipboard = services.clipboard;
    // A clipboard passed in stays the caller's and has to outlive the table; the fallback is owned
    // by the table.
    if (!clipboard) {
        m_ownClipboard = std::make_unique<QtTextClipboard>();
        clipboard = m_ownClipboard.get();
    }
    // The callbacks below may run after the table is gone, because a save goes on across
    // suspensions; each one checks this pointer first.
    QPointer<CollectionTable> self(this);
    CollectionTableOwner owner{
        .onSaveRow = [self](Knife item, Json patch) -> QCoro::Task<std::optional<Knife>> {
            // With no table or no handler the save ends with this exception, which is thrown from
            // the call itself: the lambda contains no co_await and hands on the handler's task.
            if (!self || !self->m_inputs.onSaveRow)
                throw CollectionSaveAborted();
            return self->m_inputs.onSaveRow(std::move(item), std::move(patch));
        },
        .onEditingChanged =
            [self](bool editing) {
                if (self && self->m_inputs.onEditingChanged)
                    self->m_inputs.onEditingChanged(editing);
            },
    };
    m_clock = services.clock ? services.clock : &Clock::system();
    m_controller = new CollectionTableController(m_inputs.items, std::move(owner), services.preferences,
                                                 *clipboard, *m_clock, this);
    m_controller->setSubVaultNames(orderedNames(m_inputs.subVaultNames));
    m_model = new CollectionTableModel(*m_controller, this);
    m_model->setSelection(m_inputs.selectedIds);
    if (services.coverFetch) {
        m_thumbnails =
            new KnifeThumbnails(services.coverFetch, QSize(kCoverDecodeWidth, kCoverDecodeWidth), this);
        // An arriving cover repaints the rows that show it.
        connect(m_thumbnails, &KnifeThumbnails::coverReady, this, [this](const QString& url) {
            // The model's rows are those of the current page, and several of them may show the
            // same address, so the loop does not stop at the first match.
            for (int row = 0; row < m_model->rowCount(); ++row)
                if (const KnifeRef item = m_model->rowItem(row); item && item->coverImageUrl == url) {
                    const QModelIndex photo = m_model->index(row, m_model->photoColumn());
                    // Besides repainting the cell, the signal reaches the painter's invalidate()
                    // through the connections below. If the cover arrives while a frame is being
                    // painted, the painter puts that off until the frame ends.
                    Q_EMIT m_model->dataChanged(photo, photo);
                }
        });
    }
    m_model->setSubVaultNames(m_inputs.subVaultNames);
    m_model->setPendingIds(m_inputs.pendingIds);
    // Created after the model, to which it keeps a reference, and before the first render().
    m_painter = std::make_unique<CollectionGridPainter>(*this, *m_model);
    // Any change the model announces makes the painted texts stale.
    const auto forget = [this] {
        if (m_painter)
            m_painter->invalidate();
    };
    connect(m_model, &QAbstractItemModel::dataChanged, this, forget);
    connect(m_model, &QAbstractItemModel::modelReset, this, forget);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, forget);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, forget);
    connect(m_model, &QAbstractItemModel::columnsInserted, this, forget);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, forget);
    connect(m_model, &QAbstractItemModel::columnsMoved, this, forget);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(theme::spacing::md);
    m_columns = new QPushButton(QStringLiteral("Columns"), this);
    m_columns->setObjectName(QStringLiteral("collection-columns"));
    m_columns->setAccessibleName(QStringLiteral("Columns"));
    theme::setVariant(*m_columns, QStringLiteral("outlined"));
    auto* hint = smallLine(this, QStringLiteral("collection-hint"));
    hint->setText(kToolbarHint);
    auto* keys = new QLabel(this);
    keys->setObjectName(QStringLiteral("collection-keys"));
    keys->setToolTip(kKeysTooltip);
    keys->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    keys->setPixmap(
        iconPixmap(Icon::DesktopWindow, theme::color(theme::Role::MutedText), 20, devicePixelRatioF()));
    toolbar->addWidget(m_columns);
    toolbar->addWidget(hint);
    toolbar->addWidget(keys);
    toolbar->addStretch(1);
    column->addLayout(toolbar);

    m_empty = new QLabel(QStringLiteral("No pieces match these filters."), this);
    m_empty->setObjectName(QStringLiteral("collection-empty"));
    column->addWidget(m_empty);

    m_sortLine = smallLine(this, QStringLiteral("collection-sort-line"));
    m_waitingLine = smallLine(this, QStringLiteral("collection-sort-waiting"));
    m_changeLine = new QLabel(this);
    m_changeLine->setObjectName(QStringLiteral("collection-change-line"));
    m_changeLine->setTextFormat(Qt::PlainText);
    column->addWidget(m_sortLine);
    column->addWidget(m_waitingLine);
    column->addWidget(m_changeLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme::spacing::sm);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("collection-save"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("collection-cancel"));
    theme::setVariant(*m_cancel, QStringLiteral("text"));
    m_showEditing = new QPushButton(QStringLiteral("Show editing row"), this);
    m_showEditing->setObjectName(QStringLiteral("collection-show-editing"));
    theme::setVariant(*m_showEditing, QStringLiteral("text"));
    for (QPushButton* button : {m_save, m_cancel, m_showEditing})
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("collection-message"));
    m_message->setWordWrap(true);
    theme::setVariant(*m_message, QStringLiteral("error"));
    m_queued = smallLine(this, QStringLiteral("collection-queued"));
    m_queued->setText(kQueuedNote);
    column->addWidget(m_message);
    column->addWidget(m_queued);

    m_grid = new CollectionGridView(*this, this);
    m_grid->setObjectName(QStringLiteral("collection-grid"));
    m_grid->setAccessibleName(QStringLiteral("Collection spreadsheet"));
    // Replaced before the header settings below, which would otherwise go to the default header
    // and be lost with it.
    m_grid->setHorizontalHeader(new CollectionTableHeader(*m_controller, *m_model, *m_clock, m_grid));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new CollectionCellDelegate(*this, *m_model));
    // The controller keeps the active cell and the range, and syncEditor() opens editors; with
    // both of the view's own mechanisms off, the two cannot disagree.
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(false);
    m_grid->setWordWrap(false);
    m_grid->setFocusPolicy(Qt::StrongFocus);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    m_grid->horizontalHeader()->setFixedHeight(m_rowHeight);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The grid shows no bars of its own. Its height fits the whole page, so the page around it
    // scrolls vertically, while the sideways position is mirrored to the bar given in the inputs.
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &CollectionTable::headerClicked);
    // The grid lays its header out again on every change; it is put back where the page wants it.
    m_grid->horizontalHeader()->installEventFilter(this);
    column->addWidget(m_grid);

    // The pager is the grid's footer: small muted texts, a compact page-size menu, chevrons.
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("collection-pager"));
    footer->setFixedHeight(kFooterHeight);
    auto* pager = new QHBoxLayout(footer);
    pager->setContentsMargins(0, 0, theme::spacing::sm, 0);
    pager->setSpacing(theme::spacing::md);
    pager->addStretch(1);
    auto* sizeCaption = smallLine(this, QStringLiteral("collection-page-size-caption"));
    sizeCaption->setText(QStringLiteral("Rows per page:"));
    m_pageSize = new QComboBox(this);
    m_pageSize->setObjectName(QStringLiteral("collection-page-size"));
    m_pageSize->setAccessibleName(QStringLiteral("Rows per page"));
    m_pageSize->setFont(theme::uiFont(12));
    m_pageSize->setStyleSheet(
        QStringLiteral("QComboBox { color: %1; border: none; border-radius: 6px;"
                       " padding: 4px 6px; font-size: 12px; }"
                       " QComboBox:hover, QComboBox:focus { background: %2; border: none; padding: 4px 6px; }"
                       " QComboBox::drop-down { border: none; width: 16px; }")
            .arg(theme::color(theme::Role::Text).name(), theme::color(theme::Role::Field).name()));
    theme::setSeeThrough(*m_pageSize);
    m_pageRange = smallLine(this, QStringLiteral("collection-page-range"));
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("collection-page-previous"));
    m_previous->setAccessibleName(QStringLiteral("Previous page"));
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("collection-page-next"));
    m_next->setAccessibleName(QStringLiteral("Next page"));
    const QPixmap chevron =
        iconPixmap(Icon::ChevronRight, theme::color(theme::Role::Text), 20, devicePixelRatioF());
    m_next->setIcon(QIcon(chevron));
    // The left chevron is the right one mirrored, so the two match in size and colour.
    m_previous->setIcon(QIcon(chevron.transformed(QTransform().scale(-1, 1))));
    for (QToolButton* button : {m_previous, m_next})
        button->setIconSize(QSize(20, 20));
    for (QWidget* widget :
         std::initializer_list<QWidget*>{sizeCaption, m_pageSize, m_pageRange, m_previous, m_next})
        pager->addWidget(widget);
    column->addWidget(footer);
    column->addStretch(1);

    connect(m_columns, &QPushButton::clicked, this, [this] {
        // The dialog can still be open when the table is destroyed, so its callback holds a
        // guarded pointer instead of `this`.
        QPointer<CollectionTable> self(this);
        openCollectionColumnChooser(this, m_controller->fields(), m_controller->visibleKeys(),
                                    [self](const QStringList& keys) {
                                        if (self)
                                            self->m_controller->chooseColumns(keys);
                                    });
    });
    connect(m_save, &QPushButton::clicked, this, &CollectionTable::runSave);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller->finish(); });
    connect(m_showEditing, &QPushButton::clicked, this, &CollectionTable::showEditingRow);
    // activated() comes from the user's choice, so renderPager() can clear and refill the menu
    // without changing the page size.
    connect(m_pageSize, &QComboBox::activated, this,
            [this](int index) { m_controller->setRowsPerPage(m_pageSize->itemData(index).toInt()); });
    connect(m_previous, &QToolButton::clicked, this, [this] {
        // A page start that is closer to the top than one page goes to 0: from row 10 with 25 rows
        // per page, 10 - 25 = -15 becomes 0.
        m_controller->setPage(std::max(0, m_controller->firstRowIndex() - m_controller->rowsPerPage()));
    });
    connect(m_next, &QToolButton::clicked, this,
            [this] { m_controller->setPage(m_controller->firstRowIndex() + m_controller->rowsPerPage()); });

    if (QScrollBar* bottom = m_inputs.horizontalController) {
        QScrollBar* own = m_grid->horizontalScrollBar();
        // The range goes one way, from the grid to the outer bar, while the value goes both ways.
        // That does not loop, because a scroll bar emits valueChanged() only when its value really
        // changes.
        connect(own, &QScrollBar::rangeChanged, bottom,
                [bottom](int low, int high) { bottom->setRange(low, high); });
        connect(own, &QScrollBar::valueChanged, bottom, &QScrollBar::setValue);
        connect(bottom, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    }
    connect(m_controller, &CollectionTableController::changed, this, &CollectionTable::render);
    // Nothing has announced a change yet, so the first fill has to be asked for.
    render();
}

CollectionTable::~CollectionTable() {
    // Takes the filter off the application and changes the drag number, so that a sleeping drag
    // timer ends when it wakes.
    stopDrag();
    // The editors talk to the controller; they go first.
    if (m_editorIndex.isValid())
        m_grid->closePersistentEditor(m_editorIndex);
}

void CollectionTable::setInputs(CollectionTableInputs inputs) {
    // Compared before the new inputs replace the old ones, after which there would be nothing left
    // to compare with.
    const bool same = inputs.items == m_inputs.items;
    QScrollBar* oldBar = m_inputs.horizontalController;
    m_inputs = std::move(inputs);
    if (m_inputs.horizontalController != oldBar && m_inputs.horizontalController) {
        QScrollBar* own = m_grid->horizontalScrollBar();
        m_inputs.horizontalController->setRange(own->minimum(), own->maximum());
    }
    // Names, pending marks and selection go in before the items, so that a render() set off by the
    // new items already shows them.
    m_model->setSubVaultNames(m_inputs.subVaultNames);
    m_model->setPendingIds(m_inputs.pendingIds);
    m_model->setSelection(m_inputs.selectedIds);
    m_controller->setSubVaultNames(orderedNames(m_inputs.subVaultNames));
    // Unchanged items are not handed over again; a direct render() is enough to show new names,
    // marks or selection.
    if (same)
        render();
    else
        m_controller->setItems(m_inputs.items);
}

// Clicks that would act on a row outside the spreadsheet, such as ticking it or opening its photo,
// are ignored while this holds.
bool CollectionTable::busy() const {
    return m_controller->hasDraft() || m_controller->saving();
}

// The rows with drafts plus the row being edited, which may not have a draft yet; the check keeps
// that row from being counted twice.
QStringList CollectionTable::changedIds() const {
    QStringList ids = m_controller->draftIds();
    if (const KnifeRef& row = m_controller->editingRow(); row && !ids.contains(row->id))
        ids << row->id;
    return ids;
}

// Brings the widgets in line with the controller. The model is refreshed first, because the column
// sections, the row count and the editor's index below are taken from it; the editor comes after
// the widths and the height, so that it opens in a cell of the right size.
void CollectionTable::render() {
    m_model->refresh();
    const int fixed = m_model->firstDataColumn();
    // A negative section means that the table has no check column at the moment.
    if (m_model->checkColumn() >= 0)
        m_grid->setColumnWidth(m_model->checkColumn(), kFixedColumnWidth);
    m_grid->setColumnWidth(m_model->photoColumn(), kFixedColumnWidth);
    m_grid->setColumnWidth(m_model->numberColumn(), kFixedColumnWidth);
    const auto& columns = m_controller->columns();
    for (size_t i = 0; i < columns.size(); ++i)
        m_grid->setColumnWidth(fixed + int(i), int(columns[i].width));
    // One more row than the page has, for the header, which is as high as a row. With 25 rows of
    // 48 and no frame that is 26 * 48 = 1248; an empty page leaves the header alone.
    m_grid->setFixedHeight(m_rowHeight * (m_model->rowCount() + 1) + 2 * m_grid->frameWidth());
    // The sort column may be hidden. Its index is then negative, and no arrow is shown instead of
    // one on the wrong section.
    if (const auto& key = m_controller->sortColumnKey(); key && m_controller->columnIndex(*key) >= 0) {
        m_grid->horizontalHeader()->setSortIndicatorShown(true);
        m_grid->horizontalHeader()->setSortIndicator(fixed + m_controller->columnIndex(*key),
                                                     m_controller->sortAscending() ? Qt::AscendingOrder
                                                                                   : Qt::DescendingOrder);
    } else {
        m_grid->horizontalHeader()->setSortIndicatorShown(false);
    }
    const bool empty = m_controller->rows().empty();
    m_empty->setVisible(empty);
    m_columns->setEnabled(!m_controller->saving());
    renderStatus();
    renderPager();
    // Comes after refresh() because the editor is looked up by its index in the model.
    syncEditor();
    // The viewport is repainted as a whole: a change of selection or range touches cells for which
    // the model need not announce anything.
    m_grid->viewport()->update();
}

void CollectionTable::renderStatus() {
    const auto active = m_controller->activeSortLevels();
    if (active.empty()) {
        m_sortLine->setText(
            QStringLiteral("Click a header to sort. Control/Command-click adds a sort level."));
    } else {
        QStringList parts;
        for (const CollectionSortLevel& level : active) {
            // The key stands in when no field carries it, so the level is still named.
            QString label = level.key;
            for (const CollectionField& field : m_controller->fields())
                if (field.key == level.key)
                    label = field.label;
            parts << label + u' ' + collectionSortArrow(level.ascending);
        }
        m_sortLine->setText(QStringLiteral("Sort: ") + parts.join(QStringLiteral(" › ")) +
                            QStringLiteral(". Control/Command-click toggles or removes a level."));
    }
    // Saved levels whose column cannot be used now are counted, not dropped. With three saved and
    // two active the line reads "1 saved sort level waits for its column to be available and
    // visible."
    const int waiting = int(m_controller->sortLevels().size()) - int(active.size());
    m_waitingLine->setVisible(waiting > 0);
    if (waiting > 0)
        m_waitingLine->setText(QString::number(waiting) + QStringLiteral(" saved sort ") +
                               (waiting == 1 ? QStringLiteral("level waits for its column")
                                             : QStringLiteral("levels wait for their columns")) +
                               QStringLiteral(" to be available and visible."));

    const QStringList changed = changedIds();
    const int count = int(changed.size());
    if (count == 0) {
        m_changeLine->setText(QStringLiteral("No unsaved changes"));
    } else {
        // The index is taken over the filtered rows of all pages, so a changed row on another page
        // does not count as hidden.
        const auto hidden = std::count_if(changed.begin(), changed.end(), [this](const QString& id) {
            return m_controller->rowIndex(id) < 0;
        });
        m_changeLine->setText(QString::number(count) + QStringLiteral(" changed ") +
                              (count == 1 ? QStringLiteral("row") : QStringLiteral("rows")) +
                              QStringLiteral(" · ") + QString::number(hidden) +
                              QStringLiteral(" hidden by filters · Save includes every changed row."));
    }
    const bool saving = m_controller->saving();
    const bool editing = m_controller->hasDraft();
    if (saving)
        m_save->setText(QStringLiteral("Saving…"));
    else if (count == 0)
        m_save->setText(QStringLiteral("Save changes"));
    else
        m_save->setText(QStringLiteral("Save ") + QString::number(count) + QStringLiteral(" changed ") +
                        (count == 1 ? QStringLiteral("row") : QStringLiteral("rows")));
    m_save->setEnabled(!saving && editing);
    m_cancel->setEnabled(!saving && editing);
    // Unlike Save and Cancel this stays enabled during a save, since it only scrolls to the row.
    m_showEditing->setEnabled(editing);
    const auto& message = m_controller->message();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    m_queued->setVisible(m_controller->hasQueuedRows());
}

void CollectionTable::renderPager() {
    const int total = int(m_controller->rows().size());
    // The size shown is capped at the number of rows. With 12 rows and 50 per page the menu shows
    // 12 and offers 12, 25, 50 and 100; with 80 rows it shows 50, and the duplicate 50 is removed.
    // An empty table counts as 1.
    const int shownSize = std::min(m_controller->rowsPerPage(), std::max(1, total));
    QList<int> sizes{shownSize, 25, 50, 100};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    m_pageSize->clear();
    for (int size : sizes)
        m_pageSize->addItem(QString::number(size), size);
    // `shownSize` was put into the list above, so the lookup finds it.
    m_pageSize->setCurrentIndex(int(sizes.indexOf(shownSize)));
    m_pageSize->setEnabled(!m_controller->saving());
    const int first = m_controller->firstRowIndex();
    // On the last page the end is cut to the total: from row index 50 with 25 per page and 60
    // rows, the text is "51–60 of 60" and Next is disabled.
    const int last = std::min(total, first + m_controller->rowsPerPage());
    m_pageRange->setText(total == 0 ? QStringLiteral("0 of 0")
                                    : QStringLiteral("%1–%2 of %3").arg(first + 1).arg(last).arg(total));
    m_previous->setEnabled(first > 0);
    m_next->setEnabled(last < total);
}

// Makes the grid's one open editor match the cell that the controller says is being edited: kept
// when it already does, otherwise closed and, if there is such a cell on this page, opened there.
void CollectionTable::syncEditor() {
    const KnifeRef& row = m_controller->editingRow();
    const auto& key = m_controller->editingKey();
    const QModelIndex wanted = row && key ? m_model->indexOf({row->id, *key}) : QModelIndex();
    // render() runs on each change, typing included; reopening the editor every time would lose
    // its caret and focus. The widget is checked too, because an index can stay valid after its
    // editor has gone.
    if (wanted.isValid() && QModelIndex(m_editorIndex) == wanted && m_grid->indexWidget(wanted))
        return;
    if (m_editorIndex.isValid())
        m_grid->closePersistentEditor(m_editorIndex);
    m_editorIndex = QPersistentModelIndex();
    if (!wanted.isValid()) {
        // When the editor closes, the focus can be left elsewhere inside the table. Giving it to
        // the grid lets the arrow keys go on working; a focus outside the table is not touched.
        if (!m_grid->hasFocus() && isVisible() && isAncestorOf(QApplication::focusWidget()))
            m_grid->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before the editor opens, as a persistent index, so that it follows its row if the
    // model moves rows.
    m_editorIndex = wanted;
    m_grid->openPersistentEditor(wanted);
}

// Focuses the open editor. With `selectAll` the next key replaces the text; without it the caret
// goes to the end, so that a character which opened the editor stays and typing continues after
// it.
void CollectionTable::focusEditor(bool selectAll) {
    // The editor exists once the view laid it out: after the next turn.
    QPointer<CollectionTable> self(this);
    // A copy to compare with when the timer fires: if another column has been opened by then, this
    // request is out of date and does nothing.
    const std::optional<QString> key = m_controller->editingKey();
    QTimer::singleShot(0, this, [self, key, selectAll] {
        if (!self || !key || self->m_controller->editingKey() != key || !self->m_editorIndex.isValid())
            return;
        QWidget* editor = self->m_grid->indexWidget(self->m_editorIndex);
        if (!editor)
            return;
        editor->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            // `end(false)` moves the caret without marking the text it passes.
            if (selectAll)
                line->selectAll();
            else
                line->deselect(), line->end(false);
        } else if (auto* area = qobject_cast<QPlainTextEdit*>(editor)) {
            if (selectAll)
                area->selectAll();
            else
                area->moveCursor(QTextCursor::End);
        }
        self->ensureVisible(self->m_editorIndex);
    });
}

// Turns to the page that holds the cell, then scrolls to it. A row that the filters hide has no
// index, and nothing happens.
void CollectionTable::reveal(const CellAddress& cell) {
    const int row = m_controller->rowIndex(cell.id);
    if (row < 0)
        return;
    const int first = m_controller->firstRowIndex();
    const int perPage = m_controller->rowsPerPage();
    if (row < first || row >= first + perPage)
        m_controller->setPage(row / perPage * perPage);
    QPointer<CollectionTable> self(this);
    // Put off until control is back in the event loop, so that the grid has laid out the new page
    // before the cell's position is read.
    QTimer::singleShot(0, this, [self, cell] {
        if (!self)
            return;
        if (const QModelIndex index = self->m_model->indexOf(cell); index.isValid())
            self->ensureVisible(index);
    });
}

void CollectionTable::ensureVisible(const QModelIndex& index) {
    // Within the grid this mainly moves sideways, as the grid is as high as its page.
    m_grid->scrollTo(index);
    // Then every scroll view around the table (the vault page) scrolls just enough to show the cell:
    // to its start edge first, to its end edge when it is still cut there.
    for (QWidget* outer = parentWidget(); outer; outer = outer->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(outer);
        if (!area)
            continue;
        QWidget* shown = area->viewport();
        // A function and not a value, because each scroll moves the cell and it has to be measured
        // again. Both points are taken in window coordinates, so their difference is the cell's
        // place in the scroll view.
        auto box = [&] {
            const QRect cell = m_grid->visualRect(index);
            return QRect(m_grid->viewport()->mapTo(window(), cell.topLeft()) -
                             shown->mapTo(window(), QPoint()),
                         cell.size());
        };
        // Scrolls by what is cut off and no more. In a view 600 long, a cell from 580 to 628 moves
        // the bar by 28; one that starts at -30 moves it by -30. The start is tested first, so a
        // cell longer than the view shows its beginning.
        auto follow = [](QScrollBar* bar, int start, int end, int length) {
            if (start < 0)
                bar->setValue(bar->value() + start);
            else if (end > length)
                bar->setValue(bar->value() + end - length);
        };
        QRect cell = box();
        // Below the column headers, which stay at the top of the page's view.
        follow(area->verticalScrollBar(), cell.top() - m_grid->horizontalHeader()->height(),
               cell.bottom() + 1, shown->height());
        // Measured again, since the vertical scroll may have moved the cell.
        cell = box();
        follow(area->horizontalScrollBar(), cell.left(), cell.right() + 1, shown->width());
    }
}

// Moves the active cell by whole columns and rows, stopping at the table's edges. An open cell is
// accepted first; if the controller refuses its text, the selection stays, and editorKey() gives
// the editor its focus back.
void CollectionTable::move(int columns, int rows, bool extend) {
    if (m_controller->saving() || !m_controller->acceptCell())
        return;
    // Without an active cell the step starts from the anchor.
    const auto start = m_controller->activeCell() ? m_controller->activeCell() : m_controller->anchorCell();
    const auto& shown = m_controller->rows();
    const auto& visible = m_controller->columns();
    if (!start || shown.empty() || visible.empty())
        return;
    // A start row that is no longer shown has a negative index, which the clamp turns into the
    // first row.
    const int row = std::clamp(m_controller->rowIndex(start->id) + rows, 0, int(shown.size()) - 1);
    const int column =
        std::clamp(m_controller->columnIndex(start->key) + columns, 0, int(visible.size()) - 1);
    const CellAddress target{shown[size_t(row)]->id, visible[size_t(column)].key};
    m_controller->select(target, extend);
    // The rows span all pages, so a step past the page's last row lands on the next page and
    // reveal() turns to it.
    reveal(target);
}

// Goes to the next or previous cell that can be edited, wrapping from row to row, and leaves the
// selection where it is if there is none.
void CollectionTable::tab(bool backward) {
    if (m_controller->saving() || !m_controller->acceptCell())
        return;
    const auto& active = m_controller->activeCell();
    if (!active)
        return;
    const auto& shown = m_controller->rows();
    const auto& visible = m_controller->columns();
    const int width = int(visible.size());
    const int count = int(shown.size()) * width;
    const int step = backward ? -1 : 1;
    // Cells are numbered row by row. With five columns, row 2 and column 4 is 14; one step forward
    // is 15, which is row 3 and column 0.
    const int from = m_controller->rowIndex(active->id) * width + m_controller->columnIndex(active->key);
    for (int position = from + step; position >= 0 && position < count; position += step) {
        const Knife& row = *shown[size_t(position / width)];
        // A column's field is resolved for the row at hand before it is checked, as whether it can
        // be edited may differ from row to row.
        const CollectionField field = collectionFieldForItem(visible[size_t(position % width)], row);
        if (!m_controller->canEdit(row, field))
            continue;
        const CellAddress target{row.id, field.key};
        m_controller->select(target);
        reveal(target);
        return;
    }
}

// Handles keys while no editor is open and returns whether the key was used. With an open editor
// or during a save it takes none. The key combinations come first, then movement, and last the
// keys that open the active cell.
bool CollectionTable::gridKey(QKeyEvent& event) {
    if (m_controller->editingKey() || m_controller->saving())
        return false;
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool command = commandHeld(modifiers);
    const bool shift = modifiers & Qt::ShiftModifier;
    if (command && key == Qt::Key_C) {
        runDetached(m_controller->copy(), QStringLiteral("collection table copy"));
        return true;
    }
    if (command && key == Qt::Key_V) {
        runDetached(m_controller->paste(), QStringLiteral("collection table paste"));
        return true;
    }
    if (command && isEnter(key)) {
        runSave();
        return true;
    }
    switch (key) {
    case Qt::Key_Left:
        move(-1, 0, shift);
        return true;
    case Qt::Key_Right:
        move(1, 0, shift);
        return true;
    case Qt::Key_Up:
        move(0, -1, shift);
        return true;
    case Qt::Key_Down:
        move(0, 1, shift);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Qt usually reports Shift+Tab as Backtab, but a Tab with Shift held is treated the same.
        tab(key == Qt::Key_Backtab || shift);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        m_controller->clearRange();
        return true;
    case Qt::Key_Escape:
        m_controller->clearSelection();
        return true;
    default:
        break;
    }
    // A copy, so that the id and key passed to edit() stay intact while the controller changes its
    // state.
    const auto active = m_controller->activeCell();
    if (!active)
        return false;
    if (isEnter(key) || key == Qt::Key_F2) {
        m_controller->edit(active->id, active->key);
        focusEditor(true);
        return true;
    }
    const QString text = event.text();
    // Control characters lie below 32, so a key whose text is one of them does not open an editor.
    // The test for empty text is needed because all_of() is true for an empty range, and pure
    // modifier keys have no text.
    const bool printable =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 32; });
    if (!command && !(modifiers & Qt::AltModifier) && printable) {
        // The typed text is passed along with the opening, because the editor that would receive
        // it does not exist yet.
        m_controller->edit(active->id, active->key, text);
        focusEditor(false);
        return true;
    }
    return false;
}

// Handles keys pressed inside an open editor, called from the delegate's filter. Returning false
// leaves the key to the editor widget.
bool CollectionTable::editorKey(QKeyEvent& event, bool multiline) {
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (isEnter(key) && commandHeld(modifiers)) {
        runSave();
        return true;
    }
    // tab() and move() return without moving when the controller refuses the cell's text. The
    // editing key is still set then, and the user goes on in the same editor.
    auto refocusOnRefusal = [this] {
        if (m_controller->editingKey())
            focusEditor(false);
    };
    switch (key) {
    case Qt::Key_Tab:
        tab(modifiers & Qt::ShiftModifier);
        refocusOnRefusal();
        return true;
    case Qt::Key_Backtab:
        tab(true);
        refocusOnRefusal();
        return true;
    case Qt::Key_Escape:
        m_controller->acceptCell(true);
        refocusOnRefusal();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers & Qt::ShiftModifier) {
            if (multiline)
                return false; // the text field inserts the line break itself
            // In a single-line editor Shift+Enter has no line break to insert, so it accepts the
            // cell and goes up, the reverse of Enter.
            move(0, -1);
        } else {
            move(0, 1);
        }
        refocusOnRefusal();
        return true;
    default:
        return false;
    }
}

// Empty whenever the painter draws no handle: without an active cell, during a save, while the
// active cell is open, or when that cell is not on this page. Callers test isValid().
QRect CollectionTable::fillHandleRect() const {
    const auto& active = m_controller->activeCell();
    if (!active || m_controller->saving() ||
        (m_controller->editingRow() && m_controller->editingRow()->id == active->id &&
         m_controller->editingKey() == active->key))
        return {};
    const QModelIndex index = m_model->indexOf(*active);
    if (!index.isValid())
        return {};
    const QRect box = m_grid->visualRect(index);
    return QRect(box.right() - kFillHandle + 1, box.bottom() - kFillHandle + 1, kFillHandle, kFillHandle);
}

// Sorts a press by where it landed: the fill handle first, as it overlaps the active cell, then
// the check, photo, number and managed columns, which act at once, and last an ordinary cell,
// which is selected and may start a drag.
void CollectionTable::cellPressed(const QModelIndex& index, const QPoint& position,
                                  Qt::KeyboardModifiers modifiers) {
    // A release can be missed, so whatever an earlier press left behind is cleared before the new
    // one is judged.
    stopDrag();
    m_pressed.reset();
    m_editOnRelease = false;
    // The last 8 pixels of the active cell both ways are the fill handle's.
    if (const QRect handle = fillHandleRect(); handle.isValid()) {
        const QRect box = m_grid->visualRect(m_model->indexOf(*m_controller->activeCell()));
        if (position.x() > box.right() - 8 && position.y() > box.bottom() - 8 && box.contains(position)) {
            m_controller->beginFill();
            // Remembered because cellDragged() ignores moves that do not follow from a recorded
            // press.
            m_pressed = m_controller->activeCell();
            ++m_drag;
            return;
        }
    }
    const KnifeRef row = m_model->rowItem(index.row());
    if (!row || m_controller->saving())
        return;
    if (index.column() == m_model->checkColumn()) {
        if (!busy() && m_inputs.onToggleSelected)
            m_inputs.onToggleSelected(*row);
        return;
    }
    if (index.column() == m_model->photoColumn()) {
        if (!busy() && m_inputs.onOpen) {
            QStringList ids;
            // The ids cover the filtered and sorted rows of all pages, in the order shown, not
            // just the current page.
            for (const KnifeRef& shown : m_controller->rows())
                ids << shown->id;
            m_inputs.onOpen(*row, ids);
        }
        return;
    }
    if (index.column() == m_model->numberColumn()) {
        if (!busy()) {
            // No column is named, which leaves the choice of the cell to the controller.
            m_controller->edit(row->id);
            focusEditor(true);
        }
        return;
    }
    const auto cell = m_model->address(index);
    const CollectionField* column = m_model->column(index.column());
    if (!cell || !column)
        return;
    if (column->cellType == CollectionCellType::Managed) {
        if (!busy() && !m_controller->isQueued(row->id) && m_inputs.onManagedField)
            m_inputs.onManagedField(*row, column->key);
        return;
    }
    // A press can reach the grid beside the open editor, since a margin of the cell stays free
    // around it; it should not restart the selection.
    const bool open = m_controller->editingRow() && m_controller->editingRow()->id == cell->id &&
                      m_controller->editingKey() == cell->key;
    if (open)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    // Decided before select(), which would make the pressed cell active in any case. A first click
    // therefore selects, and a second one on the same single cell opens it when the button is
    // released.
    m_editOnRelease = m_controller->activeCell() == cell && m_controller->range().size() == 1 && !shift;
    m_pressed = cell;
    m_selectingByDrag = true;
    // A fresh number separates this drag from earlier ones, whose timers and posted steps compare
    // it and give up.
    ++m_drag;
    m_controller->select(*cell, shift);
    if (m_controller->editingKey())
        focusEditor(false); // the open editor refused to close
}

// Follows the pointer with the button held, extending either the fill or the selection. The first
// move also starts the timer that scrolls while the pointer rests near an edge.
void CollectionTable::cellDragged(const QPoint& position) {
    if (!m_pressed || (!m_selectingByDrag && !m_controller->filling()))
        return;
    // Kept in global coordinates: when the page scrolls beneath a still pointer, dragTick() maps
    // this point again to find the cell now under it.
    m_dragPosition = m_grid->viewport()->mapToGlobal(position);
    if (!m_routeInstalled) {
        // Only while a drag is tracked: a lost grab or a window change anywhere ends it.
        qApp->installEventFilter(this);
        m_routeInstalled = true;
    }
    // One timer per drag; later moves find the flag set.
    if (!m_dragTimer) {
        m_dragTimer = true;
        runDetached(runDragTimer(m_drag), QStringLiteral("collection table drag"));
    }
    const auto cell = m_model->address(m_grid->indexAt(position));
    // Movement within the pressed cell ends here, so a slightly unsteady click still counts as a
    // click and can open the cell.
    if (!cell || cell == m_controller->activeCell())
        return;
    m_editOnRelease = false;
    if (m_controller->filling())
        m_controller->extendFill(*cell);
    else
        m_controller->select(*cell, true);
}

// Ticks for as long as its own drag lasts. After each sleep the table may be gone, the drag over,
// or a new one begun that has set the timer flag again; the number tells the last case apart.
QCoro::Task<void> CollectionTable::runDragTimer(int drag) {
    QPointer<CollectionTable> self(this);
    // Taken before the loop, so that the clock is not reached through the table, which may be
    // gone.
    Clock& clock = *m_clock;
    while (true) {
        co_await clock.sleep(kDragTick);
        if (!self || self->m_drag != drag || !self->m_dragTimer)
            co_return;
        self->dragTick();
    }
}

// Near the window's edges the grid and the page scroll; at the page's first or last row for a
// while, the drag carries on into the next or previous page.
void CollectionTable::dragTick() {
    // The drag has ended without a release having been seen; there is nothing left to follow.
    if (!m_selectingByDrag && !m_controller->filling()) {
        stopDrag();
        return;
    }
    if (!m_dragPosition || m_model->rowCount() == 0)
        return;
    // The scroll zones are measured from the window's edges, so they also work when the grid
    // reaches beyond the window.
    const QPoint inWindow = window()->mapFromGlobal(*m_dragPosition);
    auto scrollBy = [](QScrollBar* bar, int step) {
        // The bar's value stays between 0 and its maximum, however often the timer ticks at the
        // edge.
        if (step != 0)
            bar->setValue(std::clamp(bar->value() + step, 0, bar->maximum()));
    };
    scrollBy(m_grid->horizontalScrollBar(), inWindow.x() < kEdgeScrollStart ? -kEdgeScrollStep
                                            : inWindow.x() > window()->width() - kEdgeScrollStart
                                                ? kEdgeScrollStep
                                                : 0);
    if (QScrollBar* page = pageScrollBar())
        scrollBy(page, inWindow.y() < kEdgeScrollTop                           ? -kEdgeScrollStep
                       : inWindow.y() > window()->height() - kEdgeScrollBottom ? kEdgeScrollStep
                                                                               : 0);

    const QPoint position = m_grid->viewport()->mapFromGlobal(*m_dragPosition);
    const int first = m_controller->firstRowIndex();
    const int total = int(m_controller->rows().size());
    // The index of the first row after this page: with 60 rows, a page that starts at 25 and shows
    // 25 ends at 50.
    const int end = std::min(total, first + m_model->rowCount());
    const int top = m_grid->rowViewportPosition(0);
    const int bottom =
        m_grid->rowViewportPosition(m_model->rowCount() - 1) + m_grid->rowHeight(m_model->rowCount() - 1);
    int direction = 0;
    // Two pixels of tolerance at either edge, and only if there is a page to go to in that
    // direction.
    if (position.y() <= top + 2 && first > 0)
        direction = -1;
    else if (position.y() >= bottom - 2 && end < total)
        direction = 1;
    // Counts ticks in a row at the page's edge. Moving away sets the count back to 0, so brushing
    // the edge does not turn the page.
    m_edgeTicks = direction == 0 ? 0 : m_edgeTicks + 1;
    if (m_edgeTicks < kEdgeTicks) {
        // What scrolled under the pointer joins the drag once the grid has moved.
        QPointer<CollectionTable> self(this);
        // Runs once the scrolling has taken effect, because the cell under the pointer can be read
        // only then. The drag number is captured so that a step posted by a finished drag does
        // nothing.
        QTimer::singleShot(0, this, [self, drag = m_drag] {
            if (!self || self->m_drag != drag || !self->m_dragPosition ||
                (!self->m_selectingByDrag && !self->m_controller->filling()))
                return;
            const QPoint at = self->m_grid->viewport()->mapFromGlobal(*self->m_dragPosition);
            const auto cell = self->m_model->address(self->m_grid->indexAt(at));
            if (!cell)
                return;
            if (self->m_controller->filling())
                self->m_controller->extendFill(*cell);
            else if (cell != self->m_controller->activeCell())
                self->m_controller->select(*cell, true);
        });
        return;
    }
    m_edgeTicks = 0;
    // The drag keeps its column across the page turn, and the anchor serves when no cell is
    // active.
    const auto corner = m_controller->activeCell() ? m_controller->activeCell() : m_controller->anchorCell();
    if (!corner)
        return;
    // Forward goes to the first row of the next page, back to the last row of the previous one.
    // From a page that starts at 25 with 25 rows each, back means row 24, whose page starts at 24
    // / 25 * 25 = 0.
    const int targetRow = direction > 0 ? end : std::max(0, first - 1);
    const CellAddress target{m_controller->rows()[size_t(targetRow)]->id, corner->key};
    const int perPage = m_controller->rowsPerPage();
    // The page is turned before the range is extended, so the target is on the page when it is
    // selected.
    m_controller->setPage(targetRow / perPage * perPage);
    if (m_controller->filling())
        m_controller->extendFill(target);
    else
        m_controller->select(target, true);
}

// The nearest scroll view around the table that has something to scroll; one whose content fits
// has a maximum of 0 and is passed over. Null when there is none.
QScrollBar* CollectionTable::pageScrollBar() const {
    for (QWidget* outer = parentWidget(); outer; outer = outer->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(outer);
            area && area->verticalScrollBar()->maximum() > 0)
            return area->verticalScrollBar();
    return nullptr;
}

// Gives the drag up: a fill in progress is dropped, and no cell opens on release. stopDrag() alone
// ends just the tracking, which is what cellReleased() needs in order to apply the fill
// afterwards.
void CollectionTable::cancelDrag() {
    m_pressed.reset();
    m_editOnRelease = false;
    m_controller->cancelFill();
    stopDrag();
}

void CollectionTable::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (QWidget* outer = parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(outer)) {
            // Connected when shown, because the table may have been placed in its scroll view
            // after construction. The unique connection keeps repeated showing from adding a
            // second one, and the search stops at the same nearest scroll view that pinHeader()
            // uses.
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &CollectionTable::pinHeader,
                    Qt::UniqueConnection);
            break;
        }
    }
    pinHeader();
}

// Keeps the column headers in sight while the page scrolls, by moving the header down inside the
// grid by as much as the grid has gone above the page's view.
void CollectionTable::pinHeader() {
    QHeaderView* header = m_grid->horizontalHeader();
    int offset = 0;
    for (QWidget* outer = parentWidget(); outer; outer = outer->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(outer);
        if (!area)
            continue;
        // How far the grid's top has gone above the page's view, held so that the last row stays
        // below the header.
        const int above = -m_grid->mapTo(area->viewport(), QPoint()).y();
        // For a grid 1248 high with a header and rows of 48, the offset stops at 1248 - 48 - 48 =
        // 1152.
        offset = std::clamp(above, 0, std::max(0, m_grid->height() - header->height() - m_rowHeight));
        break;
    }
    m_headerOffset = offset;
    const int y = m_grid->frameWidth() + offset;
    // Moved only when it is out of place; each move comes back through eventFilter() as an event.
    if (header->y() != y)
        header->move(header->x(), y);
    // A header that has been moved down overlaps the rows and has to lie above them.
    if (offset > 0)
        header->raise();
}

// Serves two watchers: the grid's header at all times, and the whole application while a drag is
// tracked. It passes its result on to the base class and holds nothing back itself.
bool CollectionTable::eventFilter(QObject* watched, QEvent* event) {
    // The call is queued so that the grid finishes its own layout first. Comparing the position
    // keeps pinHeader()'s own move from causing another call.
    if (watched == m_grid->horizontalHeader() && event->type() == QEvent::Move &&
        m_grid->horizontalHeader()->y() != m_grid->frameWidth() + m_headerOffset)
        QMetaObject::invokeMethod(this, &CollectionTable::pinHeader, Qt::QueuedConnection);
    if (m_routeInstalled &&
        (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate ||
         (event->type() == QEvent::ApplicationStateChange &&
          QGuiApplication::applicationState() != Qt::ApplicationActive)))
        cancelDrag();
    return QWidget::eventFilter(watched, event);
}

// Ends the tracking of a drag and can be called when there is none. The changed number stops the
// timer and any posted step; a fill in progress is left to the caller.
void CollectionTable::stopDrag() {
    // The application-wide filter sees the events of all widgets, so it is removed as soon as no
    // drag needs it.
    if (m_routeInstalled) {
        qApp->removeEventFilter(this);
        m_routeInstalled = false;
    }
    m_dragTimer = false;
    m_dragPosition.reset();
    m_edgeTicks = 0;
    m_selectingByDrag = false;
    ++m_drag;
}

void CollectionTable::cellReleased(const QModelIndex& index) {
    // Read and cleared in one step, so that no path out of this function leaves an old press
    // behind.
    const auto origin = std::exchange(m_pressed, std::nullopt);
    const bool editOnRelease = std::exchange(m_editOnRelease, false);
    stopDrag();
    // stopDrag() leaves the fill as it was, so it can be applied here, wherever the button was
    // released.
    if (m_controller->filling()) {
        m_controller->fill();
        return;
    }
    // The editor opens only when the press began on the single active cell and the release is
    // still on that cell.
    if (!origin || !editOnRelease || m_model->address(index) != origin)
        return;
    const KnifeRef row = m_controller->item(origin->id);
    const auto field = m_controller->field(*origin);
    // Checked against the row's current item, as not every cell that can be selected can be
    // edited.
    if (row && field && m_controller->canEdit(*row, *field)) {
        m_controller->edit(origin->id, origin->key);
        focusEditor(true);
    }
}

void CollectionTable::runSave() {
    // save() is a coroutine and this function returns at its first suspension; the outcome reaches
    // the widgets through the controller's changes and render().
    runDetached(m_controller->save(), QStringLiteral("collection table save"));
}

// Prefers the row that is open and falls back to the first draft. A row hidden by the filters
// stays hidden, because reveal() does nothing for it.
void CollectionTable::showEditingRow() {
    QString id;
    if (const KnifeRef& row = m_controller->editingRow())
        id = row->id;
    else if (!m_controller->draftIds().isEmpty())
        id = m_controller->draftIds().front();
    if (id.isEmpty())
        return;
    // Without an open cell the first visible column stands in, so that there is a cell to scroll
    // to.
    QString key = m_controller->editingKey().value_or(QString());
    if (key.isEmpty() && !m_controller->columns().empty())
        key = m_controller->columns().front().key;
    reveal({id, key});
}

// Clicks on the fixed sections find no column and are ignored, as are managed columns. Sorting
// also waits while a cell is open or a save is running, since rows would change places beneath it.
void CollectionTable::headerClicked(int section) {
    const CollectionField* column = m_model->column(section);
    if (!column || column->cellType == CollectionCellType::Managed || m_controller->saving() ||
        m_controller->editingKey())
        return;
    // sectionClicked() carries just the section, so the modifier keys are read from the
    // application; with Control or Command held the click changes a sort level instead of starting
    // a new sort.
    m_controller->sort(column->key, commandHeld(QGuiApplication::keyboardModifiers()));
}

} // namespace dadav
