// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class AppealForm;
class ProviderContainer;

// "/case/appeal": the member's board access, the suspension's reason, the latest appeal and the
// form. Keys: "appealRefresh", "appealLoading", "appealError", "appealRetry", "appealActive",
// "appealOpenCase", "appealReason", "appealLatest", "appealTime", "appealMessage", "appealPending",
// "appealText", "appealFormError", "appealSubmit".
class AppealScreen final : public QWidget {
    Q_OBJECT
public:
    explicit AppealScreen(ProviderContainer& container, QWidget* parent = nullptr);
    [[nodiscard]] AppealForm& form() const { return *m_form; }

private:
    void build();
    void renderForm();

    ProviderContainer& m_container;
    AppealForm* m_form = nullptr;
    QToolButton* m_refresh = nullptr;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QPlainTextEdit> m_text;
    QPointer<QLabel> m_formError;
    QPointer<QPushButton> m_submit;
    QString m_draft;
};

} // namespace dadav
