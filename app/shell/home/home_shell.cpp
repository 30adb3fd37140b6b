// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/home_shell.h"

#include "core/async/detached.h"
#include "desktop/shell/ui/desktop_shell.h"
#include "features/vault/widgets/ui/pending_vault_review_sheet.h"
#include "shared/snack_bar.h"
#include "shell/home/offline_banner.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace dadav {

// Puts an offline banner and the router's branches inside the desktop frame and connects them to a
// controller that holds the state. Changes come in through stateChanged, and render() hands the
// whole state to the banner and the frame. Notices arrive separately and become snack bars. User
// actions go the other way: retry, sign-out and "Open loans" call the controller, as do changes of
// the application's state. The controller is made first, since the closures, connections and first
// render() use it.
HomeShell::HomeShell(QWidget& shell, Router& router, ProviderContainer& container,
                     HomeShellController::Services services, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("homeShellFrame"));
    m_controller = new HomeShellController(container, router, std::move(services), this);

    // Made in this frame, as is the desktop shell: moving a built tree restyles every widget in it.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("homeShellContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new OfflineBanner(content);
    column->addWidget(m_banner);
    shell.setParent(content);
    column->addWidget(&shell, 1);

    // The closure may be called after the controller is destroyed; the pointer is then null and
    // the sign-out ends without doing anything.
    QPointer<HomeShellController> controller(m_controller);
    m_frame = new DesktopShell(
        *content, router, container,
        [controller]() -> QCoro::Task<void> {
            if (controller)
                co_await controller->signOut();
        },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    connect(m_controller, &HomeShellController::stateChanged, this, &HomeShell::render);
    connect(m_controller, &HomeShellController::noticeRaised, this, &HomeShell::showNotice);
    connect(m_banner, &OfflineBanner::retryRequested, m_controller, &HomeShellController::retry);
    connect(m_banner, &OfflineBanner::reviewRequested, this, [this] {
        runDetached(showPendingVaultReview(this, m_controller->container()),
                    QStringLiteral("pending review"));
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_controller,
            [this](Qt::ApplicationState state) {
                // Every state other than active, such as inactive or hidden, counts as paused.
                if (state == Qt::ApplicationActive)
                    m_controller->appResumed();
                else
                    m_controller->appPaused();
            });
    // The controller computed its first state in its constructor, before stateChanged had a
    // listener, so that state is drawn by hand.
    render();
}

void HomeShell::render() {
    const HomeShellState& state = m_controller->state();
    m_banner->render(state.banner);
    // A hidden banner takes no room in the column, so the branch gets the full height.
    m_banner->setVisible(state.bannerShown);
    m_frame->setFigures({.unreadConversations = state.unreadConversations,
                         .inboxTotal = state.inboxTotal,
                         .avatarUrl = state.avatarUrl,
                         .creditBalance = state.creditBalance,
                         .accountName = state.accountName,
                         .isAdmin = state.isAdmin,
                         .shortcutOn = state.shortcutOn});
}

void HomeShell::showNotice(const ShellNotice& notice) {
    // A notice without a duration, such as the one about loaned items, stays until it is
    // dismissed.
    SnackBarRequest request{.text = notice.text,
                            .duration = notice.duration.value_or(SnackBarRequest::kUntilDismissed)};
    if (notice.opensLoans) {
        request.actionLabel = QStringLiteral("Open loans");
        // The snack bar's action may outlast the controller, so it holds a weak pointer and does
        // nothing once that is null.
        request.onAction = [controller = QPointer<HomeShellController>(m_controller)] {
            if (controller)
                controller->openLoans();
        };
    }
    showSnackBar(this, std::move(request));
}

// The empty braces ask for the default services; a hot key setter left unset is filled in by the
// controller's constructor.
RouterView::ShellFrame homeShellFrame() {
    return [](QStackedWidget& shell, Router& router, ProviderContainer& container,
              QWidget* parent) -> QWidget* { return new HomeShell(shell, router, container, {}, parent); };
}

} // namespace dadav
