// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/ui/reference_catalog_screen.h"

#include "core/async/clock.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_access.h"
#include "features/admin/ui/admin_frame.h"
#include "features/catalog/reference_catalog_controller.h"
#include "features/catalog/reference_catalog_repository.h"
#include "features/catalog/ui/reference_details.h"
#include "features/catalog/ui/reference_editor.h"
#include "features/catalog/ui/reference_staff_calls.h"
#include "shared/ambient_glow.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the reference catalog as a view over one controller: clicks and typed text go to
// ReferenceCatalogController, its changed signal calls render(), and render() sets the widgets
// from the controller's state. The body stacks a list page and, during an edit, a ReferenceEditor;
// the list page in turn shows either the results or the details of the chosen one. Around the
// body, the screen puts an admin frame for staff or an app bar for members. The body's constructor
// has to build its widgets before the first render(), and calls start() last, once changed is
// connected.
constexpr int kBodyMaxWidth = 880;
constexpr int kTileHeight = 64;

// The text doubles as the accessible name, while `key` becomes the object name, which stays the
// same when the wording changes.
QPushButton* actionButton(Icon icon, const QString& text, const QString& key, const QString& variant,
                          QWidget* parent) {
    auto* button = new QPushButton(makeIcon(icon, theme::color(theme::Role::Accent), 18), text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    theme::setVariant(*button, variant);
    return button;
}

} // namespace

// Works out both lines of a tile once, so painting only reads finished strings. Tiles keep the
// order of `rows`, because the row number of a clicked tile is later handed to the controller as
// an index. The reset calls must enclose the whole change, and attached views lose their current
// item with it.
void ReferenceResultsModel::setRows(const std::vector<Json>& rows) {
    beginResetModel();
    m_tiles.clear();
    m_tiles.reserve(rows.size());
    for (const Json& row : rows) {
        const Json flat = referenceDraft(row);
        m_tiles.push_back({referenceTileTitle(flat), referenceTileSubtitle(flat)});
    }
    endResetModel();
}

// A valid parent means a tile, and tiles have no children in a flat list.
int ReferenceResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_tiles.size());
}

QVariant ReferenceResultsModel::data(const QModelIndex& index, int role) const {
    // An index beyond the present rows gets an empty value instead of reading past the tiles.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Tile& tile = m_tiles[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return tile.title;
    if (role == SubtitleRole)
        return tile.subtitle;
    return {};
}

ReferenceTileDelegate::ReferenceTileDelegate(bool staff, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_staff(staff) {}

// The height is the same for each row, which the list relies on when it is told that item sizes
// are uniform.
QSize ReferenceTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kTileHeight};
}

// Draws the complete tile without calling the base class, so any further state, such as a
// selection, would have to be drawn here too.
void ReferenceTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The view uses this painter for other items as well; the restore at the end undoes the pen,
    // brush, font and render hint set here.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Three pixels off the top and bottom leave a gap of six between neighbouring cards, and a
    // card 58 high in a row of 64.
    const QRect box = option.rect.adjusted(0, 3, 0, -3);
    const bool hover = option.state & QStyle::State_MouseOver;
    painter->setPen(theme::color(theme::Role::Line));
    painter->setBrush(theme::color(theme::Role::Surface, hover ? 0.95 : 0.7));
    painter->drawRoundedRect(box, theme::radius::field, theme::radius::field);
    const int pad = theme::spacing::lg;
    // The mark is a square of 20 pixels, centred in height and set in from the right edge by the
    // padding.
    const QRect mark(box.right() - pad - 20, box.center().y() - 10, 20, 20);
    paintIcon(*painter, m_staff ? Icon::EditOutlined : Icon::ChevronRight, mark,
              m_staff ? theme::color(theme::Role::Accent) : theme::color(theme::Role::MutedText));
    // The right side gives up the padding twice plus the 20 pixels of the mark, so even a long
    // title ends before it.
    const QRect text = box.adjusted(pad, 0, -(pad * 2 + 20), 0);
    const QString subtitle = index.data(ReferenceResultsModel::SubtitleRole).toString();
    const QFont titleFont = theme::uiFont(15, QFont::DemiBold);
    const QFont subFont = theme::uiFont(13);
    painter->setFont(titleFont);
    painter->setPen(theme::color(theme::Role::Text));
    // Cut to the width with an ellipsis, as the tile has room for one line of title.
    const QString title =
        QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, text.width());
    if (subtitle.isEmpty()) {
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, title);
    } else {
        // The title sits at the bottom of the upper half and the subtitle starts two pixels below
        // the middle. In a card 58 high, the title's area ends at 29 and the subtitle begins at
        // 31.
        painter->drawText(text.adjusted(0, 10, 0, -text.height() / 2), Qt::AlignBottom | Qt::AlignLeft,
                          title);
        painter->setFont(subFont);
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(text.adjusted(0, text.height() / 2 + 2, 0, 0), Qt::AlignTop | Qt::AlignLeft,
                          QFontMetrics(subFont).elidedText(subtitle, Qt::ElideRight, text.width()));
    }
    painter->restore();
}

// Builds the permanent widgets once and connects them to the controller. The editor and the
// details are not made here but by render(), when the state asks for them.
ReferenceCatalogBody::ReferenceCatalogBody(ProviderContainer& container, bool staff,
                                           std::function<void(const QString&)> push, UrlOpener opener,
                                           QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_staff(staff)
    , m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("referenceCatalogBody"));
    // Made ahead of the widgets because the connections below need it as their receiver. As a
    // child of the body it goes when the body does.
    m_controller =
        new ReferenceCatalogController(staff, container.read(referenceCatalogRepositoryProvider),
                                       referenceStaffCalls(container, this), adminClock(container), this);
    m_stack = new QStackedLayout(this);
    m_listPage = new QWidget(this);
    m_stack->addWidget(m_listPage);

    auto* centre = new QHBoxLayout(m_listPage);
    centre->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                               theme::spacing::lg);
    auto* columnHost = new QWidget(m_listPage);
    columnHost->setMaximumWidth(kBodyMaxWidth);
    // The column takes the full width until it reaches its maximum of 880, and then the two
    // spacers share the rest. With 1080 pixels to fill, each side gets 100.
    centre->addStretch(0);
    centre->addWidget(columnHost, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    column->addWidget(mutedNote(
        staff ? QStringLiteral("Identify a knife, review its factory specs, and save it for DADAV lookup. "
                               "Reference entries live outside your collection.")
              : QStringLiteral(
                    "Look up factory specs by brand, model, variant, MPN, or barcode. Free to browse; "
                    "no collection entry needed."),
        columnHost, QStringLiteral("referenceIntro")));

    // Members get none of these controls, so m_staffActions stays empty for them and the loop over
    // it in render() does nothing.
    if (staff) {
        auto* actions = new QWidget(columnHost);
        auto* flow = new FlowLayout(actions, theme::spacing::sm, theme::spacing::sm);
        auto* identify =
            actionButton(Icon::Image, QStringLiteral("Identify by photo \u00b7 1 credit"),
                         QStringLiteral("referenceIdentify"), QStringLiteral("outlined"), actions);
        auto* import = actionButton(Icon::Link, QStringLiteral("Import from URL \u00b7 2 credits"),
                                    QStringLiteral("referenceImport"), QStringLiteral("outlined"), actions);
        auto* manual = actionButton(Icon::EditOutlined, QStringLiteral("Enter reference manually"),
                                    QStringLiteral("referenceManual"), QStringLiteral("outlined"), actions);
        connect(identify, &QPushButton::clicked, m_controller, &ReferenceCatalogController::identify);
        connect(import, &QPushButton::clicked, m_controller, &ReferenceCatalogController::importFromUrl);
        connect(manual, &QPushButton::clicked, m_controller, &ReferenceCatalogController::enterManually);
        for (QPushButton* b : {identify, import, manual}) {
            flow->addWidget(b);
            // Kept so that render() can switch the three buttons off while the controller is busy.
            m_staffActions << b;
        }
        column->addWidget(actions);
        auto* lookup = new QPushButton(QStringLiteral("Open member catalog lookup"), columnHost);
        lookup->setObjectName(QStringLiteral("referenceMemberLookup"));
        lookup->setAccessibleName(lookup->text());
        theme::setVariant(*lookup, QStringLiteral("text"));
        // The lambda holds its own copy of the callback, which outlives this constructor's
        // parameter. With an empty callback the click does nothing.
        connect(lookup, &QPushButton::clicked, this, [push] {
            if (push)
                push(QStringLiteral("/vault/catalog"));
        });
        auto* lookupRow = new QHBoxLayout;
        lookupRow->addWidget(lookup);
        lookupRow->addStretch(1);
        column->addLayout(lookupRow);
    }

    auto* label = mutedNote(QStringLiteral("Search reference catalog"), columnHost);
    column->addWidget(label);
    m_search = new QLineEdit(columnHost);
    m_search->setObjectName(QStringLiteral("referenceSearch"));
    m_search->setAccessibleName(QStringLiteral("Search reference catalog"));
    m_search->setPlaceholderText(QStringLiteral("Brand, model, variant, MPN, or barcode"));
    // The field stops at the controller's own query limit, so a longer text cannot be typed or
    // pasted.
    m_search->setMaxLength(static_cast<int>(ReferenceCatalogController::kMaxQuery));
    m_search->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                        QLineEdit::LeadingPosition);
    label->setBuddy(m_search);
    // textEdited fires for the user's edits but not for setText, so the text that render() puts in
    // the field does not come back as a new query.
    connect(m_search, &QLineEdit::textEdited, m_controller, &ReferenceCatalogController::setQuery);
    connect(m_search, &QLineEdit::returnPressed, m_controller, &ReferenceCatalogController::submit);
    column->addWidget(m_search);

    m_progress = busyBar(columnHost, QStringLiteral("referenceSearching"), QStringLiteral("Searching"));
    m_progress->setFixedHeight(4);
    column->addWidget(m_progress);

    m_error = plainLabel(QString(), columnHost, QStringLiteral("referenceSearchError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Error).name()));
    column->addWidget(m_error);
    m_retry = new QPushButton(QStringLiteral("Retry search"), columnHost);
    m_retry->setObjectName(QStringLiteral("referenceRetry"));
    m_retry->setAccessibleName(m_retry->text());
    theme::setVariant(*m_retry, QStringLiteral("outlined"));
    connect(m_retry, &QPushButton::clicked, m_controller, &ReferenceCatalogController::search);
    auto* retryRow = new QHBoxLayout;
    retryRow->addWidget(m_retry);
    retryRow->addStretch(1);
    column->addLayout(retryRow);

    m_empty = mutedNote(QString(), columnHost, QStringLiteral("referenceEmpty"));
    column->addWidget(m_empty);
    m_recent = new SectionLabel(QStringLiteral("Recently updated references"), columnHost);
    m_recent->setObjectName(QStringLiteral("referenceRecent"));
    column->addWidget(m_recent);

    m_model = new ReferenceResultsModel(this);
    m_results = new QListView(columnHost);
    m_results->setObjectName(QStringLiteral("referenceResults"));
    m_results->setAccessibleName(QStringLiteral("References"));
    m_results->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is given as its parent as well.
    m_results->setItemDelegate(new ReferenceTileDelegate(staff, m_results));
    m_results->setUniformItemSizes(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setMouseTracking(true);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->viewport()->setAutoFillBackground(false);
    m_results->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The model's row number serves as the index into the controller's results, which works
    // because setRows keeps their order.
    const auto choose = [this](const QModelIndex& index) {
        m_search->clearFocus();
        m_controller->choose(static_cast<std::size_t>(index.row()));
    };
    connect(m_results, &QListView::clicked, this, choose);
    // Adds the keyboard to the mouse: Enter on the current row opens it too.
    connect(m_results, &QListView::activated, this, choose);
    column->addWidget(m_results, 1);

    m_detailHost = new QWidget(columnHost);
    auto* detailOuter = new QVBoxLayout(m_detailHost);
    detailOuter->setContentsMargins(0, 0, 0, 0);
    auto* back = actionButton(Icon::ArrowBack, QStringLiteral("Back to search results"),
                              QStringLiteral("referenceBackToResults"), QStringLiteral("text"), m_detailHost);
    // Clears the choice in the controller only; the switch back to the list comes from the
    // render() that follows its change.
    connect(back, &QPushButton::clicked, m_controller, &ReferenceCatalogController::clearSelection);
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(back);
    backRow->addStretch(1);
    detailOuter->addLayout(backRow);
    // Just the details scroll. The back button sits above this area and stays in reach however
    // long the entry is.
    auto* detailScroll = new QScrollArea(m_detailHost);
    detailScroll->setObjectName(QStringLiteral("referenceDetailsScroll"));
    detailScroll->setFrameShape(QFrame::NoFrame);
    detailScroll->setWidgetResizable(true);
    auto* detailPage = new QWidget(detailScroll);
    theme::setSeeThrough(*detailPage);
    m_detailColumn = new QVBoxLayout(detailPage);
    m_detailColumn->setContentsMargins(0, 0, 0, 0);
    // Takes up the spare height below the details, which render() inserts at position 0, above
    // this stretch.
    m_detailColumn->addStretch(1);
    detailScroll->setWidget(detailPage);
    detailScroll->viewport()->setAutoFillBackground(false);
    detailOuter->addWidget(detailScroll, 1);
    column->addWidget(m_detailHost, 1);
    // With neither results nor details shown, the space left stays below the last line instead of
    // opening gaps between the intro, the field and its note. Results or details, which stretch,
    // take it when they show.
    column->addStretch(0);

    connect(m_controller, &ReferenceCatalogController::changed, this, &ReferenceCatalogBody::render);
    // New widgets are visible by default, so this first pass hides those that the controller's
    // starting state does not call for.
    render();
    m_controller->start();
}

ReferenceCatalogBody::~ReferenceCatalogBody() = default;

// Brings the page in line with the controller's whole state and may be called at any change. An
// edit comes first, then a chosen entry, then the list; the first two return early and leave the
// parts beneath them as they were.
void ReferenceCatalogBody::render() {
    const ReferenceCatalogState& s = m_controller->state();
    if (s.editing) {
        // The counter tells one edit from the next. While it equals m_editorShown the same editor
        // stays, with what the user has typed, however often the state changes; a new number
        // replaces it.
        if (!m_editor || m_editorShown != s.editorCounter) {
            if (m_editor)
                m_editor->deleteLater();
            // The queued call has the controller as its context, so Qt drops it if the controller
            // is destroyed before the call runs.
            QPointer<ReferenceCatalogController> controller(m_controller);
            m_editor = new ReferenceEditor(m_container, *s.editing, s.editingId, [controller] {
                // Deferred: the editor that asks is deleted when the list comes back.
                QMetaObject::invokeMethod(
                    controller, [controller] { controller->editorClosed(); }, Qt::QueuedConnection);
            });
            m_editorShown = s.editorCounter;
            // No parent was passed to the editor; adding it to the stack makes it a child of the
            // body.
            m_stack->addWidget(m_editor);
        }
        m_stack->setCurrentWidget(m_editor);
        return;
    }
    // The edit has ended: the list page comes forward first, then the editor is given up. Clearing
    // the pointer makes the next edit build a new editor whatever its counter says.
    if (m_editor) {
        m_stack->setCurrentWidget(m_listPage);
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    // Set only on a difference, since setText moves the cursor to the end and would disturb
    // someone typing in the middle of the text.
    if (m_search->text() != s.query)
        m_search->setText(s.query);
    m_progress->setVisible(s.searching || s.busy);
    // The message and the retry button show and hide together, both by whether the state holds an
    // error.
    m_error->setText(s.error.value_or(QString()));
    m_error->setVisible(s.error.has_value());
    m_retry->setVisible(s.error.has_value());
    const std::optional<QString> empty = s.emptyText();
    m_empty->setText(empty.value_or(QString()));
    m_empty->setVisible(empty.has_value());
    m_recent->setVisible(s.showsRecent());
    // While work is running, neither another staff action nor another result can be started from
    // here. The search field is not locked.
    for (QPushButton* b : m_staffActions)
        b->setEnabled(!s.busy);
    m_results->setEnabled(!s.busy);
    if (s.selected) {
        m_results->hide();
        // The details are built anew at each pass with a choice, so they follow the present state
        // of the entry; the old widget is left for the event loop to delete.
        if (m_details)
            m_details->deleteLater();
        m_details = new ReferenceDetails(m_container, *s.selected, m_opener, m_detailColumn->parentWidget());
        m_detailColumn->insertWidget(0, m_details);
        m_detailHost->show();
        // The results are not refreshed behind the details. They are filled again by the first
        // pass without a choice.
        return;
    }
    // Cleared at once, although the widget itself lives until the event loop deletes it, so that a
    // later pass does not take it for the current one.
    if (m_details) {
        m_details->deleteLater();
        m_details = nullptr;
    }
    m_detailHost->hide();
    m_model->setRows(s.results);
    // An empty list is hidden, which leaves the space to the note above it.
    m_results->setVisible(!s.results.empty());
}

// Chooses the frame and leaves the content to ReferenceCatalogBody. The callbacks are kept as
// members because a body can be made more than once.
ReferenceCatalogScreen::ReferenceCatalogScreen(ProviderContainer& container, bool staff,
                                               std::function<void(const QString&)> push, UrlOpener opener,
                                               QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_staff(staff)
    , m_push(std::move(push))
    , m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("ReferenceCatalogScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString title = QStringLiteral("Reference catalog");
    if (staff) {
        // The admin page receives a function that makes the body under a parent of its choosing,
        // not a finished body. The account listener further down belongs to the member form and is
        // not set up on this path.
        column->addWidget(new AdminPage(
            container, title, [this](QWidget* p) { return makeBody(p); }, this));
        return;
    }
    column->addWidget(new FrostedAppBar(title, this));
    auto* host = new QWidget(this);
    auto* hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host, 1);
    // A change of account starts a fresh body.
    auto rebuild = [this, hostColumn, host] {
        // Deferred, so that a body whose own handler led to the change is not destroyed while that
        // handler is still running.
        if (m_body)
            m_body->deleteLater();
        auto* body = makeBody(host);
        hostColumn->addWidget(body);
    };
    // Both account ids are ignored, as the change itself is enough. The new body brings its own
    // controller, so the query, results, choice and any open editor of the previous account are
    // not carried over.
    container.listen(this, adminAccountIdProvider, [rebuild](const auto&, const auto&) { rebuild(); });
    rebuild();
}

// Passes copies of both callbacks, not moved ones, because the next rebuild needs them again.
// m_body then points at the newest body, the one the next rebuild removes.
QWidget* ReferenceCatalogScreen::makeBody(QWidget* parent) {
    m_body = new ReferenceCatalogBody(m_container, m_staff, m_push, m_opener, parent);
    return m_body;
}

} // namespace dadav
