// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/account_settings_repository.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

// What "Account & security" shows of its actions for one member.
struct AccountEditorState {
    bool busy = false;
    std::optional<QString> status;
    bool mergeLocked = false;
    std::optional<QString> challengedPhone;
    std::optional<AccountMergeRequest> pendingMerge;
};

// The account editor of one member: one action at a time through `run`, which shows its outcome
// in the status line and reloads the panels; results for another member, or after the editor
// went away, are dropped. Inputs are the screen's; `inputsCleared` names the ones to empty.
class AccountEditorController final : public QObject {
    Q_OBJECT

public:
    enum Input { PhoneCode = 1, MergeCodes = 2 };

    AccountEditorController(ProviderContainer& container, QString member, QObject* parent = nullptr);

    [[nodiscard]] const QString& member() const { return m_member; }
    [[nodiscard]] const AccountEditorState& state() const { return m_state; }
    // The editor is shown and its member is the signed-in one.
    [[nodiscard]] bool ownsScreen() const;

    // The action wrapper: `action` gives the success message. Answers whether it succeeded while
    // the screen was still owned.
    [[nodiscard]] QCoro::Task<bool> run(std::function<QCoro::Task<QString>()> action);

    [[nodiscard]] QCoro::Task<void> changeEmail(QString email);
    [[nodiscard]] QCoro::Task<void> sendPhoneCode(QString phone);
    [[nodiscard]] QCoro::Task<void> verifyPhone(QString code);
    [[nodiscard]] QCoro::Task<void> syncPhone();
    [[nodiscard]] QCoro::Task<void> removePhone();
    [[nodiscard]] QCoro::Task<void> startMerge(QString other);
    [[nodiscard]] QCoro::Task<void> confirmMerge(QString emailCode, QString phoneCode);
    void cancelMerge();
    [[nodiscard]] QCoro::Task<void> setSupportAccess(bool enabled);
    [[nodiscard]] QCoro::Task<void> signOutEverywhere();

Q_SIGNALS:
    void changed();
    void inputsCleared(int inputs);

private:
    ProviderContainer& m_container;
    QString m_member;
    AccountEditorState m_state;
};

} // namespace dadav
