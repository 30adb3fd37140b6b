// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace dadav {

// The system's desktop notifications for this app. A notification's payload stays in this process:
// the notifier keeps it by id and hands it back only for a click on a notification it showed.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Connects to the notification service; `onClick` gets the payload of a clicked notification.
    // Fails with "notification plugin failed to initialize" when no service answers; may be called
    // again after a failure.
    [[nodiscard]] virtual QCoro::Task<void>
    initialize(std::function<void(const QString& payload)> onClick) = 0;
    // Completes once the notification is on screen (plain: a title, a body, no expiry).
    [[nodiscard]] virtual QCoro::Task<void> show(int id, QString title, QString body, QString payload) = 0;
    [[nodiscard]] virtual QCoro::Task<void> cancel(int id) = 0;
    // Removes every notification this run showed.
    [[nodiscard]] virtual QCoro::Task<void> cancelAll() = 0;
};

} // namespace dadav
