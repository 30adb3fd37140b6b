// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/haptics.h"

namespace dadav {

QCoro::Task<void> Haptics::error() {
    // The screen that asked may close, and its window with it, during the pause.
    const std::shared_ptr<Haptics> keep = weak_from_this().lock();
    heavyImpact();
    co_await m_clock.sleep(kErrorPause);
    heavyImpact();
}

std::vector<HapticFeedback> Haptics::feedbacks() const {
    std::vector<HapticFeedback> out;
    out.reserve(m_played.size());
    for (const Played& each : m_played)
        out.push_back(each.feedback);
    return out;
}

const Provider<std::shared_ptr<Haptics>> hapticsProvider([](Ref&) { return std::make_shared<Haptics>(); },
                                                         {.name = "hapticsProvider"});

} // namespace dadav
