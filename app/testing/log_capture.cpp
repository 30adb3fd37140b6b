// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/log_capture.h"

#include <QLoggingCategory>

namespace dadav::test {

namespace {
LogCapture* active = nullptr;
} // namespace

LogCapture::LogCapture(QString category)
    : m_category(std::move(category)) {
    Q_ASSERT(!active);
    active = this;
    // Debug lines of the category are on whatever the environment's rules say.
    QLoggingCategory::setFilterRules(m_category + QStringLiteral(".debug=true"));
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
    active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (active && context.category && QString::fromUtf8(context.category) == active->m_category) {
        active->m_lines.append(message);
        return;
    }
    if (active && active->m_previous)
        active->m_previous(type, context, message);
}

} // namespace dadav::test
