// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace dadav {

class AdminUserDetail;
class ProviderContainer;

// "User Detail" ("/admin/users/:id"): one member's facts and the staff actions on the account. A
// member id that is no UUID shows "User not found." and asks nothing. The body waits for the admin
// role and watches nothing without it.
class AdminUserDetailScreen final : public QWidget {
public:
    AdminUserDetailScreen(ProviderContainer& container, QString memberId, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    void askAndAct(const QString& action);

    ProviderContainer& m_container;
    QString m_id;
    AdminUserDetail* m_detail = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace dadav
