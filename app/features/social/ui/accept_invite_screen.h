// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace dadav {

class ProviderContainer;

// "/invite/:token": accepts the invite once for the member signed in when it opens, then goes to
// the friends screen; otherwise says why, with "Go to vault" always offered. Keys:
// "acceptInviteBusy", "acceptInviteFailed", "acceptInviteMessage", "acceptInviteGoToVault".
class AcceptInviteScreen final : public QWidget {
    Q_OBJECT
public:
    AcceptInviteScreen(ProviderContainer& container, QString token, QWidget* parent = nullptr);

private:
    QCoro::Task<void> accept();

    ProviderContainer& m_container;
    QString m_token;
    QProgressBar* m_busy = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace dadav
