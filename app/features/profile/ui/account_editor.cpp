// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/account_editor.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/profile/account_editor_controller.h"
#include "features/profile/profile_providers.h"
#include "features/profile/ui/settings_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "util/date_time_text.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Draws a member's account settings as a column of panels and turns their clicks into controller
// calls. A controller change or a new value of the settings provider queues showData, which
// discards the panels and builds them again from the loaded data and the controller's state. The
// six inputs are made once by the constructor and lent to the panels that need them. Buttons come
// from `button`, which ignores clicks while the controller is busy, and the weightier actions go
// through `ask` first. renderBusy ends a build by matching the controls to the busy state.
QLineEdit* accountInput(const QString& label, const QString& key, int maxLength, QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(key);
    input->setAccessibleName(label);
    input->setPlaceholderText(label);
    // Zero means no limit of our own, so QLineEdit's default stays. The code inputs pass 6:
    // pasting "1234567" keeps "123456".
    if (maxLength > 0)
        input->setMaxLength(maxLength);
    // An input starts outside any layout and would otherwise be drawn at the editor's top left
    // corner. `place` in buildPanels shows it.
    input->hide();
    return input;
}

// Rethrows the stored error to find its type. `error` must not be null, since rethrowing a null
// pointer is undefined; showData calls this after ruling out a value and a first load. Handlers
// are tried in order, so the account exception with its own message stays ahead of the general
// one.
QString exceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountSettingsException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// controller copies `member` before m_member moves from it, so m_controller has to be declared
// first, or the controller would get an emptied string.
AccountEditor::AccountEditor(ProviderContainer& container, QString member, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new AccountEditorController(container, member, this))
    , m_member(std::move(member)) {
    setObjectName(QStringLiteral("account_editor"));
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    m_newEmail =
        accountInput(QStringLiteral("New email address"), QStringLiteral("account_new_email"), 0, this);
    m_phone =
        accountInput(QStringLiteral("Phone with country code"), QStringLiteral("account_phone"), 0, this);
    m_phoneCode = accountInput(QStringLiteral("Phone verification code"),
                               QStringLiteral("account_phone_code"), 6, this);
    m_mergeTarget = accountInput(QStringLiteral("Other account email or phone"),
                                 QStringLiteral("account_merge_target"), 0, this);
    m_mergeEmailCode =
        accountInput(QStringLiteral("Merge email code"), QStringLiteral("account_merge_email_code"), 6, this);
    m_mergePhoneCode =
        accountInput(QStringLiteral("Merge phone code"), QStringLiteral("account_merge_phone_code"), 6, this);
    m_newEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);
    for (QLineEdit* code : {m_phoneCode, m_mergeEmailCode, m_mergePhoneCode})
        code->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);

    // Drawn on the next turn: a panel's own button may be what changed the state.
    connect(m_controller, &AccountEditorController::changed, this,
            [this] { QMetaObject::invokeMethod(this, &AccountEditor::showData, Qt::QueuedConnection); });
    // `inputs` is a set of flags, so one signal can clear the phone code and both merge codes
    // together. The inputs outlive the panels, so a used code would stay in its field if it were
    // not cleared here.
    connect(m_controller, &AccountEditorController::inputsCleared, this, [this](int inputs) {
        if (inputs & AccountEditorController::PhoneCode)
            m_phoneCode->clear();
        if (inputs & AccountEditorController::MergeCodes) {
            m_mergeEmailCode->clear();
            m_mergePhoneCode->clear();
        }
    });
    // Retry invalidates this provider from inside its own click. An immediate rebuild could delete
    // that button while its signal is still being delivered, so this one is queued as well.
    container.listen(this, accountSettingsDataProvider(m_member), [this](const auto&, const auto&) {
        QMetaObject::invokeMethod(this, &AccountEditor::showData, Qt::QueuedConnection);
    });
    showData();
}

// Makes a button that takes part in the busy state and belongs to the current build. `enabled` is
// the button's own condition, apart from busy: false keeps it disabled even when the controller is
// idle. The click is connected with the editor as context, and the button is added to m_controls
// so that renderBusy can reach it.
QPushButton* AccountEditor::button(const QString& label, const QString& key, QWidget* parent,
                                   std::function<void()> handler, bool enabled) {
    auto* out = new QPushButton(label, parent);
    out->setObjectName(key);
    theme::setVariant(*out, QStringLiteral("outlined"));
    // Kept as a property because the enabled state itself is overwritten while busy. A button made
    // with false gets `!busy && false` in renderBusy and so stays disabled once the work ends;
    // true comes back with it.
    out->setProperty("ownEnabled", enabled);
    out->setEnabled(enabled && !m_controller->state().busy);
    connect(out, &QPushButton::clicked, this, [this, handler = std::move(handler)] {
        // The rebuild that disables the buttons is queued, so a button can still be clicked
        // between the controller turning busy and that rebuild. This check stops a second action
        // in that gap.
        if (!m_controller->state().busy)
            handler();
    });
    m_controls.append(out);
    return out;
}

// Runs `then` only after the member confirms. It returns at once and the dialog is awaited in a
// detached coroutine, so callers must put all that depends on the answer into `then`.
void AccountEditor::ask(const QString& title, const QString& body, std::function<void()> then) {
    // The lambda captures nothing on purpose of lifetime: its object ends when `ask` returns,
    // while the coroutine goes on. Parameters are copied into the coroutine's frame and stay
    // valid; captures would dangle after the first suspension.
    auto run = [](QPointer<AccountEditor> self, QString title, QString body,
                  std::function<void()> then) -> QCoro::Task<void> {
        const bool yes = co_await confirmDialog(self, title, body);
        // The editor may be gone by the time the dialog closes. The actions passed in capture
        // `this`, so they must not run without it.
        if (yes && self)
            then();
    };
    runDetached(run(QPointer<AccountEditor>(this), title, body, std::move(then)),
                QStringLiteral("account: confirm"));
}

// Applies the controller's busy flag to what is on screen: the listed buttons, the six inputs and
// the progress bar. Buttons also keep their own condition, while inputs have none. The null checks
// matter because a control or the bar may not exist in the current build, as on the error page.
void AccountEditor::renderBusy() {
    const bool busy = m_controller->state().busy;
    for (const QPointer<QWidget>& control : m_controls)
        if (control)
            control->setEnabled(!busy && control->property("ownEnabled").toBool());
    for (QLineEdit* input :
         {m_newEmail, m_phone, m_phoneCode, m_mergeTarget, m_mergeEmailCode, m_mergePhoneCode})
        input->setEnabled(!busy);
    if (m_progress)
        m_progress->setVisible(busy);
}

// Rebuilds the whole content from scratch. The order is fixed: take the inputs back, drop the old
// content, then draw one of three pages: first load, error with Retry, or the panels. It must not
// be called directly from a panel's click, since it deletes the button being clicked.
void AccountEditor::showData() {
    const auto data = m_container.read(accountSettingsDataProvider(m_member));
    // The inputs outlive every rebuild of the panels: they keep what the member typed.
    for (QLineEdit* input :
         {m_newEmail, m_phone, m_phoneCode, m_mergeTarget, m_mergeEmailCode, m_mergePhoneCode}) {
        // Deleting a widget deletes its children, so each input has to leave its panel before
        // m_content goes. Otherwise the member pointers would dangle and the next `place` would
        // use a destroyed widget.
        input->setParent(this);
        input->hide();
    }
    // The listed buttons belong to the old content. Without this the list would grow by one set of
    // buttons with each rebuild.
    m_controls.clear();
    delete m_content;
    m_content = new QWidget(this);
    m_host->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    // The loading page is for a first load only. A reload that still has a value goes on to the
    // panels, so the page does not blink, and a reload after a failure keeps showing the error.
    if (data.isLoading() && !data.hasValue() && !data.hasError()) {
        addCentredLoading(*column, m_content, QStringLiteral("account_loading"));
        return;
    }
    // A value wins over an error: if a refresh fails but an earlier value is kept, the panels are
    // drawn from it. The error page needs both a failure and no value.
    if (!data.hasValue()) {
        column->addStretch(1);
        QLabel* text = plainLabel(exceptionText(data.error()), m_content, QStringLiteral("account_error"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        QPushButton* retry =
            button(QStringLiteral("Retry"), QStringLiteral("account_retry"), m_content,
                   [this] { m_container.invalidate(accountSettingsDataProvider(m_member)); });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
        renderBusy();
        return;
    }
    CentredScroll scroll = centredScrollColumn(760, QMargins(20, 20, 20, 20), m_content);
    column->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.column->parentWidget();
    m_progress = busyBar(page, QStringLiteral("account_progress"), QStringLiteral("Working"));
    m_progress->setFixedHeight(3);
    scroll.column->addWidget(m_progress);
    const AccountEditorState& s = m_controller->state();
    if (s.status) {
        QLabel* status = plainLabel(*s.status, page, QStringLiteral("account_status"));
        status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        status->setAccessibleName(*s.status);
        scroll.column->addWidget(status);
        if (!m_status || m_status->text() != *s.status) {
            QAccessibleEvent announce(status, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&announce);
        }
        m_status = status;
    }
    // The hasValue check above is what allows this dereference.
    buildPanels(*data.valueOrNull(), *scroll.column, page);
    scroll.column->addStretch(1);
    // Comes last because it needs the finished build. New buttons already took the busy state when
    // they were made, but the inputs and the progress bar get it here.
    renderBusy();
}

// Fills `list` with the five panels, top to bottom: email, phone, merge, support access, sessions.
// What is shown depends on the loaded `data` and on the controller's state, which holds the steps
// under way, such as a phone waiting for its code. Nothing is updated in place; a later change
// shows up through the next rebuild.
void AccountEditor::buildPanels(const AccountSettingsData& data, QVBoxLayout& list, QWidget* parent) {
    const AccountEditorState& s = m_controller->state();
    auto panel = [&](const QString& title, const QString& key) {
        SettingsPanel out = settingsPanel(key, parent);
        auto* heading = new QLabel(title, out.panel);
        heading->setFont(theme::uiFont(16, QFont::Bold));
        out.column->addWidget(heading);
        list.addWidget(out.panel);
        return out;
    };
    // Moves a long-lived input into a panel of this build. Changing a widget's parent hides it, so
    // `show` has to come after. An input that no panel places stays hidden under the editor and
    // keeps its text.
    auto place = [](QLineEdit* input, QVBoxLayout* column, QWidget* owner) {
        input->setParent(owner);
        column->addWidget(input);
        input->show();
    };

    const SettingsPanel email = panel(QStringLiteral("Email login"), QStringLiteral("account_email_panel"));
    // An address can be confirmed yet missing or empty in the data; value_or turns both into
    // "Unavailable", and the optional is dereferenced only when it holds text.
    email.column->addWidget(
        plainLabel(data.emailConfirmed()
                       ? QStringLiteral("Verified email: ") + (data.user.email.value_or(QString()).isEmpty()
                                                                   ? QStringLiteral("Unavailable")
                                                                   : *data.user.email)
                       : QStringLiteral("No verified email login."),
                   email.panel, QStringLiteral("account_verified_email")));
    email.column->addWidget(
        mutedNote(QStringLiteral("Adding or changing an email requires confirmation from the "
                                 "emails DADAV sends. Refresh status after confirming."),
                  email.panel));
    place(m_newEmail, email.column, email.panel);
    email.column->addWidget(button(QStringLiteral("Send email confirmation"),
                                   QStringLiteral("account_send_email"), email.panel,
                                   [this] {
                                       runDetached(m_controller->changeEmail(m_newEmail->text()),
                                                   QStringLiteral("account: e-mail change"));
                                   }),
                            0, Qt::AlignLeft);

    const SettingsPanel phone = panel(QStringLiteral("Phone login"), QStringLiteral("account_phone_panel"));
    const std::optional<QString> verified = data.verifiedPhone();
    phone.column->addWidget(plainLabel(verified ? QStringLiteral("Verified phone: ") + *verified
                                                : QStringLiteral("No verified phone login."),
                                       phone.panel, QStringLiteral("account_verified_phone")));
    place(m_phone, phone.column, phone.panel);
    phone.column->addWidget(button(QStringLiteral("Send phone code"),
                                   QStringLiteral("account_send_phone_code"), phone.panel,
                                   [this] {
                                       runDetached(m_controller->sendPhoneCode(m_phone->text()),
                                                   QStringLiteral("account: phone code"));
                                   }),
                            0, Qt::AlignLeft);
    // Shown once the controller has a number waiting for its code. The label names that number and
    // not the text of m_phone, which the member may have edited since. Verification passes on the
    // code alone.
    if (s.challengedPhone) {
        phone.column->addWidget(plainLabel(QStringLiteral("Verify code sent to ") + *s.challengedPhone,
                                           phone.panel, QStringLiteral("account_challenged_phone")));
        place(m_phoneCode, phone.column, phone.panel);
        phone.column->addWidget(button(QStringLiteral("Verify phone"), QStringLiteral("account_verify_phone"),
                                       phone.panel,
                                       [this] {
                                           runDetached(m_controller->verifyPhone(m_phoneCode->text()),
                                                       QStringLiteral("account: phone verification"));
                                       }),
                                0, Qt::AlignLeft);
    }
    if (data.phoneNeedsSync())
        phone.column->addWidget(
            button(QStringLiteral("Sync phone status"), QStringLiteral("account_sync_phone"), phone.panel,
                   [this] { runDetached(m_controller->syncPhone(), QStringLiteral("account: phone sync")); }),
            0, Qt::AlignLeft);
    if (verified) {
        // The button is drawn even when removal is not allowed, disabled by its last argument, and
        // this note gives the reason.
        if (!data.canRemovePhone())
            phone.column->addWidget(
                mutedNote(QStringLiteral("Verify an email login before removing your phone."), phone.panel,
                          QStringLiteral("account_remove_phone_hint")));
        phone.column->addWidget(
            button(
                QStringLiteral("Remove phone login"), QStringLiteral("account_remove_phone"), phone.panel,
                [this] {
                    ask(QStringLiteral("Remove phone login?"),
                        QStringLiteral("You will use your verified email to sign in."), [this] {
                            runDetached(m_controller->removePhone(),
                                        QStringLiteral("account: phone removal"));
                        });
                },
                data.canRemovePhone()),
            0, Qt::AlignLeft);
    }

    const SettingsPanel merge =
        panel(QStringLiteral("Merge accounts"), QStringLiteral("account_merge_panel"));
    merge.column->addWidget(mutedNote(
        QStringLiteral(
            "Combine your separate email and phone accounts. Verify both identities. This permanently "
            "moves their collection and account data into the surviving account. Sync all pending local "
            "edits first."),
        merge.panel));
    // Either source locks merging: the controller's state or the loaded data. This branch comes
    // first, so it hides the start and confirm steps even if a merge is still pending.
    if (s.mergeLocked || data.mergeNeedsReview) {
        merge.column->addWidget(plainLabel(
            QStringLiteral(
                "A merge may already have changed your accounts. Sign in again and contact DADAV support "
                "before starting another merge."),
            merge.panel, QStringLiteral("account_merge_warning"), QStringLiteral("error")));
        merge.column->addWidget(
            button(QStringLiteral("Contact support"), QStringLiteral("account_contact_support"), merge.panel,
                   [this] {
                       // Without a router the click does nothing.
                       if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
                           (void)router->push(QStringLiteral("/profile/settings/support"));
                   }),
            0, Qt::AlignLeft);
    } else if (!s.pendingMerge) {
        // No merge is pending, so the first step is offered. Once the controller holds a pending
        // merge, the next rebuild swaps this input for the two code inputs.
        place(m_mergeTarget, merge.column, merge.panel);
        merge.column->addWidget(button(QStringLiteral("Send merge verification codes"),
                                       QStringLiteral("account_start_merge"), merge.panel,
                                       [this] {
                                           runDetached(m_controller->startMerge(m_mergeTarget->text()),
                                                       QStringLiteral("account: merge start"));
                                       }),
                                0, Qt::AlignLeft);
    } else {
        merge.column->addWidget(plainLabel(QStringLiteral("Email: ") + s.pendingMerge->emailMasked +
                                               QStringLiteral("\nPhone: ") + s.pendingMerge->phoneMasked,
                                           merge.panel, QStringLiteral("account_merge_masked")));
        place(m_mergeEmailCode, merge.column, merge.panel);
        place(m_mergePhoneCode, merge.column, merge.panel);
        merge.column->addWidget(
            button(QStringLiteral("Permanently merge accounts"), QStringLiteral("account_confirm_merge"),
                   merge.panel,
                   [this] {
                       // The codes are read inside the confirmed action, not at the click. A
                       // rebuild while the dialog is open does no harm to them, because the inputs
                       // are kept and the action lives in the coroutine of `ask`, not in this
                       // button.
                       ask(QStringLiteral("Permanently merge accounts?"),
                           QStringLiteral(
                               "This cannot be undone. Data will move to the surviving account; the other "
                               "login account will be removed."),
                           [this] {
                               runDetached(m_controller->confirmMerge(m_mergeEmailCode->text(),
                                                                      m_mergePhoneCode->text()),
                                           QStringLiteral("account: merge confirmation"));
                           });
                   }),
            0, Qt::AlignLeft);
        // Runs at once with no dialog and no detached task, since cancelMerge is a plain call.
        merge.column->addWidget(button(QStringLiteral("Cancel verification"),
                                       QStringLiteral("account_cancel_merge"), merge.panel,
                                       [this] { m_controller->cancelMerge(); }),
                                0, Qt::AlignLeft);
    }

    const SettingsPanel support =
        panel(QStringLiteral("Support access"), QStringLiteral("account_support_panel"));
    support.column->addWidget(
        mutedNote(QStringLiteral("Allow DADAV support to inspect your private collection to help "
                                 "with a support request. Consent lasts 24 hours and can be "
                                 "revoked."),
                  support.panel));
    // Tests whether an expiry time is stored and does not compare it with the clock, which is why
    // the text speaks of stored consent.
    support.column->addWidget(
        plainLabel(data.supportAccessUntil
                       ? QStringLiteral("Stored consent expires ") +
                             localDateTimeText(*data.supportAccessUntil, LocalDateTimeForm::Precise) +
                             QStringLiteral(".")
                       : QStringLiteral("Support access is off."),
                   support.panel, QStringLiteral("account_support_state")));
    support.column->addWidget(
        button(QStringLiteral("Allow support access for 24 hours"), QStringLiteral("account_allow_support"),
               support.panel,
               [this] {
                   ask(QStringLiteral("Allow support access?"),
                       QStringLiteral("DADAV support can inspect your private collection for "
                                      "the next 24 hours."),
                       [this] {
                           runDetached(m_controller->setSupportAccess(true),
                                       QStringLiteral("account: support access"));
                       });
               }),
        0, Qt::AlignLeft);
    // The Allow button above is there in either state; Revoke joins it when there is consent to
    // take back, and acts without asking.
    if (data.supportAccessUntil)
        support.column->addWidget(button(QStringLiteral("Revoke support access"),
                                         QStringLiteral("account_revoke_support"), support.panel,
                                         [this] {
                                             runDetached(m_controller->setSupportAccess(false),
                                                         QStringLiteral("account: support access"));
                                         }),
                                  0, Qt::AlignLeft);

    const SettingsPanel sessions =
        panel(QStringLiteral("Sessions"), QStringLiteral("account_sessions_panel"));
    sessions.column->addWidget(
        mutedNote(QStringLiteral("End all refresh sessions, including this device. Existing "
                                 "access tokens can remain valid until they expire. Unsynced "
                                 "edits stay on this device."),
                  sessions.panel));
    sessions.column->addWidget(
        button(QStringLiteral("Sign out all devices"), QStringLiteral("account_sign_out_all"), sessions.panel,
               [this] {
                   // Asks first because this device's own session ends too.
                   ask(QStringLiteral("Sign out all devices?"),
                       QStringLiteral("You will need to sign in again on this and your other "
                                      "devices."),
                       [this] {
                           runDetached(m_controller->signOutEverywhere(),
                                       QStringLiteral("account: sign out everywhere"));
                       });
               }),
        0, Qt::AlignLeft);
}

} // namespace dadav
