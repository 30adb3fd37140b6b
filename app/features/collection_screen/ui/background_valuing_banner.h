// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;

namespace dadav {

class Clock;
class InSight;
class ProviderContainer;

// The thin banner over the vault's list while a background valuation runs: it polls the number of
// pieces still waiting (first after 2.5 s, then 5 s after each poll), reloads the list whenever the
// number falls, and ends complete (hidden 4 s later, the flag cleared) or paused (10 polls without
// a fall, or 84 polls). Polling starts at most once per banner; nothing runs after it is gone, and
// while the vault is out of sight (behind another page or branch) the next poll waits for it.
// Key: "backgroundValuingBanner", its message "backgroundValuingMessage".
class BackgroundValuingBanner final : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Idle, Running, Done, Stalled };

    // `clock` times the polls (the system clock when null).
    explicit BackgroundValuingBanner(ProviderContainer& container, QWidget* parent = nullptr,
                                     Clock* clock = nullptr);
    ~BackgroundValuingBanner() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void flagChanged(bool raised);
    void begin();
    void redraw();
    void schedule(int milliseconds);
    QCoro::Task<void> wait(int milliseconds);
    QCoro::Task<void> poll();
    QCoro::Task<void> hideLater();

    ProviderContainer& m_container;
    Clock& m_clock;
    bool m_raised = false;
    bool m_started = false;
    Phase m_phase = Phase::Idle;
    std::optional<std::int64_t> m_remaining;
    std::int64_t m_lastCount = std::int64_t{1} << 30; // the first answer always counts as progress
    int m_withoutProgress = 0;
    int m_polls = 0;
    QPointer<InSight> m_sight;
    QWidget* m_mark = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace dadav
