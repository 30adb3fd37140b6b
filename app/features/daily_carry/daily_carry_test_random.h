// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/daily_carry/daily_carry_spin.h"

#include <deque>

namespace dadav::test {

// Hands out the scripted numbers in order (each taken modulo the count asked for), then 0.
class ScriptedCarryRandom final : public DailyCarryRandom {
public:
    explicit ScriptedCarryRandom(std::deque<int> script = {})
        : m_script(std::move(script)) {}

    int below(int count) override {
        ++m_draws;
        if (m_script.empty())
            return 0;
        const int next = m_script.front();
        m_script.pop_front();
        return next % count;
    }
    [[nodiscard]] int draws() const { return m_draws; }

private:
    std::deque<int> m_script;
    int m_draws = 0;
};

} // namespace dadav::test
