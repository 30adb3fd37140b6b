// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/support_context.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace dadav {

class ProviderContainer;

inline const QString kSupportBlankRefusal = QStringLiteral("Add a subject and a message.");
inline const QString kSupportSent = QStringLiteral("Sent \u2014 we'll get back to you.");

// The support form without a window: what "Send message" sends and what the member is told. With
// a desktop tool the subject starts as a bug report and the message carries the context block.
class SupportForm final : public QObject {
    Q_OBJECT
public:
    SupportForm(ProviderContainer& container, std::optional<DesktopSupportTool> tool,
                QObject* parent = nullptr);

    // "Bug report: " and the tool's label with a tool; empty otherwise.
    [[nodiscard]] QString initialSubject() const;
    [[nodiscard]] bool sending() const { return m_sending; }

    // Ignored while sending. Blank texts: the error haptic and kSupportBlankRefusal, nothing sent.
    // Else the trimmed texts go (the message with the block when a tool is set, with the package
    // read so far); success plays the heavy haptic and emits `sent`; a web-API failure plays the
    // error haptic and shows its message.
    QCoro::Task<void> send(QString subject, QString message);

Q_SIGNALS:
    void changed();
    void sent();
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    std::optional<DesktopSupportTool> m_tool;
    bool m_sending = false;
};

} // namespace dadav
