// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/admin/business/admin_pnl.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// "/admin/pnl": revenue and costs of a period as the server computes them, and the manual costs
// staff keep by hand.
class AdminPnlScreen final : public QWidget {
public:
    explicit AdminPnlScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

// The body under the page frame.
class AdminPnlView final : public QWidget {
public:
    explicit AdminPnlView(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();
    void showReport();
    QWidget* buildReport(const Json& answer, QWidget* parent);
    QWidget* buildCosts(const Json& answer, QWidget* parent);
    void edit(std::optional<Json> record);
    void track(QAbstractButton* button);

    ProviderContainer& m_container;
    AdminPnl* m_pnl = nullptr;
    QComboBox* m_period = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_error = nullptr;
    QVBoxLayout* m_reportHost = nullptr;
    QPointer<QWidget> m_report;
    std::vector<QPointer<QAbstractButton>> m_costControls;
};

// The manual-cost editor inside its staff dialog.
class AdminCostEditorForm final : public QWidget {
public:
    AdminCostEditorForm(std::optional<Json> record, AdminCostEditor::Save saveAction,
                        QWidget* parent = nullptr);

private:
    void render();
    void save();

    AdminCostEditor* m_editor = nullptr;
    std::map<PnlInput, QWidget*> m_inputs;
    std::map<PnlInput, QLabel*> m_required;
    QComboBox* m_cadence = nullptr;
    QComboBox* m_scope = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace dadav
