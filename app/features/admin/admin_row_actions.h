// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The row actions of the staff lists: one running call per row id, the success feedback and the
// list's reload, and the failure's feedback and text. Widget-free, so tests drive it directly.

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace dadav {

class AdminRowActions final : public QObject {
    Q_OBJECT
public:
    struct Feedback {
        // After a call succeeded: the medium impact and the list's reload.
        std::function<void()> succeeded;
        // After a call failed: the error haptic and the snack bar with this text.
        std::function<void(const QString& failure)> failed;
    };
    explicit AdminRowActions(Feedback feedback, QObject* parent = nullptr);

    [[nodiscard]] bool isBusy(const QString& id) const { return m_busy.contains(id); }
    // Runs `call` for row `id` unless one runs for it already; answers whether it started.
    bool run(const QString& id, std::function<QCoro::Task<void>()> call);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> go(QString id, std::function<QCoro::Task<void>()> call);

    Feedback m_feedback;
    QSet<QString> m_busy;
};

// The label of a report's target type: the queue's names, any other code as it is.
[[nodiscard]] QString adminReportTargetLabel(const QString& targetType);
// "@reporter reported @reported", with "A member" and "this content" for absent handles.
[[nodiscard]] QString adminReportLine(const std::optional<QString>& reporter,
                                      const std::optional<QString>& reported);
// The first ten characters of a date text, or all of a shorter one.
[[nodiscard]] QString adminDay(const QString& createdAt);

} // namespace dadav
