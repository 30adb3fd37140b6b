// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/vault_screen.h"

#include "core/async/detached.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/platform/push_offer.h"
#include "core/router/feature_routes.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/collection_screen/table/ui/collection_table.h"
#include "features/collection_screen/ui/background_valuing_banner.h"
#include "features/collection_screen/ui/knife_card.h"
#include "features/collection_screen/ui/knife_grid_model.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/ui/label_filter_chip.h"
#include "features/collection_screen/ui/vault_sheets.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/ui/daily_carry_sheets.h"
#include "features/daily_carry/ui/todays_carry_card.h"
#include "features/item_pages/knife_detail.h"
#include "features/profile/portfolio_visibility.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/widgets/ui/knife_labels.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/category_icon.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/hero_card.h"
#include "shared/icons.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "util/format.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the member's collection as cards or as a spreadsheet, with search, filters, sub-vaults and
// a compare mode. The controls call VaultScreenController, whose changed signal runs renderState,
// and that writes the controller's state and derived view back into the widgets. The header inside
// the grid is made later than the rest, so code that touches its widgets runs only once m_header
// is set. Chips and table are kept between renders where possible. Floating parts lie outside the
// layouts and are placed by hand after each render and resize.
const QString kLoadFailed = QStringLiteral("Couldn't load your collection.");
const QString kNoMatches = QStringLiteral("No pieces match your filters.");
const QString kOfferTitle = QStringLiteral("Stay in the loop?");
const QString kOfferText = QStringLiteral("Get a heads-up for friend requests, messages, trade replies, and "
                                          "maintenance reminders. You can change this anytime in Settings.");
const QColor kAmber(0xFF, 0xAB, 0x00);
const QColor kMuted(0x8A, 0x90, 0x9C);
// Room for the table's bottom scrollbar: 16 points free, the bar 12 high in it.
constexpr int kScrollbarRoom = 16;
constexpr int kScrollbarHeight = 12;
// The sideways strips of chips: a chip's height and room for its focus ring.
constexpr int kChipStripHeight = 34;

// The tooltip doubles as the accessible name, since the button itself shows only an icon or a
// symbol.
QToolButton* iconButton(const QString& key, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    button->setFont(theme::uiFont(18));
    return button;
}

// The controls Tab reaches in a widget another feature placed: the widget itself, or its own
// controls in the order they were made.
QList<QWidget*> tabStops(QWidget& placed) {
    // A widget that takes Tab itself is the only stop, even if it has children. The mask also
    // accepts StrongFocus and WheelFocus, which contain the TabFocus bit.
    if (placed.focusPolicy() & Qt::TabFocus)
        return {&placed};
    QList<QWidget*> stops;
    for (QWidget* child : placed.findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus)
            stops << child;
    }
    return stops;
}

QLabel* monoLabel(const QString& text, qreal size, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::monoFont(size, weight, true));
    return label;
}

// Labels draw with WindowText and buttons with ButtonText; setting both lets one helper serve the
// status line and the tool buttons.
void setColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
}

// Empties a row of chips before it is filled again. Deleting a layout item frees a stretch but not
// the widget it held, so widgets are dealt with first.
void clearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        // Later: the widget may be the chip whose click runs this; gone from lookups at once.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
}

// The magnifier in front of the search field.
QScrollArea* stateScroll(QWidget* child, QWidget* parent) {
    // Makes a page that can be scrolled, and so pulled, around a plain widget. The child is
    // resized with the viewport, which keeps centred content centred.
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(child);
    area->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the child's background filling on; with both fills off
    // the body behind shows through.
    child->setAutoFillBackground(false);
    return area;
}

} // namespace

// The order of building follows use: the thumbnails before the model that takes them, the body
// before its pages and floating buttons, and the first renderState after all of these, since it
// touches each of them.
VaultScreen::VaultScreen(ProviderContainer& container, const std::optional<QString>& select,
                         VaultScreenOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("vaultScreen"));
    // Filled in before the thumbnails are made. renderTable passes the same function on, so cards
    // and spreadsheet fetch their covers alike.
    if (!m_options.coverFetch) {
        m_options.coverFetch = [&container](QString url) {
            return vaultCoverBytes(container, std::move(url));
        };
    }
    // Thumbnails are sized in device pixels: at a ratio of 2 both sides are twice the tile's, so
    // covers stay sharp on a dense screen.
    const qreal ratio = devicePixelRatioF();
    m_thumbnails = new KnifeThumbnails(
        m_options.coverFetch,
        QSize(int(KnifeGridView::kMaxTileWidth * ratio), int(KnifeGridView::kTileHeight * ratio)), this);
    m_model = new KnifeGridModel(*m_thumbnails, this);
    m_controller = new VaultScreenController(container, select, this, m_options.clock, m_options.pushOffer);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildAppBar(*outer);

    m_body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *m_body);
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(m_body);
    bodyLayout->addWidget(m_pages);
    outer->addWidget(m_body, 1);

    // Loading and failure keep a scrollable body, so that a pull refreshes them too.
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("vaultLoading"));
    progress->setAccessibleName(QStringLiteral("Loading your collection"));
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
    QScrollArea* loadingPage = stateScroll(loading, m_pages);
    new PullToRefresh(*loadingPage, [this] { return refresh(); });
    // renderState picks the pages by index: loading is 0, failure 1 and the grid 2, so they must
    // be added in this order.
    m_pages->addWidget(loadingPage);

    auto* failure = new QWidget;
    // Left empty on purpose: renderState adds the ErrorState to this layout when a load fails.
    new QVBoxLayout(failure);
    m_errorPage = stateScroll(failure, m_pages);
    new PullToRefresh(*m_errorPage, [this] { return refresh(); });
    m_pages->addWidget(m_errorPage);

    m_grid = new KnifeGridView(m_pages);
    m_grid->setObjectName(QStringLiteral("vaultGrid"));
    m_grid->setAccessibleName(QStringLiteral("Your collection"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new KnifeCardDelegate(m_grid));
    connect(m_grid, &KnifeGridView::cardActivated, this, &VaultScreen::cardActivated);
    new PullToRefresh(*m_grid, [this] { return refresh(); });
    m_pages->addWidget(m_grid);

    // A child of the body and not of the grid, so it stays at the bottom edge while the grid
    // scrolls. renderTable hands it to the table as its sideways controller, and placeFloating
    // positions it.
    m_horizontal = new QScrollBar(Qt::Horizontal, m_body);
    m_horizontal->setObjectName(QStringLiteral("vaultHorizontalScrollbar"));
    m_horizontal->setAccessibleName(QStringLiteral("Scroll the spreadsheet sideways"));
    // Thumb and track always show: the member drags the table sideways with it.
    m_horizontal->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { background: #1E222D; height: 12px; border-radius: 6px; margin: 0 24px; }"
        "QScrollBar::handle:horizontal { background: #8A909C; border-radius: 6px; min-width: 48px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"));
    // Shown by renderState once the spreadsheet has data.
    m_horizontal->hide();

    // Floating buttons: price check and Add outside selection mode, compare inside it.
    m_fabColumn = new QWidget(m_body);
    auto* fabs = new QVBoxLayout(m_fabColumn);
    fabs->setContentsMargins(0, 0, 0, 0);
    fabs->setSpacing(theme::spacing::md);
    // Buttons contributed by other features stand above Add, in the order the slot gives them.
    for (QWidget* floating : fill(slot_names::vaultFloatingButton, m_fabColumn))
        fabs->addWidget(floating, 0, Qt::AlignRight);
    auto* add = new QPushButton(QStringLiteral("+  Add"), m_fabColumn);
    add->setObjectName(QStringLiteral("vaultAddFab"));
    add->setAccessibleName(QStringLiteral("Add"));
    theme::setVariant(*add, QStringLiteral("fab"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] {
        (void)showAddSheet(this, m_container, [self = QPointer<VaultScreen>(this)](const QString& route) {
            // The sheet keeps this callback and may answer after the screen has been destroyed.
            if (self)
                self->go(route);
        });
    });
    fabs->addWidget(add, 0, Qt::AlignRight);
    // Kept outside m_fabColumn because that column is hidden during selection, just when this
    // button is needed.
    m_compareFab = new QPushButton(m_body);
    m_compareFab->setObjectName(QStringLiteral("vaultCompareFab"));
    theme::setVariant(*m_compareFab, QStringLiteral("fab"));
    m_compareFab->setCursor(Qt::PointingHandCursor);
    connect(m_compareFab, &QPushButton::clicked, this, [this] {
        selectionClick();
        go(m_controller->launchCompare());
    });

    // Connected after the widgets exist, because renderState writes to them without checking,
    // except for the header.
    connect(m_controller, &VaultScreenController::changed, this, &VaultScreen::renderState);
    // Whether the portfolio value may show is not part of the controller's state, so it needs a
    // listener of its own.
    m_container.listen(this, showPortfolioValueProvider, [this](const auto&, bool) { renderState(); });
    // The header scrolls with the cards, so a window's first frame, which shows the list loading,
    // does without it: it is made on the turn after that frame (renderState). The notifications'
    // offer waits for that turn too: the push service it asks reads the inbox's counts for the badge.
    if (!m_container.read(firstFrameDrawnProvider))
        m_container.listen(this, firstFrameDrawnProvider, [this](const auto&, bool) { renderState(); });
    // Fills the screen from the state the controller already has, without waiting for its first
    // change.
    renderState();
    m_grid->setFocus();
    afterFirstFrame(m_container, this, [this] { (void)offerNotifications(); });
}

VaultScreen::~VaultScreen() = default;

// Builds two rows: the bar with its title and actions, and below it a strip with the side switch
// and Compare. renderState later swaps Cancel and Compare as selection mode begins and ends.
void VaultScreen::buildAppBar(QVBoxLayout& outer) {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("vaultAppBar"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_cancelSelection = iconButton(QStringLiteral("vaultCancelSelection"), QStringLiteral("Cancel"), column);
    m_cancelSelection->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 22));
    connect(m_cancelSelection, &QToolButton::clicked, this, [this] {
        selectionClick();
        m_controller->cancelSelection();
    });

    // Collected in display order and kept in m_appBarActions, from which orderTabs takes the
    // keyboard order.
    QList<QWidget*> actions;
    for (const auto& [key, text, route] :
         {std::tuple{QStringLiteral("vaultInsuranceSchedule"), QStringLiteral("Insurance schedule"),
                     QStringLiteral("/vault/insurance-schedule")},
          std::tuple{QStringLiteral("vaultSteelMatrix"), QStringLiteral("Steel Matrix"),
                     QStringLiteral("/vault/matrix")}}) {
        auto* button = new QPushButton(text, column);
        button->setObjectName(key);
        theme::setVariant(*button, QStringLiteral("text"));
        button->setCursor(Qt::PointingHandCursor);
        // The route is captured by value, since the tuples it comes from are gone after the loop.
        connect(button, &QPushButton::clicked, this, [this, route] { push(route); });
        actions << button;
    }
    auto* tools = new QToolButton(column);
    tools->setObjectName(QStringLiteral("vaultToolsMenu"));
    tools->setText(QStringLiteral("\U0001F6E0  Collection Tools"));
    tools->setToolTip(QStringLiteral("Collection Tools"));
    tools->setAccessibleName(QStringLiteral("Collection Tools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A press opens the menu directly; the button has no action of its own.
    tools->setPopupMode(QToolButton::InstantPopup);
    tools->setCursor(Qt::PointingHandCursor);
    m_toolsMenu = new QMenu(tools);
    m_toolsMenu->setObjectName(QStringLiteral("vaultToolsEntries"));
    // Runs each time the menu is about to open, so the menu needs no part in renderState.
    connect(m_toolsMenu, &QMenu::aboutToShow, this, &VaultScreen::rebuildToolsMenu);
    tools->setMenu(m_toolsMenu);
    actions << tools;
    actions << fill(slot_names::vaultAppBarAction, column);

    m_appBarActions = actions;
    m_appBar = new FrostedAppBar(QStringLiteral("The Vault"),
                                 FrostedAppBar::Options{.actions = actions,
                                                        .automaticallyImplyLeading = false,
                                                        .leading = m_cancelSelection},
                                 column);
    layout->addWidget(m_appBar);

    auto* strip = new QWidget(column);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(theme::spacing::xxl, theme::spacing::xs, theme::spacing::xxl,
                                 theme::spacing::sm);
    // Kept so that orderTabs can reach the contributed widgets later.
    m_sideSwitch = fill(slot_names::vaultSideSwitch, strip);
    for (QWidget* side : m_sideSwitch)
        stripRow->addWidget(side);
    stripRow->addStretch(1);
    m_compareAction = new QPushButton(QStringLiteral("\u21C4  Compare"), strip);
    m_compareAction->setObjectName(QStringLiteral("vaultCompareAction"));
    m_compareAction->setAccessibleName(QStringLiteral("Compare"));
    theme::setVariant(*m_compareAction, QStringLiteral("text"));
    m_compareAction->setCursor(Qt::PointingHandCursor);
    connect(m_compareAction, &QPushButton::clicked, this, [this] {
        selectionClick();
        m_controller->enterSelection();
    });
    QSizePolicy keep = m_compareAction->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the strip keeps its height in selection mode
    m_compareAction->setSizePolicy(keep);
    stripRow->addWidget(m_compareAction);
    layout->addWidget(strip);
    outer.addWidget(column);
}

void VaultScreen::makeHeader() {
    // Made in the grid's viewport, where it stays: a finished tree that moves is restyled whole.
    m_header = buildHeader(m_grid->viewport());
    // From here on renderTable can use the grid's header as the table's parent.
    m_grid->setHeader(m_header);
}

// Builds the widgets that renderHeader fills. Texts, chips and the table are left out here, so
// renderHeader has to follow before the header is worth showing.
QWidget* VaultScreen::buildHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("vaultHeader"));
    auto* column = new QVBoxLayout(header);
    // Compact enough that a 720-point window shows the first row of cards without scrolling.
    column->setContentsMargins(KnifeGridView::kSideMargin, theme::spacing::sm, KnifeGridView::kSideMargin,
                               theme::spacing::sm);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(new BackgroundValuingBanner(m_container, header, m_options.clock));
    for (QWidget* banner : fill(slot_names::vaultHeaderBanner, header))
        column->addWidget(banner);

    // Portfolio bar.
    auto* hero = new HeroCard(theme::color(theme::Role::Accent), theme::spacing::lg, header);
    hero->setObjectName(QStringLiteral("vaultPortfolio"));
    m_portfolio = hero;
    auto* heroBody = new QWidget(hero);
    auto* heroColumn = new QVBoxLayout(heroBody);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(theme::spacing::sm);
    auto* heroTop = new QHBoxLayout;
    heroTop->addWidget(
        new SectionLabel(QStringLiteral("Portfolio value"), theme::color(theme::Role::Accent), heroBody));
    heroTop->addStretch(1);
    m_portfolioPill = monoLabel(QString(), 12, QFont::Bold, heroBody);
    m_portfolioPill->setObjectName(QStringLiteral("vaultPortfolioPill"));
    heroTop->addWidget(m_portfolioPill);
    heroColumn->addLayout(heroTop);
    // The value and, beside it rather than below, the three figures: one line less of header, so
    // that a short window still shows the first cards.
    auto* figures = new QHBoxLayout;
    // The value has a stretch of 2 and each of the three figures 1, so the value gets two fifths
    // of the width shared out by stretch.
    figures->setSpacing(theme::spacing::lg);
    m_portfolioValue = monoLabel(QString(), 32, QFont::Bold, heroBody);
    m_portfolioValue->setObjectName(QStringLiteral("vaultPortfolioValue"));
    figures->addWidget(m_portfolioValue, 2, Qt::AlignBottom);
    // Makes one caption with its number and returns the box to place and the label to fill later.
    // The stretch on top pushes both down, in line with the value, which is aligned to the bottom.
    const auto figure = [&](const QString& caption, const QString& key) {
        auto* box = new QVBoxLayout;
        box->setSpacing(theme::spacing::xxs);
        box->addStretch(1);
        auto* label = new SectionLabel(caption, heroBody);
        box->addWidget(label);
        QLabel* value = monoLabel(QString(), 16, QFont::Bold, heroBody);
        value->setObjectName(key);
        box->addWidget(value);
        return std::pair{box, value};
    };
    // A line one point wide, drawn by nothing but its background: without autoFillBackground the
    // palette's colour would not be painted.
    const auto addRule = [&] {
        auto* rule = new QWidget(heroBody);
        rule->setFixedWidth(1);
        rule->setAutoFillBackground(true);
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, theme::color(theme::Role::Line));
        rule->setPalette(palette);
        figures->addWidget(rule);
    };
    auto [piecesBox, pieces] = figure(QStringLiteral("PIECES"), QStringLiteral("vaultPortfolioPieces"));
    auto [investedBox, invested] =
        figure(QStringLiteral("INVESTED"), QStringLiteral("vaultPortfolioInvested"));
    auto [favoritesBox, favorites] =
        figure(QStringLiteral("FAVORITES"), QStringLiteral("vaultPortfolioFavorites"));
    // Structured bindings always declare new names, so the labels are copied into the members that
    // renderPortfolio writes to.
    m_pieces = pieces;
    m_invested = invested;
    m_favorites = favorites;
    addRule();
    figures->addLayout(piecesBox, 1);
    addRule();
    figures->addLayout(investedBox, 1);
    addRule();
    figures->addLayout(favoritesBox, 1);
    heroColumn->addLayout(figures);
    hero->setChild(heroBody);
    column->addWidget(hero);

    // Shares the thumbnails with the cards, so both draw on the same loader.
    m_carry = new TodaysCarryCard(m_container, *m_thumbnails, header);
    column->addWidget(m_carry);

    // The view switch.
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(0);
    m_viewCards = new QPushButton(QStringLiteral("\u25A6  Cards"), header);
    m_viewCards->setObjectName(QStringLiteral("vaultViewCards"));
    m_viewCards->setAccessibleName(QStringLiteral("Cards"));
    m_viewTable = new QPushButton(QStringLiteral("\u25A4  Spreadsheet"), header);
    m_viewTable->setObjectName(QStringLiteral("vaultViewSpreadsheet"));
    m_viewTable->setAccessibleName(QStringLiteral("Spreadsheet"));
    // The two segments hold no state of their own: renderHeader checks the right one from the
    // controller's tableView and disables both while a row is edited.
    for (QPushButton* segment : {m_viewCards, m_viewTable}) {
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setCursor(Qt::PointingHandCursor);
        theme::setVariant(*segment, QStringLiteral("chip"));
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        switchRow->addWidget(segment);
    }
    switchRow->addSpacing(theme::spacing::md);
    connect(m_viewCards, &QPushButton::clicked, this, [this] { m_controller->setTableView(false); });
    connect(m_viewTable, &QPushButton::clicked, this, [this] { m_controller->setTableView(true); });
    m_editingNote = new QLabel(kTableEditingNote, header);
    m_editingNote->setObjectName(QStringLiteral("vaultEditingNote"));
    m_editingNote->setWordWrap(true);
    theme::setVariant(*m_editingNote, QStringLiteral("muted"));
    switchRow->addWidget(m_editingNote, 1);

    // The sub-vault bar follows the switch on its row, so that the first cards show in a short
    // window; it scrolls sideways on its own.
    auto* subVaults = new QScrollArea(header);
    subVaults->setFrameShape(QFrame::NoFrame);
    subVaults->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    subVaults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    subVaults->setWidgetResizable(true);
    subVaults->setFixedHeight(kChipStripHeight);
    // The strip itself is no stop for Tab; orderTabs adds the chips inside it one by one.
    subVaults->setFocusPolicy(Qt::NoFocus);
    auto* subVaultStrip = new QWidget(subVaults);
    // Stays empty here; renderSubVaults fills and refills it.
    m_subVaultRow = new QHBoxLayout(subVaultStrip);
    m_subVaultRow->setContentsMargins(0, 0, 0, 0);
    m_subVaultRow->setSpacing(theme::spacing::sm);
    subVaults->setWidget(subVaultStrip);
    subVaults->viewport()->setAutoFillBackground(false);
    subVaultStrip->setAutoFillBackground(false);
    switchRow->addWidget(subVaults, 2);
    column->addLayout(switchRow);

    column->addWidget(buildControls(header));

    // Holds the spreadsheet while table view is on and is empty otherwise. The table sits in the
    // header, so the grid scrolls it up and down.
    m_tableSlot = new QVBoxLayout;
    m_tableSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_tableSlot);
    m_empty = new QLabel(kNoMatches, header);
    m_empty->setObjectName(QStringLiteral("vaultEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(160);
    theme::setVariant(*m_empty, QStringLiteral("muted"));
    column->addWidget(m_empty);
    return header;
}

// Builds search, filters and sort in one row, categories with the labels button and status line in
// a second, and the active labels below. The handlers only tell the controller; how the controls
// look is set in renderHeader.
QWidget* VaultScreen::buildControls(QWidget* parent) {
    auto* controls = new QWidget(parent);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);

    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::xs);
    m_search = new QLineEdit(controls);
    m_search->setObjectName(QStringLiteral("vaultSearch"));
    m_search->setAccessibleName(QStringLiteral("Search your collection"));
    m_search->setPlaceholderText(QStringLiteral("Search your collection\u2026"));
    m_search->addAction(vaultSearchIcon(), QLineEdit::LeadingPosition);
    // As tall as the icon buttons beside it, not a form's field.
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 9px 15px; } QLineEdit:focus { padding: 8px 14px; }"));
    // Fires for typed text and for setText alike. renderHeader sets the text only where it differs
    // from the query, which keeps the two from calling each other in circles.
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_controller->setQuery(text); });
    row->addWidget(m_search, 1);
    m_searchClear = iconButton(QStringLiteral("vaultSearchClear"), QStringLiteral("Clear search"), controls);
    m_searchClear->setIcon(makeIcon(Icon::Close, kMuted, 18));
    connect(m_searchClear, &QToolButton::clicked, this, [this] {
        selectionClick();
        // If the field held text, this alone already sends an empty query through textChanged;
        // clearSearch then follows on the controller itself.
        m_search->clear();
        m_controller->clearSearch();
    });
    row->addWidget(m_searchClear);
    m_favoritesOnly =
        iconButton(QStringLiteral("vaultFavoritesOnly"), QStringLiteral("Favorites only"), controls);
    m_favoritesOnly->setCheckable(true);
    // `toggled`, so that assistive technology's toggle filters as a click does.
    connect(m_favoritesOnly, &QToolButton::toggled, this, [this](bool on) {
        // Tells a click from a render. A click turns the button on while the state is still off,
        // so they differ and the filter toggles; when renderHeader then checks the button the
        // state is on already, and nothing happens.
        if (on == m_controller->state().favoritesOnly)
            return; // the render setting the state
        selectionClick();
        m_controller->toggleFavoritesOnly();
    });
    row->addWidget(m_favoritesOnly);
    m_labelFilter =
        iconButton(QStringLiteral("vaultLabelFilter"), QStringLiteral("Filter by label"), controls);
    m_labelFilter->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Loosens the fixed width of 40 set by iconButton, so that the number of active labels fits
    // beside the symbol.
    m_labelFilter->setMinimumWidth(40);
    m_labelFilter->setMaximumWidth(72);
    connect(m_labelFilter, &QToolButton::clicked, this, [this] {
        selectionClick();
        // The labels and their counts are read at the click, so the sheet opens with the present
        // ones.
        openLabelFilter(this, *m_controller, m_controller->view().labelUniverse, m_controller->labelCounts());
    });
    row->addWidget(m_labelFilter);
    m_sort = iconButton(QStringLiteral("vaultSort"), QStringLiteral("Sort"), controls);
    m_sort->setText(QStringLiteral("\u21C5"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    // The sort icon is the whole mark: no menu arrow squeezed beside it.
    m_sort->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_sortMenu = new QMenu(m_sort);
    m_sortMenu->setObjectName(QStringLiteral("vaultSortMenu"));
    // An action group is exclusive by default, so checking one sort unchecks the one before.
    auto* group = new QActionGroup(m_sortMenu);
    for (const VaultSort sort : kVaultSorts) {
        QAction* action = m_sortMenu->addAction(vaultSortLabel(sort));
        action->setObjectName(QStringLiteral("vaultSort-") + vaultSortName(sort));
        action->setCheckable(true);
        // renderHeader compares this number with the state's sort to find the action to check.
        action->setData(int(sort));
        group->addAction(action);
        // `triggered` comes from the member's choice and not from setChecked, so a render that
        // checks an action does not set the sort again.
        connect(action, &QAction::triggered, this, [this, sort] {
            selectionClick();
            m_controller->setSort(sort);
        });
    }
    m_sort->setMenu(m_sortMenu);
    row->addWidget(m_sort);
    column->addLayout(row);

    m_categoryStrip = new QScrollArea(controls);
    m_categoryStrip->setObjectName(QStringLiteral("vaultCategories"));
    m_categoryStrip->setFrameShape(QFrame::NoFrame);
    m_categoryStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryStrip->setWidgetResizable(true);
    m_categoryStrip->setFixedHeight(kChipStripHeight);
    m_categoryStrip->setFocusPolicy(Qt::NoFocus);
    auto* categories = new QWidget(m_categoryStrip);
    auto* categoryRow = new QHBoxLayout(categories);
    categoryRow->setContentsMargins(0, 0, 0, 0);
    categoryRow->setSpacing(theme::spacing::sm);
    // The strip's widget and layout are looked up again through m_categoryStrip by
    // renderCategories and orderTabs, so this layout must stay a QHBoxLayout.
    m_categoryStrip->setWidget(categories);
    m_categoryStrip->viewport()->setAutoFillBackground(false);
    categories->setAutoFillBackground(false);
    // The category strip, the labels button and the status line share a row; the active-label chips
    // follow below it.
    auto* stripRow = new QHBoxLayout;
    stripRow->setSpacing(theme::spacing::md);
    stripRow->addWidget(m_categoryStrip, 1);
    column->addLayout(stripRow);

    m_labelsToggle = new QPushButton(controls);
    m_labelsToggle->setObjectName(QStringLiteral("vaultLabelsToggle"));
    theme::setVariant(*m_labelsToggle, QStringLiteral("text"));
    m_labelsToggle->setCursor(Qt::PointingHandCursor);
    connect(m_labelsToggle, &QPushButton::clicked, this, [this] {
        selectionClick();
        m_controller->toggleLabelsCollapsed();
    });
    stripRow->addWidget(m_labelsToggle);
    m_statusLine = monoLabel(QString(), 12, QFont::Normal, controls);
    m_statusLine->setObjectName(QStringLiteral("vaultStatusLine"));
    m_statusLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setColour(*m_statusLine, kMuted);
    stripRow->addWidget(m_statusLine);
    // Its row is filled by renderLabels, which also hides it while there are no active labels or
    // they are collapsed.
    m_labelChips = new QWidget(controls);
    auto* chips = new QHBoxLayout(m_labelChips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(theme::spacing::sm);
    column->addWidget(m_labelChips);
    return controls;
}

// Writes the controller's whole state into the widgets and can run at any time after construction.
// The steps depend on each other: the header is made before the pages switch, visibility is
// settled before placeFloating measures, and orderTabs comes last because the chips may have been
// replaced.
void VaultScreen::renderState() {
    const VaultScreenState& state = m_controller->state();
    const VaultScreenView& view = m_controller->view();
    // A selection that exists but is empty still means selection mode: the member has started
    // comparing and picked nothing yet.
    const bool selecting = state.selection.has_value();
    // Before the cards show, so that they show with their header.
    if (!m_header && (view.phase == VaultListPhase::Data || m_container.read(firstFrameDrawnProvider)))
        makeHeader();

    m_appBar->setTitle(view.title);
    m_cancelSelection->setVisible(selecting);
    m_compareAction->setVisible(!selecting);

    // Body: loading, failure or the list.
    if (view.phase == VaultListPhase::Loading) {
        m_pages->setCurrentIndex(0);
    } else if (view.phase == VaultListPhase::Error) {
        // Made only when there is none, so further renders during a failure keep the same widget
        // and its Retry button.
        if (!m_error) {
            QWidget* page = m_errorPage->widget();
            m_error = new ErrorState(
                m_container,
                ErrorStateOptions{.error = view.error,
                                  .onRetry = [this] { m_container.invalidate(vaultListProvider); },
                                  .message = kLoadFailed},
                page);
            page->layout()->addWidget(m_error);
        }
        m_pages->setCurrentIndex(1);
    } else {
        delete m_error;
        m_pages->setCurrentIndex(2);
    }

    // The floating buttons.
    m_compareFab->setVisible(selecting);
    // Set even while the button is hidden, and before placeFloating, which sizes the button by its
    // text.
    m_compareFab->setText(QStringLiteral("\u21C4  ") + view.compareButtonText);
    m_compareFab->setAccessibleName(view.compareButtonText);
    m_compareFab->setEnabled(view.compareEnabled);
    // Add and its neighbours belong to the card view outside selection mode; selecting or the
    // spreadsheet hides the whole column.
    m_fabColumn->setVisible(!selecting && !state.tableView);

    if (m_header)
        renderHeader();
    // In table view the model is given no items, so the grid shows nothing but its header, and the
    // table lies in that.
    m_model->setItems(!state.tableView ? view.visible : std::vector<KnifeRef>{}, view.pendingIds);
    m_model->setSelection(state.selection);
    m_horizontal->setVisible(state.tableView && view.phase == VaultListPhase::Data);
    // Comes after the visibility changes above, because only floating buttons that are not hidden
    // take room from the content.
    placeFloating();
    if (m_header)
        orderTabs();
}

// Brings the header in line with the state. It needs a finished header, so renderState calls it
// only when there is one.
void VaultScreen::renderHeader() {
    const VaultScreenState& state = m_controller->state();
    const VaultScreenView& view = m_controller->view();
    renderPortfolio();
    renderCarry(view);
    m_viewCards->setChecked(!state.tableView);
    m_viewTable->setChecked(state.tableView);
    // While a row is being edited the view cannot be switched, since leaving table view deletes
    // the table with the edit in it.
    m_viewCards->setEnabled(!state.tableEditing);
    m_viewTable->setEnabled(!state.tableEditing);
    m_editingNote->setVisible(state.tableView && state.tableEditing);
    renderSubVaults();
    // Set only on a difference: typing has already put the text into the field, and setting it
    // again would move the cursor to the end.
    if (m_search->text() != state.query)
        m_search->setText(state.query);
    m_searchClear->setVisible(!state.query.isEmpty());
    m_favoritesOnly->setChecked(state.favoritesOnly);
    m_favoritesOnly->setText(state.favoritesOnly ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    setColour(*m_favoritesOnly, state.favoritesOnly ? kAmber : kMuted);
    m_labelFilter->setVisible(!view.labelUniverse.empty());
    const int active = int(view.activeLabels.size());
    // With three active labels the button reads the symbol and 3; with none, the symbol alone.
    m_labelFilter->setText(active > 0 ? QStringLiteral("\U0001F3F7 %1").arg(active)
                                      : QStringLiteral("\U0001F3F7"));
    setColour(*m_labelFilter, active > 0 ? theme::color(theme::Role::Accent) : kMuted);
    // The sort was stored as an int in each action's data, so the comparison is made on ints.
    for (QAction* action : m_sortMenu->actions())
        action->setChecked(action->data().toInt() == int(state.sort));
    renderCategories();
    m_labelsToggle->setVisible(!view.labelUniverse.empty());
    m_labelsToggle->setText(view.labelsToggleText);
    renderLabels();
    m_statusLine->setText(view.statusLine);

    // Cards or table.
    renderTable();
    // Speaks for the cards only; in table view it stays hidden even when no piece matches.
    m_empty->setVisible(!state.tableView && view.visible.empty());
}

void VaultScreen::orderTabs() {
    // Reading order: the app bar, the header top to bottom, the table or the cards, the floating
    // buttons. Chips are made anew as the choices change, so the order is set after each render.
    QList<QWidget*> order{m_cancelSelection};
    order << m_appBarActions;
    for (QWidget* side : m_sideSwitch)
        order << tabStops(*side);
    order << m_compareAction << m_viewCards << m_viewTable;
    // Adds the named widgets of a row. The stretch at a row's end is an item without a widget and
    // is passed over.
    const auto addRow = [&order](QLayout& row) {
        for (int i = 0; i < row.count(); ++i) {
            if (QWidget* widget = row.itemAt(i)->widget(); widget && !widget->objectName().isEmpty())
                order << widget;
        }
    };
    addRow(*m_subVaultRow);
    order << m_search << m_searchClear << m_favoritesOnly << m_labelFilter << m_sort;
    addRow(*m_categoryStrip->widget()->layout());
    order << m_labelsToggle;
    addRow(*m_labelChips->layout());
    // There is a table only in table view with data, so it is left out of the order otherwise.
    if (m_table)
        order << m_table;
    order << m_grid << m_compareFab;
    for (QWidget* floating : m_fabColumn->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        order << tabStops(*floating);
    // Qt links two widgets at a time, so the order A, B, C is set as A to B and then B to C.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Gives the carry card its pieces and the latest choices, and builds the handlers for picking and
// spinning. Any part that cannot be read is left empty, so the card still works without earlier
// carries.
void VaultScreen::renderCarry(const VaultScreenView& view) {
    QStringList latest;
    QStringList latestExcluded;
    try {
        const auto value = m_container.read(latestDailyCarryProvider);
        // Two questions in one: whether the load has a value, and whether that value holds a carry
        // at all.
        if (value.hasValue() && *value.valueOrNull()) {
            latest = (*value.valueOrNull())->categories;
            latestExcluded = (*value.valueOrNull())->excludedLabelIds;
        }
    } catch (const std::exception&) {
    }
    // Copied because the handlers below are kept by the card beyond this render, while view
    // belongs to the controller.
    const std::vector<KnifeRef> scoped = view.scoped;
    // Returns the handler for one of the two buttons; pick is true for picking and false for
    // spinning, and is the only difference between them.
    const auto open = [this, scoped, latestExcluded](bool pick) {
        return [this, scoped, latestExcluded, pick](const QStringList& categories) {
            // Today's exclusions when it has some, else the latest carry's.
            QStringList excluded = latestExcluded;
            try {
                // Read when the button is pressed and not when the card is rendered, so a carry
                // logged in between counts. If today excludes label x and the latest carry
                // excluded y, x is used; if today excludes nothing, y is.
                const auto today = m_container.read(todaysCarryProvider);
                if (today.hasValue() && *today.valueOrNull() &&
                    !(*today.valueOrNull())->excludedLabelIds.isEmpty())
                    excluded = (*today.valueOrNull())->excludedLabelIds;
            } catch (const std::exception&) {
            }
            runDetached(showDailyCarryPicker(m_container, this, scoped, categories, excluded, pick),
                        QStringLiteral("daily carry"));
        };
    };
    m_carry->setInputs(
        {.scoped = scoped, .latestCategories = latest, .onPick = open(true), .onSpin = open(false)});
}

// Fills the portfolio bar, or hides it when the member does not want the value shown. Should the
// setting be unreadable, the bar shows.
void VaultScreen::renderPortfolio() {
    const bool shown = readOr(m_container, showPortfolioValueProvider, true);
    m_portfolio->setVisible(shown);
    // The texts of a hidden bar go stale; the listener on the setting renders again when it is
    // turned back on.
    if (!shown)
        return;
    const VaultScreenView& view = m_controller->view();
    const PortfolioFigures& figures = view.portfolio;
    m_portfolioValue->setText(money(figures.value));
    m_pieces->setText(QString::number(figures.pieces));
    m_invested->setText(money(figures.invested));
    m_favorites->setText(QString::number(figures.favorites));
    m_portfolioPill->setVisible(view.portfolioPill.has_value());
    if (view.portfolioPill) {
        const QColor colour = QColor::fromRgba(view.portfolioPill->color);
        // The pill's background is its text colour at 14 percent opacity, so one colour from the
        // view decides both.
        QColor fill = colour;
        fill.setAlphaF(0.14);
        m_portfolioPill->setText(
            (view.portfolioPill->up ? QStringLiteral("\u2197 ") : QStringLiteral("\u2198 ")) +
            view.portfolioPill->text);
        // name() on its own writes no alpha, so the background uses HexArgb; otherwise the tint
        // would come out as the full colour and hide the text.
        m_portfolioPill->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; "
                           "padding: 3px 10px; }")
                .arg(colour.name(), fill.name(QColor::HexArgb)));
    }
}

void VaultScreen::renderSubVaults() {
    const VaultScreenView& view = m_controller->view();
    // A key for what the row shows: each sub-vault's id and name, then the chosen id. The
    // separator keeps id "a" with name "bc" apart from id "ab" with name "c". A rename, a
    // reordering or another choice changes the key.
    QStringList shown;
    for (const SubVault& subVault : view.subVaults)
        shown << subVault.id + u'\x1f' + subVault.name;
    shown << view.effectiveSubVaultId.value_or(QString());
    // An equal key keeps the chips as they are, with their focus; without this each typed search
    // letter would rebuild the row.
    if (shown == m_subVaultsShown && m_subVaultRow->count() > 0)
        return;
    m_subVaultsShown = shown;
    clearLayout(*m_subVaultRow);
    QWidget* strip = m_subVaultRow->parentWidget();
    // The id is captured by value, as the chip lives on after this call. nullopt stands for the
    // whole collection.
    const auto addChip = [&](const QString& text, const QString& key, const std::optional<QString>& id) {
        auto* chip = new Chip(text, key, strip);
        // Two empty optionals are equal, so Collection is the selected chip when no sub-vault is
        // chosen.
        chip->setSelected(view.effectiveSubVaultId == id);
        connect(chip, &QPushButton::clicked, this, [this, id] {
            selectionClick();
            m_controller->chooseSubVault(id);
        });
        m_subVaultRow->addWidget(chip);
    };
    addChip(QStringLiteral("Collection"), QStringLiteral("vaultSubVaultCollection"), std::nullopt);
    for (const SubVault& subVault : view.subVaults)
        addChip(subVault.name, QStringLiteral("vaultSubVault-") + subVault.id, subVault.id);
    auto* manage = new QPushButton(QStringLiteral("\u22EF  Manage"), strip);
    manage->setObjectName(QStringLiteral("vaultSubVaultManage"));
    manage->setAccessibleName(QStringLiteral("Manage collections"));
    theme::setVariant(*manage, QStringLiteral("chip"));
    manage->setCursor(Qt::PointingHandCursor);
    connect(manage, &QPushButton::clicked, this, [this] {
        (void)showSubVaultManager(this, m_container, *m_controller, m_controller->view().subVaults);
    });
    m_subVaultRow->addWidget(manage);
    // Takes up the spare width, so the chips stay together on the left.
    m_subVaultRow->addStretch(1);
}

void VaultScreen::renderCategories() {
    const VaultScreenView& view = m_controller->view();
    // With fewer than two categories there is nothing to choose between, so the strip is hidden.
    m_categoryStrip->setVisible(view.presentCategories.size() >= 2);
    QStringList shown;
    for (const EdcCategory* category : view.presentCategories)
        shown << category->key.toString();
    // The chosen category belongs to the key too, because the selected look is set only when a
    // chip is made.
    shown << view.effectiveCategory.value_or(QString());
    if (shown == m_categoriesShown)
        return;
    m_categoriesShown = shown;
    QLayout* row = m_categoryStrip->widget()->layout();
    clearLayout(*row);
    QWidget* strip = m_categoryStrip->widget();
    const auto addChip = [&](const QString& text, const QString& key,
                             const std::optional<QString>& category) {
        auto* chip = new Chip(text, key, strip);
        chip->setSelected(view.effectiveCategory == category);
        // The All chip has no category and so gets no icon.
        if (category)
            chip->setIcon(makeIcon(categoryIcon(*category), theme::color(theme::Role::ChipText), 14));
        connect(chip, &QPushButton::clicked, this, [this, category] {
            selectionClick();
            m_controller->chooseCategory(category);
        });
        row->addWidget(chip);
    };
    addChip(QStringLiteral("All"), QStringLiteral("vaultCategory-all"), std::nullopt);
    for (const EdcCategory* category : view.presentCategories)
        addChip(category->label.toString(), QStringLiteral("vaultCategory-") + category->key.toString(),
                category->key.toString());
    // layout() returns the base class, which has no addStretch; the cast holds because
    // buildControls made this a QHBoxLayout.
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

void VaultScreen::renderLabels() {
    const VaultScreenView& view = m_controller->view();
    const bool shown = !m_controller->state().labelsCollapsed && !view.activeLabelChips.empty();
    m_labelChips->setVisible(shown);
    // Built from id and name in the same manner as the sub-vault key. On a first render without
    // active labels both lists are empty, and the row is left untouched.
    QStringList ids;
    for (const KnifeLabel& label : view.activeLabelChips)
        ids << label.id + u'\x1f' + label.name;
    if (ids == m_labelChipsShown)
        return;
    m_labelChipsShown = ids;
    QLayout* row = m_labelChips->layout();
    clearLayout(*row);
    for (const KnifeLabel& label : view.activeLabelChips) {
        auto* chip = new LabelFilterChip(label, m_labelChips);
        // Copied out, since label refers to the controller's view and the click comes later.
        const QString id = label.id;
        connect(chip, &QPushButton::clicked, this, [this, id] {
            selectionClick();
            m_controller->toggleLabel(id);
        });
        row->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

// Creates, updates or removes the spreadsheet so that it exists just while table view has data to
// show. An existing table gets new inputs instead of being replaced, because starting an edit also
// leads to a render, and a new table would lose that edit.
void VaultScreen::renderTable() {
    const VaultScreenState& state = m_controller->state();
    const VaultScreenView& view = m_controller->view();
    const QString member = state.memberId.value_or(QString());
    const bool wanted = state.tableView && view.phase == VaultListPhase::Data;
    // Each member gets a fresh table.
    if (m_table && (!wanted || m_tableMember != member)) {
        delete m_table;
        m_table = nullptr;
        // Deleting the table takes its own item out of the layout but leaves the spacing added
        // after it; without this each new table would add another gap at the bottom.
        clearLayout(*m_tableSlot);
    }
    if (!wanted)
        return;
    // Pieces are matched to sub-vaults by id, so the table is given the names to show for them.
    QHash<QString, QString> subVaultNames;
    for (const SubVault& subVault : view.subVaults)
        subVaultNames.insert(subVault.id, subVault.name);
    QPointer<VaultScreen> self(this);
    CollectionTableInputs inputs{
        .items = view.visible,
        .horizontalController = m_horizontal,
        .selectedIds = state.selection,
        .pendingIds = view.pendingIds,
        .subVaultNames = subVaultNames,
        .onOpen = [this](const Knife& item,
                         const QStringList& rows) { go(vaultItemLocation(item.id), rows); },
        .onToggleSelected =
            [this](const Knife& item) {
                // A toggle from the table counts only in selection mode; outside it there is no
                // selection to change.
                if (m_controller->state().selection)
                    m_controller->toggleSelected(item.id);
            },
        .onSaveRow =
            [this](Knife item, Json patch) {
                // The task is returned to the table, which can wait for it and learn how the save
                // went.
                return m_controller->saveTableRow(std::move(item), std::move(patch));
            },
        .onEditingChanged = [this](bool editing) { m_controller->setTableEditing(editing); },
        .onManagedField = [this](const Knife& item, const QString& column) { managedCell(item, column); },
    };
    if (!m_table) {
        // Remembered so that the next render notices another member and starts a fresh table.
        m_tableMember = member;
        // The column order and sort are remembered in the window's preferences.
        m_table = new CollectionTable(
            member, std::move(inputs),
            {.preferences = m_container.read(preferencesProvider), .coverFetch = m_options.coverFetch},
            m_grid->header());
        m_tableSlot->addWidget(m_table);
        m_tableSlot->addSpacing(KnifeGridView::kBottomRoom);
    } else {
        m_table->setInputs(std::move(inputs));
    }
}

// Opens the place where a column is edited when that is not the cell itself: a sheet for labels, a
// slot of another feature for listing and photo consent, and a page of the item for photos and the
// rest of the editor.
void VaultScreen::managedCell(const Knife& item, const QString& columnKey) {
    switch (vaultManagedCell(columnKey)) {
    case VaultManagedCell::Labels: {
        auto* content = new KnifeLabelsRow(m_container, item.id,
                                           {.push = [this](const QString& location) { push(location); }});
        BottomSheet::open(this, content);
        break;
    }
    case VaultManagedCell::Listing:
        // Called for what the slot does with the item and not for widgets to place, so the
        // returned list is dropped.
        fill(slot_names::vaultItemListing, this, {{QStringLiteral("item"), QVariant::fromValue(item)}});
        break;
    case VaultManagedCell::PhotoConsent:
        fill(slot_names::vaultItemPhotoConsent, this, {{QStringLiteral("item"), QVariant::fromValue(item)}});
        break;
    case VaultManagedCell::Photos:
        push(vaultItemLocation(item.id) + QStringLiteral("/photos"));
        break;
    case VaultManagedCell::Editor:
        push(vaultItemLocation(item.id) + QStringLiteral("/edit"));
        break;
    }
}

// One activation has two meanings: in selection mode it adds or removes the piece, otherwise it
// opens it. An index without a piece is ignored before any feedback is given.
void VaultScreen::cardActivated(const QModelIndex& index) {
    const auto item = index.data(KnifeGridModel::KnifeRole).value<KnifeRef>();
    if (!item)
        return;
    selectionClick();
    if (m_controller->state().selection) {
        m_controller->toggleSelected(item->id);
        return;
    }
    // The ids of the visible pieces travel along as the route's extra, so the page opened receives
    // the filtered list as well as its own item.
    go(vaultItemLocation(item->id), m_controller->view().visibleIds());
}

// A function from the options takes precedence over the router, which lets the screen run without
// one. With neither, nothing happens.
void VaultScreen::go(const QString& location, const QVariant& extra) {
    if (m_options.go) {
        m_options.go(location, extra);
        return;
    }
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->go(location, extra);
}

// Asks the other features for the widgets of a named slot and makes them children of parent. The
// arguments carry what the slot needs to know, such as the item of a table row.
QList<QWidget*> VaultScreen::fill(const QString& slot, QWidget* parent, QVariantMap arguments) {
    const std::shared_ptr<const ScreenSlots> fills = m_container.read(screenSlotsProvider);
    const SlotContext context{.go =
                                  [self = QPointer<VaultScreen>(this)](const QString& location) {
                                      // A contributed widget may hold on to this callback longer
                                      // than the screen exists.
                                      if (!self)
                                          return;
                                      self->selectionClick();
                                      self->go(location);
                                  },
                              .arguments = std::move(arguments)};
    return fills->make(slot, context, m_container, parent);
}

void VaultScreen::push(const QString& location) {
    pagePush(m_container, m_options.push, location);
}

void VaultScreen::selectionClick() {
    // Null when no haptics could be read in the constructor; the screen then simply gives no
    // feedback.
    if (m_haptics)
        m_haptics->selectionClick();
}

QCoro::Task<void> VaultScreen::refresh() {
    QPointer<VaultScreen> self(this);
    // The list stays on screen while the refresh runs and after one that failed.
    auto refreshing =
        m_options.refresh ? m_options.refresh() : m_container.read(vaultOverviewRefreshProvider)(m_container);
    // The task answers false for a refresh that was incomplete. After the wait only self is used,
    // since the member may have left the screen.
    const bool complete = co_await std::move(refreshing);
    if (self && !complete)
        showSnackBar(self, SnackBarRequest{.text = kVaultRefreshFailureText});
}

// Offers notifications once the controller finds the offer due. Each wait may outlast the screen,
// so self is tested after every one before a member is used again.
QCoro::Task<void> VaultScreen::offerNotifications() {
    QPointer<VaultScreen> self(this);
    const bool due = co_await m_controller->notificationsOfferDue();
    if (!due || !self)
        co_return;
    // Built before the wait: GCC 12 mishandles a braced list inside co_await.
    DialogContent dialog;
    dialog.title = kOfferTitle;
    dialog.message = kOfferText;
    dialog.buttons.push_back(DialogButton{
        .label = QStringLiteral("Not now"), .key = QStringLiteral("vaultOfferNotNow"), .value = false});
    dialog.buttons.push_back(DialogButton{.label = QStringLiteral("Enable"),
                                          .key = QStringLiteral("vaultOfferEnable"),
                                          .value = true,
                                          .kind = DialogButton::Kind::Filled});
    // Counts from 0, so this is Enable, the second button pushed.
    dialog.defaultButton = 1;
    const ModalResult answer = co_await showDadavDialog(this, std::move(dialog));
    // Three ways to end here without enabling: the screen is gone, the dialog closed without an
    // answer, or the answer was "Not now", whose value is false.
    if (!self || !answer || !answer->toBool())
        co_return;
    if (m_haptics)
        m_haptics->mediumImpact();
    const bool enabled = co_await m_controller->enableNotifications();
    if (!enabled && self)
        showSnackBar(self, SnackBarRequest{.text = pushEnableFailureMessage});
}

void VaultScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The floating buttons and the sideways scrollbar are in no layout, so nothing else moves them
    // when the window changes size.
    placeFloating();
}

// Puts the floating buttons in the lower right corner and the scrollbar at the bottom edge, then
// tells the grid how much room to leave for them. Safe to repeat only as long as the result does
// not depend on the reserve set last time, which contentEnd takes care of.
void VaultScreen::placeFloating() {
    const QRect body = m_body->rect();
    constexpr int margin = theme::spacing::xxl;
    // The scrolling content ends a gap before the floating buttons, so that they cover no control
    // and no card: where the content would end without a reserve, in the body's coordinates.
    const int contentEnd = m_grid->mapTo(m_body, m_grid->viewport()->geometry().topRight()).x() + 1 +
                           m_grid->reserves().right() - KnifeGridView::kSideMargin;
    int reserve = 0;
    for (QWidget* floating : {m_fabColumn, static_cast<QWidget*>(m_compareFab)}) {
        // Without a layout a widget does not follow its text, so the size is brought up to date
        // before the position is worked out from it.
        floating->adjustSize();
        floating->move(body.right() - floating->width() - margin - 12,
                       body.bottom() - floating->height() - margin);
        floating->raise();
        // isHidden and not isVisible: during construction the screen is not shown yet and nothing
        // is visible, but an explicitly hidden button is already known. With the content ending at
        // 960 and a button starting at 850, the reserve is 110 plus the gap; a button further
        // right than that needs none.
        if (!floating->isHidden())
            reserve = std::max(reserve, contentEnd + theme::spacing::md - floating->x());
    }
    // The bottom is kept free only in table view, where the scrollbar lies there.
    m_grid->setReserves(m_controller->state().tableView ? kScrollbarRoom : 0, reserve);
    // Centres the bar in its room: in a body 700 high it starts at 700 - 16 + 2 = 686 and ends at
    // 698, with 2 points free above and below.
    m_horizontal->setGeometry(0, body.height() - kScrollbarRoom + (kScrollbarRoom - kScrollbarHeight) / 2,
                              body.width(), kScrollbarHeight);
    m_horizontal->raise();
}

} // namespace dadav
