// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace dadav {

// The end of one fprintd verification: the first VerifyStatus that says it is done, from the
// device it listens to. Qt's D-Bus signals reach only named slots, hence the QObject.
class FprintVerifyStatus final : public QObject {
    Q_OBJECT

public:
    // Listens on `bus` until destroyed; false from `isListening` when the bus refused the match.
    FprintVerifyStatus(QDBusConnection bus, const QString& device);
    ~FprintVerifyStatus() override;

    [[nodiscard]] bool isListening() const { return m_listening; }
    // The final result ("verify-match", "verify-no-match", "verify-disconnected", ...).
    [[nodiscard]] SharedFuture<QString> result() const { return m_done.future(); }

private Q_SLOTS:
    void onVerifyStatus(const QString& result, bool done);

private:
    QDBusConnection m_bus;
    QString m_device;
    bool m_listening = false;
    Completer<QString> m_done;
};

} // namespace dadav
