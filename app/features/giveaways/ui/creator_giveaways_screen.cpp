// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/creator_giveaways_screen.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/config/app_config.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/route_location.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/theme/theme.h"
#include "features/giveaways/creator_giveaway_card.h"
#include "features/giveaways/creator_giveaways_repository.h"
#include "features/giveaways/ui/creator_giveaway_card.h"
#include "features/giveaways/ui/creator_giveaway_style.h"
#include "features/giveaways/ui/creator_giveaways_list_model.h"
#include "shared/ambient_glow.h"
#include "shared/cover_resize_image.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"

#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace dadav {

namespace {

// Drives a page with three exclusive areas: a loading pane, a failure panel and the list content.
// The constructor builds them, subscribes to the browse provider and renders the value it holds;
// render() then picks the area and hands loaded data to the model. Clicks travel from the delegate
// as row numbers to act() and open(), which check the row before asking the model for its
// giveaway. Photos go the other way round: the model asks for one, fetchPicture() loads and
// decodes it, and setPicture() gives it back.
constexpr int kHostedColumnWidth = 760;

// An empty pointer from readOr() skips the feedback, so the page works without a haptics service.
void hostedSelectionClick(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
}

void hostedPush(ProviderContainer& container, const QString& location) {
    if (const auto router = readOr(container, routerProvider, {}))
        (void)router->push(location);
}

} // namespace

CreatorGiveawaysScreen::CreatorGiveawaysScreen(ProviderContainer& container,
                                               CreatorGiveawaysScreenOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options))
    , m_clock(creatorGiveawaysClock(container)) {
    setObjectName(QStringLiteral("creatorGiveawaysScreen"));
    // Built before the model, which takes a reference to it. Both are children of the screen.
    m_entry = new CreatorGiveawayEntryController(container, this);
    m_model = new CreatorGiveawaysListModel(*m_entry, m_clock, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
        new FrostedAppBar(QStringLiteral("Hosted Giveaways"), {.automaticallyImplyLeading = false}, this));
    auto* body = new QWidget(this);
    new AmbientGlow(theme::color(theme::Role::Accent), theme::color(theme::Role::SecondAccent), *body);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    auto* centre = new QWidget(body);
    // The column fills a narrow window and stops growing at 760 px, after which the row layout
    // centres it: a 1000 px body leaves 120 px on each side.
    centre->setMaximumWidth(kHostedColumnWidth);
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(theme::spacing::lg, 0, theme::spacing::lg, 0);
    column->setSpacing(0);
    bodyRow->addWidget(centre);
    outer->addWidget(body, 1);

    m_loadingPane = new QWidget(centre);
    auto* loadingColumn = new QVBoxLayout(m_loadingPane);
    m_loading = addCentredLoading(*loadingColumn, m_loadingPane, QStringLiteral("creatorGiveawaysLoading"));
    column->addWidget(m_loadingPane, 1);
    // Empty, and so without height, until render() puts a failure panel in it.
    m_errorHolder = new QVBoxLayout;
    column->addLayout(m_errorHolder);

    m_content = new QWidget(centre);
    m_content->setObjectName(QStringLiteral("creatorGiveawaysContent"));
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, theme::spacing::lg, 0, 0);
    content->setSpacing(theme::spacing::md);
    content->addWidget(
        mutedNote(kCreatorGiveawaysNotice, m_content, QStringLiteral("creatorGiveawaysNotice")));
    auto* actions = new QHBoxLayout;
    QPushButton* rules = keyedButton(QStringLiteral("Rules"), QStringLiteral("creatorGiveawaysRules"),
                                     QStringLiteral("text"), m_content);
    QPushButton* host = keyedButton(QStringLiteral("Host a giveaway"), QStringLiteral("creatorGiveawaysHost"),
                                    QString(), m_content);
    host->setIcon(makeIcon(Icon::Add, theme::color(theme::Role::Background), 18));
    actions->addWidget(rules);
    actions->addStretch(1);
    actions->addWidget(host);
    content->addLayout(actions);

    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("creatorGiveawaysList"));
    m_list->setAccessibleName(QStringLiteral("Hosted giveaways"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // Rows differ in height and a card is tall; scrolling by item would jump a whole card at a
    // time.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The viewport's fill and the style sheet's background both have to go for the body behind the
    // list to show through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setModel(m_model);
    // setItemDelegate() does not take ownership, so the list is made the delegate's parent.
    auto* delegate = new CreatorGiveawayCardDelegate(m_list);
    m_list->setItemDelegate(delegate);
    content->addWidget(m_list, 1);
    new PullToRefresh(*m_list, [this] { return refresh(); });
    column->addWidget(m_content, 1);

    // The site address is read at the click, not when the page is built. It must not end in a
    // slash, since the path appended to it starts with one.
    connect(rules, &QPushButton::clicked, this, [this] {
        runDetached(
            openDadavBrowser(this, AppConfig::current().siteUrl + QStringLiteral("/giveaways/creators/rules"),
                             m_options.open),
            QStringLiteral("Open hosted giveaway rules"));
    });
    connect(host, &QPushButton::clicked, this, [this] {
        hostedSelectionClick(m_container);
        hostedPush(m_container, QStringLiteral("/giveaways/creators/new"));
    });
    connect(delegate, &CreatorGiveawayCardDelegate::actionClicked, this, &CreatorGiveawaysScreen::act);
    connect(delegate, &CreatorGiveawayCardDelegate::rowOpened, this, &CreatorGiveawaysScreen::open);
    // Keyboard activation of the current row comes through the view, not the delegate. It may name
    // a label row, which open() ignores.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { open(index.row()); });
    connect(m_model, &CreatorGiveawaysListModel::pictureWanted, this, &CreatorGiveawaysScreen::fetchPicture);
    setTabOrder(rules, host);
    setTabOrder(host, m_list);

    m_tick.setInterval(std::chrono::seconds(1));
    connect(&m_tick, &QTimer::timeout, this, [this] { (void)tickCountdowns(); });
    m_tick.start();

    // The listener covers later changes; the direct render() below covers the value the provider
    // already holds when the page opens.
    container.listen(
        this, creatorGiveawaysBrowseProvider,
        [this](const auto&, const AsyncValue<CreatorGiveawayBrowse>& browse) { render(browse); });
    render(container.read(creatorGiveawaysBrowseProvider));
}

void CreatorGiveawaysScreen::render(const AsyncValue<CreatorGiveawayBrowse>& browse) {
    // A spinner is only for a load with nothing to show yet. A refresh that still has the earlier
    // value keeps the list on screen.
    const bool firstLoad = browse.isLoading() && !browse.hasValue() && !browse.isRefreshing();
    // A retry after a failed first load is refreshing with an error and no value; it counts as
    // failed, so the panel stays up instead of giving way to the spinner. An outright error wins
    // even when an older value exists.
    const bool failed =
        browse.isError() || (browse.isRefreshing() && !browse.hasValue() && browse.hasError());
    m_loadingPane->setVisible(firstLoad);
    // The panel is replaced on every render. It is hidden at once so two never show together, but
    // deleted later because its own retry button may be what led here.
    if (m_error) {
        m_error->hide();
        m_error->deleteLater();
    }
    if (failed) {
        auto* panel =
            new ErrorState(m_container,
                           {.error = browse.error(),
                            .onRetry = [this] { m_container.invalidate(creatorGiveawaysBrowseProvider); },
                            .message = QStringLiteral("Couldn't load creator giveaways.")},
                           this);
        panel->setObjectName(QStringLiteral("creatorGiveawaysError"));
        m_errorHolder->addWidget(panel, 1);
        m_error = panel;
    }
    const bool loaded = !firstLoad && !failed && browse.hasValue();
    m_content->setVisible(loaded);
    if (loaded)
        m_model->setBrowse(*browse.valueOrNull());
}

// The provider is invalidated first, so the future taken next belongs to the new load and not to
// the finished one. No member is touched after the wait, so the page may close during it.
QCoro::Task<void> CreatorGiveawaysScreen::refresh() {
    m_container.invalidate(creatorGiveawaysBrowseProvider);
    SharedFuture<CreatorGiveawayBrowse> next = m_container.future(creatorGiveawaysBrowseProvider);
    try {
        (void)co_await next;
    } catch (...) {
        // The failure shows in the panel; the pull only waits for it.
    }
}

// A hidden list costs nothing per tick. The answer counts the region's rectangles, which can
// differ from the number of cards because QRegion may join neighbouring ones.
int CreatorGiveawaysScreen::tickCountdowns() {
    if (!m_list->isVisible())
        return 0;
    const QRegion region = CreatorGiveawayCardDelegate::countdownRegion(*m_list, *m_model);
    m_list->viewport()->update(region);
    return region.rectCount();
}

// The row is checked again here because this is public and labels have no giveaway. The action is
// asked of the model at the click; one that is neither a link nor an in-app entry falls through
// and does nothing.
void CreatorGiveawaysScreen::act(int row) {
    if (row < 0 || row >= m_model->rowCount() ||
        m_model->kind(row) != CreatorGiveawaysListModel::RowKind::Card)
        return;
    const CreatorGiveaway& giveaway = m_model->giveaway(row);
    const CreatorGiveawayCardView view = m_model->cardView(row);
    if (view.action == CreatorGiveawayAction::EnterOnPlatform) {
        openCreatorGiveawayLink(giveaway, m_options.open);
        return;
    }
    if (view.action == CreatorGiveawayAction::Enter)
        runDetached(m_entry->enter(giveaway.id()), QStringLiteral("Hosted giveaway entry"));
}

// Only cards and past rows stand for a giveaway; the check must come before giveaway(), which is
// meant for those two kinds.
void CreatorGiveawaysScreen::open(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const auto kind = m_model->kind(row);
    if (kind != CreatorGiveawaysListModel::RowKind::Card && kind != CreatorGiveawaysListModel::RowKind::Past)
        return;
    openCreatorGiveawayPage(m_container, m_model->giveaway(row).id());
}

void CreatorGiveawaysScreen::fetchPicture(const QString& url) {
    if (!webAddress(url))
        return;
    const QPointer<CreatorGiveawaysScreen> self(this);
    // The lambda captures nothing, since a coroutine's captures would die with the closure when
    // this method returns. Its arguments live in the coroutine instead: the guarded pointer and
    // address as copies, the container by reference, so the container must outlive the load.
    auto load = [](QPointer<CreatorGiveawaysScreen> screen, ProviderContainer& container,
                   QString address) -> QCoro::Task<void> {
        try {
            QCoro::Task<QByteArray> fetch = creatorGiveawayPhotoBytes(container, address);
            const QByteArray bytes = co_await std::move(fetch);
            // Decoded at three times the shown height, off the UI thread.
            auto decode = [bytes] {
                return CoverResizeImage(QSize(1, creator_giveaway_style::kPhotoDecodeHeight)).decode(bytes);
            };
            // The worker gets its own handle on the bytes through the lambda's copy, so nothing of
            // the screen is used off the UI thread.
            QFuture<QImage> decoded = QtConcurrent::run(decode);
            const QImage picture = co_await decoded;
            // The page may have closed during either wait, so the pointer is tested right before
            // use. A null image means the bytes were no readable picture, and the model is then
            // told nothing.
            if (screen && !picture.isNull())
                screen->m_model->setPicture(address, picture);
        } catch (...) {
            // The dark ground stays where the photo would be.
            logUiError(QStringLiteral("Hosted giveaway photo failed"), std::current_exception());
        }
    };
    runDetached(load(self, m_container, url), QStringLiteral("Hosted giveaway photo"));
}

} // namespace dadav
