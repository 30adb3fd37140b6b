// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/ebay_connection_panel.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/ebay_panel_controllers.h"
#include "features/selling/selling_providers.h"
#include "features/selling/ui/ebay_sign_in_sheet.h"
#include "features/selling/ui/ebay_ui_parts.h"
#include "features/vault/vault_providers.h"
#include "shared/dadav_browser.h"
#include "shared/dadav_dialog.h"
#include "shared/snack_bar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

using Field = EbaySetupPanelController::Field;

// Shows the eBay connection and, once it is configured and connected, a seller setup form. Changes
// of the connection provider lead to render(), which rebuilds the top part and passes a loaded
// state to renderState(). The setup form and its controller are made once, on the first connected
// state, and afterwards hidden or shown, so typed text outlives a refresh. The controller's
// signals fill the form, and the form's edits go back to the controller. Button clicks start
// detached coroutines that sign in, disconnect or run the setup.
std::optional<QString> firstItemId(ProviderContainer& container) {
    try {
        const auto list = container.read(vaultListProvider);
        // A list in error is passed over even if it still carries earlier items; an empty or
        // unread list also gives no id.
        if (const auto* items = list.valueOrNull(); items && !items->empty() && !list.isError())
            return items->front().id;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// The top column is built before the listeners are added, because the connection listener can call
// render() straight away and render() uses that column.
EbayConnectionPanel::EbayConnectionPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new EbayConnectionPanelController(container, this)) {
    setObjectName(QStringLiteral("ebayConnectionPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::lg);
    m_top = new QWidget(this);
    m_topColumn = new QVBoxLayout(m_top);
    m_topColumn->setContentsMargins(0, 0, 0, 0);
    m_topColumn->setSpacing(theme::spacing::sm);
    column->addWidget(m_top);
    container.listen(this, ebayConnectionProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    // Before the first connected state there is no setup controller to tell; it gets the current
    // item id when it is created.
    container.listen(this, vaultListProvider, [this](const auto&, const auto&) {
        if (m_setupController)
            m_setupController->setItemId(firstItemId(m_container));
    });
    render();
}

// The controller is a child object and would be deleted later by QWidget's destructor; closing it
// here happens while the panel's members still exist. It is null if the account was never
// connected.
EbayConnectionPanel::~EbayConnectionPanel() {
    if (m_setupController)
        m_setupController->close();
}

void EbayConnectionPanel::render() {
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // widget stays a child of m_top until the event loop deletes it, and clearing its name keeps a
    // lookup from finding it in place of its successor.
    while (QLayoutItem* item = m_topColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone from sight and from the keys at once; deleted later, as it may be the sender.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    AsyncValue<EbayConnectionState> state;
    try {
        // A read that throws is turned into an error state, so it is shown with the retry button
        // like any other failure.
        state = m_container.read(ebayConnectionProvider);
    } catch (...) {
        state = AsyncValue<EbayConnectionState>::error(std::current_exception());
    }
    if (state.isLoading()) {
        m_topColumn->addWidget(
            ebayLine(QStringLiteral("ebayChecking"), ebay_panel_text::kChecking, EbayTone::Muted, m_top));
        // The form is hidden, not deleted, so its fields keep their text while the state is
        // checked again.
        if (m_setup)
            m_setup->hide();
        return;
    }
    if (state.isError()) {
        auto* title =
            ebayLine(QStringLiteral("ebayPanelTitle"), ebay_panel_text::kTitle, EbayTone::Error, m_top);
        theme::setVariant(*title, QStringLiteral("title"));
        m_topColumn->addWidget(title);
        m_topColumn->addWidget(ebayLine(QStringLiteral("ebayPanelError"),
                                        ebayFailureText(state.error(), ebay_panel_text::kUnavailable),
                                        EbayTone::Error, m_top));
        auto* retry =
            ebayButton(QStringLiteral("ebayPanelRetry"), ebay_panel_text::kRetry, "outlined", m_top);
        // Invalidating the provider makes it load again; the listener added in the constructor
        // then redraws the panel.
        connect(retry, &QPushButton::clicked, this,
                [this] { m_container.invalidate(ebayConnectionProvider); });
        m_topColumn->addWidget(retry, 0, Qt::AlignLeft);
        if (m_setup)
            m_setup->hide();
        return;
    }
    renderState(state.value());
}

void EbayConnectionPanel::renderState(const EbayConnectionState& state) {
    auto* header = new QWidget(m_top);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title =
        ebayLine(QStringLiteral("ebayPanelTitle"), ebay_panel_text::kTitle, EbayTone::Plain, header);
    theme::setVariant(*title, QStringLiteral("title"));
    row->addWidget(title, 1);
    // A service that is not configured takes precedence over the account state: even a connected
    // account gets the not-yet-available badge here. The disconnect button below depends on
    // connected alone.
    if (!state.configured) {
        row->addWidget(ebayBadge(QStringLiteral("ebayNotYetAvailable"), ebay_panel_text::kNotYetAvailable,
                                 true, header));
    } else if (state.connected) {
        row->addWidget(
            ebayBadge(QStringLiteral("ebayConnectedBadge"), ebay_panel_text::kConnected, false, header));
    } else {
        auto* connectButton =
            ebayButton(QStringLiteral("ebayConnect"), ebay_panel_text::kConnect, nullptr, header);
        connect(connectButton, &QPushButton::clicked, this,
                [this] { runDetached(connectAccount(), QStringLiteral("Connect eBay")); });
        row->addWidget(connectButton);
    }
    m_topColumn->addWidget(header);
    if (state.connected) {
        auto* disconnectButton =
            ebayButton(QStringLiteral("ebayDisconnect"), ebay_panel_text::kDisconnect, "text", m_top);
        connect(disconnectButton, &QPushButton::clicked, this,
                [this] { runDetached(disconnectAccount(), QStringLiteral("Disconnect eBay")); });
        m_topColumn->addWidget(disconnectButton, 0, Qt::AlignLeft);
    }
    m_topColumn->addWidget(
        ebayLine(QStringLiteral("ebayPanelNote"),
                 state.configured ? ebay_panel_text::kNoteConfigured : ebay_panel_text::kNoteSwitchedOff,
                 EbayTone::Muted, m_top));
    // Setup needs both flags. An account that is disconnected later has its form hidden, while the
    // controller lives on for the next connection.
    if (!(state.configured && state.connected)) {
        if (m_setup)
            m_setup->hide();
        return;
    }
    // The order matters: renderSetup() reads the controller at once and connects to its signals,
    // so the controller must exist first and start() must come last, or early signals would be
    // missed.
    if (!m_setupController) {
        m_setupController = new EbaySetupPanelController(m_container, state, firstItemId(m_container), this);
        renderSetup();
        m_setupController->start();
    } else {
        // On later states the existing form is kept and the controller is given the new state.
        m_setupController->setState(state);
    }
    m_setup->show();
}

// Runs once per panel, since it is called where the controller is created. It builds the widgets,
// wires them to the controller, and leaves all changing content to the refresh lambda at the end.
void EbayConnectionPanel::renderSetup() {
    m_setup = new QWidget(this);
    m_setup->setObjectName(QStringLiteral("ebaySellingSetupPanel"));
    // The form goes into the panel's own layout below m_top, outside the column that render()
    // empties.
    layout()->addWidget(m_setup);
    auto* column = new QVBoxLayout(m_setup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* header = new QHBoxLayout;
    auto* title =
        ebayLine(QStringLiteral("ebaySetupTitle"), ebay_panel_text::kSetupTitle, EbayTone::Plain, m_setup);
    theme::setVariant(*title, QStringLiteral("title"));
    header->addWidget(title, 1);
    m_readyBadge =
        ebayBadge(QStringLiteral("ebayReadyToList"), ebay_panel_text::kReadyToList, false, m_setup);
    header->addWidget(m_readyBadge);
    column->addLayout(header);
    column->addWidget(
        ebayLine(QStringLiteral("ebaySetupIntro"), ebay_panel_text::kSetupIntro, EbayTone::Muted, m_setup));
    m_optIn = new QWidget(m_setup);
    auto* optIn = new QVBoxLayout(m_optIn);
    optIn->setContentsMargins(0, 0, 0, 0);
    optIn->addWidget(ebayLine(QStringLiteral("ebayOptInNeeded"), ebay_panel_text::kOptInNeeded,
                              EbayTone::Warning, m_optIn));
    auto* sellerHub =
        ebayButton(QStringLiteral("ebayOpenSellerHub"), ebay_panel_text::kOpenSellerHub, "outlined", m_optIn);
    connect(sellerHub, &QPushButton::clicked, this, [this] {
        m_container.read(hapticsProvider)->selectionClick();
        // The lambda captures nothing and takes the address by value, so the coroutine frame holds
        // its own copy after the temporary lambda is gone.
        runDetached([](QString address) -> QCoro::Task<void> { (void)co_await openWebAddress(address); }(
                                            kEbaySellerHubUrl),
                    QStringLiteral("Open eBay Seller Hub"));
    });
    optIn->addWidget(sellerHub, 0, Qt::AlignLeft);
    column->addWidget(m_optIn);

    const struct {
        Field field;
        const char* key;
        QString label;
    } fields[] = {{Field::Street, "ebayStreet", ebay_panel_text::kStreet},
                  {Field::City, "ebayCity", ebay_panel_text::kCity},
                  {Field::Region, "ebayRegion", ebay_panel_text::kRegion},
                  {Field::Postcode, "ebayPostcode", ebay_panel_text::kPostcode}};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(theme::spacing::md);
    grid->setVerticalSpacing(theme::spacing::xs);
    int place = 0;
    for (const auto& f : fields) {
        auto* caption = new QLabel(f.label, m_setup);
        theme::setVariant(*caption, QStringLiteral("caption"));
        auto* edit = new QLineEdit(m_setup);
        edit->setObjectName(QString::fromLatin1(f.key));
        edit->setAccessibleName(f.label);
        edit->setPlaceholderText(f.label);
        // Stored by enum value, not by position in the table. The filled handler casts 0 to 3 back
        // to Field, so the four values must stay within that range.
        m_fields[static_cast<int>(f.field)] = edit;
        // textEdited fires for user input but not for setText, so values filled in by the
        // controller are not sent back to it as edits.
        connect(edit, &QLineEdit::textEdited, this,
                [this, field = f.field](const QString& text) { m_setupController->edit(field, text); });
        // Street and city take a row each; state and postcode share one.
        const int rowIndex = place < 2 ? place * 2 : 4;
        // Each field uses two grid rows, caption above edit. Places 0 and 1 start at rows 0 and 2
        // and span both columns; places 2 and 3 both start at row 4, in columns 0 and 1.
        const int columnIndex = place < 2 ? 0 : place - 2;
        const int span = place < 2 ? 2 : 1;
        grid->addWidget(caption, rowIndex, columnIndex, 1, span);
        grid->addWidget(edit, rowIndex + 1, columnIndex, 1, span);
        ++place;
    }
    column->addLayout(grid);
    auto* countryCaption = new QLabel(ebay_panel_text::kCountry, m_setup);
    theme::setVariant(*countryCaption, QStringLiteral("caption"));
    column->addWidget(countryCaption);
    m_country = new QComboBox(m_setup);
    m_country->setObjectName(QStringLiteral("ebayCountry"));
    m_country->setAccessibleName(ebay_panel_text::kCountry);
    // activated fires on a user's choice, so refilling the list in refresh does not come back as a
    // new choice.
    connect(m_country, &QComboBox::activated, this,
            [this](int index) { m_setupController->chooseCountry(m_country->itemData(index).toString()); });
    column->addWidget(m_country);
    m_setupButton = ebayButton(QStringLiteral("ebaySetupRun"), ebay_panel_text::kSetUp, nullptr, m_setup);
    connect(m_setupButton, &QPushButton::clicked, this,
            [this] { runDetached(runSetup(), QStringLiteral("eBay setup")); });
    column->addWidget(m_setupButton);
    m_noItem =
        ebayLine(QStringLiteral("ebaySetupNoItem"), ebay_panel_text::kNoItem, EbayTone::Muted, m_setup);
    column->addWidget(m_noItem);
    m_note = ebayLine(QStringLiteral("ebaySetupNote"), QString(), EbayTone::Success, m_setup);
    column->addWidget(m_note);
    m_error = ebayLine(QStringLiteral("ebaySetupError"), QString(), EbayTone::Error, m_setup);
    column->addWidget(m_error);
    m_summary = ebayLine(QStringLiteral("ebaySetupSummary"), QString(), EbayTone::Muted, m_setup);
    column->addWidget(m_summary);
    // Strong focus accepts Tab and click but not the mouse wheel, so scrolling over the country
    // box does not give it focus.
    for (QWidget* w : {static_cast<QWidget*>(m_fields[0]), static_cast<QWidget*>(m_fields[1]),
                       static_cast<QWidget*>(m_fields[2]), static_cast<QWidget*>(m_fields[3]),
                       static_cast<QWidget*>(m_country), static_cast<QWidget*>(m_setupButton)})
        w->setFocusPolicy(Qt::StrongFocus);
    // Each call places the second widget after the first, so the pairs must be set in this order
    // to form one chain from street to button.
    QWidget::setTabOrder(m_fields[0], m_fields[1]);
    QWidget::setTabOrder(m_fields[1], m_fields[2]);
    QWidget::setTabOrder(m_fields[2], m_fields[3]);
    QWidget::setTabOrder(m_fields[3], m_country);
    QWidget::setTabOrder(m_country, m_setupButton);
    // Enter in a field acts as a press of the setup button. click() does nothing on a disabled
    // button, so canRun() still decides.
    for (QLineEdit* edit : m_fields)
        connect(edit, &QLineEdit::returnPressed, m_setupButton, &QPushButton::click);

    // Copies the controller's whole state into the widgets. It can run any number of times, as it
    // sets each value afresh and keeps nothing of its own.
    const auto refresh = [this] {
        const EbaySetupPanelController& c = *m_setupController;
        m_readyBadge->setVisible(c.state().setupComplete());
        m_optIn->setVisible(c.state().needsBusinessPolicyOptIn);
        // The list is refilled when its length or the selected code differs from the controller's,
        // which avoids clearing it on every change. A code that is not in the list makes findData
        // return -1, leaving nothing selected.
        if (m_country->count() != int(c.countries().size()) || m_country->currentData() != c.country()) {
            m_country->clear();
            for (const EbayCountry& country : c.countries())
                m_country->addItem(country.name, country.code);
            m_country->setCurrentIndex(m_country->findData(c.country()));
        }
        m_setupButton->setText(c.actionLabel());
        m_setupButton->setAccessibleName(c.actionLabel());
        m_setupButton->setEnabled(c.canRun());
        m_noItem->setVisible(!c.itemId().has_value());
        // An absent note or error gives an empty text and a hidden line, so a message from an
        // earlier run does not linger.
        m_note->setText(c.note().value_or(QString()));
        m_note->setVisible(c.note().has_value());
        m_error->setText(c.error().value_or(QString()));
        m_error->setVisible(c.error().has_value());
        m_summary->setText(c.summary());
        m_summary->setAccessibleName(c.summary());
    };
    connect(m_setupController, &EbaySetupPanelController::changed, this, refresh);
    // Field texts are written on this signal and not in refresh, so an ordinary change does not
    // overwrite what the user is typing.
    connect(m_setupController, &EbaySetupPanelController::filled, this, [this] {
        for (int i = 0; i < 4; ++i)
            m_fields[i]->setText(m_setupController->field(static_cast<Field>(i)));
    });
    // Sets the first contents, since no signal has arrived yet and the badge, hints and button
    // label would otherwise show their initial state.
    refresh();
}

QCoro::Task<void> EbayConnectionPanel::connectAccount() {
    // The panel can be deleted while the sheet is open. The guarded pointer then turns null, and
    // after the await it is tested before any member is used.
    QPointer<EbayConnectionPanel> self(this);
    try {
        m_container.read(hapticsProvider)->selectionClick();
        const std::optional<QString> status = co_await showEbayOAuthSheet(this, m_container);
        // No status means there is no outcome to report, so the coroutine ends without a message.
        if (!self || !status)
            co_return;
        // The controller is told of the outcome even if the panel is hidden by now; visibility
        // affects just the snack bar.
        const QString sentence = self->m_controller->signInEnded(*status);
        if (self->isVisible())
            showSnackBar(self, {.text = sentence});
    } catch (...) {
        logUiError(QStringLiteral("Connect eBay failed"), std::current_exception());
    }
}

QCoro::Task<void> EbayConnectionPanel::disconnectAccount() {
    QPointer<EbayConnectionPanel> self(this);
    try {
        m_container.read(hapticsProvider)->selectionClick();
        const bool yes = co_await confirmDialog(this, ebay_panel_text::kDisconnectTitle,
                                                ebay_panel_text::kDisconnectText + QStringLiteral("\n\n") +
                                                    ebay_panel_text::kDisconnectRevoke,
                                                ebay_panel_text::kDisconnectYes, true);
        // The panel may have gone while the dialog was open, so it is tested together with the
        // answer before the controller is reached.
        if (!self || !yes)
            co_return;
        // The result is a failure text, empty on success. Success therefore shows no message here.
        const std::optional<QString> failure = co_await self->m_controller->disconnect();
        if (self && failure && self->isVisible())
            showSnackBar(self, {.text = *failure, .error = true});
    } catch (...) {
        // The coroutine runs detached, so the error is logged here. This line uses no member,
        // which matters if the panel has been deleted.
        logUiError(QStringLiteral("Disconnect eBay failed"), std::current_exception());
    }
}

// Returns no outcome of its own: the note, error and summary are read from the controller by
// refresh when it signals a change.
QCoro::Task<void> EbayConnectionPanel::runSetup() {
    QPointer<EbayConnectionPanel> self(this);
    try {
        co_await m_setupController->run();
    } catch (...) {
        logUiError(QStringLiteral("eBay setup failed"), std::current_exception());
    }
}

} // namespace dadav
