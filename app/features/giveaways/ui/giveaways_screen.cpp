// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/giveaways_screen.h"

#include "core/async/all_of.h"
#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/config/app_config.h"
#include "core/router/router_provider.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/giveaways/creator_giveaway_card.h"
#include "features/giveaways/creator_giveaways_repository.h"
#include "features/giveaways/giveaways_page.h"
#include "features/giveaways/giveaways_repository.h"
#include "features/giveaways/ui/giveaway_cards.h"
#include "features/giveaways/ui/live_giveaway_presence.h"
#include "shared/ambient_glow.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the official giveaways page once, then redraws parts of it from the home record. The
// constructor lays out the fixed sections and the holders, subscribes to giveawayHomeProvider and
// ends with a first render(), which picks spinner, error panel or page and passes a value on to
// renderHome(). The prizes and hosted sections draw themselves and report through rendered(),
// after which chainTabOrder() links the controls again. refresh() and the retry touch no widget:
// they invalidate providers, and the home state comes back through the listener. The panes and
// holders must therefore exist before the first render().
constexpr int kPageWidth = 760;

const QString kPageNotice = QStringLiteral("Free to enter with a DADAV account. Giveaways are announced on "
                                           "the DADAV channel and drawn live on stream — "
                                           "the selected entrant must be present. No YouTube engagement is "
                                           "required to enter. Open to U.S. residents 18+ "
                                           "only.");
const QString kNoneRunning =
    QStringLiteral("No giveaway is running right now — the next one will be announced on the DADAV channel.");

// Where a control sits in reading order: the page's layouts, depth first. Hidden and disabled
// controls keep their place too (Tab passes over them): a section's new controls are shown by their
// layout a turn after they are made, and a control that shows once its data is in needs no new chain.
void collectFocusable(QLayout* layout, QList<QWidget*>& out);

void collectFocusable(QWidget* widget, QList<QWidget*>& out) {
    if (!widget)
        return;
    // TabFocus is a single bit, so the mask also accepts the combined policies: StrongFocus (11) &
    // TabFocus (1) gives 1 and is taken, ClickFocus (2) gives 0 and is left out. The widget goes
    // in ahead of its contents.
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        out << widget;
    // A layout gives the visual order, so it wins over the child list; returning here also keeps a
    // control from being collected twice, once through the layout and once as a child.
    if (QLayout* layout = widget->layout()) {
        collectFocusable(layout, out);
        return;
    }
    // Without a layout, as in a scroll area, the child list is the only order there is. Windows
    // such as dialogs and menus are children too, but keep a tab chain of their own.
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            collectFocusable(w, out);
}

// Recurses into widgets and nested layouts in item order; a spacer or stretch is neither and adds
// nothing.
void collectFocusable(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collectFocusable(widget, out);
        else if (QLayout* inner = item->layout())
            collectFocusable(inner, out);
    }
}

// Waits for the next value or failure; the failure shows in the page's panels, the pull only waits.
template <typename T>
QCoro::Task<void> settled(SharedFuture<T> next) {
    // Swallowing the failure lets refresh() go on waiting for the other read and finish normally.
    // The future is taken by value, so the coroutine's frame keeps it for the whole wait.
    try {
        (void)co_await next;
    } catch (...) {
    }
}

} // namespace

GiveawaysScreen::GiveawaysScreen(ProviderContainer& container, QWidget* parent, Clock& clock,
                                 UrlOpener opener)
    : QWidget(parent)
    , m_container(container)
    , m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("giveawaysScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new FrostedAppBar(QStringLiteral("Giveaways"),
                                       FrostedAppBar::Options{.automaticallyImplyLeading = false}, this));

    auto* body = new QWidget(this);
    new AmbientGlow(theme::color(theme::Role::SecondAccent), AmbientGlow::defaultSecond(), *body);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    outer->addWidget(body, 1);

    // Spinner, error panel and scroll area share this column with equal stretch; render() leaves
    // just one of them showing.
    m_loadingPane = new QWidget(body);
    auto* loadingColumn = new QVBoxLayout(m_loadingPane);
    addCentredLoading(*loadingColumn, m_loadingPane, QStringLiteral("giveawaysLoading"));
    bodyColumn->addWidget(m_loadingPane, 1);
    m_errorHolder = new QVBoxLayout;
    bodyColumn->addLayout(m_errorHolder, 1);

    const CentredScroll scroll = centredScrollColumn(
        kPageWidth, QMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg, 28), body);
    m_scroll = scroll.scroll;
    // Both the scroll area and the widget inside it would otherwise paint a background over the
    // glow behind them.
    theme::setSeeThrough(*m_scroll);
    theme::setSeeThrough(*m_scroll->widget());
    bodyColumn->addWidget(m_scroll, 1);
    QVBoxLayout* column = scroll.column;
    // The sections are parented to this widget, and chainTabOrder() starts its walk from its
    // layout.
    m_page = column->parentWidget();
    m_page->setObjectName(QStringLiteral("giveawaysPage"));

    column->addWidget(mutedNote(kPageNotice, m_page, QStringLiteral("giveawaysNotice")));
    m_presence = new LiveGiveawayPresence(container, m_page, clock);
    column->addWidget(m_presence);
    m_prizes = new MyPrizes(
        container, [this](const QString& location) { push(location); }, m_page);
    column->addWidget(m_prizes);
    // A holder keeps the section's place in the column: renderHome() can put the card or the "none
    // running" panel here later without working out an index. The past winners' holder below does
    // the same.
    m_currentHolder = new QVBoxLayout;
    m_currentHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_currentHolder);

    auto* hostedHeader = new QHBoxLayout;
    hostedHeader->setContentsMargins(0, theme::spacing::sm, 0, 0);
    hostedHeader->addWidget(new SectionLabel(QStringLiteral("Hosted Giveaways"), m_page), 1,
                            Qt::AlignVCenter);
    m_seeAll = keyedButton(QStringLiteral("See all →"), QStringLiteral("giveawaysSeeAll"),
                           QStringLiteral("text"), m_page);
    hostedHeader->addWidget(m_seeAll);
    column->addLayout(hostedHeader);
    column->addWidget(mutedNote(kCreatorGiveawaysNotice, m_page, QStringLiteral("giveawaysHostedNotice")));
    m_hosted = new HostedGiveawaysSection(container, m_opener, m_page);
    column->addWidget(m_hosted);
    m_host = keyedButton(QStringLiteral("Host a giveaway"), QStringLiteral("giveawaysHost"),
                         QStringLiteral("text"), m_page);
    column->addWidget(m_host, 0, Qt::AlignLeft);

    m_pastHolder = new QVBoxLayout;
    m_pastHolder->setContentsMargins(0, 0, 0, 0);
    m_pastHolder->setSpacing(theme::spacing::md);
    column->addLayout(m_pastHolder);

    m_referrals = keyedButton(QStringLiteral("Earn bonus entries with referrals"),
                              QStringLiteral("giveawaysReferrals"), QStringLiteral("outlined"), m_page);
    m_referrals->setIcon(makeIcon(Icon::PersonAdd, theme::color(theme::Role::Accent), 18));
    column->addWidget(m_referrals);
    const AppConfig config = AppConfig::current();
    QLabel* rules = mutedNote(giveawayRulesNotice(config.giveawayMailAddress, config.giveawayMailBaseEntries),
                              m_page, QStringLiteral("giveawaysRules"));
    rules->setFont(theme::uiFont(11));
    column->addWidget(rules);
    m_rules = keyedButton(QStringLiteral("Official Rules"), QStringLiteral("giveawaysOfficialRules"),
                          QStringLiteral("text"), m_page);
    // The application style sheet sets the buttons' fonts, so the underline is a rule of its own.
    theme::setOwnStyleSheet(*m_rules, QStringLiteral("QPushButton { text-decoration: underline; }"));
    column->addWidget(m_rules, 0, Qt::AlignLeft);
    // Takes up the spare height, so a short page stays at the top instead of spreading its
    // sections apart.
    column->addStretch(1);

    new PullToRefresh(*m_scroll, [this] { return refresh(); });

    connect(m_seeAll, &QPushButton::clicked, this, [this] { push(QStringLiteral("/giveaways/creators")); });
    connect(m_host, &QPushButton::clicked, this, [this] { push(QStringLiteral("/giveaways/creators/new")); });
    connect(m_referrals, &QPushButton::clicked, this, [this] { push(QStringLiteral("/referrals")); });
    connect(m_rules, &QPushButton::clicked, this, [this] {
        // The configuration is read at the click, and trailing slashes are cut so that the path
        // joins with exactly one: a site ending in "host//" becomes "host", then
        // "host/giveaways/rules".
        QString site = AppConfig::current().siteUrl;
        while (site.endsWith(u'/'))
            site.chop(1);
        runDetached(openDadavBrowser(this, site + QStringLiteral("/giveaways/rules"), m_opener),
                    QStringLiteral("Open the official rules failed"));
    });
    // Either section can replace its controls without the home record changing, so each redraw
    // needs a new chain. What they drew before these connections is covered by the render() that
    // ends the constructor.
    connect(m_prizes, &MyPrizes::rendered, this, [this] { chainTabOrder(); });
    connect(m_hosted, &HostedGiveawaysSection::rendered, this, [this] { chainTabOrder(); });

    container.listen(this, giveawayHomeProvider,
                     [this](const auto&, const AsyncValue<GiveawayHome>& home) { render(home); });
    // Draws the state held now rather than waiting for a change; subscribing first leaves no gap
    // between the two in which a change could be missed.
    render(container.read(giveawayHomeProvider));
}

void GiveawaysScreen::push(const QString& location) {
    // Without a router in the container the fallback is null and the push does nothing.
    if (const std::shared_ptr<Router> router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        (void)router->push(location);
}

void GiveawaysScreen::render(const AsyncValue<GiveawayHome>& home) {
    // A refresh keeps the previous page on screen; only a first read shows the spinner.
    const bool firstLoad = !home.hasValue() && !home.hasError();
    // An isError() state shows the panel even if it still holds an older value. The second test
    // catches an error with no value that is not isError() itself; without it, value() below would
    // be called with nothing to return.
    std::exception_ptr failure =
        home.isError() || (!home.hasValue() && home.hasError()) ? home.error() : nullptr;
    if (!firstLoad && !failure) {
        try {
            renderHome(home.value());
        } catch (...) {
            // A row the page cannot read fails the load, not a later paint.
            failure = std::current_exception();
        }
    }
    // The old panel goes on each render, so a repeated failure shows its latest error. hide()
    // frees its space at once, while deleteLater() matters because render() may be running inside
    // the click of that panel's own retry button.
    if (m_error) {
        m_error->hide();
        m_error->deleteLater();
    }
    if (failure) {
        ErrorStateOptions options;
        options.error = failure;
        // Only marks the provider stale; the outcome arrives through the listener and render()
        // replaces the panel then.
        options.onRetry = [this] { m_container.invalidate(giveawayHomeProvider); };
        m_error = addErrorPanel(*m_errorHolder, m_container, std::move(options),
                                QStringLiteral("giveawaysError"), this);
    }
    m_loadingPane->setVisible(firstLoad);
    m_scroll->setVisible(!firstLoad && !failure);
    chainTabOrder();
}

void GiveawaysScreen::renderHome(const GiveawayHome& home) {
    // Every line is read first, so that a row the page cannot read leaves the page as it was.
    std::vector<PastWinnerLine> lines;
    // If the third of five winners cannot be read, the exception leaves from here with no widget
    // changed, and render() shows the error panel instead.
    for (const Giveaway& giveaway : home.pastWinners)
        lines.push_back(pastWinnerLine(giveaway));
    // The results are dropped on purpose: these calls are made so that an unreadable field throws
    // now and not halfway through filling the card.
    if (home.current) {
        (void)giveawayEndsLine(*home.current);
        (void)home.current->prizeValueUsd();
        (void)home.current->imageUrl();
        (void)home.current->title();
        (void)home.current->prize();
    }
    const bool signedIn = giveawayViewerSignedIn(m_container);
    if (home.current) {
        if (m_noneRunning) {
            m_noneRunning->hide();
            m_noneRunning->deleteLater();
        }
        if (!m_card) {
            m_card = new CurrentGiveawayCard(m_container, m_page);
            m_currentHolder->addWidget(m_card);
        }
        // Updating the card in place, not building a new one per refresh, is what lets its busy
        // flag and error outlast a refresh of the same giveaway.
        m_card->setGiveaway(*home.current, home.myTickets, signedIn);
    } else {
        if (m_card) {
            m_card->hide();
            m_card->deleteLater();
        }
        if (!m_noneRunning) {
            auto* panel = new GlassPanel(m_page);
            panel->setObjectName(QStringLiteral("giveawaysNoneRunning"));
            panel->setChild(themedLabel(kNoneRunning, theme::uiFont(15), theme::Role::Text, panel,
                                        QStringLiteral("giveawaysNoneRunningText")));
            m_currentHolder->addWidget(panel);
            m_noneRunning = panel;
        }
    }
    renderPastWinners(lines);
}

// Rebuilds the whole section each time, since its rows hold no state worth keeping. With no
// winners the heading goes too, not just the rows.
void GiveawaysScreen::renderPastWinners(const std::vector<PastWinnerLine>& lines) {
    if (m_past) {
        m_past->hide();
        m_past->deleteLater();
    }
    if (lines.empty())
        return;
    auto* past = new QWidget(m_page);
    past->setObjectName(QStringLiteral("giveawaysPastWinners"));
    auto* column = new QVBoxLayout(past);
    column->setContentsMargins(0, theme::spacing::sm, 0, 0);
    column->setSpacing(theme::spacing::md);
    column->addWidget(new SectionLabel(QStringLiteral("Past winners"), past));
    auto* panel = new GlassPanel(past);
    auto* rows = new QWidget(panel);
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme::spacing::sm);
    for (const PastWinnerLine& line : lines) {
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("giveawaysPastWinner"));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(theme::spacing::md);
        QLabel* name = themedLabel(line.winner, theme::uiFont(14, QFont::DemiBold), theme::Role::Text, row,
                                   QStringLiteral("giveawaysPastWinnerName"));
        // A label guesses its format by default, so a name like "<b>Al</b>" would turn bold and
        // lose its tags; plain text shows it as written. The giveaway's title gets the same
        // treatment.
        name->setTextFormat(Qt::PlainText);
        QLabel* giveaway = themedLabel(line.giveaway, theme::uiFont(13), theme::Role::MutedText, row,
                                       QStringLiteral("giveawaysPastWinnerGiveaway"));
        giveaway->setTextFormat(Qt::PlainText);
        giveaway->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cells->addWidget(name, 1);
        cells->addWidget(giveaway, 1);
        list->addWidget(row);
    }
    panel->setChild(rows);
    column->addWidget(panel);
    m_pastHolder->addWidget(past);
    m_past = past;
}

// Qt's own chain follows creation order, which would put rebuilt sections last. Linking neighbours
// restores reading order: controls A, B, C give the pairs A-B and B-C, and a list of none or one
// gives no pair.
void GiveawaysScreen::chainTabOrder() {
    QList<QWidget*> order;
    collectFocusable(m_page->layout(), order);
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QCoro::Task<void> GiveawaysScreen::refresh() {
    ProviderContainer& container = m_container;
    // Invalidation comes before future(), so that the pull waits for the new reads and not for
    // finished ones. The claims are read again but not waited for: MyPrizes shows its own loading
    // bar.
    container.invalidate(giveawayClaimsProvider);
    container.invalidate(giveawayHomeProvider);
    container.invalidate(creatorGiveawaysBrowseProvider);
    // Both futures are taken before the first wait, so the two reads overlap. Nothing after the
    // wait uses the screen's members.
    std::vector<QCoro::Task<void>> reads;
    reads.push_back(settled(container.future(giveawayHomeProvider)));
    reads.push_back(settled(container.future(creatorGiveawaysBrowseProvider)));
    co_await allOf(std::move(reads));
}

} // namespace dadav
