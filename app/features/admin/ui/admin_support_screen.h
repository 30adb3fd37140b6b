// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace dadav {

class AdminRowActions;
class Chip;
class AdminSupportRequest;
class ProviderContainer;
class ProviderSubscription;

// "Support" ("/admin/support"): members' support requests by status ("All", "Open", "Resolved"),
// each marked resolved or opened again. The body waits for the admin role.
class AdminSupportScreen final : public QWidget {
public:
    explicit AdminSupportScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void choose(std::optional<QString> filter);
    void render();
    QWidget* card(const AdminSupportRequest& request, QWidget* parent);
    void toggle(const AdminSupportRequest& request);

    ProviderContainer& m_container;
    std::optional<QString> m_filter;
    AdminRowActions* m_actions = nullptr;
    QWidget* m_chips = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
    ProviderSubscription* m_subscription = nullptr;
    std::vector<Chip*> m_chipButtons;
};

} // namespace dadav
