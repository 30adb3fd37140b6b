// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/ui/admin_price_reports_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/business/admin_price_reports.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/ui/admin_report.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Cards of one page sit this far apart.
constexpr int kPriceCardGap = 12;

// Muted lines take the muted label variant and others pass an empty one, which leaves the default
// look.
QLabel* priceLine(const QString& text, QWidget* parent, const QString& key, bool muted = false) {
    return plainLabel(text, parent, key, muted ? QStringLiteral("muted") : QString());
}

} // namespace

// The page frame receives a builder instead of a finished view, so the view and its requests come
// into being when the frame calls it. The builder holds the container by reference, so the
// container must outlive this screen. It holds its own copy of the opener and passes on a further
// copy, so it can be called more than once.
AdminPriceReportsScreen::AdminPriceReportsScreen(ProviderContainer& container, QWidget* parent,
                                                 UrlOpener opener)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AdminPriceReportsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Price reports"),
        [&container, opener](QWidget* parent) -> QWidget* {
            return new AdminPriceReportsView(container, opener, parent);
        },
        this));
}

AdminPriceReportsView::AdminPriceReportsView(ProviderContainer& container, UrlOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("priceReportsView"));
    // Must exist before the connections and the first showPage() and render() below, since both
    // read from it. As a child of the view it is destroyed with it.
    m_reports = new AdminPriceReports(container, std::move(opener), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kAdminListMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::xxl), this);
    scroll.scroll->setObjectName(QStringLiteral("priceReportsScroll"));
    outer->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.scroll->widget();

    auto* intro = new QHBoxLayout;
    intro->setSpacing(theme::spacing::md);
    intro->addWidget(
        priceLine(QStringLiteral("Review reported valuations and mark reviewed reports resolved."), page,
                  QStringLiteral("priceReportsIntro"), true),
        1);
    m_refresh = keyedButton(QStringLiteral("Refresh"), QStringLiteral("priceReportsRefresh"),
                            QStringLiteral("outlined"), page);
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_reports->refresh(); });
    intro->addWidget(m_refresh);
    scroll.column->addLayout(intro);
    m_error = plainLabel({}, page, QStringLiteral("priceReportsError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
    m_error->hide();
    scroll.column->addWidget(m_error);
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_host);
    scroll.column->addStretch(1);

    // Two signals with different weight: changed updates the button states and the error text in
    // place, while pathChanged replaces the whole page of reports.
    connect(m_reports, &AdminPriceReports::changed, this, [this] { render(); });
    connect(m_reports, &AdminPriceReports::pathChanged, this, [this] { showPage(); });
    // The signals report later changes, so the first page and the first button states are set here
    // by hand.
    showPage();
    render();
}

// Brings the controls in line with the state of m_reports without rebuilding any card. It covers
// the refresh button, the error line and the resolve buttons of every card still alive.
void AdminPriceReportsView::render() {
    const bool busy = m_reports->busy();
    m_refresh->setEnabled(!busy);
    m_error->setText(m_reports->error().value_or(QString()));
    m_error->setVisible(m_reports->error().has_value());
    // Buttons die with the page they sit on, and their QPointers then turn null. They must be
    // dropped before the loop below, which uses each pointer without a check.
    std::erase_if(m_resolveButtons, [](const QPointer<QAbstractButton>& b) { return !b; });
    for (const QPointer<QAbstractButton>& button : m_resolveButtons)
        button->setEnabled(!busy);
}

// Registers a resolve button for render(). The state is set at once because a card can be built
// while an action is running, after the changed signal that announced it; without this the button
// would stay clickable until the next signal.
void AdminPriceReportsView::track(QAbstractButton* button) {
    button->setEnabled(!m_reports->busy());
    m_resolveButtons.emplace_back(button);
}

// Replaces the current page with a new data widget for the path m_reports now holds. The widget
// calls build() with the answer it receives.
void AdminPriceReportsView::showPage() {
    if (m_page) {
        m_page->hide();
        // Deletion is deferred because this can run from a click on the pager, which belongs to
        // the page being removed. Hiding it first keeps the old and new pages from showing
        // together in the meantime.
        m_page->deleteLater();
    }
    auto* data = new AdminData(
        m_container, m_reports->path(), QStringLiteral("Price reports"),
        [this](const Json& answer, QWidget* parent) { return build(answer, parent); }, this);
    data->setObjectName(QStringLiteral("priceReportsPage"));
    m_page = data;
    m_host->addWidget(data);
}

// Turns one answer into a widget tree under the given parent: the total, an optional warning and
// digest table, the cards and the pager. Texts come ready from adminPriceReportsPage(), so this
// method decides just layout and which optional parts appear. Everything it reads from the parsed
// page is gone on return, so click handlers must hold copies.
QWidget* AdminPriceReportsView::build(const Json& answer, QWidget* parent) {
    const AdminPriceReportsPage page = adminPriceReportsPage(answer);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    QLabel* total = priceLine(page.totalLine, box, QStringLiteral("priceReportsTotal"));
    total->setFont(theme::uiFont(18, QFont::Bold));
    column->addWidget(total);
    if (page.digestTruncated) {
        QLabel* warning =
            priceLine(price_reports_text::kTruncated, box, QStringLiteral("priceReportsTruncated"));
        warning->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAmber).name()));
        column->addWidget(warning);
    }
    if (!page.digest.empty()) {
        column->addWidget(new SectionLabel(QStringLiteral("Most reported items"), box));
        column->addWidget(
            adminTable({QStringLiteral("Item"), QStringLiteral("Reports"), QStringLiteral("Reasons")},
                       page.digest, box));
    }
    if (!page.emptyText.isEmpty())
        column->addWidget(mutedNote(page.emptyText, box, QStringLiteral("priceReportsEmpty")));
    auto* cards = new QVBoxLayout;
    cards->setSpacing(kPriceCardGap);
    for (const AdminPriceReportCard& card : page.cards) {
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, box);
        panel->setObjectName(QStringLiteral("priceReport"));
        auto* body = new QWidget(panel);
        auto* lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(theme::spacing::xs);
        QLabel* title = priceLine(card.title, body, QStringLiteral("priceReportTitle"));
        theme::setVariant(*title, QStringLiteral("title"));
        lines->addWidget(title);
        lines->addWidget(priceLine(card.reasonLine, body, QStringLiteral("priceReportReason"), true));
        lines->addWidget(priceLine(card.pricesLine, body, QStringLiteral("priceReportPrices")));
        // The source, suggested price and note are optional, and an absent one leaves no empty row
        // in the card.
        if (card.sourceLine)
            lines->addWidget(priceLine(*card.sourceLine, body, QStringLiteral("priceReportSource"), true));
        if (card.suggestedLine)
            lines->addWidget(priceLine(*card.suggestedLine, body, QStringLiteral("priceReportSuggested")));
        if (card.note) {
            QLabel* note = priceLine(*card.note, body, QStringLiteral("priceReportNote"));
            // Lets staff select and copy the member's note with the mouse or the keyboard.
            note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            lines->addWidget(note);
        }
        auto* actions = new QHBoxLayout;
        actions->setSpacing(theme::spacing::sm);
        if (card.listing) {
            QPushButton* open = keyedButton(QStringLiteral("Open listing"), QStringLiteral("priceReportOpen"),
                                            QStringLiteral("outlined"), body);
            open->setAutoDefault(false);
            // A copy, because the card belongs to the local page and no longer exists when the
            // button is clicked.
            const QUrl address = *card.listing;
            connect(open, &QPushButton::clicked, this, [this, address] {
                // Opening a listing is a task that runs on after the handler returns. This button
                // is not tracked, so it stays usable while a report is being resolved.
                runDetached(m_reports->openListing(address), QStringLiteral("price report listing"));
            });
            actions->addWidget(open);
        }
        QPushButton* resolve =
            keyedButton(QStringLiteral("Resolve report"), QStringLiteral("priceReportResolve"), {}, body);
        resolve->setAutoDefault(false);
        // Puts the button under render(), so all resolve buttons on the page are disabled together
        // while m_reports is busy, not just the one clicked.
        track(resolve);
        const QString id = card.id;
        connect(resolve, &QPushButton::clicked, this,
                [this, id] { runDetached(m_reports->resolve(id), QStringLiteral("price report resolve")); });
        actions->addWidget(resolve);
        actions->addStretch(1);
        lines->addSpacing(theme::spacing::xs);
        lines->addLayout(actions);
        panel->setChild(body);
        cards->addWidget(panel);
    }
    column->addLayout(cards);
    // Choosing a page changes the path in m_reports, whose pathChanged signal leads to showPage(),
    // so the pager never touches the cards itself. It is added even when the page has no cards.
    auto* pager = new AdminPager(
        page.pager, [this](std::int64_t number) { m_reports->setPage(number); }, box);
    pager->setObjectName(QStringLiteral("priceReportsPager"));
    column->addWidget(pager);
    return box;
}

} // namespace dadav
