// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// "/r/:code": records a referral visit while nobody is signed in and invites the visitor to join.
// Keys: "referralEntryMember", "referralEntryRewards", "referralEntryFailed", "referralEntryRetry",
// "referralEntryLoading", "referralEntryInvited", "referralEntryJoin".
class ReferralEntryScreen final : public QWidget {
    Q_OBJECT
public:
    ReferralEntryScreen(ProviderContainer& container, QString code, QWidget* parent = nullptr);

private:
    QCoro::Task<void> load();
    void render();

    ProviderContainer& m_container;
    QString m_code;
    std::optional<QString> m_name;
    bool m_failed = false;
    bool m_alreadyMember = false;
    QWidget* m_member = nullptr;
    QWidget* m_failure = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_invited = nullptr;
    QLabel* m_invitedTitle = nullptr;
};

// "/referrals": the member's referral link, its counts and bonus entries. Keys: "referralsLoading",
// "referralsRetry", "referralsList", "referralsUrl", "referralsCopy", "referralsShare",
// "referralsCounts", "referralsEntries", "referralsRecognition".
class ReferralsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit ReferralsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();
    void copyLink(const QString& url);
    QCoro::Task<void> share(QString url);

    ProviderContainer& m_container;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_body;
    bool m_showsList = false;
};

} // namespace dadav
