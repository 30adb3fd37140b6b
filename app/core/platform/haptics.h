// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace dadav {

enum class HapticFeedback { SelectionClick, MediumImpact, HeavyImpact };

// The device's haptic feedback. Desktops have no actuator, so each request is only recorded (with
// the clock's monotonic time) for tests and for a plug-in that can play it. Widget-free, so that
// controllers play feedback too.
class Haptics final : public std::enable_shared_from_this<Haptics> {
public:
    struct Played {
        HapticFeedback feedback = HapticFeedback::SelectionClick;
        Clock::Duration at{0};
    };

    explicit Haptics(Clock& clock = Clock::system())
        : m_clock(clock) {}

    void selectionClick() { play(HapticFeedback::SelectionClick); }
    void mediumImpact() { play(HapticFeedback::MediumImpact); }
    void heavyImpact() { play(HapticFeedback::HeavyImpact); }
    // The pattern of a failed user action: heavy, a 90 ms pause, heavy. Completes after the second.
    // Callers run it detached, so a shared recorder is kept alive by the running pattern.
    [[nodiscard]] QCoro::Task<void> error();

    [[nodiscard]] const std::vector<Played>& played() const { return m_played; }
    [[nodiscard]] std::vector<HapticFeedback> feedbacks() const;
    void clear() { m_played.clear(); }

    static constexpr Clock::Duration kErrorPause = std::chrono::milliseconds(90);

private:
    void play(HapticFeedback feedback) { m_played.push_back({feedback, m_clock.monotonic()}); }

    Clock& m_clock;
    std::vector<Played> m_played;
};

// The window's haptics (the system clock; tests override it with one on a manual clock).
extern const Provider<std::shared_ptr<Haptics>> hapticsProvider;

} // namespace dadav
