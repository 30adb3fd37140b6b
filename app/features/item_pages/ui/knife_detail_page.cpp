// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_detail_page.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/steels.h"
#include "features/hardness/ui/hardness_lookup.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/ui/item_ratings_card.h"
#include "features/item_pages/ui/knife_detail_cards.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/item_pages/ui/knife_journal_card.h"
#include "features/selling/ui/cross_post_sheet.h"
#include "features/selling/ui/detail_cards.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/knife_labels.h"
#include "features/vault/widgets/ui/steel_radar.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/hero_card.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "util/contest_week.h"
#include "util/format.h"

#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QColor kPageMuted(0x8A, 0x90, 0x9C);
const QColor kPageLight(0xE6, 0xE9, 0xEF);
const QColor kPageCyan(0x00, 0xE5, 0xFF);
// The best-in-show badge repeats this amber in its style sheet, as #FFAB00 and as
// rgba(255,171,0,…), so a change here has to be made there too.
const QColor kPageAmber(0xFF, 0xAB, 0x00);
constexpr int kPageMaxWidth = 760;

// What the page can show. render() also keeps the value as an int in m_shownState, to tell whether
// the next call would draw something different.
enum class PageState { Loading, Failed, Loaded };

// The accent of the item's pictures: its handle material's tint, else cyan.
QColor pageAccent(const Knife& item) {
    // A null material, from an unset or unrecognised handle material, falls back to cyan. fromRgba
    // keeps the alpha of the tint, which the plain QRgb constructor of QColor would drop.
    const Material* material = resolveMaterial(item.handleMaterial);
    return material ? QColor::fromRgba(material->tintColor()) : kPageCyan;
}

} // namespace

// Sets up the scroll area, then the pull gesture, then the two subscriptions that drive the page.
// The order matters: the subscriptions fire at once and render() writes into m_scroll, so m_scroll
// has to exist before them. The page takes no content from its caller; it finds everything through
// m_id and the screen's container.
KnifeDetailPage::KnifeDetailPage(KnifeDetailScreen& screen, QString id, QWidget* parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_id(std::move(id)) {
    setObjectName(QStringLiteral("detailPage-") + m_id);
    m_scroll = detailPageScroll(*this, QStringLiteral("detailScroll"));
    QPointer<KnifeDetailPage> self(this);
    new PullToRefresh(*m_scroll, [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        KnifeDetailScreen* screen = &self->m_screen;
        // The id and the screen pointer are copied out before the wait, so the call itself does
        // not go through the page's members.
        const QString id = self->m_id;
        QPointer<KnifeDetailScreen> alive(screen);
        const bool complete = co_await screen->refresh(id);
        // An incomplete refresh is reported while both the page and the screen still exist. A
        // complete one shows nothing here; new data reaches the page through the subscriptions.
        if (!complete && self && alive)
            showSnackBar(self, SnackBarRequest{.text = kVaultRefreshFailure});
    });
    ProviderContainer& container = screen.container();
    // Both subscriptions ignore the values they are handed and call render(), which reads the item
    // and the outbox again, so a change in either one is drawn with the current state of the
    // other. The immediate call gives the page its first content; the one for the outbox returns
    // early if it finds nothing new.
    container.listen(this, knifeProvider(m_id), [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    container.listen(this, vaultOutboxProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

// Reduces the two providers to one state plus a pending flag, compares that with what is on
// screen, and either returns or replaces the whole content widget. There is no partial update: any
// difference in the item or the flag rebuilds every card. The m_shown… members describe the
// widgets on screen and have to change together with them.
void KnifeDetailPage::render() {
    ProviderContainer& container = m_screen.container();
    AsyncValue<Knife> item;
    AsyncValue<std::vector<VaultMutation>> queue;
    try {
        // A read that throws is turned into an error value, so it takes the same path as a load
        // that failed: the Failed state with its retry.
        item = container.read(knifeProvider(m_id));
    } catch (...) {
        item = AsyncValue<Knife>::error(std::current_exception());
    }
    try {
        // A throw here does not fail the page, because only the "Waiting to sync" line depends on
        // the queue.
        queue = container.read(vaultOutboxProvider);
    } catch (...) {
    }
    // A queue that loads or failed counts as empty.
    const bool pending = queue.isData() && detailPending(*queue.valueOrNull(), m_id);
    // A reload or a failed re-read keeps the item that is shown.
    const PageState state =
        item.hasValue() ? PageState::Loaded : (item.isError() ? PageState::Failed : PageState::Loading);
    if (state == PageState::Loaded) {
        const Knife& shown = *item.valueOrNull();
        // Skips the rebuild when nothing visible changed. For example, a queued change to another
        // item calls render(), but the item is equal and pending is still false, so the page
        // stays. Rebuilding anyway would throw away what the cards hold, such as the current page
        // of the gallery.
        if (m_shownState == int(state) && m_shownItem == shown && m_shownPending == pending)
            return;
        m_shownItem = shown;
    } else if (m_shownState == int(state)) {
        // Loading after Loading, or Failed after Failed, keeps the present widgets. A second
        // failure in a row therefore leaves the first error on show.
        return;
    } else {
        m_shownItem.reset();
    }
    m_shownState = int(state);
    m_shownPending = pending;

    // Has to be read before the content is replaced, since setWidget() puts the scroll bar back to
    // the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Deletes all cards and their connections at once. Until m_content is set again below it still
    // points to the deleted widget, so nothing called while building may lead back into render().
    delete m_content;
    QWidget* content = nullptr;
    if (state == PageState::Loading) {
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* spinner =
            busyBar(content, QStringLiteral("detailLoading"), QStringLiteral("Loading this piece"));
        spinner->setFixedWidth(160);
        column->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (state == PageState::Failed) {
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // The retry holds its own copy of the id. It only invalidates the provider; the
        // subscription from the constructor then calls render() with the outcome.
        const QString id = m_id;
        column->addWidget(
            new ErrorState(container,
                           {.error = item.error(),
                            .onRetry = [&container, id] { container.invalidate(knifeProvider(id)); },
                            .message = kDetailLoadFailure},
                           content),
            0, Qt::AlignCenter);
    } else {
        // m_shownItem has a value here: the Loaded branch above has just filled it.
        content = buildBody(*m_shownItem, pending);
    }
    m_content = content;
    m_scroll->setWidget(content);
    // After setWidget, which turns the fill on: the page shows the glow behind it.
    content->setAutoFillBackground(false);
    // The bar clamps the value to its current range, so a page that became shorter ends up at its
    // bottom instead of the old offset.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Builds the loaded page from top to bottom; the order of the addWidget calls is the order on
// screen. The cards are children of body, while outer is returned without a parent for the scroll
// area to own. The item passed in is m_shownItem, which a later render() overwrites, so handlers
// that run later keep a copy of the item or its id, not the reference.
QWidget* KnifeDetailPage::buildBody(const Knife& item, bool pending) {
    const auto [outer, body, column] = vaultPageColumn(
        QStringLiteral("detailBody"), kPageMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxxl));
    const QString id = item.id;
    KnifeDetailScreen& screen = m_screen;
    ProviderContainer& container = screen.container();

    column->addWidget(vaultPageText(QStringLiteral("detailEyebrow"), detailEyebrow(item),
                                    theme::spaced(theme::monoFont(12), 1), kPageMuted, body));
    column->addWidget(vaultPageText(QStringLiteral("detailModel"), item.model,
                                    QFont(theme::uiFont(30, QFont::Bold)), kPageLight, body));
    if (item.variant)
        column->addWidget(vaultPageText(QStringLiteral("detailVariant"), *item.variant, theme::uiFont(15),
                                        kPageMuted, body));
    if (pending) {
        column->addWidget(vaultPageText(QStringLiteral("detailPending"),
                                        QStringLiteral("\U0001F552  Waiting to sync"),
                                        theme::uiFont(13, QFont::Medium), kPageCyan, body));
    }
    if (item.bestInShowWeek) {
        const QString week = contestWeekLabel(*item.bestInShowWeek, true);
        auto* badge = vaultPageText(QStringLiteral("detailBestInShow"),
                                    QStringLiteral("\U0001F3C6  BEST IN SHOW\n") + week,
                                    theme::spaced(theme::monoFont(11, QFont::Bold), 1), kPageAmber, body);
        badge->setToolTip(week);
        badge->setStyleSheet(
            QStringLiteral("color: #FFAB00; background: rgba(255,171,0,0.10); border: 1px solid "
                           "rgba(255,171,0,0.6); border-radius: 10px; padding: 6px 10px;"));
        // The Maximum policy and the left alignment keep the frame as wide as its text; otherwise
        // the badge would stretch across the column.
        badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        column->addWidget(badge, 0, Qt::AlignLeft);
    }
    column->addWidget(
        new KnifeLabelsRow(container, id, {.push = [&screen](const QString& l) { screen.push(l); }}, body));
    column->addWidget(new DetailGallery(container, id, item.coverImageUrl, item.bladeShape, item.category,
                                        pageAccent(item), body));

    QPushButton* sell =
        vaultPageButton(QStringLiteral("detailSell"), QStringLiteral("Sell / List"), QString(), body);
    // Copies the item, so the sheet opens with the data this button was built for. The sheet runs
    // as a detached coroutine and the click handler returns without waiting for it.
    connect(sell, &QPushButton::clicked, this, [this, item] {
        runDetached(CrossPostSheet::show(this, m_screen.container(), item), QStringLiteral("cross post"));
    });
    column->addWidget(sell);
    QPushButton* ebay = vaultPageButton(QStringLiteral("detailEbay"), QStringLiteral("Create eBay listing"),
                                        QStringLiteral("outlined"), body);
    connect(ebay, &QPushButton::clicked, this, [this, item] {
        runDetached(EbayListingSheet::show(this, m_screen.container(), item), QStringLiteral("ebay listing"));
    });
    column->addWidget(ebay);

    column->addWidget(buildValueCard(item, body));
    // The presence of a sale date alone decides whether the item counts as sold here; a missing
    // price does not hide the card.
    if (item.soldAt)
        column->addWidget(new DetailDispositionCard(item, body));

    // Makes one save callback per rating column. A value of 4 for rating_price is sent as the
    // number 4, and an empty optional as JSON null, so clearing a rating is saved explicitly and
    // not skipped. Capturing `screen` by reference binds to the screen object itself, not to the
    // local name, so the callbacks may outlive this function but not the screen.
    const auto rating = [&screen, id](const QString& column) {
        return [&screen, id, column](std::optional<std::int64_t> value) {
            screen.selectionClick();
            runDetached(screen.saveRating(id, column, value ? Json(*value) : Json(nullptr)),
                        QStringLiteral("save rating"));
        };
    };
    column->addWidget(new ItemRatingsCard(
        item.ratingPrice, item.ratingValue, item.ratingQuality, item.ratingsPublic,
        rating(QStringLiteral("rating_price")), rating(QStringLiteral("rating_value")),
        rating(QStringLiteral("rating_quality")),
        [&screen, id](bool shown) {
            screen.selectionClick();
            runDetached(screen.saveRating(id, QStringLiteral("ratings_public"), Json(shown)),
                        QStringLiteral("save rating"));
        },
        QStringLiteral("Your take"), body));
    column->addWidget(new KnifeJournalCard(container, id, body));
    column->addWidget(new ProvenanceChainCard(container, item, body));
    column->addWidget(new DetailDocumentsCard(
        id, [&screen](const QString& l) { screen.push(l); }, [&screen] { screen.selectionClick(); }, body));
    // buildSteel() returns null for a blade steel it cannot resolve, and the section is then left
    // out.
    if (QWidget* steel = buildSteel(item, body))
        column->addWidget(steel);
    // An exact, case-sensitive match: items of any other category get no hardness lookup.
    if (item.category == u"knife") {
        column->addWidget(new HardnessLookup(
            container, HardnessQuery{item.brand, item.model, item.bladeSteel, item.variant}, false, body));
    }
    column->addWidget(new DetailSpecTable(detailSpecRows(item), body));
    // Absent and empty notes are treated alike, so the caption never stands above nothing.
    if (item.notes && !item.notes->isEmpty()) {
        column->addWidget(vaultPageText(QStringLiteral("detailNotesCaption"), QStringLiteral("NOTES"),
                                        theme::spaced(theme::monoFont(11), 1.5), kPageMuted, body));
        QLabel* notes =
            vaultPageText(QStringLiteral("detailNotes"), *item.notes, theme::uiFont(14), kPageLight, body);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(notes);
    }
    QPushButton* maintenance =
        vaultPageButton(QStringLiteral("detailMaintenance"), QStringLiteral("\U0001F527  Maintenance log"),
                        QStringLiteral("outlined"), body);
    connect(maintenance, &QPushButton::clicked, this,
            [&screen, id] { screen.go(vaultItemLocation(id) + QStringLiteral("/maintenance")); });
    column->addWidget(maintenance);
    // Takes the spare height when the content is shorter than the view, so the cards stay together
    // at the top.
    column->addStretch(1);
    return outer;
}

// Fills a plain body widget first and hands it to the HeroCard at the end. Headline, disclaimer,
// the paid cell and the valuation button are always there; comps, confidence, costs and receipt
// each depend on the item having them.
QWidget* KnifeDetailPage::buildValueCard(const Knife& item, QWidget* parent) {
    auto* card = new HeroCard(kPageCyan, theme::spacing::lg, parent);
    card->setObjectName(QStringLiteral("detailValueCard"));
    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(new SectionLabel(QStringLiteral("Estimated value"), kPageMuted, body));
    column->addWidget(vaultPageText(QStringLiteral("detailValue"), detailValueHeadline(item),
                                    theme::uiFont(34, QFont::Bold), kPageLight, body));
    column->addWidget(vaultPageText(QStringLiteral("detailDisclaimer"), kDetailValueDisclaimer,
                                    theme::uiFont(12), kPageMuted, body));
    auto* cells = new QHBoxLayout;
    cells->addWidget(detailValueCell(QStringLiteral("detailPaid"), QStringLiteral("PAID"),
                                     money(item.purchasePrice, item.purchaseCurrency),
                                     QColor(0xC9, 0xCE, 0xD8), body),
                     1);
    if (item.valueSampleSize) {
        cells->addWidget(detailValueCell(QStringLiteral("detailComps"), QStringLiteral("COMPS"),
                                         QString::number(*item.valueSampleSize), kPageMuted, body),
                         1);
    } else {
        // The stretch has the same factor as the missing COMPS cell, so PAID keeps its place on
        // the left instead of spreading over the row. A sample size of 0 is still a value and
        // shows as "0".
        cells->addStretch(1);
    }
    column->addLayout(cells);
    if (const auto confidence = detailConfidence(item)) {
        const QColor colour = QColor::fromRgba(confidenceColor(confidence->level));
        auto* row = new QHBoxLayout;
        QLabel* badge = vaultPageText(QStringLiteral("detailConfidence"), confidence->badge,
                                      theme::monoFont(11, QFont::Bold, true), colour, body);
        badge->setWordWrap(false);
        // %1 is the solid colour, used for both text and border; %2 is the same colour at 12%
        // opacity. HexArgb is needed for %2 because the default name() leaves out the alpha.
        badge->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 6px; "
                           "padding: 2px 8px;")
                .arg(colour.name(), theme::withAlpha(colour, 0.12).name(QColor::HexArgb)));
        row->addWidget(badge);
        auto* reasons = vaultPageText(QStringLiteral("detailConfidenceReasons"), confidence->reasons,
                                      theme::uiFont(12), kPageMuted, body);
        reasons->setWordWrap(false);
        // The Ignored policy lets this unwrapped line become narrower than its text, so long
        // reasons are cut off instead of widening the card. The tooltip holds the full text.
        reasons->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        reasons->setToolTip(confidence->reasons);
        row->addWidget(reasons, 1);
        column->addLayout(row);
    }
    const QStringList costs = detailCostTexts(item);
    if (!costs.isEmpty()) {
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("detailCosts"));
        auto* wrap = new FlowLayout(line, theme::spacing::md, theme::spacing::xs);
        wrap->setOneLineSizeHint(true);
        for (const QString& text : costs)
            wrap->addWidget(vaultPageText(QString(), text, theme::uiFont(12), kPageMuted, line));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The cost texts wrap onto more lines as the card gets narrower, so the height of this
        // widget depends on its width.
        policy.setHeightForWidth(true);
        line->setSizePolicy(policy);
        column->addWidget(line);
    }
    if (item.receiptUrl) {
        QPushButton* receipt =
            vaultPageButton(QStringLiteral("detailReceipt"), QStringLiteral("\U0001F9FE  View receipt"),
                            QStringLiteral("chip"), body);
        // Copied for the click handler, because the item behind the reference may be replaced
        // before the click.
        const QString path = *item.receiptUrl;
        connect(receipt, &QPushButton::clicked, this,
                [this, path] { runDetached(m_screen.openReceipt(path), QStringLiteral("open receipt")); });
        column->addWidget(receipt, 0, Qt::AlignLeft);
    }
    // The button does not write into this card. When the item read after a valuation differs,
    // render() builds the card anew with the new figures.
    column->addWidget(new DetailValueButton(m_screen.container(), item.id, body));
    card->setChild(body);
    return card;
}

// Metallurgy section for the blade steel, or null when the steel is missing or not known, which
// the caller has to check. The caption takes the tint of the steel.
QWidget* KnifeDetailPage::buildSteel(const Knife& item, QWidget* parent) {
    const Steel* steel = resolveSteel(item.bladeSteel);
    if (!steel)
        return nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("detailSteel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, theme::spacing::sm, 0, theme::spacing::sm);
    column->setSpacing(theme::spacing::sm);
    const QColor tint = QColor::fromRgba(steel->tintColor());
    column->addWidget(vaultPageText(QStringLiteral("detailMetallurgy"),
                                    QStringLiteral("METALLURGY \u00b7 ") + steel->name,
                                    theme::spaced(theme::monoFont(12, QFont::Bold), 1.5), tint, box));
    // Draws the steel together with the reference steel, so its shape can be read as a comparison.
    column->addWidget(new SteelRadar(*steel, kReferenceSteelKey, 240, box), 0, Qt::AlignHCenter);
    QLabel* description = vaultPageText(QStringLiteral("detailSteelDescription"), steel->description,
                                        theme::uiFont(13), kPageMuted, box);
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
    // The range is joined with an en dash: 58 and 60 give "HRC 58–60". Equal bounds are not
    // merged, so 60 and 60 give "HRC 60–60".
    QLabel* hardness = vaultPageText(QStringLiteral("detailSteelHardness"),
                                     QStringLiteral("HRC ") + QString::number(steel->hrcLow) +
                                         QStringLiteral("\u2013") + QString::number(steel->hrcHigh),
                                     theme::monoFont(12), kPageMuted, box);
    hardness->setAlignment(Qt::AlignHCenter);
    column->addWidget(hardness);
    return box;
}

} // namespace dadav
