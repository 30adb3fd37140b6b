// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QVariantAnimation;

namespace dadav {

class DesktopFileOpener;
class DesktopNavGroup;
class DesktopNavRow;
class ProviderContainer;
class Router;
class TutorialGlow;
struct CadWorkspaceHooks;
struct DesktopFile;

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

// The frame of the main window's pages: the side bar on the left (header, navigation, the file and
// new-item buttons, the account menu) and the page on the right. It owns the window's shortcuts
// (Ctrl+O, Ctrl+N, Ctrl+comma), the whole-window file drop and the groups' remembered state.
// Keys: "desktopShell", "desktopSideBar", "desktopReportBug", "desktopNav:" + route for each row,
// "desktopNavGroup:" + key part of the group ("vault", "community", "onair"), "desktopInboxCount",
// "desktopMessagesCount", "desktopOpenFile", "desktopNewItem", "desktopAccount", "desktopCredits",
// the menu "desktopAccountMenu" with "desktopAccountName", "desktopMenu:" + route, "desktopSignOut";
// the drop layer "desktopDropOverlay" with "desktopDropHint"; the pulse "desktopTutorialGlow".
class DesktopShell final : public QWidget {
    Q_OBJECT

public:
    using SignOut = std::function<QCoro::Task<void>()>;

    // Takes in `content`.
    DesktopShell(QWidget& content, Router& router, ProviderContainer& container, SignOut signOut,
                 QWidget* parent = nullptr);
    ~DesktopShell() override;

    void setFigures(const DesktopShellFigures& figures);
    [[nodiscard]] const DesktopShellFigures& figures() const { return m_figures; }

    [[nodiscard]] bool isHovering() const { return m_hovering; }
    [[nodiscard]] bool isPreparing() const;
    // Made with the side bar, when the shell is first shown.
    [[nodiscard]] QMenu* accountMenu() const { return m_menu; }

    static constexpr int kSideBarWidth = 256;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QString path() const;
    [[nodiscard]] bool onSketchToCad() const;
    [[nodiscard]] bool takesDrops() const;
    [[nodiscard]] std::shared_ptr<CadWorkspaceHooks> cadHooks() const;
    void dragAt(QPoint position);
    void setHovering(bool hovering);
    void refresh();
    void refreshFileButton();
    void notice(const QString& sentence);
    void pickFile();
    QCoro::Task<void> runSignOut();
    void buildSideBar();
    void ensureSideBar();
    void showFigures(bool avatarChanged);
    QWidget* buildAccountButton(QWidget* parent);

    Router& m_router;
    ProviderContainer& m_container;
    SignOut m_signOut;
    DesktopShellFigures m_figures;
    DesktopFileOpener* m_opener = nullptr;
    QWidget* m_sideBar = nullptr;
    std::vector<DesktopNavRow*> m_rows;
    std::vector<DesktopNavGroup*> m_groups;
    QPushButton* m_reportBug = nullptr;
    QPushButton* m_fileButton = nullptr;
    QPushButton* m_account = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_credits = nullptr;
    QLabel* m_accountName = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_adminAction = nullptr;
    QWidget* m_overlay = nullptr;
    QLabel* m_overlayHint = nullptr;
    bool m_hovering = false;
    bool m_signingOut = false;
    bool m_focusedOnce = false;
};

} // namespace dadav
