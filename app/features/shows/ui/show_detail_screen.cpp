// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/show_detail_screen.h"

#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/router/route_location.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/theme/theme.h"
#include "features/moderation/ui/report_sheet.h"
#include "features/shows/shows_controllers.h"
#include "features/shows/shows_providers.h"
#include "features/shows/shows_rules.h"
#include "features/shows/ui/exhibitor_listing_card.h"
#include "features/shows/ui/shows_ui_parts.h"
#include "shared/ambient_glow.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// One show's page is redrawn from provider state: a change of the show, the staff flag, the
// viewer, the listings or a running removal ends in render, which replaces the whole content and
// reads the values anew. The listings and the deletion helper depend on who is looking, so follow
// renews both when the viewer changes and then renders. Removal, deletion and reporting start from
// buttons as detached coroutines that reach the page through a QPointer, as it may close before
// they end.
constexpr int kPageWidth = 760;

// The sheet says its own thanks; the page only waits for it.
QCoro::Task<void> reportFromShowPage(QPointer<QWidget> page, ProviderContainer& container, QString id,
                                     QString type, QString title,
                                     std::optional<std::vector<ReportOption>> options) {
    // The page can be gone by the time this runs. The texts and options are taken by value so that
    // they live in the coroutine frame during the await; the container is only referenced and has
    // to outlive the sheet.
    if (!page)
        co_return;
    (void)co_await showReportSheet(page, container, std::move(id), std::move(type), std::move(title),
                                   std::move(options));
}
// Widest link label in pixels. Only the shown text is cut to it; a click still opens the whole
// link.
constexpr int kLinkLabelWidth = 420;

} // namespace

ShowDetailScreen::ShowDetailScreen(ProviderContainer& container, QString showId, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_showId(std::move(showId)) {
    setObjectName(QStringLiteral("showDetailScreen"));
    // Made before the listeners below, because the render they trigger asks m_removal whether a
    // removal is running.
    m_removal = new ShowRemoval(container, m_showId, this);
    // A redraw on each change is what switches the button to "Removing…" and back, and disables or
    // enables the staff's buttons.
    connect(m_removal, &ShowRemoval::changed, this, &ShowDetailScreen::render);
    connect(m_removal, &ShowRemoval::removed, this,
            [this] { showsGo(m_container, QStringLiteral("/shows")); });
    connect(m_removal, &ShowRemoval::snackBar, this,
            [this](const QString& text) { showSnackBar(this, {.text = text, .error = true}); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* appBar = new FrostedAppBar(QStringLiteral("Show"), this);
    // Back from a page opened by a link has the directory to go to.
    connect(appBar, &FrostedAppBar::backRequested, this, [this] { showsBack(m_container); });
    outer->addWidget(appBar);

    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kPageWidth, QMargins(theme::spacing::md, theme::spacing::lg, theme::spacing::md, theme::spacing::xxl),
        body);
    bodyColumn->addWidget(scroll.scroll);
    m_host = scroll.column;
    new PullToRefresh(*scroll.scroll, [this] { return refresh(); });
    outer->addWidget(body, 1);

    // The listener ignores the values it is handed: render reads the providers itself, so the show
    // and the staff flag can share it.
    const auto rerender = [this](const auto&, const auto&) { render(); };
    container.listen(this, showDetailProvider(m_showId), rerender);
    container.listen(this, isShowAdminProvider, rerender);
    // Comes last because firing at once draws the first page: it stores the viewer, then follow
    // subscribes to the listings and renders, which needs m_host and m_removal in place. No other
    // call in the constructor renders.
    container.listen(this, showsViewerProvider,
                     [this](const auto&, const std::optional<QString>& viewer) {
                         m_viewer = viewer;
                         follow();
                     },
                     {.fireImmediately = true});
}

// The viewer is part of the key, so the same show has separate listings for each viewer and for
// none. m_viewer has to be up to date before this is called.
ShowListingsKey ShowDetailScreen::listingsKey() const {
    return {.showId = m_showId, .viewerId = m_viewer};
}

void ShowDetailScreen::follow() {
    // The old subscription goes first and at once; left alive, it would keep redrawing the page
    // for the previous viewer's listings. The pointer is null on the first call.
    if (m_listingsSubscription)
        delete m_listingsSubscription.data();
    m_listingsSubscription = m_container.listen(this, showListingsProvider(listingsKey()),
                                                [this](const auto&, const auto&) { render(); });
    // Deletion is deferred so that a call of the old helper still on the stack can finish. The new
    // helper takes its place right away, bound to the new key.
    if (m_deletion)
        m_deletion->deleteLater();
    m_deletion = new ListingDeletion(m_container, listingsKey(), this);
    connect(m_deletion, &ListingDeletion::snackBar, this,
            [this](const QString& text) { showSnackBar(this, {.text = text, .error = true}); });
    render();
}

// Builds the page from scratch on each call. Widgets from an earlier render are replaced, so
// nothing outside this call may hold on to them; m_content names the current page. The loading and
// error states return early and leave only their own panel.
void ShowDetailScreen::render() {
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    column->setSpacing(theme::spacing::md);
    QWidget* page = m_content;
    const AsyncValue<Show> show = m_container.read(showDetailProvider(m_showId));
    // The spinner is for a first load only. A reload that still holds a show passes this test and
    // the next one, so the old details stay on screen until the new ones arrive.
    if (show.isLoading() && !show.hasValue() && !show.hasError()) {
        (void)addCentredLoading(*column, page, QStringLiteral("showLoading"));
        return;
    }
    // An error wins over a value that is still held. With neither a value nor an error the panel
    // gets a null exception pointer and shows just the message.
    if (show.isError() || !show.hasValue()) {
        ErrorState* panel =
            addErrorPanel(*column, m_container,
                          {.error = show.hasError() ? show.error() : std::exception_ptr(),
                           .onRetry = [this] { m_container.invalidate(showDetailProvider(m_showId)); },
                           .message = QStringLiteral("Couldn't load this show.")},
                          QStringLiteral("showError"), page);
        (void)panel;
        return;
    }
    // The pointer cannot be null after the check above. It refers into the local `show`, so the
    // button handlers below copy the link and the name instead of capturing `value`.
    const Show& value = *show.valueOrNull();
    const bool admin = m_container.read(isShowAdminProvider);

    auto* header = new GlassPanel(page);
    header->setObjectName(QStringLiteral("showHeader"));
    auto* headerContent = new QWidget(header);
    auto* headerColumn = new QVBoxLayout(headerContent);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(theme::spacing::sm);
    headerColumn->addWidget(themedLabel(showDateRange(value, ShowDateStyle::Long), theme::monoFont(12),
                                        theme::Role::Accent, header, QStringLiteral("showDates")));
    QLabel* name = themedLabel(value.name, theme::uiFont(26, QFont::Bold), theme::Role::Text, header,
                               QStringLiteral("showName"));
    // QLabel guesses the format by default, so a name with markup in it would be drawn as rich
    // text.
    name->setTextFormat(Qt::PlainText);
    headerColumn->addWidget(name);
    if (value.location && !value.location->isEmpty())
        headerColumn->addWidget(
            plainLabel(*value.location, header, QStringLiteral("showLocation"), QStringLiteral("muted")));
    if (value.url && !value.url->isEmpty()) {
        const QString link = *value.url;
        QPushButton* open = showsButton(QStringLiteral("showLink"), showLinkLabel(link), Icon::OpenInNew,
                                        QStringLiteral("text"), header);
        // Measured with the button's own font, so it has to follow the button's creation; a label
        // that is too wide ends in an ellipsis.
        open->setText(
            QFontMetrics(open->font()).elidedText(showLinkLabel(link), Qt::ElideRight, kLinkLabelWidth));
        connect(open, &QPushButton::clicked, this,
                [this, link] { openShowsLink(m_container, link, m_opener); });
        headerColumn->addWidget(open, 0, Qt::AlignLeft);
    }
    auto* actions = new QWidget(header);
    auto* flow = new FlowLayout(actions, theme::spacing::sm);
    flow->setContentsMargins(0, theme::spacing::sm, 0, 0);
    if (admin) {
        QPushButton* edit = showsButton(QStringLiteral("showEdit"), QStringLiteral("Edit show"),
                                        Icon::EditOutlined, QStringLiteral("outlined"), actions);
        QPushButton* remove = showsButton(QStringLiteral("showRemove"),
                                          m_removal->removing() ? QStringLiteral("Removing\u2026")
                                                                : QStringLiteral("Remove show"),
                                          Icon::Delete, QStringLiteral("text"), actions);
        tintShowsButton(*remove, theme::color(theme::Role::Error), Icon::Delete);
        // Both stay disabled while a removal runs, so neither an edit nor a second removal can be
        // started from here. The redraw on ShowRemoval::changed enables them again.
        edit->setEnabled(!m_removal->removing());
        remove->setEnabled(!m_removal->removing());
        connect(edit, &QPushButton::clicked, this, [this] {
            // An id that gives no location leaves the click without effect.
            if (const auto location = segmentLocation(QStringLiteral("/shows/"), m_showId))
                showsPush(m_container, *location + QStringLiteral("/edit"));
        });
        const QString showName = value.name;
        connect(remove, &QPushButton::clicked, this, [this, showName] { startRemoval(showName); });
        flow->addWidget(edit);
        flow->addWidget(remove);
    }
    QPushButton* addListing = showsButton(QStringLiteral("showAddListing"),
                                          QStringLiteral("Add your listing"), Icon::Add, QString(), actions);
    // The id goes into a query value, so reserved characters must be encoded: "a b&c" becomes
    // "a%20b%26c". Unencoded, the "&" would end the value after "a b".
    const QString addLocation =
        QStringLiteral("/shows/new?show=") + QString::fromLatin1(QUrl::toPercentEncoding(m_showId));
    connect(addListing, &QPushButton::clicked, this, [this, addLocation] {
        showsSelection(m_container);
        showsPush(m_container, addLocation);
    });
    flow->addWidget(addListing);
    // Reporting needs a known viewer who did not create the show: viewer "u1" sees no button on a
    // show created by "u1", and without a viewer the button is missing on every show.
    if (m_viewer && value.createdBy != m_viewer) {
        QPushButton* report = showsButton(QStringLiteral("showReport"), QStringLiteral("Report show"),
                                          Icon::FlagOutlined, QStringLiteral("text"), actions);
        tintShowsButton(*report, theme::color(theme::Role::MutedText), Icon::FlagOutlined);
        connect(report, &QPushButton::clicked, this, [this] {
            // Three of the four choices carry the same second value, "other". For two of those the
            // third value repeats the label, which tells them apart; "Something else" passes none.
            std::vector<ReportOption> options{
                {QStringLiteral("Wrong date or details"), QStringLiteral("other"),
                 QStringLiteral("Wrong date or details")},
                {QStringLiteral("Duplicate show"), QStringLiteral("other"), QStringLiteral("Duplicate show")},
                {QStringLiteral("Not a real show / spam"), QStringLiteral("spam"), std::nullopt},
                {QStringLiteral("Something else"), QStringLiteral("other"), std::nullopt},
            };
            runDetached(reportFromShowPage(this, m_container, m_showId, QStringLiteral("show"),
                                           QStringLiteral("Report show"), std::move(options)),
                        QStringLiteral("Report show"));
        });
        flow->addWidget(report);
    }
    headerColumn->addWidget(actions);
    header->setChild(headerContent);
    column->addWidget(header);
    column->addWidget(new SectionLabel(QStringLiteral("Exhibitors"), page));
    renderListings(*column);
    column->addStretch(1);
}

// Adds the exhibitors under a show that has already loaded. The loading, error and empty states
// each add one widget and return, so trouble with the listings leaves the header and its buttons
// usable.
void ShowDetailScreen::renderListings(QVBoxLayout& column) {
    QWidget* page = m_content;
    // The retry handler below keeps its own copy of this key, so it reloads exactly the listings
    // whose error is shown.
    const ShowListingsKey key = listingsKey();
    const AsyncValue<std::vector<ExhibitorListing>> listings = m_container.read(showListingsProvider(key));
    // As with the show, the bar appears only when there is nothing older to keep on screen.
    if (listings.isLoading() && !listings.hasValue() && !listings.hasError()) {
        QProgressBar* bar =
            busyBar(page, QStringLiteral("showListingsLoading"), QStringLiteral("Loading exhibitors"));
        bar->setFixedHeight(3);
        column.addWidget(bar);
        return;
    }
    if (listings.isError() || !listings.hasValue()) {
        auto* panel =
            new ErrorState(m_container,
                           {.compact = true,
                            .error = listings.hasError() ? listings.error() : std::exception_ptr(),
                            .onRetry = [this, key] { m_container.invalidate(showListingsProvider(key)); },
                            .message = QStringLiteral("Couldn't load exhibitors.")},
                           page);
        panel->setObjectName(QStringLiteral("showListingsError"));
        column.addWidget(panel);
        return;
    }
    // Refers into the local `listings`, which lives until the end of this method; the card actions
    // therefore capture a copied id, never the row.
    const std::vector<ExhibitorListing>& rows = *listings.valueOrNull();
    if (rows.empty()) {
        auto* empty = new GlassPanel(page);
        empty->setObjectName(QStringLiteral("showListingsEmpty"));
        auto* emptyContent = new QWidget(empty);
        auto* emptyColumn = new QVBoxLayout(emptyContent);
        emptyColumn->setContentsMargins(0, 0, 0, 0);
        emptyColumn->addWidget(mutedNote(QStringLiteral("No exhibitors have listed a booth yet."), empty));
        QPushButton* first = showsButton(QStringLiteral("showBeFirst"), QStringLiteral("Be the first"),
                                         Icon::Add, QStringLiteral("outlined"), empty);
        const QString addLocation =
            QStringLiteral("/shows/new?show=") + QString::fromLatin1(QUrl::toPercentEncoding(m_showId));
        connect(first, &QPushButton::clicked, this,
                [this, addLocation] { showsPush(m_container, addLocation); });
        emptyColumn->addWidget(first, 0, Qt::AlignLeft);
        empty->setChild(emptyContent);
        column.addWidget(empty);
        return;
    }
    for (const ExhibitorListing& listing : rows) {
        ExhibitorListingCard::Actions actions;
        // The viewer decides the card's actions. For viewer "u1", a listing by "u1" gets edit and
        // remove, and one by "u2" gets report. Without a viewer all three stay unset.
        const bool own = m_viewer && listing.userId == *m_viewer;
        const QString id = listing.id;
        if (own) {
            actions.edit = [this, id] {
                if (const auto location = segmentLocation(QStringLiteral("/shows/listings/"), id)) {
                    showsSelection(m_container);
                    showsPush(m_container, *location + QStringLiteral("/edit"));
                }
            };
            actions.remove = [this, id] { deleteListing(id); };
        } else if (m_viewer) {
            actions.report = [this, id] {
                runDetached(reportFromShowPage(this, m_container, id, QStringLiteral("exhibitor_listing"),
                                               QStringLiteral("Report listing"), std::nullopt),
                            QStringLiteral("Report listing"));
            };
        }
        column.addWidget(new ExhibitorListingCard(m_container, listing, std::move(actions), m_opener, page));
    }
}

// Hands the confirmation to ShowRemoval as a callable, so the removal decides when to ask. The
// outcome comes back through the signals connected in the constructor.
void ShowDetailScreen::startRemoval(const QString& showName) {
    QPointer<ShowDetailScreen> self(this);
    // Captured on its own so that the confirmation can reach the container without going through
    // `this`, which may be gone by then.
    ProviderContainer& container = m_container;
    const QString message = QStringLiteral("Remove \u201c") + showName +
                            QStringLiteral("\u201d from the show directory? Existing exhibitor listings and "
                                           "reports will be retained.");
    // The captures live in the lambda object, not in the coroutine frame. All of them are read
    // before the co_await; code added after it should use locals.
    ShowRemovalConfirm confirm = [self, &container, message]() -> QCoro::Task<std::optional<bool>> {
        if (!self)
            co_return std::nullopt;
        DialogContent content{
            .title = QStringLiteral("Remove show?"),
            .message = message,
            .buttons = {{.label = QStringLiteral("Cancel"),
                         .key = QStringLiteral("dialogCancel"),
                         .value = false},
                        {.label = QStringLiteral("Remove"),
                         .key = QStringLiteral("dialogConfirm"),
                         .value = true,
                         .kind = DialogButton::Kind::Destructive}},
        };
        DadavDialog* dialog = DadavDialog::open(self, std::move(content));
        // The listener can outlast its use, so it checks the dialog through this pointer before
        // searching it for the button.
        QPointer<DadavDialog> open(dialog);
        // The staff action leaves the dialog as soon as the member is no longer staff.
        const auto follow = [open](bool admin) {
            if (!open)
                return;
            // Finds the button by the key given in the content above; the two strings have to stay
            // the same.
            if (auto* remove = open->findChild<QAbstractButton*>(QStringLiteral("dialogConfirm")))
                remove->setVisible(admin);
        };
        // The dialog owns this subscription, so it ends when the dialog is destroyed.
        container.listen(dialog, isShowAdminProvider, [follow](const auto&, bool admin) { follow(admin); });
        // The listener hears only later changes, so the current staff flag is applied once by
        // hand.
        follow(container.read(isShowAdminProvider));
        const ModalResult result = co_await dialog->result();
        // Three outcomes: a dialog closed without a button gives nullopt, "Cancel" gives false and
        // "Remove" gives true.
        if (!result)
            co_return std::nullopt;
        co_return result->toBool();
    };
    runDetached(m_removal->run(std::move(confirm)), QStringLiteral("Remove show"));
}

void ShowDetailScreen::deleteListing(const QString& listingId) {
    if (!m_deletion)
        return;
    // If the page goes before the question is asked, the confirmation receives null instead of a
    // dangling pointer.
    QPointer<QWidget> self(this);
    ListingDeletionConfirm confirm = [self]() { return confirmListingDeletion(self); };
    runDetached(m_deletion->run(listingId, std::move(confirm)), QStringLiteral("Delete show listing"));
}

// Reloads the show and its listings together but waits for the show alone, so the pull can end
// while the exhibitors are still loading. Nothing after the await touches the page, which may have
// closed by then.
QCoro::Task<void> ShowDetailScreen::refresh() {
    m_container.invalidate(showDetailProvider(m_showId));
    m_container.invalidate(showListingsProvider(listingsKey()));
    // Asked for after the invalidation, so that it stands for the new load and not the finished
    // one.
    SharedFuture<Show> next = m_container.future(showDetailProvider(m_showId));
    try {
        (void)co_await next;
    } catch (...) {
        // The failure shows in the page; the pull only waits for it.
    }
}

} // namespace dadav
