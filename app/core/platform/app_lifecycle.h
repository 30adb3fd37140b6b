// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <Qt>

namespace dadav {

// Where the app stands with the member: in front and focused, shown but not focused, or out of
// sight. Polls, playback and the like follow it.
enum class AppLifecycleState { Resumed, Inactive, Hidden };

// Qt's application state as the app reads it: Active is resumed, Inactive inactive, Hidden and
// Suspended hidden.
[[nodiscard]] AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state);

// The app's lifecycle: the state now and each change. A state not known yet counts as resumed.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual AppLifecycleState state() const = 0;

Q_SIGNALS:
    void stateChanged(dadav::AppLifecycleState state);
};

} // namespace dadav
