// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// "Invites" ("/admin/invites"): members' e-mail invitations with the pending count. Read only; the
// body waits for the admin role.
class AdminInvitesScreen final : public QWidget {
public:
    explicit AdminInvitesScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();

    ProviderContainer& m_container;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace dadav
