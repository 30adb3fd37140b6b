// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/loans_screen.h"

#include "core/async/future.h"
#include "core/router/router.h"
#include "core/theme/theme.h"
#include "features/loans/loans_account.h"
#include "features/loans/loans_list_controller.h"
#include "features/loans/loans_repository.h"
#include "features/loans/ui/loans_ui_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the member's loans as a filtered, paged list that follows the signed-in account. The
// account object hands over a repository, or null when there is none, and the body is then rebuilt
// around a new list controller. Filters, pager and refresh only call that controller; its changed
// signal redraws the list area from its current phase. Rows and the record button push other
// pages, and the list loads again once such a push settles.
QComboBox* filterBox(const QString& key, const QString& label,
                     std::initializer_list<std::pair<const char*, const char*>> entries, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    box->setAccessibleName(label);
    for (const auto& [text, value] : entries)
        box->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
    return box;
}

// Adding the field to the column reparents it into the new box, so the caption and its field move
// and hide together. The buddy link ties the caption to the field it names.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    QLabel* caption = plainLabel(label, box, {}, QStringLiteral("muted"));
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

// The inside of one loan's panel, painted in one widget: the swap mark, the three lines and the
// chevron. A page holds up to 50 of them, so they carry no child labels or style sheets.
class LoanRowLines final : public QWidget {
public:
    // The texts and the overdue flag are copied, so the row can still paint after the controller
    // has replaced its page of loans. Mouse events pass through to the panel behind, which holds
    // the tap handler.
    LoanRowLines(const Loan& loan, QWidget* parent)
        : QWidget(parent)
        , m_title(loan.title())
        , m_side(loanSideLine(loan))
        , m_state(loanListStateLine(loan))
        , m_overdue(loan.overdue()) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    [[nodiscard]] QSize sizeHint() const override { return {400, kHeight}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRect box = rect();
        painter.setFont(theme::uiFont(22));
        painter.setPen(theme::color(theme::Role::Accent));
        painter.drawText(QRect(0, 0, 32, box.height()), Qt::AlignCenter, QStringLiteral("\u21C4"));
        painter.setPen(theme::color(theme::Role::MutedText));
        painter.drawText(QRect(box.width() - 24, 0, 24, box.height()), Qt::AlignCenter,
                         QStringLiteral("\u203A"));
        const int left = 32 + theme::spacing::md;
        // The text gets what the two marks and their gaps leave over: in a box 400 wide that is
        // 400 - 32 - 24 = 344, less two medium gaps.
        const int width = box.width() - left - 24 - theme::spacing::md;
        const auto drawLine = [&](const QString& text, const QFont& font, const QColor& colour, int top,
                                  int height) {
            // The font must be set before the text is elided, because fontMetrics measures with
            // the painter's current font.
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QRect(left, top, width, height), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(text, Qt::ElideRight, width));
        };
        // The three bands start at 0, 24 and 44 and are 24, 20 and 20 high, so they end at 64,
        // which is kHeight. Changing one band means moving those below it and the constant.
        drawLine(m_title, theme::uiFont(17, QFont::DemiBold), theme::color(theme::Role::Text), 0, 24);
        drawLine(m_side, theme::uiFont(14), theme::color(theme::Role::Text), 24, 20);
        drawLine(m_state, theme::uiFont(13),
                 theme::color(m_overdue ? theme::Role::SecondAccent : theme::Role::MutedText), 44, 20);
    }

private:
    static constexpr int kHeight = 64;
    QString m_title, m_side, m_state;
    bool m_overdue;
};

// The lines are painted, not held in labels, so a screen reader would find no text in them; the
// panel's accessible name repeats all three. Strong focus lets the row be reached by Tab as well
// as by click.
GlassPanel* loanRow(const Loan& loan, QWidget* parent) {
    auto* panel = new GlassPanel(parent);
    panel->setObjectName(QStringLiteral("loanRow"));
    panel->setChild(new LoanRowLines(loan, nullptr));
    panel->setAccessibleName(
        QStringList{loan.title(), loanSideLine(loan), loanListStateLine(loan)}.join(QStringLiteral(", ")));
    panel->setFocusPolicy(Qt::StrongFocus);
    panel->setCursor(Qt::PointingHandCursor);
    return panel;
}

} // namespace

LoansScreen::LoansScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("loansScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_refresh = loanRefreshButton(QStringLiteral("loansRefresh"), QStringLiteral("Refresh loans"), this);
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        // There is no controller while nobody is signed in, or before the account has first
        // reported.
        if (m_controller)
            m_controller->load(true);
    });
    // The page lies over the vault's branch, so it leads back like every page pushed on the desktop.
    page->addWidget(new FrostedAppBar(QStringLiteral("Loans"), {.actions = {m_refresh}}, this));
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_host, 1);
    // Created last because its callback runs showBody, which uses both m_refresh and m_host.
    m_account = new LoansAccount(
        container, [this](std::shared_ptr<LoansRepository> repository) { showBody(std::move(repository)); },
        this);
}

// Runs for each repository the account reports, and with null for the signed-out page. The old
// controller goes first, and the filter pointers are cleared because their boxes belong to the
// body about to be replaced.
void LoansScreen::showBody(std::shared_ptr<LoansRepository> repository) {
    // Deferred deletion keeps the old controller valid for any call still running in it. Should it
    // still emit changed, renderPage reads m_controller and so draws the current state.
    if (m_controller)
        m_controller->deleteLater();
    m_controller = nullptr;
    m_show = nullptr;
    m_status = nullptr;
    // Must come before any content is built, since the widgets below take the new m_body as their
    // parent.
    QVBoxLayout* content = replacePageContent(m_body, *m_host, this);
    m_refresh->setEnabled(bool(repository));
    if (!repository) {
        content->addWidget(loanSignedOutPage(QStringLiteral("Sign in to see your loans."),
                                             QStringLiteral("loansSignedOut"), m_body));
        return;
    }
    const int m = theme::spacing::xxl;
    const auto [scroll, column] = centredScrollColumn(900, QMargins(m, m, m, m), m_body);
    content->addWidget(scroll);
    QWidget* owner = scroll->widget();
    column->addWidget(
        plainLabel(QStringLiteral("Track what you lent and borrowed. Borrowed items stay separate "
                                  "from your vault and its value."),
                   owner));
    QPushButton* record =
        loanButton(QStringLiteral("+  Record a loan"), QStringLiteral("loansRecord"), true, owner);
    record->setAccessibleName(QStringLiteral("Record a loan"));
    connect(record, &QPushButton::clicked, this, [this] { open(QStringLiteral("/loans/new")); });
    column->addWidget(record, 0, Qt::AlignLeft);

    m_show = filterBox(QStringLiteral("loansShow"), QStringLiteral("Show"),
                       {{"All loans", "all"}, {"Lent out", "out"}, {"Borrowed in", "in"}}, owner);
    m_status = filterBox(QStringLiteral("loansStatus"), QStringLiteral("Status"),
                         {{"Active & pending", "live"}, {"History", "history"}}, owner);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(theme::spacing::md);
    filters->addWidget(labelled(QStringLiteral("Show"), m_show, owner), 1);
    filters->addWidget(labelled(QStringLiteral("Status"), m_status, owner), 1);
    column->addLayout(filters);

    // This container stays for the life of the body while renderPage swaps only what is inside it,
    // so the filter boxes keep their selection and focus across redraws.
    m_pageArea = new QWidget(owner);
    m_pageHost = new QVBoxLayout(m_pageArea);
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pageArea);
    column->addWidget(
        mutedNote(QStringLiteral("Arrange delivery and returns directly. DADAV records loans; it "
                                 "does not insure items or enforce agreements."),
                  owner));
    column->addStretch(1);

    m_controller = new LoansListController(std::move(repository), this);
    // The activated signal fires for the user's choice, not for changes made in code. The index
    // leads to the stored value: choosing "Lent out" gives index 1 and passes "out".
    connect(m_show, &QComboBox::activated, this,
            [this](int index) { m_controller->setDirection(m_show->itemData(index).toString()); });
    connect(m_status, &QComboBox::activated, this,
            [this](int index) { m_controller->setState(m_status->itemData(index).toString()); });
    connect(m_controller, &LoansListController::changed, this, &LoansScreen::renderPage);
    // Draws the controller's starting state at once instead of waiting for its first changed
    // signal.
    renderPage();
}

// Rebuilds the whole list area from the controller's phase, so no widget state carries over
// between calls. The old area leaves the layout before the new one enters, and without a
// controller or container nothing is touched.
void LoansScreen::renderPage() {
    if (!m_controller || !m_pageArea)
        return;
    retireLayoutWidgets(*m_pageHost);
    auto* area = new QWidget(m_pageArea);
    m_pageHost->addWidget(area);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, theme::spacing::sm, 0, theme::spacing::sm);
    column->setSpacing(12);
    // Shown at once when built, so that what the member sees never waits for a later turn.
    const auto shown = qScopeGuard([area] { area->show(); });
    LoansListController& c = *m_controller;
    switch (c.phase()) {
    case LoansListController::Phase::Loading: {
        column->addSpacing(theme::spacing::xxl);
        auto* bar = busyBar(area, QStringLiteral("loansLoading"), QStringLiteral("Loading"));
        bar->setFixedWidth(220);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        column->addSpacing(theme::spacing::xxl);
        break;
    }
    case LoansListController::Phase::Failed: {
        column->addWidget(loanErrorLine(c.failure(), area, QStringLiteral("loansError")));
        QPushButton* retry = loanButton(QStringLiteral("Retry"), QStringLiteral("loansRetry"), false, area);
        theme::setVariant(*retry, QStringLiteral("text"));
        // The handlers read m_controller at the time of the click instead of capturing the local
        // reference, which stands for this one render.
        connect(retry, &QPushButton::clicked, this, [this] { m_controller->load(); });
        column->addWidget(retry, 0, Qt::AlignLeft);
        break;
    }
    case LoansListController::Phase::Loaded: {
        // The page is dereferenced without a check, so the controller must hold one whenever it
        // reports Loaded.
        const LoanPage& page = *c.page();
        // An empty page still gets the pager below, so the member can step back from it when
        // canPrevious allows.
        if (page.items.empty()) {
            auto* panel = new GlassPanel(area);
            panel->setObjectName(QStringLiteral("loansEmpty"));
            panel->setChild(plainLabel(c.emptyText(), nullptr));
            column->addWidget(panel);
        }
        for (const Loan& loan : page.items) {
            GlassPanel* row = loanRow(loan, area);
            // The id is copied into the tap handler because the loan it comes from belongs to the
            // controller's page, which a later load may replace.
            const QString id = loan.id();
            row->setTapHandler([this, id] {
                // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" and cannot
                // be taken for two. The result is plain ASCII, so the Latin-1 conversion loses
                // nothing.
                open(QStringLiteral("/loans/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
            });
            column->addWidget(row);
        }
        auto* pager = new QHBoxLayout;
        QPushButton* previous =
            loanButton(QStringLiteral("Previous"), QStringLiteral("loansPrevious"), false, area);
        QPushButton* next = loanButton(QStringLiteral("Next"), QStringLiteral("loansNext"), false, area);
        previous->setEnabled(c.canPrevious());
        next->setEnabled(c.canNext());
        connect(previous, &QPushButton::clicked, this, [this] { m_controller->previous(); });
        connect(next, &QPushButton::clicked, this, [this] { m_controller->next(); });
        pager->addWidget(previous);
        pager->addStretch(1);
        pager->addWidget(next);
        column->addLayout(pager);
        break;
    }
    }
}

// Pushes a page and reloads the list when that push settles, so changes made there show up here.
// Without a router it does nothing.
void LoansScreen::open(const QString& location) {
    const std::shared_ptr<Router> router = loansRouter(m_container);
    if (!router)
        return;
    // The screen may be destroyed before the push settles, so the callback holds a guarded
    // pointer. It also looks up m_controller afresh, since an account change may have replaced or
    // removed it meanwhile.
    QPointer<LoansScreen> self(this);
    // True for the new-loan page alone; that reload then passes true, as the refresh button does,
    // while returning from a single loan passes false.
    const bool first = location == u"/loans/new";
    router->push(location).onSettled([self, first] {
        if (self && self->m_controller)
            self->m_controller->load(first);
    });
}

} // namespace dadav
