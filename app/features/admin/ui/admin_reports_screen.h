// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace dadav {

class AdminReport;
class AdminRowActions;
class ProviderContainer;

// The label of a reason code: the report sheet's table, any other code as it is.
[[nodiscard]] QString adminReportReasonLabel(const QString& reason);

// "Reports" ("/admin/reports"): the open reports, each closed as reviewed or dismissed or with a
// ban of the reported member. The body waits for the admin role and watches nothing without it.
class AdminReportsScreen final : public QWidget {
public:
    explicit AdminReportsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    QWidget* card(const AdminReport& report, QWidget* parent);
    void resolve(const AdminReport& report, const QString& action);

    ProviderContainer& m_container;
    AdminRowActions* m_actions = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace dadav
