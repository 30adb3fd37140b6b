// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace dadav {

class CaseWantEditor;
class ProviderContainer;

// "/case/new": the form that posts a want ("Post an ISO"). Keys: "caseWantClose", "caseWantTitle"
// (its error "caseWantTitleError"), "caseWantBrand", "caseWantModel", "caseWantCategory",
// "caseWantBudget", "caseWantCurrency", "caseWantDetails", "caseWantSubmit" and its spinner
// "caseWantSubmitting".
class CaseWantEditorScreen final : public QWidget {
    Q_OBJECT
public:
    explicit CaseWantEditorScreen(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] CaseWantEditor& editor() const { return *m_editor; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void submit();
    void render();

    ProviderContainer& m_container;
    CaseWantEditor* m_editor = nullptr;
    QLineEdit* m_title = nullptr;
    QLabel* m_titleError = nullptr;
    QLineEdit* m_brand = nullptr;
    QLineEdit* m_model = nullptr;
    QComboBox* m_category = nullptr;
    QLineEdit* m_budget = nullptr;
    QComboBox* m_currency = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QPushButton* m_submit = nullptr;
    QProgressBar* m_spinner = nullptr;
};

} // namespace dadav
