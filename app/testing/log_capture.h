// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

namespace dadav::test {

// Records the log lines of one category (all levels) while it lives; lines of other categories go
// to the handler that was installed before. Not nestable.
class LogCapture final {
public:
    explicit LogCapture(QString category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] const QStringList& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QString m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace dadav::test
