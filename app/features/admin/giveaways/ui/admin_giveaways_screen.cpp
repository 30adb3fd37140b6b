// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/ui/admin_giveaways_screen.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/admin/admin_access.h"
#include "features/admin/giveaways/admin_giveaways_repository.h"
#include "features/admin/giveaways/ui/admin_giveaway_card_list.h"
#include "features/admin/giveaways/ui/giveaway_dialogs.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/ambient_glow.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/modal_overlay.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the staff page for giveaways and runs its actions. The access gate is given
// buildContent(), which listens to the giveaways provider; a change there leads to render(), which
// replaces the page from the provider's state. A click on a painted or a real card button goes to
// act(), which starts a detached coroutine: a question, a form or a direct request. A request that
// changes something then invalidates the provider, so the page reloads instead of being patched.
// While m_busy is set, the page's buttons are disabled, the error panel's retry apart, and painted
// clicks are dropped.
constexpr int kMaxWidth = 960;
const QString kWheelStudio = QStringLiteral("/on-air/wheel");

QLabel* line(const QString& text, const QString& key, QWidget* parent, bool selectable = false) {
    QLabel* label = plainLabel(text, parent, key);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Strings and JSON are taken by value because the coroutine suspends and must own them; the
// container is only referenced and has to outlive the request. The access check comes before the
// repository is read. If the change throws, the invalidate is skipped and the exception reaches
// whoever awaits the task, so the shown list stays as it was.
QCoro::Task<void> staffChange(ProviderContainer& container, QString id, QString action, Json extra) {
    requireNativeAdmin(container);
    const auto repository = container.read(adminGiveawaysRepositoryProvider);
    (void)co_await repository->change(std::move(id), std::move(action), std::move(extra));
    container.invalidate(adminGiveawaysProvider);
}

QCoro::Task<void> staffDelete(ProviderContainer& container, QString id) {
    requireNativeAdmin(container);
    const auto repository = container.read(adminGiveawaysRepositoryProvider);
    co_await repository->remove(std::move(id));
    container.invalidate(adminGiveawaysProvider);
}

// `id` is empty for a new giveaway and set when an existing one is edited; edit() decides which.
QCoro::Task<void> staffSave(ProviderContainer& container, Json body, std::optional<QString> id) {
    requireNativeAdmin(container);
    const auto repository = container.read(adminGiveawaysRepositoryProvider);
    co_await repository->save(std::move(body), std::move(id));
    container.invalidate(adminGiveawaysProvider);
}

// A two-button question inside a staff dialog: true only for the confirm button.
QWidget* confirmForm(const QString& title, const QString& message, QWidget* parent) {
    auto* form = new QWidget(parent);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    QLabel* heading = plainLabel(title, form, QStringLiteral("giveawayConfirmTitle"));
    theme::setVariant(*heading, QStringLiteral("title"));
    column->addWidget(heading);
    column->addWidget(plainLabel(message, form, QStringLiteral("giveawayConfirmMessage")));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* cancel = giveawayButton(QStringLiteral("Cancel"), QStringLiteral("giveawayConfirmCancel"),
                                         QStringLiteral("text"), form);
    // The title is also the label of the confirm button, so it has to read as an action, such as
    // "Delete giveaway".
    QPushButton* ok = giveawayButton(title, QStringLiteral("giveawayConfirmOk"), {}, form);
    QObject::connect(cancel, &QPushButton::clicked, form, [form] {
        if (ModalOverlay* dialog = ModalOverlay::of(form))
            dialog->finish(false);
    });
    QObject::connect(ok, &QPushButton::clicked, form, [form] {
        // confirmed() sends the request only for this true; the false of Cancel and a dialog
        // closed without an answer both stop it.
        if (ModalOverlay* dialog = ModalOverlay::of(form))
            dialog->finish(true);
    });
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    return form;
}

QWidget* entrantsForm(const AdminEntrantsView& view, QWidget* parent) {
    auto* form = new QWidget(parent);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    QLabel* heading = plainLabel(view.title, form, QStringLiteral("giveawayEntrantsTitle"));
    theme::setVariant(*heading, QStringLiteral("title"));
    column->addWidget(heading);
    column->addWidget(line(view.summary, QStringLiteral("giveawayEntrantsSummary"), form));
    auto* scroll = new QScrollArea(form);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(theme::spacing::xs);
    for (const QString& text : view.lines)
        rows->addWidget(line(text, QStringLiteral("giveawayEntrant"), list, true));
    rows->addStretch(1);
    scroll->setWidget(list);
    // QScrollArea::setWidget() turns on the background fill of its widget, so the fills are
    // switched off after that call; otherwise an opaque block would cover the dialog's own
    // background.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    scroll->setMaximumHeight(360);
    column->addWidget(scroll, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* close = giveawayButton(QStringLiteral("Close"), QStringLiteral("giveawayEntrantsClose"),
                                        QStringLiteral("text"), form);
    QObject::connect(close, &QPushButton::clicked, form, [form] {
        if (ModalOverlay* dialog = ModalOverlay::of(form))
            dialog->dismiss();
    });
    row->addWidget(close);
    column->addLayout(row);
    return form;
}

} // namespace

// The refresh button has to exist before the access gate is created, since the gate may build the
// content, and render() then reaches refreshEnabled(), which uses the button unconditionally.
AdminGiveawaysScreen::AdminGiveawaysScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminGiveawaysScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("adminGiveawaysRefresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    m_refresh->setIcon(makeIcon(Icon::Refresh, theme::color(theme::Role::Text), 22));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { m_container.invalidate(adminGiveawaysProvider); });
    column->addWidget(new FrostedAppBar(QStringLiteral("Giveaway management"),
                                        FrostedAppBar::Options{.actions = {m_refresh}}, this));
    const auto showRefresh = [this] {
        m_refresh->setVisible(m_container.read(adminAccessProvider) == AdminAccess::Granted);
    };
    container.listen(this, adminAccessProvider, [showRefresh](const auto&, const auto&) { showRefresh(); });
    // The listener covers later changes; this call sets the button for the access that holds now.
    showRefresh();
    column->addWidget(new AdminAccessGate(
                          container, [this](QWidget* p) { return buildContent(p); }, this),
                      1);
}

// Starts a fresh body, so m_shown is cleared: it may still point to a page in an earlier body. The
// listener is bound to the new body rather than to the screen, and the direct render() fills the
// page from the state already held.
QWidget* AdminGiveawaysScreen::buildContent(QWidget* parent) {
    m_body = new QWidget(parent);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_shown = nullptr;
    m_container.listen(m_body, adminGiveawaysProvider, [this](const auto&, const auto&) { render(); });
    render();
    return m_body;
}

// Each run ends in one of three pages: error, loading or list. The list page gets a new header,
// model, delegate and view each time, so the scroll position and the current card are not carried
// over.
void AdminGiveawaysScreen::render() {
    if (!m_body)
        return;
    QVBoxLayout* column = replacePageContent(m_shown, *m_bodyLayout, m_body);
    const AsyncValue<std::vector<AdminGiveaway>> state = m_container.read(adminGiveawaysProvider);
    // The error page appears for an error state, or for an error with no value beside it; a state
    // that still has a value and isn't itself an error keeps the list on screen.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        ErrorStateOptions options;
        options.error = state.error();
        options.message = QStringLiteral("Couldn't load giveaways.");
        options.onRetry = [this] { m_container.invalidate(adminGiveawaysProvider); };
        addErrorPanel(*column, m_container, std::move(options), QStringLiteral("adminGiveawaysError"),
                      m_shown);
        // The new page's buttons start enabled, so the busy flag is applied to them; the retry
        // button is left out there.
        refreshEnabled();
        return;
    }
    if (!state.hasValue()) {
        addCentredLoading(*column, m_shown, QStringLiteral("adminGiveawaysLoading"));
        return;
    }
    // The header stays above the cards; the cards scroll in a painted list.
    auto* header = new QWidget(m_shown);
    header->setObjectName(QStringLiteral("adminGiveawaysHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl,
                                  theme::spacing::sm);
    auto* page = new QWidget(header);
    // The same width the delegate gives a card at the maximum row width, so the header lines up
    // with the cards.
    page->setMaximumWidth(kMaxWidth - 2 * theme::spacing::xxl);
    headerRow->addStretch(1);
    headerRow->addWidget(page, 100);
    headerRow->addStretch(1);
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme::spacing::md);
    column->addWidget(header);
    list->addWidget(line(
        QStringLiteral("Manage DADAV giveaways, entries, claims and prize shipping. Draw winners live in the "
                       "Wheel studio."),
        QStringLiteral("adminGiveawaysIntro"), page));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(theme::spacing::sm);
    QPushButton* create =
        giveawayButton(QStringLiteral("Create giveaway"), QStringLiteral("adminGiveawaysCreate"), {}, page);
    create->setIcon(makeIcon(Icon::CardGiftcard, theme::color(theme::Role::Background), 18));
    connect(create, &QPushButton::clicked, this,
            [this] { runDetached(edit(std::nullopt), QStringLiteral("giveaway create")); });
    QPushButton* wheel =
        giveawayButton(QStringLiteral("Open Wheel studio"), QStringLiteral("adminGiveawaysWheel"),
                       QStringLiteral("outlined"), page);
    connect(wheel, &QPushButton::clicked, this, [this] {
        try {
            m_container.read(routerProvider)->go(kWheelStudio);
        } catch (const std::exception&) {
        }
    });
    actions->addWidget(create);
    actions->addWidget(wheel);
    actions->addStretch(1);
    list->addLayout(actions);

    const bool archived = m_container.read(adminGiveawayArchiveViewProvider);
    auto* views = new QHBoxLayout;
    views->setSpacing(theme::spacing::xs);
    for (const bool view : {false, true}) {
        QPushButton* segment = giveawayButton(
            view ? QStringLiteral("Archived") : QStringLiteral("Active / Past"),
            view ? QStringLiteral("adminGiveawaysViewArchived") : QStringLiteral("adminGiveawaysViewActive"),
            QStringLiteral("chip"), page);
        segment->setCheckable(true);
        segment->setChecked(view == archived);
        connect(segment, &QPushButton::clicked, this, [this, view, segment] {
            // A checkable button flips itself on a click, so it is first set back to match the
            // state. Clicking Archived while the active view is shown unchecks it again, and then
            // the state moves to true; clicking the view already shown only restores its check
            // mark. Nothing touches the segment after setState(), which may lead to a rebuild of
            // the page.
            segment->setChecked(view == m_container.read(adminGiveawayArchiveViewProvider));
            if (view != m_container.read(adminGiveawayArchiveViewProvider))
                m_container.notifier(adminGiveawayArchiveViewProvider).setState(view);
        });
        views->addWidget(segment);
    }
    views->addStretch(1);
    list->addLayout(views);
    list->addWidget(mutedNote(
        QStringLiteral(
            "Archived giveaways keep their entries, winners and claims. You can restore them at any time."),
        page, QStringLiteral("adminGiveawaysArchiveNote")));

    const std::vector<AdminGiveaway>& giveaways = state.value();
    if (giveaways.empty()) {
        list->addWidget(mutedNote(archived ? QStringLiteral("No archived giveaways.")
                                           : QStringLiteral("No giveaways in Active / Past."),
                                  page, QStringLiteral("adminGiveawaysEmpty")));
    }
    // One time serves the whole page: m_now goes to the widget card later, so it shows the same
    // text and buttons as the painted card even if a date has passed since.
    const Timestamp now = adminClock(m_container).nowUtc();
    m_now = now;
    auto* view = new QListView(m_shown);
    view->setObjectName(QStringLiteral("adminGiveawaysList"));
    view->setAccessibleName(QStringLiteral("Giveaways"));
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setResizeMode(QListView::Adjust);
    // The current row still moves without selection, and that is what opens the widget card; the
    // edit triggers are off so that no click or key opens an editor in another way.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    view->viewport()->setAutoFillBackground(false);
    // Model and delegate are children of the view and go with it when the page is replaced, so
    // m_model, m_delegate and m_list are set anew whenever the list page is built.
    m_model = new AdminGiveawayCardModel(view);
    m_model->setGiveaways(giveaways, now);
    AdminGiveawayCardDelegate::Hooks hooks;
    hooks.makeCard = [this](int row, QWidget* parent) {
        return card(m_model->row(row).giveaway, row, m_now, parent);
    };
    // The reference into the model is only needed during the call: the coroutines that act()
    // starts take the giveaway or its id by value.
    hooks.press = [this](int row, AdminGiveawayButton which) { act(m_model->row(row).giveaway, which); };
    hooks.busy = [this] { return m_busy; };
    m_delegate = new AdminGiveawayCardDelegate(*m_model, kMaxWidth, std::move(hooks), view);
    view->setItemDelegate(m_delegate);
    // setModel() gives the view a new selection model, so currentChanged has to be connected after
    // it.
    view->setModel(m_model);
    m_list = view;
    // Only the current card is made of widgets.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
            [view](const QModelIndex& current, const QModelIndex& previous) {
                // Closing the former editor first keeps it to one widget card at a time.
                if (previous.isValid())
                    view->closePersistentEditor(previous);
                if (current.isValid()) {
                    view->openPersistentEditor(current);
                    view->scrollTo(current);
                }
            });
    column->addWidget(view, 1);
    // A request can invalidate the provider before the busy flag is cleared, so a page built
    // meanwhile has to start disabled.
    refreshEnabled();
}

// Builds the widget twin of a painted card, used as the editor of the current row. Lines come in
// the same order as in AdminGiveawayCardDelegate::geometry(), and optional ones are left out in
// the same way. The index goes into the object name, so row 0 is adminGiveawayCard0.
QWidget* AdminGiveawaysScreen::card(const AdminGiveaway& giveaway, int index, Timestamp now,
                                    QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminGiveawayCard%1").arg(index));
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    const AdminGiveawayCard content = adminGiveawayCard(giveaway, now);
    QLabel* title = line(content.title, QStringLiteral("giveawayCardTitle"), body);
    title->setFont(theme::uiFont(18, QFont::Bold));
    column->addWidget(title);
    QLabel* status = line(content.statusLine, QStringLiteral("giveawayCardStatus"), body);
    status->setFont(theme::uiFont(13, QFont::DemiBold));
    status->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Accent).name()));
    column->addWidget(status);
    column->addWidget(line(content.prize, QStringLiteral("giveawayCardPrize"), body, true));
    column->addWidget(mutedNote(content.dates, body, QStringLiteral("giveawayCardDates")));
    if (content.prizeValue)
        column->addWidget(line(*content.prizeValue, QStringLiteral("giveawayCardPrizeValue"), body));
    column->addWidget(line(content.cost, QStringLiteral("giveawayCardCost"), body));
    if (content.winner)
        column->addWidget(line(*content.winner, QStringLiteral("giveawayCardWinner"), body));
    if (content.channel)
        column->addWidget(line(*content.channel, QStringLiteral("giveawayCardChannel"), body, true));
    if (content.verified)
        column->addWidget(mutedNote(*content.verified, body, QStringLiteral("giveawayCardVerified")));
    if (content.shippingHeading) {
        column->addWidget(
            line(*content.shippingHeading, QStringLiteral("giveawayCardShippingHeading"), body));
        column->addWidget(
            line(content.shipping.join(u'\n'), QStringLiteral("giveawayCardShipping"), body, true));
    }
    if (content.tracking)
        column->addWidget(line(*content.tracking, QStringLiteral("giveawayCardTracking"), body, true));
    auto* buttons = new QWidget(body);
    auto* flow = new FlowLayout(buttons, theme::spacing::sm);
    for (const AdminGiveawayButton which : adminGiveawayButtons(giveaway, now)) {
        QPushButton* b = giveawayButton(adminGiveawayButtonText(which), adminGiveawayButtonKey(which),
                                        QStringLiteral("outlined"), buttons);
        // The giveaway is captured by value, so the button doesn't depend on the model's row
        // staying in place.
        connect(b, &QPushButton::clicked, this, [this, giveaway, which] { act(giveaway, which); });
        // The card may be opened while a request runs, after refreshEnabled() has done its pass.
        b->setEnabled(!m_busy);
        flow->addWidget(b);
    }
    column->addSpacing(theme::spacing::xs);
    column->addWidget(buttons);
    panel->setChild(body);
    return panel;
}

// Maps a button to its flow. Nothing is awaited here: runDetached() takes the task together with a
// label, and the call returns. There is no default, so a button without a case does nothing.
void AdminGiveawaysScreen::act(const AdminGiveaway& g, AdminGiveawayButton which) {
    using B = AdminGiveawayButton;
    ProviderContainer& c = m_container;
    const QString id = g.id();
    // Both helpers return callables that hold the container and the id but not the screen, so the
    // request itself doesn't depend on the page that started it. `id` is a copy because `g` may
    // belong to the model.
    const auto change = [&c, id](QString action) {
        return [&c, id, action]() { return staffChange(c, id, action, Json::object()); };
    };
    // `extra` turns the values of the submitted form into the JSON sent with the action, and runs
    // only at submit.
    const auto withValues = [&c, id](QString action, Json (*extra)(const AdminFieldValues&)) {
        return [&c, id, action, extra](AdminFieldValues values) {
            return staffChange(c, id, action, extra(values));
        };
    };
    switch (which) {
    case B::Archive:
    // archive() picks the direction from the giveaway's own state.
    case B::Restore:
        runDetached(archive(g), QStringLiteral("giveaway archive"));
        return;
    case B::ShowEntrants:
        runDetached(entrants(g), QStringLiteral("giveaway entrants"));
        return;
    case B::RecordCost:
        runDetached(fields(adminCostForm(g), withValues(QStringLiteral("set_cost"), &adminCostExtra)),
                    QStringLiteral("giveaway cost"));
        return;
    case B::Edit:
        runDetached(edit(g), QStringLiteral("giveaway edit"));
        return;
    case B::TurnOff:
        runDetached(confirmed(QStringLiteral("Turn off giveaway"),
                              QStringLiteral(
                                  "Stop accepting entries? Existing entries stay attached to this giveaway."),
                              change(QStringLiteral("cancel"))),
                    QStringLiteral("giveaway turn off"));
        return;
    case B::TurnOn:
        runDetached(confirmed(QStringLiteral("Turn on giveaway"),
                              QStringLiteral("Reopen this giveaway for entries during its scheduled dates?"),
                              change(QStringLiteral("uncancel"))),
                    QStringLiteral("giveaway turn on"));
        return;
    // Has its own callable because it goes through the repository's remove() and not through a
    // named change.
    case B::Delete:
        runDetached(confirmed(QStringLiteral("Delete giveaway"),
                              QStringLiteral("Permanently delete %1 and its entries? This cannot be undone.")
                                  .arg(g.title()),
                              [&c, id] { return staffDelete(c, id); }),
                    QStringLiteral("giveaway delete"));
        return;
    case B::MailEntry:
        runDetached(fields(adminMailEntryForm(),
                           withValues(QStringLiteral("record_mail_entry"), &adminMailEntryExtra)),
                    QStringLiteral("giveaway mail entry"));
        return;
    case B::RecordClaim:
        runDetached(fields(adminRecordClaimForm(),
                           withValues(QStringLiteral("record_claim"), &adminRecordClaimExtra)),
                    QStringLiteral("giveaway claim"));
        return;
    case B::SendClaimLink:
        runDetached(
            confirmed(
                QStringLiteral("Send claim link"),
                QStringLiteral("Send the recorded winner a private claim link using their existing contact "
                               "method?"),
                change(QStringLiteral("send_claim_link"))),
            QStringLiteral("giveaway claim link"));
        return;
    case B::MarkShipped:
        runDetached(fields(adminMarkShippedForm(),
                           withValues(QStringLiteral("mark_shipped"), &adminMarkShippedExtra)),
                    QStringLiteral("giveaway shipped"));
        return;
    }
}

void AdminGiveawaysScreen::setBusy(bool busy) {
    m_busy = busy;
    refreshEnabled();
}

void AdminGiveawaysScreen::refreshEnabled() {
    m_refresh->setEnabled(!m_busy);
    // The search is recursive, so it reaches the header, the view switch and the buttons of the
    // widget card. Before the first content is built there is no page, and only the refresh button
    // is set.
    if (m_shown)
        for (QAbstractButton* b : m_shown->findChildren<QAbstractButton*>())
            if (b->objectName() != u"errorStateRetry")
                b->setEnabled(!m_busy);
    // The painted buttons follow the busy flag too.
    if (m_list)
        m_list->viewport()->update();
}

// readOr() is given a null pointer to fall back on, and with null the effect is skipped.
void AdminGiveawaysScreen::succeeded() {
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->mediumImpact();
}

// error() returns a task, so it runs detached and the message doesn't wait for it.
void AdminGiveawaysScreen::failed(const std::exception& error) {
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        runDetached(haptics->error(), QStringLiteral("giveaway haptics"));
    showSnackBar(this, SnackBarRequest{.text = failureText(error), .error = true});
}

// Holds the busy flag for one action and turns a std::exception into a snack bar, so callers see a
// normal return either way. The screen may be destroyed during the await, which is why `self` is
// tested before each later use. `write` is false for a plain read, which gets no success feedback.
// The action is a by-value parameter, so it lives in the coroutine frame until the task is done.
QCoro::Task<void> AdminGiveawaysScreen::busyWhile(std::function<QCoro::Task<void>()> action, bool write) {
    QPointer<AdminGiveawaysScreen> self(this);
    setBusy(true);
    try {
        co_await action();
        if (self && write)
            succeeded();
    } catch (const std::exception& e) {
        if (self)
            failed(e);
    }
    if (self)
        setBusy(false);
}

// Asks first and marks the page busy only after a yes. A call made while another action holds the
// busy flag is dropped.
QCoro::Task<void> AdminGiveawaysScreen::confirmed(QString title, QString message,
                                                  std::function<QCoro::Task<void>()> request) {
    if (m_busy)
        co_return;
    QPointer<AdminGiveawaysScreen> self(this);
    // The builder is named first: GCC 12 destroys a lambda temporary inside co_await twice.
    AdminFormBuilder builder = [title, message](QWidget* parent) {
        return confirmForm(title, message, parent);
    };
    const ModalResult answer = co_await showNativeAdminDialog(std::move(builder), this, m_container, true);
    // Three ways to stop: the screen is gone, the dialog closed without a result, or Cancel gave
    // false.
    if (!self || !answer || !answer->toBool())
        co_return;
    co_await busyWhile(std::move(request), true);
}

// Runs without a question. An archived giveaway sends "restore", any other "archive".
QCoro::Task<void> AdminGiveawaysScreen::archive(AdminGiveaway giveaway) {
    if (m_busy)
        co_return;
    ProviderContainer& c = m_container;
    const QString id = giveaway.id();
    const QString action = giveaway.archived() ? QStringLiteral("restore") : QStringLiteral("archive");
    // Named first, as every callable handed to a co_await here (see confirmed).
    std::function<QCoro::Task<void>()> request = [&c, id, action] {
        return staffChange(c, id, action, Json::object());
    };
    co_await busyWhile(std::move(request), true);
}

// The busy flag stays set until the entrants dialog is closed, because showEntrants() awaits the
// dialog inside the action.
QCoro::Task<void> AdminGiveawaysScreen::entrants(AdminGiveaway giveaway) {
    if (m_busy)
        co_return;
    std::function<QCoro::Task<void>()> show = [this, giveaway] { return showEntrants(giveaway); };
    co_await busyWhile(std::move(show), false);
}

QCoro::Task<void> AdminGiveawaysScreen::showEntrants(AdminGiveaway giveaway) {
    QPointer<AdminGiveawaysScreen> self(this);
    requireNativeAdmin(m_container);
    const auto repository = m_container.read(adminGiveawaysRepositoryProvider);
    const std::vector<Json> entrants = co_await repository->entrants(giveaway.id());
    if (!self)
        co_return;
    // Access is checked again after the download, since it can change while the request is under
    // way.
    requireNativeAdmin(m_container);
    const AdminEntrantsView view = adminEntrantsView(giveaway.title(), entrants);
    AdminFormBuilder builder = [view](QWidget* parent) { return entrantsForm(view, parent); };
    (void)co_await showNativeAdminDialog(std::move(builder), this, m_container, true);
}

// Shows a form whose submit runs the request. An exception from the request skips succeeded() and
// goes to whoever awaits the submit task, not to failed(); the dialog's own result is ignored.
QCoro::Task<void> AdminGiveawaysScreen::fields(AdminFieldsForm form,
                                               std::function<QCoro::Task<void>(AdminFieldValues)> request) {
    QPointer<AdminGiveawaysScreen> self(this);
    // The outer lambda only starts the inner one and hands it everything as arguments. Captures
    // live in the closure object, which can be destroyed while the coroutine is suspended, whereas
    // parameters are kept in the coroutine frame.
    auto submit = [self, request](AdminFieldValues values) -> QCoro::Task<void> {
        return
            [](QPointer<AdminGiveawaysScreen> screen, std::function<QCoro::Task<void>(AdminFieldValues)> run,
               AdminFieldValues v) -> QCoro::Task<void> {
                co_await run(std::move(v));
                if (screen)
                    screen->succeeded();
            }(self, request, std::move(values));
    };
    AdminFormBuilder builder = [form, submit](QWidget* parent) {
        return new GiveawayFieldsForm(form, submit, parent);
    };
    (void)co_await showNativeAdminDialog(std::move(builder), this, m_container, false);
}

// Without a giveaway the editor creates one; with one, its id is captured and passed to
// staffSave(). Saving and uploading run through the callbacks in the config while the dialog is
// open, so busyWhile() isn't used.
QCoro::Task<void> AdminGiveawaysScreen::edit(std::optional<AdminGiveaway> giveaway) {
    if (m_busy)
        co_return;
    ProviderContainer& c = m_container;
    GiveawayEditorConfig config;
    config.giveaway = giveaway;
    const std::optional<QString> id = giveaway ? std::optional<QString>(giveaway->id()) : std::nullopt;
    QPointer<AdminGiveawaysScreen> self(this);
    config.onSave = [&c, id](Json body) { return staffSave(c, std::move(body), id); };
    config.onUpload = [&c](QByteArray bytes) { return uploadGiveawayImage(c, std::move(bytes)); };
    config.fileDialogs = readOr(c, fileDialogsProvider, std::shared_ptr<FileDialogs>());
    config.now = adminClock(c).nowUtc();
    AdminFormBuilder builder = [config](QWidget* parent) { return new GiveawayEditorForm(config, parent); };
    const ModalResult saved = co_await showNativeAdminDialog(std::move(builder), this, m_container, false);
    // Unlike in confirmed(), the content of the result isn't examined: having one counts as saved,
    // and closing without one gives no feedback.
    if (self && saved)
        succeeded();
}

} // namespace dadav
