// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/back_off.h"
#include "core/async/clock.h"
#include "core/async/future.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class HttpClient;

// Whether the backend answers, as the traffic of its client tells. An exchange that got no answer at
// all (refused, reset, timed out) makes it silent; any answer, a refusal too, makes it answering
// again. A device whose network is up while its backend is silent is offline (isOnlineProvider).
// While silent, a probe goes out on the clock: the first 2 seconds after the backend fell silent,
// each next one twice as late, at most 30 seconds apart, so that the app sees by itself when the
// backend is back. With a quiet check set, an answering backend that nothing has heard from for that
// long is probed too, so that a backend that stops while the app is idle is noticed without a
// request of the member's.
class BackendReachability final : public QObject {
    Q_OBJECT

public:
    static constexpr BackOff kProbeBackOff{std::chrono::seconds(2), std::chrono::seconds(30)};
    // The window's backend is asked this often while it answers and nothing else is heard from it.
    static constexpr Clock::Duration kQuietCheck = std::chrono::seconds(15);

    explicit BackendReachability(Clock& clock = Clock::system());
    ~BackendReachability() override;

    // True until an exchange gets no answer.
    [[nodiscard]] bool answering() const { return m_answering; }
    void reportAnswer();
    void reportNoAnswer();
    // A fresh check: while silent, a probe goes out now and the back-off starts over.
    void checkNow();
    // What a probe sends; its outcome comes back as the reports of the traffic it makes.
    void setProbe(std::function<QCoro::Task<void>()> probe) { m_probe = std::move(probe); }
    // Probes an answering backend after `quiet` without an answer from it, from now on.
    void setQuietCheck(Clock::Duration quiet);

Q_SIGNALS:
    void answeringChanged(bool answering);

private:
    // Ends the waits of the current run and starts a new one.
    std::uint64_t nextRun();
    void startProbing(bool now);
    void startQuietCheck();
    [[nodiscard]] bool isRun(std::uint64_t run, bool answering) const {
        return m_answering == answering && m_probeRun == run;
    }
    static QCoro::Task<void> probeUntilAnswered(QPointer<BackendReachability> self, std::uint64_t run,
                                                SharedFuture<void> ended, bool now);
    static QCoro::Task<void> checkWhileQuiet(QPointer<BackendReachability> self, std::uint64_t run,
                                             SharedFuture<void> ended);

    Clock& m_clock;
    bool m_answering = true;
    // Raised whenever probing or the quiet check starts or ends: a wait of an older run does nothing.
    std::uint64_t m_probeRun = 0;
    Completer<void> m_runEnded;
    std::function<QCoro::Task<void>()> m_probe;
    std::optional<Clock::Duration> m_quietCheck;
    Clock::Duration m_lastHeard{0};
};

// A reachability that follows every exchange of `http` with the origin (scheme, host and port) of
// `probe`, and probes with a GET of `probe` whose any answer counts. Both hold `http` weakly.
[[nodiscard]] std::shared_ptr<BackendReachability>
watchBackendTraffic(const std::shared_ptr<HttpClient>& http, const QUrl& probe, Clock& clock);

// True when `error` says the far end gave no answer: a socket error or a time-out.
[[nodiscard]] bool isNoAnswer(const std::exception_ptr& error);

} // namespace dadav
