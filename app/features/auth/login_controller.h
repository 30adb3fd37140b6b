// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/value_stream.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class AuthRepository;
class Haptics;

// How the one-time code reaches the member.
enum class SignInChannel { Email, Sms };

// What the sign-in screen shows. The contact is one text for both channels: switching the channel
// or going back from the code keeps it.
struct LoginState {
    SignInChannel channel = SignInChannel::Email;
    QString contact;
    QString code;
    bool codeSent = false; // the "Enter code" stage
    bool busy = false;     // a send or verify is running
    // The session store has been slow to answer: the desktop keyring may wait on its own prompt.
    bool waitingForKeyring = false;
    std::optional<QString> error;

    friend bool operator==(const LoginState&, const LoginState&) = default;
};

// The sign-in screen's state and actions, without a window. Send and verify run one at a time;
// their failures become signInErrorText's words, with the error haptic. Results that arrive after
// the controller is gone are dropped. Signing in never navigates: the session change does.
//
// While the repository's session store is slow to answer, the state says so (waitingForKeyring);
// nothing the member typed changes with it.
//
// Without a repository (start-up found no usable backend) the state starts with the
// "Backend not configured." text, and sending or verifying shows it again.
class LoginController final : public QObject {
    Q_OBJECT
public:
    LoginController(std::shared_ptr<AuthRepository> repository, std::shared_ptr<Haptics> haptics,
                    QObject* parent = nullptr);
    ~LoginController() override;

    [[nodiscard]] const LoginState& state() const { return m_state; }

    // What the member typed; no haptic, no other change.
    void setContact(const QString& contact);
    void setCode(const QString& code);
    // A selection haptic; the contact, code and error stay.
    void setChannel(SignInChannel channel);
    // Asks for a code by the chosen channel; on success the code stage shows.
    void sendCode();
    // Verifies the code; success signs the member in.
    void verify();
    // Back to the contact stage with the code cleared; the contact and the error stay.
    void useDifferentContact();

Q_SIGNALS:
    void stateChanged();

private:
    enum class Action { Send, Verify };
    void run(Action action);
    // Ends an action once its request has: static, because the controller may be gone by then.
    static QCoro::Task<void> settle(QPointer<LoginController> self, std::shared_ptr<Haptics> haptics,
                                    QCoro::Task<void> request, Action action);
    void setState(LoginState state);

    std::shared_ptr<AuthRepository> m_repository;
    std::shared_ptr<Haptics> m_haptics;
    LoginState m_state;
    ValueStream<bool>::Subscription m_storeWaiting;
};

} // namespace dadav
