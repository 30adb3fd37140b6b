// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the start-up benchmark's own copies of programs, never into the product: with
// DADAV_BENCH_FIRST_PAINT naming a widget, the process prints "first paint" once the first frame
// that paints that widget (or one inside it) is painted, and ends there, so that the benchmark can
// time it from the outside, process start and dynamic loading included.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaintExit final : public QObject {
public:
    explicit FirstPaintExit(QString key)
        : QObject(QCoreApplication::instance())
        , m_key(std::move(key)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        for (auto* widget = static_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
            if (widget->objectName() == m_key) {
                m_seen = true;
                // Posted, so that it comes after the painting and the frame's flush; ahead of the
                // other posted events, so that work the app put off until after its first frame is
                // not counted as the frame's.
                QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
                break;
            }
        }
        return false;
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != QEvent::User)
            return;
        std::fputs("first paint\n", stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }

private:
    QString m_key;
    bool m_seen = false;
};

void watchFirstPaint() {
    const QString key = qEnvironmentVariable("DADAV_BENCH_FIRST_PAINT");
    if (!key.isEmpty())
        QCoreApplication::instance()->installEventFilter(new FirstPaintExit(key));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFirstPaint)
