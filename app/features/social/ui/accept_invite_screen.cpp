// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/accept_invite_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/social/invite_repository.h"
#include "features/social/member_avatars.h"
#include "features/social/social_providers.h"
#include "features/social/ui/social_ui_parts.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dadav {

// Builds a centred page with a busy bar, a hidden failure icon, a message and a button to the
// vault, then at once starts accepting the invite. accept() waits for the outcome and either swaps
// the busy bar for the icon and the reason, or refreshes the friends and moves on to their screen.
// The container is held by reference and has to outlive the screen.
AcceptInviteScreen::AcceptInviteScreen(ProviderContainer& container, QString token, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_token(std::move(token)) {
    setObjectName(QStringLiteral("acceptInviteScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::spacing::xxl, 0, theme::spacing::xxl, 0);
    column->setSpacing(theme::spacing::md);
    column->addStretch(1);
    m_busy = busyBar(this, QStringLiteral("acceptInviteBusy"), QStringLiteral("Accepting invite"));
    m_busy->setFixedWidth(160);
    column->addWidget(m_busy, 0, Qt::AlignHCenter);
    m_failed = new QLabel(this);
    m_failed->setObjectName(QStringLiteral("acceptInviteFailed"));
    m_failed->setPixmap(
        iconPixmap(Icon::Error, theme::color(theme::Role::SecondAccent), 40, devicePixelRatioF()));
    m_failed->setAccessibleName(QStringLiteral("Invite not accepted"));
    m_failed->hide();
    column->addWidget(m_failed, 0, Qt::AlignHCenter);
    m_message =
        plainLabel(kInviteAccepting, this, QStringLiteral("acceptInviteMessage"), QStringLiteral("muted"));
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);
    QPushButton* vault = keyedButton(QStringLiteral("Go to vault"), QStringLiteral("acceptInviteGoToVault"),
                                     QStringLiteral("text"), this);
    column->addWidget(vault, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(vault, &QPushButton::clicked, this,
            [this] { socialNavigate(m_container, QStringLiteral("/vault"), false); });
    // Has to stay last: a QCoro task starts running at once, and accept() uses the widgets created
    // above.
    runDetached(accept(), QStringLiteral("Invite acceptance"));
}

QCoro::Task<void> AcceptInviteScreen::accept() {
    // The user can leave through the vault button while the invite is under way, which may destroy
    // the screen. After the co_await no member may be touched until `self` has been checked.
    const QPointer<AcceptInviteScreen> self(this);
    // The lambda captures this pointer instead of `this`, so it does not depend on the screen
    // still existing when it is called.
    ProviderContainer* container = &m_container;
    const std::function<std::optional<QString>()> currentMember = [container] {
        return container->read(socialViewerIdProvider);
    };
    const AcceptInviteOutcome outcome =
        co_await acceptInviteLink(container->read(inviteRepositoryProvider), m_token, currentMember);
    if (!self)
        co_return;
    if (!outcome.accepted) {
        m_busy->hide();
        m_failed->show();
        m_message->setText(outcome.message);
        co_return;
    }
    if (const auto haptics = socialHaptics(m_container))
        haptics->heavyImpact();
    // Comes before the navigation, so the friends screen does not open on a list read before the
    // invite was accepted.
    m_container.invalidate(friendsProvider);
    socialNavigate(m_container, QStringLiteral("/messages/friends"), false);
}

} // namespace dadav
