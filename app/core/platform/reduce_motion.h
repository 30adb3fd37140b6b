// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

// Whether the desktop asks apps to disable animations (the member turned motion off). Until the
// desktop has answered, and when nothing answers, animations stay on.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual bool disableAnimations() const = 0;

Q_SIGNALS:
    void disableAnimationsChanged(bool disable);
};

// One fixed answer: the environment's override.
class FixedReduceMotion final : public ReduceMotion {
    Q_OBJECT

public:
    explicit FixedReduceMotion(bool disable)
        : m_disable(disable) {}

    [[nodiscard]] bool disableAnimations() const override { return m_disable; }

private:
    bool m_disable = false;
};

// "DADAV_REDUCE_MOTION": "1" disables animations, "0" keeps them, whatever the desktop says; none
// when unset or anything else.
inline const QString kReduceMotionVariable = QStringLiteral("DADAV_REDUCE_MOTION");
[[nodiscard]] std::optional<bool> reduceMotionOverride();

// The override when set, else the desktop's setting through the settings portal.
[[nodiscard]] std::shared_ptr<ReduceMotion> makeReduceMotion();

// The window's reduce-motion service (tests override it with a FakeReduceMotion).
extern const Provider<std::shared_ptr<ReduceMotion>> reduceMotionProvider;
// The service's answer, recomputed when it changes.
extern const Provider<bool> disableAnimationsProvider;

} // namespace dadav
