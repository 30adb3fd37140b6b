// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_screen.h"

#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/config/app_config.h"
#include "core/platform/haptics.h"
#include "core/router/feature_routes.h"
#include "core/router/route_location.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/theme/theme.h"
#include "data/edc_category.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/trading/case_board.h"
#include "features/trading/case_feedback.h"
#include "features/trading/case_providers.h"
#include "features/trading/case_want_controllers.h"
#include "features/trading/ui/case_board_model.h"
#include "features/trading/ui/case_ui_parts.h"
#include "features/trading/ui/delete_case_want_button.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/ambient_glow.h"
#include "shared/chip.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/link_card.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the board of listings and wants as a grid whose scrolling header holds the search, sort
// and filter controls. A control changes `m_filters`, whose changed signal re-marks the chips and
// makes subscribe follow the provider for the new filter; each state that provider reports goes
// through render, which fills the model and picks between the loading bar, the error panel and the
// empty note. Opening a tile, deleting a want and pulling to refresh run as coroutines that can
// outlast the screen, so code that needs it or its control after a wait goes through a QPointer.
constexpr int kCoverDecodeWidth = 600;

// The buttons carry an icon and no text, so the tip doubles as the name a screen reader announces.
QToolButton* appBarAction(Icon icon, const QString& key, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(makeIcon(icon, theme::color(theme::Role::Text), 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The order matters: the filters exist before buildHeader connects controls to them, the
// thumbnails before the model that refers to them, and the header's widgets before renderChips and
// subscribe, which use them without null checks.
CaseScreen::CaseScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("caseScreen"));
    m_backendOrigin = caseBackendOrigin(container);
    m_filters = new CaseBoardFilters(caseClock(container), this);
    // The loader captures the container by reference, so the container must outlive these
    // thumbnails.
    m_thumbnails =
        new KnifeThumbnails([&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
                            QSize(kCoverDecodeWidth, 1), this);
    m_model = new CaseBoardModel(*m_thumbnails, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QToolButton* appeal = appBarAction(Icon::Gavel, QStringLiteral("caseAppeal"),
                                       QStringLiteral("Trading access & appeals"), this);
    QToolButton* post = appBarAction(Icon::ExploreOutlined, QStringLiteral("casePostIso"),
                                     QStringLiteral("Post an ISO"), this);
    // The router is looked up at each click and not kept; without one the click does nothing.
    connect(appeal, &QToolButton::clicked, this, [this] {
        if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
            (void)router->push(QStringLiteral("/case/appeal"));
    });
    connect(post, &QToolButton::clicked, this, [this] {
        caseSelection(m_container);
        if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
            (void)router->push(QStringLiteral("/case/new"));
    });
    FrostedAppBar::Options bar;
    bar.automaticallyImplyLeading = false;
    bar.actions = {appeal, post};
    outer->addWidget(new FrostedAppBar(QStringLiteral("The Case"), bar, this));

    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body, 1);

    m_grid = new KnifeGridView(body);
    m_grid->setObjectName(QStringLiteral("caseGrid"));
    m_grid->setAccessibleName(QStringLiteral("The Case"));
    // The number of columns comes from the whole screen's width, and the width the grid passes in
    // is ignored.
    m_grid->setColumnLayout({.columns = [this](int) { return caseBoardColumns(width()); },
                             .widthToHeight = kCaseTileWidthToHeight,
                             .sideMargin = theme::spacing::md});
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new CaseTileDelegate(m_grid));
    // Mouse events go to the grid's viewport and not to the grid itself, so eventFilter has to be
    // installed there to catch a press on a tile's delete mark.
    m_grid->viewport()->installEventFilter(this);
    auto* header = new QWidget;
    buildHeader(header);
    m_grid->setHeader(header);
    bodyLayout->addWidget(m_grid);
    new PullToRefresh(*m_grid, [this] { return refresh(); });
    connect(m_grid, &KnifeGridView::cardActivated, this,
            [this](const QModelIndex& index) { open(index.data(CaseBoardModel::IdRole).toString()); });

    // The floating buttons are a child of the body but in no layout, so they can lie over the
    // grid; placeFab positions them by hand.
    m_fabs = new QWidget(body);
    auto* fabColumn = new QVBoxLayout(m_fabs);
    fabColumn->setContentsMargins(0, 0, 0, 0);
    // The buttons are supplied through a named slot. Without registered slots the column stays
    // empty and the screen works as before.
    if (const auto slots = readOr(container, screenSlotsProvider, std::shared_ptr<const ScreenSlots>())) {
        const SlotContext context{.go = [this](const QString& location) { caseGo(m_container, location); }};
        for (QWidget* floating : slots->make(slot_names::caseFloatingButton, context, container, m_fabs))
            fabColumn->addWidget(floating, 0, Qt::AlignRight);
    }
    m_fabs->adjustSize();

    // A changed filter is a different provider key, so the marks alone are not enough: the
    // subscription has to move to the new key as well.
    connect(m_filters, &CaseBoardFilters::changed, this, [this] {
        renderChips();
        subscribe();
    });
    // Firing at once gives the model its viewer before the first render below, and a later sign-in
    // or sign-out reaches it through the same callback.
    container.listen(
        this, caseViewerProvider,
        [this](const auto&, const std::optional<QString>& viewer) { m_model->setViewer(viewer); },
        {.fireImmediately = true});
    renderChips();
    subscribe();
}

// Builds the header from top to bottom and stores the controls and status widgets that renderChips
// and render update later. It only connects signals and loads nothing itself.
void CaseScreen::buildHeader(QWidget* header) {
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(theme::spacing::md, theme::spacing::lg, theme::spacing::md,
                               theme::spacing::md);
    column->setSpacing(theme::spacing::md);
    column->addWidget(new SectionLabel(QStringLiteral("COMMUNITY \u00b7 THE CASE"), header));
    auto* headline =
        themedLabel(QStringLiteral("Selling, trading, and in search of \u2014 all in one place."),
                    theme::uiFont(24, QFont::Bold), theme::Role::Text, header);
    headline->setWordWrap(true);
    column->addWidget(headline);
    QLabel* pitch =
        mutedNote(QStringLiteral("See what members have on the table, and what they're hunting. DADAV "
                                 "never handles the sale \u2014 arrange any deal directly with the "
                                 "other member."),
                  header);
    pitch->setWordWrap(true);
    column->addWidget(pitch);
    auto* chat = new LinkCard(
        {.title = QStringLiteral("Talk it through first."),
         .subtitle = QStringLiteral(
             "Deals start as conversations \u2014 the DADAV Discord is where members have them."),
         .link = QUrl(AppConfig::current().siteUrl + QStringLiteral("/chat")),
         .actionLabel = QStringLiteral("JOIN")},
        readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()), header);
    chat->setObjectName(QStringLiteral("caseChat"));
    column->addWidget(chat);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(theme::spacing::md);
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("caseSearch"));
    m_search->setAccessibleName(QStringLiteral("Search brand or model"));
    m_search->setPlaceholderText(QStringLiteral("Search brand or model"));
    m_search->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                        QLineEdit::LeadingPosition);
    // textChanged also fires when the text is set from code, so any such change reaches the
    // filters just as typing does.
    connect(m_search, &QLineEdit::textChanged, m_filters, &CaseBoardFilters::setSearchText);
    controls->addWidget(m_search, 1);
    m_sort = new QComboBox(header);
    m_sort->setObjectName(QStringLiteral("caseSort"));
    m_sort->setAccessibleName(QStringLiteral("Sort"));
    m_sort->addItem(QStringLiteral("Newest"), QStringLiteral("newest"));
    m_sort->addItem(QStringLiteral("Most viewed"), QStringLiteral("views"));
    // activated fires only for a choice by the user. The setCurrentIndex call in renderChips
    // therefore does not come back here as a new sort.
    connect(m_sort, &QComboBox::activated, this,
            [this](int index) { m_filters->setSort(m_sort->itemData(index).toString()); });
    controls->addWidget(caseFieldLabel(QStringLiteral("Sort"), header));
    controls->addWidget(m_sort);
    column->addLayout(controls);

    // Adds one wrapping row of chips and collects them in `chips`. A choice without a key means no
    // restriction and gets the suffix "all", so the first terms chip is "caseKind_all" and the ISO
    // chip "caseKind_iso"; renderChips rebuilds these names to find the selected chip, so both
    // places must agree.
    const auto strip = [this, header,
                        column](const QList<std::pair<std::optional<QString>, QString>>& choices,
                                const QString& prefix, QList<Chip*>& chips, bool kind) {
        auto* row = new QWidget(header);
        auto* flow = new FlowLayout(row, theme::spacing::sm);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& [key, label] : choices) {
            auto* chip = new Chip(label, prefix + key.value_or(QStringLiteral("all")), row);
            chip->setAccessibleName(label);
            flow->addWidget(chip);
            chips << chip;
            // The key and the kind are captured by value because the click comes long after this
            // loop and `strip` itself are gone.
            connect(chip, &Chip::clicked, this, [this, key, kind] {
                caseSelection(m_container);
                if (kind)
                    m_filters->setKind(key);
                else
                    m_filters->setCategory(key);
                // The marks are set from the filter directly, so they are right after a click even
                // if choosing the current chip again changes nothing.
                renderChips();
            });
        }
        column->addWidget(row);
    };
    strip({{std::nullopt, QStringLiteral("All terms")},
           {QStringLiteral("sell"), QStringLiteral("Sell")},
           {QStringLiteral("trade"), QStringLiteral("Trade")},
           {QStringLiteral("both"), QStringLiteral("Both")},
           {QStringLiteral("iso"), QStringLiteral("ISO")}},
          QStringLiteral("caseKind_"), m_kindChips, true);
    // The gear row follows edcCategories, so a category added there gets its chip without a change
    // here.
    QList<std::pair<std::optional<QString>, QString>> categories{{std::nullopt, QStringLiteral("All gear")}};
    for (const EdcCategory& category : edcCategories())
        categories.push_back({category.key.toString(), category.label.toString()});
    strip(categories, QStringLiteral("caseCategory_"), m_categoryChips, false);

    m_loading = busyBar(header, QStringLiteral("caseLoading"), QStringLiteral("Loading The Case"));
    m_loading->setFixedHeight(3);
    column->addWidget(m_loading);
    // An empty place between the loading bar and the empty note, where render inserts the error
    // panel when a read fails.
    m_errorHolder = new QVBoxLayout;
    column->addLayout(m_errorHolder);
    m_empty = new QLabel(QStringLiteral("Nothing in The Case matches those filters."), header);
    m_empty->setObjectName(QStringLiteral("caseEmpty"));
    theme::setVariant(*m_empty, QStringLiteral("muted"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    column->addWidget(m_empty);
}

// Takes the selection from the filter alone, never from the clicked chip. With no kind set, the
// name sought is "caseKind_all", so exactly that chip of the row is selected.
void CaseScreen::renderChips() {
    const CaseBrowseFilter& filter = m_filters->filter();
    for (Chip* chip : m_kindChips)
        chip->setSelected(chip->objectName() == u"caseKind_" + filter.kind.value_or(QStringLiteral("all")));
    for (Chip* chip : m_categoryChips)
        chip->setSelected(chip->objectName() ==
                          u"caseCategory_" + filter.category.value_or(QStringLiteral("all")));
    // The indexes follow the order in which buildHeader adds the sorts: 0 is "newest" and 1 is
    // "views". Any sort other than "views" shows as the first.
    m_sort->setCurrentIndex(filter.sort == u"views" ? 1 : 0);
}

// Follows the provider for the current filter. The old subscription is deleted first, so a late
// answer for the previous filter cannot overwrite the board.
void CaseScreen::subscribe() {
    if (m_subscription)
        delete m_subscription.data();
    m_subscription =
        m_container.listen(this, caseBrowseProvider(m_filters->filter()),
                           [this](const auto&, const AsyncValue<CaseFeed>& board) { render(board); });
    // The listener is registered without fireImmediately, so the state the provider already has is
    // read and rendered here.
    render(m_container.read(caseBrowseProvider(m_filters->filter())));
}

// Maps one state to the widgets. Loading wins over failure, and in both the grid is emptied, even
// if the state still carries an earlier value. For example, a successful feed whose entries are
// all filtered out shows neither bar nor panel, only the empty note.
void CaseScreen::render(const AsyncValue<CaseFeed>& board) {
    const bool loading = board.isLoading();
    const bool failed = !loading && board.isError();
    const CaseFeed feed = loading || failed || !board.hasValue() ? CaseFeed{} : board.value();
    std::vector<CaseEntry> entries = caseBoardEntries(feed, m_filters->filter(), m_backendOrigin);
    // Taken before the move below, after which the vector's content can no longer be relied on.
    const bool empty = entries.empty();
    m_model->setEntries(std::move(entries));
    m_loading->setVisible(loading);
    // The previous panel goes on every state, not only on success, so a repeated failure does not
    // stack a second one. deleteLater is used because this render may have been started by that
    // panel's own retry button.
    if (m_error)
        m_error->deleteLater();
    if (failed) {
        // Retry keeps a copy of the filter that failed, so it reloads that board even if the
        // filters have changed since.
        const CaseBrowseFilter key = m_filters->filter();
        ErrorState* panel =
            new ErrorState(m_container,
                           {.error = board.error(),
                            .onRetry = [this, key] { m_container.invalidate(caseBrowseProvider(key)); },
                            .message = QStringLiteral("Couldn't load The Case.")},
                           m_grid->header());
        panel->setObjectName(QStringLiteral("caseError"));
        panel->setMinimumHeight(240);
        m_errorHolder->addWidget(panel);
        panel->show();
        m_error = panel;
    }
    m_empty->setVisible(!failed && !loading && empty);
}

// Does nothing when the id cannot form a path segment or there is no router. Otherwise it pushes
// the entry's page and waits, detached, until that page closes.
void CaseScreen::open(const QString& id) {
    const std::optional<QString> location = segmentLocation(QStringLiteral("/case/"), id);
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    if (!location || !router)
        return;
    caseSelection(m_container);
    SharedFuture<QVariant> closed = router->push(*location);
    // The screen and the future are passed as parameters, not captured: parameters are copied into
    // the coroutine's frame, while the captures would die with the temporary lambda at the first
    // suspension.
    runDetached(
        [](QPointer<CaseScreen> self, SharedFuture<QVariant> page) -> QCoro::Task<void> {
            (void)co_await page;
            // Back on the board: read every filter again, so the counts are fresh.
            if (self)
                self->m_container.invalidate(caseBrowseProvider);
        }(QPointer<CaseScreen>(this), std::move(closed)),
        QStringLiteral("Case entry closed"));
}

// Runs the deletion of a want from its tile; a listing has no want and is left alone. The control
// is made for this one run, is a child of the screen so that it cannot outlive it, and is deleted
// when the run ends.
void CaseScreen::deleteWant(int row) {
    const CaseEntry& entry = m_model->entry(row);
    if (!entry.want)
        return;
    QPointer<CaseScreen> self(this);
    auto* control = new DeleteCaseWantControl(
        m_container, *entry.want,
        [self]() -> QCoro::Task<bool> {
            // A screen that is already gone counts as a refusal, so nothing is deleted without a
            // confirmation.
            if (!self)
                co_return false;
            co_return co_await confirmCaseWantDeletion(self);
        },
        this);
    connect(control, &DeleteCaseWantControl::snackBar, this,
            [this](const QString& text) { caseSnack(this, text); });
    runDetached(
        [](QPointer<DeleteCaseWantControl> control) -> QCoro::Task<void> {
            if (!control)
                co_return;
            // The screen, and the control with it, may be destroyed during this wait, so the
            // pointer is checked again before the control is released.
            co_await control->run();
            if (control)
                control->deleteLater();
        }(QPointer<DeleteCaseWantControl>(control)),
        QStringLiteral("Delete Case want"));
}

// Reloads only the board of the current filter. The provider is invalidated before its future is
// taken, so the pull waits for the new read and not for the finished one; the result reaches the
// grid through the subscription, not from here.
QCoro::Task<void> CaseScreen::refresh() {
    QPointer<CaseScreen> self(this);
    const auto provider = caseBrowseProvider(m_filters->filter());
    m_container.invalidate(provider);
    SharedFuture<CaseFeed> next = m_container.future(provider);
    try {
        (void)co_await next;
    } catch (...) {
        // The failure shows in the panel; the pull only waits for it.
    }
    (void)self;
}

// Catches a release on the delete mark of the viewer's own want. Returning true keeps the event
// from the grid, which would otherwise handle the same release as a click on the tile; all other
// events pass on.
bool CaseScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        // deleteMark works from the tile's rectangle, which like the mouse position is in viewport
        // coordinates, so the test stays right when the grid is scrolled.
        if (index.isValid() && m_model->ownWant(index.row()) &&
            CaseTileDelegate::deleteMark(m_grid->visualRect(index)).contains(mouse->position().toPoint())) {
            deleteWant(index.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CaseScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

// Puts the buttons in the body's bottom right corner, xxl away from both edges: in a body 400
// wide, a column 60 wide starts at 340 minus xxl. The size is adjusted first because the position
// is derived from it, and raise keeps the buttons above the grid.
void CaseScreen::placeFab() {
    if (!m_fabs || !m_fabs->parentWidget())
        return;
    m_fabs->adjustSize();
    const QWidget* body = m_fabs->parentWidget();
    m_fabs->move(body->width() - m_fabs->width() - theme::spacing::xxl,
                 body->height() - m_fabs->height() - theme::spacing::xxl);
    m_fabs->raise();
}

} // namespace dadav
