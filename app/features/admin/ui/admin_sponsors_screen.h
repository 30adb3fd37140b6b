// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace dadav {

class AdminRowActions;
class AdminSponsor;
class ProviderContainer;

// "Sponsors" ("/admin/sponsors"): every sponsor placement with its counts, a form sheet to create or
// edit one, and one-tap deletion guarded against a second tap. The body waits for the admin role.
class AdminSponsorsScreen final : public QWidget {
public:
    explicit AdminSponsorsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    QWidget* card(const AdminSponsor& sponsor, QWidget* parent);
    void openForm(const std::optional<AdminSponsor>& sponsor);
    void remove(const QString& id);

    ProviderContainer& m_container;
    AdminRowActions* m_actions = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace dadav
