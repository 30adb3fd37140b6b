// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/support_context.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace dadav {

class ProviderContainer;
class SupportForm;

// "/profile/settings/support": a subject and a message to the support team. Opened from the desktop
// shell's bug report with its tool, the subject starts as a bug report and the message carries the
// app's context. Keys: "appBarBack", "supportTutorials", "supportSubject", "supportMessage",
// "supportSend", "supportSending".
class SupportScreen final : public QWidget {
    Q_OBJECT
public:
    SupportScreen(ProviderContainer& container, std::optional<DesktopSupportTool> tool,
                  QWidget* parent = nullptr);

    [[nodiscard]] SupportForm& form() const { return *m_form; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void send();
    void render();

    ProviderContainer& m_container;
    SupportForm* m_form = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QPushButton* m_send = nullptr;
    QProgressBar* m_sending = nullptr;
};

} // namespace dadav
