// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/insurance_schedule_screen.h"

#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/media/media_providers.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/share_pdf.h"
#include "features/profile/profile_providers.h"
#include "features/reports/ui/schedule_lines_model.h"
#include "features/vault/vault_providers.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/toggle_switch.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the schedule page from four asynchronous providers (vault, profile, currency and rates)
// and shares the same data as a PDF. A change in one of them runs `rebuild()`, which replaces the
// page's content with an error, a loading state or, through `showSchedule()`, the full page.
// `showSchedule()` keeps its inputs and the computed view in members, so `chooseOrder()` can sort
// again without a rebuild and `share()` exports the lines and totals on screen. Sort order, photo
// choice and busy state are members too, and are put back on the new widgets after a rebuild.
const QString kScheduleTitle = QStringLiteral("Insurance schedule");
const QString kScheduleAssembleFailed = QStringLiteral("Couldn't assemble the insurance schedule.");

// Stacks a muted caption over its amount. `key` names the amount's label, not the box, and the
// caption doubles as that label's accessible name.
QWidget* figure(const QString& caption, const QString& value, const QString& key, bool strong,
                QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(themedLabel(caption, theme::monoFont(10), theme::Role::MutedText, box));
    auto* amount = themedLabel(value, strong ? theme::monoFont(20, QFont::Bold) : theme::monoFont(18),
                               strong ? theme::Role::Accent : theme::Role::Text, box, key);
    // Keeps a long amount on one line instead of breaking it inside the figure.
    amount->setWordWrap(false);
    amount->setAccessibleName(caption);
    column->addWidget(amount);
    return box;
}

// The cards' list is as tall as its rows and never scrolls itself: a wheel turn over it scrolls the
// page, whichever way the event reached the list.
class WheelToPage final : public QObject {
public:
    WheelToPage(QScrollArea* page, QObject* parent)
        : QObject(parent)
        , m_page(page) {}

protected:
    // Passes the wheel event to the page's viewport and reports it as handled, so the list doesn't
    // act on it as well. Other events go through untouched, as do wheel events once the page is
    // gone.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !m_page)
            return false;
        QCoreApplication::sendEvent(m_page->viewport(), event);
        return true;
    }

private:
    // A guarded pointer, because the filter belongs to the list and doesn't control how long the
    // page lives.
    QPointer<QScrollArea> m_page;
};

} // namespace

// `now` and `buildPdf` can be supplied by the caller and are filled in only when empty, so the
// rest of the class calls them without a check. The haptics may be null, which is why each use
// tests them.
InsuranceScheduleScreen::InsuranceScheduleScreen(ProviderContainer& container,
                                                 InsuranceScheduleOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("insuranceScheduleScreen"));
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_options.buildPdf)
        m_options.buildPdf = [](InsuranceScheduleInput input, CoverSource photos) {
            return buildInsuranceSchedulePdf(std::move(input), std::move(photos));
        };
    // Owned by the screen and not by the page content, so the same model serves each list that a
    // rebuild creates.
    m_model = new ScheduleLinesModel(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Ignores the values it is handed: `rebuild()` reads all four providers again, so the page is
    // made from one consistent set whichever of them changed.
    const auto follow = [this](const auto&, const auto&) { rebuild(); };
    m_container.listen(this, vaultListProvider, follow);
    m_container.listen(this, meProvider, follow);
    m_container.listen(this, displayCurrencyProvider, follow);
    m_container.listen(this, currencyRatesProvider, follow);
    // Runs after the listeners are in place, so a result that arrives later still triggers a new
    // build.
    rebuild();
}

InsuranceScheduleScreen::~InsuranceScheduleScreen() = default;

// Error is decided first, then loading, then the page. An error in one provider therefore shows at
// once, even while others are still loading.
void InsuranceScheduleScreen::rebuild() {
    auto* layout = replacePageContent(m_content, *m_layout, this);
    QWidget* content = m_content;

    const auto items = m_container.read(vaultListProvider);
    const auto me = m_container.read(meProvider);
    const auto currency = m_container.read(displayCurrencyProvider);
    const auto rates = m_container.read(currencyRatesProvider);
    const std::exception_ptr error = firstError(items, me, currency, rates);
    // The profile is left out on purpose of speed to first view: the schedule can show without an
    // owner, and the listener on `meProvider` rebuilds it when the profile arrives. A failed
    // profile still counts as an error above.
    const bool loading = !error && (!items.hasValue() || !currency.hasValue() || !rates.hasValue());
    // Only these two states get the plain bar here; `showSchedule()` makes its own, which carries
    // the share action.
    if (error || loading) {
        // The way back shows while the schedule loads or fails, too.
        auto* bar = new FrostedAppBar(kScheduleTitle, content);
        connect(bar, &FrostedAppBar::backRequested, this, &InsuranceScheduleScreen::leave);
        layout->addWidget(bar);
    }
    if (error) {
        addErrorPanel(*layout, m_container,
                      {.error = error,
                       .onRetry =
                           [this] {
                               // All four are invalidated, since the panel holds only the first
                               // error and others may have failed too.
                               m_container.invalidate(vaultListProvider);
                               m_container.invalidate(meProvider);
                               m_container.invalidate(displayCurrencyProvider);
                               m_container.invalidate(currencyRatesProvider);
                           },
                       .message = kScheduleAssembleFailed},
                      QStringLiteral("insuranceScheduleError"), content);
        return;
    }
    if (loading) {
        addCentredLoading(*layout, content, QStringLiteral("insuranceScheduleLoading"));
        return;
    }
    // No profile yet becomes `nullopt`, which `scheduleOwnerName` takes in place of a name source.
    const std::optional<Me> profile = me.hasValue() ? *me.valueOrNull() : std::nullopt;
    // The three values can be dereferenced because the loading test has already returned when one
    // was missing.
    showSchedule(*items.valueOrNull(), *currency.valueOrNull(), *rates.valueOrNull(),
                 scheduleOwnerName(profile));
}

// Expects `rebuild()` to have just put a fresh, empty content widget in place, as it only adds to
// that widget's layout. The inputs are copied into members first, because sorting and sharing use
// them after this call has returned.
void InsuranceScheduleScreen::showSchedule(const std::vector<Knife>& items, const QString& currency,
                                           const CurrencyRates& rates, const QString& owner) {
    m_items = items;
    m_currency = currency;
    m_rates = rates;
    m_owner = owner;
    // Fixed once per build, so the subtitle and the shared file carry the same date even if the
    // day changes while the page is open.
    m_valuationDate = scheduleValuationDate(m_options.now());
    m_view = insuranceScheduleView(m_items, m_order, m_currency, m_rates);
    m_model->setLines(m_view.lines, m_currency);

    QWidget* content = m_content;
    // The cast relies on the content having a `QVBoxLayout`, the layout that `replacePageContent`
    // sets up.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    auto* action = sharePdfAction(QStringLiteral("insuranceScheduleShareAction"), content);
    m_shareAction = action;
    auto* bar = new FrostedAppBar(kScheduleTitle, {.actions = {action}}, content);
    bar->setObjectName(QStringLiteral("insuranceScheduleAppBar"));
    connect(bar, &FrostedAppBar::backRequested, this, &InsuranceScheduleScreen::leave);
    layout->addWidget(bar);

    const auto [scroll, page, column] =
        documentScroll(QStringLiteral("insuranceScheduleBody"), theme::spacing::lg, content);
    layout->addWidget(scroll, 1);

    column->addWidget(themedLabel(QStringLiteral("SCHEDULE OF PERSONAL PROPERTY"),
                                  theme::monoFont(22, QFont::Bold), theme::Role::Text, page));
    column->addWidget(themedLabel(scheduleSubtitle(m_owner, m_valuationDate, m_currency), theme::monoFont(11),
                                  theme::Role::MutedText, page, QStringLiteral("insuranceScheduleSubtitle")));

    auto* figures = new GlassPanel(page);
    auto* figuresBody = new QWidget(figures);
    auto* figuresRow = new QHBoxLayout(figuresBody);
    figuresRow->setContentsMargins(0, 0, 0, 0);
    figuresRow->setSpacing(theme::spacing::xl);
    // Refers into `m_view`, so it holds only until the view is next assigned. It is used within
    // this method and not captured by a connection.
    const ScheduleTotals& totals = m_view.totals;
    // Equal stretch factors give the four figures the same share of the width.
    figuresRow->addWidget(figure(QStringLiteral("LINE ITEMS"), QString::number(totals.lineCount),
                                 QStringLiteral("insuranceScheduleLineItems"), false, figuresBody),
                          1);
    figuresRow->addWidget(figure(QStringLiteral("UNITS"), QString::number(totals.units),
                                 QStringLiteral("insuranceScheduleUnits"), false, figuresBody),
                          1);
    figuresRow->addWidget(figure(QStringLiteral("TOTAL COST"), documentMoney(m_currency, totals.totalCost),
                                 QStringLiteral("insuranceScheduleTotalCost"), false, figuresBody),
                          1);
    figuresRow->addWidget(figure(QStringLiteral("TOTAL VALUE"), documentMoney(m_currency, totals.totalValue),
                                 QStringLiteral("insuranceScheduleTotalValue"), true, figuresBody),
                          1);
    figures->setChild(figuresBody);
    column->addWidget(figures);

    // Photos switch.
    auto* photosRow = new QHBoxLayout;
    auto* photosText = new QVBoxLayout;
    photosText->setSpacing(theme::spacing::xxs);
    photosText->addWidget(
        themedLabel(QStringLiteral("Include photos"), theme::uiFont(14), theme::Role::Text, page));
    photosText->addWidget(themedLabel(QStringLiteral("Embed cover thumbnails in the shared PDF."),
                                      theme::uiFont(12), theme::Role::MutedText, page));
    photosRow->addLayout(photosText, 1);
    auto* photos = new ToggleSwitch(QStringLiteral("Include photos"), page);
    photos->setObjectName(QStringLiteral("insuranceScheduleIncludePhotos"));
    // Set before the signal is connected, so putting back the earlier choice after a rebuild
    // doesn't tick the haptics.
    photos->setChecked(m_includePhotos);
    m_photos = photos;
    connect(photos, &ToggleSwitch::toggled, this, [this](bool on) {
        if (m_haptics)
            m_haptics->selectionClick();
        // Only the flag changes: the cards on screen stay as they are, and `share()` reads it when
        // the PDF is made.
        m_includePhotos = on;
    });
    photosRow->addWidget(photos, 0, Qt::AlignVCenter);
    column->addLayout(photosRow);

    // Sort order.
    auto* sortRow = new QHBoxLayout;
    auto* sortText = new QVBoxLayout;
    sortText->setSpacing(theme::spacing::xxs);
    sortText->addWidget(
        themedLabel(QStringLiteral("Sort order"), theme::uiFont(14), theme::Role::Text, page));
    auto* sortLabel = themedLabel(scheduleSortLabel(m_order), theme::uiFont(12), theme::Role::MutedText, page,
                                  QStringLiteral("insuranceScheduleSortLabel"));
    m_sortLabel = sortLabel;
    sortText->addWidget(sortLabel);
    sortRow->addLayout(sortText, 1);
    auto* sortButton = new QToolButton(page);
    sortButton->setObjectName(QStringLiteral("insuranceScheduleSortMenu"));
    sortButton->setToolTip(QStringLiteral("Sort order"));
    sortButton->setAccessibleName(QStringLiteral("Sort order"));
    sortButton->setText(QStringLiteral("\u21C5"));
    sortButton->setFont(theme::uiFont(16));
    sortButton->setAutoRaise(true);
    sortButton->setCursor(Qt::PointingHandCursor);
    sortButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(sortButton);
    menu->setObjectName(QStringLiteral("insuranceScheduleSortOptions"));
    // An action group is exclusive by default, so choosing one order clears the mark on the last.
    auto* group = new QActionGroup(menu);
    for (const ScheduleSort sort : scheduleSorts()) {
        QAction* choice = menu->addAction(scheduleSortLabel(sort));
        choice->setObjectName(scheduleSortText(sort));
        choice->setCheckable(true);
        choice->setChecked(sort == m_order);
        group->addAction(choice);
        // `triggered` comes from the user's choice and not from `setChecked`, so marking the
        // current order above doesn't start a sort. `sort` is captured by value because the loop
        // variable ends with each turn.
        connect(choice, &QAction::triggered, this, [this, sort] { chooseOrder(sort); });
    }
    sortButton->setMenu(menu);
    m_sortMenu = sortButton;
    sortRow->addWidget(sortButton, 0, Qt::AlignVCenter);
    column->addLayout(sortRow);

    // An empty notice means there is nothing to report, and then no panel is added at all.
    if (const QString notice = scheduleUnvaluedNotice(totals); !notice.isEmpty()) {
        auto* box = new GlassPanel(page);
        auto* text = themedLabel(notice, theme::uiFont(13), theme::Role::SecondAccent, box,
                                 QStringLiteral("insuranceScheduleUnvalued"));
        box->setChild(text);
        column->addWidget(box);
    }

    // The cards: a list view as tall as its rows, so the page scrolls as one.
    auto* list = new QListView(page);
    list->setObjectName(QStringLiteral("insuranceScheduleLines"));
    list->setAccessibleName(QStringLiteral("Scheduled items"));
    list->setModel(m_model);
    list->setItemDelegate(new ScheduleCardDelegate(list));
    // Cards share one height, which `applyOrder()` also counts on when it sizes the list.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    // Installed on the viewport because that is the widget a scroll area gets its wheel events
    // through. The filter is a child of the list and goes with it.
    list->viewport()->installEventFilter(new WheelToPage(scroll, list));
    m_list = list;
    column->addWidget(list);
    // Created in both cases and shown or hidden by `applyOrder()`, so that list and notice can't
    // appear together.
    auto* empty = new GlassPanel(page);
    empty->setObjectName(QStringLiteral("insuranceScheduleEmpty"));
    empty->setChild(themedLabel(
        QStringLiteral("No items to schedule. Add pieces to your vault and they will appear here."),
        theme::uiFont(14), theme::Role::MutedText, empty));
    m_empty = empty;
    column->addWidget(empty);

    auto* basis = new GlassPanel(page);
    auto* basisBody = new QWidget(basis);
    auto* basisColumn = new QVBoxLayout(basisBody);
    basisColumn->setContentsMargins(0, 0, 0, 0);
    basisColumn->setSpacing(theme::spacing::sm);
    basisColumn->addWidget(new SectionLabel(QStringLiteral("BASIS OF VALUATION"), basisBody));
    basisColumn->addWidget(themedLabel(
        QStringLiteral(
            "Cost is your recorded acquisition cost \u2014 purchase price plus entered shipping and tax "
            "\u2014 converted to ") +
            m_currency +
            QStringLiteral(
                " at current rates. Value is an estimate of current secondary-market price from completed "
                "public sales and recorded condition. Estimates reflect the market on the valuation date; "
                "they are not certified appraisals and no physical inspection has taken place. Items "
                "without comparable sales show a dash."),
        theme::uiFont(13), theme::Role::Text, basisBody, QStringLiteral("insuranceScheduleBasis")));
    basis->setChild(basisBody);
    column->addWidget(basis);
    column->addWidget(themedLabel(
        QStringLiteral(
            "This owner-maintained schedule is not a certified appraisal or guarantee of coverage. Confirm "
            "acceptable evidence and valuation requirements directly with your insurer."),
        theme::monoFont(11), theme::Role::MutedText, page, QStringLiteral("insuranceScheduleClosing")));

    auto* button = sharePdfButton(QStringLiteral("insuranceScheduleShare"), page);
    m_shareButton = button;
    column->addWidget(button);
    column->addStretch(1);

    // Shared by the bar's action and the button at the foot of the page. The flag stops a second
    // export while one is running, whichever of the two is pressed.
    const auto start = [this] {
        if (!m_sharing)
            runDetached(share(), kScheduleShareFailed);
    };
    connect(action, &QToolButton::clicked, this, start);
    connect(button, &QPushButton::clicked, this, start);
    // Tab goes from the bar's action to the photo switch, the sort menu and the share button,
    // following the page downwards. The list takes no focus and is left out.
    setTabOrder(action, photos);
    setTabOrder(photos, sortButton);
    setTabOrder(sortButton, button);
    // Needs `m_list` and `m_empty` to point at the new widgets, so it comes after they are built.
    applyOrder();
    // A provider can change while a PDF is being made. The new controls start out enabled, so the
    // current busy state has to be applied to them here.
    setSharing(m_sharing);
}

// Without a router in the container this does nothing.
void InsuranceScheduleScreen::leave() {
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->popOrGo(QStringLiteral("/vault"));
}

// Brings the label, the list and the empty panel in line with the order and the model, so the
// model must be filled first. The list's height is its row count times the card height: three
// lines make it three cards tall, and none hides it in favour of the empty panel.
void InsuranceScheduleScreen::applyOrder() {
    if (m_sortLabel)
        m_sortLabel->setText(scheduleSortLabel(m_order));
    if (m_list) {
        const int rows = m_model->rowCount();
        m_list->setVisible(rows > 0);
        m_list->setFixedHeight(rows * ScheduleCardDelegate::kCardHeight);
    }
    if (m_empty)
        m_empty->setVisible(m_model->rowCount() == 0);
}

void InsuranceScheduleScreen::chooseOrder(ScheduleSort order) {
    // Keeps the order on screen equal to the one in the export under way, even if a choice still
    // gets through after the menu button was disabled.
    if (m_sharing)
        return;
    if (m_haptics)
        m_haptics->selectionClick();
    m_order = order;
    // Computed from the stored inputs, so no provider is read and the widgets stay; only the
    // model's lines and the label change.
    m_view = insuranceScheduleView(m_items, m_order, m_currency, m_rates);
    m_model->setLines(m_view.lines, m_currency);
    applyOrder();
}

// Sets the flag and the controls together, so that `start` and `chooseOrder()` agree with what the
// user sees. Photo switch and sort menu are locked as well, since both feed the export.
void InsuranceScheduleScreen::setSharing(bool sharing) {
    m_sharing = sharing;
    setSharePdfBusy(m_shareAction, m_shareButton, sharing);
    if (m_photos)
        m_photos->setEnabled(!sharing);
    if (m_sortMenu)
        m_sortMenu->setEnabled(!sharing);
}

QCoro::Task<void> InsuranceScheduleScreen::share() {
    // Date, lines and totals are copied before the first suspension, so a rebuild during the
    // export can't mix old and new data in one file. The same date goes into the document and its
    // file name.
    const QString date = m_valuationDate;
    InsuranceScheduleInput input{m_currency, m_includePhotos, date, m_view.lines, m_owner, m_view.totals};
    PdfShare job{.name = scheduleFileName(date),
                 .subject = QStringLiteral("Schedule of Personal Property"),
                 .build =
                     [this, input = std::move(input)]() mutable {
                         // The photo source is passed whether or not photos are wanted; the choice
                         // itself travels in the input as `m_includePhotos`.
                         CoverSource photos{
                             readOr(m_container, apiClientProvider, std::shared_ptr<ApiClient>()),
                             readOr(m_container, memberMediaProjectProvider, QUrl())};
                         return m_options.buildPdf(std::move(input), std::move(photos));
                     },
                 .failedText = kScheduleShareFailed,
                 .setBusy = [this](bool busy) { setSharing(busy); }};
    // The busy callback given above is how the export reaches `setSharing()`, so this method never
    // sets the flag itself.
    co_await buildAndSharePdf(*this, m_container, m_haptics, std::move(job));
}

} // namespace dadav
