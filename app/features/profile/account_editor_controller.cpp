// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/account_editor_controller.h"

#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/auth_repository.h"
#include "features/profile/profile_providers.h"

#include <QPointer>

namespace dadav {

// Carries out the account actions of one member and keeps what the screen shows of them. Each
// action is a small coroutine that calls a repository and returns a success message; `run` admits
// one at a time, turns the message or the exception into the status line and reports success.
// Follow-up state, such as the challenged phone or the pending merge, is set by the caller after
// `run` succeeds and is announced with a further changed(). The editor may be destroyed or the
// member may change while an action is suspended, so both are checked again after each wait.
AccountEditorController::AccountEditorController(ProviderContainer& container, QString member,
                                                 QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_member(std::move(member)) {}

bool AccountEditorController::ownsScreen() const {
    // Read afresh on each call. With nobody signed in there is no id to match, so the answer is
    // false.
    return m_container.read(currentUserIdProvider) == m_member;
}

QCoro::Task<bool> AccountEditorController::run(std::function<QCoro::Task<QString>()> action) {
    // A refused call returns false without touching the status, so a second click can't overwrite
    // the message of the action under way.
    if (m_state.busy || !ownsScreen())
        co_return false;
    // Taken before the first suspension; after it, members may be touched only while `self` is
    // still set.
    QPointer<AccountEditorController> self(this);
    m_state.busy = true;
    m_state.status.reset();
    // Announced before the wait so that the screen can show the busy state while the action runs.
    Q_EMIT changed();
    bool succeeded = false;
    try {
        // `action` is a parameter held in this coroutine's frame. That keeps the lambda's captures
        // alive while the coroutine it started is suspended; a reference here could dangle.
        const QString message = co_await action();
        if (self && ownsScreen()) {
            m_state.status = message;
            // Drops the cached settings so that the panels load what the action changed. Only
            // success does this; a failure leaves them as they were.
            m_container.invalidate(accountSettingsDataProvider(m_member));
            succeeded = true;
        }
    } catch (const AccountMergeUncertain& e) {
        // This handler must stay ahead of the one for AccountSettingsException, its base class,
        // which would catch the error first and leave the merge unlocked.
        if (self && ownsScreen()) {
            m_state.mergeLocked = true;
            m_state.status = e.message();
        }
    } catch (const AccountSettingsException& e) {
        if (self && ownsScreen())
            m_state.status = e.message();
    } catch (const std::exception& e) {
        if (self && ownsScreen())
            m_state.status = QString::fromUtf8(e.what());
    }
    // Without the editor there is no state to reset and no one to tell.
    if (!self)
        co_return false;
    // Cleared even when the member changed and the outcome was dropped, or the editor would refuse
    // every later action.
    m_state.busy = false;
    Q_EMIT changed();
    co_return succeeded;
}

QCoro::Task<void> AccountEditorController::changeEmail(QString email) {
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    // The action captures the repository and copies of its inputs, not the editor, so it can
    // finish after the editor is gone.
    auto action = [repository, member = m_member, email]() -> QCoro::Task<QString> {
        co_await repository->changeEmail(member, email);
        co_return QStringLiteral("Confirmation requested. The new email is not verified until the email "
                                 "confirmation is complete.");
    };
    (void)co_await run(std::move(action));
}

QCoro::Task<void> AccountEditorController::sendPhoneCode(QString phone) {
    QPointer<AccountEditorController> self(this);
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    // `run` answers only with a bool, so the number that the repository settled on comes out
    // through this shared string. It may differ from the typed one: "415 555 0123" becomes
    // "+14155550123".
    auto number = std::make_shared<QString>();
    auto action = [repository, member = m_member, phone, number]() -> QCoro::Task<QString> {
        *number = co_await repository->sendPhoneCode(member, phone);
        co_return QStringLiteral("A verification code was requested for ") + *number + QStringLiteral(".");
    };
    if (co_await run(std::move(action)) && self) {
        // Kept for verifyPhone, which must name the very number the code was sent to.
        m_state.challengedPhone = *number;
        Q_EMIT inputsCleared(PhoneCode);
        Q_EMIT changed();
    }
}

QCoro::Task<void> AccountEditorController::verifyPhone(QString code) {
    QPointer<AccountEditorController> self(this);
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    // The number is copied now, so a later change of state can't alter it. With no challenge it is
    // empty, and the repository refuses it with a message.
    auto action = [repository, member = m_member, phone = m_state.challengedPhone.value_or(QString()),
                   code = code.trimmed()]() -> QCoro::Task<QString> {
        co_await repository->verifyPhone(member, phone, code);
        co_return QStringLiteral("Phone verified.");
    };
    if (co_await run(std::move(action)) && self) {
        // The challenge is used up only on success; after a wrong code it stays and the member can
        // try again.
        m_state.challengedPhone.reset();
        Q_EMIT inputsCleared(PhoneCode);
        Q_EMIT changed();
    }
}

QCoro::Task<void> AccountEditorController::syncPhone() {
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    auto action = [repository, member = m_member]() -> QCoro::Task<QString> {
        co_await repository->syncPhone(member);
        co_return QStringLiteral("Phone display synced with verified login status.");
    };
    (void)co_await run(std::move(action));
}

QCoro::Task<void> AccountEditorController::removePhone() {
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    auto action = [repository, member = m_member]() -> QCoro::Task<QString> {
        co_await repository->removePhone(member);
        co_return QStringLiteral("Phone login removed.");
    };
    (void)co_await run(std::move(action));
}

QCoro::Task<void> AccountEditorController::startMerge(QString other) {
    QPointer<AccountEditorController> self(this);
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    // Carries the request out of the action, as the number is in sendPhoneCode. It is set whenever
    // `run` reports success.
    auto started = std::make_shared<std::optional<AccountMergeRequest>>();
    auto action = [repository, member = m_member, other, started]() -> QCoro::Task<QString> {
        *started = co_await repository->startMerge(member, other);
        co_return QStringLiteral("Enter the codes sent to both identities.");
    };
    if (co_await run(std::move(action)) && self) {
        m_state.pendingMerge = *started;
        Q_EMIT inputsCleared(MergeCodes);
        Q_EMIT changed();
    }
}

QCoro::Task<void> AccountEditorController::confirmMerge(QString emailCode, QString phoneCode) {
    // Without a started merge there is nothing to confirm, so the call ends without a message.
    if (!m_state.pendingMerge)
        co_return;
    QPointer<AccountEditorController> self(this);
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    const auto auth = m_container.read(authRepositoryProvider);
    // The request is copied, so cancelMerge can clear the pending one during the wait without
    // touching this confirmation.
    auto action = [repository, auth, member = m_member, request = *m_state.pendingMerge,
                   emailCode = emailCode.trimmed(),
                   phoneCode = phoneCode.trimmed()]() -> QCoro::Task<QString> {
        const AccountMergeResult result = co_await repository->confirmMerge(request, emailCode, phoneCode);
        if (!result.signedOut)
            co_return QStringLiteral("Accounts merged. Refresh your collection to see the combined data.");
        // This account was the one removed: leave it here too, keeping its queued writes.
        co_await auth->signOutOwner(member);
        co_return QStringLiteral("Accounts merged. Sign in again with the surviving login.");
    };
    if (co_await run(std::move(action)) && self) {
        // A finished merge locks merging just as an uncertain one does.
        m_state.mergeLocked = true;
        Q_EMIT inputsCleared(MergeCodes);
        Q_EMIT changed();
    }
}

// Forgets the request in this editor only; nothing is sent to the server and the status line
// stays.
void AccountEditorController::cancelMerge() {
    m_state.pendingMerge.reset();
    Q_EMIT inputsCleared(MergeCodes);
    Q_EMIT changed();
}

QCoro::Task<void> AccountEditorController::setSupportAccess(bool enabled) {
    const auto repository = m_container.read(accountSettingsRepositoryProvider);
    auto action = [repository, member = m_member, enabled]() -> QCoro::Task<QString> {
        (void)co_await repository->setSupportAccess(member, enabled);
        co_return enabled ? QStringLiteral("Support access granted for 24 hours.")
                          : QStringLiteral("Support access revoked.");
    };
    (void)co_await run(std::move(action));
}

QCoro::Task<void> AccountEditorController::signOutEverywhere() {
    const auto auth = m_container.read(authRepositoryProvider);
    auto action = [auth, member = m_member]() -> QCoro::Task<QString> {
        co_await auth->signOutEverywhere(member);
        co_return QStringLiteral("All sessions ended.");
    };
    (void)co_await run(std::move(action));
}

} // namespace dadav
