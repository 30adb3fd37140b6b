// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace dadav {

class AdminRowActions;
class AdminUnconfirmed;
class ProviderContainer;

// "Unconfirmed Users" ("/admin/users/unconfirmed"): sign-ups never confirmed, each deleted after a
// question (deleting one deletes an account). The body waits for the admin role.
class AdminUnconfirmedScreen final : public QWidget {
public:
    explicit AdminUnconfirmedScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    QWidget* card(const AdminUnconfirmed& signUp, QWidget* parent);
    void askToDelete(const QString& id, const QString& name);

    ProviderContainer& m_container;
    AdminRowActions* m_actions = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace dadav
