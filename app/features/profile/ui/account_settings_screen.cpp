// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/account_settings_screen.h"

#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/profile/ui/account_editor.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

// Shows the account editor of the signed-in member below an app bar with a refresh button. A
// listener on settingsMemberProvider, fired once during construction, hands the member to
// follow(), which fills the body with either the editor or a sign-in text. The button and the body
// layout have to exist before that listener is added, because follow() uses both.
AccountSettingsScreen::AccountSettingsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("account_settings_screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("account_refresh"));
    m_refresh->setText(QStringLiteral("\u21BB"));
    m_refresh->setToolTip(QStringLiteral("Refresh account status"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh account status"));
    outer->addWidget(new FrostedAppBar(QStringLiteral("Account & security"),
                                       FrostedAppBar::Options{.actions = {m_refresh}}, this));
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_body, 1);
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        // Signed out, there is no member to key the provider by, so nothing is invalidated.
        if (m_member)
            m_container.invalidate(accountSettingsDataProvider(*m_member));
    });
    container.listen(this, settingsMemberProvider,
                     [this](const auto&, const std::optional<QString>& member) { follow(member); },
                     {.fireImmediately = true});
}

void AccountSettingsScreen::follow(const std::optional<QString>& member) {
    // The content check lets the first call through: m_member starts empty, so a signed-out start
    // would otherwise count as unchanged and leave the body blank.
    if (m_content && member == m_member)
        return;
    m_member = member;
    m_refresh->setEnabled(member.has_value());
    // Comes before any widget is made, since the text and the editor below take m_content as their
    // parent.
    QVBoxLayout* column = replacePageContent(m_content, *m_body, this);
    if (!member) {
        column->addStretch(1);
        QLabel* text = plainLabel(QStringLiteral("Sign in to manage your account."), m_content,
                                  QStringLiteral("account_signed_out"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }
    // Keyed by member: another member never sees this one's inputs or flags.
    m_editor = new AccountEditor(m_container, *member, m_content);
    column->addWidget(m_editor, 1);
}

} // namespace dadav
