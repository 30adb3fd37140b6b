// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/admin_row_actions.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"

#include <QPointer>

namespace dadav {

AdminRowActions::AdminRowActions(Feedback feedback, QObject* parent)
    : QObject(parent)
    , m_feedback(std::move(feedback)) {}

bool AdminRowActions::run(const QString& id, std::function<QCoro::Task<void>()> call) {
    if (m_busy.contains(id))
        return false;
    m_busy.insert(id);
    Q_EMIT changed();
    runDetached(go(id, std::move(call)), QStringLiteral("admin row action"));
    return true;
}

QCoro::Task<void> AdminRowActions::go(QString id, std::function<QCoro::Task<void>()> call) {
    QPointer<AdminRowActions> self(this);
    const Feedback feedback = m_feedback;
    std::exception_ptr failure;
    try {
        co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && feedback.succeeded)
        feedback.succeeded();
    if (failure && self && feedback.failed)
        feedback.failed(failureText(failure));
    if (!self)
        co_return;
    m_busy.remove(id);
    Q_EMIT changed();
}

QString adminReportTargetLabel(const QString& targetType) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("listing"), QStringLiteral("Listing")},
        {QStringLiteral("message"), QStringLiteral("Message")},
        {QStringLiteral("conversation"), QStringLiteral("Conversation")},
        {QStringLiteral("profile"), QStringLiteral("Profile")},
        {QStringLiteral("argument"), QStringLiteral("Fight argument")},
    };
    return labels.value(targetType, targetType);
}

QString adminReportLine(const std::optional<QString>& reporter, const std::optional<QString>& reported) {
    return (reporter ? QStringLiteral("@") + *reporter : QStringLiteral("A member")) +
           QStringLiteral(" reported ") +
           (reported ? QStringLiteral("@") + *reported : QStringLiteral("this content"));
}

QString adminDay(const QString& createdAt) {
    return createdAt.left(10);
}

} // namespace dadav
