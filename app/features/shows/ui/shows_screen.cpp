// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_screen.h"

#include "core/async/future.h"
#include "core/router/feature_routes.h"
#include "core/router/route_location.h"
#include "core/router/router_provider.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/theme/theme.h"
#include "features/shows/shows_controllers.h"
#include "features/shows/shows_providers.h"
#include "features/shows/ui/shows_directory_model.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/ambient_glow.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows a searchable directory that is always in one of three states: first load, failure, or
// loaded, the last being either a list or an empty panel. Typed text goes to m_search, whose
// appliedChanged signal makes subscribe() swap the listened provider for that of the new query;
// each answer then passes through render(), which alone decides what is visible. Retry and pull to
// refresh only invalidate the current provider and let the same listener bring the result. The
// constructor builds every widget before its first subscribe(), since render() touches nearly all
// of them.
constexpr int kDirectoryWidth = 760;

} // namespace

ShowsScreen::ShowsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("showsScreen"));
    // The search takes its clock from the container, so a test can drive its delay without real
    // waiting.
    m_search = new ShowsDirectorySearch(showsClock(container), this);
    m_model = new ShowsDirectoryModel(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FrostedAppBar::Options bar;
    bar.automaticallyImplyLeading = false;
    // The fallback is a null pointer, so without registered slots the bar simply has no actions.
    if (const auto slots = readOr(container, screenSlotsProvider, std::shared_ptr<const ScreenSlots>())) {
        // Slot widgets navigate through this callback and so get the same haptic and push as the
        // screen's own buttons. It captures the screen, and the widgets are made with the screen
        // as parent.
        const SlotContext context{.go = [this](const QString& location) {
            showsSelection(m_container);
            showsPush(m_container, location);
        }};
        for (QWidget* action : slots->make(slot_names::showsAppBarAction, context, container, this))
            bar.actions << action;
    }
    outer->addWidget(new FrostedAppBar(QStringLiteral("Shows"), bar, this));

    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* centre = new QWidget(body);
    // The maximum applies to the column, not the body, so the glow still spans the full width. A
    // body 1000 wide leaves 240 spare, and the layout centres the 760 column with 120 on each
    // side.
    centre->setMaximumWidth(kDirectoryWidth);
    centre->setLayout(column);
    bodyRow->addWidget(centre);
    outer->addWidget(body, 1);

    // The spinner's stretches live in a pane of their own, so that a hidden spinner takes no room.
    m_loadingPane = new QWidget(centre);
    auto* loadingColumn = new QVBoxLayout(m_loadingPane);
    m_loading = addCentredLoading(*loadingColumn, m_loadingPane, QStringLiteral("showsLoading"));
    column->addWidget(m_loadingPane, 1);
    // The holder sits outside m_loaded, so an error panel can show while the whole loaded view,
    // search field included, is hidden.
    m_errorHolder = new QVBoxLayout;
    column->addLayout(m_errorHolder);

    m_loaded = new QWidget(centre);
    auto* loaded = new QVBoxLayout(m_loaded);
    loaded->setContentsMargins(0, theme::spacing::lg, 0, 0);
    loaded->setSpacing(theme::spacing::md);
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(theme::spacing::md, 0, theme::spacing::md, 0);
    caption->addWidget(new SectionLabel(QStringLiteral("Exhibitor directory"), m_loaded), 1);
    QPushButton* add = showsButton(QStringLiteral("showsAddShow"), QStringLiteral("Add a show"), Icon::Add,
                                   QStringLiteral("text"), m_loaded);
    caption->addWidget(add);
    loaded->addLayout(caption);
    QLabel* intro = mutedNote(
        QStringLiteral("Find the makers, dealers, and shops exhibiting anywhere knives turn up."), m_loaded);
    intro->setContentsMargins(theme::spacing::md, 0, theme::spacing::md, 0);
    loaded->addWidget(intro);
    m_field = new QLineEdit(m_loaded);
    m_field->setObjectName(QStringLiteral("showsSearch"));
    m_field->setAccessibleName(QStringLiteral("Search by show or location"));
    m_field->setPlaceholderText(QStringLiteral("Search by show or location\u2026"));
    m_field->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                       QLineEdit::LeadingPosition);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(theme::spacing::md, 0, theme::spacing::md, 0);
    fieldRow->addWidget(m_field);
    loaded->addLayout(fieldRow);

    m_list = new QListView(m_loaded);
    m_list->setObjectName(QStringLiteral("showsList"));
    m_list->setAccessibleName(QStringLiteral("Shows"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view measures one row and reuses that size for all, so the delegate must give every row
    // the same height.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows act as links: a click navigates and leaves no selected row behind.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ShowCardDelegate(m_list));
    loaded->addWidget(m_list, 1);
    new PullToRefresh(*m_list, [this] { return refresh(); });

    m_empty = new GlassPanel(m_loaded);
    m_empty->setObjectName(QStringLiteral("showsEmpty"));
    auto* emptyContent = new QWidget(m_empty);
    auto* empty = new QVBoxLayout(emptyContent);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(theme::spacing::md);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(iconPixmap(Icon::Storefront, theme::color(theme::Role::Accent), 36, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    m_emptyText = themedLabel(QString(), theme::uiFont(16, QFont::Bold), theme::Role::Text, m_empty,
                              QStringLiteral("showsEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyText);
    QLabel* pitch = mutedNote(
        QStringLiteral("Know one that's coming up? Put it on the map \u2014 no booth required."), m_empty);
    pitch->setAlignment(Qt::AlignCenter);
    empty->addWidget(pitch);
    QPushButton* emptyAdd = showsButton(QStringLiteral("showsEmptyAdd"), QStringLiteral("Add a show"),
                                        Icon::Add, QStringLiteral("outlined"), m_empty);
    empty->addWidget(emptyAdd, 0, Qt::AlignCenter);
    static_cast<GlassPanel*>(m_empty)->setChild(emptyContent);
    auto* emptyRow = new QHBoxLayout;
    emptyRow->setContentsMargins(theme::spacing::md, 0, theme::spacing::md, 0);
    emptyRow->addWidget(m_empty);
    loaded->addLayout(emptyRow);
    // While the list is visible its stretch factor of 1 takes the spare height and this spacer
    // gets none. With the list hidden the spacer expands and keeps the empty panel at the top.
    loaded->addStretch(0);
    column->addWidget(m_loaded, 1);

    // The button is a child of body but in no layout, so it floats over the list and placeFab()
    // has to position it by hand.
    m_fab = showsButton(QStringLiteral("showsListBooth"), QStringLiteral("List your booth"), Icon::Add,
                        QString(), body);
    theme::setVariant(*m_fab, QStringLiteral("fab"));

    const auto addShow = [this] {
        showsSelection(m_container);
        showsPush(m_container, QStringLiteral("/shows/add"));
    };
    connect(add, &QPushButton::clicked, this, addShow);
    connect(emptyAdd, &QPushButton::clicked, this, addShow);
    connect(m_fab, &QPushButton::clicked, this, [this] {
        showsSelection(m_container);
        showsPush(m_container, QStringLiteral("/shows/new"));
    });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        // An id that gives no location is ignored, without haptic or navigation.
        if (const auto location = segmentLocation(QStringLiteral("/shows/"),
                                                  index.data(ShowsDirectoryModel::IdRole).toString())) {
            showsSelection(m_container);
            showsPush(m_container, *location);
        }
    });
    // Forwarding the click into activated lets mouse and keyboard share the one handler above.
    connect(m_list, &QListView::clicked, m_list, &QListView::activated);
    connect(m_field, &QLineEdit::textChanged, m_search, &ShowsDirectorySearch::setText);
    connect(m_search, &ShowsDirectorySearch::appliedChanged, this, [this] { subscribe(); });
    // The focus order is set by hand as add, search, list, then the floating button.
    setTabOrder(add, m_field);
    setTabOrder(m_field, m_list);
    setTabOrder(m_list, m_fab);
    subscribe();
}

// Called once at the end of construction and again for each applied search. Every query has its
// own provider, so a new search means a new subscription rather than a change to the old one.
void ShowsScreen::subscribe() {
    // The old listener goes first; otherwise a late answer to the previous query could be rendered
    // under the new one.
    if (m_subscription)
        delete m_subscription.data();
    const auto provider = showsBrowseProvider(m_search->applied());
    m_subscription = m_container.listen(
        this, provider, [this](const auto&, const AsyncValue<std::vector<Show>>& shows) { render(shows); });
    // The current state is rendered right away, so the view follows the new query without waiting
    // for the next change.
    render(m_container.read(provider));
}

void ShowsScreen::render(const AsyncValue<std::vector<Show>>& shows) {
    // A recomputed read keeps its previous answer on screen; only a first read shows the spinner.
    const bool firstLoad = shows.isLoading() && !shows.hasValue() && !shows.isRefreshing();
    // The second case is a retry after a failure that never had a value: the error stays up while
    // the new read runs, instead of giving way to the spinner.
    const bool failed = shows.isError() || (shows.isRefreshing() && !shows.hasValue() && shows.hasError());
    m_loading->setVisible(firstLoad);
    m_loadingPane->setVisible(firstLoad);
    // The old panel is hidden at once so it never shows beside a new one, but deleted later,
    // because its own retry handler may still be on the stack. The QPointer clears itself when the
    // deletion happens.
    if (m_error) {
        m_error->hide();
        m_error->deleteLater();
    }
    if (failed) {
        // The query is copied into the retry handler, so it reloads the read that failed even if
        // the applied search has since changed.
        const QString applied = m_search->applied();
        auto* panel = new ErrorState(
            m_container,
            {.error = shows.error(),
             .onRetry = [this, applied] { m_container.invalidate(showsBrowseProvider(applied)); },
             .message = QStringLiteral("Couldn't load shows.")},
            this);
        panel->setObjectName(QStringLiteral("showsError"));
        m_errorHolder->addWidget(panel, 1);
        m_error = panel;
    }
    const bool loaded = !firstLoad && !failed;
    m_loaded->setVisible(loaded);
    if (!loaded)
        return;
    std::vector<Show> list = shows.valueOrNull() ? *shows.valueOrNull() : std::vector<Show>{};
    // Must be read before the move below, after which the local vector no longer tells how many
    // shows there were.
    const bool empty = list.empty();
    m_model->setShows(std::move(list));
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    // The wording follows the applied query, not the text in the field, so during the typing delay
    // it still describes the answer on screen.
    m_emptyText->setText(m_search->applied().isEmpty() ? QStringLiteral("No shows listed yet.")
                                                       : QStringLiteral("No matching shows."));
}

// Gives the pull gesture a task that ends when the new read does. The rows themselves arrive
// through the listener, and nothing after the wait touches the screen.
QCoro::Task<void> ShowsScreen::refresh() {
    const auto provider = showsBrowseProvider(m_search->applied());
    m_container.invalidate(provider);
    // Asked for after the invalidation, so that the wait is for the new read and not for the
    // answer already held.
    SharedFuture<std::vector<Show>> next = m_container.future(provider);
    try {
        (void)co_await next;
    } catch (...) {
        // The failure shows in the panel; the pull only waits for it.
    }
}

void ShowsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

void ShowsScreen::placeFab() {
    // m_fab is null until late in the constructor, so an earlier resize has nothing to place.
    if (!m_fab)
        return;
    // Outside a layout the button gets no size by itself, so it is fitted to its content before
    // its width and height are used below.
    m_fab->adjustSize();
    const QWidget* body = m_fab->parentWidget();
    // Coordinates are relative to body. With a body 800 wide and a button 150 wide, the left edge
    // lands at 650 less the xxl margin.
    m_fab->move(body->width() - m_fab->width() - theme::spacing::xxl,
                body->height() - m_fab->height() - theme::spacing::xxl);
    // Keeps the button above its sibling column, which covers the same area.
    m_fab->raise();
}

} // namespace dadav
