// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/json/json.h"

#include "core/platform/app_lifecycle.h"
#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class ProviderContainer;

inline const QString kGiveawayPresencePath = QStringLiteral("/api/giveaways/presence");
inline const QString kLiveDrawReconnecting = QStringLiteral("Reconnecting to the live draw…");

// One draw attempt's card as the viewer sees it.
struct LiveDrawCard {
    QString attemptId;
    QString giveawayId;
    QString title;
    QString winnerName;
    QString prize;
    QString timer;  // "VERIFIED!" or the countdown ("2:00")
    QString status; // the line under the timer
    std::optional<QString> instructions;
    std::optional<QString> code;
    bool copyCode = false;
    bool claim = false;
    bool help = false;
    bool check = false;
    bool shipping = false;
    bool signIn = false;

    friend bool operator==(const LiveDrawCard&, const LiveDrawCard&) = default;
};

// The card of `attempt` for `viewer` (none: signed out) with `secondsLeft` on its clamped clock.
[[nodiscard]] LiveDrawCard liveDrawCard(const Json& attempt, const std::optional<QString>& viewer,
                                        int secondsLeft);
// "m:ss" of a whole number of seconds.
[[nodiscard]] QString liveDrawTimerText(int seconds);

// The live draw's state: polls the attempts every 2 seconds after the last poll ended while the app
// is in front and its screen is shown, keeps an estimate of the server's clock, counts down each
// attempt and sends the member's claim and verification. Everything runs on the UI thread; `changed`
// asks for a redraw.
class LiveDrawController final : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<ApiClient> api;
        // The member signed in now, or none.
        std::function<std::optional<QString>()> member;
        std::shared_ptr<AppLifecycle> lifecycle;
        // Shows the new prize and the inbox message with the shipping link.
        std::function<void()> refreshInbox;
        Clock* clock = &Clock::system();
    };

    static constexpr Clock::Duration kPollPause = std::chrono::seconds(2);
    static constexpr Clock::Duration kTick = std::chrono::seconds(1);

    explicit LiveDrawController(Services services);
    ~LiveDrawController() override;

    // The first poll on the next event-loop turn, and the ticker.
    void start();

    [[nodiscard]] const std::vector<Json>& attempts() const { return m_attempts; }
    [[nodiscard]] Clock::Duration offset() const { return m_offset; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool polling() const { return m_polling; }
    [[nodiscard]] bool resumed() const { return m_resumed; }
    [[nodiscard]] bool shown() const { return m_shown; }
    // Whether the panel's screen is on view. A screen left in the router's stack stays alive out of
    // sight: hidden, nothing is polled or counted down; shown again, one poll goes out at once.
    void setShown(bool shown);
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    [[nodiscard]] const std::optional<QString>& pollError() const { return m_pollError; }
    [[nodiscard]] std::optional<QString> viewer() const { return m_services.member(); }

    // Whole seconds left on the attempt's deadline by the server's estimated clock, rounded up and
    // clamped to the claim window (120) or, once claimed, the verification window (240).
    [[nodiscard]] int secondsLeft(const Json& attempt) const;
    [[nodiscard]] std::vector<LiveDrawCard> cards() const;

    [[nodiscard]] QCoro::Task<void> poll();
    // Claims ("claim") or verifies ("verify", with the channel) the attempt for `viewerId`.
    [[nodiscard]] QCoro::Task<void> act(Json attempt, QString viewerId, QString action,
                                        std::optional<QString> channel = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    void lifecycleChanged(AppLifecycleState state);
    // Polls and ticks run only while the app is in front and the screen is shown.
    [[nodiscard]] bool active() const { return m_resumed && m_shown; }
    void activeChanged();
    void stopTicker();
    void armPoll();
    void cancelPoll();
    void ensureTicker();
    QCoro::Task<void> pollAfterPause(SharedFuture<void> stop);
    QCoro::Task<void> tick(SharedFuture<void> stop);
    void setOffset(const Json& reply, Timestamp start);

    Services m_services;
    std::vector<Json> m_attempts;
    Clock::Duration m_offset{0};
    bool m_busy = false;
    bool m_resumed = true;
    bool m_shown = true;
    bool m_polling = false;
    std::optional<QString> m_message;
    std::optional<QString> m_pollError;
    int m_generation = 0;
    std::optional<Completer<void>> m_pollTimer;
    std::optional<Completer<void>> m_ticker;
};

// The window's services for a live draw: its web-API client, signed-in member and lifecycle, with
// the prize list and the inbox refreshed through the container.
[[nodiscard]] LiveDrawController::Services liveDrawServices(ProviderContainer& container,
                                                            Clock& clock = Clock::system());

} // namespace dadav
