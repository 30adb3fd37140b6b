// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/back_off.h"
#include "core/async/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace dadav {

class HttpClient;

// Whether the backend answers, as the traffic of its client tells. An exchange that got no answer at
// all (refused, reset, timed out) makes it silent; any answer, a refusal too, makes it answering
// again. A device whose network is up while its backend is silent is offline (isOnlineProvider).
// While silent, a probe goes out on the clock: the first 2 seconds after the backend fell silent,
// each next one twice as late, at most 30 seconds apart, so that the app sees by itself when the
// backend is back.
class BackendReachability final : public QObject {
    Q_OBJECT

public:
    static constexpr BackOff kProbeBackOff{std::chrono::seconds(2), std::chrono::seconds(30)};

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

Q_SIGNALS:
    void answeringChanged(bool answering);

private:
    void startProbing(bool now);
    static QCoro::Task<void> probeUntilAnswered(QPointer<BackendReachability> self, std::uint64_t run,
                                                bool now);

    Clock& m_clock;
    bool m_answering = true;
    // Raised whenever probing starts or ends: a waiting probe of an older run does nothing.
    std::uint64_t m_probeRun = 0;
    std::function<QCoro::Task<void>()> m_probe;
};

// A reachability that follows every exchange of `http` with the origin (scheme, host and port) of
// `probe`, and probes with a GET of `probe` whose any answer counts. Both hold `http` weakly.
[[nodiscard]] std::shared_ptr<BackendReachability>
watchBackendTraffic(const std::shared_ptr<HttpClient>& http, const QUrl& probe, Clock& clock);

// True when `error` says the far end gave no answer: a socket error or a time-out.
[[nodiscard]] bool isNoAnswer(const std::exception_ptr& error);

} // namespace dadav
