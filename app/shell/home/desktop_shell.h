// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace dadav {

// The member's figures that the desktop frame shows beside the page.
struct DesktopShellFigures {
    int unreadConversations = 0;
    int inboxTotal = 0;
    std::optional<QString> avatarUrl;
    std::optional<int> creditBalance;
    QString accountName = QStringLiteral("Account");
    bool isAdmin = false;
    bool shortcutOn = false;
};

// The desktop navigation frame: a side column on the left, the page on the right. For now a plain
// column naming the account, the inbox and message counts, the credits and "Sign out"; the side
// bar with its navigation replaces it.
// Keys: "desktopShell", "desktopSideBar", "desktopAccountName", "desktopInboxCount",
// "desktopMessagesCount", "desktopCredits", "desktopSignOut".
class DesktopShell final : public QWidget {
    Q_OBJECT

public:
    using SignOut = std::function<QCoro::Task<void>()>;

    // Takes in `content`.
    DesktopShell(QWidget& content, SignOut signOut, QWidget* parent = nullptr);

    void setFigures(const DesktopShellFigures& figures);
    [[nodiscard]] const DesktopShellFigures& figures() const { return m_figures; }

private:
    QCoro::Task<void> runSignOut();

    SignOut m_signOut;
    DesktopShellFigures m_figures;
    QLabel* m_account = nullptr;
    QLabel* m_inbox = nullptr;
    QLabel* m_messages = nullptr;
    QLabel* m_credits = nullptr;
    QPushButton* m_signOutButton = nullptr;
    bool m_signingOut = false;
};

} // namespace dadav
