// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace dadav {

class AdminAppeal;
class AdminRowActions;
class ProviderContainer;

// "Appeals" ("/admin/appeals"): the pending appeals against trading-board suspensions, each
// upheld or overturned. The body waits for the admin role and watches nothing without it.
class AdminAppealsScreen final : public QWidget {
public:
    explicit AdminAppealsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    QWidget* card(const AdminAppeal& appeal, QWidget* parent);
    void decide(const QString& id, bool uphold);

    ProviderContainer& m_container;
    AdminRowActions* m_actions = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace dadav
