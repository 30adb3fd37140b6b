// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/login_controller.h"

#include "core/async/detached.h"
#include "core/backend/backend_errors.h"
#include "core/platform/haptics.h"
#include "features/auth/auth_repository.h"
#include "features/auth/sign_in_error_text.h"

#include <QPointer>

#include <exception>

namespace dadav {

namespace {

// The request of one action, holding what it needs itself: the controller may go while it runs.
QCoro::Task<void> request(std::shared_ptr<AuthRepository> repository, SignInChannel channel, bool verify,
                          QString contact, QString code) {
    // Thrown inside the coroutine, so a missing repository reaches settle() as a failed request
    // and is shown like any other failure.
    if (!repository)
        throw BackendNotConfiguredError();
    if (verify) {
        if (channel == SignInChannel::Email)
            co_await repository->verifyEmailOtp(contact, code);
        else
            co_await repository->verifySmsOtp(contact, code);
    } else if (channel == SignInChannel::Email) {
        // Sending ignores the code; only a verification reads it.
        co_await repository->sendEmailOtp(contact);
    } else {
        co_await repository->sendSmsOtp(contact);
    }
}

QCoro::Task<void> playError(std::shared_ptr<Haptics> haptics) {
    // The parameter keeps the haptics alive in this coroutine's frame until the effect has ended,
    // even if the controller is gone.
    co_await haptics->error();
}

} // namespace

LoginController::LoginController(std::shared_ptr<AuthRepository> repository, std::shared_ptr<Haptics> haptics,
                                 QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_haptics(std::move(haptics)) {
    if (!m_repository) {
        // Set directly, without setState: during construction nobody can be connected to
        // stateChanged yet.
        m_state.error = signInErrorText(std::make_exception_ptr(BackendNotConfiguredError()));
        return;
    }
    // The callback uses this, so the subscription must not outlast the controller and is held as
    // its member. It changes one field on a copy of the current state, as the setters do.
    m_storeWaiting = m_repository->sessionStoreWaitingStream().subscribe([this](bool waiting) {
        LoginState next = m_state;
        next.waitingForKeyring = waiting;
        setState(std::move(next));
    });
}

LoginController::~LoginController() = default;

void LoginController::setState(LoginState state) {
    // Equal states emit nothing, so setting a field to the value it already has causes no update.
    if (state == m_state)
        return;
    // Stored before the signal, so that a slot reading the state sees the new one.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void LoginController::setContact(const QString& contact) {
    LoginState next = m_state;
    next.contact = contact;
    setState(std::move(next));
}

void LoginController::setCode(const QString& code) {
    LoginState next = m_state;
    next.code = code;
    setState(std::move(next));
}

void LoginController::setChannel(SignInChannel channel) {
    m_haptics->selectionClick();
    LoginState next = m_state;
    next.channel = channel;
    setState(std::move(next));
}

void LoginController::useDifferentContact() {
    // While a request runs, its result still belongs to the present contact, so the step back is
    // ignored.
    if (m_state.busy)
        return;
    m_haptics->selectionClick();
    LoginState next = m_state;
    // Only the code step is undone; the contact typed so far stays for editing.
    next.codeSent = false;
    next.code.clear();
    setState(std::move(next));
}

void LoginController::sendCode() {
    run(Action::Send);
}

void LoginController::verify() {
    run(Action::Verify);
}

void LoginController::run(Action action) {
    // One action at a time: a second click before settle() has cleared busy does nothing.
    if (m_state.busy)
        return;
    m_haptics->selectionClick();
    LoginState next = m_state;
    // Busy is set before the request starts. A request that ends without suspending clears it
    // within the call below, and setting it afterwards would leave the screen busy for good.
    next.busy = true;
    next.error.reset();
    setState(std::move(next));
    // Contact and code are copied into the request, so typing while it runs does not change what
    // is sent.
    runDetached(settle(QPointer<LoginController>(this), m_haptics,
                       request(m_repository, m_state.channel, action == Action::Verify, m_state.contact,
                               m_state.code),
                       action),
                QStringLiteral("sign-in"));
}

QCoro::Task<void> LoginController::settle(QPointer<LoginController> self, std::shared_ptr<Haptics> haptics,
                                          QCoro::Task<void> request, Action action) {
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        // Kept for later, so that success and failure both go through the check for a living
        // controller and the reset of busy.
        failure = std::current_exception();
    }
    // The pointer turns null when the controller is destroyed during the wait; then there is no
    // state to update and no haptic is played.
    if (!self)
        co_return;
    // Taken fresh after the wait: a copy from before it would undo edits and keyring changes made
    // meanwhile.
    LoginState done = self->m_state;
    done.busy = false;
    if (failure) {
        // Detached, so the error text appears without waiting for the haptic to end.
        runDetached(playError(std::move(haptics)), QStringLiteral("sign-in: error haptic"));
        done.error = signInErrorText(failure);
    } else if (action == Action::Send) {
        haptics->mediumImpact();
        done.codeSent = true;
    } else {
        haptics->heavyImpact();
    }
    self->setState(std::move(done));
}

} // namespace dadav
