// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/compare_items_screen.h"

#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/reports/ui/compare_table_model.h"
#include "features/vault/vault_providers.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds a page that compares several vault pieces in a table, and rebuilds it from provider
// state. A change to the vault list, display currency or rates leads to rebuild(), which picks one
// of four bodies: error, loading, empty or table. The table is two views on one model, a caption
// column and the piece columns, kept level by linked scroll bars and equal row hiding. The working
// ids and the differences-only flag live on the screen, so they outlast each rebuild, while the
// widgets do not. The model must be filled before the views are made, because row heights, hidden
// columns and head widgets are set on rows and columns that already exist.
const QString kCompareTitle = QStringLiteral("Compare");
constexpr int kComparePhotoWidth = 126;
constexpr int kComparePhotoHeight = 96;
// Sizes the close button and also places it from the head's right edge, so both uses must share
// this value.
constexpr int kCompareCloseSize = 24;

// One line of text cut with an ellipsis to the width it gets.
class CompareElidedLabel final : public QWidget {
public:
    // A plain QWidget has no size hint taken from its text, so a long model name cannot push the
    // head wider than its column. The height is fixed to one line of the given font, and the full
    // text stays available as the accessible name even when the painted text is cut.
    CompareElidedLabel(const QString& text, const QFont& font, theme::Role role, QWidget* parent)
        : QWidget(parent)
        , m_text(text)
        , m_role(role) {
        setFont(font);
        setAccessibleName(text);
        setMinimumWidth(0);
        setFixedHeight(QFontMetrics(font).height());
    }
    [[nodiscard]] const QString& text() const { return m_text; }

protected:
    // Elides again on every paint from the current width, so a column resize needs no extra
    // handling.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(theme::color(m_role));
        p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    theme::Role m_role;
};

// A piece's head: its photo, brand and model, with the close control in the top right corner.
class CompareHead final : public QWidget {
public:
    using QWidget::QWidget;
    // Null when the piece cannot be closed. The button is a child of the head but sits outside its
    // layout, so resizeEvent has to place it.
    QPointer<QToolButton> closeButton;

protected:
    // Keeps the button in the corner as the column width changes. With a head 213 wide, its left
    // edge lands at 213 - 24 - xs.
    void resizeEvent(QResizeEvent*) override {
        if (closeButton)
            closeButton->move(width() - kCompareCloseSize - theme::spacing::xs, theme::spacing::xs);
    }
};

// Makes a view with the settings that captions and cells share, since any difference in row height
// or scroll mode would put the two out of line. The model must already hold its rows: the head row
// is resized here, and a later model reset would return it to the default height.
QTableView* compareView(CompareTableModel* model, const QString& key, const QString& name, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(key);
    view->setAccessibleName(name);
    view->setModel(model);
    // A view does not take ownership of its delegate, so the delegate is parented to the view and
    // dies with it.
    view->setItemDelegate(new CompareCellDelegate(view));
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt bounds section sizes by this minimum, which otherwise comes from the style and could make
    // rows taller than kRowHeight.
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(CompareCellDelegate::kRowHeight);
    // Must follow setDefaultSectionSize, which resizes the existing visible sections and would
    // undo the taller head row.
    view->verticalHeader()->resizeSection(0, CompareCellDelegate::kHeadHeight);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setShowGrid(false);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    view->setFrameShape(QFrame::NoFrame);
    // Both views scroll by pixel, so a scroll bar value means the same offset in each and can be
    // copied across.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->viewport()->setAutoFillBackground(false);
    return view;
}

QLabel* compareText(const QString& text, const QFont& font, theme::Role role, const QString& key,
                    QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(role).name()));
    return label;
}

// Encodes an id for use inside a location. Separators are escaped too: "a,b" becomes "a%2Cb" and
// "a/b" becomes "a%2Fb", so an id can neither split the comma-joined list nor add a path segment.
QString compareEncodedId(const QString& id) {
    return QString::fromUtf8(QUrl::toPercentEncoding(id));
}

} // namespace

// The model and outer layout are created before the first rebuild() because it uses both. The
// haptics handle may be null, so its callers check it.
CompareItemsScreen::CompareItemsScreen(ProviderContainer& container, QStringList ids, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>()))
    , m_working(std::move(ids)) {
    setObjectName(QStringLiteral("compareItemsScreen"));
    m_model = new CompareTableModel(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Ignores the values it is handed; rebuild() reads all the providers itself, so one generic
    // handler serves three providers of different types.
    const auto follow = [this](const auto&, const auto&) { rebuild(); };
    m_container.listen(this, vaultListProvider, follow);
    m_container.listen(this, displayCurrencyProvider, follow);
    m_container.listen(this, currencyRatesProvider, follow);
    rebuild();
}

CompareItemsScreen::~CompareItemsScreen() = default;

// Replaces everything below the outer layout, app bar included. New views start at the top, so
// scroll position is not carried over, but m_working and m_differencesOnly are.
void CompareItemsScreen::rebuild() {
    auto* layout = replacePageContent(m_content, *m_layout, this);
    // Read after replacePageContent, so that new widgets are parented to the fresh content and not
    // to the one being replaced.
    QWidget* content = m_content;
    auto* bar = new FrostedAppBar(kCompareTitle, content);
    bar->setObjectName(QStringLiteral("compareAppBar"));
    connect(bar, &FrostedAppBar::backRequested, this, &CompareItemsScreen::leave);
    layout->addWidget(bar);

    const auto items = m_container.read(vaultListProvider);
    // Errors are tested before values, so a failed list shows the error panel and its retry,
    // whatever else the state holds.
    if (items.hasError()) {
        addErrorPanel(*layout, m_container,
                      {.error = items.error(),
                       .onRetry = [this] { m_container.invalidate(vaultListProvider); },
                       .message = QStringLiteral("Couldn't load your collection.")},
                      QStringLiteral("compareError"), content);
        return;
    }
    if (!items.hasValue()) {
        addCentredLoading(*layout, content, QStringLiteral("compareLoading"));
        return;
    }
    // Columns follow the order of m_working, not of the vault, and ids not in the vault are
    // skipped. Working ids a, b, c with a vault of c, a give the columns a, c. The skipped id
    // stays in m_working, so its piece appears if a later list contains it.
    std::vector<Knife> pieces;
    for (const QString& id : std::as_const(m_working)) {
        const auto& list = *items.valueOrNull();
        const auto it = std::find_if(list.begin(), list.end(), [&](const Knife& k) { return k.id == id; });
        if (it != list.end())
            pieces.push_back(*it);
    }
    // A comparison needs two found pieces. The model is emptied as well, so tableModel() does not
    // keep reporting the previous table and fitColumns() stops at its zero check.
    if (pieces.size() < 2) {
        m_pieces.clear();
        m_rows.clear();
        m_model->setTable({}, 0);
        showEmpty(content, layout);
        return;
    }
    // Amounts wait for neither the currency nor the rates: without them they are simply missing.
    const auto currency = m_container.read(displayCurrencyProvider);
    const auto rates = m_container.read(currencyRatesProvider);
    showTable(pieces, currency.hasValue() ? *currency.valueOrNull() : QStringLiteral("USD"),
              rates.hasValue() ? *rates.valueOrNull() : CurrencyRates{});
}

// Fills the page when fewer than two pieces were found, with a button that leads to the vault for
// picking.
void CompareItemsScreen::showEmpty(QWidget* content, QVBoxLayout* layout) {
    auto* empty = new QWidget(content);
    empty->setObjectName(QStringLiteral("compareEmpty"));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(theme::spacing::lg);
    column->addStretch(1);
    auto* text =
        compareText(QStringLiteral("Pick two or more pieces to put side by side."), theme::uiFont(15),
                    theme::Role::MutedText, QStringLiteral("compareEmptyText"), empty);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* pick = new QPushButton(QStringLiteral("Pick pieces"), empty);
    pick->setObjectName(QStringLiteral("comparePickPieces"));
    pick->setAccessibleName(QStringLiteral("Pick pieces"));
    pick->setCursor(Qt::PointingHandCursor);
    pick->setMinimumHeight(44);
    pick->setMinimumWidth(180);
    pick->setDefault(true);
    // Hands over the ids still being worked with, including any not found in the vault. Ids x and
    // y give "/vault?select=x,y".
    connect(pick, &QPushButton::clicked, this, [this] {
        QStringList encoded;
        for (const QString& id : std::as_const(m_working))
            encoded << compareEncodedId(id);
        go(QStringLiteral("/vault?select=") + encoded.join(u','), false);
    });
    column->addWidget(pick, 0, Qt::AlignCenter);
    column->addStretch(1);
    layout->addWidget(empty, 1);
}

// Expects rebuild() to have just made m_content with a QVBoxLayout and put the app bar in it.
// Fills the model first, then makes the views, then the heads, and ends by applying the filter and
// the column widths.
void CompareItemsScreen::showTable(const std::vector<Knife>& pieces, const QString& currency,
                                   const CurrencyRates& rates) {
    m_pieces = pieces;
    m_rows = compareRows(pieces, currency, rates);
    const int pieceCount = int(pieces.size());
    // Row 0 of the model is the head row and column 0 the captions, so spec row r sits at model
    // row r + 1 and piece i at column i + 1.
    m_model->setTable(m_rows, pieceCount);
    const auto identical =
        std::count_if(m_rows.begin(), m_rows.end(), [](const CompareRow& r) { return r.identical; });

    QWidget* content = m_content;
    auto* layout = static_cast<QVBoxLayout*>(content->layout());

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl,
                                   theme::spacing::md);
    // Three pieces with twelve rows, four of them the same, read "3 pieces · 12 spec rows · 4
    // identical"; the last part is left out at zero.
    QString summary = QString::number(pieceCount) + QStringLiteral(" pieces \u00B7 ") +
                      QString::number(m_rows.size()) + QStringLiteral(" spec rows");
    if (identical > 0)
        summary += QStringLiteral(" \u00B7 ") + QString::number(identical) + QStringLiteral(" identical");
    summaryRow->addWidget(compareText(summary, theme::monoFont(12), theme::Role::MutedText,
                                      QStringLiteral("compareSummary"), content),
                          1);
    // Cleared first, so a table without identical rows cannot pick up the previous table's button
    // in the tab order or in applyFilter().
    m_differences = nullptr;
    if (identical > 0) {
        // Created without text; applyFilter() sets its label and colour, since both depend on the
        // flag.
        auto* toggle = new QPushButton(content);
        toggle->setObjectName(QStringLiteral("compareDifferencesOnly"));
        toggle->setAccessibleName(QStringLiteral("Differences only"));
        toggle->setProperty("variant", QStringLiteral("text"));
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setFlat(true);
        connect(toggle, &QPushButton::clicked, this, &CompareItemsScreen::toggleDifferences);
        m_differences = toggle;
        summaryRow->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    layout->addLayout(summaryRow);

    auto* table = new QHBoxLayout;
    table->setContentsMargins(theme::spacing::lg, 0, theme::spacing::lg, 0);
    table->setSpacing(0);
    auto* captionColumn = new QVBoxLayout;
    captionColumn->setSpacing(0);
    auto* captions =
        compareView(m_model, QStringLiteral("compareCaptions"), QStringLiteral("Row captions"), content);
    captions->setFixedWidth(kCaptionWidth);
    captions->setColumnWidth(0, kCaptionWidth);
    // Hides the bars but leaves the scroll bar objects working, and the vertical one is what ties
    // this view to the cells.
    captions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    captions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The captions view keeps column 0 and hides the pieces; the cells view does the reverse.
    for (int c = 1; c <= pieceCount; ++c)
        captions->setColumnHidden(c, true);
    captionColumn->addWidget(captions, 1);
    // Keeps the captions as tall as the cells' viewport while the sideways scroll bar shows.
    auto* foot = new QWidget(content);
    foot->setFixedHeight(0);
    captionColumn->addWidget(foot);
    table->addLayout(captionColumn);
    m_captions = captions;
    m_captionFoot = foot;

    auto* cells =
        compareView(m_model, QStringLiteral("compareCells"), QStringLiteral("Compared pieces"), content);
    cells->setColumnHidden(0, true);
    // Arrow and page keys scroll the table.
    cells->setFocusPolicy(Qt::StrongFocus);
    cells->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cells->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Column widths depend on the viewport's width, so eventFilter() watches it for resizes.
    cells->viewport()->installEventFilter(this);
    table->addWidget(cells, 1);
    m_cells = cells;
    layout->addLayout(table, 1);

    // Linked both ways, so scrolling over either view moves the other. The pair does not loop,
    // because valueChanged is emitted only when the value really changes.
    connect(cells->verticalScrollBar(), &QScrollBar::valueChanged, captions->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(captions->verticalScrollBar(), &QScrollBar::valueChanged, cells->verticalScrollBar(),
            &QScrollBar::setValue);
    // The sideways bar can come or go when column widths change without a viewport width change,
    // and the caption foot has to follow.
    connect(cells->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CompareItemsScreen::fitColumns);

    QWidget* previous = m_differences;
    // Counts working ids, the same number removePiece() checks, so the button is offered just when
    // a removal would be accepted.
    const bool closable = m_working.size() > 2;
    for (int i = 0; i < pieceCount; ++i) {
        const Knife& piece = pieces[size_t(i)];
        auto* head = new CompareHead(cells);
        head->setObjectName(QStringLiteral("compareHead"));
        head->setProperty("itemId", piece.id);
        auto* column = new QVBoxLayout(head);
        column->setContentsMargins(theme::spacing::sm, theme::spacing::md, theme::spacing::sm,
                                   theme::spacing::sm);
        column->setSpacing(theme::spacing::xs);
        auto* photo = new QToolButton(head);
        photo->setObjectName(QStringLiteral("comparePhoto"));
        photo->setAccessibleName(QStringLiteral("Open ") + piece.title());
        photo->setToolTip(piece.title());
        photo->setCursor(Qt::PointingHandCursor);
        photo->setAutoRaise(true);
        photo->setFixedSize(kComparePhotoWidth, kComparePhotoHeight);
        photo->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: %2px; }")
                                 .arg(theme::color(theme::Role::Field).name())
                                 .arg(theme::radius::chip));
        if (piece.coverImageUrl && !piece.coverImageUrl->trimmed().isEmpty()) {
            OfflineImageOptions options;
            options.url = *piece.coverImageUrl;
            options.width = kComparePhotoWidth;
            options.height = kComparePhotoHeight;
            options.fit = BoxFit::Contain;
            options.errorBuilder = [] { return new QWidget; };
            auto* image = new OfflineImage(m_container, std::move(options), photo);
            image->setObjectName(QStringLiteral("compareCover"));
            // The image lies over the button as its child, so it must let the mouse through for
            // clicks to reach the button.
            image->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            photo->setIcon(makeIcon(Icon::Image, theme::color(theme::Role::MutedText), 36));
            photo->setIconSize(QSize(36, 36));
        }
        // Copied for the click handlers, which run long after the caller's vector of pieces is
        // gone.
        const QString id = piece.id;
        connect(photo, &QToolButton::clicked, this,
                [this, id] { go(QStringLiteral("/vault/") + compareEncodedId(id), true); });
        column->addWidget(photo, 0, Qt::AlignHCenter);
        auto* brand =
            new CompareElidedLabel(piece.brand.toUpper(), theme::monoFont(10), theme::Role::MutedText, head);
        brand->setObjectName(QStringLiteral("compareBrand"));
        column->addWidget(brand);
        auto* model =
            new CompareElidedLabel(piece.model, theme::uiFont(14, QFont::Bold), theme::Role::Text, head);
        model->setObjectName(QStringLiteral("compareModel"));
        column->addWidget(model);
        column->addStretch(1);
        // Chains keyboard focus as toggle, first photo, its close button, second photo and so on.
        // Without a toggle there is nothing to chain the first photo to.
        if (previous)
            setTabOrder(previous, photo);
        previous = photo;
        if (closable) {
            auto* close = new QToolButton(head);
            close->setObjectName(QStringLiteral("compareRemove"));
            close->setAccessibleName(QStringLiteral("Remove ") + piece.title());
            close->setToolTip(QStringLiteral("Remove from comparison"));
            close->setCursor(Qt::PointingHandCursor);
            close->setAutoRaise(true);
            close->setFixedSize(kCompareCloseSize, kCompareCloseSize);
            close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 16));
            close->setIconSize(QSize(16, 16));
            connect(close, &QToolButton::clicked, this, [this, id] { removePiece(id); });
            head->closeButton = close;
            setTabOrder(previous, close);
            previous = close;
        }
        // The view takes ownership of the head and sizes it to the cell. The close button is
        // already set by now, so the head can place it on its first resize.
        cells->setIndexWidget(m_model->index(0, i + 1), head);
    }
    // Brings a filter chosen before the rebuild back onto the new rows.
    applyFilter();
    fitColumns();
}

// Puts m_differencesOnly into effect on the toggle and on both views. It changes nothing else, so
// it can be called again at any time, with or without a toggle or views.
void CompareItemsScreen::applyFilter() {
    if (m_differences) {
        m_differences->setText(m_differencesOnly ? QStringLiteral("\u2713 Differences only")
                                                 : QStringLiteral("Differences only"));
        const theme::Role role = m_differencesOnly ? theme::Role::Accent : theme::Role::MutedText;
        m_differences->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                           "font-weight: 600; padding: 4px 8px; }")
                .arg(theme::color(role).name()));
    }
    // The same rows are hidden in both views, or captions would stand beside the wrong values. The
    // shift by one skips the head row, which stays visible.
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const bool hidden = m_differencesOnly && m_rows[r].identical;
        if (m_captions)
            m_captions->setRowHidden(int(r) + 1, hidden);
        if (m_cells)
            m_cells->setRowHidden(int(r) + 1, hidden);
    }
}

// Hides or shows rows in place with no rebuild, so the heads and their images are kept.
void CompareItemsScreen::toggleDifferences() {
    if (m_haptics)
        m_haptics->selectionClick();
    m_differencesOnly = !m_differencesOnly;
    applyFilter();
}

// Drops every occurrence of the id. With two ids left it does nothing, not even the haptic click.
void CompareItemsScreen::removePiece(const QString& id) {
    if (m_working.size() <= 2)
        return;
    if (m_haptics)
        m_haptics->selectionClick();
    m_working.removeAll(id);
    // Deferred: the close control that called this belongs to the table being replaced.
    QMetaObject::invokeMethod(this, &CompareItemsScreen::rebuild, Qt::QueuedConnection);
}

// Shares the viewport equally among the pieces, down to kMinColumnWidth. Called after a build, on
// viewport resizes and when the sideways range changes.
void CompareItemsScreen::fitColumns() {
    if (!m_cells)
        return;
    const int pieces = m_model->pieceCount();
    // Guards the division below.
    if (pieces == 0)
        return;
    // At 640 pixels three pieces get 213 each. Five would get 128, so they are raised to 150, and
    // the total of 750 makes the table scroll sideways.
    const int width = std::max(kMinColumnWidth, m_cells->viewport()->width() / pieces);
    for (int c = 1; c <= pieces; ++c) {
        // Setting a width can change the scroll range and so call this method again; skipping
        // equal values lets that settle.
        if (m_cells->columnWidth(c) != width)
            m_cells->setColumnWidth(c, width);
    }
    if (m_captionFoot) {
        const QScrollBar* sideways = m_cells->horizontalScrollBar();
        // A maximum above zero means the columns overflow and the bar takes height from the cells.
        // The foot takes the same height from the captions, so both views reach the same last
        // scroll position.
        const int foot = sideways->maximum() > 0 ? sideways->sizeHint().height() : 0;
        if (m_captionFoot->height() != foot)
            m_captionFoot->setFixedHeight(foot);
    }
}

// Compares with the current viewport, so a resize of a table already replaced is ignored. The
// event is passed on, as the view still needs it.
bool CompareItemsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (m_cells && watched == m_cells->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

// Does nothing when no router is provided.
void CompareItemsScreen::leave() {
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->popOrGo(QStringLiteral("/vault"));
}

// Used with push for opening a single piece and without it for the vault picker. Expects a
// location whose ids are already encoded, and does nothing without a router.
void CompareItemsScreen::go(const QString& location, bool push) {
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    if (!router)
        return;
    if (push)
        (void)router->push(location);
    else
        router->go(location);
}

} // namespace dadav
