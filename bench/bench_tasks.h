// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Benchmark support: a clock that stands still and a way to run the offline stores' tasks.

#include "core/async/clock.h"
#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dadav::bench {

// Time stands still, so a cached entry stays fresh for the whole run.
class FixedClock final : public Clock {
public:
    Timestamp nowUtc() const override { return Timestamp::parse(std::string_view("2026-01-01T12:00:00Z")); }
    Duration monotonic() const override { return Duration(0); }
    QCoro::Task<void> sleep(Duration) override { co_return; }
};

// Without an application object every step of the offline stores resumes inline, so a task is done
// when its call returns.
template <typename T>
T finished(QCoro::Task<T> task) {
    std::optional<T> out;
    [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<void> {
        o = co_await std::move(t);
    }(std::move(task), out);
    if (!out)
        throw std::logic_error("task did not finish inline");
    return std::move(*out);
}

inline void finished(QCoro::Task<void> task) {
    bool done = false;
    [](QCoro::Task<void> t, bool& d) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    if (!done)
        throw std::logic_error("task did not finish inline");
}

// A collection row of a typical size.
inline Json knifeRow(int i) {
    return Json{{"id", "8f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                {"name", "Paramilitary 3 #" + std::to_string(i)},
                {"maker", "Spyderco"},
                {"category", "knife"},
                {"blade_steel", "S45VN"},
                {"blade_length_mm", 75.0},
                {"weight_g", 98},
                {"purchase_price", 189.95},
                {"is_favorite", i % 7 == 0},
                {"tags", Json::array({"edc", "folder"})},
                {"updated_at", "2026-01-01T10:00:00.123456+00:00"}};
}

} // namespace dadav::bench
