// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/ui/account_editor.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// "Account & security" at "/profile/settings/account": the e-mail and phone logins, the account
// merge, support access and ending every session. A change of member gives a fresh editor.
// Keys: "account_refresh", "account_signed_out", and the editor's (account_editor.h).
class AccountSettingsScreen final : public QWidget {
    Q_OBJECT

public:
    explicit AccountSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] AccountEditor* editor() const { return m_editor; }

private:
    void follow(const std::optional<QString>& member);

    ProviderContainer& m_container;
    QVBoxLayout* m_body;
    QToolButton* m_refresh;
    QPointer<QWidget> m_content;
    QPointer<AccountEditor> m_editor;
    std::optional<QString> m_member;
};

} // namespace dadav
